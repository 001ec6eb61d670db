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
int key_read_header(int index_slot, IndexHeader* out);   // 0 or the read error

int32_t key_find(void* key, int len, int how, int index_slot);
int key_update(int32_t recno, int data_slot, int index, int mode);
int key_build(uint8_t* out, int32_t recno, int data_slot, int index_slot, int* length_out);
int key_insert(const uint8_t* key, int index_slot);
int key_delete(uint8_t* key, int index_slot);
