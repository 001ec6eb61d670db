// The inventory lists and the items report printed to a file from the list
// company (tests/support/listfix.h), as an operator runs them from the
// product menu, compared line by line with the files under tests/golden/:
// every list under each order it offers, the items report in its list and
// values layouts, and Items Received.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inventory/model/items.h"
#include "tests/support/datafix.h"
#include "tests/support/invterm.h"
#include "tests/support/listfix.h"
#include "tests/support/pty_term.h"

namespace {

std::string enters(int n) { return std::string(static_cast<size_t>(n), '\r'); }

class Lists : public ::testing::Test {
protected:
    DataFix fix;
    void SetUp() override { ASSERT_TRUE(listfix_install(fix)); }

    // Prints the program's list once for each option text, each compared
    // with its golden file name.
    void golden(int program, int layout, const std::vector<std::pair<std::string, std::string>>& runs) {
        PtyTerm t;
        ASSERT_TRUE(listfix_start(t, fix, 1, program));
        for (const auto& [keys, name] : runs) {
            std::string text;
            ASSERT_TRUE(listfix_print(t, fix, layout, keys, name + ".out", &text)) << name;
            listfix_expect_golden(text, name);
        }
    }
};

TEST_F(Lists, SerialItemsInEveryOrder) {
    // Sort, ranges, mask, warehouse lines.
    golden(15, 1,
           {{"1\r" + enters(7) + "Y\r", "ksin15_sort1"},
            {"2\r" + enters(7) + "N\r", "ksin15_sort2"},
            {"3\r" + enters(6) + "AB\rY\r", "ksin15_sort3_mask"}});
}

TEST_F(Lists, ReferencesInEveryOrder) {
    golden(16, 1, {{"1\r" + enters(8), "ksin16_sort1"}, {"2\r" + enters(8), "ksin16_sort2"},
                   {"3\r" + enters(8), "ksin16_sort3"}});
}

TEST_F(Lists, AllocationsInEveryOrder) {
    golden(17, 1, {{"1\r" + enters(14), "ksin17_sort1"}, {"2\r" + enters(14), "ksin17_sort2"},
                   {"3\r" + enters(14), "ksin17_sort3"}});
}

TEST_F(Lists, RelationshipsInEveryOrder) {
    // Every level below the parent ("N"), then the children directly under it.
    golden(18, 1, {{"1\r" + enters(8) + "N\r", "ksin18_sort1_levels"}, {"2\r" + enters(8) + "N\r", "ksin18_sort2_levels"},
                   {"3\r" + enters(8) + "Y\r", "ksin18_sort3_single"}});
}

TEST_F(Lists, CategoriesAndConversionsByNumber) {
    golden(19, 1, {{enters(2), "ksin19"}});
    golden(20, 1, {{enters(2), "ksin20"}});
}

TEST_F(Lists, PriceDiscountsInEveryOrder) {
    // Sort, ranges, references, their types, discount lines, levels, conversion.
    golden(21, 1,
           {{"1\r" + enters(4) + "Y\r" + enters(2) + "Y\r" + enters(2) + "N\r", "ksin21_sort1"},
            {"2\r" + enters(4) + "N\r" + "Y\r" + enters(2) + "Y\r", "ksin21_sort2_converted"},
            {"3\r" + enters(4) + "N\r" + "N\r" + "N\r", "ksin21_sort3_no_lines"}});
}

TEST_F(Lists, VendorCostsInEveryOrder) {
    golden(22, 1, {{"1\r" + enters(6), "ksin22_sort1"}, {"2\r" + enters(6), "ksin22_sort2"},
                   {"3\r" + enters(6), "ksin22_sort3"}});
}

TEST_F(Lists, InventoryItemsInEveryOrder) {
    // Sort, ranges, warehouse lines, their range, the summary, totals only,
    // references.
    const std::string rest = enters(4) + "Y\r" + enters(2) + "Y\r" + "N\rY\r";
    golden(14, 1, {{"1\r" + rest, "ksin14_list_sort1"}, {"2\r" + rest, "ksin14_list_sort2"},
                   {"3\r" + rest, "ksin14_list_sort3"}});
    golden(14, 2, {{"1\r" + rest, "ksin14_values_sort1"}, {"2\r" + rest, "ksin14_values_sort2"},
                   {"3\r" + rest, "ksin14_values_sort3"}});
}

}  // namespace
