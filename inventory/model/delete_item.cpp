// Deleting an item with everything that hangs under it.
#include "inventory/model/delete_item.h"

#include "inventory/model/audit.h"
#include "inventory/model/chains.h"
#include "inventory/model/program.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/platform/platform.h"
#include "runtime/screen/msg.h"

namespace {

// How long a second item's lock is waited for before the first is let go,
// and how long it is let go.
constexpr int SECOND_LOCK_WAIT_MS = 100;
constexpr int LET_GO_MS = 30;


int32_t capacity_of(int slot) {
    int32_t c = 0;
    return db_capacity(slot, &c) == 0 ? c : 0;
}

// Deletes the members of the chain that begins at first (members of owner
// in slot), each one's next link taken before it goes. The walk ends at a
// link of 0, beyond the file, to a free record or to a member of another
// owner. `before` runs for each member before it is deleted (the member in
// its file's buffer). 0 or the error of a delete.
template <typename Before>
int delete_chain(int slot, int32_t first, int32_t owner, Before before) {
    const int32_t capacity = capacity_of(slot);
    int32_t rec = first;
    for (int32_t steps = 0; steps < capacity && inv_chain_read(slot, rec, owner, capacity); ++steps) {
        const int32_t next = fld_value<int32_t>(slot, IE_NEXT);
        if (const int e = before(rec)) return e;
        int32_t n = rec;
        if (const int e = db_data_op(&n, slot, 'D')) return e;
        rec = next;
    }
    return 0;
}

int delete_chain(int slot, int32_t first, int32_t owner) {
    return delete_chain(slot, first, owner, [](int32_t) { return 0; });
}

// The stock value that leaves with the item in the buffer: its layers' cost
// under FIFO or LIFO, on hand at average cost otherwise, rounded to 4
// decimals. The layers are only read.
double stock_value(ItemDeletion* d, int32_t item) {
    const int it = d->f.items;
    double value = 0;
    if (d->ctl.cost_method == INV_COST_AVERAGE) {
        value = fld_value<double>(it, IE_AVERAGE_COST) * fld_value<double>(it, IE_ON_HAND);
    } else {
        const int s = d->f.details;
        const int32_t capacity = capacity_of(s);
        int32_t rec = fld_value<int32_t>(it, IE_FIRST_LAYER);
        for (int32_t steps = 0; steps < capacity && inv_chain_read(s, rec, item, capacity); ++steps) {
            value += fld_value<double>(s, IE_LINE_COST) * fld_value<double>(s, IE_LINE_QUANTITY);
            rec = fld_value<int32_t>(s, IE_NEXT);
        }
    }
    return inv_round(value, 4);
}

// One relation whose child is the item: unlinked from parent's chain under
// the parent's lock. 0, 1 (the item went meanwhile) or the error.
int leave_parent(ItemDeletion* d, int32_t item, int32_t rel, int32_t parent, bool affect, double cost,
                 double weight) {
    const int it = d->f.items, rs = d->f.relations;
    // The parent is not waited for here: its lock is taken first, then it
    // is read.
    if (parent < 1 || parent > capacity_of(it)) return 0;
    if (parent != item) {
        if (const int e = inv_hold_second(it, item, parent)) return e;
    }
    auto release = [&] {
        if (parent != item) lock_release(parent, it);
    };
    if (db_is_free(parent, it) != E_IN_USE) {
        release();
        return 0;
    }
    // The relation as it is now that the parent is held.
    int e = db_get_data(it, parent);
    if (e || inv_record_state(rel, rs) != E_IN_USE || db_get_data(rs, rel) != 0 || fld_value<int32_t>(rs, IE_CHILD) != item ||
        fld_value<int32_t>(rs, IE_OWNER) != parent) {
        release();
        return e;
    }
    const double per = fld_value<double>(rs, IE_QUANTITY_PER_PARENT);
    ChainLink l{0, fld_value<int32_t>(it, IE_FIRST_RELATION), fld_value<int32_t>(it, IE_LAST_RELATION), rel, static_cast<int16_t>(rs), IE_NEXT,
                IE_PREVIOUS};
    e = inv_chain_unlink(&l);
    if (!e) e = fld_put_value<int32_t>(it, IE_FIRST_RELATION, l.first);
    if (!e) e = fld_put_value<int32_t>(it, IE_LAST_RELATION, l.last);
    if (!e && affect) {
        e = fld_put_value<double>(it, IE_LAST_COST, inv_round_cost(d->ctl, fld_value<double>(it, IE_LAST_COST) - cost * per));
        if (!e) e = fld_put_value<double>(it, IE_WEIGHT, inv_round_weight(d->ctl, fld_value<double>(it, IE_WEIGHT) - weight * per));
    }
    if (!e && parent != item && d->left_parent) d->left_parent(d->context, per);
    if (!e) e = db_put_data(it, parent);
    release();
    return e;
}

}  // namespace

int inv_hold_second(int slot, int32_t held, int32_t wanted) {
    for (;;) {
        for (int waited = 0; waited < SECOND_LOCK_WAIT_MS; ++waited) {
            const int e = lock_acquire(wanted, slot);
            if (e == 0) return 0;
            if (e != E_LOCKED) return db_report_error(e, slot);
            db_wait();
        }
        // Another station keeps it, and may be waiting for the one held here.
        lock_release(held, slot);
        pl_sleep_ms(LET_GO_MS);
        if (const int e = inv_hold(held, slot)) return e;
        if (inv_record_state(held, slot) != E_IN_USE) return 1;
    }
}

int inv_deletion_init(ItemDeletion* d, const DeletionFiles& files) {
    *d = ItemDeletion{};
    d->f = files;
    d->today = dt_working_day();
    return inv_control_read(files.items, &d->ctl);
}

int inv_deletion_room(ItemDeletion* d) {
    if (!d->ctl.audit) return 0;
    int32_t free = 0;
    if (const int e = inv_audit_room(d->f.audit, &free)) return e;
    if (free > 0) return 0;
    char name[16];
    inv_file_name(name, INV_FILE_AUDIT);
    return msg_show(W_DELETION, E_FULL, name);
}

int inv_deletion_leave_parents(ItemDeletion* d, int32_t item) {
    const int it = d->f.items, rs = d->f.relations;
    int e = db_get_data(it, item);
    if (e) return e;
    uint8_t flag = 0;
    fld_get_data(IE_AFFECT_CHILDREN, &flag, it);
    const bool affect = flag == 'Y';
    const double cost = fld_value<double>(it, IE_LAST_COST), weight = fld_value<double>(it, IE_WEIGHT);
    // The highest relation in use as it is now: relations added since the
    // program started are seen too.
    DataFileHeader h{};
    if ((e = db_read_header_wait(&h, rs)) != 0) return db_report_error(e, rs);
    for (int32_t r = 1; r <= h.highest; ++r) {
        if (inv_record_state(r, rs) != E_IN_USE || db_get_data(rs, r) != 0 || fld_value<int32_t>(rs, IE_CHILD) != item) continue;
        if ((e = leave_parent(d, item, r, fld_value<int32_t>(rs, IE_OWNER), affect, cost, weight)) != 0) return e;
    }
    return db_get_data(it, item);
}

namespace {

int finish(ItemDeletion* d, int32_t item) {
    const int it = d->f.items;
    int e = db_get_data(it, item);
    if (e) return e;
    struct Chain {
        int slot, first;
    };
    const Chain chains[] = {{d->f.details, IE_FIRST_WAREHOUSE}, {d->f.details, IE_FIRST_DISCOUNT},
                            {d->f.references, IE_FIRST_REFERENCE}, {d->f.allocations, IE_FIRST_ALLOCATION},
                            {d->f.relations, IE_FIRST_RELATION},   {d->f.details, IE_FIRST_VENDOR_LINE}};
    for (const Chain& c : chains)
        if ((e = delete_chain(c.slot, fld_value<int32_t>(it, c.first), item)) != 0) return e;
    // Each serial's warehouse lines go before the serial.
    e = delete_chain(d->f.serials, fld_value<int32_t>(it, IE_FIRST_SERIAL), item, [&](int32_t serial) {
        return delete_chain(d->f.details, fld_value<int32_t>(d->f.serials, IE_FIRST_WAREHOUSE), serial);
    });
    if (!e) e = db_get_data(it, item);
    for (int el = IE_FIRST_REFERENCE; !e && el <= IE_LAST_VENDOR_LINE; ++el) e = fld_put_value<int32_t>(it, el, 0);
    if (!e) e = fld_put_value<int32_t>(it, IE_FIRST_WAREHOUSE, 0);
    if (!e) e = fld_put_value<int32_t>(it, IE_LAST_WAREHOUSE, 0);
    if (!e) e = db_put_data(it, item);
    if (e) return e;

    if (d->ctl.audit) {
        char number[IW_ITEM_NUMBER + 1] = {};
        fld_get_data(IE_ITEM_NUMBER, number, it);
        AuditFields a{};
        a.type = INV_AUDIT_DELETED;
        a.day = d->today;
        a.item_number = number;
        a.item_recno = item;
        a.source = 'P';
        a.quantity = -fld_value<double>(it, IE_ON_HAND);
        a.value = stock_value(d, item);
        a.price = fld_value<double>(it, IE_PRICE);
        if (inv_audit_write(d->f.audit, a) != 0) {
            char name[16];
            inv_file_name(name, INV_FILE_AUDIT);
            msg_show(W_DELETION, E_FULL, name);
            return E_FULL;
        }
        if ((e = db_get_data(it, item)) != 0) return e;
    }
    e = delete_chain(d->f.details, fld_value<int32_t>(it, IE_FIRST_LAYER), item);
    int32_t n = item;
    return e ? e : db_data_op(&n, it, 'D');
}

}  // namespace

int inv_deletion_finish(ItemDeletion* d, int32_t item) {
    const int e = finish(d, item);
    lock_release(item, d->f.items);
    return e;
}
