// Linking detail records in and out of their owner's chain.
#include "runtime/data/chains.h"

#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/errors.h"

namespace {

// A neighbour's lock, taken by waiting while another station holds it. A
// lock the caller already holds is left to the caller.
struct HeldLock {
    int slot = -1;
    int32_t rec = 0;
    bool taken = false;

    int take(int s, int32_t r) {
        slot = s;
        rec = r;
        const int64_t len = db_slots[s].reclen;
        if (lock_held_here(s, int64_t(r) * len, len)) return 0;
        int e;
        while ((e = lock_acquire(r, s)) == E_LOCKED) db_wait();
        if (e) return db_report_error(e, s);
        taken = true;
        return 0;
    }
    void drop() {
        if (taken) lock_release(rec, slot);
        taken = false;
    }
    ~HeldLock() { drop(); }
};

int read_member(int32_t rec, int slot) { return db_get_data(slot, rec); }
int write_member(int32_t rec, int slot) { return db_put_data(slot, rec); }

int get_link(int slot, int element, int32_t* out) { return fld_get_data(element, out, slot); }
int put_link(int slot, int element, int32_t v) { return fld_put_data(element, &v, slot); }

// Reads member rec, sets one of its links and writes it back.
int set_link(const ChainLink& l, int32_t rec, int element, int32_t value) {
    int e = read_member(rec, l.file);
    if (!e) e = put_link(l.file, element, value);
    if (!e) e = write_member(rec, l.file);
    return e;
}

// Reads member rec and sets both of its links.
int set_links(const ChainLink& l, int32_t rec, int32_t prev, int32_t next) {
    int e = read_member(rec, l.file);
    if (!e) e = put_link(l.file, l.prev_element, prev);
    if (!e) e = put_link(l.file, l.next_element, next);
    if (!e) e = write_member(rec, l.file);
    return e;
}

// The next link of member rec, read into the buffer.
int next_of(const ChainLink& l, int32_t rec, int32_t* next) {
    int e = read_member(rec, l.file);
    if (!e) e = get_link(l.file, l.next_element, next);
    return e;
}

// Links the existing member l->rec in; 0 or an error. Every neighbour is
// locked and read before anything is written, and the new member is written
// first: until a neighbour points at it nothing reaches it. A neighbour whose
// write fails after another one was changed gets its old link back. Where a
// stopped insert got to is told by the links: after's next (or the owner's
// first) already naming the member.
int link_in(ChainLink* l) {
    if (l->first == 0 && l->last == 0) {
        l->first = l->last = l->rec;
        return 0;
    }
    HeldLock before, behind;
    if (l->after != 0) {
        // Between `after` and its next member (0: after the last).
        int e = before.take(l->file, l->after);
        int32_t next = 0;
        if (!e) e = next_of(*l, l->after, &next);
        if (!e && next == l->rec) e = next_of(*l, l->rec, &next);   // its own links are written already
        if (!e && next) e = behind.take(l->file, next);
        if (!e && next) e = read_member(next, l->file);
        if (!e) e = set_links(*l, l->rec, l->after, next);
        if (!e) e = set_link(*l, l->after, l->next_element, l->rec);
        if (e) return e;
        if (next == 0) {
            l->last = l->rec;
            return 0;
        }
        e = set_link(*l, next, l->prev_element, l->rec);
        if (e) set_link(*l, l->after, l->next_element, next);
        return e;
    }
    // In front of the first member; an owner that names the member first
    // already had the whole insert.
    const int32_t old_first = l->first;
    if (old_first == l->rec) return 0;
    int e = before.take(l->file, old_first);
    if (!e) e = read_member(old_first, l->file);
    if (!e) e = set_links(*l, l->rec, 0, old_first);
    if (!e) e = set_link(*l, old_first, l->prev_element, l->rec);
    if (e) return e;
    l->first = l->rec;
    return 0;
}

// Reads member rec's neighbours, locks them and joins them; delete_it
// deletes rec in between. 0 or an error.
int take_out(ChainLink* l, bool delete_it) {
    HeldLock self, prev_lock, next_lock;
    int32_t prev = 0, next = 0;
    int e = self.take(l->file, l->rec);
    if (!e) e = read_member(l->rec, l->file);
    if (!e) e = get_link(l->file, l->next_element, &next);
    if (!e) e = get_link(l->file, l->prev_element, &prev);
    if (!e && prev) e = prev_lock.take(l->file, prev);
    if (!e && next) e = next_lock.take(l->file, next);
    if (!e && prev) e = read_member(prev, l->file);
    if (!e && next) e = read_member(next, l->file);
    if (e) return e;
    if (delete_it) {
        int32_t n = l->rec;
        e = db_data_op(&n, l->file, 'D');   // releases the member's lock
        self.taken = false;
    } else {
        e = set_links(*l, l->rec, 0, 0);
    }
    if (e) return e;
    if (prev) e = set_link(*l, prev, l->next_element, next);
    else l->first = next;
    if (e) return e;
    if (next) e = set_link(*l, next, l->prev_element, prev);
    else l->last = prev;
    return e;
}

}  // namespace

int chain_insert(ChainLink* link, int add_first) {
    if (add_first) {
        int32_t n = 0;
        if (db_data_op(&n, link->file, 'A') != 0) return -1;
        link->rec = n;
    }
    if (link_in(link) == 0) return 0;
    // Nothing links to the member just added: it goes again, so the chain and
    // the file's counters stay as they were.
    if (add_first) {
        int32_t n = link->rec;
        db_data_op(&n, link->file, 'D');
        link->rec = 0;
    }
    return -1;
}

int chain_unlink(ChainLink* link) { return take_out(link, true); }

int chain_detach(ChainLink* link) { return take_out(link, false); }
