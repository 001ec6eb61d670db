// Record access: add, delete, get and put of data records, keeping the file's
// header counters and every index in step.
//
// Adds and deletes run under the lock of record 0 (the file header). Before
// anything is written they check what can be checked (record number within
// the capacity, index slots open, key fields present, header numbers sound);
// a failure after a write undoes what was done, so the header counters, the
// record and the indexes stay in step and no lock is left behind.
#include "runtime/data/records.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "runtime/data/btree.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/heap.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/ui.h"
#include "runtime/platform/platform.h"

namespace {

constexpr int WHERE = 58;
constexpr int FREE_MARK = 6;   // a free record's first bytes are 0xFF

bool slot_ok(int s) { return s >= 0 && s < DB_SLOT_COUNT && db_slots[s].handle != SLOT_FREE; }

// Index pair k of the data slot, or -1 past the last one.
int pair_file(int s, int k) {
    int x = db_slots[s].index_pairs[k][0];
    return (x == 0 || x == 0xFF) ? -1 : x;
}

bool pair_keyed(int s, int k) {
    char kind = char(db_slots[s].index_pairs[k][1]);
    return kind == 'P' || kind == 'S';
}

int index_slot(int s, int k) { return db_find_slot(db_slots[s].module, db_slots[s].company, pair_file(s, k)); }

// The data file's descriptor of an index key field, or null.
FieldDescriptor* data_field(int s, int element) {
    FieldDescriptor* d = db_slots[s].fields;
    if (!d) return nullptr;
    for (; d->rectype != 0xFF; ++d)
        if (d->rectype == 2 && d->element == element) return d;
    return nullptr;
}

// 0 when every key field of index slot x is a field of data slot s.
int key_fields_present(int s, int x) {
    FieldDescriptor* k = db_slots[x].fields;
    if (!k) return E_NO_FIELD;
    int n = 0;
    for (; k->rectype != 0xFF; ++k) {
        if (k->rectype != 1) continue;
        if (!data_field(s, k->element)) return E_NO_FIELD;
        ++n;
    }
    return n ? 0 : E_NO_FIELD;
}

// Adds and deletes: every primary and secondary index open with its key fields.
int check_keyed_indexes(int s) {
    for (int k = 0; k < DB_MAX_INDEXES && pair_file(s, k) >= 0; ++k) {
        if (!pair_keyed(s, k)) continue;
        int x = index_slot(s, k);
        if (x < 0) return db_report_error(E_HANDLE, s);
        if (key_fields_present(s, x)) return db_report_error(E_NO_FIELD, s);
    }
    return 0;
}

// Puts: indexes that are not open are passed; the open ones need their key fields.
int check_open_indexes(int s) {
    for (int k = 0; k < DB_MAX_INDEXES && pair_file(s, k) >= 0; ++k) {
        int x = index_slot(s, k);
        if (x >= 0 && key_fields_present(s, x)) return db_report_error(E_NO_FIELD, s);
    }
    return 0;
}

bool key_changed(int s, int x) {
    for (FieldDescriptor* k = db_slots[x].fields; k && k->rectype != 0xFF; ++k) {
        if (k->rectype != 1) continue;
        FieldDescriptor* d = data_field(s, k->element);
        if (d && d->flag == 'Y') return true;
    }
    return false;
}

void refresh_old_values(int rectype, int s) {
    for (FieldDescriptor* d = db_slots[s].fields; d && d->rectype != 0xFF; ++d) {
        if (d->rectype != rectype || (d->flag != 'Y' && d->flag != 'N')) continue;
        d->flag = 'N';
        if (d->old && d->pos) std::memcpy(d->old, d->pos, d->length);
    }
}

int lock_header(int s) {
    for (;;) {
        int r = lock_acquire(0, s);
        if (r != E_LOCKED) return r;
        db_wait();
    }
}

int write_header_image(const DataFileHeader* h, int s) {
    uint8_t img[16];
    be_put32(img, uint32_t(h->lowest_free));
    be_put32(img + 4, uint32_t(h->in_use));
    be_put32(img + 8, uint32_t(h->capacity));
    be_put32(img + 12, uint32_t(h->highest));
    return db_write(img, 0, 16, s);
}

// Writes the record buffer at n with the free mark in front (the buffer is
// left as it was).
int write_free_mark(int32_t n, int s) {
    uint8_t* b = db_slots[s].buffer;
    uint8_t keep[FREE_MARK];
    std::memcpy(keep, b, FREE_MARK);
    std::memset(b, 0xFF, FREE_MARK);
    int r = db_write(b, n, db_slots[s].reclen, s);
    std::memcpy(b, keep, FREE_MARK);
    return r;
}

// Inserts (mode 1) or deletes (mode 0) the keys of record n in the keyed
// indexes before index `upto`, skipping those marked in `skip`. True when
// every one was put back (a key already as it should be counts as put back).
bool keys_undo(int32_t n, int s, int upto, int mode, const bool* skip) {
    bool all = true;
    for (int k = 0; k < upto; ++k) {
        if (!pair_keyed(s, k) || (skip && skip[k])) continue;
        int e = key_update(n, s, k, mode);
        if (e && e != E_NO_KEY) all = false;
    }
    return all;
}

// An add or delete marks the data header before its first write and clears
// the mark with its last: the highest record in use is written as minus the
// record being added or deleted, a header that every program and the check
// refuse as damaged. A stop in between (the process killed, or a failed write
// that cannot be undone) leaves the file refused with 32 until it is rebuilt,
// never records and keys silently out of step. The mark lies in the second
// half of the header's 16 bytes: a marking write cut in half leaves the header
// as it was, a clearing one cut in half leaves the mark.
int write_marked(const DataFileHeader& h, int32_t n, int s) {
    DataFileHeader m = h;
    m.highest = -n;
    return write_header_image(&m, s);
}

// The headers of every keyed index of data slot s lie in one stretch of its
// file: from the first one's record 0 to the end of the last one's. An add or
// delete locks that stretch in one call (nobody locks the nodes between them)
// for all its index updates, retrying while another station holds a header.
// The range relative to the data slot, false when the file has no keyed index.
bool index_headers(int s, int64_t* from, int64_t* to) {
    *from = INT64_MAX;
    *to = 0;
    for (int k = 0; k < DB_MAX_INDEXES && pair_file(s, k) >= 0; ++k) {
        if (!pair_keyed(s, k)) continue;
        int x = index_slot(s, k);
        if (x < 0) continue;
        *from = std::min<int64_t>(*from, db_slots[x].base);
        *to = std::max<int64_t>(*to, int64_t(db_slots[x].base) + db_slots[x].reclen);
    }
    return *to > 0;
}

int lock_index_headers(int s) {
    int64_t from, to;
    if (!index_headers(s, &from, &to)) return 0;
    for (;;) {
        int r = lock_acquire_range(s, from, to - from);
        if (r != E_LOCKED) return r;
        db_wait();
    }
}

// The end of an add or delete: record 0, record n and the index headers (and
// any index header lock kept meanwhile), released together, in one call where
// no other lock of this station lies between them.
void release_update(int32_t n, int s) {
    const int64_t reclen = db_slots[s].reclen;
    LockRange r[3 + DB_MAX_INDEXES];
    int k = 0;
    r[k++] = {s, 0, reclen};
    r[k++] = {s, n * reclen, reclen};
    int64_t from, to;
    if (index_headers(s, &from, &to)) r[k++] = {s, from, to - from};
    int xs[DB_MAX_INDEXES];
    int nx = key_kept_locks(xs, DB_MAX_INDEXES);
    for (int i = 0; i < nx; ++i) r[k++] = {xs[i], 0, db_slots[xs[i]].reclen};
    key_keep_locks(false);
    lock_release_ranges(r, k);
}

int capacity_of(int s, int32_t* cap);

constexpr int RECORD_IS_FREE = -1;

// The free test, then the read of a record in use into the buffer.
int test_then_read(int32_t n, int s) {
    int e = db_is_free(n, s);
    if (e == 0) return RECORD_IS_FREE;
    if (e == E_IN_USE) e = db_read(db_slots[s].buffer, n, db_slots[s].reclen, s);
    return e;
}

// Record n for a delete: 0 with the record in the buffer, RECORD_IS_FREE when
// it is free (the buffer left as it was), or the read error. One transfer
// serves the test and the read; a record that is not there whole is left to
// the two steps, which tell a free mark from a short file.
int read_in_use(int32_t n, int s) {
    const FileSlot& f = db_slots[s];
    if (f.reclen < FREE_MARK) return test_then_read(n, s);
    static std::vector<uint8_t> record;
    if (record.size() < f.reclen) record.resize(f.reclen);
    int e = db_read(record.data(), n, f.reclen, s);
    if (e == E_SHORT) return test_then_read(n, s);
    if (e) return e;
    bool free = true;
    for (int i = 0; i < FREE_MARK; ++i)
        if (record[size_t(i)] != 0xFF) free = false;
    if (free) return RECORD_IS_FREE;
    std::memcpy(f.buffer, record.data(), f.reclen);
    return 0;
}

}  // namespace

int db_read_wait(void* buffer, int32_t recno, int size, int slot) {
    for (;;) {
        int e = db_read(buffer, recno, size, slot);
        if (e != E_LOCKED) return e;
        db_wait();
    }
}

int db_is_free_wait(int32_t recno, int slot) {
    for (;;) {
        int e = db_is_free(recno, slot);
        if (e != E_LOCKED) return e;
        db_wait();
    }
}

int db_get_in_use(int32_t recno, int slot) {
    if (!slot_ok(slot)) return E_CLOSED;
    const FileSlot& f = db_slots[slot];
    if (f.reclen < FREE_MARK) {
        const int e = db_is_free_wait(recno, slot);
        if (e == 0) return 1;
        if (e != E_IN_USE) return e;
    }
    int32_t n = recno;
    if (int e = db_access_record(2, &n, slot, 'G')) return e;
    if (f.reclen < FREE_MARK) return 0;
    for (int i = 0; i < FREE_MARK; ++i)
        if (f.buffer[i] != 0xFF) return 0;
    return 1;
}

int db_read_header_wait(DataFileHeader* h, int slot) {
    uint8_t raw[16];
    int e = db_read_wait(raw, 0, 16, slot);
    if (e) {
        msg_show(72, e, slot_ok(slot) ? db_slot_name(slot) : "");
        return e;
    }
    h->lowest_free = int32_t(be_get32(raw));
    h->in_use = int32_t(be_get32(raw + 4));
    h->capacity = int32_t(be_get32(raw + 8));
    h->highest = int32_t(be_get32(raw + 12));
    return 0;
}

namespace {

// The capacity read when the file was opened (checked there against the file's
// size), so that a read never waits for record 0; a slot not opened through
// the dictionary reads its header.
int capacity_of(int s, int32_t* cap) {
    FileSlot& f = db_slots[s];
    if (f.handle == SLOT_MEMORY) return db_report_error(E_HANDLE, s);
    if (f.capacity >= 0) {
        *cap = f.capacity;
        return 0;
    }
    DataFileHeader h;
    int e = db_read_header_wait(&h, s);
    if (e) return e;
    if (db_header_check(&h, s)) return E_DAMAGED;
    *cap = h.capacity;
    return 0;
}

int check_recno(int t, int32_t n, int s) {
    if (t == 1) return n == 0 ? 0 : db_report_error(E_RECNO, s);
    if (n < 1) return db_report_error(E_RECNO, s);
    int32_t cap = 0;
    int e = capacity_of(s, &cap);
    if (e) return e;
    return n > cap ? db_report_error(E_RECNO, s) : 0;
}

int op_add(int32_t* recno, int s) {
    int e = check_keyed_indexes(s);
    if (e) return e;
    if (db_slots[s].handle == SLOT_MEMORY) return db_report_error(E_HANDLE, s);
    e = lock_header(s);
    if (e) return db_report_error(e, s);
    DataFileHeader h;
    e = db_read_header(&h, s);
    if (!e) e = db_header_check(&h, s);
    if (!e && h.in_use >= h.capacity) e = db_report_error(E_FULL, s);
    if (e) {
        lock_release(0, s);
        return e;
    }
    int32_t n = db_find_free_record(&h, s);
    if (n < 0) {
        lock_release(0, s);
        return db_report_error(int(-n), s);
    }
    // The mark, the record, its keys, the header; a failure undoes what was
    // written (the failing index undoes or flags itself) and clears the mark
    // only when all of it was undone.
    pl_signals_hold();
    key_keep_locks(true);
    const DataFileHeader was = h;
    e = lock_index_headers(s);
    if (!e) e = write_marked(h, n, s);
    bool marked = e == 0;
    int k = 0;
    if (!e) e = db_write(db_slots[s].buffer, n, db_slots[s].reclen, s);
    if (!e) {
        for (; k < DB_MAX_INDEXES && pair_file(s, k) >= 0; ++k) {
            if (!pair_keyed(s, k)) continue;
            e = key_update(n, s, k, 1);
            if (e) break;
        }
    }
    if (!e) {
        if (n > h.highest) h.highest = n;
        ++h.in_use;
        h.lowest_free = n + 1;
        e = write_header_image(&h, s);
    }
    if (e && marked) {
        bool undone = keys_undo(n, s, k, 0, nullptr);
        if (write_free_mark(n, s)) undone = false;
        if (undone) write_header_image(&was, s);
    }
    pl_signals_release();
    release_update(n, s);
    if (e) return db_report_error(e, s);
    *recno = n;
    refresh_old_values(2, s);
    return 0;
}

int op_delete(int32_t n, int s) {
    int e = check_recno(2, n, s);
    if (!e) e = check_keyed_indexes(s);
    if (e) return e;
    e = lock_header(s);
    if (e) return db_report_error(e, s);
    DataFileHeader h;
    e = db_read_header(&h, s);
    if (!e) e = db_header_check(&h, s);
    if (e) {
        lock_release(0, s);
        return e;
    }
    // The record is locked (the caller's lock, when it holds one, serves), so
    // that its read and writes need no test of other stations' locks. Another
    // station may have deleted it while we waited for the header: it is read
    // whole once and tested; a free one leaves the buffer alone.
    const int reclen = db_slots[s].reclen;
    bool had = lock_held_here(s, int64_t(n) * reclen, reclen);
    e = lock_acquire(n, s);
    if (!e) e = read_in_use(n, s);
    if (e == RECORD_IS_FREE) {
        if (!had) lock_release(n, s);
        lock_release(0, s);
        return 0;
    }
    if (e) {
        lock_release(n, s);
        lock_release(0, s);
        return db_report_error(e, s);
    }
    // The mark, the keys (built from the record just read), the record, the
    // header; a failure puts back what was changed and clears the mark only
    // when all of it was put back.
    pl_signals_hold();
    key_keep_locks(true);
    const DataFileHeader was = h;
    e = lock_index_headers(s);
    if (!e) e = write_marked(h, n, s);
    bool marked = e == 0;
    bool missing[DB_MAX_INDEXES] = {};
    int missing_key = 0;
    int k = 0;
    if (!e) {
        for (; k < DB_MAX_INDEXES && pair_file(s, k) >= 0; ++k) {
            if (!pair_keyed(s, k)) continue;
            int r = key_update(n, s, k, 0);
            if (r == E_NO_KEY) {
                missing[k] = true;
                missing_key = E_NO_KEY;
            } else if (r) {
                e = r;
                break;
            }
        }
    }
    bool freed = false;
    if (!e) {
        freed = true;
        e = write_free_mark(n, s);
    }
    if (!e) {
        if (n == h.highest) {
            h.highest = n - 1;
            // Record 0 is held: no free mark below can change meanwhile.
            while (h.highest > 0 && db_is_free_unchecked(h.highest, s) == 0) --h.highest;
        }
        if (n < h.lowest_free) h.lowest_free = n;
        if (h.in_use > 0) --h.in_use;
        e = write_header_image(&h, s);
    }
    if (e && marked) {
        bool undone = !freed || db_write(db_slots[s].buffer, n, db_slots[s].reclen, s) == 0;
        if (!keys_undo(n, s, k, 1, missing)) undone = false;
        if (undone) write_header_image(&was, s);
    }
    pl_signals_release();
    release_update(n, s);
    if (e) return db_report_error(e, s);
    return missing_key ? db_report_error(missing_key, s) : 0;
}

int op_get(int t, int32_t n, int s, char op) {
    int e = check_recno(t, n, s);
    if (e) return e;
    for (;;) {
        e = db_read(db_slots[s].buffer, n, db_slots[s].reclen, s);
        if (e != E_LOCKED) break;
        if (op == 'g') return E_LOCKED;
        db_wait();
    }
    if (e) return db_report_error(e, s);
    refresh_old_values(t, s);
    return 0;
}

int op_put(int t, int32_t n, int s, char op) {
    int e = check_recno(t, n, s);
    if (!e && t == 2) e = check_open_indexes(s);
    if (e) return e;
    // A re-keyed record is written while its first changed index is held
    // flagged, so that a stop before its keys follow it is never silent.
    int held = -1;
    if (t == 2 && op == 'P') {
        for (int k = 0; k < DB_MAX_INDEXES && pair_file(s, k) >= 0 && held < 0; ++k) {
            int x = index_slot(s, k);
            if (x >= 0 && key_changed(s, x)) held = x;
        }
    }
    pl_signals_hold();
    if (held >= 0 && key_hold(held) != 0) held = -1;   // a damaged index refuses its keys below
    e = db_write(db_slots[s].buffer, n, db_slots[s].reclen, s);
    if (!e && t == 2) {
        // Index errors are shown and marked by the index layer; the put stands.
        for (int k = 0; k < DB_MAX_INDEXES && pair_file(s, k) >= 0; ++k) {
            int x = index_slot(s, k);
            if (x < 0) continue;
            if (op == 'p') key_update(n, s, k, 1);
            else if (key_changed(s, x)) key_update(n, s, k, 2);
        }
    }
    if (held >= 0) key_unhold(held);
    pl_signals_release();
    if (e) return db_report_error(e, s);
    refresh_old_values(t, s);
    return 0;
}

}  // namespace

int db_header_check(const DataFileHeader* h, int slot) {
    bool sound = h->capacity >= 0 && h->in_use >= 0 && h->in_use <= h->capacity && h->highest >= 0 &&
                 h->highest <= h->capacity && h->lowest_free >= 0;
    if (sound && slot_ok(slot)) {
        const FileSlot& f = db_slots[slot];
        int x = f.index_slots[0];
        if (f.kind == 'M' && x >= 0 && x < DB_SLOT_COUNT && db_slots[x].handle == SLOT_REGION &&
            db_slots[x].use == slot && db_slots[x].base > 0)
            sound = int64_t(h->capacity + 3) * f.reclen == db_slots[x].base;
    }
    return sound ? 0 : db_report_error(E_DAMAGED, slot);
}

int db_access_record(int rectype, int32_t* recno, int slot, char op) {
    if (!slot_ok(slot) || !recno) return E_CLOSED;
    bool add_or_delete = op == 'A' || op == 'D';
    if (!fld_find_descriptor(rectype, 0, slot) || !db_slots[slot].buffer || (add_or_delete && rectype != 2))
        return db_report_error(add_or_delete ? E_NO_FIELD : E_NO_RECTYPE, slot);
    switch (op) {
    case 'A': return op_add(recno, slot);
    case 'D': return op_delete(*recno, slot);
    case 'G': case 'g': return op_get(rectype, *recno, slot, op);
    case 'P': case 'p': return op_put(rectype, *recno, slot, op);
    default: return db_report_error(E_INVALID, slot);
    }
}

int32_t db_find_free_record(DataFileHeader* header, int slot) {
    int32_t cap = header->capacity;
    int32_t start = header->lowest_free;
    if (start < 1 || start > cap) start = 1;
    // Called with record 0 held: no other station is adding or deleting, so a
    // free record another station holds locked stays so until it lets it go --
    // and that station may be waiting for record 0. The further passes such
    // records allow are therefore bounded: past the bound the file counts as
    // full, record 0 is released and the other station can go on.
    constexpr int EXTRA_PASSES = 20;
    int extra = 0;
    for (bool first = true;; first = false) {
        bool locked_seen = false;
        for (int32_t r = first ? start : 1; r <= cap; ++r) {
            // Record 0 is held: no free mark can change meanwhile, so the test
            // needs no look at other stations' locks; a free record is then
            // locked, or passed when another station holds it.
            int e = db_is_free_unchecked(r, slot);
            if (e == E_IN_USE) continue;
            if (e) return -e;
            e = lock_acquire(r, slot);
            if (e == 0) return r;
            if (e != E_LOCKED) return -e;
            locked_seen = true;
        }
        if (first && start > 1) continue;   // the rest, once, from record 1
        if (!locked_seen || ++extra > EXTRA_PASSES) {
            db_report_error(E_FULL, slot);
            return -E_FULL;
        }
        db_wait();
    }
}

int db_write_header(DataFileHeader* header, int slot) {
    int e = write_header_image(header, slot);
    lock_release(0, slot);
    return e;
}

void db_swap_header(DataFileHeader* h) {
    h->lowest_free = int32_t(num_swap32(uint32_t(h->lowest_free)));
    h->in_use = int32_t(num_swap32(uint32_t(h->in_use)));
    h->capacity = int32_t(num_swap32(uint32_t(h->capacity)));
    h->highest = int32_t(num_swap32(uint32_t(h->highest)));
}

int db_report_error(int code, int slot) {
    if (code == 0) return 0;
    if (slot_ok(slot)) msg_show(WHERE, code, db_slot_name(slot));
    else msg_show(WHERE, code, "");
    return code;
}

void db_wait() { pl_sleep_ms(1); }

int db_free_count(int32_t* count, int slot) {
    DataFileHeader h;
    int e = db_read_header_wait(&h, slot);
    if (e) return e;
    *count = h.capacity - h.in_use;
    return 0;
}

// ---- whole-file scans

namespace {

constexpr int SCAN_BLOCK_BYTES = 32768;

bool free_mark(const uint8_t* rec, int reclen) {
    if (reclen < FREE_MARK) return false;
    for (int i = 0; i < FREE_MARK; ++i)
        if (rec[i] != 0xFF) return false;
    return true;
}

}  // namespace

int db_scan_begin(DbScan* sc, int slot, int32_t last) {
    *sc = DbScan{slot, 1, last, 0, 0, nullptr, 0};
    const int reclen = db_slots[slot].reclen;
    sc->block_records = reclen > 0 ? SCAN_BLOCK_BYTES / reclen : 0;
    if (sc->block_records < 1) sc->block_records = 1;
    sc->block = static_cast<uint8_t*>(mem_alloc(static_cast<uint16_t>(sc->block_records * reclen)));
    return sc->block ? 0 : E_NO_MEMORY;
}

namespace {

// Record n handed out: from the block when it holds n, else from the block
// read from n on; a block another station holds a record of (or one beyond
// what a seek reaches) gives way to a get of n alone. 0, 1 free, or the error.
int scan_take(DbScan* sc, int32_t n) {
    const int s = sc->slot;
    const int reclen = db_slots[s].reclen;
    if (sc->block_first == 0 || n < sc->block_first || n >= sc->block_first + sc->block_count) {
        int32_t count = sc->last - n + 1;
        if (count > sc->block_records) count = sc->block_records;
        const int64_t at = int64_t(n) * reclen;
        int e = at > INT32_MAX ? E_LOCKED : db_seek(s, static_cast<int32_t>(at));
        if (!e) e = db_read(sc->block, -1, count * reclen, s);
        if (e == E_LOCKED) {
            sc->block_first = 0;
            e = op_get(2, n, s, 'G');
            if (e) return e;
            return free_mark(db_slots[s].buffer, reclen) ? 1 : 0;
        }
        if (e) return db_report_error(e, s);
        sc->block_first = n;
        sc->block_count = count;
    }
    const uint8_t* rec = sc->block + int64_t(n - sc->block_first) * reclen;
    if (free_mark(rec, reclen)) return 1;
    std::memcpy(db_slots[s].buffer, rec, reclen);
    refresh_old_values(2, s);
    return 0;
}

}  // namespace

int32_t db_scan_next(DbScan* sc) {
    while (sc->next <= sc->last) {
        const int32_t n = sc->next++;
        const int e = scan_take(sc, n);
        if (e == 0) return n;
        if (e != 1) return -e;
    }
    return 0;
}

int db_scan_get(DbScan* sc, int32_t n) {
    if (n < 1 || n > sc->last) return db_report_error(E_RECNO, sc->slot);
    return scan_take(sc, n);
}

void db_scan_end(DbScan* sc) {
    if (sc->block) mem_free(sc->block);
    sc->block = nullptr;
}
