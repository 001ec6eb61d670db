// The history update: journal entries copied into the vendor history.
#include "payables/model/history.h"

#include <cstring>

#include "runtime/data/btree.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"

namespace {

// The fields a history record takes from its journal entry, in this order.
constexpr int COPIED[] = {AE_VENDOR,   AE_INVOICE, AE_INVOICE_DATE, AE_INVOICE_TEXT, AE_DESCRIPTION,
                          AE_AMOUNT,   AE_KIND,    AE_WORK_ORDER,   AE_FUNCTION};

// The entry in flight, as the control record notes it.
struct Note {
    int32_t entry;   // 0: none
    char action;     // 'A' add, 'M' merge
    int32_t record;
    double amount_before;
};

int note_write(int journal, const Note& n) {
    int32_t zero = 0;
    const char action[2] = {n.entry ? n.action : ' ', '\0'};
    int e = db_access_record(AP_HEADER, &zero, journal, 'G');
    if (!e) e = fld_put(AP_HEADER, AE_HISTORY_ENTRY, &n.entry, journal);
    if (!e) e = fld_put(AP_HEADER, AE_HISTORY_ACTION, action, journal);
    if (!e) e = fld_put(AP_HEADER, AE_HISTORY_RECORD, &n.record, journal);
    if (!e) e = fld_put(AP_HEADER, AE_HISTORY_AMOUNT, &n.amount_before, journal);
    if (!e) e = db_access_record(AP_HEADER, &zero, journal, 'P');
    return e;
}

int note_read(int journal, Note* n) {
    *n = Note{};
    int32_t zero = 0;
    char action[AW_FLAG + 1] = {};
    int e = db_access_record(AP_HEADER, &zero, journal, 'G');
    if (!e) e = fld_get(AP_HEADER, AE_HISTORY_ENTRY, &n->entry, journal);
    if (!e) e = fld_get(AP_HEADER, AE_HISTORY_ACTION, action, journal);
    if (!e) e = fld_get(AP_HEADER, AE_HISTORY_RECORD, &n->record, journal);
    if (!e) e = fld_get(AP_HEADER, AE_HISTORY_AMOUNT, &n->amount_before, journal);
    n->action = action[0];
    return e;
}

// What an entry's history line is found by.
struct Entry {
    char vendor[AW_VENDOR + 1], invoice[AW_INVOICE + 1], kind[AW_FLAG + 1], state[AW_FLAG + 1];
    int32_t date;
    double amount;
};

void take_entry(int journal, Entry* e) {
    fld_get_data(AE_VENDOR, e->vendor, journal);
    fld_get_data(AE_INVOICE, e->invoice, journal);
    fld_get_data(AE_KIND, e->kind, journal);
    fld_get_data(AE_IN_HISTORY, e->state, journal);
    fld_get_data(AE_INVOICE_DATE, &e->date, journal);
    fld_get_data(AE_AMOUNT, &e->amount, journal);
}

int read_entry(const HistoryFiles& f, int32_t n, Entry* e) {
    const int rc = db_get_in_use(n, f.journal);
    if (rc == 1) return E_NOT_FOUND;
    if (!rc) take_entry(f.journal, e);
    return rc;
}

// The history record of the entry's vendor, date and invoice number with
// kind 'P' (index 09 walked from the vendor and date up): its record number
// read into the history buffer, or 0.
int32_t merge_target(const HistoryFiles& f, const Entry& e) {
    uint8_t key[AP_KEY_HISTORY] = {};
    std::memcpy(key, e.vendor, AW_VENDOR);
    be_put32(key + AW_VENDOR, static_cast<uint32_t>(e.date));
    uint8_t start[AW_VENDOR + 4];
    std::memcpy(start, key, sizeof start);
    for (;;) {
        const int32_t found = key_find(key, AP_KEY_HISTORY, 1, f.by_date);
        if (found <= 0 || std::memcmp(key, start, sizeof start) != 0) return 0;
        if (db_get_data(f.history, found) != 0) continue;
        char invoice[AW_INVOICE + 1], kind[AW_FLAG + 1];
        fld_get_data(AE_INVOICE, invoice, f.history);
        fld_get_data(AE_KIND, kind, f.history);
        if (std::memcmp(invoice, e.invoice, AW_INVOICE) == 0 && kind[0] == 'P') return found;
    }
}

// Whether the history write the note names reached the file: the added
// record in use with the entry's vendor, date, invoice, kind and amount, or
// the merged record's amount moved.
bool landed(const HistoryFiles& f, const Note& n, const Entry& e) {
    if (n.record <= 0 || db_get_in_use(n.record, f.history) != 0) return false;
    if (n.action == 'M') return ap_get_amount(f.history, AE_AMOUNT) != n.amount_before;
    Entry h{};
    fld_get_data(AE_VENDOR, h.vendor, f.history);
    fld_get_data(AE_INVOICE, h.invoice, f.history);
    fld_get_data(AE_KIND, h.kind, f.history);
    fld_get_data(AE_INVOICE_DATE, &h.date, f.history);
    return std::strcmp(h.vendor, e.vendor) == 0 && std::strcmp(h.invoice, e.invoice) == 0 &&
           h.kind[0] == e.kind[0] && h.date == e.date && ap_round(ap_get_amount(f.history, AE_AMOUNT)) == ap_round(e.amount);
}

// Marks entry n (read again: the note shares its buffer) in history.
int mark(const HistoryFiles& f, int32_t n) {
    int e = db_get_data(f.journal, n);
    if (!e) e = fld_put_data(AE_IN_HISTORY, "Y", f.journal);
    if (!e) e = db_put_data(f.journal, n);
    return e;
}

// The entry a stopped run had in flight: marked when its history write had
// been done; the note cleared either way.
int finish_stopped_entry(const HistoryFiles& f, HistoryResult* result) {
    Note n;
    if (int e = note_read(f.journal, &n)) return e;
    if (n.entry == 0) return 0;
    result->resumed = true;
    result->in_flight = n.entry;
    Entry e{};
    if (read_entry(f, n.entry, &e) == 0 && e.state[0] != 'Y' && landed(f, n, e)) {
        if (int rc = mark(f, n.entry)) return rc;
    }
    return note_write(f.journal, Note{});
}

bool wanted(const Entry& e, const HistoryRange& r) {
    return e.state[0] != 'Y' && e.date >= r.from && e.date <= r.to && std::strcmp(e.vendor, r.from_vendor) >= 0 &&
           std::strcmp(e.vendor, r.to_vendor) <= 0;
}

// One entry copied: noted, written, marked. 0 or the error; a failed write
// that left nothing behind clears the note again.
int copy_entry(const HistoryFiles& f, int32_t entry, const Entry& e, HistoryResult* result) {
    Note n{entry, 'A', 0, 0};
    const int32_t target = e.kind[0] == 'P' ? merge_target(f, e) : 0;
    if (target > 0) {
        n.action = 'M';
        n.record = target;
        n.amount_before = ap_get_amount(f.history, AE_AMOUNT);
    } else {
        // The record the add will take: the file is held here alone.
        DataFileHeader h{};
        int rc = db_read_header(&h, f.history);
        if (!rc && h.in_use >= h.capacity) rc = db_report_error(E_FULL, f.history);
        if (rc) return rc;
        n.record = db_find_free_record(&h, f.history);
        if (n.record < 0) return -n.record;
        lock_release(n.record, f.history);
    }
    if (int rc = note_write(f.journal, n)) return rc;
    int rc = db_get_data(f.journal, entry);
    if (!rc) {
        if (target > 0) {
            rc = db_get_data(f.history, target);
            if (!rc) rc = ap_history_merge(f, target);
        } else {
            int32_t added = 0;
            rc = ap_history_add(f, &added);
            if (!rc && added != n.record) {
                n.record = added;
                rc = note_write(f.journal, n);
            }
        }
    }
    if (rc) {
        if (!landed(f, n, e)) note_write(f.journal, Note{});
        return rc;
    }
    ++(target > 0 ? result->merged : result->added);
    return mark(f, entry);
}

}  // namespace

int ap_history_add(const HistoryFiles& f, int32_t* recno) {
    uint8_t value[32];
    fld_clear_group(AP_DATA, f.history);
    for (int element : COPIED) {
        int e = fld_get_data(element, value, f.journal);
        if (!e) e = fld_put_data(element, value, f.history);
        if (e) return e;
    }
    *recno = 0;
    return db_data_op(recno, f.history, 'A');
}

int ap_history_merge(const HistoryFiles& f, int32_t hist) {
    double amount = 0;
    fld_get_data(AE_AMOUNT, &amount, f.journal);
    const double sum = ap_round(ap_get_amount(f.history, AE_AMOUNT) + amount);
    int e = fld_put_data(AE_AMOUNT, &sum, f.history);
    if (!e) e = db_put_data(f.history, hist);
    return e;
}

int ap_history_in_flight(int journal, int32_t* entry) {
    Note n;
    const int e = note_read(journal, &n);
    *entry = n.entry;
    return e;
}

int ap_history_finish(const HistoryFiles& f, HistoryResult* result) { return finish_stopped_entry(f, result); }

int ap_history_update(const HistoryFiles& f, const HistoryRange& range, HistoryResult* result) {
    *result = HistoryResult{};
    if (int e = ap_history_finish(f, result)) return e;
    DataFileHeader h{};
    if (int e = db_read_header(&h, f.journal)) return e;
    for (int32_t n = 1; n <= h.highest; ++n) {
        Entry e{};
        if (read_entry(f, n, &e) != 0 || !wanted(e, range)) continue;
        if (int rc = copy_entry(f, n, e, result)) return rc;
    }
    // The note names the last entry copied until the run has ended.
    return result->added + result->merged > 0 ? note_write(f.journal, Note{}) : 0;
}
