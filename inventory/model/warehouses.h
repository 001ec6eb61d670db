#pragma once
#include <cstdint>

// Warehouse lines (file 06 kinds 4 and 5): chained under their item (30/31)
// or serial in ascending warehouse number (95, a signed 16-bit number), one
// line per warehouse.

// Where a warehouse stands in an owner's chain: its line, or none (0) and the
// line a new one is linked in after (0: in front of the first).
struct WarehousePlace {
    int32_t line;
    int32_t after;
};

// Walks the chain from the owner's first line (read into the detail file's
// buffer on the way) to the line of warehouse or the first line of a higher
// number. 0, or the error of a read.
int inv_warehouse_place(int details, int32_t first, int16_t warehouse, WarehousePlace* out);

#include "inventory/model/chains.h"

// The chain descriptor of the warehouse lines of the owner in the buffer of
// owner_slot (its first and last), and their way back into the buffer.
ChainLink inv_warehouse_chain(int details, int owner_slot);
void inv_put_warehouse_chain(int owner_slot, const ChainLink& l);

// A new line of warehouse w for the owner in the buffer of owner_slot (the
// item file: kind 4; the serial file: kind 5), record owner: its other fields
// are in the detail buffer already; added and linked in after l->after, the
// owner's first and last put into its buffer (the caller rewrites it). 0, or
// -1 when the add failed (shown by the record layer).
int inv_link_warehouse_line(int details, int serials, int owner_slot, int32_t owner, ChainLink* l, int16_t w);

// Purge and Generate work on the items in group and item number order, within
// ranges of item numbers, groups (compared as the file stores them, padded
// with blanks) and warehouses.
struct WarehouseFiles {
    int items, by_group, details, serials, allocations;
};
struct WarehouseRanges {
    const char* item_from;
    const char* item_to;
    const char* group_from;
    const char* group_to;
    int16_t warehouse_from, warehouse_to;
};

// Deletes every line of the range's warehouses that holds nothing: first the
// items' own lines, then their serials'. An owner that lost a line is
// rewritten. 0 or the first error.
int inv_purge_warehouse_lines(const WarehouseFiles& f, const WarehouseRanges& r);

// Gives every item of the ranges (not Affect=Y, not with lines of its own and
// serials both) or each of its serials a line of every warehouse of the range:
// an owner without lines gets them all, the first with its quantity and the
// item's minimum (the item's allocations then name the first warehouse); an
// owner with lines gets the ones it lacks, empty. Each owner needs a free
// detail record for every warehouse of the range and one to spare; short of
// that message 31 names the detail file and the run stops there (-1).
int inv_generate_warehouse_lines(const WarehouseFiles& f, const WarehouseRanges& r);

// Message call site of the routines here.
enum : int { W_WAREHOUSES = 65 };
