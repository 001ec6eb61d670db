#pragma once
#include <cstdint>

// Records of the item's subordinate files whose maintenance programs come
// later: explosion relations (file 09), vendor-cost lines (06 kind 2),
// allocation lines (file 10), references (file 07), serials (file 08) and
// their warehouse lines (06 kind 5); discount lines: discounts.h. They are linked
// under their item with the chain routines in each chain's order, the item
// locked (waiting) for the change and rewritten with its first and last. The
// set-up utility's demo loader and the tests make them here. Each returns 0,
// or the error of a lock, read, write or add (31 when the member file is full).

// A relation appended to the parent's chain 22/23: per units of child per
// parent.
int inv_add_relation(int items, int relations, int32_t parent, int32_t child, double per);

// A vendor-cost line after the item's lines of its class (ascending 98), as
// Vendor Costs adds it (inv_vendor_line_add).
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

// A reference line: types 1 to 4 at the end of the item's chain 16/17, a
// type-5 line (the vendor's item number, vendor 237) before the first type-5
// line of a higher vendor, else at the end.
int inv_add_reference(int items, int references, int32_t item, uint8_t type, const char* text, const char* vendor);

struct SerialFields {
    const char* number;     // 38
    const char* code;       // 42
    int32_t received;       // 43, day number
    double cost, price;     // 100, 120
    double quantity;        // 140
};
// A serial at its place in the item's chain 20/21 (ascending serial number,
// 2 when the item has that serial already); its record number goes to
// *added when asked.
int inv_add_serial(int items, int serials, int32_t item, const SerialFields& f, int32_t* added = nullptr);

// A warehouse line of a serial at its place in the serial's chain 30/31
// (ascending 95; 2 when the warehouse has a line already).
int inv_add_serial_line(int serials, int details, int32_t serial, int16_t warehouse, double quantity);
