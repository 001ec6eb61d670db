// KSIN32 "Sales Analysis": items with their period and year sales, cost of
// sales and fourth total and the profit measures derived from them,
// optionally with the twelve months of the item history, with sub-totals on
// a key prefix and a grand total. Printed in the order of an item index, or
// ranked by one measure: each item then gets a work record whose bytes order
// it by that measure, the station's work file goes to the sort, and the
// program, started again by the sort, prints in ascending or descending rank.
#include <cstring>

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

enum : int { S_ORDER = 4, S_INCLUDE = 5, S_ONLY = 6, S_HISTORY = 7, S_RANK = 8 };
enum : int { SEC_HEADING = 1, SEC_ITEM = 2, SEC_HISTORY = 3, SEC_SUBTOTAL = 4, SEC_TOTAL = 5 };
enum : int { ORDER_RANKED = 4 };
enum : int { W_MEASURE = 1 };

constexpr int RECORD_SIZE = 24;   // SalesRankWorkRecord
constexpr int HEADER_SIZE = 8;
constexpr uint8_t INTERRUPTED = 255;   // the header's program number while a ranked print runs
const WorkShape work_shape{HEADER_SIZE, 4, 0, RECORD_SIZE};

int items = -1, history = -1, by_number = -1, by_group = -1, by_sequence = -1;
FileRequest files[] = {
    {INV_FILE_ITEMS, 1, 0, &items},
    {INV_FILE_BY_NUMBER, 1, 0, &by_number},
    {INV_FILE_BY_GROUP, 1, 0, &by_group},
    {INV_FILE_BY_SEQUENCE, 1, 0, &by_sequence},
    {INV_FILE_HISTORY, 1, 0, &history},
    {0, 0, 0, nullptr},
};

ItemControlRecord control;
int32_t item_capacity, history_capacity;

// ---- options (the history answer stays while the sort runs)

struct Options {
    double order;
    ItemRange range;
    char include[2], only[2];
    char history[2] = "N";
    char direction[2], by_year[2];
    double measure;
} opt;

void defaults() {
    opt.order = 1;
    inv_range_defaults(&opt.range, items, by_number);
    text_sprintf(opt.include, "Y");
    text_sprintf(opt.only, "N");
    text_sprintf(opt.history, "N");
    text_sprintf(opt.direction, "D");
    text_sprintf(opt.by_year, "N");
    opt.measure = 0;
}

void bind_screens() {
    form_bind('S', S_ORDER, 1, &opt.order);
    form_bind('S', S_ORDER, 2, opt.range.item_from);
    form_bind('S', S_ORDER, 3, opt.range.item_to);
    form_bind('S', S_ORDER, 4, opt.range.group_from);
    form_bind('S', S_ORDER, 5, opt.range.group_to);
    form_bind('S', S_INCLUDE, 1, opt.include);
    form_bind('S', S_ONLY, 1, opt.only);
    form_bind('S', S_HISTORY, 1, opt.history);
    form_bind('S', S_RANK, 1, opt.direction);
    form_bind('S', S_RANK, 2, opt.by_year);
    form_bind('S', S_RANK, 3, &opt.measure);
}

bool ranked() { return static_cast<int>(opt.order) == ORDER_RANKED; }
bool only_asked() { return opt.include[0] != 'N'; }
void only_default() { text_sprintf(opt.only, "N"); }
bool history_on() { return control.history != 0; }
void no_history() { text_sprintf(opt.history, "N"); }
bool with_history() { return history_on() && opt.history[0] == 'Y'; }

int check_measure() {
    if (opt.measure >= 1 && opt.measure <= 10) return 0;
    msg_show(W_MEASURE, E_INVALID, "");
    return -1;
}

// The screens of the order and the filter; the rank (screen 8) follows for
// order 4.
const ListScreen option_screens[] = {
    {S_ORDER, nullptr, nullptr, nullptr},
    {S_INCLUDE, nullptr, nullptr, nullptr},
    {S_ONLY, only_asked, only_default, nullptr},
    {S_HISTORY, history_on, no_history, nullptr},
    {S_RANK, ranked, nullptr, check_measure},
};
constexpr int OPTION_SCREENS = sizeof option_screens / sizeof option_screens[0];

void clear_option_screens() {
    for (const ListScreen& s : option_screens) scr_reset(s.screen);
}

// ---- the rows of values

// Positions 1 to 6: the period's measures 5 to 10; 7 to 12 the year's; 13
// to 20 the raw figures, period 146, 101, 121, 232 and year 147, 102, 122,
// 233.
constexpr int ROW = 21;
struct Row {
    double v[ROW];
};

constexpr int RAW[8] = {IE_PERIOD_QUANTITY, IE_PERIOD_COST_OF_SALES, IE_PERIOD_SALES, IE_PERIOD_FOURTH_TOTAL,
                        IE_YEAR_QUANTITY,   IE_YEAR_COST_OF_SALES,   IE_YEAR_SALES,   IE_YEAR_FOURTH_TOTAL};

void derive(Row* r) {
    const SalesFigures period{r->v[13], r->v[14], r->v[15], r->v[16]}, year{r->v[17], r->v[18], r->v[19], r->v[20]};
    for (int m = 5; m <= 10; ++m) {
        r->v[m - 4] = inv_sales_measure(period, m);
        r->v[m + 2] = inv_sales_measure(year, m);
    }
}

// The item's row from the item buffer.
Row item_row() {
    Row r{};
    for (int i = 0; i < 8; ++i) fld_get_data(RAW[i], &r.v[13 + i], items);
    derive(&r);
    return r;
}

void add_raw(Row* into, const Row& r) {
    for (int i = 13; i < ROW; ++i) into->v[i] += r.v[i];
}

// The measure ranked: 1 to 4 a figure, 5 to 10 a derived value.
double ranked_measure(const Row& r) {
    const int m = static_cast<int>(opt.measure);
    const bool year = opt.by_year[0] == 'Y';
    if (m >= 1 && m <= 4) return r.v[(year ? 17 : 13) + m - 1];
    return r.v[(year ? 2 : -4) + m];
}

// ---- the report

struct Printed {
    Row item, sub, total;   // the rows shown by sections 2, 4 and 5
    char key[IW_ITEM_NUMBER + 1];
    double count;           // items printed
} out;

ReportHeading heading;
ReportPage page{0, SEC_HEADING, 0};
Row subtotal, total;
double sub_months[12], total_months[12];

struct Subtotals {
    int length;   // 0: none
    int element;  // the item field the key is taken from
    char key[IW_ITEM_NUMBER + 1];
    bool have;
} sub;

void bind_report() {
    inv_bind_heading(&heading, &page, 3, 4, 1, 2);
    for (int i = 1; i <= 12; ++i) inv_report_bind(SEC_ITEM, i, &out.item.v[i]);
    for (int i = 1; i <= 20; ++i) {
        inv_report_bind(SEC_SUBTOTAL, i, &out.sub.v[i]);
        inv_report_bind(SEC_TOTAL, i, &out.total.v[i]);
    }
    inv_report_bind(SEC_SUBTOTAL, 21, out.key);
    inv_report_bind(SEC_TOTAL, 21, &out.count);
}

// Sub-totals of a direct print in item-number or group order, on the first
// L characters (control element 78, held to the field's width).
void subtotal_setup(bool direct) {
    sub = {};
    const int order = static_cast<int>(opt.order);
    const int n = control.subtotal_key_length;
    if (!direct || n < 1 || (order != 1 && order != 2)) return;
    const int width = order == 1 ? IW_ITEM_NUMBER : IW_GROUP;
    sub.length = n > width ? width : n;
    sub.element = order == 1 ? IE_ITEM_NUMBER : IE_GROUP;
}

// Section 3 with twelve months put into the history buffer (memory only).
void months_line(const double* months) {
    for (int m = 0; m < 12; ++m) fld_put_data(IE_MONTH_1 + m, &months[m], history);
    inv_report_line(&page, SEC_HISTORY);
}

void print_subtotal() {
    derive(&subtotal);
    out.sub = subtotal;
    text_sprintf(out.key, "%s", sub.key);
    inv_report_line(&page, SEC_SUBTOTAL);
    if (with_history()) months_line(sub_months);
    subtotal = {};
    std::memset(sub_months, 0, sizeof sub_months);
}

// Before an item of a direct print: the sub-total of the key that ends.
void subtotal_check() {
    if (sub.length < 1) return;
    char now[IW_ITEM_NUMBER + 1] = {};
    fld_get_data(sub.element, now, items);
    now[sub.length] = '\0';
    if (sub.have && page.page > 0 && std::strcmp(now, sub.key) != 0) print_subtotal();
    text_sprintf(sub.key, "%s", now);
    sub.have = true;
}

// The item in the item buffer.
void print_item(int32_t rec) {
    subtotal_check();
    const Row r = item_row();
    add_raw(&subtotal, r);
    add_raw(&total, r);
    out.item = r;
    inv_report_line(&page, SEC_ITEM);
    out.count += 1;
    if (!with_history()) return;
    if (rec > history_capacity || db_get_in_use(rec, history) != 0) fld_clear_group(INV_DATA, history);
    for (int m = 0; m < 12; ++m) {
        double q = 0;
        fld_get_data(IE_MONTH_1 + m, &q, history);
        sub_months[m] += q;
        total_months[m] += q;
    }
    inv_report_line(&page, SEC_HISTORY);
}

void begin_print(bool direct) {
    page = {0, SEC_HEADING, 0};
    out = {};
    subtotal = total = {};
    std::memset(sub_months, 0, sizeof sub_months);
    std::memset(total_months, 0, sizeof total_months);
    bind_report();
    subtotal_setup(direct);
    rpt_begin();
}

void end_print() {
    if (sub.have && page.page > 0) print_subtotal();
    if (page.page > 0) {
        derive(&total);
        out.total = total;
        inv_report_line(&page, SEC_TOTAL);
        if (with_history()) months_line(total_months);
    }
    rpt_finish();
    rpt_close();
    rpt_close_layout();
}

bool passes_filter() {
    double year = 0;
    fld_get_data(IE_YEAR_QUANTITY, &year, items);
    if (opt.include[0] == 'N' && year == 0) return false;
    if (opt.only[0] == 'Y' && year != 0) return false;
    return true;
}

void direct_print() {
    begin_print(true);
    if (inv_select_index_keys(&opt.range, static_cast<int>(opt.order), by_number, by_group, by_sequence) == 0) {
        int32_t rec;
        while ((rec = inv_walk_item(&opt.range)) > 0)
            if (passes_filter()) print_item(rec);
    }
    end_print();
}

// ---- the ranking run and the ranked print

struct WorkRecord {
    uint8_t b[RECORD_SIZE];
    int32_t item() const { return static_cast<int32_t>(be_get32(b + 20)); }
};

void ranking_run() {
    uint8_t h[RECORD_SIZE] = {};
    int slot = -1;
    if (db_work_create(h, RECORD_SIZE, &slot) != 0) return;
    scr_print_at(22, 0, ATTR_NORMAL, "%-79s", "*** Processing ***");
    int32_t count = 0;
    int rc = 0;
    opt.range.index_slot = by_number;
    if (inv_build_range_keys(&opt.range) == 0) {
        int32_t rec;
        while (rc == 0 && (rec = inv_walk_item(&opt.range)) > 0) {
            if (!passes_filter()) continue;
            WorkRecord w{};
            inv_rank_key(ranked_measure(item_row()), w.b);
            be_put32(w.b + 16, static_cast<uint32_t>(count));
            be_put32(w.b + 20, static_cast<uint32_t>(rec));
            rc = db_write(w.b, count + 1, RECORD_SIZE, slot);
            if (rc == 0) ++count;
        }
    }
    if (rc == 0) {
        std::memcpy(h, &count, 4);
        h[4] = prog_ctx.program;
        h[5] = static_cast<uint8_t>(rpt_state.layout);
        h[6] = static_cast<uint8_t>(opt.direction[0]);
        rc = db_write(h, 0, RECORD_SIZE, slot);
    }
    if (rc != 0) {
        db_work_error(3, rc);
        inv_work_drop(&slot);
        return;
    }
    db_close(slot);
    scr_clear_line(22);
    scr_goto(22, 0);
    inv_work_sort(count, RECORD_SIZE);
}

// The item a work record names, read when it is in use.
bool read_ranked(const WorkRecord& w) {
    const int32_t rec = w.item();
    return rec >= 1 && rec <= item_capacity && db_get_in_use(rec, items) == 0;
}

void ranked_print(int slot, int32_t count, char direction) {
    begin_print(false);
    WorkRecord w{}, other{};
    auto fetch = [&](int32_t i, WorkRecord* into) {
        const int rc = db_read(into->b, i, RECORD_SIZE, slot);
        if (rc) db_work_error(3, rc);
        return rc == 0;
    };
    auto print = [&](const WorkRecord& r) {
        if (read_ranked(r)) print_item(r.item());
    };
    if (direction == 'A') {
        for (int32_t i = 1; i <= count && fetch(i, &w); ++i) print(w);
    } else {
        // The largest first; a run of equal measures in the order of the walk.
        bool ok = true;
        for (int32_t last = count; ok && last >= 1;) {
            ok = fetch(last, &w);
            int32_t first = last;
            while (ok && first > 1 && (ok = fetch(first - 1, &other)) &&
                   std::memcmp(other.b, w.b, INV_RANK_KEY) == 0)
                --first;
            for (int32_t i = first; ok && i <= last; ++i)
                if ((ok = fetch(i, &other))) print(other);
            last = first - 1;
        }
    }
    end_print();
}

// At the start: the ranked print of this program's work file, marked as
// begun in its header so that a print broken off is not printed again.
void resume_ranked() {
    uint8_t h[HEADER_SIZE];
    int32_t count = 0;
    int slot = -1;
    if (!inv_work_take(work_shape, h, &count, &slot, 1)) return;
    if (count == 0) {
        inv_work_drop(&slot);
        return;
    }
    h[4] = INTERRUPTED;
    if (int rc = db_write(h, 0, HEADER_SIZE, slot)) {
        db_work_error(3, rc);
        inv_work_drop(&slot);
        return;
    }
    rpt_state.layout = h[5];
    scr_reset(0);
    form_draw(1);
    if (rpt_open() == 0) {
        if (rpt_choose_destination() == E_BACK) rpt_close_layout();
        else ranked_print(slot, count, static_cast<char>(h[6]));
    }
    inv_work_drop(&slot);
    clear_option_screens();
}

// ---- Print

// The option screens before the first is entered; the rank's is asked only
// for order 4.
void show_option_screens() {
    for (const ListScreen& s : option_screens)
        if (s.screen != S_RANK) inv_list_show(s.screen);
}

void print_run() {
    inv_control_read(items, &control);
    defaults();
    ListProgram p{};
    p.screens = option_screens;
    p.screen_count = OPTION_SCREENS;
    ListDialogue d{};
    d.program = &p;
    d.show = show_option_screens;
    d.sorted = ranked;
    d.collect = ranking_run;   // leaves for the sort; back here only when that failed
    d.print = direct_print;
    inv_list_dialogue(d);
    clear_option_screens();
}

}  // namespace

int ksin32_main() {
    inv_program_start("03.01", "Sales Analysis", 32);
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    inv_control_read(items, &control);
    item_capacity = inv_capacity(items);
    history_capacity = inv_capacity(history);
    bind_screens();
    resume_ranked();
    scr_reset(0);
    form_draw(1);
    const char* menu[] = {"", "Print"};
    for (;;) {
        if (history_on()) inv_list_show(S_HISTORY);
        const int n = menu_select(menu, 1, MENU_QUIT_TO_MODULE);
        if (n == 1) print_run();
        scr_reset(0);
        form_redraw_screen();
    }
}
