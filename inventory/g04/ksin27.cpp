// KSIN27 "Quantity Transferred": with warehouses in use, moves quantities
// between the warehouse lines of an item or of one of its serials (Transfer,
// which can also replace one line's quantity), changes a line's minimum,
// purges the lines that hold nothing and generates lines for a range of
// warehouses; without warehouses it corrects the on hand of an item or a
// serial (Change Qty). A change of the on hand goes to the FIFO or LIFO cost
// layers, and every movement into the audit trail while it is kept.
#include <cstring>
#include <initializer_list>

#include "inventory/model/access.h"
#include "inventory/model/audit.h"
#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "inventory/model/layers.h"
#include "inventory/model/lookup_item.h"
#include "inventory/model/posting.h"
#include "inventory/model/program.h"
#include "inventory/model/programs.h"
#include "inventory/model/warehouses.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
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
    S_TITLE = 1,
    S_KEY_NUMBER = 2,
    S_KEY_GROUP = 3,
    S_ITEM = 4,
    S_SERIAL = 5,
    S_QUANTITY = 6,
    S_FROM = 7,
    S_TO = 8,
    S_MINIMUM = 9,
    S_RANGES = 10,
    S_AUDIT_FREE = 11,
    S_MINIMUM_WAREHOUSE = 12,
};

// Call sites shown with the messages.
enum : int { W_SERIAL = 1, W_LINE = 2, W_QUANTITY = 3, W_ROOM = 4, W_RUN = 5 };

constexpr int SERIAL_TEXT = 21, QUANTITY_TEXT = 15;

PostingContext p;   // the files, the options and the working day
ItemLookup lk;
bool audit_active;  // the audit switch on and the audit file has a capacity

// The files, opened shared at start; Purge and Generate open them again for
// exclusive use.
FileRequest files[] = {
    {INV_FILE_ITEMS, 0, 0, &p.f.items},
    {INV_FILE_BY_NUMBER, 0, 0, &p.f.by_number},
    {INV_FILE_BY_GROUP, 0, 0, &p.f.by_group},
    {INV_FILE_DETAILS, 0, 0, &p.f.details},
    {INV_FILE_SERIALS, 0, 0, &p.f.serials},
    {INV_FILE_ALLOCATIONS, 0, 0, &p.f.allocations},
    {INV_FILE_AUDIT, 0, 0, &p.f.audit},
    {0, 0, 0, nullptr},
};

// The serial of the transaction: chosen or not, its record, and the serial
// the next blank entry takes.
char serial_text[SERIAL_TEXT + 1];
bool serial_chosen;
int32_t serial_rec, serial_position;

// The quantity as typed and as read, and the replace flag.
char quantity_text[QUANTITY_TEXT + 1];
double quantity;
bool replace;

int16_t from_warehouse, to_warehouse, minimum_warehouse;
double line_minimum;
char item_from[IW_ITEM_NUMBER + 1], item_to[IW_ITEM_NUMBER + 1];
char group_from[IW_GROUP + 1], group_to[IW_GROUP + 1];
int16_t warehouse_from, warehouse_to;
int32_t audit_free;

const char* entries[6];
int entry_count;

// ---- helpers

double rq(double v) { return inv_round_quantity(p.ctl, v); }

void blank(std::initializer_list<int> screens) {
    for (int s : screens) form_blank_fields(s, 0);
}

int entry(int screen) {
    int16_t state = 0;
    for (;;) {
        const int r = entry_run(screen, 0, &state);
        if (r == 0 || r == E_BACK) return r;
        state = 0;
    }
}

void show_audit() {
    if (!audit_active) return;
    db_free_count(&audit_free, p.f.audit);
    form_show_fields(S_AUDIT_FREE, 0);
}

const char* file_text(int fileno) {
    static char name[16];
    text_sprintf(name, "%s%s%02d.DAT", prog_ctx.module, prog_ctx.company, fileno);
    return name;
}

// Whether the audit file has `audit` free records (while the trail is
// active) and the detail file `details`: read from the files just before the
// writes they guard. A refusal is shown.
bool room_for(int32_t audit, int32_t details) {
    int32_t n = 0;
    if (audit_active && audit > 0 && (db_free_count(&n, p.f.audit) != 0 || n < audit)) {
        msg_show(W_ROOM, E_FULL, file_text(INV_FILE_AUDIT));
        return false;
    }
    if (details > 0 && (db_free_count(&n, p.f.details) != 0 || n < details)) {
        msg_show(W_ROOM, E_FULL, file_text(INV_FILE_DETAILS));
        return false;
    }
    return true;
}

// ---- the item and its serial

int look_up() {
    const int r = inv_lookup_item(&lk, 1);
    if (r == 0) {
        p.item_record = lk.recno;
        serial_chosen = false;
        serial_rec = 0;
        serial_position = inv_field<int32_t>(p.f.items, IE_FIRST_SERIAL);
    }
    return r;
}

// Lets go of the item and blanks its steps.
void leave_item() {
    inv_lookup_release(&lk);
    blank({S_ITEM, S_SERIAL, S_QUANTITY, S_FROM, S_TO, S_MINIMUM, S_MINIMUM_WAREHOUSE});
}

bool serials_asked() { return p.ctl.serials && inv_field<int32_t>(p.f.items, IE_FIRST_SERIAL) != 0; }

// The serial of the transaction, when the item has serials: the one whose
// number begins with the text typed, or with Enter alone the next one in the
// chain. 0 (serial_chosen tells whether one was), or 45 backed out.
int choose_serial() {
    serial_chosen = false;
    if (!serials_asked()) return 0;
    if (serial_rec != 0) {
        // After a serial the next blank entry takes the one behind it.
        serial_position = inv_read(p.f.serials, serial_rec) == 0 ? inv_field<int32_t>(p.f.serials, IE_NEXT) : 0;
        if (serial_position == 0) serial_position = inv_field<int32_t>(p.f.items, IE_FIRST_SERIAL);
    }
    for (;;) {
        std::memset(serial_text, 0, sizeof serial_text);
        form_show_fields(S_SERIAL, 0);
        if (entry(S_SERIAL) == E_BACK) {
            serial_rec = 0;
            return E_BACK;
        }
        size_t n = strnlen(serial_text, SERIAL_TEXT);
        while (n > 0 && serial_text[n - 1] == ' ') --n;
        int32_t found = 0;
        if (n == 0) {
            found = serial_position;
        } else {
            int32_t rec = inv_field<int32_t>(p.f.items, IE_FIRST_SERIAL);
            for (; rec != 0 && inv_read(p.f.serials, rec) == 0; rec = inv_field<int32_t>(p.f.serials, IE_NEXT)) {
                char have[IW_SERIAL_NUMBER + 1] = {};
                fld_get_data(IE_SERIAL_NUMBER, have, p.f.serials);
                if (std::memcmp(have, serial_text, n) == 0) {
                    found = rec;
                    break;
                }
            }
        }
        if (found == 0 || inv_read(p.f.serials, found) != 0) {
            msg_show(W_SERIAL, E_NO_KEY, "");
            continue;
        }
        fld_get_data(IE_SERIAL_NUMBER, serial_text, p.f.serials);
        form_show_fields(S_SERIAL, 0);
        serial_rec = found;
        serial_chosen = true;
        return 0;
    }
}

// The owner of the warehouse lines: the chosen serial (read into its buffer)
// or the item.
int owner_slot() { return serial_chosen ? p.f.serials : p.f.items; }
int32_t owner_rec() { return serial_chosen ? serial_rec : lk.recno; }

// The line of warehouse w of the owner; when it has none, one is added after
// the confirmation. 0 (*line), or 45 (refused or backed out, shown).
int find_or_add_line(int16_t w, int32_t* line) {
    // The quantities are kept either on the item's own lines or on its serials'.
    const int other = serial_chosen ? IE_FIRST_WAREHOUSE : IE_FIRST_SERIAL;
    if (inv_field<int32_t>(p.f.items, other) != 0) {
        msg_show(W_LINE, E_NO_KEY, "");
        return E_BACK;
    }
    const int owner = owner_slot();
    if (serial_chosen && inv_read(p.f.serials, serial_rec) != 0) return E_BACK;
    WarehousePlace at{};
    if (inv_warehouse_place(p.f.details, inv_field<int32_t>(owner, IE_FIRST_WAREHOUSE), w, &at) != 0) return E_BACK;
    if (at.line != 0) {
        *line = at.line;
        return 0;
    }
    msg_show(W_LINE, M_NEW_WAREHOUSE, "");
    if (!msg_ask_sure() || !room_for(0, 1)) return E_BACK;
    fld_clear_group(INV_DATA, p.f.details);
    ChainLink l = inv_warehouse_chain(p.f.details, owner);
    l.after = at.after;
    if (inv_link_warehouse_line(p.f.details, p.f.serials, owner, owner_rec(), &l, w) != 0 ||
        inv_write(owner, owner_rec()) != 0)
        return E_BACK;
    *line = l.rec;
    return 0;
}

// ---- the quantity

// The quantity screen: a number, R after it for replace mode; read once and
// rounded to the quantity decimals, then shown as read. 0 or 45.
int enter_quantity() {
    for (;;) {
        form_show_fields(S_QUANTITY, 0);
        if (entry(S_QUANTITY) == E_BACK) return E_BACK;
        char text[QUANTITY_TEXT + 1];
        text_sprintf(text, "%s", quantity_text);
        size_t n = strnlen(text, QUANTITY_TEXT);
        while (n > 0 && text[n - 1] == ' ') --n;
        text[n] = '\0';
        replace = n > 0 && text[n - 1] == 'R';
        if (replace) text[--n] = '\0';
        double q = 0;
        if (text_is_blank(text) || num_parse_double(text, &q) != 0) {
            msg_show(W_QUANTITY, E_NOT_NUMBER, "");
            continue;
        }
        quantity = rq(q);
        text_sprintf(quantity_text, "%.*f%s", static_cast<int>(p.ctl.quantity_decimals), quantity,
                     replace ? "R" : "");
        form_show_fields(S_QUANTITY, 0);
        return 0;
    }
}

// ---- postings

// The audit record of a movement of q at warehouse w (the item in its
// buffer), while the trail is active.
int audit(double q, int16_t w) {
    if (!audit_active) return 0;
    char number[IW_ITEM_NUMBER + 1] = {};
    fld_get_data(IE_ITEM_NUMBER, number, p.f.items);
    AuditFields a{};
    a.type = INV_AUDIT_CHANGED;
    a.day = p.today;
    a.item_number = number;
    a.item_recno = lk.recno;
    a.serial = serial_chosen ? serial_text : "";
    a.source = 'P';
    a.warehouse = p.ctl.warehouses ? w : 0;
    a.quantity = q;
    a.value = q * inv_field<double>(p.f.items, IE_LAST_COST);
    a.price = inv_field<double>(p.f.items, IE_PRICE);
    const int e = inv_audit_write(p.f.audit, a);
    show_audit();
    return e;
}

// A change of the on hand: the layers (from the item's on hand before it),
// the item's 140 and the chosen serial's (set to serial_quantity). The item
// is in its buffer. 0 or the error.
int post_on_hand(double change, double serial_quantity) {
    const double before = inv_field<double>(p.f.items, IE_ON_HAND);
    int e = inv_adjust_layers(LayerChain{p.f.details, p.f.items, lk.recno, true}, p.ctl, before, change);
    if (e) return e;
    inv_put_field<double>(p.f.items, IE_ON_HAND, rq(before + change));
    if ((e = inv_write(p.f.items, lk.recno)) != 0) return e;
    form_show_fields(S_ITEM, 0);
    if (!serial_chosen) return 0;
    if ((e = inv_read(p.f.serials, serial_rec)) != 0) return e;
    inv_put_field<double>(p.f.serials, IE_ON_HAND, rq(serial_quantity));
    return inv_write(p.f.serials, serial_rec);
}

// Detail records a change of the on hand may add: a layer under FIFO or LIFO.
int32_t layer_room(double change) { return p.ctl.cost_method != INV_COST_AVERAGE && change > 0 ? 1 : 0; }

double serial_on_hand() {
    if (!serial_chosen || inv_read(p.f.serials, serial_rec) != 0) return 0;
    return inv_field<double>(p.f.serials, IE_ON_HAND);
}

// Replace mode: the line's quantity becomes the one entered; the on hand and
// the layers change by the difference. 0, 45 refused, or the error.
int post_replace(int32_t line) {
    int e = inv_read(p.f.details, line);
    if (e) return e;
    const double change = rq(quantity - inv_field<double>(p.f.details, IE_LINE_QUANTITY));
    const int16_t w = inv_field<int16_t>(p.f.details, IE_LINE_WAREHOUSE);
    if (!room_for(1, layer_room(change))) return E_BACK;
    inv_read(p.f.details, line);
    inv_put_field<double>(p.f.details, IE_LINE_QUANTITY, quantity);
    if ((e = inv_write(p.f.details, line)) != 0) return e;
    if ((e = post_on_hand(change, serial_on_hand() + change)) != 0) return e;
    return audit(change, w);
}

// A transfer: the quantity leaves one line and comes to the other; the on
// hands and the layers stay. 0, 45 refused, or the error.
int post_transfer(int32_t from, int32_t to) {
    if (!room_for(2, 0)) return E_BACK;
    struct Move {
        int32_t line;
        double by;
    };
    for (const Move& m : {Move{from, -quantity}, Move{to, quantity}}) {
        int e = inv_read(p.f.details, m.line);
        if (e) return e;
        const double held = inv_field<double>(p.f.details, IE_LINE_QUANTITY);
        inv_put_field<double>(p.f.details, IE_LINE_QUANTITY, rq(held + m.by));
        if ((e = inv_write(p.f.details, m.line)) != 0) return e;
    }
    const int e = audit(-quantity, from_warehouse);
    return e ? e : audit(quantity, to_warehouse);
}

// ---- Transfer

void transfer() {
    blank({S_RANGES});
    for (;;) {
        if (look_up() != 0) return;
        int step = 2;
        int32_t from = 0, to = 0;
        while (step != 1) {
            switch (step) {
            case 2:
                step = choose_serial() == E_BACK ? 1 : 3;
                break;
            case 3:
                if (enter_quantity() == E_BACK) step = serial_chosen ? 2 : 1;
                else step = 4;
                break;
            case 4:
                form_show_fields(S_FROM, 0);
                if (entry(S_FROM) == E_BACK) {
                    step = 3;
                    break;
                }
                if (find_or_add_line(from_warehouse, &from) != 0) break;
                if (!replace) {
                    step = 5;
                    break;
                }
                if (!msg_ask_sure()) break;
                post_replace(from);
                step = 1;
                break;
            case 5:
                form_show_fields(S_TO, 0);
                if (entry(S_TO) == E_BACK) {
                    step = 4;
                    break;
                }
                if (find_or_add_line(to_warehouse, &to) != 0) break;
                if (!msg_ask_sure()) break;
                blank({S_QUANTITY, S_FROM, S_TO});
                post_transfer(from, to);
                step = 1;
                break;
            default: step = 1; break;
            }
        }
        leave_item();
    }
}

// ---- Change Minimum

void change_minimum() {
    for (;;) {
        if (look_up() != 0) return;
        bool item_done = false;
        while (!item_done) {
            if (choose_serial() == E_BACK) break;
            for (;;) {
                form_show_fields(S_MINIMUM_WAREHOUSE, 0);
                if (entry(S_MINIMUM_WAREHOUSE) == E_BACK) {
                    // Back to the serial, or without one back to the item.
                    item_done = !serial_chosen;
                    break;
                }
                const int owner = owner_slot();
                if (serial_chosen) inv_read(p.f.serials, serial_rec);
                WarehousePlace at{};
                inv_warehouse_place(p.f.details, inv_field<int32_t>(owner, IE_FIRST_WAREHOUSE), minimum_warehouse, &at);
                if (at.line == 0) {
                    msg_show(W_LINE, E_NO_KEY, "");
                    continue;
                }
                inv_read(p.f.details, at.line);
                line_minimum = inv_field<double>(p.f.details, IE_LINE_MINIMUM);
                bool written = false;
                for (;;) {
                    form_show_fields(S_MINIMUM, 0);
                    if (entry(S_MINIMUM) == E_BACK) break;
                    if (!msg_ask_sure()) continue;
                    if (inv_read(p.f.details, at.line) == 0) {
                        inv_put_field<double>(p.f.details, IE_LINE_MINIMUM, rq(line_minimum));
                        inv_write(p.f.details, at.line);
                    }
                    written = true;
                    break;
                }
                if (!written) continue;
                item_done = true;
                break;
            }
        }
        leave_item();
    }
}

// ---- Change Qty

void change_quantity() {
    for (;;) {
        if (look_up() != 0) return;
        for (;;) {
            if (choose_serial() == E_BACK) break;
            if (enter_quantity() == E_BACK) {
                if (serial_chosen) continue;
                break;
            }
            if (!msg_ask_sure()) {
                form_blank_fields(S_QUANTITY, 0);
                break;
            }
            const double serial = serial_on_hand();
            double change = quantity;
            if (replace) change = rq(quantity - (serial_chosen ? serial : inv_field<double>(p.f.items, IE_ON_HAND)));
            if (!room_for(1, layer_room(change))) break;
            if (post_on_hand(change, replace ? quantity : serial + change) == 0) audit(change, 0);
            break;
        }
        leave_item();
    }
}

// ---- Purge and Generate

// The program's slots after its files were opened (again).
void take_slots() {
    lk.items_slot = p.f.items;
    lk.number_slot = p.f.by_number;
    lk.group_slot = p.f.by_group;
}

// Opens the files again for exclusive use. Refused (another station has one
// of them open; shown): they are opened shared again and false.
bool open_exclusive() {
    db_close_files(files);
    for (FileRequest* q = files; q->fileno != 0; ++q) {
        q->fileno = static_cast<int16_t>(-q->fileno);   // quiet: the refusal is handled here
        q->mode = 1;
    }
    const bool ok = db_open_files(prog_ctx.module, prog_ctx.company, files) == 0;
    if (!ok) {
        for (FileRequest* q = files; q->fileno != 0; ++q) {
            if (q->fileno < 0) q->fileno = static_cast<int16_t>(-q->fileno);
            q->mode = 0;
        }
        db_open_files(prog_ctx.module, prog_ctx.company, files);
    }
    take_slots();
    return ok;
}

void purge_or_generate(bool purging) {
    if (purging && !inv_allowed(ACC_PURGE)) return;
    text_sprintf(item_from, "%s", text_repeat(' ', IW_ITEM_NUMBER));
    text_sprintf(item_to, "%s", text_repeat('z', IW_ITEM_NUMBER));
    text_sprintf(group_from, "%s", text_repeat(' ', IW_GROUP));
    text_sprintf(group_to, "%s", text_repeat('z', IW_GROUP));
    warehouse_from = warehouse_to = 0;
    if (purging) {
        warehouse_from = 1;
        warehouse_to = 32767;
    }
    form_show_fields(S_RANGES, 0);
    const bool go = entry(S_RANGES) == 0 && msg_ask_sure();
    if (go && open_exclusive()) {
        const WarehouseFiles wf{p.f.items, p.f.by_group, p.f.details, p.f.serials, p.f.allocations};
        const WarehouseRanges r{item_from, item_to, group_from, group_to, warehouse_from, warehouse_to};
        if (purging) inv_purge_warehouse_lines(wf, r);
        else inv_generate_warehouse_lines(wf, r);
    }
    blank({S_RANGES});
}

}  // namespace

int ksin27_main() {
    inv_program_start("03.00", "Quantity Transferred", 27);

    p.f = PostingFiles{-1, -1, -1, -1, -1, -1, -1, -1, -1};
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    const PostingFiles opened = p.f;
    inv_posting_init(&p, POSTING_RECEIVED, opened);
    inv_form_decimals(p.ctl);
    DataFileHeader audit_header{};
    audit_active = p.ctl.audit && db_read_header(&audit_header, p.f.audit) == 0 && audit_header.capacity != 0;

    form_bind('S', S_SERIAL, 1, serial_text);
    form_bind('S', S_QUANTITY, 1, quantity_text);
    form_bind('S', S_FROM, 1, &from_warehouse);
    form_bind('S', S_TO, 1, &to_warehouse);
    form_bind('S', S_MINIMUM, 1, &line_minimum);
    form_bind('S', S_MINIMUM_WAREHOUSE, 1, &minimum_warehouse);
    form_bind('S', S_RANGES, 1, item_from);
    form_bind('S', S_RANGES, 2, item_to);
    form_bind('S', S_RANGES, 3, group_from);
    form_bind('S', S_RANGES, 4, group_to);
    form_bind('S', S_RANGES, 5, &warehouse_from);
    form_bind('S', S_RANGES, 6, &warehouse_to);
    form_bind('S', S_AUDIT_FREE, 1, &audit_free);
    inv_lookup_init(&lk, p.f.items, p.f.by_number, p.f.by_group);
    lk.back_to_first_key = true;
    if (p.ctl.warehouses) {
        form_draw(S_FROM);
        form_draw(S_MINIMUM);
        form_draw(S_RANGES);
    }
    if (p.ctl.serials) form_draw(S_SERIAL);
    if (audit_active) {
        form_draw(S_AUDIT_FREE);
        show_audit();
    }

    entry_count = 0;
    entries[entry_count++] = "";
    if (p.ctl.warehouses) {
        for (const char* w : {"Transfer", "Change Minimum", "Purge", "Generate"}) entries[entry_count++] = w;
    } else {
        entries[entry_count++] = "Change Qty";
    }
    const int count = entry_count - 1;
    for (;;) {
        const int choice = menu_select(entries, count, MENU_QUIT_TO_MODULE);
        const char* word = choice >= 1 && choice <= count ? entries[choice] : "";
        if (std::strcmp(word, "Transfer") == 0) transfer();
        else if (std::strcmp(word, "Change Minimum") == 0) change_minimum();
        else if (std::strcmp(word, "Purge") == 0) purge_or_generate(true);
        else if (std::strcmp(word, "Generate") == 0) purge_or_generate(false);
        else if (std::strcmp(word, "Change Qty") == 0) change_quantity();
        leave_item();
    }
}
