// Compute Explosion Costs (program 50 of the inventory): the roll-up's cases
// as a table through the model's run (costs by affect and basis, prices by
// mark-up and gross profit, discount lines, levels in order, the audit pairs
// due), a relation to a free item, a run the audit file stops; then from the
// product menu on a terminal: a run with prices and discount lines, and the
// refusal while another station has the item file open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inventory/model/costing.h"
#include "inventory/model/items.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/platform/platform.h"
#include "tests/support/invcost.h"
#include "tests/support/invstock.h"
#include "tests/support/ksin_company.h"
#include "tests/support/pty_term.h"

namespace {

const std::string MENU = "Select- Quit,Compute:";
using Audits = std::vector<PriceAudit>;

// The items every case starts from: two components, parents on levels 1 to
// 3 of either affect, a parent without relations but with discount lines.
struct Bill {
    int32_t c1, c2, pn, py, p2, p3, pe;
};

Bill make_bill(int price_basis, double py_percent = 25) {
    InvOptions o{};
    o.method = INV_COST_AVERAGE;
    const std::vector<int32_t> r = make_items(
        o, {
               {"C1", 2.00, 1.50, 3.00, 10, 0.5},
               {"C2", 3.00, 2.50, 4.00, 10, 1.25},
               {"PN", 0, 9.99, 20.00, 5, 0, 1, 'N'},
               {"PY", 0, 0, 0, 2, 0, 1, 'Y'},
               {"P2", 0, 0, 0, 0, 0, 2, 'Y'},
               {"P3", 0, 0, 0, 0, 0, 3, 'Y'},
               {"PE", 4.00, 4.00, 10.00, 0, 0, 1, 'N'},
           });
    const Bill b{r[0], r[1], r[2], r[3], r[4], r[5], r[6]};
    add_relation(b.pn, b.c1, 2);
    add_relation(b.pn, b.c2, 1);
    add_relation(b.py, b.c1, 1);
    add_relation(b.py, b.c2, 2);
    add_relation(b.p2, b.py, 1);
    add_relation(b.p2, b.c1, 1);
    add_relation(b.p3, b.p2, 2);
    EXPECT_EQ(add_discount(b.pe, {1, 10, 0, 5}), 0);
    EXPECT_EQ(add_discount(b.pe, {2, 0, 8.00, 10}), 0);
    EXPECT_EQ(add_discount(b.py, {1, 20, 0, 5}), 0);
    // Percents 50 and py_percent; the price basis.
    InvFiles f{};
    EXPECT_TRUE(inv_open(&f));
    int32_t n = b.pn;
    const double fifty = 50;
    db_data_op(&n, f.items, 'G');
    fld_put_data(IE_PERCENT, &fifty, f.items);
    db_data_op(&n, f.items, 'P');
    n = b.py;
    db_data_op(&n, f.items, 'G');
    fld_put_data(IE_PERCENT, &py_percent, f.items);
    db_data_op(&n, f.items, 'P');
    int32_t zero = 0;
    const uint8_t basis = uint8_t(price_basis);
    db_access_record(INV_HEADER, &zero, f.items, 'G');
    fld_put(INV_HEADER, IE_PRICE_BASIS, &basis, f.items);
    db_access_record(INV_HEADER, &zero, f.items, 'P');
    DataFix::close_all();
    return b;
}

std::vector<int> levels_scanned;
void note_level(int level) { levels_scanned.push_back(level); }

// One run through the model's routine: its result.
int roll_up(bool prices, bool discounts, char basis) {
    InvFiles f{};
    EXPECT_TRUE(inv_open(&f));
    uint8_t levels[256];
    RollupRun r{};
    r.f = RollupFiles{f.items, f.details, f.relations, f.audit};
    EXPECT_EQ(inv_control_read(f.items, &r.ctl), 0);
    r.compute_prices = prices;
    r.update_discounts = discounts;
    r.basis = basis;
    r.levels = levels;
    r.day = 33000;
    r.level_shown = note_level;
    levels_scanned.clear();
    const int e = inv_rollup_run(&r);
    DataFix::close_all();
    return e;
}

struct Amounts {
    double cost, average, weight, price;
    bool operator==(const Amounts& o) const {
        return cost == o.cost && average == o.average && weight == o.weight && price == o.price;
    }
};
std::ostream& operator<<(std::ostream& os, const Amounts& a) {
    return os << "{" << a.cost << " avg " << a.average << " w " << a.weight << " p " << a.price << "}";
}
Amounts amounts(int32_t item) {
    return Amounts{item_amount(item, IE_LAST_COST), item_amount(item, IE_AVERAGE_COST), item_amount(item, IE_WEIGHT),
                   item_amount(item, IE_PRICE)};
}

TEST(ExplosionCosts, TheRollUpsCasesAsATable) {
    struct Case {
        const char* name;
        int price_basis;
        double py_percent;
        bool prices, discounts;
        char basis;
        Amounts pn, py, p2, p3, pe;
        std::vector<DiscountFigure> pe_lines;
    } cases[] = {
        // Affect N takes its children's averages under basis A and keeps its
        // own average; Affect Y takes their last costs and becomes its average;
        // levels 2 and 3 use the costs computed before them; prices stay.
        {"average basis, no prices", 0, 25, false, false, 'A',
         {5.50, 9.99, 2.25, 20}, {8, 8, 3, 0}, {10, 10, 3.5, 0}, {20, 20, 7, 0}, {4, 4, 0, 10},
         {{1, 10, 0, 5}, {2, 0, 8, 10}}},
        // Last costs under basis L; mark-up prices (a percent of 0 gives the
        // cost); a parent without relations keeps its amounts and only its
        // discount lines follow its price.
        {"last-cost basis, mark-up prices and discounts", 0, 25, true, true, 'L',
         {7.00, 9.99, 2.25, 10.50}, {8, 8, 3, 10}, {10, 10, 3.5, 10}, {20, 20, 7, 20}, {4, 4, 0, 10},
         {{1, 10, 9, 5}, {2, 0, 8, 10}}},
        // Gross profit: 50 on 5.50 gives 11.00; exactly 100 gives the cost.
        {"gross profit of 100", 1, 100, true, false, 'A',
         {5.50, 9.99, 2.25, 11}, {8, 8, 3, 8}, {10, 10, 3.5, 10}, {20, 20, 7, 20}, {4, 4, 0, 10},
         {{1, 10, 0, 5}, {2, 0, 8, 10}}},
        // Above 100 the price turns negative, as the percent says.
        {"gross profit above 100", 1, 125, true, false, 'A',
         {5.50, 9.99, 2.25, 11}, {8, 8, 3, -32}, {10, 10, 3.5, 10}, {20, 20, 7, 20}, {4, 4, 0, 10},
         {{1, 10, 0, 5}, {2, 0, 8, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KsinCompany co;
        ASSERT_TRUE(co.install("--capacity 40"));
        const Bill b = make_bill(c.price_basis, c.py_percent);
        ASSERT_EQ(roll_up(c.prices, c.discounts, c.basis), 0);
        EXPECT_EQ(levels_scanned, (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(amounts(b.pn), c.pn);
        EXPECT_EQ(amounts(b.py), c.py);
        EXPECT_EQ(amounts(b.p2), c.p2);
        EXPECT_EQ(amounts(b.p3), c.p3);
        EXPECT_EQ(amounts(b.pe), c.pe);
        EXPECT_EQ(discount_lines(b.pe), c.pe_lines);
        // PY's discount line follows PY's new price only with both answers Y.
        const double py_line = c.prices && c.discounts ? 8.00 : 0;
        EXPECT_EQ(discount_lines(b.py)[0].price, py_line);
        // A pair for each average or price that moved, in the order of the
        // levels: PN's cost alone (its average kept, no prices) writes none;
        // P2 and P3 have nothing on hand.
        Audits want;
        if (c.prices) want = {{b.pn, -5, -49.95, 20}, {b.pn, 5, 49.95, c.pn.price}};
        want.insert(want.end(), {{b.py, -2, 0, 0}, {b.py, 2, 16, c.py.price}, {b.p2, 0, 0, 0}, {b.p2, 0, 0, c.p2.price},
                                 {b.p3, 0, 0, 0}, {b.p3, 0, 0, c.p3.price}});
        EXPECT_EQ(price_audit(), want);
        cost_expect_whole(co.fix);
    }
}

TEST(ExplosionCosts, WithoutParentsNothingIsWritten) {
    KsinCompany co;
    ASSERT_TRUE(co.install("--capacity 20"));
    InvOptions o{};
    const std::vector<int32_t> r = make_items(o, {{"A1", 2, 2, 3}, {"A2", 1, 1, 2}});
    ASSERT_EQ(roll_up(true, true, 'A'), 0);
    EXPECT_EQ(levels_scanned, (std::vector<int>{1}));
    EXPECT_EQ(amounts(r[0]), (Amounts{2, 2, 0, 3}));
    EXPECT_TRUE(price_audit().empty());
}

TEST(ExplosionCosts, RelationsToNoItemArePassedOverAndAShortAuditFileStopsTheRun) {
    KsinCompany co;
    ASSERT_TRUE(co.install("--capacity 40 --capacity 12=30"));
    const Bill b = make_bill(0);
    // A third child of PN whose record is freed afterwards.
    InvOptions o{};
    const int32_t gone = make_items(o, {{"GONE", 100, 100}})[0];
    add_relation(b.pn, gone, 1);
    free_item(gone);
    // And relations to no item and to one beyond the item file.
    add_relation(b.pn, 0, 1);
    add_relation(b.pn, 99999, 1);
    // Two free audit records: PN (no pair due) is rolled up, PY needs a pair
    // and the run stops before it; the parents after it stay as they were.
    fill_audit(2);
    ASSERT_EQ(roll_up(false, false, 'A'), 31);
    EXPECT_EQ(amounts(b.pn), (Amounts{5.50, 9.99, 2.25, 20}));
    EXPECT_EQ(amounts(b.py), (Amounts{0, 0, 0, 0}));
    EXPECT_EQ(amounts(b.p2), (Amounts{0, 0, 0, 0}));
    EXPECT_TRUE(price_audit().empty());
    cost_expect_whole(co.fix);
}

TEST(ExplosionCosts, AParentThatCannotBeWrittenEndsTheRun) {
    KsinCompany co;
    ASSERT_TRUE(co.install("--capacity 40"));
    const Bill b = make_bill(0);
    // The first write of the run, PN's, finds the disk full.
    pl_fault_set(PL_FAULT_NO_SPACE, 1);
    const int e = roll_up(false, false, 'A');
    pl_fault_set(PL_FAULT_OFF, 0);
    EXPECT_NE(e, 0);
    EXPECT_EQ(amounts(b.pn), (Amounts{0, 9.99, 0, 20}));
    EXPECT_EQ(amounts(b.py), (Amounts{0, 0, 0, 0}));
    EXPECT_TRUE(price_audit().empty());
    cost_expect_whole(co.fix);
}

// ---- from the product menu

TEST(ExplosionCosts, ARunFromTheMenuAndTheRefusalWhileTheFilesAreInUse) {
    KsinCompany co;
    ASSERT_TRUE(co.install("--capacity 40"));
    const Bill b = make_bill(0);
    {
        PtyTerm t;
        ASSERT_TRUE(co.start(t, 1, 50, MENU));
        t.send("C\r");
        inv_step(t, 6, "Compute Prices", "Y\r");
        inv_step(t, 7, "Update Discount", "Y\r");
        inv_step(t, 8, "Cost Basis", "L\r");
        inv_step(t, 22, "ARE YOU SURE", "Y\r");
        ASSERT_TRUE(t.wait_row(22, MENU));
        t.send("Q\r");
        ASSERT_TRUE(t.wait_text("01 Inventory Items"));
    }
    EXPECT_EQ(amounts(b.pn), (Amounts{7.00, 9.99, 2.25, 10.50}));
    EXPECT_EQ(amounts(b.p3), (Amounts{20, 20, 7, 20}));
    EXPECT_EQ(discount_lines(b.py)[0].price, 8.00);
    cost_expect_whole(co.fix);

    // Another station works in the item master: the files cannot be had alone.
    PtyTerm other, t;
    ASSERT_TRUE(co.start(other, 2, 1, "Select- Quit,Add,Change,View"));
    inv_start(t, co.fix, 1, 50, "");
    ASSERT_TRUE(t.wait_text("in use by another station"));
    t.settle(80);
    t.send("\r");
    ASSERT_TRUE(t.wait_text("01 Inventory Items"));
}

}  // namespace
