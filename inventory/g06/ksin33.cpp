// KSIN33 "Physical Inventory": count sheets for the physical count and the
// variance of the quantity structure. Print lists each item, serial and
// warehouse line of the ranges in the order of an item index, or by
// warehouse: then the lines are collected into the station's work file and
// sorted, and the program, started again by the sort, prints a page for each
// warehouse. Variance compares each item's on hand with the totals of its
// warehouse lines, cost layers, serials and serials' warehouse lines, lists
// the items where these disagree with each other or with the module's
// switches, and says why in fixed rule texts.
#include <cstring>
#include <initializer_list>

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

enum : int { S_RANGES = 4, S_BY_WAREHOUSE = 5, S_WAREHOUSES = 6, S_BINS = 7, S_RULES = 8, S_WAREHOUSES_BY = 9 };
enum : int {
    SEC_HEADING = 1, SEC_ITEM = 2, SEC_SERIAL = 3, SEC_LINE = 4, SEC_WAREHOUSE_HEADING = 5, SEC_VARIANCE_HEADING = 6,
    SEC_VARIANCE = 7, SEC_RULE = 8,
};
enum : int { PRINT = 1, VARIANCE = 2 };
enum : int { W_LAYOUT = 1 };

constexpr int RECORD_SIZE = 18;   // CountSheetWorkRecord
constexpr int HEADER_SIZE = 8;
const WorkShape work_shape{HEADER_SIZE, 7, 0, RECORD_SIZE};

int items = -1, by_number = -1, by_group = -1, by_sequence = -1, details = -1, serials = -1, conversions = -1;
FileRequest files[] = {
    {INV_FILE_ITEMS, 1, 0, &items},
    {INV_FILE_BY_NUMBER, 1, 0, &by_number},
    {INV_FILE_BY_GROUP, 1, 0, &by_group},
    {INV_FILE_BY_SEQUENCE, 1, 0, &by_sequence},
    {INV_FILE_DETAILS, 1, 0, &details},
    {INV_FILE_SERIALS, 1, 0, &serials},
    {INV_FILE_CONVERSIONS, 1, 0, &conversions},
    {0, 0, 0, nullptr},
};

ItemControlRecord control;
int32_t cap_items, cap_details, cap_serials, cap_conversions;

// ---- options (the by-warehouse answer stays while the sort runs)

struct Options {
    int choice;
    double order;
    ItemRange range;
    char location_from[IW_LOCATION + 1], location_to[IW_LOCATION + 1];
    char by_warehouse[2] = "N";
    double whse_from, whse_to;
    char bin_from[IW_BIN + 1], bin_to[IW_BIN + 1];
    char rules[2];
} opt;

void defaults(int choice) {
    opt.choice = choice;
    opt.order = 1;
    inv_range_defaults(&opt.range, items, by_number);
    text_sprintf(opt.location_from, "%6r", ' ');
    text_sprintf(opt.location_to, "%6r", 'z');
    text_sprintf(opt.by_warehouse, "N");
    opt.whse_from = 0;
    opt.whse_to = 32767;
    text_sprintf(opt.bin_from, "%6r", ' ');
    text_sprintf(opt.bin_to, "%6r", 'z');
    text_sprintf(opt.rules, "Y");
}

void bind_screens() {
    form_bind('S', S_RANGES, 1, &opt.order);
    form_bind('S', S_RANGES, 2, opt.range.item_from);
    form_bind('S', S_RANGES, 3, opt.range.item_to);
    form_bind('S', S_RANGES, 4, opt.range.group_from);
    form_bind('S', S_RANGES, 5, opt.range.group_to);
    form_bind('S', S_RANGES, 6, opt.location_from);
    form_bind('S', S_RANGES, 7, opt.location_to);
    form_bind('S', S_BY_WAREHOUSE, 1, opt.by_warehouse);
    for (int s : {S_WAREHOUSES, S_WAREHOUSES_BY}) {
        form_bind('S', s, 1, &opt.whse_from);
        form_bind('S', s, 2, &opt.whse_to);
    }
    form_bind('S', S_BINS, 5, opt.bin_from);
    form_bind('S', S_BINS, 6, opt.bin_to);
    form_bind('S', S_RULES, 1, opt.rules);
}

bool warehouses_on() { return control.warehouses != 0; }
bool printing() { return opt.choice == PRINT; }
bool by_warehouse() { return opt.by_warehouse[0] == 'Y'; }
bool by_warehouse_asked() { return printing() && warehouses_on(); }
// The warehouse range, preset each time its screen is reached.
bool direct_range() {
    if (!by_warehouse_asked() || by_warehouse()) return false;
    opt.whse_from = 0;
    opt.whse_to = 32767;
    return true;
}
bool collected_range() {
    if (!by_warehouse_asked() || !by_warehouse()) return false;
    opt.whse_from = 1;
    opt.whse_to = 32767;
    return true;
}
bool bins_asked() { return by_warehouse_asked() && by_warehouse(); }
bool variance() { return opt.choice == VARIANCE; }
void no_screen() {}

const ListScreen option_screens[] = {
    {S_RANGES, nullptr, nullptr, nullptr},
    {S_BY_WAREHOUSE, by_warehouse_asked, no_screen, nullptr},
    {S_WAREHOUSES, direct_range, nullptr, nullptr},   // cleared: screen 9 takes its row
    {S_WAREHOUSES_BY, collected_range, no_screen, nullptr},
    {S_BINS, bins_asked, nullptr, nullptr},
    {S_RULES, variance, no_screen, nullptr},
};
constexpr int OPTION_SCREENS = sizeof option_screens / sizeof option_screens[0];

void clear_option_screens() {
    for (const ListScreen& s : option_screens) scr_reset(s.screen);
}

void draw_menu_screens() {
    if (warehouses_on()) form_draw(S_BY_WAREHOUSE);
}

// ---- the report

struct Printed {
    char unit[IW_UNIT + 2];
    char place[IW_BIN + 1];   // the bin of the line, or the item's location
    double warehouse;
    char totals[4][14];       // warehouses, serials, serial warehouses, layers
    char rule[71];
} out;

ReportHeading heading;
ReportPage page{0, SEC_HEADING, 0};
bool warehouse_heading;   // section 5 under each heading

int16_t line_warehouse() {
    int16_t w = 0;
    fld_get_data(IE_LINE_WAREHOUSE, &w, details);
    return w;
}

void report_setup(int heading_section) {
    out = {};
    page = {0, heading_section, 0};
    inv_bind_heading(&heading, &page, 3, 4, 1, 2);
    inv_report_bind(SEC_ITEM, 1, out.unit);
    inv_report_bind(SEC_ITEM, 2, out.place);
    inv_report_bind(SEC_WAREHOUSE_HEADING, 1, &out.warehouse);
    for (int i = 0; i < 4; ++i) inv_report_bind(SEC_VARIANCE, i + 1, out.totals[i]);
    inv_report_bind(SEC_RULE, 1, out.rule);
    rpt_begin();
}

void page_line(int section) {
    if (inv_report_page_check(&page, section) && warehouse_heading)
        rpt_print_section(SEC_WAREHOUSE_HEADING, 0, 'N');
    rpt_print_section(section, 0, 'N');
}

void item_place() { fld_get_data(IE_LOCATION, out.place, items); }

// The item's sales unit (the item in its buffer): the unit of its
// conversion record when it names one in use.
void unit_text() {
    uint8_t code = 0;
    fld_get_data(IE_SALES_CONVERSION, &code, items);
    out.unit[0] = '\0';
    if (inv_code_read(conversions, code, cap_conversions)) fld_get_data(IE_UNIT, out.unit, conversions);
}

// A detail line of the kind in the chain of owner.
bool read_line(int32_t rec, int32_t owner, int kind) {
    if (!inv_chain_read(details, rec, owner, cap_details)) return false;
    uint8_t k = 0;
    fld_get_data(IE_LINE_KIND, &k, details);
    return k == kind;
}

bool line_in_ranges() {
    const int16_t w = line_warehouse();
    return w >= opt.whse_from && w <= opt.whse_to &&
           inv_text_in_range(details, IE_LINE_BIN, IW_BIN, opt.bin_from, opt.bin_to);
}

// ---- the count sheet: printed directly, or collected by warehouse

struct Collect {
    int slot;
    int32_t count;
    int32_t sequence;
} work;

bool collecting = false;

void add_line(int32_t item, int32_t serial, int32_t line) {
    uint8_t r[RECORD_SIZE];
    be_put16(r, static_cast<uint16_t>(line_warehouse()));
    be_put32(r + 2, static_cast<uint32_t>(work.sequence));
    std::memcpy(r + 6, &item, 4);
    std::memcpy(r + 10, &serial, 4);
    std::memcpy(r + 14, &line, 4);
    if (int rc = db_write(r, work.count + 1, RECORD_SIZE, work.slot)) db_work_error(3, rc);
    else ++work.count;
}

// One item of the walk (in its buffer), printed or collected.
void count_item(int32_t item) {
    unit_text();
    bool item_done = false;
    auto item_line = [&] {
        if (item_done) return;
        item_done = true;
        item_place();
        page_line(SEC_ITEM);
    };
    const bool lineless_shown = !warehouses_on() || opt.whse_from == 0;
    const int32_t first_serial = fld_value<int32_t>(items, IE_FIRST_SERIAL);
    if (first_serial == 0) {
        ++work.sequence;
        int32_t line = fld_value<int32_t>(items, IE_FIRST_WAREHOUSE);
        if (line == 0) {
            if (!collecting && lineless_shown) item_line();
            return;
        }
        for (int32_t steps = 0; steps < cap_details && read_line(line, item, INV_LINE_WAREHOUSE); ++steps) {
            const int32_t this_line = line;
            line = fld_value<int32_t>(details, IE_NEXT);
            if (!line_in_ranges()) continue;
            if (collecting) {
                add_line(item, 0, this_line);
                continue;
            }
            item_line();
            if (warehouses_on()) page_line(SEC_LINE);
        }
        return;
    }
    int32_t serial = first_serial;
    for (int32_t s = 0; s < cap_serials && inv_chain_read(serials, serial, item, cap_serials); ++s) {
        const int32_t this_serial = serial;
        serial = fld_value<int32_t>(serials, IE_NEXT);
        ++work.sequence;
        int32_t line = fld_value<int32_t>(serials, IE_FIRST_WAREHOUSE);
        if (line == 0) {
            if (!collecting && lineless_shown) {
                item_line();
                page_line(SEC_SERIAL);
            }
            continue;
        }
        bool serial_done = false;
        for (int32_t steps = 0; steps < cap_details && read_line(line, this_serial, INV_LINE_SERIAL_WAREHOUSE);
             ++steps) {
            const int32_t this_line = line;
            line = fld_value<int32_t>(details, IE_NEXT);
            if (!line_in_ranges()) continue;
            if (collecting) {
                add_line(item, this_serial, this_line);
                continue;
            }
            item_line();
            if (!serial_done) page_line(SEC_SERIAL);
            serial_done = true;
            if (warehouses_on()) page_line(SEC_LINE);
        }
    }
}

// The walk of the order's index over the ranges: each item read and in the
// item, group and location ranges.
void walk(void (*each)(int32_t item)) {
    ItemRange& r = opt.range;
    const int order = static_cast<int>(opt.order);
    r.index_slot = order == 2 ? by_group : order == 3 ? by_sequence : by_number;
    if (inv_build_located_keys(&r, opt.location_from, opt.location_to) != 0) return;
    int32_t rec;
    while ((rec = inv_walk_item(&r)) > 0)
        if (inv_text_in_range(items, IE_LOCATION, IW_LOCATION, opt.location_from, opt.location_to)) each(rec);
}

void collecting_run() {
    uint8_t h[RECORD_SIZE] = {};
    work = {-1, 0, 0};
    if (db_work_create(h, RECORD_SIZE, &work.slot) != 0) return;
    collecting = true;
    walk(count_item);
    collecting = false;
    std::memcpy(h, &work.count, 4);
    h[4] = RECORD_SIZE;
    h[5] = static_cast<uint8_t>(rpt_state.layout);
    h[7] = prog_ctx.program;
    if (int rc = db_write(h, 0, RECORD_SIZE, work.slot)) {
        db_work_error(3, rc);
        inv_work_drop(&work.slot);
        return;
    }
    db_close(work.slot);
    work.slot = -1;
    scr_goto(20, 0);
    inv_work_sort(work.count, RECORD_SIZE);
}

// ---- the print of the collected lines, at the program's start

struct WorkRecord {
    int16_t warehouse;
    int32_t item, serial, line;
};

WorkRecord parse(const uint8_t* b) {
    WorkRecord w{};
    w.warehouse = static_cast<int16_t>(be_get16(b));
    std::memcpy(&w.item, b + 6, 4);
    std::memcpy(&w.serial, b + 10, 4);
    std::memcpy(&w.line, b + 14, 4);
    return w;
}

// The records a work record names, each read when it is in use and still
// what the work record says: the serial the item's, the line the serial's
// (or the item's) in that warehouse.
bool read_named(const WorkRecord& w) {
    if (w.item < 1 || w.item > cap_items || db_get_in_use(w.item, items) != 0) return false;
    int32_t owner = w.item;
    int kind = INV_LINE_WAREHOUSE;
    if (w.serial != 0) {
        if (!inv_chain_read(serials, w.serial, w.item, cap_serials)) return false;
        owner = w.serial;
        kind = INV_LINE_SERIAL_WAREHOUSE;
    }
    return read_line(w.line, owner, kind) && line_warehouse() == w.warehouse;
}

void collected_print(int slot, int32_t count) {
    report_setup(SEC_HEADING);
    warehouse_heading = true;
    bool have_warehouse = false;
    WorkRecord now{}, last{};
    uint8_t b[RECORD_SIZE];
    for (int32_t i = 1; i <= count; ++i) {
        if (int rc = db_read(b, i, RECORD_SIZE, slot)) {
            db_work_error(3, rc);
            break;
        }
        now = parse(b);
        if (!read_named(now)) {
            last.item = last.serial = 0;   // the buffers no longer hold them
            continue;
        }
        if (!have_warehouse || now.warehouse != last.warehouse) {
            out.warehouse = now.warehouse;
            if (page.page > 0) rpt_new_page();
            page.page += 1;
            rpt_print_section(SEC_HEADING, 0, 'N');
            rpt_print_section(SEC_WAREHOUSE_HEADING, 0, 'N');
            have_warehouse = true;
            last.item = 0;
        }
        if (now.item != last.item) {
            unit_text();
            last.serial = 0;
            if (now.serial != 0) {
                item_place();
                page_line(SEC_ITEM);
            }
        }
        // The line's quantity shows as the on hand of its serial or item.
        const double quantity = fld_value<double>(details, IE_LINE_QUANTITY);
        if (now.serial != 0) {
            fld_put_data(IE_ON_HAND, &quantity, serials);
            page_line(SEC_SERIAL);
        } else {
            fld_put_data(IE_ON_HAND, &quantity, items);
            if (by_warehouse()) fld_get_data(IE_LINE_BIN, out.place, details);
            else item_place();
            page_line(SEC_ITEM);
        }
        last = now;
    }
    warehouse_heading = false;
}

void resume_collected() {
    uint8_t h[HEADER_SIZE];
    int32_t count = 0;
    int slot = -1;
    if (!inv_work_take(work_shape, h, &count, &slot)) return;
    if (h[4] != RECORD_SIZE) {
        inv_work_drop(&slot);
        return;
    }
    rpt_state.layout = h[5];
    if (rpt_open() == 0) {
        if (rpt_choose_destination() == E_BACK) {
            rpt_close_layout();
        } else {
            collected_print(slot, count);
            rpt_finish();
            rpt_close();
            rpt_close_layout();
        }
    }
    inv_work_drop(&slot);
}

// ---- the variance

// Sums 94 over the lines of the kind in a chain from first.
double lines_total(int32_t first, int32_t owner, int kind) {
    double sum = 0;
    int32_t line = first;
    for (int32_t steps = 0; steps < cap_details && read_line(line, owner, kind); ++steps) {
        sum += fld_value<double>(details, IE_LINE_QUANTITY);
        line = fld_value<int32_t>(details, IE_NEXT);
    }
    return sum;
}

void set_total(int i, bool shown, double value) {
    if (shown) num_format_double(value, out.totals[i], 13, control.quantity_decimals, 'N');
    else text_sprintf(out.totals[i], "%13r", ' ');
}

void variance_item(int32_t item) {
    VarianceTotals t{};
    t.on_hand = fld_value<double>(items, IE_ON_HAND);
    t.warehouses = lines_total(fld_value<int32_t>(items, IE_FIRST_WAREHOUSE), item, INV_LINE_WAREHOUSE);
    t.layers = lines_total(fld_value<int32_t>(items, IE_FIRST_LAYER), item, INV_LINE_COST_LAYER);
    int32_t serial = fld_value<int32_t>(items, IE_FIRST_SERIAL);
    for (int32_t s = 0; s < cap_serials && inv_chain_read(serials, serial, item, cap_serials); ++s) {
        const int32_t this_serial = serial;
        serial = fld_value<int32_t>(serials, IE_NEXT);
        t.serials += fld_value<double>(serials, IE_ON_HAND);
        t.serial_warehouses += lines_total(fld_value<int32_t>(serials, IE_FIRST_WAREHOUSE), this_serial,
                                           INV_LINE_SERIAL_WAREHOUSE);
    }
    const VarianceSwitches sw{control.serials != 0, control.warehouses != 0, control.cost_method,
                              control.quantity_decimals};
    if (!inv_variance_listed(t, sw)) return;
    auto nonzero = [&](double v) { return inv_round_quantity(control, v) != 0; };
    set_total(0, sw.warehouses || nonzero(t.warehouses), t.warehouses);
    set_total(1, sw.serials || nonzero(t.serials), t.serials);
    set_total(2, (sw.serials && sw.warehouses) || nonzero(t.serial_warehouses), t.serial_warehouses);
    set_total(3, sw.cost_method != INV_COST_AVERAGE || nonzero(t.layers), t.layers);
    page_line(SEC_VARIANCE);
    if (opt.rules[0] == 'N') return;
    const char* rules[INV_VARIANCE_RULES];
    const int n = inv_variance_rules(t, sw, rules);
    for (int i = 0; i < n; ++i) {
        text_sprintf(out.rule, "%s", rules[i]);
        page_line(SEC_RULE);
    }
}

// ---- a run of a menu choice

// Whether the layout chosen prints this run: the count sheet needs its item
// line, the variance its variance line.
bool layout_fits() {
    if (rpt_open() != 0) return false;
    const bool fits = inv_section_lines(variance() ? SEC_VARIANCE : SEC_ITEM) > 0;
    rpt_close_layout();
    if (!fits) msg_show(W_LAYOUT, E_NO_SECTION, "");
    return fits;
}

// The option screens shown before the first is entered.
void show_option_screens() {
    inv_list_show(S_RANGES);
    if (by_warehouse_asked()) inv_list_show(S_BY_WAREHOUSE);
    if (variance()) {
        scr_reset(S_BY_WAREHOUSE);   // drawn at the menu, on the rule screen's row
        inv_list_show(S_RULES);
    }
}

bool collected() { return printing() && by_warehouse(); }

// The direct count sheet or the variance, once the destination is chosen.
void print_walk() {
    report_setup(variance() ? SEC_VARIANCE_HEADING : SEC_HEADING);
    warehouse_heading = false;
    work = {-1, 0, 0};
    walk(variance() ? variance_item : count_item);
    rpt_finish();
    rpt_close();
    rpt_close_layout();
}

void run(int choice) {
    inv_control_read(items, &control);
    defaults(choice);
    ListProgram p{};
    p.screens = option_screens;
    p.screen_count = OPTION_SCREENS;
    ListDialogue d{};
    d.program = &p;
    d.layout_fits = layout_fits;
    d.show = show_option_screens;
    d.sorted = collected;
    d.collect = collecting_run;   // leaves for the sort; back here only when that failed
    d.print = print_walk;
    inv_list_dialogue(d);
    clear_option_screens();
}

}  // namespace

int ksin33_main() {
    inv_program_start("03.02", "Physical Inventory", 33);
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    cap_items = inv_capacity(items);
    cap_details = inv_capacity(details);
    cap_serials = inv_capacity(serials);
    cap_conversions = inv_code_capacity(conversions);
    bind_screens();
    inv_control_read(items, &control);
    resume_collected();
    scr_reset(0);
    form_draw(1);
    const char* menu[] = {"", "Print", "Variance"};
    for (;;) {
        draw_menu_screens();
        const int n = menu_select(menu, 2, MENU_QUIT_TO_MODULE);
        if (n == PRINT || n == VARIANCE) run(n);
        scr_reset(0);
        form_redraw_screen();
    }
}
