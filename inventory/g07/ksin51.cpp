// KSIN51 "Auto Adjust Minimum": sets each selected item's minimum quantity
// (143) from its average usage per month, either as that average ("Set") or
// by scaling the minimum with the period's deviation from it ("Adjust"),
// never below the item's absolute minimum (145). The average is the year's
// quantity (147) over the months elapsed, or, with item history, the average
// of a run of history months. Other stations work meanwhile: each item is
// locked (waiting while another station holds it) around its read and rewrite.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "inventory/model/items.h"
#include "inventory/model/lists.h"
#include "inventory/model/program.h"
#include "inventory/model/programs.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

enum : int { S_RANGES = 2, S_PERCENT = 3, S_WORKING = 4, S_MONTHS = 5, S_ELAPSED = 6, S_METHOD = 7 };
enum : int { ADJUST = 0, SET = 1 };

// Call sites shown with the messages.
enum : int { W_MONTHS = 1 };

struct Files {
    int items, history, by_number, by_group;
};

Files f;
ItemControlRecord ctl;

// The options, bound to the screens.
char item_from[IW_ITEM_NUMBER + 1], item_to[IW_ITEM_NUMBER + 1];
char group_from[IW_GROUP + 1], group_to[IW_GROUP + 1];
char method[2];   // "Y" the year to date, "N" the history months
uint8_t months_elapsed, from_month, to_month;
double max_change;

bool year_to_date() { return method[0] != 'N'; }

bool is_month(uint8_t m) { return m >= 1 && m <= 12; }

void reset_options() {
    text_sprintf(item_from, "%21r", ' ');
    text_sprintf(item_to, "%21r", 'z');
    text_sprintf(group_from, "%15r", ' ');
    text_sprintf(group_to, "%15r", 'z');
    text_sprintf(method, "Y");
    months_elapsed = from_month = to_month = 0;
    max_change = 0;
}

// The months of step 3 must lie in 1 to 12 (the average divides by them).
bool months_valid() {
    const bool ok = year_to_date() ? is_month(months_elapsed) : is_month(from_month) && is_month(to_month);
    if (!ok) msg_show(W_MONTHS, E_INVALID, "");
    return ok;
}

// The option screens, Esc stepping back one: 0 to run, 45 to end.
int options(int mode) {
    int step = 1;
    int16_t state = 0;
    for (;;) {
        int r = 0;
        switch (step) {
        case 1:
            r = entry_run(S_RANGES, 0, &state);
            state = 0;
            if (r == E_BACK) return E_BACK;
            if (r == 0) step = ctl.history ? 2 : 3;
            break;
        case 2:
            r = entry_run(S_METHOD, 0, &state);
            state = 0;
            if (r == E_BACK) step = 1;
            else if (r == 0) step = 3;
            break;
        case 3: {
            const int screen = year_to_date() ? S_ELAPSED : S_MONTHS;
            form_show_fields(screen, 0);
            r = entry_run(screen, 0, &state);
            state = 0;
            if (r == E_BACK) {
                step = ctl.history ? 2 : 1;
                if (!ctl.history) state = 3;   // the last field of the ranges
            } else if (r == 0 && months_valid()) {
                step = mode == ADJUST ? 4 : 5;
            }
            break;
        }
        case 4:
            r = entry_run(S_PERCENT, 0, &state);
            state = 0;
            if (r == E_BACK) step = 3;
            else if (r == 0) step = 5;
            break;
        default:
            if (msg_ask_sure()) return 0;
            step = mode == ADJUST ? 4 : 3;
            break;
        }
    }
}

double get_quantity(int element, int slot) {
    double v = 0;
    fld_get_data(element, &v, slot);
    return v;
}

// The item's average usage per month, unrounded: false when its history
// record cannot be read (the item is left alone). A history record never
// written, or beyond the file, holds zeros.
bool average_usage(int32_t recno, double* average) {
    if (year_to_date()) {
        *average = get_quantity(IE_YEAR_QUANTITY, f.items) / months_elapsed;
        return true;
    }
    fld_clear_group(INV_DATA, f.history);
    if (recno <= inv_capacity(f.history)) {
        const int state = inv_record_state(recno, f.history);
        int32_t n = recno;
        if (state != 0 && (state != E_IN_USE || db_data_op(&n, f.history, 'G') != 0)) return false;
    }
    const int count = from_month <= to_month ? to_month - from_month + 1 : to_month - from_month + 13;
    double sum = 0;
    for (int i = 0, m = from_month; i < count; ++i, m = m % 12 + 1) sum += get_quantity(IE_MONTH_1 + m - 1, f.history);
    *average = sum / count;
    return true;
}

// The new minimum of the item in the record buffer.
double new_minimum(int mode, double average, double fraction) {
    const double minimum = get_quantity(IE_MINIMUM, f.items);
    double result;
    if (mode == SET) {
        result = average;
    } else {
        double deviation = average == 0 ? 0 : get_quantity(IE_PERIOD_QUANTITY, f.items) / average - 1;
        if (fraction > 0 && std::fabs(deviation) > fraction) deviation = deviation < 0 ? -fraction : fraction;
        result = inv_round_quantity(ctl, minimum + minimum * deviation);
    }
    const double floor = get_quantity(IE_ABSOLUTE_MINIMUM, f.items);
    return result < floor ? floor : result;
}

// One item of the walk, under its lock. An item deleted or renumbered since
// its key was found is passed over, as is one outside the group range.
void adjust_item(const ItemRange& range, int32_t recno, int mode, double fraction) {
    if (inv_hold(recno, f.items) != 0) return;
    int32_t n = recno;
    double average = 0;
    if (inv_record_state(recno, f.items) == E_IN_USE && db_data_op(&n, f.items, 'G') == 0 &&
        inv_in_item_range(&range) && average_usage(recno, &average)) {
        char number[IW_ITEM_NUMBER + 1] = {};
        fld_get_data(IE_ITEM_NUMBER, number, f.items);
        if (std::memcmp(number, range.key, IW_ITEM_NUMBER) == 0) {
            const double minimum = new_minimum(mode, inv_round_quantity(ctl, average), fraction);
            fld_put_data(IE_MINIMUM, &minimum, f.items);
            db_data_op(&n, f.items, 'P');
        }
    }
    lock_release(recno, f.items);
}

void inv_adjust_minimum(int mode) {
    reset_options();
    form_show_fields(S_RANGES, 0);
    if (ctl.history) form_show_fields(S_METHOD, 0);
    if (options(mode) == 0) {
        form_draw(S_WORKING);
        const double fraction = mode == ADJUST ? max_change * 0.01 : 0;
        ItemRange range;
        inv_range_defaults(&range, f.items, f.by_number);
        text_sprintf(range.item_from, "%s", item_from);
        text_sprintf(range.item_to, "%s", item_to);
        text_sprintf(range.group_from, "%s", group_from);
        text_sprintf(range.group_to, "%s", group_to);
        if (inv_build_range_keys(&range) == 0)
            for (int32_t recno; (recno = inv_walk_next(&range)) > 0;) adjust_item(range, recno, mode, fraction);
    }
    for (int s : {S_RANGES, S_PERCENT, S_MONTHS, S_ELAPSED, S_METHOD}) form_blank_fields(s, 0);
    scr_reset(S_WORKING);
}

}  // namespace

int ksin51_main() {
    inv_program_start("03.00", "Auto Adjust Minimum", 51);
    f = Files{-1, -1, -1, -1};
    FileRequest files[] = {
        {INV_FILE_ITEMS, 0, 0, &f.items},
        {INV_FILE_HISTORY, 0, 0, &f.history},
        {INV_FILE_BY_NUMBER, 1, 0, &f.by_number},
        {INV_FILE_BY_GROUP, 0, 0, &f.by_group},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    inv_control_read(f.items, &ctl);
    inv_form_decimals(ctl);
    if (ctl.history) {
        form_draw(S_METHOD);
        form_draw(S_MONTHS);
    }

    form_bind('S', S_RANGES, 1, item_from);
    form_bind('S', S_RANGES, 2, item_to);
    form_bind('S', S_RANGES, 3, group_from);
    form_bind('S', S_RANGES, 4, group_to);
    form_bind('S', S_METHOD, 1, method);
    form_bind('S', S_ELAPSED, 1, &months_elapsed);
    form_bind('S', S_MONTHS, 1, &from_month);
    form_bind('S', S_MONTHS, 2, &to_month);
    form_bind('S', S_PERCENT, 1, &max_change);
    reset_options();

    const char* entries[] = {"", "Adjust", "Set"};
    for (;;) {
        switch (menu_select(entries, 2, MENU_QUIT_TO_MODULE)) {
        case 1: inv_adjust_minimum(ADJUST); break;
        case 2: inv_adjust_minimum(SET); break;
        default: break;
        }
    }
}
