// The payables installation of the payment tests.
#include "tests/support/ap_pay.h"

#include <cstring>

#include "payables/model/payables.h"
#include "payables/model/payments.h"
#include "runtime/data/btree.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "tests/support/ap_books.h"

namespace {

// The buffer holds 63 characters and a terminator, so this serves only text elements that fit in
// 64 bytes.
std::string text_of(int slot, int element) {
    char t[64] = {};
    fld_get_data(element, t, slot);
    return t;
}

// The record number is copied because the call takes a pointer to it. A failed assertion leaves
// only this helper: the caller goes on with whatever the slot's buffer holds.
void read(int slot, int32_t rec) {
    int32_t n = rec;
    ASSERT_EQ(db_data_op(&n, slot, 'G'), 0) << rec;
}

}  // namespace

// The entry with file number 0 ends the list. The last two files are opened with no place for a
// slot, since nothing here addresses them directly. The result is checked with EXPECT because
// ASSERT returns from its function, which a constructor does not allow.
ApOpenFiles::ApOpenFiles() {
    FileRequest list[] = {
        {-AP_FILE_VENDORS, 0, 0, &vendors},     {-AP_FILE_BY_NUMBER, 0, 0, &by_number},
        {-AP_FILE_INVOICES, 0, 0, &invoices},   {-AP_FILE_CHECKS, 0, 0, &checks},
        {-AP_FILE_CHECK_LINES, 0, 0, &lines},   {-AP_FILE_JOURNAL, 0, 0, &journal},
        {-AP_FILE_INVOICE_KEYS, 0, 0, nullptr}, {-AP_FILE_CHECKS_BY_VENDOR, 0, 0, nullptr},
        {0, 0, 0, nullptr},
    };
    EXPECT_EQ(db_open_files("KSAP", "01", list), 0);
}

// This closes every slot of the process, releases all locks and resets the heap, not just what
// this object opened. Two objects alive at once would therefore lose their files when the first
// one ends.
ApOpenFiles::~ApOpenFiles() { DataFix::close_all(); }

// The number is padded with blanks to the fixed key width before the lookup: "100" becomes "100"
// and three blanks, and anything past six characters is cut. The width in the format has to agree
// with AW_VENDOR, which sizes the buffer and the copy.
int32_t ApOpenFiles::vendor(const std::string& number) {
    uint8_t key[AP_KEY_BY_NUMBER] = {};
    char padded[AW_VENDOR + 1];
    text_sprintf(padded, "%-6.6s", number.c_str());
    std::memcpy(key, padded, AW_VENDOR);
    const int32_t rec = key_find(key, AW_VENDOR, 0, by_number);
    int32_t n = rec;
    return rec > 0 && db_data_op(&n, vendors, 'g') == 0 ? rec : 0;
}

// The payment gets only the slot numbers, so this object must outlive every use of the payment.
ApPayment ApOpenFiles::payment(const ApPayRules& rules) const {
    ApPayment p{};
    p.f = ApPayFiles{vendors, invoices, checks, lines, journal};
    p.rules = rules;
    p.run_date = ApPayInstall::today();
    text_sprintf(p.cash_account, "1000000");
    text_sprintf(p.discount_account, "4900000");
    return p;
}

int32_t ApPayInstall::today() { return dt_parse("03/10/98"); }

int32_t ApPayInstall::seed(Seed s) {
    // The seed is passed by value, so filling in the date does not change the caller's copy.
    if (s.date == 0) s.date = today();
    return ap_paid::invoice(s);
}

// Only fills a description. Nothing reaches the files until it is handed to seed().
ApPayInstall::Seed ApPayInstall::invoice(const std::string& number, double amount, const std::string& vendor,
                                         double percent, int32_t discount_date) {
    Seed s;
    s.vendor = vendor;
    s.number = number;
    s.amount = amount;
    s.percent = percent;
    s.discount_date = discount_date;
    return s;
}

int32_t ApPayInstall::seed_check(const std::string& vendor, const std::string& number, bool printed) {
    return ap_paid::check(vendor, number, printed);
}

// Opens the files for this call alone and closes them on return, so a test must not hold its own
// ApOpenFiles across it. An unknown vendor gives an empty list.
std::vector<ApPayInstall::Check> ApPayInstall::checks(const std::string& vendor) {
    std::vector<Check> out;
    ApOpenFiles o;
    if (o.vendor(vendor) == 0) return out;
    // The limits of 100 checks and 200 lines for a check end the walk if a damaged chain runs in a
    // circle.
    for (int32_t c = ap_get_link(o.vendors, AE_FIRST_CHECK); c > 0 && out.size() < 100;) {
        read(o.checks, c);
        Check k;
        k.recno = c;
        k.number = text_of(o.checks, AE_CHECK_NUMBER);
        k.payee = text_of(o.checks, AE_PAYEE_NAME);
        k.typed = text_of(o.checks, AE_PAYEE_TYPED);
        k.printed = text_of(o.checks, AE_PRINTED);
        fld_get_data(AE_CHECK_TOTAL, &k.total, o.checks);
        const int32_t next = ap_get_link(o.checks, AE_NEXT_CHECK);
        for (int32_t l = ap_get_link(o.checks, AE_FIRST_LINE); l > 0 && k.lines.size() < 200;) {
            read(o.lines, l);
            Line line;
            line.recno = l;
            line.number = text_of(o.lines, AE_INVOICE);
            line.description = text_of(o.lines, AE_DESCRIPTION);
            fld_get_data(AE_AMOUNT, &line.amount, o.lines);
            fld_get_data(AE_LINE_DISCOUNT, &line.discount, o.lines);
            k.lines.push_back(line);
            l = ap_get_link(o.lines, AE_NEXT_LINE);
        }
        out.push_back(k);
        c = next;
    }
    return out;
}

std::vector<ApPayInstall::Disbursement> ApPayInstall::entries() {
    std::vector<Disbursement> out;
    ApOpenFiles o;
    DataFileHeader h{};
    db_read_header(&h, o.journal);
    // Record numbers start at 1 and freed records stay below the highest one, so each number is
    // tested for use before it is read.
    for (int32_t r = 1; r <= h.highest; ++r) {
        if (db_is_free(r, o.journal) != E_IN_USE) continue;
        read(o.journal, r);
        Disbursement d;
        d.kind = text_of(o.journal, AE_KIND);
        d.number = text_of(o.journal, AE_INVOICE);
        d.description = text_of(o.journal, AE_DESCRIPTION);
        d.debit = text_of(o.journal, AE_DEBIT_ACCOUNT);
        d.credit = text_of(o.journal, AE_CREDIT_ACCOUNT);
        fld_get_data(AE_INVOICE_DATE, &d.date, o.journal);
        fld_get_data(AE_AMOUNT, &d.amount, o.journal);
        out.push_back(d);
    }
    return out;
}

// The books are checked first through the model, then each data file by a set-up command of its
// own, so one failing check does not keep the others from running.
void ApPayInstall::expect_paid_books_whole() {
    const ApBooks books = ap_books_check();
    EXPECT_TRUE(books.sound()) << books.text();
    for (int f : {AP_FILE_VENDORS, AP_FILE_INVOICES, AP_FILE_CHECKS, AP_FILE_CHECK_LINES, AP_FILE_JOURNAL})
        setup("check " + fix.dir + " KSAP 01 " + std::to_string(f));
}
