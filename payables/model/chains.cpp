// The singly linked chains of the payables files.
#include "payables/model/chains.h"

#include "payables/model/payables.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/frame/errors.h"

namespace {

// The record number goes in by address, so a copy is passed and the caller's number stays as it
// was.
int read_member(const ApChain& c, int32_t rec) {
    int32_t n = rec;
    return db_data_op(&n, c.slot, 'G');
}

// The member a routine was called for, read again once the chain is changed:
// the change stands whatever the read gives (the data layer shows a failure).
int reread(const ApChain& c, int32_t rec) {
    read_member(c, rec);
    return 0;
}

int next_of(const ApChain& c, int32_t rec, int32_t* next) {
    *next = 0;
    // The member stays in the record buffer, so a caller can take further fields of it without a
    // second read.
    const int e = read_member(c, rec);
    return e ? e : fld_get_data(c.next_element, next, c.slot);
}

// Sets one member's next link: lock (waiting), read, write, release.
int set_next(const ApChain& c, int32_t rec, int32_t next) {
    // Stays false when the files are held exclusively, so that no lock is released that was never
    // taken.
    bool taken = false;
    int e = c.exclusive ? 0 : ap_lock_wait(c.slot, rec, &taken);
    // Read under the lock, since the whole record is written back: another station's earlier
    // changes to its other fields are kept.
    if (!e) e = read_member(c, rec);
    if (!e) e = fld_put_data(c.next_element, &next, c.slot);
    int32_t n = rec;
    if (!e) e = db_data_op(&n, c.slot, 'P');
    // Reached after a failed read or write as well, so an error leaves no lock behind.
    if (taken) lock_release(rec, c.slot);
    return e;
}

int32_t walk_limit(const ApChain& c) { return ap_chain_limit(c.slot); }

}  // namespace

int32_t ap_chain_limit(int slot) {
    DataFileHeader h{};
    return db_read_header_wait(&h, slot) == 0 ? h.capacity + 1 : 0;
}

int ap_chain_append(ApChain* c, int32_t m) {
    // The neighbour is written before last moves, so an error leaves the owner's values alone.
    // Appending 9 to 4, 7 sets 7's next to 9 and last to 9; in an empty chain 9 becomes both first
    // and last.
    if (c->last != 0) {
        const int e = set_next(*c, c->last, m);
        if (e) return e;
    } else {
        c->first = m;
    }
    c->last = m;
    return reread(*c, m);
}

int ap_chain_insert_before(ApChain* c, int32_t m, int32_t prev, int32_t before) {
    int e = set_next(*c, m, before);
    if (!e && prev) e = set_next(*c, prev, m);
    if (e) return e;
    // The owner's values change only once the link writes have succeeded.
    if (!prev) c->first = m;
    if (before == 0) c->last = m;   // behind the last member
    return reread(*c, m);
}

int ap_chain_insert_by_date(ApChain* c, int32_t m, int16_t date_element, int32_t date) {
    const int32_t limit = walk_limit(*c);
    int32_t prev = 0, cur = c->first;
    for (int32_t steps = 0; cur != 0; ++steps) {
        if (steps >= limit) return db_report_error(E_DAMAGED, c->slot);
        int32_t d = 0, next = 0;
        int e = next_of(*c, cur, &next);
        if (!e) e = fld_get_data(date_element, &d, c->slot);
        if (e) return e;
        // Strictly later, so equal dates keep their order of entry: with 10, 20, 20 and 30 in the
        // chain, a new 20 goes in front of 30.
        if (d > date) return ap_chain_insert_before(c, m, prev, cur);
        prev = cur;
        cur = next;
    }
    // Also reached at once for an empty chain.
    return ap_chain_append(c, m);
}

int ap_chain_unlink(ApChain* c, int32_t m, int32_t prev) {
    int32_t next = 0;
    int e = next_of(*c, m, &next);
    // m's own next is left as it is. Taking 7 out of 4, 7, 9 links 4 to 9; taking out 9 with 7 in
    // front makes 7 the last. An only member leaves first and last both 0.
    if (!e && prev) e = set_next(*c, prev, next);
    if (e) return e;
    if (!prev) c->first = next;
    if (c->last == m) c->last = prev;
    return reread(*c, m);
}

int32_t ap_chain_previous(ApChain* c, int32_t m) {
    const int32_t limit = walk_limit(*c);
    int32_t prev = 0, cur = c->first;
    // A looping chain ends at the limit and gives -1 too, so the caller cannot tell it from a
    // missing member.
    for (int32_t steps = 0; cur != 0 && steps < limit; ++steps) {
        if (cur == m) return prev;
        int32_t next = 0;
        if (next_of(*c, cur, &next) != 0) return -1;
        prev = cur;
        cur = next;
    }
    return -1;
}
