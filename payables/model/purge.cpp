// Purging settled invoice parts.
#include "payables/model/purge.h"

#include <cstring>

#include "payables/model/chains.h"
#include "payables/model/payables.h"
#include "runtime/data/btree.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/errors.h"
#include "runtime/screen/msg.h"

namespace {

enum : int { W_VENDORS = 40, W_INVOICES = 41 };

int fail(int fileno, int e) {
    char file[16];
    ap_file_text(file, sizeof file, fileno);
    msg_show(fileno == AP_FILE_VENDORS ? W_VENDORS : W_INVOICES, e, file);
    return e;
}

// Whether a vendor number (6 characters as stored) lies above the to text,
// compared over the to text's length.
bool above(const char* number, const char* to) { return std::strncmp(number, to, strnlen(to, AW_VENDOR)) > 0; }

bool within(const ApPurge* p, const char* number) {
    return std::strncmp(number, p->from_vendor, AW_VENDOR) >= 0 && !above(number, p->to_vendor);
}

// The settled parts of the vendor in the vendor buffer (record v): the walk
// remembers the last part it leaves in place, which the next part's removal
// links past. 0 or the error.
int purge_vendor(const ApPurge* p, int32_t v, int32_t limit, int32_t* purged) {
    ApChain chain{p->invoices, AE_NEXT_INVOICE, ap_get_link(p->vendors, AE_FIRST_INVOICE),
                  ap_get_link(p->vendors, AE_LAST_INVOICE), true};
    int32_t kept = 0;
    for (int32_t m = chain.first, steps = 0; m > 0; ++steps) {
        if (steps >= limit) return fail(AP_FILE_INVOICES, E_DAMAGED);
        int32_t n = m;
        int e = db_data_op(&n, p->invoices, 'G');
        if (e) return fail(AP_FILE_INVOICES, e);
        const int32_t next = ap_get_link(p->invoices, AE_NEXT_INVOICE);
        const int32_t date = ap_get_link(p->invoices, AE_INVOICE_DATE);
        char vendor[AW_VENDOR + 1] = {};
        fld_get_data(AE_VENDOR, vendor, p->invoices);
        const double open = ap_round(ap_get_amount(p->invoices, AE_AMOUNT) - ap_get_amount(p->invoices, AE_SETTLED));
        if (open != 0 || date < p->from_date || date > p->to_date || !within(p, vendor)) {
            kept = m;
            m = next;
            continue;
        }
        // Out of the chain first (the owner written), then deleted: no link
        // ever leads into a free record.
        e = ap_chain_unlink(&chain, m, kept);
        if (!e) e = fld_put_data(AE_FIRST_INVOICE, &chain.first, p->vendors);
        if (!e) e = fld_put_data(AE_LAST_INVOICE, &chain.last, p->vendors);
        n = v;
        if (!e) e = db_data_op(&n, p->vendors, 'P');
        if (e) return fail(AP_FILE_VENDORS, e);
        n = m;
        if ((e = db_data_op(&n, p->invoices, 'D')) != 0) return fail(AP_FILE_INVOICES, e);
        ++*purged;
        m = next;
    }
    return 0;
}

}  // namespace

int ap_purge_settled(const ApPurge* p, int32_t* purged) {
    *purged = 0;
    DataFileHeader h{};
    if (db_read_header_wait(&h, p->invoices) != 0) return fail(AP_FILE_INVOICES, E_SHORT);
    const int32_t limit = h.capacity + 1;
    uint8_t key[AP_KEY_BY_NUMBER] = {};
    std::memcpy(key, p->from_vendor, AW_VENDOR);
    for (;;) {
        const int32_t v = key_find(key, AP_KEY_BY_NUMBER, 1, p->by_number);
        if (v == -E_NO_KEY || v == -E_SHORT) return 0;
        if (v <= 0) return fail(AP_FILE_VENDORS, v == 0 ? E_DAMAGED : -v);
        char number[AW_VENDOR + 1] = {};
        std::memcpy(number, key, AW_VENDOR);
        if (above(number, p->to_vendor)) return 0;
        int32_t n = v;
        int e = db_data_op(&n, p->vendors, 'G');
        if (e) return fail(AP_FILE_VENDORS, e);
        if ((e = purge_vendor(p, v, limit, purged)) != 0) return e;
    }
}
