// The budget invoice list KSAP04 and the aged schedule KSAP20 printed to
// files from a terminal, against golden files line by line: parts aged
// 29, 30, 119 and 120 days and one dated after the aging date under each
// basis and amount column, a credit memo aged from its invoice date, a
// cut-off that leaves a vendor with its heading and totals only, and an
// empty selection that prints nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/frame/dates.h"
#include "tests/support/ap_install.h"
#include "tests/support/golden.h"

namespace {

const std::string MENU = "Select- Quit,Alphabetic,Numeric:";
const std::string DEST = "Select- Screen,Printer,Compressed,Aux Port,File,Mode";
const int32_t AGING_DATE = dt_parse("06/30/98");

// A date the given number of days before the aging date.
std::string aged(int days) { return dt_format(AGING_DATE - days); }

class AgedReports : public ApInstall {
protected:
    // Vendors whose terms give every part the same invoice, discount and due
    // date, so that each basis ages it alike; 600 takes a discount of 2 %.
    static std::string list() {
        return "control | 01 | 01 | 4900000 | 2000000 | 1000000\n"
               "aging   | 30 | 60 | 90 | 120\n"
               "account | 2000000 | Accounts payable | 2\n"
               "account | 5000000 | Purchases        | 5\n"
               "vendor | 500 | Ash Hardware  | | | | | HARD   | 0 | N | 0 | 0 | N | 5000000\n"
               "vendor | 600 | Birch Supply  | | | | | SUPPLY | 0 | N | 2 | 0 | N | 5000000\n"
               "vendor | 700 | Cedar Young   | | | | | YOUNG  | 0 | N | 0 | 0 | N | 5000000\n"
               "vendor | 800 | Dune Idle     | | | | | IDLE   | 0 | N | 0 | 0 | N | 5000000\n"
               "entry | 500 | D29 | " + aged(29) + " | Twenty-nine | 100 | |\n"
               "entry | 500 | D30 | " + aged(30) + " | Thirty | 200 | |\n"
               "entry | 500 | D119 | " + aged(119) + " | Old | 300 | |\n"
               "entry | 500 | D120 | " + aged(120) + " | Older | 400 | |\n"
               "entry | 500 | AHEAD | " + aged(-5) + " | Dated ahead | 50 | |\n"
               "entry | 600 | CM | " + aged(45) + " | Credit memo | -40 | |\n"
               "entry | 600 | Y10 | " + aged(10) + " | Part paid | 60.50 | | | 10\n"
               "entry | 600 | PAID | " + aged(70) + " | Paid | 80 | | | 80\n"
               "entry | 700 | N5 | " + aged(5) + " | New | 10 | |\n"
               "budget | 500 | RENT | MONTHLY | Shop rent | 5000000 | 2000000 | 750 | N | 0 | 0 | RENT | 0\n"
               "budget | 500 | LEASE | | Forklift | 5000000 | 2000000 | 120 | Y | 360 | 3 | LEASE | 15\n"
               "budget | 600 | CREDIT | | Rebate | 5000000 | 2000000 | -25 | Y | -100 | 4 | REBATE | 0\n";
    }
    // One report to a file: the order, the layout, the keys of the screens.
    static void print(PtyTerm& t, const std::string& order, const std::string& keys, const std::string& file) {
        t.send(order + "\r");
        ASSERT_TRUE(t.wait_text("Print layout"));
        t.send("1\r" + keys);
        ASSERT_TRUE(t.wait_row(22, DEST));
        t.send("F\r");
        ASSERT_TRUE(t.wait_row(22, "File Name"));
        t.send(file + "\r");
        ASSERT_TRUE(t.wait_row(22, MENU));
    }
    // The aged schedule's keys: all vendors, the basis, then the cut-off,
    // amount column, aging date and totals-only answer, and for a line per
    // part whether settled parts print.
    static std::string aging(int basis, int cutoff, int column, const std::string& totals_only,
                             const std::string& settled = "") {
        return "\r\r\r\r\r\r" + std::to_string(basis) + "\r" + std::to_string(cutoff) + "\r" + std::to_string(column) +
               "\r06/30/98\r" + totals_only + "\r" + (settled.empty() ? "" : settled + "\r");
    }
};

}  // namespace

TEST_F(AgedReports, BudgetListMatchesItsGoldenFile) {
    install("--capacity 50", list());
    setup("station " + fix.dir + " 1 --date 06/30/98");
    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 4, MENU));
    print(t, "N", "\r\r\r\r\r\r\r\r", "budgets.txt");
    expect_golden(fix.dir + "budgets.txt", std::string(KS_SOURCE_DIR) + "/tests/golden/ksap04_budgets.txt");
}

TEST_F(AgedReports, AgedScheduleUnderEachBasisMatchesItsGoldenFiles) {
    install("--capacity 50", list());
    setup("station " + fix.dir + " 1 --date 06/30/98");
    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 20, MENU));
    // A basis or amount column of 0 (the defaults) is refused.
    t.send("N\r");
    ASSERT_TRUE(t.wait_text("Print layout"));
    t.send("1\r\r\r\r\r\r\r\r");
    ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
    t.send("1\r\r\r");
    ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
    for (int i = 0; i < 12; ++i) t.send("\x1b[A");
    ASSERT_TRUE(t.wait_row(22, MENU));

    // A line per part by invoice date (balances), by discount date (amounts)
    // and by due date (balances, settled parts too); the discounts, 0 at 0 %
    // yet every part printed; by due date from 100 days on, totals only.
    print(t, "N", aging(1, 0, 3, "N", "N"), "invoice.txt");
    print(t, "A", aging(2, 0, 1, "N", "N"), "discount.txt");
    print(t, "N", aging(3, 0, 3, "N", "Y"), "due.txt");
    print(t, "N", aging(1, 0, 2, "N", "N"), "discounts.txt");
    print(t, "N", aging(3, 100, 3, "Y"), "cutoff.txt");
    // No vendor in the range: nothing is printed, not even the totals.
    print(t, "N", "9\r9\r\r\r\r\r" + aging(1, 0, 3, "Y").substr(6), "empty.txt");

    const std::string golden = std::string(KS_SOURCE_DIR) + "/tests/golden/";
    expect_golden(fix.dir + "invoice.txt", golden + "ksap20_invoice_date.txt");
    expect_golden(fix.dir + "discount.txt", golden + "ksap20_discount_date.txt");
    expect_golden(fix.dir + "due.txt", golden + "ksap20_due_date.txt");
    expect_golden(fix.dir + "discounts.txt", golden + "ksap20_discounts.txt");
    expect_golden(fix.dir + "cutoff.txt", golden + "ksap20_cutoff_totals.txt");
    EXPECT_FALSE(std::filesystem::exists(fix.dir + "empty.txt") &&
                 std::filesystem::file_size(fix.dir + "empty.txt") > 0);
}
