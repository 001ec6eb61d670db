// Relations, vendor lines, allocations, warehouse lines, references and
// serials linked in under their owner.
#include "inventory/model/standins.h"

#include <cstring>

#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "inventory/model/vendor_lines.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"

namespace {

// Adds member records to the linked chains that hang under an owner record. Most additions run
// through link_under, which locks and reads the owner, asks one callback for the predecessor, lets
// a second fill the member's buffer, inserts it, and lets a third adjust the owner before it is
// rewritten. Vendor-cost lines take the same lock but leave the linking to inv_vendor_line_add.
// Callbacks work on the slots' current record buffers, so the order of reading, filling and
// writing matters.
int read_rec(int slot, int32_t rec) { return db_get_data(slot, rec); }

// Finds where a member goes in an ordered chain: after the last member whose
// key (read by key_of) is at most key, or -1 when before_equal finds one
// equal (a duplicate).
template <typename KeyOf>
int32_t position(int members, int32_t first, double key, bool unique, KeyOf key_of) {
    // With keys 10, 20 and 30, key 25 gives the record of 20, and key 5 gives 0, the front of the
    // chain. Key 20 gives the record of 20, or -1 when unique is set.
    int32_t rec = first, after = 0;
    while (rec != 0 && read_rec(members, rec) == 0) {
        const double k = key_of(members);
        // The chain ascends, so an equal key is met before the walk can stop at a greater one.
        if (unique && k == key) return -1;
        if (k > key) break;
        after = rec;
        int32_t next = 0;
        fld_get_data(IE_NEXT, &next, members);
        rec = next;
    }
    return after;
}

// Holds and reads the owner, links the member filled by fill in after the
// member that place chooses, and rewrites the owner with its new first and
// last (and what update changes in it). The new member's record number goes
// to *added when asked.
template <typename Place, typename Fill, typename Update>
int link_under(int items, int members, int32_t item, int first_el, int last_el, Place place, Fill fill,
               Update update, int32_t* added = nullptr) {
    while (lock_acquire(item, items) == E_LOCKED) db_wait();
    // Read only once the lock is held, so that the chain ends and totals changed below are the
    // current ones.
    int e = read_rec(items, item);
    ChainLink l{0, 0, 0, 0, int16_t(members), IE_NEXT, IE_PREVIOUS};
    if (!e) e = fld_get_data(first_el, &l.first, items);
    if (!e) e = fld_get_data(last_el, &l.last, items);
    if (!e) {
        // place may walk the chain through the members slot and overwrite its buffer, so it must
        // run before that buffer is filled. 0 means the front; a negative value means a duplicate,
        // and nothing is written.
        const int32_t after = place(l);
        if (after < 0) e = E_EXISTS;
        l.after = after;
    }
    if (!e) {
        // Clears what the walk left in the buffer; otherwise fields that fill does not set would
        // carry over from the last member read.
        fld_clear_group(INV_DATA, members);
        e = fld_put_data(IE_OWNER, &item, members);
        if (!e) e = fill(members);
    }
    if (!e && inv_chain_insert_added(&l) != 0) e = E_FULL;
    if (!e && added) *added = l.rec;
    if (!e) e = fld_put_data(first_el, &l.first, items);
    if (!e) e = fld_put_data(last_el, &l.last, items);
    // The update changes the same owner buffer as the chain ends, so a total and the links reach
    // the file in one write.
    if (!e) e = update(items);
    if (!e) {
        // The operation takes the record number by pointer; a copy keeps item unchanged for the
        // release of the lock.
        int32_t n = item;
        e = db_data_op(&n, items, 'P');
    }
    // Errors fall through to here instead of returning early, so the lock is released on failure
    // too.
    lock_release(item, items);
    return e;
}

// An empty chain has last 0, which places the new member at the front.
int append(const ChainLink& l) { return l.last; }
int no_update(int) { return 0; }

}  // namespace

// append does not look for duplicates, so the same child can be linked to a parent more than once.
int inv_add_relation(int items, int relations, int32_t parent, int32_t child, double per) {
    return link_under(items, relations, parent, IE_FIRST_RELATION, IE_LAST_RELATION, append,
                      [&](int s) {
                          int e = fld_put_data(IE_CHILD, &child, s);
                          if (!e) e = fld_put_data(IE_QUANTITY_PER_PARENT, &per, s);
                          return e;
                      },
                      no_update);
}

int inv_add_vendor_line(int items, int details, int32_t item, const char* vendor, double cost, uint8_t conversion,
                        double vendor_class) {
    while (lock_acquire(item, items) == E_LOCKED) db_wait();
    // Value initialization leaves the lead time and quantity, which this function does not take,
    // at zero.
    VendorLine v{};
    text_sprintf(v.vendor, "%s", vendor);
    v.cost = cost;
    v.conversion = conversion;
    v.vendor_class = vendor_class;
    int32_t rec = 0;
    // inv_vendor_line_add takes the chain ends from the item's buffer and neither reads nor locks
    // the item itself, so both are done here first.
    int e = read_rec(items, item);
    // The references slot is -1 because adding a line touches only the items and details slots.
    if (!e) e = inv_vendor_line_add(VendorFiles{items, details, -1}, item, v, &rec);
    lock_release(item, items);
    return e;
}

int inv_add_allocation(int items, int allocations, int32_t item, const AllocationFields& a) {
    return link_under(
        items, allocations, item, IE_FIRST_ALLOCATION, IE_LAST_ALLOCATION, append,
        [&](int s) {
            const uint8_t kind = static_cast<uint8_t>(a.kind);
            int e = fld_put_data(IE_ALLOCATION_KIND, &kind, s);
            if (!e) e = fld_put_data(IE_EXPLODING_PARENT, &a.parent, s);
            if (!e) e = fld_put_data(IE_REFERENCE_6, a.reference_6 ? a.reference_6 : "", s);
            if (!e) e = fld_put_data(IE_REFERENCE_8, a.reference_8 ? a.reference_8 : "", s);
            if (!e) e = fld_put_data(IE_ALLOCATION_DATE, &a.date, s);
            if (!e) e = fld_put_data(IE_WAREHOUSE, &a.warehouse, s);
            if (!e) e = fld_put_data(IE_ALLOCATED, &a.quantity, s);
            if (!e) e = fld_put_data(IE_SERIAL_NUMBER, "", s);
            return e;
        },
        [&](int s) {
            // Here s is the owner's slot, while the same element in the fill above was the line's
            // own quantity. An item holding 5 that gets a line of 3 ends at 8.
            double held = 0;
            fld_get_data(IE_ALLOCATED, &held, s);
            held += a.quantity;
            return fld_put_data(IE_ALLOCATED, &held, s);
        });
}

namespace {

// A warehouse line (kind 4 under an item, 5 under a serial) at its place in
// the owner's chain 30/31, ascending warehouse; update changes the owner.
template <typename Update>
int add_warehouse_line(int owners, int details, int32_t owner, uint8_t kind, int16_t warehouse, double quantity,
                       Update update) {
    return link_under(
        owners, details, owner, IE_FIRST_WAREHOUSE, IE_LAST_WAREHOUSE,
        [&](const ChainLink& l) {
            // Warehouse numbers are 16-bit and convert to double exactly, so the equality test is
            // reliable. With lines for 1 and 3, warehouse 2 goes after 1, and a second 3 is
            // refused with E_EXISTS.
            return position(details, l.first, warehouse, true, [](int s) {
                int16_t k = 0;
                fld_get_data(IE_LINE_WAREHOUSE, &k, s);
                return double(k);
            });
        },
        [&](int s) {
            int e = fld_put_data(IE_LINE_KIND, &kind, s);
            if (!e) e = fld_put_data(IE_LINE_WAREHOUSE, &warehouse, s);
            if (!e) e = fld_put_data(IE_LINE_QUANTITY, &quantity, s);
            return e;
        },
        update);
}

}  // namespace

int inv_add_warehouse_line(int items, int details, int32_t item, int16_t warehouse, double quantity) {
    // The on-hand update runs only after the line is linked, so a refused duplicate leaves the
    // item's quantity as it was.
    return add_warehouse_line(items, details, item, INV_LINE_WAREHOUSE, warehouse, quantity, [&](int s) {
        double on_hand = 0;
        fld_get_data(IE_ON_HAND, &on_hand, s);
        on_hand += quantity;
        return fld_put_data(IE_ON_HAND, &on_hand, s);
    });
}

namespace {

// After the last member whose text field is at most key (a text order), or
// -1 when unique and one is equal.
int32_t text_position(int members, int32_t first, int element, int width, const char* key, bool unique) {
    char want[64];
    // The key is cut or blank-padded to exactly width characters for the memcmp below. The buffers
    // hold 64 bytes, so width must stay under 64.
    text_sprintf(want, "%-*.*s", width, width, key);
    int32_t rec = first, after = 0;
    while (rec != 0 && read_rec(members, rec) == 0) {
        char k[64] = {};
        fld_get_data(element, k, members);
        // The order is by bytes, not by numeric value: "10" sorts before "9".
        const int c = std::memcmp(k, want, static_cast<size_t>(width));
        if (unique && c == 0) return -1;
        if (c > 0) break;
        after = rec;
        int32_t next = 0;
        fld_get_data(IE_NEXT, &next, members);
        rec = next;
    }
    return after;
}

}  // namespace

int inv_add_reference(int items, int references, int32_t item, uint8_t type, const char* text, const char* vendor) {
    return link_under(
        items, references, item, IE_FIRST_REFERENCE, IE_LAST_REFERENCE,
        [&](const ChainLink& l) {
            // Only vendor item numbers are ordered; the other types go behind the current last
            // line.
            if (type != INV_REF_VENDOR_ITEM) return l.last;
            // Before the first vendor line of a higher vendor number.
            char want[IW_VENDOR + 1];
            text_sprintf(want, "%-6.6s", vendor ? vendor : "");
            int32_t rec = l.first, after = 0;
            while (rec != 0 && read_rec(references, rec) == 0) {
                uint8_t t = 0;
                char v[IW_VENDOR + 1] = {};
                fld_get_data(IE_REFERENCE_TYPE, &t, references);
                fld_get_data(IE_REFERENCE_VENDOR, v, references);
                // Lines of other types are passed over but still count as predecessor. With
                // vendors B and D in the chain, C goes between them, and another B goes after the
                // existing B.
                if (t == INV_REF_VENDOR_ITEM && std::memcmp(v, want, IW_VENDOR) > 0) return after;
                after = rec;
                int32_t next = 0;
                fld_get_data(IE_NEXT, &next, references);
                rec = next;
            }
            return after;
        },
        [&](int s) {
            int e = fld_put_data(IE_REFERENCE_TYPE, &type, s);
            if (!e) e = fld_put_data(IE_REFERENCE_TEXT, text, s);
            if (!e) e = fld_put_data(IE_REFERENCE_VENDOR, vendor ? vendor : "", s);
            return e;
        },
        no_update);
}

int inv_add_serial(int items, int serials, int32_t item, const SerialFields& f, int32_t* added) {
    return link_under(
        items, serials, item, IE_FIRST_SERIAL, IE_LAST_SERIAL,
        [&](const ChainLink& l) {
            // An equal serial number yields -1, which link_under turns into E_EXISTS before
            // anything is written.
            return text_position(serials, l.first, IE_SERIAL_NUMBER, IW_SERIAL_NUMBER, f.number, true);
        },
        [&](int s) {
            int e = fld_put_data(IE_SERIAL_NUMBER, f.number, s);
            if (!e) e = fld_put_data(IE_SERIAL_CODE, f.code ? f.code : "", s);
            if (!e) e = fld_put_data(IE_RECEIVED, &f.received, s);
            if (!e) e = fld_put_data(IE_LAST_COST, &f.cost, s);
            if (!e) e = fld_put_data(IE_PRICE, &f.price, s);
            // The quantity is kept on the serial's own record; no_update leaves the item's on hand
            // unchanged.
            if (!e) e = fld_put_data(IE_ON_HAND, &f.quantity, s);
            return e;
        },
        no_update, added);
}

int inv_add_serial_line(int serials, int details, int32_t serial, int16_t warehouse, double quantity) {
    // The owner here is the serial record, so that is what gets locked and rewritten. Unlike the
    // item's warehouse lines, the quantity is not added to the owner's on hand.
    return add_warehouse_line(serials, details, serial, INV_LINE_SERIAL_WAREHOUSE, warehouse, quantity, no_update);
}
