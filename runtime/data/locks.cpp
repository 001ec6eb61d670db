// Record locks: non-blocking byte-range locks on the open file of a slot. On the
// multi-user operating-system types each held lock is also remembered by name,
// so that a lock is taken once and every lock can be released centrally.
#include "runtime/data/locks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/data/slots.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/heap.h"
#include "runtime/frame/startup.h"
#include "runtime/platform/platform.h"

namespace {

// From offset 0: every byte a data file can have (regions are addressed with
// 32-bit bases), well below the byte the platform uses for sharing modes.
constexpr int64_t WHOLE_FILE = int64_t{1} << 40;

// A held lock, remembered by name on the multi-user types.
struct LockEntry {
    int16_t slot;
    int16_t host;       // slot whose file holds the bytes (the slot itself, or a region's host)
    int fd;
    int64_t offset;     // in the file, base included
    int64_t length;
    char name[64];      // module, company, file number, offset / length
};

LockEntry* lock_table[LOCK_TABLE_SIZE];

// Every range this station locked, whatever the type (for lock_held_here).
struct HeldRange {
    int16_t slot;
    int16_t host;
    int fd;
    int64_t offset;
    int64_t length;
};

std::vector<HeldRange>& held_ranges() {
    static std::vector<HeldRange> held;
    return held;
}

bool remembered_type() {
    int t = sys_os_type;
    return t == 6 || t == 7 || t == 8 || t == 9 || t == 23;
}

// The file behind a slot: its descriptor, the slot holding it and the base.
// 0, 11 closed slot, or -1 (pl_errno 9) for a slot without a file.
int resolve(int slot, int* fd, int* host, int64_t* base) {
    if (slot < 0 || slot >= DB_SLOT_COUNT) return E_CLOSED;
    const FileSlot& s = db_slots[slot];
    if (s.handle == SLOT_FREE) return E_CLOSED;
    *base = 0;
    *host = slot;
    int handle = s.handle;
    if (handle == SLOT_REGION) {
        int h = s.use;
        if (h < 0 || h >= DB_SLOT_COUNT || db_slots[h].handle == SLOT_FREE) return E_CLOSED;
        *host = h;
        *base = s.base;
        handle = db_slots[h].handle;
    }
    if (handle < 0) {
        pl_errno = 9;
        return -1;
    }
    *fd = handle;
    return 0;
}

bool same_entry(const LockEntry& a, const LockEntry& b) {
    return a.slot == b.slot && a.host == b.host && a.fd == b.fd && a.offset == b.offset &&
           a.length == b.length && std::memcmp(a.name, b.name, sizeof a.name) == 0;
}

void drop_at(int i) {
    mem_free(lock_table[i]);
    lock_table[i] = nullptr;
}

// Returns the entry when this lock is already held; otherwise adds a heap copy
// and returns null with *error 0, or null with *error E_LOCK_TABLE_FULL.
LockEntry* lock_add_entry(const LockEntry& e, int* error) {
    *error = 0;
    int empty = -1;
    for (int i = 0; i < LOCK_TABLE_SIZE; ++i) {
        if (lock_table[i] == nullptr) {
            if (empty < 0) empty = i;
        } else if (same_entry(*lock_table[i], e)) {
            return lock_table[i];
        }
    }
    if (empty < 0) {
        *error = E_LOCK_TABLE_FULL;
        return nullptr;
    }
    void* p = mem_alloc(uint16_t(sizeof(LockEntry)));
    if (!p) {
        *error = E_LOCK_TABLE_FULL;
        return nullptr;
    }
    std::memcpy(p, &e, sizeof e);
    lock_table[empty] = static_cast<LockEntry*>(p);
    return nullptr;
}

void lock_drop_entry(const LockEntry& e) {
    for (int i = 0; i < LOCK_TABLE_SIZE; ++i)
        if (lock_table[i] && same_entry(*lock_table[i], e)) drop_at(i);
}

void note_held(int slot, int host, int fd, int64_t offset, int64_t length) {
    for (const HeldRange& h : held_ranges())
        if (h.fd == fd && h.host == host && h.offset == offset && h.length == length) return;
    held_ranges().push_back({int16_t(slot), int16_t(host), fd, offset, length});
}

// Forgets the ranges that lie within the unlocked bytes.
void note_released(int host, int fd, int64_t offset, int64_t length) {
    std::vector<HeldRange>& held = held_ranges();
    for (size_t i = 0; i < held.size();) {
        const HeldRange& h = held[i];
        if (h.fd == fd && h.host == host && h.offset >= offset && h.offset + h.length <= offset + length)
            held.erase(held.begin() + long(i));
        else
            ++i;
    }
}

// True when a range this station took on the descriptor overlaps the bytes.
// Every lock goes through note_held, and a range leaves the list only when
// it is unlocked whole, so the list never misses a lock the system holds.
bool held_on(int fd, int64_t offset, int64_t length) {
    for (const HeldRange& h : held_ranges())
        if (h.fd == fd && h.offset < offset + length && offset < h.offset + h.length) return true;
    return false;
}

// "%.4s%.2s%02d%010lld" of the slot's module, company, file number and the
// number, built by hand: it is made for every lock and unlock.
void lock_name(char* out, const FileSlot& s, int64_t number) {
    if (number < 0) {
        std::snprintf(out, 64, "%.4s%.2s%02d%010lld", s.module, s.company, int(s.fileno),
                      static_cast<long long>(number));
        return;
    }
    int n = 0;
    for (int i = 0; i < 4 && s.module[i]; ++i) out[n++] = s.module[i];
    for (int i = 0; i < 2 && s.company[i]; ++i) out[n++] = s.company[i];
    int f = s.fileno;
    if (f >= 100) out[n++] = char('0' + f / 100);
    out[n++] = char('0' + f / 10 % 10);
    out[n++] = char('0' + f % 10);
    char digits[20];
    int d = 0;
    uint64_t v = uint64_t(number);
    do {
        digits[d++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    for (int i = d; i < 10; ++i) out[n++] = '0';
    while (d) out[n++] = digits[--d];
    out[n] = '\0';
}

LockEntry make_entry(int slot, int host, int fd, int64_t offset, int64_t length) {
    LockEntry e;
    std::memset(&e, 0, sizeof e);
    e.slot = int16_t(slot);
    e.host = int16_t(host);
    e.fd = fd;
    e.offset = offset;
    e.length = length;
    lock_name(e.name, db_slots[slot], length > 0 ? offset / length : offset);
    return e;
}

// The remembered-lock layer of the multi-user types: 0, -1 (pl_errno set) or
// E_LOCK_TABLE_FULL.
int lock_os_request(int slot, int host, int fd, int64_t offset, int64_t length, bool unlock) {
    LockEntry e = make_entry(slot, host, fd, offset, length);
    if (unlock) {
        lock_drop_entry(e);
        if (held_on(fd, offset, length)) pl_unlock(fd, offset, length);
        return 0;
    }
    int error = 0;
    if (lock_add_entry(e, &error)) return 0;   // already held: one lock
    if (error) return error;
    int rc = pl_lock(fd, offset, length);
    if (rc != 0) {
        lock_drop_entry(e);
        pl_errno = rc;
        return -1;
    }
    pl_errno = 0;
    pl_doserror = 0;
    return 0;
}

int lock_bytes(int slot, int64_t offset, int64_t length, bool unlock) {
    int fd = -1, host = slot;
    int64_t base = 0;
    int rc = resolve(slot, &fd, &host, &base);
    if (rc) return rc;
    if (offset < 0 || length <= 0 || offset > WHOLE_FILE - base - length) {
        pl_errno = 22;
        return -1;
    }
    offset += base;
    if (remembered_type()) {
        rc = lock_os_request(slot, host, fd, offset, length, unlock);
    } else if (!unlock && lock_covered_here(fd, offset, length)) {
        rc = 0;   // held already: one lock, and the system is not asked again
    } else if (unlock && !held_on(fd, offset, length)) {
        rc = 0;   // nothing of ours there: the system has nothing to release
    } else {
        rc = unlock ? pl_unlock(fd, offset, length) : pl_lock(fd, offset, length);
        if (rc) {
            pl_errno = rc;
            rc = -1;
        }
    }
    if (rc == 0) {
        if (unlock)
            note_released(host, fd, offset, length);
        else
            note_held(slot, host, fd, offset, length);
    }
    return rc;
}

int record_offset(int32_t recno, int size, int64_t* offset) {
    if (recno < 0 || size <= 0) return E_RECNO;
    *offset = int64_t(recno) * size;
    return 0;
}

}  // namespace

int lock_acquire_bytes(int slot, int64_t offset, int64_t length) {
    return lock_bytes(slot, offset, length, false);
}

int lock_release_bytes(int slot, int64_t offset, int64_t length) {
    return lock_bytes(slot, offset, length, true);
}

int lock_acquire_sized(int32_t recno, int size, int slot) {
    int64_t offset = 0;
    if (int rc = record_offset(recno, size, &offset)) return rc;
    int rc = lock_acquire_bytes(slot, offset, size);
    if (rc == -1) return db_map_error(OP_LOCK, pl_errno);
    return rc;
}

int lock_release_sized(int32_t recno, int size, int slot) {
    int64_t offset = 0;
    if (int rc = record_offset(recno, size, &offset)) return rc;
    int rc = lock_release_bytes(slot, offset, size);
    if (rc == -1) return db_map_error(OP_UNLOCK, pl_errno);
    return rc;
}

int lock_acquire(int32_t recno, int slot) {
    if (slot < 0 || slot >= DB_SLOT_COUNT || db_slots[slot].handle == SLOT_FREE) return E_CLOSED;
    return lock_acquire_sized(recno, db_slots[slot].reclen, slot);
}

int lock_release(int32_t recno, int slot) {
    if (slot < 0 || slot >= DB_SLOT_COUNT || db_slots[slot].handle == SLOT_FREE) return 0;
    lock_release_sized(recno, db_slots[slot].reclen, slot);
    return 0;
}

int lock_acquire_range(int slot, int64_t offset, int64_t length) {
    int rc = lock_acquire_bytes(slot, offset, length);
    if (rc == -1) return db_map_error(OP_LOCK, pl_errno);
    return rc;
}

int lock_release_ranges(const LockRange* ranges, int n) {
    struct Span {
        int fd, host;
        int64_t from, to;
    };
    std::vector<Span> spans;
    int calls = 0;
    for (int i = 0; i < n; ++i) {
        const LockRange& r = ranges[i];
        if (remembered_type()) {
            lock_release_bytes(r.slot, r.offset, r.length);
            ++calls;
            continue;
        }
        int fd = -1, host = r.slot;
        int64_t base = 0;
        if (resolve(r.slot, &fd, &host, &base) || r.offset < 0 || r.length <= 0) continue;
        int64_t offset = r.offset + base;
        if (!held_on(fd, offset, r.length)) continue;
        spans.push_back({fd, host, offset, offset + r.length});
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
        return a.fd != b.fd ? a.fd < b.fd : a.from < b.from;
    });
    // Another lock of this station between two spans keeps them apart.
    auto other_between = [&](int fd, int64_t from, int64_t to) {
        for (const HeldRange& h : held_ranges()) {
            if (h.fd != fd || h.offset >= to || h.offset + h.length <= from) continue;
            bool released = false;
            for (const Span& s : spans)
                if (s.fd == fd && s.from == h.offset && s.to == h.offset + h.length) released = true;
            if (!released) return true;
        }
        return false;
    };
    for (size_t i = 0; i < spans.size();) {
        Span run = spans[i];
        size_t j = i + 1;
        while (j < spans.size() && spans[j].fd == run.fd && !other_between(run.fd, run.to, spans[j].from)) {
            run.to = std::max(run.to, spans[j].to);
            ++j;
        }
        pl_unlock(run.fd, run.from, run.to - run.from);
        note_released(run.host, run.fd, run.from, run.to - run.from);
        ++calls;
        i = j;
    }
    return calls;
}

void lock_release_all() {
    for (int i = 0; i < LOCK_TABLE_SIZE; ++i) {
        if (!lock_table[i]) continue;
        const LockEntry& e = *lock_table[i];
        pl_unlock(e.fd, e.offset, e.length);
        drop_at(i);
    }
    // Locks of the plain types are not remembered by name: free every range
    // this station took, then every byte of each open data file.
    for (const HeldRange& h : held_ranges()) pl_unlock(h.fd, h.offset, h.length);
    held_ranges().clear();
    for (int s = 0; s < DB_SLOT_COUNT; ++s)
        if (db_slots[s].handle >= 0 && db_slots[s].kind == 'M') pl_unlock(db_slots[s].handle, 0, WHOLE_FILE);
}

void lock_reset_table() {
    // The heap the entries lived in is reset with the process state.
    for (LockEntry*& e : lock_table) e = nullptr;
    held_ranges().clear();
}

int lock_held_here(int slot, int64_t offset, int64_t length) {
    int fd = -1, host = slot;
    int64_t base = 0;
    if (resolve(slot, &fd, &host, &base) != 0 || length <= 0) return 0;
    offset += base;
    for (const HeldRange& h : held_ranges())
        if (h.fd == fd && h.host == host && h.offset < offset + length && offset < h.offset + h.length)
            return 1;
    return 0;
}

int lock_covered_here(int fd, int64_t offset, int64_t length) {
    for (const HeldRange& h : held_ranges())
        if (h.fd == fd && h.offset <= offset && offset + length <= h.offset + h.length) return 1;
    return 0;
}

int lock_overlaps_here(int fd, int64_t offset, int64_t length) { return held_on(fd, offset, length) ? 1 : 0; }

void lock_forget_slot(int slot) {
    for (int i = 0; i < LOCK_TABLE_SIZE; ++i)
        if (lock_table[i] && (lock_table[i]->slot == slot || lock_table[i]->host == slot)) drop_at(i);
    std::vector<HeldRange>& held = held_ranges();
    for (size_t i = 0; i < held.size();) {
        if (held[i].slot == slot || held[i].host == slot)
            held.erase(held.begin() + long(i));
        else
            ++i;
    }
}
