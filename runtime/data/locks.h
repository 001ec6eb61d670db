#pragma once
#include <cstdint>

// Record locks: byte ranges of one record of an open slot, never blocking.
// A lock held by this station is one lock however often it is taken; one
// release frees it. A region's lock is taken on its host's file, base added.
// On operating-system types 6, 7, 8, 9 and 23 every held lock is also
// remembered by name in a table of 100 entries; the byte-range lock of the
// file is taken on every type.

constexpr int LOCK_TABLE_SIZE = 100;

// The refusal when the table of remembered locks is full (or no memory is left
// for an entry): not 6, so that callers retrying while 6 do not spin for ever.
constexpr int E_LOCK_TABLE_FULL = 30;

int lock_acquire(int32_t recno, int slot);                 // 0, 6 held by another station, 11 closed slot, 30
int lock_release(int32_t recno, int slot);                 // 0
int lock_acquire_sized(int32_t recno, int size, int slot); // 0, 6, 11, 30 or the mapped error
int lock_release_sized(int32_t recno, int size, int slot); // 0, 11 or the mapped error
// Offsets are relative to the slot (a region's base is added): 0, -1 failed
// (pl_errno set), 11 closed slot, 30 lock table full.
int lock_acquire_bytes(int slot, int64_t offset, int64_t length);
int lock_release_bytes(int slot, int64_t offset, int64_t length);
// A range to release with others: length bytes at offset of a slot (a
// region's base added, as for lock_release_bytes).
struct LockRange {
    int slot;
    int64_t offset;
    int64_t length;
};
// Releases several ranges at once, those this station holds: the ones on one
// file in as few calls as its other locks there allow (neighbours with none
// of its other locks between them go as one range). On the types that
// remember locks by name each is released on its own. Returns the calls made.
int lock_release_ranges(const LockRange* ranges, int n);
// lock_acquire_bytes with the result of lock_acquire_sized: 0, 6, 11, 30 or
// the mapped error.
int lock_acquire_range(int slot, int64_t offset, int64_t length);
// Releases every lock this station holds: the remembered ones and every byte
// range on the files of all open slots.
void lock_release_all();
void lock_reset_table();                                   // system start-up
// 1 when a lock this station took overlaps the range of the slot's file
// (offset relative to the slot, as for lock_acquire_bytes).
int lock_held_here(int slot, int64_t offset, int64_t length);
// Forgets the locks taken through a slot whose file is being closed (the
// system drops the file's locks with its last handle).
void lock_forget_slot(int slot);
// 1 when one range this station holds on the descriptor covers the bytes.
int lock_covered_here(int fd, int64_t offset, int64_t length);
// 1 when a range this station holds on the descriptor overlaps the bytes.
int lock_overlaps_here(int fd, int64_t offset, int64_t length);
