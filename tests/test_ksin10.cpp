// Price Discounts (program 10 of the inventory) on a pseudo-terminal, from the
// product menu, on the demonstration items: lines added in level order with
// their prices and the order of their break quantities, changed, deleted one
// and all, the refusals; Repeat's three forms over a group of items one of
// which another station holds, Change Repeat with the detail file full.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inventory/model/items.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "tests/support/invcost.h"
#include "tests/support/invterm.h"
#include "tests/support/ksin_company.h"
#include "tests/support/pty_term.h"

namespace {

const std::string MENU = "Select- Quit,Add,Change,Delete,View,Repeat,Turn Sure Off:";
const std::string REPEAT_MENU = "Select- Quit,Add Repeat,Change Repeat,Delete Repeat:";
const std::string UP = "\x1b[A";
using Lines = std::vector<DiscountFigure>;

class PriceDiscounts : public ::testing::Test {
protected:
    KsinCompany co;

    void SetUp() override {
        ASSERT_TRUE(co.install("--capacity 40 --capacity 6=60"));
        ASSERT_TRUE(co.setup("demo-items " + co.fix.dir + " KSIN 01"));
    }
    bool start(PtyTerm& t, int station = 1) { return co.start(t, station, 10, MENU); }
};

// In Add with the item found: a line of the level, its percent, price and
// break quantity typed; `refused` a break quantity typed first and refused.
void add_line(PtyTerm& t, const std::string& level, const std::string& percent, const std::string& price,
              const std::string& brk, const std::string& refused = "") {
    inv_step(t, 8, "Level", level + "\r");
    t.settle(80);
    t.send(percent + "\r" + price + "\r" + (refused.empty() ? brk : refused) + "\r");
    if (!refused.empty()) {
        ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
        t.settle(80);
        t.send(brk + "\r");
    }
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
    ASSERT_TRUE(inv_wait_gone(t, 22, "ARE YOU SURE"));
}

TEST_F(PriceDiscounts, LinesGoInLevelOrderWithBreaksThatNeverFall) {
    const int32_t brush = co.item("BRUSH-50");
    co.put_double(1, brush, IE_PRICE, 10.00);
    PtyTerm t;
    ASSERT_TRUE(start(t));
    t.send("A\r");
    inv_step(t, 2, "Item Number", "BRUSH-50\r");
    ASSERT_TRUE(t.wait_row(5, "10.00"));
    // Percent 15 of 10.00 without a price: 8.50.
    add_line(t, "5", "15", "0", "10");
    ASSERT_TRUE(t.wait_row(7, "8.50"));
    // Level 2 goes in front of 5 (break 10): a break of 20 is refused, 5 taken.
    add_line(t, "2", "0", "9.50", "5", "20");
    // A percent with a price entered keeps the price.
    add_line(t, "9", "10", "7.77", "50");
    // Between 5 (break 10) and 9 (break 50): 60 is refused, 20 taken.
    add_line(t, "7", "0", "8", "20", "60");
    ASSERT_TRUE(t.wait_row(10, "7.77"));
    // A level the item has already.
    inv_step(t, 8, "Level", "5\r");
    ASSERT_TRUE(t.wait_row(23, "on file already"));
    t.settle(80);
    t.send(UP);
    ASSERT_TRUE(t.wait_row(2, "BRUSH-50_"));
    EXPECT_EQ(discount_lines(brush), (Lines{{2, 0, 9.50, 5}, {5, 15, 8.50, 10}, {7, 0, 8, 20}, {9, 10, 7.77, 50}}));
    cost_expect_whole(co.fix);
}

TEST_F(PriceDiscounts, LinesAreChangedInPlaceAndDeletedOneAndAll) {
    const int32_t paint = co.item("PAINT-WHITE-5L");
    PtyTerm t;
    ASSERT_TRUE(start(t));
    t.send("C\r");
    // An item without lines is refused.
    inv_step(t, 2, "Item Number", "BOLT-M8X40\r");
    ASSERT_TRUE(t.wait_row(23, "no lines of this kind"));
    t.settle(80);
    t.send(std::string(10, '\x7f') + "PAINT-WHITE-5L\r");
    ASSERT_TRUE(t.wait_row(7, "17.50"));
    // Line 1 cannot take a break above that of level 2; its level stays.
    inv_step(t, 7, "Line", "1\r");
    t.settle(80);
    t.send("4\r\r\r12\r");
    ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
    t.settle(80);
    t.send("8\r");
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
    ASSERT_TRUE(t.wait_row(7, "8.00"));
    t.settle(80);
    t.send(UP);
    ASSERT_TRUE(t.wait_row(2, "PAINT-WHITE-5L_"));
    EXPECT_EQ(discount_lines(paint), (Lines{{1, 0, 17.50, 8}, {2, 0, 16, 10}}));
    ASSERT_EQ(add_discount(paint, {3, 0, 15, 20}), 0);
    ASSERT_EQ(add_discount(paint, {4, 0, 14, 30}), 0);
    t.send(UP);

    // Delete the first line, then all of them.
    inv_step(t, 22, MENU, "D\r");
    inv_step(t, 2, "Item Number", "PAINT-WHITE-5L\r");
    inv_step(t, 7, "Line", "1\r");
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
    ASSERT_TRUE(t.wait_row(7, "16.00"));
    ASSERT_TRUE(t.wait_row(9, "14.00"));
    inv_step(t, 7, "Line", "A\r");
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
    ASSERT_TRUE(t.wait_row(2, "PAINT-WHITE-5L_"));
    EXPECT_TRUE(discount_lines(paint).empty());
    EXPECT_EQ(co.get_long(1, paint, IE_LAST_DISCOUNT), 0);
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, MENU));
    cost_expect_whole(co.fix);

    // Delete under an access code: a wrong code is refused with its message.
    ASSERT_TRUE(co.setup("company " + co.fix.dir +
                         " KSIN 01 --name 'Northwind Supply' --title 'Kestrom Vardo' --programs 2 --code 102=4321"));
    t.send("D\r");
    ASSERT_TRUE(t.wait_row(22, "Authorization For Delete"));
    t.send("1234\r");
    ASSERT_TRUE(t.wait_text("Access refused"));
}

// ---- Repeat

// A Repeat from the menu over the items of group FASTENERS and the levels:
// the source item first unless it is Delete Repeat; the run ends with the
// count of items another station held.
void repeat(PtyTerm& t, const std::string& kind, const std::string& source, const std::string& from,
            const std::string& to) {
    inv_step(t, 22, MENU, "R\r");
    inv_step(t, 22, REPEAT_MENU, kind + "\r");
    if (!source.empty()) inv_step(t, 2, "Item Number", source + "\r");
    inv_step(t, 17, "Item Number From", "\r\rFASTENERS\rFASTENERS\r");
    inv_step(t, 19, "Levels From", from + "\r" + to + "\r");
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
    ASSERT_TRUE(t.wait_text("Items passed over, another station was using them: 1."));
    t.settle(80);
    t.send("\r");
    ASSERT_TRUE(t.wait_row(22, MENU));
}

TEST_F(PriceDiscounts, RepeatPassesOverAnItemHeldElsewhereAndChangesLinesInPlace) {
    const int32_t paint = co.item("PAINT-WHITE-5L"), bolt = co.item("BOLT-M8X40"), nut = co.item("NUT-M8"),
                  washer = co.item("WASHER-M8");
    ASSERT_EQ(add_discount(paint, {3, 10, 0, 20}), 0);
    ASSERT_EQ(add_discount(bolt, {1, 0, 1.00, 5}), 0);
    ASSERT_EQ(add_discount(bolt, {2, 0, 0.90, 10}), 0);
    ASSERT_EQ(add_discount(washer, {1, 0, 0.04, 5}), 0);
    ASSERT_EQ(add_discount(nut, {2, 0, 0.08, 10}), 0);
    const Lines nut_lines = discount_lines(nut);

    // Another station holds the nut in Change.
    PtyTerm other, t;
    ASSERT_TRUE(start(other, 2));
    other.send("C\r");
    inv_step(other, 2, "Item Number", "NUT-M8\r");
    ASSERT_TRUE(other.wait_row(7, "0.08"));
    ASSERT_TRUE(start(t, 1));

    // Change Repeat with the detail file full: lines change in place; the
    // washer lacks level 2 and keeps what it has.
    std::vector<int32_t> filler;
    {
        const int details = co.open(6);
        for (int32_t room = 1; db_free_count(&room, details) == 0 && room > 0;) {
            fld_clear_group(INV_DATA, details);
            int32_t n = 0;
            ASSERT_EQ(db_data_op(&n, details, 'A'), 0);
            filler.push_back(n);
        }
        DataFix::close_all();
    }
    repeat(t, "C", "PAINT-WHITE-5L", "1", "2");
    EXPECT_EQ(discount_lines(bolt), (Lines{{1, 0, 17.50, 5}, {2, 0, 16, 10}}));
    EXPECT_EQ(discount_lines(washer), (Lines{{1, 0, 17.50, 5}}));
    {
        const int details = co.open(6);
        for (int32_t r : filler) {
            int32_t n = r;
            ASSERT_EQ(db_data_op(&n, details, 'D'), 0);
        }
        DataFix::close_all();
    }

    // Add Repeat: the levels a target lacks, a percent's price from the
    // target's own price (0.35 and 0.05 less 10 percent).
    repeat(t, "A", "PAINT-WHITE-5L", "1", "3");
    EXPECT_EQ(discount_lines(bolt), (Lines{{1, 0, 17.50, 5}, {2, 0, 16, 10}, {3, 10, 0.32, 20}}));
    EXPECT_EQ(discount_lines(washer), (Lines{{1, 0, 17.50, 5}, {2, 0, 16, 10}, {3, 10, 0.05, 20}}));

    // Delete Repeat of levels 3 to 4.
    repeat(t, "D", "", "3", "4");
    EXPECT_EQ(discount_lines(bolt), (Lines{{1, 0, 17.50, 5}, {2, 0, 16, 10}}));
    EXPECT_EQ(discount_lines(washer), (Lines{{1, 0, 17.50, 5}, {2, 0, 16, 10}}));
    EXPECT_EQ(discount_lines(paint).size(), 3u);
    for (int32_t i : {paint, bolt, washer}) EXPECT_TRUE(lockable(INV_FILE_ITEMS, i)) << i;
    // The nut, let go, is as it was.
    other.send(UP);
    ASSERT_TRUE(other.wait_row(2, "NUT-M8_"));
    EXPECT_EQ(discount_lines(nut), nut_lines);
    cost_expect_whole(co.fix);
}

}  // namespace
