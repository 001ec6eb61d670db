// KSAP23 "Vendor Invoices": a vendor's invoices with an aging summary of
// their balances by the due date, and a list of its invoices ten to a page,
// the parts of one invoice shown as one line.
#include <cstring>

#include "payables/model/aging.h"
#include "payables/model/payables.h"
#include "payables/model/programs.h"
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

namespace {

enum : int { S_LIMITS = 2, S_KEY_NUMBER = 3, S_KEY_NAME = 4, S_VENDOR = 5, S_AGING = 6, S_MORE = 7, S_LIST = 8 };
enum : int { W_VENDOR = 1 };
enum : int { M_NO_INVOICES = 71 };
constexpr int ROWS = 10;

struct Files {
    int vendors, by_number, invoices, by_name;
};

Files f;
VendorFind vf;
const char* entries[] = {"", "View"};
int16_t limits[4];

// Bound to the screens.
int16_t captions[8];
double columns[6];
double line_amount, line_paid, line_balance;
char more[2];

int read(int32_t rec) {
    int32_t n = rec;
    return db_data_op(&n, f.invoices, 'G');
}

int32_t walk_limit() {
    DataFileHeader h{};
    return db_read_header_wait(&h, f.invoices) == 0 ? h.capacity + 1 : 0;
}

// The aging summary of the vendor's invoices: each balance in the column of
// its days past due (a part without a due date aged from its invoice date).
void aging() {
    std::memset(columns, 0, sizeof columns);
    const int32_t today = dt_working_day(), limit = walk_limit();
    int32_t m = ap_get_link(f.vendors, AE_FIRST_INVOICE);
    for (int32_t steps = 0; m > 0 && steps < limit && read(m) == 0; ++steps) {
        const double balance = ap_round(ap_get_amount(f.invoices, AE_AMOUNT) - ap_get_amount(f.invoices, AE_SETTLED));
        const int32_t from =
            ap_aging_from(ap_get_link(f.invoices, AE_DUE_DATE), ap_get_link(f.invoices, AE_INVOICE_DATE));
        const int c = ap_aging_column(today - from, limits) - 1;
        columns[c] = ap_round(columns[c] + balance);
        columns[5] = ap_round(columns[5] + balance);
        m = ap_get_link(f.invoices, AE_NEXT_INVOICE);
    }
    form_show_fields(S_AGING, 0);
}

// One line of the list from invoice m: m and the parts that follow it with
// its number and date, their amounts added. The record after the last part
// (0 at the end of the chain), with the first part back in the buffer.
int32_t list_line(int32_t m, int32_t limit) {
    if (read(m) != 0) return 0;
    char number[AW_INVOICE + 1] = {};
    fld_get_data(AE_INVOICE, number, f.invoices);
    const int32_t date = ap_get_link(f.invoices, AE_INVOICE_DATE);
    double amount = ap_get_amount(f.invoices, AE_AMOUNT), paid = ap_get_amount(f.invoices, AE_SETTLED);
    int32_t next = ap_get_link(f.invoices, AE_NEXT_INVOICE);
    for (int32_t steps = 0; next > 0 && steps < limit && read(next) == 0; ++steps) {
        char other[AW_INVOICE + 1] = {};
        fld_get_data(AE_INVOICE, other, f.invoices);
        if (std::strcmp(other, number) != 0 || ap_get_link(f.invoices, AE_INVOICE_DATE) != date) break;
        amount = ap_round(amount + ap_get_amount(f.invoices, AE_AMOUNT));
        paid = ap_round(paid + ap_get_amount(f.invoices, AE_SETTLED));
        next = ap_get_link(f.invoices, AE_NEXT_INVOICE);
    }
    read(m);
    line_amount = ap_round(amount);
    line_paid = ap_round(paid);
    line_balance = ap_round(amount - paid);
    return next;
}

void blank_vendor() {
    for (int r = 0; r < ROWS; ++r) form_blank_fields(S_LIST, r + 1);
    form_blank_fields(S_AGING, 0);
    form_blank_fields(S_MORE, 0);
    ap_vendor_blank(&vf);
}

// The list, page after page, until the operator answers other than Y.
void list() {
    const int32_t first = ap_get_link(f.vendors, AE_FIRST_INVOICE), limit = walk_limit();
    int32_t m = first;
    for (;;) {
        int r = 0;
        for (; r < ROWS && m > 0; ++r) {
            m = list_line(m, limit);
            form_show_fields(S_LIST, r + 1);
        }
        for (int k = r; k < ROWS; ++k) form_blank_fields(S_LIST, k + 1);
        more[0] = '\0';
        int16_t state = 0;
        if (entry_run(S_MORE, 0, &state) != 0 || more[0] != 'Y') return;
        if (m == 0) m = first;
    }
}

void view() {
    while (ap_vendor_find(&vf, 0) == 0) {
        if (ap_get_link(f.vendors, AE_FIRST_INVOICE) == 0) {
            msg_show(W_VENDOR, M_NO_INVOICES, "");
            continue;
        }
        aging();
        list();
        blank_vendor();
    }
    blank_vendor();
}

}  // namespace

int ksap23_main() {
    ap_program_start(23, "03.00", "Vendor Invoices");

    f = Files{-1, -1, -1, -1};
    FileRequest files[] = {
        {AP_FILE_VENDORS, 1, 0, &f.vendors},
        {AP_FILE_BY_NUMBER, 1, 0, &f.by_number},
        {AP_FILE_INVOICES, 1, 0, &f.invoices},
        {AP_FILE_BY_NAME, 1, 0, &f.by_name},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);

    // The column captions from the aging limits.
    int32_t zero = 0;
    if (db_access_record(AP_HEADER, &zero, f.invoices, 'G') == 0) ap_aging_limits(f.invoices, limits);
    captions[0] = captions[7] = limits[0];
    for (int i = 1; i < 4; ++i) {
        captions[2 * i - 1] = static_cast<int16_t>(limits[i] - 1);
        captions[2 * i] = limits[i];
    }
    for (int i = 0; i < 8; ++i) form_bind('S', S_LIMITS, i + 1, &captions[i]);
    for (int i = 0; i < 6; ++i) form_bind('S', S_AGING, i + 1, &columns[i]);
    form_bind('S', S_LIST, 1, &line_amount);
    form_bind('S', S_LIST, 2, &line_paid);
    form_bind('S', S_LIST, 3, &line_balance);
    form_bind('S', S_MORE, 1, more);
    form_show_fields(S_LIMITS, 0);

    ap_vendor_find_init(&vf, f.vendors, f.by_number, f.by_name);
    vf.show_screens[0] = S_VENDOR;
    vf.cut = true;

    for (;;)
        if (menu_select(entries, 1, MENU_QUIT_TO_MODULE) == 1) view();
}
