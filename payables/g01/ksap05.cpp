// KSAP05 "Invoices": posts vendor invoices and credit memos, one vendor at a
// time. Each confirmed line becomes an invoice part (merged into an equal
// part, else linked into the vendor's chain in date order) with its purchase
// journal entry, and adds its amount to the open payables total and to the
// vendor's balance and purchases. Full Post adds a work order and function to
// every line.
#include <cstring>
#include <initializer_list>

#include "payables/model/invoices.h"
#include "payables/model/payables.h"
#include "payables/model/payments.h"
#include "payables/model/programs.h"
#include "payables/model/vendors.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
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
    S_FRAME = 1, S_TOTALS = 2, S_KEY_NUMBER = 3, S_KEY_NAME = 4, S_INVOICE = 5, S_AMOUNT = 6, S_JOB = 7,
    S_CONFIRM = 8, S_LINE = 9,
};
constexpr int ROWS = 12;        // rows of the line area
constexpr int KEPT_ROWS = 6;    // rows 1 to 6 keep their lines; 7 to 12 are reused in turn

// Call sites shown with the messages.
enum : int { W_ROOM = 1, W_JOURNAL = 2, W_DUPLICATE = 3, W_STOPPED = 5 };

// Messages of the program.
enum : int { M_JOURNAL_FULL = 107, M_DUPLICATE = 129, M_STOPPED = 133 };

struct Files {
    int vendors, by_number, invoices, journal, by_name, invoice_keys;
    int orders, by_order, standard, by_function;   // job cost's, -1 when not linked
    int accounts, by_account;                      // the ledger's, -1 when not linked
};

// The values of one line, taken from the invoice buffer before anything
// else is read into it.
using Line = ApPart;

Files f;
VendorFind vf;
ApControlRecord ctl;
char journal_file[16], invoice_file[16];
const char* entries[] = {"", "Short Post", "Full Post"};
constexpr int ENTRY_COUNT = 2;

// Program values bound to the screens.
double total;                          // the running total of the invoice being typed
int32_t journal_room;                  // free journal records
char work_order[AW_WORK_ORDER + 1];
char function[AW_FUNCTION + 1];
char confirm[2];

// A message that ends the posting and is shown once the screen is drawn
// again for the menu (a row-23 message would go with the redraw).
int pending_message;
const char* pending_text;

int leave_with(int code, const char* text) {
    pending_message = code;
    pending_text = text;
    return code;
}

// Kept between the lines of one vendor.
int row;                               // 1 to 12
char last_number[AW_INVOICE + 1];      // the invoice whose parts are being typed
int32_t last_date;
Line typed;                            // the last line posted: the defaults of a further part

Line take_line() {
    Line n{};
    ap_part_take(f.invoices, &n);
    n.amount = ap_round(n.amount);
    return n;
}

void show_room() {
    if (db_free_count(&journal_room, f.journal) != 0) journal_room = 0;
    form_show_fields(S_TOTALS, 0);
}

void blank_row(int r) {
    for (int s : {S_INVOICE, S_LINE, S_AMOUNT, S_CONFIRM}) form_blank_fields(s, r);
}

void blank_lines() {
    for (int r = 1; r <= ROWS; ++r) blank_row(r);
    form_blank_fields(S_TOTALS, 0);
    form_blank_fields(S_JOB, 0);
}

// Steps a chain walk may take: one more than the invoice file holds.
int32_t walk_limit() {
    DataFileHeader h{};
    return db_read_header_wait(&h, f.invoices) == 0 ? h.capacity + 1 : 0;
}

// Whether the vendor's chain holds a part with this invoice number.
bool number_on_file(const char* number) {
    const int32_t limit = walk_limit();
    int32_t steps = 0;
    for (int32_t m = ap_get_link(f.vendors, AE_FIRST_INVOICE); m > 0 && steps < limit; ++steps) {
        int32_t n = m;
        if (db_data_op(&n, f.invoices, 'G') != 0) return false;
        char got[AW_INVOICE + 1] = {};
        fld_get_data(AE_INVOICE, got, f.invoices);
        if (std::strcmp(got, number) == 0) return true;
        m = ap_get_link(f.invoices, AE_NEXT_INVOICE);
    }
    return false;
}

// The invoice buffer for the line whose number was just typed: a further part
// of the invoice being typed takes the previous line's typed values (1, the
// entry state of the next screen), a new invoice the defaults (0).
int16_t start_line() {
    char number[AW_INVOICE + 1] = {};
    fld_get_data(AE_INVOICE, number, f.invoices);
    const bool further = last_number[0] != '\0' && std::strcmp(number, last_number) == 0;
    if (!further && number_on_file(number)) msg_show(W_DUPLICATE, M_DUPLICATE, "");
    const int s = f.invoices;
    fld_clear_group(AP_DATA, s);
    char vendor[AW_VENDOR + 1] = {}, expense[AW_ACCOUNT + 1] = {};
    fld_get_data(AE_VENDOR, vendor, f.vendors);
    fld_get_data(AE_EXPENSE_ACCOUNT, expense, f.vendors);
    fld_put_data(AE_INVOICE, number, s);
    fld_put_data(AE_VENDOR, vendor, s);
    fld_put_data(AE_ON_HOLD, "N", s);
    fld_put_data(AE_SELECTED, "N", s);
    if (further) {
        fld_put_data(AE_INVOICE_DATE, &typed.date, s);
        fld_put_data(AE_INVOICE_TEXT, typed.text, s);
        fld_put_data(AE_DESCRIPTION, typed.description, s);
        fld_put_data(AE_DEBIT_ACCOUNT, typed.debit, s);
        fld_put_data(AE_CREDIT_ACCOUNT, typed.credit, s);
        return 1;
    }
    const int32_t today = dt_working_day();
    fld_put_data(AE_INVOICE_DATE, &today, s);
    fld_put_data(AE_CREDIT_ACCOUNT, ctl.payables_account, s);
    fld_put_data(AE_DEBIT_ACCOUNT, expense, s);
    work_order[0] = function[0] = '\0';
    return 0;
}

// The dates and percent of the vendor's terms, the amount 0.
void apply_terms() {
    const int s = f.invoices;
    const ApTerms t = ap_vendor_terms(f.vendors, ap_get_link(s, AE_INVOICE_DATE));
    const double zero = 0;
    fld_put_data(AE_DISCOUNT_DATE, &t.discount_date, s);
    fld_put_data(AE_PERCENT, &t.percent, s);
    fld_put_data(AE_DUE_DATE, &t.due, s);
    fld_put_data(AE_AMOUNT, &zero, s);
}

// Step 6 after the confirmation: 0 posted (and room left in the journal), or
// the message that ends the posting (shown, or left to show at the menu);
// the caller then returns to the menu.
int post_line() {
    int32_t free_records = 0;
    if (db_free_count(&free_records, f.journal) != 0 || free_records < 1) return leave_with(E_FULL, journal_file);
    if (db_free_count(&free_records, f.invoices) != 0 || free_records < 1) return leave_with(E_FULL, invoice_file);

    // The line's values, before anything else is read into the invoice buffer.
    const Line n = take_line();
    if (std::strcmp(n.number, last_number) != 0 || n.date != last_date) {
        total = 0;
        std::memcpy(last_number, n.number, sizeof last_number);
        last_date = n.date;
    }
    typed = n;

    int failed = 0;
    const int e = ap_invoice_post_line(ApInvoiceFiles{f.vendors, f.invoices, f.journal}, vf.recno, n, work_order,
                                       function, &failed);
    if (e && failed != AP_POST_VENDOR) return failed == AP_POST_LINK ? leave_with(e, invoice_file) : e;
    total = ap_round(total + n.amount);
    if (e) return e;
    form_show_fields(S_KEY_NUMBER, 0);

    show_room();
    if (journal_room < 1) return msg_show(W_JOURNAL, M_JOURNAL_FULL, journal_file);
    return 0;
}

// The next row of the line area: after row 12 the rows from 7 on are used in
// turn, each blanked with the row below it.
void next_row() {
    if (++row > ROWS) row = KEPT_ROWS + 1;
    if (row > KEPT_ROWS) {
        blank_row(row);
        if (row < ROWS) blank_row(row + 1);
    }
}

// The lines of the vendor found: 45 after backing out of an invoice number
// (the vendor released), or the message that ended the posting (the vendor
// released; back to the menu).
int vendor_lines(bool full) {
    int step = 2;
    int16_t state = 0, further = 0;
    for (;;) {
        int r;
        switch (step) {
        case 2:
            if (state != -2) state = 0;
            r = entry_run(S_INVOICE, row, &state);
            if (r == E_BACK) {
                blank_lines();
                ap_vendor_release(&vf);
                return E_BACK;
            }
            state = 0;
            if (r != 0) break;
            further = start_line();
            form_show_fields(S_LINE, row);
            form_blank_fields(S_AMOUNT, row);
            if (full) form_show_fields(S_JOB, 0);
            state = further;
            step = 3;
            break;
        case 3:
            r = entry_run(S_LINE, row, &state);
            if (r == E_BACK) {
                step = 2;
                state = -2;
                break;
            }
            state = 0;
            if (r != 0) break;
            apply_terms();
            form_show_fields(S_AMOUNT, row);
            form_show_fields(S_TOTALS, 0);
            step = full ? 4 : 5;
            break;
        case 4:
            r = entry_run(S_JOB, 0, &state);
            if (r == E_BACK) {
                step = 3;
                state = -2;
                break;
            }
            state = 0;
            if (r == 0) step = 5;
            break;
        case 5: {
            r = entry_run(S_AMOUNT, row, &state);
            if (r == E_BACK) {
                step = full ? 4 : 3;
                state = -2;
                break;
            }
            state = 0;
            if (r != 0) break;
            if (ap_get_amount(f.invoices, AE_AMOUNT) < 0) {
                // A credit memo has no discount or due date.
                const int32_t none = 0;
                fld_put_data(AE_DISCOUNT_DATE, &none, f.invoices);
                fld_put_data(AE_DUE_DATE, &none, f.invoices);
                form_show_fields(S_AMOUNT, row);
            }
            confirm[0] = 'Y';
            confirm[1] = '\0';
            int16_t answer = 0;
            r = entry_run(S_CONFIRM, row, &answer);
            if (r == E_BACK || confirm[0] != 'Y') {
                state = -2;
                break;
            }
            const int posted = post_line();
            if (posted != 0) {
                ap_vendor_release(&vf);
                return posted;
            }
            form_show_fields(S_TOTALS, 0);
            next_row();
            step = 2;
            break;
        }
        }
    }
}

void post(bool full) {
    if (full) form_draw(S_JOB);
    for (;;) {
        if (ap_vendor_find(&vf, 1) != 0) break;
        total = 0;
        show_room();
        if (journal_room < 1) {
            msg_show(W_JOURNAL, M_JOURNAL_FULL, journal_file);
            ap_vendor_release(&vf);
            break;
        }
        row = 1;
        last_number[0] = '\0';
        last_date = 0;
        fld_clear_group(AP_DATA, f.invoices);
        if (vendor_lines(full) != E_BACK) break;
    }
    scr_reset(0);
    form_draw(S_FRAME);
    if (pending_message) msg_show(W_ROOM, pending_message, pending_text);
    pending_message = 0;
}

}  // namespace

int ksap05_main() {
    ap_program_start(5, "03.01", "Invoices");

    f = Files{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    FileRequest files[] = {
        {AP_FILE_VENDORS, 0, 0, &f.vendors},
        {AP_FILE_BY_NUMBER, 0, 0, &f.by_number},
        {AP_FILE_INVOICES, 0, 0, &f.invoices},
        {AP_FILE_JOURNAL, 0, 0, &f.journal},
        {AP_FILE_BY_NAME, 0, 0, &f.by_name},
        {AP_FILE_INVOICE_KEYS, 0, 0, &f.invoice_keys},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    ap_control_read(f.journal, &ctl);
    if (ap_company_linked(ctl.job_cost_company)) {
        ap_open_linked("KSJC", ctl.job_cost_company, JC_FILE_WORK_ORDERS, &f.orders, JC_FILE_BY_WORK_ORDER,
                       &f.by_order);
        ap_open_linked("KSJC", ctl.job_cost_company, JC_FILE_STANDARD, &f.standard, JC_FILE_STANDARD_BY_CODE,
                       &f.by_function);
    }
    if (ap_company_linked(ctl.ledger_company))
        ap_open_linked("KSGL", ctl.ledger_company, GL_FILE_ACCOUNTS, &f.accounts, GL_FILE_BY_ACCOUNT, &f.by_account);
    ap_file_text(journal_file, sizeof journal_file, AP_FILE_JOURNAL);
    ap_file_text(invoice_file, sizeof invoice_file, AP_FILE_INVOICES);
    // A line another run was posting when it stopped is finished first.
    char stopped[80];
    if (ap_invoice_take_up(ApInvoiceFiles{f.vendors, f.invoices, f.journal}, stopped, sizeof stopped) == 0 &&
        stopped[0])
        msg_show(W_STOPPED, M_STOPPED, stopped);
    fld_clear_group(AP_DATA, f.invoices);

    ap_vendor_find_init(&vf, f.vendors, f.by_number, f.by_name);
    form_bind('S', S_TOTALS, 1, &total);
    form_bind('S', S_TOTALS, 2, &journal_room);
    form_bind('S', S_JOB, 1, work_order);
    form_bind('S', S_JOB, 2, function);
    form_bind('S', S_CONFIRM, 1, confirm);

    for (;;) {
        switch (menu_select(entries, ENTRY_COUNT, MENU_QUIT_TO_MODULE)) {
        case 1: post(false); break;
        case 2: post(true); break;
        default: break;
        }
    }
}
