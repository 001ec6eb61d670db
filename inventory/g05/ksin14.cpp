// KSIN14 "Inventory Items": Print lists the items of a range in the order of
// an item index, with their values, history, warehouse lines, references and
// cost layers, sub-totals on a key prefix and report totals, or prints
// labels for them. Items Received collects the receipts of a date range from
// the audit trail into the station's work file and hands it to the sort;
// started again by the sort, the program finds the file and prints the items
// received, or one label a unit received.
#include <cstring>
#include <initializer_list>
#include <utility>

#include "inventory/g05/ksin14.h"
#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "inventory/model/listframe.h"
#include "inventory/model/lists.h"
#include "inventory/model/program.h"
#include "inventory/model/programs.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/frame/startup.h"
#include "runtime/programs/sort.h"
#include "runtime/report/report.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

// Form numbers of the option screens. S_LABELS and S_RECEIVED_LABELS ask for the same two values
// and share their fields; the menu choice decides which of them is in use.
enum : int {
    S_RANGES = 4, S_LABELS = 5, S_WAREHOUSES = 6, S_LAYERS = 7, S_WAREHOUSE_RANGE = 8, S_TOTALS = 9, S_SORT = 10,
    S_DATES = 11, S_RECEIVED_LABELS = 12, S_SUMMARY = 13,
};
// Section numbers of the report layout. In a label layout SEC_HEADING is the label itself, so the
// label code measures and prints that section, while a list has its page heading there.
enum : int {
    SEC_HEADING = 1, SEC_ITEM = 2, SEC_HISTORY = 3, SEC_TOTAL = 4, SEC_WAREHOUSE = 5, SEC_LAYERS = 6, SEC_LAYER = 7,
    SEC_REFERENCES = 8, SEC_REFERENCE = 9, SEC_SUMMARY = 10,
};
enum : int { CHOICE_PRINT = 1, CHOICE_RECEIVED = 2 };
enum : int { W_WORK = 1, W_TEMP = 2 };

constexpr double LAST_DAY = 73049;   // 12.31.99
constexpr int HEADER_SIZE = 64;
// The fields end at byte 72 (item record at 60, quantity at 64); the bytes after that stay zero,
// which matters because the sort compares the whole record.
constexpr int RECORD_SIZE = 92;      // ReceiptsWorkRecord
constexpr int SUMMARY_ENTRIES = 100;
constexpr int ITEM_ENTRIES = 101;    // the last absorbs every warehouse beyond

// File slots, filled through the pointers in the table below; -1 stands for not open.
int items = -1, history = -1, by_number = -1, by_group = -1, by_sequence = -1, details = -1, references = -1,
    serials = -1, categories = -1, audit = -1, conversions = -1;
FileRequest files[] = {
    {INV_FILE_ITEMS, 1, 0, &items},
    {INV_FILE_HISTORY, 1, 0, &history},
    {INV_FILE_BY_NUMBER, 1, 0, &by_number},
    {INV_FILE_BY_GROUP, 1, 0, &by_group},
    {INV_FILE_BY_SEQUENCE, 1, 0, &by_sequence},
    {INV_FILE_DETAILS, 1, 0, &details},
    {INV_FILE_REFERENCES, 1, 0, &references},
    {INV_FILE_SERIALS, 1, 0, &serials},
    {INV_FILE_CATEGORIES, 1, 0, &categories},
    {INV_FILE_AUDIT, 1, 0, &audit},
    {INV_FILE_CONVERSIONS, 1, 0, &conversions},
    {0, 0, 0, nullptr},
};

// The item file's settings, read by open_files. While received_print runs, some of them are
// replaced by those in the work file's header; ksin14_main puts the originals back afterwards.
ItemControlRecord control;
// Capacities found when the files are opened. They check record numbers and also limit the steps
// of each chain walk, so a chain linked into a loop still comes to an end.
struct Capacities {
    int32_t items, history, details, references, serials;
    int32_t categories, conversions;   // highest codes
} cap;

// ---- options (kept in the work file's header for the print after the sort)

struct Options {
    int choice;
    double sort;
    ItemRange range;
    // Six characters and the terminator. The work file's header keeps the six without it.
    char labels[7];          // labels per item: a number, or "Q..."
    double level;            // discount level of label prices, 0 the item's price
    char warehouses[2], layers[2], totals_only[2], references[2];
    char summary[2];         // kept from run to run
    double whse_from, whse_to;
    double date_from, date_to;
    int across;              // labels across the line, 0 not a label layout
    int subtotal_length;     // control element 78 in force
    char method[5];          // "FIFO" / "LIFO" on screen 7
} opt;

bool labels_layout() { return opt.across > 0; }
bool layered() { return control.cost_method != INV_COST_AVERAGE; }

// Needs opt.across to be set already: it decides the number of labels offered. With three labels
// across, the text becomes "    3", one full row for each item; labels_number skips the leading
// blanks.
void defaults() {
    opt.sort = 1;
    inv_range_defaults(&opt.range, items, by_number);
    text_sprintf(opt.labels, "%5d", opt.across > 0 ? opt.across : 1);
    opt.level = 0;
    text_sprintf(opt.warehouses, control.warehouses ? "Y" : "N");
    text_sprintf(opt.layers, "N");
    text_sprintf(opt.totals_only, "N");
    text_sprintf(opt.references, "N");
    // Only a "Y" survives; the empty text of a fresh start becomes "N".
    if (opt.summary[0] != 'Y') text_sprintf(opt.summary, "N");
    opt.whse_from = 1;
    opt.whse_to = 32767;
    opt.date_from = 0;
    opt.date_to = LAST_DAY;
}

// Ties the screen fields to opt by address, so the answers land there directly. opt must therefore
// stay one static object that is changed in place.
void bind_screens() {
    form_bind('S', S_SORT, 1, &opt.sort);
    form_bind('S', S_RANGES, 2, opt.range.item_from);
    form_bind('S', S_RANGES, 3, opt.range.item_to);
    form_bind('S', S_RANGES, 4, opt.range.group_from);
    form_bind('S', S_RANGES, 5, opt.range.group_to);
    form_bind('S', S_DATES, 1, &opt.date_from);
    form_bind('S', S_DATES, 2, &opt.date_to);
    for (int s : {S_LABELS, S_RECEIVED_LABELS}) {
        form_bind('S', s, 1, opt.labels);
        form_bind('S', s, 2, &opt.level);
    }
    form_bind('S', S_WAREHOUSES, 1, opt.warehouses);
    form_bind('S', S_WAREHOUSE_RANGE, 1, &opt.whse_from);
    form_bind('S', S_WAREHOUSE_RANGE, 2, &opt.whse_to);
    form_bind('S', S_SUMMARY, 1, opt.summary);
    form_bind('S', S_LAYERS, 1, opt.layers);
    form_bind('S', S_LAYERS, 2, opt.method);
    form_bind('S', S_TOTALS, 1, opt.totals_only);
    form_bind('S', S_TOTALS, 2, opt.references);
}

// The labels of one item as the labels text gives them: a whole number, or
// 0 for a text beginning with "Q"; -1 for anything else.
int labels_number(const char* text) {
    while (*text == ' ') ++text;
    // Only a capital Q as the first character that is not blank counts; whatever follows it is
    // ignored.
    if (*text == 'Q') return 0;
    int n = 0;
    bool digits = false;
    for (; *text >= '0' && *text <= '9'; ++text) {
        digits = true;
        // Further digits are dropped once n has reached 10000, so n stays below 100000 and cannot
        // overflow: "123456" gives 12345.
        if (n < 10000) n = n * 10 + (*text - '0');
    }
    while (*text == ' ') ++text;
    // "12 " gives 12, while "12a", "0" and a blank text give -1.
    return digits && *text == '\0' && n > 0 ? n : -1;
}

// The check of both label screens: 0 accepts the answer, -1 refuses it after showing the message.
int check_labels() {
    if (labels_number(opt.labels) >= 0) return 0;
    msg_show(W_WORK, E_INVALID, "");
    return -1;
}

// These conditions are evaluated from the table of option screens. They read opt.choice,
// opt.across and control, so items_report must set those before it runs the screens.
bool printing() { return opt.choice == CHOICE_PRINT; }
bool receiving() { return opt.choice == CHOICE_RECEIVED; }
bool print_labels_screen() { return labels_layout() && printing(); }
bool received_labels_screen() { return labels_layout() && receiving(); }
bool warehouse_screens() { return control.warehouses && !labels_layout(); }
bool warehouse_range() { return warehouse_screens() && opt.warehouses[0] == 'Y'; }
void no_warehouse_range() { scr_reset(S_WAREHOUSE_RANGE); }
void no_screen() {}

// The option screens in the order they are asked. The conditions leave out what does not suit the
// menu choice, the layout or the costing method; the two label screens exclude each other.
const ListScreen option_screens[] = {
    {S_SORT, printing, no_screen, nullptr},
    {S_RANGES, nullptr, nullptr, nullptr},
    {S_LABELS, print_labels_screen, no_screen, check_labels},
    {S_RECEIVED_LABELS, received_labels_screen, no_screen, check_labels},
    {S_DATES, receiving, no_screen, nullptr},
    {S_WAREHOUSES, warehouse_screens, no_screen, nullptr},
    {S_WAREHOUSE_RANGE, warehouse_range, no_warehouse_range, nullptr},
    {S_SUMMARY, warehouse_screens, no_screen, nullptr},
    {S_LAYERS, layered, no_screen, nullptr},
    {S_TOTALS, nullptr, nullptr, nullptr},
};
constexpr int OPTION_SCREENS = sizeof option_screens / sizeof option_screens[0];
// Row of S_DATES in the table above, counted from 0. It must follow when rows are added or moved,
// because a resumed run starts from here.
constexpr int DATES_SCREEN_INDEX = 4;

void clear_option_screens() {
    for (const ListScreen& s : option_screens) scr_reset(s.screen);
}

// ---- the values of an item

struct ItemValues {
    // These come straight from fields of the item record; only value, below, is calculated, by
    // read_values.
    double last_cost, on_hand, price, weight, on_order, allocated, per_qty, per_cost, per_sales, year_qty, year_cost,
        year_sales, fourth_per, fourth_year;
    double value;
};

// One set of sums. subtotal and total are both filled by add_totals, and either is copied to
// out.shown to be printed.
struct Totals {
    double count, last_cost, on_hand, ext_price, ext_weight, on_order, allocated, per_qty, per_cost, per_sales,
        year_qty, year_cost, year_sales, fourth_per, fourth_year, value;
};

// Bound to the layout: the item's texts and values, the totals shown.
struct Printed {
    // The layout holds addresses into this object. begin_run may clear it by assignment after the
    // binding, since that changes the contents and not the addresses.
    char number[IW_ITEM_NUMBER + 1], group[IW_GROUP + 1];
    double value, received;
    char received_caption[14];
    Totals shown;
    char caption[21], prefix[IW_ITEM_NUMBER + 1];
    double line_value;
    char method[5], type[11];
    double summary_warehouse, summary_quantity, summary_value;
    char serial_caption[14], serial[IW_SERIAL_NUMBER + 1];
} out;

ReportHeading heading;
// A page number above 0 shows that something has been printed; the sub-totals and report totals
// are left out until then.
ReportPage page{0, SEC_HEADING, 0};
Totals subtotal, total;
// Indexed by section number, which starts at 1, so entry 0 is not used.
int section_lines[SEC_SUMMARY + 1];

// The item's value in the item's buffer: on hand times average cost, or the
// value of its cost layers under FIFO and LIFO.
double layer_value(int32_t item, double on_hand, double last_cost) {
    // A negative stock has no value here, whatever layers the item may still have.
    if (on_hand < 0) return 0;
    int32_t line = 0;
    fld_get_data(IE_FIRST_LAYER, &line, items);
    // Without layers the last cost stands in: 10 on hand at 2.50 give 25.
    if (line == 0) return inv_round_cost(control, on_hand * last_cost);
    double value = 0;
    // The chain supplies both quantity and cost, so the on-hand figure plays no part in this sum.
    // The walk leaves its last record in the detail buffer.
    for (int32_t steps = 0; steps < cap.details && inv_chain_read(details, line, item, cap.details); ++steps) {
        double q = 0, cost = 0;
        fld_get_data(IE_LINE_QUANTITY, &q, details);
        fld_get_data(IE_LINE_COST, &cost, details);
        // Each product is rounded to four decimals first and the running sum is then rounded
        // again, so the order of these roundings decides the last digit. A layer of 3 at 1.23456
        // adds 3.7037.
        value = inv_round_cost(control, value + inv_round(q * cost, 4));
        fld_get_data(IE_NEXT, &line, details);
    }
    return value;
}

// Expects the item's record in the item buffer; the record number serves only to follow the cost
// layers. Under FIFO and LIFO the detail buffer is overwritten on the way.
void read_values(int32_t item, ItemValues* v) {
    const std::pair<int, double*> fields[] = {
        {IE_LAST_COST, &v->last_cost},      {IE_ON_HAND, &v->on_hand},
        {IE_PRICE, &v->price},              {IE_WEIGHT, &v->weight},
        {IE_ON_ORDER, &v->on_order},        {IE_ALLOCATED, &v->allocated},
        {IE_PERIOD_QUANTITY, &v->per_qty},  {IE_PERIOD_COST_OF_SALES, &v->per_cost},
        {IE_PERIOD_SALES, &v->per_sales},   {IE_YEAR_QUANTITY, &v->year_qty},
        {IE_YEAR_COST_OF_SALES, &v->year_cost}, {IE_YEAR_SALES, &v->year_sales},
        {IE_PERIOD_FOURTH_TOTAL, &v->fourth_per}, {IE_YEAR_FOURTH_TOTAL, &v->fourth_year},
    };
    // Each value is set to zero first, so nothing of the previous item can remain in it.
    for (const auto& [element, to] : fields) {
        *to = 0;
        fld_get_data(element, to, items);
    }
    if (layered()) {
        v->value = layer_value(item, v->on_hand, v->last_cost);
    } else {
        double average = 0;
        fld_get_data(IE_AVERAGE_COST, &average, items);
        const double value = v->on_hand * average;
        // As with layers, a negative result counts as zero and does not reduce the report's total
        // value.
        v->value = value < 0 ? 0 : inv_round_cost(control, value);
    }
}

// What the layout prints of the files read for it alone: categories,
// conversions, the history.
struct LayoutFiles {
    bool categories, conversions, history;
} shown_files;

// Asked once for each run, by begin_run, so that the item loop reads these files only if the
// layout prints something from them.
void layout_files() {
    shown_files.categories = inv_report_uses_file(INV_FILE_CATEGORIES, SEC_SUMMARY);
    shown_files.conversions = inv_report_uses_file(INV_FILE_CONVERSIONS, SEC_SUMMARY);
    shown_files.history = inv_report_uses_file(INV_FILE_HISTORY, SEC_SUMMARY);
}

// The item's category and sales conversion, for the layout's data fields.
void read_codes() {
    // Works from the item buffer, so the item must be read first, and this must come before the
    // section that prints the codes.
    uint8_t category = 0, conversion = 0;
    fld_get_data(IE_CATEGORY, &category, items);
    fld_get_data(IE_SALES_CONVERSION, &conversion, items);
    if (shown_files.categories) inv_code_read(categories, category, cap.categories);
    if (shown_files.conversions) inv_code_read(conversions, conversion, cap.conversions);
}

// Called by print_item once for the sub-total and once for the report total, also when only totals
// are printed.
void add_totals(Totals* t, const ItemValues& v) {
    t->count += 1;
    t->on_hand += v.on_hand;
    // A negative stock lowers the total on hand but not the extended price. Items with 10 at 2.00
    // and -3 at 5.00 give 7 on hand and an extended price of 20.
    if (v.on_hand > 0) t->ext_price += v.on_hand * v.price;
    if (v.on_hand > 0 && v.weight > 0) t->ext_weight += v.on_hand * v.weight;
    t->last_cost += v.last_cost;
    t->on_order += v.on_order;
    t->allocated += v.allocated;
    t->per_qty += v.per_qty;
    t->per_cost += v.per_cost;
    t->per_sales += v.per_sales;
    t->year_qty += v.year_qty;
    t->year_cost += v.year_cost;
    t->year_sales += v.year_sales;
    t->fourth_per += v.fourth_per;
    t->fourth_year += v.fourth_year;
    t->value += v.value;
}

// Connects the list layout to the variables the print code fills. The numbers are field numbers
// within each section and must agree with the layout.
void bind_report() {
    inv_bind_heading(&heading, &page, 3, 4, 1, 2);
    inv_report_bind(SEC_HEADING, 10, out.received_caption);
    inv_report_bind(SEC_ITEM, 1, out.number);
    inv_report_bind(SEC_ITEM, 2, out.group);
    inv_report_bind(SEC_ITEM, 3, &out.value);
    inv_report_bind(SEC_ITEM, 15, &out.received);
    // The totals section is bound to this copy and not to subtotal or total, so one section serves
    // both; show_totals fills it just before printing.
    Totals& t = out.shown;
    const std::pair<int, double*> sums[] = {
        {1, &t.count},      {2, &t.last_cost},   {3, &t.on_hand},    {4, &t.ext_price},  {5, &t.ext_weight},
        {6, &t.on_order},   {7, &t.allocated},   {8, &t.per_qty},    {9, &t.per_cost},   {10, &t.per_sales},
        {11, &t.year_qty},  {12, &t.year_cost},  {13, &t.year_sales}, {15, &t.value},    {17, &t.fourth_per},
        {18, &t.fourth_year},
    };
    // Fields 14 and 16 are missing from the table because they are texts; they are bound
    // separately below.
    for (const auto& [field, v] : sums) inv_report_bind(SEC_TOTAL, field, v);
    inv_report_bind(SEC_TOTAL, 14, out.caption);
    inv_report_bind(SEC_TOTAL, 16, out.prefix);
    inv_report_bind(SEC_WAREHOUSE, 1, &out.line_value);
    inv_report_bind(SEC_LAYERS, 1, out.method);
    inv_report_bind(SEC_REFERENCE, 1, out.type);
    inv_report_bind(SEC_SUMMARY, 1, &out.summary_warehouse);
    inv_report_bind(SEC_SUMMARY, 2, &out.summary_quantity);
    inv_report_bind(SEC_SUMMARY, 3, &out.summary_value);
}

// The label's item fields come from the file buffers; only the serial number and its caption need
// variables of their own.
void bind_labels() {
    inv_report_bind(SEC_HEADING, 5, out.serial_caption);
    inv_report_bind(SEC_HEADING, 6, out.serial);
}

// ---- sub-totals

struct Subtotals {
    int length;           // key bytes compared, 0 none
    bool show_prefix;
    const char* caption;
    uint8_t remembered[INV_RANGE_KEY_MAX];
    // False until the first item has been seen, so no sub-total is printed ahead of it.
    bool have;
} sub;

// Chooses what a sub-total is taken on, following the sort: the first bytes of the group, of the
// sequence key or of the item number. A length below 1 leaves sub-totals off.
void subtotal_setup(int key_length) {
    sub = {};
    const int n = opt.subtotal_length;
    if (n < 1) return;
    const int sort = static_cast<int>(opt.sort);
    if (sort == 2) {
        sub.length = n > IW_GROUP ? IW_GROUP : n;
        sub.caption = "Sub-Totals for Group";
        sub.show_prefix = true;
    } else if (sort == 3) {
        // The last four bytes of a sequence key are kept out of the comparison: a key of 12 bytes
        // allows a prefix of at most 8. No prefix is shown in this order, as show_prefix stays
        // false.
        const int k = key_length - 4;
        sub.length = n > k ? k : n;
        sub.caption = "Sub-Totals for P/Seq";
    } else {
        // The limit also protects the prefix buffer in subtotal_break, which has room for an item
        // number and its terminator.
        sub.length = n > IW_ITEM_NUMBER ? IW_ITEM_NUMBER : n;
        sub.caption = " Sub-Totals for Item";
        sub.show_prefix = true;
    }
}

// Texts and sums are copied before the section is printed, so the caller may clear its own sums
// straight afterwards.
void show_totals(const Totals& t, const char* caption, const char* prefix) {
    out.shown = t;
    text_sprintf(out.caption, "%s", caption);
    text_sprintf(out.prefix, "%s", prefix);
    inv_report_line(&page, SEC_TOTAL);
}

// Before an item (key its index key, or null at the end): the sub-total of
// the group that ends.
void subtotal_break(const uint8_t* key) {
    // Must run before print_item adds the new item, or that item would be counted in the group
    // that ends. With length 3 and keys ABC1, ABC2, ABD1, the sub-total "ABC" is printed ahead of
    // the third.
    if (sub.length < 1) return;
    static const uint8_t none[INV_RANGE_KEY_MAX] = {};
    const uint8_t* now = key ? key : none;
    // With totals only, nothing is printed or cleared here; the report total has sums of its own
    // and is not affected.
    if (opt.totals_only[0] != 'Y' && page.page > 0 && sub.have &&
        (key == nullptr || std::memcmp(now, sub.remembered, static_cast<size_t>(sub.length)) != 0)) {
        char prefix[IW_ITEM_NUMBER + 1] = {};
        if (sub.show_prefix) {
            std::memcpy(prefix, sub.remembered, static_cast<size_t>(sub.length));
            // Key bytes below a blank, such as zeros, are turned into blanks so that the prefix
            // prints as plain text of its full length.
            for (int i = 0; i < sub.length; ++i)
                if (static_cast<unsigned char>(prefix[i]) < ' ') prefix[i] = ' ';
        }
        show_totals(subtotal, sub.caption, prefix);
        subtotal = {};
    }
    // Remembered for each item, whether or not a sub-total was printed; at the end of the report
    // there is no new key to keep.
    if (key) {
        std::memcpy(sub.remembered, key, static_cast<size_t>(sub.length));
        sub.have = true;
    }
}

// ---- warehouse tables

struct WarehouseEntry {
    // One warehouse's sums. cost carries the line's IE_LINE_MINIMUM: line_entry takes it from that
    // field, and print_warehouses puts the sum back there.
    double warehouse, quantity, value, cost;
};
// Entries go to the temporary file as they lie in memory, with this size as the record length, so
// a change to the structure has to be noticed.
static_assert(sizeof(WarehouseEntry) == 32);

// size is the limit in force and may be below the array's length: the summary uses 100 of the 101
// places, the item's table uses them all.
struct WarehouseTable {
    WarehouseEntry e[ITEM_ENTRIES];
    int count;
    int size;
};

WarehouseTable per_item, summary;
// While it is -1 there is no file, and a full summary has nowhere to move entries to.
int temp_slot = -1;       // overflow of the summary: entries above those in memory, in order
int32_t temp_count = 0;

// Shows the error unless a message is already up, so a run of failing reads does not pile up
// messages. The code is returned for the caller to test.
int temp_error(int code) {
    char name[32];
    text_sprintf(name, "%s%02dWK.TMP", prog_ctx.module, static_cast<int>(sys_get_station()));
    if (!msg_up) msg_show(W_TEMP, code, name);
    return code;
}

// Index 0 is record 1, because record 0 holds the blank entry written by summary_begin.
int temp_read(int32_t i, WarehouseEntry* e) {
    const int rc = db_read(e, i + 1, sizeof *e, temp_slot);
    return rc ? temp_error(rc) : 0;
}
int temp_write(int32_t i, const WarehouseEntry& e) {
    const int rc = db_write(&e, i + 1, sizeof e, temp_slot);
    return rc ? temp_error(rc) : 0;
}

// Puts an entry into the file at index at, the entries from there shifted by one.
void temp_insert(int32_t at, const WarehouseEntry& w) {
    // Works from the end downwards so that no entry is overwritten before it has been copied.
    // Inserting at 1 with three entries moves 2 to 3, then 1 to 2, and then writes record index 1.
    for (int32_t i = temp_count; i > at; --i) {
        WarehouseEntry e;
        if (temp_read(i - 1, &e) || temp_write(i, e)) return;
    }
    // The count grows only after the new entry has been written.
    if (temp_write(at, w) == 0) ++temp_count;
}

// Searches from the front. The file is in ascending order, so the first higher warehouse marks the
// place to insert; if there is none, i equals the count and the entry goes to the end.
void temp_add(const WarehouseEntry& w) {
    int32_t i = 0;
    for (; i < temp_count; ++i) {
        WarehouseEntry e;
        if (temp_read(i, &e)) return;
        if (e.warehouse == w.warehouse) {
            e.quantity += w.quantity;
            e.value += w.value;
            e.cost += w.cost;
            temp_write(i, e);
            return;
        }
        if (e.warehouse > w.warehouse) break;
    }
    temp_insert(i, w);
}

// inv_items_warehouse_totals: adds into a table in ascending warehouse
// order. The item's table: its last entry takes everything beyond. The
// summary: a full table moves its highest entry to the front of the file.
void warehouse_totals(WarehouseTable* t, const WarehouseEntry& w, bool per_item_table) {
    // Finds the warehouse, or the place where it belongs. A warehouse already in the table is
    // added to even when the table is full.
    int i = 0;
    for (; i < t->count && t->e[i].warehouse < w.warehouse; ++i) {}
    if (i < t->count && t->e[i].warehouse == w.warehouse) {
        t->e[i].quantity += w.quantity;
        t->e[i].value += w.value;
        t->e[i].cost += w.cost;
        return;
    }
    if (t->count == t->size) {
        if (per_item_table) {
            // The last entry keeps its own warehouse number, while its sums grow by those of the
            // warehouses that found no room.
            WarehouseEntry& last = t->e[t->size - 1];
            last.quantity += w.quantity;
            last.value += w.value;
            last.cost += w.cost;
            return;
        }
        if (temp_slot < 0) return;
        // Higher than everything in memory, so it belongs to the file, which may already hold that
        // warehouse; temp_add looks for it there.
        if (i == t->count) {
            temp_add(w);
            return;
        }
        // The highest entry in memory is still lower than those in the file, so the front is its
        // place. With 2, 4 up to 200 in memory, a new 7 sends 200 to the file and takes its place
        // between 6 and 8.
        temp_insert(0, t->e[t->count - 1]);
        --t->count;
    }
    // The ranges overlap, hence memmove. After the step above, i is at most count, and there is
    // room for one entry more.
    std::memmove(&t->e[i + 1], &t->e[i], sizeof(WarehouseEntry) * static_cast<size_t>(t->count - i));
    t->e[i] = w;
    ++t->count;
}

// Must come before the first item, since print_warehouses adds to the summary. The file is created
// only when the summary is asked for.
void summary_begin() {
    summary.count = 0;
    summary.size = SUMMARY_ENTRIES;
    temp_count = 0;
    temp_slot = -1;
    if (!control.warehouses || opt.summary[0] != 'Y') return;
    char name[NEXT_TEXT_SIZE + 80];
    db_work_temp_name(name, sizeof name);
    // A file left behind by an earlier run must go before a new one is created under the same
    // name.
    db_delete_file(name);
    if (int rc = db_create_file(name, 1, &temp_slot)) {
        temp_error(rc);
        temp_slot = -1;
        return;
    }
    // A blank entry fills record 0, so that the real entries can start at record 1.
    const WarehouseEntry first{};
    if (int rc = db_write(&first, 0, sizeof first, temp_slot)) temp_error(rc);
}

void summary_print() {
    auto line = [](const WarehouseEntry& e) {
        out.summary_warehouse = e.warehouse;
        out.summary_quantity = e.quantity;
        out.summary_value = e.value;
        inv_report_line(&page, SEC_SUMMARY);
    };
    if (control.warehouses && opt.summary[0] == 'Y') {
        // Memory first, then the file: entries in the file have higher numbers than those in
        // memory, so together they print in ascending order.
        for (int i = 0; i < summary.count; ++i) line(summary.e[i]);
        for (int32_t i = 0; i < temp_count; ++i) {
            WarehouseEntry e;
            if (temp_read(i, &e)) break;
            line(e);
        }
    }
    if (temp_slot >= 0) {
        char name[NEXT_TEXT_SIZE + 80];
        // Closed before it is deleted, and the slot set back to -1 so that later code does not
        // take the file for open.
        db_close(temp_slot);
        temp_slot = -1;
        db_work_temp_name(name, sizeof name);
        db_delete_file(name);
    }
    summary.count = 0;
    temp_count = 0;
}

// ---- printing one item

bool in_warehouse_range(double w) { return w >= opt.whse_from && w <= opt.whse_to; }

// A warehouse line's value (the line in the detail buffer).
double line_value(const ItemValues& v, double quantity) {
    double value;
    // Under FIFO and LIFO a line gets its share of the item's value by quantity: with 10 on hand
    // worth 50, a line of 4 gets 20. With nothing on hand there is no share to take, and the last
    // cost is used.
    if (layered()) value = v.on_hand != 0 ? quantity / v.on_hand * v.value : quantity * v.last_cost;
    else {
        double average = 0;
        fld_get_data(IE_AVERAGE_COST, &average, items);
        value = quantity * average;
    }
    return value < 0 ? 0 : inv_round_cost(control, value);
}

// Takes the line from the detail buffer, so it must be called before another detail record is
// read.
WarehouseEntry line_entry(double value) {
    WarehouseEntry e{};
    int16_t w = 0;
    fld_get_data(IE_LINE_WAREHOUSE, &w, details);
    fld_get_data(IE_LINE_QUANTITY, &e.quantity, details);
    fld_get_data(IE_LINE_MINIMUM, &e.cost, details);
    e.warehouse = w;
    e.value = value;
    return e;
}

// Prints the warehouse lines when they are asked for and adds them to the summary either way, so
// the summary can be printed without the lines.
void print_warehouses(int32_t item, const ItemValues& v) {
    const bool show = opt.warehouses[0] == 'Y';
    int32_t line = 0;
    fld_get_data(IE_FIRST_WAREHOUSE, &line, items);
    if (line != 0) {
        for (int32_t steps = 0; steps < cap.details && inv_chain_read(details, line, item, cap.details); ++steps) {
            // The link is taken before the range test, because the continue below would otherwise
            // read the same line again until the step limit.
            fld_get_data(IE_NEXT, &line, details);
            int16_t w = 0;
            double q = 0;
            fld_get_data(IE_LINE_WAREHOUSE, &w, details);
            fld_get_data(IE_LINE_QUANTITY, &q, details);
            if (!in_warehouse_range(w)) continue;
            out.line_value = line_value(v, q);
            if (show) inv_report_line(&page, SEC_WAREHOUSE);
            warehouse_totals(&summary, line_entry(out.line_value), false);
        }
        return;
    }
    // Without lines of its own: its serials' lines, one line a warehouse.
    per_item.count = 0;
    // The lines of different serials for one warehouse are added together here before printing, so
    // nothing can be printed until the last serial has been read.
    per_item.size = ITEM_ENTRIES;
    int32_t serial = 0;
    fld_get_data(IE_FIRST_SERIAL, &serial, items);
    for (int32_t s = 0; s < cap.serials && inv_chain_read(serials, serial, item, cap.serials); ++s) {
        // serial moves on to the next link at once, but the warehouse lines below belong to this
        // one, so its number is kept.
        const int32_t this_serial = serial;
        fld_get_data(IE_NEXT, &serial, serials);
        int32_t wl = 0;
        fld_get_data(IE_FIRST_WAREHOUSE, &wl, serials);
        for (int32_t k = 0; k < cap.details && inv_chain_read(details, wl, this_serial, cap.details); ++k) {
            fld_get_data(IE_NEXT, &wl, details);
            int16_t w = 0;
            double q = 0;
            fld_get_data(IE_LINE_WAREHOUSE, &w, details);
            fld_get_data(IE_LINE_QUANTITY, &q, details);
            if (!in_warehouse_range(w)) continue;
            const WarehouseEntry e = line_entry(line_value(v, q));
            if (show) warehouse_totals(&per_item, e, true);
            warehouse_totals(&summary, e, false);
        }
    }
    if (!show || per_item.count == 0) return;
    // The section prints from the detail buffer, so the buffer is cleared and filled with the
    // sums. Nothing here writes it back to the file.
    fld_clear_group(INV_DATA, details);
    fld_put_data(IE_LINE_BIN, "Serial", details);
    for (int i = 0; i < per_item.count; ++i) {
        const WarehouseEntry& e = per_item.e[i];
        const int16_t w = static_cast<int16_t>(e.warehouse);
        fld_put_data(IE_LINE_WAREHOUSE, &w, details);
        fld_put_data(IE_LINE_QUANTITY, &e.quantity, details);
        fld_put_data(IE_LINE_MINIMUM, &e.cost, details);
        out.line_value = e.value;
        inv_report_line(&page, SEC_WAREHOUSE);
    }
}

// A null result marks a type that is not printed; print_references passes over it.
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
    int32_t line = 0;
    fld_get_data(IE_FIRST_REFERENCE, &line, items);
    // Set at the first reference that has a printable type, so an item with none gets no heading.
    bool heading_shown = false;   // before the first reference printed
    for (int32_t steps = 0; steps < cap.references && inv_chain_read(references, line, item, cap.references);
         ++steps) {
        // Read ahead of the type test for the same reason as in the warehouse chain: the continue
        // must not stop the walk from moving on.
        fld_get_data(IE_NEXT, &line, references);
        uint8_t type = 0;
        fld_get_data(IE_REFERENCE_TYPE, &type, references);
        const char* text = reference_type_text(type);
        if (!text) continue;
        text_sprintf(out.type, "%s", text);
        if (!heading_shown) {
            inv_report_line(&page, SEC_REFERENCES);
            heading_shown = true;
        }
        // When the page changes between references, the heading is repeated at the top of the new
        // one.
        if (inv_report_page_check(&page, SEC_REFERENCE)) rpt_print_section(SEC_REFERENCES, 0, 'N');
        rpt_print_section(SEC_REFERENCE, 0, 'N');
    }
}

void print_layers(int32_t item) {
    text_sprintf(out.method, control.cost_method == INV_COST_LIFO ? "LIFO" : "FIFO");
    int32_t line = 0;
    fld_get_data(IE_FIRST_LAYER, &line, items);
    // Returns before the heading, so an item without layers prints nothing here.
    if (line == 0) return;
    inv_report_line(&page, SEC_LAYERS);
    for (int32_t steps = 0; steps < cap.details && inv_chain_read(details, line, item, cap.details); ++steps) {
        fld_get_data(IE_NEXT, &line, details);
        if (inv_report_page_check(&page, SEC_LAYER)) rpt_print_section(SEC_LAYERS, 0, 'N');
        rpt_print_section(SEC_LAYER, 0, 'N');
    }
}

// inv_items_print_item: the item in the item buffer, its values in v.
void print_item(int32_t item, const ItemValues& v) {
    // Added before anything is printed, and regardless of the options, so the totals cover items
    // whose own lines are left out.
    add_totals(&subtotal, v);
    add_totals(&total, v);
    // Asks for room for the item and its history together, which keeps the two sections on one
    // page.
    inv_report_page_check(&page, SEC_ITEM, section_lines[SEC_ITEM] + section_lines[SEC_HISTORY]);
    // Puts the layered value into the average cost field of the buffer for the layout to print.
    // The code that follows works with v under these methods and does not read that field.
    if (layered()) fld_put_data(IE_AVERAGE_COST, &v.value, items);
    fld_get_data(IE_ITEM_NUMBER, out.number, items);
    fld_get_data(IE_GROUP, out.group, items);
    out.value = v.value;
    if (opt.totals_only[0] != 'Y') {
        rpt_print_section(SEC_ITEM, 0, 'N');
        // History records share the item's record number. Where no history is kept, or there is no
        // record in use, the buffer is cleared, or the previous item's history would be printed
        // again.
        if (shown_files.history && (!control.history || item > cap.history || db_get_in_use(item, history) != 0))
            fld_clear_group(INV_DATA, history);
        inv_report_line(&page, SEC_HISTORY);
    }
    // Also runs when only totals are printed: begin_run has then answered "N" for the lines, but
    // the summary still needs them.
    if (control.warehouses) print_warehouses(item, v);
    if (opt.references[0] == 'Y') print_references(item);
    if (opt.layers[0] == 'Y' && layered()) print_layers(item);
}

// ---- labels

struct LabelItem {
    // A row of labels prints side by side while the item buffer holds one item, so the row keeps
    // record numbers and each item is read again as it is printed.
    int32_t rec;
    char serial[IW_SERIAL_NUMBER + 1];
};
LabelItem row_items[RPT_MAX_REPEATS];
int row_count = 0;

// Reads a label's item with what its fields show: its codes, and the price
// of the discount level asked for.
bool read_label_item(const LabelItem& l) {
    int32_t n = l.rec;
    if (db_data_op(&n, items, 'G') != 0) return false;
    read_codes();
    // Cleared for each label, so a serial number does not carry over to the next item.
    out.serial_caption[0] = out.serial[0] = '\0';
    int32_t first_serial = 0;
    fld_get_data(IE_FIRST_SERIAL, &first_serial, items);
    // Shown only for receipts, and only when the item has serial records.
    if (receiving() && first_serial != 0) {
        text_sprintf(out.serial_caption, "Serial Number");
        text_sprintf(out.serial, "%s", l.serial);
    }
    // Level 0 keeps the item's own price. That price also stays when the chain has no line for the
    // level asked for.
    if (opt.level == 0) return true;
    int32_t line = 0;
    fld_get_data(IE_FIRST_DISCOUNT, &line, items);
    for (int32_t steps = 0; steps < cap.details && inv_chain_read(details, line, l.rec, cap.details); ++steps) {
        uint8_t level = 0;
        fld_get_data(IE_LINE_LEVEL, &level, details);
        if (level == opt.level) {
            double price = 0;
            fld_get_data(IE_LINE_PRICE, &price, details);
            // Replaces the price in the buffer, where the label's price field finds it; the file
            // is not written.
            fld_put_data(IE_PRICE, &price, items);
            break;
        }
        fld_get_data(IE_NEXT, &line, details);
    }
    return true;
}

// inv_items_print_labels: one row of the labels collected.
void print_label_row() {
    if (row_count == 0) return;
    const int lines = section_lines[SEC_HEADING];
    // A row of labels is not split across pages. The test for lines already printed avoids an
    // empty first page.
    if (rpt_state.lines > 0 && rpt_state.lines + lines > inv_usable_lines()) rpt_new_page();
    for (int row = 1; row <= lines; ++row)
        for (int k = 0; k < opt.across; ++k) {
            // A place without an item, or whose item cannot be read, is printed blank so that the
            // columns stay aligned.
            const bool filled = k < row_count && read_label_item(row_items[k]);
            rpt_print_section(SEC_HEADING, row, filled ? 'N' : 'Y');
        }
    row_count = 0;
}

// A row prints as soon as it is full; a last, partly filled row waits for report_totals.
// opt.across must not exceed RPT_MAX_REPEATS, the size of row_items.
void collect_labels(int32_t rec, const char* serial, int count) {
    for (int i = 0; i < count; ++i) {
        row_items[row_count].rec = rec;
        text_sprintf(row_items[row_count].serial, "%s", serial ? serial : "");
        if (++row_count >= opt.across) print_label_row();
    }
}

// The labels of an item: the labels text, or for "Q" the quantity given
// rounded to a whole number.
int label_count(double quantity) {
    const int n = labels_number(opt.labels);
    if (n > 0) return n;
    if (quantity <= 0) return 0;
    // Rounded and not cut off: 2.6 on hand gives 3 labels.
    return static_cast<int>(inv_round(quantity, 0));
}

// ---- a run

void begin_run() {
    // Runs after the layout is open, since it asks which files the layout uses and how long its
    // sections are.
    layout_files();
    subtotal = {};
    total = {};
    out = {};
    page = {0, SEC_HEADING, 0};
    row_count = 0;
    for (int s = 1; s <= SEC_SUMMARY; ++s) section_lines[s] = inv_section_lines(s);
    // Totals only overrules the detail options, so the printing code needs no further test for
    // them. The warehouse summary keeps its own answer.
    if (opt.totals_only[0] == 'Y') {
        text_sprintf(opt.warehouses, "N");
        text_sprintf(opt.layers, "N");
        text_sprintf(opt.references, "N");
    }
}

// inv_items_report_totals.
void report_totals() {
    if (labels_layout()) {
        print_label_row();
        return;
    }
    if (page.page > 0) {
        // The last group has no following item to end it, so its sub-total is forced here, ahead
        // of the report totals.
        subtotal_break(nullptr);
        show_totals(total, "   Totals for Report", "");
    }
    summary_print();
    subtotal = {};
    total = {};
}

void print_walk() {
    // Must come first: it chooses the index for the sort and sets the key length that
    // subtotal_setup needs.
    if (inv_select_index_keys(&opt.range, static_cast<int>(opt.sort), by_number, by_group, by_sequence) != 0) return;
    if (!labels_layout()) {
        bind_report();
        subtotal_setup(opt.range.key_length);
    } else {
        bind_labels();
    }
    rpt_begin();
    begin_run();
    summary_begin();
    int32_t rec;
    // Each step leaves the item in the item buffer and its index key in opt.range.key; a result of
    // 0 or below ends the walk.
    while ((rec = inv_walk_item(&opt.range)) > 0) {
        if (!labels_layout()) subtotal_break(opt.range.key);
        ItemValues v;
        read_values(rec, &v);
        read_codes();
        // With "Q" as the labels text, an item without stock gives a count of 0 and so no label.
        if (labels_layout()) collect_labels(rec, nullptr, label_count(v.on_hand));
        else print_item(rec, v);
    }
    report_totals();
}

// ---- the work file of Items Received

struct RunHeader {
    uint8_t b[HEADER_SIZE];
};

// The answer's one character is stored as a 16-bit number; get_answer reads it back and takes "N"
// for a character that cannot be printed.
void put_answer(uint8_t* at, const char* answer) {
    const int16_t v = static_cast<uint8_t>(answer[0]);
    std::memcpy(at, &v, sizeof v);
}
void get_answer(const uint8_t* at, char* answer) {
    int16_t v = 0;
    std::memcpy(&v, at, sizeof v);
    answer[0] = v >= ' ' && v < 127 ? static_cast<char>(v) : 'N';
    answer[1] = '\0';
}

// Offsets and sizes must match restore_header exactly. The item and date ranges are not stored,
// because the receipts were already selected by them.
RunHeader make_header(int32_t count) {
    RunHeader h{};
    std::memcpy(h.b + 0, &count, 4);
    std::memcpy(h.b + 4, &opt.sort, 8);
    const int16_t choice = static_cast<int16_t>(opt.choice), across = static_cast<int16_t>(opt.across),
                  length = static_cast<int16_t>(opt.subtotal_length);
    std::memcpy(h.b + 12, &choice, 2);
    put_answer(h.b + 14, opt.warehouses);
    put_answer(h.b + 16, opt.layers);
    put_answer(h.b + 18, opt.totals_only);
    put_answer(h.b + 20, opt.references);
    std::memcpy(h.b + 22, &opt.whse_from, 8);
    std::memcpy(h.b + 30, &opt.whse_to, 8);
    // Six bytes without a terminator; restore_header adds it.
    std::memcpy(h.b + 38, opt.labels, 6);
    std::memcpy(h.b + 44, &opt.level, 8);
    std::memcpy(h.b + 52, &across, 2);
    // take_work_file compares this byte with the running program to tell whether the file is its
    // own.
    h.b[54] = prog_ctx.program;
    h.b[55] = static_cast<uint8_t>(rpt_state.layout);
    // The settings of the run that collected the receipts travel with them, so the print after the
    // sort uses the same ones.
    h.b[56] = control.warehouses;
    h.b[57] = control.cost_method;
    h.b[58] = control.history;
    std::memcpy(h.b + 60, &length, 2);
    put_answer(h.b + 62, opt.summary);
    return h;
}

void restore_header(const RunHeader& h) {
    std::memcpy(&opt.sort, h.b + 4, 8);
    int16_t choice = 0, across = 0, length = 0;
    std::memcpy(&choice, h.b + 12, 2);
    opt.choice = choice;
    get_answer(h.b + 14, opt.warehouses);
    get_answer(h.b + 16, opt.layers);
    get_answer(h.b + 18, opt.totals_only);
    get_answer(h.b + 20, opt.references);
    std::memcpy(&opt.whse_from, h.b + 22, 8);
    std::memcpy(&opt.whse_to, h.b + 30, 8);
    std::memcpy(opt.labels, h.b + 38, 6);
    opt.labels[6] = '\0';
    std::memcpy(&opt.level, h.b + 44, 8);
    std::memcpy(&across, h.b + 52, 2);
    opt.across = across;
    // Must be in place before received_print opens the layout, as the operator is not asked to
    // choose one again.
    rpt_state.layout = h.b[55];
    control.warehouses = h.b[56];
    control.cost_method = h.b[57];
    control.history = h.b[58];
    std::memcpy(&length, h.b + 60, 2);
    opt.subtotal_length = length;
    get_answer(h.b + 62, opt.summary);
}

void work_delete(int* slot) {
    if (*slot >= 0) db_close(*slot);
    *slot = -1;
    db_work_delete();
}

struct ReceiptRecord {
    // Item number at byte 0, serial number at 22, group at 44, item record at 60, quantity at 64.
    // The number comes first because the sort and the grouping both rely on it.
    uint8_t b[RECORD_SIZE];
    const char* number() const { return reinterpret_cast<const char*>(b); }
    const char* serial() const { return reinterpret_cast<const char*>(b + 22); }
    int32_t item() const {
        int32_t v;
        std::memcpy(&v, b + 60, 4);
        return v;
    }
    double quantity() const {
        double v;
        std::memcpy(&v, b + 64, 8);
        return v;
    }
};

// The item record named by an audit record or a receipt: read when it is in
// use and holds that item number.
bool read_named_item(int32_t rec, const char* number) {
    if (rec < 1 || rec > cap.items || db_get_in_use(rec, items) != 0) return false;
    char stored[IW_ITEM_NUMBER + 1] = {}, want[IW_ITEM_NUMBER + 1];
    fld_get_data(IE_ITEM_NUMBER, stored, items);
    // Padded with blanks to the full width, so the two can be compared byte by byte. A record
    // since reused for another item is rejected by this.
    text_sprintf(want, "%-21.21s", number);
    return std::memcmp(stored, want, IW_ITEM_NUMBER) == 0;
}

// inv_items_received_build: the receipts of the date range, one work record
// each, handed to the sort with this program as its next.
void received_build() {
    // The file starts with an empty header; the real one is written once the count is known. Until
    // then the program byte is zero.
    RunHeader h{};
    int slot = -1;
    if (db_work_create(h.b, HEADER_SIZE, &slot) != 0) return;
    DataFileHeader ah{};
    int32_t count = 0;
    int rc = db_read_header(&ah, audit);
    for (int32_t r = 1; rc == 0 && r <= ah.highest; ++r) {
        if (db_get_in_use(r, audit) != 0) continue;
        uint8_t type = 0;
        int32_t day = 0, rec = 0;
        char number[IW_ITEM_NUMBER + 1] = {};
        fld_get_data(IE_AUDIT_TYPE, &type, audit);
        fld_get_data(IE_AUDIT_DATE, &day, audit);
        fld_get_data(IE_AUDIT_ITEM, &rec, audit);
        fld_get_data(IE_ITEM_NUMBER, number, audit);
        // Both dates of the range are included.
        if (type != INV_AUDIT_RECEIVED || day < opt.date_from || day > opt.date_to) continue;
        // The receipt's item must still exist under its number, and it is the item record now in
        // the buffer that is tested against the range.
        if (!read_named_item(rec, number) || !inv_in_item_range(&opt.range)) continue;
        ReceiptRecord w{};
        char serial[IW_SERIAL_NUMBER + 1] = {}, group[IW_GROUP + 1] = {};
        double quantity = 0;
        fld_get_data(IE_SERIAL_NUMBER, serial, audit);
        fld_get_data(IE_AUDIT_QUANTITY, &quantity, audit);
        fld_get_data(IE_GROUP, group, items);
        std::memcpy(w.b, number, IW_ITEM_NUMBER);
        std::memcpy(w.b + 22, serial, IW_SERIAL_NUMBER);
        std::memcpy(w.b + 44, group, IW_GROUP);
        std::memcpy(w.b + 60, &rec, 4);
        std::memcpy(w.b + 64, &quantity, 8);
        // Records start at 1, after the header, and the count grows only when the write succeeds;
        // a failure ends the loop through rc.
        rc = db_write(w.b, count + 1, RECORD_SIZE, slot);
        if (rc == 0) ++count;
    }
    if (rc == 0) {
        h = make_header(count);
        rc = db_write(h.b, 0, HEADER_SIZE, slot);
    }
    if (rc != 0) {
        db_work_error(3, rc);
        work_delete(&slot);
        return;
    }
    // Closed before the sort is given the file by name.
    db_close(slot);
    SortJob job{};
    db_work_name(job.path, sizeof job.path);
    text_sprintf(job.next, "P%s%d", prog_ctx.module, 14);
    job.first = 1;
    // One past the last record: five receipts occupy records 1 to 5, and end is 6.
    job.end = count + 1;
    job.reclen = RECORD_SIZE;
    job.keyoff = 0;
    // The whole record is the key, beginning with item number and serial number. received_print
    // depends on this to find the receipts of one item, or of one serial, next to each other.
    job.keylen = RECORD_SIZE;
    const SortJob* jobs[] = {&job, nullptr};
    sort_submit(jobs);   // returns only when it failed (shown)
    db_work_delete();
}

// The print after the sort: 0, or 1 when the labels' alignment was abandoned.
int received_print(int slot, int32_t count) {
    // The exits below go through this, so the work file is closed and deleted whether the report
    // was printed or given up.
    auto end = [&](int result) {
        work_delete(&slot);
        return result;
    };
    scr_reset(0);
    form_draw(1);
    if (rpt_open() != 0) return end(0);
    for (;;) {
        if (rpt_choose_destination() == E_BACK) {
            rpt_close_layout();
            return end(0);
        }
        if (!labels_layout()) break;
        int16_t lines = static_cast<int16_t>(inv_section_lines(SEC_HEADING));
        const int test = rpt_alignment_test(SEC_HEADING, opt.across, lines);
        if (test == E_BACK) {
            rpt_close();
            rpt_close_layout();
            return end(1);
        }
        break;
    }
    if (!labels_layout()) {
        bind_report();
        // The receipts come in item-number order: sub-totals by item number.
        opt.sort = 1;
        subtotal_setup(INV_KEY_BY_NUMBER);
    } else {
        bind_labels();
    }
    rpt_begin();
    begin_run();
    // Set after begin_run, which has just cleared out.
    if (!labels_layout()) text_sprintf(out.received_caption, "Qty Received");
    summary_begin();
    ReceiptRecord group{}, r{};
    double quantity = 0;
    bool have = false;
    // Prints the group collected so far as one item. Nothing happens before the first receipt, or
    // when the item's record no longer holds that number.
    auto flush = [&] {
        if (!have || !read_named_item(group.item(), group.number())) return;
        // There is no index walk here, so a key is made from the item number for subtotal_break,
        // with zeros after it.
        uint8_t key[INV_RANGE_KEY_MAX] = {};
        std::memcpy(key, group.number(), IW_ITEM_NUMBER);
        if (!labels_layout()) subtotal_break(key);
        ItemValues v;
        read_values(group.item(), &v);
        read_codes();
        if (labels_layout()) {
            collect_labels(group.item(), group.serial(), label_count(quantity));
        } else {
            out.received = quantity;
            print_item(group.item(), v);
        }
    };
    for (int32_t i = 1; i <= count; ++i) {
        if (db_read(r.b, i, RECORD_SIZE, slot) != 0) break;
        // A list brings together the receipts of one item number; labels also separate them by
        // serial number, because each label shows its own.
        const bool same = have && std::memcmp(r.b, group.b, IW_ITEM_NUMBER) == 0 &&
                          (!labels_layout() || std::memcmp(r.b + 22, group.b + 22, IW_SERIAL_NUMBER) == 0);
        if (!same) {
            flush();
            group = r;
            quantity = 0;
            have = true;
        }
        const double q = r.quantity();
        // Receipts of zero or less are left out and not subtracted: 5, -2 and 3 give 8.
        if (q > 0) quantity += q;
    }
    // The last group has no following receipt to end it.
    flush();
    report_totals();
    rpt_finish();
    rpt_close();
    rpt_close_layout();
    return end(0);
}

// The work file of this station when it is this program's: its header and
// the records it counts must be there; anything else is deleted.
bool take_work_file(int* slot, int32_t* count, RunHeader* h) {
    char name[NEXT_TEXT_SIZE + 80];
    *slot = -1;
    if (db_work_name(name, sizeof name) != 0 || db_open(name, 1, slot) != 0) {
        *slot = -1;
        return false;
    }
    uint8_t last[RECORD_SIZE];
    bool ok = db_read(h->b, 0, HEADER_SIZE, *slot) == 0 && h->b[54] == prog_ctx.program;
    if (ok) std::memcpy(count, h->b, 4);
    // Reading the last record counted shows that the file reaches as far as its header says. A
    // count of 0 is accepted.
    if (ok) ok = *count >= 0 && (*count == 0 || db_read(last, *count, RECORD_SIZE, *slot) == 0);
    if (!ok) work_delete(slot);
    return ok;
}

// ---- the options of a run

// inv_items_report: one run of a menu choice. With resume the layout is the
// one restored and the options start at the dates.
void items_report(int choice, bool resume) {
    // Set before anything else, because the conditions of the option screens depend on it.
    opt.choice = choice;
    ItemControlRecord now;
    // Read again for each run, so a change to the sub-total length counts without starting the
    // program again.
    if (inv_control_read(items, &now) == 0) control.subtotal_key_length = now.subtotal_key_length;
    opt.subtotal_length = control.subtotal_key_length;
    ListProgram options{};
    options.screens = option_screens;
    options.screen_count = OPTION_SCREENS;
    bool first_pass = true;
    for (;;) {
        if (!(resume && first_pass)) {
            if (rpt_choose_layout(-1) == E_BACK) {
                clear_option_screens();
                return;
            }
        }
        if (rpt_open() != 0) return;
        int usable = 0, printed = 0, lines = 0, across = 0;
        rpt_page_status(SEC_HEADING, &usable, &printed, &lines, &across);
        opt.across = across;
        // Comes after opt.across is known, as the number of labels offered depends on it. A
        // resumed run keeps the restored options on its first pass.
        if (!(resume && first_pass)) defaults();
        const int label_screen = receiving() ? S_RECEIVED_LABELS : S_LABELS;
        if (labels_layout()) inv_list_show(label_screen);
        else scr_reset(S_LABELS);
        inv_list_show(S_RANGES);
        if (printing()) inv_list_show(S_SORT);
        if (receiving()) inv_list_show(S_DATES);
        ListProgram part = options;
        if (resume && first_pass) {
            // Starts at the dates: of the ten rows, the last six remain.
            part.screens = option_screens + DATES_SCREEN_INDEX;
            part.screen_count = OPTION_SCREENS - DATES_SCREEN_INDEX;
        }
        first_pass = false;
        bool from_last = false;
        for (;;) {
            // Going back from the options closes the layout and returns to the choice of layout,
            // with fresh defaults.
            if (inv_list_options(part, from_last) == E_BACK) {
                rpt_close_layout();
                break;
            }
            if (receiving()) {
                received_build();   // leaves for the sort; back here only when that failed
                rpt_close_layout();
                return;
            }
            if (rpt_choose_destination() == E_BACK) {
                // Going back from the destination or the alignment test returns to the last option
                // screen with the answers kept.
                from_last = true;
                continue;
            }
            if (labels_layout()) {
                const int test = rpt_alignment_test(SEC_HEADING, opt.across, lines);
                if (test == E_BACK) {
                    from_last = true;
                    continue;
                }
            }
            print_walk();
            rpt_finish();
            rpt_close();
            clear_option_screens();
            rpt_close_layout();
            return;
        }
    }
}

void draw_menu_screens() {
    if (control.warehouses) {
        inv_list_show(S_WAREHOUSES);
        inv_list_show(S_WAREHOUSE_RANGE);
    }
    if (layered()) {
        text_sprintf(opt.method, control.cost_method == INV_COST_LIFO ? "LIFO" : "FIFO");
        text_sprintf(opt.layers, "N");
        inv_list_show(S_LAYERS);
    }
}

// The control record and the capacities depend on the open slots, so they are read last.
void open_files() {
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    inv_control_read(items, &control);
    cap.items = inv_capacity(items);
    cap.history = inv_capacity(history);
    cap.details = inv_capacity(details);
    cap.references = inv_capacity(references);
    cap.serials = inv_capacity(serials);
    cap.categories = inv_code_capacity(categories);
    cap.conversions = inv_code_capacity(conversions);
}

}  // namespace

// Prints the list to a file without asking anything: layout and sort come from the caller, and the
// other options keep their defaults. Returns the error of opening the layout, or 0.
int ksin14_print_file(const char* path, int layout, int sort) {
    open_files();
    opt.choice = CHOICE_PRINT;
    opt.across = 0;
    defaults();
    // Set after defaults, which would put the sort back to 1.
    opt.sort = sort;
    opt.subtotal_length = control.subtotal_key_length;
    rpt_state.layout = static_cast<int16_t>(layout);
    if (int rc = rpt_open()) return rc;
    rpt_state.dest = 'F';
    text_sprintf(rpt_state.file_name, "%s", path);
    print_walk();
    rpt_finish();
    rpt_close();
    rpt_close_layout();
    db_close_files(files);
    return 0;
}

int ksin14_main() {
    inv_program_start("03.01", "Inventory Items", 14);
    open_files();
    bind_screens();
    defaults();

    int slot = -1;
    int32_t count = 0;
    RunHeader h{};
    // A work file of this program means the sort has just started it again, so the receipts are
    // printed before the menu appears.
    if (take_work_file(&slot, &count, &h)) {
        // restore_header changes parts of control; the current settings are put back before the
        // menu is used.
        const ItemControlRecord kept = control;
        restore_header(h);
        const int result = received_print(slot, count);
        control = kept;
        // The operator left the alignment test, so Items Received starts again at its dates with
        // the layout and label answers still in place.
        if (result == 1) {
            scr_reset(0);
            form_draw(1);
            items_report(CHOICE_RECEIVED, true);
        }
    }
    scr_reset(0);
    form_draw(1);
    const char* menu[] = {"", "Print", "Items Received"};
    // The loop has no exit of its own; leaving the program is left to menu_select.
    for (;;) {
        draw_menu_screens();
        const int n = menu_select(menu, 2, MENU_QUIT_TO_MODULE);
        if (n == CHOICE_PRINT || n == CHOICE_RECEIVED) items_report(n, false);
        scr_reset(0);
        form_redraw_screen();
    }
}
