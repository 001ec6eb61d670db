#pragma once
#include <cstdint>

// Record locks: byte ranges of one record of an open slot, never blocking.
// A lock held by this station is one lock however often it is taken.

int lock_acquire(int32_t recno, int slot);                 // 0, 6 held by another station, 11 closed slot
int lock_release(int32_t recno, int slot);
int lock_acquire_sized(int32_t recno, int size, int slot);
int lock_release_sized(int32_t recno, int size, int slot);
int lock_acquire_bytes(int slot, int64_t offset, int64_t length);  // 0, -1, 11
int lock_release_bytes(int slot, int64_t offset, int64_t length);
void lock_release_all();
void lock_reset_table();                                   // system start-up
// 1 when a lock this station holds overlaps the range of the slot's file.
int lock_held_here(int slot, int64_t offset, int64_t length);
