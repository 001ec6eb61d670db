// Post Cost/Price Changes (program 28 of the inventory) on a pseudo-terminal,
// from the product menu, on the demonstration items: Post's three-way rule
// under both price bases with its refusals, an Affect=Y parent, the audit
// pair of a price change; the cost-layer editor under FIFO; Change over a
// range with its discount lines and its audit pairs; a Change that reaches
// an item another station holds in Post.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inventory/model/items.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "tests/support/invcost.h"
#include "tests/support/invlines.h"
#include "tests/support/invterm.h"
#include "tests/support/ksin_company.h"
#include "tests/support/pty_term.h"

namespace {

const std::string MENU = "Select- Quit,Post,Change:";
const std::string UP = "\x1b[A";
using Audits = std::vector<PriceAudit>;
using Layers = std::vector<LayerFigure>;

class CostPosting : public ::testing::Test {
protected:
    KsinCompany co;

    void SetUp() override {
        ASSERT_TRUE(co.install("--capacity 40 --capacity 6=80 --capacity 12=60"));
        ASSERT_TRUE(co.setup("demo-items " + co.fix.dir + " KSIN 01"));
    }
    bool start(PtyTerm& t, int station = 1) { return co.start(t, station, 28, MENU); }
    double amount(const std::string& item, int element) { return item_amount(co.item(item), element); }
    void option(int element, uint8_t v) { inv_put_option(co.fix, element, v); }
};

// At Post's look-up: the item found, then its amounts typed over (under the
// average method the average cost is passed first).
void post_amounts(PtyTerm& t, const std::string& item, const std::string& description, bool average,
                  const std::string& cost, const std::string& percent, const std::string& price) {
    inv_step(t, 2, "Item Number", item + "\r");
    ASSERT_TRUE(t.wait_row(2, description));
    t.settle(80);
    t.send((average ? "\r" : "") + cost + "\r" + percent + "\r" + price + "\r");
}

TEST_F(CostPosting, PostComputesTheOneOfThreeLeftAtZeroUnderBothBases) {
    struct Case {
        const char* item;
        const char* description;
        const char *cost, *percent, *price;
        double want_cost, want_percent, want_price;
    };
    const Case markup[] = {
        {"BOLT-M8X40", "Hex bolt", "10", "0", "15", 10, 50, 15},
        {"NUT-M8", "Hex nut", "10", "25", "0", 10, 25, 12.50},
        {"WASHER-M8", "Flat washer", "0", "25", "12.50", 10, 25, 12.50},
        // The computed cost is rounded to the cost decimals.
        {"PIPE-CU-15", "Copper pipe", "0", "30", "10", 7.69, 30, 10},
    };
    const Case gross[] = {
        {"VALVE-BALL-15", "Ball valve", "0", "20", "50", 40, 20, 50},
        {"CABLE-2.5-100", "Cable", "10", "20", "30", 10, 20, 30},   // nothing to compute
        {"SWITCH-1G", "Light switch", "10", "0", "40", 10, 75, 40},
    };
    for (int basis = 0; basis < 2; ++basis) {
        option(IE_PRICE_BASIS, uint8_t(basis));
        PtyTerm t;
        ASSERT_TRUE(start(t));
        t.send("P\r");
        ASSERT_TRUE(t.wait_row(6, basis ? "Gross Profit" : "Mark Up Pct."));
        for (const Case& c : basis ? std::vector<Case>(std::begin(gross), std::end(gross))
                                   : std::vector<Case>(std::begin(markup), std::end(markup))) {
            SCOPED_TRACE(c.item);
            post_amounts(t, c.item, c.description, true, c.cost, c.percent, c.price);
            inv_step(t, 22, "ARE YOU SURE", "Y\r");
            ASSERT_TRUE(inv_wait_gone(t, 22, "ARE YOU SURE"));
            t.settle(80);
            EXPECT_EQ(amount(c.item, IE_LAST_COST), c.want_cost);
            EXPECT_EQ(amount(c.item, IE_PERCENT), c.want_percent);
            EXPECT_EQ(amount(c.item, IE_PRICE), c.want_price);
        }
        // A percent that leaves nothing to divide by: the entry is asked again,
        // Up twice lets the item go unchanged.
        const Case refused = basis ? Case{"BRUSH-50", "Paint brush", "10", "100", "0", 1.10, 0, 2.49}
                                   : Case{"BRUSH-50", "Paint brush", "0", "-100", "15", 1.10, 0, 2.49};
        post_amounts(t, refused.item, refused.description, true, refused.cost, refused.percent, refused.price);
        ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
        t.settle(80);
        t.send(UP);
        t.settle(80);
        t.send(UP);
        ASSERT_TRUE(t.wait_row(2, "BRUSH-50_"));
        EXPECT_EQ(amount("BRUSH-50", IE_PRICE), 2.49);
        EXPECT_EQ(amount("BRUSH-50", IE_LAST_COST), 1.10);
        t.send(UP);
        ASSERT_TRUE(t.wait_row(22, MENU));
    }
    cost_expect_whole(co.fix);
}

TEST_F(CostPosting, AnAffectingParentIsRefusedAndAPriceChangeWritesThePair) {
    const int32_t kit = co.item("SHELF-KIT"), nut = co.item("NUT-M8");
    {
        const int items = co.open(1);
        int32_t n = kit;
        ASSERT_EQ(db_data_op(&n, items, 'G'), 0);
        const uint8_t yes = 'Y';
        fld_put_data(IE_AFFECT_CHILDREN, &yes, items);
        ASSERT_EQ(db_data_op(&n, items, 'P'), 0);
        DataFix::close_all();
    }
    stock_put_on_hand("NUT-M8", 5);
    const double average = amount("NUT-M8", IE_AVERAGE_COST);
    PtyTerm t;
    ASSERT_TRUE(start(t));
    t.send("P\r");
    inv_step(t, 2, "Item Number", "SHELF-KIT\r");
    ASSERT_TRUE(t.wait_row(23, "costed through them"));
    // The same key again: the kit is not taken.
    EXPECT_EQ(t.row(5).find("4.50"), std::string::npos);
    t.settle(80);
    EXPECT_TRUE(lockable(INV_FILE_ITEMS, kit));
    t.send(std::string(9, '\x7f') + "NUT-M8\r");
    ASSERT_TRUE(t.wait_row(2, "Hex nut"));
    t.settle(80);
    t.send("\r\r\r0.12\r");
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
    ASSERT_TRUE(inv_wait_gone(t, 22, "ARE YOU SURE"));
    t.settle(80);
    const double value = 5 * average;
    EXPECT_EQ(price_audit(), (Audits{{nut, -5, -value, 0.09}, {nut, 5, value, 0.12}}));
    // The percent follows neither way: all three were given.
    EXPECT_EQ(amount("NUT-M8", IE_PRICE), 0.12);
    cost_expect_whole(co.fix);
}

// ---- the layer editor

class LayerEditor : public CostPosting {
protected:
    void SetUp() override {
        CostPosting::SetUp();
        option(IE_COST_METHOD, INV_COST_FIFO);
        layer_the_stock();
    }
    // Post of the item with its amounts kept, into the editor.
    void open_editor(PtyTerm& t, const std::string& item, const std::string& description) {
        t.send("P\r");
        post_amounts(t, item, description, false, "", "", "");
        inv_step(t, 22, "ARE YOU SURE", "Y\r");
    }
    void command(PtyTerm& t, const std::string& letter) { inv_step(t, 9, "Command", letter + "\r"); }
    void row(PtyTerm& t, const std::string& r) { inv_step(t, 10, "Row", r + "\r"); }
    // From the row back to the command.
    void back(PtyTerm& t) {
        t.settle(80);
        t.send(UP);
    }
};

TEST_F(LayerEditor, LayersAreAddedChangedAndDeletedWithTheAuditPairOfACostChange) {
    stock_put_on_hand("BOLT-M8X40", 10);
    stock_add_layer("BOLT-M8X40", 10, 0.18);
    const int32_t bolt = co.item("BOLT-M8X40");
    PtyTerm t;
    ASSERT_TRUE(start(t));
    open_editor(t, "BOLT-M8X40", "Hex bolt");
    ASSERT_TRUE(t.wait_row(9, "0.18"));
    ASSERT_TRUE(t.wait_row(15, "10.00"));
    // Add: an empty row is the end under FIFO.
    command(t, "A");
    row(t, "");
    t.settle(80);
    t.send("0.20\r4\r");
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
    ASSERT_TRUE(t.wait_row(10, "0.20"));
    ASSERT_TRUE(t.wait_row(15, "14.00"));
    // Change row 1's cost: the pair at its quantity.
    back(t);
    command(t, "C");
    row(t, "1");
    t.settle(80);
    t.send("0.25\r\r");
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
    ASSERT_TRUE(t.wait_row(9, "0.25"));
    // Delete row 2.
    back(t);
    command(t, "D");
    row(t, "2");
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
    ASSERT_TRUE(inv_wait_gone(t, 10, "0.20"));
    ASSERT_TRUE(t.wait_row(15, "10.00"));
    // The layers hold the on hand: leaving says nothing.
    row(t, "Q");
    ASSERT_TRUE(t.wait_row(2, "BOLT-M8X40_"));
    EXPECT_EQ(t.row(23).find("do not add up"), std::string::npos);
    EXPECT_EQ(stock_of("BOLT-M8X40").layers, (Layers{{10, 0.25}}));
    EXPECT_EQ(price_audit(), (Audits{{bolt, -10, -1.80, 0.35}, {bolt, 10, 2.50, 0.35}}));
    cost_expect_whole(co.fix);

    // Two free audit records: the cost change is refused, the layer stays.
    fill_audit(2);
    t.send("BOLT-M8X40\r");
    ASSERT_TRUE(t.wait_row(2, "Hex bolt"));
    t.settle(80);
    t.send("\r\r\r");
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
    command(t, "C");
    row(t, "1");
    t.settle(80);
    t.send("0.30\r\r");
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
    ASSERT_TRUE(t.wait_text("KSIN0112.DAT"));
    t.settle(80);
    t.send("\r");
    ASSERT_TRUE(t.wait_row(2, "BOLT-M8X40_"));
    EXPECT_EQ(stock_of("BOLT-M8X40").layers, (Layers{{10, 0.25}}));
    EXPECT_EQ(price_audit().size(), 2u);
    // Nothing is left held: the item, its layer.
    EXPECT_TRUE(lockable(INV_FILE_ITEMS, bolt));
    EXPECT_TRUE(lockable(INV_FILE_DETAILS, co.get_long(INV_FILE_ITEMS, bolt, IE_FIRST_LAYER)));
    cost_expect_whole(co.fix);
}

TEST_F(LayerEditor, ThirteenLayersArePagedAndTheEditorWarnsAndRefuses) {
    stock_put_on_hand("NUT-M8", 10);
    for (int i = 1; i <= 13; ++i) stock_add_layer("NUT-M8", 1, i);
    PtyTerm t;
    ASSERT_TRUE(start(t));
    open_editor(t, "NUT-M8", "Hex nut");
    ASSERT_TRUE(t.wait_row(20, "12.00"));
    ASSERT_TRUE(t.wait_row(15, "13.00"));
    command(t, "C");
    // A full page goes on from its row 11; a page not full, from the first.
    row(t, "R");
    ASSERT_TRUE(t.wait_row(9, "11.00"));
    ASSERT_TRUE(t.wait_row(11, "13.00"));
    EXPECT_EQ(t.row(12).substr(0, 40).find(".00"), std::string::npos);
    row(t, "R");
    ASSERT_TRUE(t.wait_row(9, " 1.00"));
    // A row without a layer is refused.
    row(t, "13");
    ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
    // The layers hold 13 of the 10 on hand: a warning when the editor is left.
    row(t, "Q");
    ASSERT_TRUE(t.wait_row(23, "do not add up"));
    ASSERT_TRUE(t.wait_row(2, "NUT-M8_"));

    // No stock and no layers: nothing to edit.
    t.settle(80);
    t.send("WASHER-M8\r");
    ASSERT_TRUE(t.wait_row(2, "Flat washer"));
    t.settle(80);
    t.send("\r\r\r");
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
    ASSERT_TRUE(t.wait_row(23, "no layers to edit"));
    ASSERT_TRUE(t.wait_row(2, "WASHER-M8_"));
    cost_expect_whole(co.fix, co.item("NUT-M8"));
}

// ---- Change

// Change from the menu: the ranges (items of the paint and plumbing groups),
// then the options as typed, then the run.
void change(PtyTerm& t, const std::string& from, const std::string& to, const std::string& options) {
    t.send("C\r");
    inv_step(t, 5, "Item Number From", from + "\r" + to + "\rPAINT\rPLUMBING\r");
    t.settle(80);
    t.send(options);
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
    ASSERT_TRUE(t.wait_text("Please Enter RTN"));
    t.settle(80);
    t.send("\r");
    ASSERT_TRUE(t.wait_row(22, MENU));
}

TEST_F(CostPosting, ChangeMovesCostsPricesAndDiscountLinesOfARange) {
    option(IE_PRICE_BASIS, 1);
    // Gross profit 25 on the paint and the brush; 100 on the pipe, which
    // gives no price from its cost.
    const int32_t paint = co.item("PAINT-WHITE-5L"), brush = co.item("BRUSH-50"), pipe = co.item("PIPE-CU-15");
    for (int32_t i : {paint, brush}) {
        co.put_double(1, i, IE_LAST_COST, 3.00);
        co.put_double(1, i, IE_PERCENT, 25);
    }
    co.put_double(1, pipe, IE_PERCENT, 100);
    stock_put_on_hand("PAINT-WHITE-5L", 2);
    ASSERT_EQ(add_discount(paint, {3, 10, 0, 20}), 0);
    const int32_t line = co.get_long(1, paint, IE_LAST_DISCOUNT);
    PtyTerm t;
    ASSERT_TRUE(start(t));
    // Items B to PIPEZ of those groups: the brush, the paint, the pipe. Cost
    // +10, the price from the percent, discount prices. Another station holds
    // the paint's line of percent 10: the run waits for it.
    int details = -1;
    ASSERT_EQ(co.fix.open(INV_FILE_DETAILS, &details), 0);
    ASSERT_EQ(lock_acquire(line, details), 0);
    t.send("C\r");
    inv_step(t, 5, "Item Number From", "B\rPIPEZ\rPAINT\rPLUMBING\r");
    t.settle(80);
    t.send("Y\r10\rY\r0\rY\r");
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
    ASSERT_TRUE(t.wait_row(15, "Changing"));
    t.settle(300);
    EXPECT_EQ(t.screen().find("Please Enter RTN"), std::string::npos);
    DataFix::close_all();   // the line is let go
    ASSERT_TRUE(t.wait_text("Please Enter RTN"));
    t.settle(80);
    t.send("\r");
    ASSERT_TRUE(t.wait_row(22, MENU));
    EXPECT_EQ(amount("BRUSH-50", IE_LAST_COST), 3.30);
    EXPECT_EQ(amount("BRUSH-50", IE_PRICE), 4.40);
    EXPECT_EQ(amount("PAINT-WHITE-5L", IE_PRICE), 4.40);
    // The line of percent 10 follows the price; those of 0 keep theirs.
    EXPECT_EQ(discount_lines(paint), (std::vector<DiscountFigure>{{1, 0, 17.50, 5}, {2, 0, 16, 10}, {3, 10, 3.96, 20}}));
    // The pipe is left as it was, the items after it are changed.
    EXPECT_EQ(amount("PIPE-CU-15", IE_LAST_COST), 9.40);
    EXPECT_EQ(amount("PIPE-CU-15", IE_PRICE), 14.95);
    EXPECT_TRUE(lockable(INV_FILE_ITEMS, pipe));
    const double paint_average = amount("PAINT-WHITE-5L", IE_AVERAGE_COST);
    EXPECT_EQ(price_audit(), (Audits{{brush, 0, 0, 2.49},
                                     {brush, 0, 0, 4.40},
                                     {paint, -2, -2 * paint_average, 18.99},
                                     {paint, 2, 2 * paint_average, 4.40}}));
    // Change price N: only the costs move, no audit record.
    change(t, "B", "BZ", "Y\r-10\rN\rN\r");
    EXPECT_EQ(amount("BRUSH-50", IE_LAST_COST), 2.97);
    EXPECT_EQ(amount("BRUSH-50", IE_PRICE), 4.40);
    EXPECT_EQ(price_audit().size(), 4u);
    cost_expect_whole(co.fix);
}

TEST_F(CostPosting, ChangeWaitsForAnItemHeldInPostAndKeepsBothChanges) {
    PtyTerm post, run;
    ASSERT_TRUE(start(post, 2));
    ASSERT_TRUE(start(run, 1));
    post.send("P\r");
    post_amounts(post, "NUT-M8", "Hex nut", true, "", "", "0.20");
    ASSERT_TRUE(post.wait_row(22, "ARE YOU SURE"));
    // The run of the whole file reaches the nut and waits for it.
    run.send("C\r");
    inv_step(run, 5, "Item Number From", "\r\r\r\r");
    run.settle(80);
    run.send("Y\r10\rN\rN\r");
    inv_step(run, 22, "ARE YOU SURE", "Y\r");
    ASSERT_TRUE(run.wait_row(15, "Changing"));
    run.settle(300);
    EXPECT_EQ(run.screen().find("Please Enter RTN"), std::string::npos);
    post.send("Y\r");
    ASSERT_TRUE(run.wait_text("Please Enter RTN"));
    EXPECT_EQ(amount("NUT-M8", IE_PRICE), 0.20);
    EXPECT_EQ(amount("NUT-M8", IE_LAST_COST), 0.04);   // 0.044 at two decimals
    EXPECT_EQ(amount("BOLT-M8X40", IE_LAST_COST), 0.20);
    cost_expect_whole(co.fix);
}

}  // namespace
