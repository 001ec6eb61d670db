// KSIN06 "Allocations": keeps an item's allocation lines (file 10, the
// item's chain 18/19) and its quantity allocated, the sum of its lines. What
// the item's free stock does not cover is allocated to its components through
// the explosion relations (inventory/model/allocations.h); changing or
// deleting a line takes back what it had allocated there.
//
// The item is locked from its look-up until the operator leaves it (View
// does not lock); the components are locked only while each is changed.
#include <cstring>
#include <initializer_list>

#include "inventory/model/allocations.h"
#include "inventory/model/chain_page.h"
#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "inventory/model/lookup_item.h"
#include "inventory/model/program.h"
#include "inventory/model/programs.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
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
    S_HEADER = 4,      // the item found: description, on hand
    S_ALLOCATED = 5,   // value 142: the item's quantity allocated
    S_LIST = 6,        // the lines, 8 rows
    S_CHOICE = 7,      // value 1: the line choice
    S_LINE = 8,        // values 142, 120, 48, 49: quantity, price, reference, date
    S_DELETE_HINT = 9,
    S_KIND = 10,       // values 50, 51: reference number, kind letter
    S_SERIAL = 11,     // value 38
    S_WAREHOUSE = 12,  // value 70
};

// Call sites shown with the messages.
enum : int { W_ROOM = 2, W_KIND = 3, W_SWITCH = 4 };
// Messages of the program.
enum : int { M_FILE_FULL = 115, M_SWITCH_OFF = 146 };

constexpr int PAGE_ROWS = 8;

struct Files {
    int items, by_number, by_group, relations, allocations;
};

Files f;
ItemControlRecord ctl;
AllocationContext ax;
ItemLookup lk;
int32_t line_capacity;
char lines_name[16];   // "KSINcc10.DAT"
char sure = 'Y';
const char* entries[] = {"", "Add", "Change", "Delete", "View", "Turn Sure Off"};
constexpr int ENTRY_COUNT = 5;
SureSwitch sure_switch = {&sure, &entries[5]};

// An allocation line as the screens show and enter it.
struct LineValues {
    double quantity, price, date;
    char reference_6[IW_REFERENCE_6 + 1], reference_8[IW_REFERENCE_8 + 1];
    char kind[2];
    char serial[IW_SERIAL_NUMBER + 1];
    int16_t warehouse;
};
LineValues entered;   // screens 8, 10, 11, 12
LineValues row;       // a row of the list
double allocated;     // screen 5
char choice[3];

int show_row(int r, int32_t rec, int32_t* next);
ChainPage page = {S_LIST, show_row, {}, 0, PAGE_ROWS};


// ---- lines and their values

void values_from(const AllocationLine& l, LineValues* v) {
    v->quantity = l.quantity;
    v->price = l.price;
    v->date = l.key.date;
    text_sprintf(v->reference_6, "%s", l.key.reference_6);
    text_sprintf(v->reference_8, "%s", l.key.reference_8);
    v->kind[0] = l.key.kind;
    v->kind[1] = '\0';
    text_sprintf(v->serial, "%s", l.key.serial);
    v->warehouse = l.key.warehouse;
}

AllocationLine line_from(const LineValues& v) {
    AllocationLine l{};
    l.quantity = inv_round_quantity(ctl, v.quantity);
    l.price = inv_round_price(ctl, v.price);
    l.key.kind = v.kind[0];
    text_sprintf(l.key.reference_6, "%s", v.reference_6);
    l.key.date = static_cast<int32_t>(v.date);
    text_sprintf(l.key.reference_8, "%s", v.reference_8);
    text_sprintf(l.key.serial, "%s", v.serial);
    l.key.warehouse = v.warehouse;
    inv_allocation_key_pad(&l.key);
    return l;
}

// Reads line rec of the current item into the allocation buffer.
bool line_step(int32_t rec) { return inv_chain_read(f.allocations, rec, lk.recno, line_capacity) != 0; }

int show_row(int r, int32_t rec, int32_t* next) {
    if (!line_step(rec)) return E_NOT_FOUND;
    AllocationLine l{};
    inv_allocation_line_get(&ax, &l);
    values_from(l, &row);
    *next = fld_value<int32_t>(f.allocations, IE_NEXT);
    form_show_fields(S_LIST, r);
    return 0;
}

// The item read again: its first line, its quantities shown.
int32_t item_first_line() {
    int32_t n = lk.recno;
    if (db_data_op(&n, f.items, 'G') != 0) return 0;
    allocated = fld_value<double>(f.items, IE_ALLOCATED);
    form_show_fields(S_HEADER, 0);
    form_show_fields(S_ALLOCATED, 0);
    return fld_value<int32_t>(f.items, IE_FIRST_ALLOCATION);
}

void blank_line() {
    for (int s : {S_CHOICE, S_LINE, S_KIND, S_SERIAL, S_WAREHOUSE}) form_blank_fields(s, 0);
}

void blank_item() {
    form_blank_fields(S_HEADER, 0);
    form_blank_fields(S_ALLOCATED, 0);
    inv_page_clear(&page);
    blank_line();
}

void leave_item() {
    inv_lookup_release(&lk);
    blank_item();
}

// ---- entry

// Defaults of a new line: references, serial blank, kind I, quantity 0,
// warehouse 0, the working date and the item's price.
void defaults() {
    std::memset(&entered, 0, sizeof entered);
    entered.kind[0] = 'I';
    entered.date = dt_working_day();
    int32_t n = lk.recno;
    if (db_data_op(&n, f.items, 'G') == 0) entered.price = fld_value<double>(f.items, IE_PRICE);
}

bool kind_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The screens of a line in entry order: quantity and references, kind, the
// warehouse when warehouses are kept, the serial for an item with serials
// and without warehouse lines of its own.
int line_screens(int* out) {
    int n = 0;
    out[n++] = S_LINE;
    out[n++] = S_KIND;
    if (ctl.warehouses) out[n++] = S_WAREHOUSE;
    int32_t r = lk.recno;
    if (ctl.serials && db_data_op(&r, f.items, 'G') == 0 && fld_value<int32_t>(f.items, IE_FIRST_SERIAL) != 0 &&
        fld_value<int32_t>(f.items, IE_FIRST_WAREHOUSE) == 0)
        out[n++] = S_SERIAL;
    return n;
}

// The line's screens one after another, then the confirmation: 0, or 45
// when the operator backs out of the first.
int enter_line() {
    int screens[4];
    const int n = line_screens(screens);
    for (int i = 0; i < n; ++i) form_show_fields(screens[i], 0);
    for (int i = 0, from_end = 0;;) {
        if (i == n) {
            if (sure != 'Y' || msg_ask_sure()) return 0;
            i = 0;
            from_end = 0;
        }
        int16_t state = from_end ? -2 : 0;
        const int r = entry_run(screens[i], 0, &state);
        from_end = 0;
        if (r == E_BACK) {
            if (i == 0) return E_BACK;
            --i;
            from_end = 1;
            continue;
        }
        if (r != 0) continue;
        if (screens[i] == S_KIND && !kind_letter(entered.kind[0])) {
            msg_show(W_KIND, E_INVALID, "");
            continue;
        }
        ++i;
    }
}

// The look-up: 0 with the item read and shown (locked when asked), or the
// look-up's result (45 backed out, 6 a lock refused: back to the menu).
int look_up(bool lock) {
    const int r = inv_lookup_item(&lk, lock ? 1 : 0);
    if (r == 0) item_first_line();
    return r;
}

// ---- Add

// New lines for the current item until the operator backs out (true) or
// file 10 is full (false: Add ends).
bool add_lines() {
    for (;;) {
        defaults();
        int32_t room = 0;
        if (db_free_count(&room, f.allocations) != 0) return false;
        if (room <= 0) {
            msg_show(W_ROOM, M_FILE_FULL, lines_name);
            return false;
        }
        if (enter_line() == E_BACK) return true;
        int32_t rec = 0;
        inv_allocation_add(&ax, lk.recno, line_from(entered), &rec);
        const int32_t first = item_first_line();
        if (rec) inv_page_around(&page, rec, first);
        blank_line();
    }
}

void add() {
    if (!inv_allowed(ACC_ADD)) return;
    while (look_up(true) == 0) {
        inv_page_fill(&page, 0, fld_value<int32_t>(f.items, IE_FIRST_ALLOCATION));
        const bool go_on = add_lines();
        leave_item();
        if (!go_on) break;
    }
    blank_item();
}

// ---- Change

// Shows the line of a row in the entry fields: false when it cannot be read.
bool show_line(int32_t rec) {
    if (!line_step(rec)) return false;
    AllocationLine l{};
    inv_allocation_line_get(&ax, &l);
    values_from(l, &entered);
    int screens[4];
    const int n = line_screens(screens);
    for (int i = 0; i < n; ++i) form_show_fields(screens[i], 0);
    return true;
}

void change_lines() {
    for (;;) {
        int r = 0;
        if (inv_page_choose(&page, item_first_line(), S_CHOICE, choice, true, false, &r) == PAGE_BACK) return;
        const int32_t rec = page.rows[r];
        if (show_line(rec) && enter_line() == 0) inv_allocation_change(&ax, lk.recno, rec, line_from(entered));
        const int32_t first = item_first_line();
        inv_page_fill(&page, 0, page.rows[0] ? page.rows[0] : first);
        blank_line();
    }
}

void change() {
    if (!inv_allowed(ACC_CHANGE)) return;
    while (look_up(true) == 0) {
        if (inv_page_first(&page, fld_value<int32_t>(f.items, IE_FIRST_ALLOCATION))) change_lines();
        leave_item();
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
            if (sure == 'Y' && !msg_ask_sure()) continue;
            inv_allocation_delete_all(&ax, lk.recno);
            item_first_line();
            inv_page_clear(&page);
            return;
        }
        const int32_t rec = page.rows[r];
        if (!show_line(rec)) continue;
        const int32_t next = fld_value<int32_t>(f.allocations, IE_NEXT);
        if (sure != 'Y' || msg_ask_sure()) {
            if (inv_allocation_delete(&ax, lk.recno, rec) == 0) inv_page_removed(&page, r, next, item_first_line());
            item_first_line();
        }
        blank_line();
    }
}

void remove() {
    if (!inv_allowed(ACC_DELETE)) return;
    scr_reset(S_DELETE_HINT);
    form_draw(S_DELETE_HINT);
    while (look_up(true) == 0) {
        if (inv_page_first(&page, fld_value<int32_t>(f.items, IE_FIRST_ALLOCATION))) delete_lines();
        leave_item();
    }
    blank_item();
    scr_reset(S_DELETE_HINT);
    form_draw(S_CHOICE);
}

// ---- View

void view() {
    while (look_up(false) == 0) {
        if (inv_page_first(&page, fld_value<int32_t>(f.items, IE_FIRST_ALLOCATION))) {
            int r = 0;
            inv_page_choose(&page, fld_value<int32_t>(f.items, IE_FIRST_ALLOCATION), S_CHOICE, choice, false, false, &r);
        }
        blank_item();
    }
    blank_item();
}

}  // namespace

int ksin06_main() {
    inv_program_start("03.01", "Allocations", 6);
    f = Files{-1, -1, -1, -1, -1};
    FileRequest files[] = {
        {INV_FILE_ITEMS, 0, 0, &f.items},
        {INV_FILE_BY_NUMBER, 0, 0, &f.by_number},
        {INV_FILE_BY_GROUP, 0, 0, &f.by_group},
        {INV_FILE_RELATIONS, 0, 0, &f.relations},
        {INV_FILE_ALLOCATIONS, 0, 0, &f.allocations},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    inv_file_name(lines_name, INV_FILE_ALLOCATIONS);
    inv_allocation_init(&ax, AllocationFiles{f.items, f.relations, f.allocations});
    ctl = ax.ctl;
    line_capacity = ax.allocation_capacity;
    inv_form_decimals(ctl);

    sure = 'N';
    entries[5] = "Turn Sure On";
    menu_toggle_sure(&sure_switch);

    form_bind('S', S_ALLOCATED, IE_ALLOCATED, &allocated);
    form_bind('S', S_LIST, IE_ALLOCATION_KIND, row.kind);
    form_bind('S', S_LIST, IE_REFERENCE_6, row.reference_6);
    form_bind('S', S_LIST, IE_REFERENCE_8, row.reference_8);
    form_bind('S', S_LIST, IE_ALLOCATION_DATE, &row.date);
    form_bind('S', S_LIST, IE_ALLOCATED, &row.quantity);
    form_bind('S', S_LIST, IE_WAREHOUSE, &row.warehouse);
    form_bind('S', S_LIST, IE_SERIAL_NUMBER, row.serial);
    form_bind('S', S_CHOICE, 1, choice);
    form_bind('S', S_LINE, IE_ALLOCATED, &entered.quantity);
    form_bind('S', S_LINE, IE_PRICE, &entered.price);
    form_bind('S', S_LINE, IE_REFERENCE_6, entered.reference_6);
    form_bind('S', S_LINE, IE_ALLOCATION_DATE, &entered.date);
    form_bind('S', S_KIND, IE_REFERENCE_8, entered.reference_8);
    form_bind('S', S_KIND, IE_ALLOCATION_KIND, entered.kind);
    form_bind('S', S_SERIAL, IE_SERIAL_NUMBER, entered.serial);
    form_bind('S', S_WAREHOUSE, IE_WAREHOUSE, &entered.warehouse);
    form_draw(S_CHOICE);
    if (ctl.serials) form_draw(S_SERIAL);
    if (ctl.warehouses) form_draw(S_WAREHOUSE);

    inv_lookup_init(&lk, f.items, f.by_number, f.by_group);
    lk.return_on_refusal = true;
    form_blank_fields(2, 0);
    form_blank_fields(3, 0);
    blank_item();

    for (;;) {
        if (!ctl.allocations) {
            msg_show(W_SWITCH, M_SWITCH_OFF, "");
            menu_select(entries, ENTRY_COUNT, MENU_QUIT_TO_MODULE);
            continue;
        }
        switch (menu_select(entries, ENTRY_COUNT, MENU_QUIT_TO_MODULE)) {
        case 1: add(); break;
        case 2: change(); break;
        case 3: remove(); break;
        case 4: view(); break;
        case 5: menu_toggle_sure(&sure_switch); break;
        default: break;
        }
    }
}
