// KSAP03 "Vendor Master": prints the vendor list or mailing labels for the
// vendors of a range, in name or number order. A layout whose section 1 is
// repeated across the line prints labels; any other prints the list.
#include <cstring>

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
#include "runtime/frame/progstart.h"
#include "runtime/report/report.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

enum : int { S_FRAME = 1, S_RANGES = 4, S_LABELS = 5 };
enum : int { R_HEADING = 1, R_VENDOR = 3 };

struct Files {
    int vendors, by_number, by_name;
};

Files f;
const char* entries[] = {"", "Alphabetic", "Numeric"};
constexpr int ENTRY_COUNT = 2;

// The selection, bound to screens 4 and 5.
ApVendorSelection sel;
double minimum;
char label_text[AW_NAME + 1];

int16_t page;   // the page heading's number

void defaults() {
    ap_selection_defaults(&sel);
    minimum = 0;
    label_text[0] = '\0';
}

bool selected(bool labels) {
    if (!ap_selection_holds(&sel, f.vendors, false)) return false;
    if (!labels) return true;
    double year = 0;
    fld_get_data(AE_PURCHASES_YEAR, &year, f.vendors);
    return year >= minimum;
}

bool read_vendor(int32_t recno) {
    int32_t n = recno;
    return db_data_op(&n, f.vendors, 'G') == 0;
}

// The labels of one row, line by line: a vendor in each place that has one,
// the places after the last vendor empty.
void print_label_row(const int32_t* row, int count, int across, int lines) {
    int usable = 0, printed = 0, section_lines = 0, repeats = 0;
    rpt_page_status(R_HEADING, &usable, &printed, &section_lines, &repeats);
    if (printed + lines > usable) rpt_new_page();
    for (int line = 1; line <= lines; ++line)
        for (int k = 0; k < across; ++k) {
            if (k < count && read_vendor(row[k])) rpt_print_section(R_HEADING, line, 'N');
            else rpt_print_section(R_HEADING, line, 'Y');
        }
}

// Walks the vendors of the range in the chosen order and prints each one
// selected.
void print_vendors(int order, bool labels, int across, int lines) {
    VendorRange range;
    if (ap_selection_range(&sel, f.vendors, f.by_number, f.by_name, order, &range) != 0) return;
    int32_t row[RPT_MAX_REPEATS];
    int count = 0;
    for (int32_t rec; (rec = ap_vendor_range_next(&range)) > 0;) {
        if (!read_vendor(rec) || !selected(labels)) continue;
        if (labels) {
            row[count++] = rec;
            if (count == across) {
                print_label_row(row, count, across, lines);
                count = 0;
            }
            continue;
        }
        ap_report_page_check(R_VENDOR, &page);
        rpt_print_section(R_VENDOR, 0, 'N');
    }
    // The last row of labels, however few vendors it has.
    if (labels && count > 0) print_label_row(row, count, across, lines);
}

// The label questions (labels only), the destination and the alignment test
// of labels, each backing out to the one before: false when backed out of
// the first.
bool choose_output(bool labels, int across, int lines) {
    enum { LABELS, DESTINATION, ALIGNMENT, DONE };
    int step = labels ? LABELS : DESTINATION;
    while (step != DONE) {
        int16_t state = 0;
        switch (step) {
        case LABELS:
            form_draw(S_LABELS);
            if (entry_run(S_LABELS, 0, &state) == E_BACK) return false;
            step = DESTINATION;
            break;
        case DESTINATION:
            if (rpt_choose_destination() == E_BACK) {
                if (!labels) return false;
                step = LABELS;
            } else {
                step = labels ? ALIGNMENT : DONE;
            }
            break;
        default:
            step = rpt_alignment_test(R_HEADING, across, lines) == E_BACK ? DESTINATION : DONE;
            break;
        }
    }
    return true;
}

void report(int order) {
    defaults();
    while (rpt_choose_layout(-1) != E_BACK) {
        for (;;) {
            form_show_fields(S_RANGES, 0);
            int16_t state = 0;
            if (entry_run(S_RANGES, 0, &state) == E_BACK) break;
            if (rpt_open() != 0) break;
            int usable = 0, printed = 0, lines = 0, across = 0;
            rpt_page_status(R_HEADING, &usable, &printed, &lines, &across);
            const bool labels = across != 0;
            if (!choose_output(labels, across, lines)) {
                rpt_close_layout();
                form_blank_fields(S_LABELS, 0);
                continue;
            }
            rpt_begin();
            if (labels) {
                form_bind('R', R_HEADING, 6, label_text);
            } else {
                ap_report_bind_heading();
            }
            page = 0;
            print_vendors(order, labels, across, lines);
            rpt_finish();
            rpt_close();
            rpt_close_layout();
            scr_reset(0);
            form_draw(S_FRAME);
            return;
        }
        scr_reset(0);
        form_draw(S_FRAME);
    }
    scr_reset(0);
    form_draw(S_FRAME);
}

}  // namespace

int ksap03_main() {
    ap_program_start(3, "03.01", "Vendor Master");

    f = Files{-1, -1, -1};
    FileRequest files[] = {
        {AP_FILE_VENDORS, 1, 0, &f.vendors},
        {AP_FILE_BY_NUMBER, 1, 0, &f.by_number},
        {AP_FILE_BY_NAME, 1, 0, &f.by_name},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);

    ap_selection_bind(&sel, S_RANGES);
    form_bind('S', S_LABELS, 1, &minimum);
    form_bind('S', S_LABELS, 2, label_text);

    for (;;) {
        switch (menu_select(entries, ENTRY_COUNT, MENU_QUIT_TO_MODULE)) {
        case 1: report(AP_ORDER_ALPHABETIC); break;
        case 2: report(AP_ORDER_NUMERIC); break;
        default: break;
        }
    }
}
