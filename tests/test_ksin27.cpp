// Quantity Transferred KSIN27 on a pseudo-terminal, from the product menu:
// transfers between warehouse lines (a new line, one warehouse, a full audit
// file), a replaced quantity with its layer, Change Minimum, Change Qty of
// items and serials without warehouses, Generate and Purge on the files
// opened for exclusive use, and a Purge refused while another station works.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inventory/model/items.h"
#include "runtime/frame/context.h"
#include "tests/support/datafix.h"
#include "tests/support/invlines.h"
#include "tests/support/invterm.h"
#include "tests/support/pty_term.h"

namespace {

const std::string UP = "\x1b[A";
const std::string MENU = "Select- Quit,Transfer,Change Minimum,Purge,Generate:";

using Lines = std::vector<StockLine>;
using Layers = std::vector<LayerFigure>;
using Audits = std::vector<AuditFigure>;

class QuantityTransferred : public ::testing::Test {
protected:
    DataFix fix;

    void SetUp() override {
        fix.module = "KSIN";
        std::snprintf(prog_ctx.module, sizeof prog_ctx.module, "KSIN");
        std::snprintf(prog_ctx.company, sizeof prog_ctx.company, "01");
    }
    // Items A1 to A4 (last cost 2.00; A4 with a minimum of 4) under FIFO.
    void install(const std::string& capacities = "--capacity 50") {
        ASSERT_EQ(inv_install(fix, capacities), 0);
        ASSERT_EQ(stock_load_items(fix, "A1 | G | Item one | 2.00 | 3.00 | 0 | 0 | 0 | 0\n"
                                        "A2 | G | Item two | 2.00 | 3.00 | 0 | 0 | 0 | 0\n"
                                        "A3 | G | Item three | 2.00 | 3.00 | 0 | 0 | 0 | 0\n"
                                        "A4 | H | Item four | 2.00 | 3.00 | 4 | 0 | 0 | 0\n"),
                  0);
        inv_put_option(fix, IE_COST_METHOD, INV_COST_FIFO);
    }
    bool start(PtyTerm& t, const std::string& menu = MENU, int station = 1) {
        return inv_start(t, fix, station, 27, menu);
    }
    // Leaves the program so that its files can be read here.
    static void quit(PtyTerm& t) {
        t.settle(80);
        t.send("Q\r");
        ASSERT_TRUE(t.wait_text("01 Inventory Items"));
    }
};

// Answers the confirmation.
void yes(PtyTerm& t) { inv_step(t, 22, "ARE YOU SURE", "Y\r"); }

// A transfer's quantity and its two warehouses.
void move(PtyTerm& t, const std::string& quantity, const std::string& from, const std::string& to) {
    inv_step(t, 9, "Quantity", quantity + "\r");
    inv_step(t, 10, "From Warehouse", from + "\r");
    inv_step(t, 10, "To Warehouse", to + "\r");
}

// A movement's audit record of the item.
AuditFigure posted(const std::string& item, int w, double q, double value, const std::string& serial = "") {
    return AuditFigure{1, 'P', w, q, value, serial, stock_of(item).recno};
}

TEST_F(QuantityTransferred, TransfersAndAReplacedQuantity) {
    install("--capacity 50 --capacity 12=6");
    for (const char* n : {"A1", "A2"}) {
        stock_add_line(n, 1, 3);
        stock_add_layer(n, 3, 2);
    }
    PtyTerm t;
    ASSERT_TRUE(start(t));
    // 5 from warehouse 1 (holding 3) to warehouse 2, which gets its line.
    t.send("T\r");
    inv_step(t, 2, "Item Number", "A1\r");
    move(t, "5", "1", "2");
    ASSERT_TRUE(t.wait_row(23, "new line is added"));
    yes(t);
    t.settle(80);
    yes(t);
    ASSERT_TRUE(t.wait_row(2, "A1_"));
    ItemStock s = stock_of("A1");
    EXPECT_EQ(s.on_hand, 3);
    EXPECT_EQ(s.lines, (Lines{{1, -2, 0}, {2, 5, 0}}));
    EXPECT_EQ(s.layers, (Layers{{3, 2}}));
    EXPECT_EQ(stock_audit(), (Audits{posted("A1", 1, -5, -10), posted("A1", 2, 5, 10)}));

    // 7R on warehouse 1 (holding 3): the line 7, the on hand and the first layer +4.
    t.settle(80);
    t.send("A2\r");
    inv_step(t, 9, "Quantity", "7R\r");
    ASSERT_TRUE(t.wait_row(9, "7.00R"));
    inv_step(t, 10, "From Warehouse", "1\r");
    yes(t);
    ASSERT_TRUE(t.wait_row(2, "A2_"));
    s = stock_of("A2");
    EXPECT_EQ(s.on_hand, 7);
    EXPECT_EQ(s.lines, (Lines{{1, 7, 0}}));
    EXPECT_EQ(s.layers, (Layers{{7, 2}}));
    Audits a = stock_audit();
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[2], posted("A2", 1, 4, 8));

    // Within one warehouse nothing moves; a text that is no number is refused.
    t.settle(80);
    t.send("A1\r");
    inv_step(t, 9, "Quantity", "xR\r");
    ASSERT_TRUE(t.wait_row(23, "Not a number"));
    t.settle(80);
    t.send("2\r");
    inv_step(t, 10, "From Warehouse", "2\r");
    inv_step(t, 10, "To Warehouse", "2\r");
    yes(t);
    ASSERT_TRUE(t.wait_row(2, "A1_"));
    EXPECT_EQ(stock_of("A1").lines, (Lines{{1, -2, 0}, {2, 5, 0}}));
    EXPECT_EQ(stock_audit().size(), 5u);

    // One free audit record is too few for a transfer: nothing is written.
    t.settle(80);
    t.send("A1\r");
    move(t, "1", "2", "1");
    yes(t);
    ASSERT_TRUE(t.wait_text("KSIN0112.DAT"));
    t.settle(80);
    t.send("\r");
    ASSERT_TRUE(t.wait_row(2, "A1_"));
    EXPECT_EQ(stock_of("A1").lines, (Lines{{1, -2, 0}, {2, 5, 0}}));
    EXPECT_EQ(stock_audit().size(), 5u);

    // Change Minimum of warehouse 2.
    t.send(UP);
    inv_step(t, 22, MENU, "C\r");
    inv_step(t, 2, "Item Number", "A1\r");
    inv_step(t, 11, "Warehouse", "7\r");
    ASSERT_TRUE(t.wait_row(23, "not found"));
    t.settle(80);
    t.send("2\r");
    inv_step(t, 11, "Minimum", "9\r");
    yes(t);
    ASSERT_TRUE(t.wait_row(2, "A1_"));
    EXPECT_EQ(stock_of("A1").lines, (Lines{{1, -2, 0}, {2, 5, 9}}));
    stock_expect_whole(fix);
}

TEST_F(QuantityTransferred, ChangeQtyOfItemsAndSerialsWithoutWarehouses) {
    install();
    inv_put_option(fix, IE_WAREHOUSES_ON, 0);
    stock_add_layer("A1", 5, 1);
    stock_add_layer("A1", 7, 2);
    stock_put_on_hand("A1", 12);
    stock_put_on_hand("A2", -3);
    stock_add_serial("A3", "X100", 4);
    stock_add_serial("A3", "X200", 6);
    stock_add_layer("A3", 10, 1);
    PtyTerm t;
    ASSERT_TRUE(start(t, "Select- Quit,Change Qty:"));
    // 10R at on hand 12: 2 taken from the head layer.
    t.send("C\r");
    inv_step(t, 2, "Item Number", "A1\r");
    inv_step(t, 9, "Quantity", "10R\r");
    yes(t);
    ASSERT_TRUE(t.wait_row(2, "A1_"));
    ItemStock s = stock_of("A1");
    EXPECT_EQ(s.on_hand, 10);
    EXPECT_EQ(s.layers, (Layers{{3, 1}, {7, 2}}));
    // +5 at on hand -3: only 2 are layered, at the last cost.
    t.settle(80);
    t.send("A2\r");
    inv_step(t, 9, "Quantity", "5\r");
    yes(t);
    ASSERT_TRUE(t.wait_row(2, "A2_"));
    s = stock_of("A2");
    EXPECT_EQ(s.on_hand, 2);
    EXPECT_EQ(s.layers, (Layers{{2, 2}}));
    // A serial chosen by the beginning of its number; 8R replaces its 6.
    t.settle(80);
    t.send("A3\r");
    inv_step(t, 8, "Serial Number", "X2\r");
    ASSERT_TRUE(t.wait_row(8, "X200"));
    inv_step(t, 9, "Quantity", "8R\r");
    yes(t);
    ASSERT_TRUE(t.wait_row(2, "A3_"));
    s = stock_of("A3");
    EXPECT_EQ(s.on_hand, 12);
    EXPECT_EQ(s.layers, (Layers{{12, 1}}));
    EXPECT_EQ(serial_stock_of("A3", "X200").quantity, 8);
    EXPECT_EQ(serial_stock_of("A3", "X100").quantity, 4);
    EXPECT_EQ(stock_audit(), (Audits{posted("A1", 0, -2, -4), posted("A2", 0, 5, 10), posted("A3", 0, 2, 4, "X200")}));
    stock_expect_whole(fix);
}

TEST_F(QuantityTransferred, GenerateThenPurge) {
    install();
    stock_put_on_hand("A4", 8);
    stock_add_layer("A4", 8, 2);
    stock_add_allocation("A4", 0, 1);
    stock_add_line("A1", 0, 0);
    stock_add_line("A1", 1, 0);
    stock_add_line("A1", 2, 4);
    stock_add_layer("A1", 4, 2);
    stock_add_serial("A2", "S1", 1, {{1, 0, 0}, {2, 1, 0}});
    stock_add_layer("A2", 1, 2);
    PtyTerm t;
    ASSERT_TRUE(start(t));
    // Warehouses 1 to 3 for A4 (on hand 8, minimum 4, no lines).
    t.send("G\r");
    inv_step(t, 14, "Item Number From", "A4\r");
    t.settle(80);
    t.send("A4\r\r\r1\r3\r");
    yes(t);
    // On the files opened again: a serial's quantity moves between its lines
    // (Enter alone takes the item's first serial).
    inv_step(t, 22, MENU, "T\r");
    inv_step(t, 2, "Item Number", "A2\r");
    inv_step(t, 8, "Serial Number", "\r");
    ASSERT_TRUE(t.wait_row(8, "S1"));
    move(t, "1", "2", "1");
    yes(t);
    ASSERT_TRUE(t.wait_row(2, "A2_"));
    t.settle(80);
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, MENU));
    quit(t);
    EXPECT_EQ(stock_of("A4").lines, (Lines{{1, 8, 4}, {2, 0, 0}, {3, 0, 0}}));
    EXPECT_EQ(stock_allocation_warehouses("A4"), (std::vector<int16_t>{1}));
    EXPECT_EQ(serial_stock_of("A2", "S1").lines, (Lines{{1, 1, 0}, {2, 0, 0}}));
    EXPECT_EQ(stock_audit(), (Audits{posted("A2", 2, -1, -2, "S1"), posted("A2", 1, 1, 2, "S1")}));
    stock_expect_whole(fix);

    // Purge with the ranges as they come: every empty line of warehouses 1 to
    // 32767, of items and of serials; warehouse 0 stays.
    t.send("27\r");
    inv_step(t, 22, MENU, "P\r");
    inv_step(t, 14, "Item Number From", "\r\r\r\r\r\r");
    yes(t);
    ASSERT_TRUE(t.wait_row(22, MENU));
    quit(t);
    EXPECT_EQ(stock_of("A1").lines, (Lines{{0, 0, 0}, {2, 4, 0}}));
    EXPECT_EQ(stock_of("A4").lines, (Lines{{1, 8, 4}}));
    EXPECT_EQ(serial_stock_of("A2", "S1").lines, (Lines{{1, 1, 0}}));
    stock_expect_whole(fix);
}

TEST_F(QuantityTransferred, PurgeWhileAnotherStationWorksIsRefused) {
    install();
    stock_add_line("A1", 1, 0);
    stock_add_line("A1", 2, 3);
    stock_add_layer("A1", 3, 2);
    PtyTerm other, t;
    ASSERT_TRUE(inv_start(other, fix, 2, 25, "Select- Quit,Produced,Received,Turn Sure Off:"));
    ASSERT_TRUE(start(t));
    t.send("P\r");
    inv_step(t, 14, "Item Number From", "\r\r\r\r\r\r");
    yes(t);
    ASSERT_TRUE(t.wait_row(23, "in use by another station"));
    ASSERT_TRUE(t.wait_row(22, MENU));
    // Nothing was purged, and the files serve the next function as before.
    t.send("T\r");
    inv_step(t, 2, "Item Number", "A1\r");
    move(t, "1", "2", "1");
    yes(t);
    ASSERT_TRUE(t.wait_row(2, "A1_"));
    EXPECT_EQ(stock_of("A1").lines, (Lines{{1, 1, 0}, {2, 2, 0}}));
    stock_expect_whole(fix);
}

}  // namespace
