// The payment routines called directly: which parts make one invoice, how a
// payment spreads over them, the room a payment needs, a payment that cannot
// be written whole, and the automatic disbursement's pass over the vendors.
// The books checker after every change of money.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payables/model/autopay.h"
#include "payables/model/payables.h"
#include "payables/model/payments.h"
#include "runtime/data/fields.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "tests/support/ap_pay.h"

namespace {

const ApPayRules BY_HAND = ap_hand_rules();

ApAutoSelection all_parts(const char* first_check = "00001001") {
    ApAutoSelection s{};
    text_sprintf(s.vendor_to, "zzzzzz");
    text_sprintf(s.code_to, "zzzzzz");
    s.date_to = s.discount_to = s.due_to = 73049;
    s.open_from = 0.01;
    s.open_to = 999999999.99;
    text_sprintf(s.first_check, "%-8.8s", first_check);
    s.selected_only = 'N';
    return s;
}


class Payments : public ApPayInstall {
protected:
    void SetUp() override {
        ApPayInstall::SetUp();
        datafix_feed_keys();   // window messages wait for a key
    }
    double settled(const std::string& vendor, size_t i) { return parts(vendor).at(i).settled; }
    void numbered(const char* first, const std::vector<std::string>& numbers);
};

}  // namespace

TEST_F(Payments, PartsOfOneInvoice) {
    install();
    Seed a = invoice("A100", 60);
    a.due = 35000;
    a.discount_date = 34000;
    a.percent = 2;
    const int32_t first = seed(a);
    // Each a part of another invoice for one differing element.
    struct Case {
        const char* what;
        void (*change)(Seed&);
        bool same;
    } cases[] = {
        {"another debit account", [](Seed& s) { s.debit = "5000000"; }, true},
        {"a zero amount", [](Seed& s) { s.amount = 0; }, true},
        {"another number", [](Seed& s) { s.number = "A101"; }, false},
        {"another date", [](Seed& s) { s.date = ApPayInstall::today() + 1; }, false},
        {"another due date", [](Seed& s) { s.due = 35001; }, false},
        {"another discount date", [](Seed& s) { s.discount_date = 34001; }, false},
        {"another percent", [](Seed& s) { s.percent = 1; }, false},
        {"another credit account", [](Seed& s) { s.credit = "2100000"; }, false},
        {"on hold", [](Seed& s) { s.hold = true; }, false},
        {"of the other sign", [](Seed& s) { s.amount = -10; }, false},
    };
    std::vector<int32_t> recs;
    for (const Case& c : cases) {
        Seed b = a;
        b.amount = 40;
        c.change(b);
        recs.push_back(seed(b));
    }
    ApOpenFiles o;
    ApPayment p = o.payment(BY_HAND);
    for (size_t i = 0; i < recs.size(); ++i)
        EXPECT_EQ(ap_invoice_parts_match(&p, first, recs[i]), cases[i].same ? 1 : 0) << cases[i].what;
    // The next part of the invoice along the chain passes the others over.
    int32_t next = -1;
    ASSERT_EQ(ap_invoice_next_part(&p, recs[0], &next), 0);
    EXPECT_EQ(next, recs[1]);
    // A zero amount agrees with a credit memo of the invoice as well.
    ASSERT_EQ(ap_invoice_next_part(&p, recs[1], &next), 0);
    EXPECT_EQ(next, recs[9]);
    next = -1;
    ASSERT_EQ(ap_invoice_next_part(&p, recs[9], &next), 0);
    EXPECT_EQ(next, -1);   // none further: left unchanged
}

TEST_F(Payments, ALinePaymentSpreadsOverTheParts) {
    install();
    Seed a = invoice("A100", 60), b = invoice("A100", 40);
    b.debit = "5000000";
    const int32_t first = seed(a);
    seed(b);
    {
        ApOpenFiles o;
        ApPayment p = o.payment(BY_HAND);
        p.vendor = o.vendor("100");
        text_sprintf(p.check_number, "1001    ");
        ASSERT_EQ(ap_pay_line(&p, first, 70, 0), 0);
        // More than the parts hold is refused, and nothing is written.
        ASSERT_EQ(ap_pay_line(&p, first, 31, 0), E_INVALID);
    }
    EXPECT_EQ(settled("100", 0), 60);
    EXPECT_EQ(settled("100", 1), 10);
    const std::vector<Check> c = checks("100");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].total, 70);
    ASSERT_EQ(c[0].lines.size(), 1u);
    EXPECT_EQ(c[0].lines[0].amount, 70);
    EXPECT_EQ(vendor("100").balance, 30);
    EXPECT_EQ(open_total(), 30);
    expect_paid_books_whole();
}

TEST_F(Payments, RoomOfAPaymentCountsEveryRecordItAdds) {
    // One check, three lines and five journal records free after the seeds.
    install("--capacity 50 --capacity 4=1 --capacity 5=3 --capacity 6=10");
    Seed discounted = invoice("A1", 100);
    discounted.percent = 2;
    discounted.discount_date = today();
    seed(discounted);
    seed(invoice("A2", 50));
    Seed held = invoice("A3", 20);
    held.hold = true;
    seed(held);
    seed(invoice("A4", 30));
    seed(invoice("A5", 10));
    ApOpenFiles o;
    ApPayment p = o.payment(BY_HAND);
    p.vendor = o.vendor("100");
    // Paying all: four lines (the held part aside) is one more than free.
    EXPECT_EQ(ap_room_check(&p, 0), AP_FILE_CHECK_LINES);
    ApPayment other = p;
    other.vendor = o.vendor("200");
    ASSERT_GT(other.vendor, 0);
    text_sprintf(other.check_number, "1       ");
    ASSERT_EQ(ap_check_create(&other, nullptr), 0);   // the last free check
    o.vendor("100");
    // One line needs a check too while there is none.
    EXPECT_EQ(ap_room_check(&p, 1), AP_FILE_CHECKS);
    EXPECT_EQ(ap_room_check(&p, 0), AP_FILE_CHECKS);
    // A single check needs an invoice part as well as the rest.
    EXPECT_EQ(ap_room_check(&p, -1), AP_FILE_CHECKS);
}

// An add that fails after the room was counted (another station took the
// last records) takes back what the payment added; nothing is settled.
TEST_F(Payments, APaymentThatCannotBeWrittenWholeLeavesNothing) {
    install("--capacity 50 --capacity 6=3 --capacity 4=1");
    Seed a = invoice("A100", 100);
    a.percent = 2;
    a.discount_date = today();
    const int32_t first = seed(a);
    seed(invoice("B1", 10));
    {
        ApOpenFiles o;
        ApPayment p = o.payment(BY_HAND);
        p.vendor = o.vendor("100");
        // One journal record left: the discount entry goes in, the cash entry
        // does not.
        EXPECT_NE(ap_pay_line(&p, first, 98, 2), 0);
        EXPECT_EQ(p.check, 0);
    }
    EXPECT_EQ(in_use(AP_FILE_JOURNAL), 2);
    EXPECT_EQ(in_use(AP_FILE_CHECKS), 0);
    EXPECT_EQ(settled("100", 0), 0);
    expect_paid_books_whole();
    {
        // The journal has room for a payment without a discount, but the only
        // check record is taken: its entries are deleted again.
        ApOpenFiles o;
        ApPayment p = o.payment(BY_HAND);
        p.vendor = o.vendor("200");
        ASSERT_EQ(ap_check_create(&p, nullptr), 0);
        ApPayment q = o.payment(BY_HAND);
        q.vendor = o.vendor("100");
        EXPECT_NE(ap_pay_line(&q, first, 100, 0), 0);
        EXPECT_EQ(q.check, 0);
    }
    EXPECT_EQ(in_use(AP_FILE_JOURNAL), 2);
    EXPECT_EQ(in_use(AP_FILE_CHECK_LINES), 0);
    EXPECT_EQ(settled("100", 0), 0);
    expect_paid_books_whole();
}

TEST_F(Payments, DiscountsOfPartsPaidWhole) {
    install();
    ApOpenFiles o;
    ApPart part{};
    part.amount = 1234.57;
    part.percent = 2;
    part.discount_date = ApPayInstall::today();
    ApPayment p = o.payment(BY_HAND);
    EXPECT_EQ(ap_pay_discount(&p, part), 24.69);
    p.rules = ap_auto_rules(true);
    EXPECT_EQ(ap_pay_discount(&p, part), 24.69);
    part.discount_date = ApPayInstall::today() - 1;   // passed
    EXPECT_EQ(ap_pay_discount(&p, part), 0);
    part.discount_date = ApPayInstall::today();
    p.rules = ap_auto_rules(false);                   // not taken
    EXPECT_EQ(ap_pay_discount(&p, part), 0);
    p.rules = BY_HAND;
    part.amount = -100;                               // a credit memo takes none
    EXPECT_EQ(ap_pay_discount(&p, part), 0);
}

// Pay all on a vendor: a credit memo with its discount date ahead is paid
// whole without a discount; the parts of one invoice share a line.
TEST_F(Payments, PayAllKeepsTheBooksWithACreditMemo) {
    install();
    Seed a = invoice("A100", 60), b = invoice("A100", 40), c = invoice("C1", -25);
    a.percent = b.percent = c.percent = 2;
    a.discount_date = b.discount_date = c.discount_date = today() + 5;
    b.debit = "5000000";
    const int32_t first = seed(a);
    seed(b);
    seed(c);
    {
        ApOpenFiles o;
        ApPayment p = o.payment(BY_HAND);
        p.vendor = o.vendor("100");
        EXPECT_EQ(ap_room_check(&p, 0), 0);
        for (int32_t m : {first, first + 1, first + 2}) {
            ApPaid out{};
            ASSERT_EQ(ap_pay_part(&p, m, &out), 0);
            EXPECT_TRUE(out.paid);
        }
    }
    const std::vector<Check> k = checks("100");
    ASSERT_EQ(k.size(), 1u);
    ASSERT_EQ(k[0].lines.size(), 2u);
    EXPECT_EQ(k[0].lines[0].amount, 100);
    EXPECT_EQ(k[0].lines[0].discount, 2);
    EXPECT_EQ(k[0].lines[1].amount, -25);
    EXPECT_EQ(k[0].lines[1].discount, 0);
    EXPECT_EQ(k[0].total, 98 - 25);
    EXPECT_EQ(vendor("100").balance, 0);
    int discounts = 0;
    for (const Disbursement& d : entries()) discounts += d.description == "Discount    ";
    EXPECT_EQ(discounts, 2);
    expect_paid_books_whole();
}

// The automatic disbursement over a seeded set: invoices first, credit
// memos after them and never below zero, held parts never paid, one number
// per vendor paid, an unprinted check of the number receiving the payments.
TEST_F(Payments, AutomaticDisbursementOverSeededVendors) {
    install();
    seed(invoice("A1", 100));
    Seed early = invoice("C1", -30);
    seed(early);                           // a credit memo in front of the invoice
    seed(invoice("B1", 1234.57, "200"));
    seed(invoice("B2", -2000, "200"));        // more credit than the check holds
    seed(invoice("D1", -40, "300"));          // a vendor with credit memos only
    Seed held = invoice("E1", 70, "400");
    held.hold = true;
    held.selected = true;
    seed(held);
    seed(invoice("E2", 10, "400"));
    Seed discounted = invoice("B3", 50, "200");
    discounted.percent = 2;
    discounted.discount_date = today();
    seed(discounted);
    seed_check("400", "00001003", false);  // the number vendor 400 is given
    seed_check("200", "00001002", true);   // printed: receives nothing

    ApAutoSelection sel = all_parts();
    sel.open_from = -999999999.99;         // credit memos too
    ApAutoTotals preview{}, real{};
    {
        ApOpenFiles o;
        ApPayment p = o.payment(ap_auto_rules(true));
        ASSERT_EQ(ap_auto_pass(&p, o.by_number, sel, false, &preview), 0);
        EXPECT_EQ(in_use(AP_FILE_CHECKS), 2);   // the preview writes nothing
        ASSERT_EQ(ap_auto_pass(&p, o.by_number, sel, true, &real), 0);
    }
    EXPECT_EQ(preview.payments, real.payments);
    EXPECT_EQ(preview.discounts, real.discounts);
    EXPECT_EQ(preview.change, real.change);
    EXPECT_EQ(real.discounts, 1);

    std::vector<Check> c = checks("100");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].number, "00001001");
    EXPECT_EQ(c[0].total, 70);
    ASSERT_EQ(c[0].lines.size(), 2u);
    EXPECT_EQ(c[0].lines[0].number, "A1      ");   // the invoice first
    EXPECT_EQ(c[0].lines[1].amount, -30);

    c = checks("200");
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].total, 0);                       // the printed check
    EXPECT_EQ(c[1].number, "00001002");
    EXPECT_EQ(c[1].total, 0);                       // 1234.57 + 49.00 taken back to zero
    EXPECT_EQ(parts("200")[1].settled, -1283.57);

    EXPECT_TRUE(checks("300").empty());             // a check at zero pays no credit memo
    EXPECT_EQ(parts("300")[0].settled, 0);

    c = checks("400");
    ASSERT_EQ(c.size(), 1u);                        // the unprinted check of the number
    EXPECT_EQ(c[0].total, 10);
    EXPECT_EQ(parts("400")[0].settled, 0);          // held, though selected
    expect_paid_books_whole();
}

// Three vendors paid from a starting number: one number each.
void Payments::numbered(const char* first, const std::vector<std::string>& numbers) {
    install();
    for (const char* v : {"100", "200", "300"}) seed(invoice("A1", 10, v));
    {
        ApOpenFiles o;
        ApPayment p = o.payment(ap_auto_rules(false));
        ApAutoTotals t{};
        ASSERT_EQ(ap_auto_pass(&p, o.by_number, all_parts(first), true, &t), 0);
        EXPECT_EQ(t.payments, 30);
    }
    int i = 0;
    for (const char* v : {"100", "200", "300"}) {
        const std::vector<Check> c = checks(v);
        ASSERT_EQ(c.size(), 1u) << v;
        EXPECT_EQ(c[0].number, numbers[i++]);
    }
    expect_paid_books_whole();
}

TEST_F(Payments, EightDigitsGiveTheNextNumbers) { numbered("00001001", {"00001001", "00001002", "00001003"}); }

TEST_F(Payments, EightBlanksGiveTheSecondVendorOne) { numbered("", {"        ", "       1", "       2"}); }

TEST_F(Payments, SelectedPartsOnly) {
    install();
    Seed chosen = invoice("A1", 10), held = invoice("A2", 20), other = invoice("A3", 30);
    chosen.selected = held.selected = true;
    held.hold = true;
    seed(chosen);
    seed(held);
    seed(other);
    ApAutoSelection sel = all_parts();
    sel.selected_only = 'Y';
    {
        ApOpenFiles o;
        ApPayment p = o.payment(ap_auto_rules(true));
        ApAutoTotals t{};
        ASSERT_EQ(ap_auto_pass(&p, o.by_number, sel, true, &t), 0);
        EXPECT_EQ(t.payments, 10);
    }
    const std::vector<Part> p = parts("100");
    EXPECT_EQ(p[0].settled, 10);
    EXPECT_EQ(p[1].settled, 0);
    EXPECT_EQ(p[2].settled, 0);
    expect_paid_books_whole();
}
