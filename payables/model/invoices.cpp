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

// Parts that merge are found before anything is written: the equal part of
// the vendor's chain (its record and amount), 0 none, or minus the error.
int32_t find_equal(const ApInvoiceFiles& f, const ApPart& n, double* amount) {
    const bool credit_memo = n.amount < 0;
    const int32_t limit = walk_limit(f.invoices);
    int32_t m = ap_get_link(f.vendors, AE_FIRST_INVOICE);
    for (int32_t steps = 0; m > 0; ++steps) {
        if (steps >= limit) return -db_report_error(E_DAMAGED, f.invoices);
        const int e = db_get_data(f.invoices, m);
        if (e) return -e;
        ApPart part;
        ap_part_take(f.invoices, &part);
        part.amount = ap_round(part.amount);
        if (same_block(n, part, credit_memo)) {
            *amount = part.amount;
            return m;
        }
        if (part.date > n.date) return 0;
        m = part.next;
    }
    return 0;
}

// Links part rec into the vendor's chain in front of the first part with a
// later date, else at the end, unless it is linked already (a posting that
// stopped after its link); the vendor's first and last in its buffer follow.
// 0 or the error.
int link_part(const ApInvoiceFiles& f, int32_t rec, int32_t date) {
    ApChain chain{f.invoices, AE_NEXT_INVOICE, ap_get_link(f.vendors, AE_FIRST_INVOICE),
                  ap_get_link(f.vendors, AE_LAST_INVOICE), false};
    const int32_t limit = walk_limit(f.invoices);
    int32_t prev = 0, before = 0, end = 0;
    bool linked = false;
    for (int32_t m = chain.first, steps = 0; m > 0; ++steps) {
        if (steps >= limit) return db_report_error(E_DAMAGED, f.invoices);
        const int e = db_get_data(f.invoices, m);
        if (e) return e;
        if (m == rec) linked = true;
        else if (!linked && !before && ap_get_link(f.invoices, AE_INVOICE_DATE) > date) before = m;
        else if (!before) prev = m;
        end = m;
        m = ap_get_link(f.invoices, AE_NEXT_INVOICE);
    }
    int e = 0;
    if (linked) chain.last = end;   // appended, the vendor not written yet
    else if (before) e = ap_chain_insert_before(&chain, rec, prev, before);
    else e = ap_chain_append(&chain, rec);
    if (e) return e;
    fld_put_data(AE_FIRST_INVOICE, &chain.first, f.vendors);
    fld_put_data(AE_LAST_INVOICE, &chain.last, f.vendors);
    return 0;
}

void add_to_vendor(int vendors, int element, double amount) {
    const double v = ap_round(ap_get_amount(vendors, element) + amount);
    fld_put_data(element, &v, vendors);
}

// ---- the note of the line being posted (record 0 of file 03)
//
// One line is posted at a time: the note is taken under record 0's lock
// when it is empty, and cleared in the write that adds the line to the open
// total. The station that posts holds the line's vendor throughout, so a
// note whose vendor nobody holds was left by a station that stopped: the
// next posting (or the start of Invoices) carries it out from the note.

struct Note {
    int32_t vendor, part, entry, merge;
    double merged, amount, purchases;
    char work_order[AW_WORK_ORDER + 1], function[AW_FUNCTION + 1];
};

int header(int s, char op) {
    int32_t zero = 0;
    return db_access_record(AP_HEADER, &zero, s, op);
}

// The note as record 0 holds it; the invoice buffer then holds the header.
int read_note(int s, Note* n) {
    *n = Note{};
    int e = header(s, 'G');
    if (!e) e = fld_get(AP_HEADER, AE_POST_VENDOR, &n->vendor, s);
    int32_t part = 0;
    if (!e) e = fld_get(AP_HEADER, AE_POST_PART, &part, s);
    if (!e) e = fld_get(AP_HEADER, AE_POST_ENTRY, &n->entry, s);
    // A part merged into is noted as minus its record.
    n->part = part > 0 ? part : 0;
    n->merge = part < 0 ? -part : 0;
    if (!e) e = fld_get(AP_HEADER, AE_POST_MERGED, &n->merged, s);
    if (!e) e = fld_get(AP_HEADER, AE_POST_AMOUNT, &n->amount, s);
    if (!e) e = fld_get(AP_HEADER, AE_POST_PURCHASES, &n->purchases, s);
    if (!e) e = fld_get(AP_HEADER, AE_POST_WORK_ORDER, n->work_order, s);
    if (!e) e = fld_get(AP_HEADER, AE_POST_FUNCTION, n->function, s);
    return e;
}

// Writes the note into record 0 and adds `add` to the open total in the same
// write; the caller holds record 0. 0 or the error.
int write_note(int s, const Note& n, double add) {
    int e = header(s, 'G');
    double open = 0;
    if (!e) e = fld_get(AP_HEADER, AE_OPEN_TOTAL, &open, s);
    open = ap_round(open + add);
    if (!e) e = fld_put(AP_HEADER, AE_OPEN_TOTAL, &open, s);
    if (!e) e = fld_put(AP_HEADER, AE_POST_VENDOR, &n.vendor, s);
    const int32_t part = n.merge ? -n.merge : n.part;
    if (!e) e = fld_put(AP_HEADER, AE_POST_PART, &part, s);
    if (!e) e = fld_put(AP_HEADER, AE_POST_ENTRY, &n.entry, s);
    if (!e) e = fld_put(AP_HEADER, AE_POST_MERGED, &n.merged, s);
    if (!e) e = fld_put(AP_HEADER, AE_POST_AMOUNT, &n.amount, s);
    if (!e) e = fld_put(AP_HEADER, AE_POST_PURCHASES, &n.purchases, s);
    if (!e) e = fld_put(AP_HEADER, AE_POST_WORK_ORDER, n.work_order, s);
    if (!e) e = fld_put(AP_HEADER, AE_POST_FUNCTION, n.function, s);
    if (!e) e = header(s, 'P');
    return e;
}

// write_note under record 0's lock (waiting while another station holds it).
int write_note_held(int s, const Note& n, double add) {
    bool taken = false;
    int e = ap_lock_wait(s, 0, &taken);
    if (!e) e = write_note(s, n, add);
    if (taken) lock_release(0, s);
    return e;
}

int read_note_held(int s, Note* n) {
    bool taken = false;
    int e = ap_lock_wait(s, 0, &taken);
    if (!e) e = read_note(s, n);
    if (taken) lock_release(0, s);
    return e;
}

// Record rec of the journal is in use and is the line's "P" entry.
bool entry_there(int journal, int32_t rec, const ApPart& line) {
    if (rec <= 0 || db_get_in_use(rec, journal) != 0) return false;
    return ap_text_is(journal, AE_KIND, "P") && ap_text_is(journal, AE_VENDOR, line.vendor) &&
           ap_text_is(journal, AE_INVOICE, line.number) && ap_round(ap_get_amount(journal, AE_AMOUNT)) == line.amount;
}

// Adds the line's "P" entry; the record it takes is noted before the add
// (and again after it, should it have taken another). 0 or the error.
int add_entry(const ApInvoiceFiles& f, Note* n, const ApPart& line) {
    bool held = false, journal_held = false;
    int e = ap_lock_wait(f.invoices, 0, &held);
    if (!e) e = ap_lock_wait(f.journal, 0, &journal_held);
    int32_t r = 0;
    if (!e && (r = ap_reserve_record(f.journal)) < 0) e = static_cast<int>(-r);
    if (!e && r != n->entry) {
        n->entry = r;
        e = write_note(f.invoices, *n, 0);
    }
    if (journal_held) lock_release(0, f.journal);
    if (held) lock_release(0, f.invoices);
    int32_t rec = 0;
    if (!e) e = ap_journal_add_purchase(f.journal, line, n->work_order, n->function, &rec);
    if (r > 0 && rec != r) lock_release(r, f.journal);
    if (!e && rec != n->entry) {
        n->entry = rec;
        e = write_note_held(f.invoices, *n, 0);
    }
    return e;
}

// Sets the amount of part m under its lock. 0 or the error.
int set_amount(int s, int32_t m, double amount) {
    bool taken = false;
    int e = ap_lock_wait(s, m, &taken);
    if (!e) e = db_get_data(s, m);
    if (!e) e = fld_put_data(AE_AMOUNT, &amount, s);
    if (!e) e = db_put_data(s, m);
    if (taken) lock_release(m, s);
    return e;
}

// Carries out the noted posting from wherever it stands, each write made
// only when the files do not show it made already: the entry, the merge or
// the link, the vendor, then the open total with the note cleared. A line
// of which nothing was written is not posted (*posted false) and its note
// cleared. 0 or the error, with *failed where.
int carry_out(const ApInvoiceFiles& f, Note n, int* failed, bool* posted) {
    *posted = false;
    *failed = AP_POST_PART;
    int e = db_get_data(f.vendors, n.vendor);
    if (e) return e;
    char vendor[AW_VENDOR + 1] = {};
    fld_get_data(AE_VENDOR, vendor, f.vendors);
    // The line as its part (or the part it merges into) holds it.
    const int32_t holder = n.merge ? n.merge : n.part;
    ApPart line{};
    bool there = holder > 0 && db_get_in_use(holder, f.invoices) == 0;
    if (there) {
        ap_part_take(f.invoices, &line);
        there = std::strcmp(line.vendor, vendor) == 0 && (n.merge || ap_round(line.amount) == n.amount);
    }
    line.amount = n.amount;
    const bool entry = there && entry_there(f.journal, n.entry, line);
    if (!there || (n.merge && !entry)) return write_note_held(f.invoices, Note{}, 0);
    if (!entry && (e = add_entry(f, &n, line)) != 0) return e;
    *posted = true;

    *failed = AP_POST_LINK;
    if (n.merge) {
        if ((e = db_get_data(f.invoices, n.merge)) != 0) return e;
        if (ap_round(ap_get_amount(f.invoices, AE_AMOUNT)) != n.merged) e = set_amount(f.invoices, n.merge, n.merged);
    } else {
        e = link_part(f, n.part, line.date);
    }
    if (e) return e;

    // The vendor grows by the line's own amount, unless its year purchases
    // show it grown already.
    *failed = AP_POST_VENDOR;
    if (ap_round(ap_get_amount(f.vendors, AE_PURCHASES_YEAR)) == ap_round(n.purchases)) {
        add_to_vendor(f.vendors, AE_BALANCE, n.amount);
        add_to_vendor(f.vendors, AE_PURCHASES_YEAR, n.amount);
        add_to_vendor(f.vendors, AE_PURCHASES_MONTH, n.amount);
    }
    fld_put_data(AE_LAST_INVOICE_DATE, &line.date, f.vendors);
    if ((e = db_put_data(f.vendors, n.vendor)) != 0) return e;
    *failed = 0;

    // The open total and the note cleared, in one write.
    if ((e = write_note_held(f.invoices, Note{}, n.amount)) != 0) {
        char name[16];
        ap_file_text(name, sizeof name, AP_FILE_INVOICES);
        msg_show(W_HEADER, e, name);
    }
    if (!n.merge) db_get_data(f.invoices, n.part);
    else db_get_data(f.invoices, n.merge);
    return 0;
}

// A note whose posting station is gone (nobody holds its vendor, or this
// station does between its postings): carried out. 0 (no such note, or
// carried out: *what then names the line and says whether it is posted),
// E_LOCKED while its station still posts, or the error.
int take_up(const ApInvoiceFiles& f, char* what, int size) {
    Note n{};
    int e = read_note_held(f.invoices, &n);
    if (e || n.vendor == 0) return e;
    const int64_t len = db_slots[f.vendors].reclen;
    bool taken = false;
    if (!lock_held_here(f.vendors, int64_t(n.vendor) * len, len)) {
        e = lock_acquire(n.vendor, f.vendors);
        if (e) return e == E_LOCKED ? E_LOCKED : db_report_error(e, f.vendors);
        taken = true;
    }
    // The note again: its station may have ended its posting meanwhile.
    Note again{};
    e = read_note_held(f.invoices, &again);
    if (!e && again.vendor == n.vendor && again.part == n.part && again.merge == n.merge) {
        char vendor[AW_VENDOR + 1] = {}, number[AW_INVOICE + 1] = {};
        const int32_t holder = again.merge ? again.merge : again.part;
        if (db_get_data(f.vendors, again.vendor) == 0) fld_get_data(AE_VENDOR, vendor, f.vendors);
        if (holder > 0 && db_get_in_use(holder, f.invoices) == 0) fld_get_data(AE_INVOICE, number, f.invoices);
        int failed = 0;
        bool posted = false;
        e = carry_out(f, again, &failed, &posted);
        if (!e && what) {
            ap_trim(vendor);
            ap_trim(number);
            if (posted) text_sprintf(what, size_t(size), "vendor %s, invoice %s: posted now", vendor, number);
            else text_sprintf(what, size_t(size), "vendor %s: nothing of it was written, enter it again", vendor);
        }
    }
    if (taken) lock_release(n.vendor, f.vendors);
    return e;
}

// Waits (of a millisecond) while another station posts a line: the note
// holds one line, and a posting takes a few milliseconds.
constexpr int NOTE_WAITS = 5000;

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

int ap_invoice_take_up(const ApInvoiceFiles& f, char* what, int size) {
    if (what && size > 0) what[0] = '\0';
    const int e = take_up(f, what, size);
    return e == E_LOCKED ? 0 : e;
}

int ap_invoice_post_line(const ApInvoiceFiles& f, int32_t vendor_rec, const ApPart& line, const char* work_order,
                         const char* function, int* failed) {
    *failed = AP_POST_PART;
    ApPart n = line;
    n.amount = ap_round(n.amount);

    // The plan, once the note is free (a note another station left when it
    // stopped is carried out first): the part merged into, or the records
    // the new part and its entry take, noted before the first of them.
    Note note{};
    bool held = false;
    int e = 0;
    for (int waits = 0;; ++waits) {
        if ((e = db_get_data(f.vendors, vendor_rec)) != 0) return e;
        double amount = 0;
        const int32_t m = find_equal(f, n, &amount);
        if (m < 0) return static_cast<int>(-m);
        note = Note{vendor_rec, 0, 0, m, m ? ap_round(amount + n.amount) : 0, n.amount,
                    ap_round(ap_get_amount(f.vendors, AE_PURCHASES_YEAR)), {}, {}};
        Note found{};
        if ((e = ap_lock_wait(f.invoices, 0, &held)) != 0) return e;
        if ((e = read_note(f.invoices, &found)) == 0 && found.vendor == 0) break;
        if (held) lock_release(0, f.invoices);
        if (!e) e = take_up(f, nullptr, 0);
        if (e == E_LOCKED && waits < NOTE_WAITS) db_wait();
        else if (e) return e;
    }
    text_sprintf(note.work_order, "%s", work_order);
    text_sprintf(note.function, "%s", function);
    bool journal_held = false;
    if (!note.merge && (note.part = ap_reserve_record(f.invoices)) < 0) e = static_cast<int>(-note.part);
    if (!e) e = ap_lock_wait(f.journal, 0, &journal_held);
    if (!e && (note.entry = ap_reserve_record(f.journal)) < 0) e = static_cast<int>(-note.entry);
    if (journal_held) lock_release(0, f.journal);
    if (!e) e = write_note(f.invoices, note, 0);
    if (e) {
        if (note.part > 0) lock_release(note.part, f.invoices);
        if (note.entry > 0) lock_release(note.entry, f.journal);
        if (held) lock_release(0, f.invoices);
        return e;
    }

    // The part first (its add releases record 0), then its journal entry:
    // never an entry without its part. A refused add takes the line back.
    if (!note.merge) {
        const int32_t reserved = note.part;
        int32_t rec = 0;
        e = fill_part(f.invoices, n);
        if (!e) e = db_data_op(&rec, f.invoices, 'A');
        if (rec != reserved) lock_release(reserved, f.invoices);
        note.part = rec;
        if (!e && rec != reserved) e = write_note_held(f.invoices, note, 0);
    }
    if (held) lock_release(0, f.invoices);
    const int32_t entry = note.entry;
    if (!e) e = add_entry(f, &note, n);
    if (note.entry != entry) lock_release(entry, f.journal);
    if (e) {
        lock_release(entry, f.journal);
        if (note.part > 0) {
            int32_t gone = note.part;
            db_data_op(&gone, f.invoices, 'D');
        }
        write_note_held(f.invoices, Note{}, 0);
        return e;
    }
    bool posted = false;
    return carry_out(f, note, failed, &posted);
}
