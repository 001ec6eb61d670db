#pragma once
#include <cstdint>

#include "payables/model/payables.h"
#include "payables/model/reports.h"

// The aging of invoice parts: the five columns a part's days fall into by the
// four aging limits of the invoice file's header (38 to 41), and the aged
// schedule printed from them.

// Aging bases and amount columns of the aged schedule (1 to 3).
enum : int { AP_AGE_BY_INVOICE_DATE = 1, AP_AGE_BY_DISCOUNT_DATE = 2, AP_AGE_BY_DUE_DATE = 3 };
enum : int { AP_AGED_AMOUNT = 1, AP_AGED_DISCOUNT = 2, AP_AGED_BALANCE = 3 };
constexpr int AP_AGING_COLUMNS = 5;

// The date a part is aged from: its basis date (due or discount date), or its
// invoice date when that is 0 (a credit memo has neither).
int32_t ap_aging_from(int32_t basis_date, int32_t invoice_date);

// The column (1 to 5) of a part days old: the first of 1 to 4 whose limit is
// above days, else 5 (days at or above limit 4). Negative days (a part dated
// after the aging date) fall into column 1.
int ap_aging_column(int32_t days, const int16_t limits[4]);

// The four limits from the invoice file's header in its record buffer.
void ap_aging_limits(int invoices_slot, int16_t limits[4]);

// One aged schedule: the files, the selection and the totals it prints with.
// The caller opens the layout and the destination and binds the page
// heading; ap_aged_schedule_print binds sections 3 and 4 to the values here.
struct ApAgedSchedule {
    int vendors, invoices;            // slots of files 01 and 03
    VendorRange range;                // the vendors in the chosen order (ap_selection_range)
    // The vendors printed: each bound compared over its own length (trailing
    // blanks left out), so that a bound acts as a prefix.
    const ApVendorSelection* selection;
    int basis;                        // AP_AGE_BY_...
    int column;                       // AP_AGED_...
    int32_t cutoff;                   // days, 0 none
    int32_t aging_date;
    bool detail;                      // a line per part
    bool settled;                     // settled parts too (detail only)
    int16_t limits[4];                // 38 to 41

    // Values of the sections (bound by ap_aged_schedule_print).
    double balance, discount;         // section 3 fields 1 and 2
    double part_columns[AP_AGING_COLUMNS];   // section 3 fields 3 to 7: the part's value in its column
    double aged_from;                 // section 3 field 8: the date the part is aged from
    int32_t days;                     // its age in days
    double totals[AP_AGING_COLUMNS + 1];     // section 4 fields 1 to 6: the columns and their sum
    char whose[7];                    // section 4 field 7: "Vendor" or "Report"
    double vendor[AP_AGING_COLUMNS], report[AP_AGING_COLUMNS];
    int16_t page;                     // the page heading's number (section 1 field 2)
};

// Prints the schedule: for every vendor of the range within the bounds that
// has invoice parts, the vendor heading (section 2), a line per part shown
// (section 3, detail only) and the vendor totals (sections 5 and 4); the
// report totals (sections 5 and 4) and a page end after the last, when
// anything was printed. A page that cannot take section 2, 3 or 5 with 4
// gets a new page and its heading (section 1). 0, or the error of the vendor
// index (shown, naming the vendor file), which ends the report.
int ap_aged_schedule_print(ApAgedSchedule* s);
