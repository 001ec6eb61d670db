// KSIN28 "Post Cost/Price Changes": Post edits one item at a time, its last
// cost, mark-up or gross-profit percent and price (a 0 left in one of them is
// computed from the other two) and, under FIFO or LIFO, its cost layers;
// Change raises or lowers the costs and prices of every item in a range by
// percentages. A change of the price or the average cost writes the audit
// pair.
//
// Post holds the item from its look-up until it lets it go; Change locks each
// item in turn, waiting while another station holds it.
#include <initializer_list>

#include "inventory/model/access.h"
#include "inventory/model/audit.h"
#include "inventory/model/chain_page.h"
#include "inventory/model/chains.h"
#include "inventory/model/costing.h"
#include "inventory/model/items.h"
#include "inventory/model/lookup_item.h"
#include "inventory/model/program.h"
#include "inventory/model/programs.h"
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
    S_AMOUNTS = 4,       // last cost, percent, price; the on hand
    S_RANGES = 5,        // Change: the ranges (values 1 to 4) and the labels of its options
    S_CHANGE_COST = 6,
    S_COST_PERCENT = 7,
    S_CHANGE_PRICE = 8,
    S_PRICE_PERCENT = 9,
    S_RECOMPUTE = 10,
    S_DISCOUNTS = 11,
    S_RUNNING = 12,      // the counts of a Change run
    S_CAPTION = 13,      // the percent's caption beside it
    S_LAYER_FRAME = 14,
    S_LAYER_ROW = 15,    // the row chosen
    S_LAYER = 16,        // one layer's cost and quantity
    S_LAYER_TOTAL = 17,
    S_LAYER_LIST = 18,   // 12 rows
    S_AVERAGE = 19,
    S_COMMAND = 20,
};

// Call sites shown with the messages.
enum : int { W_ITEM = 2, W_AUDIT = 3, W_LAYER = 4, W_ROW = 5, W_ROOM = 6 };
// Messages of the program.
enum : int { M_FILE_FULL = 115, M_NO_LAYERS = 143, M_LAYERS_DIFFER = 144, M_PARENT = 168 };

constexpr int LAYER_ROWS = 12;

struct Files {
    int items, by_number, by_group, by_sequence, details, audit;
};

Files f;
ItemControlRecord ctl;
ItemLookup lk;
int32_t today;
const char* entries[] = {"", "Post", "Change"};

bool layered() { return ctl.cost_method != INV_COST_AVERAGE; }

// Values bound to the screens.
double cost, percent, price;          // screen 4
char caption[13];
double layer_cost, layer_quantity;    // screen 16
double layer_total;
char command[2], row_text[3];

int audit_room() { return inv_audit_pair_room(f.audit, W_AUDIT); }

AuditContext audit_context() { return AuditContext{f.audit, f.items, lk.recno, ctl.cost_decimals, ctl.price_decimals, today}; }

// The look-up's check: an Affect=Y parent is costed through its components.
int not_a_costed_parent(ItemLookup* l, void*) {
    if (inv_field<uint8_t>(l->items_slot, IE_EXPLOSION_LEVEL) != 0 &&
        inv_field<uint8_t>(l->items_slot, IE_AFFECT_CHILDREN) == 'Y') {
        msg_show(W_ITEM, M_PARENT, "");
        return -1;
    }
    return 0;
}

// ---- the layer editor ---------------------------------------------------------

int32_t layer_capacity;
ChainPage page = {S_LAYER_LIST, nullptr, {}, 0, LAYER_ROWS};

bool layer_step(int32_t rec) { return inv_chain_read(f.details, rec, lk.recno, layer_capacity) != 0; }

int show_layer_row(int row, int32_t rec, int32_t* next) {
    if (!layer_step(rec)) return E_NOT_FOUND;
    *next = inv_field<int32_t>(f.details, IE_NEXT);
    form_show_fields(S_LAYER_LIST, row);
    return 0;
}

int32_t first_layer() { return inv_field<int32_t>(f.items, IE_FIRST_LAYER); }

ChainLink layer_chain() {
    return ChainLink{0, first_layer(), inv_field<int32_t>(f.items, IE_LAST_LAYER), 0, int16_t(f.details), IE_NEXT,
                     IE_PREVIOUS};
}

// The item takes the chain's first and last layer and is rewritten.
int put_chain(const ChainLink& l) {
    int e = inv_put_field(f.items, IE_FIRST_LAYER, l.first);
    if (!e) e = inv_put_field(f.items, IE_LAST_LAYER, l.last);
    if (!e) e = inv_write(f.items, lk.recno);
    return e;
}

// The total quantity of every layer of the item, shown.
double show_total() {
    double total = 0;
    int32_t rec = first_layer();
    for (int32_t steps = 0; rec != 0 && steps < layer_capacity && layer_step(rec); ++steps) {
        total += inv_field<double>(f.details, IE_LINE_QUANTITY);
        rec = inv_field<int32_t>(f.details, IE_NEXT);
    }
    layer_total = inv_round_quantity(ctl, total);
    form_show_fields(S_LAYER_TOTAL, 0);
    return layer_total;
}

void blank_editor() {
    for (int s : {S_LAYER_ROW, S_LAYER, S_LAYER_TOTAL, S_COMMAND}) form_blank_fields(s, 0);
    inv_page_clear(&page);
}

// The layer's cost and quantity entered on screen 16: 0 or 45.
int enter_layer() {
    form_show_fields(S_LAYER, 0);
    for (;;) {
        int16_t state = 0;
        const int r = entry_run(S_LAYER, 0, &state);
        if (r == E_BACK) return E_BACK;
        if (r != 0) continue;
        layer_cost = inv_round_cost(ctl, layer_cost);
        layer_quantity = inv_round_quantity(ctl, layer_quantity);
        form_show_fields(S_LAYER, 0);
        return 0;
    }
}

// A new layer in front of the layer of row n (after the last when the row
// holds none). -1 ends the editor.
int add_layer(int n) {
    layer_cost = layer_quantity = 0;
    if (enter_layer() != 0 || !msg_ask_sure()) {
        form_blank_fields(S_LAYER, 0);
        return 0;
    }
    int32_t room = 0;
    if (db_free_count(&room, f.details) != 0) return -1;
    if (room <= 0) {
        char name[16];
        inv_file_name(name, INV_FILE_DETAILS);
        msg_show(W_ROOM, M_FILE_FULL, name);
        form_blank_fields(S_LAYER, 0);
        return 0;
    }
    ChainLink l = layer_chain();
    l.after = l.last;
    if (page.rows[n - 1] != 0) {
        if (!layer_step(page.rows[n - 1])) return -1;
        l.after = inv_field<int32_t>(f.details, IE_PREVIOUS);
    }
    const uint8_t kind = INV_LINE_COST_LAYER;
    const int32_t none = 0;
    fld_clear_group(INV_DATA, f.details);
    inv_put_field(f.details, IE_LINE_KIND, kind);
    inv_put_field(f.details, IE_OWNER, lk.recno);
    inv_put_field(f.details, IE_NEXT, none);
    inv_put_field(f.details, IE_PREVIOUS, none);
    inv_put_field(f.details, IE_LINE_COST, layer_cost);
    inv_put_field(f.details, IE_LINE_QUANTITY, layer_quantity);
    if (inv_chain_insert(&l, 1) != 0 || put_chain(l) != 0) return -1;
    inv_page_around(&page, l.rec, l.first);
    form_blank_fields(S_LAYER, 0);
    show_total();
    return 0;
}

// The layer of row n, locked by the caller and in file 06's buffer: its cost
// and quantity changed. A changed cost writes the audit pair at the layer's
// quantity. -1 ends the editor.
int change_layer(int n, int32_t rec) {
    const double old_cost = layer_cost, old_quantity = layer_quantity;
    const double item_price = inv_field<double>(f.items, IE_PRICE);
    if (enter_layer() != 0) return 0;
    const bool audited = ctl.audit && layer_cost != old_cost;
    if (!msg_ask_sure()) return inv_read(f.details, rec) == 0 ? 0 : -1;
    // Room for the pair before the layer changes: a short audit file leaves
    // the layer as it was.
    if (audited && audit_room() != 0) {
        inv_read(f.details, rec);
        return -1;
    }
    if (!layer_step(rec)) return -1;
    int e = inv_put_field(f.details, IE_LINE_COST, layer_cost);
    if (!e) e = inv_put_field(f.details, IE_LINE_QUANTITY, layer_quantity);
    if (!e) e = inv_write(f.details, rec);
    if (!e && audited) e = inv_audit_pair(audit_context(), old_quantity, old_cost, item_price, layer_cost, item_price);
    if (e) return -1;
    form_show_fields(S_LAYER_LIST, n);
    show_total();
    return 0;
}

// The layer (locked by the caller) unlinked and deleted. -1 ends
// the editor.
int delete_layer(int32_t rec) {
    if (!msg_ask_sure()) return 0;
    ChainLink l = layer_chain();
    l.rec = rec;
    if (inv_chain_unlink(&l) != 0 || put_chain(l) != 0) return -1;
    const int32_t start = page.rows[0] == rec ? l.first : page.rows[0];
    inv_page_clear(&page);
    inv_page_fill(&page, 0, start);
    show_total();
    return 0;
}

// The next page: from the layer of row 11 when the page is full, else from
// the first layer.
void next_page() {
    const int32_t start = page.rows[LAYER_ROWS - 1] != 0 ? page.rows[LAYER_ROWS - 2] : first_layer();
    inv_page_clear(&page);
    inv_page_fill(&page, 0, start);
}

// The row typed: its number, 0 when nothing was typed, -1 for anything else.
int typed_row() {
    int n = 0, digits = 0;
    for (const char* c = row_text; *c; ++c) {
        if (*c == ' ') continue;
        if (*c < '0' || *c > '9') return -1;
        n = n * 10 + (*c - '0');
        ++digits;
    }
    return digits ? n : 0;
}

// One command's rows until the operator backs out (0) or leaves the editor
// (1, or -1 when a write failed).
int command_rows(char c) {
    for (;;) {
        row_text[0] = '\0';
        form_show_fields(S_LAYER_ROW, 0);
        int16_t state = 0;
        const int r = entry_run(S_LAYER_ROW, 0, &state);
        if (r == E_BACK) {
            form_blank_fields(S_LAYER_ROW, 0);
            return 0;
        }
        if (r != 0) continue;
        if (row_text[0] == 'Q') return 1;
        if (row_text[0] == 'R') {
            next_page();
            continue;
        }
        int n = typed_row();
        if (c == 'A' && n == 0) {
            n = 0;
            if (ctl.cost_method == INV_COST_LIFO) n = 1;
            for (int i = 0; n == 0 && i < LAYER_ROWS; ++i)
                if (page.rows[i] == 0) n = i + 1;
        }
        if (n < 1 || n > LAYER_ROWS || (c != 'A' && page.rows[n - 1] == 0)) {
            msg_show(W_ROW, E_INVALID, "");
            continue;
        }
        int result = 0;
        if (c == 'A') {
            result = add_layer(n);
        } else {
            const int32_t rec = page.rows[n - 1];
            char name[16];
            inv_file_name(name, INV_FILE_DETAILS);
            int e = lock_acquire(rec, f.details);
            if (e) {
                msg_show(W_LAYER, e, name);
                continue;
            }
            int32_t nrec = rec;
            e = db_data_op(&nrec, f.details, 'g');
            if (e) {
                msg_show(W_LAYER, e, name);
                lock_release(rec, f.details);
                continue;
            }
            layer_cost = inv_field<double>(f.details, IE_LINE_COST);
            layer_quantity = inv_field<double>(f.details, IE_LINE_QUANTITY);
            form_show_fields(S_LAYER, 0);
            result = c == 'C' ? change_layer(n, rec) : delete_layer(rec);
            lock_release(rec, f.details);
            form_blank_fields(S_LAYER, 0);
        }
        if (result != 0) return -1;
    }
}

// The editor of the item's layers, after Post rewrote the item.
void layer_editor() {
    if (inv_field<double>(f.items, IE_ON_HAND) <= 0 && first_layer() == 0) {
        msg_show(W_LAYER, M_NO_LAYERS, "");
        return;
    }
    inv_page_fill(&page, 0, first_layer());
    show_total();
    for (;;) {
        command[0] = '\0';
        form_show_fields(S_COMMAND, 0);
        int16_t state = 0;
        const int r = entry_run(S_COMMAND, 0, &state);
        if (r == E_BACK || command[0] == 'Q') break;
        if (r != 0) continue;
        const int code = command[0] == 'A' ? ACC_ADD : command[0] == 'C' ? ACC_CHANGE : ACC_DELETE;
        if (!inv_allowed(code)) continue;
        if (command_rows(command[0]) != 0) break;
        form_blank_fields(S_COMMAND, 0);
    }
    // Layers that no longer hold the on hand are worth a word.
    if (show_total() != inv_round_quantity(ctl, inv_field<double>(f.items, IE_ON_HAND)))
        msg_show(W_LAYER, M_LAYERS_DIFFER, "");
}

// ---- Post ---------------------------------------------------------------------

void take_amounts() {
    cost = inv_field<double>(f.items, IE_LAST_COST);
    percent = inv_field<double>(f.items, IE_PERCENT);
    price = inv_field<double>(f.items, IE_PRICE);
    form_show_fields(S_AMOUNTS, 0);
    if (!layered()) form_show_fields(S_AVERAGE, 0);
}

void blank_post() {
    form_blank_fields(S_AMOUNTS, 0);
    if (layered()) blank_editor();
    else form_blank_fields(S_AVERAGE, 0);
}

// The item found and locked: its amounts entered, confirmed and written. 0
// goes on with the next item, 1 back to the menu.
int post_item() {
    const double old_price = inv_field<double>(f.items, IE_PRICE);
    const double old_average = inv_field<double>(f.items, IE_AVERAGE_COST);
    take_amounts();
    bool at_average = !layered();
    for (;;) {
        int16_t state = 0;
        if (at_average) {
            const int r = entry_run(S_AVERAGE, 0, &state);
            if (r == E_BACK) return 0;
            if (r != 0) continue;
            at_average = false;
            state = 0;
        }
        const int r = entry_run(S_AMOUNTS, 0, &state);
        if (r == E_BACK) {
            if (layered()) return 0;
            at_average = true;
            continue;
        }
        if (r != 0) continue;
        ThreeWay computed;
        if (inv_three_way(ctl, &cost, &percent, &price, &computed) != 0) continue;
        form_show_fields(S_AMOUNTS, 0);
        if (!msg_ask_sure()) return 0;
        inv_put_field(f.items, IE_LAST_COST, cost);
        inv_put_field(f.items, IE_PERCENT, percent);
        inv_put_field(f.items, IE_PRICE, price);
        const double new_price = inv_field<double>(f.items, IE_PRICE);
        const double new_average = inv_field<double>(f.items, IE_AVERAGE_COST);
        if (ctl.audit && (new_price != old_price || new_average != old_average)) {
            if (audit_room() != 0) return 1;
            if (inv_audit_pair(audit_context(), inv_field<double>(f.items, IE_ON_HAND), old_average, old_price,
                               new_average, new_price) != 0)
                return 1;
        }
        if (inv_write(f.items, lk.recno) != 0) return 1;
        if (layered()) layer_editor();
        return 0;
    }
}

void post() {
    form_draw(S_AMOUNTS);
    if (layered()) {
        scr_reset(S_LAYER_FRAME);
        form_draw(S_LAYER_FRAME);
    } else {
        form_draw(S_AVERAGE);
    }
    form_show_fields(S_CAPTION, 0);
    while (inv_lookup_item(&lk, 1) == 0) {
        if (layered()) blank_editor();
        const int r = post_item();
        inv_lookup_release(&lk);
        blank_post();
        if (r != 0) break;
    }
    inv_lookup_release(&lk);
    form_redraw_screen();
}

// ---- Change -------------------------------------------------------------------

CostChangeRun run;
char change_cost[2], change_price[2], recompute[2], update_discounts[2];

void show_counts(const CostChangeRun* r) {
    if (r->read % 25 == 0) form_show_fields(S_RUNNING, 0);
}

// The options, each screen asked in turn; Up goes back to the one asked
// before. 0 when all are answered, 45 backed out of the first.
int options() {
    change_cost[0] = change_price[0] = recompute[0] = update_discounts[0] = '\0';
    run.o.cost_percent = run.o.price_percent = 0;
    for (int s : {S_CHANGE_COST, S_COST_PERCENT, S_CHANGE_PRICE, S_PRICE_PERCENT, S_RECOMPUTE, S_DISCOUNTS})
        form_blank_fields(s, 0);
    int asked[6];
    int count = 0, screen = S_CHANGE_COST;
    for (;;) {
        int16_t state = 0;
        const int r = entry_run(screen, 0, &state);
        if (r == E_BACK) {
            form_blank_fields(screen, 0);
            if (count == 0) return E_BACK;
            screen = asked[--count];
            continue;
        }
        if (r != 0) continue;
        asked[count++] = screen;
        switch (screen) {
        case S_CHANGE_COST:
            screen = change_cost[0] == 'N' ? S_CHANGE_PRICE : S_COST_PERCENT;
            if (change_cost[0] == 'N') form_blank_fields(S_COST_PERCENT, 0);
            break;
        case S_COST_PERCENT: screen = S_CHANGE_PRICE; break;
        case S_CHANGE_PRICE:
            if (change_price[0] == 'N') {
                run.o.price_percent = 0;
                recompute[0] = '\0';
                form_blank_fields(S_PRICE_PERCENT, 0);
                form_blank_fields(S_RECOMPUTE, 0);
                screen = S_DISCOUNTS;
            } else {
                screen = S_PRICE_PERCENT;
            }
            break;
        case S_PRICE_PERCENT:
            if (run.o.price_percent == 0) {
                // The price follows the item's percent: it is not computed again.
                text_sprintf(recompute, "N");
                form_show_fields(S_RECOMPUTE, 0);
                screen = S_DISCOUNTS;
            } else {
                screen = S_RECOMPUTE;
            }
            break;
        case S_RECOMPUTE: screen = S_DISCOUNTS; break;
        default: return 0;
        }
    }
}

void end_change() {
    scr_reset(S_RANGES);
    form_draw(S_FRAME);
}

void change() {
    if (!inv_allowed(ACC_CHANGE)) return;
    scr_reset(S_RANGES);
    form_draw(S_RANGES);
    inv_range_defaults(&run.range, f.items, f.by_number);
    form_show_fields(S_RANGES, 0);
    for (;;) {
        int16_t state = 0;
        const int r = entry_run(S_RANGES, 0, &state);
        if (r == E_BACK) break;
        if (r != 0) continue;
        if (options() != 0) continue;
        if (!msg_ask_sure()) continue;
        run.o.change_cost = change_cost[0];
        run.o.change_price = change_price[0];
        run.o.recompute_percent = recompute[0];
        run.o.update_discounts = update_discounts[0];
        run.read = run.changed = run.left = 0;
        form_draw(S_RUNNING);
        form_show_fields(S_RUNNING, 0);
        inv_cost_change_run(&run);
        form_show_fields(S_RUNNING, 0);
        msg_wait_enter();
        break;
    }
    end_change();
}

}  // namespace

int ksin28_main() {
    inv_program_start("03.00", "Post Cost/Price Changes", 28);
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
    inv_control_read(f.items, &ctl);
    inv_form_decimals(ctl);
    today = dt_working_day();
    layer_capacity = inv_capacity(f.details);
    text_sprintf(caption, "%s", ctl.price_basis != 0 ? "Gross Profit" : "Mark Up Pct.");

    form_bind('S', S_AMOUNTS, 100, &cost);
    form_bind('S', S_AMOUNTS, 13, &percent);
    form_bind('S', S_AMOUNTS, 120, &price);
    form_bind('S', S_CAPTION, 1, caption);
    form_bind('S', S_RANGES, 1, run.range.item_from);
    form_bind('S', S_RANGES, 2, run.range.item_to);
    form_bind('S', S_RANGES, 3, run.range.group_from);
    form_bind('S', S_RANGES, 4, run.range.group_to);
    form_bind('S', S_RANGES, 5, caption);
    form_bind('S', S_CHANGE_COST, 1, change_cost);
    form_bind('S', S_COST_PERCENT, 1, &run.o.cost_percent);
    form_bind('S', S_CHANGE_PRICE, 1, change_price);
    form_bind('S', S_PRICE_PERCENT, 1, &run.o.price_percent);
    form_bind('S', S_RECOMPUTE, 1, recompute);
    form_bind('S', S_DISCOUNTS, 1, update_discounts);
    form_bind('S', S_RUNNING, 1, &run.read);
    form_bind('S', S_RUNNING, 2, &run.changed);
    form_bind('S', S_RUNNING, 3, &run.left);
    form_bind('S', S_LAYER, 93, &layer_cost);
    form_bind('S', S_LAYER, 94, &layer_quantity);
    form_bind('S', S_LAYER_TOTAL, 1, &layer_total);
    form_bind('S', S_COMMAND, 1, command);
    form_bind('S', S_LAYER_ROW, 1, row_text);

    run.f = CostChangeFiles{f.items, f.by_number, f.details, f.audit};
    run.ctl = ctl;
    run.day = today;
    run.progress = show_counts;
    page.show_row = show_layer_row;
    inv_lookup_init(&lk, f.items, f.by_number, f.by_group);
    lk.check = not_a_costed_parent;
    form_blank_fields(2, 0);
    form_blank_fields(3, 0);

    for (;;) {
        switch (menu_select(entries, 2, MENU_QUIT_TO_MODULE)) {
        case 1: post(); break;
        case 2: change(); break;
        default: break;
        }
    }
}
