// KSAP07 "Disbursements": pays vendors' open invoices by hand. Post lists a
// vendor's open invoices (the parts of one invoice on one line), nine to a
// page, and pays one line at a time, with a discount and an amount of the
// operator's choosing, or all of them at once; every payment goes onto a
// check of the vendor. Single Check enters an invoice and pays it at once on
// a check of its own.
#include <cstring>
#include <initializer_list>

#include "payables/model/chains.h"
#include "payables/model/payables.h"
#include "payables/model/payments.h"
#include "payables/model/programs.h"
#include "payables/model/vendors.h"
#include "runtime/data/btree.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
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

// Screens of the program's screen format.
enum : int {
    S_FRAME = 1, S_TOTALS = 2, S_KEY_NUMBER = 3, S_KEY_NAME = 4, S_CHECK = 5, S_CHOICE = 6, S_PERCENT = 7,
    S_DISCOUNT = 8, S_PAYMENT = 9, S_LIST = 10, S_ALL_DISCOUNT = 11, S_PAYING = 12, S_VENDOR = 13,
    // Single Check
    S_SINGLE = 14, S_ACCOUNTS = 15, S_SINGLE_NAME = 16, S_PAYEE = 17, S_SINGLE_ROOM = 18, S_INVOICE = 19,
    S_JOB = 20, S_SINGLE_DISCOUNT = 21, S_SINGLE_PAYMENT = 22, S_DATE = 23,
};
constexpr int PAGE_ROWS = 9;          // lines shown; entry 10 starts the next page
constexpr int16_t AT_INVOICE = 6;     // entry state of screen 17 at the invoice number

// Call sites shown with the messages.
enum : int { W_ROOM = 1, W_JOURNAL = 2, W_CHOICE = 3, W_AMOUNT = 4, W_NONE = 5, W_PAY = 6, W_NUMBER = 7, W_STOPPED = 8 };

// Messages of the program.
enum : int { M_NONE_OPEN = 71, M_FEWER = 106, M_JOURNAL_FULL = 107, M_STOPPED = 133, M_BELOW_ZERO = 442 };

// How the loop of a vendor or a single check goes on.
enum Next : int { NEXT_VENDOR, END_POST };

struct Files {
    int vendors, by_number, invoices, checks, lines, journal, by_name, invoice_keys, checks_by_vendor;
    int accounts, by_account;                   // the ledger's, -1 when not linked
    int orders, by_order, standard, by_function; // job cost's, -1 when not linked
};

// A line of the list: the parts of one invoice.
struct Entry {
    int32_t first;                  // its first part, 0 empty
    char number[AW_INVOICE + 1];
    double amount, open;
    int parts;
};

Files f;
VendorFind vf;
ApControlRecord ctl;
ApPayment pay;
char sure = 'Y';
const char* entries[] = {"", "Post", "Single Check", "Turn Sure Off"};
constexpr int ENTRY_COUNT = 3;
SureSwitch sure_switch = {&sure, &entries[3]};

// Program values bound to the screens.
double run_applied, run_payments, run_discounts, check_total;
int32_t journal_room;
double pay_date;
char cash[AW_ACCOUNT + 1], discount_account[AW_ACCOUNT + 1], payables_account[AW_ACCOUNT + 1];
char check_number[AW_CHECK_NUMBER + 1];
char choice[14];
double percent, discount, payment;
double row_open, row_amount;
char paying[AW_INVOICE + 1];
char work_order[AW_WORK_ORDER + 1], function[AW_FUNCTION + 1];

// The list of the vendor's open invoices.
Entry table[PAGE_ROWS + 2];        // entries 1 to 10
int32_t page_start;                // the part the page was listed from

void show_room(int screen) {
    if (db_free_count(&journal_room, f.journal) != 0) journal_room = 0;
    form_show_fields(screen, 0);
}

// Message 106 or the error of a room check; true when there is room.
bool room_for(int mode) {
    const int r = ap_room_check(&pay, mode);
    if (r == 0) return true;
    if (r > 0) {
        char file[16];
        ap_file_text(file, sizeof file, r);
        msg_show(W_ROOM, M_FEWER, file);
    }
    return false;
}

void set_accounts() {
    std::memcpy(pay.cash_account, cash, sizeof cash);
    std::memcpy(pay.discount_account, discount_account, sizeof discount_account);
}

// The steps of a dialogue, each the entry of one screen.
struct Steps {
    int step;             // the step in hand, 0 when the dialogue ends
    int16_t state = 0;    // the entry state of the next screen entered
    // Enters the screen: true when the operator went through it; backing out
    // goes to step back (0 ends the dialogue), entered from its last field.
    bool enter(int screen, int back) {
        const int r = entry_run(screen, 0, &state);
        state = 0;
        if (r == E_BACK) {
            step = back;
            state = -2;
        }
        return r == 0;
    }
};

// ---- the list ---------------------------------------------------------------

void blank_row(int i) {
    form_blank_fields(S_LIST, i);
}

// The line of part p: p and the parts of its invoice that follow it with the
// same number.
int build_line(const ApPart& p, Entry* e) {
    *e = Entry{p.recno, {}, p.amount, ap_part_open(p), 1};
    std::memcpy(e->number, p.number, sizeof e->number);
    const int32_t limit = ap_chain_limit(f.invoices);
    int32_t steps = 0;
    for (int32_t m = p.next; m > 0 && steps < limit; ++steps) {
        ApPart it{};
        if (ap_part_read(&pay, m, &it) != 0 || std::strcmp(it.number, p.number) != 0) break;
        if (ap_invoice_parts_match(&pay, p.recno, m)) {
            e->amount += it.amount;
            e->open += ap_part_open(it);
            ++e->parts;
        }
        m = it.next;
    }
    e->amount = ap_round(e->amount);
    e->open = ap_round(e->open);
    return 0;
}

// Whether part p is on a line above row i of the page already.
bool listed_above(const ApPart& p, int i) {
    for (int k = i - 1; k >= 1 && std::strcmp(table[k].number, p.number) == 0; --k)
        if (ap_invoice_parts_match(&pay, table[k].first, p.recno)) return true;
    return false;
}

// Lists a page from part s: rows 1 to 9 shown, entry 10 the first line of
// the next page.
void list_from(int32_t s) {
    page_start = s;
    for (Entry& e : table) e = Entry{};
    const int32_t limit = ap_chain_limit(f.invoices);
    int32_t steps = 0;
    int i = 1;
    while (i <= PAGE_ROWS + 1 && s > 0 && steps++ < limit) {
        ApPart p{};
        if (ap_part_read(&pay, s, &p) != 0) break;
        s = p.next;
        if (ap_part_open(p) == 0 || p.on_hold == 'Y' || listed_above(p, i)) continue;
        Entry e{};
        build_line(p, &e);
        if (e.open == 0) continue;
        table[i] = e;
        if (i <= PAGE_ROWS) {
            ap_part_read(&pay, p.recno, &p);   // its own fields for the row
            row_open = e.open;
            row_amount = e.amount;
            form_show_fields(S_LIST, i);
        }
        ++i;
    }
    for (; i <= PAGE_ROWS; ++i) blank_row(i);
}

void list_first() { list_from(ap_get_link(f.vendors, AE_FIRST_INVOICE)); }

// The next page, or the first again after the last.
void list_next() {
    if (table[PAGE_ROWS].first && table[PAGE_ROWS + 1].first) list_from(table[PAGE_ROWS + 1].first);
    else list_first();
}

// The page again after a payment; the first page when nothing of it is open.
void list_again() {
    list_from(page_start);
    if (!table[1].first) list_first();
}

void blank_payment() {
    for (int s : {S_PERCENT, S_DISCOUNT, S_PAYMENT, S_ALL_DISCOUNT, S_PAYING}) form_blank_fields(s, 0);
}

void blank_vendor_screen() {
    blank_payment();
    for (int i = 1; i <= PAGE_ROWS; ++i) blank_row(i);
    for (int s : {S_CHOICE, S_VENDOR}) form_blank_fields(s, 0);
    ap_vendor_blank(&vf);
    check_total = 0;
    form_show_fields(S_TOTALS, 0);
}

// ---- paying ---------------------------------------------------------------

void add_to_totals(double paid, double taken) {
    run_applied = ap_round(run_applied + ap_round(paid + taken));
    run_payments = ap_round(run_payments + paid);
    run_discounts = ap_round(run_discounts + taken);
    check_total = pay.check_total;
    form_show_fields(S_TOTALS, 0);
    form_show_fields(S_VENDOR, 0);
}

// A value within 0 and the open amount, of the open amount's sign.
bool within_open(double value, double open) {
    return open >= 0 ? value >= 0 && value <= open : value <= 0 && value >= open;
}

void journal_full() {
    char file[16];
    ap_file_text(file, sizeof file, AP_FILE_JOURNAL);
    msg_show(W_JOURNAL, M_JOURNAL_FULL, file);
}

// The journal's free records shown; none left ends Post.
Next journal_room_left() {
    show_room(S_TOTALS);
    if (journal_room >= 1) return NEXT_VENDOR;
    journal_full();
    return END_POST;
}

// Pays line n of the page: its percent, discount and payment entered, the
// payment written. END_POST when the journal is full afterwards.
Next pay_line(int n) {
    if (!room_for(n)) return NEXT_VENDOR;
    const Entry line = table[n];
    bool taken = false;
    if (ap_lock_wait(f.invoices, line.first, &taken) != 0) return NEXT_VENDOR;
    ApPart first{};
    ap_part_read(&pay, line.first, &first);
    const double open = line.open;
    percent = first.discount_date >= pay.run_date ? first.percent : 0;
    std::memcpy(paying, line.number, sizeof paying);
    form_show_fields(S_PAYING, 0);
    form_show_fields(S_PERCENT, 0);

    Next result = NEXT_VENDOR;
    Steps d{4};
    while (d.step != 0) {
        switch (d.step) {
        case 4:   // the discount percent; backing out leaves the line
            if (!d.enter(S_PERCENT, 0)) break;
            discount = ap_round(percent * open * 0.01);
            form_show_fields(S_DISCOUNT, 0);
            d.step = 5;
            break;
        case 5:   // the discount and its account
            if (!d.enter(S_DISCOUNT, 4)) break;
            discount = ap_round(discount);
            if (!within_open(discount, open)) {
                msg_show(W_AMOUNT, E_INVALID, "");
                break;
            }
            payment = ap_round(open - discount);
            form_show_fields(S_PAYMENT, 0);
            d.step = 6;
            break;
        case 6: {   // the payment, confirmed and written
            if (!d.enter(S_PAYMENT, 5)) break;
            payment = ap_round(payment);
            form_show_fields(S_PAYMENT, 0);
            if (!within_open(payment, open) || !within_open(ap_round(payment + discount), open)) {
                msg_show(W_AMOUNT, E_INVALID, "");
                break;
            }
            if (sure == 'Y' && !msg_ask_sure()) break;
            d.step = 0;
            // Room again right before writing: another station may have
            // taken it meanwhile.
            if (!room_for(n)) break;
            set_accounts();
            const int e = ap_pay_line(&pay, line.first, payment, discount);
            if (e == E_INVALID) msg_show(W_PAY, E_INVALID, "");
            if (e == 0) {
                add_to_totals(payment, discount);
                result = journal_room_left();
            }
            break;
        }
        }
    }
    if (taken) lock_release(line.first, f.invoices);
    blank_payment();
    list_again();
    return result;
}

// Pays every open part of the vendor onto the check, the parts of one
// invoice on one line. The vendor's work ends unless the operator backs out.
int pay_all(Next* next) {
    Steps d{1};
    while (!d.enter(S_ALL_DISCOUNT, 0))
        if (d.step == 0) {
            form_blank_fields(S_ALL_DISCOUNT, 0);
            return E_BACK;
        }
    // Room before the confirmation, and again right before writing.
    if (!room_for(0) || (sure == 'Y' && !msg_ask_sure()) || !room_for(0)) {
        form_blank_fields(S_ALL_DISCOUNT, 0);
        return E_BACK;
    }
    set_accounts();
    double paid_here = 0;
    const int32_t limit = ap_chain_limit(f.invoices);
    int32_t steps = 0;
    for (int32_t m = ap_get_link(f.vendors, AE_FIRST_INVOICE); m > 0 && steps++ < limit;) {
        ApPart part{};
        if (ap_part_read(&pay, m, &part) != 0) break;
        ApPaid out{};
        if (ap_pay_part(&pay, m, &out) != 0) break;
        if (out.paid) {
            paid_here = ap_round(paid_here + out.payment);
            add_to_totals(out.payment, out.discount);
        }
        m = part.next;
    }
    if (paid_here < 0) msg_show(W_PAY, M_BELOW_ZERO, "");
    *next = journal_room_left();
    return 0;
}

// The vendor's unprinted check of the typed number becomes the current check
// (none: the first payment makes a new check of that number).
void find_check() {
    pay.check = 0;
    pay.check_total = 0;
    const int32_t limit = ap_chain_limit(f.checks);
    int32_t steps = 0;
    for (int32_t m = ap_get_link(f.vendors, AE_FIRST_CHECK); m > 0 && steps++ < limit;) {
        int32_t n = m;
        if (db_data_op(&n, f.checks, 'G') != 0) break;
        char number[AW_CHECK_NUMBER + 1] = {}, printed[AW_FLAG + 1] = {};
        fld_get_data(AE_CHECK_NUMBER, number, f.checks);
        fld_get_data(AE_PRINTED, printed, f.checks);
        if (printed[0] != 'Y' && std::strcmp(number, pay.check_number) == 0) {
            pay.check = m;
            fld_get_data(AE_CHECK_TOTAL, &pay.check_total, f.checks);
            break;
        }
        m = ap_get_link(f.checks, AE_NEXT_CHECK);
    }
    check_total = pay.check_total;
    form_show_fields(S_TOTALS, 0);
}

// The choice typed: 'V', 'R', 'A', a line number (1 to 9), or 0 for none.
int parsed_choice(int* line) {
    const char* c = choice;
    while (*c == ' ') ++c;
    *line = 0;
    if (*c == 'V' || *c == 'R' || *c == 'A') return c[1] == '\0' || c[1] == ' ' ? *c : 0;
    int16_t n = 0;
    if (*c >= '1' && *c <= '9' && num_parse_int16(c, &n) == 0 && n >= 1 && n <= PAGE_ROWS) *line = n;
    return *line ? '#' : 0;
}

// The work on the vendor found (locked): NEXT_VENDOR when the operator is
// done with it, END_POST when the journal is full. The vendor is released.
Next post_vendor() {
    form_show_fields(S_VENDOR, 0);
    pay.vendor = vf.recno;
    pay.check = 0;
    pay.check_total = 0;
    check_total = 0;
    if (ap_get_link(f.vendors, AE_FIRST_INVOICE) == 0) {
        msg_show(W_NONE, M_NONE_OPEN, "");
        return NEXT_VENDOR;
    }
    list_first();
    form_show_fields(S_TOTALS, 0);
    if (journal_room_left() == END_POST) return END_POST;

    int step = 2;
    int16_t state = 0;
    for (;;) {
        if (step == 2) {
            if (!table[1].first) {
                msg_show(W_NONE, M_NONE_OPEN, "");
                return NEXT_VENDOR;
            }
            const int r = entry_run(S_CHECK, 0, &state);
            state = 0;
            if (r == E_BACK) return NEXT_VENDOR;
            if (r != 0) continue;
            text_sprintf(pay.check_number, "%-8.8s", check_number);
            find_check();
            step = 3;
            continue;
        }
        choice[0] = '\0';
        const int r = entry_run(S_CHOICE, 0, &state);
        state = 0;
        if (r == E_BACK) {
            step = 2;
            state = -2;
            continue;
        }
        if (r != 0) continue;
        int n = 0;
        switch (parsed_choice(&n)) {
        case 'V': return NEXT_VENDOR;
        case 'R': list_next(); break;
        case 'A': {
            Next next = NEXT_VENDOR;
            if (pay_all(&next) == 0) return next;
            break;
        }
        case '#':
            if (!table[n].first) {
                msg_show(W_CHOICE, E_INVALID, "");
                break;
            }
            if (pay_line(n) == END_POST) return END_POST;
            if (!table[1].first) return NEXT_VENDOR;   // nothing open is left
            break;
        default: msg_show(W_CHOICE, E_INVALID, ""); break;
        }
    }
}

void use_key_screens(int number, int name) {
    vf.key_screens[0] = number;
    vf.key_screens[1] = name;
}

void post() {
    use_key_screens(S_KEY_NUMBER, S_KEY_NAME);
    form_show_fields(S_CHECK, 0);
    for (;;) {
        if (ap_vendor_find(&vf, 1) != 0) break;
        const Next next = post_vendor();
        ap_vendor_release(&vf);
        blank_vendor_screen();
        if (next == END_POST) break;
    }
    ap_vendor_release(&vf);
    blank_vendor_screen();
    form_blank_fields(S_TOTALS, 0);
    form_blank_fields(S_CHECK, 0);
}

// ---- single check ------------------------------------------------------------

void blank_single() {
    for (int s = S_ACCOUNTS; s <= S_DATE; ++s) form_blank_fields(s, 0);
}

// The vendor's terms from the invoice date.
void apply_terms() {
    const int v = f.vendors, s = f.invoices;
    int16_t discount_terms = 0, due_terms = 0;
    char discount_kind[AW_FLAG + 1] = {}, due_kind[AW_FLAG + 1] = {};
    fld_get_data(AE_DISCOUNT_TERMS, &discount_terms, v);
    fld_get_data(AE_DISCOUNT_KIND, discount_kind, v);
    fld_get_data(AE_DUE_TERMS, &due_terms, v);
    fld_get_data(AE_DUE_KIND, due_kind, v);
    const int32_t date = ap_get_link(s, AE_INVOICE_DATE);
    const int32_t discount_date = ap_terms_due_date(date, discount_terms, discount_kind[0]);
    const int32_t due = ap_terms_due_date(date, due_terms, due_kind[0]);
    fld_put_data(AE_DISCOUNT_DATE, &discount_date, s);
    fld_put_data(AE_DUE_DATE, &due, s);
}

// The check and invoice buffers of a new single check of the vendor found:
// the payee from the vendor's name and address, the invoice dated the run
// date with the vendor's percent, expense account and terms.
void start_single() {
    const int v = f.vendors, c = f.checks, s = f.invoices;
    char number[AW_VENDOR + 1] = {}, expense[AW_ACCOUNT + 1] = {}, text[AW_NAME + 1] = {};
    double vendor_percent = 0;
    fld_get_data(AE_VENDOR, number, v);
    fld_get_data(AE_EXPENSE_ACCOUNT, expense, v);
    fld_get_data(AE_PERCENT, &vendor_percent, v);
    fld_clear_group(AP_DATA, c);
    fld_put_data(AE_VENDOR, number, c);
    for (int i = 0; i <= AE_ADDRESS_4 - AE_NAME; ++i) {
        fld_get_data(AE_NAME + i, text, v);
        fld_put_data(AE_PAYEE_NAME + i, text, c);
    }
    fld_clear_group(AP_DATA, s);
    fld_put_data(AE_VENDOR, number, s);
    fld_put_data(AE_INVOICE_DATE, &pay.run_date, s);
    fld_put_data(AE_PERCENT, &vendor_percent, s);
    fld_put_data(AE_ON_HOLD, "N", s);
    fld_put_data(AE_SELECTED, "N", s);
    fld_put_data(AE_DEBIT_ACCOUNT, expense, s);
    apply_terms();
    work_order[0] = function[0] = '\0';
}

// A work order or function is empty, or on file in job cost (or job cost is
// not linked): the key of the index over the element.
bool on_file(int data_slot, int index_slot, int element, const char* text, int width) {
    if (index_slot < 0 || text_is_blank(text)) return true;
    char key[AW_WORK_ORDER + 1] = {};
    text_sprintf(key, sizeof key, "%-*s", width, text);
    const int32_t rec = key_find(key, width, 0, index_slot);
    int32_t n = rec;
    if (rec <= 0 || db_data_op(&n, data_slot, 'g') != 0) return false;
    char found[AW_WORK_ORDER + 1] = {};
    fld_get_data(element, found, data_slot);
    return std::strncmp(found, key, static_cast<size_t>(width)) == 0;
}

double invoice_amount() {
    double a = 0;
    fld_get_data(AE_AMOUNT, &a, f.invoices);
    return ap_round(a);
}

// The discount of the invoice's percent and the payment of the rest, shown.
void offer_discount() {
    double part_percent = 0;
    fld_get_data(AE_PERCENT, &part_percent, f.invoices);
    discount = ap_round(invoice_amount() * part_percent * 0.01);
    payment = ap_round(invoice_amount() - discount);
    form_show_fields(S_SINGLE_DISCOUNT, 0);
    form_show_fields(S_SINGLE_PAYMENT, 0);
}

// Writes the single check: the invoice part, its purchase entry, the
// disbursement entries, the check with its line, then the part linked into
// the vendor's chain, the open total and the vendor. Whole or not at all:
// an add that fails takes back what was added. 0 or the error.
int write_single(double applied) {
    const int s = f.invoices, v = f.vendors;
    const double amount = invoice_amount();
    const int32_t none = 0;
    ApPayee payee{};
    fld_get_data(AE_CHECK_NUMBER, pay.check_number, f.checks);
    fld_get_data(AE_PAYEE_NAME, payee.name, f.checks);
    for (int i = 0; i < 4; ++i) fld_get_data(AE_PAYEE_ADDRESS_1 + i, payee.address[i], f.checks);

    fld_put_data(AE_AMOUNT, &amount, s);
    fld_put_data(AE_SETTLED, &applied, s);
    fld_put_data(AE_CREDIT_ACCOUNT, payables_account, s);
    fld_put_data(AE_NEXT_INVOICE, &none, s);
    int32_t rec = 0;
    int e = db_data_op(&rec, s, 'A');
    if (e) return e;
    ApUndo undo{};
    ap_undo_note(&undo, s, rec);
    ApPart part{};
    e = ap_part_read(&pay, rec, &part);
    int32_t entry = 0;
    if (!e) e = ap_journal_add_purchase(f.journal, part, work_order, function, &entry);
    if (e) {
        ap_undo(&pay, &undo);
        return e;
    }
    ap_undo_note(&undo, f.journal, entry);
    set_accounts();
    pay.check = 0;
    if ((e = ap_journal_add_payment(&pay, part, payment, discount, &undo)) != 0) return e;
    if ((e = ap_pay_onto_check(&pay, part, payment, discount, false, &payee, &undo)) != 0) return e;

    // Linked into the vendor's chain by date: the vendor is held.
    ApChain chain{s, AE_NEXT_INVOICE, ap_get_link(v, AE_FIRST_INVOICE), ap_get_link(v, AE_LAST_INVOICE), false};
    if ((e = ap_chain_insert_by_date(&chain, rec, AE_INVOICE_DATE, part.date)) != 0) {
        ap_undo(&pay, &undo);
        return e;
    }
    fld_put_data(AE_FIRST_INVOICE, &chain.first, v);
    fld_put_data(AE_LAST_INVOICE, &chain.last, v);
    e = ap_open_total_reduce(&pay, ap_round(applied - amount), 0);
    double value = 0;
    for (int element : {AE_PURCHASES_YEAR, AE_PURCHASES_MONTH}) {
        fld_get_data(element, &value, v);
        value = ap_round(value + amount);
        fld_put_data(element, &value, v);
    }
    fld_get_data(AE_BALANCE, &value, v);
    value = ap_round(value + amount - applied);
    fld_put_data(AE_BALANCE, &value, v);
    fld_put_data(AE_LAST_INVOICE_DATE, &pay.run_date, v);
    int32_t n = vf.recno;
    const int w = db_data_op(&n, v, 'P');
    return e ? e : w;
}

// One single check after the vendor was found (locked).
void single_vendor() {
    pay.vendor = vf.recno;
    start_single();
    form_show_fields(S_PAYEE, 0);
    show_room(S_SINGLE_ROOM);
    if (journal_room < 1) {
        journal_full();
        return;
    }
    form_show_fields(S_INVOICE, 0);
    form_show_fields(S_DATE, 0);

    Steps d{2};
    while (d.step != 0) {
        switch (d.step) {
        case 2: {   // the check number, the payee and the invoice number
            if (!d.enter(S_PAYEE, 0)) break;
            char number[AW_INVOICE + 1] = {};
            fld_get_data(AE_INVOICE, number, f.invoices);
            if (text_is_blank(number)) {
                msg_show(W_NUMBER, E_INVALID, "");
                d.state = AT_INVOICE;
                break;
            }
            d.step = 3;
            break;
        }
        case 3:   // the invoice date: the terms counted from it again
            if (!d.enter(S_DATE, 2)) break;
            apply_terms();
            form_show_fields(S_INVOICE, 0);
            d.step = 4;
            break;
        case 4:   // the rest of the invoice; going back reaches the accounts
            if (d.enter(S_INVOICE, 3)) d.step = 6;
            break;
        case 5:
            if (d.enter(S_ACCOUNTS, 4)) d.step = 6;
            break;
        case 6:   // the job-cost line
            fld_put_data(AE_CREDIT_ACCOUNT, payables_account, f.invoices);
            if (!d.enter(S_JOB, 5)) break;
            if (!on_file(f.orders, f.by_order, JE_WORK_ORDER, work_order, AW_WORK_ORDER) ||
                !on_file(f.standard, f.by_function, JE_FUNCTION, function, AW_FUNCTION)) {
                msg_show(W_AMOUNT, E_INVALID, "");
                break;
            }
            offer_discount();
            d.step = 7;
            break;
        case 7:   // the discount, of the amount's sign and not beyond it
            if (!d.enter(S_SINGLE_DISCOUNT, 6)) break;
            discount = ap_round(discount);
            if (!within_open(discount, invoice_amount())) {
                // The discount computed again, and asked again.
                msg_show(W_AMOUNT, E_INVALID, "");
                offer_discount();
                break;
            }
            payment = ap_round(invoice_amount() - discount);
            form_show_fields(S_SINGLE_PAYMENT, 0);
            d.step = 8;
            break;
        case 8: {   // the payment, confirmed and written
            if (!d.enter(S_SINGLE_PAYMENT, 7)) break;
            payment = ap_round(payment);
            const double amount = invoice_amount();
            const double applied = ap_round(payment + discount);
            if (!within_open(payment, amount) || !within_open(applied, amount)) {
                msg_show(W_AMOUNT, E_INVALID, "");
                break;
            }
            if (sure == 'Y' && !msg_ask_sure()) break;
            d.step = 0;
            // Room right before writing, a third journal entry for a discount.
            int32_t free_entries = 0;
            if (!room_for(-1) || db_free_count(&free_entries, f.journal) != 0) break;
            if (discount != 0 && free_entries < 3) {
                char file[16];
                ap_file_text(file, sizeof file, AP_FILE_JOURNAL);
                msg_show(W_ROOM, M_FEWER, file);
                break;
            }
            write_single(applied);
            break;
        }
        }
    }
}

void single_check() {
    scr_reset(0);
    form_draw(S_SINGLE);
    use_key_screens(S_SINGLE, S_SINGLE_NAME);
    for (;;) {
        if (!room_for(-1)) break;
        work_order[0] = function[0] = '\0';
        form_show_fields(S_ACCOUNTS, 0);
        if (ap_vendor_find(&vf, 1) != 0) break;
        single_vendor();
        ap_vendor_release(&vf);
        blank_single();
        ap_vendor_blank(&vf);
    }
    ap_vendor_release(&vf);
    scr_reset(0);
    form_draw(S_FRAME);
}

}  // namespace

int ksap07_main() {
    ap_program_start(7, "03.01", "Disbursements");

    f = Files{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    FileRequest files[] = {
        {AP_FILE_VENDORS, 0, 0, &f.vendors},
        {AP_FILE_BY_NUMBER, 0, 0, &f.by_number},
        {AP_FILE_INVOICES, 0, 0, &f.invoices},
        {AP_FILE_CHECKS, 0, 0, &f.checks},
        {AP_FILE_CHECK_LINES, 0, 0, &f.lines},
        {AP_FILE_JOURNAL, 0, 0, &f.journal},
        {AP_FILE_BY_NAME, 0, 0, &f.by_name},
        {AP_FILE_INVOICE_KEYS, 0, 0, &f.invoice_keys},
        {AP_FILE_CHECKS_BY_VENDOR, 0, 0, &f.checks_by_vendor},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    ap_control_read(f.journal, &ctl);
    if (ap_company_linked(ctl.ledger_company))
        ap_open_linked("KSGL", ctl.ledger_company, GL_FILE_ACCOUNTS, &f.accounts, GL_FILE_BY_ACCOUNT, &f.by_account);
    if (ap_company_linked(ctl.job_cost_company)) {
        ap_open_linked("KSJC", ctl.job_cost_company, JC_FILE_WORK_ORDERS, &f.orders, JC_FILE_BY_WORK_ORDER,
                       &f.by_order);
        ap_open_linked("KSJC", ctl.job_cost_company, JC_FILE_STANDARD, &f.standard, JC_FILE_STANDARD_BY_CODE,
                       &f.by_function);
    }

    pay = ApPayment{};
    pay.f = ApPayFiles{f.vendors, f.invoices, f.checks, f.lines, f.journal};
    pay.rules = ap_hand_rules();
    pay.run_date = dt_working_day();
    pay_date = pay.run_date;
    // A payment another run was writing when it stopped is finished first.
    char stopped[80];
    if (ap_payment_take_up(&pay, stopped, sizeof stopped) == 0 && stopped[0]) msg_show(W_STOPPED, M_STOPPED, stopped);
    std::memcpy(cash, ctl.cash_account, sizeof cash);
    std::memcpy(discount_account, ctl.discount_account, sizeof discount_account);
    std::memcpy(payables_account, ctl.payables_account, sizeof payables_account);

    ap_vendor_find_init(&vf, f.vendors, f.by_number, f.by_name);
    form_bind('S', S_TOTALS, 1, &run_applied);
    form_bind('S', S_TOTALS, 2, &run_payments);
    form_bind('S', S_TOTALS, 3, &check_total);
    form_bind('S', S_TOTALS, 4, &run_discounts);
    form_bind('S', S_TOTALS, 5, &journal_room);
    form_bind('S', S_CHECK, 1, &pay_date);
    form_bind('S', S_CHECK, 2, cash);
    form_bind('S', S_CHECK, 3, check_number);
    form_bind('S', S_CHOICE, 1, choice);
    form_bind('S', S_PERCENT, 1, &percent);
    form_bind('S', S_DISCOUNT, 1, &discount);
    form_bind('S', S_DISCOUNT, 2, discount_account);
    form_bind('S', S_PAYMENT, 1, &payment);
    form_bind('S', S_LIST, 1, &row_open);
    form_bind('S', S_LIST, 2, &row_amount);
    form_bind('S', S_ALL_DISCOUNT, 1, discount_account);
    form_bind('S', S_PAYING, 1, paying);
    form_bind('S', S_ACCOUNTS, 1, discount_account);
    form_bind('S', S_ACCOUNTS, 2, payables_account);
    form_bind('S', S_ACCOUNTS, 3, cash);
    form_bind('S', S_SINGLE_ROOM, 1, &journal_room);
    form_bind('S', S_JOB, 1, work_order);
    form_bind('S', S_JOB, 2, function);
    form_bind('S', S_SINGLE_DISCOUNT, 1, &discount);
    form_bind('S', S_SINGLE_PAYMENT, 1, &payment);

    sure = 'N';
    entries[3] = "Turn Sure On";
    menu_toggle_sure(&sure_switch);

    for (;;) {
        switch (menu_select(entries, ENTRY_COUNT, MENU_QUIT_TO_MODULE)) {
        case 1: post(); break;
        case 2: single_check(); break;
        case 3: menu_toggle_sure(&sure_switch); break;
        default: break;
        }
    }
}
