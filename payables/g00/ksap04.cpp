// KSAP04 "Budget Master": lists the budget invoices of the vendors of a
// range, in name or number order, with their amounts and remaining amounts
// totalled per vendor and over the report.
#include "payables/model/payables.h"
#include "payables/model/programs.h"
#include "payables/model/reports.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/report/report.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/screen.h"

namespace {

// A menu choice sets the default selection, then takes the layout, the ranges and the destination
// before printing starts. The range walk loads each vendor into its file buffer, and the vendor's
// budget chain is followed from the link held there, so selection tests and links depend on which
// record was read last. Totals reach the page through bound addresses and must be complete before
// their section prints.
enum : int { S_FRAME = 1, S_RANGES = 4 };
enum : int { R_VENDOR = 2, R_BUDGET = 3, R_VENDOR_TOTALS = 4, R_TOTALS = 5 };

struct Files {
    int vendors, by_number, budgets, by_name;
};

Files f;
const char* entries[] = {"", "Alphabetic", "Numeric"};
constexpr int ENTRY_COUNT = 2;

// The selection, bound to screen 4.
ApVendorSelection sel;
char from_budget[AW_BUDGET_CODE + 1], to_budget[AW_BUDGET_CODE + 1];

// Report values: the amounts and remaining amounts of a vendor and of all.
double vendor_totals[2], totals[2];
int16_t page;

void defaults() {
    ap_selection_defaults(&sel);
    // Resets the range to eight blanks up to a full width of z's, so bounds typed for an earlier
    // menu choice do not carry over.
    text_sprintf(from_budget, "%8s", "");
    text_sprintf(to_budget, "%s", text_repeat('z', AW_BUDGET_CODE));
}

void print(int section) {
    ap_report_page_check(section, &page);
    rpt_print_section(section, 0, 'N');
}

// The budget invoices of the vendor in the buffer within the code range,
// under the vendor's heading, and the vendor's totals: whether any printed.
bool print_vendor(int32_t limit) {
    bool any = false;
    vendor_totals[0] = vendor_totals[1] = 0;
    int32_t b = ap_get_link(f.vendors, AE_FIRST_BUDGET);
    for (int32_t steps = 0; b > 0 && steps < limit && db_get_data(f.budgets, b) == 0; ++steps) {
        if (ap_text_within(f.budgets, AE_BUDGET_CODE, AW_BUDGET_CODE, from_budget, to_budget)) {
            // The heading waits for the first budget in range, so a vendor without one prints
            // nothing and leaves the report totals alone.
            if (!any) print(R_VENDOR);
            any = true;
            print(R_BUDGET);
            // Rounded at each step to keep fractions from piling up: amounts 100.00 and 50.25 with
            // 40.00 and 0.00 remaining give 150.25 and 40.00.
            vendor_totals[0] = ap_round(vendor_totals[0] + ap_get_amount(f.budgets, AE_AMOUNT));
            vendor_totals[1] = ap_round(vendor_totals[1] + ap_get_amount(f.budgets, AE_REMAINING_AMOUNT));
        }
        // Read for skipped budgets too, while the buffer still holds record b.
        b = ap_get_link(f.budgets, AE_NEXT_BUDGET);
    }
    if (any) {
        print(R_VENDOR_TOTALS);
        for (int i = 0; i < 2; ++i) totals[i] = ap_round(totals[i] + vendor_totals[i]);
    }
    return any;
}

void print_budgets(int order) {
    VendorRange range;
    if (ap_selection_range(&sel, f.vendors, f.by_number, f.by_name, order, &range) != 0) return;
    DataFileHeader h{};
    // Bounds each chain walk: a capacity of 100 allows 101 steps, so links that form a loop still
    // end. An unreadable header gives 0, and no budgets print.
    const int32_t limit = db_read_header_wait(&h, f.budgets) == 0 ? h.capacity + 1 : 0;
    totals[0] = totals[1] = 0;
    for (int32_t rec; (rec = ap_vendor_range_next(&range)) > 0;)
        if (db_get_data(f.vendors, rec) == 0 && ap_selection_holds(&sel, f.vendors, false)) print_vendor(limit);
    // With nothing printed, page is still the 0 set by report(), and the totals are left out.
    if (page != 0) print(R_TOTALS);
}

void report(int order) {
    defaults();
    while (rpt_choose_layout(-1) != E_BACK) {
        form_show_fields(S_RANGES, 0);
        int16_t state = 0;
        // Backing out returns to the layout choice with the typed ranges kept, whereas a failed
        // open ends the report.
        if (entry_run(S_RANGES, 0, &state) == E_BACK) continue;
        if (rpt_open() != 0) break;
        if (rpt_choose_destination() == E_BACK) {
            rpt_close_layout();
            continue;
        }
        rpt_begin();
        ap_report_bind_heading();
        form_bind('R', R_VENDOR_TOTALS, 1, &vendor_totals[0]);
        form_bind('R', R_VENDOR_TOTALS, 2, &vendor_totals[1]);
        form_bind('R', R_TOTALS, 1, &totals[0]);
        form_bind('R', R_TOTALS, 2, &totals[1]);
        page = 0;
        print_budgets(order);
        rpt_finish();
        rpt_close();
        rpt_close_layout();
        break;
    }
    scr_reset(0);
    form_draw(S_FRAME);
}

}  // namespace

int ksap04_main() {
    ap_program_start(4, "03.01", "Budget Master");

    f = Files{-1, -1, -1, -1};
    FileRequest files[] = {
        {AP_FILE_VENDORS, 1, 0, &f.vendors},
        {AP_FILE_BY_NUMBER, 1, 0, &f.by_number},
        {AP_FILE_BUDGETS, 1, 0, &f.budgets},
        {AP_FILE_BY_NAME, 1, 0, &f.by_name},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);

    ap_selection_bind(&sel, S_RANGES);
    form_bind('S', S_RANGES, 7, from_budget);
    form_bind('S', S_RANGES, 8, to_budget);

    // No case leaves this loop, so the program can end only inside a call such as menu_select.
    for (;;) {
        switch (menu_select(entries, ENTRY_COUNT, MENU_QUIT_TO_MODULE)) {
        case 1: report(AP_ORDER_ALPHABETIC); break;
        case 2: report(AP_ORDER_NUMERIC); break;
        default: break;
        }
    }
}
