// KSAP22 "Print Vendor History": prints the vendor history of a range of
// vendors and dates, each vendor with its totals (invoices as charges,
// payments and credit memos as credits), and Clear deletes the history lines
// of such a range. The history files are held exclusively during Clear.
#include <cstring>

#include "payables/model/payables.h"
#include "payables/model/programs.h"
#include "payables/model/reports.h"
#include "runtime/data/btree.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/report/report.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

enum : int { S_FRAME = 1, S_RANGES = 4 };
enum : int { R_HEADING = 1, R_VENDOR = 2, R_LINE = 3, R_TOTALS = 4, R_GRAND = 5 };
enum : int { W_ACCESS = 1, W_WALK = 2, W_DELETE = 3 };
enum : int { PRINT = 1, CLEAR = 2 };

const char NOT_FOUND[] = "****** Vendor Not Found ******";

struct Files {
    int vendors, by_number, history, by_date;
};

Files f;
const char* entries[] = {"", "Print", "Clear"};
char history_file[16];

// The ranges, bound to screen 4.
char from_vendor[AW_VENDOR + 1], to_vendor[AW_VENDOR + 1];
double from_date, to_date;

// Report values.
char today[9], company[3], company_name[31];
char kind_shown[2];
double charge, credit, vendor_totals[2], grand_totals[2];
int16_t page;

// The ranges' defaults. Print's last date is 12/31/2099; Clear keeps
// 12/31/1999, since a wider default deletes more.
void defaults(int choice) {
    text_sprintf(from_vendor, "%6s", "");
    text_sprintf(to_vendor, "%s", text_repeat('z', AW_VENDOR));
    from_date = 0;
    to_date = choice == PRINT ? 73049 : dt_parse("12/31/99");
}

void padded(const char* text, char out[AW_VENDOR + 1]) { text_sprintf(out, AW_VENDOR + 1, "%-6.6s", text); }

// A history key from the vendor and date put into the history buffer.
int history_key(const char* vendor, int32_t date, int32_t recno, uint8_t out[AP_KEY_HISTORY]) {
    int len = 0;
    int e = fld_put_data(AE_VENDOR, vendor, f.history);
    if (!e) e = fld_put_data(AE_INVOICE_DATE, &date, f.history);
    if (!e) e = key_build(out, recno, f.history, f.by_date, &len);
    return e;
}

// The walk over the history keys of the ranges, upwards from the start key:
// each key's record in turn, until a key above the end key or a vendor above
// the to vendor; lines of a vendor below the from vendor or dated outside
// the dates are passed over.
struct Walk {
    uint8_t key[AP_KEY_HISTORY], end[AP_KEY_HISTORY];
    char low[AW_VENDOR + 1], high[AW_VENDOR + 1];
    int32_t first, last;
};

int walk_begin(Walk* w) {
    padded(from_vendor, w->low);
    padded(to_vendor, w->high);
    w->first = static_cast<int32_t>(from_date);
    w->last = static_cast<int32_t>(to_date);
    int e = history_key(w->high, w->last, 2147483647, w->end);
    if (!e) e = history_key(w->low, w->first, 0, w->key);
    return e;
}

// The next record of the walk: its number, 0 at the end (a search failure
// other than running out of keys shown with the history file).
int32_t walk_next(Walk* w) {
    for (;;) {
        const int32_t r = key_find(w->key, AP_KEY_HISTORY, 1, f.by_date);
        if (r == -E_NO_KEY || r == -E_SHORT) return 0;
        if (r <= 0) {
            msg_show(W_WALK, r == 0 ? E_DAMAGED : -r, history_file);
            return 0;
        }
        if (std::memcmp(w->key, w->end, AP_KEY_HISTORY) > 0 || std::memcmp(w->key, w->high, AW_VENDOR) > 0) return 0;
        const int32_t date = static_cast<int32_t>(be_get32(w->key + AW_VENDOR));
        if (std::memcmp(w->key, w->low, AW_VENDOR) < 0 || date < w->first || date > w->last) continue;
        return r;
    }
}

// ---- Print

void page_check(int section) { ap_report_page_check(section, &page); }

// A vendor's section on a new page unless it and its first line fit.
void vendor_heading() {
    int usable = 0, printed = 0, lines2 = 0, lines3 = 0, repeats = 0;
    rpt_page_status(R_VENDOR, &usable, &printed, &lines2, &repeats);
    rpt_page_status(R_LINE, &usable, &printed, &lines3, &repeats);
    if (page == 0) {
        ap_report_page_heading(&page);
    } else if (printed + lines2 + lines3 > usable) {
        rpt_new_page();
        ap_report_page_heading(&page);
    }
    rpt_print_section(R_VENDOR, 0, 'N');
}

// The vendor of the history line's number into the vendor buffer: read, or
// cleared and named as not found.
void find_vendor(const uint8_t* number) {
    uint8_t key[AP_KEY_BY_NUMBER] = {};
    std::memcpy(key, number, AW_VENDOR);
    int32_t rec = key_find(key, AW_VENDOR, 0, f.by_number);
    if (rec > 0 && db_data_op(&rec, f.vendors, 'G') == 0) return;
    char text[AW_VENDOR + 1];
    text_sprintf(text, "%.6s", reinterpret_cast<const char*>(number));
    fld_clear_group(AP_DATA, f.vendors);
    fld_put_data(AE_VENDOR, text, f.vendors);
    fld_put_data(AE_NAME, NOT_FOUND, f.vendors);
}

void vendor_end() {
    page_check(R_TOTALS);
    rpt_print_section(R_TOTALS, 0, 'N');
    for (int i = 0; i < 2; ++i) grand_totals[i] = ap_round(grand_totals[i] + vendor_totals[i]);
}

void print_history() {
    Walk w;
    if (walk_begin(&w) != 0) return;
    char current[AW_VENDOR] = {};
    bool any = false;
    for (int32_t rec; (rec = walk_next(&w)) > 0;) {
        int32_t n = rec;
        if (db_data_op(&n, f.history, 'G') != 0) continue;
        if (!any || std::memcmp(current, w.key, AW_VENDOR) != 0) {
            if (any) vendor_end();
            std::memcpy(current, w.key, AW_VENDOR);
            find_vendor(w.key);
            vendor_totals[0] = vendor_totals[1] = 0;
            vendor_heading();
            any = true;
        }
        char k[AW_FLAG + 1] = {};
        fld_get_data(AE_KIND, k, f.history);
        double amount = ap_get_amount(f.history, AE_AMOUNT);
        amount = ap_round(k[0] == 'D' ? -amount : amount);
        charge = amount >= 0 ? amount : 0;
        credit = amount >= 0 ? 0 : -amount;
        if (amount >= 0) vendor_totals[0] = ap_round(vendor_totals[0] + charge);
        else vendor_totals[1] = ap_round(vendor_totals[1] + credit);
        kind_shown[0] = k[0] == 'P' ? 'I' : k[0] == 'D' ? 'P' : k[0];
        kind_shown[1] = '\0';
        page_check(R_LINE);
        rpt_print_section(R_LINE, 0, 'N');
    }
    if (!any) return;
    vendor_end();
    page_check(R_GRAND);
    rpt_print_section(R_GRAND, 0, 'N');
}

void bind_report() {
    std::memcpy(today, dt_today_text, sizeof today);
    text_sprintf(company, "%s", prog_ctx.company);
    text_sprintf(company_name, "%.30s", reinterpret_cast<const char*>(prog_ctx.company_rec + CO_NAME));
    form_bind('R', R_HEADING, 1, today);
    form_bind('R', R_HEADING, 3, company);
    form_bind('R', R_HEADING, 4, company_name);
    form_bind('R', R_LINE, 1, &charge);
    form_bind('R', R_LINE, 2, &credit);
    form_bind('R', R_LINE, 3, kind_shown);
    form_bind('R', R_TOTALS, 1, &vendor_totals[0]);
    form_bind('R', R_TOTALS, 2, &vendor_totals[1]);
    form_bind('R', R_GRAND, 1, &grand_totals[0]);
    form_bind('R', R_GRAND, 2, &grand_totals[1]);
}

void redraw() {
    scr_reset(0);
    form_draw(S_FRAME);
}

void print() {
    defaults(PRINT);
    while (rpt_choose_layout(-1) != E_BACK) {
        int16_t state = 0;
        for (;;) {
            form_show_fields(S_RANGES, 0);
            if (entry_run(S_RANGES, 0, &state) == E_BACK) break;
            if (rpt_open() != 0) break;
            if (rpt_choose_destination() == E_BACK) {
                rpt_close_layout();
                state = -2;
                continue;
            }
            rpt_begin();
            bind_report();
            page = 0;
            grand_totals[0] = grand_totals[1] = 0;
            print_history();
            rpt_finish();
            rpt_close();
            rpt_close_layout();
            redraw();
            return;
        }
        redraw();
    }
    redraw();
}

// ---- Clear

// The history files opened again, exclusively (quietly: a refusal is shown
// and answered with false) or shared.
bool reopen(bool exclusive) {
    FileRequest close[] = {
        {AP_FILE_HISTORY, 0, 0, &f.history}, {AP_FILE_HISTORY_BY_DATE, 0, 0, &f.by_date}, {0, 0, 0, nullptr}};
    db_close_files(close);
    f.history = f.by_date = -1;
    const int16_t sign = exclusive ? -1 : 1;
    const uint8_t mode = exclusive ? 1 : 0;
    FileRequest open[] = {{int16_t(sign * AP_FILE_HISTORY), 0, mode, &f.history},
                          {int16_t(sign * AP_FILE_HISTORY_BY_DATE), 0, mode, &f.by_date},
                          {0, 0, 0, nullptr}};
    return db_open_files(prog_ctx.module, prog_ctx.company, open) == 0 && f.history >= 0 && f.by_date >= 0;
}

void clear() {
    const int a = acc_check(prog_ctx.module, prog_ctx.company, ACC_CLEAR);
    if (a != 0) {
        msg_show(W_ACCESS, a, "");
        return;
    }
    defaults(CLEAR);
    form_show_fields(S_RANGES, 0);
    int16_t state = 0;
    if (entry_run(S_RANGES, 0, &state) != 0 || !msg_ask_sure()) {
        form_blank_fields(S_RANGES, 0);
        return;
    }
    if (reopen(true)) {
        Walk w;
        if (walk_begin(&w) == 0) {
            // The walk goes on from the key of the line deleted: the next
            // search finds the first key above it.
            for (int32_t rec; (rec = walk_next(&w)) > 0;) {
                int32_t n = rec;
                int e = db_data_op(&n, f.history, 'G');
                if (!e) e = db_data_op(&n, f.history, 'D');
                if (e) {
                    msg_show(W_DELETE, e, history_file);
                    break;
                }
            }
        }
    }
    reopen(false);
    form_blank_fields(S_RANGES, 0);
}

}  // namespace

int ksap22_main() {
    ap_program_start(22, "03.01", "Print Vendor History");

    f = Files{-1, -1, -1, -1};
    FileRequest files[] = {
        {AP_FILE_VENDORS, 1, 0, &f.vendors},
        {AP_FILE_BY_NUMBER, 1, 0, &f.by_number},
        {AP_FILE_HISTORY, 0, 0, &f.history},
        {AP_FILE_HISTORY_BY_DATE, 0, 0, &f.by_date},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    ap_file_text(history_file, sizeof history_file, AP_FILE_HISTORY);

    form_bind('S', S_RANGES, 1, from_vendor);
    form_bind('S', S_RANGES, 2, to_vendor);
    form_bind('S', S_RANGES, 3, &from_date);
    form_bind('S', S_RANGES, 4, &to_date);

    for (;;) {
        switch (menu_select(entries, 2, MENU_QUIT_TO_MODULE)) {
        case PRINT: print(); break;
        case CLEAR: clear(); break;
        default: break;
        }
    }
}
