// KSAP50 "System Defaults": the aging limits of the invoice file's header and
// the payables control record: the ledger company with the discount,
// payables and cash accounts, and the job-cost company. The invoice file and
// the journal are held exclusively; the ledger's accounts are opened while a
// ledger company is set, to check the accounts typed.
#include <cstring>
#include <initializer_list>

#include "payables/model/payables.h"
#include "payables/model/programs.h"
#include "runtime/data/btree.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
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

enum : int {
    S_FRAME = 1, S_LEDGER = 3, S_DISCOUNT = 4, S_JOB_COST = 5, S_LEDGER_NAME = 6, S_JOB_COST_NAME = 7,
    S_PAYABLES = 8, S_CASH = 9, S_LIMIT_1 = 10,
};
enum : int { W_COMPANY = 1, W_ACCOUNT = 2, W_LIMITS = 3, W_WRITE = 4 };
enum : int { M_NO_ACCOUNT = 175, M_LIMITS = 415 };
constexpr int NAME_WIDTH = 40;

// The entry steps in their order.
enum : int { LIMIT_1, LIMIT_2, LIMIT_3, LIMIT_4, LEDGER, DISCOUNT, PAYABLES, CASH, JOB_COST, SURE };

struct Files {
    int invoices, journal;
    int accounts, by_account;   // the ledger's, while open
};

Files f;
const char* entries[] = {"", "Change"};
char invoice_file[16], journal_file[16];

// Bound to the screens.
int16_t limit[4];
char ledger[AW_COMPANY + 1], job_cost[AW_COMPANY + 1];
char ledger_name[NAME_WIDTH + 1], job_cost_name[NAME_WIDTH + 1];
char account[3][AW_ACCOUNT + 1];   // discount, payables, cash
const int account_screen[3] = {S_DISCOUNT, S_PAYABLES, S_CASH};

int header(int slot, char op, const char* file) {
    int32_t zero = 0;
    const int e = db_access_record(AP_HEADER, &zero, slot, op);
    if (e) msg_show(W_WRITE, e, file);
    return e;
}

void close_ledger() {
    FileRequest files[] = {{GL_FILE_ACCOUNTS, 0, 0, &f.accounts}, {GL_FILE_BY_ACCOUNT, 0, 0, &f.by_account},
                           {0, 0, 0, nullptr}};
    if (f.accounts >= 0 || f.by_account >= 0) db_close_files(files);
    f.accounts = f.by_account = -1;
}

// The ledger's accounts, opened quietly: false when they cannot be.
bool open_ledger() {
    close_ledger();
    FileRequest files[] = {{int16_t(-GL_FILE_ACCOUNTS), 0, 0, &f.accounts},
                           {int16_t(-GL_FILE_BY_ACCOUNT), 0, 0, &f.by_account}, {0, 0, 0, nullptr}};
    if (db_open_files("KSGL", ledger, files) == 0 && f.accounts >= 0 && f.by_account >= 0) return true;
    close_ledger();
    return false;
}

// A company as stored: "00" unless it is two characters.
void stored_company(const char* text, char* out) {
    if (strnlen(text, 3) == AW_COMPANY) text_sprintf(out, AW_COMPANY + 1, "%s", text);
    else text_sprintf(out, AW_COMPANY + 1, "00");
}

// The name of a linked company on its screen, blank otherwise.
void show_company(const char* module, const char* code, char* name, int screen) {
    name[0] = '\0';
    if (ap_company_linked(code) && co_read_other_name(module, code, name, NAME_WIDTH + 1, false, W_COMPANY) == 0)
        form_show_fields(screen, 0);
    else
        form_blank_fields(screen, 0);
}

// The company step of the ledger or the job cost: 0 taken, 45 backed out.
int company_step(const char* module, int screen, char* code, char* name, int name_screen) {
    for (;;) {
        int16_t state = 0;
        if (entry_run(screen, 0, &state) == E_BACK) return E_BACK;
        if (std::strcmp(code, "00") == 0) {
            name[0] = '\0';
            form_blank_fields(name_screen, 0);
            if (screen == S_LEDGER) close_ledger();
            return 0;
        }
        if (!ap_company_linked(code)) {
            msg_show(W_COMPANY, E_INVALID, "");
            continue;
        }
        if (co_read_other_name(module, code, name, NAME_WIDTH + 1, true, W_COMPANY) != 0) continue;
        form_show_fields(name_screen, 0);
        if (screen != S_LEDGER || open_ledger()) return 0;
    }
}

// An account step: padded with "0" to seven characters and, with a ledger
// open, found in its account index. 0 taken, 45 backed out.
int account_step(int k) {
    for (;;) {
        int16_t state = 0;
        if (entry_run(account_screen[k], 0, &state) == E_BACK) return E_BACK;
        char* a = account[k];
        size_t n = strnlen(a, AW_ACCOUNT);
        while (n > 0 && a[n - 1] == ' ') --n;
        for (; n < AW_ACCOUNT; ++n) a[n] = '0';
        a[AW_ACCOUNT] = '\0';
        form_show_fields(account_screen[k], 0);
        if (f.by_account < 0) return 0;
        uint8_t key[AW_ACCOUNT + 4] = {};
        std::memcpy(key, a, AW_ACCOUNT);
        if (key_find(key, AW_ACCOUNT, 0, f.by_account) > 0) return 0;
        msg_show(W_ACCOUNT, M_NO_ACCOUNT, "");
    }
}

// A limit step: each above the one before. 0 taken, 45 backed out.
int limit_step(int i) {
    for (;;) {
        int16_t state = 0;
        if (entry_run(S_LIMIT_1 + i, 0, &state) == E_BACK) return E_BACK;
        if (i == 0 || limit[i] > limit[i - 1]) return 0;
        msg_show(W_LIMITS, M_LIMITS, "");
        limit[i] = 0;
        form_blank_fields(S_LIMIT_1 + i, 0);
    }
}

// The first limit that is not above the one before it, -1 when they ascend.
int limits_out_of_order() {
    for (int i = 1; i < 4; ++i)
        if (limit[i] <= limit[i - 1]) return i;
    return -1;
}

int write_defaults() {
    if (header(f.invoices, 'G', invoice_file) != 0 || header(f.journal, 'G', journal_file) != 0) return 1;
    int e = 0;
    for (int i = 0; i < 4 && !e; ++i) e = fld_put(AP_HEADER, AE_AGING_LIMIT_1 + i, &limit[i], f.invoices);
    if (!e) e = fld_put(AP_HEADER, AE_LEDGER_COMPANY, ledger, f.journal);
    if (!e) e = fld_put(AP_HEADER, AE_DISCOUNT_ACCOUNT, account[0], f.journal);
    if (!e) e = fld_put(AP_HEADER, AE_PAYABLES_ACCOUNT, account[1], f.journal);
    if (!e) e = fld_put(AP_HEADER, AE_CASH_ACCOUNT, account[2], f.journal);
    if (!e) e = fld_put(AP_HEADER, AE_JOB_COST_COMPANY, job_cost, f.journal);
    if (e) return msg_show(W_WRITE, e, journal_file);
    if (header(f.invoices, 'P', invoice_file) != 0) return 1;
    return header(f.journal, 'P', journal_file);
}

// The stored defaults onto the screens: false when they cannot be read.
bool show_defaults() {
    ApControlRecord ctl;
    if (header(f.invoices, 'G', invoice_file) != 0) return false;
    for (int i = 0; i < 4; ++i) {
        limit[i] = 0;
        fld_get(AP_HEADER, AE_AGING_LIMIT_1 + i, &limit[i], f.invoices);
    }
    if (ap_control_read(f.journal, &ctl) != 0) {
        msg_show(W_WRITE, E_SHORT, journal_file);
        return false;
    }
    stored_company(ctl.ledger_company, ledger);
    stored_company(ctl.job_cost_company, job_cost);
    text_sprintf(account[0], "%s", ctl.discount_account);
    text_sprintf(account[1], "%s", ctl.payables_account);
    text_sprintf(account[2], "%s", ctl.cash_account);
    for (int i = 0; i < 4; ++i) form_show_fields(S_LIMIT_1 + i, 0);
    for (int s : {S_LEDGER, S_DISCOUNT, S_PAYABLES, S_CASH, S_JOB_COST}) form_show_fields(s, 0);
    show_company("KSGL", ledger, ledger_name, S_LEDGER_NAME);
    if (ledger_name[0] == '\0') text_sprintf(ledger, "00");
    form_show_fields(S_LEDGER, 0);
    show_company("KSJC", job_cost, job_cost_name, S_JOB_COST_NAME);
    if (job_cost_name[0] == '\0') text_sprintf(job_cost, "00");
    form_show_fields(S_JOB_COST, 0);
    return true;
}

void change() {
    if (!show_defaults()) return;
    if (std::strcmp(ledger, "00") != 0) open_ledger();
    int step = LIMIT_1;
    while (step >= LIMIT_1 && step <= SURE) {
        int r = 0;
        switch (step) {
        case LEDGER: r = company_step("KSGL", S_LEDGER, ledger, ledger_name, S_LEDGER_NAME); break;
        case JOB_COST: r = company_step("KSJC", S_JOB_COST, job_cost, job_cost_name, S_JOB_COST_NAME); break;
        case DISCOUNT:
            r = account_step(0);
            if (r == E_BACK) close_ledger();
            break;
        case PAYABLES: r = account_step(1); break;
        case CASH: r = account_step(2); break;
        case SURE: {
            // The limits together: back-and-forth entry may have left them
            // out of order.
            const int bad = limits_out_of_order();
            if (bad >= 0) {
                msg_show(W_LIMITS, M_LIMITS, "");
                step = LIMIT_1 + bad;
                continue;
            }
            if (msg_ask_sure()) write_defaults();
            step = SURE + 1;
            continue;
        }
        default: r = limit_step(step - LIMIT_1); break;
        }
        step += r == E_BACK ? -1 : 1;
    }
    close_ledger();
    scr_reset(0);
    form_draw(S_FRAME);
}

}  // namespace

int ksap50_main() {
    ap_program_start(50, "03.00", "System Defaults");

    f = Files{-1, -1, -1, -1};
    FileRequest files[] = {
        {AP_FILE_INVOICES, 0, 1, &f.invoices},
        {AP_FILE_JOURNAL, 0, 1, &f.journal},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    ap_file_text(invoice_file, sizeof invoice_file, AP_FILE_INVOICES);
    ap_file_text(journal_file, sizeof journal_file, AP_FILE_JOURNAL);

    for (int i = 0; i < 4; ++i) form_bind('S', S_LIMIT_1 + i, 1, &limit[i]);
    form_bind('S', S_LEDGER, 1, ledger);
    form_bind('S', S_JOB_COST, 1, job_cost);
    form_bind('S', S_LEDGER_NAME, 1, ledger_name);
    form_bind('S', S_JOB_COST_NAME, 1, job_cost_name);
    for (int k = 0; k < 3; ++k) form_bind('S', account_screen[k], 1, account[k]);
    show_defaults();

    for (;;)
        if (menu_select(entries, 1, MENU_QUIT_TO_MODULE) == 1) change();
}
