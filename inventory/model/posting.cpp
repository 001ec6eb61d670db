// Quantity postings: passes to serials, warehouse lines and items, issue
// costing, the explosion walk, component consumption, allocation relief and
// the movement records of the audit trail.
#include "inventory/model/posting.h"

#include <cmath>
#include <cstring>

#include "inventory/model/audit.h"
#include "inventory/model/bill.h"
#include "inventory/model/chains.h"
#include "inventory/model/layers.h"
#include "inventory/model/program.h"
#include "inventory/model/warehouses.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/heap.h"
#include "runtime/frame/numtext.h"
#include "runtime/screen/msg.h"

namespace {

// ---- fields of the record buffers

double get_d(int slot, int element) { return fld_value<double>(slot, element); }
// The put helpers return the error of the field access, while the get helpers hand back the value
// alone. They work on whatever record the slot's buffer holds at that moment.
int put_d(int slot, int element, double v) { return fld_put_data(element, &v, slot); }
int32_t get_l(int slot, int element) { return fld_value<int32_t>(slot, element); }
int put_l(int slot, int element, int32_t v) { return fld_put_data(element, &v, slot); }
int16_t get_i(int slot, int element) { return fld_value<int16_t>(slot, element); }
uint8_t get_y(int slot, int element) { return fld_value<uint8_t>(slot, element); }
int put_y(int slot, int element, uint8_t v) { return fld_put_data(element, &v, slot); }

// A read replaces the record in the slot's buffer. Reading a child into the items slot therefore
// pushes out its parent, which is why the code below fetches links and flags before it reads on,
// and reads the posted item again afterwards.
int read_rec(int slot, int32_t rec) { return db_get_data(slot, rec); }
int write_rec(int slot, int32_t rec) { return db_put_data(slot, rec); }

// Holds a record's lock, waiting while another station holds it.
void spin_lock(int slot, int32_t rec) {
    while (lock_acquire(rec, slot) == E_LOCKED) db_wait();
}

// Text of width characters, padded with blanks as the file stores it.
void padded(char* out, const char* text, int width) {
    // A null text counts as an empty one and gives a field of blanks. out must hold width + 1
    // bytes.
    int i = 0;
    for (; i < width && text && text[i]; ++i) out[i] = text[i];
    for (; i < width; ++i) out[i] = ' ';
    out[width] = '\0';
}

// "%s%s%02d.DAT" of the program's module and company.
const char* file_text(int fileno) {
    // The text lives in one static buffer, so the next call overwrites it; use it at once, as the
    // messages below do.
    static char name[16];
    text_sprintf(name, "%s%s%02d.DAT", prog_ctx.module, prog_ctx.company, fileno);
    return name;
}

double rq(const PostingContext* p, double v) { return inv_round_quantity(p->ctl, v); }
double rc(const PostingContext* p, double v) { return inv_round_cost(p->ctl, v); }

bool receipt_program(const PostingContext* p) { return p->program != POSTING_SOLD; }
bool layered(const PostingContext* p) { return p->ctl.cost_method != INV_COST_AVERAGE; }

int32_t current_record(const PostingContext* p, char mode) {
    return mode == POST_COMPONENT ? p->component_record : p->item_record;
}

// A relation's child that is a record in use of the item file (a child
// another station holds is waited for, not passed).
bool item_in_use(const PostingContext* p, int32_t rec) { return inv_item_in_use(p->f.items, p->item_capacity, rec); }

LayerChain layer_chain(const PostingContext* p, char mode) {
    return LayerChain{p->f.details, p->f.items, current_record(p, mode), true};
}

// A quantity as a whole count for the pre-check: its magnitude, cut toward
// 0, within what any file could hold.
int64_t count_of(double q) {
    // 2.7 counts as 2 and -3 as 3. The negated comparison also catches a value that is not a
    // number, which would pass a plain m >= 1e12 test and make the cast undefined.
    double m = std::fabs(q);
    if (!(m < 1e12)) m = 1e12;
    return static_cast<int64_t>(m);
}

int64_t free_of(int slot) {
    int32_t n = 0;
    // A count that cannot be read is taken as no free record, so the checks treat such a file as
    // full.
    if (db_free_count(&n, slot) != 0) return 0;
    return n;
}

void audit_shown(PostingContext* p) {
    if (p->audit_written) p->audit_written(p);
}

// ---- the bill

bool affect_follows(int, const void* context) {
    // The bill walk carries its context as const, but inv_affect_children takes a plain pointer.
    // The answer is about the item that is in the items buffer when the walk asks.
    return inv_affect_children(static_cast<PostingContext*>(const_cast<void*>(context)));
}

void count_needs(PostingContext* p, int32_t parent, double q, PostingNeeds* n, int depth) {
    // The depth limit ends the recursion even when the relations lead back to an item further up.
    if (depth >= INV_EXPLOSION_LEVELS || read_rec(p->f.items, parent) != 0) return;
    int32_t rel = get_l(p->f.items, IE_FIRST_RELATION);
    while (rel != 0) {
        if (read_rec(p->f.relations, rel) != 0) break;
        const int32_t child = get_l(p->f.relations, IE_CHILD);
        // The quantity is multiplied down the levels: for 10 of the parent, a child at 2 each
        // needs 20, and a child of that one at 3 each needs 60.
        const double cq = get_d(p->f.relations, IE_QUANTITY_PER_PARENT) * q;
        // The next link must be taken now, because the recursion below reads other relations into
        // the same buffer.
        rel = get_l(p->f.relations, IE_NEXT);
        if (!item_in_use(p, child) || read_rec(p->f.items, child) != 0) continue;
        const bool affect = inv_affect_children(p);
        const bool serials = get_l(p->f.items, IE_FIRST_SERIAL) != 0;
        // In a sale such a child adds nothing of its own to the counts; its children are counted
        // in its place.
        if (affect && p->program == POSTING_SOLD) {
            count_needs(p, child, cq, n, depth + 1);
            continue;
        }
        // a is the fewest audit records the posting can do with, w the number it may take. A child
        // with serials may need a pass for each unit, so 5 of it add 1 to a but 5 to w and s.
        n->a += 1;
        if (serials) {
            n->w += count_of(cq);
            n->s += count_of(cq);
        } else {
            n->w += 1;
        }
        if (p->ctl.warehouses && !affect) n->d += 1;
        if (affect) count_needs(p, child, cq, n, depth + 1);
    }
}

// ---- allocation relief

bool same_text(int slot, int element, const char* want, int width) {
    // Both buffers hold 32 bytes and padded writes a terminator behind the text, so width may be
    // at most 31.
    char have[32] = {}, w[32];
    fld_get_data(element, have, slot);
    padded(w, want, width);
    return std::memcmp(have, w, static_cast<size_t>(width)) == 0;
}

bool references_given(const PostingContext* p) {
    return !text_is_blank(p->reference_6) && !text_is_blank(p->reference_8);
}

void show_not_relieved(PostingContext* p) {
    char number[IW_ITEM_NUMBER + 1] = {};
    // The number comes from the items buffer, so the item whose allocations were searched must
    // still be there.
    fld_get_data(IE_ITEM_NUMBER, number, p->f.items);
    msg_show(W_POSTING, M_NOT_RELIEVED, number);
}

bool allocation_matches(PostingContext* p, bool component) {
    const int a = p->f.allocations;
    const uint8_t kind = get_y(a, IE_ALLOCATION_KIND);
    if (component) {
        // Components look for lines with a lower-case kind that name the posted item as the
        // exploding parent; the posted item itself takes lines with an upper-case kind.
        if (get_l(a, IE_EXPLODING_PARENT) != p->item_record) return false;
        if (!(kind >= 'a' && kind <= 'z')) return false;
        // Component warehouse 0 means that no warehouse was chosen, and then a line of any
        // warehouse will do. The posted item has no such exception: its warehouse must be equal.
        if (p->ctl.warehouses && p->component_warehouse != 0 && get_i(a, IE_WAREHOUSE) != p->component_warehouse)
            return false;
    } else {
        if (!(kind >= 'A' && kind <= 'Z')) return false;
        if (p->ctl.warehouses && get_i(a, IE_WAREHOUSE) != p->posting_warehouse) return false;
    }
    // References left blank by inv_posting_begin match lines whose references are blank too, so a
    // posting without references can still relieve allocations of its date.
    return same_text(a, IE_REFERENCE_6, p->reference_6, IW_REFERENCE_6) &&
           same_text(a, IE_REFERENCE_8, p->reference_8, IW_REFERENCE_8) &&
           get_l(a, IE_ALLOCATION_DATE) == p->allocation_date;
}

}  // namespace

// ---- set-up

int inv_posting_init(PostingContext* p, PostingProgram program, const PostingFiles& files) {
    // This also sets the hooks audit_written and choose_component to null, so a program that uses
    // them must set them after this call.
    std::memset(p, 0, sizeof *p);
    p->f = files;
    p->program = program;
    p->sure = 'Y';
    p->today = dt_working_day();
    int e = inv_control_read(files.items, &p->ctl);
    if (!e) e = db_capacity(files.items, &p->item_capacity);
    // One entry more than there are levels: entry 0 carries the quantity of the posted item, and
    // its components start at entry 1.
    p->stack = static_cast<ExplosionStackEntry*>(
        mem_alloc(static_cast<uint16_t>(sizeof(ExplosionStackEntry) * (INV_EXPLOSION_LEVELS + 1))));
    return e;
}

void inv_posting_begin(PostingContext* p, int32_t item_record, double quantity) {
    // Everything that belongs to one posting is reset here, while the files, the control data and
    // the hooks stay. References or an allocation date that the operator gives must be set after
    // this call, and inv_check_free_records must run after it as well, because audit_kept_back is
    // set back to 0 below.
    p->item_record = item_record;
    p->component_record = 0;
    p->quantity = p->remaining = quantity;
    p->portion = 0;
    p->extended = 0;
    p->cost_only_sum = 0;
    p->first_serial[0] = '\0';
    p->serial_text[0] = '\0';
    padded(p->reference_6, "", IW_REFERENCE_6);
    padded(p->reference_8, "", IW_REFERENCE_8);
    p->allocation_date = p->today;
    p->audit_kept_back = 0;
    p->undo_line = p->undo_serial = 0;
}

int inv_posting_read_item(PostingContext* p) { return read_rec(p->f.items, p->item_record); }

bool inv_affect_children(PostingContext* p) {
    // The answer is about the item in the items buffer, so that item must have been read before
    // the call. It takes the control option, a non-zero explosion level and the item's own 'Y'
    // together.
    return p->ctl.explosion && get_y(p->f.items, IE_EXPLOSION_LEVEL) != 0 &&
           get_y(p->f.items, IE_AFFECT_CHILDREN) == 'Y';
}

// ---- checks before anything is posted

int inv_check_bill(PostingContext* p, int32_t item) {
    // Only an Affect=Y child's children are consumed in its place.
    const BillWalk w{p->f.items, p->f.relations, p->item_capacity, inv_capacity(p->f.relations), affect_follows, p};
    const int e = inv_bill_check(w, item);
    // The walk leaves some other item in the buffer. The item is read again so that the message
    // names it and the caller finds it where it was.
    read_rec(p->f.items, item);
    if (e) {
        char number[IW_ITEM_NUMBER + 1] = {};
        fld_get_data(IE_ITEM_NUMBER, number, p->f.items);
        msg_show(W_POSTING, e, number);
    }
    return e;
}

void inv_count_explosion_needs(PostingContext* p, int32_t parent, double q, PostingNeeds* n) {
    // The counts are added to what n already holds, so the caller starts it with the needs of the
    // item itself.
    count_needs(p, parent, q, n, 0);
}

int inv_check_free_records(PostingContext* p, double quantity) {
    // The posted item must be in the items buffer on entry. Its flags are taken before the bill is
    // walked, since the walk reads other items into that buffer.
    const bool serials = get_l(p->f.items, IE_FIRST_SERIAL) != 0;
    const bool parent = get_y(p->f.items, IE_EXPLOSION_LEVEL) != 0;
    const bool affect = inv_affect_children(p);
    const bool explodes = p->ctl.explosion && parent && (p->program == POSTING_PRODUCED || affect);
    if (explodes) {
        if (const int e = inv_check_bill(p, p->item_record)) return e;
    }
    PostingNeeds n{};
    int64_t own = 1;
    if (p->program == POSTING_SOLD && affect) {
        // A parent sold through its children writes two audit records, its production and its
        // sale, as inv_audit_movement does; own remembers that share.
        n.a = n.w = own = 2;
    } else {
        n.a = 1;
        n.w = serials ? count_of(quantity) : 1;
        n.s = serials ? count_of(quantity) : 0;
    }
    // Under a layered cost method the posting may add a cost layer, which takes a record of the
    // details file.
    if (layered(p)) n.d += 1;
    if (explodes) inv_count_explosion_needs(p, p->item_record, quantity, &n);
    // Counting has left a component in the buffer, and callers go on with the posted item.
    inv_posting_read_item(p);

    int result = 0;
    if (p->ctl.audit) {
        const int64_t free = free_of(p->f.audit);
        if (free <= 0) result = msg_show(W_POSTING, E_FULL, file_text(INV_FILE_AUDIT));
        else if (free < n.a) {
            msg_show(W_POSTING, M_FEWER_AUDIT, file_text(INV_FILE_AUDIT));
            result = E_FULL;
        }
        else if (free < n.w) msg_show(W_POSTING, M_MAY_RUN_SHORT, file_text(INV_FILE_AUDIT));
    }
    if (!result && p->ctl.serials && free_of(p->f.serials) < n.s)
        msg_show(W_POSTING, M_MAY_RUN_SHORT, file_text(INV_FILE_SERIALS));
    // A shortage in the details file refuses the posting, unlike one in the serials file, which
    // only brings a warning.
    if (!result && n.d > 0 && free_of(p->f.details) < n.d)
        result = msg_show(W_POSTING, E_FULL, file_text(INV_FILE_DETAILS));
    // What remains after the item's own share is set aside for the components. An item with three
    // components counted once each gives 4 - 1 = 3, and inv_check_pass_room keeps those out of
    // reach of the item's passes.
    p->audit_kept_back = p->ctl.audit ? n.a - own : 0;
    return result ? E_FULL : 0;
}

// The result is negative when fewer records are free than are set aside.
int64_t inv_audit_free(PostingContext* p) { return free_of(p->f.audit) - p->audit_kept_back; }

// ---- choosing a target

void inv_find_warehouse_line(PostingContext* p, int owner_slot, int16_t warehouse, PassTarget* t) {
    t->use_warehouse = true;
    t->warehouse = warehouse;
    WarehousePlace w{};
    // The owner may be an item or a serial, whichever record the buffer of owner_slot holds; both
    // carry a chain of warehouse lines. The serial fields of t are left as they are.
    inv_warehouse_place(p->f.details, get_l(owner_slot, IE_FIRST_WAREHOUSE), warehouse, &w);
    t->line = w.line;
    t->line_after = w.line ? 0 : w.after;
}

int16_t inv_first_warehouse(PostingContext* p, int owner_slot) {
    const int32_t first = get_l(owner_slot, IE_FIRST_WAREHOUSE);
    if (first == 0 || read_rec(p->f.details, first) != 0) return 0;
    return get_i(p->f.details, IE_LINE_WAREHOUSE);
}

int inv_find_serial(PostingContext* p, const char* text, PassTarget* t) {
    char want[IW_SERIAL_NUMBER + 1];
    // Serials are compared at full width with their blanks, as they are stored.
    padded(want, text, IW_SERIAL_NUMBER);
    t->serial = 0;
    t->new_serial = false;
    t->serial_after = 0;
    int32_t rec = get_l(p->f.items, IE_FIRST_SERIAL), prev = 0;
    while (rec != 0 && read_rec(p->f.serials, rec) == 0) {
        char have[IW_SERIAL_NUMBER + 1] = {};
        fld_get_data(IE_SERIAL_NUMBER, have, p->f.serials);
        const int c = std::memcmp(have, want, IW_SERIAL_NUMBER);
        if (c == 0) {
            t->serial = rec;
            return 1;
        }
        // The chain is kept in ascending order, so the first greater number ends the search and
        // prev is the place for a new serial. With A1, A3 and A5 in the chain, a search for A4
        // stops at A5 and leaves the record of A3 in serial_after; 0 there means the front of the
        // chain.
        if (c > 0) break;
        prev = rec;
        rec = get_l(p->f.serials, IE_NEXT);
    }
    t->serial_after = prev;
    t->new_serial = true;
    return 0;
}

bool inv_item_level_only(PostingContext* p) {
    // An item that has warehouse lines of its own, or that is received with stock on hand but no
    // serials yet, is posted without serials. Starting serials then would leave the present stock
    // without any.
    if (get_l(p->f.items, IE_FIRST_WAREHOUSE) != 0) return true;
    return receipt_program(p) && get_l(p->f.items, IE_FIRST_SERIAL) == 0 && get_d(p->f.items, IE_ON_HAND) != 0;
}

void inv_take_new_serial(PostingContext* p) {
    const FileSlot& s = db_slots[p->f.serials];
    // The record is kept aside because the searches and links that follow use the same serials
    // buffer; inv_post_pass_target puts it back before it writes the serial. The shorter of the
    // two sizes is copied.
    const size_t n = s.reclen < sizeof p->new_serial ? s.reclen : sizeof p->new_serial;
    std::memcpy(p->new_serial, s.buffer, n);
}

// ---- writing a pass

int inv_check_pass_room(PostingContext* p, char mode, const PassTarget& t) {
    if (t.new_serial && free_of(p->f.serials) < 1) return msg_show(W_POSTING, E_FULL, file_text(INV_FILE_SERIALS));
    // A parent sold through its children gets no line of its own, so no details record is needed
    // for one.
    const bool noted_only = p->program == POSTING_SOLD && mode == POST_ITEM && inv_affect_children(p);
    int64_t lines = t.use_warehouse && t.line == 0 && !noted_only ? 1 : 0;
    // A new layer: a receipt of the posted item, or a sale's return.
    if (mode == POST_ITEM && layered(p) && (receipt_program(p) ? p->portion > 0 : p->portion < 0)) lines += 1;
    if (lines > 0 && free_of(p->f.details) < lines) return msg_show(W_POSTING, E_FULL, file_text(INV_FILE_DETAILS));
    if (p->ctl.audit) {
        int64_t need = 1;
        if (mode == POST_ITEM) {
            if (p->program == POSTING_SOLD && inv_affect_children(p)) need = 2;
            // A pass of the item must leave the components' records free: with 3 set aside, an
            // ordinary pass needs 4. A component's pass draws on that reserve and needs just 1.
            need += p->audit_kept_back;
        }
        if (free_of(p->f.audit) < need) return msg_show(W_POSTING, E_FULL, file_text(INV_FILE_AUDIT));
    }
    return 0;
}

int inv_post_pass_target(PostingContext* p, char mode, const PassTarget& t) {
    // The owner must be in the items buffer on entry. A new serial is created first, then the
    // warehouse line under the serial or the item, then the quantities are posted. Other records
    // may be in the buffers afterwards, so callers read the owner again before they post to it.
    const int items = p->f.items, serials = p->f.serials, details = p->f.details;
    const int32_t owner = current_record(p, mode);
    const bool sale = p->program == POSTING_SOLD;
    const bool receipt_in = receipt_program(p) && mode == POST_ITEM;
    int32_t serial = t.serial;
    int e = 0;
    // What can be undone belongs to one pass, so the marks of the pass before are dropped first.
    p->undo_line = p->undo_serial = 0;
    // A parent sold through its children only notes the warehouse.
    const bool line_posted = t.use_warehouse && !(sale && mode == POST_ITEM && inv_affect_children(p));
    // The warehouse is still noted, because the audit record takes it from here.
    if (t.use_warehouse && !line_posted) p->posting_warehouse = t.warehouse;

    if (t.new_serial) {
        const FileSlot& s = db_slots[serials];
        // Finding the place in the chain has read other serials into this buffer, so the kept
        // record is put back before its fields are completed.
        std::memcpy(s.buffer, p->new_serial, s.reclen < sizeof p->new_serial ? s.reclen : sizeof p->new_serial);
        fld_get_data(IE_SERIAL_TEXT_1, p->new_serial_text_1, serials);
        fld_get_data(IE_SERIAL_CODE, p->new_serial_code, serials);
        // A component's new serial starts at the average cost in a sale and at the last cost
        // otherwise. The posted item's own serial takes the unit cost of the pass, rounded when it
        // is a sale.
        double cost = sale ? get_d(items, IE_AVERAGE_COST) : get_d(items, IE_LAST_COST);
        if (receipt_in) cost = p->unit_cost;
        else if (sale && mode == POST_ITEM) cost = rc(p, p->unit_cost);
        e = fld_put_data(IE_SERIAL_NUMBER, p->serial_text, serials);
        if (!e) e = put_d(serials, IE_LAST_COST, cost);
        if (!e) e = put_d(serials, IE_PRICE, get_d(items, IE_PRICE));
        if (!e) e = put_l(serials, IE_RECEIVED, p->today);
        if (!e) e = put_l(serials, IE_OWNER, owner);
        if (!e) e = put_l(serials, IE_NEXT, 0);
        if (!e) e = put_l(serials, IE_PREVIOUS, 0);
        if (e) return e;
        // The link holds the place found by inv_find_serial and the ends of the item's chain.
        // After the insertion it holds the new record's number and the new ends, which the item
        // must then store.
        ChainLink l{t.serial_after, get_l(items, IE_FIRST_SERIAL), get_l(items, IE_LAST_SERIAL), 0,
                    int16_t(serials), IE_NEXT, IE_PREVIOUS};
        if (inv_chain_insert_added(&l) != 0) return E_FULL;
        // The item names its new serial at once.
        e = put_l(items, IE_FIRST_SERIAL, l.first);
        if (!e) e = put_l(items, IE_LAST_SERIAL, l.last);
        if (!e) e = write_rec(items, owner);
        if (e) return e;
        serial = l.rec;
    }
    if (serial) {
        // After a link the buffer may hold a neighbour: the serial is read again.
        if ((e = read_rec(serials, serial)) != 0) return e;
        fld_get_data(IE_SERIAL_NUMBER, p->serial_text, serials);
        if (sale) {
            p->undo_serial = serial;
            // The old values have to be saved before anything below changes the serial, since
            // inv_undo_pass writes them back as they are.
            p->undo_serial_quantity = get_d(serials, IE_ON_HAND);
            p->undo_serial_cost = get_d(serials, IE_LAST_COST);
            p->undo_serial_price = get_d(serials, IE_PRICE);
            p->undo_serial_sold = get_l(serials, IE_SOLD);
            fld_get_data(IE_SERIAL_TEXT_3, p->undo_serial_text_3, serials);
            fld_get_data(IE_SERIAL_TEXT_4, p->undo_serial_text_4, serials);
        }
    } else {
        // Without a serial the text is emptied, so that the audit record does not repeat the one
        // of an earlier pass.
        p->serial_text[0] = '\0';
    }

    if (line_posted) {
        // With a serial, the warehouse line hangs on the serial and not on the item; the kind of
        // line and the chain follow from that choice.
        const int owner_slot = serial ? serials : items;
        const int32_t owner_rec = serial ? serial : owner;
        int32_t line = t.line;
        if (line == 0) {
            // The cleared buffer makes a new line start at quantity 0, which the posting below
            // then reads as its old quantity.
            fld_clear_group(INV_DATA, details);
            const uint8_t kind = serial ? INV_LINE_SERIAL_WAREHOUSE : INV_LINE_WAREHOUSE;
            e = put_y(details, IE_LINE_KIND, kind);
            if (!e) e = fld_put_data(IE_LINE_WAREHOUSE, &t.warehouse, details);
            if (!e) e = put_l(details, IE_OWNER, owner_rec);
            if (e) return e;
            ChainLink l{t.line_after, get_l(owner_slot, IE_FIRST_WAREHOUSE), get_l(owner_slot, IE_LAST_WAREHOUSE),
                        0, int16_t(details), IE_NEXT, IE_PREVIOUS};
            if (inv_chain_insert_added(&l) != 0) return E_FULL;
            e = put_l(owner_slot, IE_FIRST_WAREHOUSE, l.first);
            if (!e) e = put_l(owner_slot, IE_LAST_WAREHOUSE, l.last);
            if (!e) e = write_rec(owner_slot, owner_rec);
            if (e) return e;
            line = l.rec;
        }
        // Linking may have left a neighbouring line in the buffer, so the line itself is read
        // before its quantity is changed.
        if ((e = read_rec(details, line)) != 0) return e;
        const double old = get_d(details, IE_LINE_QUANTITY);
        double now;
        // From 10 on hand, a portion of 4 gives 14 when the item is received or produced and 6
        // when it is sold or consumed. A sale's return has portion -4 and so brings the line to
        // 14.
        if (sale) {
            p->undo_line = line;
            p->undo_line_quantity = old;
            now = rq(p, old - rq(p, p->portion));
        } else {
            now = receipt_in ? old + p->portion : old - p->portion;
        }
        if (!e) e = put_d(details, IE_LINE_QUANTITY, now);
        if (!e) e = write_rec(details, line);
        if (e) return e;
        if (mode == POST_ITEM) p->posting_warehouse = t.warehouse;
        else p->component_warehouse = t.warehouse;
    }

    if (serial) {
        const double q = get_d(serials, IE_ON_HAND);
        if (sale) {
            e = put_d(serials, IE_ON_HAND, rq(p, q - rq(p, p->portion)));
            if (!e) e = fld_put_data(IE_SERIAL_TEXT_3, p->serial_text_3, serials);
            if (!e) e = fld_put_data(IE_SERIAL_TEXT_4, p->serial_text_4, serials);
            // Cost and price are stored for the posted item's serial; the serial of a component in
            // a sale keeps the ones it has.
            if (!e && mode == POST_ITEM) e = put_d(serials, IE_LAST_COST, rc(p, p->unit_cost));
            if (!e && mode == POST_ITEM) e = put_d(serials, IE_PRICE, p->sale_price);
            if (!e) e = put_l(serials, IE_SOLD, p->today);
        } else if (receipt_in) {
            e = put_d(serials, IE_ON_HAND, q + p->portion);
            if (!e) e = put_d(serials, IE_LAST_COST, p->unit_cost);
            if (!e) e = put_l(serials, IE_RECEIVED, p->today);
            // The first serial received in a posting is remembered for the components: the serials
            // they consume get it as their text 3 below, which ties them to what they went into.
            if (p->first_serial[0] == '\0') std::memcpy(p->first_serial, p->serial_text, sizeof p->first_serial);
        } else {
            e = put_d(serials, IE_ON_HAND, q - p->portion);
            if (!e) e = put_l(serials, IE_SOLD, p->today);
            if (!e) e = fld_put_data(IE_SERIAL_TEXT_3, p->first_serial, serials);
        }
        if (!e) e = write_rec(serials, serial);
    }
    return e;
}

int inv_undo_pass(PostingContext* p) {
    int e = 0;
    // The saved values are written back rather than the portion added again, so rounding leaves no
    // difference. A line or serial created by the pass stays in its chain with its quantity
    // restored.
    if (p->undo_line) {
        e = read_rec(p->f.details, p->undo_line);
        if (!e) e = put_d(p->f.details, IE_LINE_QUANTITY, p->undo_line_quantity);
        if (!e) e = write_rec(p->f.details, p->undo_line);
    }
    if (!e && p->undo_serial) {
        const int s = p->f.serials;
        e = read_rec(s, p->undo_serial);
        if (!e) e = put_d(s, IE_ON_HAND, p->undo_serial_quantity);
        if (!e) e = put_d(s, IE_LAST_COST, p->undo_serial_cost);
        if (!e) e = put_d(s, IE_PRICE, p->undo_serial_price);
        if (!e) e = put_l(s, IE_SOLD, p->undo_serial_sold);
        if (!e) e = fld_put_data(IE_SERIAL_TEXT_3, p->undo_serial_text_3, s);
        if (!e) e = fld_put_data(IE_SERIAL_TEXT_4, p->undo_serial_text_4, s);
        if (!e) e = write_rec(s, p->undo_serial);
    }
    // The marks are dropped after success. When a write fails they stay, so the call can be
    // repeated.
    if (!e) p->undo_line = p->undo_serial = 0;
    return e;
}

// ---- item postings

int inv_post_item_receipt(PostingContext* p, char mode) {
    const int it = p->f.items;
    const int32_t rec = current_record(p, mode);
    // The stock before the posting is kept in h, because the average and the layer quantity below
    // are worked out from it after the field has changed.
    const double h = get_d(it, IE_ON_HAND), q = p->portion, u = p->unit_cost;
    int e = 0;
    if (mode == POST_ITEM) {
        const double average = inv_weighted_average(h, get_d(it, IE_AVERAGE_COST), u, q, u);
        e = put_d(it, IE_AVERAGE_COST, rc(p, average));
        if (!e) e = put_d(it, IE_LAST_COST, rc(p, u));
    }
    // With 10 on hand and a portion of 3, the received item goes to 13 and a consumed component to
    // 7.
    if (!e) e = put_d(it, IE_ON_HAND, rq(p, mode == POST_ITEM ? h + q : h - q));
    if (!e && mode == POST_COMPONENT) {
        // Consumption counts as usage, so a component's period and year quantities grow by what is
        // taken from stock.
        e = put_d(it, IE_PERIOD_QUANTITY, rq(p, get_d(it, IE_PERIOD_QUANTITY) + q));
        if (!e) e = put_d(it, IE_YEAR_QUANTITY, rq(p, get_d(it, IE_YEAR_QUANTITY) + q));
    }
    if (e) return e;
    if (mode == POST_ITEM && layered(p)) {
        const double layer = inv_layer_receipt_quantity(h, q);
        if (layer > 0)
            e = inv_layer_receive(layer_chain(p, mode), layer, u, inv_layer_receipt_rule(p->ctl.cost_method, LAYER_EQUAL_COST));
        if (e) return e;
    }
    if (mode == POST_ITEM && q < 0) {
        // A negative production or receipt issues its quantity; what it
        // issued is the pass's value.
        const double unit = p->unit_cost;
        // Costing the issue overwrites unit_cost, which is put back because later passes need the
        // cost entered; extended keeps the new value. Under average cost, a portion of -3 at 2.00
        // arrives here with extended -6.00 and leaves with 6.00.
        e = inv_layer_issue_cost(p, mode, -q);
        p->unit_cost = unit;
        if (e) return e;
    }
    return write_rec(it, rec);
}

int inv_post_item_sale(PostingContext* p, char mode) {
    const int it = p->f.items;
    const int32_t rec = current_record(p, mode);
    const double q = rq(p, p->portion);
    const bool affect = inv_affect_children(p);
    int e = 0;
    // The stock of a parent sold through its children does not change, since it is made and sold
    // in the same step; its period and year quantities still grow.
    if (!affect) e = put_d(it, IE_ON_HAND, rq(p, get_d(it, IE_ON_HAND) - q));
    if (!e) e = put_d(it, IE_PERIOD_QUANTITY, rq(p, get_d(it, IE_PERIOD_QUANTITY) + q));
    if (!e) e = put_d(it, IE_YEAR_QUANTITY, rq(p, get_d(it, IE_YEAR_QUANTITY) + q));
    if (!e && mode == POST_ITEM) {
        // The extended cost must already be that of this pass, so the costing runs before this
        // function.
        e = put_d(it, IE_PERIOD_COST_OF_SALES, rc(p, get_d(it, IE_PERIOD_COST_OF_SALES) + p->extended));
        if (!e) e = put_d(it, IE_YEAR_COST_OF_SALES, rc(p, get_d(it, IE_YEAR_COST_OF_SALES) + p->extended));
        const double sales = q * p->sale_price;
        if (!e) e = put_d(it, IE_PERIOD_SALES, inv_round_sales(get_d(it, IE_PERIOD_SALES) + sales));
        if (!e) e = put_d(it, IE_YEAR_SALES, inv_round_sales(get_d(it, IE_YEAR_SALES) + sales));
    }
    // Relief changes the item's allocated quantity and chain ends in the same buffer, so it comes
    // before the final write. Components of a sale are not relieved.
    if (!e && mode == POST_ITEM && !affect && p->ctl.allocations) e = inv_relieve_allocations(p, q);
    if (!e) e = write_rec(it, rec);
    return e;
}

// ---- issue costing

int inv_layer_issue_cost(PostingContext* p, char mode, double q) {
    const double last = get_d(p->f.items, IE_LAST_COST);
    if (!layered(p)) {
        p->unit_cost = last;
        // Without layers, an issue here is valued at the last cost, whereas inv_issue_sale_cost
        // takes the average cost.
        p->extended = rc(p, last * q);
        return 0;
    }
    const LayerIssue how{true, -1, static_cast<int8_t>(p->ctl.quantity_decimals), true, last};
    double total = 0;
    const int e = inv_layer_issue(layer_chain(p, mode), q, how, &total);
    p->extended = rc(p, total);
    // The unit cost follows from the total: if 3 units cost 18.00 over several layers, it is 6.00.
    // A quantity of 0 would divide by zero and gives 0 instead.
    p->unit_cost = q != 0 ? rc(p, total / q) : 0;
    return e;
}

int inv_issue_sale_cost(PostingContext* p, char mode, double q, bool cost_only) {
    const int it = p->f.items;
    p->unit_cost = 0;
    if (!layered(p)) {
        p->unit_cost = get_d(it, IE_AVERAGE_COST);
        p->extended = rc(p, p->unit_cost * q);
        return 0;
    }
    const double last = get_d(it, IE_LAST_COST);
    if (q < 0 && !cost_only) {
        // A return goes back into the layer an issue takes next.
        p->unit_cost = last;
        // A return of 2 at a last cost of 5.00 has q -2: the extended cost is -10.00, and the
        // layer put back holds 2 at 5.00.
        p->extended = rc(p, last * q);
        return inv_layer_receive(layer_chain(p, mode), -q, last, inv_layer_return_rule(p->ctl.cost_method));
    }
    const int8_t qd = static_cast<int8_t>(p->ctl.quantity_decimals);
    const LayerIssue how{!cost_only, qd, qd, true, last};
    double total = 0;
    const int e = inv_layer_issue(layer_chain(p, mode), q, how, &total);
    p->extended = rc(p, total);
    p->unit_cost = q != 0 ? rc(p, total / q) : 0;
    return e;
}

int inv_component_cost(PostingContext* p) {
    const int it = p->f.items;
    // The cost is worked out for the whole quantity of the posting, not for the portion of a pass.
    const double produced = p->quantity;
    if (!layered(p) || get_l(it, IE_FIRST_RELATION) == 0) {
        p->unit_cost = get_d(it, IE_LAST_COST);
        p->extended = rc(p, p->unit_cost * produced);
        return 0;
    }
    double total = 0;
    int32_t rel = get_l(it, IE_FIRST_RELATION);
    while (rel != 0 && read_rec(p->f.relations, rel) == 0) {
        const int32_t child = get_l(p->f.relations, IE_CHILD);
        // The item's direct children are costed and no deeper level is followed. For 10 produced,
        // a child at 2 each is costed for 20.
        const double need = produced * get_d(p->f.relations, IE_QUANTITY_PER_PARENT);
        rel = get_l(p->f.relations, IE_NEXT);
        if (!item_in_use(p, child) || read_rec(it, child) != 0) continue;
        const LayerIssue how{false, -1, static_cast<int8_t>(p->ctl.quantity_decimals), true, get_d(it, IE_LAST_COST)};
        double part = 0;
        inv_layer_issue(LayerChain{p->f.details, it, child, false}, need, how, &part);
        total += part;
    }
    p->extended = rc(p, total);
    // The children's total is spread over the quantity produced, and 0 produced gives a unit cost
    // of 0 instead of a division by zero.
    p->unit_cost = produced != 0 ? rc(p, total / produced) : 0;
    // The loop has left a child in the items buffer; the posted item is read back for the caller.
    return inv_posting_read_item(p);
}

// ---- audit trail

int inv_audit_movement(PostingContext* p, char mode) {
    // Extended cost, serial text and warehouse are taken from the context, so they must belong to
    // this pass before the call, and the item it moves must be in the items buffer.
    if (!p->ctl.audit) return 0;
    const int it = p->f.items;
    char number[IW_ITEM_NUMBER + 1] = {};
    fld_get_data(IE_ITEM_NUMBER, number, it);
    AuditFields a{};
    a.day = p->today;
    a.item_number = number;
    a.item_recno = current_record(p, mode);
    a.serial = p->serial_text;
    a.source = static_cast<uint8_t>(mode);
    a.warehouse = mode == POST_ITEM ? p->posting_warehouse : p->component_warehouse;
    a.value = p->extended;
    a.price = get_d(it, IE_PRICE);
    int e;
    if (p->program == POSTING_SOLD) {
        if (mode == POST_ITEM) a.price = p->sale_price;
        a.type = mode == POST_ITEM ? INV_AUDIT_SOLD : INV_AUDIT_CHANGED;
        // Quantities carry the direction of the stock: 4 sold are recorded as -4 and a return of 4
        // as 4.
        a.quantity = -p->portion;
        if (mode == POST_ITEM && inv_affect_children(p)) {
            // A parent sold through its children: its production, then its sale.
            AuditFields made = a;
            made.type = INV_AUDIT_CHANGED;
            // For 4 sold, the first record shows 4 made and the second -4 sold, so the pair leaves
            // the stock unchanged. The room checks count two records for this case.
            made.quantity = p->portion;
            if ((e = inv_audit_write(p->f.audit, made)) != 0) return e;
            audit_shown(p);
            a.quantity = -rq(p, p->portion);
        }
    } else {
        a.type = p->program == POSTING_RECEIVED && mode == POST_ITEM ? INV_AUDIT_RECEIVED : INV_AUDIT_CHANGED;
        a.quantity = mode == POST_ITEM ? p->portion : -p->portion;
    }
    e = inv_audit_write(p->f.audit, a);
    audit_shown(p);
    return e;
}

// ---- allocation relief

int inv_relieve_allocations(PostingContext* p, double q) {
    if (!p->ctl.allocations) return 0;
    const int it = p->f.items, a = p->f.allocations;
    const bool component = p->program != POSTING_SOLD;
    const int32_t owner = component ? p->component_record : p->item_record;
    int32_t rec = get_l(it, IE_FIRST_ALLOCATION);
    if (rec == 0) {
        // The message appears when the operator gave both references and still no allocation was
        // found; without them nothing was promised and the function stays silent.
        if (component && q > 0 && references_given(p)) show_not_relieved(p);
        return 0;
    }
    int e = 0;
    // A return has a negative quantity, does not enter the loop and relieves nothing.
    while (rec != 0 && q > 0) {
        if ((e = read_rec(a, rec)) != 0) return e;
        // The next link must be taken before the line is unlinked below.
        const int32_t next = get_l(a, IE_NEXT);
        if (!allocation_matches(p, component)) {
            rec = next;
            continue;
        }
        if (component) spin_lock(a, rec);
        const double line = get_d(a, IE_ALLOCATED);
        double held = get_d(it, IE_ALLOCATED);
        // A line larger than the quantity is reduced and ends the relief; one that is equal or
        // smaller is removed and the rest goes on. For 6 against lines of 3 and 5, the first is
        // removed and the second goes down to 2.
        if (line > q) {
            // The item's allocated total is held at 0 or above, even if it was lower than its
            // lines together.
            held = held - q > 0 ? held - q : 0;
            e = put_d(it, IE_ALLOCATED, rq(p, held));
            if (!e) e = write_rec(it, owner);
            if (!e) e = read_rec(a, rec);
            if (!e) e = put_d(a, IE_ALLOCATED, rq(p, line - q));
            if (!e) e = write_rec(a, rec);
            if (component) lock_release(rec, a);
            return e;
        }
        held = held - line > 0 ? held - line : 0;
        q = q - line > 0 ? rq(p, q - line) : 0;
        ChainLink l{0, get_l(it, IE_FIRST_ALLOCATION), get_l(it, IE_LAST_ALLOCATION), rec, int16_t(a), IE_NEXT,
                    IE_PREVIOUS};
        e = inv_chain_unlink(&l);
        if (!e) e = put_d(it, IE_ALLOCATED, rq(p, held));
        // The ends of the chain may have changed with the unlinking, so the item stores them along
        // with the reduced total.
        if (!e) e = put_l(it, IE_FIRST_ALLOCATION, l.first);
        if (!e) e = put_l(it, IE_LAST_ALLOCATION, l.last);
        if (!e) e = write_rec(it, owner);
        if (component) lock_release(rec, a);
        if (e) return e;
        rec = next;
    }
    if (component && q > 0 && references_given(p)) show_not_relieved(p);
    return 0;
}

// ---- explosion

namespace {

// The target of a component's pass when nobody is asked: the line of the
// posting warehouse, else the first line (a new line of warehouse 0 for a
// component without lines); no serial for a component that has serials.
void default_component_target(PostingContext* p, PassTarget* t) {
    *t = PassTarget{};
    const int it = p->f.items;
    const bool affect = inv_affect_children(p);
    if (p->ctl.serials && !inv_item_level_only(p) && get_l(it, IE_FIRST_SERIAL) != 0) return;
    if (!p->ctl.warehouses || (p->program == POSTING_SOLD && affect)) return;
    inv_find_warehouse_line(p, it, p->posting_warehouse, t);
    // A component whose first line is for warehouse 2 and that has none for the posting warehouse
    // is taken from warehouse 2.
    if (t->line == 0) inv_find_warehouse_line(p, it, inv_first_warehouse(p, it), t);
}

void choose_component(PostingContext* p, PassTarget* t) {
    *t = PassTarget{};
    if (p->choose_component) {
        // When the hook gives no target, the component is still posted, but on the item alone,
        // without a line or serial. The same holds below when there is no room for the target.
        if (p->choose_component(p, t) != 0) *t = PassTarget{};
    } else {
        default_component_target(p, t);
    }
    if (inv_check_pass_room(p, POST_COMPONENT, *t) != 0) *t = PassTarget{};
}

int consume_component(PostingContext* p, int level, bool cost_only) {
    const int it = p->f.items;
    const int32_t rec = p->component_record;
    // The lock comes before the read, so that the quantities read are those left by a station that
    // held the record until now.
    spin_lock(it, rec);
    int e = read_rec(it, rec);
    if (e) {
        lock_release(rec, it);
        return e;
    }
    fld_clear_group(INV_DATA, p->f.details);
    fld_clear_group(INV_DATA, p->f.serials);
    double remaining = rq(p, p->stack[level].quantity);
    const bool affect = inv_affect_children(p);
    const bool sale = p->program == POSTING_SOLD;
    // Outside a sale, or when just the cost is wanted, an Affect=Y component is not posted itself;
    // inv_explode goes on to its children. In a real sale it continues below, where its usage is
    // counted without a change of stock.
    if (affect && (!sale || cost_only)) {
        p->extended = 0;
        lock_release(rec, it);
        return 0;
    }
    if (cost_only) {
        e = inv_issue_sale_cost(p, POST_COMPONENT, remaining, true);
        // The costs of the components are summed here, so a parent sold through its children can
        // be costed before its stock moves.
        p->cost_only_sum += p->extended;
        lock_release(rec, it);
        return e;
    }
    // A hook may lower p->portion to what one line or serial takes: with 5 needed and a portion of
    // 2, the next round offers 3. Testing for non-zero lets returns, which are negative, run as
    // well.
    while (remaining != 0 && !e) {
        p->portion = remaining;
        p->unit_cost = 0;
        p->serial_text[0] = '\0';
        p->component_warehouse = 0;
        PassTarget t;
        choose_component(p, &t);
        if (t.use_warehouse || t.serial || t.new_serial) {
            e = inv_post_pass_target(p, POST_COMPONENT, t);
            // Posting the target may have written the component with new chain ends, so it is read
            // again before its own quantities change.
            if (!e) e = read_rec(it, rec);
        }
        if (e) break;
        if (sale) {
            // Costing comes first because the audit record takes its value from p->extended.
            e = inv_issue_sale_cost(p, POST_COMPONENT, p->portion, false);
            if (!e && !affect) e = inv_audit_movement(p, POST_COMPONENT);
            if (!e) e = inv_post_item_sale(p, POST_COMPONENT);
        } else {
            e = inv_layer_issue_cost(p, POST_COMPONENT, p->portion);
            // The trail records what it can; the stock is posted even when the
            // audit file refuses a record.
            inv_audit_movement(p, POST_COMPONENT);
            if (!e) e = inv_post_item_receipt(p, POST_COMPONENT);
            if (!e) e = inv_relieve_allocations(p, p->portion);
        }
        remaining = rq(p, remaining - p->portion);
    }
    lock_release(rec, it);
    return e;
}

}  // namespace

int inv_explode(PostingContext* p, double quantity, bool cost_only) {
    // The walk goes depth first with the stack in place of recursion: an entry holds the next
    // relation to read at its level and the quantity of the component in work there, from which
    // the level below is multiplied.
    ExplosionStackEntry* st = p->stack;
    std::memset(st, 0, sizeof(ExplosionStackEntry) * (INV_EXPLOSION_LEVELS + 1));
    st[0].quantity = quantity;
    if (cost_only) p->cost_only_sum = 0;
    int e = inv_posting_read_item(p);
    if (e) return e;
    int n = 1;
    st[1].relation = get_l(p->f.items, IE_FIRST_RELATION);
    for (;;) {
        while (st[n].relation != 0 && !e) {
            if ((e = read_rec(p->f.relations, st[n].relation)) != 0) break;
            // The link to the next relation is stored before the component is handled, since
            // deeper levels read their relations into the same buffer. Coming back to this level,
            // the walk continues from the stack.
            st[n].relation = get_l(p->f.relations, IE_NEXT);
            const int32_t child = get_l(p->f.relations, IE_CHILD);
            const double per = get_d(p->f.relations, IE_QUANTITY_PER_PARENT);
            // A component equal to the posted item is skipped, which keeps the item from consuming
            // itself.
            if (!item_in_use(p, child) || child == p->item_record) continue;
            if ((e = read_rec(p->f.items, child)) != 0) break;
            p->component_record = child;
            // For 10 of the posted item, a child at 2 each gets 20, and a child of that one at 3
            // each gets 60. The quantity per parent is rounded before the product is.
            st[n].quantity = rq(p, rq(p, per) * st[n - 1].quantity);
            const bool affect = inv_affect_children(p);
            // The flag and the first relation are taken before consume_component, which may leave
            // another record in the items buffer.
            const int32_t below = get_l(p->f.items, IE_FIRST_RELATION);
            e = consume_component(p, n, cost_only);
            // The walk goes below a component just when its children are consumed in its place,
            // and not beyond the last entry of the stack.
            if (affect && n < INV_EXPLOSION_LEVELS) {
                ++n;
                st[n].relation = below;
            }
        }
        // The end of level 1 is the end of the bill; from a deeper level the walk returns to the
        // one above.
        if (n == 1 || e) break;
        --n;
    }
    p->component_record = 0;
    // The posted item is put back into the buffer even after an error, and an error of the walk is
    // returned ahead of one of this read.
    const int r = inv_posting_read_item(p);
    return e ? e : r;
}

// ---- whole passes

int inv_post_receipt_pass_item(PostingContext* p) {
    int e = 0;
    // The value must be set before the item is posted, because a negative portion replaces it
    // there with the cost of what was issued; the audit record then takes the final one.
    p->extended = rc(p, p->portion * p->unit_cost);
    e = inv_post_item_receipt(p, POST_ITEM);
    if (!e) e = inv_audit_movement(p, POST_ITEM);
    return e;
}

int inv_post_sale_pass_item(PostingContext* p) {
    int e = 0;
    if (!inv_affect_children(p)) {
        // Costing runs before the item is posted, since the cost of sales is added up from
        // p->extended. A parent sold through its children is not costed here and keeps the value
        // its caller has set.
        e = inv_issue_sale_cost(p, POST_ITEM, p->portion, false);
        if (!e) e = inv_posting_read_item(p);
        if (!e && p->undo_serial) {
            e = read_rec(p->f.serials, p->undo_serial);
            // The serial was written before the cost of the issue was known, so its cost is put
            // right now.
            if (!e) e = put_d(p->f.serials, IE_LAST_COST, rc(p, p->unit_cost));
            if (!e) e = write_rec(p->f.serials, p->undo_serial);
        }
    }
    if (!e) e = inv_post_item_sale(p, POST_ITEM);
    if (!e) e = inv_audit_movement(p, POST_ITEM);
    // From here on the pass can no longer be undone.
    p->undo_line = p->undo_serial = 0;
    return e;
}

int inv_post_pass(PostingContext* p, const PassTarget& t) {
    // Room is checked before the first write, so a full file refuses the pass with nothing posted.
    if (const int r = inv_check_pass_room(p, POST_ITEM, t)) return r;
    // The old value is dropped for an item that is costed in this pass. A parent sold through its
    // children needs the one already there, so it is left alone.
    if (p->program == POSTING_SOLD && !inv_affect_children(p)) p->extended = 0;
    int e = inv_post_pass_target(p, POST_ITEM, t);
    if (!e) e = inv_posting_read_item(p);
    if (e) return e;
    return p->program == POSTING_SOLD ? inv_post_sale_pass_item(p) : inv_post_receipt_pass_item(p);
}

// ---- prices

double inv_discount_level_price(PostingContext* p, int level, double quantity) {
    double price = get_d(p->f.items, IE_PRICE);
    // The level is cut to one byte, so -1 becomes 255, which asks for the price by quantity
    // instead of by level.
    const unsigned n = static_cast<unsigned>(level) & 0xFF;
    int32_t rec = get_l(p->f.items, IE_FIRST_DISCOUNT);
    while (rec != 0 && read_rec(p->f.details, rec) == 0) {
        const unsigned lv = get_y(p->f.details, IE_LINE_LEVEL);
        // The search relies on the lines being chained in ascending order of level and stops at
        // the first higher one.
        if (lv > n) break;
        const double brk = get_d(p->f.details, IE_LINE_QUANTITY);
        if (n == 255) {
            if (brk != 0) {
                // The last break not above the quantity sets the price, so the breaks must ascend.
                // With 9.00 from 10 and 8.00 from 50, a quantity of 30 gets 9.00, and 5 keeps the
                // item's own price. Lines with a break of 0 do not count here.
                if (brk > quantity) break;
                price = get_d(p->f.details, IE_LINE_PRICE);
            }
        } else if (lv == n) {
            price = get_d(p->f.details, IE_LINE_PRICE);
        }
        rec = get_l(p->f.details, IE_NEXT);
    }
    return price;
}
