// The automatic disbursement's pass over the vendors.
#include "payables/model/autopay.h"

#include <cstring>

#include "payables/model/chains.h"
#include "payables/model/reports.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"

namespace {

// Texts compared as stored: both padded with spaces to the width.
int compare_padded(const char* a, const char* b, int width) {
    // At the end of a text its pointer stays on the terminator and yields blanks, so "AB" equals
    // "AB  ". Bytes compare unsigned, so those above 127 sort after the plain letters.
    for (int i = 0; i < width; ++i) {
        const unsigned char x = *a ? static_cast<unsigned char>(*a++) : ' ';
        const unsigned char y = *b ? static_cast<unsigned char>(*b++) : ' ';
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

bool text_within(const char* from, const char* text, const char* to, int width) {
    return compare_padded(from, text, width) <= 0 && compare_padded(text, to, width) <= 0;
}

template <class T>
bool within(T from, T v, T to) {
    return from <= v && v <= to;
}

// The vendor's unprinted check of that number: its record (0 none) and total.
int find_check(const ApPayment* p, const char* number, int32_t* rec, double* total) {
    *rec = 0;
    *total = 0;
    // The walk starts from the vendor's record buffer, so the vendor must have been read before
    // the call.
    const int32_t limit = ap_chain_limit(p->f.checks);
    int32_t steps = 0;
    for (int32_t m = ap_get_link(p->f.vendors, AE_FIRST_CHECK); m > 0; ++steps) {
        // More steps than the file has room for means that the chain loops; the pass then ends
        // with an error instead of running on.
        if (steps >= limit) return db_report_error(E_DAMAGED, p->f.checks);
        int32_t n = m;
        const int e = db_data_op(&n, p->f.checks, 'G');
        if (e) return e;
        char got[AW_CHECK_NUMBER + 1] = {}, printed[AW_FLAG + 1] = {};
        fld_get_data(AE_CHECK_NUMBER, got, p->f.checks);
        fld_get_data(AE_PRINTED, printed, p->f.checks);
        // A printed check with the same number does not match, and the walk goes on behind it.
        // With no match, rec and total stay 0 and the result is still 0.
        if (printed[0] != 'Y' && compare_padded(got, number, AW_CHECK_NUMBER) == 0) {
            *rec = m;
            fld_get_data(AE_CHECK_TOTAL, total, p->f.checks);
            return 0;
        }
        m = ap_get_link(p->f.checks, AE_NEXT_CHECK);
    }
    return 0;
}

// One vendor's qualifying parts of one sign (credit memos when credits),
// counted or paid. *credit_memos tells whether the vendor has open credit
// memos at all; *paid whether anything went onto its check.
int vendor_parts(ApPayment* p, const ApAutoSelection& sel, const char* code, bool credits, bool real,
                 double* check_total, ApAutoTotals* t, bool* credit_memos, bool* paid) {
    const int32_t limit = ap_chain_limit(p->f.invoices);
    int32_t steps = 0;
    for (int32_t m = ap_get_link(p->f.vendors, AE_FIRST_INVOICE); m > 0; ++steps) {
        if (steps >= limit) return db_report_error(E_DAMAGED, p->f.invoices);
        ApPart part{};
        int e = ap_part_read(p, m, &part);
        if (e) return e;
        // The link is kept from the part as read, so the walk does not depend on what the payment
        // leaves in the record buffer.
        const int32_t next = part.next;
        const double open = ap_part_open(part);
        // Noted before the selection is tested: a credit memo outside the bounds still brings on
        // the second walk, which then passes it over.
        if (open < 0) *credit_memos = true;
        // A part with an open amount of 0 belongs to neither walk.
        if ((credits ? open < 0 : open > 0) && ap_auto_qualifies(sel, code, part)) {
            double discount = 0, payment = 0;
            bool took = false;
            if (real) {
                // The real pass leaves the amounts to ap_pay_part and takes over its result. A
                // part that it did not pay is left out of the totals.
                ApPaid out{};
                if ((e = ap_pay_part(p, m, &out)) != 0) return e;
                took = out.paid;
                discount = out.discount;
                payment = out.payment;
            } else {
                // The preview writes nothing, so it works the amounts out against a check total
                // that it keeps running itself.
                took = ap_pay_amounts(p, part, *check_total, &discount, &payment);
                if (took) {
                    // A new check counts once per vendor, and only when no unprinted check was
                    // found: three invoices paid to a vendor without one add 1 check and 3 lines.
                    if (!p->check && !*paid) ++t->checks;
                    ++t->lines;
                    // A discount needs an entry of its own beside the payment's.
                    t->entries += discount != 0 ? 2 : 1;
                    *check_total = ap_round(*check_total + payment);
                }
            }
            if (took) {
                *paid = true;
                // The open payables fall by payment and discount together: 98.00 paid with 2.00
                // discount changes them by -100.00.
                t->change = ap_round(t->change - ap_round(payment + discount));
                t->payments = ap_round(t->payments + payment);
                t->discounts = ap_round(t->discounts + discount);
            }
        }
        m = next;
    }
    return 0;
}

}  // namespace

ApPayRules ap_auto_rules(bool take_discounts) {
    return ApPayRules{.exclusive = true, .take_discounts = take_discounts, .exact_discount = true,
                      .sign_merge = true, .limit_credits = true};
}

int ap_auto_qualifies(const ApAutoSelection& sel, const char* vendor_code, const ApPart& part) {
    // Hold is tested first, so a part on hold is refused even when it is selected for payment.
    if (part.on_hold == 'Y') return 0;
    if (sel.selected_only == 'Y' && part.selected != 'Y') return 0;
    // The vendor number comes from the part itself, the vendor code from the caller, who has read
    // the vendor. All six ranges must hold.
    return text_within(sel.vendor_from, part.vendor, sel.vendor_to, AW_VENDOR) &&
           text_within(sel.code_from, vendor_code, sel.code_to, AW_VENDOR_CODE) &&
           within(sel.date_from, part.date, sel.date_to) &&
           within(sel.discount_from, part.discount_date, sel.discount_to) &&
           within(sel.due_from, part.due, sel.due_to) && within(sel.open_from, ap_part_open(part), sel.open_to);
}

int ap_auto_pass(ApPayment* p, int by_number, const ApAutoSelection& sel, bool real, ApAutoTotals* t) {
    *t = ApAutoTotals{};
    VendorRange range{};
    int e = ap_vendor_range_keys(p->f.vendors, by_number, -1, AP_ORDER_NUMERIC, sel.vendor_from, sel.vendor_to, "",
                                 "", &range);
    if (e) return e;
    char next_number[AW_CHECK_NUMBER + 1];
    // Padded to eight characters, the width find_check compares: "1001" becomes "1001" and four
    // blanks.
    text_sprintf(next_number, "%-8.8s", sel.first_check);
    for (;;) {
        const int32_t vendor = ap_vendor_range_next(&range);
        if (vendor == 0) return 0;
        if (vendor < 0) return static_cast<int>(-vendor);
        int32_t n = vendor;
        // Puts the vendor into its record buffer, from which find_check and vendor_parts take the
        // first links of their chains.
        if ((e = db_data_op(&n, p->f.vendors, 'G')) != 0) return e;
        // A vendor without invoices is left before a check is looked up, and uses up no number.
        if (ap_get_link(p->f.vendors, AE_FIRST_INVOICE) == 0) continue;
        char code[AW_VENDOR_CODE + 1] = {};
        fld_get_data(AE_VENDOR_CODE, code, p->f.vendors);

        // The vendor's unprinted check of the next number takes its payments.
        p->vendor = vendor;
        std::memcpy(p->check_number, next_number, sizeof next_number);
        double check_total = 0;
        // Sets p->check to the record found, or to 0 when the vendor has no unprinted check of
        // this number. The total starts from that check's, so earlier payments on it count.
        if ((e = find_check(p, next_number, &p->check, &check_total)) != 0) return e;
        p->check_total = check_total;

        bool credit_memos = false, paid = false;
        // Invoices go first. In the preview the same check_total runs on into the credit memo
        // walk, which therefore sees what the invoices have put on the check.
        e = vendor_parts(p, sel, code, false, real, &check_total, t, &credit_memos, &paid);
        if (!e && credit_memos) e = vendor_parts(p, sel, code, true, real, &check_total, t, &credit_memos, &paid);
        if (e) return e;
        // Every vendor paid takes a number of its own.
        if (paid) num_increment_text(next_number, AW_CHECK_NUMBER);
    }
}
