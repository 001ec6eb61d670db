// The journal programs on a terminal, from the product menu, over the
// journal fixture: the summaries 11 to 14 printed to files through the sort
// and the print stage against golden files, their Clear, Update General
// Ledger and Update History (refused while their files are held elsewhere,
// finishing a stopped run), and the check register with its Clear.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "payables/model/history.h"
#include "payables/model/ledger.h"
#include "payables/model/payables.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/platform/platform.h"
#include "tests/support/ap_books.h"
#include "tests/support/ap_journal.h"
#include "tests/support/golden.h"

namespace {

const std::string DEST = "Select- Screen,Printer,Compressed,Aux Port,File,Mode";
const std::string MODULE_MENU = "01 Vendors";
const std::string PRINT_CLEAR = "Select- Quit,Print,Clear:";
const std::string PRINT_ONLY = "Select- Quit,Print:";
const std::string UPDATE = "Select- Quit,Update:";

void expect_golden_file(const std::string& printed, const std::string& name) {
    expect_golden(printed, std::string(KS_SOURCE_DIR) + "/tests/golden/" + name);
}

class JournalPrograms : public ApJournal {
protected:
    void SetUp() override {
        ApJournal::SetUp();
        datafix_feed_keys();
    }

    // A summary's Print to a file: the layout, the keys of its ranges, Yes,
    // and after the sort the file destination; back at the summary's menu.
    void print(PtyTerm& t, const std::string& ranges, const std::string& file, const std::string& menu) {
        t.send("P\r");
        ASSERT_TRUE(t.wait_text("Print layout"));
        t.send("1\r" + ranges);
        ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
        t.send("Y\r");
        ASSERT_TRUE(t.wait_row(22, DEST, 10000));
        t.send("F\r");
        ASSERT_TRUE(t.wait_row(22, "File Name"));
        t.send(file + "\r");
        ASSERT_TRUE(t.wait_row(22, menu));
    }

    void leave(PtyTerm& t) {
        t.send("Q\r");
        ASSERT_TRUE(t.wait_text(MODULE_MENU));
    }

    // The ledger and history updates run in this process, as 16 and 17 do.
    void post_and_copy() {
        ledger_select();
        int journal = -1;
        FileRequest list[] = {{-AP_FILE_JOURNAL, 1, 1, &journal}, {0, 0, 0, nullptr}};
        ASSERT_EQ(db_open_files("KSAP", "01", list), 0);
        LedgerPostResult posted;
        ASSERT_EQ(ap_ledger_post(journal, nullptr, &posted), 0);
        DataFix::close_all();
        HistoryFiles f{-1, -1, -1};
        FileRequest hist[] = {{-AP_FILE_JOURNAL, 1, 1, &f.journal},
                              {-AP_FILE_HISTORY, 0, 1, &f.history},
                              {-AP_FILE_HISTORY_BY_DATE, 0, 1, &f.by_date},
                              {0, 0, 0, nullptr}};
        ASSERT_EQ(db_open_files("KSAP", "01", hist), 0);
        HistoryRange all{};
        text_sprintf(all.from_vendor, "      ");
        text_sprintf(all.to_vendor, "zzzzzz");
        all.to = 73049;
        HistoryResult r;
        ASSERT_EQ(ap_history_update(f, all, &r), 0);
        DataFix::close_all();
    }

    // The ledger update posted by Update General Ledger on a terminal,
    // pressing Enter at the account the ledger lacks.
    void update_ledger(PtyTerm& t) {
        t.send("U\r");
        ASSERT_TRUE(t.wait_text("Reference"));
        t.send("\r\rFEB98\r\rPayables February\r");
        ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
        t.send("Y\r");
        ASSERT_TRUE(t.wait_text("15A0000", 10000));
        t.send("\r");
        ASSERT_TRUE(t.wait_row(22, UPDATE, 10000));
    }

    std::vector<std::string> kinds_left() {
        std::vector<std::string> out;
        for (const Entry& e : journal()) out.push_back(e.number);
        return out;
    }
};

}  // namespace

// 13 over the whole journal: every side under its account, the credit side
// negated, the grand total 0.00; the range 12 to 15 is padded with 0s, so
// that 1500000 is in it and 15A0000 is not. 11 and 12 by vendor, the deleted
// vendor named as not found; 14 by work order and by function.
TEST_F(JournalPrograms, SummariesMatchTheirGoldenFiles) {
    install_journal();
    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 13, PRINT_ONLY));
    t.send("P\r");
    ASSERT_TRUE(t.wait_text("Print layout"));
    t.send("1\r");
    EXPECT_TRUE(t.wait_text("12.31.99")) << "Print offers the dates up to 2099";
    t.key(TermKey::Up);
    t.key(TermKey::Up);
    ASSERT_TRUE(t.wait_row(22, PRINT_ONLY));
    print(t, ";\r", "ledger.txt", PRINT_ONLY);
    print(t, "12\r15\r;\r", "ledger_12_15.txt", PRINT_ONLY);
    leave(t);
    t.send("11\r");
    ASSERT_TRUE(t.wait_row(22, PRINT_CLEAR));
    print(t, ";\r", "invoices.txt", PRINT_CLEAR);
    leave(t);
    t.send("12\r");
    ASSERT_TRUE(t.wait_row(22, PRINT_CLEAR));
    print(t, ";\r", "payments.txt", PRINT_CLEAR);
    leave(t);
    t.send("14\r");
    ASSERT_TRUE(t.wait_row(22, PRINT_ONLY));
    print(t, ";\r", "job_orders.txt", PRINT_ONLY);
    print(t, "\r\r\r\r\r\r\rY\r;\r", "job_functions.txt", PRINT_ONLY);

    expect_golden_file(fix.dir + "ledger.txt", "ksap13_ledger.txt");
    expect_golden_file(fix.dir + "ledger_12_15.txt", "ksap13_ledger_12_15.txt");
    expect_golden_file(fix.dir + "invoices.txt", "ksap11_invoices.txt");
    expect_golden_file(fix.dir + "payments.txt", "ksap12_payments.txt");
    expect_golden_file(fix.dir + "job_orders.txt", "ksap14_orders.txt");
    expect_golden_file(fix.dir + "job_functions.txt", "ksap14_functions.txt");
    leave(t);
    expect_files_whole();
}

// A Print that selects nothing goes through the sort to the print stage,
// which prints nothing and returns to the module menu; so does 99 typed at
// the module menu (no work file).
TEST_F(JournalPrograms, NothingToPrintEndsAtTheModuleMenu) {
    install_journal();
    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 12, PRINT_CLEAR));
    t.send("P\r");
    ASSERT_TRUE(t.wait_text("Print layout"));
    t.send("1\r800\r899\r;\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(t.wait_text(MODULE_MENU, 10000));
    EXPECT_EQ(t.screen().find(DEST), std::string::npos);
    // 99 is not offered by the menu; P99 starts the print stage, which
    // finds no work file.
    t.send("99\r");
    ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
    t.send("P99\r");
    ASSERT_TRUE(t.wait_row(23, "Not found"));
    t.send("\r");
    ASSERT_TRUE(t.wait_text(MODULE_MENU));
    // A work file another program left (the check register's header): the
    // print stage deletes it and prints nothing.
    const std::string work = fix.dir + "KSAP01WK.DAT";
    std::string header(20, '\0');
    header[15] = 3;
    header[16] = 19;
    std::ofstream(work, std::ios::binary) << header << std::string(60, 'x');
    t.send("P99\r");
    for (int i = 0; i < 500 && std::ifstream(work).good(); ++i) usleep(10000);
    EXPECT_FALSE(std::ifstream(work).good()) << "the other program's work file stayed";
    ASSERT_TRUE(t.wait_text(MODULE_MENU));
    EXPECT_EQ(t.screen().find(DEST), std::string::npos);
}

// Without a ledger or job cost linked, 11 opens neither's files and Clear
// asks no ledger or job-cost answer: it takes them as Y.
TEST_F(JournalPrograms, ClearWithoutLinksTakesTheLedgerAndJobCostAnswersAsYes) {
    install("--capacity 50",
            "control | 00 | 00 | 4900000 | 2000000 | 1000000\n"
            "vendor | 100 | Alder Paper Company | 12 Mill Road | Riverton | | | PAPER | 10 | N | 2 | 30 | N |\n");
    setup("station " + fix.dir + " 1 --date 03/12/98");
    add_invoice("100", "A100", "03/02/98", 500.00, "6100000", "WO-1", "F1");
    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 11, PRINT_CLEAR));
    t.send("C\r;\r;\r");
    ASSERT_TRUE(t.wait_text("not yet copied into history"));
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    EXPECT_EQ(t.screen().find("ledger (Y/N)"), std::string::npos);
    EXPECT_EQ(t.screen().find("job cost (Y/N)"), std::string::npos);
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(22, PRINT_CLEAR));
    leave(t);
    EXPECT_TRUE(journal().empty());
}

// Clear of 11 asks the Clear authorization first (a wrong code: 22, nothing
// deleted); with every answer N it deletes the invoice entries the ledger
// and the history have taken, but keeps those with a work order that job
// cost has not (and D401, whose debit account the ledger lacks).
TEST_F(JournalPrograms, InvoiceClearDeletesOnlyWhatHasBeenTaken) {
    install_journal();
    setup("company " + fix.dir + " KSAP 01 --name 'Northwind Supply' --title 'Kestrom Vardo' --programs 2 " +
          "--code 100=4242");
    post_and_copy();
    const size_t entries = journal().size();
    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 11, PRINT_CLEAR));
    t.send("C\r");
    ASSERT_TRUE(t.wait_text("Authorization For Clear"));
    t.send("1111\r");
    ASSERT_TRUE(t.wait_text("Access refused"));
    EXPECT_EQ(journal().size(), entries);

    t.send("\r");
    ASSERT_TRUE(t.wait_row(22, PRINT_CLEAR));
    t.send("C\r");
    ASSERT_TRUE(t.wait_text("Authorization For Clear"));
    t.send("4242\r");
    ASSERT_TRUE(t.wait_text("12/31/99")) << "Clear offers the dates up to 1999";
    t.send(";\r");   // the vendors and dates of screen 4
    ASSERT_TRUE(t.wait_text("From Work Order"));
    t.send(";\r");   // the work orders and functions
    ASSERT_TRUE(t.wait_text("not yet copied into history"));
    t.send("\r");
    ASSERT_TRUE(t.wait_text("not yet posted to the ledger"));
    t.send("\r");
    ASSERT_TRUE(t.wait_text("not yet posted to job cost"));
    t.send("\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(22, PRINT_CLEAR));
    std::vector<std::string> left;
    for (const Entry& e : journal())
        if (e.kind == "P") left.push_back(e.number);
    EXPECT_EQ(left, (std::vector<std::string>{"B200    ", "B201    ", "B202    ", "D401    "}));
    EXPECT_EQ(journal().size(), entries - 6);   // the payments are 12's to clear
    leave(t);
    expect_files_whole(false);
}

// Update General Ledger from the terminal posts what the in-process tests
// show (the account the ledger lacks is named until Enter); it is refused,
// the files unchanged, while the journal or the ledger is open at another
// station.
TEST_F(JournalPrograms, LedgerUpdateIsRefusedWhileItsFilesAreHeldElsewhere) {
    install_journal();
    const std::string journal06 = image("KSAP", AP_FILE_JOURNAL), ledger05 = image("KSGL", GL_FILE_TRANSACTIONS);
    {
        // Invoices at station 2 holds the journal (and the ledger's accounts).
        PtyTerm other;
        ASSERT_TRUE(start(other, 2, 5, "Select- Quit,Short Post,Full Post"));
        PtyTerm t;
        ASSERT_TRUE(start(t, 1, 16, ""));
        ASSERT_TRUE(t.wait_text("in use by another station"));
        t.send("\r");
        ASSERT_TRUE(t.wait_text(MODULE_MENU));
    }
    EXPECT_EQ(image("KSAP", AP_FILE_JOURNAL), journal06);
    {
        // This process holds the ledger's transactions: the posting stage is
        // refused naming the file, and nothing is posted.
        int x = -1;
        FileRequest list[] = {{-GL_FILE_TRANSACTIONS, 0, 0, &x}, {0, 0, 0, nullptr}};
        ASSERT_EQ(db_open_files("KSGL", "01", list), 0);
        PtyTerm t;
        ASSERT_TRUE(start(t, 1, 16, UPDATE));
        t.send("U\r\r\rFEB98\r\rPayables\r");
        ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
        t.send("Y\r");
        ASSERT_TRUE(t.wait_text("in use by another station", 10000));
        t.send("\r");
        ASSERT_TRUE(t.wait_row(22, UPDATE));
        DataFix::close_all();
    }
    EXPECT_EQ(image("KSAP", AP_FILE_JOURNAL), journal06);
    EXPECT_EQ(image("KSGL", GL_FILE_TRANSACTIONS), ledger05);

    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 16, UPDATE));
    update_ledger(t);
    leave(t);
    EXPECT_EQ(transactions().size(), 6u);
    expect_files_whole();
}

// An update stopped between its writes is named by the next Update, which
// finishes it from its work file: the ledger then holds each account once.
TEST_F(JournalPrograms, TheNextLedgerUpdateFinishesAStoppedOne) {
    install_journal();
    ledger_select();
    // Killed after the fifteenth write: the third account's transaction
    // (2000000, after 1000000 and the clearing account) added, the ledger's
    // totals not yet moved, its sides not yet marked.
    pid_t pid = fork();
    if (pid == 0) {
        DataFix::forget_inherited();
        int j = -1;
        FileRequest l[] = {{-AP_FILE_JOURNAL, 1, 1, &j}, {0, 0, 0, nullptr}};
        if (db_open_files("KSAP", "01", l) != 0) _exit(3);
        pl_fault_set(PL_FAULT_KILL_AFTER, 15);
        LedgerPostResult r;
        ap_ledger_post(j, nullptr, &r);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 16, UPDATE));
    t.send("U\r");
    ASSERT_TRUE(t.wait_text("stopped before its end"));
    EXPECT_TRUE(t.wait_text("account 2000000 (station 01)"));
    t.send("\r");
    ASSERT_TRUE(t.wait_text("15A0000", 10000));   // still not in the ledger
    t.send("\r");
    ASSERT_TRUE(t.wait_row(22, UPDATE, 10000));
    const std::vector<Transaction> t6 = transactions();
    ASSERT_EQ(t6.size(), 6u) << "each account once";
    EXPECT_EQ(t6[1].account, "2000000");
    EXPECT_DOUBLE_EQ(t6[1].amount, -1134.50);
    double income = 0, posted = 0;
    ledger_totals(&income, &posted);
    EXPECT_DOUBLE_EQ(posted, -15.00);
}

// Update History copies the journal, then copies nothing more; a stopped
// run's entry is named and finished by the next Update.
TEST_F(JournalPrograms, HistoryUpdateOnTheTerminal) {
    install_journal();
    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 17, UPDATE));
    t.send("U\r;\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(22, UPDATE));
    EXPECT_EQ(in_use(AP_FILE_HISTORY), 14);

    // A stopped run: a new invoice's copy noted, its history record added,
    // the entry not yet marked.
    leave(t);
    add_invoice("100", "A102", "03/11/98", 12.00, "6100000");
    pid_t pid = fork();
    if (pid == 0) {
        DataFix::forget_inherited();
        HistoryFiles f{-1, -1, -1};
        FileRequest l[] = {{-AP_FILE_JOURNAL, 1, 1, &f.journal},
                           {-AP_FILE_HISTORY, 0, 1, &f.history},
                           {-AP_FILE_HISTORY_BY_DATE, 0, 1, &f.by_date},
                           {0, 0, 0, nullptr}};
        if (db_open_files("KSAP", "01", l) != 0) _exit(3);
        HistoryRange all{};
        text_sprintf(all.from_vendor, "      ");
        text_sprintf(all.to_vendor, "zzzzzz");
        all.to = 73049;
        // The note, the add's mark, record, key and header: killed before the entry is marked.
        pl_fault_set(PL_FAULT_KILL_AFTER, 1);
        HistoryResult r;
        ap_history_update(f, all, &r);
        _exit(0);
    }
    waitpid(pid, nullptr, 0);
    t.send("17\r");
    ASSERT_TRUE(t.wait_row(22, UPDATE));
    t.send("U\r");
    ASSERT_TRUE(t.wait_text("vendor 100, invoice A102"));
    t.send("\r");
    ASSERT_TRUE(t.wait_text("From Vendor Number"));
    t.send(";\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(22, UPDATE));
    EXPECT_EQ(in_use(AP_FILE_HISTORY), 15);
    leave(t);
    for (const std::string& s : states()) EXPECT_EQ(s.substr(1, 1), "Y");
    expect_files_whole();
}

// The register in check-number order (M002 sorted as 002), its lines and
// totals; a date range without checks asks for no destination.
TEST_F(JournalPrograms, CheckRegisterMatchesItsGoldenFile) {
    install_journal();
    add_check("200", "0999", "03/09/98", true);
    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 19, PRINT_CLEAR));
    t.send("P\r");
    ASSERT_TRUE(t.wait_text("Print layout"));
    t.send("1\r;\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(22, DEST, 10000));
    t.send("F\r");
    ASSERT_TRUE(t.wait_row(22, "File Name"));
    t.send("register.txt\r");
    ASSERT_TRUE(t.wait_row(22, PRINT_CLEAR));
    expect_golden_file(fix.dir + "register.txt", "ksap19_register.txt");

    t.send("P\r");
    ASSERT_TRUE(t.wait_text("Print layout"));
    t.send("1\r01/01/97\r01/31/97\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(22, PRINT_CLEAR, 10000));
    EXPECT_EQ(t.screen().find(DEST), std::string::npos);
}

// Clear of three chained checks of which only the third is printed and in
// range: the first two stay chained, the second the vendor's last; the
// third's lines go with it.
TEST_F(JournalPrograms, RegisterClearRelinksTheChecksLeft) {
    install_journal();
    const int32_t first = add_check("400", "2001", "03/05/98", false);
    const int32_t second = add_check("400", "2002", "03/06/98", false);
    const int32_t third = add_check("400", "2003", "03/07/98", true);
    const int32_t part = parts("400")[0].recno;
    pay("400", third, part, "D400", "03/07/98", 25.00, 0);
    const int32_t lines = in_use(AP_FILE_CHECK_LINES);
    const int32_t owner = vendor("400").recno;
    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 19, PRINT_CLEAR));
    {
        // Another station works on vendor 400: Clear names it and leaves
        // its checks.
        int v = -1;
        FileRequest held[] = {{-AP_FILE_VENDORS, 0, 0, &v}, {0, 0, 0, nullptr}};
        ASSERT_EQ(db_open_files("KSAP", "01", held), 0);
        ASSERT_EQ(lock_acquire(owner, v), 0);
        t.send("C\r03/05/98\r03/08/98\r");
        ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
        t.send("Y\r");
        ASSERT_TRUE(t.wait_text("Vendor 400 is in use at another station"));
        t.send("\r");
        ASSERT_TRUE(t.wait_row(22, PRINT_CLEAR));
        EXPECT_EQ(in_use(AP_FILE_CHECKS), 5);
        lock_release(owner, v);
        DataFix::close_all();
    }
    // The dates of vendor 400's checks only (1001 and M002 are later).
    t.send("C\r03/05/98\r03/08/98\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(22, PRINT_CLEAR));
    EXPECT_EQ(in_use(AP_FILE_CHECK_LINES), lines - 1);
    EXPECT_EQ(in_use(AP_FILE_CHECKS), 4);
    int v = -1, x = -1, c = -1;
    FileRequest list[] = {{-AP_FILE_VENDORS, 0, 0, &v}, {-AP_FILE_BY_NUMBER, 0, 0, &x}, {-AP_FILE_CHECKS, 0, 0, &c},
                          {0, 0, 0, nullptr}};
    ASSERT_EQ(db_open_files("KSAP", "01", list), 0);
    ASSERT_EQ(db_get_data(v, owner), 0);
    int32_t f = 0, l = 0, next = -1;
    fld_get_data(AE_FIRST_CHECK, &f, v);
    fld_get_data(AE_LAST_CHECK, &l, v);
    EXPECT_EQ(f, first);
    EXPECT_EQ(l, second);
    ASSERT_EQ(db_get_data(c, first), 0);
    fld_get_data(AE_NEXT_CHECK, &next, c);
    EXPECT_EQ(next, second);
    ASSERT_EQ(db_get_data(c, second), 0);
    fld_get_data(AE_NEXT_CHECK, &next, c);
    EXPECT_EQ(next, 0);
    DataFix::close_all();
    expect_files_whole();
}
