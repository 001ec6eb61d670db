// KSAP01 "Vendor": adds, changes, deletes and views the vendors of the vendor
// file. An expense account is completed from the ledger's chart of accounts
// when the ledger is linked; a vendor that still has invoices, budget
// invoices or checks is not deleted.
#include <cstring>
#include <initializer_list>

#include "payables/model/payables.h"
#include "payables/model/programs.h"
#include "payables/model/vendors.h"
#include "runtime/data/btree.h"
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
#include "runtime/screen/screen.h"

namespace {

// Screens of the program's screen format.
enum : int { S_FRAME = 1, S_ADDRESS = 2, S_KEY_NUMBER = 3, S_KEY_NAME = 4, S_NAME = 5, S_TERMS = 6 };
// Entry state that starts screen 6 at the expense account (the sixth input).
constexpr int16_t AT_ACCOUNT = 5;

// Call sites shown with the messages.
enum : int { W_ACCESS = 1, W_NUMBER = 2, W_ACCOUNT = 3, W_ADD = 4, W_DELETE = 5 };

// Messages of the program.
enum : int { M_EXISTS = 100, M_HAS_INVOICES = 111, M_HAS_BUDGETS = 112, M_HAS_CHECKS = 113, M_NO_ACCOUNT = 114 };

struct Files {
    int vendors, by_number, journal, history, by_name;
    int accounts, by_account;   // the ledger's, -1 when it is not linked
};

Files f;
VendorFind vf;
char sure = 'Y';
const char* entries[] = {"", "Add", "Change", "Delete", "View", "Turn Sure Off"};
constexpr int ENTRY_COUNT = 5;
SureSwitch sure_switch = {&sure, &entries[5]};

char new_number[AW_VENDOR + 1];
char name[AW_NAME + 1];

bool ledger_linked() { return f.by_account >= 0; }

bool allowed(int code) {
    const int r = acc_check(prog_ctx.module, prog_ctx.company, code);
    if (r == 0) return true;
    msg_show(W_ACCESS, r, "");
    return false;
}

void blank_vendor() {
    for (int s : {S_ADDRESS, S_TERMS}) form_blank_fields(s, 0);
}

void blank_all() {
    ap_vendor_blank(&vf);
    form_blank_fields(S_NAME, 0);
}

int32_t get_link(int element) {
    int32_t v = 0;
    fld_get_data(element, &v, f.vendors);
    return v;
}

// Looks for the vendor number of the record buffer in index 02: the record
// found, 0 none, or minus the error (shown).
int32_t find_number() {
    char number[AW_VENDOR + 1] = {};
    fld_get_data(AE_VENDOR, number, f.vendors);
    uint8_t key[AP_KEY_BY_NUMBER] = {};
    std::memcpy(key, number, AW_VENDOR);
    const int32_t r = key_find(key, AW_VENDOR, 0, f.by_number);
    if (r > 0) return r;
    if (r == -E_NO_KEY) return 0;
    const int e = r == 0 ? E_DAMAGED : -r;
    msg_show(W_NUMBER, e, vf.file_text);
    return -e;
}

// The expense account as the ledger has it: a typed beginning is completed
// to the first account that begins with it. False after message 114, the
// account set back to restore.
bool account_known(const char* restore) {
    if (!ledger_linked()) return true;
    char account[AW_ACCOUNT + 1] = {};
    fld_get_data(AE_EXPENSE_ACCOUNT, account, f.vendors);
    size_t n = strnlen(account, AW_ACCOUNT);
    while (n > 0 && account[n - 1] == ' ') --n;
    if (n == 0) return true;
    uint8_t key[AW_ACCOUNT + 4] = {};
    std::memcpy(key, account, n);
    if (key_find(key, static_cast<int>(n), 0, f.by_account) > 0) {
        std::memcpy(account, key, AW_ACCOUNT);
        account[AW_ACCOUNT] = '\0';
        fld_put_data(AE_EXPENSE_ACCOUNT, account, f.vendors);
        form_show_fields(S_TERMS, 0);
        return true;
    }
    msg_show(W_ACCOUNT, M_NO_ACCOUNT, "");
    fld_put_data(AE_EXPENSE_ACCOUNT, restore, f.vendors);
    form_show_fields(S_TERMS, 0);
    return false;
}

// The name, the address screen and the terms screen of the vendor in the
// record buffer, then the confirmation: 0 confirmed, 45 backed out of the
// name. A rejected expense account goes back to restore.
int edit_vendor(const char* restore) {
    int step = 1;
    int16_t state = 0;
    for (;;) {
        int r;
        switch (step) {
        case 1:
            fld_get_data(AE_NAME, name, f.vendors);
            r = entry_run(S_NAME, 0, &state);
            if (r == E_BACK) return E_BACK;
            if (r != 0) break;
            fld_put_data(AE_NAME, name, f.vendors);
            step = 2;
            state = 0;
            break;
        case 2:
            r = entry_run(S_ADDRESS, 0, &state);
            if (r == E_BACK) {
                step = 1;
                state = -2;
            } else if (r == 0) {
                step = 3;
                state = 0;
            }
            break;
        case 3:
            r = entry_run(S_TERMS, 0, &state);
            if (r == E_BACK) {
                step = 2;
                state = -2;
            } else if (r == 0) {
                state = AT_ACCOUNT;
                if (!account_known(restore)) break;
                if (sure == 'Y' && !msg_ask_sure()) break;
                return 0;
            } else {
                state = 0;
            }
            break;
        }
    }
}

void add() {
    if (!allowed(ACC_ADD)) return;
    blank_all();
    blank_vendor();
    form_bind('S', S_KEY_NUMBER, 1, new_number);
    for (;;) {
        std::memset(new_number, 0, sizeof new_number);
        int16_t state = 0;
        const int rc = entry_run(S_KEY_NUMBER, 0, &state);
        if (rc == E_BACK) {
            blank_all();
            blank_vendor();
            return;
        }
        if (rc != 0) continue;
        if (text_is_blank(new_number)) {
            msg_show(W_NUMBER, E_INVALID, "");
            continue;
        }
        fld_clear_group(AP_DATA, f.vendors);
        fld_put_data(AE_DISCOUNT_KIND, "N", f.vendors);
        fld_put_data(AE_DUE_KIND, "N", f.vendors);
        fld_put_data(AE_VENDOR, new_number, f.vendors);
        const int32_t found = find_number();
        if (found > 0) msg_show(W_NUMBER, M_EXISTS, "");
        if (found != 0) continue;
        form_show_fields(S_TERMS, 0);

        for (;;) {
            if (edit_vendor("") == E_BACK) break;
            // One add of a number at a time across the stations: the number
            // is searched again under the header's lock, then the vendor added.
            bool taken = false;
            if (ap_lock_wait(f.vendors, 0, &taken) != 0) break;
            const int32_t again = find_number();
            if (again == 0) {
                int32_t recno = 0;
                db_data_op(&recno, f.vendors, 'A');
            } else if (again > 0) {
                msg_show(W_ADD, M_EXISTS, "");
            }
            if (taken) lock_release(0, f.vendors);
            break;
        }
        form_blank_fields(S_NAME, 0);
        blank_vendor();
    }
}

void change() {
    if (!allowed(ACC_CHANGE)) return;
    blank_vendor();
    for (;;) {
        if (ap_vendor_find(&vf, 1) != 0) break;
        char account[AW_ACCOUNT + 1] = {};
        fld_get_data(AE_EXPENSE_ACCOUNT, account, f.vendors);
        if (edit_vendor(account) == 0) {
            int32_t recno = vf.recno;
            db_data_op(&recno, f.vendors, 'P');
        }
        ap_vendor_release(&vf);
        form_blank_fields(S_NAME, 0);
        blank_vendor();
    }
    blank_all();
    blank_vendor();
}

void delete_vendor() {
    if (!allowed(ACC_DELETE)) return;
    blank_vendor();
    for (;;) {
        if (ap_vendor_find(&vf, 1) != 0) break;
        int refusal = 0;
        if (get_link(AE_FIRST_INVOICE) != 0) refusal = M_HAS_INVOICES;
        else if (get_link(AE_FIRST_BUDGET) != 0) refusal = M_HAS_BUDGETS;
        else if (get_link(AE_FIRST_CHECK) != 0) refusal = M_HAS_CHECKS;
        if (refusal) {
            msg_show(W_DELETE, refusal, "");
        } else if (sure != 'Y' || msg_ask_sure()) {
            int32_t recno = vf.recno;
            db_data_op(&recno, f.vendors, 'D');
        }
        ap_vendor_release(&vf);
        blank_vendor();
    }
    blank_all();
    blank_vendor();
}

void view() {
    blank_vendor();
    while (ap_vendor_find(&vf, 0) == 0) {
    }
    blank_all();
    blank_vendor();
}

}  // namespace

int ksap01_main() {
    ap_program_start(1, "03.00", "Vendor");

    f = Files{-1, -1, -1, -1, -1, -1, -1};
    FileRequest files[] = {
        {AP_FILE_VENDORS, 0, 0, &f.vendors},
        {AP_FILE_BY_NUMBER, 0, 0, &f.by_number},
        {AP_FILE_JOURNAL, 0, 0, &f.journal},
        {AP_FILE_HISTORY, 0, 0, &f.history},
        {AP_FILE_BY_NAME, 0, 0, &f.by_name},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    ApControlRecord ctl;
    ap_control_read(f.journal, &ctl);
    if (ap_company_linked(ctl.ledger_company)) {
        // Only the expense account's check and look-up need the ledger:
        // without its files the account is taken as typed.
        FileRequest ledger[] = {
            {-GL_FILE_ACCOUNTS, 0, 0, &f.accounts},
            {-GL_FILE_BY_ACCOUNT, 0, 0, &f.by_account},
            {0, 0, 0, nullptr},
        };
        if (db_open_files("KSGL", ctl.ledger_company, ledger) != 0) f.accounts = f.by_account = -1;
    }

    ap_vendor_find_init(&vf, f.vendors, f.by_number, f.by_name);
    vf.show_screens[0] = S_ADDRESS;
    vf.show_screens[1] = S_TERMS;
    vf.read_op = 'g';
    vf.cut = true;
    form_bind('S', S_NAME, 1, name);

    sure = 'N';
    entries[5] = "Turn Sure On";
    menu_toggle_sure(&sure_switch);

    for (;;) {
        switch (menu_select(entries, ENTRY_COUNT, MENU_QUIT_TO_MODULE)) {
        case 1: add(); break;
        case 2: change(); break;
        case 3: delete_vendor(); break;
        case 4: view(); break;
        case 5: menu_toggle_sure(&sure_switch); break;
        default: break;
        }
    }
}
