// Quick Edit Values (KSIN23) on a pseudo-terminal: a station's layout from
// Specify, Edit changing items through it, layouts Edit cannot use, and two
// stations at once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "runtime/data/btree.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "tests/support/datafix.h"
#include "tests/support/invterm.h"
#include "tests/support/pty_term.h"

namespace {

const std::string UP = "\x1b[A";
const std::string MENU = "Select- Quit,Specify,Edit,Turn Sure Off:";

struct Item {
    int32_t recno = 0;
    std::string description, location;
    int category = 0, taxable = 0;
};

class QuickEdit : public ::testing::Test {
protected:
    DataFix fix;

    void SetUp() override {
        fix.module = "KSIN";
        std::snprintf(prog_ctx.module, sizeof prog_ctx.module, "KSIN");
        std::snprintf(prog_ctx.company, sizeof prog_ctx.company, "01");
        // Category codes beyond one byte: the entry stops at 255.
        ASSERT_EQ(inv_install(fix, "--capacity 50 --capacity 11=300 --capacity 13=20"), 0);
        ASSERT_EQ(inv_setup("demo-items " + fix.dir + " KSIN 01"), 0);
    }
    bool start(PtyTerm& t, int station) { return inv_start(t, fix, station, 23, MENU); }
    int open(int fileno) {
        int slot = -1;
        EXPECT_EQ(fix.open(fileno, &slot), 0);
        return slot;
    }
    Item item(const std::string& number) {
        Item it;
        const int s = open(INV_FILE_ITEMS), x = open(INV_FILE_BY_NUMBER);
        it.recno = inv_item_recno(x, number);
        int32_t n = it.recno;
        if (it.recno > 0 && db_data_op(&n, s, 'g') == 0) {
            char d[IW_DESCRIPTION + 1] = {}, l[IW_LOCATION + 1] = {};
            uint8_t c = 0, t = 0;
            fld_get_data(IE_DESCRIPTION, d, s);
            fld_get_data(IE_LOCATION, l, s);
            fld_get_data(IE_CATEGORY, &c, s);
            fld_get_data(IE_TAXABLE, &t, s);
            it.description = d;
            it.location = l;
            it.category = c;
            it.taxable = t;
        }
        DataFix::close_all();
        return it;
    }
    // The layout record of a station, read from the file itself (the program
    // holds file 14 exclusively): its codes and modes, empty when free.
    std::string layout(int station) {
        constexpr int reclen = 22;
        const std::string r =
            datafix_file_bytes(fix.data_path(INV_FILE_QUICK_EDIT), int64_t(inv_quick_edit_record(station)) * reclen, reclen);
        std::string out;
        if (r.size() != reclen || r.compare(0, 6, std::string(6, '\xff')) == 0) return out;
        for (int i = 0; i < 11 && r[i]; ++i) out += std::to_string(uint8_t(r[i])) + r[11 + i] + " ";
        return out;
    }
    // Writes a layout record as another program might have left it.
    void put_layout(int station, const std::vector<std::pair<int, char>>& columns) {
        const int s = open(INV_FILE_QUICK_EDIT);
        fld_clear_group(INV_DATA, s);
        for (size_t i = 0; i < columns.size(); ++i) {
            const uint8_t c = static_cast<uint8_t>(columns[i].first), m = static_cast<uint8_t>(columns[i].second);
            fld_put_data(IE_COLUMN_CODE_1 + static_cast<int>(i), &c, s);
            fld_put_data(IE_COLUMN_MODE_1 + static_cast<int>(i), &m, s);
        }
        ASSERT_EQ(inv_put_numbered(s, inv_quick_edit_record(station)), 0);
        DataFix::close_all();
    }
    bool item_free_to_lock(int32_t recno) {
        const int s = open(INV_FILE_ITEMS);
        const int rc = lock_acquire(recno, s);
        if (rc == 0) lock_release(recno, s);
        DataFix::close_all();
        return rc == 0;
    }
    void check(int fileno) { EXPECT_EQ(inv_setup("check " + fix.dir + " KSIN 01 " + std::to_string(fileno)), 0); }
    int32_t in_use(int fileno) { return datafix_counters(fix.data_path(fileno)).in_use; }
};

TEST_F(QuickEdit, SpecifyThenEditChangesItemsThroughTheLayout) {
    inv_put_option(fix, IE_ALLOCATIONS_ON, 0);
    PtyTerm t;
    ASSERT_TRUE(start(t, 1));
    EXPECT_EQ(t.row(16).find("14"), std::string::npos) << t.screen();   // 13 codes without allocations

    // Edit before any layout.
    t.send("E\r");
    ASSERT_TRUE(t.wait_row(23, "No usable quick-edit layout"));
    ASSERT_TRUE(t.wait_row(22, MENU));

    // Specify: column 1 is a key, later columns 2 to 13.
    t.send("S\r3\r");
    ASSERT_TRUE(t.wait_row(23, "Column 1 is the key"));
    t.send("1\r1\r");
    ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
    t.send("14\r");
    ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
    t.send("3\rE\r6\rE\r5\rE\r11\rE\r8\rV\rq\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(22, MENU));
    EXPECT_EQ(layout(1), "1V 3E 6E 5E 11E 8V ");
    EXPECT_EQ(in_use(INV_FILE_QUICK_EDIT), 1);   // the first write onto a free record counts it

    // Edit: description, location (re-keys index 05), category up to 255,
    // taxable as a letter.
    const Item before = item("BOLT-M8X40");
    t.send("E\rBOLT\r");
    ASSERT_TRUE(t.wait_row(5, "Hex bolt M8 x 40"));
    EXPECT_NE(t.row(9).find("1000.00"), std::string::npos) << t.screen();   // the viewed column
    t.send("Hex bolt changed\ra12\r256\r");
    ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
    t.send("255\rn\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(inv_wait_gone(t, 22, "ARE YOU SURE"));
    const Item after = item("BOLT-M8X40");
    EXPECT_EQ(after.recno, before.recno);
    EXPECT_EQ(after.description, "Hex bolt changed     ");
    EXPECT_EQ(after.location, "   A12");
    EXPECT_EQ(after.category, 255);
    EXPECT_EQ(after.taxable, 'N');
    {
        const int x = open(INV_FILE_BY_SEQUENCE);
        uint8_t key[10] = {};
        std::memcpy(key, "   A12", 6);
        EXPECT_EQ(key_find(key, 6, 0, x), before.recno);
        DataFix::close_all();
    }

    // Backing out of the first editable column releases the item.
    const int32_t nut = item("NUT-M8").recno;
    t.send("NUT\r");
    ASSERT_TRUE(t.wait_row(5, "Hex nut M8"));
    EXPECT_FALSE(item_free_to_lock(nut));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(4, "NUT-M8_"));
    EXPECT_TRUE(item_free_to_lock(nut));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, MENU));
    check(INV_FILE_ITEMS);
    check(INV_FILE_QUICK_EDIT);

    // A layout of viewed columns steps through items and writes nothing.
    t.send("S\r1\r3\rV\r8\rV\rQ\rY\r");
    ASSERT_TRUE(t.wait_row(22, MENU));
    const std::string items_before = datafix_file_bytes(fix.data_path(INV_FILE_ITEMS), 0, 1 << 20);
    t.send("E\rBOLT\r");
    ASSERT_TRUE(t.wait_row(5, "Hex bolt changed"));
    t.send("\r");   // Enter alone: the next item by number
    ASSERT_TRUE(t.wait_row(5, "Paint brush 50 mm"));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, MENU));
    EXPECT_EQ(datafix_file_bytes(fix.data_path(INV_FILE_ITEMS), 0, 1 << 20), items_before);
    EXPECT_TRUE(item_free_to_lock(nut));

    // "Q" in column 1 removes the layout; Edit then has none.
    t.send("S\rQ\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(22, MENU));
    EXPECT_EQ(layout(1), "");
    EXPECT_EQ(in_use(INV_FILE_QUICK_EDIT), 0);
    t.send("E\r");
    ASSERT_TRUE(t.wait_row(23, "No usable quick-edit layout"));
    check(INV_FILE_QUICK_EDIT);
}

// Layouts Edit must refuse rather than show a field screen that is not
// there: a code outside the catalogue (14 once allocations are off), a mode
// other than V and E, a column 1 that is no key.
TEST_F(QuickEdit, EditRefusesLayoutsItCannotUse) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, char>> columns;
        bool usable;
    };
    const Case cases[] = {
        {"quantity allocated, allocations off", {{1, 'V'}, {14, 'E'}}, false},
        {"mode X", {{1, 'V'}, {3, 'X'}}, false},
        {"column 1 a description", {{3, 'V'}, {1, 'E'}}, false},
        {"column 1 edited", {{2, 'E'}, {3, 'E'}}, false},
        {"group key", {{2, 'V'}, {13, 'E'}}, true},
    };
    inv_put_option(fix, IE_ALLOCATIONS_ON, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // File 14 is the program's while it runs: each case is written before it starts.
        put_layout(1, c.columns);
        PtyTerm t;
        ASSERT_TRUE(start(t, 1));
        t.send("E\r");
        if (c.usable) {
            ASSERT_TRUE(t.wait_row(5, "Minimum Quantity"));
            t.send("FASTENERS      NUT\r");
            ASSERT_TRUE(t.wait_row(4, "FASTENERS      NUT-M8"));
            EXPECT_NE(t.row(5).find("400.00"), std::string::npos) << t.screen();
            t.send(UP + UP);
        } else {
            ASSERT_TRUE(t.wait_row(23, "No usable quick-edit layout"));
        }
        ASSERT_TRUE(t.wait_row(22, MENU));
        t.send("Q\r");
        ASSERT_TRUE(t.wait_text("Type a program's number"));
        t.send("0\r");
        ASSERT_TRUE(t.wait_text("Choose a module"));
        t.send("0\r");
        EXPECT_EQ(t.wait_exit(), 0);
    }
}

TEST_F(QuickEdit, TwoStations) {
    PtyTerm a, b;
    ASSERT_TRUE(start(a, 1));
    // One station at a time: the second is refused and back at the module menu.
    ASSERT_TRUE(inv_start(b, fix, 2, 23, "Please Enter RTN To Continue"));
    EXPECT_NE(b.row(23).find("in use by another station"), std::string::npos) << b.screen();
    b.send("\r");
    ASSERT_TRUE(b.wait_row(22, "Select- Quit,Help,Date,New,#:"));

    // An item the item master holds on the other station is refused with 6.
    a.send("S\r1\r3\rE\rQ\rY\r");
    ASSERT_TRUE(a.wait_row(22, MENU));
    b.send("1\r");
    ASSERT_TRUE(b.wait_row(22, "Select- Quit,Add,Change,View,Turn Sure Off:"));
    b.send("C\rBOLT\r");
    ASSERT_TRUE(b.wait_row(5, "Hex bolt M8 x 40"));
    a.send("E\rBOLT\r");
    ASSERT_TRUE(a.wait_row(23, "in use by another station"));
    b.send(UP + UP);
    ASSERT_TRUE(b.wait_row(22, "Select- Quit,Add,Change,View,Turn Sure Off:"));
    a.send("\r");   // the refused key again
    ASSERT_TRUE(a.wait_row(5, "Hex bolt M8 x 40"));
    a.send("Changed here\r");
    ASSERT_TRUE(a.wait_row(22, "ARE YOU SURE"));
    a.send("Y\r");
    ASSERT_TRUE(inv_wait_gone(a, 22, "ARE YOU SURE"));
    EXPECT_EQ(item("BOLT-M8X40").description, "Changed here         ");
    a.send(UP);
    ASSERT_TRUE(a.wait_row(22, MENU));
    check(INV_FILE_ITEMS);
}

}  // namespace
