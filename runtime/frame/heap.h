#pragma once
#include <cstdint>

// The program heap: one arena of 64,506 bytes, first fit, thrown away as a
// whole when a program leaves. Blocks are addressed by pointers into the arena;
// stored values are accessed through memcpy.
constexpr int HEAP_ARENA_SIZE = 64506;

void* mem_alloc(uint16_t size);
int mem_free(void* p);
uint16_t mem_block_size(const void* p);
void mem_reset();
void mem_coalesce();
[[noreturn]] void mem_out_of_memory(int where, int size);
// mem_alloc, or the out-of-memory end.
void* mem_alloc_or_die(uint16_t size, int where);
