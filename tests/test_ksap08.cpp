// Auto Disburse Invoices KSAP08 on a pseudo-terminal: the default answers,
// the preview and its confirmation, and a run refused for want of room. The
// books checker after every run that pays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payables/model/payables.h"
#include "runtime/frame/dates.h"
#include "tests/support/ap_pay.h"

namespace {

const std::string MENU = "Select- Quit,Auto-Post:";

class AutoDisburse : public ApPayInstall {
protected:
    void install_at_today(const std::string& capacities = "--capacity 50") {
        install(capacities);
        setup("station " + fix.dir + " 1 --date 03/10/98");
    }
    // Auto-Post with every answer as offered but those given (field number
    // to the text typed); true once the preview asks ARE YOU SURE.
    static bool preview(PtyTerm& t, const std::vector<std::pair<int, std::string>>& answers = {},
                        bool asked = true) {
        t.send("A\r");
        for (int field = 1; field <= 16; ++field) {
            std::string typed;
            for (const auto& a : answers)
                if (a.first == field) typed = a.second;
            t.send(typed + "\r");
        }
        t.send("\r");   // the discount account
        return !asked || t.wait_row(22, "ARE YOU SURE");
    }
    void refused(const std::string& capacities, const std::string& message);
    // Quits to the module menu, where the program's files are closed.
    static bool leave(PtyTerm& t) {
        t.send("Q\r");
        return t.wait_text("01 Vendors");
    }
};

}  // namespace

TEST_F(AutoDisburse, TheDefaultAnswersPayTheOpenInvoices) {
    install_at_today();
    Seed discounted = invoice("A1", 1234.57, "100");
    discounted.percent = 2;
    discounted.discount_date = today();
    seed(discounted);
    Seed late = invoice("B1", 100, "200");
    late.date = dt_parse("06/01/05");   // after 1999: within the default dates
    late.due = late.discount_date = dt_parse("07/01/05");
    seed(late);
    seed(invoice("C1", -20, "300"));     // a credit memo: below the default 0.01
    Seed held = invoice("D1", 30, "400");
    held.hold = true;
    seed(held);

    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 8, MENU));
    // Take discounts and pay only selected invoices answer Y or N only; a
    // preview answered No pays nothing.
    t.send("A\r" + std::string(13, '\r') + "X\r");
    ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
    t.send("Y\r \r");
    ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
    t.send("N\r\r\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("N\r");
    ASSERT_TRUE(t.wait_row(22, MENU));

    ASSERT_TRUE(preview(t));
    EXPECT_NE(t.row(17).find("1334.57-"), std::string::npos) << t.screen();
    EXPECT_NE(t.row(18).find("1309.88"), std::string::npos) << t.screen();
    EXPECT_NE(t.row(19).find("24.69"), std::string::npos) << t.screen();
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(22, MENU));
    // The files are the program's alone until it leaves.
    EXPECT_FALSE(vendor("100").found);
    ASSERT_TRUE(leave(t));

    std::vector<Check> c = checks("100");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].number, "        ");
    EXPECT_EQ(c[0].total, 1209.88);
    ASSERT_EQ(c[0].lines.size(), 1u);
    EXPECT_EQ(c[0].lines[0].discount, 24.69);
    c = checks("200");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].number, "       1");
    EXPECT_EQ(c[0].total, 100);
    EXPECT_TRUE(checks("300").empty());
    EXPECT_TRUE(checks("400").empty());
    EXPECT_EQ(open_total(), -20 + 30);
    expect_paid_books_whole();
}

// A run the files have no room for pays nothing.
void AutoDisburse::refused(const std::string& capacities, const std::string& message) {
    install_at_today(capacities);
    seed(invoice("A1", 10, "100"));
    seed(invoice("B1", 20, "200"));
    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 8, MENU));
    ASSERT_TRUE(preview(t, {}, false));
    ASSERT_TRUE(t.wait_text(message));
    t.send("\r");
    ASSERT_TRUE(t.wait_row(22, MENU));
    ASSERT_TRUE(leave(t));
    EXPECT_EQ(in_use(AP_FILE_CHECKS), 0);
    EXPECT_EQ(in_use(AP_FILE_JOURNAL), 2);
    EXPECT_EQ(open_total(), 30);
}

TEST_F(AutoDisburse, TooFewFreeChecks) {
    refused("--capacity 50 --capacity 4=1", "KSAP0104.DAT has fewer free records than the checks");
}

TEST_F(AutoDisburse, TooFewFreeCheckLines) {
    refused("--capacity 50 --capacity 5=1", "KSAP0105.DAT has fewer free records than the lines");
}

TEST_F(AutoDisburse, TooFewFreeJournalRecords) {
    refused("--capacity 50 --capacity 6=3", "KSAP0106.DAT has fewer free records than this run");
}
