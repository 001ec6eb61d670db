// KSAP09 "Edit Checks/Vouchers": corrects the checks the disbursements made.
// Change types the payee over; Delete takes a check back: every amount its
// lines applied goes back to the invoice parts they paid, to the vendor's
// balance and to the open payables total, with "D" journal entries of the
// negated amounts. An unprinted check is deleted with its lines, a printed
// one is kept as a void (total 0, its lines "VOID").
#include <cstring>
#include <initializer_list>

#include "payables/model/chains.h"
#include "payables/model/checks.h"
#include "payables/model/payables.h"
#include "payables/model/payments.h"
#include "payables/model/programs.h"
#include "payables/model/vendors.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

// Screens of the program's screen format.
enum : int {
    S_FRAME = 1, S_KEY_NUMBER = 3, S_KEY_NAME = 4, S_NUMBER = 5, S_ANSWER = 6, S_PAYEE = 7, S_VENDOR = 8,
    S_WORKING = 9, S_CHECK = 10,
};
constexpr int WORKING_ROW = 17;   // the row of screen 9

// Call sites shown with the messages.
enum : int { W_ACCESS = 1, W_CHECK = 2, W_TAKE_BACK = 3, W_WRITE = 4, W_STOPPED = 5 };

// Messages of the program.
enum : int { M_NO_CHECKS = 38, M_NO_INVOICE = 116, M_NO_SUCH_CHECK = 128, M_JOURNAL_ROOM = 131,
             M_STOPPED = 133 };

enum : int { CHANGE = 1, DELETE = 2 };

struct Files {
    int vendors, by_number, invoices, checks, lines, journal, by_name, invoice_keys, by_vendor;
};

Files f;
VendorFind vf;
const char* entries[] = {"", "Change", "Delete"};
constexpr int ENTRY_COUNT = 2;

// Bound to the screens.
char typed_number[AW_CHECK_NUMBER + 1];
char answer[2];

char journal_file[16], check_file[16];
int32_t run_date;

// The check chosen: its record and the check in front of it in the vendor's
// chain (0 when it is the first).
struct Chosen {
    int32_t rec, prev;
};

int read(int slot, int32_t rec) { return db_get_data(slot, rec); }
int write(int slot, int32_t rec) { return db_put_data(slot, rec); }

// Steps a chain walk may take: one more than the file holds.
int32_t walk_limit(int slot) {
    DataFileHeader h{};
    return db_read_header_wait(&h, slot) == 0 ? h.capacity + 1 : 0;
}

void blank_check() {
    for (int s : {S_NUMBER, S_ANSWER, S_PAYEE, S_CHECK}) form_blank_fields(s, 0);
}

// Leaves the vendor: released, its screens and the check's blanked.
void leave_vendor() {
    ap_vendor_release(&vf);
    blank_check();
    ap_vendor_blank(&vf);
    scr_clear_line(WORKING_ROW);
}

void show_check() {
    form_show_fields(S_CHECK, 0);
    form_show_fields(S_PAYEE, 0);
}

// The answer that takes the check shown: 1 taken, 0 the next one, 45 back.
int take_this() {
    for (;;) {
        answer[0] = 'Y';
        answer[1] = '\0';
        int16_t state = 0;
        const int r = entry_run(S_ANSWER, 0, &state);
        if (r == E_BACK) return E_BACK;
        if (r == 0) return answer[0] == 'N' ? 0 : 1;
    }
}

// The vendor's checks one after the other from the first (after the last the
// first again): 0 with *out the check taken, or 45 back to the number.
int browse(Chosen* out) {
    const int32_t first = ap_get_link(f.vendors, AE_FIRST_CHECK);
    const int32_t limit = walk_limit(f.checks);
    int32_t prev = 0, m = first;
    for (int32_t steps = 0; m > 0; ++steps) {
        if (steps > limit || read(f.checks, m) != 0) {
            msg_show(W_CHECK, E_DAMAGED, check_file);
            return E_BACK;
        }
        show_check();
        const int r = take_this();
        if (r == E_BACK) return E_BACK;
        if (r == 1) {
            *out = Chosen{m, prev};
            return 0;
        }
        const int32_t next = ap_get_link(f.checks, AE_NEXT_CHECK);
        prev = next ? m : 0;
        m = next ? next : first;
    }
    return E_BACK;
}

// A check number without the blanks around it (numbers are kept aligned
// either way).
void trimmed(const char* text, char* out) {
    while (*text == ' ') ++text;
    text_sprintf(out, AW_CHECK_NUMBER + 1, "%.8s", text);
    for (size_t n = std::strlen(out); n > 0 && out[n - 1] == ' ';) out[--n] = '\0';
}

// The vendor's check of the typed number: 0 with *out found and read, or 1
// when the vendor has none of that number.
int find_typed(Chosen* out) {
    char want[AW_CHECK_NUMBER + 1];
    trimmed(typed_number, want);
    const int32_t limit = walk_limit(f.checks);
    int32_t prev = 0, steps = 0;
    for (int32_t m = ap_get_link(f.vendors, AE_FIRST_CHECK); m > 0 && steps < limit; ++steps) {
        if (read(f.checks, m) != 0) return 1;
        char number[AW_CHECK_NUMBER + 1] = {}, stored[AW_CHECK_NUMBER + 1];
        fld_get_data(AE_CHECK_NUMBER, number, f.checks);
        trimmed(number, stored);
        if (std::strcmp(stored, want) == 0) {
            *out = Chosen{m, prev};
            return 0;
        }
        prev = m;
        m = ap_get_link(f.checks, AE_NEXT_CHECK);
    }
    return 1;
}

// The check step: 0 with *out the check chosen (read into the check buffer),
// or 45 when the operator backs out of the number.
int choose_check(Chosen* out) {
    for (;;) {
        int16_t state = 0;
        const int r = entry_run(S_NUMBER, 0, &state);
        if (r == E_BACK) return E_BACK;
        if (r != 0) continue;
        if (text_is_blank(typed_number)) {
            if (browse(out) == 0) return 0;
            form_blank_fields(S_ANSWER, 0);
            continue;
        }
        if (find_typed(out) != 0) {
            msg_show(W_CHECK, M_NO_SUCH_CHECK, "");
            continue;
        }
        show_check();
        if (take_this() == 1) return 0;
        form_blank_fields(S_ANSWER, 0);
    }
}

// Change: the payee typed over, confirmed and written (61 := "Y"). 0 written,
// 45 backed out (the check shown as stored).
int change(const Chosen& c) {
    int16_t state = 0;
    for (;;) {
        const int r = entry_run(S_PAYEE, 0, &state);
        if (r == E_BACK) {
            read(f.checks, c.rec);
            show_check();
            return E_BACK;
        }
        if (r != 0) {
            state = 0;
            continue;
        }
        if (msg_ask_sure()) break;
        state = -2;
    }
    int e = fld_put_data(AE_PAYEE_TYPED, "Y", f.checks);
    if (!e) e = write(f.checks, c.rec);
    if (e) msg_show(W_WRITE, e, check_file);
    return 0;
}

// ---- taking a check back

// One line of the check, as read.
struct Line {
    int32_t rec, next;
    char number[AW_INVOICE + 1];
    int32_t date;
    char text[AW_INVOICE_TEXT + 1];
    char payables[AW_ACCOUNT + 1];   // 48: the paid parts' credit account
    char cash[AW_ACCOUNT + 1];       // 49
    char discount_account[AW_ACCOUNT + 1];
    double applied, discount;
};

int read_line(int32_t rec, Line* l) {
    std::memset(l, 0, sizeof *l);
    l->rec = rec;
    int e = read(f.lines, rec);
    if (!e) e = fld_get_data(AE_NEXT_LINE, &l->next, f.lines);
    if (!e) e = fld_get_data(AE_INVOICE, l->number, f.lines);
    if (!e) e = fld_get_data(AE_INVOICE_DATE, &l->date, f.lines);
    if (!e) e = fld_get_data(AE_INVOICE_TEXT, l->text, f.lines);
    if (!e) e = fld_get_data(AE_DEBIT_ACCOUNT, l->payables, f.lines);
    if (!e) e = fld_get_data(AE_CREDIT_ACCOUNT, l->cash, f.lines);
    if (!e) e = fld_get_data(AE_DISCOUNT_ACCOUNT, l->discount_account, f.lines);
    if (!e) e = fld_get_data(AE_AMOUNT, &l->applied, f.lines);
    if (!e) e = fld_get_data(AE_LINE_DISCOUNT, &l->discount, f.lines);
    l->applied = ap_round(l->applied);
    l->discount = ap_round(l->discount);
    return e;
}

// The part a line's amount goes back to first: the first of the vendor's
// chain with the line's invoice number and date, its credit account the
// line's 48, and an amount of the sign of the line's (zero agrees with
// either). 0 when there is none (or the chain cannot be read).
int32_t start_part(const Line& l) {
    const int32_t limit = walk_limit(f.invoices);
    int32_t steps = 0;
    for (int32_t m = ap_get_link(f.vendors, AE_FIRST_INVOICE); m > 0 && steps < limit; ++steps) {
        if (read(f.invoices, m) != 0) return 0;
        char number[AW_INVOICE + 1] = {}, credit[AW_ACCOUNT + 1] = {};
        fld_get_data(AE_INVOICE, number, f.invoices);
        fld_get_data(AE_CREDIT_ACCOUNT, credit, f.invoices);
        const double amount = ap_get_amount(f.invoices, AE_AMOUNT);
        const bool opposite = (amount > 0 && l.applied < 0) || (amount < 0 && l.applied > 0);
        if (ap_get_link(f.invoices, AE_INVOICE_DATE) == l.date && std::strcmp(number, l.number) == 0 &&
            std::strcmp(credit, l.payables) == 0 && !opposite)
            return m;
        m = ap_get_link(f.invoices, AE_NEXT_INVOICE);
    }
    return 0;
}

// Moves part m's settled amount toward zero by *r (or, with rest, takes all
// of *r): the part under its lock, read, written.
int give_back_to(int32_t m, double* r, bool rest) {
    bool taken = false;
    int e = ap_lock_wait(f.invoices, m, &taken);
    if (!e) e = read(f.invoices, m);
    double settled = ap_round(ap_get_amount(f.invoices, AE_SETTLED));
    if (!e && (rest || settled != 0)) {
        const bool same_sign = (*r > 0 && settled > 0) || (*r < 0 && settled < 0);
        const double size_r = *r < 0 ? -*r : *r, size_s = settled < 0 ? -settled : settled;
        if (rest || (same_sign && size_r <= size_s)) {
            settled = ap_round(settled - *r);
            *r = 0;
        } else {
            *r = ap_round(*r - settled);
            settled = 0;
        }
        e = fld_put_data(AE_SETTLED, &settled, f.invoices);
        if (!e) e = write(f.invoices, m);
    }
    if (taken) lock_release(m, f.invoices);
    return e;
}

// A "D" entry of the take-back: 0 or the error.
int add_entry(const Line& l, const char* account, double amount) {
    const int j = f.journal;
    char vendor[AW_VENDOR + 1] = {};
    fld_get_data(AE_VENDOR, vendor, f.vendors);
    fld_clear_group(AP_DATA, j);
    int e = fld_put_data(AE_KIND, "D", j);
    if (!e) e = fld_put_data(AE_VENDOR, vendor, j);
    if (!e) e = fld_put_data(AE_INVOICE, l.number, j);
    if (!e) e = fld_put_data(AE_INVOICE_DATE, &run_date, j);
    if (!e) e = fld_put_data(AE_INVOICE_TEXT, l.text, j);
    if (!e) e = fld_put_data(AE_DESCRIPTION, "voided", j);
    if (!e) e = fld_put_data(AE_DEBIT_ACCOUNT, l.payables, j);
    if (!e) e = fld_put_data(AE_CREDIT_ACCOUNT, account, j);
    if (!e) e = fld_put_data(AE_AMOUNT, &amount, j);
    for (int flag : {AE_LEDGER_STATE, AE_IN_HISTORY, AE_IN_JOB_COST})
        if (!e) e = fld_put_data(flag, "N", j);
    int32_t rec = 0;
    return e ? e : db_data_op(&rec, j, 'A');
}

// A line that gives nothing back (a line voided already, a payment of 0):
// it needs no invoice and writes no journal entry.
bool nothing_applied(const Line& l) { return l.applied == 0 && l.discount == 0; }

// Checks what a take-back needs before anything is written: every line has
// its part, and the journal has a record for each entry. 0, or the message
// shown (nothing written).
int take_back_possible(int32_t first_line) {
    const int32_t limit = walk_limit(f.lines);
    int32_t entries_needed = 0, steps = 0;
    for (int32_t m = first_line; m > 0; ++steps) {
        Line l;
        if (steps >= limit || read_line(m, &l) != 0) return msg_show(W_TAKE_BACK, E_DAMAGED, check_file);
        m = l.next;
        if (nothing_applied(l)) continue;
        if (start_part(l) == 0) return msg_show(W_TAKE_BACK, M_NO_INVOICE, "");
        entries_needed += l.discount != 0 ? 2 : 1;
    }
    int32_t free_records = 0;
    if (db_free_count(&free_records, f.journal) != 0 || free_records < entries_needed)
        return msg_show(W_TAKE_BACK, M_JOURNAL_ROOM, journal_file);
    return 0;
}

// One line taken back: its amount given back to the parts (the start part
// taking what the others cannot), the open total, the journal, then the line
// voided or taken out of the check and deleted, the check's total and the
// vendor's balance; each written as it is done, so that the books add up
// after every line. 0 or the error.
int take_back_line(const Chosen& c, int32_t m, bool voiding) {
    Line l;
    int e = read_line(m, &l);
    if (e) return e;
    const double payment = ap_round(l.applied - l.discount);
    if (!nothing_applied(l)) {
        const int32_t start = start_part(l);
        if (start == 0) return M_NO_INVOICE;
        double r = l.applied;
        const int32_t limit = walk_limit(f.invoices);
        for (int32_t p = start, steps = 0; r != 0; ++steps) {
            if ((e = give_back_to(p, &r, false)) != 0) return e;
            if (r != 0 && (steps >= limit || !ap_invoice_next_same_key(f.invoices, p, &p)) &&
                (e = give_back_to(start, &r, true)) != 0)
                return e;
        }
        if ((e = ap_open_total_add(f.invoices, l.applied)) != 0) return e;
        if (l.discount != 0 && (e = add_entry(l, l.discount_account, ap_round(-l.discount))) != 0) return e;
        if ((e = add_entry(l, l.cash, ap_round(l.discount - l.applied))) != 0) return e;
    }

    // The line, then the check it leaves.
    if ((e = read(f.checks, c.rec)) != 0) return e;
    if (voiding) {
        const double zero = 0;
        e = read(f.lines, m);
        if (!e) e = fld_put_data(AE_DESCRIPTION, "VOID", f.lines);
        if (!e) e = fld_put_data(AE_AMOUNT, &zero, f.lines);
        if (!e) e = fld_put_data(AE_LINE_DISCOUNT, &zero, f.lines);
        if (!e) e = write(f.lines, m);
    } else {
        // Lines go in chain order: this one is the check's first.
        ApChain chain{f.lines, AE_NEXT_LINE, ap_get_link(f.checks, AE_FIRST_LINE), ap_get_link(f.checks, AE_LAST_LINE),
                      false};
        e = ap_chain_unlink(&chain, m, 0);
        if (!e) e = fld_put_data(AE_FIRST_LINE, &chain.first, f.checks);
        if (!e) e = fld_put_data(AE_LAST_LINE, &chain.last, f.checks);
    }
    const double total = ap_round(ap_get_amount(f.checks, AE_CHECK_TOTAL) - payment);
    if (!e) e = fld_put_data(AE_CHECK_TOTAL, &total, f.checks);
    if (!e) e = write(f.checks, c.rec);
    if (!e && !voiding) {
        int32_t n = m;
        e = db_data_op(&n, f.lines, 'D');
    }
    if (e) return e;

    const double balance = ap_round(ap_get_amount(f.vendors, AE_BALANCE) + l.applied);
    e = fld_put_data(AE_BALANCE, &balance, f.vendors);
    return e ? e : write(f.vendors, vf.recno);
}

// Delete: the chosen check voided (printed) or deleted with its lines, after
// the confirmation and the checks that nothing stops it half way.
void take_back(const Chosen& c) {
    if (!msg_ask_sure()) return;
    int e = read(f.vendors, vf.recno);
    if (!e) e = read(f.checks, c.rec);
    if (e) {
        msg_show(W_TAKE_BACK, e, check_file);
        return;
    }
    char printed[AW_FLAG + 1] = {};
    fld_get_data(AE_PRINTED, printed, f.checks);
    const bool voiding = printed[0] == 'Y';
    const double former_total = ap_round(ap_get_amount(f.checks, AE_CHECK_TOTAL));
    if (take_back_possible(ap_get_link(f.checks, AE_FIRST_LINE)) != 0) return;

    form_draw(S_WORKING);
    const int32_t limit = walk_limit(f.lines);
    int32_t m = ap_get_link(f.checks, AE_FIRST_LINE);
    for (int32_t steps = 0; !e && m > 0 && steps < limit; ++steps) {
        int32_t next = 0;
        e = read(f.lines, m);
        if (!e) e = fld_get_data(AE_NEXT_LINE, &next, f.lines);
        if (!e) e = take_back_line(c, m, voiding);
        m = next;
    }
    if (!e) e = read(f.checks, c.rec);
    if (!e && voiding) {
        const double zero = 0;
        e = fld_put_data(AE_CHECK_TOTAL, &zero, f.checks);
        if (!e) e = write(f.checks, c.rec);
    } else if (!e) {
        ApChain chain{f.checks, AE_NEXT_CHECK, ap_get_link(f.vendors, AE_FIRST_CHECK),
                      ap_get_link(f.vendors, AE_LAST_CHECK), false};
        e = ap_chain_unlink(&chain, c.rec, c.prev);
        if (!e) e = fld_put_data(AE_FIRST_CHECK, &chain.first, f.vendors);
        if (!e) e = fld_put_data(AE_LAST_CHECK, &chain.last, f.vendors);
        if (!e) e = write(f.vendors, vf.recno);
        int32_t n = c.rec;
        if (!e) e = db_data_op(&n, f.checks, 'D');
    }
    if (!e) {
        e = fld_put_data(AE_LAST_CHECK_NUMBER, "voided", f.vendors);
        if (!e) e = fld_put_data(AE_LAST_CHECK_AMOUNT, &former_total, f.vendors);
        if (!e) e = fld_put_data(AE_LAST_CHECK_DATE, &run_date, f.vendors);
        if (!e) e = write(f.vendors, vf.recno);
    }
    scr_clear_line(WORKING_ROW);
    typed_number[0] = '\0';
    if (e) msg_show(W_WRITE, e, check_file);
    form_show_fields(S_VENDOR, 0);
    blank_check();
}

// A choice of the menu: vendor after vendor, check after check, until the
// operator backs out of the vendor (or Change has written its check).
void run(int choice) {
    const int r = acc_check(prog_ctx.module, prog_ctx.company, choice == DELETE ? ACC_DELETE : ACC_CHANGE);
    if (r != 0) {
        msg_show(W_ACCESS, r, "");
        return;
    }
    for (;;) {
        if (ap_vendor_find(&vf, 1) != 0) break;
        for (;;) {
            if (ap_get_link(f.vendors, AE_FIRST_CHECK) == 0) {
                msg_show(W_CHECK, M_NO_CHECKS, "");
                break;
            }
            Chosen c{};
            if (choose_check(&c) != 0) break;
            if (choice == CHANGE) {
                if (change(c) == E_BACK) continue;
                leave_vendor();
                return;
            }
            take_back(c);
        }
        leave_vendor();
    }
    leave_vendor();
}

}  // namespace

int ksap09_main() {
    ap_program_start(9, "03.00", "Edit Checks/Vouchers");

    f = Files{-1, -1, -1, -1, -1, -1, -1, -1, -1};
    FileRequest files[] = {
        {AP_FILE_VENDORS, 0, 0, &f.vendors},
        {AP_FILE_BY_NUMBER, 0, 0, &f.by_number},
        {AP_FILE_INVOICES, 0, 0, &f.invoices},
        {AP_FILE_CHECKS, 0, 0, &f.checks},
        {AP_FILE_CHECK_LINES, 0, 0, &f.lines},
        {AP_FILE_JOURNAL, 0, 0, &f.journal},
        {AP_FILE_BY_NAME, 0, 0, &f.by_name},
        {AP_FILE_INVOICE_KEYS, 0, 0, &f.invoice_keys},
        {AP_FILE_CHECKS_BY_VENDOR, 0, 0, &f.by_vendor},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    ap_file_text(journal_file, sizeof journal_file, AP_FILE_JOURNAL);
    ap_file_text(check_file, sizeof check_file, AP_FILE_CHECKS);
    run_date = dt_working_day();
    {
        // A payment a disbursement program was writing when it stopped is
        // finished before a check is taken back.
        ApPayment pay{};
        pay.f = ApPayFiles{f.vendors, f.invoices, f.checks, f.lines, f.journal};
        pay.rules = ap_hand_rules();
        char stopped[80];
        if (ap_payment_take_up(&pay, stopped, sizeof stopped) == 0 && stopped[0])
            msg_show(W_STOPPED, M_STOPPED, stopped);
    }

    ap_vendor_find_init(&vf, f.vendors, f.by_number, f.by_name);
    vf.show_screens[0] = S_VENDOR;
    form_bind('S', S_NUMBER, 2, typed_number);
    form_bind('S', S_ANSWER, 1, answer);

    for (;;) {
        const int choice = menu_select(entries, ENTRY_COUNT, MENU_QUIT_TO_MODULE);
        if (choice == CHANGE || choice == DELETE) run(choice);
    }
}
