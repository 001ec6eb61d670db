// KSAP06 "Change Invoice Status": a vendor's open invoices, 13 to a page,
// each of which can be selected for payment or put on hold. The vendor is
// held while its invoices are shown, an invoice while it is changed.
#include <cstring>

#include "payables/model/payables.h"
#include "payables/model/programs.h"
#include "payables/model/rows.h"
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
#include "runtime/screen/screen.h"

namespace {

enum : int { S_ROWS = 2, S_KEY_NUMBER = 3, S_KEY_NAME = 4, S_ROW = 5, S_VENDOR = 6 };
enum : int { W_ACCESS = 1, W_LOCK = 2, W_WRITE = 3, W_ROW = 4 };
constexpr int ROWS = 13;

struct Files {
    int vendors, by_number, invoices, by_name, invoice_keys;
};

Files f;
VendorFind vf;
const char* entries[] = {"", "Change"};
char invoice_file[16];

// Bound to the screens.
double row_balance;
char row_answer[3];

// The invoice shown on each row (0: the row is empty), and where the next
// page begins (0: at the vendor's first invoice).
int32_t row_invoice[ROWS];
int32_t next_page;

int read(int slot, int32_t rec) { return db_get_data(slot, rec); }

// Shows the invoice in the buffer on row r.
void show_row(int r) {
    row_balance = ap_round(ap_get_amount(f.invoices, AE_AMOUNT) - ap_get_amount(f.invoices, AE_SETTLED));
    form_show_fields(S_ROWS, r + 1);
}

// The rows filled from the first (a page's rows are filled in order).
int filled_rows() {
    int n = 0;
    while (n < ROWS && row_invoice[n] > 0) ++n;
    return n;
}

void blank_rows() {
    for (int r = 0; r < ROWS; ++r) {
        form_blank_fields(S_ROWS, r + 1);
        row_invoice[r] = 0;
    }
}

// Fills the rows from where the previous page stopped: open invoices only.
// After the last one the next page starts at the first again.
void fill_page() {
    DataFileHeader h{};
    const int32_t limit = db_read_header_wait(&h, f.invoices) == 0 ? h.capacity + 1 : 0;
    int32_t m = next_page ? next_page : ap_get_link(f.vendors, AE_FIRST_INVOICE);
    int r = 0;
    for (int32_t steps = 0; m > 0 && r < ROWS && steps < limit; ++steps) {
        if (read(f.invoices, m) != 0) break;
        const int32_t next = ap_get_link(f.invoices, AE_NEXT_INVOICE);
        if (ap_round(ap_get_amount(f.invoices, AE_AMOUNT) - ap_get_amount(f.invoices, AE_SETTLED)) != 0) {
            row_invoice[r] = m;
            show_row(r++);
        }
        m = next;
    }
    next_page = r == ROWS ? m : 0;
    for (; r < ROWS; ++r) {
        form_blank_fields(S_ROWS, r + 1);
        row_invoice[r] = 0;
    }
}

// Row n (1-based) changed: the invoice held, its fields entered, written
// after the confirmation; it is released and shown as stored either way.
void change_row(int n) {
    const int32_t m = row_invoice[n - 1];
    const int e = lock_acquire(m, f.invoices);
    if (e) {
        msg_show(W_LOCK, e, invoice_file);
        return;
    }
    if (read(f.invoices, m) == 0) {
        int16_t state = 0;
        if (entry_run(S_ROWS, n, &state) == 0 && msg_ask_sure()) {
            int32_t rec = m;
            const int w = db_data_op(&rec, f.invoices, 'P');
            if (w) msg_show(W_WRITE, w, invoice_file);
        }
    }
    lock_release(m, f.invoices);
    if (read(f.invoices, m) == 0) show_row(n - 1);
}

void run() {
    const int a = acc_check(prog_ctx.module, prog_ctx.company, ACC_CHANGE);
    if (a != 0) {
        msg_show(W_ACCESS, a, "");
        return;
    }
    while (ap_vendor_find(&vf, 1) == 0) {
        next_page = 0;
        fill_page();
        for (;;) {
            const int n = ap_ask_row(S_ROW, row_answer, filled_rows(), W_ROW);
            if (n < 0) break;
            if (n == 0) fill_page();
            else change_row(n);
        }
        ap_vendor_release(&vf);
        form_blank_fields(S_ROW, 0);
        blank_rows();
        ap_vendor_blank(&vf);
    }
}

}  // namespace

int ksap06_main() {
    ap_program_start(6, "03.01", "Change Invoice Status");

    f = Files{-1, -1, -1, -1, -1};
    FileRequest files[] = {
        {AP_FILE_VENDORS, 0, 0, &f.vendors},
        {AP_FILE_BY_NUMBER, 0, 0, &f.by_number},
        {AP_FILE_INVOICES, 0, 0, &f.invoices},
        {AP_FILE_BY_NAME, 0, 0, &f.by_name},
        {AP_FILE_INVOICE_KEYS, 0, 0, &f.invoice_keys},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    ap_file_text(invoice_file, sizeof invoice_file, AP_FILE_INVOICES);

    ap_vendor_find_init(&vf, f.vendors, f.by_number, f.by_name);
    vf.show_screens[0] = S_VENDOR;
    form_bind('S', S_ROWS, 1, &row_balance);
    form_bind('S', S_ROW, 1, row_answer);

    for (;;)
        if (menu_select(entries, 1, MENU_QUIT_TO_MODULE) == 1) run();
}
