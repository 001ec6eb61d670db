// Item history KSIN02 and reference master KSIN05 on a pseudo-terminal, from
// the product menu as an operator meets them, on the demonstration items.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/frame/errors.h"
#include "tests/support/ksin_company.h"

namespace {

const std::string UP = "\x1b[A";

class ItemPrograms : public ::testing::Test {
protected:
    KsinCompany c;

    void SetUp() override {}

    // Whether another station could lock the record now (nothing left held).
    bool lockable(int fileno, int32_t recno) {
        const int s = c.open(fileno);
        const bool ok = lock_acquire(recno, s) == 0;
        if (ok) lock_release(recno, s);
        DataFix::close_all();
        return ok;
    }

    // Waits until no station holds the record any more.
    bool released(int fileno, int32_t recno) {
        for (int i = 0; i < 500; ++i) {
            if (lockable(fileno, recno)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Appends a reference line to an item's chain as the programs do.
    int32_t add_reference(int32_t item, uint8_t type, const std::string& text, const std::string& vendor = "") {
        const int items = c.open(INV_FILE_ITEMS), refs = c.open(INV_FILE_REFERENCES);
        int32_t n = item;
        EXPECT_EQ(db_data_op(&n, items, 'G'), 0);
        ChainLink link{0, 0, 0, 0, static_cast<int16_t>(refs), IE_NEXT, IE_PREVIOUS};
        fld_get_data(IE_FIRST_REFERENCE, &link.first, items);
        fld_get_data(IE_LAST_REFERENCE, &link.last, items);
        link.after = link.last;
        fld_clear_group(INV_DATA, refs);
        fld_put_data(IE_OWNER, &item, refs);
        fld_put_data(IE_REFERENCE_TYPE, &type, refs);
        fld_put_data(IE_REFERENCE_TEXT, text.c_str(), refs);
        if (!vendor.empty()) fld_put_data(IE_REFERENCE_VENDOR, vendor.c_str(), refs);
        EXPECT_EQ(inv_chain_insert_added(&link), 0);
        fld_put_data(IE_FIRST_REFERENCE, &link.first, items);
        fld_put_data(IE_LAST_REFERENCE, &link.last, items);
        EXPECT_EQ(db_data_op(&n, items, 'P'), 0);
        DataFix::close_all();
        return link.rec;
    }

    // The texts of an item's reference lines, walked from its first line; the
    // walk back from its last must meet the same lines, each of that item.
    std::vector<std::string> references(int32_t item) {
        const int32_t first = c.get_long(INV_FILE_ITEMS, item, IE_FIRST_REFERENCE);
        const int32_t last = c.get_long(INV_FILE_ITEMS, item, IE_LAST_REFERENCE);
        const int refs = c.open(INV_FILE_REFERENCES);
        std::vector<std::string> fwd, back;
        int32_t prev = 0, r = first;
        for (; r && fwd.size() < 40; ) {
            int32_t n = r, next = 0, p = 0, owner = 0;
            char text[IW_REFERENCE_TEXT + 1] = {};
            EXPECT_EQ(db_data_op(&n, refs, 'G'), 0);
            fld_get_data(IE_NEXT, &next, refs);
            fld_get_data(IE_PREVIOUS, &p, refs);
            fld_get_data(IE_OWNER, &owner, refs);
            fld_get_data(IE_REFERENCE_TEXT, text, refs);
            EXPECT_EQ(p, prev) << "line " << r;
            EXPECT_EQ(owner, item) << "line " << r;
            std::string t = text;
            fwd.push_back(t.substr(0, t.find_last_not_of(' ') + 1));
            prev = r;
            r = next;
        }
        EXPECT_EQ(prev, last);
        for (r = last; r && back.size() < 40;) {
            int32_t n = r;
            char text[IW_REFERENCE_TEXT + 1] = {};
            EXPECT_EQ(db_data_op(&n, refs, 'G'), 0);
            fld_get_data(IE_REFERENCE_TEXT, text, refs);
            std::string t = text;
            back.insert(back.begin(), t.substr(0, t.find_last_not_of(' ') + 1));
            fld_get_data(IE_PREVIOUS, &r, refs);
        }
        DataFix::close_all();
        EXPECT_EQ(fwd, back);
        return fwd;
    }
};

// An item added while history was off has no history record: Change shows
// zeros, and its write makes the record at the item's number (file 02's
// count rises). While one station changes it another station's Change is
// refused with 6; backing out releases it.
TEST_F(ItemPrograms, HistoryOfAnItemWithoutARecord) {
    ASSERT_TRUE(c.install("--capacity 20"));
    ASSERT_TRUE(c.setup("demo-items " + c.fix.dir + " KSIN 01"));
    const int32_t nut = c.item("NUT-M8");
    ASSERT_GT(nut, 0);
    {
        const int h = c.open(INV_FILE_HISTORY);
        int32_t n = nut;
        ASSERT_EQ(db_data_op(&n, h, 'D'), 0);
        DataFix::close_all();
    }
    const int32_t before = c.in_use(INV_FILE_HISTORY);

    PtyTerm a, b;
    ASSERT_TRUE(c.start(a, 1, 2, "Select- Quit,Change,View,Turn Sure Off:"));
    ASSERT_TRUE(c.start(b, 2, 2, "Select- Quit,Change,View,Turn Sure Off:"));
    a.send("C\rNUT\r");
    ASSERT_TRUE(a.wait_row(2, "Hex nut M8"));
    for (int row = 7; row <= 18; ++row) EXPECT_NE(a.row(row).find("0.00"), std::string::npos) << a.screen();
    EXPECT_TRUE(lockable(INV_FILE_ITEMS, nut));   // the history record is locked, not the item

    b.send("C\rNUT\r");
    ASSERT_TRUE(b.wait_row(23, "in use by another station"));

    a.send("5\r7.25\r;\r");
    ASSERT_TRUE(a.wait_row(22, "ARE YOU SURE"));
    a.send("Y\r");
    ASSERT_TRUE(released(INV_FILE_HISTORY, nut));   // written, then released
    EXPECT_EQ(c.in_use(INV_FILE_HISTORY), before + 1);
    EXPECT_EQ(c.get_double(INV_FILE_HISTORY, nut, IE_MONTH_1), 5);
    EXPECT_EQ(c.get_double(INV_FILE_HISTORY, nut, IE_MONTH_1 + 1), 7.25);
    EXPECT_EQ(c.get_double(INV_FILE_HISTORY, nut, IE_MONTH_12), 0);

    // The second station now gets it, shows what was written and backs out
    // of it without writing: nothing stays locked.
    b.send("\r");   // the refused number stays in the field: Enter tries it again
    ASSERT_TRUE(b.wait_row(8, "7.25"));
    b.send("9\r" + UP + UP);
    ASSERT_TRUE(b.wait_row(2, "NUT-M8___"));
    EXPECT_TRUE(lockable(INV_FILE_HISTORY, nut));
    EXPECT_EQ(c.get_double(INV_FILE_HISTORY, nut, IE_MONTH_1), 5);
    b.send(UP);
    ASSERT_TRUE(b.wait_row(22, "Select- Quit,"));

    // With history off, every choice answers 126 and does nothing.
    inv_put_option(c.fix, IE_HISTORY_ON, 0);
    b.send("V\r");
    ASSERT_TRUE(b.wait_row(23, "Item history is switched off"));
    ASSERT_TRUE(b.wait_row(22, "Select- Quit,"));
    a.send(UP);
    ASSERT_TRUE(a.wait_row(22, "Select- Quit,"));
    EXPECT_TRUE(c.check(INV_FILE_HISTORY));
}

// The reference master's cases: lines of type 5 only list as an empty page,
// pages of 14 wrap, a line added to an empty chain is first and last, Change
// and Delete of one line, Delete All keeps the vendors' lines in their order
// and ends at a link beyond the file or to a free record, a full file 07
// ends Add with 115. Every way out leaves the item unlocked.
TEST_F(ItemPrograms, ReferenceMaster) {
    ASSERT_TRUE(c.install("--capacity 20 --capacity 7=40"));
    ASSERT_TRUE(c.setup("demo-items " + c.fix.dir + " KSIN 01"));
    const int32_t demo = c.in_use(INV_FILE_REFERENCES);   // the demo's own references
    const int32_t bolt = c.item("BOLT-M8X40"), nut = c.item("NUT-M8"), washer = c.item("WASHER-M8"),
                  pipe = c.item("PIPE-CU-15"), valve = c.item("VALVE-BALL-15");
    add_reference(bolt, INV_REF_VENDOR_ITEM, "V-100", "ACME");
    add_reference(bolt, INV_REF_VENDOR_ITEM, "V-200", "BOLTCO");
    add_reference(nut, INV_REF_SUPERSEDED, "NUT-M8-OLD");
    add_reference(nut, INV_REF_VENDOR_ITEM, "N-1", "ACME");
    add_reference(nut, INV_REF_DESCRIPTION, "Zinc plated");
    add_reference(nut, INV_REF_VENDOR_ITEM, "N-2", "BOLTCO");
    add_reference(nut, INV_REF_SUBSTITUTE, "NUT-M8-SS");
    for (int i = 1; i <= 15; ++i) add_reference(washer, INV_REF_DESCRIPTION, "Line " + std::to_string(i));
    // A chain whose second line's next link lies beyond the file, and one
    // whose link leads to a free record: walks end there.
    const int32_t p1 = add_reference(pipe, INV_REF_PRECEDED, "PIPE-OLD");
    const int32_t p2 = add_reference(pipe, INV_REF_VENDOR_ITEM, "P-9", "ACME");
    c.put_long(INV_FILE_REFERENCES, p2, IE_NEXT, 999);
    ASSERT_EQ(c.in_use(INV_FILE_REFERENCES), demo + 24);

    PtyTerm t;
    ASSERT_TRUE(c.start(t, 1, 5, "Select- Quit,Add,Change,Delete,View,Turn Sure Off:"));

    // View: the vendors' lines only give an empty page, no message.
    t.send("V\rBOLT\r");
    ASSERT_TRUE(t.wait_row(2, "Hex bolt M8 x 40"));
    t.settle();
    EXPECT_EQ(t.row(6).substr(0, 30).find_first_not_of(" 1"), std::string::npos) << t.screen();
    EXPECT_EQ(t.row(23).find("no lines"), std::string::npos) << t.screen();
    // 14 lines a page, then the 15th, then the first page again.
    t.send(UP + "WASHER\r");
    ASSERT_TRUE(t.wait_row(6, "Line 1 "));
    EXPECT_NE(t.row(19).find("Line 14"), std::string::npos) << t.screen();
    t.send("R\r");
    ASSERT_TRUE(t.wait_row(6, "Line 15"));
    EXPECT_EQ(t.row(7).find("Line"), std::string::npos) << t.screen();
    t.send("1\r");
    ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
    t.send("R\r");
    ASSERT_TRUE(t.wait_row(6, "Line 1 "));
    t.send(UP + UP);
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,"));
    EXPECT_EQ(references(washer).size(), 15u);

    // Add to an empty chain: the line is first and last.
    t.send("A\rVALVE\r");
    ASSERT_TRUE(t.wait_row(2, "Ball valve"));
    t.send("VALVE-BALL-15B\r2\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(6, "VALVE-BALL-15B"));
    EXPECT_NE(t.row(6).find("Substitute"), std::string::npos) << t.screen();
    EXPECT_FALSE(lockable(INV_FILE_ITEMS, valve));   // held while its lines are added
    t.send(UP);
    ASSERT_TRUE(t.wait_row(2, "VALVE-BALL-15___"));
    EXPECT_TRUE(lockable(INV_FILE_ITEMS, valve));
    EXPECT_EQ(references(valve), std::vector<std::string>{"VALVE-BALL-15B"});
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,"));

    // Change the first line shown: the vendors' lines are not rows.
    t.send("C\rNUT\r");
    ASSERT_TRUE(t.wait_row(6, "NUT-M8-OLD"));
    EXPECT_NE(t.row(7).find("Zinc plated"), std::string::npos) << t.screen();
    EXPECT_NE(t.row(8).find("NUT-M8-SS"), std::string::npos) << t.screen();
    t.send("4\r");
    ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
    t.send("1\rNUT-M8-1999\r3\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(6, "NUT-M8-1999"));
    EXPECT_NE(t.row(6).find("Preceded"), std::string::npos) << t.screen();
    t.send(UP + UP);
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,"));
    EXPECT_TRUE(lockable(INV_FILE_ITEMS, nut));

    // Delete one line, then every line: the vendors' lines stay in order.
    t.send("D\rNUT\r2\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(7, "NUT-M8-SS"));
    t.send("A\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(2, "NUT-M8___"));
    EXPECT_EQ(references(nut), (std::vector<std::string>{"N-1", "N-2"}));
    EXPECT_TRUE(lockable(INV_FILE_ITEMS, nut));
    // Again: the item lists an empty page (its vendors' lines), nothing to delete.
    t.send("NUT\rA\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(released(INV_FILE_ITEMS, nut));
    EXPECT_EQ(references(nut), (std::vector<std::string>{"N-1", "N-2"}));

    // Every line of an item whose chain leads beyond the file: the walk ends
    // there, what it passed is deleted.
    t.send("PIPE\rA\rY\r");
    ASSERT_TRUE(t.wait_row(2, "PIPE-CU-15___"));
    EXPECT_EQ(c.get_long(INV_FILE_ITEMS, pipe, IE_FIRST_REFERENCE), p2);
    EXPECT_EQ(c.record_bytes(INV_FILE_REFERENCES, p1).substr(0, 6), std::string(6, '\xFF'));   // free
    // The last line of an item, then the item again: 130, another is asked for.
    t.send("VALVE\r1\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(inv_wait_gone(t, 6, "VALVE-BALL-15B"));
    t.send(UP + "VALVE\r");
    ASSERT_TRUE(t.wait_row(23, "no lines of this kind"));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,"));
    EXPECT_TRUE(references(valve).empty());
    EXPECT_EQ(c.in_use(INV_FILE_REFERENCES), demo + 24 + 1 - 1 - 2 - 1 - 1);

    // File 07 full: Add ends with 115, the item released, nothing added.
    for (int i = c.in_use(INV_FILE_REFERENCES); i < 40; ++i) add_reference(washer, INV_REF_DESCRIPTION, "Fill");
    t.send("A\rVALVE\r");
    ASSERT_TRUE(t.wait_text("KSIN0107.DAT is full"));
    t.send("\r");
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,"));
    EXPECT_TRUE(lockable(INV_FILE_ITEMS, valve));
    EXPECT_TRUE(references(valve).empty());
    EXPECT_TRUE(c.check(INV_FILE_REFERENCES));
    EXPECT_TRUE(c.check(INV_FILE_ITEMS));
}

}  // namespace
