// KSIN03 "Warehouse Quantities": keeps the warehouse lines of an item (file
// 06 kind 4, chain 30/31) and with them its quantity on hand, the sum of its
// lines. Every quantity change goes to the item's cost layers under FIFO and
// LIFO and, with the audit trail on, into the audit file. Items with serials
// keep their warehouse quantities per serial and are refused here.
#include <cstring>
#include <initializer_list>

#include "inventory/model/access.h"
#include "inventory/model/audit.h"
#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "inventory/model/layers.h"
#include "inventory/model/lookup_item.h"
#include "inventory/model/program.h"
#include "inventory/model/programs.h"
#include "inventory/model/warehouses.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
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

// Screens of the program's screen format.
enum : int {
    S_FRAME = 1,
    S_HEADER = 4,        // description, last cost
    S_ON_HAND = 5,
    S_LIST = 6,          // rows 1 to 14 of the page
    S_CHOICE = 7,        // the line on the page (value 1)
    S_LINE = 8,          // minimum (1), quantity (2), bin (3)
    S_DELETE_HINT = 9,
    S_CHOICE_HINT = 10,
    S_AUDIT_LABEL = 11,
    S_WAREHOUSE = 12,    // value 1
    S_AUDIT_FREE = 13,   // value 1
};
constexpr int HINT_ROW = 14, HINT_ROWS = 4, HINT_COL = 54;

// Call sites shown with the messages.
enum : int { W_ITEM = 1, W_ROOM = 2, W_POSITION = 3, W_CHOICE = 4, W_WRITE = 5 };

// Messages of the program.
enum : int { M_WAREHOUSE_EXISTS = 129, M_NO_LINES = 130, M_HAS_SERIALS = 137 };

constexpr int PAGE = 14;

struct Files {
    int items, by_number, by_group, by_sequence, details, audit;
};

Files f;
ItemControlRecord ctl;
ItemLookup lk;
int32_t today;
char sure = 'Y';
const char* entries[] = {"", "Add", "Change", "Delete", "View", "Turn Sure Off"};
constexpr int ENTRY_COUNT = 5;
SureSwitch sure_switch = {&sure, &entries[5]};

// The line being worked on, bound to screens 12 and 8, and the line choice.
int16_t warehouse;
double minimum, quantity;
char bin[IW_BIN + 1];
char choice[3];
int32_t audit_free;

// The page of lines shown: their record numbers, and where the next page
// begins (0: after the last page the list starts again at the first line).
int32_t page[PAGE];
int page_count;
int32_t page_first, page_next;

bool layered() { return ctl.cost_method != INV_COST_AVERAGE; }

void blank(std::initializer_list<int> screens) {
    for (int s : screens) form_blank_fields(s, 0);
}

// The free audit count, as the file has it now.
void show_audit() {
    if (!ctl.audit) return;
    db_free_count(&audit_free, f.audit);
    form_show_fields(S_AUDIT_FREE, 0);
}

// One of the two hints beside the list (0: none).
void hint(int screen) {
    for (int r = 0; r < HINT_ROWS; ++r) scr_print_at(HINT_ROW + r, HINT_COL, 0, "%*r", 80 - HINT_COL, ' ');
    if (screen) form_draw(screen);
}

// ---- the item

int refuse_serial_items(ItemLookup* l, void*) {
    if (inv_field<int32_t>(l->items_slot, IE_FIRST_SERIAL) == 0) return 0;
    msg_show(W_ITEM, M_HAS_SERIALS, "");
    return -1;
}

void clear_list();

// Lets go of the item and blanks what was shown of it.
void leave_item() {
    inv_lookup_release(&lk);
    clear_list();
    blank({S_HEADER, S_ON_HAND, S_CHOICE, S_LINE, S_WAREHOUSE});
}

// Looks up an item (locked when lock): 0, or 45 / 6 back to the menu.
int look_up(int lock) {
    const int r = inv_lookup_item(&lk, lock);
    if (r != 0) {
        leave_item();
        return r;
    }
    form_show_fields(S_ON_HAND, 0);
    show_audit();
    return 0;
}

ChainLink line_chain() { return inv_warehouse_chain(f.details, f.items); }
void put_chain(const ChainLink& l) { inv_put_warehouse_chain(f.items, l); }

LayerChain layer_chain() { return LayerChain{f.details, f.items, lk.recno, true}; }

// The item in the buffer takes a change q of its on hand: 140 and the layers
// (from the on hand before the change). The item is rewritten.
int post_change(double q) {
    const double before = inv_field<double>(f.items, IE_ON_HAND);
    inv_put_field<double>(f.items, IE_ON_HAND, inv_round_quantity(ctl, before + q));
    int e = inv_layers_post(layer_chain(), ctl, before, q);
    if (!e) e = inv_write(f.items, lk.recno);
    form_show_fields(S_ON_HAND, 0);
    return e;
}

// ---- room

void show_full(int fileno) {
    char name[16];
    text_sprintf(name, "%s%s%02d.DAT", prog_ctx.module, prog_ctx.company, fileno);
    msg_show(W_ROOM, E_FULL, name);
}

// Whether the audit file (with the trail on) has `audit` free records and the
// detail file `details`, read from the files just before the writes they
// guard. A refusal is shown.
bool room_for(int32_t audit, int32_t details) {
    int32_t n = 0;
    if (ctl.audit && audit > 0 && (db_free_count(&n, f.audit) != 0 || n < audit)) {
        show_full(INV_FILE_AUDIT);
        return false;
    }
    if (details > 0 && (db_free_count(&n, f.details) != 0 || n < details)) {
        show_full(INV_FILE_DETAILS);
        return false;
    }
    return true;
}

// The audit record of a warehouse quantity: 149 the signed quantity, 100 the
// quantity at the item's last cost as it stands (unrounded, the sign not applied), with
// the trail on only. The item is in the item buffer.
int audit_line(int16_t wh, double q, int sign) {
    if (!ctl.audit) return 0;
    char number[IW_ITEM_NUMBER + 1] = {};
    fld_get_data(IE_ITEM_NUMBER, number, f.items);
    AuditFields a{};
    a.type = INV_AUDIT_CHANGED;
    a.day = today;
    a.item_number = number;
    a.item_recno = lk.recno;
    a.source = 'C';
    a.warehouse = wh;
    a.quantity = sign * q;
    a.value = q * inv_field<double>(f.items, IE_LAST_COST);
    a.price = inv_field<double>(f.items, IE_PRICE);
    const int e = inv_audit_write(f.audit, a);
    show_audit();
    return e;
}

// ---- the list

void clear_list() {
    for (int i = 0; i < PAGE; ++i) form_blank_fields(S_LIST, i + 1);
    page_count = 0;
    page_first = page_next = 0;
}

// Shows the page of lines that begins at first (the item's first line when
// 0).
void list_from(int32_t first) {
    if (first == 0) first = inv_field<int32_t>(f.items, IE_FIRST_WAREHOUSE);
    page_first = first;
    page_count = 0;
    int32_t rec = first;
    while (rec != 0 && page_count < PAGE && inv_read(f.details, rec) == 0) {
        page[page_count++] = rec;
        form_show_fields(S_LIST, page_count);
        rec = inv_field<int32_t>(f.details, IE_NEXT);
    }
    page_next = rec;
    for (int i = page_count; i < PAGE; ++i) form_blank_fields(S_LIST, i + 1);
}

void next_page() { list_from(page_next); }

// The line choice: 'R' (the next page), 'A' (every line, when all_allowed),
// 1 to 14 a line of the page (*index), 0 backed out; a wrong choice is shown.
int choose(bool all_allowed, bool lines, int* index) {
    for (;;) {
        std::memset(choice, 0, sizeof choice);
        form_show_fields(S_CHOICE, 0);
        int16_t state = 0;
        if (entry_run(S_CHOICE, 0, &state) == E_BACK) return 0;
        if (choice[0] == 'R' || choice[1] == 'R') return 'R';
        if (all_allowed && (choice[0] == 'A' || choice[1] == 'A')) return 'A';
        int16_t n = 0;
        if (lines && num_parse_int16(choice, &n) == 0 && n >= 1 && n <= page_count) {
            *index = n - 1;
            return '#';
        }
        msg_show(W_CHOICE, E_INVALID, "");
    }
}

// Reads line rec's fields into the values of screens 12 and 8.
void take_line(int32_t rec) {
    inv_read(f.details, rec);
    warehouse = inv_field<int16_t>(f.details, IE_LINE_WAREHOUSE);
    minimum = inv_field<double>(f.details, IE_LINE_MINIMUM);
    quantity = inv_field<double>(f.details, IE_LINE_QUANTITY);
    std::memset(bin, 0, sizeof bin);
    fld_get_data(IE_LINE_BIN, bin, f.details);
    form_show_fields(S_WAREHOUSE, 0);
    form_show_fields(S_LINE, 0);
}

void clear_line_values() {
    warehouse = 0;
    minimum = quantity = 0;
    std::memset(bin, 0, sizeof bin);
}

// The warehouse's place among the item's lines; a warehouse that has a line
// other than `self` already is refused (shown): false.
bool place_of(int16_t w, int32_t self, WarehousePlace* at) {
    inv_warehouse_place(f.details, inv_field<int32_t>(f.items, IE_FIRST_WAREHOUSE), w, at);
    if (at->line != 0 && at->line != self) {
        msg_show(W_POSITION, M_WAREHOUSE_EXISTS, "");
        return false;
    }
    return true;
}

int entry(int screen) {
    int16_t state = 0;
    for (;;) {
        const int r = entry_run(screen, 0, &state);
        if (r == 0 || r == E_BACK) return r;
        state = 0;
    }
}

// The line's fields from its values (links left as they are).
void put_line_fields() {
    fld_put_data(IE_LINE_MINIMUM, &minimum, f.details);
    fld_put_data(IE_LINE_QUANTITY, &quantity, f.details);
    fld_put_data(IE_LINE_WAREHOUSE, &warehouse, f.details);
    char b[IW_BIN + 1];
    text_sprintf(b, "%-6.6s", bin);
    fld_put_data(IE_LINE_BIN, b, f.details);
}

bool confirmed() { return sure != 'Y' || msg_ask_sure(); }

// Looks up an item that has lines (one without is refused, and another
// asked for) and lists its first page: 0, or 45 / 6 back to the menu.
int look_up_with_lines(int lock) {
    for (;;) {
        if (const int r = look_up(lock)) return r;
        if (inv_field<int32_t>(f.items, IE_FIRST_WAREHOUSE) != 0) break;
        msg_show(W_ITEM, M_NO_LINES, "");
        leave_item();
    }
    list_from(0);
    return 0;
}

// ---- Add

void add() {
    if (!inv_allowed(ACC_ADD)) return;
    hint(0);
    for (;;) {
        if (look_up(1) != 0) return;
        list_from(0);
        for (;;) {
            clear_line_values();
            form_show_fields(S_WAREHOUSE, 0);
            form_blank_fields(S_LINE, 0);
            if (entry(S_WAREHOUSE) == E_BACK) break;
            WarehousePlace at{};
            if (!place_of(warehouse, 0, &at)) continue;
            form_show_fields(S_LINE, 0);
            if (entry(S_LINE) == E_BACK || !confirmed()) continue;
            minimum = inv_round_quantity(ctl, minimum);
            quantity = inv_round_quantity(ctl, quantity);
            // The line, and under FIFO or LIFO a layer it may add.
            if (!room_for(quantity > 0 ? 1 : 0, layered() ? 2 : 1)) break;
            fld_clear_group(INV_DATA, f.details);
            const uint8_t kind = INV_LINE_WAREHOUSE;
            fld_put_data(IE_LINE_KIND, &kind, f.details);
            fld_put_data(IE_OWNER, &lk.recno, f.details);
            put_line_fields();
            ChainLink l = line_chain();
            l.after = at.after;
            if (inv_chain_insert(&l, 1) != 0) break;
            put_chain(l);
            if (post_change(quantity) != 0) break;
            list_from(page_first);
            // A line of no or a negative quantity is added without a record.
            if (quantity > 0) audit_line(warehouse, quantity, 1);
        }
        leave_item();
    }
}

// ---- Change

// Writes the changed line rec (old warehouse and quantity before): in place,
// or moved to its new warehouse's place. 0 or the error.
int write_change(int32_t rec, int16_t old_warehouse, double old_quantity) {
    while (lock_acquire(rec, f.details) == E_LOCKED) db_wait();
    int e = 0;
    const bool moved = warehouse != old_warehouse;
    if (moved) {
        // Out of its place and in again at the new one; the item's first and
        // last follow.
        ChainLink l = line_chain();
        l.rec = rec;
        e = inv_chain_detach(&l);
        WarehousePlace at{};
        if (!e) {
            put_chain(l);
            e = inv_warehouse_place(f.details, l.first, warehouse, &at);
        }
        if (!e) {
            l.after = at.after;
            l.rec = rec;
            e = inv_chain_insert(&l, 0) == 0 ? 0 : E_FULL;
        }
        if (!e) put_chain(l);
    }
    if (!e) e = inv_read(f.details, rec);
    if (!e) {
        put_line_fields();
        e = inv_write(f.details, rec);
    }
    lock_release(rec, f.details);
    if (e) return e;
    const double change = inv_round_quantity(ctl, quantity - old_quantity);
    if (change != 0 || moved) e = post_change(change);
    if (e) return e;
    if (!moved) return change != 0 ? audit_line(warehouse, change, 1) : 0;
    // A move: the line leaves its old warehouse and comes to the new one.
    e = audit_line(warehouse, quantity, 1);
    if (!e) e = audit_line(old_warehouse, old_quantity, -1);
    return e;
}

void change() {
    if (!inv_allowed(ACC_CHANGE)) return;
    hint(S_CHOICE_HINT);
    for (;;) {
        if (look_up_with_lines(1) != 0) break;
        bool item_done = false;
        while (!item_done) {
            int index = 0;
            const int c = choose(false, true, &index);
            if (c == 0) break;
            if (c == 'R') {
                next_page();
                continue;
            }
            const int32_t rec = page[index];
            take_line(rec);
            const int16_t old_warehouse = warehouse;
            const double old_quantity = quantity;
            for (;;) {
                if (entry(S_WAREHOUSE) == E_BACK) break;
                WarehousePlace at{};
                if (warehouse != old_warehouse && !place_of(warehouse, rec, &at)) {
                    warehouse = old_warehouse;
                    form_show_fields(S_WAREHOUSE, 0);
                    continue;
                }
                form_show_fields(S_LINE, 0);
                if (entry(S_LINE) == E_BACK || !confirmed()) continue;
                minimum = inv_round_quantity(ctl, minimum);
                quantity = inv_round_quantity(ctl, quantity);
                const bool moved = warehouse != old_warehouse;
                const int32_t audit = moved ? 2 : quantity != old_quantity ? 1 : 0;
                const int32_t layer = layered() && quantity > old_quantity ? 1 : 0;
                if (!room_for(audit, layer) || write_change(rec, old_warehouse, old_quantity) != 0) {
                    item_done = true;
                    break;
                }
                list_from(page_first);
                break;
            }
            blank({S_CHOICE, S_LINE, S_WAREHOUSE});
        }
        leave_item();
    }
    hint(0);
}

// ---- Delete

// Deletes line rec (its warehouse and quantity in the values) from the item:
// the item's first and last, its on hand and layers follow at once, then the
// audit record. 0 or the error.
int delete_line(int32_t rec) {
    ChainLink l = line_chain();
    l.rec = rec;
    int e = inv_chain_unlink(&l);
    if (e) return e;
    put_chain(l);
    e = post_change(-quantity);
    if (!e) e = audit_line(warehouse, quantity, -1);
    return e;
}

// Every line from the first, each with its record; an audit record that
// cannot be written stops there, the lines not yet deleted kept whole.
void delete_all() {
    for (int32_t rec = inv_field<int32_t>(f.items, IE_FIRST_WAREHOUSE); rec != 0;) {
        if (inv_read(f.details, rec) != 0) return;
        const int32_t next = inv_field<int32_t>(f.details, IE_NEXT);
        warehouse = inv_field<int16_t>(f.details, IE_LINE_WAREHOUSE);
        quantity = inv_field<double>(f.details, IE_LINE_QUANTITY);
        if (audit_line(warehouse, quantity, -1) != 0) return;
        ChainLink l = line_chain();
        l.rec = rec;
        if (inv_chain_unlink(&l) != 0) return;
        put_chain(l);
        if (post_change(-quantity) != 0) return;
        rec = next;
    }
}

int32_t line_count() {
    int32_t n = 0;
    for (int32_t rec = inv_field<int32_t>(f.items, IE_FIRST_WAREHOUSE); rec != 0 && inv_read(f.details, rec) == 0; ++n)
        rec = inv_field<int32_t>(f.details, IE_NEXT);
    return n;
}

void delete_lines() {
    if (!inv_allowed(ACC_DELETE)) return;
    hint(S_DELETE_HINT);
    for (;;) {
        if (look_up_with_lines(1) != 0) break;
        for (;;) {
            if (inv_field<int32_t>(f.items, IE_FIRST_WAREHOUSE) == 0) break;
            int index = 0;
            const int c = choose(true, true, &index);
            if (c == 0) break;
            if (c == 'R') {
                next_page();
                continue;
            }
            if (c == 'A') {
                const int32_t lines = line_count();
                if (!confirmed()) continue;
                if (room_for(lines + 1, 0)) delete_all();
                break;
            }
            const int32_t rec = page[index];
            take_line(rec);
            const int32_t after_it = inv_field<int32_t>(f.details, IE_NEXT);
            if (confirmed() && room_for(1, 0) && delete_line(rec) == 0) {
                // The page closes up; a page whose first line went starts at its next.
                if (rec == page_first) page_first = after_it;
                list_from(page_first);
            }
            blank({S_CHOICE, S_LINE, S_WAREHOUSE});
        }
        leave_item();
    }
    hint(0);
}

// ---- View

void view() {
    hint(S_CHOICE_HINT);
    for (;;) {
        if (look_up_with_lines(0) != 0) break;
        int index = 0;
        while (choose(false, false, &index) == 'R') next_page();
        leave_item();
    }
    hint(0);
}

}  // namespace

int ksin03_main() {
    inv_program_start("03.00", "Warehouse Quantities", 3);

    f = Files{-1, -1, -1, -1, -1, -1};
    FileRequest files[] = {
        {INV_FILE_ITEMS, 0, 0, &f.items},
        {INV_FILE_BY_NUMBER, 0, 0, &f.by_number},
        {INV_FILE_BY_GROUP, 0, 0, &f.by_group},
        {INV_FILE_BY_SEQUENCE, 0, 0, &f.by_sequence},
        {INV_FILE_DETAILS, 0, 0, &f.details},
        {INV_FILE_AUDIT, 0, 0, &f.audit},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    today = dt_working_day();
    inv_control_read(f.items, &ctl);
    inv_form_decimals(ctl);

    form_bind('S', S_WAREHOUSE, 1, &warehouse);
    form_bind('S', S_LINE, 1, &minimum);
    form_bind('S', S_LINE, 2, &quantity);
    form_bind('S', S_LINE, 3, bin);
    form_bind('S', S_CHOICE, 1, choice);
    form_bind('S', S_AUDIT_FREE, 1, &audit_free);
    inv_lookup_init(&lk, f.items, f.by_number, f.by_group);
    lk.return_on_refusal = true;
    lk.check = refuse_serial_items;
    if (ctl.audit) {
        form_draw(S_AUDIT_LABEL);
        show_audit();
    }

    // Without warehouses there is nothing to keep: the menu offers Quit only.
    if (inv_feature_check(ctl, IE_WAREHOUSES_ON, W_ITEM) != 0)
        for (;;) menu_select(entries, 0, MENU_QUIT_TO_MODULE);

    sure = 'N';
    entries[5] = "Turn Sure On";
    menu_toggle_sure(&sure_switch);
    for (;;) {
        switch (menu_select(entries, ENTRY_COUNT, MENU_QUIT_TO_MODULE)) {
        case 1: add(); break;
        case 2: change(); break;
        case 3: delete_lines(); break;
        case 4: view(); break;
        case 5: menu_toggle_sure(&sure_switch); break;
        default: break;
        }
        inv_lookup_release(&lk);
    }
}
