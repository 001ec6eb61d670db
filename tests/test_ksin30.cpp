// Serial Age Analysis (program 30 of the inventory) printed to a file from
// the product menu, compared line by line with the files under tests/golden/:
// ages on both sides of the limits 30, 60, 90 and 120 and a negative one, a
// negative profit, subtotals by item and by group, the process sequence
// without subtotals, the date sold of an unsold serial, and a selection that
// prints nothing.
#include <gtest/gtest.h>

#include <string>

#include "inventory/model/items.h"
#include "tests/support/invstock.h"
#include "tests/support/ksin_company.h"
#include "tests/support/listfix.h"
#include "tests/support/pty_term.h"
#include "tests/support/serialfix.h"

namespace {

constexpr int32_t T = LISTFIX_TODAY;   // the stations' working date, the default aging date

std::string enters(int n) { return std::string(static_cast<size_t>(n), '\r'); }

class SerialAging : public ::testing::Test {
protected:
    KsinCompany co;
    PtyTerm t;

    void SetUp() override {
        ASSERT_TRUE(co.install("--capacity 50"));
        ASSERT_TRUE(co.setup("station " + co.fix.dir + " 1 --date 2026-06-15"));
        InvFiles f{};
        ASSERT_TRUE(inv_open(&f));
        inv_set_options(f, InvOptions{INV_COST_AVERAGE, false});
        serialfix_limits(f, 30, 60, 90, 120);
        // Ages 0 and 29 (column 1), 30 and 59 (2), 119 (4), 120 and 200 (5)
        // and -3 (1); A-07 costs more than its price.
        serialfix_item(f, "AG-100", "GRP-B",
                       {{"A-01", "AB-1", "X1", T, 0, 0, 0, 3, 4}, {"A-02", "AB-2", "X1", T - 29, 0, 0, 0, 4, 5},
                        {"A-03", "AB-3", "X2", T - 30, 0, 0, 0, 10, 12},
                        {"A-04", "AC-1", "X2", T - 59, 0, 0, 0, 20, 25}, {"A-05", "AC-2", "X3", T - 119, 0, 0, 0, 5, 6},
                        {"A-06", "AC-3", "X3", T - 120, 0, 0, 0, 7, 8}, {"A-07", "AC-4", "X4", T - 200, 0, 0, 0, 15, 9},
                        {"A-08", "AD-1", "X4", T + 3, 0, 0, 0, 1, 2}});
        // One sold serial and one unsold; items of one group.
        serialfix_item(f, "AG-200", "GRP-A",
                       {{"B-01", "BB-1", "Y1", T - 100, T - 70, T - 50, T - 45, 30, 40},
                        {"B-02", "BB-2", "Y1", T - 10, 0, 0, 0, 31, 41, 1}});
        serialfix_item(f, "AG-300", "GRP-A", {{"C-01", "CC-1", "Y2", T - 61, 0, 0, T - 5, 50, 45}});
        serialfix_item(f, "AG-400", "GRP-A", {});
        DataFix::close_all();
        ASSERT_TRUE(listfix_start(t, co.fix, 1, 30));
    }

    // One run: the menu word, then the selection (sort, ranges, mask) and
    // the options (date and value basis, aging date, sold only).
    void golden(const std::string& word, const std::string& keys, const std::string& name) {
        std::string text;
        ASSERT_TRUE(listfix_print(t, co.fix, 1, keys, name + ".out", &text, word)) << name;
        listfix_expect_golden(text, "ksin30_" + name);
    }
};

TEST_F(SerialAging, ColumnsSubtotalsAndOrders) {
    // By item number, aged from the date received, profit.
    golden("P", "1\r" + enters(9) + "1\r3\r\rN\r", "received_profit");
    // With subtotals by group: each item its own line captioned with its
    // group; the cost.
    golden("W", "2\r" + enters(9) + "\r1\r\rN\r", "group_subtotals");
    // The process sequence prints no subtotals; aged from the date sold, an
    // unsold serial is as old as the aging date itself. Any basis beyond 3
    // is the date sold.
    golden("W", "3\r" + enters(9) + "7\r2\r\rN\r", "sold_sequence");
}

TEST_F(SerialAging, SoldOnlyAndRanges) {
    // Sold serials only, within a serial-text range and an item range: B-01
    // and C-01, aged from the date paid (C-01 has none).
    golden("W", "1\rAG-200\r\r\r\r\r\rY1\rY2\r\r3\r2\r\rY\r", "sold_only_paid");
}

TEST_F(SerialAging, AnEmptySelectionPrintsNothing) {
    std::string text;
    ASSERT_TRUE(listfix_print(t, co.fix, 1, "1\r" + enters(8) + "ZZ\r" + enters(4), "empty.out", &text, "W"));
    EXPECT_EQ(text, "");
}

}  // namespace
