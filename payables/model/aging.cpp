// Aging of invoice parts and the aged schedule.
#include "payables/model/aging.h"

#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/numtext.h"
#include "runtime/report/report.h"
#include "runtime/screen/form.h"

namespace {

// Sections of the report layout. The print routines store a section's values in the schedule first
// and print the section after.
enum : int { R_VENDOR = 2, R_PART = 3, R_TOTALS = 4, R_RULE = 5 };

// Ties the fields of sections 3 and 4 to members of s, so that printing a section needs no values
// passed. s has to stay where it is until the report ends.
void bind(ApAgedSchedule* s) {
    form_bind('R', R_PART, 1, &s->balance);
    form_bind('R', R_PART, 2, &s->discount);
    for (int i = 0; i < AP_AGING_COLUMNS; ++i) form_bind('R', R_PART, 3 + i, &s->part_columns[i]);
    form_bind('R', R_PART, 8, &s->aged_from);
    // One field more than there are columns: fields 1 to 5 take the columns, field 6 their sum.
    for (int i = 0; i <= AP_AGING_COLUMNS; ++i) form_bind('R', R_TOTALS, 1 + i, &s->totals[i]);
    form_bind('R', R_TOTALS, 7, s->whose);
}

// Sections 5 and 4 with the columns given, which are then set to 0; the
// caller adds a vendor's columns to the report's first.
void print_totals(ApAgedSchedule* s, double* columns) {
    // The array's address picks the word: only the vendor's own array gives "Vendor".
    text_sprintf(s->whose, "%s", columns == s->vendor ? "Vendor" : "Report");
    double sum = 0;
    for (int i = 0; i < AP_AGING_COLUMNS; ++i) {
        s->totals[i] = columns[i];
        sum = ap_round(sum + columns[i]);
        columns[i] = 0;
    }
    s->totals[AP_AGING_COLUMNS] = sum;
    // Room is asked for both sections at once, so that the rule and its totals stay on one page.
    ap_report_page_room(ap_report_section_lines(R_RULE) + ap_report_section_lines(R_TOTALS), &s->page);
    rpt_print_section(R_RULE, 0, 'N');
    rpt_print_section(R_TOTALS, 0, 'N');
}

void vendor_totals(ApAgedSchedule* s) {
    // Has to come before print_totals, which sets the vendor's columns back to 0 as it copies
    // them.
    for (int i = 0; i < AP_AGING_COLUMNS; ++i) s->report[i] = ap_round(s->report[i] + s->vendor[i]);
    print_totals(s, s->vendor);
}

// One part of the vendor's chain, read into the invoice buffer: aged and
// added to the vendor's columns, and printed for the detail.
void age_part(ApAgedSchedule* s) {
    const int p = s->invoices;
    const int basis_element = s->basis == AP_AGE_BY_DISCOUNT_DATE ? AE_DISCOUNT_DATE
                              : s->basis == AP_AGE_BY_DUE_DATE    ? AE_DUE_DATE
                                                                  : AE_INVOICE_DATE;
    // The age counts from the basis date, or from the invoice date when the basis is 0. A part
    // dated after the aging date gets negative days.
    const int32_t basis_date = ap_aging_from(ap_get_link(p, basis_element), ap_get_link(p, AE_INVOICE_DATE));
    s->days = s->aging_date - basis_date;
    s->aged_from = basis_date;
    if (s->cutoff != 0) {
        // The cutoff works in opposite directions. With 30, aging by discount date keeps 30 days
        // and drops 31; the other two bases keep 30 and drop 29. A part passed over adds to no
        // total.
        const bool passed_over =
            s->basis == AP_AGE_BY_DISCOUNT_DATE ? s->days > s->cutoff : s->days < s->cutoff;
        if (passed_over) return;
    }
    const double amount = ap_round(ap_get_amount(p, AE_AMOUNT));
    s->balance = ap_round(amount - ap_get_amount(p, AE_SETTLED));
    // Without the settled option, a part whose balance rounds to 0 adds nothing, even when the
    // schedule totals amounts or discounts.
    if (s->balance == 0 && !s->settled) return;
    // The discount is wanted for its column or the part's line only.
    const bool discount_shown = s->column == AP_AGED_DISCOUNT || s->detail;
    // The percent is stored as a whole number, hence the 0.01: 250.00 at 2 percent gives 5.00. The
    // discount is taken on the full amount, not on the balance.
    s->discount = discount_shown ? ap_round(amount * ap_get_amount(p, AE_PERCENT) * 0.01) : 0;
    const double value = s->column == AP_AGED_AMOUNT     ? amount
                         : s->column == AP_AGED_DISCOUNT ? s->discount
                                                         : s->balance;
    // ap_aging_column counts from 1, the arrays from 0.
    const int c = ap_aging_column(s->days, s->limits) - 1;
    s->vendor[c] = ap_round(s->vendor[c] + value);
    if (!s->detail) return;
    for (int i = 0; i < AP_AGING_COLUMNS; ++i) s->part_columns[i] = i == c ? value : 0;
    ap_report_page_check(R_PART, &s->page);
    rpt_print_section(R_PART, 0, 'N');
}

}  // namespace

int32_t ap_aging_from(int32_t basis_date, int32_t invoice_date) { return basis_date != 0 ? basis_date : invoice_date; }

// The first limit above days decides, so the limits are expected in ascending order. With 1, 31,
// 61 and 91, a part 30 days old falls into column 2, 31 days into column 3 and 91 days into column
// 5.
int ap_aging_column(int32_t days, const int16_t limits[4]) {
    for (int i = 0; i < 4; ++i)
        if (days < limits[i]) return i + 1;
    return 5;
}

void ap_aging_limits(int invoices_slot, int16_t limits[4]) {
    for (int i = 0; i < 4; ++i) {
        limits[i] = 0;
        fld_get(AP_HEADER, AE_AGING_LIMIT_1 + i, &limits[i], invoices_slot);
    }
}

int ap_aged_schedule_print(ApAgedSchedule* s) {
    bind(s);
    for (double& v : s->vendor) v = 0;
    for (double& v : s->report) v = 0;
    bool any = false;
    DataFileHeader h{};
    // Bounds the walk of each vendor's chain, so that a chain linked back into itself ends. When
    // the header cannot be read the limit is 0 and no part is read.
    const int32_t limit = db_read_header_wait(&h, s->invoices) == 0 ? h.capacity + 1 : 0;
    int32_t rec;
    while ((rec = ap_vendor_range_next(&s->range)) > 0) {
        // A vendor that cannot be read is passed over like one outside the selection; neither ends
        // the report.
        if (db_get_data(s->vendors, rec) != 0 || !ap_selection_holds(s->selection, s->vendors, true)) continue;
        int32_t part = ap_get_link(s->vendors, AE_FIRST_INVOICE);
        if (part == 0) continue;
        // A vendor's totals wait until the next vendor with parts turns up, so they print before
        // that vendor's heading. The last vendor's follow after the loop.
        if (any) vendor_totals(s);
        any = true;
        ap_report_page_check(R_VENDOR, &s->page);
        rpt_print_section(R_VENDOR, 0, 'N');
        for (int32_t steps = 0; part > 0 && steps < limit && db_get_data(s->invoices, part) == 0; ++steps) {
            age_part(s);
            part = ap_get_link(s->invoices, AE_NEXT_INVOICE);
        }
    }
    if (any) {
        vendor_totals(s);
        print_totals(s, s->report);
        rpt_new_page();
    }
    // The range gives 0 at its end and a negated error code on failure, which is turned positive
    // here.
    return rec < 0 ? static_cast<int>(-rec) : 0;
}
