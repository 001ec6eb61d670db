// Invoices KSAP05 on a pseudo-terminal as operators meet it: parts merged and
// chained in date order, credit memos, terms, the journal running out of
// room, and two stations at once; the books checker after every session.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "payables/model/payables.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/locks.h"
#include "runtime/data/slots.h"
#include "runtime/frame/dates.h"
#include "tests/support/ap_install.h"

namespace {

const std::string UP = "\x1b[A";
constexpr int FIRST_LINE_ROW = 8;   // screen row of line 1

class Invoices : public ApInstall {
protected:
    // Station on Short Post (or Full Post) of the vendor.
    bool post_to(PtyTerm& t, int station, const std::string& vendor, bool full = false) {
        if (!start(t, station, 5, "Select- Quit,Short Post,Full Post:")) return false;
        t.send(full ? "F\r" : "S\r");
        t.send(vendor + "\r");
        return posted(t, 0);   // found: the cursor on the first line's invoice number
    }
    // One line: the number, the date (empty keeps the one shown), the
    // amount; the other fields as they come, the line posted. A further part
    // of the invoice just posted starts at its description.
    static void line(PtyTerm& t, const std::string& number, const std::string& date, const std::string& amount,
                     bool further = false) {
        t.send(number + "\r");
        if (!further) t.send(date + "\r");
        t.send("\r\r\r" + amount + "\r\r\r\r");   // the confirmation keeps its Y
    }
    // Waits for the line on row n to be posted: the cursor goes on to the
    // next row's invoice number.
    void run_out_of_room(const std::string& capacities, bool journal_full);
    static bool posted(PtyTerm& t, int n) {
        for (int i = 0; i < 500; ++i) {
            int r = -1, c = -1;
            t.cursor(&r, &c);
            if (r == FIRST_LINE_ROW + n && c == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::fprintf(stderr, "line %d not posted:\n%s", n, t.screen().c_str());
        return false;
    }
};

int32_t day(const char* text) { return dt_parse(text); }

}  // namespace

TEST_F(Invoices, PartsMergeAndLineUpByDateCreditMemosHaveNoDates) {
    install();
    setup("station " + fix.dir + " 1 --date 03/10/98");
    PtyTerm t;
    ASSERT_TRUE(post_to(t, 1, "100"));

    // A100 of 60.00, then a second line of A100 of 40.00: one part of 100.00.
    line(t, "A100", "", "60");
    ASSERT_TRUE(posted(t, 1));
    // The terms of vendor 100 (10 days, due in 30) from the working date.
    EXPECT_NE(t.row(FIRST_LINE_ROW).find("03/20/98 04/09/98"), std::string::npos) << t.screen();
    line(t, "A100", "", "40", true);
    ASSERT_TRUE(posted(t, 2));
    EXPECT_NE(t.row(4).find("100.00"), std::string::npos) << t.screen();   // the invoice's running total
    EXPECT_EQ(open_total(), 100);
    EXPECT_EQ(journal().size(), 2u);

    line(t, "C1", "", "-25");            // a credit memo
    ASSERT_TRUE(posted(t, 3));
    line(t, "B200", "03/20/98", "10");   // later than every part: at the end
    ASSERT_TRUE(posted(t, 4));
    line(t, "E50", "03/01/98", "5");     // earlier than all: the first
    ASSERT_TRUE(posted(t, 5));
    // A credit memo merges into a part of its number, accounts and date
    // whatever that part's due and discount dates are.
    line(t, "B200", "03/20/98", "-4");
    ASSERT_TRUE(posted(t, 6));
    t.send(UP);
    ASSERT_TRUE(wait_gone(t, FIRST_LINE_ROW, "A100"));   // the lines blanked, back at the vendor

    const std::vector<Part> p = parts("100");
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].number, "E50     ");
    EXPECT_EQ(p[1].number, "A100    ");
    EXPECT_EQ(p[1].amount, 100);
    EXPECT_EQ(p[1].settled, 0);
    EXPECT_EQ(p[1].discount_date, day("03/20/98"));
    EXPECT_EQ(p[1].due, day("04/09/98"));
    EXPECT_EQ(p[1].percent, 2);
    EXPECT_EQ(p[1].debit, "6100000");
    EXPECT_EQ(p[1].credit, "2000000");
    EXPECT_EQ(p[2].number, "C1      ");
    EXPECT_EQ(p[2].amount, -25);
    EXPECT_EQ(p[2].due, 0);
    EXPECT_EQ(p[2].discount_date, 0);
    EXPECT_EQ(p[3].number, "B200    ");
    EXPECT_EQ(p[3].amount, 6);
    EXPECT_EQ(p[3].date, day("03/20/98"));

    const Vendor v = vendor("100");
    EXPECT_EQ(v.balance, 86);
    EXPECT_EQ(v.year, 86);
    EXPECT_EQ(v.month, 86);
    EXPECT_EQ(v.last_invoice_date, day("03/20/98"));
    EXPECT_EQ(open_total(), 86);
    // One "P" entry per line, each with its own amount and the part's dates.
    const std::vector<Entry> j = journal();
    ASSERT_EQ(j.size(), 6u);
    const double amounts[] = {60, 40, -25, 10, 5, -4};
    for (size_t i = 0; i < j.size(); ++i) {
        EXPECT_EQ(j[i].kind, "P");
        EXPECT_EQ(j[i].vendor, "100   ");
        EXPECT_EQ(j[i].amount, amounts[i]) << i;
    }
    EXPECT_EQ(j[0].due, day("04/09/98"));
    EXPECT_EQ(j[2].due, 0);
    expect_books_whole();

    // Terms of the other kinds: day 10 of the next month (vendor 200), over
    // the turn of the year and of the century.
    t.send("200\r");
    ASSERT_TRUE(posted(t, 0));
    line(t, "F1", "12/25/98", "1");
    ASSERT_TRUE(posted(t, 1));
    EXPECT_NE(t.row(FIRST_LINE_ROW).find("12/25/98 01/10/99"), std::string::npos) << t.screen();
    line(t, "F2", "12/15/99", "1");
    ASSERT_TRUE(posted(t, 2));
    EXPECT_NE(t.row(FIRST_LINE_ROW + 1).find("12/15/99 01.10.00"), std::string::npos) << t.screen();
    t.send(UP);
    ASSERT_TRUE(wait_gone(t, FIRST_LINE_ROW, "F1"));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,Short Post,Full Post:"));
    expect_books_whole();
}

TEST_F(Invoices, FullPostCarriesTheJobCostLine) {
    install();
    PtyTerm t;
    ASSERT_TRUE(post_to(t, 1, "300", true));
    // An unknown work order is refused; the one on file is taken.
    t.send("J1\r\r\r\r\rWO-9\r");
    ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
    // An amount beyond 999,999,999.99 is refused, never stored cut.
    t.send("WO-1\rF2\r");
    ASSERT_TRUE(wait_gone(t, 23, "Invalid answer"));
    t.send("1000000000\r");
    ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
    t.send("75.50\r\r\r\r");
    ASSERT_TRUE(posted(t, 1));
    t.send(UP);
    ASSERT_TRUE(wait_gone(t, FIRST_LINE_ROW, "J1"));
    const std::vector<Entry> j = journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].work_order, "WO-1    ");
    EXPECT_EQ(j[0].function, "F2    ");
    EXPECT_EQ(j[0].amount, 75.5);
    expect_books_whole();
}

// Room for one line: it posts; then the end of the journal (107) or of the
// invoice file (31, at the confirmation of the next line) ends the work on
// the vendor, releasing it, and nothing of a refused line is written.
void Invoices::run_out_of_room(const std::string& capacities, bool journal_full) {
    install(capacities);
    PtyTerm t;
    ASSERT_TRUE(post_to(t, 1, "100"));
    line(t, "A1", "", "12.34");
    if (!journal_full) {
        ASSERT_TRUE(posted(t, 1));
        line(t, "A2", "", "1");
        ASSERT_TRUE(t.wait_text("Not enough room in KSAP0103.DAT"));
        t.send("\r");   // the window waits for a key
    } else {
        ASSERT_TRUE(t.wait_text("KSAP0106.DAT has too few free records left"));
        t.send("\r");   // the window waits for a key
    }
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,Short Post,Full Post:"));
    EXPECT_EQ(parts("100").size(), 1u);
    EXPECT_EQ(journal().size(), 1u);
    EXPECT_TRUE(vendor("100").found);   // released: it reads without waiting
    EXPECT_EQ(vendor("100").balance, 12.34);
    expect_books_whole();
}

TEST_F(Invoices, TheLastFreeJournalRecordPostsThenTheVendorIsLeft) {
    run_out_of_room("--capacity 50 --capacity 6=1", true);
}

TEST_F(Invoices, AFullInvoiceFileRefusesTheLineAndLeavesTheVendor) {
    run_out_of_room("--capacity 50 --capacity 3=1", false);
}

TEST_F(Invoices, TwoStationsAtOnce) {
    install();
    PtyTerm a, b;
    ASSERT_TRUE(post_to(a, 1, "100"));
    // The vendor A posts to is refused to B.
    ASSERT_TRUE(start(b, 2, 5, "Select- Quit,Short Post,Full Post:"));
    b.send("S\r100\r");
    ASSERT_TRUE(b.wait_row(23, "in use by another station"));
    b.send("200\r");
    ASSERT_TRUE(posted(b, 0));
    // Both post at the same time; the open total takes every line.
    for (int i = 1; i <= 4; ++i) {
        line(a, "A" + std::to_string(i), "", "10.25");
        line(b, "B" + std::to_string(i), "", "1.50");
    }
    ASSERT_TRUE(posted(a, 4));
    ASSERT_TRUE(posted(b, 4));
    EXPECT_EQ(open_total(), 4 * 10.25 + 4 * 1.5);
    a.send(UP);
    ASSERT_TRUE(wait_gone(a, FIRST_LINE_ROW, "A1"));
    b.send(UP);
    ASSERT_TRUE(wait_gone(b, FIRST_LINE_ROW, "B1"));
    EXPECT_EQ(vendor("100").balance, 41);
    EXPECT_EQ(vendor("200").balance, 6);
    expect_books_whole();
    // Left by A, the vendor is B's to post to.
    b.send("100\r");
    ASSERT_TRUE(posted(b, 0));
}

// A further part takes over only what was typed for the line before: not
// what the part it merged into holds (a payment already taken, its link).
TEST_F(Invoices, AFurtherPartStartsUnsettledAndUnlinked) {
    install();
    PtyTerm t;
    ASSERT_TRUE(post_to(t, 1, "100"));
    line(t, "A100", "", "60");
    ASSERT_TRUE(posted(t, 1));
    {
        // A payment of 10.00 taken meanwhile (the part is record 1).
        int s = -1;
        FileRequest req[] = {{-AP_FILE_INVOICES, 0, 0, &s}, {0, 0, 0, nullptr}};
        ASSERT_EQ(db_open_files("KSAP", "01", req), 0);
        int32_t n = 1;
        const double paid = 10;
        ASSERT_EQ(db_data_op(&n, s, 'G'), 0);
        ASSERT_EQ(fld_put_data(AE_SETTLED, &paid, s), 0);
        ASSERT_EQ(db_data_op(&n, s, 'P'), 0);
        DataFix::close_all();
    }
    line(t, "A100", "", "40", true);   // merges into record 1
    ASSERT_TRUE(posted(t, 2));
    // Another debit account: a part of its own.
    t.send("A100\r\r5010000\r\r20\r\r\r\r");
    ASSERT_TRUE(posted(t, 3));
    t.send(UP);
    ASSERT_TRUE(wait_gone(t, FIRST_LINE_ROW, "A100"));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,Short Post,Full Post:"));
    const std::vector<Part> p = parts("100");
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].amount, 100);
    EXPECT_EQ(p[0].settled, 10);
    EXPECT_EQ(p[1].debit, "5010000");
    EXPECT_EQ(p[1].amount, 20);
    EXPECT_EQ(p[1].settled, 0);
    EXPECT_EQ(vendor("100").last_invoice, p[1].recno);
    EXPECT_EQ(vendor("100").balance, 120);   // each line's own amount
}
