// Auto Budget Invoicing KSAP10 on a pseudo-terminal as operators meet it: the
// invoices of a few months with limited budget invoices running out, a run on
// a date invoiced already, too little room, the files held elsewhere, and a
// run killed after each of its writes and run again; the books checker after
// every session.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "payables/model/payables.h"
#include "runtime/frame/dates.h"
#include "tests/support/ap_books.h"
#include "tests/support/ap_install.h"
#include "tests/support/write_stop.h"

namespace {

namespace fs = std::filesystem;

const std::string UP = "\x1b[A";
const std::string MENU = "Select- Quit,Post:";
constexpr int COUNT_ROW = 9, JOURNAL_ROOM_ROW = 10, INVOICE_ROOM_ROW = 11, ALREADY_ROW = 12;

int32_t day(const char* text) { return dt_parse(text); }

const std::string BUDGETS =
    "budget | 100 | RENT   | MONTHLY | Office rent | 6100000 | 2000000 | 100  | N | 0    | 0 | RENT | 0\n"
    "budget | 100 | LIM    |         | Contract    | 6100000 | 2000000 | 100  | Y | 250  | 3 | CON  | 15\n"
    "budget | 200 | CREDIT |         | Rebate      | 5010000 | 2000000 | -100 | Y | -250 | 3 | CON  | 0\n"
    "budget | 300 | SHORT  |         | Tools       | 5000000 | 2000000 | 100  | Y | 80   | 5 | CON  | 0\n";


class BudgetInvoicing : public ApInstall {
protected:
    // Post over the vendors from..to with the invoice date: the count screen
    // shown, those invoiced on the date already invoiced again or not, and
    // confirmed. False when the screen did not come as expected.
    static bool post(PtyTerm& t, const std::string& from, const std::string& to, const std::string& date,
                     const std::string& again = "N") {
        if (!reach_sure(t, from, to, date, again)) return false;
        t.send("Y\r");
        return t.wait_row(22, MENU);
    }
    // The files are the run's alone while it is open: the module menu, where
    // they can be read, and back.
    static bool leave(PtyTerm& t) {
        t.send("Q\r");
        return t.wait_text("01 Vendors");
    }
    static bool enter(PtyTerm& t) {
        t.send("10\r");
        return t.wait_row(22, MENU);
    }
    // The same up to the confirmation.
    static bool reach_sure(PtyTerm& t, const std::string& from, const std::string& to, const std::string& date,
                           const std::string& again = "N") {
        t.send("P\r" + from + "\r" + to + "\r\r\r\r\r" + date + "\r");
        for (int i = 0; i < 500; ++i) {
            if (t.row(22).find("ARE YOU SURE") != std::string::npos) return true;
            int r = -1, c = -1;
            t.cursor(&r, &c);
            if (r == ALREADY_ROW && c > 60) {
                t.send(again + "\r");
                return t.wait_row(22, "ARE YOU SURE");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::fprintf(stderr, "no confirmation:\n%s", t.screen().c_str());
        return false;
    }
    // The amount of the vendor's part of the number and date (0 none).
    double part_amount(const std::string& vendor, const std::string& number, const char* date) {
        for (const Part& p : parts(vendor))
            if (p.number.substr(0, number.size()) == number && p.date == day(date)) return p.amount;
        return 0;
    }
    Budget budget(const std::string& vendor, const std::string& number) {
        for (const Budget& b : budgets(vendor))
            if (b.number.substr(0, number.size()) == number) return b;
        return Budget{};
    }
    void too_little_room(const std::string& capacity, const std::string& text) {
        install("--capacity 50 --capacity " + capacity, default_list() + BUDGETS);
        const std::string before = files_bytes();
        PtyTerm t;
        ASSERT_TRUE(start(t, 1, 10, MENU));
        t.send("P\r100\r100\r\r\r\r\r03/01/98\r");
        ASSERT_TRUE(t.wait_text(text));
        t.send("\r");
        for (int i = 0; i < 7; ++i) t.send(UP);
        ASSERT_TRUE(t.wait_row(22, MENU));
        EXPECT_EQ(files_bytes(), before);
    }
    // The payables files' bytes, to show that nothing was written.
    std::string files_bytes() {
        std::string all;
        for (int f : {AP_FILE_VENDORS, AP_FILE_INVOICES, AP_FILE_JOURNAL, AP_FILE_BUDGETS})
            all += datafix_file_bytes(fix.data_path(f), 0, 1 << 22);
        return all;
    }
};

}  // namespace

TEST_F(BudgetInvoicing, MonthsOfInvoicesAndLimitedBudgetsRunningOut) {
    install("--capacity 50", default_list() + BUDGETS);
    setup("station " + fix.dir + " 1 --date 03/10/98");
    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 10, MENU));

    // Vendor 100 on 03/01: its two budget invoices, the room shown.
    ASSERT_TRUE(reach_sure(t, "100", "100", "03/01/98"));
    EXPECT_NE(t.row(COUNT_ROW).find("   2"), std::string::npos) << t.screen();
    EXPECT_NE(t.row(JOURNAL_ROOM_ROW).find("  50"), std::string::npos) << t.screen();
    EXPECT_NE(t.row(INVOICE_ROOM_ROW).find("  50"), std::string::npos) << t.screen();
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(22, MENU));
    ASSERT_TRUE(leave(t));
    const std::vector<Part> p = parts("100");
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].number, "RENT    ");
    EXPECT_EQ(p[0].amount, 100);
    EXPECT_EQ(p[0].discount_date, day("03/11/98"));   // vendor 100: 10 days, due in 30
    EXPECT_EQ(p[0].due, day("03/31/98"));
    EXPECT_EQ(p[1].number, "LIM     ");
    EXPECT_EQ(p[1].amount, 100);
    EXPECT_EQ(p[1].due, day("04/15/98"));              // the budget's due day
    const std::vector<Entry> j = journal();
    ASSERT_EQ(j.size(), 2u);
    for (const Entry& e : j) {
        EXPECT_EQ(e.kind, "P");
        EXPECT_EQ(e.amount, 100);
        EXPECT_EQ(e.date, day("03/01/98"));
    }
    EXPECT_EQ(vendor("100").balance, 200);
    EXPECT_EQ(budget("100", "LIM").count, 2);
    EXPECT_EQ(budget("100", "LIM").remaining, 150);
    EXPECT_EQ(budget("100", "LIM").last_date, day("03/01/98"));

    // Vendors 100 and 200 over the next months: the limited ones take the
    // amount while more is left, the last the rest, then nothing; a credit
    // budget limits by size as a debit one does.
    ASSERT_TRUE(enter(t));
    for (const char* d : {"04/01/98", "05/01/98", "06/01/98", "07/01/98"}) ASSERT_TRUE(post(t, "100", "200", d));
    // 100.00 with 80.00 and 5 left: 80.00 once, then it no longer qualifies.
    ASSERT_TRUE(post(t, "300", "300", "03/01/98"));
    ASSERT_TRUE(reach_sure(t, "300", "300", "04/01/98"));
    EXPECT_NE(t.row(COUNT_ROW).find("   0"), std::string::npos) << t.screen();
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(22, MENU));
    ASSERT_TRUE(leave(t));
    const struct {
        const char* date;
        double limited, credit;
    } months[] = {{"03/01/98", 100, 0}, {"04/01/98", 100, -100}, {"05/01/98", 50, -100}, {"06/01/98", 0, -50},
                  {"07/01/98", 0, 0}};
    for (const auto& m : months) {
        SCOPED_TRACE(m.date);
        EXPECT_EQ(part_amount("100", "RENT", m.date), 100);
        EXPECT_EQ(part_amount("100", "LIM", m.date), m.limited);
        EXPECT_EQ(part_amount("200", "CREDIT", m.date), m.credit);
    }
    for (const Budget& b : {budget("100", "LIM"), budget("200", "CREDIT")}) {
        SCOPED_TRACE(b.number);
        EXPECT_EQ(b.remaining, 0);
        EXPECT_EQ(b.count, 0);
    }
    EXPECT_EQ(part_amount("300", "SHORT", "03/01/98"), 80);
    EXPECT_EQ(parts("300").size(), 1u);
    EXPECT_EQ(budget("300", "SHORT").count, 4);
    EXPECT_EQ(budget("300", "SHORT").remaining, 0);
    expect_books_whole();

    // The same date again: what was invoiced on it is counted apart; No
    // posts nothing, Yes invoices it again, merged into that date's part.
    const std::string before = files_bytes();
    const size_t entries = journal().size();
    ASSERT_TRUE(enter(t));
    ASSERT_TRUE(reach_sure(t, "100", "100", "07/01/98", "N"));
    EXPECT_NE(t.row(ALREADY_ROW).find("   1"), std::string::npos) << t.screen();
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(22, MENU));
    ASSERT_TRUE(leave(t));
    EXPECT_EQ(files_bytes(), before);
    ASSERT_TRUE(enter(t));
    ASSERT_TRUE(post(t, "100", "100", "07/01/98", "Y"));
    ASSERT_TRUE(leave(t));
    EXPECT_EQ(part_amount("100", "RENT", "07/01/98"), 200);
    EXPECT_EQ(journal().size(), entries + 1);
    expect_books_whole();
}

// Too few free records for the invoices the run would make: the message
// names the file, nothing is written, and the selection is asked again.
TEST_F(BudgetInvoicing, TooFewInvoiceRecordsPostsNothing) { too_little_room("3=1", "KSAP0103.DAT is full"); }
TEST_F(BudgetInvoicing, TooFewJournalRecordsPostsNothing) {
    too_little_room("6=1", "KSAP0106.DAT has too few free records");
}

// The run holds its files alone: while another station has them open it
// does not start, and nothing is posted.
TEST_F(BudgetInvoicing, RefusedWhileAnotherStationHasTheFilesOpen) {
    install("--capacity 50", default_list() + BUDGETS);
    setup("station " + fix.dir + " 2 --date 03/10/98");
    PtyTerm a, b;
    ASSERT_TRUE(start(b, 2, 2, "Select- Quit,Add,Change"));
    ASSERT_TRUE(start(a, 1, 1, "Select- Quit,Add,Change"));
    a.send("Q\r");
    ASSERT_TRUE(a.wait_text("01 Vendors"));
    a.send("10\r");
    ASSERT_TRUE(a.wait_text("in use by another station"));
    a.send("\r");
    ASSERT_TRUE(a.wait_text("01 Vendors"));
    EXPECT_EQ(journal().size(), 0u);
}

// Killed right after each of its writes to the vendor, invoice, journal and
// budget files in turn, the run is run again (after the set-up utility has
// rebuilt a file the kill left flagged): the budget invoice in flight is
// finished, the others invoiced once, and the files end as an uninterrupted
// run leaves them. The run appends to an empty chain, behind an invoice, and
// merges into an invoice of the same number, accounts and date.
TEST_F(BudgetInvoicing, KilledAfterEachWriteTheNextRunFinishesOnce) {
    install("--capacity 20",
            default_list() +
                "budget  | 100 | RENT | | Rent    | 6100000 | 2000000 | 100 | N | 0   | 0 | A | 0\n"
                "budget  | 200 | FRT  | | Freight | 5010000 | 2000000 | 40  | N | 0   | 0 | A | 0\n"
                "budget  | 300 | LIM  | | Tools   | 5000000 | 2000000 | 100 | Y | 150 | 3 | A | 15\n"
                "entry | 200 | FRT | 03/01/98 | Freight | 30 | |\n"
                "entry | 300 | T-1 | 02/01/98 | Tools | 25 | |\n");
    setup("station " + fix.dir + " 1 --date 03/10/98");
    const std::string saved = fix.dir.substr(0, fix.dir.size() - 1) + ".saved";
    fs::remove_all(saved);
    fs::copy(fix.dir, saved, fs::copy_options::recursive);
    auto restore = [&] {
        for (const auto& e : fs::directory_iterator(fix.dir)) fs::remove_all(e.path());
        for (const auto& e : fs::directory_iterator(saved)) fs::copy(e.path(), fix.dir + e.path().filename().string());
    };

    // What the files hold after a run: the parts, the budget invoices, the
    // journal and the balances.
    using State = std::tuple<std::vector<std::string>, std::vector<std::string>, double>;
    auto state = [&] {
        std::vector<std::string> lines, entries;
        for (const char* v : {"100", "200", "300"}) {
            for (const Part& p : parts(v))
                lines.push_back(std::string(v) + " " + p.number + " " + std::to_string(p.date) + " " +
                                std::to_string(p.due) + " " + std::to_string(p.amount));
            for (const Budget& b : budgets(v))
                lines.push_back(std::string(v) + " budget " + b.number + " " + std::to_string(b.remaining) + " " +
                                std::to_string(b.count) + " " + std::to_string(b.last_date));
            const Vendor x = vendor(v);
            lines.push_back(std::string(v) + " " + std::to_string(x.balance) + " " + std::to_string(x.year) + " " +
                            std::to_string(x.last_invoice_date));
        }
        for (const Entry& e : journal())
            entries.push_back(e.kind + e.vendor + e.number + std::to_string(e.date) + std::to_string(e.amount));
        std::sort(entries.begin(), entries.end());
        return State{lines, entries, open_total()};
    };
    const std::vector<std::string> files = {"KSAP0101.DAT", "KSAP0103.DAT", "KSAP0106.DAT", "KSAP0107.DAT"};
    auto rebuild_flagged = [&] {
        for (int f : {AP_FILE_VENDORS, AP_FILE_INVOICES, AP_FILE_JOURNAL, AP_FILE_BUDGETS}) {
            const std::string args = fix.dir + " KSAP 01 " + std::to_string(f);
            if (std::system((std::string(KS_BIN_DIR) + "/ks-setup check " + args + " > /dev/null").c_str()) != 0)
                setup("rebuild " + args);
        }
    };

    // The run without a stop.
    {
        PtyTerm t;
        ASSERT_TRUE(start(t, 1, 10, MENU));
        ASSERT_TRUE(post(t, "", "zzzzzz", "03/01/98"));
    }
    const State whole = state();
    ASSERT_EQ(std::get<1>(whole).size(), 5u);   // two invoices loaded, three made

    int kills = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("killed after write " + std::to_string(n));
        restore();
        WriteStop stop;
        {
            PtyTerm t;
            ASSERT_TRUE(start(t, 1, 10, MENU));
            ASSERT_TRUE(reach_sure(t, "", "zzzzzz", "03/01/98"));
            stop = stop_after_writes(t.pid(), files, n, [&] { t.send("Y\r"); });
            ASSERT_TRUE(stop.traced);
            if (!stop.killed) {
                ASSERT_TRUE(t.wait_row(22, MENU));
                break;
            }
        }
        ++kills;
        rebuild_flagged();
        {
            // The next run says what it finished, then invoices the rest.
            PtyTerm t;
            ASSERT_TRUE(start(t, 1, 10, ""));
            for (int i = 0; i < 500 && t.row(22).find(MENU) == std::string::npos; ++i) {
                if (t.screen().find("stopped before its end") != std::string::npos) {
                    t.send("\r");
                    ASSERT_TRUE(t.wait_row(22, MENU));
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ASSERT_TRUE(post(t, "", "zzzzzz", "03/01/98", "N"));
        }
        EXPECT_EQ(state(), whole);
        const ApBooks books = ap_books_check();
        EXPECT_TRUE(books.sound()) << books.text();
        for (int f : {AP_FILE_VENDORS, AP_FILE_INVOICES, AP_FILE_JOURNAL, AP_FILE_BUDGETS})
            setup("check " + fix.dir + " KSAP 01 " + std::to_string(f));
        if (HasFailure()) break;
    }
    EXPECT_GT(kills, 20);
    fs::remove_all(saved);
}
