// KSIN30 "Serial Age Analysis": the serials of a selection of items, each
// with its age in days from one of its dates to an aging date, its cost,
// price or profit spread over five age columns whose limits record 0 of the
// serial file holds; with subtotals also the columns' totals per item.
#include <cstring>

#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "inventory/model/listframe.h"
#include "inventory/model/lists.h"
#include "inventory/model/programs.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/numtext.h"
#include "runtime/report/report.h"
#include "runtime/screen/form.h"

namespace {

enum : int { S_SELECT = 4, S_OPTIONS = 5 };
enum : int { SEC_HEADING = 1, SEC_ITEM = 2, SEC_SERIAL = 3, SEC_COLUMNS = 4, SEC_TOTALS = 5 };
// Four limits cut the ages into five columns, so COLUMNS must stay LIMITS + 1: column_of returns
// LIMITS itself as the last index.
constexpr int COLUMNS = 5, LIMITS = 4;

ItemSelection sel{};
int details = -1, serials = -1;
FileRequest files[] = {
    {INV_FILE_ITEMS, 1, 0, &sel.items},
    {INV_FILE_BY_NUMBER, 1, 0, &sel.by_number},
    {INV_FILE_BY_GROUP, 1, 0, &sel.by_group},
    {INV_FILE_BY_SEQUENCE, 1, 0, &sel.by_sequence},
    {INV_FILE_DETAILS, 1, 0, &details},
    {INV_FILE_SERIALS, 1, 0, &serials},
    {0, 0, 0, nullptr},
};

// Selection (screen 4 after the sort and the item ranges) and options
// (screen 5).
char serial_from[IW_SERIAL_NUMBER + 1], serial_to[IW_SERIAL_NUMBER + 1];
char text_from[IW_SERIAL_TEXT_2 + 1], text_to[IW_SERIAL_TEXT_2 + 1];
char mask[INV_MASK_SIZE];
double date_basis, value_basis, aging_date;
char sold_only[2];
// Set by choice just for the length of one run; print reads it.
bool with_subtotals = false;

// Both bases start at 1, which ages by the date received and spreads the cost.
void defaults() {
    inv_selection_defaults(&sel, 1);
    text_sprintf(serial_from, "%21r", ' ');
    text_sprintf(serial_to, "%21r", 'z');
    text_sprintf(text_from, "%4r", ' ');
    text_sprintf(text_to, "%4r", 'z');
    text_sprintf(mask, "%15r", '?');
    date_basis = 1;
    value_basis = 1;
    aging_date = dt_working_day();
    text_sprintf(sold_only, "N");
}

void bind() {
    inv_selection_bind(&sel, S_SELECT, S_SELECT, 2);
    form_bind('S', S_SELECT, 6, serial_from);
    form_bind('S', S_SELECT, 7, serial_to);
    form_bind('S', S_SELECT, 8, text_from);
    form_bind('S', S_SELECT, 9, text_to);
    form_bind('S', S_SELECT, 10, mask);
    form_bind('S', S_OPTIONS, 1, &date_basis);
    form_bind('S', S_OPTIONS, 2, &value_basis);
    form_bind('S', S_OPTIONS, 3, &aging_date);
    form_bind('S', S_OPTIONS, 4, sold_only);
}

// The mask is converted in place, so the fields of screen 4 are shown again to let the operator
// see the mask that will be matched.
int pad_mask() {
    inv_mask_from_entry(mask);
    form_show_fields(S_SELECT, 0);
    return 0;
}

const ListScreen screens[] = {
    {S_SELECT, nullptr, nullptr, pad_mask},
    {S_OPTIONS, nullptr, nullptr, nullptr},
};

// The date a serial is aged from: 43 received, 44 due, 45 paid, and for any
// other basis 46 sold.
int date_element() {
    // The entry field is a double; the cast drops any fraction. Basis 2 gives 43 + 2 - 1 = 44,
    // due; this needs the received, due and paid elements to stay consecutive.
    const int b = static_cast<int>(date_basis);
    return b >= 1 && b <= 3 ? IE_RECEIVED + b - 1 : IE_SOLD;
}

// Asks date_element instead of reading the basis again, so the heading names the same date that
// the ages are counted from.
const char* date_caption() {
    switch (date_element()) {
    case IE_RECEIVED: return "Date Received";
    case IE_DUE: return "Date Due";
    case IE_PAID: return "Date Paid";
    default: return "Date Sold";
    }
}

int value_kind() {
    const int b = static_cast<int>(value_basis);
    return b == 1 || b == 2 ? b : 3;
}

// The column of an age (days, counted in 32 bits so that an age beyond
// 32767 days stays above every limit): 1 under the first limit ... 5 at or
// above the fourth. 0-based.
int column_of(int32_t age, const int16_t limits[LIMITS]) {
    // The first limit above the age decides, so the limits must ascend. With 30, 60, 90 and 120 an
    // age of 29 gives 0, 30 gives 1, 119 gives 3 and 120 gives 4; a negative age gives 0.
    for (int k = 0; k < LIMITS; ++k)
        if (age < limits[k]) return k;
    return LIMITS;
}

// The totals of five columns and their sum.
struct ColumnTotals {
    double column[COLUMNS];
    double sum;
    // Rounding after each addition keeps binary fractions from piling up over many serials. k is
    // not checked and must be 0 to 4, as column_of returns it.
    void add(int k, double v) {
        column[k] = inv_round(column[k] + v, 4);
        sum = inv_round(sum + v, 4);
    }
};

// The figures of the line being printed. The report sections are bound to these fields by address,
// so print fills them first and prints the section afterwards.
struct Printed {
    char number[IW_ITEM_NUMBER + 1], group[IW_GROUP + 1], description[IW_DESCRIPTION + 1];
    char serial[IW_SERIAL_NUMBER + 1], code[IW_SERIAL_CODE + 1], text[IW_SERIAL_TEXT_2 + 1];
    double profit, date, age;
    double column[COLUMNS];
    char caption[16], key[IW_ITEM_NUMBER + 1];
    ColumnTotals totals;   // the totals line's figures
};
Printed out;

// Serves both the item subtotals and the report total, as both use the one totals section. The
// caption field holds 15 characters and the end byte.
void print_totals(ReportPage* page, const char* caption, const char* key, const ColumnTotals& t) {
    text_sprintf(out.caption, "%s", caption);
    text_sprintf(out.key, "%s", key);
    out.totals = t;
    inv_report_line(page, SEC_TOTALS);
}

// Reads the limits, binds the report fields, then walks the selected items and each item's chain
// of serials. A serial that passes the filters gets a serial line and a columns line, and its
// value goes into both the item's and the report's totals.
void print(ReportPage* page) {
    int16_t limits[LIMITS] = {};
    int32_t zero = 0;
    // Without record 0 there are no limits to age by, so the report ends before anything is bound
    // or printed.
    if (db_access_record(INV_HEADER, &zero, serials, 'G') != 0) return;
    for (int k = 0; k < LIMITS; ++k) fld_get(INV_HEADER, IE_AGING_LIMIT_1 + k, &limits[k], serials);

    ReportHeading heading;
    inv_bind_heading(&heading, page, 1, 2, 3, 4);
    // The bounds shown above the columns. Limits 30, 60, 90 and 120 give 30, 30, 59, 60, 89, 90,
    // 119, 120: under 30, 30 to 59, 60 to 89, 90 to 119, and from 120. The array is bound by
    // address and must live as long as the printing.
    double heading_numbers[8] = {
        double(limits[0]),     double(limits[0]), double(limits[1] - 1), double(limits[1]),
        double(limits[2] - 1), double(limits[2]), double(limits[3] - 1), double(limits[3]),
    };
    for (int k = 0; k < 8; ++k) inv_report_bind(SEC_HEADING, 5 + k, &heading_numbers[k]);
    char value_caption[8], basis_caption[16];
    const int kind = value_kind();
    text_sprintf(value_caption, "%s", kind == 1 ? "Cost" : kind == 2 ? "Price" : "Profit");
    text_sprintf(basis_caption, "%s", date_caption());
    double aged_to = aging_date;
    inv_report_bind(SEC_HEADING, 13, value_caption);
    inv_report_bind(SEC_HEADING, 14, basis_caption);
    inv_report_bind(SEC_HEADING, 15, &aged_to);

    // Clears what an earlier run left, and must leave all five columns at 0, because each serial
    // sets just one of them.
    out = Printed{};
    inv_report_bind(SEC_ITEM, 1, out.number);
    inv_report_bind(SEC_ITEM, 2, out.group);
    inv_report_bind(SEC_ITEM, 3, out.description);
    inv_report_bind(SEC_SERIAL, 1, out.serial);
    inv_report_bind(SEC_SERIAL, 2, out.code);
    inv_report_bind(SEC_SERIAL, 3, out.text);
    inv_report_bind(SEC_SERIAL, 4, &out.profit);
    inv_report_bind(SEC_SERIAL, 5, &out.date);
    inv_report_bind(SEC_SERIAL, 6, &out.age);
    for (int k = 0; k < COLUMNS; ++k) {
        inv_report_bind(SEC_COLUMNS, 1 + k, &out.column[k]);
        inv_report_bind(SEC_TOTALS, 3 + k, &out.totals.column[k]);
    }
    inv_report_bind(SEC_TOTALS, 1, out.caption);
    inv_report_bind(SEC_TOTALS, 2, out.key);
    inv_report_bind(SEC_TOTALS, 8, &out.totals.sum);

    const int element = date_element();
    const bool sold_wanted = sold_only[0] == 'Y';
    const int sort = static_cast<int>(sel.sort);
    // Under any other sort the subtotals are left out, and the report total alone is printed.
    const bool item_subtotals = with_subtotals && (sort == 1 || sort == 2);
    // Also bounds the steps along one item's chain, so that links running in a circle cannot keep
    // the loop going forever.
    const int32_t capacity = inv_capacity(serials);
    const int32_t aged = static_cast<int32_t>(aging_date);
    ColumnTotals grand{}, sub{};
    char last_printed[IW_ITEM_NUMBER + 1] = {};

    if (inv_selection_keys(&sel) != 0) return;
    int32_t rec;
    while ((rec = inv_walk_item(&sel.range)) > 0) {
        int32_t serial = 0;
        fld_get_data(IE_FIRST_SERIAL, &serial, sel.items);
        // An item without serials is passed over before any of its fields are read.
        if (serial == 0) continue;
        char number[IW_ITEM_NUMBER + 1] = {}, group[IW_GROUP + 1] = {};
        fld_get_data(IE_ITEM_NUMBER, number, sel.items);
        fld_get_data(IE_GROUP, group, sel.items);
        bool listed = false;
        for (int32_t steps = 0; steps < capacity && inv_chain_read(serials, serial, rec, capacity); ++steps) {
            // The next link is taken before the filters, because their continue would otherwise
            // read the same serial again.
            fld_get_data(IE_NEXT, &serial, serials);
            char code[IW_SERIAL_CODE + 1] = {};
            int32_t sold = 0, date = 0;
            double cost = 0, price = 0;
            fld_get_data(IE_SERIAL_CODE, code, serials);
            fld_get_data(IE_SOLD, &sold, serials);
            fld_get_data(element, &date, serials);
            fld_get_data(IE_LAST_COST, &cost, serials);
            fld_get_data(IE_PRICE, &price, serials);
            // A sold date of 0 means not sold. The ranges and the mask are tested on the serial
            // just read, and a serial that fails any test counts in no total.
            if ((sold_wanted && sold == 0) ||
                !inv_text_in_range(serials, IE_SERIAL_NUMBER, IW_SERIAL_NUMBER, serial_from, serial_to) ||
                !inv_text_in_range(serials, IE_SERIAL_TEXT_2, IW_SERIAL_TEXT_2, text_from, text_to) ||
                !inv_match_mask(mask, code))
                continue;
            const double profit = inv_round(price - cost, 4);
            const double value = kind == 1 ? cost : kind == 2 ? price : profit;
            // Aging date 100 and serial date 70 give 30. A serial dated after the aging date gets
            // a negative age, and a date of 0 makes the age the whole aging date.
            const int32_t age = aged - date;

            // The item line waits for the first serial that passes the filters, so an item with
            // none leaves no trace on the report.
            if (std::memcmp(number, last_printed, IW_ITEM_NUMBER) != 0) {
                std::memcpy(out.number, number, sizeof number);
                std::memcpy(out.group, group, sizeof group);
                fld_get_data(IE_DESCRIPTION, out.description, sel.items);
                inv_report_line(page, SEC_ITEM);
                std::memcpy(last_printed, number, sizeof number);
            }
            fld_get_data(IE_SERIAL_NUMBER, out.serial, serials);
            std::memcpy(out.code, code, sizeof code);
            fld_get_data(IE_SERIAL_TEXT_2, out.text, serials);
            // Only the printed profit is cut to 2 decimals; the columns and totals take the value
            // with 4.
            out.profit = inv_round(profit, 2);
            out.date = date;
            out.age = age;
            // On a new page the item line is repeated, so that the serial does not stand there
            // without its item.
            if (inv_report_page_check(page, SEC_SERIAL)) rpt_print_section(SEC_ITEM, 0, 'N');
            rpt_print_section(SEC_SERIAL, 0, 'N');

            const int k = column_of(age, limits);
            out.column[k] = value;
            sub.add(k, value);
            grand.add(k, value);
            // The page may also turn between a serial's two lines; then both the item and the
            // serial are repeated above the columns.
            if (inv_report_page_check(page, SEC_COLUMNS)) {
                rpt_print_section(SEC_ITEM, 0, 'N');
                rpt_print_section(SEC_SERIAL, 0, 'N');
            }
            rpt_print_section(SEC_COLUMNS, 0, 'N');
            // Back to 0, or the next serial would show this value as well whenever its own falls
            // in another column.
            out.column[k] = 0;
            listed = true;
        }
        if (item_subtotals && listed)
            print_totals(page, sort == 1 ? "Item Number:" : "Group Number:", sort == 1 ? number : group, sub);
        // Cleared whether or not it was printed, so that each subtotal starts from 0.
        sub = ColumnTotals{};
    }
    // When no page was started nothing was listed, and a total alone would print an empty report.
    if (page->page > 0) print_totals(page, "Report", "", grand);
}

// Entry 0 is a blank filler, so the choices count from 1 and With Subtotals is the 2 that choice
// tests for.
const char* menu[] = {"", "Print Aging", "With Subtotals"};

// Declared ahead because program names choice, and choice in turn prints with program.
void choice(int n);

const ListProgram program = {
    "03.01", "Serial Age Analysis", 30, files, 0, menu, 2, nullptr, defaults, bind, screens, 2, print,
    choice, true,
};

// With Subtotals: the same report, each item's columns totalled after it.
void choice(int n) {
    if (n != 2) return;
    with_subtotals = true;
    inv_list_print(program);
    // Switched off again so that a later Print Aging in the same session comes without subtotals.
    with_subtotals = false;
}

}  // namespace

int ksin30_main() { inv_list_run(program); }
