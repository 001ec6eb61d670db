// System Defaults KSAP50, Purge Paid Invoices KSAP51 and Delete Invoices
// KSAP53 on a pseudo-terminal: limits and accounts checked before they are
// written; paid invoices purged from the first, the middle and the end of a
// chain; unpaid invoices deleted with their reversal in the journal and the
// totals, or refused whole when the journal is full. The books checker after
// every session that changes money.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "payables/model/payables.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/dates.h"
#include "tests/support/ap_install.h"
#include "tests/support/ap_paid.h"

namespace {

const std::string UP = "\x1b[A";

int32_t day(const char* text) { return dt_parse(text); }

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Bulk : public ApInstall {
protected:
    void prepare(const std::string& date, const std::string& capacities = "--capacity 50") {
        install(capacities);
        setup("station " + fix.dir + " 1 --date " + date);
    }
    static int32_t part(const std::string& vendor, const std::string& number, const char* date, double amount) {
        ap_paid::Invoice in;
        in.vendor = vendor;
        in.number = number;
        in.date = day(date);
        in.due = in.date + 30;
        in.amount = amount;
        return ap_paid::invoice(in);
    }
    static std::vector<std::string> numbers(const std::vector<Part>& parts) {
        std::vector<std::string> out;
        for (const Part& p : parts) out.push_back(p.number.substr(0, p.number.find(' ')));
        return out;
    }
    void set_purchases(const std::string& number, double year, double month) {
        const int32_t rec = vendor(number).recno;
        int s = -1;
        FileRequest list[] = {{-AP_FILE_VENDORS, 0, 0, &s}, {0, 0, 0, nullptr}};
        ASSERT_EQ(db_open_files("KSAP", "01", list), 0);
        int32_t n = rec;
        ASSERT_EQ(db_data_op(&n, s, 'G'), 0);
        fld_put_data(AE_PURCHASES_YEAR, &year, s);
        fld_put_data(AE_PURCHASES_MONTH, &month, s);
        ASSERT_EQ(db_data_op(&n, s, 'P'), 0);
        DataFix::close_all();
    }
    // A program that holds its files exclusively, left for the module menu.
    static void leave(PtyTerm& t) {
        t.send("Q\r");
        ASSERT_TRUE(t.wait_text("01 Vendors"));
    }
};

}  // namespace

// Limits 30, 30 refused at the second; ledger company "A-" refused, one
// without a company file refused with 66; account 1 stored as 1000000 and
// found in the ledger, 9000000 refused with 175.
TEST_F(Bulk, DefaultsCheckedBeforeTheyAreWritten) {
    prepare("03/10/98");
    const std::string menu = "Select- Quit,Change:";
    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 50, menu));
    ASSERT_TRUE(t.wait_row(5, "Northwind Supply"));
    t.send("C\r");
    ASSERT_TRUE(cursor_at(t, 3, 26));
    t.send("30\r30\r");
    ASSERT_TRUE(t.wait_row(23, "above the one before"));
    ASSERT_TRUE(cursor_at(t, 3, 39));
    t.send("45\r90\r120\r");
    ASSERT_TRUE(cursor_at(t, 5, 18));
    t.send("A-\r");
    ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
    t.send("XY\r");
    ASSERT_TRUE(t.wait_text("KSGLXYDS.DAT does not exist"));
    t.send("\r");
    ASSERT_TRUE(cursor_at(t, 5, 18));
    t.send("01\r");
    ASSERT_TRUE(cursor_at(t, 6, 18));
    t.send("1\r");
    ASSERT_TRUE(t.wait_row(6, "1000000")) << t.screen();
    ASSERT_TRUE(cursor_at(t, 7, 18));
    t.send("2\r9\r");
    ASSERT_TRUE(t.wait_row(23, "not in the ledger"));
    ASSERT_TRUE(cursor_at(t, 8, 18));
    t.send("1\r");
    ASSERT_TRUE(cursor_at(t, 10, 18));
    t.send("00\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(22, menu));
    leave(t);

    int invoices = -1, journal = -1;
    FileRequest list[] = {{-AP_FILE_INVOICES, 0, 0, &invoices}, {-AP_FILE_JOURNAL, 0, 0, &journal}, {0, 0, 0, nullptr}};
    ASSERT_EQ(db_open_files("KSAP", "01", list), 0);
    int32_t zero = 0;
    ASSERT_EQ(db_access_record(AP_HEADER, &zero, invoices, 'G'), 0);
    const int16_t want[4] = {30, 45, 90, 120};
    for (int i = 0; i < 4; ++i) {
        int16_t v = 0;
        fld_get(AP_HEADER, AE_AGING_LIMIT_1 + i, &v, invoices);
        EXPECT_EQ(v, want[i]) << "limit " << i + 1;
    }
    ApControlRecord ctl;
    ASSERT_EQ(ap_control_read(journal, &ctl), 0);
    DataFix::close_all();
    EXPECT_STREQ(ctl.ledger_company, "01");
    EXPECT_STREQ(ctl.discount_account, "1000000");
    EXPECT_STREQ(ctl.payables_account, "2000000");
    EXPECT_STREQ(ctl.cash_account, "1000000");
    EXPECT_STREQ(ctl.job_cost_company, "00");
}

// Paid invoices purged one at a time, the chain walked whole after each: the
// first, the last, then one in the middle; a balance of 0.01 stays, and so
// does a paid invoice dated after the default last date (12/31/1999). A
// vendor's only invoice leaves it without a chain. A second Purge changes
// nothing.
TEST_F(Bulk, PaidInvoicesPurgedFromEveryPlaceOfTheChain) {
    prepare("03/10/98");
    const int32_t run = day("03/05/98");
    auto paid = [&](const std::string& vendor, const std::string& number, const char* date, double amount) {
        const int32_t p = part(vendor, number, date, amount);
        ap_paid::pay(ap_paid::check(vendor, "C" + number), {p}, amount, 0, run);
    };
    paid("100", "P1", "01/05/98", 40);
    const int32_t k1 = part("100", "K1", "01/10/98", 10);
    ap_paid::pay(ap_paid::check("100", "CK1"), {k1}, 9.99, 0, run);
    paid("100", "P2", "01/15/98", 25);
    part("100", "K2", "01/20/98", 70);
    paid("100", "P3", "01/25/98", 15);
    paid("100", "P9", "02.01.05", 5);
    paid("200", "P4", "01/15/98", 12);
    expect_books_whole();

    const std::string menu = "Select- Quit,Purge:";
    auto purge = [&](const std::string& ranges) {
        PtyTerm t;
        ASSERT_TRUE(start(t, 1, 51, menu));
        t.send("P\r");
        ASSERT_TRUE(cursor_at(t, 3, 16));
        t.send(ranges);
        ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
        t.send("Y\r");
        ASSERT_TRUE(t.wait_row(22, menu));
        leave(t);
    };
    purge("100\r100\r01/05/98\r01/05/98\r");   // the first
    EXPECT_EQ(numbers(parts("100")), (std::vector<std::string>{"K1", "P2", "K2", "P3", "P9"}));
    expect_books_whole();
    purge("100\r100\r01/25/98\r01/25/98\r");   // the last of the year
    EXPECT_EQ(numbers(parts("100")), (std::vector<std::string>{"K1", "P2", "K2", "P9"}));
    expect_books_whole();
    purge("\r2\r01/15/98\r01/15/98\r");   // one in the middle, and vendor 200's only one
    EXPECT_EQ(numbers(parts("100")), (std::vector<std::string>{"K1", "K2", "P9"}));
    EXPECT_EQ(vendor("200").first_invoice, 0);
    EXPECT_EQ(vendor("200").last_invoice, 0);
    expect_books_whole();
    EXPECT_EQ(vendor("100").balance, 70.01);

    const std::string vendors = file_bytes(fix.data_path(AP_FILE_VENDORS));
    const std::string invoices = file_bytes(fix.data_path(AP_FILE_INVOICES));
    purge("\r\r\r\r");   // the defaults: nothing is left to purge up to 1999
    EXPECT_EQ(file_bytes(fix.data_path(AP_FILE_VENDORS)), vendors);
    EXPECT_EQ(file_bytes(fix.data_path(AP_FILE_INVOICES)), invoices);
    EXPECT_EQ(vendor("100").last_invoice, parts("100").back().recno);
}

// Working date 01/10/2000: the vendor's last unpaid invoice, of 12/15/1999,
// deleted: its predecessor becomes the last, the open total, balance and year
// purchases fall by its amount, the month's purchases do not (December 1999
// is before January 2000); the journal gets its negative "P" entry. One of
// this month lowers the month's purchases too.
TEST_F(Bulk, UnpaidInvoicesDeletedAndReversed) {
    prepare("01.10.00");
    const int32_t u1 = part("100", "U1", "11/20/99", 50);
    const int32_t paid = part("100", "PD", "12/01/99", 20);
    ap_paid::pay(ap_paid::check("100", "1001"), {paid}, 20, 0, day("12/20/99"));
    const int32_t u2 = part("100", "U2", "12/15/99", 80);
    set_purchases("100", 400, 100);
    const double total = open_total();
    const std::string menu = "Select- Quit,Delete:";

    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 53, menu));
    ASSERT_TRUE(t.wait_row(2, "Warning: JC is not affected by this program"));
    t.send("D\r100\r");
    ASSERT_TRUE(t.wait_row(5, "U1"));
    ASSERT_TRUE(t.wait_row(6, "U2"));   // the paid one is not listed
    t.send("2\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(wait_gone(t, 6, "U2"));
    ASSERT_TRUE(cursor_at(t, 20, 16));
    t.send(UP + UP);
    ASSERT_TRUE(t.wait_row(22, menu));

    Vendor v = vendor("100");
    EXPECT_EQ(v.last_invoice, paid);
    EXPECT_EQ(v.first_invoice, u1);
    EXPECT_EQ(v.balance, 50);
    EXPECT_EQ(v.year, 320);
    EXPECT_EQ(v.month, 100);
    EXPECT_EQ(open_total(), total - 80);
    EXPECT_FALSE(ap_paid::Record(AP_FILE_INVOICES, u2).in_use);
    const Entry last = journal().back();
    EXPECT_EQ(last.kind, "P");
    EXPECT_EQ(last.number, "U2      ");
    EXPECT_EQ(last.amount, -80);
    EXPECT_EQ(last.date, day("12/15/99"));
    EXPECT_EQ(last.due, day("12/15/99") + 30);
    expect_books_whole();

    // This month's invoice: the month's purchases fall too.
    part("100", "U3", "01.05.00", 30);
    set_purchases("100", 350, 130);
    t.send("D\r100\r");
    ASSERT_TRUE(t.wait_row(6, "U3"));
    t.send("2\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(wait_gone(t, 6, "U3"));
    t.send("1\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    // No unpaid invoice left: back to the search.
    ASSERT_TRUE(cursor_at(t, 2, 16));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, menu));
    v = vendor("100");
    EXPECT_EQ(v.year, 270);
    EXPECT_EQ(v.month, 100);
    EXPECT_EQ(v.first_invoice, paid);
    EXPECT_EQ(v.last_invoice, paid);
    EXPECT_EQ(v.balance, 0);
    expect_books_whole();
}

// The journal's last free record taken by another station while the delete
// waits for its confirmation: 31 naming the journal, nothing written; a
// journal without a free record refuses the row at once.
TEST_F(Bulk, AFullJournalRefusesTheDelete) {
    prepare("03/10/98", "--capacity 50 --capacity 6=3");
    part("100", "U1", "03/01/98", 50);
    part("100", "U2", "03/02/98", 60);
    ASSERT_EQ(in_use(AP_FILE_JOURNAL), 2);
    auto files = [&] {
        std::vector<std::string> out;
        for (int f : {AP_FILE_VENDORS, AP_FILE_INVOICES, AP_FILE_JOURNAL}) out.push_back(file_bytes(fix.data_path(f)));
        return out;
    };

    const std::string menu = "Select- Quit,Delete:";
    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 53, menu));
    t.send("D\r100\r");
    ASSERT_TRUE(t.wait_row(5, "U1"));
    t.send("1\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    {
        int j = -1;
        FileRequest list[] = {{-AP_FILE_JOURNAL, 0, 0, &j}, {0, 0, 0, nullptr}};
        ASSERT_EQ(db_open_files("KSAP", "01", list), 0);
        fld_clear_group(AP_DATA, j);
        fld_put_data(AE_KIND, "P", j);
        int32_t rec = 0;
        ASSERT_EQ(db_data_op(&rec, j, 'A'), 0);
        DataFix::close_all();
    }
    const std::vector<std::string> full = files();
    t.send("Y\r");
    ASSERT_TRUE(t.wait_text("Not enough room in KSAP0106.DAT"));
    t.send("\r");
    ASSERT_TRUE(t.wait_row(22, menu));
    EXPECT_EQ(files(), full);
    // The vendor was released: another search takes it; the journal is full.
    t.send("D\r100\r");
    ASSERT_TRUE(t.wait_row(5, "U1"));
    t.send("2\r");
    ASSERT_TRUE(t.wait_text("Not enough room in KSAP0106.DAT"));
    t.send("\r");
    ASSERT_TRUE(t.wait_row(22, menu));
    EXPECT_EQ(files(), full);
    expect_books_whole();
}
