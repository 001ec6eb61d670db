// KSAP53 "Delete Invoices": removes a vendor's unpaid invoice parts one by
// one, each reversed by a negative "P" journal entry and taken off the
// vendor's balance and purchases and the open payables total. The files are
// shared; the vendor is held from its selection until it is left.
#include <cstring>

#include "payables/model/chains.h"
#include "payables/model/checks.h"
#include "payables/model/payables.h"
#include "payables/model/programs.h"
#include "payables/model/rows.h"
#include "payables/model/vendors.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/progstart.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

enum : int { S_FRAME = 1, S_VENDOR = 2, S_KEY_NUMBER = 3, S_KEY_NAME = 4, S_ROW = 6, S_ROWS = 7 };
enum : int { W_ACCESS = 1, W_ROW = 2, W_ROOM = 3, W_DELETE = 4, W_LIST = 5 };
enum : int { M_NO_UNPAID = 130 };
constexpr int ROWS = 15;

struct Files {
    int vendors, by_number, invoices, journal, by_name, invoice_keys;
};

Files f;
VendorFind vf;
const char* entries[] = {"", "Delete"};
char journal_file[16], invoice_file[16];
bool job_cost_linked;

// Bound to the screens.
char row_answer[3];

// The rows of the page and one more beyond it: each an unpaid invoice and
// the invoice in front of it in the chain (0 when it is the first).
struct Row {
    int32_t rec, prev;
};
Row rows[ROWS + 1];
int row_count;
Row page_start;   // where the page's walk begins

int read(int slot, int32_t rec) { return db_get_data(slot, rec); }

int32_t walk_limit() {
    DataFileHeader h{};
    return db_read_header_wait(&h, f.invoices) == 0 ? h.capacity + 1 : 0;
}

void show_warning() {
    if (job_cost_linked) scr_print_at(2, 30, ATTR_NORMAL, "Warning: JC is not affected by this program");
}

// Lists the unpaid invoices from the page's start.
void list_page() {
    const int32_t limit = walk_limit();
    row_count = 0;
    int32_t m = page_start.rec, prev = page_start.prev;
    for (int32_t steps = 0; m > 0 && row_count <= ROWS && steps < limit; ++steps) {
        if (read(f.invoices, m) != 0) {
            msg_show(W_LIST, E_DAMAGED, invoice_file);
            break;
        }
        if (ap_round(ap_get_amount(f.invoices, AE_SETTLED)) == 0) {
            if (row_count < ROWS) form_show_fields(S_ROWS, row_count + 1);
            rows[row_count++] = Row{m, prev};
        }
        prev = m;
        m = ap_get_link(f.invoices, AE_NEXT_INVOICE);
    }
    for (int r = row_count; r < ROWS; ++r) form_blank_fields(S_ROWS, r + 1);
}

void from_first() { page_start = Row{ap_get_link(f.vendors, AE_FIRST_INVOICE), 0}; }

void blank_rows() {
    for (int r = 0; r < ROWS; ++r) form_blank_fields(S_ROWS, r + 1);
    form_blank_fields(S_ROW, 0);
}

// Leaves the vendor: released, its screens blanked.
void leave_vendor() {
    ap_vendor_release(&vf);
    blank_rows();
    form_blank_fields(S_VENDOR, 0);
    ap_vendor_blank(&vf);
}

bool journal_has_room() {
    int32_t free_records = 0;
    return db_free_count(&free_records, f.journal) == 0 && free_records > 0;
}

// The period of a day number: year x 12 + month.
int period(int32_t day) {
    int y = 0, m = 0, d = 0;
    dt_split(day, &y, &m, &d);
    return y * 12 + m;
}

// The reversing "P" entry of the invoice in the buffer: 0 with *rec its
// record, or the error.
int add_reversal(double amount, int32_t* rec) {
    static const int copied[] = {AE_VENDOR, AE_INVOICE, AE_INVOICE_DATE, AE_DUE_DATE, AE_INVOICE_TEXT,
                                 AE_DESCRIPTION, AE_DEBIT_ACCOUNT, AE_CREDIT_ACCOUNT, AE_PERCENT, AE_DISCOUNT_DATE};
    alignas(8) char values[sizeof copied / sizeof copied[0]][AW_NAME + 2] = {};
    int e = 0;
    for (size_t i = 0; i < sizeof copied / sizeof copied[0] && !e; ++i) e = fld_get_data(copied[i], values[i], f.invoices);
    if (e) return e;
    fld_clear_group(AP_DATA, f.journal);
    e = fld_put_data(AE_KIND, "P", f.journal);
    for (size_t i = 0; i < sizeof copied / sizeof copied[0] && !e; ++i) e = fld_put_data(copied[i], values[i], f.journal);
    const double negated = ap_round(-amount);
    if (!e) e = fld_put_data(AE_AMOUNT, &negated, f.journal);
    *rec = 0;
    return e ? e : db_data_op(rec, f.journal, 'A');
}

// Deletes the invoice of the row: the reversing entry, the invoice out of
// the chain (its predecessor changed under its lock) with the vendor's
// links, balance and purchases written, the invoice deleted, the open total
// lowered under the header's lock. 0 with *next the invoice that followed
// it; 31 when the journal has no free record left (nothing written); or the
// error (shown).
int delete_invoice(const Row& row, int32_t* next) {
    // Another station may have taken the journal's last record meanwhile.
    if (!journal_has_room()) return E_FULL;
    int e = read(f.vendors, vf.recno);
    if (!e) e = read(f.invoices, row.rec);
    if (e) return msg_show(W_DELETE, e, invoice_file);
    const double amount = ap_round(ap_get_amount(f.invoices, AE_AMOUNT));
    const int32_t date = ap_get_link(f.invoices, AE_INVOICE_DATE);
    *next = ap_get_link(f.invoices, AE_NEXT_INVOICE);
    int32_t entry = 0;
    if ((e = add_reversal(amount, &entry)) != 0) return msg_show(W_DELETE, e, journal_file);

    ApChain chain{f.invoices, AE_NEXT_INVOICE, ap_get_link(f.vendors, AE_FIRST_INVOICE),
                  ap_get_link(f.vendors, AE_LAST_INVOICE), false};
    e = ap_chain_unlink(&chain, row.rec, row.prev);
    if (e) {
        // Nothing else changed: the entry goes again.
        read(f.journal, entry);
        db_data_op(&entry, f.journal, 'D');
        return msg_show(W_DELETE, e, invoice_file);
    }
    const double balance = ap_round(ap_get_amount(f.vendors, AE_BALANCE) - amount);
    const double year = ap_round(ap_get_amount(f.vendors, AE_PURCHASES_YEAR) - amount);
    double month = ap_get_amount(f.vendors, AE_PURCHASES_MONTH);
    if (period(date) >= period(dt_working_day())) month = ap_round(month - amount);
    e = fld_put_data(AE_FIRST_INVOICE, &chain.first, f.vendors);
    if (!e) e = fld_put_data(AE_LAST_INVOICE, &chain.last, f.vendors);
    if (!e) e = fld_put_data(AE_BALANCE, &balance, f.vendors);
    if (!e) e = fld_put_data(AE_PURCHASES_YEAR, &year, f.vendors);
    if (!e) e = fld_put_data(AE_PURCHASES_MONTH, &month, f.vendors);
    int32_t n = vf.recno;
    if (!e) e = db_data_op(&n, f.vendors, 'P');
    if (e) return msg_show(W_DELETE, e, invoice_file);
    n = row.rec;
    if ((e = db_data_op(&n, f.invoices, 'D')) != 0) return msg_show(W_DELETE, e, invoice_file);
    if ((e = ap_open_total_add(f.invoices, -amount)) != 0) return msg_show(W_DELETE, e, invoice_file);
    return 0;
}

// The vendor's unpaid invoices, row after row deleted: false when the choice
// ends (the journal full), true back to the search.
bool work_on_vendor() {
    from_first();
    list_page();
    if (row_count == 0) {
        msg_show(W_LIST, M_NO_UNPAID, "");
        return true;
    }
    for (;;) {
        const int n = ap_ask_row(S_ROW, row_answer, row_count < ROWS ? row_count : ROWS, W_ROW);
        if (n < 0) return true;
        if (n == 0) {
            if (row_count > ROWS) page_start = rows[ROWS];
            else from_first();
            list_page();
            continue;
        }
        if (!journal_has_room()) {
            msg_show(W_ROOM, E_FULL, journal_file);
            return false;
        }
        if (!msg_ask_sure()) continue;
        const Row row = rows[n - 1];
        int32_t next = 0;
        const int e = delete_invoice(row, &next);
        if (e == E_FULL) {
            msg_show(W_ROOM, E_FULL, journal_file);
            return false;
        }
        if (e != 0) continue;
        // The rows close up: the page walks again from its start (past the
        // deleted invoice when it was the start).
        if (page_start.rec == row.rec) page_start = Row{next, row.prev};
        read(f.vendors, vf.recno);
        form_show_fields(S_VENDOR, 0);
        list_page();
        if (row_count == 0) {
            from_first();
            list_page();
        }
        if (row_count == 0) return true;
    }
}

void run() {
    const int a = acc_check(prog_ctx.module, prog_ctx.company, ACC_DELETE);
    if (a != 0) {
        msg_show(W_ACCESS, a, "");
        return;
    }
    while (ap_vendor_find(&vf, 1) == 0) {
        const bool go_on = work_on_vendor();
        leave_vendor();
        if (!go_on) {
            scr_reset(0);
            form_draw(S_FRAME);
            show_warning();
            return;
        }
    }
    form_blank_fields(S_VENDOR, 0);
}

}  // namespace

int ksap53_main() {
    ap_program_start(53, "03.00", "Delete Invoices");

    f = Files{-1, -1, -1, -1, -1, -1};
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
    ap_file_text(journal_file, sizeof journal_file, AP_FILE_JOURNAL);
    ap_file_text(invoice_file, sizeof invoice_file, AP_FILE_INVOICES);

    ApControlRecord ctl;
    job_cost_linked = ap_control_read(f.journal, &ctl) == 0 && ctl.job_cost_company[0] != '\0' &&
                      ctl.job_cost_company[0] != ' ' && std::strcmp(ctl.job_cost_company, "00") != 0;
    show_warning();

    ap_vendor_find_init(&vf, f.vendors, f.by_number, f.by_name);
    vf.show_screens[0] = S_VENDOR;
    vf.read_op = 'g';
    form_bind('S', S_ROW, 1, row_answer);

    for (;;)
        if (menu_select(entries, 1, MENU_QUIT_TO_MODULE) == 1) run();
}
