// Warehouse Quantities KSIN03 on a pseudo-terminal, from the product menu:
// lines added, moved and deleted with the item's on hand, layers and audit
// records; the refusals (a duplicate warehouse, an item with serials, no
// lines, a full file, warehouses off); an item held by another station; a
// Delete All that the audit file stops half way; and the postings of the
// quantity programs on the lines made here.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "inventory/model/items.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "tests/support/datafix.h"
#include "tests/support/invlines.h"
#include "tests/support/invterm.h"
#include "tests/support/pty_term.h"

namespace {

const std::string UP = "\x1b[A";
const std::string MENU = "Select- Quit,Add,Change,Delete,View,Turn Sure Off:";

using Lines = std::vector<StockLine>;
using Layers = std::vector<LayerFigure>;
using Audits = std::vector<AuditFigure>;

class WarehouseQuantities : public ::testing::Test {
protected:
    DataFix fix;

    void SetUp() override {
        fix.module = "KSIN";
        std::snprintf(prog_ctx.module, sizeof prog_ctx.module, "KSIN");
        std::snprintf(prog_ctx.company, sizeof prog_ctx.company, "01");
    }
    // The company with the items W1 to W3 (last cost 2.00) under the cost method.
    void install(int method, const std::string& capacities = "--capacity 50") {
        ASSERT_EQ(inv_install(fix, capacities), 0);
        ASSERT_EQ(stock_load_items(fix, "W1 | G | Widget one | 2.00 | 3.00 | 0 | 0 | 0 | 0\n"
                                        "W2 | G | Widget two | 2.00 | 3.00 | 0 | 0 | 0 | 0\n"
                                        "W3 | G | Widget three | 2.00 | 3.00 | 0 | 0 | 0 | 0\n"),
                  0);
        inv_put_option(fix, IE_COST_METHOD, uint8_t(method));
    }
    bool start(PtyTerm& t, int station = 1) { return inv_start(t, fix, station, 3, MENU); }
};

// In Add with the item found: a line of warehouse w and quantity q.
void add_line(PtyTerm& t, const std::string& w, const std::string& q) {
    t.settle(80);
    t.send(w + "\r");
    t.settle(80);
    t.send("\r" + q + "\r\r");
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
    t.settle(80);
}

// A warehouse audit record of the item.
AuditFigure changed(const std::string& item, int w, double q, double value) {
    return AuditFigure{1, 'C', w, q, value, "", stock_of(item).recno};
}

TEST_F(WarehouseQuantities, LinesMakeTheOnHandAndMoveWithTheirRecords) {
    install(INV_COST_FIFO);
    PtyTerm t;
    ASSERT_TRUE(start(t));
    t.send("A\r");
    inv_step(t, 2, "Item Number", "W1\r");
    ASSERT_TRUE(t.wait_row(2, "Widget one"));
    add_line(t, "1", "5");
    add_line(t, "2", "3");
    ASSERT_TRUE(t.wait_row(8, "3.00"));
    // A warehouse the item has a line of already.
    t.send("2\r");
    ASSERT_TRUE(t.wait_row(23, "on file already"));
    t.settle(80);
    t.send(UP);   // back to the item: it is let go
    ASSERT_TRUE(t.wait_row(2, "W1_"));
    ItemStock s = stock_of("W1");
    EXPECT_EQ(s.on_hand, 8);
    EXPECT_EQ(s.lines, (Lines{{1, 5, 0}, {2, 3, 0}}));
    EXPECT_EQ(s.layers, (Layers{{8, 2}}));
    EXPECT_EQ(stock_audit(), (Audits{changed("W1", 1, 5, 10), changed("W1", 2, 3, 6)}));

    // Only the warehouse number of line 2 changes: an equal and opposite pair.
    t.send(UP);
    inv_step(t, 22, MENU, "C\r");
    inv_step(t, 2, "Item Number", "W1\r");
    inv_step(t, 7, "1", "2\r");
    ASSERT_TRUE(t.wait_row(9, "2"));
    t.settle(80);
    t.send("4\r");
    t.settle(80);
    t.send("\r\r\r");
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
    ASSERT_TRUE(t.wait_row(8, "    4"));
    t.settle(80);
    t.send(UP);   // from the line choice back to the item
    ASSERT_TRUE(t.wait_row(2, "W1_"));
    s = stock_of("W1");
    EXPECT_EQ(s.on_hand, 8);
    EXPECT_EQ(s.lines, (Lines{{1, 5, 0}, {4, 3, 0}}));
    EXPECT_EQ(s.layers, (Layers{{8, 2}}));
    Audits a = stock_audit();
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[2], changed("W1", 4, 3, 6));
    EXPECT_EQ(a[3], changed("W1", 2, -3, 6));

    // Delete All: nothing on hand, no lines, no layers.
    t.send(UP);
    inv_step(t, 22, MENU, "D\r");
    inv_step(t, 2, "Item Number", "W1\r");
    inv_step(t, 7, "1", "A\r");
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
    ASSERT_TRUE(t.wait_row(2, "W1_"));
    ASSERT_TRUE(inv_wait_gone(t, 7, "5.00"));
    s = stock_of("W1");
    EXPECT_EQ(s.on_hand, 0);
    EXPECT_TRUE(s.lines.empty());
    EXPECT_TRUE(s.layers.empty());
    a = stock_audit();
    ASSERT_EQ(a.size(), 6u);
    EXPECT_EQ(a[4], changed("W1", 1, -5, 10));
    EXPECT_EQ(a[5], changed("W1", 4, -3, 6));
    stock_expect_whole(fix);
}

TEST_F(WarehouseQuantities, ANegativeLineIssuesLayersWithoutARecordAndOneLineIsDeleted) {
    install(INV_COST_LIFO);
    stock_add_line("W2", 1, 6);
    stock_add_layer("W2", 2, 1);
    stock_add_layer("W2", 4, 2);
    PtyTerm t;
    ASSERT_TRUE(start(t));
    t.send("A\r");
    inv_step(t, 2, "Item Number", "W2\r");
    add_line(t, "3", "-3");
    ASSERT_TRUE(t.wait_row(8, "3.00-"));
    // LIFO keeps the newest layer in front: it goes first.
    t.send(UP);
    ASSERT_TRUE(t.wait_row(2, "W2_"));
    ItemStock s = stock_of("W2");
    EXPECT_EQ(s.on_hand, 3);
    EXPECT_EQ(s.layers, (Layers{{3, 2}}));
    EXPECT_TRUE(stock_audit().empty());

    // Deleting line 1 (6) takes the on hand to -3 and every layer.
    t.send(UP);
    inv_step(t, 22, MENU, "D\r");
    inv_step(t, 2, "Item Number", "W2\r");
    inv_step(t, 7, "1", "1\r");
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
    ASSERT_TRUE(t.wait_row(7, "3.00-"));
    t.settle(80);
    t.send(UP);
    ASSERT_TRUE(t.wait_row(2, "W2_"));
    s = stock_of("W2");
    EXPECT_EQ(s.on_hand, -3);
    EXPECT_EQ(s.lines, (Lines{{3, -3, 0}}));
    EXPECT_TRUE(s.layers.empty());
    EXPECT_EQ(stock_audit(), (Audits{changed("W2", 1, -6, 12)}));
    stock_expect_whole(fix);
}

TEST_F(WarehouseQuantities, RefusalsLeaveEverythingAsItWas) {
    // Room for one line and its layer beside those of W3's serial, and one
    // audit record.
    install(INV_COST_FIFO, "--capacity 50 --capacity 6=5 --capacity 12=1");
    stock_add_serial("W3", "S1", 1, {{1, 1, 0}});
    stock_add_layer("W3", 1, 2);
    PtyTerm t;
    ASSERT_TRUE(start(t));
    t.send("C\r");
    inv_step(t, 2, "Item Number", "W3\r");
    ASSERT_TRUE(t.wait_row(23, "has serials"));
    t.settle(80);
    t.key(TermKey::Backspace);   // the refused key stays: W3 becomes W1
    t.send("1\r");
    ASSERT_TRUE(t.wait_row(23, "no lines of this kind"));
    t.settle(80);
    t.send(UP);
    inv_step(t, 22, MENU, "A\r");
    inv_step(t, 2, "Item Number", "W1\r");
    add_line(t, "1", "5");
    // No audit record left for a second line of a quantity.
    t.send("2\r");
    t.settle(80);
    t.send("\r1\r\r");
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
    ASSERT_TRUE(t.wait_text("KSIN0112.DAT"));
    t.settle(80);
    t.send("\r");
    // A line without a quantity needs no record, but the line and its layer
    // need two detail records.
    inv_step(t, 2, "Item Number", "W1\r");
    t.settle(80);
    t.send("2\r");
    t.settle(80);
    t.send("\r\r\r");
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
    ASSERT_TRUE(t.wait_text("KSIN0106.DAT"));
    t.settle(80);
    t.send("\r");
    ASSERT_TRUE(t.wait_row(2, "W1_"));
    const ItemStock s = stock_of("W1");
    EXPECT_EQ(s.on_hand, 5);
    EXPECT_EQ(s.lines, (Lines{{1, 5, 0}}));
    EXPECT_EQ(stock_audit().size(), 1u);
    stock_expect_whole(fix);

    // Without warehouses the program offers nothing but Quit.
    t.send(UP);
    inv_step(t, 22, MENU, "Q\r");
    ASSERT_TRUE(t.wait_text("01 Inventory Items"));
    inv_put_option(fix, IE_WAREHOUSES_ON, 0);
    t.send("3\r");
    ASSERT_TRUE(t.wait_row(23, "Warehouses are switched off"));
    ASSERT_TRUE(t.wait_row(22, "Select- Quit:"));
}

TEST_F(WarehouseQuantities, AnItemHeldByAnotherStationGoesBackToTheMenu) {
    install(INV_COST_AVERAGE);
    PtyTerm sale, t;
    ASSERT_TRUE(inv_start(sale, fix, 2, 26, "Select- Quit,Post,Turn Sure Off:"));
    sale.send("P\r");
    inv_step(sale, 2, "Item Number", "W1\r");
    ASSERT_TRUE(sale.wait_row(2, "Widget one"));
    ASSERT_TRUE(start(t));
    t.send("A\r");
    inv_step(t, 2, "Item Number", "W1\r");
    ASSERT_TRUE(t.wait_row(23, "in use by another station"));
    ASSERT_TRUE(t.wait_row(22, MENU));
}

// The quantity programs post into the lines made here, and every line,
// layer and on hand still adds up.
TEST_F(WarehouseQuantities, ReceiptAndSaleOnTheLinesMadeHere) {
    install(INV_COST_FIFO);
    PtyTerm t;
    ASSERT_TRUE(start(t));
    t.send("A\r");
    inv_step(t, 2, "Item Number", "W1\r");
    add_line(t, "1", "5");
    add_line(t, "2", "3");
    ASSERT_TRUE(t.wait_row(8, "3.00"));
    t.send(UP);
    t.settle(80);
    t.send(UP);
    inv_step(t, 22, MENU, "Q\r");

    // A receipt of 4 into warehouse 2, the confirmation off.
    ASSERT_TRUE(t.wait_text("01 Inventory Items"));
    t.send("25\r");
    inv_step(t, 22, "Turn Sure Off", "T\r");
    inv_step(t, 22, "Turn Sure On", "R\r");
    inv_step(t, 2, "Item Number", "W1\r");
    inv_step(t, 8, "Quantity", "4\r");
    inv_step(t, 8, "Unit Cost", "\r");
    inv_step(t, 10, "Warehouse", "2\r");
    ASSERT_TRUE(t.wait_row(2, "W1_"));
    ItemStock s = stock_of("W1");
    EXPECT_EQ(s.lines, (Lines{{1, 5, 0}, {2, 7, 0}}));
    EXPECT_EQ(s.layers, (Layers{{12, 2}}));
    stock_expect_whole(fix);

    // A sale of 2 from warehouse 1.
    t.send(UP);
    inv_step(t, 22, "Turn Sure On", "Q\r");
    ASSERT_TRUE(t.wait_text("01 Inventory Items"));
    t.send("26\r");
    inv_step(t, 22, "Turn Sure Off", "T\r");
    inv_step(t, 22, "Turn Sure On", "P\r");
    inv_step(t, 2, "Item Number", "W1\r");
    inv_step(t, 8, "Quantity", "2\r");
    inv_step(t, 19, "Reference 6", "\r\r\r");
    inv_step(t, 8, "Price", "\r");
    inv_step(t, 11, "Warehouse", "1\r");
    ASSERT_TRUE(t.wait_row(2, "W1_"));
    s = stock_of("W1");
    EXPECT_EQ(s.on_hand, 10);
    EXPECT_EQ(s.lines, (Lines{{1, 3, 0}, {2, 7, 0}}));
    EXPECT_EQ(s.layers, (Layers{{10, 2}}));
    stock_expect_whole(fix);
}

// Delete All of three lines while another station fills the audit file
// after the room was found: the first two lines go with their records, the
// third stays, and the item holds exactly it.
TEST_F(WarehouseQuantities, DeleteAllStoppedByTheAuditFileKeepsTheItemWhole) {
    install(INV_COST_FIFO, "--capacity 50 --capacity 12=7");
    PtyTerm t;
    ASSERT_TRUE(start(t));
    t.send("A\r");
    inv_step(t, 2, "Item Number", "W1\r");
    add_line(t, "1", "1");
    add_line(t, "2", "2");
    add_line(t, "3", "4");
    ASSERT_TRUE(t.wait_row(9, "4.00"));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(2, "W1_"));
    const int32_t first = stock_of("W1").first_line;
    t.send(UP);
    inv_step(t, 22, MENU, "D\r");
    inv_step(t, 2, "Item Number", "W1\r");
    inv_step(t, 7, "1", "A\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    // The other station holds the first line: the program finds room for
    // four records, then waits to read the line.
    int details = -1, audit = -1;
    ASSERT_EQ(fix.open(INV_FILE_DETAILS, &details), 0);
    ASSERT_EQ(fix.open(INV_FILE_AUDIT, &audit), 0);
    ASSERT_EQ(lock_acquire(first, details), 0);
    t.settle(80);
    t.send("Y\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < 2; ++i) {
        fld_clear_group(INV_DATA, audit);
        int32_t n = 0;
        ASSERT_EQ(db_data_op(&n, audit, 'A'), 0);
    }
    lock_release(first, details);
    DataFix::close_all();
    ASSERT_TRUE(t.wait_text("KSIN0112.DAT"));
    t.settle(80);
    t.send("\r");
    ASSERT_TRUE(t.wait_row(2, "W1_"));
    const ItemStock s = stock_of("W1");
    EXPECT_EQ(s.lines, (Lines{{3, 4, 0}}));
    EXPECT_EQ(s.on_hand, 4);
    EXPECT_EQ(s.layers, (Layers{{4, 2}}));
    const Audits a = stock_audit();
    ASSERT_EQ(a.size(), 7u);
    EXPECT_EQ(a[5], changed("W1", 1, -1, 2));
    EXPECT_EQ(a[6], changed("W1", 2, -2, 4));
    stock_expect_whole(fix);
}

}  // namespace
