// The program heap: an arena of 64,506 bytes plus its end sentinel, first fit
// over 6-byte block headers in address order, thrown away as a whole by
// mem_reset.
//
// Sizes and offsets are those of the arena: a header holds the offset of the
// next header (32-bit) and an in-use word (0 free, 1 in use, -1 the end
// sentinel), every header lies at a multiple of 6, and a block of the arena
// spans from its header to the next one. So that every block can hold any
// struct of the library (8-byte alignment), each 6 bytes of the arena are kept
// in 8 bytes of storage: the header at arena offset h lives at storage offset
// h / 6 * 8, its first usable byte at (h + 6) / 6 * 8. A block of n usable
// arena bytes thus has at least n contiguous, 8-aligned bytes of storage;
// header fields are read and written through memcpy.
#include "runtime/frame/heap.h"

#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dispatch.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/ui.h"
#include "runtime/platform/platform.h"

#include <cstring>

namespace {

constexpr uint32_t HDR = 6;                    // header size in the arena
constexpr uint32_t SENTINEL = HEAP_ARENA_SIZE; // offset of the end sentinel (FBFA)
constexpr uint32_t ARENA_END = SENTINEL + HDR; // FC00
constexpr uint32_t UNIT = 6, CELL = 8;         // 6 arena bytes per 8 storage bytes
constexpr uint32_t NO_NEXT = 0xFFFFFFFFu;      // null next "pointer"
constexpr int16_t FREE = 0, IN_USE = 1, END = -1;

alignas(8) unsigned char storage[ARENA_END / UNIT * CELL];
bool set_up = false;  // the heap root: false = null, else the arena's first header

unsigned char* at(uint32_t h) { return storage + h / UNIT * CELL; }

uint32_t next_of(uint32_t h) {
    uint32_t v;
    std::memcpy(&v, at(h), 4);
    return v;
}
int16_t use_of(uint32_t h) {
    int16_t v;
    std::memcpy(&v, at(h) + 4, 2);
    return v;
}
void put_header(uint32_t h, uint32_t next, int16_t use) {
    std::memcpy(at(h), &next, 4);
    std::memcpy(at(h) + 4, &use, 2);
}
void set_use(uint32_t h, int16_t use) { std::memcpy(at(h) + 4, &use, 2); }

void* data_of(uint32_t h) { return storage + (h + HDR) / UNIT * CELL; }

void setup_arena() {
    put_header(0, SENTINEL, FREE);
    put_header(SENTINEL, NO_NEXT, END);
    set_up = true;
}

// The header of the block whose first usable byte is p, found by walking the
// heap; false when p is not the start of a block.
bool header_of(const void* p, uint32_t* out) {
    if (!set_up || !p) return false;
    auto* b = static_cast<const unsigned char*>(p);
    if (b < storage + CELL || b >= storage + sizeof storage) return false;
    auto d = static_cast<uint32_t>(b - storage);
    if (d % CELL) return false;
    uint32_t want = d / CELL * UNIT - HDR;
    for (uint32_t h = 0; h != SENTINEL; h = next_of(h)) {
        if (h == want) {
            *out = h;
            return true;
        }
        if (h > want) break;
    }
    return false;
}

// Arena offset of p for the allocation-error line.
unsigned arena_offset(const void* p) {
    auto* b = static_cast<const unsigned char*>(p);
    if (b < storage || b >= storage + sizeof storage) return 0;
    return static_cast<unsigned>((b - storage) / CELL * UNIT) & 0xFFFFu;
}

// First fit: a free block whose span exceeds the size by more than 12 bytes,
// always split behind the taken part.
void* first_fit(uint32_t size) {
    for (uint32_t h = 0; h != SENTINEL; h = next_of(h)) {
        uint32_t next = next_of(h);
        if (use_of(h) != FREE || next - h <= size + 12) continue;
        uint32_t rest = h + HDR + size;
        put_header(rest, next, FREE);
        put_header(h, rest, IN_USE);
        return data_of(h);
    }
    return nullptr;
}

}  // namespace

void* mem_alloc(uint16_t size) {
    if (!set_up) setup_arena();
    // In 32 bits: a request near 65,535 must not wrap round to a small block.
    uint32_t adjusted = (uint32_t{size} + 5) / 6 * 6;
    if (void* p = first_fit(adjusted)) return p;
    mem_coalesce();
    return first_fit(adjusted);
}

void* mem_alloc_or_die(uint16_t size, int where) {
    void* p = mem_alloc(size);
    if (!p) mem_out_of_memory(where, size);
    return p;
}

int mem_free(void* p) {
    uint32_t h;
    if (!header_of(p, &h) || use_of(h) != IN_USE) {
        char line[32];
        text_sprintf(line, "\nAllocation Error. %04x\n", arena_offset(p));
        pl_console_write(line, std::strlen(line));
        pl_console_flush();
        prog_exit(0);
    }
    set_use(h, FREE);
    mem_coalesce();
    return 0;
}

uint16_t mem_block_size(const void* p) {
    uint32_t h;
    if (!header_of(p, &h) || use_of(h) != IN_USE) return 0;
    return static_cast<uint16_t>(next_of(h) - h - HDR);
}

void mem_reset() {
    set_up = false;
    if (ui_hooks.reset_windows) ui_hooks.reset_windows();
}

void mem_coalesce() {
    if (!set_up) return;
    uint32_t h = 0;
    while (h != SENTINEL) {
        uint32_t next = next_of(h);
        if (use_of(h) == FREE && use_of(next) == FREE)
            put_header(h, next_of(next), FREE);
        else
            h = next;
    }
}

void mem_out_of_memory(int where, int size) {
    char module[sizeof prog_ctx.module + 1] = {}, version[sizeof prog_ctx.version + 1] = {};
    std::memcpy(module, prog_ctx.module, sizeof prog_ctx.module);
    std::memcpy(version, prog_ctx.version, sizeof prog_ctx.version);
    char line[128];
    // The size as a 32-bit number, so that requests above 32,767 do not show negative.
    text_sprintf(line, "\a%4s%02d:%5s:%d/26R Out Of Memory. Size Needed - %ld", module,
                 static_cast<int>(prog_ctx.program), version, where, static_cast<long>(size));
    if (cfg_station_set_up && ui_hooks.fatal_line) {
        ui_hooks.fatal_line(line);   // row 23 of the screen, cleared first, reverse
    } else {
        char out[140];
        text_sprintf(out, "\n%s\n", line);
        pl_console_write(out, std::strlen(out));
        pl_console_flush();
    }
    prog_exit(0);
}
