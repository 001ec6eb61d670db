// KSIN29 "Below Minimum": the items whose available quantity has fallen below
// their minimum, with the shortage, an order in whole reorder lots and the
// preferred vendor; optionally their serials and warehouse lines below their
// own minimums and their references. Full Report walks an item index over
// the ranges. Daily Report collects the items of the audit records of a date
// range into the station's work file and hands it to the sort; started again
// by the sort, the program finds the file and prints each item once.
#include <cstring>

#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "inventory/model/listframe.h"
#include "inventory/model/lists.h"
#include "inventory/model/program.h"
#include "inventory/model/programs.h"
#include "inventory/model/reports.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/report/report.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

enum : int {
    S_RANGES = 4, S_LEVELS = 5, S_WAREHOUSE_RANGE = 7, S_VENDOR = 8, S_ITEMS = 9, S_SERIALS = 10,
    S_WAREHOUSES = 11, S_WAREHOUSE_BASIS = 12, S_DATES = 13, S_SORT = 14, S_BASIS = 15,
};
enum : int {
    SEC_HEADING = 1, SEC_ITEM = 2, SEC_SERIAL = 3, SEC_WAREHOUSE = 4, SEC_REFERENCES = 5, SEC_REFERENCE = 6,
    SEC_WAREHOUSE_HEADING = 7,
};
enum : int { FULL = 1, DAILY = 2 };
enum : int { W_AUDIT = 1, W_WORK = 2 };
constexpr int E_NO_AUDIT_TRAIL = 345;

constexpr double LAST_DAY = 73049;   // 12.31.99
constexpr int RECORD_SIZE = 28;      // the work record and the header
// 16 and 20 are the offsets at which make_header stores the record count and the program number. A
// change to the header's layout must be made here too.
const WorkShape work_shape{RECORD_SIZE, 20, 16, RECORD_SIZE};

int items = -1, by_number = -1, by_group = -1, by_sequence = -1, details = -1, references = -1, serials = -1,
    allocations = -1, audit = -1, conversions = -1;
FileRequest files[] = {
    {INV_FILE_ITEMS, 1, 0, &items},
    {INV_FILE_BY_NUMBER, 1, 0, &by_number},
    {INV_FILE_BY_GROUP, 1, 0, &by_group},
    {INV_FILE_BY_SEQUENCE, 1, 0, &by_sequence},
    {INV_FILE_DETAILS, 1, 0, &details},
    {INV_FILE_REFERENCES, 1, 0, &references},
    {INV_FILE_SERIALS, 1, 0, &serials},
    {INV_FILE_ALLOCATIONS, 1, 0, &allocations},
    {INV_FILE_AUDIT, 1, 0, &audit},
    {INV_FILE_CONVERSIONS, 1, 0, &conversions},
    {0, 0, 0, nullptr},
};

ItemControlRecord control;
// Filled once by open_files. The capacities bound record numbers, and those of details,
// references, serials and allocations also limit the steps of the chain walks, so that a chain
// linked into a circle still ends.
struct Capacities {
    int32_t items, details, references, serials, allocations, audit, conversions;
} cap;

// ---- options

struct Options {
    int mode;
    double sort;
    ItemRange range;
    double date_from, date_to;
    double ref_from, ref_to;
    double level_from, level_to;
    // The work file's header does not carry this range, and restore_header leaves it as it is: a
    // print in a newly started process therefore filters warehouse lines by 1 to 32767.
    double whse_from = 1, whse_to = 32767;   // kept while the sort runs; a process starts with all
    double vendor;                           // 1 class, 2 cost, else lead time
    // One answer letter and its terminating zero each.
    char items[2], basis[2], serials[2], warehouses[2], whse_basis[2];
} opt;

bool yes(const char* answer) { return answer[0] == 'Y'; }

// Reads the control record's switches, so report reads that record first. Every field is set
// again, and no answer of an earlier menu choice carries over into the next run.
void defaults(int mode) {
    opt.mode = mode;
    opt.sort = 1;
    inv_range_defaults(&opt.range, items, by_number);
    opt.date_from = 0;
    opt.date_to = LAST_DAY;
    opt.ref_from = opt.ref_to = 0;
    opt.level_from = 0;
    opt.level_to = 255;
    opt.whse_from = control.warehouses ? 1 : 0;
    opt.whse_to = control.warehouses ? 32767 : 0;
    opt.vendor = 0;
    // Without warehouses and serials the items are all there is to report.
    text_sprintf(opt.items, control.warehouses || control.serials ? "N" : "Y");
    text_sprintf(opt.basis, "O");
    text_sprintf(opt.serials, "N");
    text_sprintf(opt.warehouses, "N");
    text_sprintf(opt.whse_basis, "O");
}

// The screens are bound to the addresses of opt's fields, not to their values. Binding once at the
// start is enough because opt is static and defaults and restore_header change it in place.
void bind_screens() {
    form_bind('S', S_SORT, 1, &opt.sort);
    form_bind('S', S_DATES, 1, &opt.date_from);
    form_bind('S', S_DATES, 2, &opt.date_to);
    form_bind('S', S_RANGES, 1, opt.range.item_from);
    form_bind('S', S_RANGES, 2, opt.range.item_to);
    form_bind('S', S_RANGES, 3, opt.range.group_from);
    form_bind('S', S_RANGES, 4, opt.range.group_to);
    form_bind('S', S_RANGES, 5, &opt.ref_from);
    form_bind('S', S_RANGES, 6, &opt.ref_to);
    form_bind('S', S_LEVELS, 1, &opt.level_from);
    form_bind('S', S_LEVELS, 2, &opt.level_to);
    form_bind('S', S_WAREHOUSE_RANGE, 1, &opt.whse_from);
    form_bind('S', S_WAREHOUSE_RANGE, 2, &opt.whse_to);
    form_bind('S', S_VENDOR, 1, &opt.vendor);
    form_bind('S', S_ITEMS, 1, opt.items);
    form_bind('S', S_BASIS, 1, opt.basis);
    form_bind('S', S_SERIALS, 1, opt.serials);
    form_bind('S', S_WAREHOUSES, 1, opt.warehouses);
    form_bind('S', S_WAREHOUSE_BASIS, 1, opt.whse_basis);
}

bool full() { return opt.mode == FULL; }
bool daily() { return opt.mode == DAILY; }
bool explosion() { return control.explosion != 0; }
bool warehouses_on() { return control.warehouses != 0; }
bool vendor_costs() { return control.vendor_costs != 0; }
bool items_asked() { return control.warehouses || control.serials; }
// The basis matters only to the item check, so it depends on the answer given on S_ITEMS.
bool basis_asked() { return yes(opt.items); }
bool serials_on() { return control.serials != 0; }
bool whse_basis_asked() { return control.warehouses && control.allocations && yes(opt.warehouses); }
void no_screen() {}
void whse_basis_default() { text_sprintf(opt.whse_basis, "O"); }

// The order matters: S_BASIS depends on the answer of S_ITEMS and S_WAREHOUSE_BASIS on that of
// S_WAREHOUSES, so each stands after the screen it depends on. A null condition means that the
// screen is shown in both modes.
const ListScreen option_screens[] = {
    {S_SORT, full, no_screen, nullptr},
    {S_DATES, daily, no_screen, nullptr},
    {S_RANGES, nullptr, nullptr, nullptr},
    {S_LEVELS, explosion, nullptr, nullptr},
    {S_WAREHOUSE_RANGE, warehouses_on, nullptr, nullptr},
    {S_VENDOR, vendor_costs, nullptr, nullptr},
    {S_ITEMS, items_asked, nullptr, nullptr},
    {S_BASIS, basis_asked, nullptr, nullptr},
    {S_SERIALS, serials_on, nullptr, nullptr},
    {S_WAREHOUSES, warehouses_on, nullptr, nullptr},
    {S_WAREHOUSE_BASIS, whse_basis_asked, whse_basis_default, nullptr},
};
constexpr int OPTION_SCREENS = sizeof option_screens / sizeof option_screens[0];

void clear_option_screens() {
    for (const ListScreen& s : option_screens) scr_reset(s.screen);
}

// The option screens shown for the mode before the first is entered.
void show_option_screens() {
    for (const ListScreen& s : option_screens)
        if (!s.wanted || s.wanted()) inv_list_show(s.screen);
}

// ---- the report

struct Printed {
    char vendor_selection[24];
    double available, shortage, allocated, suggested;
    char vendor_item[IW_REFERENCE_TEXT + 1];
    double serial_short;
    double line_allocated, line_short;
    char type[12];
} out;

ReportHeading heading;
ReportPage page{0, SEC_HEADING, 0};
bool warehouse_heading;   // section 7 under each heading
bool item_printed;        // the current item's line

double round_q(double v) { return inv_round_quantity(control, v); }
double at_least_0(double v) { return v < 0 ? 0 : v; }

// Prints a section after making room for it. When the check has begun a new page, the warehouse
// heading is repeated first, so that the line again stands under its column titles.
void page_line(int section) {
    if (inv_report_page_check(&page, section) && warehouse_heading) rpt_print_section(SEC_WAREHOUSE_HEADING, 0, 'N');
    rpt_print_section(section, 0, 'N');
}

void begin_report() {
    text_sprintf(out.vendor_selection, "");
    if (vendor_costs()) {
        const char* name = opt.vendor == 1 ? "Class" : opt.vendor == 2 ? "Cost" : "Time";
        text_sprintf(out.vendor_selection, "Vendor Selection: %s", name);
    }
    // The page state is reset for each run, because a second report from the menu would otherwise
    // go on from the page of the first.
    page = {0, SEC_HEADING, 0};
    inv_bind_heading(&heading, &page, 3, 4, 1, 2);
    // The sections print from these addresses, so a value in out must be set before page_line
    // prints its section.
    inv_report_bind(SEC_HEADING, 5, out.vendor_selection);
    inv_report_bind(SEC_ITEM, 1, &out.available);
    inv_report_bind(SEC_ITEM, 2, &out.shortage);
    inv_report_bind(SEC_ITEM, 3, &out.allocated);
    inv_report_bind(SEC_ITEM, 4, out.vendor_item);
    inv_report_bind(SEC_ITEM, 5, &out.suggested);
    inv_report_bind(SEC_SERIAL, 1, &out.serial_short);
    inv_report_bind(SEC_WAREHOUSE, 1, &out.line_allocated);
    inv_report_bind(SEC_WAREHOUSE, 2, &out.line_short);
    inv_report_bind(SEC_REFERENCE, 1, out.type);
    // Needs the opened layout for the section's line count and must be set before the first
    // page_line, which consults it. A layout with no lines in section 7 simply gets no such
    // heading.
    warehouse_heading = yes(opt.warehouses) && inv_section_lines(SEC_WAREHOUSE_HEADING) > 0;
    rpt_begin();
}

// A detail line of the kind, in the chain of owner.
bool read_line(int32_t rec, int32_t owner, int kind) {
    // A line of another kind or owner gives false, and the callers' loops then end: a foreign line
    // stops the walk and is not skipped.
    if (!inv_chain_read(details, rec, owner, cap.details)) return false;
    uint8_t k = 0;
    fld_get_data(IE_LINE_KIND, &k, details);
    return k == kind;
}

// The vendor line chosen by the vendor selection among the item's vendor-cost
// lines, in the detail buffer with its purchase conversion in the conversion
// buffer; both buffers cleared when the item has none.
void choose_vendor(int32_t item) {
    // Any selection other than 1 or 2 falls to the lead time, as in the heading text of
    // begin_report. The walk keeps only the record number and value of the lowest line; that line
    // is read again at the end, because the buffer by then holds a later one.
    const int element = opt.vendor == 1 ? IE_LINE_CLASS : opt.vendor == 2 ? IE_LINE_COST : IE_LINE_LEAD_TIME;
    int32_t best = 0, line = fld_value<int32_t>(items, IE_FIRST_VENDOR_LINE);
    double lowest = 0;
    for (int32_t steps = 0; steps < cap.details && read_line(line, item, INV_LINE_VENDOR_COST); ++steps) {
        double v = 0;
        // The lead time is read into a 16-bit integer and the other two elements into a double;
        // the variable must have the type of the field. All are then compared as doubles.
        if (element == IE_LINE_LEAD_TIME) {
            int16_t days = 0;
            fld_get_data(IE_LINE_LEAD_TIME, &days, details);
            v = days;
        } else {
            fld_get_data(element, &v, details);
        }
        // The first line is taken whatever its value, and the strict comparison keeps the earlier
        // of equal lines: with costs 5.00, 4.20 and 4.20 the second line wins.
        if (best == 0 || v < lowest) {
            best = line;
            lowest = v;
        }
        line = fld_value<int32_t>(details, IE_NEXT);
    }
    out.vendor_item[0] = '\0';
    // Without a vendor line, or when the chosen one can no longer be read, the buffers are emptied
    // so that the item's line does not show the vendor data of the item before.
    if (best == 0 || !read_line(best, item, INV_LINE_VENDOR_COST)) {
        fld_clear_group(INV_DATA, details);
        fld_clear_group(INV_DATA, conversions);
        return;
    }
    uint8_t conversion = 0;
    char vendor[IW_VENDOR + 1] = {};
    fld_get_data(IE_LINE_CONVERSION, &conversion, details);
    fld_get_data(IE_LINE_VENDOR, vendor, details);
    inv_code_read(conversions, conversion, cap.conversions);
    int32_t rec = 0;
    inv_find_vendor_reference(items, references, item, vendor, out.vendor_item, &rec);
}

// Null stands for a type without a text of its own; print_references then prints the type's
// number.
const char* reference_type_text(int type) {
    switch (type) {
    case INV_REF_SUPERSEDED: return "Superceded";
    case INV_REF_SUBSTITUTE: return "Substitute";
    case INV_REF_PRECEDED: return "Preceded";
    case INV_REF_DESCRIPTION: return "Addnl.Desc";
    default: return nullptr;
    }
}

void print_references(int32_t item) {
    // A range of 0 to 0, the default, means that no references are wanted, so not even their
    // heading is printed.
    if (opt.ref_from == 0 && opt.ref_to == 0) return;
    int32_t line = fld_value<int32_t>(items, IE_FIRST_REFERENCE);
    if (line == 0) return;
    page_line(SEC_REFERENCES);
    for (int32_t steps = 0; steps < cap.references && inv_chain_read(references, line, item, cap.references);
         ++steps) {
        // The link is taken before the type is tested, so that the continue below moves on to the
        // next reference instead of reading the same one again.
        line = fld_value<int32_t>(references, IE_NEXT);
        uint8_t type = 0;
        fld_get_data(IE_REFERENCE_TYPE, &type, references);
        if (type < opt.ref_from || type > opt.ref_to) continue;
        const char* text = reference_type_text(type);
        if (text) text_sprintf(out.type, "%s", text);
        else text_sprintf(out.type, "%d", static_cast<int>(type));
        // page_line is not used here, because a new page must repeat the references heading as
        // well as the warehouse heading.
        if (inv_report_page_check(&page, SEC_REFERENCE)) {
            if (warehouse_heading) rpt_print_section(SEC_WAREHOUSE_HEADING, 0, 'N');
            rpt_print_section(SEC_REFERENCES, 0, 'N');
        }
        rpt_print_section(SEC_REFERENCE, 0, 'N');
    }
}

// The item line, once an item (the item in its buffer), and its references.
void item_line(int32_t item) {
    // The item check, the serial check and the warehouse check may each ask for this line. The
    // first one prints it; the others find the flag set and add only their own lines.
    if (item_printed) return;
    item_printed = true;
    const double on_hand = fld_value<double>(items, IE_ON_HAND), on_order = fld_value<double>(items, IE_ON_ORDER);
    const double allocated = control.allocations ? fld_value<double>(items, IE_ALLOCATED) : 0;
    out.available = round_q(on_hand + on_order - allocated);
    out.allocated = allocated;
    // With 15 on hand, 10 on order, 3 allocated and a minimum of 20, the available quantity is 22.
    // Basis N gives 20 - 22, cut to a shortage of 0; basis O gives 20 - 15 = 5.
    const double basis = opt.basis[0] == 'N' ? out.available : on_hand;
    // The cut at 0 is needed because the line is also printed for an item that is itself above its
    // minimum but has a serial or warehouse line below its own.
    out.shortage = at_least_0(round_q(fld_value<double>(items, IE_MINIMUM) - basis));
    if (vendor_costs()) {
        choose_vendor(item);
    } else {
        out.vendor_item[0] = '\0';
        // Either branch leaves other contents in the detail buffer, so a caller in the middle of a
        // warehouse chain must read its line again after item_line.
        fld_clear_group(INV_DATA, details);
        fld_clear_group(INV_DATA, conversions);
    }
    out.suggested = inv_suggested_order(control, out.shortage, fld_value<double>(items, IE_REORDER_QUANTITY));
    page_line(SEC_ITEM);
    print_references(item);
}

void check_item(int32_t item) {
    if (!yes(opt.items)) return;
    const double on_hand = fld_value<double>(items, IE_ON_HAND);
    double available = on_hand;
    // Basis N tests the net quantity, any other letter the quantity on hand. With 8 on hand, 2
    // allocated, 6 on order and a minimum of 10, basis O reports the item (8) and basis N does not
    // (12).
    if (opt.basis[0] == 'N') {
        const double allocated = control.allocations ? fld_value<double>(items, IE_ALLOCATED) : 0;
        available = round_q(on_hand - allocated + fld_value<double>(items, IE_ON_ORDER));
    }
    // A quantity equal to the minimum is not below it.
    if (fld_value<double>(items, IE_MINIMUM) > available) item_line(item);
}

// The serial in the serial buffer.
void serial_line() {
    // Takes its figures from the serial buffer, so nothing may read another serial between the
    // caller's chain read and this call.
    out.serial_short = at_least_0(round_q(fld_value<double>(serials, IE_MINIMUM) - fld_value<double>(serials, IE_ON_HAND)));
    page_line(SEC_SERIAL);
}

void check_serials(int32_t item) {
    int32_t serial = fld_value<int32_t>(items, IE_FIRST_SERIAL);
    for (int32_t steps = 0; steps < cap.serials && inv_chain_read(serials, serial, item, cap.serials); ++steps) {
        // The next serial is noted first, because the continue below would otherwise stay on this
        // one. The buffer itself still holds the current serial for the tests and its line.
        serial = fld_value<int32_t>(serials, IE_NEXT);
        if (fld_value<double>(serials, IE_ON_HAND) >= fld_value<double>(serials, IE_MINIMUM)) continue;
        item_line(item);
        serial_line();
    }
}

// The quantity allocated in a warehouse: the item's allocation lines of that
// warehouse (and of the serial, for a serial's line), rounded.
double allocated_in(int32_t item, int16_t warehouse, const char* serial) {
    // Without allocations in the control record the item's allocation chain is not touched, and
    // the quantity on hand counts in full.
    if (!control.allocations) return 0;
    double sum = 0;
    int32_t line = fld_value<int32_t>(items, IE_FIRST_ALLOCATION);
    for (int32_t steps = 0; steps < cap.allocations && inv_chain_read(allocations, line, item, cap.allocations);
         ++steps) {
        line = fld_value<int32_t>(allocations, IE_NEXT);
        int16_t w = 0;
        fld_get_data(IE_WAREHOUSE, &w, allocations);
        if (w != warehouse) continue;
        // A null serial sums the warehouse over all serials. With allocations of 3 for serial A
        // and 4 for serial B in warehouse 2, serial A gives 3 and null gives 7.
        if (serial) {
            char s[IW_SERIAL_NUMBER + 1] = {};
            fld_get_data(IE_SERIAL_NUMBER, s, allocations);
            // The full field width is compared, so the caller's serial buffer must hold that many
            // bytes; check_warehouses fills it with zeros before reading the number into it.
            if (std::memcmp(s, serial, IW_SERIAL_NUMBER) != 0) continue;
        }
        sum += fld_value<double>(allocations, IE_ALLOCATED);
    }
    // Rounded once after the sum, so that the roundings of single lines do not add up.
    return round_q(sum);
}

bool by_available() { return opt.whse_basis[0] == 'A' && control.allocations; }

bool in_warehouse_range(int16_t w) { return w >= opt.whse_from && w <= opt.whse_to; }

// The warehouse line in the detail buffer: whether it is below its minimum,
// and its line.
bool line_below(int32_t item, const char* serial) {
    const double minimum = fld_value<double>(details, IE_LINE_MINIMUM), on_hand = fld_value<double>(details, IE_LINE_QUANTITY);
    // Basis O compares the quantity on hand. Basis A takes off the allocations first: 12 on hand,
    // 5 allocated and a minimum of 10 is below under A (7) but not under O.
    if (opt.whse_basis[0] == 'O') return on_hand < minimum;
    // With neither basis in force no line counts as below, so the item gets no warehouse lines.
    if (!by_available()) return false;
    int16_t w = 0;
    fld_get_data(IE_LINE_WAREHOUSE, &w, details);
    return round_q(on_hand - allocated_in(item, w, serial)) < minimum;
}

void warehouse_line(int32_t item, const char* serial) {
    int16_t w = 0;
    fld_get_data(IE_LINE_WAREHOUSE, &w, details);
    // The allocation is 0 under basis O, so that the shortage printed follows the same basis as
    // line_below. With 12 on hand, 5 allocated and a minimum of 10, basis A prints 10 - (12 - 5) =
    // 3.
    out.line_allocated = by_available() ? allocated_in(item, w, serial) : 0;
    // Lines above their minimum are printed too when another line of the same owner is below, and
    // the cut at 0 keeps their shortage from being negative.
    out.line_short = at_least_0(round_q(fld_value<double>(details, IE_LINE_MINIMUM) -
                                        (fld_value<double>(details, IE_LINE_QUANTITY) - out.line_allocated)));
    page_line(SEC_WAREHOUSE);
}

// The lines of owner (an item's kind 4, a serial's kind 5): whether one in
// the range tested is below its minimum.
bool any_below(int32_t item, int32_t owner, int32_t first, int kind, const char* serial, bool ranged) {
    // Only a test: it stops at the first line below its minimum and leaves that line in the detail
    // buffer. Nothing is printed, so an owner without a shortage leaves no trace in the report.
    int32_t line = first;
    for (int32_t steps = 0; steps < cap.details && read_line(line, owner, kind); ++steps) {
        line = fld_value<int32_t>(details, IE_NEXT);
        int16_t w = 0;
        fld_get_data(IE_LINE_WAREHOUSE, &w, details);
        if ((!ranged || in_warehouse_range(w)) && line_below(item, serial)) return true;
    }
    return false;
}

// Prints the lines of owner within the warehouse range (first line from first).
void print_lines(int32_t item, int32_t owner, int32_t first, int kind, const char* serial) {
    // Starts from the first line again, because any_below has moved through the chain and
    // item_line may have read vendor lines into the same buffer.
    int32_t line = first;
    for (int32_t steps = 0; steps < cap.details && read_line(line, owner, kind); ++steps) {
        line = fld_value<int32_t>(details, IE_NEXT);
        int16_t w = 0;
        fld_get_data(IE_LINE_WAREHOUSE, &w, details);
        // The lines are not tested against their minimum here: once one is below, the owner's
        // lines in the range are all shown, so that stock in other warehouses can be seen beside
        // the shortage.
        if (in_warehouse_range(w)) warehouse_line(item, serial);
    }
}

// ranged: lines outside the warehouse range are not tested (Full).
void check_warehouses(int32_t item, bool ranged) {
    const int32_t first_serial = fld_value<int32_t>(items, IE_FIRST_SERIAL);
    // An item without serials has its warehouse lines in its own chain; for one with serials, the
    // lines are taken from the chain of each serial.
    if (first_serial == 0) {
        const int32_t first = fld_value<int32_t>(items, IE_FIRST_WAREHOUSE);
        if (!any_below(item, item, first, INV_LINE_WAREHOUSE, nullptr, ranged)) return;
        item_line(item);
        print_lines(item, item, first, INV_LINE_WAREHOUSE, nullptr);
        return;
    }
    // An item with serials is passed over here when serials were not asked for; check_item may
    // still have printed its line.
    if (!yes(opt.serials)) return;
    int32_t serial = first_serial;
    for (int32_t steps = 0; steps < cap.serials && inv_chain_read(serials, serial, item, cap.serials); ++steps) {
        // The serial's own record number is the owner against which its lines are checked, so it
        // is kept before serial moves on to the next in the chain.
        const int32_t this_serial = serial;
        serial = fld_value<int32_t>(serials, IE_NEXT);
        // Copied out of the buffer because the allocations are matched by serial number and not by
        // record number.
        char number[IW_SERIAL_NUMBER + 1] = {};
        fld_get_data(IE_SERIAL_NUMBER, number, serials);
        const int32_t first = fld_value<int32_t>(serials, IE_FIRST_WAREHOUSE);
        if (!any_below(item, this_serial, first, INV_LINE_SERIAL_WAREHOUSE, number, ranged)) continue;
        item_line(item);   // reads no serial: the serial stays in its buffer
        // Stands above the serial's warehouse lines even when the serial as a whole is not short;
        // its shortage is then 0.
        serial_line();
        print_lines(item, this_serial, first, INV_LINE_SERIAL_WAREHOUSE, number);
    }
}

// The checks of the item in the item buffer.
void report_item(int32_t item, bool ranged) {
    // Must be cleared for each item, or item_line would print nothing after the first one.
    item_printed = false;
    check_item(item);
    // When both are asked for, check_warehouses prints the serials itself, and running both checks
    // would print a serial twice.
    if (yes(opt.serials) && !yes(opt.warehouses)) check_serials(item);
    if (yes(opt.warehouses)) check_warehouses(item, ranged);
}

bool level_in_range() {
    // Without explosion the levels are not asked for, and every item passes.
    if (!explosion()) return true;
    uint8_t level = 0;
    fld_get_data(IE_EXPLOSION_LEVEL, &level, items);
    return level >= opt.level_from && level <= opt.level_to;
}

// Full: the walk of the sort's index, once the destination is chosen.
void full_print() {
    begin_report();
    // When the index keys cannot be set up, the walk is skipped but the report is still finished
    // and closed below, because begin_report has already begun it.
    if (inv_select_index_keys(&opt.range, static_cast<int>(opt.sort), by_number, by_group, by_sequence) == 0) {
        int32_t rec;
        while ((rec = inv_walk_item(&opt.range)) > 0)
            if (level_in_range()) report_item(rec, true);
    }
    rpt_finish();
    rpt_close();
    rpt_close_layout();
}

// ---- Daily: the work file

struct WorkRecord {
    // The same 28 bytes serve two layouts: in a work record the item number from byte 0 and the
    // item's record number from byte 24, in record 0 the header of make_header. Numbers are copied
    // in and out because a byte array need not be aligned for them.
    uint8_t b[RECORD_SIZE];
    int32_t item() const {
        int32_t v;
        std::memcpy(&v, b + 24, 4);
        return v;
    }
};

void put_letter(uint8_t* at, const char* answer) { *at = static_cast<uint8_t>(answer[0]); }
void get_letter(const uint8_t* at, char* answer) {
    // A byte that is not printable becomes a blank, which matches none of the letters tested for,
    // so such an answer counts as not given.
    answer[0] = *at >= ' ' && *at < 127 ? static_cast<char>(*at) : ' ';
    answer[1] = '\0';
}

WorkRecord make_header(int32_t count) {
    // Carries what the print needs across the sort, since the program starts again without its
    // options. The item, group, level and date ranges are left out, because daily_collect has
    // already applied them.
    WorkRecord h{};
    std::memcpy(h.b + 0, &opt.ref_from, 8);
    std::memcpy(h.b + 8, &opt.ref_to, 8);
    std::memcpy(h.b + 16, &count, 4);
    h.b[20] = prog_ctx.program;
    h.b[21] = static_cast<uint8_t>(rpt_state.layout);
    h.b[22] = static_cast<uint8_t>(opt.vendor);
    put_letter(h.b + 23, opt.items);
    put_letter(h.b + 24, opt.basis);
    put_letter(h.b + 25, opt.serials);
    put_letter(h.b + 26, opt.warehouses);
    put_letter(h.b + 27, opt.whse_basis);
    return h;
}

void restore_header(const WorkRecord& h) {
    // Must read the same offsets as make_header writes. The count and the program number are not
    // read here; the count reaches daily_print as a parameter.
    std::memcpy(&opt.ref_from, h.b + 0, 8);
    std::memcpy(&opt.ref_to, h.b + 8, 8);
    rpt_state.layout = h.b[21];
    opt.vendor = h.b[22];
    get_letter(h.b + 23, opt.items);
    get_letter(h.b + 24, opt.basis);
    get_letter(h.b + 25, opt.serials);
    get_letter(h.b + 26, opt.warehouses);
    get_letter(h.b + 27, opt.whse_basis);
}

// The item an audit or work record names, read when it is in use and still
// holds that item number.
bool read_named_item(int32_t rec, const char* number) {
    // The range is tested before the read, because the number comes from another file and may lie
    // outside the item file.
    if (rec < 1 || rec > cap.items || db_get_in_use(rec, items) != 0) return false;
    char stored[IW_ITEM_NUMBER + 1] = {};
    fld_get_data(IE_ITEM_NUMBER, stored, items);
    // A record number alone is not enough: the record may have been given to another item since,
    // and the report would then show the wrong one.
    return std::memcmp(stored, number, IW_ITEM_NUMBER) == 0;
}

bool audit_taken() {
    uint8_t type = 0;
    int32_t day = 0;
    fld_get_data(IE_AUDIT_TYPE, &type, audit);
    fld_get_data(IE_AUDIT_DATE, &day, audit);
    // Records of other audit types do not bring their item into the report.
    if (type != INV_AUDIT_CHANGED && type != INV_AUDIT_SOLD && type != INV_AUDIT_RECEIVED &&
        type != INV_AUDIT_ADJUSTMENT)
        return false;
    if (!inv_text_in_range(audit, IE_ITEM_NUMBER, IW_ITEM_NUMBER, opt.range.item_from, opt.range.item_to))
        return false;
    // The warehouse range restricts the audit records only when warehouse lines are reported;
    // otherwise movements of all warehouses count.
    if (yes(opt.warehouses)) {
        int16_t w = 0;
        fld_get_data(IE_WAREHOUSE, &w, audit);
        if (!in_warehouse_range(w)) return false;
    }
    // Both ends are included.
    return day >= opt.date_from && day <= opt.date_to;
}

// Daily, step 1 and 2: the audited items into the work file, then the sort.
void daily_collect() {
    // The header is first written with a count of 0 and replaced only after the last record, so a
    // file left by an interrupted run never claims records.
    WorkRecord h = make_header(0);
    int slot = -1;
    if (db_work_create(h.b, RECORD_SIZE, &slot) != 0) return;
    DataFileHeader ah{};
    int32_t count = 0;
    int rc = db_read_header(&ah, audit);
    // The highest record used is limited to the capacity, so that a damaged header cannot send the
    // loop past the end of the file.
    const int32_t highest = ah.highest < cap.audit ? ah.highest : cap.audit;
    for (int32_t r = 1; rc == 0 && r <= highest; ++r) {
        if (db_get_in_use(r, audit) != 0 || !audit_taken()) continue;
        char number[IW_ITEM_NUMBER + 1] = {};
        fld_get_data(IE_ITEM_NUMBER, number, audit);
        // The audit record names its item by record number and by item number; read_named_item
        // accepts it only when both agree.
        const int32_t item = fld_value<int32_t>(audit, IE_AUDIT_ITEM);
        if (!read_named_item(item, number)) continue;
        if (!inv_text_in_range(items, IE_GROUP, IW_GROUP, opt.range.group_from, opt.range.group_to) ||
            !level_in_range())
            continue;
        // Zeroed first, so that bytes between the two fields are equal in records of the same
        // item. An item with three audit records in range gives three identical work records;
        // daily_print relies on that to drop the repeats.
        WorkRecord w{};
        std::memcpy(w.b, number, IW_ITEM_NUMBER);
        std::memcpy(w.b + 24, &item, 4);
        // Record 0 is the header, so the first item goes to record 1. The count rises only after a
        // successful write and thus is also the number of the last record.
        rc = db_write(w.b, count + 1, RECORD_SIZE, slot);
        if (rc == 0) ++count;
    }
    if (rc == 0) {
        h = make_header(count);
        rc = db_write(h.b, 0, RECORD_SIZE, slot);
    }
    // An incomplete file must not stay behind, or the next start could take it for a finished one.
    if (rc != 0) {
        db_work_error(3, rc);
        inv_work_drop(&slot);
        return;
    }
    // With nothing selected there is nothing to sort; the file is deleted and control goes back to
    // the dialogue.
    if (count == 0) {
        inv_work_drop(&slot);
        return;
    }
    // Closed but not deleted: the sort works on the file, and this program finds it again when it
    // is restarted.
    db_close(slot);
    scr_clear_line(22);
    scr_goto(22, 0);
    inv_work_sort(count, RECORD_SIZE);
}

// Daily, step 3: the print after the sort, with the options of the header.
void daily_print(int slot, int32_t count, const WorkRecord& h) {
    // Comes before rpt_open, because the header also restores the layout number that the report is
    // opened with.
    restore_header(h);
    scr_reset(0);
    form_draw(1);
    if (rpt_open() != 0) {
        // Each way out of this function deletes the work file; otherwise the next start would find
        // it and print the same report again.
        inv_work_drop(&slot);
        return;
    }
    if (rpt_choose_destination() == E_BACK) {
        rpt_close_layout();
        inv_work_drop(&slot);
        return;
    }
    begin_report();
    WorkRecord r{}, last{};
    for (int32_t i = 1; i <= count; ++i) {
        if (int rc = db_read(r.b, i, RECORD_SIZE, slot)) {
            db_work_error(3, rc);
            break;
        }
        // Relies on the sort having put equal records next to each other: for an item sold twice
        // and received once, the first of its three records is printed and the other two are
        // skipped. The first record has nothing before it to be compared with.
        if (i > 1 && std::memcmp(r.b, last.b, RECORD_SIZE) == 0) continue;
        last = r;
        char number[IW_ITEM_NUMBER + 1] = {};
        std::memcpy(number, r.b, IW_ITEM_NUMBER);
        // Tested again because the item may have been deleted or its record reused while the sort
        // ran. With ranged false, a shortage in a warehouse outside the range also brings the item
        // into the report, but print_lines still shows only the lines inside it.
        if (read_named_item(r.item(), number)) report_item(r.item(), false);
    }
    rpt_finish();
    rpt_close();
    rpt_close_layout();
    inv_work_drop(&slot);
}

// ---- a run of a menu choice

void report(int mode) {
    // Read again for each run, and before defaults, because the defaults and the choice of screens
    // depend on its switches.
    inv_control_read(items, &control);
    defaults(mode);
    ListProgram p{};
    p.screens = option_screens;
    p.screen_count = OPTION_SCREENS;
    ListDialogue d{};
    d.program = &p;
    d.show = show_option_screens;
    d.sorted = daily;
    d.collect = daily_collect;   // leaves for the sort, or back here with nothing to print
    d.print = full_print;
    inv_list_dialogue(d);
    clear_option_screens();
}

void open_files() {
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    // The control record and the capacities are read through the slots, which are -1 until
    // db_open_files has filled them.
    inv_control_read(items, &control);
    cap.items = inv_capacity(items);
    cap.details = inv_capacity(details);
    cap.references = inv_capacity(references);
    cap.serials = inv_capacity(serials);
    cap.allocations = inv_capacity(allocations);
    cap.audit = inv_capacity(audit);
    cap.conversions = inv_code_capacity(conversions);
}

}  // namespace

int ksin29_main() {
    inv_program_start("03.01", "Below Minimum", 29);
    open_files();
    bind_screens();

    int slot = -1;
    int32_t count = 0;
    WorkRecord h{};
    // A work file present at the start means that the sort has just restarted the program, so its
    // report is printed before the menu appears. This needs the files open and the capacities set,
    // since read_named_item uses both.
    if (inv_work_take(work_shape, h.b, &count, &slot)) daily_print(slot, count, h);
    scr_reset(0);
    form_draw(1);
    const char* menu[] = {"", "Full Report", "Daily Report"};
    for (;;) {
        const int n = menu_select(menu, 2, MENU_QUIT_TO_MODULE);
        // The control record is read again at the moment of the choice, so that the audit trail
        // switch is current. Only the Daily Report needs the audit trail.
        if (n == DAILY && (inv_control_read(items, &control), !control.audit)) {
            msg_show(W_AUDIT, E_NO_AUDIT_TRAIL, "");   // stays on row 23 over the menu
            // Skips the reset and redraw at the end of the loop, which would wipe out the message.
            continue;
        }
        if (n == FULL || n == DAILY) report(n);
        scr_reset(0);
        form_redraw_screen();
    }
}
