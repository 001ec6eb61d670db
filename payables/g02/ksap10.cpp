// KSAP10 "Auto Budget Invoicing": turns every selected budget invoice into an
// invoice part of the chosen date with its purchase journal entry, in one run
// over the files held alone. A part equal in number, accounts and date to one
// on file is merged into it; otherwise it is appended to the vendor's chain.
//
// A budget invoice already invoiced on the run's date is counted apart and
// invoiced again only when the operator asks for it, so that a run that
// stopped can be run again to invoice the rest. For the budget invoice in
// flight the run keeps a note in the header of file 07, written before its
// first write: the records the part and the entry take, the part it merges
// into and the values it finds before it changes them. Each write is made
// only while what it changes still holds the noted value, so the next run
// finishes a noted budget invoice exactly once, whichever write it stopped
// after.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "payables/model/chains.h"
#include "payables/model/checks.h"
#include "payables/model/invoices.h"
#include "payables/model/payables.h"
#include "payables/model/payments.h"
#include "payables/model/programs.h"
#include "payables/model/reports.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

enum : int { S_FRAME = 1, S_SELECTION = 2, S_COUNTS = 3 };
enum : int { W_ROOM = 1, W_POST = 2, W_NOTE = 3, W_INVOICE_NOTE = 4 };
enum : int { M_JOURNAL_ROOM = 107, M_INVOICE_ROOM = 115, M_INVOICE_STOPPED = 133, M_FINISHED = 134 };

struct Files {
    int vendors, by_number, invoices, journal, budgets, invoice_keys;
};

Files f;
const char* entries[] = {"", "Post"};
constexpr int ENTRY_COUNT = 1;
char vendor_file[16], invoice_file[16], journal_file[16], budget_file[16];

// The selection (screen 2).
char from_vendor[AW_VENDOR + 1], to_vendor[AW_VENDOR + 1];
char from_code[AW_VENDOR_CODE + 1], to_code[AW_VENDOR_CODE + 1];
char from_budget[AW_BUDGET_CODE + 1], to_budget[AW_BUDGET_CODE + 1];
double date_entered;     // the invoice date as entered (a date field's value is a double)
int32_t invoice_date;    // the same as a day number

// The counts (screen 3) and the answer whether those invoiced on the date
// already are invoiced again.
int32_t to_make, journal_room, invoice_room, invoiced_already;
char again[2];

// The note of the budget invoice in flight (file 07, record 0).
struct Note {
    int32_t budget, vendor, part, entry, merge, last;
    double amount;
    int32_t date;
    double merge_amount, open_total, balance;
    int16_t count;
};

// The budget invoice's own values.
struct Budget {
    char vendor[AW_VENDOR + 1], number[AW_INVOICE + 1], text[AW_INVOICE_TEXT + 1], description[AW_DESCRIPTION + 1];
    char debit[AW_ACCOUNT + 1], credit[AW_ACCOUNT + 1], code[AW_BUDGET_CODE + 1], limited[AW_FLAG + 1];
    double amount, remaining;
    int16_t count;
    int32_t last_date, next;
    uint8_t due_day;
};

Budget take_budget() {
    Budget b{};
    const int s = f.budgets;
    fld_get_data(AE_VENDOR, b.vendor, s);
    fld_get_data(AE_INVOICE, b.number, s);
    fld_get_data(AE_INVOICE_TEXT, b.text, s);
    fld_get_data(AE_DESCRIPTION, b.description, s);
    fld_get_data(AE_DEBIT_ACCOUNT, b.debit, s);
    fld_get_data(AE_CREDIT_ACCOUNT, b.credit, s);
    fld_get_data(AE_BUDGET_CODE, b.code, s);
    fld_get_data(AE_LIMITED, b.limited, s);
    fld_get_data(AE_REMAINING_COUNT, &b.count, s);
    fld_get_data(AE_DUE_DAY, &b.due_day, s);
    b.amount = ap_round(ap_get_amount(s, AE_AMOUNT));
    b.remaining = ap_round(ap_get_amount(s, AE_REMAINING_AMOUNT));
    b.last_date = ap_get_link(s, AE_LAST_GENERATED);
    b.next = ap_get_link(s, AE_NEXT_BUDGET);
    return b;
}

bool limited(const Budget& b) { return b.limited[0] == 'Y'; }

// The budget invoice in the buffer is to be invoiced: within the code range,
// an amount, and a limited one with something left of both its amount and
// its count.
bool qualifies(const Budget& b) {
    if (!ap_text_within(f.budgets, AE_BUDGET_CODE, AW_BUDGET_CODE, from_budget, to_budget) || b.amount == 0)
        return false;
    return !limited(b) || (b.remaining != 0 && b.count > 0);
}

// The amount of the next invoice: the budget's amount, or for a limited one
// the rest when it is the last or the amount is larger than what is left.
double amount_of(const Budget& b) {
    if (limited(b) && (b.count == 1 || std::fabs(b.amount) > std::fabs(b.remaining))) return b.remaining;
    return b.amount;
}

bool vendor_selected() {
    return ap_text_within(f.vendors, AE_VENDOR, AW_VENDOR, from_vendor, to_vendor) &&
           ap_text_within(f.vendors, AE_VENDOR_CODE, AW_VENDOR_CODE, from_code, to_code);
}

// Calls visit(vendor, budget) for every budget invoice that qualifies, of
// every vendor selected, vendors in record order and budget invoices in
// chain order; the budget file's buffer then holds the budget invoice. Stops
// at the first error (visit's or a read's, shown).
template <class Visit>
int each_budget(Visit visit) {
    DataFileHeader vh{}, bh{};
    int e = db_read_header(&vh, f.vendors);
    if (!e) e = db_read_header(&bh, f.budgets);
    if (e) return msg_show(W_POST, e, vendor_file);
    for (int32_t v = 1; v <= vh.highest; ++v) {
        e = db_is_free(v, f.vendors);
        if (e == 0) continue;
        if (e != E_IN_USE || (e = db_get_data(f.vendors, v)) != 0) return msg_show(W_POST, e, vendor_file);
        if (!vendor_selected()) continue;
        int32_t b = ap_get_link(f.vendors, AE_FIRST_BUDGET);
        for (int32_t steps = 0; b > 0; ++steps) {
            if (steps > bh.capacity) return msg_show(W_POST, E_DAMAGED, budget_file);
            if ((e = db_get_data(f.budgets, b)) != 0) return msg_show(W_POST, e, budget_file);
            const Budget budget = take_budget();
            if (qualifies(budget)) {
                if ((e = visit(v, b, budget)) != 0) return e;
                if ((e = db_get_data(f.vendors, v)) != 0) return msg_show(W_POST, e, vendor_file);
            }
            b = budget.next;
        }
    }
    return 0;
}

// ---- the note

int read_note(Note* n) {
    *n = Note{};
    int32_t zero = 0;
    const int s = f.budgets;
    int e = db_access_record(AP_HEADER, &zero, s, 'G');
    if (!e) e = fld_get(AP_HEADER, AE_RUN_BUDGET, &n->budget, s);
    if (!e) e = fld_get(AP_HEADER, AE_RUN_VENDOR, &n->vendor, s);
    if (!e) e = fld_get(AP_HEADER, AE_RUN_PART, &n->part, s);
    if (!e) e = fld_get(AP_HEADER, AE_RUN_ENTRY, &n->entry, s);
    if (!e) e = fld_get(AP_HEADER, AE_RUN_MERGE, &n->merge, s);
    if (!e) e = fld_get(AP_HEADER, AE_RUN_LAST, &n->last, s);
    if (!e) e = fld_get(AP_HEADER, AE_RUN_AMOUNT, &n->amount, s);
    if (!e) e = fld_get(AP_HEADER, AE_RUN_DATE, &n->date, s);
    if (!e) e = fld_get(AP_HEADER, AE_RUN_MERGE_AMOUNT, &n->merge_amount, s);
    if (!e) e = fld_get(AP_HEADER, AE_RUN_OPEN_TOTAL, &n->open_total, s);
    if (!e) e = fld_get(AP_HEADER, AE_RUN_BALANCE, &n->balance, s);
    if (!e) e = fld_get(AP_HEADER, AE_RUN_COUNT, &n->count, s);
    return e;
}

// Writes the note into record 0 of file 07 (the budget buffer then holds the
// header); a cleared note (budget 0) ends the budget invoice's work.
int write_note(const Note& n) {
    int32_t zero = 0;
    const int s = f.budgets;
    int e = db_access_record(AP_HEADER, &zero, s, 'G');
    if (!e) e = fld_put(AP_HEADER, AE_RUN_BUDGET, &n.budget, s);
    if (!e) e = fld_put(AP_HEADER, AE_RUN_VENDOR, &n.vendor, s);
    if (!e) e = fld_put(AP_HEADER, AE_RUN_PART, &n.part, s);
    if (!e) e = fld_put(AP_HEADER, AE_RUN_ENTRY, &n.entry, s);
    if (!e) e = fld_put(AP_HEADER, AE_RUN_MERGE, &n.merge, s);
    if (!e) e = fld_put(AP_HEADER, AE_RUN_LAST, &n.last, s);
    if (!e) e = fld_put(AP_HEADER, AE_RUN_AMOUNT, &n.amount, s);
    if (!e) e = fld_put(AP_HEADER, AE_RUN_DATE, &n.date, s);
    if (!e) e = fld_put(AP_HEADER, AE_RUN_MERGE_AMOUNT, &n.merge_amount, s);
    if (!e) e = fld_put(AP_HEADER, AE_RUN_OPEN_TOTAL, &n.open_total, s);
    if (!e) e = fld_put(AP_HEADER, AE_RUN_BALANCE, &n.balance, s);
    if (!e) e = fld_put(AP_HEADER, AE_RUN_COUNT, &n.count, s);
    if (!e) e = db_access_record(AP_HEADER, &zero, s, 'P');
    return e;
}

// The record the next add to the file takes (the files are held alone, so
// the add takes this one), 0 when there is none.
int32_t next_free(int slot) {
    DataFileHeader h{};
    if (db_read_header(&h, slot) != 0) return 0;
    const int32_t r = db_find_free_record(&h, slot);
    if (r <= 0) return 0;
    lock_release(r, slot);
    return r;
}

double open_total() {
    int32_t zero = 0;
    double total = 0;
    if (db_access_record(AP_HEADER, &zero, f.invoices, 'G') == 0) fld_get(AP_HEADER, AE_OPEN_TOTAL, &total, f.invoices);
    return ap_round(total);
}

// The part of the vendor's chain the new one merges into: the same invoice
// number, accounts and date. 0 none, or minus the error.
int32_t merge_target(const Budget& b, int32_t date) {
    DataFileHeader h{};
    if (db_read_header(&h, f.invoices) != 0) return -E_DAMAGED;
    int32_t m = ap_get_link(f.vendors, AE_FIRST_INVOICE);
    for (int32_t steps = 0; m > 0; ++steps) {
        if (steps > h.capacity) return -E_DAMAGED;
        const int e = db_get_data(f.invoices, m);
        if (e) return -e;
        if (ap_text_is(f.invoices, AE_INVOICE, b.number) && ap_text_is(f.invoices, AE_DEBIT_ACCOUNT, b.debit) &&
            ap_text_is(f.invoices, AE_CREDIT_ACCOUNT, b.credit) && ap_get_link(f.invoices, AE_INVOICE_DATE) == date)
            return m;
        m = ap_get_link(f.invoices, AE_NEXT_INVOICE);
    }
    return 0;
}

// Whether record rec of the slot is in use and holds what this budget
// invoice's part (or, for the journal, its "P" entry) holds.
bool ours(int slot, int32_t rec, const Budget& b, int32_t date, bool entry, double amount) {
    if (rec <= 0 || db_is_free(rec, slot) != E_IN_USE || db_get_data(slot, rec) != 0) return false;
    if (!ap_text_is(slot, AE_VENDOR, b.vendor) || !ap_text_is(slot, AE_INVOICE, b.number) ||
        ap_get_link(slot, AE_INVOICE_DATE) != date)
        return false;
    return !entry || (ap_text_is(slot, AE_KIND, "P") && ap_round(ap_get_amount(slot, AE_AMOUNT)) == amount);
}

// The new part of the budget invoice in the invoice buffer: its number,
// texts and accounts, the vendor's terms from the date (or the budget's due
// day), the amount.
int build_part(const Budget& b, int32_t date, double amount) {
    const int s = f.invoices, v = f.vendors;
    int16_t discount_terms = 0, due_terms = 0;
    char discount_kind[AW_FLAG + 1] = {}, due_kind[AW_FLAG + 1] = {};
    double percent = 0;
    fld_get_data(AE_DISCOUNT_TERMS, &discount_terms, v);
    fld_get_data(AE_DISCOUNT_KIND, discount_kind, v);
    fld_get_data(AE_DUE_TERMS, &due_terms, v);
    fld_get_data(AE_DUE_KIND, due_kind, v);
    fld_get_data(AE_PERCENT, &percent, v);
    const int32_t discount_date = ap_terms_due_date(date, discount_terms, discount_kind[0]);
    const int32_t due = b.due_day != 0 ? ap_terms_due_date(date, b.due_day, 'Y')
                                       : ap_terms_due_date(date, due_terms, due_kind[0]);
    const int32_t none = 0;
    fld_clear_group(AP_DATA, s);
    int e = fld_put_data(AE_DEBIT_ACCOUNT, b.debit, s);
    if (!e) e = fld_put_data(AE_CREDIT_ACCOUNT, b.credit, s);
    if (!e) e = fld_put_data(AE_DESCRIPTION, b.description, s);
    if (!e) e = fld_put_data(AE_INVOICE, b.number, s);
    if (!e) e = fld_put_data(AE_INVOICE_TEXT, b.text, s);
    if (!e) e = fld_put_data(AE_VENDOR, b.vendor, s);
    if (!e) e = fld_put_data(AE_INVOICE_DATE, &date, s);
    if (!e) e = fld_put_data(AE_ON_HOLD, "N", s);
    if (!e) e = fld_put_data(AE_SELECTED, "N", s);
    if (!e) e = fld_put_data(AE_DISCOUNT_DATE, &discount_date, s);
    if (!e) e = fld_put_data(AE_PERCENT, &percent, s);
    if (!e) e = fld_put_data(AE_DUE_DATE, &due, s);
    if (!e) e = fld_put_data(AE_AMOUNT, &amount, s);
    if (!e) e = fld_put_data(AE_NEXT_INVOICE, &none, s);
    return e;
}

// Before an add to file 03 or 06: the record it will take, noted again when
// it is not the one noted (the file changed since; the note is written from
// record 0 of file 07, so the slot's buffer is not touched). 0 or the error.
int note_next(int slot, int32_t* noted, const Note& n) {
    const int32_t expect = next_free(slot);
    if (expect == 0) return E_FULL;
    if (expect == *noted) return 0;
    *noted = expect;
    return write_note(n);
}

// After that add: the record it took, should it not be the one noted.
int note_taken(int32_t rec, int32_t* noted, const Note& n) {
    if (rec == *noted) return 0;
    *noted = rec;
    return write_note(n);
}

// Removes the trailing blanks of a text.
void trim(char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
}

void clear_note() { write_note(Note{}); }

// The work of the noted budget invoice from wherever it stands: each write
// is made only while what it changes is as the note found it. 0, or the
// error (not shown); after a refused add nothing of it is written and the
// note is cleared.
int finish(Note n) {
    const double a = n.amount;
    int e = db_get_data(f.budgets, n.budget);
    if (e) return e;
    const Budget b = take_budget();
    if ((e = db_get_data(f.vendors, n.vendor)) != 0) return e;
    const int32_t vendor_first = ap_get_link(f.vendors, AE_FIRST_INVOICE);

    const bool merged = n.merge != 0 && db_get_data(f.invoices, n.merge) == 0 &&
                        ap_round(ap_get_amount(f.invoices, AE_AMOUNT)) != ap_round(n.merge_amount);
    const bool part_there = ours(f.invoices, n.part, b, n.date, false, a);
    if (!merged && !part_there) {
        // The part first: a refused add leaves nothing behind.
        int32_t rec = 0;
        e = build_part(b, n.date, a);
        if (!e) e = note_next(f.invoices, &n.part, n);
        if (!e) e = db_data_op(&rec, f.invoices, 'A');
        if (e) {
            clear_note();
            return e;
        }
        if ((e = note_taken(rec, &n.part, n)) != 0) return e;
    }
    if (!merged && !ours(f.journal, n.entry, b, n.date, true, a)) {
        // Its entry: a refused add takes the part back.
        int32_t rec = 0;
        e = note_next(f.journal, &n.entry, n);
        if (!e) e = db_get_data(f.invoices, n.part);
        ApPart part{};
        if (!e) ap_part_take(f.invoices, &part);
        if (!e) e = ap_journal_add_purchase(f.journal, part, "", "", &rec);
        if (e) {
            int32_t gone = n.part;
            if (db_data_op(&gone, f.invoices, 'D') == 0) clear_note();
            return e;
        }
        if ((e = note_taken(rec, &n.entry, n)) != 0) return e;
    }

    ApChain chain{f.invoices, AE_NEXT_INVOICE, vendor_first, n.last, true};
    if (n.merge != 0) {
        if (!merged && (e = ap_invoice_merge(f.invoices, n.merge, a, n.date)) != 0) return e;
        if (ours(f.invoices, n.part, b, n.date, false, a)) {
            int32_t gone = n.part;
            if ((e = db_data_op(&gone, f.invoices, 'D')) != 0) return e;
        }
    } else if ((e = ap_chain_append(&chain, n.part)) != 0) {
        return e;
    }

    if (open_total() == ap_round(n.open_total) && (e = ap_open_total_add(f.invoices, a)) != 0) return e;

    if ((e = db_get_data(f.vendors, n.vendor)) != 0) return e;
    if (ap_round(ap_get_amount(f.vendors, AE_BALANCE)) == ap_round(n.balance)) {
        const int v = f.vendors;
        for (int element : {AE_BALANCE, AE_PURCHASES_YEAR, AE_PURCHASES_MONTH}) {
            const double x = ap_round(ap_get_amount(v, element) + a);
            fld_put_data(element, &x, v);
        }
        fld_put_data(AE_LAST_INVOICE_DATE, &n.date, v);
        if (n.merge == 0) {
            fld_put_data(AE_FIRST_INVOICE, &chain.first, v);
            fld_put_data(AE_LAST_INVOICE, &chain.last, v);
        }
        if ((e = db_put_data(v, n.vendor)) != 0) return e;
    }

    // The budget invoice last: only an invoice made uses it up.
    if ((e = db_get_data(f.budgets, n.budget)) != 0) return e;
    const Budget now = take_budget();
    const bool done = limited(now) ? now.count != n.count : now.last_date == n.date;
    if (!done) {
        const int s = f.budgets;
        fld_put_data(AE_LAST_GENERATED, &n.date, s);
        if (limited(now)) {
            const int16_t count = static_cast<int16_t>(now.count - 1);
            const double rest = ap_round(now.remaining - a);
            fld_put_data(AE_REMAINING_COUNT, &count, s);
            fld_put_data(AE_REMAINING_AMOUNT, &rest, s);
        }
        if ((e = db_put_data(s, n.budget)) != 0) return e;
    }
    return write_note(Note{});
}

// Notes the budget invoice in the buffer (vendor v, record rec) and makes its
// invoice. 0 or the error (shown).
int post_one(int32_t v, int32_t rec, const Budget& b) {
    Note n{};
    n.budget = rec;
    n.vendor = v;
    n.date = invoice_date;
    n.amount = amount_of(b);
    n.count = b.count;
    n.balance = ap_round(ap_get_amount(f.vendors, AE_BALANCE));
    n.last = ap_get_link(f.vendors, AE_LAST_INVOICE);
    n.merge = merge_target(b, invoice_date);
    if (n.merge < 0) return msg_show(W_POST, static_cast<int>(-n.merge), invoice_file);
    if (n.merge > 0) n.merge_amount = ap_round(ap_get_amount(f.invoices, AE_AMOUNT));
    n.open_total = open_total();
    n.part = next_free(f.invoices);
    n.entry = next_free(f.journal);
    if (n.part == 0) return msg_show(W_POST, E_FULL, invoice_file);
    if (n.entry == 0) return msg_show(W_POST, E_FULL, journal_file);
    int e = write_note(n);
    if (!e) e = finish(n);
    if (e) msg_show(W_POST, e, budget_file);
    return e;
}

// A note left by a run that stopped: its budget invoice finished and the
// operator told. False when the note stands (it could not be finished).
bool take_up_note() {
    Note n;
    if (read_note(&n) != 0 || n.budget == 0) return true;
    char what[48] = "";
    if (db_get_data(f.budgets, n.budget) == 0) {
        const Budget b = take_budget();
        char vendor[AW_VENDOR + 1], number[AW_INVOICE + 1];
        text_sprintf(vendor, "%s", b.vendor);
        text_sprintf(number, "%s", b.number);
        trim(vendor);
        trim(number);
        text_sprintf(what, "vendor %s, invoice %s", vendor, number);
    }
    const int e = finish(n);
    if (e) {
        msg_show(W_NOTE, e, budget_file);
        return false;
    }
    msg_show(W_NOTE, M_FINISHED, what);
    return true;
}

void defaults() {
    from_vendor[0] = from_code[0] = from_budget[0] = '\0';
    text_sprintf(to_vendor, "%s", text_repeat('z', AW_VENDOR));
    text_sprintf(to_code, "%s", text_repeat('z', AW_VENDOR_CODE));
    text_sprintf(to_budget, "%s", text_repeat('z', AW_BUDGET_CODE));
    date_entered = dt_working_day();
}

void show_room() {
    if (db_free_count(&journal_room, f.journal) != 0) journal_room = 0;
    if (db_free_count(&invoice_room, f.invoices) != 0) invoice_room = 0;
    form_show_fields(S_COUNTS, 0);
}

// The count pass: the budget invoices to make, those invoiced on the date
// already counted apart. 0 or the error (shown).
int count() {
    to_make = invoiced_already = 0;
    return each_budget([](int32_t, int32_t, const Budget& b) {
        ++(b.last_date == invoice_date ? invoiced_already : to_make);
        return 0;
    });
}

void post() {
    defaults();
    form_show_fields(S_SELECTION, 0);
    int16_t state = 0;
    for (;;) {
        if (entry_run(S_SELECTION, 0, &state) == E_BACK) break;
        state = -2;
        invoice_date = static_cast<int32_t>(date_entered);
        form_draw(S_COUNTS);
        if (count() != 0) break;
        text_sprintf(again, "N");
        show_room();
        if (invoiced_already > 0) {
            int16_t answer = 0;
            if (entry_run(S_COUNTS, 0, &answer) == E_BACK) continue;
        }
        const bool all = again[0] == 'Y';
        const int32_t needed = to_make + (all ? invoiced_already : 0);
        if (invoice_room < needed) {
            msg_show(W_ROOM, M_INVOICE_ROOM, invoice_file);
            continue;
        }
        if (journal_room < needed) {
            msg_show(W_ROOM, M_JOURNAL_ROOM, journal_file);
            continue;
        }
        if (!msg_ask_sure()) continue;
        each_budget([all](int32_t v, int32_t rec, const Budget& b) {
            return !all && b.last_date == invoice_date ? 0 : post_one(v, rec, b);
        });
        show_room();
        return;
    }
    scr_reset(0);
    form_draw(S_FRAME);
}

}  // namespace

int ksap10_main() {
    ap_program_start(10, "03.00", "Auto Budget Invoicing");

    f = Files{-1, -1, -1, -1, -1, -1};
    FileRequest files[] = {
        {AP_FILE_VENDORS, 0, 1, &f.vendors},
        {AP_FILE_BY_NUMBER, 0, 1, &f.by_number},
        {AP_FILE_INVOICES, 0, 1, &f.invoices},
        {AP_FILE_JOURNAL, 0, 1, &f.journal},
        {AP_FILE_BUDGETS, 0, 1, &f.budgets},
        {AP_FILE_INVOICE_KEYS, 0, 1, &f.invoice_keys},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    ap_file_text(vendor_file, sizeof vendor_file, AP_FILE_VENDORS);
    ap_file_text(invoice_file, sizeof invoice_file, AP_FILE_INVOICES);
    ap_file_text(journal_file, sizeof journal_file, AP_FILE_JOURNAL);
    ap_file_text(budget_file, sizeof budget_file, AP_FILE_BUDGETS);

    form_bind('S', S_SELECTION, 1, from_vendor);
    form_bind('S', S_SELECTION, 2, to_vendor);
    form_bind('S', S_SELECTION, 3, from_code);
    form_bind('S', S_SELECTION, 4, to_code);
    form_bind('S', S_SELECTION, 5, from_budget);
    form_bind('S', S_SELECTION, 6, to_budget);
    form_bind('S', S_SELECTION, 7, &date_entered);
    form_bind('S', S_COUNTS, 1, &to_make);
    form_bind('S', S_COUNTS, 2, &journal_room);
    form_bind('S', S_COUNTS, 3, &invoice_room);
    form_bind('S', S_COUNTS, 4, &invoiced_already);
    form_bind('S', S_COUNTS, 5, again);

    // An invoice line Invoices was posting when it stopped is finished before
    // this run changes the vendors and the open total.
    char stopped[80];
    if (ap_invoice_take_up(ApInvoiceFiles{f.vendors, f.invoices, f.journal}, stopped, sizeof stopped) == 0 &&
        stopped[0])
        msg_show(W_INVOICE_NOTE, M_INVOICE_STOPPED, stopped);
    const bool free_to_post = take_up_note();
    for (;;) {
        if (menu_select(entries, ENTRY_COUNT, MENU_QUIT_TO_MODULE) == 1) {
            if (free_to_post || take_up_note()) post();
        }
    }
}
