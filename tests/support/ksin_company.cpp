// An inventory company for tests of the module's programs on a terminal.
#include "tests/support/ksin_company.h"

#include <gtest/gtest.h>

#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"

namespace {

// The inventory files' numbers as the helpers need them.
enum : int { BY_NUMBER = 3 };

// Reads one element into a zeroed T. The EXPECT checks record a failure without stopping, so after
// a failed read the caller still gets a value, 0 if nothing was stored. fld_get_data is handed an
// address without a size, so T has to match the element's stored type.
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

// The record is read first and then written back whole with 'P', so that its other elements keep
// their values. A failed step is reported, but the later ones still run.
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

// The context of the test process is set along with the fixture, because the helpers open the
// company's files in this process and not in a station.
KsinCompany::KsinCompany() {
    fix.module = "KSIN";
    std::snprintf(prog_ctx.module, sizeof prog_ctx.module, "KSIN");
    std::snprintf(prog_ctx.company, sizeof prog_ctx.company, "01");
}

bool KsinCompany::install(const std::string& capacities) {
    const int rc = inv_install(fix, capacities);
    EXPECT_EQ(rc, 0) << "installation with " << capacities;
    return rc == 0;
}

bool KsinCompany::setup(const std::string& args, int expect) {
    const int rc = inv_setup(args);
    EXPECT_EQ(rc, expect) << "ks-setup " << args;
    return rc == expect;
}

bool KsinCompany::check(int fileno) { return setup("check " + fix.dir + " KSIN 01 " + std::to_string(fileno)); }

bool KsinCompany::start(PtyTerm& t, int station, int program, const std::string& prompt) {
    return inv_start(t, fix, station, program, prompt);
}

// The file stays open. The helpers here close it themselves, and a test that calls this directly
// must do the same before it starts a program.
int KsinCompany::open(int fileno) {
    int slot = -1;
    EXPECT_EQ(fix.open(fileno, &slot), 0) << "file " << fileno;
    return slot;
}

int32_t KsinCompany::item(const std::string& number) {
    const int32_t r = inv_item_recno(open(BY_NUMBER), number);
    DataFix::close_all();
    return r;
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

int32_t KsinCompany::in_use(int fileno) { return datafix_counters(fix.data_path(fileno)).in_use; }

// The length is copied out before the files are closed. A file that could not be opened gives 0.
int KsinCompany::record_length(int fileno) {
    const int s = open(fileno);
    const int n = s >= 0 ? db_slots[s].reclen : 0;
    DataFix::close_all();
    return n;
}

// Record 0 starts at byte 0, so record 3 of a file with 200-byte records is read from byte 600.
// The product is formed in 64 bits so that a large file cannot overflow it.
std::string KsinCompany::record_bytes(int fileno, int32_t recno) {
    const int len = record_length(fileno);
    return datafix_file_bytes(fix.data_path(fileno), int64_t(recno) * len, len);
}

// A descriptor points into the slot's buffer, so the distance from the buffer's start is the
// offset within the record. It is worked out while the file is still open; -1 stands for a missing
// element.
int KsinCompany::offset_of(int fileno, int rectype, int element) {
    const int s = open(fileno);
    const FieldDescriptor* d = s >= 0 ? fld_find_descriptor(rectype, element, s) : nullptr;
    const int at = d && d->pos ? static_cast<int>(d->pos - db_slots[s].buffer) : -1;
    DataFix::close_all();
    EXPECT_GE(at, 0) << "element " << element << " of file " << fileno;
    return at;
}
