// Postings of the payables killed after their Nth write, for every N: the
// next run recognises the posting in flight and finishes it once (or, when
// nothing of it was written, leaves it unposted), and the books are whole.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "payables/model/invoices.h"
#include "payables/model/payables.h"
#include "payables/model/payments.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/frame/numtext.h"
#include "runtime/platform/platform.h"
#include "tests/support/ap_books.h"
#include "tests/support/ap_pay.h"
#include "tests/support/pty_term.h"

namespace fs = std::filesystem;

namespace {

class PostingStops : public ApPayInstall {
protected:
    void SetUp() override {
        ApPayInstall::SetUp();
        datafix_feed_keys();   // window messages wait for a key
    }

    std::string saved() const { return fix.dir.substr(0, fix.dir.size() - 1) + ".saved"; }
    void save() {
        fs::remove_all(saved());
        fs::copy(fix.dir, saved(), fs::copy_options::recursive);
    }
    void restore() {
        for (const auto& e : fs::directory_iterator(fix.dir)) fs::remove_all(e.path());
        for (const auto& e : fs::directory_iterator(saved())) fs::copy(e.path(), fix.dir + e.path().filename().string());
    }
    // Files a kill left refused (an add or delete cut off) rebuilt, as the
    // set-up utility does it.
    void rebuild_flagged() {
        for (int f : {AP_FILE_VENDORS, AP_FILE_INVOICES, AP_FILE_CHECKS, AP_FILE_CHECK_LINES, AP_FILE_JOURNAL}) {
            const std::string args = fix.dir + " KSAP 01 " + std::to_string(f);
            if (std::system((std::string(KS_BIN_DIR) + "/ks-setup check " + args + " > /dev/null").c_str()) != 0)
                setup("rebuild " + args);
        }
    }

    // What the books hold: the vendors' parts and totals, the journal, the
    // open total.
    std::string state() {
        std::string out;
        for (const char* v : {"100", "200"}) {
            for (const Part& p : parts(v))
                out += std::string(v) + " " + p.number + " " + std::to_string(p.date) + " " +
                       std::to_string(p.amount) + " " + std::to_string(p.settled) + "\n";
            const Vendor x = vendor(v);
            out += std::string(v) + " vendor " + std::to_string(x.balance) + " " + std::to_string(x.year) + " " +
                   std::to_string(x.month) + " " + std::to_string(x.last_invoice_date) + "\n";
        }
        std::vector<std::string> lines;
        for (const Entry& e : journal())
            lines.push_back(e.kind + e.vendor + e.number + " " + std::to_string(e.amount) + " " + e.work_order + "|" +
                            e.function);
        std::sort(lines.begin(), lines.end());
        for (const std::string& l : lines) out += l + "\n";
        return out + "open " + std::to_string(open_total()) + "\n";
    }

    // What a child process reports.
    struct Report {
        int rc = -1;          // -1: killed
        long writes = 0;
        char what[80] = {};   // the take-up's words
    };
    template <class Work>
    static Report in_child(Work work) {
        int p[2];
        EXPECT_EQ(pipe(p), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(p[0]);
            DataFix::forget_inherited();
            Report rep;
            {
                ApOpenFiles o;
                rep.rc = work(o, &rep);
            }
            if (::write(p[1], &rep, sizeof rep) != ssize_t(sizeof rep)) _exit(4);
            _exit(0);
        }
        close(p[1]);
        Report rep;
        if (::read(p[0], &rep, sizeof rep) != ssize_t(sizeof rep)) rep = Report{};
        close(p[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        return rep;
    }

    // A line of the vendor shaped like its first part (or vendor 100's first:
    // the same accounts, dates and terms), with its number, date and amount.
    struct Line {
        const char* vendor;
        const char* number;
        int days;   // from A-1's date
        double amount;
        const char* work_order;
        const char* function;
    };
    static Report post(const Line& l, long kill_after) {
        return in_child([&](ApOpenFiles& o, Report* rep) {
            // The vendor's own first part, else vendor 100's.
            if (o.vendor(l.vendor) == 0) return 90;
            int32_t m = ap_get_link(o.vendors, AE_FIRST_INVOICE);
            if (m == 0 && o.vendor("100") != 0) m = ap_get_link(o.vendors, AE_FIRST_INVOICE);
            if (m == 0 || db_get_data(o.invoices, m) != 0) return 91;
            ApPart line{};
            ap_part_take(o.invoices, &line);
            text_sprintf(line.vendor, "%-6.6s", l.vendor);
            text_sprintf(line.number, "%-8.8s", l.number);
            line.date += l.days;
            line.amount = l.amount;
            line.settled = 0;
            const int32_t v = o.vendor(l.vendor);
            if (v == 0 || lock_acquire(v, o.vendors) != 0 || db_get_data(o.vendors, v) != 0) return 92;
            pl_fault_set(PL_FAULT_KILL_AFTER, kill_after);
            int failed = 0;
            const int e = ap_invoice_post_line(ApInvoiceFiles{o.vendors, o.invoices, o.journal}, v, line,
                                               l.work_order, l.function, &failed);
            rep->writes = pl_fault_writes();
            pl_fault_set(PL_FAULT_OFF, 0);
            return e;
        });
    }
    static Report take_up() {
        return in_child([](ApOpenFiles& o, Report* rep) {
            return ap_invoice_take_up(ApInvoiceFiles{o.vendors, o.invoices, o.journal}, rep->what,
                                      sizeof rep->what);
        });
    }
};

}  // namespace

// An invoice line posted into a vendor's chain (behind its part, in front of
// it, merged into it, into an empty chain with a work order), killed after
// each of its writes: the take-up at the next start finishes the line once
// or, when nothing of it was written, says so and leaves it unposted; the
// books are whole either way.
TEST_F(PostingStops, AnInvoiceLineKilledAfterAnyWriteIsPostedOnceOrNotAtAll) {
    install("--capacity 20", default_list() + "entry | 100 | A-1 | 03/05/98 | Freight | 50 | |\n");
    setup("station " + fix.dir + " 1 --date 03/10/98");
    save();
    const std::string before = state();
    const Line lines[] = {
        {"100", "B-2", 3, 40, "", ""},
        {"100", "C-3", -4, 25, "", ""},
        {"100", "A-1", 0, 15, "", ""},
        {"200", "D-4", 1, -60, "WO-1", "F1"},
    };
    for (const Line& l : lines) {
        SCOPED_TRACE(std::string("line ") + l.vendor + " " + l.number);
        restore();
        const Report whole = post(l, LONG_MAX);
        ASSERT_EQ(whole.rc, 0);
        ASSERT_GT(whole.writes, 3);
        const std::string after = state();
        ASSERT_NE(after, before);
        ASSERT_TRUE(ap_books_check().sound()) << ap_books_check().text();

        int finished = 0, unposted = 0;
        for (long n = 1; n <= whole.writes; ++n) {
            SCOPED_TRACE("killed after write " + std::to_string(n) + " of " + std::to_string(whole.writes));
            restore();
            const Report killed = post(l, n);
            ASSERT_EQ(killed.rc, -1);
            rebuild_flagged();
            const Report next = take_up();
            ASSERT_EQ(next.rc, 0);
            const std::string what = next.what;
            const bool posted = what.empty() || what.find("posted now") != std::string::npos;
            if (!what.empty()) ++(posted ? finished : unposted);
            EXPECT_EQ(state(), posted ? after : before) << what;
            const ApBooks books = ap_books_check();
            EXPECT_TRUE(books.sound()) << books.text();
            // A second take-up finds nothing left.
            EXPECT_STREQ(take_up().what, "");
            if (HasFailure()) return;
        }
        std::printf("%s %s: %ld writes, %d finished, %d not posted\n", l.vendor, l.number, whole.writes, finished, unposted);
        EXPECT_GT(finished, 0);
        EXPECT_GT(unposted, 0);
    }
}

// Invoices started after a line's posting was killed half way names the line
// it finishes, and the books are whole before the operator types anything.
TEST_F(PostingStops, InvoicesStartedAfterAStopFinishesTheLineAndSaysSo) {
    install("--capacity 20", default_list() + "entry | 100 | A-1 | 03/05/98 | Freight | 50 | |\n");
    setup("station " + fix.dir + " 1 --date 03/10/98");
    save();
    const Line line{"100", "B-2", 3, 40, "", ""};
    ASSERT_EQ(post(line, LONG_MAX).rc, 0);
    const std::string after = state();
    restore();
    // Killed after its entry's add: the part and its entry are there, unlinked.
    const Report whole = post(line, LONG_MAX);
    restore();
    ASSERT_EQ(post(line, whole.writes - 4).rc, -1);
    rebuild_flagged();
    EXPECT_FALSE(ap_books_check().sound());
    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 5, ""));
    ASSERT_TRUE(t.wait_text("A posting was being written")) << t.screen();
    EXPECT_TRUE(t.wait_text("vendor 100, invoice B-2: posted now")) << t.screen();
    t.send("\r");
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,Short Post,Full Post:")) << t.screen();
    EXPECT_EQ(state(), after);
    EXPECT_TRUE(ap_books_check().sound()) << ap_books_check().text();
}

// Two stations posting lines at once, each for its own vendor: every line is
// posted once, one after the other through the note, and the books are whole.
TEST_F(PostingStops, TwoStationsPostingAtOnceTakeTheNoteInTurn) {
    install("--capacity 60", default_list() + "entry | 100 | A-1 | 03/05/98 | Freight | 50 | |\n"
                                               "entry | 200 | Z-1 | 03/05/98 | Freight | 20 | |\n");
    auto station = [&](const char* vendor) {
        const pid_t pid = fork();
        if (pid != 0) return pid;
        DataFix::forget_inherited();
        int failures = 0;
        for (int i = 0; i < 20; ++i) {
            const std::string number = std::string(vendor) + "-" + std::to_string(i);
            const Line l{vendor, number.c_str(), i % 5, 10.0 + i, "", ""};
            if (post(l, LONG_MAX).rc != 0) ++failures;
        }
        _exit(failures);
    };
    const pid_t a = station("100"), b = station("200");
    for (pid_t pid : {a, b}) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(parts("100").size(), 21u);
    EXPECT_EQ(parts("200").size(), 21u);
    EXPECT_EQ(journal().size(), 42u);
    const ApBooks books = ap_books_check();
    EXPECT_TRUE(books.sound()) << books.text();
}

namespace {

class PaymentStops : public PostingStops {
protected:
    // What the payment files hold: parts, checks with lines, the vendor, the
    // journal and the open total.
    std::string paid_state() {
        std::string out;
        for (const Part& p : parts("100"))
            out += p.number + " " + std::to_string(p.amount) + " " + std::to_string(p.settled) + "\n";
        for (const Check& c : checks("100")) {
            out += "check " + c.number + " " + std::to_string(c.total) + "\n";
            for (const Line& l : c.lines)
                out += "  " + l.number + " " + std::to_string(l.amount) + " " + std::to_string(l.discount) + "\n";
        }
        out += "balance " + std::to_string(vendor("100").balance) + "\n";
        std::vector<std::string> lines;
        for (const Disbursement& d : entries())
            lines.push_back(d.kind + d.number + d.description + d.credit + " " + std::to_string(d.amount));
        std::sort(lines.begin(), lines.end());
        for (const std::string& l : lines) out += l + "\n";
        return out + "open " + std::to_string(open_total()) + "\n";
    }
    using Line = ApPayInstall::Line;

    // A payment by hand of vendor 100 in a child, onto its first check when
    // it has one: pay(payment) is the call.
    template <class Pay>
    static Report pay(long kill_after, Pay call) {
        return in_child([&](ApOpenFiles& o, Report* rep) {
            ApPayment p = o.payment(ap_hand_rules());
            p.vendor = o.vendor("100");
            if (p.vendor == 0 || lock_acquire(p.vendor, o.vendors) != 0) return 90;
            text_sprintf(p.check_number, "1001    ");
            p.check = ap_get_link(o.vendors, AE_FIRST_CHECK);
            if (p.check && db_get_data(o.checks, p.check) == 0) p.check_total = ap_get_amount(o.checks, AE_CHECK_TOTAL);
            db_get_data(o.vendors, p.vendor);
            pl_fault_set(PL_FAULT_KILL_AFTER, kill_after);
            const int e = call(&p);
            rep->writes = pl_fault_writes();
            pl_fault_set(PL_FAULT_OFF, 0);
            return e;
        });
    }
    static Report take_up_payment() {
        return in_child([](ApOpenFiles& o, Report* rep) {
            ApPayment p = o.payment(ap_hand_rules());
            return ap_payment_take_up(&p, rep->what, sizeof rep->what);
        });
    }
};

}  // namespace

// Payments of vendor 100 killed after each of their writes: a line spread
// over two parts of one invoice with a discount onto a new check, a part
// joining that check's line of its invoice, a credit memo paid onto the check
// as a line of its own. The take-up finishes the payment once or, stopped
// before its first entry, leaves it unpaid; the books are whole either way.
TEST_F(PaymentStops, APaymentKilledAfterAnyWriteIsPaidOnceOrNotAtAll) {
    install("--capacity 20");
    setup("station " + fix.dir + " 1 --date 03/10/98");
    Seed a = invoice("A100", 60), b = invoice("A100", 40), c = invoice("C1", -25), d = invoice("A100", 30);
    a.percent = b.percent = d.percent = 2;
    a.discount_date = b.discount_date = d.discount_date = today() + 5;
    b.debit = "5000000";
    d.debit = "5010000";
    const int32_t first = seed(a);
    seed(b);
    const int32_t third = seed(d);
    const int32_t credit = seed(c);

    struct Case {
        const char* name;
        std::function<int(ApPayment*)> call;
    };
    const Case cases[] = {
        {"a line over two parts", [=](ApPayment* p) { return ap_pay_line(p, first, 68, 2); }},
        {"a part joining the line", [=](ApPayment* p) {
             ApPaid out{};
             return ap_pay_part(p, third, &out);
         }},
        {"a credit memo", [=](ApPayment* p) {
             ApPaid out{};
             return ap_pay_part(p, credit, &out);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        save();
        const std::string before = paid_state();
        const Report whole = pay(LONG_MAX, k.call);
        ASSERT_EQ(whole.rc, 0);
        const std::string after = paid_state();
        ASSERT_NE(after, before);
        ASSERT_TRUE(ap_books_check().sound()) << ap_books_check().text();

        int finished = 0, unpaid = 0;
        for (long n = 1; n <= whole.writes; ++n) {
            SCOPED_TRACE("killed after write " + std::to_string(n) + " of " + std::to_string(whole.writes));
            restore();
            ASSERT_EQ(pay(n, k.call).rc, -1);
            rebuild_flagged();
            const Report next = take_up_payment();
            ASSERT_EQ(next.rc, 0);
            const std::string what = next.what;
            const bool paid = what.empty() || what.find("paid now") != std::string::npos;
            if (!what.empty()) ++(paid ? finished : unpaid);
            EXPECT_EQ(paid_state(), paid ? after : before) << what;
            const ApBooks books = ap_books_check();
            EXPECT_TRUE(books.sound()) << books.text();
            EXPECT_STREQ(take_up_payment().what, "");
            if (HasFailure()) return;
        }
        std::printf("%s: %ld writes, %d finished, %d not paid\n", k.name, whole.writes, finished, unpaid);
        EXPECT_GT(finished, 0);
        EXPECT_GT(unpaid, 0);
        // The next case starts from this one's books.
        restore();
        ASSERT_EQ(pay(LONG_MAX, k.call).rc, 0);
    }
}

// A check line of vendor 100 taken back, killed after each of its writes:
// the line over two parts with its discount and the credit memo's line, each
// from the check unprinted (the line deleted) and printed (voided). The
// take-up finishes the give-back once or, stopped before its first entry,
// leaves the line as it was; the books are whole either way.
TEST_F(PaymentStops, ACheckLineTakenBackKilledAfterAnyWriteIsGivenBackOnceOrNotAtAll) {
    install("--capacity 20");
    setup("station " + fix.dir + " 1 --date 03/10/98");
    Seed a = invoice("A100", 60), b = invoice("A100", 40), c = invoice("C1", -25);
    a.percent = b.percent = 2;
    a.discount_date = b.discount_date = today() + 5;
    const int32_t first = seed(a);
    seed(b);
    const int32_t credit = seed(c);
    ASSERT_EQ(pay(LONG_MAX, [=](ApPayment* p) { return ap_pay_line(p, first, 68, 2); }).rc, 0);
    ASSERT_EQ(pay(LONG_MAX, [=](ApPayment* p) {
                  ApPaid out{};
                  return ap_pay_part(p, credit, &out);
              }).rc, 0);
    const std::vector<Check> paid = checks("100");
    ASSERT_EQ(paid.size(), 1u);
    ASSERT_EQ(paid[0].lines.size(), 2u);
    const int32_t check = paid[0].recno;
    auto print = [&] {
        ApOpenFiles o;
        ASSERT_EQ(db_get_data(o.checks, check), 0);
        ASSERT_EQ(fld_put_data(AE_PRINTED, "Y", o.checks), 0);
        ASSERT_EQ(db_put_data(o.checks, check), 0);
    };
    auto give_back = [&](int32_t line, long kill_after) {
        return pay(kill_after, [=](ApPayment* p) { return ap_give_back_line(p, check, line); });
    };

    const struct {
        const char* name;
        int line;
        bool printed;
    } cases[] = {
        {"the line over two parts, deleted", 0, false},
        {"the credit memo's line, deleted", 1, false},
        {"the line over two parts, voided", 0, true},
        {"the credit memo's line, voided", 1, true},
    };
    save();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        restore();
        if (k.printed) print();
        save();
        const std::string before = paid_state();
        const int32_t line = paid[0].lines[k.line].recno;
        const Report whole = give_back(line, LONG_MAX);
        ASSERT_EQ(whole.rc, 0);
        const std::string after = paid_state();
        ASSERT_NE(after, before);
        ASSERT_TRUE(ap_books_check().sound()) << ap_books_check().text();

        int finished = 0, untouched = 0;
        for (long n = 1; n <= whole.writes; ++n) {
            SCOPED_TRACE("killed after write " + std::to_string(n) + " of " + std::to_string(whole.writes));
            restore();
            ASSERT_EQ(give_back(line, n).rc, -1);
            rebuild_flagged();
            const Report next = take_up_payment();
            ASSERT_EQ(next.rc, 0);
            const std::string what = next.what;
            const bool given = what.empty() || what.find("taken back now") != std::string::npos;
            if (!what.empty()) ++(given ? finished : untouched);
            EXPECT_EQ(paid_state(), given ? after : before) << what;
            const ApBooks books = ap_books_check();
            EXPECT_TRUE(books.sound()) << books.text();
            EXPECT_STREQ(take_up_payment().what, "");
            if (HasFailure()) return;
        }
        std::printf("%s: %ld writes, %d finished, %d not taken back\n", k.name, whole.writes, finished, untouched);
        EXPECT_GT(finished, 0);
        EXPECT_GT(untouched, 0);
        if (&k == &cases[0]) {
            // Edit Checks/Vouchers started after a stop finishes the line
            // and says so before the operator types anything.
            restore();
            ASSERT_EQ(give_back(line, whole.writes - 2).rc, -1);
            rebuild_flagged();
            PtyTerm t;
            ASSERT_TRUE(start(t, 1, 9, ""));
            ASSERT_TRUE(t.wait_text("A posting was being written")) << t.screen();
            EXPECT_TRUE(t.wait_text("vendor 100, a line of check")) << t.screen();
            EXPECT_TRUE(t.wait_text("taken back now")) << t.screen();
            t.send("\r");
            EXPECT_TRUE(wait_gone(t, 22, "taken back now")) << t.screen();
            EXPECT_EQ(paid_state(), after);
            EXPECT_TRUE(ap_books_check().sound()) << ap_books_check().text();
        }
        // The next case starts from the check as paid, unprinted.
        restore();
        if (k.printed) {
            ApOpenFiles o;
            ASSERT_EQ(db_get_data(o.checks, check), 0);
            ASSERT_EQ(fld_put_data(AE_PRINTED, "N", o.checks), 0);
            ASSERT_EQ(db_put_data(o.checks, check), 0);
        }
        save();
    }
}
