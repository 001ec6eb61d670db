// Edit Checks/Vouchers KSAP09 on a pseudo-terminal: a check deleted or
// voided gives back what it paid, part by part, with its negated journal
// entries; refusals change nothing; Change keeps a typed payee; the vendor is
// one station's at a time. The books checker after every session.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "payables/model/payables.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/dates.h"
#include "tests/support/ap_install.h"
#include "tests/support/ap_paid.h"

namespace {

const std::string UP = "\x1b[A";
const std::string MENU = "Select- Quit,Change,Delete:";
constexpr int NUMBER_ROW = 6;      // the check number
constexpr int VENDOR_ROW = 4;      // the vendor's balance and last check

int32_t day(const char* text) { return dt_parse(text); }

using Rec = ap_paid::Record;

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class EditChecks : public ApInstall {
protected:
    int32_t today = 0;

    // The installation; stations 1 and 2 work on 03/10/98.
    void prepare(const std::string& capacities = "--capacity 50") {
        install(capacities);
        setup("station " + fix.dir + " 1 --date 03/10/98");
        setup("station " + fix.dir + " 2 --date 03/10/98");
        today = day("03/10/98");
    }

    static ap_paid::Invoice a100(double amount, const std::string& debit = "6100000") {
        ap_paid::Invoice in;
        in.date = day("03/01/98");
        in.discount_date = day("03/11/98");
        in.due = day("03/31/98");
        in.percent = 2;
        in.amount = amount;
        in.debit = debit;
        return in;
    }

    // Waits for the cursor at the field of row r, column 16: the vendor
    // number (row 2) or the check number (row 6); r = 0 either.
    static bool at_field(PtyTerm& t, int r) {
        for (int i = 0; i < 500; ++i) {
            int row = -1, col = -1;
            t.cursor(&row, &col);
            if ((row == r || (r == 0 && (row == 2 || row == NUMBER_ROW))) && col == 16) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::fprintf(stderr, "the cursor is not on row %d:\n%s", r, t.screen().c_str());
        return false;
    }
    // Station on Delete (or Change) of vendor 100, the cursor at the check number.
    bool at_vendor(PtyTerm& t, int station, const std::string& choice) {
        if (!start(t, station, 9, MENU)) return false;
        t.send(choice + "\r100\r");
        return at_field(t, NUMBER_ROW);
    }
    // The check of that number taken and the take-back confirmed: done once
    // the program asks for a check number or a vendor again (unless a window
    // message waits for a key first).
    static void take_back(PtyTerm& t, const std::string& number, bool window = false) {
        t.send(number + "\r");
        ASSERT_TRUE(t.wait_row(8, number));
        t.send("\r");
        ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
        t.send("Y\r");
        ASSERT_TRUE(wait_gone(t, 22, "ARE YOU SURE"));
        if (!window) {
            ASSERT_TRUE(at_field(t, 0));
        }
    }

    struct Journal {
        std::string kind, number, description, debit, credit, state, history, job_cost;
        int32_t date;
        double amount;
    };
    std::vector<Journal> entries_after(size_t skip) {
        std::vector<Journal> out;
        const std::vector<Entry> all = journal();
        for (size_t i = skip; i < all.size(); ++i) {
            Rec r(AP_FILE_JOURNAL, all[i].recno);
            out.push_back({r.text(AE_KIND), r.text(AE_INVOICE), r.text(AE_DESCRIPTION), r.text(AE_DEBIT_ACCOUNT),
                           r.text(AE_CREDIT_ACCOUNT), r.text(AE_LEDGER_STATE), r.text(AE_IN_HISTORY),
                           r.text(AE_IN_JOB_COST), static_cast<int32_t>(r.link(AE_INVOICE_DATE)),
                           r.amount(AE_AMOUNT)});
        }
        return out;
    }
};

}  // namespace

TEST_F(EditChecks, DeletingAnUnprintedCheckGivesEverythingBack) {
    prepare();
    const int32_t part = ap_paid::invoice(a100(100));
    const int32_t check = ap_paid::check("100", "1001");
    ap_paid::pay(check, {part}, 98, 2, today);
    ASSERT_EQ(parts("100")[0].settled, 100);
    ASSERT_EQ(open_total(), 0);
    const size_t before = journal().size();
    expect_books_whole();

    PtyTerm t;
    ASSERT_TRUE(at_vendor(t, 1, "D"));
    take_back(t, "1001");
    // The only check gone: the vendor has none left.
    ASSERT_TRUE(t.wait_row(23, "no checks on file"));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, MENU));

    EXPECT_EQ(parts("100")[0].settled, 0);
    EXPECT_EQ(vendor("100").balance, 100);
    EXPECT_EQ(open_total(), 100);
    EXPECT_FALSE(Rec(AP_FILE_CHECKS, check).in_use);
    EXPECT_EQ(in_use(AP_FILE_CHECK_LINES), 0);
    {
        Rec v(AP_FILE_VENDORS, vendor("100").recno);
        EXPECT_EQ(v.link(AE_FIRST_CHECK), 0);
        EXPECT_EQ(v.link(AE_LAST_CHECK), 0);
        EXPECT_EQ(v.text(AE_LAST_CHECK_NUMBER), "voided  ");
        EXPECT_EQ(v.amount(AE_LAST_CHECK_AMOUNT), 98);
        EXPECT_EQ(v.link(AE_LAST_CHECK_DATE), today);
    }
    const std::vector<Journal> j = entries_after(before);
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0].amount, -2);
    EXPECT_EQ(j[0].credit, "4900000");
    EXPECT_EQ(j[1].amount, -98);
    EXPECT_EQ(j[1].credit, "1000000");
    for (const Journal& e : j) {
        EXPECT_EQ(e.kind, "D");
        EXPECT_EQ(e.number, "A100    ");
        EXPECT_EQ(e.description, "voided      ");
        EXPECT_EQ(e.debit, "2000000");
        EXPECT_EQ(e.date, today);
        EXPECT_EQ(e.state + e.history + e.job_cost, "NNN");
    }
    expect_books_whole();
}

// A printed check stays as a void; a line over two parts gives back part by
// part; a check in the middle of three leaves its neighbours chained.
TEST_F(EditChecks, VoidingAPrintedCheckKeepsItAndItsLines) {
    prepare();
    const int32_t p1 = ap_paid::invoice(a100(60));
    const int32_t p2 = ap_paid::invoice(a100(40, "5010000"));
    ap_paid::Invoice b = a100(30);
    b.number = "B200";
    const int32_t p3 = ap_paid::invoice(b);
    const int32_t first = ap_paid::check("100", "1000", true, day("03/02/98"));
    ap_paid::pay(first, {p3}, 10, 0, today);
    const int32_t middle = ap_paid::check("100", "1001", true, day("03/05/98"));
    ap_paid::pay(middle, {p1, p2}, 70, 0, today);   // 60 and 10
    ap_paid::pay(middle, {p3}, 19.6, 0.4, today);   // the rest of B200
    const int32_t last = ap_paid::check("100", "1002");
    ASSERT_EQ(parts("100")[1].settled, 10);
    expect_books_whole();

    PtyTerm t;
    ASSERT_TRUE(at_vendor(t, 1, "D"));
    take_back(t, "1001");
    ASSERT_TRUE(t.wait_row(VENDOR_ROW, "voided"));
    t.send(UP);   // back at the vendor
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, MENU));

    const std::vector<Part> p = parts("100");
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].settled, 0);
    EXPECT_EQ(p[1].settled, 0);
    EXPECT_EQ(p[2].settled, 10);   // what the first check paid stays paid
    EXPECT_EQ(vendor("100").balance, 120);
    EXPECT_EQ(open_total(), 120);
    {
        Rec c(AP_FILE_CHECKS, middle);
        ASSERT_TRUE(c.in_use);
        EXPECT_EQ(c.amount(AE_CHECK_TOTAL), 0);
        EXPECT_EQ(c.text(AE_CHECK_NUMBER), "1001    ");
        EXPECT_EQ(c.link(AE_NEXT_CHECK), last);
    }
    EXPECT_EQ(in_use(AP_FILE_CHECK_LINES), 3);
    for (int32_t line = 2; line <= 3; ++line) {
        Rec l(AP_FILE_CHECK_LINES, line);
        EXPECT_EQ(l.link(AE_LINE_CHECK), middle);
        EXPECT_EQ(l.text(AE_DESCRIPTION), "VOID        ");
        EXPECT_EQ(l.amount(AE_AMOUNT), 0);
        EXPECT_EQ(l.amount(AE_LINE_DISCOUNT), 0);
    }
    expect_books_whole();

    // Voided again, it has nothing to give back: no further journal entry.
    const size_t entries = journal().size();
    t.send("D\r100\r");
    take_back(t, "1001");
    ASSERT_TRUE(t.wait_row(VENDOR_ROW, "voided"));
    EXPECT_EQ(journal().size(), entries);
    EXPECT_EQ(Rec(AP_FILE_CHECKS, middle).text(AE_CHECK_NUMBER), "1001    ");
    // Deleting the check in the middle of the chain: first and last linked.
    take_back(t, "1002");
    t.send(UP);
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, MENU));
    Rec v(AP_FILE_VENDORS, vendor("100").recno);
    EXPECT_EQ(v.link(AE_FIRST_CHECK), first);
    EXPECT_EQ(v.link(AE_LAST_CHECK), middle);
    EXPECT_EQ(Rec(AP_FILE_CHECKS, middle).link(AE_NEXT_CHECK), 0);
    expect_books_whole();
}

// A line whose invoice is gone (116) and a journal without room for the
// entries (131) stop the take-back before anything is written.
TEST_F(EditChecks, RefusalsChangeNoByteOfAnyFile) {
    prepare("--capacity 50 --capacity 6=7");
    const int32_t part = ap_paid::invoice(a100(100));
    const int32_t check = ap_paid::check("100", "1001");
    const int32_t line = ap_paid::pay(check, {part}, 98, 2, today);
    // A credit memo taken with a negative discount: its line needs two
    // entries as well.
    ap_paid::Invoice other = a100(-50);
    other.vendor = "200";
    const int32_t part2 = ap_paid::invoice(other);
    ap_paid::pay(ap_paid::check("200", "2001"), {part2}, -49, -1, today);
    ASSERT_EQ(journal().size(), 6u);   // one free record
    {
        // The line names another invoice date than its part's.
        Rec l(AP_FILE_CHECK_LINES, line);
        const int32_t other_day = day("03/02/98");
        ASSERT_EQ(fld_put_data(AE_INVOICE_DATE, &other_day, l.slot), 0);
        int32_t n = line;
        ASSERT_EQ(db_data_op(&n, l.slot, 'P'), 0);
    }
    std::vector<std::string> before;
    const int files[] = {AP_FILE_VENDORS, AP_FILE_INVOICES, AP_FILE_CHECKS, AP_FILE_CHECK_LINES, AP_FILE_JOURNAL};
    for (int f : files) before.push_back(file_bytes(fix.data_path(f)));

    PtyTerm t;
    ASSERT_TRUE(at_vendor(t, 1, "D"));
    take_back(t, "1001");
    ASSERT_TRUE(t.wait_row(23, "An invoice the check paid is not on file"));
    t.send(UP);
    t.send("200\r");
    ASSERT_TRUE(at_field(t, NUMBER_ROW));
    take_back(t, "2001", true);
    ASSERT_TRUE(t.wait_text("KSAP0106.DAT has too few free records"));
    t.send("\r");   // the window waits for a key
    ASSERT_TRUE(wait_gone(t, 10, "too few free records"));
    t.send(UP);
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, MENU));
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(file_bytes(fix.data_path(files[i])) == before[i]) << "file " << files[i];
}

// Change: the payee typed over is kept with 61 = Y; backing out keeps the
// check as it was. The checks are found by number or shown one by one.
TEST_F(EditChecks, ChangeKeepsATypedPayee) {
    prepare();
    const int32_t part = ap_paid::invoice(a100(100));
    const int32_t c1 = ap_paid::check("100", "1001");
    ap_paid::pay(c1, {part}, 50, 0, today);
    const int32_t c2 = ap_paid::check("100", "1002");
    ap_paid::pay(c2, {part}, 50, 0, today);
    PtyTerm t;
    ASSERT_TRUE(at_vendor(t, 1, "C"));
    t.send("9999\r");
    ASSERT_TRUE(t.wait_row(23, "no check of that number"));
    // The number cleared (F7), Enter alone: the first check, N the second,
    // N the first again.
    t.key(TermKey::F7);
    t.send("\r");
    ASSERT_TRUE(t.wait_row(8, "1001"));
    t.send("N\r");
    ASSERT_TRUE(t.wait_row(8, "1002"));
    t.send("N\r");
    ASSERT_TRUE(t.wait_row(8, "1001"));
    t.send("N\r");
    ASSERT_TRUE(t.wait_row(8, "1002"));
    t.send("\r");
    // A payee typed, then backed out of: nothing changes.
    t.send("Someone Else\r");
    t.send(UP);
    t.send(UP);
    ASSERT_TRUE(t.wait_row(9, "Alder Paper Company"));
    // Typed again and confirmed: back to the menu, the vendor released.
    t.send("1002\r\rBirch Holdings Ltd\r9 Ash Row\r\r\r\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(22, MENU));
    EXPECT_TRUE(vendor("100").found);
    Rec c(AP_FILE_CHECKS, c2);
    EXPECT_EQ(c.text(AE_PAYEE_NAME), "Birch Holdings Ltd            ");
    EXPECT_EQ(c.text(AE_PAYEE_ADDRESS_1), "9 Ash Row                     ");
    EXPECT_EQ(c.text(AE_PAYEE_TYPED), "Y");
    EXPECT_EQ(c.amount(AE_CHECK_TOTAL), 50);
    Rec other(AP_FILE_CHECKS, c1);
    EXPECT_EQ(other.text(AE_PAYEE_NAME), "Alder Paper Company           ");
    EXPECT_EQ(other.text(AE_PAYEE_TYPED), "N");
    expect_books_whole();
}

TEST_F(EditChecks, OneStationAtATimeOnAVendorAndTheAccessCode) {
    prepare();
    const int32_t part = ap_paid::invoice(a100(100));
    ap_paid::pay(ap_paid::check("100", "1001"), {part}, 100, 0, today);
    PtyTerm a, b;
    ASSERT_TRUE(at_vendor(a, 1, "D"));
    ASSERT_TRUE(start(b, 2, 9, MENU));
    b.send("D\r100\r");
    ASSERT_TRUE(b.wait_row(23, "in use by another station"));
    // A leaves the vendor: it is B's.
    a.send(UP);
    ASSERT_TRUE(at_field(a, 2));
    b.send("100\r");
    ASSERT_TRUE(at_field(b, NUMBER_ROW));
    take_back(b, "1001");
    ASSERT_TRUE(b.wait_row(23, "no checks on file"));
    EXPECT_EQ(vendor("100").balance, 100);
    expect_books_whole();

    // Delete under an access code: a wrong code is refused.
    setup("company " + fix.dir + " KSAP 01 --name 'Northwind Supply' --title 'Kestrom Vardo' --programs 2 "
          "--code 102=4321");
    a.send(UP);
    ASSERT_TRUE(a.wait_row(22, MENU));
    a.send("D\r");
    ASSERT_TRUE(a.wait_row(22, "Authorization For Delete"));
    a.send("1234\r");
    ASSERT_TRUE(a.wait_text("Access refused"));
}
