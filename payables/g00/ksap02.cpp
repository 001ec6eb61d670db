// KSAP02 "Budget Invoices": adds, changes, deletes and views the budget
// invoices of a vendor, the recurring invoices that Auto Budget Invoicing
// turns into invoices. A vendor's budget invoices are chained under it; Add
// and Delete hold the vendor while they change its chain, and every
// neighbour is changed under its own lock.
#include <cstring>

#include "payables/model/chains.h"
#include "payables/model/payables.h"
#include "payables/model/programs.h"
#include "payables/model/vendors.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"

namespace {

// Screens of the program's screen format.
enum : int { S_FRAME = 1, S_ANSWER = 2, S_KEY_NUMBER = 3, S_KEY_NAME = 4, S_BUDGET = 5 };
// Entry state that starts screen 5 at the remaining amount (its tenth input).
constexpr int16_t AT_REMAINING = 9;

// Call sites shown with the messages.
enum : int { W_ACCESS = 1, W_BUDGET = 2, W_WRITE = 3, W_VENDOR = 4, W_SIGN = 5 };

// Messages of the program.
enum : int { M_NONE = 130, M_OTHER_SIGN = 135 };

enum Mode { ADD = 1, CHANGE, DELETE, VIEW };

struct Files {
    int vendors, by_number, journal, budgets, by_name;
    int accounts, by_account;   // the ledger's, -1 when it is not linked
};

Files f;
VendorFind vf;
char budget_file[16];
char sure = 'Y';
const char* entries[] = {"", "Add", "Change", "Delete", "View", "Turn Sure Off"};
constexpr int ENTRY_COUNT = 5;
SureSwitch sure_switch = {&sure, &entries[5]};
ApControlRecord ctl;

char answer[2];

// The browse through the vendor's chain: the budget invoice shown and the
// one in front of it (0 when it is the first).
int32_t current, in_front;

bool allowed(int code) {
    const int r = acc_check(prog_ctx.module, prog_ctx.company, code);
    if (r == 0) return true;
    msg_show(W_ACCESS, r, "");
    return false;
}

// The vendor read again into its buffer ('g' unless this station holds it:
// a vendor another station works on is not waited for). 0 or the error (shown).
int read_vendor() {
    int32_t n = vf.recno;
    const int e = db_data_op(&n, f.vendors, 'g');
    if (e) msg_show(W_VENDOR, e, vf.file_text);
    return e;
}

void blank_budget() {
    form_blank_fields(S_BUDGET, 0);
    form_blank_fields(S_ANSWER, 0);
}

// A limited budget invoice's remaining amount has the amount's sign (or is 0).
bool signs_agree() {
    char flag[AW_FLAG + 1] = {};
    fld_get_data(AE_LIMITED, flag, f.budgets);
    if (flag[0] != 'Y') return true;
    const double amount = ap_get_amount(f.budgets, AE_AMOUNT), rest = ap_get_amount(f.budgets, AE_REMAINING_AMOUNT);
    if ((amount < 0 && rest > 0) || (amount > 0 && rest < 0)) {
        msg_show(W_SIGN, M_OTHER_SIGN, "");
        return false;
    }
    return true;
}

// The budget invoice's fields, then the confirmation: 0 confirmed, 45 backed
// out of the first field. A refusal or No goes on from the field concerned.
int edit_budget() {
    int16_t state = 0;
    for (;;) {
        const int r = entry_run(S_BUDGET, 0, &state);
        if (r == E_BACK) return E_BACK;
        if (r != 0) {
            state = 0;
            continue;
        }
        if (!signs_agree()) {
            state = AT_REMAINING;
            continue;
        }
        state = -2;
        if (sure != 'Y' || msg_ask_sure()) return 0;
    }
}

// Steps the browse to the next budget invoice, after the last to the first
// (read from the vendor again, whose chain may have changed meanwhile when it
// is not held): the one in front starts again too. False when the vendor
// cannot be read.
bool step_on(int32_t next) {
    if (next != 0) {
        in_front = current;
        current = next;
        return true;
    }
    in_front = current = 0;
    if (read_vendor() != 0) return false;
    current = ap_get_link(f.vendors, AE_FIRST_BUDGET);
    return true;
}

// Shows the vendor's budget invoices one by one from the current one (or its
// first) until the operator takes one: its record number, read into the
// buffer and, when lock is set, locked. 0 when the operator goes back to the
// vendor (or there is nothing to show), nothing locked. A budget invoice
// another station is changing is not waited for while viewing.
int32_t browse(bool lock, bool view) {
    if (current == 0 && !step_on(0)) return 0;
    for (;;) {
        if (current == 0) {
            msg_show(W_BUDGET, M_NONE, "");
            return 0;
        }
        if (lock) {
            const int e = lock_acquire(current, f.budgets);
            if (e) {
                msg_show(W_BUDGET, e, budget_file);
                return 0;
            }
        }
        int32_t n = current;
        const int e = db_data_op(&n, f.budgets, lock ? 'G' : 'g');
        if (e) {
            msg_show(W_BUDGET, e, budget_file);
            if (lock) lock_release(current, f.budgets);
            current = in_front = 0;
            return 0;
        }
        form_show_fields(S_BUDGET, 0);
        answer[0] = '\0';
        int16_t state = 0;
        const int r = entry_run(S_ANSWER, 0, &state);
        if (r == 0 && !view && answer[0] != 'N') return current;
        if (lock) lock_release(current, f.budgets);
        if (r == E_BACK) return 0;
        if (r == 0 && !step_on(ap_get_link(f.budgets, AE_NEXT_BUDGET))) return 0;
    }
}

// The vendor's chain of budget invoices as its record in the buffer has it.
ApChain vendor_chain() {
    return ApChain{f.budgets, AE_NEXT_BUDGET, ap_get_link(f.vendors, AE_FIRST_BUDGET),
                   ap_get_link(f.vendors, AE_LAST_BUDGET), false};
}

int write_vendor_chain(const ApChain& c) {
    fld_put_data(AE_FIRST_BUDGET, &c.first, f.vendors);
    fld_put_data(AE_LAST_BUDGET, &c.last, f.vendors);
    const int e = db_put_data(f.vendors, vf.recno);
    if (e) msg_show(W_WRITE, e, vf.file_text);
    return e;
}

// Budget invoices of the vendor held: each one written before it is linked
// behind the last. False when an add failed (back to the menu).
bool add_for_vendor() {
    char number[AW_VENDOR + 1] = {}, expense[AW_ACCOUNT + 1] = {};
    fld_get_data(AE_VENDOR, number, f.vendors);
    fld_get_data(AE_EXPENSE_ACCOUNT, expense, f.vendors);
    for (;;) {
        const int s = f.budgets;
        fld_clear_group(AP_DATA, s);
        fld_put_data(AE_DEBIT_ACCOUNT, expense, s);
        fld_put_data(AE_CREDIT_ACCOUNT, ctl.payables_account, s);
        fld_put_data(AE_LIMITED, "N", s);
        form_show_fields(S_BUDGET, 0);
        if (edit_budget() == E_BACK) return true;
        const int32_t none = 0;
        fld_put_data(AE_VENDOR, number, s);
        fld_put_data(AE_NEXT_BUDGET, &none, s);
        int32_t rec = 0;
        if (db_data_op(&rec, s, 'A') != 0) return false;
        if (read_vendor() != 0) return false;
        ApChain chain = vendor_chain();
        int e = ap_chain_append(&chain, rec);
        if (e) {
            msg_show(W_WRITE, e, budget_file);
            return false;
        }
        if (write_vendor_chain(chain) != 0) return false;
        blank_budget();
    }
}

void add() {
    if (!allowed(ACC_ADD)) return;
    for (;;) {
        if (ap_vendor_find(&vf, 1) != 0) break;
        const bool more = add_for_vendor();
        ap_vendor_release(&vf);
        blank_budget();
        if (!more) break;
    }
    ap_vendor_blank(&vf);
}

void change() {
    if (!allowed(ACC_CHANGE)) return;
    while (ap_vendor_find(&vf, 0) == 0) {
        current = in_front = 0;
        for (int32_t rec; (rec = browse(true, false)) != 0;) {
            // Backed out of the fields: the same one is offered again.
            if (edit_budget() == E_BACK) {
                lock_release(rec, f.budgets);
                continue;
            }
            const int e = db_put_data(f.budgets, rec);
            lock_release(rec, f.budgets);
            if (e || !step_on(ap_get_link(f.budgets, AE_NEXT_BUDGET))) break;
        }
        blank_budget();
    }
    ap_vendor_blank(&vf);
}

// Takes the budget invoice rec (held) out of the vendor's chain and deletes
// it: unlinked first, so that no chain leads into a free record. 0 or the
// error (shown); the record's next is left in *next.
int delete_budget(int32_t rec, int32_t* next) {
    *next = ap_get_link(f.budgets, AE_NEXT_BUDGET);
    int e = read_vendor();
    if (e) return e;
    ApChain chain = vendor_chain();
    e = ap_chain_unlink(&chain, rec, in_front);
    if (e) return msg_show(W_WRITE, e, budget_file);
    if ((e = write_vendor_chain(chain)) != 0) return e;
    int32_t n = rec;
    return db_data_op(&n, f.budgets, 'D');
}

void delete_budgets() {
    if (!allowed(ACC_DELETE)) return;
    while (ap_vendor_find(&vf, 1) == 0) {
        current = in_front = 0;
        for (int32_t rec; (rec = browse(true, false)) != 0;) {
            if (sure == 'Y' && !msg_ask_sure()) {
                lock_release(rec, f.budgets);
                break;
            }
            int32_t next = 0;
            const int e = delete_budget(rec, &next);
            lock_release(rec, f.budgets);
            if (e || next == 0) break;
            current = next;
        }
        ap_vendor_release(&vf);
        blank_budget();
    }
    ap_vendor_blank(&vf);
}

void view() {
    while (ap_vendor_find(&vf, 0) == 0) {
        current = in_front = 0;
        browse(false, true);
        blank_budget();
    }
    ap_vendor_blank(&vf);
}

}  // namespace

int ksap02_main() {
    ap_program_start(2, "03.01", "Budget Invoices");

    f = Files{-1, -1, -1, -1, -1, -1, -1};
    FileRequest files[] = {
        {AP_FILE_VENDORS, 0, 0, &f.vendors},
        {AP_FILE_BY_NUMBER, 0, 0, &f.by_number},
        {AP_FILE_JOURNAL, 0, 0, &f.journal},
        {AP_FILE_BUDGETS, 0, 0, &f.budgets},
        {AP_FILE_BY_NAME, 0, 0, &f.by_name},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    ap_control_read(f.journal, &ctl);
    // Only the accounts' rules and look-ups use the ledger: without its files
    // the accounts are taken as typed.
    if (ap_company_linked(ctl.ledger_company))
        ap_open_linked("KSGL", ctl.ledger_company, GL_FILE_ACCOUNTS, &f.accounts, GL_FILE_BY_ACCOUNT, &f.by_account);
    ap_file_text(budget_file, sizeof budget_file, AP_FILE_BUDGETS);

    ap_vendor_find_init(&vf, f.vendors, f.by_number, f.by_name);
    vf.read_op = 'g';
    form_bind('S', S_ANSWER, 1, answer);

    sure = 'N';
    entries[5] = "Turn Sure On";
    menu_toggle_sure(&sure_switch);

    for (;;) {
        switch (menu_select(entries, ENTRY_COUNT, MENU_QUIT_TO_MODULE)) {
        case ADD: add(); break;
        case CHANGE: change(); break;
        case DELETE: delete_budgets(); break;
        case VIEW: view(); break;
        case 5: menu_toggle_sure(&sure_switch); break;
        default: break;
        }
    }
}
