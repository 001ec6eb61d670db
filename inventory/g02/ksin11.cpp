// KSIN11 "Vendor Costs": keeps an item's vendor lines (file 06 kind 2, the
// item's chain 26/27 in class order): per vendor a cost, a purchase
// conversion, a lead time, a class and a quantity, and beside each line the
// vendor's own item number (a reference of type 5). Repeat copies one item's
// lines of a vendor range to the items of a range, changes theirs to the
// source's, or deletes a vendor range from them.
//
// The item is locked from its look-up until the operator leaves it; Repeat
// takes each target's lock without waiting and passes over the targets other
// stations hold, counting them.
#include <cstring>
#include <set>

#include "inventory/model/chain_page.h"
#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "inventory/model/lists.h"
#include "inventory/model/lookup_item.h"
#include "inventory/model/program.h"
#include "inventory/model/programs.h"
#include "inventory/model/vendor_lines.h"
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

enum : int {
    S_FRAME = 1,
    S_HEADER = 4,
    S_LIST = 6,          // the lines, 9 rows
    S_CHOICE = 7,        // value 1: the line choice
    S_LINE = 8,          // values 100, 93, 94, 96, 95, 98
    S_DELETE_HINT = 9,
    S_VENDOR = 11,       // value 97
    S_ADD_HINT = 13,
    S_REPEAT_ITEMS = 14, // values 1 to 4: item-number and group ranges
    S_REPEAT_VENDORS = 18,
};
// The value field of the vendor's item number on screens 6 and 8.
constexpr int V_VENDOR_ITEM = 100;
// The input field of the conversion on screen 8 (after the vendor's item
// number, the cost and the quantity).
constexpr int16_t CONVERSION_FIELD = 3;

// Call sites shown with the messages.
enum : int { W_ROOM = 2, W_VENDOR = 3, W_CONVERSION = 4, W_SWITCH = 5, W_ITEM = 6, W_REPEAT = 7 };
// Messages of the program.
enum : int {
    M_DUPLICATE = 129,
    M_NO_LINES = 130,
    M_FILE_FULL = 115,
    M_SWITCH_OFF = 147,
    M_AFFECT_PARENT = 225,
    M_PASSED_OVER = 169,
};

constexpr int PAGE_ROWS = 9;

struct Files {
    int items, by_number, by_group, details, references, conversions;
};

Files f;
VendorFiles vf;
ItemControlRecord ctl;
ItemLookup lk;
int32_t line_capacity;
int32_t conversion_limit;   // the highest conversion code: file 13's capacity, at most 255
char details_name[16];      // "KSINcc06.DAT"
char sure = 'Y';
const char* entries[] = {"", "Add", "Change", "Delete", "View", "Repeat", "Turn Sure Off"};
constexpr int ENTRY_COUNT = 6;
SureSwitch sure_switch = {&sure, &entries[6]};
const char* repeat_entries[] = {"", "Add Repeat", "Change Repeat", "Delete Repeat"};

// A line as the screens show and enter it.
struct LineValues {
    VendorLine line;
    char vendor_item[IW_REFERENCE_TEXT + 1];
};
LineValues entered, row;
char choice[3];

// Repeat's ranges.
ItemRange range;
char vendor_from[IW_VENDOR + 1], vendor_to[IW_VENDOR + 1];

int show_row(int r, int32_t rec, int32_t* next);
ChainPage page = {S_LIST, show_row, {}, 0, PAGE_ROWS};


// ---- the list

bool line_step(int32_t rec, int32_t item) { return inv_chain_read(f.details, rec, item, line_capacity) != 0; }

// The vendor's item number of vendor, for the item in the buffer.
void vendor_item_of(int32_t item, const char* vendor, char* text) {
    int32_t rec = 0;
    inv_find_vendor_reference(f.items, f.references, item, vendor, text, &rec);
}

int show_row(int r, int32_t rec, int32_t* next) {
    if (!line_step(rec, lk.recno)) return E_NOT_FOUND;
    inv_vendor_line_get(f.details, &row.line);
    *next = fld_value<int32_t>(f.details, IE_NEXT);
    vendor_item_of(lk.recno, row.line.vendor, row.vendor_item);
    form_show_fields(S_LIST, r);
    return 0;
}

// The item read again: its first line.
int32_t item_first_line() {
    if (db_get_data(f.items, lk.recno) != 0) return 0;
    return fld_value<int32_t>(f.items, IE_FIRST_VENDOR_LINE);
}

void blank_line() {
    for (int s : {S_CHOICE, S_LINE, S_VENDOR}) form_blank_fields(s, 0);
}

void blank_item() {
    form_blank_fields(S_HEADER, 0);
    inv_page_clear(&page);
    blank_line();
}

// Swaps the hint of the line choice.
void hint(int screen) {
    scr_reset(S_DELETE_HINT);
    form_draw(screen);
}

// ---- the look-up

// An Affect=Y parent keeps no vendor lines (225); Change, Delete, View and
// Repeat's source need an item with lines (130).
int item_check(ItemLookup*, void* needs_lines) {
    if (fld_value<uint8_t>(f.items, IE_EXPLOSION_LEVEL) != 0 && fld_value<uint8_t>(f.items, IE_AFFECT_CHILDREN) == 'Y') {
        msg_show(W_ITEM, M_AFFECT_PARENT, "");
        return -1;
    }
    if (*static_cast<bool*>(needs_lines) && fld_value<int32_t>(f.items, IE_FIRST_VENDOR_LINE) == 0) {
        msg_show(W_ITEM, M_NO_LINES, "");
        return -1;
    }
    return 0;
}

int look_up(bool lock, bool needs_lines) {
    lk.check_context = &needs_lines;
    const int r = inv_lookup_item(&lk, lock ? 1 : 0);
    lk.check_context = nullptr;
    return r;
}

// ---- entry

bool same_vendor(const char* a, const char* b) {
    char x[IW_VENDOR + 1], y[IW_VENDOR + 1];
    text_sprintf(x, "%-6.6s", a);
    text_sprintf(y, "%-6.6s", b);
    return std::memcmp(x, y, IW_VENDOR) == 0;
}

// The vendor on screen 11: 0, or 45. A blank vendor (62) or one the item has
// on another line (129) is refused; a refused vendor of a line being
// changed gives back the line's own.
int enter_vendor(const char* own) {
    for (;;) {
        form_show_fields(S_VENDOR, 0);
        int16_t state = 0;
        const int r = entry_run(S_VENDOR, 0, &state);
        if (r == E_BACK) return E_BACK;
        if (r != 0) continue;
        if (own && same_vendor(entered.line.vendor, own)) return 0;
        int e = 0;
        if (text_is_blank(entered.line.vendor)) e = E_INVALID;
        else if (db_get_data(f.items, lk.recno) == 0 && inv_vendor_line_find(vf, lk.recno, entered.line.vendor) != 0)
            e = M_DUPLICATE;
        if (!e) return 0;
        msg_show(W_VENDOR, e, "");
        if (own) text_sprintf(entered.line.vendor, "%s", own);
    }
}

// A conversion code of 0, or of a record in use of file 13 within its
// capacity (at most 255).
bool conversion_ok(uint8_t code) {
    if (code == 0) return true;
    return code <= conversion_limit && inv_record_state(code, f.conversions) == E_IN_USE;
}

// The line's fields on screen 8, then the confirmation: 0, or 45.
int enter_fields() {
    int16_t from = 0;
    for (;;) {
        form_show_fields(S_LINE, 0);
        int16_t state = from;
        from = 0;
        const int r = entry_run(S_LINE, 0, &state);
        if (r == E_BACK) return E_BACK;
        if (r != 0) continue;
        entered.line.cost = inv_round_cost(ctl, entered.line.cost);
        entered.line.quantity = inv_round_quantity(ctl, entered.line.quantity);
        if (!conversion_ok(entered.line.conversion)) {
            msg_show(W_CONVERSION, E_INVALID, "");
            from = CONVERSION_FIELD;
            continue;
        }
        form_show_fields(S_LINE, 0);
        if (sure != 'Y' || msg_ask_sure()) return 0;
    }
}

// ---- Add

// New lines for the current item until the operator backs out (true) or
// file 06 is full (false: Add ends).
bool add_lines() {
    for (;;) {
        int32_t room = 0;
        if (db_free_count(&room, f.details) != 0) return false;
        if (room <= 0) {
            msg_show(W_ROOM, M_FILE_FULL, details_name);
            return false;
        }
        std::memset(&entered, 0, sizeof entered);
        blank_line();
        if (enter_vendor(nullptr) == E_BACK) return true;
        if (enter_fields() == E_BACK) continue;
        // The vendor's item number needs a free reference first: nothing is
        // written without it.
        if (!text_is_blank(entered.vendor_item) && inv_vendor_reference_room(vf) != 0) continue;
        int32_t rec = 0;
        if (db_get_data(f.items, lk.recno) != 0 || inv_vendor_line_add(vf, lk.recno, entered.line, &rec) != 0) continue;
        inv_vendor_reference_update(vf, lk.recno, entered.line.vendor, entered.line.vendor, entered.vendor_item);
        inv_page_around(&page, rec, item_first_line());
    }
}

void add() {
    if (!inv_allowed(ACC_ADD)) return;
    hint(S_ADD_HINT);
    while (look_up(true, false) == 0) {
        inv_page_fill(&page, 0, fld_value<int32_t>(f.items, IE_FIRST_VENDOR_LINE));
        const bool go_on = add_lines();
        inv_lookup_release(&lk);
        blank_item();
        if (!go_on) break;
    }
    blank_item();
    hint(S_CHOICE);
}

// ---- Change

// Shows the line of a row with its vendor's item number: false when it
// cannot be read.
bool show_line(int32_t rec) {
    if (db_get_data(f.items, lk.recno) != 0 || !line_step(rec, lk.recno)) return false;
    inv_vendor_line_get(f.details, &entered.line);
    vendor_item_of(lk.recno, entered.line.vendor, entered.vendor_item);
    form_show_fields(S_VENDOR, 0);
    form_show_fields(S_LINE, 0);
    return true;
}

void change_line(int32_t rec) {
    if (!show_line(rec)) return;
    const LineValues old = entered;
    for (;;) {
        if (enter_vendor(old.line.vendor) == E_BACK) return;
        if (enter_fields() == E_BACK) continue;
        if (text_is_blank(old.vendor_item) && !text_is_blank(entered.vendor_item) &&
            inv_vendor_reference_room(vf) != 0)
            continue;
        break;
    }
    if (db_get_data(f.items, lk.recno) != 0 || inv_vendor_line_change(vf, lk.recno, rec, entered.line) != 0) return;
    inv_vendor_reference_update(vf, lk.recno, old.line.vendor, entered.line.vendor, entered.vendor_item);
}

void change() {
    if (!inv_allowed(ACC_CHANGE)) return;
    while (look_up(true, true) == 0) {
        inv_page_first(&page, fld_value<int32_t>(f.items, IE_FIRST_VENDOR_LINE));
        for (;;) {
            int r = 0;
            if (inv_page_choose(&page, item_first_line(), S_CHOICE, choice, true, false, &r) == PAGE_BACK) break;
            change_line(page.rows[r]);
            inv_page_first(&page, item_first_line());
            blank_line();
        }
        inv_lookup_release(&lk);
        blank_item();
    }
    blank_item();
}

// ---- Delete

void delete_lines() {
    while (page.rows[0] != 0) {
        int r = 0;
        const PageChoice c = inv_page_choose(&page, item_first_line(), S_CHOICE, choice, true, true, &r);
        if (c == PAGE_BACK) return;
        if (c == PAGE_ALL) {
            if (!msg_ask_sure()) continue;
            if (db_get_data(f.items, lk.recno) == 0) inv_vendor_line_delete_all(vf, lk.recno);
            inv_page_clear(&page);
            return;
        }
        const int32_t rec = page.rows[r];
        if (!show_line(rec)) continue;
        const int32_t next = fld_value<int32_t>(f.details, IE_NEXT);
        if ((sure != 'Y' || msg_ask_sure()) && db_get_data(f.items, lk.recno) == 0 &&
            inv_vendor_line_delete(vf, lk.recno, rec) == 0)
            inv_page_removed(&page, r, next, item_first_line());
        blank_line();
    }
}

void remove() {
    if (!inv_allowed(ACC_DELETE)) return;
    hint(S_DELETE_HINT);
    while (look_up(true, true) == 0) {
        if (inv_page_first(&page, fld_value<int32_t>(f.items, IE_FIRST_VENDOR_LINE))) delete_lines();
        inv_lookup_release(&lk);
        blank_item();
    }
    blank_item();
    hint(S_CHOICE);
}

// ---- View

void view() {
    while (look_up(false, true) == 0) {
        int r = 0;
        if (inv_page_first(&page, fld_value<int32_t>(f.items, IE_FIRST_VENDOR_LINE)))
            inv_page_choose(&page, fld_value<int32_t>(f.items, IE_FIRST_VENDOR_LINE), S_CHOICE, choice, false, false, &r);
        blank_item();
    }
    blank_item();
}

// ---- Repeat

enum RepeatKind { REPEAT_ADD, REPEAT_CHANGE, REPEAT_DELETE };

bool vendor_in_range(const char* vendor) {
    char v[IW_VENDOR + 1], lo[IW_VENDOR + 1], hi[IW_VENDOR + 1];
    text_sprintf(v, "%-6.6s", vendor);
    text_sprintf(lo, "%-6.6s", vendor_from);
    text_sprintf(hi, "%-6.6s", vendor_to);
    return std::memcmp(v, lo, IW_VENDOR) >= 0 && std::memcmp(v, hi, IW_VENDOR) <= 0;
}

// The ranges on screens 14 and 18, then "are you sure": false when the
// operator backs out of the first.
bool enter_ranges() {
    inv_range_defaults(&range, f.items, f.by_number);
    text_sprintf(vendor_from, "%6r", ' ');
    text_sprintf(vendor_to, "%6r", 'z');
    scr_reset(S_REPEAT_ITEMS);
    form_draw(S_REPEAT_ITEMS);
    form_draw(S_REPEAT_VENDORS);
    form_show_fields(S_REPEAT_ITEMS, 0);
    form_show_fields(S_REPEAT_VENDORS, 0);
    for (int step = 0;;) {
        const int screen = step == 0 ? S_REPEAT_ITEMS : S_REPEAT_VENDORS;
        int16_t state = 0;
        const int r = entry_run(screen, 0, &state);
        if (r == E_BACK) {
            if (step == 0) return false;
            step = 0;
            continue;
        }
        if (r != 0) continue;
        if (step == 0) {
            step = 1;
            continue;
        }
        if (msg_ask_sure()) return true;
        step = 0;
    }
}

void end_repeat() {
    scr_reset(S_REPEAT_ITEMS);
    form_draw(S_FRAME);
    hint(S_CHOICE);
    blank_item();
}

// One target of a Repeat, taken without waiting: 0 with it locked and read
// in the ranges; 1 to pass it over (held elsewhere: counted).
int take_target(int32_t target, int32_t source, std::set<int32_t>* passed) {
    if (target == source) return 1;
    if (lock_acquire(target, f.items) != 0) {
        passed->insert(target);
        return 1;
    }
    // A parent that affects its children keeps no vendor lines, as its
    // look-up says.
    if (db_get_data(f.items, target) == 0 && inv_in_item_range(&range) &&
        !(fld_value<uint8_t>(f.items, IE_EXPLOSION_LEVEL) != 0 && fld_value<uint8_t>(f.items, IE_AFFECT_CHILDREN) == 'Y'))
        return 0;
    lock_release(target, f.items);
    return 1;
}

// The source line v on every target of the range: added (Add), or the
// target's line of that vendor changed to it (Change). false when the
// Repeat ends (file 06 full, an index that cannot be read).
bool repeat_line(RepeatKind kind, int32_t source, const VendorLine& v, std::set<int32_t>* passed) {
    if (inv_build_range_keys(&range) != 0) return false;
    for (int32_t t; (t = inv_walk_next(&range)) != 0;) {
        if (t < 0) return false;
        if (take_target(t, source, passed) != 0) continue;
        const int32_t have = inv_vendor_line_find(vf, t, v.vendor);
        bool go_on = true;
        if (kind == REPEAT_ADD && have == 0) {
            int32_t room = 0, rec = 0;
            if (db_free_count(&room, f.details) != 0 || room <= 0) {
                msg_show(W_ROOM, M_FILE_FULL, details_name);
                go_on = false;
            } else {
                go_on = inv_vendor_line_add(vf, t, v, &rec) == 0;
            }
        } else if (kind == REPEAT_CHANGE && have != 0) {
            go_on = inv_vendor_line_change(vf, t, have, v) == 0;
        }
        lock_release(t, f.items);
        if (!go_on) return false;
    }
    return true;
}

// Every line of a vendor in the range off every target.
void repeat_delete(std::set<int32_t>* passed) {
    if (inv_build_range_keys(&range) != 0) return;
    for (int32_t t; (t = inv_walk_next(&range)) > 0;) {
        if (take_target(t, 0, passed) != 0) continue;
        int32_t rec = fld_value<int32_t>(f.items, IE_FIRST_VENDOR_LINE);
        for (int32_t steps = 0; steps < line_capacity && line_step(rec, t); ++steps) {
            const int32_t next = fld_value<int32_t>(f.details, IE_NEXT);
            VendorLine v{};
            inv_vendor_line_get(f.details, &v);
            if (vendor_in_range(v.vendor) &&
                (db_get_data(f.items, t) != 0 || inv_vendor_line_delete(vf, t, rec) != 0))
                break;
            rec = next;
        }
        lock_release(t, f.items);
    }
}

void repeat(RepeatKind kind) {
    std::set<int32_t> passed;
    if (kind == REPEAT_DELETE) {
        if (enter_ranges()) repeat_delete(&passed);
    } else if (look_up(true, true) == 0) {
        if (enter_ranges()) {
            // Each source line of a vendor in the range over the whole range
            // of items; the source chain is read again after each.
            const int32_t source = lk.recno;
            int32_t rec = item_first_line();
            for (int32_t steps = 0; steps < line_capacity && line_step(rec, source); ++steps) {
                const int32_t next = fld_value<int32_t>(f.details, IE_NEXT);
                VendorLine v{};
                inv_vendor_line_get(f.details, &v);
                if (vendor_in_range(v.vendor) && !repeat_line(kind, source, v, &passed)) break;
                rec = next;
            }
        }
        inv_lookup_release(&lk);
    }
    end_repeat();
    if (!passed.empty()) {
        char count[12];
        text_sprintf(count, "%d", static_cast<int>(passed.size()));
        msg_show(W_REPEAT, M_PASSED_OVER, count);
    }
}

void repeat_menu() {
    const int access[] = {0, ACC_ADD, ACC_CHANGE, ACC_DELETE};
    const RepeatKind kinds[] = {REPEAT_ADD, REPEAT_ADD, REPEAT_CHANGE, REPEAT_DELETE};
    const int c = menu_select(repeat_entries, 3, MENU_QUIT_RETURNS);
    if (c < 1 || c > 3 || !inv_allowed(access[c])) return;
    repeat(kinds[c]);
}

}  // namespace

int ksin11_main() {
    inv_program_start("03.01", "Vendor Costs", 11);
    f = Files{-1, -1, -1, -1, -1, -1};
    FileRequest files[] = {
        {INV_FILE_ITEMS, 0, 0, &f.items},
        {INV_FILE_BY_NUMBER, 0, 0, &f.by_number},
        {INV_FILE_BY_GROUP, 0, 0, &f.by_group},
        {INV_FILE_DETAILS, 0, 0, &f.details},
        {INV_FILE_REFERENCES, 0, 0, &f.references},
        {INV_FILE_CONVERSIONS, 0, 0, &f.conversions},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    vf = VendorFiles{f.items, f.details, f.references};
    inv_file_name(details_name, INV_FILE_DETAILS);
    inv_control_read(f.items, &ctl);
    line_capacity = inv_capacity(f.details);
    conversion_limit = inv_code_capacity(f.conversions);
    inv_form_decimals(ctl);

    sure = 'N';
    entries[6] = "Turn Sure On";
    menu_toggle_sure(&sure_switch);

    form_bind('S', S_LIST, IE_LINE_VENDOR, row.line.vendor);
    form_bind('S', S_LIST, V_VENDOR_ITEM, row.vendor_item);
    form_bind('S', S_LIST, IE_LINE_COST, &row.line.cost);
    form_bind('S', S_LIST, IE_LINE_QUANTITY, &row.line.quantity);
    form_bind('S', S_LIST, IE_LINE_CONVERSION, &row.line.conversion);
    form_bind('S', S_LIST, IE_LINE_LEAD_TIME, &row.line.lead_time);
    form_bind('S', S_LIST, IE_LINE_CLASS, &row.line.vendor_class);
    form_bind('S', S_CHOICE, 1, choice);
    form_bind('S', S_VENDOR, IE_LINE_VENDOR, entered.line.vendor);
    form_bind('S', S_LINE, V_VENDOR_ITEM, entered.vendor_item);
    form_bind('S', S_LINE, IE_LINE_COST, &entered.line.cost);
    form_bind('S', S_LINE, IE_LINE_QUANTITY, &entered.line.quantity);
    form_bind('S', S_LINE, IE_LINE_CONVERSION, &entered.line.conversion);
    form_bind('S', S_LINE, IE_LINE_LEAD_TIME, &entered.line.lead_time);
    form_bind('S', S_LINE, IE_LINE_CLASS, &entered.line.vendor_class);
    form_bind('S', S_REPEAT_ITEMS, 1, range.item_from);
    form_bind('S', S_REPEAT_ITEMS, 2, range.item_to);
    form_bind('S', S_REPEAT_ITEMS, 3, range.group_from);
    form_bind('S', S_REPEAT_ITEMS, 4, range.group_to);
    form_bind('S', S_REPEAT_VENDORS, 1, vendor_from);
    form_bind('S', S_REPEAT_VENDORS, 2, vendor_to);

    inv_lookup_init(&lk, f.items, f.by_number, f.by_group);
    lk.check = item_check;
    form_draw(S_CHOICE);
    form_blank_fields(2, 0);
    form_blank_fields(3, 0);
    blank_item();

    for (;;) {
        const int c = menu_select(entries, ENTRY_COUNT, MENU_QUIT_TO_MODULE);
        if (c >= 1 && c <= ENTRY_COUNT && !ctl.vendor_costs) {
            msg_show(W_SWITCH, M_SWITCH_OFF, "");
            continue;
        }
        switch (c) {
        case 1: add(); break;
        case 2: change(); break;
        case 3: remove(); break;
        case 4: view(); break;
        case 5: repeat_menu(); break;
        case 6: menu_toggle_sure(&sure_switch); break;
        default: break;
        }
    }
}
