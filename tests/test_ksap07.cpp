// Disbursements KSAP07 on a pseudo-terminal as operators meet it: Post's list
// of open invoices and its pages, one line paid with a discount and an amount
// of the operator's choosing, pay all, the check a payment goes onto, Single
// Check, the room a payment needs, and two stations at once. The books
// checker after every session that changes money.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "payables/model/payables.h"
#include "runtime/frame/numtext.h"
#include "tests/support/ap_pay.h"

namespace {

const std::string UP = "\x1b[A";
const std::string MENU = "Select- Quit,Post,Single Check,Turn Sure";
constexpr int LIST_ROW = 7;   // screen row of line 1

class Disbursements : public ApPayInstall {
protected:
    // The installation with the working date of stations 1 and 2.
    void install_at_today(const std::string& capacities = "--capacity 50") {
        install(capacities);
        for (int s : {1, 2}) setup("station " + fix.dir + " " + std::to_string(s) + " --date 03/10/98");
    }
    // Waits for the cursor at row r, column c.
    static bool at(PtyTerm& t, int r, int c) {
        for (int i = 0; i < 500; ++i) {
            int row = -1, col = -1;
            t.cursor(&row, &col);
            if (row == r && col == c) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::fprintf(stderr, "the cursor is not at %d,%d:\n%s", r, c, t.screen().c_str());
        return false;
    }
    static bool at_choice(PtyTerm& t) { return at(t, 17, 51); }
    static bool at_vendor(PtyTerm& t) { return at(t, 2, 16); }

    // Station on Post of the vendor, the cash account kept and the check
    // number typed: at the choice of what to pay.
    bool post_to(PtyTerm& t, int station, const std::string& vendor, const std::string& check = "1001") {
        if (!start(t, station, 7, MENU)) return false;
        t.send("P\r");
        if (!at_vendor(t)) return false;
        t.send(vendor + "\r");
        if (!at(t, 4, 16)) return false;
        t.send("\r" + check + "\r");
        return at_choice(t);
    }
    // Pays line n: the percent, discount and payment as given (empty keeps
    // what is offered), the discount account kept, the payment confirmed.
    static void pay(PtyTerm& t, int n, const std::string& percent, const std::string& discount,
                    const std::string& payment) {
        t.send(std::to_string(n) + "\r");
        t.send(percent + "\r" + discount + "\r\r");
        t.send(payment + "\r");
    }
    static bool confirm(PtyTerm& t) {
        if (!t.wait_row(22, "ARE YOU SURE")) return false;
        t.send("Y\r");
        return at_choice(t);
    }
    // Another station writes n journal entries (of nothing) for vendor 100.
    static void take_journal_records(int n) {
        ApOpenFiles o;
        ApPayment p = o.payment(ApPayRules{});
        ApPart part{};
        text_sprintf(part.vendor, "100");
        text_sprintf(part.number, "ELSE");
        for (int i = 0; i < n; ++i) {
            int32_t rec = 0;
            ASSERT_EQ(ap_journal_add_disbursement(&p, part, "1000000", 0, "elsewhere", &rec), 0);
        }
    }
    // The open amount shown on line n of the list.
    static std::string line(PtyTerm& t, int n) { return t.row(LIST_ROW + n - 1); }

};

}  // namespace

TEST_F(Disbursements, OneLineAtATime) {
    install_at_today();
    Seed a = invoice("A100", 60), b = invoice("A100", 40);
    b.debit = "5000000";
    seed(a);
    seed(b);
    seed(invoice("B1", 100, "100", 2, today()));       // discount date on the run date
    seed(invoice("B2", 100, "100", 2, today() - 1));   // passed a day ago
    seed(invoice("C1", -25));
    PtyTerm t;
    ASSERT_TRUE(post_to(t, 1, "100"));
    // The parts of A100 on one line of 100.00.
    EXPECT_NE(line(t, 1).find("A100     03/10/98"), std::string::npos) << t.screen();
    EXPECT_NE(line(t, 1).find("100.00         100.00"), std::string::npos) << t.screen();
    EXPECT_NE(line(t, 4).find("C1"), std::string::npos) << t.screen();

    // 70.00 of it without a discount: the first part settled, 10.00 of the second.
    pay(t, 1, "0", "", "70");
    ASSERT_TRUE(confirm(t));
    // Listed from the part still open.
    EXPECT_NE(line(t, 1).find("30.00          40.00"), std::string::npos) << t.screen();

    // 2 % offered while the discount date is the run date: 2.00 and 98.00.
    t.send("2\r");
    ASSERT_TRUE(at(t, 18, 12));
    EXPECT_NE(t.row(18).find("2.00"), std::string::npos) << t.screen();
    t.send("\r");
    ASSERT_TRUE(at(t, 18, 37));
    EXPECT_NE(t.row(18).find("2.00"), std::string::npos) << t.screen();
    // A discount beyond the open amount is refused.
    t.send("150\r\r");
    ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
    ASSERT_TRUE(at(t, 18, 37));
    t.send("2\r\r");
    ASSERT_TRUE(at(t, 19, 37));
    EXPECT_NE(t.row(19).find("98.00"), std::string::npos) << t.screen();
    t.send("\r");
    ASSERT_TRUE(confirm(t));

    // A day after its discount date the percent is 0.
    t.send("2\r");
    ASSERT_TRUE(at(t, 18, 12));
    EXPECT_NE(t.row(18).find("0.00"), std::string::npos) << t.screen();
    t.send(UP);   // not paid
    ASSERT_TRUE(at_choice(t));

    // The credit memo takes -25.00, down to 0; more is refused.
    pay(t, 3, "", "", "-26");
    ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
    ASSERT_TRUE(at(t, 19, 37));
    t.send("-25\r");
    ASSERT_TRUE(confirm(t));
    EXPECT_EQ(line(t, 3).find("C1"), std::string::npos) << t.screen();
    t.send("V\r");
    ASSERT_TRUE(at_vendor(t));
    EXPECT_TRUE(vendor("100").found);   // released

    const std::vector<Part> p = parts("100");
    EXPECT_EQ(p[0].settled, 60);
    EXPECT_EQ(p[1].settled, 10);
    EXPECT_EQ(p[2].settled, 100);
    EXPECT_EQ(p[3].settled, 0);
    EXPECT_EQ(p[4].settled, -25);
    const std::vector<Check> c = checks("100");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].number, "1001    ");
    ASSERT_EQ(c[0].lines.size(), 3u);
    EXPECT_EQ(c[0].lines[0].amount, 70);
    EXPECT_EQ(c[0].lines[1].amount, 100);
    EXPECT_EQ(c[0].lines[1].discount, 2);
    EXPECT_EQ(c[0].lines[2].amount, -25);
    EXPECT_EQ(c[0].total, 70 + 98 - 25);
    // Each payment's entries: the discount, then the cash.
    const std::vector<Disbursement> j = entries();
    ASSERT_EQ(j.size(), 5u + 4u);
    EXPECT_EQ(j[5].amount, 70);
    EXPECT_EQ(j[6].description, "Discount    ");
    EXPECT_EQ(j[6].credit, "4900000");
    EXPECT_EQ(j[6].amount, 2);
    EXPECT_EQ(j[7].amount, 98);
    EXPECT_EQ(j[7].credit, "1000000");
    EXPECT_EQ(j[7].debit, "2000000");
    EXPECT_EQ(j[7].date, today());
    EXPECT_EQ(j[8].amount, -25);
    expect_paid_books_whole();
}

TEST_F(Disbursements, PagesOfNineLines) {
    install_at_today();
    for (int i = 1; i <= 11; ++i) seed(invoice("N" + std::to_string(i), i));
    PtyTerm t;
    ASSERT_TRUE(post_to(t, 1, "100"));
    EXPECT_NE(line(t, 9).find("N9 "), std::string::npos) << t.screen();
    t.send("R\r");
    ASSERT_TRUE(t.wait_row(LIST_ROW, "N10"));
    EXPECT_NE(line(t, 2).find("N11"), std::string::npos) << t.screen();
    EXPECT_EQ(line(t, 3), "3");
    t.send("R\r");
    ASSERT_TRUE(t.wait_row(LIST_ROW, "N1 "));
    // A line of another page cannot be paid.
    t.send("R\r");
    ASSERT_TRUE(t.wait_row(LIST_ROW, "N10"));
    t.send("3\r");
    ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
    t.send("V\r");
    ASSERT_TRUE(at_vendor(t));

    // Exactly nine: the next page is the first again.
    for (int i = 1; i <= 9; ++i) seed(invoice("P" + std::to_string(i), i, "200"));
    t.send("200\r\r1001\r");
    ASSERT_TRUE(at_choice(t));
    ASSERT_TRUE(t.wait_row(LIST_ROW, "P1 "));
    t.send("R\r");
    t.settle();
    EXPECT_NE(line(t, 1).find("P1 "), std::string::npos) << t.screen();
    EXPECT_NE(line(t, 9).find("P9 "), std::string::npos) << t.screen();
    // Up at the choice, then at the check number, leaves the vendor.
    t.send(UP);
    ASSERT_TRUE(at(t, 4, 40));
    t.send(UP + UP);
    ASSERT_TRUE(at_vendor(t));
    EXPECT_TRUE(vendor("200").found);
}

// Pay all over invoices and a credit memo whose discount date is ahead; a
// printed check's number starts a new check.
TEST_F(Disbursements, PayAllOntoANewCheck) {
    install_at_today();
    seed(invoice("A1", 100, "100", 2, today() + 3));
    seed(invoice("A2", 50));
    seed(invoice("C1", -20, "100", 2, today() + 3));
    Seed held = invoice("H1", 30);
    held.hold = true;
    seed(held);
    const int32_t printed = seed_check("100", "1001", true);
    PtyTerm t;
    ASSERT_TRUE(post_to(t, 1, "100"));
    t.send("A\r");
    ASSERT_TRUE(at(t, 18, 71));
    t.send("\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(at_vendor(t));
    EXPECT_TRUE(vendor("100").found);
    const std::vector<Check> c = checks("100");
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].recno, printed);
    EXPECT_EQ(c[0].total, 0);
    EXPECT_EQ(c[1].number, "1001    ");
    EXPECT_EQ(c[1].printed, "N");
    EXPECT_EQ(c[1].total, 98 + 50 - 20);
    EXPECT_EQ(vendor("100").balance, 30);   // the part on hold
    expect_paid_books_whole();
    // An Up at the vendor leaves Post.
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, MENU));
}

TEST_F(Disbursements, SingleCheck) {
    install_at_today();
    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 7, MENU));
    // One single check: the check number, the payee (kept or typed), the
    // invoice number, date kept, texts, debit account kept, the amount and
    // percent, dates kept, no work order, the discount and the payment.
    auto single = [&](const std::string& vendor, const std::string& number, const std::string& payee,
                      const std::string& amount, const std::string& percent, const std::string& payment) {
        ASSERT_TRUE(at(t, 2, 16));
        t.send(vendor + "\r");
        ASSERT_TRUE(at(t, 5, 16));
        t.send("M" + number + "\r" + payee + "\r\r\r\r\r" + number + "\r\r");
        ASSERT_TRUE(at(t, 13, 16));
        t.send("T\rSupplies\r\r" + amount + "\r" + percent + "\r\r\r");
        ASSERT_TRUE(at(t, 17, 16));
        t.send("\r\r");
        ASSERT_TRUE(at(t, 19, 16));
        t.send("\r" + payment + "\r");
    };
    auto sure = [&] {
        ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
        t.send("Y\r");
    };
    t.send("S\r");
    single("100", "S1", "", "100", "", "");
    sure();
    // A payment above what the invoice leaves is refused.
    single("100", "S2", "", "100", "0", "101");
    ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
    t.send("50\r");
    sure();
    single("200", "S3", "Harbor Trucking", "-40", "", "");
    sure();
    ASSERT_TRUE(at(t, 2, 16));
    EXPECT_TRUE(vendor("100").found);   // left when the check was written
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, MENU));

    // 100.00 at 2 %: settled at once, the balance and open total unchanged by it.
    const Vendor v = vendor("100");
    EXPECT_EQ(v.balance, 50);
    EXPECT_EQ(v.year, 200);
    EXPECT_EQ(v.month, 200);
    EXPECT_EQ(v.last_invoice_date, today());
    const std::vector<Part> p = parts("100");
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].settled, 100);
    EXPECT_EQ(p[0].credit, "2000000");
    EXPECT_EQ(p[1].settled, 50);
    EXPECT_EQ(open_total(), 50);
    const std::vector<Disbursement> j = entries();
    ASSERT_GE(j.size(), 3u);
    EXPECT_EQ(j[0].kind, "P");
    EXPECT_EQ(j[0].amount, 100);
    EXPECT_EQ(j[1].kind, "D");
    EXPECT_EQ(j[1].description, "Discount    ");
    EXPECT_EQ(j[1].amount, 2);
    EXPECT_EQ(j[2].kind, "D");
    EXPECT_EQ(j[2].credit, "1000000");
    EXPECT_EQ(j[2].amount, 98);
    std::vector<Check> c = checks("100");
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].number, "MS1     ");
    EXPECT_EQ(c[0].total, 98);
    EXPECT_EQ(c[0].typed, "N");
    EXPECT_EQ(c[1].total, 50);
    // A credit memo's check is of -40.00; the payee typed is marked so.
    c = checks("200");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].total, -40);
    EXPECT_EQ(c[0].payee, "Harbor Trucking               ");
    EXPECT_EQ(c[0].typed, "Y");
    EXPECT_EQ(vendor("200").balance, 0);
    expect_paid_books_whole();
}

// Room is counted again once the payment is confirmed: another station may
// have taken it meanwhile; then nothing is written.
TEST_F(Disbursements, RoomTakenDuringTheConfirmationWritesNothing) {
    // Two free journal records after the seed: a line needs two.
    install_at_today("--capacity 50 --capacity 6=3");
    seed(invoice("A1", 100));
    PtyTerm t;
    ASSERT_TRUE(post_to(t, 1, "100"));
    pay(t, 1, "", "", "");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    take_journal_records(2);
    t.send("Y\r");
    ASSERT_TRUE(t.wait_text("KSAP0106.DAT has fewer free records"));
    t.send("\r");
    ASSERT_TRUE(at_choice(t));
    t.send("V\r");
    ASSERT_TRUE(at_vendor(t));
    EXPECT_TRUE(checks("100").empty());
    EXPECT_EQ(parts("100")[0].settled, 0);
    EXPECT_EQ(in_use(AP_FILE_JOURNAL), 3);
    // No free journal record at all: the vendor is refused with 107.
    t.send("100\r");
    ASSERT_TRUE(t.wait_text("has too few free records left"));
    t.send("\r");
    ASSERT_TRUE(t.wait_row(22, MENU));
    EXPECT_TRUE(vendor("100").found);
    expect_paid_books_whole();
}

TEST_F(Disbursements, ASingleCheckRefusedAtItsConfirmation) {
    // Three free journal records: the purchase, the discount and the payment.
    install_at_today("--capacity 50 --capacity 6=3");
    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 7, MENU));
    t.send("S\r");
    ASSERT_TRUE(at(t, 2, 16));
    t.send("100\r");
    ASSERT_TRUE(at(t, 5, 16));
    t.send(std::string(6, '\r') + "S1\r\r\r\r\r100\r\r\r\r\r\r\r\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    take_journal_records(1);
    t.send("Y\r");
    ASSERT_TRUE(t.wait_text("KSAP0106.DAT has fewer free records"));
    t.send("\r");
    ASSERT_TRUE(at(t, 2, 16));
    EXPECT_TRUE(vendor("100").found);
    EXPECT_EQ(in_use(AP_FILE_INVOICES), 0);
    EXPECT_EQ(in_use(AP_FILE_CHECKS), 0);
    EXPECT_EQ(in_use(AP_FILE_JOURNAL), 1);
}

TEST_F(Disbursements, TwoStationsOnOneVendor) {
    install_at_today();
    seed(invoice("A1", 100));
    seed(invoice("B1", 10));
    PtyTerm a, b;
    ASSERT_TRUE(post_to(a, 1, "100"));
    // B can neither post to the vendor A pays nor write it a single check.
    ASSERT_TRUE(start(b, 2, 7, MENU));
    b.send("P\r100\r");
    ASSERT_TRUE(b.wait_row(23, "in use by another station"));
    b.send(UP);
    ASSERT_TRUE(b.wait_row(22, MENU));
    b.send("S\r");
    ASSERT_TRUE(at(b, 2, 16));
    b.send("100\r");
    ASSERT_TRUE(b.wait_row(23, "in use by another station"));
    b.send(UP);
    ASSERT_TRUE(b.wait_row(22, MENU));

    // The automatic disbursement needs the files to itself.
    PtyTerm c;
    ASSERT_TRUE(c.start(std::string(KS_BIN_DIR) + "/KSTRM.EXE", {},
                        {{"KUSER", fix.dir}, {"KFILES", std::string(KS_BUILD_DIR) + "/files/"},
                         {"KPROGS", std::string(KS_BIN_DIR) + "/"}, {"TERMNO", "3"}, {"TERM", "xterm"}},
                        fix.dir));
    ASSERT_TRUE(c.wait_text("Choose a module"));
    c.send("2\r");
    ASSERT_TRUE(c.wait_text("01 Vendors"));
    c.send("8\r");
    ASSERT_TRUE(c.wait_text("in use by another station"));
    c.send("\r");
    ASSERT_TRUE(c.wait_text("01 Vendors"));
    EXPECT_EQ(in_use(AP_FILE_CHECKS), 0);

    pay(a, 1, "", "", "");
    ASSERT_TRUE(confirm(a));
    a.send("V\r");
    ASSERT_TRUE(at_vendor(a));
    // Now B finds the invoice settled: paid once, one check line.
    b.send("P\r100\r");
    ASSERT_TRUE(at(b, 4, 16));
    EXPECT_NE(line(b, 1).find("B1"), std::string::npos) << b.screen();
    EXPECT_EQ(line(b, 2), "2");
    b.send("\r1001\r1\r\r\r\r\r");
    ASSERT_TRUE(b.wait_row(22, "ARE YOU SURE"));
    b.send("Y\r");
    ASSERT_TRUE(at_vendor(b));   // nothing is left open
    const std::vector<Check> k = checks("100");
    ASSERT_EQ(k.size(), 1u);
    ASSERT_EQ(k[0].lines.size(), 2u);
    EXPECT_EQ(k[0].lines[0].amount, 100);
    EXPECT_EQ(k[0].lines[1].amount, 10);
    EXPECT_EQ(parts("100")[0].settled, 100);
    expect_paid_books_whole();
}
