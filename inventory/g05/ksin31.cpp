// KSIN31 "Audit Trail": Print collects the audit records of the chosen
// types, dates, items and warehouses into the station's work file and hands
// it to the sort; started again by the sort, the program finds the file and
// lists the records in item, date and entry order with their values and two
// sets of totals. Clear deletes the audit records of such a selection while
// this station holds the audit file alone.
#include <cstring>

#include "inventory/g05/ksin31.h"
#include "inventory/g05/sorted.h"
#include "inventory/model/reports.h"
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
#include "runtime/report/report.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

enum : int { S_LAYOUT_LIST = 2, S_LAYOUT = 3, S_OPTIONS = 4, S_WAREHOUSES = 5, S_CLEARING = 6 };
enum : int { SEC_HEADING = 1, SEC_LINE = 2, SEC_TOTALS = 3 };
enum : int { W_SWITCH = 1 };

constexpr int PROGRAM = 31;
constexpr int HEADER_SIZE = 16;
constexpr int RECORD_SIZE = 32;   // AuditWorkRecord
constexpr int HEADER_PROGRAM = 15;   // the header's byte that marks the file as this program's
// Day numbers of the default "to" dates: 12.31.99 (2099) for Print, 12/31/99
// (1999) for Clear.
constexpr double PRINT_TO_DAY = 73049, CLEAR_TO_DAY = 36525;

int items = -1, audit = -1;
FileRequest files[] = {
    {INV_FILE_ITEMS, 1, 0, &items},
    {INV_FILE_AUDIT, 1, 0, &audit},
    {0, 0, 0, nullptr},
};
// Clear holds the audit file alone.
FileRequest clear_files[] = {
    {INV_FILE_ITEMS, 1, 0, &items},
    {INV_FILE_AUDIT, 0, 1, &audit},
    {0, 0, 0, nullptr},
};

ItemControlRecord control;

// ---- options

struct Options {
    double date_from, date_to;
    char answer[6][2];   // types 1 to 5: "Y" listed
    char item_from[IW_ITEM_NUMBER + 1], item_to[IW_ITEM_NUMBER + 1];
    double whse_from, whse_to;
} opt;

void defaults(double date_to) {
    opt.date_from = 0;
    opt.date_to = date_to;
    for (int t = 1; t <= 5; ++t) text_sprintf(opt.answer[t], "Y");
    std::memset(opt.item_from, 0, sizeof opt.item_from);
    text_sprintf(opt.item_to, "%21r", 'z');
    opt.whse_from = 0;
    opt.whse_to = 32767;
}

void bind_screens() {
    form_bind('S', S_OPTIONS, 1, &opt.date_from);
    form_bind('S', S_OPTIONS, 2, &opt.date_to);
    form_bind('S', S_OPTIONS, 3, opt.answer[INV_AUDIT_CHANGED]);
    form_bind('S', S_OPTIONS, 4, opt.answer[INV_AUDIT_SOLD]);
    form_bind('S', S_OPTIONS, 5, opt.answer[INV_AUDIT_DELETED]);
    form_bind('S', S_OPTIONS, 6, opt.item_from);
    form_bind('S', S_OPTIONS, 7, opt.item_to);
    form_bind('S', S_OPTIONS, 8, opt.answer[INV_AUDIT_RECEIVED]);
    form_bind('S', S_OPTIONS, 9, opt.answer[INV_AUDIT_ADJUSTMENT]);
    form_bind('S', S_WAREHOUSES, 1, &opt.whse_from);
    form_bind('S', S_WAREHOUSES, 2, &opt.whse_to);
}

bool warehouses_on() { return control.warehouses != 0; }

const ListScreen option_screens[] = {
    {S_OPTIONS, nullptr, nullptr, nullptr},
    {S_WAREHOUSES, warehouses_on, nullptr, nullptr},
};

ListProgram options_frame() {
    ListProgram p{};
    p.screens = option_screens;
    p.screen_count = warehouses_on() ? 2 : 1;
    return p;
}

void show_options() {
    inv_list_show(S_OPTIONS);
    if (warehouses_on()) inv_list_show(S_WAREHOUSES);
}

void blank_screens() {
    form_blank_fields(S_LAYOUT, 0);
    for (int r = 0; r < 20; ++r) form_blank_fields(S_LAYOUT_LIST, r);
    form_blank_fields(S_OPTIONS, 0);
    if (warehouses_on()) form_blank_fields(S_WAREHOUSES, 0);
}

// Whether the audit record in the buffer passes the options: a type of 1
// to 5 answered other than "Y" is left out (any other type passes), the
// date and item number lie in their ranges, and with warehouses on the
// warehouse too.
bool selected() {
    uint8_t type = 0;
    int32_t day = 0;
    int16_t warehouse = 0;
    fld_get_data(IE_AUDIT_TYPE, &type, audit);
    fld_get_data(IE_AUDIT_DATE, &day, audit);
    fld_get_data(IE_WAREHOUSE, &warehouse, audit);
    if (type >= 1 && type <= 5 && opt.answer[type][0] != 'Y') return false;
    if (day < opt.date_from || day > opt.date_to) return false;
    if (!inv_text_in_range(audit, IE_ITEM_NUMBER, IW_ITEM_NUMBER, opt.item_from, opt.item_to)) return false;
    return !warehouses_on() || (warehouse >= opt.whse_from && warehouse <= opt.whse_to);
}

// The records in use of the audit file: its highest, held to its capacity.
int32_t audit_highest() {
    DataFileHeader h{};
    if (db_read_header(&h, audit) != 0) return 0;
    return h.highest < h.capacity ? h.highest : h.capacity;
}

// ---- the work file

struct WorkRecord {
    uint8_t b[RECORD_SIZE];
    int32_t day() const { return static_cast<int32_t>(be_get32(b + 24)); }
    int32_t audit_rec() const { return static_cast<int32_t>(be_get32(b + 28)); }
};

// inv_audit_trail_build: one work record for each audit record selected,
// the work file handed to the sort (which starts this program again). 0 or
// an error: the work file's, or the sort job's when it could not be stored.
int build() {
    const int32_t highest = audit_highest();
    uint8_t header[HEADER_SIZE] = {};
    int slot = -1;
    if (int rc = db_work_create(header, HEADER_SIZE, &slot)) return rc;
    int32_t count = 0;
    // The audit file is read a block at a time.
    DbScan scan{};
    int rc = db_scan_begin(&scan, audit, highest), read_error = 0;
    for (int32_t r = 0; rc == 0;) {
        r = db_scan_next(&scan);
        if (r <= 0) {
            read_error = -r;   // ends the build (shown)
            break;
        }
        if (!selected()) continue;
        WorkRecord w{};
        char number[IW_ITEM_NUMBER + 1] = {};
        int32_t day = 0;
        fld_get_data(IE_ITEM_NUMBER, number, audit);
        fld_get_data(IE_AUDIT_DATE, &day, audit);
        std::memcpy(w.b, number, IW_ITEM_NUMBER);
        be_put32(w.b + 24, static_cast<uint32_t>(day));
        be_put32(w.b + 28, static_cast<uint32_t>(r));
        rc = db_write(w.b, count + 1, RECORD_SIZE, slot);
        if (rc == 0) ++count;
    }
    db_scan_end(&scan);
    if (rc == 0 && read_error) {
        inv_work_drop(&slot);
        return read_error;
    }
    if (rc == 0) {
        std::memcpy(header, &count, 4);
        header[4] = static_cast<uint8_t>(rpt_state.layout);
        for (int t = 1; t <= 5; ++t) std::memcpy(header + 5 + 2 * (t - 1), opt.answer[t], 2);
        header[HEADER_PROGRAM] = PROGRAM;
        rc = db_write(header, 0, HEADER_SIZE, slot);
    }
    if (rc != 0) {
        db_work_error(3, rc);
        inv_work_drop(&slot);
        return rc;
    }
    return sorted_submit(&slot, count, RECORD_SIZE);
}

// The work file of this station when it is this program's (its header
// marked, its size that of the records it counts): open, with its count.
// Any other file is deleted unread.
bool take_work_file(int* slot, int32_t* count, uint8_t* header) {
    *slot = sorted_open();
    if (*slot < 0) return false;
    bool ok = db_read(header, 0, HEADER_SIZE, *slot) == 0 && header[HEADER_PROGRAM] == PROGRAM;
    if (ok) std::memcpy(count, header, 4);
    ok = ok && *count > 0 && inv_work_holds(*slot, *count, RECORD_SIZE);
    if (!ok) inv_work_drop(slot);
    return ok;
}

// ---- the listing

const char* const type_texts[] = {"N/A", "Changed", "Sold", "Deleted", "Received", "Adjustment"};

struct Printed {
    double value, ext_price;
    char type[11];
    double sales_qty, sales_value, sales_ext, all_qty, all_value, all_ext;
} out;

ReportHeading heading;
ReportPage page{0, SEC_HEADING, 0};

void bind_report() {
    inv_bind_heading(&heading, &page, 3, 4, 1, 2);
    inv_report_bind(SEC_LINE, 1, &out.value);
    inv_report_bind(SEC_LINE, 2, &out.ext_price);
    inv_report_bind(SEC_LINE, 3, out.type);
    inv_report_bind(SEC_TOTALS, 1, &out.sales_qty);
    inv_report_bind(SEC_TOTALS, 2, &out.sales_value);
    inv_report_bind(SEC_TOTALS, 3, &out.sales_ext);
    inv_report_bind(SEC_TOTALS, 4, &out.all_qty);
    inv_report_bind(SEC_TOTALS, 5, &out.all_value);
    inv_report_bind(SEC_TOTALS, 6, &out.all_ext);
}

// The audit record a work record names, read when its number lies in 1 to
// the capacity, it is in use and it still holds the item number and date
// the work record kept.
bool read_named_audit(const WorkRecord& w, int32_t capacity) {
    const int32_t r = w.audit_rec();
    if (r < 1 || r > capacity || db_get_in_use(r, audit) != 0) return false;
    char number[IW_ITEM_NUMBER + 1] = {};
    int32_t day = 0;
    fld_get_data(IE_ITEM_NUMBER, number, audit);
    fld_get_data(IE_AUDIT_DATE, &day, audit);
    return std::memcmp(number, w.b, IW_ITEM_NUMBER) == 0 && day == w.day();
}

// The item of the audit record in the item buffer; an item deleted since,
// or whose record now holds another item, as a cleared record described
// "*** DELETED ***".
void read_audit_item(int32_t capacity) {
    int32_t rec = 0;
    char number[IW_ITEM_NUMBER + 1] = {}, stored[IW_ITEM_NUMBER + 1] = {};
    fld_get_data(IE_AUDIT_ITEM, &rec, audit);
    fld_get_data(IE_ITEM_NUMBER, number, audit);
    if (rec >= 1 && rec <= capacity && db_get_in_use(rec, items) == 0) {
        fld_get_data(IE_ITEM_NUMBER, stored, items);
        if (std::memcmp(stored, number, IW_ITEM_NUMBER) == 0) return;
    }
    fld_clear_group(INV_DATA, items);
    fld_put_data(IE_DESCRIPTION, "*** DELETED ***", items);
}

// One audit record's line, its amounts added to the totals.
void print_line() {
    uint8_t type = 0, source = 0;
    double quantity = 0, value = 0, price = 0;
    fld_get_data(IE_AUDIT_TYPE, &type, audit);
    fld_get_data(IE_AUDIT_SOURCE, &source, audit);
    fld_get_data(IE_AUDIT_QUANTITY, &quantity, audit);
    fld_get_data(IE_LAST_COST, &value, audit);
    fld_get_data(IE_PRICE, &price, audit);
    // The value takes the sign of the quantity.
    const double magnitude = value < 0 ? -value : value;
    out.value = inv_round_cost(control, quantity < 0 ? -magnitude : magnitude);
    out.ext_price = inv_round(quantity * price, 2);
    if (source == 'P' && type == INV_AUDIT_SOLD) {
        out.sales_qty = inv_round_quantity(control, out.sales_qty + quantity);
        out.sales_value = inv_round_cost(control, out.sales_value + out.value);
        out.sales_ext = inv_round(out.sales_ext + out.ext_price, 2);
    }
    out.all_qty = inv_round_quantity(control, out.all_qty + quantity);
    out.all_value = inv_round_cost(control, out.all_value + out.value);
    out.all_ext = inv_round(out.all_ext + out.ext_price, 2);
    text_sprintf(out.type, "%s", type <= 5 ? type_texts[type] : type_texts[0]);
    inv_report_line(&page, SEC_LINE);
}

// The records of the sorted work file listed (the report has its
// destination), then the totals.
void list_records(int slot, int32_t count, const uint8_t*) {
    out = {};
    page = {0, SEC_HEADING, 0};
    bind_report();
    rpt_begin();
    inv_report_page_check(&page, SEC_HEADING);
    const int32_t audit_capacity = inv_capacity(audit), item_capacity = inv_capacity(items);
    WorkRecord w{};
    for (int32_t n = 1; n <= count; ++n) {
        if (db_read(w.b, n, RECORD_SIZE, slot) != 0) break;   // the listing ends with its totals
        if (!read_named_audit(w, audit_capacity)) continue;
        read_audit_item(item_capacity);
        print_line();
    }
    inv_report_line(&page, SEC_TOTALS);
    rpt_finish();
    rpt_close();
    rpt_close_layout();
}

// ---- the menu choices

// inv_audit_trail_options: layout, options, then the build (which leaves
// for the sort).
void print_choice() {
    defaults(PRINT_TO_DAY);
    const ListProgram frame = options_frame();
    for (;;) {
        if (rpt_choose_layout(-1) == E_BACK) break;
        show_options();
        if (inv_list_options(frame, false) == E_BACK) continue;
        build();   // back here only when the sort job could not be stored
        break;
    }
    blank_screens();
}

// Deletes every audit record the options select (the file held alone).
void delete_selected() {
    const int32_t highest = audit_highest();
    for (int32_t r = 1; r <= highest; ++r) {
        if (db_get_in_use(r, audit) != 0 || !selected()) continue;
        int32_t n = r;
        if (db_data_op(&n, audit, 'D') != 0) break;
    }
}

// inv_audit_trail_clear.
void clear_choice() {
    if (acc_check(prog_ctx.module, prog_ctx.company, ACC_CLEAR) != 0) return;   // refused: no further word
    defaults(CLEAR_TO_DAY);
    scr_reset(S_LAYOUT);
    show_options();
    const ListProgram frame = options_frame();
    bool from_last = false;
    for (;;) {
        if (inv_list_options(frame, from_last) == E_BACK) {
            blank_screens();
            return;
        }
        if (msg_ask_sure()) break;
        from_last = true;
    }
    form_draw(S_CLEARING);
    db_close_files(files);
    // Another station with the audit file open: the failure is shown and the
    // program left for the module menu.
    db_open_files(prog_ctx.module, prog_ctx.company, clear_files);
    delete_selected();
    db_close_files(clear_files);
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    scr_reset(S_CLEARING);
    blank_screens();
}

void open_files() {
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    inv_control_read(items, &control);
}

}  // namespace

int ksin31_build_all(int layout) {
    open_files();
    defaults(PRINT_TO_DAY);
    rpt_state.layout = static_cast<int16_t>(layout);
    const int rc = build();   // returns only when it failed
    db_close_files(files);
    return rc;
}

int ksin31_print_file(const char* path) {
    open_files();
    int slot = -1;
    int32_t count = 0;
    uint8_t header[HEADER_SIZE] = {};
    int rc = E_NOT_FOUND;
    if (take_work_file(&slot, &count, header)) {
        rpt_state.layout = header[4];
        rc = rpt_open();
        if (rc == 0) {
            rpt_state.dest = 'F';
            text_sprintf(rpt_state.file_name, "%s", path);
            list_records(slot, count, header);
        }
        inv_work_drop(&slot);
    }
    db_close_files(files);
    return rc;
}

int ksin31_main() {
    inv_program_start("03.01", "Audit Trail", PROGRAM);
    open_files();
    bind_screens();
    defaults(PRINT_TO_DAY);

    int slot = -1;
    int32_t count = 0;
    uint8_t header[HEADER_SIZE] = {};
    // inv_audit_trail_print: the sorted work file listed, then deleted.
    if (take_work_file(&slot, &count, header)) sorted_print(slot, count, header, header[4], list_records, blank_screens);
    scr_reset(0);
    form_draw(1);
    if (warehouses_on()) form_draw(S_WAREHOUSES);
    const bool on = control.audit != 0;
    if (!on) inv_feature_check(control, IE_AUDIT_ON, W_SWITCH);
    const char* menu[] = {"", "Print", "Clear"};
    for (;;) {
        const int n = menu_select(menu, 2, MENU_QUIT_TO_MODULE);
        if (on && n == 1) print_choice();
        if (on && n == 2) clear_choice();
        scr_reset(0);
        form_redraw_screen();
    }
}
