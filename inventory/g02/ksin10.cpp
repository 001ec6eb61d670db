// KSIN10 "Price Discounts": keeps an item's quantity-discount lines (file 06
// kind 1), in ascending level with break quantities that never fall; a
// line's price is entered or taken from the item's price less its percent.
// Repeat copies one item's lines of a level range to every item of an item
// and group range, changes theirs to the source's, or deletes a level range
// from them.
//
// The item is locked from its look-up until the operator leaves it; Repeat
// locks each target without waiting and passes over those another station
// holds, counting them.
#include <initializer_list>

#include "inventory/model/access.h"
#include "inventory/model/chain_page.h"
#include "inventory/model/chains.h"
#include "inventory/model/discounts.h"
#include "inventory/model/items.h"
#include "inventory/model/lists.h"
#include "inventory/model/lookup_item.h"
#include "inventory/model/program.h"
#include "inventory/model/programs.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

// Screens of the program's screen format.
enum : int {
    S_FRAME = 1,
    S_ITEM = 4,
    S_PRICE = 5,
    S_LIST = 6,          // 9 rows
    S_ROW = 7,           // the line choice
    S_LINE = 8,          // percent, price, break quantity
    S_DELETE_HINT = 9,
    S_LEVEL = 12,
    S_HINT = 13,
    S_RANGES = 14,
    S_REPEATING = 15,
    S_LEVELS = 18,
};

// Call sites shown with the messages.
enum : int { W_ITEM = 2, W_LINE = 3, W_ROOM = 4, W_REPEAT = 5 };
// Messages of the program.
enum : int { M_FILE_FULL = 115, M_LEVEL_EXISTS = 129, M_NO_LINES = 130, M_PASSED_OVER = 169 };

constexpr int LIST_ROWS = 9;

struct Files {
    int items, by_number, by_group, details;
};

Files f;
ItemControlRecord ctl;
ItemLookup lk;
int32_t detail_capacity;
bool need_lines;   // the look-up refuses an item without discount lines
char sure = 'Y';
const char* entries[] = {"", "Add", "Change", "Delete", "View", "Repeat", "Turn Sure Off"};
constexpr int ENTRY_COUNT = 6;
SureSwitch sure_switch = {&sure, &entries[6]};

// Values bound to the screens.
DiscountLine line;   // screens 12 and 8
char row_text[3];
ItemRange range;     // screen 14
uint8_t level_from = 1, level_to = 255;

ChainPage page = {S_LIST, nullptr, {}, 0, LIST_ROWS};

int32_t item_first() { return inv_field<int32_t>(f.items, IE_FIRST_DISCOUNT); }
int32_t item_last() { return inv_field<int32_t>(f.items, IE_LAST_DISCOUNT); }

bool line_step(int32_t rec, int32_t item) { return inv_chain_read(f.details, rec, item, detail_capacity) != 0; }

int show_row(int row, int32_t rec, int32_t* next) {
    if (!line_step(rec, lk.recno)) return E_NOT_FOUND;
    *next = inv_field<int32_t>(f.details, IE_NEXT);
    form_show_fields(S_LIST, row);
    return 0;
}

void blank(std::initializer_list<int> screens) {
    for (int s : screens) {
        if (s == S_LIST) inv_page_clear(&page);
        else form_blank_fields(s, 0);
    }
}

// The look-up's check: the item's price shown; an item without lines is
// refused where lines are to be worked on.
int item_found(ItemLookup* l, void*) {
    if (need_lines && inv_field<int32_t>(l->items_slot, IE_FIRST_DISCOUNT) == 0) {
        msg_show(W_ITEM, M_NO_LINES, "");
        return -1;
    }
    form_show_fields(S_PRICE, 0);
    return 0;
}

// An item found (locked when asked) and its first page listed: 0, or 45.
int select_item(bool lock, bool with_lines) {
    need_lines = with_lines;
    const int r = inv_lookup_item(&lk, lock ? 1 : 0);
    if (r) return r;
    inv_lookup_clear_key(&lk, 2);
    inv_page_fill(&page, 0, item_first());
    return 0;
}

void leave_item() {
    inv_lookup_release(&lk);
    blank({S_ITEM, S_PRICE, S_LIST, S_ROW, S_LINE, S_LEVEL});
}

// The chain's first and last into the item, which is rewritten.
int put_chain(const ChainLink& l) {
    int e = inv_put_field(f.items, IE_FIRST_DISCOUNT, l.first);
    if (!e) e = inv_put_field(f.items, IE_LAST_DISCOUNT, l.last);
    if (!e) e = inv_write(f.items, lk.recno);
    return e;
}

ChainLink discount_chain() {
    return ChainLink{0, item_first(), item_last(), 0, int16_t(f.details), IE_NEXT, IE_PREVIOUS};
}

// ---- entry of a line

// The percent, price and break quantity on screen 8 for a line between
// before and after: 0, or 45 backed out. A break quantity out of order is
// refused (62) and asked again; a percent without a price gives the price.
int enter_fields(int32_t before, int32_t after) {
    form_show_fields(S_LINE, 0);
    int16_t state = 0;
    for (;;) {
        const int r = entry_run(S_LINE, 0, &state);
        if (r == E_BACK) return E_BACK;
        if (r != 0) {
            state = 0;
            continue;
        }
        if (!inv_discount_break_fits(f.details, lk.recno, before, after, line.break_quantity)) {
            msg_show(W_LINE, E_INVALID, "");
            state = 2;   // the break quantity again
            continue;
        }
        if (line.percent != 0 && line.price == 0)
            line.price = inv_discount_price(inv_field<double>(f.items, IE_PRICE), line.percent, ctl.price_decimals);
        form_show_fields(S_LINE, 0);
        return 0;
    }
}

// The level on screen 12: 0 or 45.
int enter_level() {
    form_show_fields(S_LEVEL, 0);
    for (;;) {
        int16_t state = 0;
        const int r = entry_run(S_LEVEL, 0, &state);
        if (r == 0 || r == E_BACK) return r;
    }
}

// 0 when file 06 has a free record, else 115 after its message.
int room_for_line() {
    int32_t free_records = 0;
    const int e = db_free_count(&free_records, f.details);
    if (e) return e;
    if (free_records > 0) return 0;
    char name[16];
    inv_file_name(name, INV_FILE_DETAILS);
    return msg_show(W_ROOM, M_FILE_FULL, name);
}

// ---- Add

// New lines for the item held: 0 when the operator leaves the item, 1 when
// Add ends.
int add_lines() {
    for (;;) {
        line = DiscountLine{};
        blank({S_LINE, S_LEVEL});
        if (room_for_line() != 0) return 1;
        for (;;) {
            if (enter_level() == E_BACK) return 0;
            DiscountPlace p;
            if (inv_discount_place(f.details, lk.recno, item_first(), item_last(), line.level, &p) != 0) return 1;
            if (p.same != 0) {
                msg_show(W_LINE, M_LEVEL_EXISTS, "");
                continue;
            }
            if (enter_fields(p.before, p.after) == E_BACK) continue;
            if (sure == 'Y' && !msg_ask_sure()) continue;
            int32_t rec = 0;
            if (inv_discount_link(f.items, f.details, lk.recno, line, &rec) != 0) return 1;
            inv_page_around(&page, rec, item_first());
            break;
        }
        form_blank_fields(S_ROW, 0);
    }
}

void add() {
    if (!inv_allowed(ACC_ADD)) return;
    while (select_item(true, false) == 0) {
        const int r = add_lines();
        leave_item();
        if (r != 0) break;
    }
    leave_item();
}

// ---- Change

// The line of row i: its level shown (it cannot be changed), its percent,
// price and break quantity entered and written in place.
void change_line(int i) {
    const int32_t rec = page.rows[i];
    if (!line_step(rec, lk.recno)) return;
    line = inv_discount_get(f.details);
    const int32_t before = inv_field<int32_t>(f.details, IE_PREVIOUS), after = inv_field<int32_t>(f.details, IE_NEXT);
    const uint8_t level = line.level;
    for (;;) {
        if (enter_level() == E_BACK) break;
        line.level = level;
        form_show_fields(S_LEVEL, 0);
        if (enter_fields(before, after) == E_BACK) continue;
        if (sure == 'Y' && !msg_ask_sure()) continue;
        if (inv_hold(rec, f.details) != 0) break;
        if (line_step(rec, lk.recno) && inv_discount_put(f.details, line) == 0) inv_write(f.details, rec);
        lock_release(rec, f.details);
        inv_page_fill(&page, i, rec);
        break;
    }
    blank({S_LINE, S_LEVEL, S_ROW});
}

void change() {
    if (!inv_allowed(ACC_CHANGE)) return;
    while (select_item(true, true) == 0) {
        for (;;) {
            int row = 0;
            if (inv_page_choose(&page, item_first(), S_ROW, row_text, true, false, &row) == PAGE_BACK) break;
            change_line(row);
        }
        leave_item();
    }
    leave_item();
}

// ---- Delete

// Every line of the item, each unlinked from the front (its next taken
// first) with the item rewritten after it, so that a stop leaves a whole chain.
void delete_all() {
    if (!msg_ask_sure()) return;
    ChainLink l = discount_chain();
    for (int32_t steps = 0; l.first != 0 && steps < detail_capacity; ++steps) {
        if (!line_step(l.first, lk.recno)) {
            // A link to no line of the item ends the chain.
            l.first = l.last = 0;
            put_chain(l);
            break;
        }
        l.rec = l.first;
        if (inv_chain_unlink(&l) != 0 || put_chain(l) != 0) break;
    }
    inv_page_clear(&page);
}

void delete_line(int i) {
    const int32_t rec = page.rows[i];
    if (!line_step(rec, lk.recno)) return;
    line = inv_discount_get(f.details);
    const int32_t next = inv_field<int32_t>(f.details, IE_NEXT);
    form_show_fields(S_LEVEL, 0);
    form_show_fields(S_LINE, 0);
    if (sure != 'Y' || msg_ask_sure()) {
        ChainLink l = discount_chain();
        l.rec = rec;
        if (inv_chain_unlink(&l) == 0 && put_chain(l) == 0) inv_page_removed(&page, i, next, l.first);
    }
    blank({S_LINE, S_LEVEL, S_ROW});
}

void remove() {
    if (!inv_allowed(ACC_DELETE)) return;
    form_draw(S_DELETE_HINT);
    while (select_item(true, true) == 0) {
        while (page.rows[0] != 0) {
            int row = 0;
            const PageChoice c = inv_page_choose(&page, item_first(), S_ROW, row_text, true, true, &row);
            if (c == PAGE_BACK) break;
            if (c == PAGE_ALL) delete_all();
            else delete_line(row);
        }
        leave_item();
    }
    leave_item();
    form_draw(S_HINT);
}

// ---- View

void view() {
    while (select_item(false, true) == 0) {
        int row = 0;
        inv_page_choose(&page, item_first(), S_ROW, row_text, false, false, &row);
        blank({S_LIST, S_ROW, S_PRICE});
    }
    leave_item();
}

// ---- Repeat

enum RepeatKind { REPEAT_ADD = 1, REPEAT_CHANGE = 2, REPEAT_DELETE = 3 };

constexpr int MAX_LEVELS = 255;
DiscountLine source[MAX_LEVELS];
int source_count;

bool in_levels(uint8_t level) { return level >= level_from && level <= level_to; }

// The source item's lines of the level range, from the first.
void take_source() {
    source_count = 0;
    int32_t rec = item_first();
    for (int32_t steps = 0; rec != 0 && steps < detail_capacity && source_count < MAX_LEVELS; ++steps) {
        if (!line_step(rec, lk.recno)) break;
        const DiscountLine l = inv_discount_get(f.details);
        if (in_levels(l.level)) source[source_count++] = l;
        rec = inv_field<int32_t>(f.details, IE_NEXT);
    }
}

// The target's line in the source line's form: its price from the target's
// price when the source line has a percent.
DiscountLine for_target(const DiscountLine& s) {
    DiscountLine l = s;
    if (s.percent != 0) l.price = inv_discount_price(inv_field<double>(f.items, IE_PRICE), s.percent, ctl.price_decimals);
    return l;
}

// Add Repeat on the target held and read: every source level it lacks and
// that fits its breaks. 0, or the error of an add that ends the Repeat.
int repeat_add(int32_t item) {
    for (int i = 0; i < source_count; ++i) {
        DiscountPlace p;
        int e = inv_discount_place(f.details, item, inv_field<int32_t>(f.items, IE_FIRST_DISCOUNT),
                                   inv_field<int32_t>(f.items, IE_LAST_DISCOUNT), source[i].level, &p);
        if (e) return e;
        if (!inv_discount_new_fits(p, f.details, item, source[i].break_quantity)) continue;
        e = inv_discount_link(f.items, f.details, item, for_target(source[i]));
        if (e) return e;
    }
    return 0;
}

// Change Repeat: every source level the target has takes the source line's
// fields, written in place (same level, same place).
int repeat_change(int32_t item) {
    if (inv_field<int32_t>(f.items, IE_FIRST_DISCOUNT) == 0) return 0;
    for (int i = 0; i < source_count; ++i) {
        DiscountPlace p;
        int e = inv_discount_place(f.details, item, inv_field<int32_t>(f.items, IE_FIRST_DISCOUNT),
                                   inv_field<int32_t>(f.items, IE_LAST_DISCOUNT), source[i].level, &p);
        if (e) return e;
        if (p.same == 0 || !inv_discount_break_fits(f.details, item, p.before, p.after, source[i].break_quantity))
            continue;
        const DiscountLine l = for_target(source[i]);
        e = inv_hold(p.same, f.details);
        if (e) return e;
        if (!line_step(p.same, item)) e = E_NOT_FOUND;
        if (!e) e = inv_discount_put(f.details, l);
        if (!e) e = inv_write(f.details, p.same);
        lock_release(p.same, f.details);
        if (e) return e;
    }
    return 0;
}

// Delete Repeat: the target's lines of the level range unlinked, the item
// rewritten after each.
int repeat_delete(int32_t item) {
    ChainLink l{0, inv_field<int32_t>(f.items, IE_FIRST_DISCOUNT), inv_field<int32_t>(f.items, IE_LAST_DISCOUNT), 0,
                int16_t(f.details), IE_NEXT, IE_PREVIOUS};
    int32_t rec = l.first;
    for (int32_t steps = 0; rec != 0 && steps < detail_capacity; ++steps) {
        if (!line_step(rec, item)) break;
        const int32_t next = inv_field<int32_t>(f.details, IE_NEXT);
        if (in_levels(inv_field<uint8_t>(f.details, IE_LINE_LEVEL))) {
            l.rec = rec;
            int e = inv_chain_unlink(&l);
            if (!e) e = inv_put_field(f.items, IE_FIRST_DISCOUNT, l.first);
            if (!e) e = inv_put_field(f.items, IE_LAST_DISCOUNT, l.last);
            if (!e) e = inv_write(f.items, item);
            if (e) return e;
        }
        rec = next;
    }
    return 0;
}

// Walks the items of the ranges: each is locked without waiting before it is
// read and tested; one that another station holds is passed over and counted.
void repeat_run(RepeatKind kind) {
    form_draw(S_REPEATING);
    const int32_t source_item = kind == REPEAT_DELETE ? 0 : lk.recno;
    range.items_slot = f.items;
    range.index_slot = f.by_number;
    int32_t held = 0;
    if (inv_build_range_keys(&range) == 0) {
        for (;;) {
            const int32_t item = inv_walk_next(&range);
            if (item <= 0) break;
            if (item == source_item) continue;
            const int lock = lock_acquire(item, f.items);
            if (lock == E_LOCKED) {
                ++held;
                continue;
            }
            if (lock != 0) {
                db_report_error(lock, f.items);
                break;
            }
            int e = inv_read(f.items, item);
            if (!e && inv_in_item_range(&range)) {
                if (kind == REPEAT_ADD) e = repeat_add(item);
                else if (kind == REPEAT_CHANGE) e = repeat_change(item);
                else if (inv_field<int32_t>(f.items, IE_FIRST_DISCOUNT) != 0) e = repeat_delete(item);
            }
            lock_release(item, f.items);
            if (e) break;
        }
    }
    scr_reset(S_REPEATING);
    if (held > 0) {
        char count[12];
        text_sprintf(count, "%ld", static_cast<long>(held));
        msg_show(W_REPEAT, M_PASSED_OVER, count);
    }
}

// The ranges (screen 14) and the level range (screen 18): 0, or 45 backed
// out of the ranges.
int enter_ranges() {
    form_show_fields(S_RANGES, 0);
    form_show_fields(S_LEVELS, 0);
    for (;;) {
        int16_t state = 0;
        int r = entry_run(S_RANGES, 0, &state);
        if (r == E_BACK) return E_BACK;
        if (r != 0) continue;
        for (;;) {
            state = 0;
            r = entry_run(S_LEVELS, 0, &state);
            if (r == 0 || r == E_BACK) break;
        }
        if (r == E_BACK) continue;
        if (level_from > level_to) {
            msg_show(W_REPEAT, E_INVALID, "");
            continue;
        }
        if (msg_ask_sure()) return 0;
    }
}

void repeat() {
    const char* words[] = {"", "Add Repeat", "Change Repeat", "Delete Repeat"};
    const int choice = menu_select(words, 3, MENU_QUIT_RETURNS);
    if (choice < REPEAT_ADD || choice > REPEAT_DELETE) return;
    const RepeatKind kind = static_cast<RepeatKind>(choice);
    if (!inv_allowed(kind == REPEAT_ADD ? ACC_ADD : kind == REPEAT_CHANGE ? ACC_CHANGE : ACC_DELETE)) return;
    inv_range_defaults(&range, f.items, f.by_number);
    level_from = 1;
    level_to = 255;
    if (kind == REPEAT_DELETE) {
        if (enter_ranges() == 0) repeat_run(kind);
    } else {
        while (select_item(true, true) == 0) {
            if (enter_ranges() != 0) {
                leave_item();
                continue;
            }
            take_source();
            repeat_run(kind);
            break;
        }
        leave_item();
    }
    blank({S_ITEM, S_PRICE, S_RANGES, S_LEVELS, S_LIST});
}

}  // namespace

int ksin10_main() {
    inv_program_start("03.00", "Price Discounts", 10);
    form_draw(S_HINT);
    sure = 'N';
    entries[6] = "Turn Sure On";
    menu_toggle_sure(&sure_switch);

    f = Files{-1, -1, -1, -1};
    FileRequest files[] = {
        {INV_FILE_ITEMS, 0, 0, &f.items},
        {INV_FILE_BY_NUMBER, 0, 0, &f.by_number},
        {INV_FILE_BY_GROUP, 0, 0, &f.by_group},
        {INV_FILE_DETAILS, 0, 0, &f.details},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    detail_capacity = inv_capacity(f.details);
    inv_control_read(f.items, &ctl);
    inv_form_decimals(ctl);

    form_bind('S', S_LEVEL, 96, &line.level);
    form_bind('S', S_LINE, 98, &line.percent);
    form_bind('S', S_LINE, 93, &line.price);
    form_bind('S', S_LINE, 94, &line.break_quantity);
    form_bind('S', S_ROW, 1, row_text);
    form_bind('S', S_RANGES, 1, range.item_from);
    form_bind('S', S_RANGES, 2, range.item_to);
    form_bind('S', S_RANGES, 3, range.group_from);
    form_bind('S', S_RANGES, 4, range.group_to);
    form_bind('S', S_LEVELS, 1, &level_from);
    form_bind('S', S_LEVELS, 2, &level_to);

    inv_lookup_init(&lk, f.items, f.by_number, f.by_group);
    lk.check = item_found;
    page.show_row = show_row;
    blank({2, 3, S_ITEM, S_PRICE, S_LIST, S_ROW, S_LINE, S_LEVEL, S_RANGES, S_LEVELS});

    for (;;) {
        switch (menu_select(entries, ENTRY_COUNT, MENU_QUIT_TO_MODULE)) {
        case 1: add(); break;
        case 2: change(); break;
        case 3: remove(); break;
        case 4: view(); break;
        case 5: repeat(); break;
        case 6: menu_toggle_sure(&sure_switch); break;
        default: break;
        }
    }
}
