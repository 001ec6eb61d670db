// KSIN07 "Explosion Relationships": keeps the bill of materials, which child
// items in which quantity make up one unit of a parent (file 09, chained
// under the parent in the order of entry). While relations are added,
// changed or deleted the program keeps the parent's rolled-up cost and weight
// and writes them to the parent when the operator leaves it.
//
// The parent is locked from its look-up until that write; children are only
// read. Parent and child are both read into the item file's buffer, so the
// parent is read again before it is written.
#include <cstring>
#include <initializer_list>

#include "inventory/model/chain_page.h"
#include "inventory/model/chains.h"
#include "inventory/model/items.h"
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
#include "runtime/screen/keyboard.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

// Screens of the program's screen format.
enum : int {
    S_FRAME = 1,
    S_KEY_NUMBER = 2,     // parent look-up by item number
    S_KEY_GROUP = 3,      // and by group and item number
    S_PARENT = 4,         // values 1 to 3: the parent's number, group, description
    S_RUNNING = 5,        // values 15, 11, 12: running weight, level, affect
    S_LIST = 6,           // the children, 14 rows
    S_ROW = 7,            // value 1: the row choice
    S_RELATION = 8,       // values 148, 5, 6, 7: quantity and the child
    S_DELETE_HINT = 9,
    S_CHILD_NUMBER = 10,  // child look-up by item number (and the child's labels)
    S_CHILD_GROUP = 11,   // and by group and item number
};

// Call sites shown with the messages.
enum : int { W_PARENT = 2, W_CHILD = 3, W_ROOM = 4 };
// Messages of the program.
enum : int { M_CHILD_LEVEL = 97, M_NOT_PARENT = 98 };

struct Files {
    int items, by_number, by_group, relations;
};

Files f;
ItemControlRecord ctl;
ItemLookup parent_lk, child_lk;
char sure = 'Y';
const char* entries[] = {"", "Add", "Change", "Delete", "View", "Turn Sure Off"};
constexpr int ENTRY_COUNT = 5;
SureSwitch sure_switch = {&sure, &entries[5]};

// The parent: what the screens show of it, and its running cost and weight.
struct Parent {
    char number[IW_ITEM_NUMBER + 1], group[IW_GROUP + 1], description[IW_DESCRIPTION + 1];
    uint8_t level;
    char affect[2];
    double cost, weight;
};
Parent parent;
ChainLink chain;   // the parent's relations
int32_t relation_capacity;   // a walk of the chain takes at most that many steps
bool relation_step(int32_t rec) {
    return inv_chain_read(f.relations, rec, parent_lk.recno, relation_capacity) != 0;
}

// The child of the relation worked on.
struct Child {
    int32_t rec;
    char number[IW_ITEM_NUMBER + 1], group[IW_GROUP + 1], description[IW_DESCRIPTION + 1];
    uint8_t level;
    double cost;      // for the roll-up: the last cost under FIFO or LIFO, the average under average
    double average;   // 103: what removing it takes away
    double weight;
};
Child child;
double quantity;   // of the relation (screen 8)

ChainPage list = {S_LIST, nullptr, {}, 0};
char row_text[3];
char row_number[IW_ITEM_NUMBER + 1];   // the row being shown
uint8_t row_level;
double row_quantity;

int read(int slot, int32_t rec) { return db_get_data(slot, rec); }
// A child item read without waiting (another station may hold it for a
// posting): 0, 6 while it is held, 1 when no item is in use there.
int read_child(int32_t rec) {
    const int free = rec > 0 ? db_is_free(rec, f.items) : 0;
    if (free != E_IN_USE && free != E_LOCKED) return E_NOT_FOUND;
    int32_t n = rec;
    return db_data_op(&n, f.items, 'g') == 0 ? 0 : E_LOCKED;
}
double get_d(int slot, int element) { return fld_value<double>(slot, element); }
int32_t get_l(int slot, int element) { return fld_value<int32_t>(slot, element); }
uint8_t get_y(int slot, int element) { return fld_value<uint8_t>(slot, element); }

void blank(std::initializer_list<int> screens) {
    for (int s : screens) {
        if (s == S_LIST) inv_page_clear(&list);
        else form_blank_fields(s, 0);
    }
}

// ---- look-ups

// The parent read: a level of 0 is no parent.
int parent_found(ItemLookup* l, void*) {
    const int s = l->items_slot;
    if (get_y(s, IE_EXPLOSION_LEVEL) == 0) {
        msg_show(W_PARENT, M_NOT_PARENT, "");
        return -1;
    }
    fld_get_data(IE_ITEM_NUMBER, parent.number, s);
    fld_get_data(IE_GROUP, parent.group, s);
    fld_get_data(IE_DESCRIPTION, parent.description, s);
    parent.level = get_y(s, IE_EXPLOSION_LEVEL);
    const uint8_t a = get_y(s, IE_AFFECT_CHILDREN);
    parent.affect[0] = a >= ' ' && a < 127 ? static_cast<char>(a) : ' ';
    parent.affect[1] = '\0';
    parent.cost = get_d(s, IE_LAST_COST);
    parent.weight = get_d(s, IE_WEIGHT);
    chain.first = get_l(s, IE_FIRST_RELATION);
    chain.last = get_l(s, IE_LAST_RELATION);
    return 0;
}

// The child in the item buffer into the child's fields.
void take_child(int s, int32_t rec) {
    child.rec = rec;
    fld_get_data(IE_ITEM_NUMBER, child.number, s);
    fld_get_data(IE_GROUP, child.group, s);
    fld_get_data(IE_DESCRIPTION, child.description, s);
    child.level = get_y(s, IE_EXPLOSION_LEVEL);
    child.average = get_d(s, IE_AVERAGE_COST);
    child.cost = ctl.cost_method == INV_COST_AVERAGE ? child.average : get_d(s, IE_LAST_COST);
    child.weight = get_d(s, IE_WEIGHT);
}

// The child read: its level must lie below the parent's.
int child_found(ItemLookup* l, void*) {
    if (get_y(l->items_slot, IE_EXPLOSION_LEVEL) >= parent.level) {
        msg_show(W_CHILD, M_CHILD_LEVEL, "");
        return -1;
    }
    take_child(l->items_slot, l->recno);
    return 0;
}

// The parent look-up: 0 with the parent read (locked unless viewing), 45
// backed out. Its screens and its running values follow.
int select_parent(bool lock) {
    const int r = inv_lookup_item(&parent_lk, lock ? 1 : 0);
    if (r) return r;
    form_show_fields(S_RUNNING, 0);
    return 0;
}

// ---- the list

int show_relation_row(int row, int32_t rec, int32_t* next) {
    if (!relation_step(rec)) return E_NOT_FOUND;
    *next = get_l(f.relations, IE_NEXT);
    row_quantity = get_d(f.relations, IE_QUANTITY_PER_PARENT);
    row_number[0] = '\0';
    row_level = 0;
    const int c = read_child(get_l(f.relations, IE_CHILD));
    if (c == 0) {
        fld_get_data(IE_ITEM_NUMBER, row_number, f.items);
        row_level = get_y(f.items, IE_EXPLOSION_LEVEL);
    } else if (c == E_LOCKED) {
        text_sprintf(row_number, "(in use elsewhere)");
    }
    form_show_fields(S_LIST, row);
    return 0;
}

// A relation read with its child (a relation to no item keeps an empty
// child): 0, or the error (a child held by another station: 6, shown).
int read_relation(int32_t rec) {
    if (!relation_step(rec)) return E_NOT_FOUND;
    quantity = get_d(f.relations, IE_QUANTITY_PER_PARENT);
    const int32_t c = get_l(f.relations, IE_CHILD);
    std::memset(&child, 0, sizeof child);
    child.rec = c;
    const int e = read_child(c);
    if (e == E_LOCKED) return msg_show(W_CHILD, E_LOCKED, "");
    if (e == 0) take_child(f.items, c);
    return 0;
}

// ---- the parent

// Leaves the parent: it is read again and gets its running cost (100, and
// 103 unless it affects no children's costs, 12 = 'N'), its running weight
// and its chain; then its lock and its screens go.
void write_back() {
    if (read(f.items, parent_lk.recno) == 0) {
        const double cost = inv_round_cost(ctl, parent.cost), weight = inv_round_weight(ctl, parent.weight);
        fld_put_data(IE_LAST_COST, &cost, f.items);
        if (parent.affect[0] != 'N') fld_put_data(IE_AVERAGE_COST, &cost, f.items);
        fld_put_data(IE_WEIGHT, &weight, f.items);
        fld_put_data(IE_FIRST_RELATION, &chain.first, f.items);
        fld_put_data(IE_LAST_RELATION, &chain.last, f.items);
        int32_t n = parent_lk.recno;
        db_data_op(&n, f.items, 'P');
    }
    inv_lookup_release(&parent_lk);
    blank({S_LIST, S_ROW, S_RELATION});
}

// Leaves the parent unchanged.
void release_parent() {
    inv_lookup_release(&parent_lk);
    blank({S_LIST, S_ROW, S_RELATION});
}

// The running values change by a relation written.
void roll_up(double cost, double weight) {
    parent.cost += cost;
    parent.weight += weight;
    form_show_fields(S_RUNNING, 0);
}

// ---- entry

// Screen 8, the quantity: 0 or 45.
int enter_quantity() {
    for (;;) {
        form_show_fields(S_RELATION, 0);
        int16_t state = 0;
        const int r = entry_run(S_RELATION, 0, &state);
        if (r == E_BACK) return E_BACK;
        if (r != 0) continue;
        quantity = inv_round_quantity(ctl, quantity);
        form_show_fields(S_RELATION, 0);
        return 0;
    }
}

// The child look-up, never locked: 0 with the child found, 45 backed out.
int select_child() {
    const int r = inv_lookup_item(&child_lk, 0);
    form_blank_fields(S_CHILD_GROUP, 0);
    return r;
}

// ---- Add

void add() {
    if (!inv_allowed(ACC_ADD)) return;
    while (select_parent(true) == 0) {
        quantity = 0;
        std::memset(&child, 0, sizeof child);
        inv_page_fill(&list, 0, chain.first);
        for (;;) {
            if (enter_quantity() == E_BACK) {
                write_back();
                break;
            }
            inv_lookup_clear_key(&child_lk, 1);
            inv_lookup_clear_key(&child_lk, 2);
            child_lk.key = 1;
            if (select_child() != 0) continue;
            int32_t free = 0;
            if (db_free_count(&free, f.relations) != 0) continue;
            if (free <= 0) {
                char name[16];
                inv_file_name(name, INV_FILE_RELATIONS);
                msg_show(W_ROOM, E_FULL, name);
                continue;
            }
            if (sure == 'Y' && !msg_ask_sure()) continue;
            fld_clear_group(INV_DATA, f.relations);
            const int32_t none = 0;
            fld_put_data(IE_OWNER, &parent_lk.recno, f.relations);
            fld_put_data(IE_QUANTITY_PER_PARENT, &quantity, f.relations);
            fld_put_data(IE_CHILD, &child.rec, f.relations);
            fld_put_data(IE_NEXT, &none, f.relations);
            fld_put_data(IE_PREVIOUS, &none, f.relations);
            chain.after = chain.last;
            if (inv_chain_insert(&chain, 1) != 0) continue;   // the record layer has shown why
            roll_up(child.cost * quantity, quantity * child.weight);
            inv_page_around(&list, chain.rec, chain.first);
            quantity = 0;
            std::memset(&child, 0, sizeof child);
            blank({S_RELATION, S_CHILD_NUMBER});
        }
    }
    release_parent();
}

// ---- Change

// The relation of the row chosen: its quantity and its child entered again.
// The running values follow once the relation is rewritten.
void change_relation(int i) {
    const int32_t rec = list.rows[i];
    if (read_relation(rec) != 0) return;
    const Child old = child;
    const double old_quantity = quantity;
    for (;;) {
        if (enter_quantity() == E_BACK) break;
        // The child look-up starts at the relation's child, the cursor behind
        // its number: Enter keeps it.
        if (read_child(old.rec) == 0) {
            inv_lookup_set_keys(&child_lk, old.rec);
            kbd_next_input_at_end();
        }
        child_lk.key = 1;
        if (select_child() != 0) continue;
        double cost = 0, weight = 0;
        if (child.rec != old.rec) {
            cost += (child.cost - old.average) * old_quantity;
            weight += old_quantity * (child.weight - old.weight);
        }
        if (quantity != old_quantity) {
            cost += (quantity - old_quantity) * child.cost;
            weight += (quantity - old_quantity) * child.weight;
        }
        if (sure == 'Y' && !msg_ask_sure()) continue;
        int e = inv_hold(rec, f.relations);
        if (e) break;
        e = read(f.relations, rec);
        if (!e) {
            fld_put_data(IE_OWNER, &parent_lk.recno, f.relations);
            fld_put_data(IE_QUANTITY_PER_PARENT, &quantity, f.relations);
            fld_put_data(IE_CHILD, &child.rec, f.relations);
            int32_t n = rec;
            e = db_data_op(&n, f.relations, 'P');
        }
        lock_release(rec, f.relations);
        if (!e) roll_up(cost, weight);
        inv_page_fill(&list, i, rec);
        break;
    }
    blank({S_ROW, S_RELATION, S_CHILD_NUMBER});
}

void change() {
    if (!inv_allowed(ACC_CHANGE)) return;
    while (select_parent(true) == 0) {
        if (!inv_page_first(&list, chain.first)) {
            release_parent();
            continue;
        }
        for (;;) {
            int row = 0;
            const PageChoice c = inv_page_choose(&list, chain.first, S_ROW, row_text, true, false, &row);
            if (c == PAGE_BACK) break;
            change_relation(row);
        }
        write_back();
    }
    release_parent();
}

// ---- Delete

// Every relation of the parent, in chain order; the parent is written with
// no chain and no weight, its cost as it runs.
void delete_all() {
    if (sure == 'Y' && !msg_ask_sure()) return;
    int32_t steps = 0;
    for (int32_t r = chain.first; r != 0 && steps++ < relation_capacity;) {
        if (!relation_step(r)) {
            chain.first = 0;   // a link to no relation of the parent ends the chain
            break;
        }
        const int32_t next = get_l(f.relations, IE_NEXT);
        int32_t n = r;
        if (db_data_op(&n, f.relations, 'D') != 0) break;
        r = next;
        chain.first = next;
    }
    if (chain.first == 0) {
        chain.last = 0;
        parent.weight = 0;
    } else if (read(f.relations, chain.first) == 0) {
        // A delete refused half way: the chain begins at the first relation kept.
        const int32_t none = 0;
        fld_put_data(IE_PREVIOUS, &none, f.relations);
        int32_t n = chain.first;
        db_data_op(&n, f.relations, 'P');
    }
    inv_page_clear(&list);
}

// The relation of row i: the running values lose its quantity of the child.
void delete_one(int i) {
    const int32_t rec = list.rows[i];
    if (read_relation(rec) != 0) return;
    form_show_fields(S_RELATION, 0);
    if (sure == 'Y' && !msg_ask_sure()) {
        form_blank_fields(S_RELATION, 0);
        return;
    }
    if (read(f.relations, rec) != 0) return;
    const int32_t next = get_l(f.relations, IE_NEXT);
    chain.rec = rec;
    if (inv_chain_unlink(&chain) == 0) {
        roll_up(-quantity * child.average, -quantity * child.weight);
        inv_page_removed(&list, i, next, chain.first);
    }
    form_blank_fields(S_RELATION, 0);
}

void remove() {
    if (!inv_allowed(ACC_DELETE)) return;
    form_draw(S_DELETE_HINT);
    while (select_parent(true) == 0) {
        if (!inv_page_first(&list, chain.first)) {
            release_parent();
            continue;
        }
        while (list.rows[0] != 0) {
            int row = 0;
            const PageChoice c = inv_page_choose(&list, chain.first, S_ROW, row_text, true, true, &row);
            if (c == PAGE_BACK) break;
            if (c == PAGE_ALL) delete_all();
            else delete_one(row);
        }
        write_back();
    }
    release_parent();
    form_draw(S_CHILD_NUMBER);
}

// ---- View

void view() {
    while (select_parent(false) == 0) {
        if (!inv_page_first(&list, chain.first)) continue;
        int row = 0;
        inv_page_choose(&list, chain.first, S_ROW, row_text, false, false, &row);
        blank({S_LIST, S_ROW});
    }
    blank({S_LIST, S_ROW});
}

}  // namespace

int ksin07_main() {
    inv_program_start("03.00", "Explosion Relationships", 7);
    form_draw(S_CHILD_NUMBER);
    sure = 'N';
    entries[5] = "Turn Sure On";
    menu_toggle_sure(&sure_switch);

    f = Files{-1, -1, -1, -1};
    FileRequest files[] = {
        {INV_FILE_ITEMS, 0, 0, &f.items},
        {INV_FILE_BY_NUMBER, 0, 0, &f.by_number},
        {INV_FILE_BY_GROUP, 0, 0, &f.by_group},
        {INV_FILE_RELATIONS, 0, 0, &f.relations},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    relation_capacity = inv_capacity(f.relations);
    inv_control_read(f.items, &ctl);
    inv_form_decimals(ctl);

    form_bind('S', S_PARENT, 1, parent.number);
    form_bind('S', S_PARENT, 2, parent.group);
    form_bind('S', S_PARENT, 3, parent.description);
    form_bind('S', S_RUNNING, 15, &parent.weight);
    form_bind('S', S_RUNNING, 11, &parent.level);
    form_bind('S', S_RUNNING, 12, parent.affect);
    form_bind('S', S_LIST, 5, row_number);
    form_bind('S', S_LIST, 11, &row_level);
    form_bind('S', S_LIST, 148, &row_quantity);
    form_bind('S', S_ROW, 1, row_text);
    form_bind('S', S_RELATION, 148, &quantity);
    form_bind('S', S_RELATION, 5, child.number);
    form_bind('S', S_RELATION, 6, child.group);
    form_bind('S', S_RELATION, 7, child.description);

    inv_lookup_init(&parent_lk, f.items, f.by_number, f.by_group);
    parent_lk.header_screen = S_PARENT;
    parent_lk.check = parent_found;
    inv_lookup_init(&child_lk, f.items, f.by_number, f.by_group);
    child_lk.key_screens[0] = S_CHILD_NUMBER;
    child_lk.key_screens[1] = S_CHILD_GROUP;
    child_lk.header_screen = S_RELATION;
    child_lk.check = child_found;
    chain = ChainLink{0, 0, 0, 0, int16_t(f.relations), IE_NEXT, IE_PREVIOUS};
    list.show_row = show_relation_row;
    blank({S_KEY_NUMBER, S_KEY_GROUP, S_PARENT, S_RUNNING, S_LIST, S_ROW, S_RELATION, S_CHILD_NUMBER,
           S_CHILD_GROUP});

    for (;;) {
        if (!ctl.explosion) {
            msg_show(W_PARENT, inv_feature_message(IE_EXPLOSION_ON), "");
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
        blank({S_PARENT, S_RUNNING});
    }
}
