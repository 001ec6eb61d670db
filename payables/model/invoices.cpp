// Posting an invoice line into the invoice file, the journal and the vendor.
#include "payables/model/invoices.h"

#include <cstring>

#include "payables/model/chains.h"
#include "payables/model/checks.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/screen/msg.h"

namespace {

// Call site shown with the message of an open total not written.
constexpr int W_HEADER = 4;

// Parts that merge: the same invoice number, accounts and date, discount
// percent and selection, and for an ordinary invoice the same due and
// discount dates too (a credit memo has none).
bool same_block(const ApPart& a, const ApPart& b, bool credit_memo) {
    if (std::strcmp(a.number, b.number) || std::strcmp(a.debit, b.debit) || std::strcmp(a.credit, b.credit) ||
        a.date != b.date)
        return false;
    if (!credit_memo && (a.due != b.due || a.discount_date != b.discount_date)) return false;
    return a.percent == b.percent && a.selected == b.selected;
}

// Steps a chain walk may take: one more than the invoice file holds.
int32_t walk_limit(int invoices) {
    DataFileHeader h{};
    return db_read_header_wait(&h, invoices) == 0 ? h.capacity + 1 : 0;
}

// The invoice buffer filled with the part of the line, unsettled, not on
// hold, its link cleared.
int fill_part(int s, const ApPart& n) {
    const int32_t zero = 0;
    const double none = 0;
    const char selected[2] = {n.selected == 'Y' ? 'Y' : 'N', '\0'};
    fld_clear_group(AP_DATA, s);
    int e = fld_put_data(AE_VENDOR, n.vendor, s);
    if (!e) e = fld_put_data(AE_INVOICE, n.number, s);
    if (!e) e = fld_put_data(AE_INVOICE_DATE, &n.date, s);
    if (!e) e = fld_put_data(AE_DUE_DATE, &n.due, s);
    if (!e) e = fld_put_data(AE_DISCOUNT_DATE, &n.discount_date, s);
    if (!e) e = fld_put_data(AE_PERCENT, &n.percent, s);
    if (!e) e = fld_put_data(AE_INVOICE_TEXT, n.text, s);
    if (!e) e = fld_put_data(AE_DESCRIPTION, n.description, s);
    if (!e) e = fld_put_data(AE_DEBIT_ACCOUNT, n.debit, s);
    if (!e) e = fld_put_data(AE_CREDIT_ACCOUNT, n.credit, s);
    if (!e) e = fld_put_data(AE_AMOUNT, &n.amount, s);
    if (!e) e = fld_put_data(AE_SETTLED, &none, s);
    if (!e) e = fld_put_data(AE_SELECTED, selected, s);
    if (!e) e = fld_put_data(AE_ON_HOLD, "N", s);
    if (!e) e = fld_put_data(AE_NEXT_INVOICE, &zero, s);
    return e;
}

// The new part rec merged into an equal part of the vendor's chain, else
// linked in front of the first part with a later date, else at the end; the
// vendor's first and last are updated in its buffer. The part the line ended
// in (the equal part, or rec), or minus the error.
int32_t merge_or_link(const ApInvoiceFiles& f, const ApPart& n, int32_t rec) {
    ApChain chain{f.invoices, AE_NEXT_INVOICE, ap_get_link(f.vendors, AE_FIRST_INVOICE),
                  ap_get_link(f.vendors, AE_LAST_INVOICE), false};
    const bool credit_memo = n.amount < 0;
    const int32_t limit = walk_limit(f.invoices);
    int32_t prev = 0, m = chain.first;
    int e = 0;
    bool linked = false;
    for (int32_t steps = 0; m > 0; ++steps) {
        if (steps >= limit) return -db_report_error(E_DAMAGED, f.invoices);
        int32_t r = m;
        if ((e = db_data_op(&r, f.invoices, 'G')) != 0) return -e;
        ApPart part;
        ap_part_take(f.invoices, &part);
        part.amount = ap_round(part.amount);
        const int32_t next = ap_get_link(f.invoices, AE_NEXT_INVOICE);
        if (same_block(n, part, credit_memo)) {
            if ((e = ap_invoice_merge(f.invoices, m, n.amount, n.date)) != 0) return -e;
            int32_t gone = rec;
            db_data_op(&gone, f.invoices, 'D');
            return m;
        }
        if (part.date > n.date) {
            e = ap_chain_insert_before(&chain, rec, prev, m);
            linked = true;
            break;
        }
        prev = m;
        m = next;
    }
    if (!linked) e = ap_chain_append(&chain, rec);
    if (e) return -e;
    fld_put_data(AE_FIRST_INVOICE, &chain.first, f.vendors);
    fld_put_data(AE_LAST_INVOICE, &chain.last, f.vendors);
    return rec;
}

void add_to_vendor(int vendors, int element, double amount) {
    const double v = ap_round(ap_get_amount(vendors, element) + amount);
    fld_put_data(element, &v, vendors);
}

// Deletes a record added for the line again.
void take_back(int slot, int32_t rec) {
    int32_t n = rec;
    db_data_op(&n, slot, 'D');
}

}  // namespace

int ap_invoice_merge(int invoices, int32_t m, double amount, int32_t date) {
    bool taken = false;
    int e = ap_lock_wait(invoices, m, &taken);
    int32_t n = m;
    if (!e) e = db_data_op(&n, invoices, 'G');
    const double sum = ap_round(ap_get_amount(invoices, AE_AMOUNT) + amount);
    if (!e) e = fld_put_data(AE_AMOUNT, &sum, invoices);
    if (!e) e = fld_put_data(AE_INVOICE_DATE, &date, invoices);
    if (!e) e = db_data_op(&n, invoices, 'P');
    if (taken) lock_release(m, invoices);
    return e;
}

int ap_invoice_post_line(const ApInvoiceFiles& f, int32_t vendor_rec, const ApPart& line, const char* work_order,
                         const char* function, int* failed) {
    *failed = AP_POST_PART;
    ApPart n = line;
    n.amount = ap_round(n.amount);
    // The part first, then its journal entry: never an entry without its part.
    int e = fill_part(f.invoices, n);
    int32_t part = 0;
    if (!e) e = db_data_op(&part, f.invoices, 'A');
    if (e) return e;
    int32_t entry = 0;
    e = ap_journal_add_purchase(f.journal, n, work_order, function, &entry);
    if (e) {
        take_back(f.invoices, part);
        return e;
    }
    const int32_t kept = merge_or_link(f, n, part);
    if (kept < 0) {
        // Not linked: neither the part nor its entry stays.
        take_back(f.journal, entry);
        take_back(f.invoices, part);
        *failed = AP_POST_LINK;
        return -kept;
    }

    // The open total and the vendor grow by the line's own amount.
    if ((e = ap_open_total_add(f.invoices, n.amount)) != 0) {
        char name[16];
        ap_file_text(name, sizeof name, AP_FILE_INVOICES);
        msg_show(W_HEADER, e, name);
    }
    int32_t r = kept;
    db_data_op(&r, f.invoices, 'G');
    add_to_vendor(f.vendors, AE_BALANCE, n.amount);
    add_to_vendor(f.vendors, AE_PURCHASES_YEAR, n.amount);
    add_to_vendor(f.vendors, AE_PURCHASES_MONTH, n.amount);
    fld_put_data(AE_LAST_INVOICE_DATE, &n.date, f.vendors);
    int32_t v = vendor_rec;
    *failed = AP_POST_VENDOR;
    if ((e = db_data_op(&v, f.vendors, 'P')) != 0) return e;
    *failed = 0;
    return 0;
}
