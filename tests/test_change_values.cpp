// Change Item Values (KSIN24) on a pseudo-terminal: changes set and computed
// over the items within the selection ranges, values refused, the one-byte
// codes held to their range, and the program refused while another station
// has the item files open.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "inventory/model/items.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "tests/support/datafix.h"
#include "tests/support/invterm.h"
#include "tests/support/pty_term.h"

namespace {

const std::string UP = "\x1b[A";

// Waits until the refusal of an entry has been written since the terminal's
// output was last cleared.
bool refused(PtyTerm& t) {
    for (int i = 0; i < 500; ++i) {
        if (t.raw().find("Invalid answer") != std::string::npos) return true;
        t.settle(10, 10);
    }
    std::fprintf(stderr, "no refusal:\n%s", t.screen().c_str());
    return false;
}
const std::string MENU = "Select- Quit,Change:";
constexpr int ITEM_RECLEN = 289;

struct Fixture {
    const char* number;
    const char* description;
    double minimum;
    uint8_t category;
};
const Fixture items[] = {
    {"APPLE", "Apple", 10, 250},
    {"BANANA", "Banana", 20, 1},
    {"CHERRY", "Cherry", 5, 3},
    {"DATE", "date palm", 7, 9},
};

struct Values {
    double minimum = 0;
    int category = 0, taxable = 0;
    std::string location;
};

class ChangeValues : public ::testing::Test {
protected:
    DataFix fix;
    std::map<std::string, int32_t> recno;

    void SetUp() override {
        fix.module = "KSIN";
        std::snprintf(prog_ctx.module, sizeof prog_ctx.module, "KSIN");
        std::snprintf(prog_ctx.company, sizeof prog_ctx.company, "01");
        // Room for 300 categories, but a code is one byte: 255 at most.
        ASSERT_EQ(inv_install(fix, "--capacity 20 --capacity 11=300"), 0);
        int s = -1;
        ASSERT_EQ(fix.open(INV_FILE_ITEMS, &s), 0);
        for (const Fixture& f : items) {
            fld_clear_group(INV_DATA, s);
            const uint8_t tax = 'N';
            fld_put_data(IE_ITEM_NUMBER, f.number, s);
            fld_put_data(IE_DESCRIPTION, f.description, s);
            fld_put_data(IE_MINIMUM, &f.minimum, s);
            fld_put_data(IE_CATEGORY, &f.category, s);
            fld_put_data(IE_TAXABLE, &tax, s);
            int32_t n = 0;
            ASSERT_EQ(db_data_op(&n, s, 'A'), 0);
            recno[f.number] = n;
        }
        DataFix::close_all();
        // The options as the item master's first run sets them up: two decimals,
        // allocations in use.
        ASSERT_EQ(inv_item_setup(), 0);
        DataFix::close_all();
    }
    std::string record(const std::string& number) {
        return datafix_file_bytes(fix.data_path(INV_FILE_ITEMS), int64_t(recno[number]) * ITEM_RECLEN, ITEM_RECLEN);
    }
    Values values(const std::string& number) {
        Values v;
        int s = -1;
        EXPECT_EQ(fix.open(INV_FILE_ITEMS, &s), 0);
        int32_t n = recno[number];
        if (db_data_op(&n, s, 'G') == 0) {
            uint8_t c = 0, t = 0;
            char l[IW_LOCATION + 1] = {};
            fld_get_data(IE_MINIMUM, &v.minimum, s);
            fld_get_data(IE_CATEGORY, &c, s);
            fld_get_data(IE_TAXABLE, &t, s);
            fld_get_data(IE_LOCATION, l, s);
            v.category = c;
            v.taxable = t;
            v.location = l;
        }
        DataFix::close_all();
        return v;
    }
};

// One Change: the change rows, each refused value before the one taken, the
// selection ranges, and the items that change.
struct ChangeRun {
    const char* what;
    std::vector<std::vector<std::string>> rows;   // code, refused values..., value taken
    std::string ranges;                           // keys of the selection (codes, from, to)
    std::map<std::string, Values> changed;        // every other item stays as it was
};

TEST_F(ChangeValues, RunsChangeTheSelectedItemsOnly) {
    const ChangeRun runs[] = {
        {"times 1.1 on minimum 10, description from A to A, refused values first",
         {{"13", "1e3", "5x", "+", "1.2.3", "-", "*1.1"}},
         "3\rA\rA\r",
         {{"APPLE", {11.0, 250, 'N', "      "}}}},
        {"minus 50 on 20",
         {{"13", "-50"}},
         "3\rB\rB\r",
         {{"BANANA", {-30.0, 1, 'N', "      "}}}},
        {"category plus 10 held at 255, taxable y, location 12, from A to B",
         {{"5", "300", "+256", "+10"}, {"11", "X", "yes", "y"}, {"6", "12"}},
         "3\rA\rB\r",
         {{"APPLE", {11.0, 255, 'Y', "    12"}}, {"BANANA", {-30.0, 11, 'Y', "    12"}}}},
        {"category minus 5 on 3 held at 0, selected by category 2 to 4",
         {{"5", "-5"}},
         "5\r2\r4\r",
         {{"CHERRY", {5.0, 0, 'N', "      "}}}},
        {"divided by 0 on every item", {{"13", "/0"}}, "", {}},
    };

    PtyTerm t;
    ASSERT_TRUE(inv_start(t, fix, 1, 24, MENU));
    // Code 1 (the item number) is not changed; with allocations in use the
    // table ends at 14.
    t.send("C\r1\r");
    ASSERT_TRUE(refused(t));
    t.clear_raw();
    t.send("15\r");
    ASSERT_TRUE(refused(t));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, MENU));

    for (const ChangeRun& r : runs) {
        SCOPED_TRACE(r.what);
        std::map<std::string, std::string> before;
        for (const Fixture& f : items) before[f.number] = record(f.number);
        t.send("C\r");
        for (const auto& row : r.rows) {
            t.send(row[0] + "\r");
            for (size_t i = 1; i + 1 < row.size(); ++i) {
                t.clear_raw();
                t.send(row[i] + "\r");
                ASSERT_TRUE(refused(t)) << row[i];
            }
            t.send(row.back() + "\r");
        }
        t.send("Q\r" + r.ranges + "Q\r");
        ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
        t.send("Y\r");
        ASSERT_TRUE(t.wait_row(22, MENU));
        ASSERT_TRUE(t.wait_row(20, "Items read         4"));
        // The program holds the item files: it is left to read them.
        t.send("Q\r");
        ASSERT_TRUE(t.wait_row(22, "Select- Quit,Help,Date,New,#:"));
        for (const Fixture& f : items) {
            SCOPED_TRACE(f.number);
            const auto it = r.changed.find(f.number);
            if (it == r.changed.end()) {
                EXPECT_EQ(record(f.number), before[f.number]);
                continue;
            }
            const Values v = values(f.number);
            EXPECT_DOUBLE_EQ(v.minimum, it->second.minimum);
            EXPECT_EQ(v.category, it->second.category);
            EXPECT_EQ(v.taxable, it->second.taxable);
            EXPECT_EQ(v.location, it->second.location);
        }
        t.send("24\r");
        ASSERT_TRUE(t.wait_row(22, MENU));
    }
    EXPECT_EQ(inv_setup("check " + fix.dir + " KSIN 01 1"), 0);
}

// The item files are the program's alone: it is refused while another station
// has them open, and changes nothing.
TEST_F(ChangeValues, RefusedWhileAnotherStationHasTheItemFiles) {
    const std::string items_before = datafix_file_bytes(fix.data_path(INV_FILE_ITEMS), 0, 1 << 20);
    PtyTerm a, b;
    ASSERT_TRUE(inv_start(a, fix, 1, 1, "Select- Quit,Add,Change,View,Turn Sure Off:"));
    ASSERT_TRUE(inv_start(b, fix, 2, 24, "Please Enter RTN To Continue"));
    EXPECT_NE(b.row(23).find("in use by another station"), std::string::npos) << b.screen();
    b.send("\r");
    ASSERT_TRUE(b.wait_row(22, "Select- Quit,Help,Date,New,#:"));
    EXPECT_EQ(datafix_file_bytes(fix.data_path(INV_FILE_ITEMS), 0, 1 << 20), items_before);
    // Once the other station has left them, the program runs.
    a.send("Q\r");
    ASSERT_TRUE(a.wait_row(22, "Select- Quit,Help,Date,New,#:"));
    b.send("24\r");
    ASSERT_TRUE(b.wait_row(22, MENU));
}

}  // namespace
