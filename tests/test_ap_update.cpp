// The ledger update and the history update without screens, over the
// journal fixture: what each posts, what a second run adds (nothing), the
// sides and entries they pass over, and every stop between their writes: the
// update killed after its Nth write, for every N, then run again, leaves the
// files as one uninterrupted run does.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "payables/model/history.h"
#include "payables/model/ledger.h"
#include "payables/model/payables.h"
#include "payables/model/summary.h"
#include "runtime/data/btree.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/context.h"
#include "runtime/platform/platform.h"
#include "runtime/report/report.h"
#include "tests/support/ap_books.h"
#include "tests/support/ap_journal.h"
#include "tools/setup/lib/rebuild.h"

namespace {

constexpr int32_t FEB = 36586;   // the posting date of the runs

class Updates : public ApJournal {
protected:
    void SetUp() override {
        ApJournal::SetUp();
        datafix_feed_keys();
    }

    static int open_list(const char* module, FileRequest* list) { return db_open_files(module, "01", list); }

    void select_and_sort(int32_t from = 0, int32_t to = 73049) { count = ledger_select(from, to); }

    // The posting stage with the journal held here; 0 or its error.
    int post(LedgerPostResult* r) {
        int journal = -1;
        FileRequest list[] = {{-AP_FILE_JOURNAL, 1, 1, &journal}, {0, 0, 0, nullptr}};
        if (open_list("KSAP", list) != 0) return -1;
        const int e = ap_ledger_post(journal, nullptr, r);
        DataFix::close_all();
        return e;
    }

    bool in_flight() {
        int journal = -1;
        FileRequest list[] = {{-AP_FILE_JOURNAL, 1, 1, &journal}, {0, 0, 0, nullptr}};
        EXPECT_EQ(open_list("KSAP", list), 0);
        LedgerInFlight note;
        EXPECT_EQ(ap_ledger_in_flight(journal, &note), 0);
        DataFix::close_all();
        return note.running;
    }

    int history(const HistoryRange& range, HistoryResult* r) {
        HistoryFiles f{-1, -1, -1};
        FileRequest list[] = {{-AP_FILE_JOURNAL, 1, 1, &f.journal},
                              {-AP_FILE_HISTORY, 0, 1, &f.history},
                              {-AP_FILE_HISTORY_BY_DATE, 0, 1, &f.by_date},
                              {0, 0, 0, nullptr}};
        if (open_list("KSAP", list) != 0) return -1;
        const int e = ap_history_update(f, range, r);
        DataFix::close_all();
        return e;
    }

    static HistoryRange all() {
        HistoryRange r{};
        text_sprintf(r.from_vendor, "      ");
        text_sprintf(r.to_vendor, "zzzzzz");
        r.from = 0;
        r.to = 73049;
        return r;
    }

    struct Line {
        std::string vendor, invoice, kind, work_order;
        int32_t date;
        double amount;
        bool operator==(const Line&) const = default;
    };
    // The history lines in index 09 order.
    std::vector<Line> history_lines() {
        std::vector<Line> out;
        int h = -1, x = -1;
        FileRequest list[] = {{-AP_FILE_HISTORY, 0, 0, &h}, {-AP_FILE_HISTORY_BY_DATE, 0, 0, &x}, {0, 0, 0, nullptr}};
        EXPECT_EQ(open_list("KSAP", list), 0);
        uint8_t key[AP_KEY_HISTORY] = {};
        for (int32_t n; (n = key_find(key, AP_KEY_HISTORY, 1, x)) > 0;) {
            if (db_data_op(&n, h, 'G') != 0) break;
            Line l;
            char t[16];
            fld_get_data(AE_VENDOR, t, h), l.vendor = t;
            fld_get_data(AE_INVOICE, t, h), l.invoice = t;
            fld_get_data(AE_KIND, t, h), l.kind = t;
            fld_get_data(AE_WORK_ORDER, t, h), l.work_order = t;
            fld_get_data(AE_INVOICE_DATE, &l.date, h);
            fld_get_data(AE_AMOUNT, &l.amount, h);
            out.push_back(l);
        }
        DataFix::close_all();
        return out;
    }

    // The data records of a file (without its header and index regions).
    std::string records_of(const std::string& module, int fileno, int reclen) {
        const std::string all = image(module, fileno);
        char name[32];
        text_sprintf(name, "%s01%02d.DAT", module.c_str(), fileno);
        const DataCounters c = datafix_counters(fix.dir + name);
        return all.substr(size_t(reclen), size_t(c.capacity) * size_t(reclen));
    }

    // Puts a file image back.
    void restore(const std::string& module, int fileno, const std::string& bytes) {
        char name[32];
        text_sprintf(name, "%s01%02d.DAT", module.c_str(), fileno);
        std::ofstream(fix.dir + name, std::ios::binary | std::ios::trunc) << bytes;
    }
    void restore_work(const std::string& bytes) {
        char name[160];
        ASSERT_EQ(db_work_name(name, sizeof name), 0);
        std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
    }
    std::string work_image() {
        char name[160];
        EXPECT_EQ(db_work_name(name, sizeof name), 0);
        std::ifstream in(name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    void rebuild(const std::string& module, int fileno) {
        RebuildResult res;
        std::string error;
        ASSERT_EQ(setup_rebuild_index(fix.dir, module, "01", fileno, &res, &error), 0) << error;
        DataFix::close_all();
    }

    // Runs f in a child killed after its nth write (LONG_MAX: not killed);
    // true when it was killed.
    template <class F>
    bool killed_after(long n, F f) {
        pid_t pid = fork();
        if (pid == 0) {
            DataFix::forget_inherited();
            pl_fault_set(PL_FAULT_KILL_AFTER, n);
            f();
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFSIGNALED(status);
    }

    // The writes of one run of f in a child, counted by the write hook.
    template <class F>
    long writes_of(F f) {
        int p[2];
        if (pipe(p) != 0) return -1;
        pid_t pid = fork();
        if (pid == 0) {
            close(p[0]);
            DataFix::forget_inherited();
            pl_fault_set(PL_FAULT_KILL_AFTER, LONG_MAX);
            f();
            long w = pl_fault_writes();
            if (::write(p[1], &w, sizeof w) != sizeof w) _exit(3);
            _exit(0);
        }
        close(p[1]);
        long w = -1;
        if (::read(p[0], &w, sizeof w) != sizeof w) w = -1;
        close(p[0]);
        waitpid(pid, nullptr, 0);
        return w;
    }

    int32_t count = 0;
};

double sum_of(const std::vector<ApJournal::Transaction>& t, const std::string& account) {
    double s = 0;
    for (const auto& x : t)
        if (x.account == account) s += x.amount;
    return s;
}

}  // namespace

// One 'J' per account with a net other than 0, its journal net; the
// cancelling clearing account gets none, the account the ledger lacks keeps
// its side unposted; 66 moves for the accounts of type above 3 only; a
// second update adds nothing.
TEST_F(Updates, LedgerGetsOneTransactionPerAccountWithItsNet) {
    install_journal();
    select_and_sort();
    EXPECT_EQ(count, 28);   // both sides of the fourteen entries
    LedgerPostResult r;
    ASSERT_EQ(post(&r), 0);
    EXPECT_FALSE(r.resumed);
    EXPECT_EQ(r.transactions, 6);
    EXPECT_EQ(r.missing, 1);   // 15A0000

    const std::vector<Transaction> t = transactions();
    ASSERT_EQ(t.size(), 6u);
    const struct { const char* account; double net; } want[] = {
        {"1000000", -940.00}, {"2000000", -1134.50}, {"4900000", -10.00},
        {"5000000", 1000.00}, {"5010000", 439.50},   {"6100000", 630.00},
    };
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(want[i].account);
        EXPECT_EQ(t[i].account, want[i].account);
        EXPECT_DOUBLE_EQ(t[i].amount, want[i].net);
        EXPECT_EQ(t[i].source, "J");
        EXPECT_EQ(t[i].reference, "FEB98   ");
        EXPECT_EQ(t[i].description, "Payables February    ");
        EXPECT_EQ(t[i].date, FEB);
        EXPECT_EQ(t[i].closed, "N");
        EXPECT_EQ(t[i].reconciled, "N");
    }
    EXPECT_DOUBLE_EQ(sum_of(t, "1500000"), 0);
    double income = 0, posted = 0;
    ledger_totals(&income, &posted);
    EXPECT_DOUBLE_EQ(income, -10.00 + 1000.00 + 439.50 + 630.00);
    EXPECT_DOUBLE_EQ(posted, -15.00);

    // Every side posted but the debit side of D401 (15A0000).
    const std::vector<std::string> s = states();
    for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i].substr(0, 1), i == 8 ? "C" : "Y") << "entry " << i + 1;
    EXPECT_FALSE(in_flight());

    // Again: only the side of the missing account is selected; nothing moves.
    const std::string ledger = image("KSGL", GL_FILE_TRANSACTIONS), journal = image("KSAP", AP_FILE_JOURNAL);
    select_and_sort();
    EXPECT_EQ(count, 1);
    ASSERT_EQ(post(&r), 0);
    EXPECT_EQ(r.transactions, 0);
    EXPECT_EQ(image("KSGL", GL_FILE_TRANSACTIONS), ledger);
    EXPECT_EQ(image("KSAP", AP_FILE_JOURNAL), journal);
    expect_files_whole();
}

// An entry whose debit side is posted already contributes its credit side
// and ends 'Y'; sides changed while the sort ran (the journal is shared
// then) are passed over: an entry cleared, one whose side was posted by
// another update meanwhile.
TEST_F(Updates, LedgerPassesOverSidesPostedOrClearedMeanwhile) {
    install_journal();
    set_state(7, "D");   // C300: its debit 5000000 +1000 posted before
    select_and_sort();
    EXPECT_EQ(count, 27);
    set_state(4, "C");   // B200 300: its credit side posted meanwhile
    {
        int journal = -1;
        FileRequest list[] = {{-AP_FILE_JOURNAL, 0, 0, &journal}, {0, 0, 0, nullptr}};
        ASSERT_EQ(open_list("KSAP", list), 0);
        int32_t n = 6;   // B202 64.00 cleared meanwhile
        ASSERT_EQ(db_data_op(&n, journal, 'D'), 0);
        DataFix::close_all();
    }
    LedgerPostResult r;
    ASSERT_EQ(post(&r), 0);
    const std::vector<Transaction> t = transactions();
    EXPECT_DOUBLE_EQ(sum_of(t, "5000000"), 0);                        // no transaction
    EXPECT_DOUBLE_EQ(sum_of(t, "5010000"), 300.00 + 75.50);           // B202 left out
    EXPECT_DOUBLE_EQ(sum_of(t, "2000000"), -1134.50 + 300.00 + 64.00);
    const std::vector<std::string> s = states();
    EXPECT_EQ(s[6].substr(0, 1), "Y");
    EXPECT_EQ(s[3].substr(0, 1), "Y");
    EXPECT_EQ(s[5], "");
}

// The ledger's transaction file without room for every account: the update
// stops before the account that does not fit, having posted those before it
// whole; the next update, with room made, posts the rest.
TEST_F(Updates, LedgerWithoutRoomStopsBeforeAnAccount) {
    install_journal();
    std::remove((fix.dir + "KSGL0105.DAT").c_str());
    setup("files " + fix.dir + " KSGL 01 " + std::string(KS_BUILD_DIR) + "/files/KSGL00FR.DAT --capacity 5=3");
    select_and_sort();
    LedgerPostResult r;
    ASSERT_EQ(post(&r), 0);
    EXPECT_EQ(r.transactions, 3);
    EXPECT_FALSE(in_flight());
    std::vector<Transaction> t = transactions();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[2].account, "4900000");
    const std::vector<std::string> s = states();
    EXPECT_EQ(s[6].substr(0, 1), "C");   // C300: 2000000 posted, 5000000 not yet

    // Room made: the next update posts the accounts left.
    {
        int x = -1;
        FileRequest list[] = {{-GL_FILE_TRANSACTIONS, 0, 0, &x}, {0, 0, 0, nullptr}};
        ASSERT_EQ(open_list("KSGL", list), 0);
        for (int32_t n = 1; n <= 3; ++n) {
            int32_t d = n;
            ASSERT_EQ(db_data_op(&d, x, 'D'), 0);
        }
        DataFix::close_all();
    }
    select_and_sort();
    ASSERT_EQ(post(&r), 0);
    t = transactions();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].account, "5000000");
    EXPECT_DOUBLE_EQ(t[0].amount, 1000.00);
    EXPECT_EQ(t[2].account, "6100000");
}

// Killed after its Nth write, for every N of the posting: the next run
// reports the stopped update and finishes it, and the journal and the
// ledger then hold what one uninterrupted run leaves (a transaction file
// left marked by an add cut short is rebuilt first, as its message asks).
TEST_F(Updates, LedgerKilledAfterEachWriteIsFinishedOnceByTheNextRun) {
    install_journal();
    select_and_sort();
    const std::string journal = image("KSAP", AP_FILE_JOURNAL), ledger = image("KSGL", GL_FILE_TRANSACTIONS),
                      work = work_image();
    constexpr int RECLEN = 59;
    const long writes = writes_of([&] {
        LedgerPostResult r;
        post(&r);
    });
    ASSERT_GT(writes, 30);
    const std::string want_journal = image("KSAP", AP_FILE_JOURNAL);
    const std::string want_ledger = records_of("KSGL", GL_FILE_TRANSACTIONS, RECLEN);
    const std::vector<Transaction> want_t = transactions();
    double want_income = 0, want_posted = 0;
    ledger_totals(&want_income, &want_posted);
    ASSERT_EQ(want_t.size(), 6u);

    int rebuilt = 0;
    for (long n = 1; n <= writes; ++n) {
        SCOPED_TRACE("killed after write " + std::to_string(n));
        restore("KSAP", AP_FILE_JOURNAL, journal);
        restore("KSGL", GL_FILE_TRANSACTIONS, ledger);
        restore_work(work);
        const bool killed = killed_after(n, [&] {
            LedgerPostResult r;
            post(&r);
        });
        ASSERT_TRUE(killed);
        // Killed after its last write the run had ended: nothing to report.
        ASSERT_EQ(in_flight(), n < writes) << "what the next run reports";
        LedgerPostResult r;
        int e = post(&r);
        if (e != 0) {
            // The transaction file is refused: the add was cut short.
            rebuild("KSGL", GL_FILE_TRANSACTIONS);
            ++rebuilt;
            e = post(&r);
        }
        ASSERT_EQ(e, 0);
        EXPECT_EQ(r.resumed, n < writes);
        EXPECT_FALSE(in_flight());
        EXPECT_EQ(image("KSAP", AP_FILE_JOURNAL), want_journal);
        EXPECT_EQ(records_of("KSGL", GL_FILE_TRANSACTIONS, RECLEN), want_ledger);
        double income = 0, posted = 0;
        ledger_totals(&income, &posted);
        EXPECT_DOUBLE_EQ(income, want_income);
        EXPECT_DOUBLE_EQ(posted, want_posted);
        EXPECT_EQ(transactions().size(), 6u);
        if (HasFailure()) return;
    }
    EXPECT_GT(rebuilt, 0);
    std::printf("ledger update: %ld writes, killed after each; %d runs found the transaction file marked\n", writes,
                rebuilt);
}

// Invoice entries of one vendor, date and number make one history line
// with their sum; payments never merge; the vendor bounds compare whole
// numbers; a second run copies nothing.
TEST_F(Updates, HistoryMergesInvoicesAndCopiesEachEntryOnce) {
    install_journal();
    add_invoice("100", "A100", "03/02/98", 5.00, "6100000");   // a further part of A100
    // A101 paid in two payments of one day, on one check.
    int32_t a101 = 0;
    for (const Part& p : parts("100"))
        if (p.number == "A101    ") a101 = p.recno;
    ASSERT_GT(a101, 0);
    const int32_t check = add_check("100", "1002", "03/12/98", false);
    pay("100", check, a101, "A101", "03/12/98", 60.00, 0);
    pay("100", check, a101, "A101", "03/12/98", 60.00, 0);
    HistoryRange r = all();
    text_sprintf(r.to_vendor, "10");   // not 100: the whole number is compared
    HistoryResult res;
    ASSERT_EQ(history(r, &res), 0);
    EXPECT_EQ(res.added + res.merged, 0);

    ASSERT_EQ(history(all(), &res), 0);
    EXPECT_EQ(res.merged, 1);
    EXPECT_EQ(res.added, 16);
    const std::vector<Line> h = history_lines();
    ASSERT_EQ(h.size(), 16u);
    int a100 = 0, payments = 0;
    for (const Line& l : h) {
        if (l.invoice == "A100    " && l.kind == "P") {
            ++a100;
            EXPECT_DOUBLE_EQ(l.amount, 505.00);
        }
        if (l.invoice == "A101    " && l.kind == "D" && l.amount == 60.00) ++payments;
    }
    EXPECT_EQ(a100, 1);
    EXPECT_EQ(payments, 2);
    for (const std::string& s : states()) EXPECT_EQ(s.substr(1, 1), "Y");

    const std::string history_file = image("KSAP", AP_FILE_HISTORY), journal = image("KSAP", AP_FILE_JOURNAL);
    ASSERT_EQ(history(all(), &res), 0);
    EXPECT_EQ(res.added + res.merged, 0);
    EXPECT_EQ(image("KSAP", AP_FILE_HISTORY), history_file);
    EXPECT_EQ(image("KSAP", AP_FILE_JOURNAL), journal);
    expect_files_whole();
}

// A merge whose put fails stops the run as a failed add does: the entry
// stays unmarked, nothing after it is copied, the history line is as it was.
TEST_F(Updates, HistoryStopsAtAFailedMerge) {
    install_journal();
    HistoryResult res;
    ASSERT_EQ(history(all(), &res), 0);
    add_invoice("100", "A100", "03/02/98", 5.00, "6100000");   // merges into A100's line
    add_invoice("300", "C301", "03/09/98", 20.00, "5000000");  // a new line after it
    const std::vector<Line> before = history_lines();
    // Its writes: the note, the merge put (fails for want of space), the note cleared.
    pid_t pid = fork();
    if (pid == 0) {
        DataFix::forget_inherited();
        pl_fault_set(PL_FAULT_NO_SPACE, 2);
        HistoryResult r;
        _exit(history(all(), &r) != 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the run went on";
    EXPECT_EQ(history_lines(), before);
    const std::vector<std::string> s = states();
    EXPECT_NE(s[14].substr(1, 1), "Y");
    EXPECT_NE(s[15].substr(1, 1), "Y");
    int32_t entry = -1;
    {
        int journal = -1;
        FileRequest list[] = {{-AP_FILE_JOURNAL, 0, 0, &journal}, {0, 0, 0, nullptr}};
        ASSERT_EQ(open_list("KSAP", list), 0);
        ASSERT_EQ(ap_history_in_flight(journal, &entry), 0);
        DataFix::close_all();
    }
    EXPECT_EQ(entry, 0) << "a merge that left nothing behind is not reported as stopped";
}

// Killed after its Nth write, for every N: the next run reports the entry
// in flight and finishes it once; history and journal then equal an
// uninterrupted run's (a history file left marked is rebuilt first).
TEST_F(Updates, HistoryKilledAfterEachWriteIsFinishedOnceByTheNextRun) {
    install_journal();
    add_invoice("100", "A100", "03/02/98", 5.00, "6100000");
    const std::string journal = image("KSAP", AP_FILE_JOURNAL), history_file = image("KSAP", AP_FILE_HISTORY);
    constexpr int RECLEN = 61;
    const long writes = writes_of([&] {
        HistoryResult r;
        history(all(), &r);
    });
    ASSERT_GT(writes, 40);
    const std::string want_journal = image("KSAP", AP_FILE_JOURNAL);
    const std::string want_records = records_of("KSAP", AP_FILE_HISTORY, RECLEN);
    const std::vector<Line> want_lines = history_lines();
    ASSERT_EQ(want_lines.size(), 14u);

    int rebuilt = 0;
    for (long n = 1; n <= writes; ++n) {
        SCOPED_TRACE("killed after write " + std::to_string(n));
        restore("KSAP", AP_FILE_JOURNAL, journal);
        restore("KSAP", AP_FILE_HISTORY, history_file);
        const bool killed = killed_after(n, [&] {
            HistoryResult r;
            history(all(), &r);
        });
        ASSERT_TRUE(killed);
        HistoryResult r;
        int e = history(all(), &r);
        if (e != 0) {
            rebuild("KSAP", AP_FILE_HISTORY);
            ++rebuilt;
            e = history(all(), &r);
        }
        ASSERT_EQ(e, 0);
        EXPECT_EQ(r.resumed, n < writes) << "what the next run reports";
        EXPECT_EQ(image("KSAP", AP_FILE_JOURNAL), want_journal);
        EXPECT_EQ(records_of("KSAP", AP_FILE_HISTORY, RECLEN), want_records);
        EXPECT_EQ(history_lines(), want_lines);
        if (HasFailure()) return;
    }
    EXPECT_GT(rebuilt, 0);
    setup("check " + fix.dir + " KSAP 01 8");
    std::printf("history update: %ld writes, killed after each; %d runs found the history file marked\n", writes,
                rebuilt);
}

// The print stage passes over an entry cleared while the sort ran: the
// payment cleared is not printed and not in its vendor's total.
TEST_F(Updates, SummaryPrintPassesOverEntriesClearedMeanwhile) {
    install_journal();
    std::filesystem::copy_file(std::string(KS_BUILD_DIR) + "/files/KSAP00PL.DAT", fix.dir + "KSAP00PL.DAT");
    SummaryFiles f{-1, -1, -1};
    FileRequest list[] = {{-AP_FILE_VENDORS, 1, 0, &f.vendors},
                          {-AP_FILE_BY_NUMBER, 1, 0, &f.by_number},
                          {-AP_FILE_JOURNAL, 1, 0, &f.journal},
                          {0, 0, 0, nullptr}};
    ASSERT_EQ(open_list("KSAP", list), 0);
    SummaryRanges r{};
    text_sprintf(r.from_vendor, "      ");
    text_sprintf(r.to_vendor, "zzzzzz");
    r.to_date = 73049;
    SummaryHeader head{};
    head.program = 12;
    head.layout = 1;
    ASSERT_EQ(ap_summary_select(r, f.journal, &head), 0);
    EXPECT_EQ(head.count, 4);
    int32_t n = 12;   // A100's payment of 490.00
    ASSERT_EQ(db_data_op(&n, f.journal, 'D'), 0);
    DataFix::close_all();
    sort_work(head.count, SUMMARY_RECLEN);

    ASSERT_EQ(open_list("KSAP", list), 0);
    char name[160];
    ASSERT_EQ(db_work_name(name, sizeof name), 0);
    int work = -1;
    ASSERT_EQ(db_open(name, 1, &work), 0);
    prog_ctx.program = 12;
    rpt_state.layout = 1;
    ASSERT_EQ(rpt_open(), 0);
    const std::string out = fix.dir + "payments.txt";
    std::ofstream(out).close();
    rpt_state.dest = 'F';
    rpt_state.out_fd = -1;
    text_sprintf(rpt_state.file_name, "%s", out.c_str());
    ASSERT_EQ(rpt_begin(), 0);
    rpt_state.polling = 0;
    ASSERT_EQ(ap_summary_print(f, work, head), 0);
    rpt_finish();
    rpt_close();
    rpt_close_layout();
    db_close(work);
    DataFix::close_all();
    std::ifstream in(out);
    const std::string printed((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(printed.find("490.00"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Vendor total  100            10.00"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Grand total                 460.00"), std::string::npos) << printed;
}

// The demonstration records that come with the system: their journal (the
// invoices posted as Invoices posts them, a credit memo, a line charged to
// another account than its vendor's and a payment among them) keeps the
// books, loads once, and the ledger update posts each account's net, debits
// and credits cancelling in the totals.
TEST_F(Updates, TheDemoJournalKeepsTheBooksAndPosts) {
    install("--capacity 50", "-");
    const std::string list = std::string(KS_SOURCE_DIR) + "/tools/setup/demo/ksap_records.txt";
    setup("demo-items " + fix.dir + " KSAP 01 " + list);
    const std::vector<Entry> entries = journal();
    ASSERT_EQ(entries.size(), 15u);   // fourteen invoices, one of them paid
    setup("demo-items " + fix.dir + " KSAP 01 " + list);
    EXPECT_EQ(journal().size(), entries.size()) << "a second load posts the invoices again";
    int with_work_order = 0;
    for (const Entry& e : entries) with_work_order += e.work_order != "        ";
    EXPECT_EQ(with_work_order, 5);
    auto part = [&](const char* vendor, const std::string& number) {
        for (const Part& p : parts(vendor))
            if (p.number.rfind(number, 0) == 0) return p;
        ADD_FAILURE() << "no part " << number;
        return Part{};
    };
    const Part memo = part("100", "CM-17");
    EXPECT_DOUBLE_EQ(memo.amount, -20.00);
    EXPECT_EQ(memo.due, 0) << "a credit memo has no due date";
    EXPECT_EQ(part("300", "T-4440").debit, "6100000");
    expect_files_whole();

    select_and_sort();
    LedgerPostResult r;
    ASSERT_EQ(post(&r), 0);
    EXPECT_EQ(r.missing, 0);
    const std::vector<Transaction> t = transactions();
    const struct { const char* account; double net; } want[] = {
        {"1000000", -60.00},  {"2000000", -6213.55}, {"5000000", 2313.95},
        {"5010000", 261.00},  {"5020000", 3200.00},  {"6100000", 498.60},
    };
    ASSERT_EQ(t.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(want[i].account);
        EXPECT_EQ(t[i].account, want[i].account);
        EXPECT_DOUBLE_EQ(t[i].amount, want[i].net);
    }
    double income = 0, posted = 0;
    ledger_totals(&income, &posted);
    EXPECT_DOUBLE_EQ(posted, 0);
    EXPECT_DOUBLE_EQ(income, 6273.55);
}
