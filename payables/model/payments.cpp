// Paying invoices: the payment routines of the disbursement programs.
#include "payables/model/payments.h"

#include <cstring>
#include <initializer_list>

#include "payables/model/chains.h"
#include "payables/model/checks.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/ui.h"

namespace {

enum : int { W_NEGATIVE = 40 };
enum : int { M_BELOW_ZERO = 442 };

char get_flag(int slot, int element) {
    char t[AW_FLAG + 1] = {};
    fld_get_data(element, t, slot);
    return t[0];
}

int read_rec(int slot, int32_t rec) { return db_get_data(slot, rec); }
int write_rec(int slot, int32_t rec) { return db_put_data(slot, rec); }
void delete_rec(int slot, int32_t rec) {
    int32_t n = rec;
    db_data_op(&n, slot, 'D');
}

// A record lock for a read-modify-write, unless the files are exclusive.
struct Hold {
    const ApPayment* p;
    int slot;
    int32_t rec;
    bool taken = false;
    Hold(const ApPayment* pay, int s, int32_t r) : p(pay), slot(s), rec(r) {}
    int take() { return p->rules.exclusive ? 0 : ap_lock_wait(slot, rec, &taken); }
    void release() {
        if (taken) lock_release(rec, slot);
        taken = false;
    }
    ~Hold() { release(); }
};

// Amounts of opposite sign (zero agrees with either).
bool opposite(double a, double b) { return (a > 0 && b < 0) || (a < 0 && b > 0); }

bool same_parts(const ApPart& a, const ApPart& b) {
    if (std::strcmp(a.number, b.number) || a.date != b.date || a.due != b.due || a.discount_date != b.discount_date ||
        a.percent != b.percent || std::strcmp(a.credit, b.credit))
        return false;
    return a.on_hold != 'Y' && b.on_hold != 'Y' && !opposite(a.amount, b.amount);
}

// The share of r a part with this amount and open amount takes: all of r
// when it fits the open amount, else the open amount.
double share_of(double amount, double open, double r) {
    if (amount > 0) return r <= open ? r : open;
    if (amount < 0) return r >= open ? r : open;
    return open;
}

// The share of the rest r part rec takes; *next the part after it in the
// spread (0 none). 0 or the error.
int spread_step(const ApPayment* p, int32_t rec, double r, double* share, int32_t* next) {
    ApPart part{};
    int e = ap_part_read(p, rec, &part);
    if (e) return e;
    *share = ap_round(share_of(part.amount, ap_part_open(part), r));
    *next = 0;
    if (ap_round(r - *share) == 0) return 0;
    int32_t found = 0;
    e = ap_invoice_next_part(p, rec, &found);
    *next = found;
    return e;
}

int put_text(int slot, int element, const char* text) { return fld_put_data(element, text, slot); }

// The check buffer filled with a new unprinted check of the vendor in the
// vendor buffer: the payment's check number, the payee typed by hand or the
// vendor's name and address. 0 or the error.
int fill_check(ApPayment* p, const ApPayee* payee) {
    const int c = p->f.checks, v = p->f.vendors;
    char vendor[AW_VENDOR + 1] = {};
    ApPayee from{};
    fld_get_data(AE_VENDOR, vendor, v);
    fld_get_data(AE_NAME, from.name, v);
    for (int i = 0; i < 4; ++i) fld_get_data(AE_ADDRESS_1 + i, from.address[i], v);
    // Typed by hand when it is not the vendor's own name and address.
    bool typed = false;
    if (payee) {
        typed = std::strcmp(payee->name, from.name) != 0;
        for (int i = 0; i < 4; ++i) typed = typed || std::strcmp(payee->address[i], from.address[i]) != 0;
    }
    const ApPayee& to = payee ? *payee : from;

    fld_clear_group(AP_DATA, c);
    int e = put_text(c, AE_VENDOR, vendor);
    if (!e) e = put_text(c, AE_CHECK_NUMBER, p->check_number);
    if (!e) e = put_text(c, AE_PRINTED, "N");
    if (!e) e = put_text(c, AE_PAYEE_TYPED, typed ? "Y" : "N");
    if (!e) e = put_text(c, AE_PAYEE_NAME, to.name);
    for (int i = 0; i < 4 && !e; ++i) e = put_text(c, AE_PAYEE_ADDRESS_1 + i, to.address[i]);
    return e;
}

// The line of the current check (its chain from first) that an applied
// amount of the part joins: the same payables account, invoice number and
// date (and sign, under the sign rule). The line, 0 none, or minus the error.
int32_t find_line(const ApPayment* p, const ApPart& part, double applied, int32_t first) {
    const int l = p->f.lines;
    const int32_t limit = ap_chain_limit(l);
    int32_t steps = 0;
    for (int32_t m = first; m > 0; ++steps) {
        if (steps >= limit) return -db_report_error(E_DAMAGED, l);
        const int e = read_rec(l, m);
        if (e) return -e;
        char number[AW_INVOICE + 1] = {}, account[AW_ACCOUNT + 1] = {};
        int32_t date = 0;
        fld_get_data(AE_INVOICE, number, l);
        fld_get_data(AE_DEBIT_ACCOUNT, account, l);
        fld_get_data(AE_INVOICE_DATE, &date, l);
        const double amount = ap_get_amount(l, AE_AMOUNT);
        if (!std::strcmp(number, part.number) && !std::strcmp(account, part.credit) && date == part.date &&
            !(p->rules.sign_merge && opposite(amount, applied)))
            return m;
        m = ap_get_link(l, AE_NEXT_LINE);
    }
    return 0;
}

// The line buffer filled with a new line of the current check for the part.
int fill_line(const ApPayment* p, const ApPart& part, double applied, double discount) {
    const int l = p->f.lines;
    const double d = ap_round(discount);
    const int32_t none = 0;
    fld_clear_group(AP_DATA, l);
    int e = fld_put_data(AE_LINE_CHECK, &p->check, l);
    if (!e) e = put_text(l, AE_INVOICE, part.number);
    if (!e) e = fld_put_data(AE_INVOICE_DATE, &part.date, l);
    if (!e) e = put_text(l, AE_INVOICE_TEXT, part.text);
    if (!e) e = put_text(l, AE_DESCRIPTION, part.description);
    if (!e) e = fld_put_data(AE_AMOUNT, &applied, l);
    if (!e) e = fld_put_data(AE_LINE_DISCOUNT, &d, l);
    if (!e) e = put_text(l, AE_DEBIT_ACCOUNT, part.credit);
    if (!e) e = put_text(l, AE_CREDIT_ACCOUNT, p->cash_account);
    if (!e) e = put_text(l, AE_DISCOUNT_ACCOUNT, p->discount_account);
    if (!e) e = fld_put_data(AE_NEXT_LINE, &none, l);
    return e;
}

// ---- the note of the payment being written (record 0 of file 04)
//
// One payment is written at a time: the note is taken under record 0's lock
// of the check file when it is empty and cleared after the payment's last
// write. The station that pays holds the vendor throughout (or the files
// alone), so a note whose vendor nobody holds was left by a stop; the next
// payment, or the start of a disbursement program, carries it out.

struct PayNote {
    int32_t vendor, serial, check;
    bool new_check;
    int32_t line;
    bool new_line;
    double line_amount, line_discount;
    int32_t discount_entry, cash_entry;
    double payment, discount, check_total;
    int32_t part;
    double settled, rest, vendor_less;
    int32_t first;
    char cash[AW_ACCOUNT + 1], discount_account[AW_ACCOUNT + 1], number[AW_CHECK_NUMBER + 1];
    int32_t run_date;
};

// Waits (of a millisecond) while another station writes a payment.
constexpr int PAY_WAITS = 5000;

int check_header(int c, char op) {
    int32_t zero = 0;
    return db_access_record(AP_HEADER, &zero, c, op);
}

char flag_of(bool b) { return b ? 'Y' : 'N'; }

int read_pay_note(int c, PayNote* n) {
    *n = PayNote{};
    char new_check[AW_FLAG + 1] = {}, new_line[AW_FLAG + 1] = {};
    int e = check_header(c, 'G');
    if (!e) e = fld_get(AP_HEADER, AE_PAY_VENDOR, &n->vendor, c);
    if (!e) e = fld_get(AP_HEADER, AE_PAY_SERIAL, &n->serial, c);
    if (!e) e = fld_get(AP_HEADER, AE_PAY_CHECK, &n->check, c);
    if (!e) e = fld_get(AP_HEADER, AE_PAY_NEW_CHECK, new_check, c);
    if (!e) e = fld_get(AP_HEADER, AE_PAY_LINE, &n->line, c);
    if (!e) e = fld_get(AP_HEADER, AE_PAY_NEW_LINE, new_line, c);
    if (!e) e = fld_get(AP_HEADER, AE_PAY_LINE_AMOUNT, &n->line_amount, c);
    if (!e) e = fld_get(AP_HEADER, AE_PAY_LINE_DISCOUNT, &n->line_discount, c);
    if (!e) e = fld_get(AP_HEADER, AE_PAY_DISCOUNT_ENTRY, &n->discount_entry, c);
    if (!e) e = fld_get(AP_HEADER, AE_PAY_CASH_ENTRY, &n->cash_entry, c);
    if (!e) e = fld_get(AP_HEADER, AE_PAY_PAYMENT, &n->payment, c);
    if (!e) e = fld_get(AP_HEADER, AE_PAY_DISCOUNT, &n->discount, c);
    if (!e) e = fld_get(AP_HEADER, AE_PAY_CHECK_TOTAL, &n->check_total, c);
    if (!e) e = fld_get(AP_HEADER, AE_PAY_PART, &n->part, c);
    if (!e) e = fld_get(AP_HEADER, AE_PAY_SETTLED, &n->settled, c);
    if (!e) e = fld_get(AP_HEADER, AE_PAY_REST, &n->rest, c);
    if (!e) e = fld_get(AP_HEADER, AE_PAY_VENDOR_LESS, &n->vendor_less, c);
    if (!e) e = fld_get(AP_HEADER, AE_PAY_FIRST, &n->first, c);
    if (!e) e = fld_get(AP_HEADER, AE_PAY_CASH_ACCOUNT, n->cash, c);
    if (!e) e = fld_get(AP_HEADER, AE_PAY_DISCOUNT_ACCOUNT, n->discount_account, c);
    if (!e) e = fld_get(AP_HEADER, AE_PAY_CHECK_NUMBER, n->number, c);
    if (!e) e = fld_get(AP_HEADER, AE_PAY_RUN_DATE, &n->run_date, c);
    n->new_check = new_check[0] == 'Y';
    n->new_line = new_line[0] == 'Y';
    return e;
}

// Writes the note into record 0 (the caller holds it). 0 or the error.
int write_pay_note(int c, const PayNote& n) {
    const char new_check[2] = {flag_of(n.new_check), '\0'}, new_line[2] = {flag_of(n.new_line), '\0'};
    int e = check_header(c, 'G');
    if (!e) e = fld_put(AP_HEADER, AE_PAY_VENDOR, &n.vendor, c);
    if (!e) e = fld_put(AP_HEADER, AE_PAY_SERIAL, &n.serial, c);
    if (!e) e = fld_put(AP_HEADER, AE_PAY_CHECK, &n.check, c);
    if (!e) e = fld_put(AP_HEADER, AE_PAY_NEW_CHECK, new_check, c);
    if (!e) e = fld_put(AP_HEADER, AE_PAY_LINE, &n.line, c);
    if (!e) e = fld_put(AP_HEADER, AE_PAY_NEW_LINE, new_line, c);
    if (!e) e = fld_put(AP_HEADER, AE_PAY_LINE_AMOUNT, &n.line_amount, c);
    if (!e) e = fld_put(AP_HEADER, AE_PAY_LINE_DISCOUNT, &n.line_discount, c);
    if (!e) e = fld_put(AP_HEADER, AE_PAY_DISCOUNT_ENTRY, &n.discount_entry, c);
    if (!e) e = fld_put(AP_HEADER, AE_PAY_CASH_ENTRY, &n.cash_entry, c);
    if (!e) e = fld_put(AP_HEADER, AE_PAY_PAYMENT, &n.payment, c);
    if (!e) e = fld_put(AP_HEADER, AE_PAY_DISCOUNT, &n.discount, c);
    if (!e) e = fld_put(AP_HEADER, AE_PAY_CHECK_TOTAL, &n.check_total, c);
    if (!e) e = fld_put(AP_HEADER, AE_PAY_PART, &n.part, c);
    if (!e) e = fld_put(AP_HEADER, AE_PAY_SETTLED, &n.settled, c);
    if (!e) e = fld_put(AP_HEADER, AE_PAY_REST, &n.rest, c);
    if (!e) e = fld_put(AP_HEADER, AE_PAY_VENDOR_LESS, &n.vendor_less, c);
    if (!e) e = fld_put(AP_HEADER, AE_PAY_FIRST, &n.first, c);
    if (!e) e = fld_put(AP_HEADER, AE_PAY_CASH_ACCOUNT, n.cash, c);
    if (!e) e = fld_put(AP_HEADER, AE_PAY_DISCOUNT_ACCOUNT, n.discount_account, c);
    if (!e) e = fld_put(AP_HEADER, AE_PAY_CHECK_NUMBER, n.number, c);
    if (!e) e = fld_put(AP_HEADER, AE_PAY_RUN_DATE, &n.run_date, c);
    if (!e) e = check_header(c, 'P');
    return e;
}

// fn() under record 0's lock of the check file: 0 or the error.
template <class Fn>
int under_note_lock(int c, Fn fn) {
    bool taken = false;
    int e = ap_lock_wait(c, 0, &taken);
    if (!e) e = fn();
    if (taken) lock_release(0, c);
    return e;
}

int write_pay_note_held(int c, const PayNote& n) {
    return under_note_lock(c, [&] { return write_pay_note(c, n); });
}

int read_pay_note_held(int c, PayNote* n) {
    return under_note_lock(c, [&] { return read_pay_note(c, n); });
}

// The note cleared, its serial kept.
int clear_pay_note(int c, int32_t serial) {
    PayNote none{};
    none.serial = serial;
    return write_pay_note_held(c, none);
}

// ---- the note of the check line being taken back (also record 0 of file 04)
//
// Taken, as the payment's note, under record 0's lock, and only while
// neither note is in use: one payment or give-back is written at a time, and
// both take their serial from 162.

struct GiveNote {
    int32_t vendor, serial, check, line, discount_entry, cash_entry, part;
    double settled, rest, vendor_less;
};

int read_give_note(int c, GiveNote* n) {
    *n = GiveNote{};
    int e = check_header(c, 'G');
    if (!e) e = fld_get(AP_HEADER, AE_GIVE_VENDOR, &n->vendor, c);
    if (!e) e = fld_get(AP_HEADER, AE_PAY_SERIAL, &n->serial, c);
    if (!e) e = fld_get(AP_HEADER, AE_GIVE_CHECK, &n->check, c);
    if (!e) e = fld_get(AP_HEADER, AE_GIVE_LINE, &n->line, c);
    if (!e) e = fld_get(AP_HEADER, AE_GIVE_DISCOUNT_ENTRY, &n->discount_entry, c);
    if (!e) e = fld_get(AP_HEADER, AE_GIVE_CASH_ENTRY, &n->cash_entry, c);
    if (!e) e = fld_get(AP_HEADER, AE_GIVE_PART, &n->part, c);
    if (!e) e = fld_get(AP_HEADER, AE_GIVE_SETTLED, &n->settled, c);
    if (!e) e = fld_get(AP_HEADER, AE_GIVE_REST, &n->rest, c);
    if (!e) e = fld_get(AP_HEADER, AE_GIVE_VENDOR_LESS, &n->vendor_less, c);
    return e;
}

// Writes the note into record 0 (the caller holds it). 0 or the error.
int write_give_note(int c, const GiveNote& n) {
    int e = check_header(c, 'G');
    if (!e) e = fld_put(AP_HEADER, AE_GIVE_VENDOR, &n.vendor, c);
    if (!e) e = fld_put(AP_HEADER, AE_PAY_SERIAL, &n.serial, c);
    if (!e) e = fld_put(AP_HEADER, AE_GIVE_CHECK, &n.check, c);
    if (!e) e = fld_put(AP_HEADER, AE_GIVE_LINE, &n.line, c);
    if (!e) e = fld_put(AP_HEADER, AE_GIVE_DISCOUNT_ENTRY, &n.discount_entry, c);
    if (!e) e = fld_put(AP_HEADER, AE_GIVE_CASH_ENTRY, &n.cash_entry, c);
    if (!e) e = fld_put(AP_HEADER, AE_GIVE_PART, &n.part, c);
    if (!e) e = fld_put(AP_HEADER, AE_GIVE_SETTLED, &n.settled, c);
    if (!e) e = fld_put(AP_HEADER, AE_GIVE_REST, &n.rest, c);
    if (!e) e = fld_put(AP_HEADER, AE_GIVE_VENDOR_LESS, &n.vendor_less, c);
    if (!e) e = check_header(c, 'P');
    return e;
}

int write_note(int c, const PayNote& n) { return write_pay_note(c, n); }
int write_note(int c, const GiveNote& n) { return write_give_note(c, n); }

template <class Note>
int write_note_held(int c, const Note& n) {
    return under_note_lock(c, [&] { return write_note(c, n); });
}

// The note cleared, the serial kept.
int clear_give_note(int c, int32_t serial) {
    GiveNote none{};
    none.serial = serial;
    return write_note_held(c, none);
}

// The vendors of both notes (0 none), read under record 0's lock held by
// the caller. 0 or the error.
int note_vendors(int c, int32_t* paying, int32_t* giving, int32_t* serial) {
    int e = check_header(c, 'G');
    if (!e) e = fld_get(AP_HEADER, AE_PAY_VENDOR, paying, c);
    if (!e) e = fld_get(AP_HEADER, AE_GIVE_VENDOR, giving, c);
    if (!e) e = fld_get(AP_HEADER, AE_PAY_SERIAL, serial, c);
    return e;
}

// Adds a record to the slot's file (its buffer filled by fill, which may use
// other buffers) whose number the note keeps in *noted: the record the add
// will take is noted before it, and the one it took after it, should it be
// another. 0 or the error.
template <class Note, class Fill>
int add_noted(ApPayment* p, Note* n, int slot, int32_t* noted, Fill fill) {
    const int c = p->f.checks;
    bool held = false, slot_held = false;
    int e = ap_lock_wait(c, 0, &held);
    if (!e && slot != c) e = ap_lock_wait(slot, 0, &slot_held);
    int32_t r = 0;
    if (!e && (r = ap_reserve_record(slot)) < 0) e = static_cast<int>(-r);
    if (!e && r != *noted) {
        *noted = r;
        e = write_note(c, *n);
    }
    if (slot_held) lock_release(0, slot);
    if (held && slot != c) lock_release(0, c);
    int32_t rec = 0;
    if (!e) e = fill();
    if (!e) e = db_data_op(&rec, slot, 'A');
    if (held && slot == c) lock_release(0, c);
    if (r > 0 && rec != r) lock_release(r, slot);
    if (!e && rec != *noted) {
        *noted = rec;
        e = write_note_held(c, *n);
    }
    return e;
}

// The journal buffer filled with a "D" entry of the part: vendor, invoice
// number and text, the run date, the description, debit the part's credit
// account, credit the account, the amount rounded.
int fill_disbursement(const ApPayment* p, const ApPart& part, const char* account, double amount,
                      const char* description) {
    const int j = p->f.journal;
    const double a = ap_round(amount);
    fld_clear_group(AP_DATA, j);
    int e = put_text(j, AE_KIND, "D");
    if (!e) e = put_text(j, AE_VENDOR, part.vendor);
    if (!e) e = put_text(j, AE_INVOICE, part.number);
    if (!e) e = fld_put_data(AE_INVOICE_DATE, &p->run_date, j);
    if (!e) e = put_text(j, AE_INVOICE_TEXT, part.text);
    if (!e) e = put_text(j, AE_DESCRIPTION, description);
    if (!e) e = put_text(j, AE_DEBIT_ACCOUNT, part.credit);
    if (!e) e = put_text(j, AE_CREDIT_ACCOUNT, account);
    if (!e) e = fld_put_data(AE_AMOUNT, &a, j);
    return e;
}

// Record rec of the journal is in use and is the payment's "D" entry of
// the part against the account.
bool entry_there(const ApPayment* p, int32_t rec, const ApPart& part, const char* account, double amount) {
    const int j = p->f.journal;
    if (rec <= 0 || db_get_in_use(rec, j) != 0) return false;
    return ap_text_is(j, AE_KIND, "D") && ap_text_is(j, AE_VENDOR, part.vendor) && ap_text_is(j, AE_INVOICE, part.number) &&
           ap_text_is(j, AE_CREDIT_ACCOUNT, account) && ap_get_link(j, AE_INVOICE_DATE) == p->run_date &&
           ap_round(ap_get_amount(j, AE_AMOUNT)) == ap_round(amount);
}

// Appends member rec to a chain unless it is in it already (a payment
// stopped after its link): the chain's last is then where the walk ends.
int append_once(ApChain* chain, int32_t rec) {
    const int32_t limit = ap_chain_limit(chain->slot);
    int32_t end = 0;
    bool linked = false;
    for (int32_t m = chain->first, steps = 0; m > 0; ++steps) {
        if (steps >= limit) return db_report_error(E_DAMAGED, chain->slot);
        const int e = read_rec(chain->slot, m);
        if (e) return e;
        if (m == rec) linked = true;
        end = m;
        m = ap_get_link(chain->slot, chain->next_element);
    }
    if (!linked) return ap_chain_append(chain, rec);
    chain->last = end;
    return 0;
}

// Part rec's 51 set to settled, under its lock, unless it holds it already.
int settle_to(const ApPayment* p, int32_t rec, double settled) {
    Hold hold(p, p->f.invoices, rec);
    int e = hold.take();
    if (!e) e = read_rec(p->f.invoices, rec);
    if (e || ap_round(ap_get_amount(p->f.invoices, AE_SETTLED)) == ap_round(settled)) return e;
    if (!e) e = fld_put_data(AE_SETTLED, &settled, p->f.invoices);
    if (!e) e = write_rec(p->f.invoices, rec);
    return e;
}

// The open total 74 lowered by x under record 0's lock, with the payment's
// serial written beside it, unless the serial is there already.
int reduce_total_once(int s, double x, int32_t serial) {
    bool taken = false;
    int e = ap_lock_wait(s, 0, &taken);
    int32_t zero = 0, stamp = 0;
    double open = 0;
    if (!e) e = db_access_record(AP_HEADER, &zero, s, 'G');
    if (!e) e = fld_get(AP_HEADER, AE_PAY_STAMP, &stamp, s);
    if (!e) e = fld_get(AP_HEADER, AE_OPEN_TOTAL, &open, s);
    if (!e && stamp != serial) {
        open = ap_round(open - x);
        e = fld_put(AP_HEADER, AE_OPEN_TOTAL, &open, s);
        if (!e) e = fld_put(AP_HEADER, AE_PAY_STAMP, &serial, s);
        if (!e) e = db_access_record(AP_HEADER, &zero, s, 'P');
    }
    if (taken) lock_release(0, s);
    return e;
}

// A failed add of a payment being written: what this run added is taken
// back and the note cleared (nothing is settled before the adds); a payment
// taken up from its note keeps the note for the next try. Returns e.
int took_back(ApPayment* p, const PayNote& n, ApUndo* undo, bool fresh, int e) {
    if (!fresh) return e;
    ap_undo(p, undo);
    clear_pay_note(p->f.checks, n.serial);
    return e;
}

// Carries out the noted payment from wherever it stands, each write made
// only when the files do not show it made: the entries, the check, the
// line, the check's total, the parts, the open total, the vendor, then the
// note cleared. Carrying out a payment stopped before its first entry was
// written writes nothing more (*paid false) and clears the note. 0 or the
// error.
int carry_out_pay(ApPayment* p, PayNote n, bool fresh, bool* paid) {
    ApUndo undo{};
    *paid = false;
    const int v = p->f.vendors, c = p->f.checks, l = p->f.lines;
    p->vendor = n.vendor;
    p->run_date = n.run_date;
    text_sprintf(p->cash_account, "%s", n.cash);
    text_sprintf(p->discount_account, "%s", n.discount_account);
    text_sprintf(p->check_number, "%s", n.number);
    ApPart part{};
    int e = ap_part_read(p, n.first, &part);
    if (!e) e = read_rec(v, n.vendor);
    if (e) return e;

    const bool with_discount = ap_round(n.discount) != 0;
    if (!fresh && !(with_discount ? entry_there(p, n.discount_entry, part, n.discount_account, n.discount)
                                  : entry_there(p, n.cash_entry, part, n.cash, n.payment)))
        return clear_pay_note(c, n.serial);
    if (with_discount && !entry_there(p, n.discount_entry, part, n.discount_account, n.discount)) {
        e = add_noted(p, &n, p->f.journal, &n.discount_entry,
                      [&] { return fill_disbursement(p, part, n.discount_account, n.discount, "Discount"); });
        if (e) return took_back(p, n, &undo, fresh, e);
        ap_undo_note(&undo, p->f.journal, n.discount_entry);
    }
    if (!entry_there(p, n.cash_entry, part, n.cash, n.payment)) {
        e = add_noted(p, &n, p->f.journal, &n.cash_entry,
                      [&] { return fill_disbursement(p, part, n.cash, n.payment, part.description); });
        if (e) return took_back(p, n, &undo, fresh, e);
        ap_undo_note(&undo, p->f.journal, n.cash_entry);
    }
    *paid = true;

    // The check: a new one made and linked into the vendor's chain.
    ApChain checks{c, AE_NEXT_CHECK, ap_get_link(v, AE_FIRST_CHECK), ap_get_link(v, AE_LAST_CHECK),
                   p->rules.exclusive};
    if (n.new_check) {
        const bool there = n.check > 0 && db_get_in_use(n.check, c) == 0 && ap_text_is(c, AE_VENDOR, part.vendor) &&
                           ap_text_is(c, AE_CHECK_NUMBER, n.number);
        if (!there) {
            e = add_noted(p, &n, c, &n.check, [&] { return fill_check(p, nullptr); });
            if (e) return took_back(p, n, &undo, fresh, e);
        }
        p->check = n.check;
        undo.check_created = fresh;
        if ((e = append_once(&checks, n.check)) != 0) return took_back(p, n, &undo, fresh, e);
        fld_put_data(AE_FIRST_CHECK, &checks.first, v);
        fld_put_data(AE_LAST_CHECK, &checks.last, v);
    }
    p->check = n.check;

    // The line: a new one added and linked into the check's chain, or the
    // line it joins given its amounts as noted.
    if ((e = read_rec(c, n.check)) != 0) return e;
    ApChain lines{l, AE_NEXT_LINE, ap_get_link(c, AE_FIRST_LINE), ap_get_link(c, AE_LAST_LINE), p->rules.exclusive};
    if (n.new_line) {
        const bool there = n.line > 0 && db_get_in_use(n.line, l) == 0 && ap_get_link(l, AE_LINE_CHECK) == n.check &&
                           ap_text_is(l, AE_INVOICE, part.number);
        if (!there) {
            e = add_noted(p, &n, l, &n.line, [&] { return fill_line(p, part, n.line_amount, n.line_discount); });
            if (e) return took_back(p, n, &undo, fresh, e);
            ap_undo_note(&undo, l, n.line);
        }
        if ((e = append_once(&lines, n.line)) != 0) return took_back(p, n, &undo, fresh, e);
    } else {
        if ((e = read_rec(l, n.line)) != 0) return e;
        if (ap_round(ap_get_amount(l, AE_AMOUNT)) != n.line_amount ||
            ap_round(ap_get_amount(l, AE_LINE_DISCOUNT)) != n.line_discount) {
            fld_put_data(AE_AMOUNT, &n.line_amount, l);
            fld_put_data(AE_LINE_DISCOUNT, &n.line_discount, l);
            if ((e = write_rec(l, n.line)) != 0) return e;
        }
    }

    // The check's total and its lines, as noted.
    if ((e = read_rec(c, n.check)) != 0) return e;
    fld_put_data(AE_CHECK_TOTAL, &n.check_total, c);
    fld_put_data(AE_FIRST_LINE, &lines.first, c);
    fld_put_data(AE_LAST_LINE, &lines.last, c);
    if ((e = write_rec(c, n.check)) != 0) return e;
    p->check_total = n.check_total;

    // The parts, one at a time, each noted before it is written.
    const int32_t limit = ap_chain_limit(p->f.invoices);
    for (int32_t steps = 0;; ++steps) {
        if (steps >= limit) return db_report_error(E_DAMAGED, p->f.invoices);
        if ((e = settle_to(p, n.part, n.settled)) != 0) return e;
        if (n.rest == 0) break;
        int32_t next = 0;
        if ((e = ap_invoice_next_part(p, n.part, &next)) != 0) return e;
        if (next == 0) break;
        ApPart it{};
        if ((e = ap_part_read(p, next, &it)) != 0) return e;
        const double share = ap_round(share_of(it.amount, ap_part_open(it), n.rest));
        n.part = next;
        n.settled = ap_round(it.settled + share);
        n.rest = ap_round(n.rest - share);
        if ((e = write_pay_note_held(c, n)) != 0) return e;
    }

    // The open total, with the payment's serial in the same write; the
    // vendor's balance, unless its balance less its year purchases shows it
    // lowered (an invoice posted meanwhile changes both alike).
    if ((e = reduce_total_once(p->f.invoices, ap_round(n.payment + n.discount), n.serial)) != 0) return e;
    if (ap_round(ap_get_amount(v, AE_BALANCE) - ap_get_amount(v, AE_PURCHASES_YEAR)) == ap_round(n.vendor_less)) {
        const double balance = ap_round(ap_round(ap_get_amount(v, AE_BALANCE) - n.payment) - n.discount);
        fld_put_data(AE_BALANCE, &balance, v);
    }
    if ((e = write_rec(v, n.vendor)) != 0) return e;
    return clear_pay_note(c, n.serial);
}

// The lock of vendor rec, unless this station holds it: 0 (*taken whether
// it was taken here), E_LOCKED while another station holds it (its posting
// still runs), or the error.
int hold_vendor(int v, int32_t rec, bool* taken) {
    const int64_t len = db_slots[v].reclen;
    *taken = false;
    if (lock_held_here(v, int64_t(rec) * len, len)) return 0;
    const int e = lock_acquire(rec, v);
    if (e) return e == E_LOCKED ? E_LOCKED : db_report_error(e, v);
    *taken = true;
    return 0;
}

// A note whose payment's station is gone (nobody holds its vendor, or this
// station does between its payments): carried out over a copy of p. 0 (no
// such note, or carried out: *what then names it), E_LOCKED while its
// station still pays, or the error.
int take_up_pay(const ApPayment* p, char* what, int size) {
    const int c = p->f.checks, v = p->f.vendors;
    PayNote n{};
    int e = read_pay_note_held(c, &n);
    if (e || n.vendor == 0) return e;
    bool taken = false;
    if ((e = hold_vendor(v, n.vendor, &taken)) != 0) return e;
    PayNote again{};
    e = read_pay_note_held(c, &again);
    if (!e && again.vendor == n.vendor && again.serial == n.serial) {
        ApPayment q = *p;
        q.check = again.new_check ? 0 : again.check;
        char vendor[AW_VENDOR + 1] = {}, number[AW_INVOICE + 1] = {};
        if (read_rec(v, again.vendor) == 0) fld_get_data(AE_VENDOR, vendor, v);
        if (read_rec(p->f.invoices, again.first) == 0) fld_get_data(AE_INVOICE, number, p->f.invoices);
        bool paid = false;
        e = carry_out_pay(&q, again, false, &paid);
        if (!e && what) {
            ap_trim(vendor);
            ap_trim(number);
            if (paid) text_sprintf(what, size_t(size), "vendor %s, payment of invoice %s: paid now", vendor, number);
            else text_sprintf(what, size_t(size), "vendor %s, payment of invoice %s: not paid, pay it again", vendor, number);
        }
    }
    if (taken) lock_release(n.vendor, v);
    return e;
}

// ---- taking a check line back

// Moves a part's settled amount toward zero by *r: all of *r when it has r's
// sign and at least its size (or with all), else the whole settled amount.
// The settled amount after; *r what is left.
double give_step(double settled, double* r, bool all) {
    const double s = ap_round(settled), size_r = *r < 0 ? -*r : *r, size_s = s < 0 ? -s : s;
    if (all || (!opposite(s, *r) && s != 0 && size_r <= size_s)) {
        const double after = ap_round(s - *r);
        *r = 0;
        return after;
    }
    *r = ap_round(*r - s);
    return 0;
}

// One check line as read.
struct GiveLine {
    int32_t check, date;
    ApPart as_part;   // vendor, invoice number, text, the payables account as its credit
    char cash[AW_ACCOUNT + 1], discount_account[AW_ACCOUNT + 1], description[AW_DESCRIPTION + 1];
    double applied, discount;
};

// Reads line rec (into the line buffer) of the vendor in the vendor buffer.
int read_give_line(const ApPayment* p, int32_t rec, GiveLine* g) {
    const int l = p->f.lines;
    *g = GiveLine{};
    int e = read_rec(l, rec);
    if (e) return e;
    ApPart& a = g->as_part;
    fld_get_data(AE_VENDOR, a.vendor, p->f.vendors);
    fld_get_data(AE_LINE_CHECK, &g->check, l);
    fld_get_data(AE_INVOICE, a.number, l);
    fld_get_data(AE_INVOICE_DATE, &g->date, l);
    fld_get_data(AE_INVOICE_TEXT, a.text, l);
    fld_get_data(AE_DESCRIPTION, g->description, l);
    fld_get_data(AE_DEBIT_ACCOUNT, a.credit, l);
    fld_get_data(AE_CREDIT_ACCOUNT, g->cash, l);
    fld_get_data(AE_DISCOUNT_ACCOUNT, g->discount_account, l);
    g->applied = ap_round(ap_get_amount(l, AE_AMOUNT));
    g->discount = ap_round(ap_get_amount(l, AE_LINE_DISCOUNT));
    return 0;
}

// A line that gives nothing back (voided already, or a payment of 0).
bool gives_nothing(const GiveLine& g) { return g.applied == 0 && g.discount == 0; }

// The part a line's amount goes back to first: the first of the vendor's
// chain with the line's invoice number and date, its credit account the
// line's payables account and an amount not of the opposite sign. 0 none.
int32_t give_start(const ApPayment* p, const GiveLine& g) {
    const int32_t limit = ap_chain_limit(p->f.invoices);
    int32_t steps = 0;
    for (int32_t m = ap_get_link(p->f.vendors, AE_FIRST_INVOICE); m > 0 && steps < limit; ++steps) {
        ApPart it{};
        if (ap_part_read(p, m, &it) != 0) return 0;
        if (it.date == g.date && !std::strcmp(it.number, g.as_part.number) &&
            !std::strcmp(it.credit, g.as_part.credit) && !opposite(it.amount, g.applied))
            return m;
        m = it.next;
    }
    return 0;
}

// The "D" entry of the take-back into the journal buffer.
int fill_give_entry(const ApPayment* p, const GiveLine& g, const char* account, double amount) {
    int e = fill_disbursement(p, g.as_part, account, amount, "voided");
    for (int flag : {AE_LEDGER_STATE, AE_IN_HISTORY, AE_IN_JOB_COST})
        if (!e) e = put_text(p->f.journal, flag, "N");
    return e;
}

// Whether line rec is still the noted line of the check (in use, of the
// check, and for a void not voided yet; for a delete still in the chain
// from first): *g then holds it.
bool line_untaken(const ApPayment* p, const GiveNote& n, bool voiding, GiveLine* g) {
    const int l = p->f.lines;
    if (db_get_in_use(n.line, l) != 0 || read_give_line(p, n.line, g) != 0 || g->check != n.check) return false;
    if (voiding) return !(ap_text_is(l, AE_DESCRIPTION, "VOID") && gives_nothing(*g));
    ApChain chain{l, AE_NEXT_LINE, ap_get_link(p->f.checks, AE_FIRST_LINE), ap_get_link(p->f.checks, AE_LAST_LINE),
                  p->rules.exclusive};
    const bool in = ap_chain_previous(&chain, n.line) >= 0;
    read_give_line(p, n.line, g);
    return in;
}

// Carries out the noted give-back from wherever it stands, each write made
// only when the files do not show it made: the entries, the parts, the open
// total, the vendor's balance, then the line (voided, or taken out of the
// check's chain), the check's total, the line's delete, the note cleared.
// Taken up (not fresh) before its first entry was written, it writes
// nothing more (*given false) and clears the note. 0 or the error.
int carry_out_give(ApPayment* p, GiveNote n, bool fresh, bool* given) {
    *given = false;
    const int v = p->f.vendors, c = p->f.checks, l = p->f.lines, j = p->f.journal;
    int e = read_rec(v, n.vendor);
    if (!e) e = read_rec(c, n.check);
    if (e) return e;
    const bool voiding = get_flag(c, AE_PRINTED) == 'Y';
    GiveLine g{};
    if (line_untaken(p, n, voiding, &g) && !gives_nothing(g)) {
        const bool with_discount = g.discount != 0;
        const int32_t first_entry = with_discount ? n.discount_entry : n.cash_entry;
        if (!fresh) {
            // The run date is the first entry's, when it was written.
            if (first_entry > 0 && db_get_in_use(first_entry, j) == 0) p->run_date = ap_get_link(j, AE_INVOICE_DATE);
            if (!(with_discount ? entry_there(p, first_entry, g.as_part, g.discount_account, -g.discount)
                                : entry_there(p, first_entry, g.as_part, g.cash, g.discount - g.applied)))
                return clear_give_note(c, n.serial);
        }
        if (with_discount && !entry_there(p, n.discount_entry, g.as_part, g.discount_account, -g.discount) &&
            (e = add_noted(p, &n, j, &n.discount_entry,
                           [&] { return fill_give_entry(p, g, g.discount_account, -g.discount); })) != 0)
            return e;
        if (!entry_there(p, n.cash_entry, g.as_part, g.cash, g.discount - g.applied) &&
            (e = add_noted(p, &n, j, &n.cash_entry,
                           [&] { return fill_give_entry(p, g, g.cash, ap_round(g.discount - g.applied)); })) != 0)
            return e;

        // The parts, one at a time, each noted before it is written; the
        // start part takes what the others cannot.
        const int32_t start = give_start(p, g);
        if (start == 0) return E_NOT_FOUND;
        const int32_t limit = ap_chain_limit(p->f.invoices);
        for (int32_t steps = 0;; ++steps) {
            if ((e = settle_to(p, n.part, n.settled)) != 0) return e;
            if (n.rest == 0) break;
            int32_t next = n.part;
            const bool more = steps < limit && ap_invoice_next_same_key(p->f.invoices, n.part, &next) == 1;
            ApPart it{};
            if ((e = ap_part_read(p, more ? next : start, &it)) != 0) return e;
            n.part = it.recno;
            n.settled = give_step(it.settled, &n.rest, !more);
            if ((e = write_note_held(c, n)) != 0) return e;
        }

        if ((e = reduce_total_once(p->f.invoices, -g.applied, n.serial)) != 0) return e;
        if ((e = read_rec(v, n.vendor)) != 0) return e;
        if (ap_round(ap_get_amount(v, AE_BALANCE) - ap_get_amount(v, AE_PURCHASES_YEAR)) == ap_round(n.vendor_less)) {
            const double balance = ap_round(ap_get_amount(v, AE_BALANCE) + g.applied);
            fld_put_data(AE_BALANCE, &balance, v);
            if ((e = write_rec(v, n.vendor)) != 0) return e;
        }
    }
    *given = true;

    // The line voided, or taken out of the check's chain.
    if ((e = read_rec(c, n.check)) != 0) return e;
    ApChain lines{l, AE_NEXT_LINE, ap_get_link(c, AE_FIRST_LINE), ap_get_link(c, AE_LAST_LINE), p->rules.exclusive};
    if (voiding) {
        if (db_get_in_use(n.line, l) == 0 && read_rec(l, n.line) == 0 && !ap_text_is(l, AE_DESCRIPTION, "VOID")) {
            const double zero = 0;
            put_text(l, AE_DESCRIPTION, "VOID");
            fld_put_data(AE_AMOUNT, &zero, l);
            fld_put_data(AE_LINE_DISCOUNT, &zero, l);
            if ((e = write_rec(l, n.line)) != 0) return e;
        }
    } else {
        const int32_t prev = ap_chain_previous(&lines, n.line);
        if (prev >= 0 && (e = ap_chain_unlink(&lines, n.line, prev)) != 0) return e;
    }

    // The check's total: what its lines still pay; its chain's ends as the
    // walk finds them (a stop inside the unlink leaves the last behind).
    const int32_t limit = ap_chain_limit(l);
    double total = 0;
    int32_t end = 0, steps = 0;
    for (int32_t m = lines.first; m > 0; ++steps) {
        if (steps >= limit) return db_report_error(E_DAMAGED, l);
        if ((e = read_rec(l, m)) != 0) return e;
        total = ap_round(total + ap_get_amount(l, AE_AMOUNT) - ap_get_amount(l, AE_LINE_DISCOUNT));
        end = m;
        m = ap_get_link(l, AE_NEXT_LINE);
    }
    if ((e = read_rec(c, n.check)) != 0) return e;
    lines.last = end;
    fld_put_data(AE_CHECK_TOTAL, &total, c);
    fld_put_data(AE_FIRST_LINE, &lines.first, c);
    fld_put_data(AE_LAST_LINE, &lines.last, c);
    if ((e = write_rec(c, n.check)) != 0) return e;
    if (!voiding && db_get_in_use(n.line, l) == 0 && ap_get_link(l, AE_LINE_CHECK) == n.check) {
        int32_t rec = n.line;
        if ((e = db_data_op(&rec, l, 'D')) != 0) return e;
    }
    return clear_give_note(c, n.serial);
}

// A give-back note whose station is gone, carried out over a copy of p as
// take_up_pay does a payment's.
int take_up_give(const ApPayment* p, char* what, int size) {
    const int c = p->f.checks, v = p->f.vendors;
    GiveNote n{};
    int e = under_note_lock(c, [&] { return read_give_note(c, &n); });
    if (e || n.vendor == 0) return e;
    bool taken = false;
    if ((e = hold_vendor(v, n.vendor, &taken)) != 0) return e;
    GiveNote again{};
    e = under_note_lock(c, [&] { return read_give_note(c, &again); });
    if (!e && again.vendor == n.vendor && again.serial == n.serial) {
        ApPayment q = *p;
        char vendor[AW_VENDOR + 1] = {}, check[AW_CHECK_NUMBER + 1] = {};
        if (read_rec(v, again.vendor) == 0) fld_get_data(AE_VENDOR, vendor, v);
        if (read_rec(p->f.checks, again.check) == 0) fld_get_data(AE_CHECK_NUMBER, check, p->f.checks);
        bool given = false;
        e = carry_out_give(&q, again, false, &given);
        if (!e && what) {
            ap_trim(vendor);
            ap_trim(check);
            text_sprintf(what, size_t(size), "vendor %s, a line of check %s: %s", vendor, check,
                         given ? "taken back now" : "not taken back, take it back again");
        }
    }
    if (taken) lock_release(n.vendor, v);
    return e;
}

// Waits for the turn to note a payment or a give-back: neither note in use
// (one left by a stop is carried out first). 0 with record 0 of file 04
// held (*held) and *serial the posting's, or the error.
int note_turn(const ApPayment* p, bool* held, int32_t* serial) {
    const int c = p->f.checks;
    for (int waits = 0;; ++waits) {
        int32_t paying = 0, giving = 0, last = 0;
        int e = ap_lock_wait(c, 0, held);
        if (e) return e;
        if ((e = note_vendors(c, &paying, &giving, &last)) == 0 && paying == 0 && giving == 0) {
            *serial = last + 1;
            return 0;
        }
        if (*held) lock_release(0, c);
        *held = false;
        if (!e) e = take_up_pay(p, nullptr, 0);
        if (!e) e = take_up_give(p, nullptr, 0);
        if (e == E_LOCKED && waits < PAY_WAITS) db_wait();
        else if (e) return e;
    }
}

// Notes the payment of the line whose first part is first (share of the sum
// on it, rest for the parts after it) and carries it out. 0 or the error.
int pay_noted(ApPayment* p, const ApPart& first, double payment, double discount, bool merge, double share,
              double rest) {
    const int c = p->f.checks, v = p->f.vendors, l = p->f.lines;
    const double applied = ap_round(payment + discount);
    PayNote n{};
    bool held = false;
    int e = note_turn(p, &held, &n.serial);
    if (e) return e;
    // The plan, under the note's lock: the check, the line joined or added,
    // the totals after.
    n.vendor = p->vendor;
    n.new_check = p->check == 0;
    n.check = p->check;
    double total = 0;
    int32_t first_line = 0;
    if (!e) e = read_rec(v, p->vendor);
    if (!e && !n.new_check && (e = read_rec(c, p->check)) == 0) {
        total = ap_get_amount(c, AE_CHECK_TOTAL);
        first_line = ap_get_link(c, AE_FIRST_LINE);
    }
    const int32_t joined = !e && merge && !n.new_check ? find_line(p, first, applied, first_line) : 0;
    if (joined < 0) e = static_cast<int>(-joined);
    if (e) {
        if (held) lock_release(0, c);
        return e;
    }
    n.new_line = joined == 0;
    n.line = joined;
    n.line_amount = joined ? ap_round(ap_get_amount(l, AE_AMOUNT) + applied) : applied;
    n.line_discount = joined ? ap_round(ap_get_amount(l, AE_LINE_DISCOUNT) + discount) : ap_round(discount);
    n.payment = ap_round(payment);
    n.discount = ap_round(discount);
    n.check_total = ap_round(total + payment);
    n.part = first.recno;
    n.settled = ap_round(first.settled + share);
    n.rest = ap_round(rest);
    n.vendor_less = ap_round(ap_get_amount(v, AE_BALANCE) - ap_get_amount(v, AE_PURCHASES_YEAR));
    n.first = first.recno;
    text_sprintf(n.cash, "%s", p->cash_account);
    text_sprintf(n.discount_account, "%s", p->discount_account);
    text_sprintf(n.number, "%s", p->check_number);
    n.run_date = p->run_date;
    e = write_pay_note(c, n);
    if (held) lock_release(0, c);
    if (e) return e;
    bool paid = false;
    return carry_out_pay(p, n, true, &paid);
}

}  // namespace

ApPayRules ap_hand_rules() {
    return ApPayRules{.exclusive = false, .take_discounts = true, .exact_discount = false, .sign_merge = false,
                      .limit_credits = false};
}

double ap_part_open(const ApPart& part) { return ap_round(part.amount - part.settled); }

void ap_part_take(int s, ApPart* out) {
    std::memset(out, 0, sizeof *out);
    fld_get_data(AE_VENDOR, out->vendor, s);
    fld_get_data(AE_INVOICE, out->number, s);
    fld_get_data(AE_INVOICE_TEXT, out->text, s);
    fld_get_data(AE_DESCRIPTION, out->description, s);
    fld_get_data(AE_DEBIT_ACCOUNT, out->debit, s);
    fld_get_data(AE_CREDIT_ACCOUNT, out->credit, s);
    fld_get_data(AE_INVOICE_DATE, &out->date, s);
    fld_get_data(AE_DUE_DATE, &out->due, s);
    fld_get_data(AE_DISCOUNT_DATE, &out->discount_date, s);
    fld_get_data(AE_PERCENT, &out->percent, s);
    out->amount = ap_get_amount(s, AE_AMOUNT);
    out->settled = ap_get_amount(s, AE_SETTLED);
    out->selected = get_flag(s, AE_SELECTED);
    out->on_hold = get_flag(s, AE_ON_HOLD);
    out->next = ap_get_link(s, AE_NEXT_INVOICE);
}

int ap_part_read(const ApPayment* p, int32_t recno, ApPart* out) {
    const int e = read_rec(p->f.invoices, recno);
    if (e) {
        std::memset(out, 0, sizeof *out);
        return e;
    }
    ap_part_take(p->f.invoices, out);
    out->recno = recno;
    return 0;
}

int ap_invoice_parts_match(const ApPayment* p, int32_t a, int32_t b) {
    ApPart pa{}, pb{};
    if (ap_part_read(p, a, &pa) != 0 || ap_part_read(p, b, &pb) != 0) return 0;
    return same_parts(pa, pb) ? 1 : 0;
}

int ap_invoice_next_part(const ApPayment* p, int32_t ref, int32_t* out) {
    ApPart r{};
    int e = ap_part_read(p, ref, &r);
    if (e) return e;
    const int32_t limit = ap_chain_limit(p->f.invoices);
    int32_t steps = 0;
    for (int32_t m = r.next; m > 0; ++steps) {
        if (steps >= limit) return db_report_error(E_DAMAGED, p->f.invoices);
        ApPart it{};
        if ((e = ap_part_read(p, m, &it)) != 0) return e;
        if (same_parts(r, it)) {
            *out = m;
            return 0;
        }
        m = it.next;
    }
    return 0;
}

int ap_room_check(ApPayment* p, int mode) {
    // A single check always makes a check of its own.
    int32_t checks = mode < 0 || !p->check ? 1 : 0, lines = 1, entries = 2, parts = mode < 0 ? 1 : 0;
    if (mode == 0) {
        // Paying all: what every open part not on hold adds.
        lines = entries = 0;
        const int32_t limit = ap_chain_limit(p->f.invoices);
        int32_t steps = 0;
        for (int32_t m = ap_get_link(p->f.vendors, AE_FIRST_INVOICE); m > 0; ++steps) {
            if (steps >= limit) return -db_report_error(E_DAMAGED, p->f.invoices);
            ApPart part{};
            const int e = ap_part_read(p, m, &part);
            if (e) return -e;
            if (part.on_hold != 'Y' && ap_part_open(part) != 0) {
                ++lines;
                ++entries;
                if (ap_pay_discount(p, part) != 0) ++entries;
            }
            m = part.next;
        }
    }
    const struct {
        int fileno, slot;
        int32_t needed;
    } need[] = {
        {AP_FILE_INVOICES, p->f.invoices, parts},
        {AP_FILE_CHECKS, p->f.checks, checks},
        {AP_FILE_CHECK_LINES, p->f.lines, lines},
        {AP_FILE_JOURNAL, p->f.journal, entries},
    };
    int result = 0;
    for (const auto& n : need) {
        if (n.needed == 0) continue;
        int32_t free_records = 0;
        const int e = db_free_count(&free_records, n.slot);
        if (e) return -e;
        if (free_records < n.needed) {
            result = n.fileno;
            break;
        }
    }
    if (mode > -1 && p->check) read_rec(p->f.checks, p->check);
    return result;
}

int ap_journal_add_purchase(int j, const ApPart& part, const char* work_order, const char* function,
                            int32_t* rec) {
    *rec = 0;
    fld_clear_group(AP_DATA, j);
    int e = put_text(j, AE_KIND, "P");
    if (!e) e = put_text(j, AE_VENDOR, part.vendor);
    if (!e) e = put_text(j, AE_INVOICE, part.number);
    if (!e) e = fld_put_data(AE_INVOICE_DATE, &part.date, j);
    if (!e) e = fld_put_data(AE_DUE_DATE, &part.due, j);
    if (!e) e = put_text(j, AE_INVOICE_TEXT, part.text);
    if (!e) e = put_text(j, AE_DESCRIPTION, part.description);
    if (!e) e = put_text(j, AE_DEBIT_ACCOUNT, part.debit);
    if (!e) e = put_text(j, AE_CREDIT_ACCOUNT, part.credit);
    if (!e) e = fld_put_data(AE_AMOUNT, &part.amount, j);
    if (!e) e = fld_put_data(AE_DISCOUNT_DATE, &part.discount_date, j);
    if (!e) e = fld_put_data(AE_PERCENT, &part.percent, j);
    if (!e) e = put_text(j, AE_WORK_ORDER, work_order);
    if (!e) e = put_text(j, AE_FUNCTION, function);
    return e ? e : db_data_op(rec, j, 'A');
}

int ap_journal_add_disbursement(ApPayment* p, const ApPart& part, const char* account, double amount,
                                const char* description, int32_t* rec) {
    *rec = 0;
    const int e = fill_disbursement(p, part, account, amount, description);
    return e ? e : db_data_op(rec, p->f.journal, 'A');
}

int ap_check_create(ApPayment* p, const ApPayee* payee) {
    const int c = p->f.checks, v = p->f.vendors;
    int e = fill_check(p, payee);
    int32_t rec = 0;
    if (!e) e = db_data_op(&rec, c, 'A');
    if (e) return e;

    ApChain chain{c, AE_NEXT_CHECK, ap_get_link(v, AE_FIRST_CHECK), ap_get_link(v, AE_LAST_CHECK), p->rules.exclusive};
    e = ap_chain_append(&chain, rec);
    if (e) {
        delete_rec(c, rec);
        return e;
    }
    fld_put_data(AE_FIRST_CHECK, &chain.first, v);
    fld_put_data(AE_LAST_CHECK, &chain.last, v);
    e = write_rec(v, p->vendor);
    p->check = rec;
    p->check_total = 0;
    return e;
}

int ap_check_add_line(ApPayment* p, const ApPart& part, double payment, double discount, bool merge,
                      int32_t* added) {
    const int c = p->f.checks, l = p->f.lines;
    const double applied = ap_round(payment + discount);
    *added = 0;
    int e = read_rec(c, p->check);
    if (e) return e;
    ApChain chain{l, AE_NEXT_LINE, ap_get_link(c, AE_FIRST_LINE), ap_get_link(c, AE_LAST_LINE), p->rules.exclusive};

    const int32_t joined = merge ? find_line(p, part, applied, chain.first) : 0;
    if (joined < 0) return static_cast<int>(-joined);
    if (joined) {
        const double amount = ap_round(ap_get_amount(l, AE_AMOUNT) + applied);
        const double taken = ap_round(ap_get_amount(l, AE_LINE_DISCOUNT) + discount);
        e = fld_put_data(AE_AMOUNT, &amount, l);
        if (!e) e = fld_put_data(AE_LINE_DISCOUNT, &taken, l);
        if (!e) e = write_rec(l, joined);
    } else {
        e = fill_line(p, part, applied, discount);
        int32_t rec = 0;
        if (!e) e = db_data_op(&rec, l, 'A');
        if (!e) {
            e = ap_chain_append(&chain, rec);
            if (e) delete_rec(l, rec);
            else *added = rec;
        }
    }
    if (e) return e;

    // The check: its line chain and its total.
    if ((e = read_rec(c, p->check)) != 0) return e;
    const double total = ap_round(ap_get_amount(c, AE_CHECK_TOTAL) + payment);
    e = fld_put_data(AE_CHECK_TOTAL, &total, c);
    if (!e) e = fld_put_data(AE_FIRST_LINE, &chain.first, c);
    if (!e) e = fld_put_data(AE_LAST_LINE, &chain.last, c);
    if (!e) e = write_rec(c, p->check);
    if (e) return e;
    p->check_total = total;
    if (total < 0 && !merge) msg_show(W_NEGATIVE, M_BELOW_ZERO, "");
    return 0;
}

int ap_open_total_reduce(ApPayment* p, double x, int32_t current) {
    const int e = ap_open_total_add(p->f.invoices, -ap_round(x));
    if (current) read_rec(p->f.invoices, current);
    return e;
}

double ap_pay_discount(const ApPayment* p, const ApPart& part) {
    const double open = ap_part_open(part);
    if (!p->rules.take_discounts || open <= 0 || part.percent == 0 || part.discount_date < p->run_date) return 0;
    if (!p->rules.exact_discount) return ap_round(open * part.percent * 0.01);
    double x = open * part.percent;
    num_round(&x, 4, 'N');
    return ap_round(x * 0.01);
}

bool ap_pay_amounts(const ApPayment* p, const ApPart& part, double check_total, double* discount, double* payment) {
    const double open = ap_part_open(part);
    *discount = 0;
    *payment = 0;
    if (open == 0) return false;
    const double d = ap_pay_discount(p, part);
    double pay = ap_round(open - d);
    if (pay < 0 && p->rules.limit_credits) {
        // A credit memo reduces what the check pays, never below zero.
        if (check_total <= 0) return false;
        if (ap_round(check_total + pay) < 0) pay = -check_total;
    }
    *discount = d;
    *payment = ap_round(pay);
    return true;
}

void ap_undo_note(ApUndo* u, int slot, int32_t rec) {
    if (u->count < static_cast<int>(sizeof u->added / sizeof u->added[0])) u->added[u->count++] = {slot, rec};
}

void ap_undo(ApPayment* p, ApUndo* u) {
    if (u->check_created && p->check) {
        // The new check was the vendor's last: it leaves the chain again.
        const int v = p->f.vendors;
        ApChain chain{p->f.checks, AE_NEXT_CHECK, ap_get_link(v, AE_FIRST_CHECK), ap_get_link(v, AE_LAST_CHECK),
                      p->rules.exclusive};
        const int32_t prev = ap_chain_previous(&chain, p->check);
        if (prev >= 0 && ap_chain_unlink(&chain, p->check, prev) == 0) {
            fld_put_data(AE_FIRST_CHECK, &chain.first, v);
            fld_put_data(AE_LAST_CHECK, &chain.last, v);
            write_rec(v, p->vendor);
            delete_rec(p->f.checks, p->check);
        }
        p->check = 0;
        p->check_total = 0;
    }
    while (u->count > 0) {
        const ApUndo::Added& a = u->added[--u->count];
        delete_rec(a.slot, a.recno);
    }
    u->check_created = false;
}

int ap_journal_add_payment(ApPayment* p, const ApPart& part, double payment, double discount, ApUndo* undo) {
    int32_t rec = 0;
    int e = 0;
    if (ap_round(discount) != 0) {
        e = ap_journal_add_disbursement(p, part, p->discount_account, discount, "Discount", &rec);
        if (!e) ap_undo_note(undo, p->f.journal, rec);
    }
    if (!e) e = ap_journal_add_disbursement(p, part, p->cash_account, payment, part.description, &rec);
    if (!e) ap_undo_note(undo, p->f.journal, rec);
    if (e) ap_undo(p, undo);
    return e;
}

int ap_pay_onto_check(ApPayment* p, const ApPart& part, double payment, double discount, bool merge,
                      const ApPayee* payee, ApUndo* undo) {
    int e = 0;
    if (!p->check) {
        e = ap_check_create(p, payee);
        // A check whose vendor was not written stays current, to be taken back.
        if (p->check) undo->check_created = true;
    }
    int32_t line = 0;
    if (!e) e = ap_check_add_line(p, part, payment, discount, merge, &line);
    // A line of a new check goes with the check should a later write fail.
    if (!e && line && undo->check_created) ap_undo_note(undo, p->f.lines, line);
    if (e) ap_undo(p, undo);
    return e;
}

int ap_vendor_reduce(ApPayment* p, double payment, double discount) {
    const int v = p->f.vendors;
    const double balance =
        ap_round(ap_round(ap_get_amount(v, AE_BALANCE) - ap_round(payment)) - ap_round(discount));
    const int e = fld_put_data(AE_BALANCE, &balance, v);
    return e ? e : write_rec(v, p->vendor);
}

int ap_pay_part(ApPayment* p, int32_t recno, ApPaid* out) {
    *out = ApPaid{};
    Hold hold(p, p->f.invoices, recno);
    int e = hold.take();
    ApPart part{};
    if (!e) e = ap_part_read(p, recno, &part);
    if (e) return e;
    double discount = 0, payment = 0;
    if (part.on_hold == 'Y' || !ap_pay_amounts(p, part, p->check ? p->check_total : 0, &discount, &payment))
        return 0;
    const double applied = ap_round(payment + discount);
    if ((e = pay_noted(p, part, payment, discount, true, applied, 0)) != 0) return e;
    *out = ApPaid{true, payment, discount};
    return 0;
}

int ap_pay_line(ApPayment* p, int32_t first, double payment, double discount) {
    const double applied = ap_round(payment + discount);
    // The parts must take the whole sum before anything is written.
    double r = applied;
    int e = 0;
    const int32_t limit = ap_chain_limit(p->f.invoices);
    int32_t steps = 0;
    for (int32_t m = first; m > 0 && r != 0; ++steps) {
        if (steps >= limit) return db_report_error(E_DAMAGED, p->f.invoices);
        double share = 0;
        int32_t next = 0;
        if ((e = spread_step(p, m, r, &share, &next)) != 0) return e;
        r = ap_round(r - share);
        m = next;
    }
    if (r != 0) return E_INVALID;

    ApPart part{};
    double share = 0;
    int32_t next = 0;
    if ((e = spread_step(p, first, applied, &share, &next)) != 0) return e;
    if ((e = ap_part_read(p, first, &part)) != 0) return e;
    if ((e = pay_noted(p, part, payment, discount, false, share, ap_round(applied - share))) != 0) return e;
    if (p->check_total < 0) msg_show(W_NEGATIVE, M_BELOW_ZERO, "");
    return 0;
}

int ap_payment_take_up(ApPayment* p, char* what, int size) {
    if (what && size > 0) what[0] = '\0';
    int e = take_up_pay(p, what, size);
    if (!e && !(what && what[0])) e = take_up_give(p, what, size);
    return e == E_LOCKED ? 0 : e;
}

int ap_give_back_needs(ApPayment* p, int32_t line, int32_t* entries) {
    *entries = 0;
    GiveLine g{};
    int e = read_give_line(p, line, &g);
    if (e || gives_nothing(g)) return e;
    if (give_start(p, g) == 0) return E_NOT_FOUND;
    *entries = g.discount != 0 ? 2 : 1;
    return 0;
}

int ap_give_back_line(ApPayment* p, int32_t check, int32_t line) {
    const int c = p->f.checks, v = p->f.vendors;
    GiveNote n{};
    bool held = false;
    int e = note_turn(p, &held, &n.serial);
    if (e) return e;
    // The plan, under the note's lock: the first part's settled amount after
    // and what is left for the parts after it.
    n.vendor = p->vendor;
    n.check = check;
    n.line = line;
    GiveLine g{};
    if (!(e = read_rec(v, p->vendor)) && !(e = read_give_line(p, line, &g)) && !gives_nothing(g)) {
        ApPart start{};
        const int32_t m = give_start(p, g);
        if (m == 0) e = E_NOT_FOUND;
        else if ((e = ap_part_read(p, m, &start)) == 0) {
            n.part = m;
            n.rest = g.applied;
            n.settled = give_step(start.settled, &n.rest, false);
        }
    }
    if (!e) {
        n.vendor_less = ap_round(ap_get_amount(v, AE_BALANCE) - ap_get_amount(v, AE_PURCHASES_YEAR));
        e = write_give_note(c, n);
    }
    if (held) lock_release(0, c);
    if (e) return e;
    bool given = false;
    return carry_out_give(p, n, true, &given);
}
