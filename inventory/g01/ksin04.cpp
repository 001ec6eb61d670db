// KSIN04 "Serial Master": keeps the serial-numbered units of an item (file 08,
// chained under the item in serial-number order) and, with warehouses in use,
// each unit's warehouse lines (file 06 kind 5, chained under the serial in
// warehouse order). Every quantity added, changed or removed here reaches the
// item's on hand, its cost layers, its average cost (through the warehouse
// lines) and the audit trail.
//
// The item is locked from its selection until the function leaves it; a
// serial while it is added or changed. Before each step that adds records the
// free records of every file it adds to are counted afresh, so a step is
// written whole or refused with nothing written.
#include <cstring>
#include <initializer_list>

#include "inventory/model/audit.h"
#include "inventory/model/chain_page.h"
#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "inventory/model/layers.h"
#include "inventory/model/lookup_item.h"
#include "inventory/model/program.h"
#include "inventory/model/programs.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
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
    S_KEY_NUMBER = 2,     // look-up by item number
    S_KEY_GROUP = 3,      // look-up by group and item number
    S_ITEM = 4,           // the item found
    S_ON_HAND = 5,        // value 1: the item's on hand
    S_LIST = 6,           // the serial list, 14 rows
    S_ROW = 7,            // value 1: the row choice
    S_SERIAL = 8,         // the serial's own fields
    S_DELETE_HINT = 9,
    S_WAREHOUSE = 10,     // value 95: the warehouse prompt
    S_AMOUNTS = 11,       // values 100 and 120
    S_NUMBER = 12,        // value 38: the serial number
    S_AUDIT_LABEL = 13,
    S_LINE = 14,          // values 95, 94, 93, 97: a warehouse line
    S_DELETE_DONE = 15,
    S_AUDIT_FREE = 16,    // value 1: free audit records
    S_QUANTITIES = 18,    // values 1 and 2: the serial's 140 and 143 (warehouses off)
    S_LINE_LABELS = 19,
    S_TOTALS = 20,        // the same, the T entry (warehouses on)
};

// Call sites shown with the messages.
enum : int { W_SWITCH = 2, W_ROOM = 3, W_NUMBER = 4, W_RECORD = 6, W_WAREHOUSE = 7, W_ITEM = 8 };
// Messages of the program.
enum : int {
    M_NO_LINE = 73,       // View: the warehouse has no line
    M_NO_ROOM = 115,      // a file has no free record for the step (names it)
    M_EXISTS = 129,       // the serial number exists for the item
    M_NONE = 130,         // the serial has no lines to show
    M_OWN_LINES = 138,    // the item keeps warehouse lines of its own
    M_AFFECT = 311,       // an Affect=Y parent
    M_POSTS = 319,        // what the changing functions do
};

struct Files {
    int items, by_number, by_group, details, serials, audit;
};

Files f;
ItemControlRecord ctl;
ItemLookup lk;
int32_t today;
char sure = 'Y';
const char* entries[] = {"", "Add", "Change", "Delete", "View", "Turn Sure Off"};
constexpr int ENTRY_COUNT = 5;
SureSwitch sure_switch = {&sure, &entries[5]};

bool warehouses, audit_on, audit_drawn, layered;

// The item's on hand as shown, the copy taken when it was read or last
// posted to the layers, and as last read from the file (the layers' floor).
double on_hand, on_hand_copy, on_hand_read;
char item_number[IW_ITEM_NUMBER + 1];
int32_t audit_free;   // shown: counted afresh at each menu pass, counted down as records are written

ChainLink serial_chain, line_chain;

// The serial worked on: the entry buffers of screens 8, 11, 12 and 18/20.
struct SerialFields {
    char number[IW_SERIAL_NUMBER + 1];
    char text_1[IW_SERIAL_TEXT_1 + 1], text_2[IW_SERIAL_TEXT_2 + 1], text_3[IW_SERIAL_TEXT_3 + 1];
    char code[IW_SERIAL_CODE + 1], text_4[IW_REFERENCE_6 + 1];
    double received, due, paid, sold;   // day numbers, 0 none
    double cost, price, quantity, minimum;
};
SerialFields sf;
int32_t serial_rec;

ChainPage list = {S_LIST, nullptr, {}, 0};
char row_text[3];

// A warehouse line (screens 10 and 14).
char warehouse_text[6];
int16_t line_warehouse;
double line_quantity, line_minimum;
char line_bin[IW_BIN + 1];

// ---- records

int read(int slot, int32_t rec) { return db_get_data(slot, rec); }
int write(int slot, int32_t rec) { return db_put_data(slot, rec); }
double get_d(int slot, int element) { return fld_value<double>(slot, element); }
int32_t get_l(int slot, int element) { return fld_value<int32_t>(slot, element); }
void put_d(int slot, int element, double v) { fld_put_data(element, &v, slot); }
void put_l(int slot, int element, int32_t v) { fld_put_data(element, &v, slot); }

// A text as stored: width characters, blank padded.
void padded(const char* text, int width, char* out) {
    int i = 0;
    for (; i < width && text[i]; ++i) out[i] = text[i];
    for (; i < width; ++i) out[i] = ' ';
    out[width] = '\0';
}
int compare_numbers(const char* a, const char* b) {
    char pa[IW_SERIAL_NUMBER + 1], pb[IW_SERIAL_NUMBER + 1];
    padded(a, IW_SERIAL_NUMBER, pa);
    padded(b, IW_SERIAL_NUMBER, pb);
    return std::memcmp(pa, pb, IW_SERIAL_NUMBER);
}

// The capacities of the serial and detail files: a chain walk takes at most
// that many steps.
int32_t serial_capacity, detail_capacity;
bool serial_step(int32_t rec) { return inv_chain_read(f.serials, rec, lk.recno, serial_capacity) != 0; }
bool line_step(int32_t rec, int32_t serial) { return inv_chain_read(f.details, rec, serial, detail_capacity) != 0; }

// Whether the file has need free records, counted now; else message 115
// naming it.
bool room(int slot, int fileno, int32_t need) {
    if (need <= 0) return true;
    int32_t free = 0;
    if (db_free_count(&free, slot) != 0) return false;
    if (free >= need) return true;
    char name[16];
    inv_file_name(name, fileno);
    msg_show(W_ROOM, M_NO_ROOM, name);
    return false;
}
bool audit_room(int32_t need) { return !audit_on || room(f.audit, INV_FILE_AUDIT, need); }
// A rise of the on hand under FIFO or LIFO adds a layer.
int32_t layer_need(double rise) { return layered && rise > 0 ? 1 : 0; }

void show_audit_free() {
    if (audit_on && audit_drawn) form_show_fields(S_AUDIT_FREE, 0);
}

void blank(std::initializer_list<int> screens) {
    for (int s : screens) {
        if (s == S_LIST) {
            inv_page_clear(&list);
        } else if (s == S_AUDIT_FREE) {
            if (audit_on && audit_drawn) form_blank_fields(s, 0);
        } else if (s == S_TOTALS || s == S_LINE || s == S_WAREHOUSE) {
            if (warehouses) form_blank_fields(s, 0);
        } else if (s == S_QUANTITIES) {
            if (!warehouses) form_blank_fields(s, 0);
        } else {
            form_blank_fields(s, 0);
        }
    }
}
void show(std::initializer_list<int> screens) {
    for (int s : screens) form_show_fields(s, 0);
}

// The quantities screen of this company: 18 without warehouses, 20 with.
int quantities_screen() { return warehouses ? S_TOTALS : S_QUANTITIES; }

// ---- the audit trail

// One record of the serial worked on: quantity q (its sign apart) at the
// serial's cost and price. Nothing while the audit switch is off.
int serial_audit(int16_t warehouse, double q, int sign, uint8_t type) {
    if (!audit_on) return 0;
    AuditFields a{};
    a.type = type;
    a.day = today;
    a.item_number = item_number;
    a.item_recno = lk.recno;
    a.serial = sf.number;
    a.source = 'C';
    a.warehouse = warehouse;
    a.quantity = sign * q;
    a.value = q * sf.cost;
    a.price = sf.price;
    const int e = inv_audit_write(f.audit, a);
    if (!e && audit_free > 0) --audit_free;
    show_audit_free();
    return e;
}

// ---- the item

// The item's serial chain, on hand and average into the item buffer, and
// the item rewritten. 0 or the error.
int write_item() {
    put_l(f.items, IE_FIRST_SERIAL, serial_chain.first);
    put_l(f.items, IE_LAST_SERIAL, serial_chain.last);
    on_hand = inv_round_quantity(ctl, on_hand);
    put_d(f.items, IE_ON_HAND, on_hand);
    const int e = write(f.items, lk.recno);
    show({S_ITEM, S_ON_HAND});
    return e;
}

// The change q of the on hand posted to the cost layers at the serial's cost;
// afterwards the on hand is copied and read again, so the next change under
// the same selection posts only itself.
int serial_layers_post(double q) {
    int e = 0;
    if (layered)
        e = inv_layer_change(LayerChain{f.details, f.items, lk.recno, true}, on_hand_read, q, sf.cost,
                             inv_serial_layer_rule(ctl.cost_method, ctl.quantity_decimals));
    on_hand_copy = on_hand;
    if (read(f.items, lk.recno) == 0) on_hand_read = get_d(f.items, IE_ON_HAND);
    return e;
}

// Refuses an Affect=Y parent and an item with warehouse lines of its own.
int check_item(ItemLookup* l, void*) {
    uint8_t affect = 0;
    fld_get_data(IE_AFFECT_CHILDREN, &affect, l->items_slot);
    if (affect == 'Y') {
        msg_show(W_ITEM, M_AFFECT, "");
        return -1;
    }
    if (get_l(l->items_slot, IE_FIRST_WAREHOUSE) != 0) {
        msg_show(W_ITEM, M_OWN_LINES, "");
        return -1;
    }
    return 0;
}

// The item look-up: 0 with the item read (and locked unless viewing), 45
// backed out, 6 refused by another station's lock.
int select_item(bool lock) {
    const int r = inv_lookup_item(&lk, lock ? 1 : 0);
    if (r) return r;
    serial_chain.first = get_l(f.items, IE_FIRST_SERIAL);
    serial_chain.last = get_l(f.items, IE_LAST_SERIAL);
    fld_get_data(IE_ITEM_NUMBER, item_number, f.items);
    on_hand = on_hand_copy = on_hand_read = get_d(f.items, IE_ON_HAND);
    show({S_ITEM, S_ON_HAND});
    show_audit_free();
    return 0;
}

void clear_serial_fields() {
    std::memset(&sf, 0, sizeof sf);
    serial_rec = 0;
}

// Leaves the item: its lock, and every screen of it.
void leave_item() {
    inv_lookup_release(&lk);
    clear_serial_fields();
    blank({S_LIST, S_ROW, S_SERIAL, S_AMOUNTS, S_NUMBER, S_QUANTITIES, S_TOTALS, S_WAREHOUSE, S_LINE, S_ON_HAND,
           S_ITEM});
}

// ---- the serial's fields

void fields_from_record() {
    const int s = f.serials;
    fld_get_data(IE_SERIAL_NUMBER, sf.number, s);
    fld_get_data(IE_SERIAL_TEXT_1, sf.text_1, s);
    fld_get_data(IE_SERIAL_TEXT_2, sf.text_2, s);
    fld_get_data(IE_SERIAL_TEXT_3, sf.text_3, s);
    fld_get_data(IE_SERIAL_CODE, sf.code, s);
    fld_get_data(IE_SERIAL_TEXT_4, sf.text_4, s);
    sf.received = get_l(s, IE_RECEIVED);
    sf.due = get_l(s, IE_DUE);
    sf.paid = get_l(s, IE_PAID);
    sf.sold = get_l(s, IE_SOLD);
    sf.cost = get_d(s, IE_LAST_COST);
    sf.price = get_d(s, IE_PRICE);
    sf.quantity = get_d(s, IE_ON_HAND);
    sf.minimum = get_d(s, IE_MINIMUM);
    line_chain.first = get_l(s, IE_FIRST_WAREHOUSE);
    line_chain.last = get_l(s, IE_LAST_WAREHOUSE);
}

// The entered fields into the serial buffer (its quantities apart).
void fields_to_record() {
    const int s = f.serials;
    fld_put_data(IE_SERIAL_NUMBER, sf.number, s);
    fld_put_data(IE_SERIAL_TEXT_1, sf.text_1, s);
    fld_put_data(IE_SERIAL_CODE, sf.code, s);
    fld_put_data(IE_SERIAL_TEXT_2, sf.text_2, s);
    put_l(s, IE_RECEIVED, static_cast<int32_t>(sf.received));
    put_l(s, IE_DUE, static_cast<int32_t>(sf.due));
    put_l(s, IE_PAID, static_cast<int32_t>(sf.paid));
    put_l(s, IE_SOLD, static_cast<int32_t>(sf.sold));
    fld_put_data(IE_SERIAL_TEXT_3, sf.text_3, s);
    fld_put_data(IE_SERIAL_TEXT_4, sf.text_4, s);
    put_d(s, IE_PRICE, inv_round_price(ctl, sf.price));
    put_d(s, IE_LAST_COST, inv_round_cost(ctl, sf.cost));
}

// Whether the item has a serial of that number (1), else 0 with *after the
// serial it goes behind (0: in front of the first).
int serial_position(const char* number, int32_t* after) {
    *after = 0;
    int32_t steps = 0;
    for (int32_t r = serial_chain.first; steps++ < serial_capacity && serial_step(r);) {
        char stored[IW_SERIAL_NUMBER + 1];
        fld_get_data(IE_SERIAL_NUMBER, stored, f.serials);
        const int c = compare_numbers(stored, number);
        if (c == 0) return 1;
        if (c > 0) break;
        *after = r;
        r = get_l(f.serials, IE_NEXT);
    }
    return 0;
}

// ---- the list

int show_serial_row(int row, int32_t rec, int32_t* next) {
    if (!serial_step(rec)) return E_NOT_FOUND;
    form_show_fields(S_LIST, row);
    *next = get_l(f.serials, IE_NEXT);
    return 0;
}

// A serial named by the list must be in use: else message 34 naming file 08.
bool serial_in_use(int32_t rec) {
    if (inv_record_state(rec, f.serials) == E_IN_USE) return true;
    char name[16];
    inv_file_name(name, INV_FILE_SERIALS);
    msg_show(W_RECORD, E_RECNO, name);
    return false;
}

// ---- entry

// The screens in order, backing out one at a time: 0 past the last, 45 out
// of the first.
int enter_screens(std::initializer_list<int> list) {
    const int* screens = list.begin();
    const int n = static_cast<int>(list.size());
    int i = 0;
    int16_t state = 0;
    while (i < n) {
        form_show_fields(screens[i], 0);
        const int r = entry_run(screens[i], 0, &state);
        if (r == E_BACK) {
            if (i == 0) return E_BACK;
            --i;
            state = -2;
            continue;
        }
        state = 0;
        if (r == 0) ++i;
    }
    return 0;
}

// The serial's fields, its cost and price and, without warehouses, its
// quantities; then the confirmation. 0, or 45 backed out of the first screen.
int enter_serial() {
    for (;;) {
        const int r = warehouses ? enter_screens({S_SERIAL, S_AMOUNTS}) : enter_screens({S_SERIAL, S_AMOUNTS, S_QUANTITIES});
        if (r == E_BACK) return E_BACK;
        sf.cost = inv_round_cost(ctl, sf.cost);
        sf.price = inv_round_price(ctl, sf.price);
        sf.quantity = inv_round_quantity(ctl, sf.quantity);
        sf.minimum = inv_round_quantity(ctl, sf.minimum);
        show({S_AMOUNTS});
        if (!warehouses) form_show_fields(S_QUANTITIES, 0);
        if (sure != 'Y' || msg_ask_sure()) return 0;
    }
}

// The serial number on screen 12: 0 with a number entered, 45 backed out.
int enter_number() {
    for (;;) {
        form_show_fields(S_NUMBER, 0);
        int16_t state = 0;
        const int r = entry_run(S_NUMBER, 0, &state);
        if (r == E_BACK) return E_BACK;
        if (r != 0) continue;
        if (text_is_blank(sf.number)) {
            msg_show(W_NUMBER, E_INVALID, "");
            continue;
        }
        return 0;
    }
}

// ---- warehouse lines

// The line of warehouse w in the serial's chain: 1 found (*line), else 0 with
// *after the line it goes behind.
int find_warehouse(int16_t w, int32_t* line, int32_t* after) {
    *line = *after = 0;
    int32_t steps = 0;
    for (int32_t r = line_chain.first; steps++ < detail_capacity && line_step(r, serial_rec);) {
        int16_t have = 0;
        fld_get_data(IE_LINE_WAREHOUSE, &have, f.details);
        if (have == w) {
            *line = r;
            return 1;
        }
        if (have > w) break;
        *after = r;
        r = get_l(f.details, IE_NEXT);
    }
    return 0;
}

// The line in the detail buffer onto screens 10 and 14.
void show_line() {
    fld_get_data(IE_LINE_WAREHOUSE, &line_warehouse, f.details);
    line_quantity = get_d(f.details, IE_LINE_QUANTITY);
    line_minimum = get_d(f.details, IE_LINE_MINIMUM);
    fld_get_data(IE_LINE_BIN, line_bin, f.details);
    text_sprintf(warehouse_text, "%5d", static_cast<int>(line_warehouse));
    form_show_fields(S_WAREHOUSE, 0);
    form_show_fields(S_LINE, 0);
}

// The serial's quantity and minimum entered directly (the T entry). The item's
// on hand is not changed by it; the audit trail gets the change of the total.
void totals_entry(bool viewing, double* total) {
    form_show_fields(S_TOTALS, 0);
    if (viewing) return;
    const double old_quantity = sf.quantity, old_minimum = sf.minimum;
    for (;;) {
        int16_t state = 0;
        const int r = entry_run(S_TOTALS, 0, &state);
        if (r == E_BACK) break;
        if (r != 0) continue;
        sf.quantity = inv_round_quantity(ctl, sf.quantity);
        sf.minimum = inv_round_quantity(ctl, sf.minimum);
        form_show_fields(S_TOTALS, 0);
        if (sure == 'Y' && !msg_ask_sure()) break;
        const double d = inv_round_quantity(ctl, sf.quantity - old_quantity);
        if (d != 0 && !audit_room(1)) break;
        if (read(f.serials, serial_rec) != 0) break;
        put_d(f.serials, IE_ON_HAND, sf.quantity);
        put_d(f.serials, IE_MINIMUM, sf.minimum);
        if (write(f.serials, serial_rec) != 0) break;
        if (d != 0) serial_audit(0, d, +1, INV_AUDIT_CHANGED);
        *total = sf.quantity;
        return;
    }
    sf.quantity = old_quantity;
    sf.minimum = old_minimum;
    form_show_fields(S_TOTALS, 0);
}

// One line's change written: the line (new, or rewritten), its audit record,
// the serial's chain and total, the item's average, on hand and layers.
// Nothing is written when a file lacks the room. 0 or the error.
int post_line(bool found, int32_t line, int32_t after, double old_quantity, double* total) {
    const double d = inv_round_quantity(ctl, found ? line_quantity - old_quantity : line_quantity);
    const bool audited = found ? d != 0 : line_quantity > 0;
    if (!found && !room(f.details, INV_FILE_DETAILS, 1 + layer_need(d))) return E_FULL;
    if (found && !room(f.details, INV_FILE_DETAILS, layer_need(d))) return E_FULL;
    if (audited && !audit_room(1)) return E_FULL;

    int e = 0;
    if (found) {
        e = read(f.details, line);
    } else {
        fld_clear_group(INV_DATA, f.details);
        put_l(f.details, IE_NEXT, 0);
        put_l(f.details, IE_PREVIOUS, 0);
    }
    if (e) return e;
    const uint8_t kind = INV_LINE_SERIAL_WAREHOUSE;
    put_l(f.details, IE_OWNER, serial_rec);
    fld_put_data(IE_LINE_KIND, &kind, f.details);
    put_d(f.details, IE_LINE_MINIMUM, inv_round_quantity(ctl, line_minimum));
    put_d(f.details, IE_LINE_QUANTITY, inv_round_quantity(ctl, line_quantity));
    fld_put_data(IE_LINE_WAREHOUSE, &line_warehouse, f.details);
    fld_put_data(IE_LINE_BIN, line_bin, f.details);
    if (found) {
        e = write(f.details, line);
    } else {
        line_chain.after = after;
        e = inv_chain_insert(&line_chain, 1) == 0 ? 0 : E_FULL;
    }
    if (e) return e;
    if (audited) serial_audit(line_warehouse, d, +1, INV_AUDIT_CHANGED);
    if (!found) {
        // The serial names its new line at once.
        e = read(f.serials, serial_rec);
        put_l(f.serials, IE_FIRST_WAREHOUSE, line_chain.first);
        put_l(f.serials, IE_LAST_WAREHOUSE, line_chain.last);
        if (!e) e = write(f.serials, serial_rec);
    }
    if (e || d == 0) return e;
    *total = inv_round_quantity(ctl, *total + d);
    sf.quantity = *total;
    e = read(f.serials, serial_rec);
    put_d(f.serials, IE_ON_HAND, *total);
    if (!e) e = write(f.serials, serial_rec);
    if (e) return e;
    inv_average_cost(f.items, ctl, sf.cost, d);
    on_hand += d;
    e = write_item();
    if (!e) e = serial_layers_post(d);
    show({S_ITEM, S_ON_HAND});
    return e;
}

enum LinesMode { LINES_ADD, LINES_CHANGE, LINES_VIEW };

// The warehouse-line dialogue of the serial worked on (its record in
// serial_rec, its chain in line_chain): a warehouse number finds or adds its
// line, Enter alone shows the next line, T the serial's quantities, Q or Esc
// ends. Returns 1 when the operator leaves it.
int serial_warehouse_lines(LinesMode mode) {
    const bool viewing = mode == LINES_VIEW;
    double total = sf.quantity;
    int32_t shown = 0;   // the line Enter alone showed last
    for (;;) {
        line_warehouse = 0;
        line_quantity = line_minimum = 0;
        line_bin[0] = '\0';
        warehouse_text[0] = '\0';
        form_show_fields(S_WAREHOUSE, 0);
        int16_t state = 0;
        const int r = entry_run(-S_WAREHOUSE, 0, &state);
        const char* t = warehouse_text;
        while (*t == ' ') ++t;
        if (r == E_BACK || *t == 'Q') {
            blank({S_ROW, S_WAREHOUSE, S_NUMBER, S_LINE});
            if (mode != LINES_ADD) blank({S_SERIAL});
            return 1;
        }
        if (r != 0) continue;
        bool found = false;
        int32_t line = 0, after = 0;
        if (*t == '\0') {
            if (line_chain.first == 0) {
                msg_show(W_WAREHOUSE, M_NONE, "");
                continue;
            }
            if (shown != 0 && read(f.details, shown) == 0) shown = get_l(f.details, IE_NEXT);
            else shown = 0;
            if (shown == 0) shown = line_chain.first;
            if (read(f.details, shown) != 0) continue;
            line = shown;
            found = true;
            show_line();
        } else if (*t == 'T') {
            totals_entry(viewing, &total);
            continue;
        } else {
            int32_t n = 0;
            int digits = 0;
            bool other = false;
            for (; *t; ++t) {
                if (*t >= '0' && *t <= '9') {
                    if (n < 100000) n = n * 10 + (*t - '0');
                    ++digits;
                } else if (*t != ' ') {
                    other = true;
                }
            }
            if (other || digits == 0 || n < 1 || n > 32767) {
                msg_show(W_WAREHOUSE, E_INVALID, "");
                continue;
            }
            found = find_warehouse(static_cast<int16_t>(n), &line, &after) != 0;
            if (found) {
                show_line();
            } else {
                line_warehouse = static_cast<int16_t>(n);
                form_show_fields(S_LINE, 0);
            }
        }
        if (viewing) {
            if (!found) msg_show(W_WAREHOUSE, M_NO_LINE, "");
            continue;
        }
        const double old_quantity = found ? line_quantity : 0;
        int16_t line_state = 0;
        if (entry_run(S_LINE, 0, &line_state) != 0) {
            form_blank_fields(S_LINE, 0);
            continue;
        }
        line_quantity = inv_round_quantity(ctl, line_quantity);
        line_minimum = inv_round_quantity(ctl, line_minimum);
        form_show_fields(S_LINE, 0);
        if (sure == 'Y' && !msg_ask_sure()) continue;
        if (post_line(found, line, after, old_quantity, &total) == 0) shown = found ? line : line_chain.rec;
    }
}

// ---- Add

// The new serial written: the serial linked in at its place, its audit record
// and the item (without warehouses its quantity), then its lines (with
// warehouses) or its layers. 0, or an error after its message.
int write_new_serial(int32_t after) {
    const double q = warehouses ? 0 : sf.quantity;
    if (!room(f.serials, INV_FILE_SERIALS, 1)) return E_FULL;
    if (!warehouses && !audit_room(1)) return E_FULL;
    if (!warehouses && !room(f.details, INV_FILE_DETAILS, layer_need(q))) return E_FULL;

    const int s = f.serials;
    fld_clear_group(INV_DATA, s);
    fields_to_record();
    put_l(s, IE_FIRST_WAREHOUSE, 0);
    put_l(s, IE_LAST_WAREHOUSE, 0);
    put_l(s, IE_OWNER, lk.recno);
    put_l(s, IE_NEXT, 0);
    put_l(s, IE_PREVIOUS, 0);
    put_d(s, IE_ON_HAND, q);
    put_d(s, IE_MINIMUM, warehouses ? 0 : sf.minimum);
    serial_chain.after = after;
    if (inv_chain_insert(&serial_chain, 1) != 0) return E_FULL;   // the record layer has shown why
    serial_rec = serial_chain.rec;
    if (!warehouses) {
        serial_audit(0, q, +1, INV_AUDIT_CHANGED);
        on_hand += q;
    }
    int e = write_item();
    inv_page_around(&list, serial_rec, serial_chain.first);
    if (e) return e;
    if (!serial_in_use(serial_rec)) return E_RECNO;
    e = inv_hold(serial_rec, s);
    if (e) return e;
    e = read(s, serial_rec);
    if (!e && warehouses) {
        sf.quantity = 0;
        line_chain.first = line_chain.last = 0;
        serial_warehouse_lines(LINES_ADD);
        e = write_item();
        blank({S_LINE, S_AMOUNTS, S_NUMBER});
    } else if (!e) {
        e = serial_layers_post(on_hand - on_hand_copy);
        blank({S_LINE, S_QUANTITIES, S_AMOUNTS, S_NUMBER});
    }
    lock_release(serial_rec, s);
    return e;
}

void add() {
    if (!inv_allowed(ACC_ADD)) return;
    for (;;) {
        if (select_item(true) != 0) {
            leave_item();
            return;
        }
        inv_page_fill(&list, 0, serial_chain.first);
        // A new serial starts from the item's cost and price; backing out of
        // its fields, or a number in use, keeps what was typed.
        bool fresh = true;
        for (;;) {
            if (fresh) {
                if (read(f.items, lk.recno) == 0) on_hand_read = get_d(f.items, IE_ON_HAND);
                if (!room(f.serials, INV_FILE_SERIALS, 1)) {
                    leave_item();
                    return;
                }
                clear_serial_fields();
                sf.cost = get_d(f.items, IE_LAST_COST);
                sf.price = get_d(f.items, IE_PRICE);
                blank({S_SERIAL, S_QUANTITIES});
                show({S_AMOUNTS});
            }
            fresh = false;
            if (!audit_room(1) || enter_number() == E_BACK) break;
            int32_t after = 0;
            if (serial_position(sf.number, &after)) {
                msg_show(W_NUMBER, M_EXISTS, "");
                continue;
            }
            if (enter_serial() == E_BACK) continue;
            fresh = true;
            // Another station may have added the number meanwhile.
            if (serial_position(sf.number, &after)) {
                msg_show(W_NUMBER, M_EXISTS, "");
                continue;
            }
            write_new_serial(after);
            on_hand_copy = on_hand;
        }
        leave_item();
    }
}

// ---- Change

// The serial of the row chosen, locked and read: its number, fields and
// quantities changed, moved in the chain when renamed, its lines (with
// warehouses) or its quantity change posted.
void change_serial(int32_t rec) {
    serial_rec = rec;
    const int s = f.serials;
    fields_from_record();
    char old_number[IW_SERIAL_NUMBER + 1];
    std::memcpy(old_number, sf.number, sizeof old_number);
    const double old_quantity = sf.quantity;
    show({S_SERIAL, S_AMOUNTS, S_NUMBER});
    if (!warehouses) form_show_fields(S_QUANTITIES, 0);
    int32_t after = 0;
    bool renamed = false;
    for (;;) {
        if (enter_number() == E_BACK) {
            blank({S_SERIAL, S_AMOUNTS, S_NUMBER, S_QUANTITIES});
            return;
        }
        renamed = compare_numbers(sf.number, old_number) != 0;
        if (renamed && serial_position(sf.number, &after)) {
            std::memcpy(sf.number, old_number, sizeof old_number);
            form_show_fields(S_NUMBER, 0);
            msg_show(W_NUMBER, M_EXISTS, "");
            continue;
        }
        if (enter_serial() == 0) break;
    }
    const double d = warehouses ? 0 : inv_round_quantity(ctl, sf.quantity - old_quantity);
    if ((d != 0 && !audit_room(1)) || !room(f.details, INV_FILE_DETAILS, layer_need(d))) return;

    if (read(s, rec) != 0) return;
    fields_to_record();
    if (!warehouses) {
        put_d(s, IE_ON_HAND, sf.quantity);
        put_d(s, IE_MINIMUM, sf.minimum);
    }
    if (write(s, rec) != 0) return;
    if (d != 0) {
        serial_audit(0, d, +1, INV_AUDIT_CHANGED);
        on_hand += d;
    }
    if (renamed && after != rec) {
        serial_chain.rec = rec;
        if (inv_chain_detach(&serial_chain) == 0) {
            serial_chain.after = after;
            serial_chain.rec = rec;
            inv_chain_insert(&serial_chain, 0);
        }
    }
    if (write_item() != 0) return;
    inv_page_around(&list, rec, serial_chain.first);
    if (warehouses) {
        if (read(s, rec) == 0) {
            line_chain.first = get_l(s, IE_FIRST_WAREHOUSE);
            line_chain.last = get_l(s, IE_LAST_WAREHOUSE);
        }
        serial_warehouse_lines(LINES_CHANGE);
    } else {
        serial_layers_post(on_hand - on_hand_copy);
    }
    blank({S_SERIAL, S_AMOUNTS, S_NUMBER, S_QUANTITIES});
}

void change() {
    if (!inv_allowed(ACC_CHANGE)) return;
    for (;;) {
        if (select_item(true) != 0) {
            leave_item();
            return;
        }
        if (!audit_room(1)) {
            leave_item();
            return;
        }
        if (!inv_page_first(&list, serial_chain.first)) {
            leave_item();
            continue;
        }
        for (;;) {
            int row = 0;
            const PageChoice c = inv_page_choose(&list, serial_chain.first, S_ROW, row_text, true, false, &row);
            if (c == PAGE_BACK) break;
            const int32_t rec = list.rows[row];
            if (!serial_in_use(rec)) {
                leave_item();
                return;
            }
            if (inv_hold(rec, f.serials) != 0) continue;
            if (read(f.serials, rec) == 0) change_serial(rec);
            lock_release(rec, f.serials);
        }
        leave_item();
    }
}

// ---- Delete

// Audit records the deletion of the serials from first on needs (all of them,
// or that one only): one per warehouse line, one for a serial without lines.
int32_t deletion_audit_need(int32_t first, bool all) {
    int32_t need = 0, steps = 0;
    for (int32_t r = first; steps++ < serial_capacity && serial_step(r);) {
        const int32_t next = get_l(f.serials, IE_NEXT);
        int32_t lines = 0;
        for (int32_t l = get_l(f.serials, IE_FIRST_WAREHOUSE); lines < detail_capacity && line_step(l, r);
             l = get_l(f.details, IE_NEXT))
            ++lines;
        need += lines ? lines : 1;
        if (!all) break;
        r = next;
    }
    return need;
}

// Deletes the warehouse lines of the serial in the buffer (or, without lines,
// records its quantity) with their audit records, adding what left the stock
// to *deleted. True when all of it went; false when an audit record could not
// be written: the serial is then rewritten with the lines it keeps.
bool delete_serial_stock(int32_t rec, double* deleted) {
    fields_from_record();
    int32_t line = line_chain.first;
    if (line == 0) {
        if (serial_audit(0, sf.quantity, -1, INV_AUDIT_DELETED) != 0) return false;
        *deleted += sf.quantity;
        return true;
    }
    double gone = 0;
    bool stopped = false;
    for (int32_t steps = 0; !stopped && steps < detail_capacity && line_step(line, rec); ++steps) {
        int16_t w = 0;
        fld_get_data(IE_LINE_WAREHOUSE, &w, f.details);
        const double q = get_d(f.details, IE_LINE_QUANTITY);
        const int32_t next = get_l(f.details, IE_NEXT);
        int32_t n = line;
        stopped = serial_audit(w, q, -1, INV_AUDIT_DELETED) != 0 || db_data_op(&n, f.details, 'D') != 0;
        if (stopped) break;
        gone += q;
        line = next;
    }
    *deleted += gone;
    // The chain's end (or a link to no line of the serial) ends its lines.
    if (!stopped) return true;
    // The serial keeps its lines from this one on.
    put_l(f.details, IE_PREVIOUS, 0);
    write(f.details, line);
    if (read(f.serials, rec) == 0) {
        put_l(f.serials, IE_FIRST_WAREHOUSE, line);
        put_d(f.serials, IE_ON_HAND, inv_round_quantity(ctl, sf.quantity - gone));
        write(f.serials, rec);
    }
    return false;
}

// What a deletion took out of the stock, posted: the average at unit_cost,
// the on hand, the serial chain and the layers.
void post_deletion(double unit_cost, double deleted) {
    inv_average_cost(f.items, ctl, unit_cost, -deleted);
    on_hand -= deleted;
    write_item();
    serial_layers_post(-deleted);
}

// Deletes the serial of row i. False when Delete must return to the item
// selection (no room in the audit file).
bool delete_one(int i) {
    const int32_t rec = list.rows[i];
    if (!serial_in_use(rec) || read(f.serials, rec) != 0) return false;
    serial_rec = rec;
    fields_from_record();
    show({S_SERIAL, S_AMOUNTS, S_NUMBER});
    if (!warehouses || line_chain.first == 0) form_show_fields(quantities_screen(), 0);
    const auto done = [] { blank({S_SERIAL, S_AMOUNTS, S_NUMBER, S_QUANTITIES, S_TOTALS}); };
    if (sure == 'Y' && !msg_ask_sure()) {
        done();
        return true;
    }
    if (!audit_room(deletion_audit_need(rec, false))) {
        done();
        return false;
    }
    if (read(f.serials, rec) != 0) return false;
    const int32_t next = get_l(f.serials, IE_NEXT);
    double deleted = 0;
    if (delete_serial_stock(rec, &deleted)) {
        serial_chain.rec = rec;
        inv_chain_unlink(&serial_chain);
    }
    post_deletion(sf.cost, deleted);
    done();
    if (inv_record_state(rec, f.serials) != E_IN_USE) inv_page_removed(&list, i, next, serial_chain.first);
    else inv_page_fill(&list, 0, list.rows[0]);
    return true;
}

// Deletes every serial of the item. A run stopped by an audit record that
// cannot be written leaves the item whole: its chain begins at the first
// serial kept, and its on hand, average and layers follow exactly what went.
void delete_all() {
    if (sure == 'Y' && !msg_ask_sure()) return;
    if (!audit_room(deletion_audit_need(serial_chain.first, true))) return;
    double deleted = 0;
    int32_t rec = serial_chain.first;
    for (int32_t steps = 0; rec != 0 && steps < serial_capacity; ++steps) {
        if (!serial_in_use(rec) || !serial_step(rec)) break;
        const int32_t next = get_l(f.serials, IE_NEXT);
        if (!delete_serial_stock(rec, &deleted)) break;
        int32_t n = rec;
        if (db_data_op(&n, f.serials, 'D') != 0) break;
        rec = next;
    }
    serial_chain.first = rec;
    if (rec == 0) {
        serial_chain.last = 0;
    } else if (read(f.serials, rec) == 0) {
        put_l(f.serials, IE_PREVIOUS, 0);
        write(f.serials, rec);
    }
    sf.cost = get_d(f.items, IE_LAST_COST);
    post_deletion(sf.cost, deleted);
}

void remove() {
    if (!inv_allowed(ACC_DELETE)) return;
    form_draw(S_DELETE_HINT);
    for (;;) {
        if (select_item(true) != 0 || !audit_room(1)) break;
        if (!inv_page_first(&list, serial_chain.first)) {
            leave_item();
            continue;
        }
        while (list.rows[0] != 0) {
            int row = 0;
            const PageChoice c = inv_page_choose(&list, serial_chain.first, S_ROW, row_text, true, true, &row);
            if (c == PAGE_BACK) break;
            if (c == PAGE_ALL) {
                delete_all();
                break;
            }
            if (!delete_one(row)) break;
        }
        leave_item();
    }
    leave_item();
    form_draw(S_DELETE_DONE);
}

// ---- View

void view() {
    for (;;) {
        if (select_item(false) != 0) break;
        if (!inv_page_first(&list, serial_chain.first)) {
            leave_item();
            continue;
        }
        for (;;) {
            int row = 0;
            const PageChoice c = inv_page_choose(&list, serial_chain.first, S_ROW, row_text, true, false, &row);
            if (c == PAGE_BACK) break;
            const int32_t rec = list.rows[row];
            if (!serial_in_use(rec) || read(f.serials, rec) != 0) continue;
            serial_rec = rec;
            fields_from_record();
            show({S_SERIAL, S_AMOUNTS, S_NUMBER});
            if (!warehouses || line_chain.first == 0) form_show_fields(quantities_screen(), 0);
            else serial_warehouse_lines(LINES_VIEW);
        }
        leave_item();
    }
    leave_item();
}

// With the audit trail on: the audit file's free count for the screen, and
// its label when the file has a capacity.
void count_audit_free() {
    if (!audit_on) return;
    DataFileHeader h{};
    if (db_read_header_wait(&h, f.audit) != 0) return;
    if (h.capacity != 0) {
        if (!audit_drawn) form_draw(S_AUDIT_LABEL);
        audit_drawn = true;
        audit_free = h.capacity - h.in_use;
    }
    show_audit_free();
}

}  // namespace

int ksin04_main() {
    inv_program_start("03.00", "Serial Master", 4);
    sure = 'N';
    entries[5] = "Turn Sure On";
    menu_toggle_sure(&sure_switch);

    f = Files{-1, -1, -1, -1, -1, -1};
    FileRequest files[] = {
        {INV_FILE_ITEMS, 0, 0, &f.items},
        {INV_FILE_BY_NUMBER, 0, 0, &f.by_number},
        {INV_FILE_BY_GROUP, 0, 0, &f.by_group},
        {INV_FILE_DETAILS, 0, 0, &f.details},
        {INV_FILE_SERIALS, 0, 0, &f.serials},
        {INV_FILE_AUDIT, 0, 0, &f.audit},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    serial_capacity = inv_capacity(f.serials);
    detail_capacity = inv_capacity(f.details);
    today = dt_working_day();
    inv_control_read(f.items, &ctl);
    warehouses = ctl.warehouses != 0;
    audit_on = ctl.audit != 0;
    audit_drawn = false;
    layered = ctl.cost_method == INV_COST_FIFO || ctl.cost_method == INV_COST_LIFO;
    inv_form_decimals(ctl);
    if (warehouses) form_draw(S_LINE_LABELS);

    form_bind('S', S_ON_HAND, 1, &on_hand);
    form_bind('S', S_ROW, 1, row_text);
    form_bind('S', S_SERIAL, 38, sf.number);
    form_bind('S', S_SERIAL, 39, sf.text_1);
    form_bind('S', S_SERIAL, 42, sf.code);
    form_bind('S', S_SERIAL, 40, sf.text_2);
    form_bind('S', S_SERIAL, 43, &sf.received);
    form_bind('S', S_SERIAL, 44, &sf.due);
    form_bind('S', S_SERIAL, 45, &sf.paid);
    form_bind('S', S_SERIAL, 46, &sf.sold);
    form_bind('S', S_SERIAL, 41, sf.text_3);
    form_bind('S', S_SERIAL, 47, sf.text_4);
    form_bind('S', S_AMOUNTS, 100, &sf.cost);
    form_bind('S', S_AMOUNTS, 120, &sf.price);
    form_bind('S', S_NUMBER, 38, sf.number);
    form_bind('S', S_AUDIT_FREE, 1, &audit_free);
    for (int s : {S_QUANTITIES, S_TOTALS}) {
        form_bind('S', s, 1, &sf.quantity);
        form_bind('S', s, 2, &sf.minimum);
    }
    form_bind('S', S_WAREHOUSE, 95, warehouse_text);
    form_bind('S', S_LINE, 95, &line_warehouse);
    form_bind('S', S_LINE, 94, &line_quantity);
    form_bind('S', S_LINE, 93, &line_minimum);
    form_bind('S', S_LINE, 97, line_bin);

    inv_lookup_init(&lk, f.items, f.by_number, f.by_group);
    lk.return_on_refusal = true;
    lk.check = check_item;
    list.show_row = show_serial_row;
    serial_chain = ChainLink{0, 0, 0, 0, int16_t(f.serials), IE_NEXT, IE_PREVIOUS};
    line_chain = ChainLink{0, 0, 0, 0, int16_t(f.details), IE_NEXT, IE_PREVIOUS};
    blank({S_KEY_NUMBER, S_KEY_GROUP});
    leave_item();

    for (;;) {
        if (!ctl.serials) {
            msg_show(W_SWITCH, inv_feature_message(IE_SERIALS_ON), "");
            menu_select(entries, ENTRY_COUNT, MENU_QUIT_TO_MODULE);
            continue;
        }
        const int choice = menu_select(entries, ENTRY_COUNT, MENU_QUIT_TO_MODULE);
        if (choice >= 1 && choice <= 3) msg_show(W_SWITCH, M_POSTS, "");
        if (choice >= 1 && choice <= 4) count_audit_free();
        switch (choice) {
        case 1: add(); break;
        case 2: change(); break;
        case 3: remove(); break;
        case 4: view(); break;
        case 5: menu_toggle_sure(&sure_switch); break;
        default: break;
        }
        blank({S_ON_HAND, S_ITEM});
    }
}
