// The payables data model: the control record, rounding and the link test.
#include "payables/model/payables.h"

#include <cctype>
#include <cstring>

#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"

namespace {

// A text of the header record; one that is no text (the zero bytes of a
// record never written) reads as empty.
int get_text(int slot, int element, char* out, int width) {
    const int r = fld_get(AP_HEADER, element, out, slot);
    if (r) return r;
    // The buffer must hold width + 1 bytes, as the fields of ApControlRecord do, since the
    // terminator goes behind the full stored width.
    out[width] = '\0';
    for (int i = 0; i < width; ++i)
        if (static_cast<unsigned char>(out[i]) < ' ' && out[i] != '\0') out[i] = ' ';
    return 0;
}

}  // namespace

int ap_control_get(int s, ApControlRecord* c) {
    // The fields are read up to the first error, so clearing first leaves that field's successors
    // empty rather than holding old bytes.
    std::memset(c, 0, sizeof *c);
    int r = get_text(s, AE_LEDGER_COMPANY, c->ledger_company, AW_COMPANY);
    if (!r) r = get_text(s, AE_DISCOUNT_ACCOUNT, c->discount_account, AW_ACCOUNT);
    if (!r) r = get_text(s, AE_PAYABLES_ACCOUNT, c->payables_account, AW_ACCOUNT);
    if (!r) r = get_text(s, AE_CASH_ACCOUNT, c->cash_account, AW_ACCOUNT);
    if (!r) r = get_text(s, AE_JOB_COST_COMPANY, c->job_cost_company, AW_COMPANY);
    return r;
}

int ap_control_read(int s, ApControlRecord* c) {
    int32_t zero = 0;
    const int r = db_access_record(AP_HEADER, &zero, s, 'G');
    if (r) {
        // After a failed read both company codes are empty, which ap_company_linked takes as no
        // link.
        std::memset(c, 0, sizeof *c);
        return r;
    }
    return ap_control_get(s, c);
}

double ap_round(double value) {
    num_round(&value, 2, 'N');
    return value == 0 ? 0 : value;   // no negative zero in the files
}

bool ap_company_linked(const char* company) {
    // The bound of 3 is enough to tell a two-character code from a longer one without scanning
    // further.
    if (!company || strnlen(company, 3) != 2 || std::strcmp(company, "00") == 0) return false;
    return std::isalnum(static_cast<unsigned char>(company[0])) && std::isalnum(static_cast<unsigned char>(company[1]));
}

int32_t ap_terms_due_date(int32_t date, int16_t n, char kind) {
    constexpr int32_t LAST_DAY = 73049;
    auto within = [](int32_t d) { return d < 1 ? 1 : d > LAST_DAY ? LAST_DAY : d; };
    // Clamping before the addition makes an unset date of 0 count as day 1, so 30 days give 31,
    // and keeps date + n far from overflow for any 16-bit n.
    date = within(date);
    if (kind != 'Y') return within(date + n);
    int year, month, day;
    dt_split(date, &year, &month, &day);
    if (++month > 12) {
        month = 1;
        ++year;
    }
    // Only a December 2099 date gets here with year 2100, which lies past the last day allowed.
    if (year > 2099) return LAST_DAY;
    // For a March date, n = 10 gives April 10, n = 31 gives May 1 (April 1 + 30), and n = 0 gives
    // March 31.
    return within(dt_first_of_month(year, month) + n - 1);
}

int32_t ap_get_link(int slot, int element) {
    int32_t v = 0;
    // An unreadable link looks like the 0 that ends a chain, so a walk that runs while the link is
    // above 0 stops there.
    return fld_get_data(element, &v, slot) == 0 ? v : 0;
}

double ap_get_amount(int slot, int element) {
    double v = 0;
    return fld_get_data(element, &v, slot) == 0 ? v : 0;
}

ApTerms ap_vendor_terms(int v, int32_t date) {
    int16_t discount_terms = 0, due_terms = 0;
    char discount_kind[AW_FLAG + 1] = {}, due_kind[AW_FLAG + 1] = {};
    ApTerms t{};
    // Read errors are ignored here: terms that stay 0 with an empty kind give the invoice date
    // itself, held within the valid range.
    fld_get_data(AE_DISCOUNT_TERMS, &discount_terms, v);
    fld_get_data(AE_DISCOUNT_KIND, discount_kind, v);
    fld_get_data(AE_DUE_TERMS, &due_terms, v);
    fld_get_data(AE_DUE_KIND, due_kind, v);
    fld_get_data(AE_PERCENT, &t.percent, v);
    t.discount_date = ap_terms_due_date(date, discount_terms, discount_kind[0]);
    t.due = ap_terms_due_date(date, due_terms, due_kind[0]);
    return t;
}

void ap_file_text(char* out, int cap, int fileno) {
    text_sprintf(out, static_cast<size_t>(cap), "KSAP%s%02d.DAT", prog_ctx.company, fileno);
}

int ap_lock_wait(int slot, int32_t rec, bool* taken) {
    *taken = false;
    const int64_t len = db_slots[slot].reclen;
    // The held test wants a byte offset and length, while lock_acquire takes the record number. A
    // record already held returns with *taken false, so a nested caller does not release the outer
    // caller's lock.
    if (lock_held_here(slot, int64_t(rec) * len, len)) return 0;
    // Only E_LOCKED is retried, with no limit on the waits; any other error ends the loop and is
    // shown.
    int e;
    while ((e = lock_acquire(rec, slot)) == E_LOCKED) db_wait();
    if (e) return db_report_error(e, slot);
    *taken = true;
    return 0;
}

int32_t ap_reserve_record(int slot) {
    DataFileHeader h{};
    const int e = db_read_header(&h, slot);
    // Callers tell the two results apart by sign, so the header error is negated.
    return e ? -e : db_find_free_record(&h, slot);
}

void ap_trim(char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
}

bool ap_text_is(int slot, int element, const char* text) {
    // Sized for a name, which with the address is the widest text field, so every AW_ width fits.
    char got[AW_NAME + 1] = {};
    return fld_get_data(element, got, slot) == 0 && std::strcmp(got, text) == 0;
}
