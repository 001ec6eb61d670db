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
