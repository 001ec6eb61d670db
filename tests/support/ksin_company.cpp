// An inventory company for tests of the module's programs on a terminal.
#include "tests/support/ksin_company.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "runtime/data/btree.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"

namespace {

const std::string files_dir = std::string(KS_BUILD_DIR) + "/files";
const std::string bin_dir = KS_BIN_DIR;

// The inventory files' numbers as the tests name them.
enum : int { ITEMS = 1, BY_NUMBER = 3 };

// Without waiting: a record a program holds is a failure, not a hang.
template <class T>
T get_field(KsinCompany& c, int fileno, int32_t recno, int element) {
    T v{};
    const int s = c.open(fileno);
    int32_t n = recno;
    EXPECT_EQ(db_data_op(&n, s, 'g'), 0) << "file " << fileno << " record " << recno;
    EXPECT_EQ(fld_get_data(element, &v, s), 0) << "element " << element;
    DataFix::close_all();
    return v;
}

template <class T>
void put_field(KsinCompany& c, int fileno, int32_t recno, int element, T v) {
    const int s = c.open(fileno);
    int32_t n = recno;
    EXPECT_EQ(db_data_op(&n, s, 'G'), 0) << "file " << fileno << " record " << recno;
    EXPECT_EQ(fld_put_data(element, &v, s), 0) << "element " << element;
    EXPECT_EQ(db_data_op(&n, s, 'P'), 0);
    DataFix::close_all();
}

}  // namespace

KsinCompany::KsinCompany() {
    fix.module = "KSIN";
    std::snprintf(prog_ctx.module, sizeof prog_ctx.module, "KSIN");
    std::snprintf(prog_ctx.company, sizeof prog_ctx.company, "01");
}

bool KsinCompany::setup(const std::string& args, int expect) {
    const std::string cmd = bin_dir + "/ks-setup " + args + " > /dev/null";
    const int st = std::system(cmd.c_str());
    EXPECT_EQ(st, expect << 8) << cmd;
    return st == expect << 8;
}

bool KsinCompany::install(const std::string& capacities) {
    return setup("install " + fix.dir + " --stations 32 --path " + fix.dir + " --path " + bin_dir +
                 "/ --company KSIN=01") &&
           setup("company " + fix.dir + " KSIN 01 --name 'Northwind Supply' --title 'Kestrom Vardo' --programs 2") &&
           setup("files " + fix.dir + " KSIN 01 " + files_dir + "/KSIN00FR.DAT " + capacities);
}

bool KsinCompany::check(int fileno) { return setup("check " + fix.dir + " KSIN 01 " + std::to_string(fileno)); }

bool KsinCompany::start(PtyTerm& t, int station, int program, const std::string& menu) {
    if (!t.start(bin_dir + "/KSTRM.EXE", {},
                 {{"KUSER", fix.dir}, {"KFILES", files_dir + "/"}, {"KPROGS", bin_dir + "/"},
                  {"TERMNO", std::to_string(station)}, {"TERM", "xterm"}},
                 fix.dir))
        return false;
    if (!t.wait_text("Choose a module")) return false;
    t.send("1\r");
    if (!t.wait_text("01 Inventory Items")) return false;
    if (program > 0) t.send(std::to_string(program) + "\r");
    return t.wait_row(22, menu);
}

int KsinCompany::open(int fileno) {
    int slot = -1;
    EXPECT_EQ(fix.open(fileno, &slot), 0) << "file " << fileno;
    return slot;
}

int32_t KsinCompany::item(const std::string& number) {
    const int x = open(BY_NUMBER);
    uint8_t key[25] = {};
    char padded[22];
    text_sprintf(padded, "%-21.21s", number.c_str());
    std::memcpy(key, padded, 21);
    const int32_t r = key_find(key, 21, 0, x);
    DataFix::close_all();
    return r > 0 ? r : 0;
}

double KsinCompany::get_double(int fileno, int32_t recno, int element) {
    return get_field<double>(*this, fileno, recno, element);
}
int32_t KsinCompany::get_long(int fileno, int32_t recno, int element) {
    return get_field<int32_t>(*this, fileno, recno, element);
}
void KsinCompany::put_double(int fileno, int32_t recno, int element, double v) {
    put_field(*this, fileno, recno, element, v);
}
void KsinCompany::put_long(int fileno, int32_t recno, int element, int32_t v) {
    put_field(*this, fileno, recno, element, v);
}

void KsinCompany::put_option(int element, uint8_t v) {
    const int s = open(ITEMS);
    int32_t zero = 0;
    EXPECT_EQ(db_access_record(1, &zero, s, 'G'), 0);
    EXPECT_EQ(fld_put(1, element, &v, s), 0);
    EXPECT_EQ(db_access_record(1, &zero, s, 'P'), 0);
    DataFix::close_all();
}

int32_t KsinCompany::in_use(int fileno) { return datafix_counters(fix.data_path(fileno)).in_use; }

int KsinCompany::record_length(int fileno) {
    const int s = open(fileno);
    const int n = s >= 0 ? db_slots[s].reclen : 0;
    DataFix::close_all();
    return n;
}

std::string KsinCompany::record_bytes(int fileno, int32_t recno) {
    const int len = record_length(fileno);
    return datafix_file_bytes(fix.data_path(fileno), int64_t(recno) * len, len);
}

int KsinCompany::offset_of(int fileno, int rectype, int element) {
    const int s = open(fileno);
    const FieldDescriptor* d = s >= 0 ? fld_find_descriptor(rectype, element, s) : nullptr;
    const int at = d && d->pos ? static_cast<int>(d->pos - db_slots[s].buffer) : -1;
    DataFix::close_all();
    EXPECT_GE(at, 0) << "element " << element << " of file " << fileno;
    return at;
}

bool pty_wait_gone(PtyTerm& t, int r, const std::string& text, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        if (t.row(r).find(text) == std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "\"%s\" stayed on row %d:\n%s", text.c_str(), r, t.screen().c_str());
    return false;
}
