#pragma once
#include <cstdint>

#include "inventory/model/items.h"

// Allocation lines (file 10, chain 18/19 of an item): quantities of an item
// set aside, the item's quantity allocated (142) being the sum of its lines.
// What the item's free stock (on hand 140 less allocated 142) does not cover
// is exploded through its explosion relations while the explosion switch is
// on: each child gets a component line (the kind in lower case, 231 the
// exploding parent, the line's references) and a higher quantity allocated,
// and a child that is short in turn explodes what it cannot cover, depth
// first through a table of 255 levels. Taking an allocation back releases the
// component lines the same way.
//
// The caller holds the item's lock. Each child is locked (waiting while
// another station holds it) around its read, change and rewrite, each of its
// component lines likewise; a child is never held while a station waits for
// another item. What a change will add is counted before anything is written:
// a bill that loops or is deeper than 255 levels is refused (449) and so is a
// change whose lines would not fit in file 10 (106).

struct AllocationFiles {
    int items, relations, allocations;
};

// What makes an allocation line: its kind letter and references. A component
// line of a child belongs to one exploding parent and one such key.
struct AllocationKey {
    char kind;                                // 51, upper case on an item's own lines
    char reference_6[IW_REFERENCE_6 + 1];     // 48
    int32_t date;                             // 49, day number
    char reference_8[IW_REFERENCE_8 + 1];     // 50
    char serial[IW_SERIAL_NUMBER + 1];        // 38
    int16_t warehouse;                        // 70
};

// An allocation line's fields.
struct AllocationLine {
    AllocationKey key;
    double price;      // 120
    double quantity;   // 142
};

// One level of the explosion table: the quantity passed down to the level,
// the next relation still to visit there and the parent whose relations the
// level walks.
struct AllocationLevel {
    double quantity;
    int32_t relation;
    int32_t parent;
};
constexpr int INV_ALLOCATION_LEVELS = 255;
constexpr int INV_ALLOCATION_TABLE_BYTES = (INV_ALLOCATION_LEVELS + 1) * int(sizeof(AllocationLevel));

struct AllocationContext {
    AllocationFiles f;
    ItemControlRecord ctl;
    int32_t item_capacity, relation_capacity, allocation_capacity;
    AllocationLevel* table;   // INV_ALLOCATION_LEVELS + 1 entries
};

// Sets up the context: files, options from the control record, capacities
// and the explosion table (mem_alloc; out of memory ends the program). 0 or
// the error of the control record's read.
int inv_allocation_init(AllocationContext* a, const AllocationFiles& files);

// The key of the allocation line in the file's buffer, and its fields.
void inv_allocation_key_get(const AllocationContext* a, AllocationKey* k);
void inv_allocation_line_get(const AllocationContext* a, AllocationLine* line);
// Texts blank-padded to their widths, so that keys compare byte for byte.
void inv_allocation_key_pad(AllocationKey* k);

// What the explosion passes down for a change of an item's allocated from
// `before` to `after` with `on_hand` on hand (rounded to quantity decimals):
// a raise explodes what the free stock does not cover, max(0, after - on hand)
// - max(0, before - on hand); a cut releases: the part above the on hand when
// the on hand lies between after (included) and before, else the whole cut.
double inv_allocation_shortfall(const AllocationContext* a, double before, double after, double on_hand);

// Adds a line for item (locked, in no other station's hands): the line at the
// end of the item's chain, 142 raised by its quantity, then the shortfall
// exploded. 0; 449 or 106 (shown) with nothing written; or the error of a
// write. *rec is the new line (0 when none was added).
int inv_allocation_add(AllocationContext* a, int32_t item, const AllocationLine& line, int32_t* rec);

// Changes line rec of item to `line`. A new quantity explodes or releases the
// difference; a new key releases the old line as a Delete would and explodes
// the new one as an Add would. 0; 449 or 106 (shown) with nothing written; or
// the error of a write.
int inv_allocation_change(AllocationContext* a, int32_t item, int32_t rec, const AllocationLine& line);

// Deletes line rec of item, releasing what its quantity had exploded with
// its own key. 0, 449 (shown, nothing written) or the error.
int inv_allocation_delete(AllocationContext* a, int32_t item, int32_t rec);

// Deletes every line of item from the first, one after another as
// inv_allocation_delete does; the walk ends at a link of 0, beyond the file,
// to a free record or to a line of another item. Then 142, 18 and 19 := 0.
// 0 or the error (lines deleted before it stay deleted).
int inv_allocation_delete_all(AllocationContext* a, int32_t item);

// Explodes s (positive allocates, negative releases) below item with key:
// nothing when s is 0 or the explosion switch is off. The walk passes over
// a relation whose child is 0, beyond the item file or free. 0 or the error.
// The item buffer holds the last child afterwards.
int inv_allocation_explode(AllocationContext* a, int32_t item, const AllocationKey& key, double s);

// The component lines an explosion of s would create (children that would
// receive a positive share and have no line of their own for it yet),
// counted without writing anything.
int32_t inv_allocation_count_new(AllocationContext* a, int32_t item, const AllocationKey& key, double s);

// The bill below item: 0 when an explosion can walk it, else 449 after its
// message with the item's number.
int inv_allocation_check_bill(AllocationContext* a, int32_t item);

// Message call site and messages of the allocation routines.
enum : int { W_ALLOCATION = 61 };
enum : int { M_ALLOCATION_ROOM = 106 };
