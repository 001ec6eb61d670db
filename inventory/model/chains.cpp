// Records kept by number and the step of a chain walk.
#include "inventory/model/chains.h"

#include "inventory/model/items.h"

#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"

// Takes the header lock, checks recno against the capacity, writes the record and then the
// counters. The counters change only when the record was free before, so writing over a record in
// use leaves the header alone. A failure skips the later steps, and the lock is let go only if it
// was taken here.
int inv_put_numbered(int slot, int32_t recno) {
    if (slot < 0 || slot >= DB_SLOT_COUNT || db_slots[slot].handle == SLOT_FREE) return E_CLOSED;
    // A caller that holds the header for longer (one add at a time) keeps it.
    const bool held = lock_held_here(slot, 0, db_slots[slot].reclen) != 0;
    int e;
    if (!held) {
        while ((e = lock_acquire(0, slot)) == E_LOCKED) db_wait();
        if (e) return db_report_error(e, slot);
    }
    auto release = [&] {
        if (!held) lock_release(0, slot);
    };
    DataFileHeader h;
    e = db_read_header(&h, slot);
    if (!e && (recno < 1 || recno > h.capacity)) e = db_report_error(E_RECNO, slot);
    int was_free = 0;
    if (!e) {
        // Asked before the write, because afterwards the record is in use either way. 0 means free
        // and E_IN_USE means occupied; another code is an error.
        was_free = db_is_free(recno, slot);
        if (was_free != 0 && was_free != E_IN_USE) e = db_report_error(was_free, slot);
    }
    int32_t n = recno;
    if (!e) e = db_data_op(&n, slot, 'P');
    if (!e && was_free == 0) {
        h.in_use += 1;
        if (recno > h.highest) h.highest = recno;
        // lowest_free is only a lower bound: after record 5 is filled it becomes 6, even if 6 is
        // already in use. inv_mend_numbered accepts such a value.
        if (h.lowest_free == recno) h.lowest_free = recno + 1;
        uint8_t counters[16];
        be_put32(counters, uint32_t(h.lowest_free));
        be_put32(counters + 4, uint32_t(h.in_use));
        be_put32(counters + 8, uint32_t(h.capacity));
        be_put32(counters + 12, uint32_t(h.highest));
        e = db_write(counters, 0, sizeof counters, slot);
        if (e) e = db_report_error(e, slot);
    }
    release();
    return e;
}

int inv_mend_numbered(int slot) {
    int e;
    while ((e = lock_acquire(0, slot)) == E_LOCKED) db_wait();
    if (e) return db_report_error(e, slot);
    DataFileHeader h{};
    e = db_read_header(&h, slot);
    DataFileHeader found = {0, 0, h.capacity, 0};
    for (int32_t r = 1; !e && r <= h.capacity; ++r) {
        e = db_is_free(r, slot);
        // E_IN_USE is an answer here, not a failure, so e goes back to 0 or the loop would stop.
        // Records are visited in ascending order, which leaves the last one in use in highest.
        if (e == E_IN_USE) {
            ++found.in_use;
            found.highest = r;
            e = 0;
        } else if (e == 0 && found.lowest_free == 0) {
            found.lowest_free = r;
        }
    }
    // A full file has no free record; its mark is one past the capacity.
    if (found.lowest_free == 0) found.lowest_free = h.capacity + 1;
    // A lowest_free below the true one is harmless, as it still lies before the first free record;
    // one above it would hide free records and makes the header be rewritten.
    if (e || (h.in_use == found.in_use && h.highest == found.highest && h.lowest_free <= found.lowest_free)) {
        lock_release(0, slot);
        return e ? db_report_error(e, slot) : 0;
    }
    return db_write_header(&found, slot);   // releases record 0
}

int inv_chain_read(int slot, int32_t rec, int32_t owner, int32_t capacity) {
    // The range is tested first, so a link of 0 or one beyond the file ends the walk without a
    // read.
    if (rec < 1 || rec > capacity || db_get_in_use(rec, slot) != 0) return 0;
    int32_t of = 0;
    if (fld_get_data(IE_OWNER, &of, slot) != 0) return 0;
    return of == owner ? 1 : 0;
}
