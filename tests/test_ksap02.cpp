// Budget Invoices KSAP02 on a pseudo-terminal as operators meet it: Add with
// its refusals, View going round the chain, Delete of an only budget invoice
// and of the first after the browse went round, and a chain neighbour that
// another station is changing; the books checker after every session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payables/model/payables.h"
#include "tests/support/ap_install.h"

namespace {

const std::string UP = "\x1b[A";
const std::string MENU = "Select- Quit,Add,Change,Delete,View,Turn Sure Off:";
constexpr int INVOICE_ROW = 4;

class BudgetInvoices : public ApInstall {
protected:
    // The default list with budget invoices of vendors 100 and 200.
    static std::string list() {
        return default_list() +
               "budget | 100 | ONLY | | Only one | 6100000 | 2000000 | 40 | N | 0 | 0 | B | 0\n"
               "budget | 200 | B1   | | First    | 5010000 | 2000000 | 10 | N | 0 | 0 | B | 0\n"
               "budget | 200 | B2   | | Second   | 5010000 | 2000000 | 20 | N | 0 | 0 | B | 0\n";
    }
    // The cursor at the budget invoice's number (a new one asked), or at the
    // answer to the one shown.
    static bool at_number(PtyTerm& t) { return cursor_at(t, INVOICE_ROW, 17); }
    static bool at_answer(PtyTerm& t) { return cursor_at(t, 12, 42); }
};

}  // namespace

TEST_F(BudgetInvoices, AddRefusesWhatCannotBeInvoicedAndViewGoesRound) {
    install();
    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 2, MENU));
    t.send("A\r300\r");
    ASSERT_TRUE(at_number(t));
    // A monthly budget invoice of 100.00: the accounts start as the vendor's
    // expense account and the payables account.
    t.send("RENT\rMONTHLY\rOFFICE\rOffice rent\r\r\r100\r\r\r\r\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(wait_gone(t, INVOICE_ROW, "RENT"));
    ASSERT_TRUE(at_number(t));
    // A limited one of 100.00 with 250.00 and 3 left, due on the 15th: a
    // remaining amount of the other sign and a count below 0 are refused.
    t.send("LIM\r\rCONTRACT\rLimited\r\r\r100\r15\rY\r-250\r3\r");
    ASSERT_TRUE(t.wait_row(23, "must have the sign of the amount"));
    t.send("250\r-1\r");
    ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
    t.send("3\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(wait_gone(t, INVOICE_ROW, "LIM"));
    t.send(UP);
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, MENU));

    const std::vector<Budget> b = budgets("300");
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].number, "RENT    ");
    EXPECT_EQ(b[0].text, "MONTHLY ");
    EXPECT_EQ(b[0].code, "OFFICE  ");
    EXPECT_EQ(b[0].debit, "5000000");
    EXPECT_EQ(b[0].credit, "2000000");
    EXPECT_EQ(b[0].amount, 100);
    EXPECT_EQ(b[0].limited, "N");
    EXPECT_EQ(b[0].due_day, 0);
    EXPECT_EQ(b[1].number, "LIM     ");
    EXPECT_EQ(b[1].amount, 100);
    EXPECT_EQ(b[1].limited, "Y");
    EXPECT_EQ(b[1].remaining, 250);
    EXPECT_EQ(b[1].count, 3);
    EXPECT_EQ(b[1].due_day, 15);
    EXPECT_EQ(vendor("300").last_budget, b[1].recno);

    // View shows them in chain order and goes round to the first again.
    t.send("V\r300\r");
    ASSERT_TRUE(at_answer(t));
    EXPECT_NE(t.row(INVOICE_ROW).find("RENT"), std::string::npos) << t.screen();
    for (const char* next : {"LIM", "RENT", "LIM"}) {
        t.send("N\r");
        ASSERT_TRUE(t.wait_row(INVOICE_ROW, next));
    }
    t.send(UP);
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, MENU));
    expect_books_whole();
}

TEST_F(BudgetInvoices, DeleteUnlinksAndTheBrowseStartsAgainAtTheFirst) {
    install("--capacity 50", list());
    const int32_t budgets_before = in_use(AP_FILE_BUDGETS);
    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 2, MENU));

    // The only budget invoice of vendor 100: the vendor has none left.
    t.send("D\r100\r");
    ASSERT_TRUE(at_answer(t));
    EXPECT_NE(t.row(INVOICE_ROW).find("ONLY"), std::string::npos) << t.screen();
    t.send("\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(wait_gone(t, 22, "ARE YOU SURE"));
    // None followed: the next vendor.
    ASSERT_TRUE(cursor_at(t, 2, 16));
    const Vendor v100 = vendor("100");
    EXPECT_EQ(v100.first_budget, 0);
    EXPECT_EQ(v100.last_budget, 0);
    EXPECT_EQ(in_use(AP_FILE_BUDGETS), budgets_before - 1);

    // Vendor 200: past B1 and B2 round to B1 again, which is deleted; the
    // one in front starts again with the first, so B2 is left alone, the
    // vendor's first and last.
    t.send("200\r");
    ASSERT_TRUE(at_answer(t));
    t.send("N\r");
    ASSERT_TRUE(t.wait_row(INVOICE_ROW, "B2"));
    t.send("N\r");
    ASSERT_TRUE(t.wait_row(INVOICE_ROW, "B1"));
    t.send("\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    // The one after it is offered next.
    ASSERT_TRUE(t.wait_row(INVOICE_ROW, "B2"));
    t.send(UP);
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, MENU));
    const std::vector<Budget> left = budgets("200");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].number, "B2      ");
    EXPECT_EQ(vendor("200").first_budget, left[0].recno);
    EXPECT_EQ(vendor("200").last_budget, left[0].recno);
    expect_books_whole();
}

// A station adds a budget invoice behind one that another station is
// changing: the append waits for the other's write and links the new one to
// what was written, so that neither the change nor the new budget invoice
// is lost.
TEST_F(BudgetInvoices, AppendingWaitsForTheNeighbourAnotherStationChanges) {
    install("--capacity 50", list());
    setup("station " + fix.dir + " 2 --date 03/10/98");
    PtyTerm a, b;
    ASSERT_TRUE(start(b, 2, 2, MENU));
    b.send("C\r100\r");
    ASSERT_TRUE(at_answer(b));
    b.send("\r");                   // B takes ONLY and holds it while typing
    ASSERT_TRUE(at_number(b));

    ASSERT_TRUE(start(a, 1, 2, MENU));
    a.send("A\r100\r");
    ASSERT_TRUE(at_number(a));
    a.send("NEW\r\r\rAdded\r\r\r55\r\r\r\r\r");
    ASSERT_TRUE(a.wait_row(22, "ARE YOU SURE"));
    a.send("Y\r");
    a.settle(300);

    b.send("\r\r\rChanged\r\r\r\r\r\r\r\r");
    ASSERT_TRUE(b.wait_row(22, "ARE YOU SURE"));
    b.send("Y\r");
    ASSERT_TRUE(wait_gone(a, INVOICE_ROW, "NEW"));
    ASSERT_TRUE(at_number(a));
    a.send(UP);
    a.send(UP);
    ASSERT_TRUE(a.wait_row(22, MENU));
    b.send(UP);
    b.send(UP);
    ASSERT_TRUE(b.wait_row(22, MENU));

    const std::vector<Budget> chain = budgets("100");
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].description, "Changed     ");
    EXPECT_EQ(chain[1].number, "NEW     ");
    EXPECT_EQ(chain[1].amount, 55);
    EXPECT_EQ(vendor("100").last_budget, chain[1].recno);
    expect_books_whole();
}
