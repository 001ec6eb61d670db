#pragma once
#include <cstdint>

// B-tree indexes kept in regions of a data file (one region per index).
// An IndexKey is the stored bytes of the index's key fields followed by the
// data record number, 32-bit big-endian; keys order by unsigned byte comparison.

constexpr int INDEX_HEADER_SIZE = 32;

// Record 0 of an index region, in processor order here.
struct IndexHeader {
    int32_t free_hint;
    int32_t in_use;
    int32_t capacity;
    int32_t unused;
    int32_t root;
    int16_t height;
    int16_t keylen;     // L, key field bytes + 4
    int16_t keys;       // M, keys per node
    int16_t max_height;
    char damaged;       // 'N' sound, 'Y' damaged
};

// File image of an IndexHeader (32 bytes, big-endian) and back.
void key_header_to_file(const IndexHeader* h, uint8_t out[INDEX_HEADER_SIZE]);
void key_header_from_file(const uint8_t in[INDEX_HEADER_SIZE], IndexHeader* h);
// 0 or the read error; waits while another station holds the header.
int key_read_header(int index_slot, IndexHeader* out);

// Searches (how 0 first key >= the len bytes, 1 next above, -1 last below,
// |how| > 1 that many keys into consecutive L-byte slots): the record number,
// or the count of slots written; -33 nothing found or empty, -32 damaged (a
// header or node that does not add up is shown as message 32), 0 when a node
// cannot be read, minus the lock or header read error.
int32_t key_find(void* key, int len, int how, int index_slot);
// Index -1: every pair of kind P or S; 0..6 that pair. Mode 1 insert, 0 delete,
// -1 delete the key of the old values, 2 replace the key of the old values by
// that of the current ones (key_replace). 0 or the first error.
int key_update(int32_t recno, int data_slot, int index, int mode);
// A negative record number takes key fields from their old-value copies.
int key_build(uint8_t* out, int32_t recno, int data_slot, int index_slot, int* length_out);
// 0, or an error; any failure but a missing key marks the index damaged.
int key_insert(const uint8_t* key, int index_slot);
// 0, 33 key not in the index, or an error; key is used as working storage.
int key_delete(uint8_t* key, int index_slot);
// Deletes old_key and inserts new_key (a re-keyed record) in one update:
// 0, 33 when the old key was missing (the new one is inserted all the same),
// or an error as key_insert gives it.
int key_replace(const uint8_t* old_key, const uint8_t* new_key, int index_slot);
// A re-keyed put holds its first changed index from before its data record
// is written until its keys are changed: key_hold takes the index's lock and
// writes its header flagged damaged (0, 32 when it is damaged already, or the
// error; nothing held then); the index's own updates meanwhile leave the flag
// alone; key_unhold writes the header sound, unless one of them failed (32),
// and releases the lock. One index is held at a time.
int key_hold(int index_slot);
int key_unhold(int index_slot);
// While kept, the header locks of inserts, deletes and replacements stay held
// past their end (an add or delete releases them with its own); the index
// slots so held. key_keep_locks(false) forgets them (released or not).
void key_keep_locks(bool keep);
int key_kept_locks(int* index_slots, int cap);
// A free node of the index being changed by the insert in progress, or -1.
int32_t key_find_free_node();
