// The payables installation of the payment tests.
#include "tests/support/ap_pay.h"

#include <cstring>

#include "payables/model/chains.h"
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

std::string text_of(int slot, int element) {
    char t[64] = {};
    fld_get_data(element, t, slot);
    return t;
}

int32_t link_of(int slot, int element) {
    int32_t v = 0;
    fld_get_data(element, &v, slot);
    return v;
}

void read(int slot, int32_t rec) {
    int32_t n = rec;
    ASSERT_EQ(db_data_op(&n, slot, 'G'), 0) << rec;
}

}  // namespace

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

ApOpenFiles::~ApOpenFiles() { DataFix::close_all(); }

int32_t ApOpenFiles::vendor(const std::string& number) {
    uint8_t key[AP_KEY_BY_NUMBER] = {};
    char padded[AW_VENDOR + 1];
    text_sprintf(padded, "%-6.6s", number.c_str());
    std::memcpy(key, padded, AW_VENDOR);
    const int32_t rec = key_find(key, AW_VENDOR, 0, by_number);
    int32_t n = rec;
    return rec > 0 && db_data_op(&n, vendors, 'g') == 0 ? rec : 0;
}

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

int32_t ApPayInstall::seed(const Seed& s) {
    ApOpenFiles o;
    const int32_t v = o.vendor(s.vendor);
    EXPECT_GT(v, 0) << s.vendor;
    const int i = o.invoices;
    const int32_t date = s.date ? s.date : today();
    const int32_t none = 0;
    const double zero = 0;
    fld_clear_group(AP_DATA, i);
    fld_put_data(AE_VENDOR, s.vendor.c_str(), i);
    fld_put_data(AE_INVOICE, s.number.c_str(), i);
    fld_put_data(AE_INVOICE_DATE, &date, i);
    fld_put_data(AE_DUE_DATE, &s.due, i);
    fld_put_data(AE_DISCOUNT_DATE, &s.discount_date, i);
    fld_put_data(AE_PERCENT, &s.percent, i);
    fld_put_data(AE_DEBIT_ACCOUNT, s.debit.c_str(), i);
    fld_put_data(AE_CREDIT_ACCOUNT, s.credit.c_str(), i);
    fld_put_data(AE_AMOUNT, &s.amount, i);
    fld_put_data(AE_SETTLED, &zero, i);
    fld_put_data(AE_SELECTED, s.selected ? "Y" : "N", i);
    fld_put_data(AE_ON_HOLD, s.hold ? "Y" : "N", i);
    fld_put_data(AE_NEXT_INVOICE, &none, i);
    int32_t rec = 0;
    EXPECT_EQ(db_data_op(&rec, i, 'A'), 0);
    ApPart part{};
    ap_part_take(i, &part);
    int32_t entry = 0;
    EXPECT_EQ(ap_journal_add_purchase(o.journal, part, "", "", &entry), 0);

    ApChain chain{i, AE_NEXT_INVOICE, link_of(o.vendors, AE_FIRST_INVOICE), link_of(o.vendors, AE_LAST_INVOICE),
                  false};
    EXPECT_EQ(ap_chain_insert_by_date(&chain, rec, AE_INVOICE_DATE, date), 0);
    double balance = 0;
    fld_get_data(AE_BALANCE, &balance, o.vendors);
    balance = ap_round(balance + s.amount);
    fld_put_data(AE_BALANCE, &balance, o.vendors);
    fld_put_data(AE_FIRST_INVOICE, &chain.first, o.vendors);
    fld_put_data(AE_LAST_INVOICE, &chain.last, o.vendors);
    int32_t n = v;
    EXPECT_EQ(db_data_op(&n, o.vendors, 'P'), 0);

    int32_t zero_rec = 0;
    double open = 0;
    EXPECT_EQ(db_access_record(AP_HEADER, &zero_rec, i, 'G'), 0);
    fld_get(AP_HEADER, AE_OPEN_TOTAL, &open, i);
    open = ap_round(open + s.amount);
    fld_put(AP_HEADER, AE_OPEN_TOTAL, &open, i);
    EXPECT_EQ(db_access_record(AP_HEADER, &zero_rec, i, 'P'), 0);
    return rec;
}

int32_t ApPayInstall::seed_check(const std::string& vendor, const std::string& number, bool printed) {
    ApOpenFiles o;
    ApPayment p = o.payment(ApPayRules{});
    p.vendor = o.vendor(vendor);
    EXPECT_GT(p.vendor, 0) << vendor;
    text_sprintf(p.check_number, "%-8.8s", number.c_str());
    EXPECT_EQ(ap_check_create(&p, nullptr), 0);
    if (printed) {
        read(o.checks, p.check);
        fld_put_data(AE_PRINTED, "Y", o.checks);
        int32_t n = p.check;
        EXPECT_EQ(db_data_op(&n, o.checks, 'P'), 0);
    }
    return p.check;
}

std::vector<ApPayInstall::Check> ApPayInstall::checks(const std::string& vendor) {
    std::vector<Check> out;
    ApOpenFiles o;
    if (o.vendor(vendor) == 0) return out;
    for (int32_t c = link_of(o.vendors, AE_FIRST_CHECK); c > 0 && out.size() < 100;) {
        read(o.checks, c);
        Check k;
        k.recno = c;
        k.number = text_of(o.checks, AE_CHECK_NUMBER);
        k.payee = text_of(o.checks, AE_PAYEE_NAME);
        k.typed = text_of(o.checks, AE_PAYEE_TYPED);
        k.printed = text_of(o.checks, AE_PRINTED);
        fld_get_data(AE_CHECK_TOTAL, &k.total, o.checks);
        const int32_t next = link_of(o.checks, AE_NEXT_CHECK);
        for (int32_t l = link_of(o.checks, AE_FIRST_LINE); l > 0 && k.lines.size() < 200;) {
            read(o.lines, l);
            Line line;
            line.recno = l;
            line.number = text_of(o.lines, AE_INVOICE);
            line.description = text_of(o.lines, AE_DESCRIPTION);
            fld_get_data(AE_AMOUNT, &line.amount, o.lines);
            fld_get_data(AE_LINE_DISCOUNT, &line.discount, o.lines);
            k.lines.push_back(line);
            l = link_of(o.lines, AE_NEXT_LINE);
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

void ApPayInstall::expect_paid_books_whole() {
    const ApBooks books = ap_books_check();
    EXPECT_TRUE(books.sound()) << books.text();
    for (int f : {AP_FILE_VENDORS, AP_FILE_INVOICES, AP_FILE_CHECKS, AP_FILE_CHECK_LINES, AP_FILE_JOURNAL})
        setup("check " + fix.dir + " KSAP 01 " + std::to_string(f));
}
