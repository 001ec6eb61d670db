// KSAP20 "Aged Schedule": prints the vendors' invoice parts spread over five
// aging columns by the days from their invoice, discount or due date to an
// aging date, with totals per vendor and for the report. The columns' limits
// are the four aging limits of the invoice file's header.
#include <cstring>

#include "payables/model/aging.h"
#include "payables/model/payables.h"
#include "payables/model/programs.h"
#include "payables/model/reports.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/report/report.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

enum : int {
    S_FRAME = 1, S_RANGES = 4, S_SETTLED = 5, S_BY_DUE_DATE = 7, S_BY_INVOICE_DATE = 8, S_BY_DISCOUNT_DATE = 9,
    S_OPTIONS = 10,
};
enum : int { R_HEADING = 1 };
enum : int { W_HEADER = 1 };

struct Files {
    int vendors, by_number, invoices, by_name, invoice_keys;
};

Files f;
// The menu's answers count from 1, so entry 0 is a filler that ENTRY_COUNT leaves out.
const char* entries[] = {"", "Alphabetic", "Numeric"};
constexpr int ENTRY_COUNT = 2;
char invoice_file[16];

// The selection and options, bound to screens 4, 10 and 5.
ApVendorSelection sel;
// Both index the four-entry caption tables in read_limits, so they must stay within 0 to 3; 0
// gives an empty caption.
int16_t basis, column;
int32_t cutoff;
double aging_date;   // a date field's value is a double
char totals_only[2], settled[2];

// The heading's values: the basis and amount captions and the limits.
char basis_caption[14], column_caption[5];
// Eight values describe five columns: one for each of the two outer columns and a pair for each of
// the three between.
int16_t limits[8];

ApAgedSchedule run;

// Runs at the start of each report, so no answer of an earlier one carries over; settled is not
// among them because report sets it after the options step.
void defaults() {
    ap_selection_defaults(&sel);
    basis = column = 0;
    cutoff = 0;
    aging_date = dt_working_day();
    text_sprintf(totals_only, "Y");
}

// Any basis other than invoice or discount date falls to the due-date screen. The result follows
// basis, so it is only final once the ranges step has been entered.
int options_screen() {
    return basis == AP_AGE_BY_INVOICE_DATE ? S_BY_INVOICE_DATE
           : basis == AP_AGE_BY_DISCOUNT_DATE ? S_BY_DISCOUNT_DATE
                                              : S_BY_DUE_DATE;
}

// The aging limits from the invoice header and the heading's values. 0 or
// the error (shown).
int read_limits() {
    int32_t zero = 0;
    const int e = db_access_record(AP_HEADER, &zero, f.invoices, 'G');
    if (e) return msg_show(W_HEADER, e, invoice_file);
    ap_aging_limits(f.invoices, run.limits);
    // The position in each table is the value of basis or column, so the order must follow those
    // values. The longest caption, Discount Date, has 13 characters and with its terminator fills
    // basis_caption exactly.
    static const char* const bases[] = {"", "Invoice Date", "Discount Date", "Due Date"};
    static const char* const columns[] = {"", "Inv.", "Dis.", "Due"};
    text_sprintf(basis_caption, "%s", bases[basis]);
    text_sprintf(column_caption, "%s", columns[column]);
    // Under limit 1, limit 1 to limit 2 - 1, ... limit 4 and over.
    limits[0] = limits[1] = run.limits[0];
    // With limits 0, 30, 60 and 90 the eight values become 0, 0, 29, 30, 59, 60, 89, 90: under 0,
    // 0 to 29, 30 to 59, 60 to 89, 90 and over.
    for (int i = 1; i < 4; ++i) {
        limits[2 * i] = static_cast<int16_t>(run.limits[i] - 1);
        limits[2 * i + 1] = run.limits[i];
    }
    return 0;
}

void bind_heading() {
    ap_report_bind_heading();
    form_bind('R', R_HEADING, 5, &aging_date);
    form_bind('R', R_HEADING, 6, basis_caption);
    for (int i = 0; i < 8; ++i) form_bind('R', R_HEADING, 7 + i, &limits[i]);
    form_bind('R', R_HEADING, 15, column_caption);
}

// Hands the answers over to run, whose limits read_limits must have filled before. If the
// selection gives no range, nothing is printed here, and report still finishes and closes as
// usual.
void print(int order) {
    run.vendors = f.vendors;
    run.invoices = f.invoices;
    if (ap_selection_range(&sel, f.vendors, f.by_number, f.by_name, order, &run.range) != 0) return;
    run.selection = &sel;
    run.basis = basis;
    run.column = column;
    run.cutoff = cutoff;
    run.aging_date = static_cast<int32_t>(aging_date);
    run.detail = totals_only[0] == 'N';
    // Counts only together with detail, as the dialogue asks for it only then.
    run.settled = run.detail && settled[0] == 'Y';
    // run outlives the single report, so the page count must start again here.
    run.page = 0;
    ap_aged_schedule_print(&run);
}

// The dialogue of one report, each step backing out to the one before.
void report(int order) {
    enum { LAYOUT, RANGES, OPTIONS, SETTLED, PRINT };
    defaults();
    int step = LAYOUT;
    // Handed to entry_run: 0 when a step is reached going forward, -2 when the operator has backed
    // into it.
    int16_t state = 0;
    for (;;) {
        switch (step) {
        case LAYOUT:
            if (rpt_choose_layout(-1) == E_BACK) {
                scr_reset(0);
                form_draw(S_FRAME);
                return;
            }
            step = RANGES;
            state = 0;
            break;
        case RANGES:
            form_show_fields(S_RANGES, 0);
            if (entry_run(S_RANGES, 0, &state) == E_BACK) {
                step = LAYOUT;
                break;
            }
            step = OPTIONS;
            state = 0;
            break;
        case OPTIONS:
            // The options' labels over the list of layouts.
            scr_reset(options_screen());
            form_draw(options_screen());
            form_show_fields(S_OPTIONS, 0);
            if (entry_run(S_OPTIONS, 0, &state) == E_BACK) {
                step = RANGES;
                state = -2;
                break;
            }
            // Set back to N on each pass, so a Y given before the operator backed up to the
            // options does not stay.
            text_sprintf(settled, "N");
            form_show_fields(S_SETTLED, 0);
            step = totals_only[0] == 'N' ? SETTLED : PRINT;
            state = 0;
            break;
        case SETTLED:
            if (entry_run(S_SETTLED, 0, &state) == E_BACK) {
                step = OPTIONS;
                state = -2;
                break;
            }
            step = PRINT;
            break;
        default:
            if (rpt_open() != 0 || read_limits() != 0) return;
            if (rpt_choose_destination() == E_BACK) {
                // rpt_open runs again when the print step is next reached, so the layout is closed
                // before stepping back.
                rpt_close_layout();
                step = totals_only[0] == 'N' ? SETTLED : OPTIONS;
                state = -2;
                break;
            }
            rpt_begin();
            bind_heading();
            print(order);
            rpt_finish();
            rpt_close();
            rpt_close_layout();
            scr_reset(0);
            form_draw(S_FRAME);
            return;
        }
    }
}

}  // namespace

// The menu loop has no exit of its own: after a report or any other answer it asks again, and
// leaving the program is up to menu_select.
int ksap20_main() {
    ap_program_start(20, "03.01", "Aged Schedule");

    f = Files{-1, -1, -1, -1, -1};
    FileRequest files[] = {
        {AP_FILE_VENDORS, 1, 0, &f.vendors},
        {AP_FILE_BY_NUMBER, 1, 0, &f.by_number},
        {AP_FILE_INVOICES, 1, 0, &f.invoices},
        {AP_FILE_BY_NAME, 1, 0, &f.by_name},
        {AP_FILE_INVOICE_KEYS, 1, 0, &f.invoice_keys},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    ap_file_text(invoice_file, sizeof invoice_file, AP_FILE_INVOICES);

    // The screens are bound once, to variables that outlive the reports, so defaults only has to
    // reset the values.
    ap_selection_bind(&sel, S_RANGES);
    form_bind('S', S_RANGES, 7, &basis);
    form_bind('S', S_OPTIONS, 1, &cutoff);
    form_bind('S', S_OPTIONS, 8, &column);
    form_bind('S', S_OPTIONS, 9, &aging_date);
    form_bind('S', S_OPTIONS, 10, totals_only);
    form_bind('S', S_SETTLED, 1, settled);

    for (;;) {
        switch (menu_select(entries, ENTRY_COUNT, MENU_QUIT_TO_MODULE)) {
        case 1: report(AP_ORDER_ALPHABETIC); break;
        case 2: report(AP_ORDER_NUMERIC); break;
        default: break;
        }
    }
}
