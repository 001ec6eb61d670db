// Warehouse lines: their place in the owner's chain, new lines, and the
// purge and generation of lines over a range of items.
#include "inventory/model/warehouses.h"

#include <cstring>

#include "inventory/model/access.h"
#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "runtime/data/btree.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/screen/msg.h"

int inv_warehouse_place(int details, int32_t first, int16_t warehouse, WarehousePlace* out) {
    *out = WarehousePlace{0, 0};
    for (int32_t rec = first; rec != 0;) {
        int32_t n = rec;
        if (const int e = db_data_op(&n, details, 'G')) return e;
        int16_t w = 0;
        fld_get_data(IE_LINE_WAREHOUSE, &w, details);
        if (w == warehouse) {
            out->line = rec;
            return 0;
        }
        if (w > warehouse) break;
        out->after = rec;
        fld_get_data(IE_NEXT, &rec, details);
    }
    return 0;
}

ChainLink inv_warehouse_chain(int details, int owner_slot) {
    ChainLink l{};
    l.first = inv_field<int32_t>(owner_slot, IE_FIRST_WAREHOUSE);
    l.last = inv_field<int32_t>(owner_slot, IE_LAST_WAREHOUSE);
    l.file = int16_t(details);
    l.next_element = IE_NEXT;
    l.prev_element = IE_PREVIOUS;
    return l;
}

void inv_put_warehouse_chain(int owner_slot, const ChainLink& l) {
    fld_put_data(IE_FIRST_WAREHOUSE, &l.first, owner_slot);
    fld_put_data(IE_LAST_WAREHOUSE, &l.last, owner_slot);
}

int inv_link_warehouse_line(int details, int serials, int owner_slot, int32_t owner, ChainLink* l, int16_t w) {
    const uint8_t kind = owner_slot == serials ? INV_LINE_SERIAL_WAREHOUSE : INV_LINE_WAREHOUSE;
    fld_put_data(IE_OWNER, &owner, details);
    fld_put_data(IE_LINE_KIND, &kind, details);
    fld_put_data(IE_LINE_WAREHOUSE, &w, details);
    fld_put_data(IE_LINE_BIN, "      ", details);
    if (inv_chain_insert_added(l) != 0) return -1;
    inv_put_warehouse_chain(owner_slot, *l);
    return 0;
}

namespace {

void padded(char* out, const char* text, int width) {
    int i = 0;
    for (; i < width && text && text[i]; ++i) out[i] = text[i];
    for (; i < width; ++i) out[i] = ' ';
    out[width] = '\0';
}


// One run over the ranges.
struct Run {
    const WarehouseFiles& f;
    int16_t from, to;
    char item_low[IW_ITEM_NUMBER + 1], item_high[IW_ITEM_NUMBER + 1];
    char group_low[IW_GROUP + 1], group_high[IW_GROUP + 1];

    Run(const WarehouseFiles& files, const WarehouseRanges& r)
        : f(files), from(r.warehouse_from), to(r.warehouse_to) {
        padded(item_low, r.item_from, IW_ITEM_NUMBER);
        padded(item_high, r.item_to, IW_ITEM_NUMBER);
        padded(group_low, r.group_from, IW_GROUP);
        padded(group_high, r.group_to, IW_GROUP);
    }

    // Whether the item in the buffer lies in the item and group ranges.
    bool item_in_range() const {
        char number[IW_ITEM_NUMBER + 1] = {}, group[IW_GROUP + 1] = {};
        fld_get_data(IE_ITEM_NUMBER, number, f.items);
        fld_get_data(IE_GROUP, group, f.items);
        char n[IW_ITEM_NUMBER + 1], g[IW_GROUP + 1];
        padded(n, number, IW_ITEM_NUMBER);
        padded(g, group, IW_GROUP);
        return std::strcmp(n, item_low) >= 0 && std::strcmp(n, item_high) <= 0 && std::strcmp(g, group_low) >= 0 &&
               std::strcmp(g, group_high) <= 0;
    }

    // The items of the ranges in group and item number order from the
    // ranges' start (each step the next key above the last), each read into
    // the item buffer: visit returns 0 to go on, else the walk ends with it.
    template <typename Visit>
    int each_item(Visit visit) {
        uint8_t key[INV_KEY_BY_GROUP] = {};
        std::memcpy(key, group_low, IW_GROUP);
        std::memcpy(key + IW_GROUP, item_low, IW_ITEM_NUMBER);
        for (;;) {
            const int32_t rec = key_find(key, INV_KEY_BY_GROUP, 1, f.by_group);
            if (rec <= 0) return 0;
            if (std::memcmp(key, group_high, IW_GROUP) > 0) return 0;   // past the last group
            if (inv_read(f.items, rec) != 0 || !item_in_range()) continue;
            if (const int e = visit(rec)) return e;
        }
    }

    // Deletes the owner's empty lines of the range (each line's next taken
    // before it goes) and rewrites the owner when one went.
    int purge_owner(int owner_slot, int32_t owner) {
        ChainLink l = inv_warehouse_chain(f.details, owner_slot);
        int e = 0;
        bool changed = false;
        for (int32_t line = l.first; line != 0 && !e;) {
            if ((e = inv_read(f.details, line)) != 0) break;
            const int32_t next = inv_field<int32_t>(f.details, IE_NEXT);
            const int16_t w = inv_field<int16_t>(f.details, IE_LINE_WAREHOUSE);
            if (inv_field<double>(f.details, IE_LINE_QUANTITY) == 0 && w >= from && w <= to) {
                l.rec = line;
                e = inv_chain_unlink(&l);
                changed = changed || e == 0;
            }
            line = next;
        }
        if (!changed) return e;
        inv_put_warehouse_chain(owner_slot, l);
        const int w = inv_write(owner_slot, owner);
        return e ? e : w;
    }

    // A line of every warehouse of the range fits, with a record to spare:
    // 0, or -1 after message 31. Counted in 32 bits.
    int room() const {
        const int32_t needed = int32_t(to) - int32_t(from) + 1;
        int32_t free_records = 0;
        if (db_free_count(&free_records, f.details) == 0 && needed < free_records) return 0;
        char name[16];
        text_sprintf(name, "%s%s06.DAT", prog_ctx.module, prog_ctx.company);
        msg_show(W_WAREHOUSES, E_FULL, name);
        return -1;
    }

    int add_after(int owner_slot, int32_t owner, ChainLink* l, int32_t after, int32_t w, double minimum,
                  double quantity) {
        fld_clear_group(INV_DATA, f.details);
        fld_put_data(IE_LINE_MINIMUM, &minimum, f.details);
        fld_put_data(IE_LINE_QUANTITY, &quantity, f.details);
        l->after = after;
        return inv_link_warehouse_line(f.details, f.serials, owner_slot, owner, l, int16_t(w));
    }

    // An owner without lines: one line per warehouse, the first with the
    // owner's quantity and the item's minimum; the allocations of the item
    // (in the item buffer) name the first warehouse.
    int first_lines(int owner_slot, int32_t owner, double quantity, double minimum) {
        for (int32_t a = inv_field<int32_t>(f.items, IE_FIRST_ALLOCATION); a != 0 && inv_read(f.allocations, a) == 0;) {
            fld_put_data(IE_WAREHOUSE, &from, f.allocations);
            inv_write(f.allocations, a);
            a = inv_field<int32_t>(f.allocations, IE_NEXT);
        }
        ChainLink l = inv_warehouse_chain(f.details, owner_slot);
        for (int32_t w = from; w <= to; ++w) {
            const bool first = w == from;
            if (add_after(owner_slot, owner, &l, l.last, w, first ? minimum : 0, first ? quantity : 0) != 0)
                return -1;
        }
        return 0;
    }

    // An owner with lines: an empty line of each warehouse it lacks, in
    // warehouse order (the chain walked once alongside the range).
    int missing_lines(int owner_slot, int32_t owner) {
        ChainLink l = inv_warehouse_chain(f.details, owner_slot);
        int32_t before = 0, at = l.first, at_next = 0;
        int16_t at_warehouse = 0;
        auto look = [&] {
            if (at != 0 && inv_read(f.details, at) == 0) {
                at_warehouse = inv_field<int16_t>(f.details, IE_LINE_WAREHOUSE);
                at_next = inv_field<int32_t>(f.details, IE_NEXT);
            } else {
                at = 0;
            }
        };
        look();
        for (int32_t w = from; w <= to; ++w) {
            while (at != 0 && at_warehouse < w) {
                before = at;
                at = at_next;
                look();
            }
            if (at != 0 && at_warehouse == w) continue;
            if (add_after(owner_slot, owner, &l, before, w, 0, 0) != 0) return -1;
            before = l.rec;
        }
        return 0;
    }

    // The lines of one owner, and the owner rewritten with its first and
    // last whatever came of them.
    int generate_owner(int owner_slot, int32_t owner, double quantity, double minimum) {
        if (room() != 0) return -1;
        const int r = inv_field<int32_t>(owner_slot, IE_FIRST_WAREHOUSE) != 0 ? missing_lines(owner_slot, owner)
                                                                : first_lines(owner_slot, owner, quantity, minimum);
        const int e = inv_write(owner_slot, owner);
        return r != 0 || e != 0 ? -1 : 0;
    }
};

}  // namespace

int inv_purge_warehouse_lines(const WarehouseFiles& f, const WarehouseRanges& ranges) {
    Run run(f, ranges);
    int first_error = 0;
    auto note = [&](int e) {
        if (e && !first_error) first_error = e;
    };
    run.each_item([&](int32_t rec) {
        note(run.purge_owner(f.items, rec));
        return 0;
    });
    run.each_item([&](int32_t) {
        for (int32_t s = inv_field<int32_t>(f.items, IE_FIRST_SERIAL); s != 0 && inv_read(f.serials, s) == 0;) {
            const int32_t next = inv_field<int32_t>(f.serials, IE_NEXT);
            note(run.purge_owner(f.serials, s));
            s = next;
        }
        return 0;
    });
    return first_error;
}

int inv_generate_warehouse_lines(const WarehouseFiles& f, const WarehouseRanges& ranges) {
    Run run(f, ranges);
    return run.each_item([&](int32_t rec) {
        uint8_t affect = 0;
        fld_get_data(IE_AFFECT_CHILDREN, &affect, f.items);
        const int32_t first_serial = inv_field<int32_t>(f.items, IE_FIRST_SERIAL);
        if (affect == 'Y' || (first_serial != 0 && inv_field<int32_t>(f.items, IE_FIRST_WAREHOUSE) != 0)) return 0;
        const double minimum = inv_field<double>(f.items, IE_MINIMUM);
        if (first_serial == 0) return run.generate_owner(f.items, rec, inv_field<double>(f.items, IE_ON_HAND), minimum);
        for (int32_t s = first_serial; s != 0;) {
            while (lock_acquire(s, f.serials) == E_LOCKED) db_wait();
            int r = inv_read(f.serials, s) == 0 ? 0 : -1;
            const int32_t next = inv_field<int32_t>(f.serials, IE_NEXT);
            if (r == 0) r = run.generate_owner(f.serials, s, inv_field<double>(f.serials, IE_ON_HAND), minimum);
            lock_release(s, f.serials);
            if (r != 0) return -1;
            s = next;
        }
        return 0;
    });
}
