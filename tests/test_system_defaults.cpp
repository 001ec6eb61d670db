// System Defaults (KSIN54) on a pseudo-terminal: the set-up at its start,
// Change Defaults with the receivable company, the directories, the further
// fields and the switches, Set Decimals rewriting the print layouts, and the
// program refused while another station has its files open.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "inventory/model/items.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "tests/support/datafix.h"
#include "tests/support/invterm.h"
#include "tests/support/pty_term.h"

namespace {

const std::string UP = "\x1b[A";
const std::string MENU = "Select- Quit,Change Defaults,Set Decimals:";
const std::string MODULE_MENU = "Select- Quit,Help,Date,New,#:";
constexpr int LAYOUT_ITEM = 36;

class SystemDefaults : public ::testing::Test {
protected:
    DataFix fix;
    std::string kfiles;   // a copy of the definition files, whose standard layouts a test may change

    void SetUp() override {
        fix.module = "KSIN";
        std::snprintf(prog_ctx.module, sizeof prog_ctx.module, "KSIN");
        std::snprintf(prog_ctx.company, sizeof prog_ctx.company, "01");
        ASSERT_EQ(inv_install(fix, "--capacity 20"), 0);
        // The history file created without room: its capacity 0.
        std::fstream f(fix.data_path(INV_FILE_HISTORY), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(8);
        f.write("\0\0\0\0", 4);
        kfiles = fix.dir + "files/";
        std::filesystem::copy(inv_files_dir(), kfiles);
    }
    bool start(PtyTerm& t, const std::map<std::string, std::string>& env = {}) {
        std::map<std::string, std::string> e = env;
        e["KFILES"] = kfiles;
        return inv_start(t, fix, 1, 54, MENU, e);
    }
    // Leaves the program for the module menu, so that its files can be read.
    void leave(PtyTerm& t) {
        t.send("Q\r");
        ASSERT_TRUE(t.wait_row(22, MODULE_MENU));
    }
    int open(int fileno) {
        int slot = -1;
        EXPECT_EQ(fix.open(fileno, &slot), 0);
        int32_t zero = 0;
        EXPECT_EQ(db_access_record(INV_HEADER, &zero, slot, 'G'), 0);
        return slot;
    }
    ItemControlRecord control() {
        ItemControlRecord c{};
        const int s = open(INV_FILE_ITEMS);
        inv_control_get(s, &c);
        DataFix::close_all();
        return c;
    }
    void put_header(int fileno, int element, const void* v) {
        const int s = open(fileno);
        ASSERT_EQ(fld_put(INV_HEADER, element, v, s), 0);
        int32_t zero = 0;
        ASSERT_EQ(db_access_record(INV_HEADER, &zero, s, 'P'), 0);
        DataFix::close_all();
    }
    std::vector<int16_t> aging_limits() {
        const int s = open(INV_FILE_SERIALS);
        std::vector<int16_t> v(4);
        for (int i = 0; i < 4; ++i) fld_get(INV_HEADER, IE_AGING_LIMIT_1 + i, &v[i], s);
        DataFix::close_all();
        return v;
    }
    int reclen(int fileno) {
        int s = -1;
        EXPECT_EQ(fix.open(fileno, &s), 0);
        const int n = s >= 0 ? db_slots[s].reclen : 0;
        DataFix::close_all();
        return n;
    }
    static std::string bytes(const std::string& path) { return datafix_file_bytes(path, 0, 1 << 22); }
    std::vector<std::string> data_files() {
        std::vector<std::string> all;
        for (int n = 1; n <= 14; ++n) all.push_back(bytes(fix.data_path(n)));
        return all;
    }
};

TEST_F(SystemDefaults, SetUpRunsUnlessSetUpHoldsExactlyOne) {
    struct Case {
        uint8_t set_up;
        bool runs;
    };
    for (const Case c : {Case{0, true}, Case{1, false}, Case{2, true}}) {
        SCOPED_TRACE(int(c.set_up));
        const uint8_t three = 3;
        put_header(INV_FILE_ITEMS, IE_SET_UP_DONE, &c.set_up);
        put_header(INV_FILE_ITEMS, IE_QUANTITY_DECIMALS, &three);
        put_header(INV_FILE_ITEMS, IE_RECEIVABLE_COMPANY, "AB");
        PtyTerm t;
        ASSERT_TRUE(start(t));
        leave(t);
        const ItemControlRecord k = control();
        EXPECT_EQ(k.quantity_decimals, c.runs ? 2 : 3);
        EXPECT_STREQ(k.receivable_company, c.runs ? "00" : "AB");
        EXPECT_EQ(k.set_up, c.runs ? 1 : c.set_up);
        // File 02 has no room: the history switch keeps its value.
        EXPECT_EQ(k.history, 0);
    }
}

// Change Defaults as an operator goes through it: wrong receivable companies,
// directories that cannot be used, limits out of order, the switches (the
// history switch is not offered, its file having no room), and what is
// written at the end.
TEST_F(SystemDefaults, ChangeDefaults) {
    // Receivable companies: AB has its company file and its dictionary, CD
    // only its company file.
    ASSERT_EQ(inv_setup("company " + fix.dir + " KSAR AB --name 'Receivable Branch' --programs 2"), 0);
    ASSERT_EQ(inv_setup("company " + fix.dir + " KSAR CD --name 'No Dictionary' --programs 2"), 0);
    // EF's company record is all name, without an end; GH's company file is
    // shorter than a record.
    {
        std::string ef(216 * 3, '\0');
        std::memcpy(&ef[0], "EF", 2);
        std::memset(&ef[3], 'N', 216 - 3);
        std::ofstream(fix.dir + "KSAREFDS.DAT", std::ios::binary) << ef;
        std::ofstream(fix.dir + "KSARGHDS.DAT", std::ios::binary) << std::string(100, 'G');
    }
    for (const char* co : {"AB", "EF", "GH"})
        std::filesystem::copy_file(inv_files_dir() + "/KSIN00FR.DAT", fix.dir + "KSAR" + co + "FR.DAT");
    const std::string templates = fix.dir + "tpl/";
    std::filesystem::create_directory(templates);
    // A directory that exists and can be written, but whose expansion (with
    // its ending separator) takes 70 characters.
    const std::string long_dir = fix.dir + std::string(70 - fix.dir.size() - 1, 'd');
    std::filesystem::create_directory(long_dir);

    PtyTerm t;
    ASSERT_TRUE(start(t, {{"KS_LONG", long_dir}}));
    leave(t);
    const std::vector<std::string> before = data_files();
    t.send("54\r");
    ASSERT_TRUE(t.wait_row(22, MENU));

    // Directories that cannot be used are refused and nothing is kept.
    t.send("C\r00\r\r\r\r\r\r\r\r");
    t.send("$KS_LONG\r");
    ASSERT_TRUE(t.wait_row(23, "The directory is too long"));
    t.clear_raw();
    t.send("/nonexistent/dir\r");
    for (int i = 0; i < 300 && t.raw().find("The directory is too long") == std::string::npos; ++i) t.settle(10, 10);
    EXPECT_NE(t.raw().find("The directory is too long"), std::string::npos);
    t.send(UP);   // back to the further fields, at their last one
    t.send(UP + UP + UP + UP + UP + UP + UP);
    t.send(UP);   // out of the receivable company: nothing written
    ASSERT_TRUE(t.wait_row(22, MENU));
    leave(t);
    EXPECT_EQ(data_files(), before);
    t.send("54\r");
    ASSERT_TRUE(t.wait_row(22, MENU));

    // The receivable company.
    t.send("C\r");
    t.send("A-\r");
    ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
    t.send("zz\r");
    ASSERT_TRUE(t.wait_text("The company file KSARZZDS.DAT does not exist."));
    t.send("\r");
    t.send("cd\r");
    ASSERT_TRUE(t.wait_row(23, "Not found"));
    t.send("gh\r");
    ASSERT_TRUE(t.wait_row(23, "not read or written in full"));
    t.send("ef\r");
    ASSERT_TRUE(t.wait_row(2, "EF  " + std::string(40, 'N')));
    EXPECT_EQ(t.row(2).size(), 64u) << t.screen();   // the name's width, not the record's
    t.send(UP + UP);   // out of the further fields, out of the company: nothing written
    ASSERT_TRUE(t.wait_row(22, MENU));
    t.send("C\r");
    t.send("ab\r");
    ASSERT_TRUE(t.wait_row(2, "AB  Receivable Branch"));

    // Further fields: the limits must not descend.
    t.send("\r\r\r30\r60\r50\r100\r");
    ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
    t.send("90\r120\r");   // again from the limit below the one before it
    // Directories.
    t.send(templates + "\r" + fix.dir + "\r");
    ASSERT_TRUE(t.wait_row(4, "ksdata"));
    // Switches: explosion, serials off, allocations, then vendor costs: the
    // history switch is passed over both ways.
    t.send("\rN\r\r");
    t.settle();
    int r = 0, c = 0;
    t.cursor(&r, &c);
    EXPECT_EQ(r, 10) << t.screen();
    t.send(UP);
    t.settle();
    t.cursor(&r, &c);
    EXPECT_EQ(r, 8) << t.screen();
    t.send("\r\r\r\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(22, MENU));
    leave(t);

    const ItemControlRecord k = control();
    EXPECT_STREQ(k.receivable_company, "AB");
    EXPECT_EQ(k.serials, 0);
    EXPECT_EQ(k.explosion, 1);
    EXPECT_EQ(k.history, 0);
    std::string expanded = templates;
    for (char& ch : expanded)
        if (ch == '/') ch = '\\';
    EXPECT_EQ(std::string(k.template_directory).substr(0, expanded.size()), expanded);
    EXPECT_EQ(aging_limits(), (std::vector<int16_t>{30, 60, 90, 120}));
    // Only the two records 0 changed.
    const std::vector<std::string> after = data_files();
    for (int n = 1; n <= 14; ++n) {
        SCOPED_TRACE(n);
        const size_t head = (n == INV_FILE_ITEMS || n == INV_FILE_SERIALS) ? size_t(reclen(n)) : 0;
        ASSERT_EQ(after[n - 1].size(), before[n - 1].size());
        EXPECT_EQ(after[n - 1].substr(head), before[n - 1].substr(head));
    }
}

// Set Decimals gives the new count to every field item of the print layouts
// whose decimals-table index names it, and to nothing else.
class SetDecimals : public SystemDefaults {
protected:
    std::string standard, company;

    void SetUp() override {
        SystemDefaults::SetUp();
        // A print layout with fields of every index, one without, one beyond
        // the four counts and one without a sign column.
        const std::string src = fix.dir + "lay/";
        std::filesystem::create_directory(src);
        std::ofstream(src + "module.lay") << "module KSIN\ndictionary " << KS_SOURCE_DIR << "/defs/dict/KSIN.dict\n";
        std::ofstream(src + "14.lay")
            << "layout 1 \"Decimals\" page 66 width 80\n"
               "section 1\npicture\n"
               "C ________ P ________ Q ________ W ________ N ________ F ________\n"
               "end\n"
               "field cost value 1 D dec 2 dectab 1\n"
               "field price value 2 D dec 2 dectab 2\n"
               "field qty value 3 D dec 2 dectab 3\n"
               "field weight value 4 D dec 2 dectab 4\n"
               "field plain value 5 D dec 2\n"
               "field five value 6 D dec 2 dectab 5\n"
               "section 2\npicture\nQTY ________\nend\n"
               "field qty value 1 D dec 2 nosign dectab 3\n";
        standard = kfiles + "KSIN00PL.DAT";
        company = fix.dir + "KSIN01PL.DAT";
        const std::string cmd = std::string(KS_BIN_DIR) + "/ksdefc layouts " + src + "module.lay -o " + standard;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::filesystem::copy_file(standard, company);
    }
    // Runs Set Decimals with the keys for the four counts and Yes.
    void set_decimals(PtyTerm& t, const std::string& keys) {
        t.send("S\r" + keys);
        ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
        t.send("Y\r");
    }
};

TEST_F(SetDecimals, OnlyItemsOfTheirIndexChange) {
    PtyTerm t;
    ASSERT_TRUE(start(t));
    const std::string company_before = bytes(company), standard_before = bytes(standard);

    // Without a change the layouts are not touched.
    set_decimals(t, "\r\r\r\r");
    ASSERT_TRUE(t.wait_row(22, MENU));
    EXPECT_EQ(bytes(company), company_before);

    // Quantity decimals 0: the fields of index 3 only, the no-sign bit kept.
    set_decimals(t, "\r\r0\r\r");
    ASSERT_TRUE(t.wait_row(22, MENU));
    const std::string now = bytes(company);
    ASSERT_EQ(now.size(), company_before.size());
    int changed = 0;
    for (size_t at = LAYOUT_ITEM; at + LAYOUT_ITEM <= now.size(); at += LAYOUT_ITEM) {
        std::string expect = company_before.substr(at, LAYOUT_ITEM);
        if (expect[4] == 3 && expect[26] == 3) {
            expect[20] = static_cast<char>(expect[20] & 0x80);
            ++changed;
        }
        EXPECT_EQ(now.substr(at, LAYOUT_ITEM), expect) << "record " << at / LAYOUT_ITEM;
    }
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(bytes(standard), standard_before);
    leave(t);
    EXPECT_EQ(control().quantity_decimals, 0);

    // Without the company's own layouts: N leaves the standard ones alone, Y
    // rewrites them.
    std::filesystem::remove(company);
    t.send("54\r");
    ASSERT_TRUE(t.wait_row(22, MENU));
    set_decimals(t, "5\r\r\r\r");
    ASSERT_TRUE(t.wait_row(22, "KSIN01PL.DAT Not Found. Affect KSIN00PL.DAT"));
    t.send("X\r");
    ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
    t.send("N\r");
    ASSERT_TRUE(t.wait_row(22, MENU));
    EXPECT_EQ(bytes(standard), standard_before);
    set_decimals(t, "4\r\r\r\r");
    ASSERT_TRUE(t.wait_row(22, "Not Found. Affect KSIN00PL.DAT"));
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(22, MENU));
    const std::string rewritten = bytes(standard);
    changed = 0;
    for (size_t at = LAYOUT_ITEM; at + LAYOUT_ITEM <= rewritten.size(); at += LAYOUT_ITEM) {
        std::string expect = standard_before.substr(at, LAYOUT_ITEM);
        if (expect[4] == 3 && expect[26] >= 1 && expect[26] <= 4) {
            const uint8_t counts[] = {4, 2, 0, 2};
            expect[20] = static_cast<char>((expect[20] & 0x80) | counts[expect[26] - 1]);
            ++changed;
        }
        EXPECT_EQ(rewritten.substr(at, LAYOUT_ITEM), expect) << "record " << at / LAYOUT_ITEM;
    }
    EXPECT_EQ(changed, 5);
    EXPECT_FALSE(std::filesystem::exists(company));
}

TEST_F(SystemDefaults, RefusedWhileAnotherStationHasItsFiles) {
    PtyTerm a, b;
    ASSERT_TRUE(inv_start(a, fix, 2, 1, "Select- Quit,Add,Change,View,Turn Sure Off:"));
    const std::vector<std::string> before = data_files();
    ASSERT_TRUE(inv_start(b, fix, 1, 54, "Please Enter RTN To Continue", {{"KFILES", kfiles}}));
    EXPECT_NE(b.row(23).find("in use by another station"), std::string::npos) << b.screen();
    b.send("\r");
    ASSERT_TRUE(b.wait_row(22, MODULE_MENU));
    EXPECT_EQ(data_files(), before);
}

}  // namespace
