#pragma once
#include <cstdint>

// Records of the item's subordinate files whose maintenance programs come
// later: explosion relations (file 09), vendor-cost lines (06 kind 2) and
// allocation lines (file 10); discount lines: discounts.h. They are linked
// under their item with the chain routines in each chain's order, the item
// locked (waiting) for the change and rewritten with its first and last. The
// set-up utility's demo loader and the tests make them here. Each returns 0,
// or the error of a lock, read, write or add (31 when the member file is full).

// A relation appended to the parent's chain 22/23: per units of child per
// parent.
int inv_add_relation(int items, int relations, int32_t parent, int32_t child, double per);

// A vendor-cost line after the parent's lines of its class (ascending 98).
int inv_add_vendor_line(int items, int details, int32_t item, const char* vendor, double cost, uint8_t conversion,
                        double vendor_class);

struct AllocationFields {
    char kind;              // 51: upper case for the item's own lines, lower case for a component's
    int32_t parent;         // 231: the parent whose explosion made the line, else 0
    const char* reference_6;
    const char* reference_8;
    int32_t date;           // 49, day number
    int16_t warehouse;      // 70
    double quantity;        // 142
};
// An allocation line appended to the item's chain 18/19; the item's 142
// grows by its quantity.
int inv_add_allocation(int items, int allocations, int32_t item, const AllocationFields& a);

// A warehouse line of the item at its place (ascending 95, 2 when the
// warehouse has a line already); the item's on hand grows by quantity.
int inv_add_warehouse_line(int items, int details, int32_t item, int16_t warehouse, double quantity);
