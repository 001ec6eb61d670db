// Paid invoices made through the data layer for the payables program tests.
#include "tests/support/ap_paid.h"

#include <gtest/gtest.h>

#include <cstring>

#include "payables/model/chains.h"
#include "payables/model/payables.h"
#include "runtime/data/btree.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "tests/support/datafix.h"

namespace ap_paid {
namespace {

// Makes invoices, checks and payments as sets of linked records, so that vendor, check, journal
// and totals move together. invoice adds a part and its purchase entry, check adds a check without
// lines, and pay joins the two through a check line. Each part, check or line is added first to
// get its number, then appended to its owner's chain, whose ends are written back with the owner.
// Records are edited in one buffer per open file, so the order of reads and writes matters. These
// calls end with DataFix::close_all, so none is made while a Record is alive.
struct Files {
    int vendors = -1, by_number = -1, invoices = -1, checks = -1, lines = -1, journal = -1, invoice_keys = -1,
        by_vendor = -1;
};

// The files of company 01, opened for one call and closed with it.
struct Open {
    Files f;
    Open() {
        FileRequest list[] = {
            {-AP_FILE_VENDORS, 0, 0, &f.vendors},       {-AP_FILE_BY_NUMBER, 0, 0, &f.by_number},
            {-AP_FILE_INVOICES, 0, 0, &f.invoices},     {-AP_FILE_CHECKS, 0, 0, &f.checks},
            {-AP_FILE_CHECK_LINES, 0, 0, &f.lines},     {-AP_FILE_JOURNAL, 0, 0, &f.journal},
            {-AP_FILE_INVOICE_KEYS, 0, 0, &f.invoice_keys}, {-AP_FILE_CHECKS_BY_VENDOR, 0, 0, &f.by_vendor},
            {0, 0, 0, nullptr},
        };
        EXPECT_EQ(db_open_files("KSAP", "01", list), 0);
    }
    ~Open() { DataFix::close_all(); }
};

// Pads with blanks on the right and also cuts at width: at width 5, "100" becomes 100 and two
// blanks. width must stay below 64 to fit the buffer.
std::string padded(const std::string& s, int width) {
    char t[64];
    text_sprintf(t, "%-*.*s", width, width, s.c_str());
    return t;
}

void read(int slot, int32_t rec) {
    int32_t n = rec;
    EXPECT_EQ(db_data_op(&n, slot, 'G'), 0) << "record " << rec;
}
// Stores the slot's whole buffer under rec, so the buffer must still hold that record as read,
// plus the changes.
void write(int slot, int32_t rec) {
    int32_t n = rec;
    EXPECT_EQ(db_data_op(&n, slot, 'P'), 0) << "record " << rec;
}
int32_t add(int slot) {
    int32_t n = 0;
    EXPECT_EQ(db_data_op(&n, slot, 'A'), 0);
    return n;
}

// The vendor read into its buffer: its record number.
int32_t read_vendor(const Files& f, const std::string& number) {
    uint8_t key[AP_KEY_BY_NUMBER] = {};
    // The index is searched over the full field width, so a short number such as 100 needs its
    // trailing blanks to match.
    std::memcpy(key, padded(number, AW_VENDOR).c_str(), AW_VENDOR);
    const int32_t rec = key_find(key, AW_VENDOR, 0, f.by_number);
    EXPECT_GT(rec, 0) << "vendor " << number;
    if (rec > 0) read(f.vendors, rec);
    return rec;
}

void add_to(int slot, int rectype, int element, double x) {
    double v = 0;
    fld_get(rectype, element, &v, slot);
    // Only the buffer changes; the caller has to write the record. Rounding after each addition
    // keeps binary fractions from piling up in the totals.
    v = ap_round(v + x);
    fld_put(rectype, element, &v, slot);
}

void open_total_add(const Files& f, double x) {
    int32_t zero = 0;
    // The total is in the header, record 0 of the invoice file, and is read afresh so that its
    // other fields go back unchanged. A failed read ends this function alone; the caller carries
    // on.
    ASSERT_EQ(db_access_record(AP_HEADER, &zero, f.invoices, 'G'), 0);
    add_to(f.invoices, AP_HEADER, AE_OPEN_TOTAL, x);
    ASSERT_EQ(db_access_record(AP_HEADER, &zero, f.invoices, 'P'), 0);
}

void vendor_balance_add(const Files& f, const std::string& vendor, double x) {
    const int32_t v = read_vendor(f, vendor);
    add_to(f.vendors, AP_DATA, AE_BALANCE, x);
    write(f.vendors, v);
}

// A "D" entry for the part in the invoice buffer.
void disbursement(const Files& f, const char* account, double amount, const char* description, int32_t day) {
    char vendor[AW_VENDOR + 1] = {}, number[AW_INVOICE + 1] = {}, text[AW_INVOICE_TEXT + 1] = {},
         credit[AW_ACCOUNT + 1] = {};
    fld_get_data(AE_VENDOR, vendor, f.invoices);
    fld_get_data(AE_INVOICE, number, f.invoices);
    fld_get_data(AE_INVOICE_TEXT, text, f.invoices);
    fld_get_data(AE_CREDIT_ACCOUNT, credit, f.invoices);
    const int j = f.journal;
    fld_clear_group(AP_DATA, j);
    fld_put_data(AE_KIND, "D", j);
    fld_put_data(AE_VENDOR, vendor, j);
    fld_put_data(AE_INVOICE, number, j);
    // The entry carries the day of payment here, not the date of the invoice it names.
    fld_put_data(AE_INVOICE_DATE, &day, j);
    fld_put_data(AE_INVOICE_TEXT, text, j);
    fld_put_data(AE_DESCRIPTION, description, j);
    // The payment debits the account the purchase credited, which clears the payable: an invoice
    // of debit 6100000 and credit 2000000 is paid with debit 2000000 and credit 1000000.
    fld_put_data(AE_DEBIT_ACCOUNT, credit, j);
    fld_put_data(AE_CREDIT_ACCOUNT, account, j);
    fld_put_data(AE_AMOUNT, &amount, j);
    add(j);
}

}  // namespace

int32_t invoice(const Invoice& in) {
    Open o;
    const Files& f = o.f;
    const int s = f.invoices;
    fld_clear_group(AP_DATA, s);
    const int32_t none = 0;
    const double zero = 0;
    fld_put_data(AE_VENDOR, padded(in.vendor, AW_VENDOR).c_str(), s);
    fld_put_data(AE_INVOICE, in.number.c_str(), s);
    fld_put_data(AE_INVOICE_DATE, &in.date, s);
    fld_put_data(AE_DUE_DATE, &in.due, s);
    fld_put_data(AE_DISCOUNT_DATE, &in.discount_date, s);
    fld_put_data(AE_PERCENT, &in.percent, s);
    fld_put_data(AE_INVOICE_TEXT, in.text.c_str(), s);
    fld_put_data(AE_DESCRIPTION, in.description.c_str(), s);
    fld_put_data(AE_DEBIT_ACCOUNT, in.debit.c_str(), s);
    fld_put_data(AE_CREDIT_ACCOUNT, in.credit.c_str(), s);
    fld_put_data(AE_AMOUNT, &in.amount, s);
    fld_put_data(AE_SETTLED, &zero, s);
    fld_put_data(AE_SELECTED, in.selected ? "Y" : "N", s);
    fld_put_data(AE_ON_HOLD, in.hold ? "Y" : "N", s);
    fld_put_data(AE_NEXT_INVOICE, &none, s);
    const int32_t rec = add(s);

    const int j = f.journal;
    fld_clear_group(AP_DATA, j);
    fld_put_data(AE_KIND, "P", j);
    fld_put_data(AE_VENDOR, padded(in.vendor, AW_VENDOR).c_str(), j);
    fld_put_data(AE_INVOICE, in.number.c_str(), j);
    fld_put_data(AE_INVOICE_DATE, &in.date, j);
    fld_put_data(AE_DUE_DATE, &in.due, j);
    fld_put_data(AE_INVOICE_TEXT, in.text.c_str(), j);
    fld_put_data(AE_DESCRIPTION, in.description.c_str(), j);
    fld_put_data(AE_DEBIT_ACCOUNT, in.debit.c_str(), j);
    fld_put_data(AE_CREDIT_ACCOUNT, in.credit.c_str(), j);
    fld_put_data(AE_AMOUNT, &in.amount, j);
    fld_put_data(AE_DISCOUNT_DATE, &in.discount_date, j);
    fld_put_data(AE_PERCENT, &in.percent, j);
    // Work order and function are stored in the entry alone; the invoice part does not get them.
    fld_put_data(AE_WORK_ORDER, in.work_order.c_str(), j);
    fld_put_data(AE_FUNCTION, in.function.c_str(), j);
    add(j);

    const int32_t v = read_vendor(f, in.vendor);
    // chain holds copies of the vendor's two chain ends. The append can change them, so they are
    // put back into the vendor buffer before it is written. The balance goes with them; a credit
    // memo of -40.00 lowers it.
    ApChain chain{s, AE_NEXT_INVOICE, ap_get_link(f.vendors, AE_FIRST_INVOICE), ap_get_link(f.vendors, AE_LAST_INVOICE),
                  false};
    EXPECT_EQ(ap_chain_append(&chain, rec), 0);
    fld_put_data(AE_FIRST_INVOICE, &chain.first, f.vendors);
    fld_put_data(AE_LAST_INVOICE, &chain.last, f.vendors);
    add_to(f.vendors, AP_DATA, AE_BALANCE, in.amount);
    write(f.vendors, v);
    open_total_add(f, in.amount);
    return rec;
}

int32_t check(const std::string& vendor, const std::string& number, bool printed, int32_t date) {
    Open o;
    const Files& f = o.f;
    const int32_t v = read_vendor(f, vendor);
    const int c = f.checks;
    fld_clear_group(AP_DATA, c);
    char text[AW_NAME + 1];
    fld_get_data(AE_VENDOR, text, f.vendors);
    fld_put_data(AE_VENDOR, text, c);
    // Copies five neighbouring elements, which relies on the vendor's and the check's elements
    // being numbered in the same order without gaps.
    for (int e = 0; e < 5; ++e) {
        fld_get_data(AE_NAME + e, text, f.vendors);
        fld_put_data(AE_PAYEE_NAME + e, text, c);
    }
    fld_put_data(AE_CHECK_NUMBER, number.c_str(), c);
    fld_put_data(AE_PRINTED, printed ? "Y" : "N", c);
    fld_put_data(AE_PAYEE_TYPED, "N", c);
    fld_put_data(AE_CHECK_DATE, &date, c);
    // The check itself brings no journal entry and no balance change; pay adds those with each
    // line.
    const int32_t rec = add(c);
    ApChain chain{c, AE_NEXT_CHECK, ap_get_link(f.vendors, AE_FIRST_CHECK), ap_get_link(f.vendors, AE_LAST_CHECK), false};
    EXPECT_EQ(ap_chain_append(&chain, rec), 0);
    fld_put_data(AE_FIRST_CHECK, &chain.first, f.vendors);
    fld_put_data(AE_LAST_CHECK, &chain.last, f.vendors);
    write(f.vendors, v);
    return rec;
}

int32_t pay(int32_t check, const std::vector<int32_t>& parts, double payment, double discount, int32_t day,
            const std::string& cash, const std::string& discount_account) {
    Open o;
    const Files& f = o.f;
    // applied is what the invoice is relieved of, payment what the check pays out. For 490.00 with
    // a discount of 10.00, the line amount, settled amounts, vendor balance and open total move by
    // 500.00, the check total by 490.00.
    const double applied = ap_round(payment + discount);
    // The first part supplies the vendor, texts and payable account, so it must stay in the
    // invoice buffer until the line is added. An empty parts list throws here, before anything is
    // written.
    read(f.invoices, parts.at(0));
    char vendor[AW_VENDOR + 1] = {};
    fld_get_data(AE_VENDOR, vendor, f.invoices);
    if (discount != 0) disbursement(f, discount_account.c_str(), discount, "Discount", day);
    char description[AW_DESCRIPTION + 1] = {};
    fld_get_data(AE_DESCRIPTION, description, f.invoices);
    disbursement(f, cash.c_str(), payment, description, day);

    // The line, from the first part.
    const int l = f.lines;
    fld_clear_group(AP_DATA, l);
    char text[AW_DESCRIPTION + 1];
    for (int e : {AE_INVOICE, AE_INVOICE_TEXT, AE_DESCRIPTION}) {
        fld_get_data(e, text, f.invoices);
        fld_put_data(e, text, l);
    }
    int32_t date = 0;
    fld_get_data(AE_INVOICE_DATE, &date, f.invoices);
    fld_put_data(AE_INVOICE_DATE, &date, l);
    fld_get_data(AE_CREDIT_ACCOUNT, text, f.invoices);
    fld_put_data(AE_DEBIT_ACCOUNT, text, l);
    fld_put_data(AE_CREDIT_ACCOUNT, cash.c_str(), l);
    fld_put_data(AE_DISCOUNT_ACCOUNT, discount_account.c_str(), l);
    fld_put_data(AE_AMOUNT, &applied, l);
    fld_put_data(AE_LINE_DISCOUNT, &discount, l);
    fld_put_data(AE_LINE_CHECK, &check, l);
    const int32_t none = 0;
    fld_put_data(AE_NEXT_LINE, &none, l);
    const int32_t line = add(l);

    read(f.checks, check);
    ApChain chain{l, AE_NEXT_LINE, ap_get_link(f.checks, AE_FIRST_LINE), ap_get_link(f.checks, AE_LAST_LINE), false};
    EXPECT_EQ(ap_chain_append(&chain, line), 0);
    fld_put_data(AE_FIRST_LINE, &chain.first, f.checks);
    fld_put_data(AE_LAST_LINE, &chain.last, f.checks);
    add_to(f.checks, AP_DATA, AE_CHECK_TOTAL, payment);
    write(f.checks, check);

    // The applied amount spread over the parts, each up to its open amount.
    double r = applied;
    // The exact test against 0 works because r is rounded after each step. Parts left once r is 0
    // are not touched.
    for (size_t i = 0; i < parts.size() && r != 0; ++i) {
        read(f.invoices, parts[i]);
        const double open = ap_round(ap_get_amount(f.invoices, AE_AMOUNT) - ap_get_amount(f.invoices, AE_SETTLED));
        const bool last = i + 1 == parts.size();
        // The last part takes whatever remains, even beyond its open amount. Before it, 350.00
        // over parts open for 300.00 and 200.00 gives 300.00, then 50.00. For credits the
        // comparison turns round: -40.00 over -30.00 and -20.00 gives -30.00, then -10.00.
        const double take = last || (open > 0 ? r <= open : r >= open) ? r : open;
        add_to(f.invoices, AP_DATA, AE_SETTLED, take);
        r = ap_round(r - take);
        write(f.invoices, parts[i]);
    }
    open_total_add(f, -applied);
    // vendor was saved from the first part, since the invoice buffer may hold another part by now.
    // The parts must therefore all belong to one vendor.
    vendor_balance_add(f, vendor, -applied);
    return line;
}

Record::Record(int fileno, int32_t rec) {
    FileRequest req[] = {{int16_t(-fileno), 0, 0, &slot}, {0, 0, 0, nullptr}};
    EXPECT_EQ(db_open_files("KSAP", "01", req), 0);
    int32_t n = rec;
    // The order matters: the slot must be open before the record's state is asked for, and the
    // record is read only when in use. A failure at any step leaves in_use false, so callers test
    // it before using the readers below.
    in_use = slot >= 0 && db_is_free(rec, slot) == E_IN_USE && db_data_op(&n, slot, 'G') == 0;
}

Record::~Record() { DataFix::close_all(); }

std::string Record::text(int element) const {
    char t[64] = {};
    fld_get_data(element, t, slot);
    return t;
}

double Record::amount(int element) const { return ap_get_amount(slot, element); }

int32_t Record::link(int element) const { return ap_get_link(slot, element); }

}  // namespace ap_paid
