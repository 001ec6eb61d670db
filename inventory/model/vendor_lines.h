#pragma once
#include <cstdint>

#include "inventory/model/items.h"

// An item's vendor-cost lines (file 06 kind 2, chain 26/27), kept in
// ascending class order, a line after the lines of its class; and the
// vendor's own item number of each, a reference of type 5 in the item's
// reference chain (file 07, 16/17) named by the vendor (237), kept before
// the first type-5 reference of a higher vendor number.
//
// Every routine works on the item in the item file's buffer, whose lock the
// caller holds; it puts the chain's first and last into the item and
// rewrites it. The item's buffer is left holding the item.

struct VendorFiles {
    int items, details, references;
};

// A vendor line's fields.
struct VendorLine {
    char vendor[IW_VENDOR + 1];   // 97
    double cost;                  // 93
    double quantity;              // 94
    uint8_t conversion;           // 96, a record of file 13 or 0
    int16_t lead_time;            // 95
    double vendor_class;          // 98
};

// The fields of the line in the detail file's buffer.
void inv_vendor_line_get(int details, VendorLine* v);

// The item's line of vendor (whole text, padded): its record, 0 when the
// item has none. The walk ends at a link of 0, beyond the file, to a free
// record or a line of another item.
int32_t inv_vendor_line_find(const VendorFiles& f, int32_t item, const char* vendor);

// Adds a line after the item's lines of its class. 0 or the error (31 when
// file 06 is full); *rec the new line.
int inv_vendor_line_add(const VendorFiles& f, int32_t item, const VendorLine& v, int32_t* rec);

// Line rec takes v's fields and moves to the end of its class group; the
// record stays (nothing is added, so a full file 06 keeps the line). 0 or
// the error.
int inv_vendor_line_change(const VendorFiles& f, int32_t item, int32_t rec, const VendorLine& v);

// Unlinks and deletes line rec, and its vendor's item number. 0 or the
// error.
int inv_vendor_line_delete(const VendorFiles& f, int32_t item, int32_t rec);

// Deletes every vendor line of the item from the first (each one's next
// link taken before it goes; the walk ends as inv_vendor_line_find's does)
// with their vendors' item numbers; then 26 and 27 := 0. 0 or the error.
int inv_vendor_line_delete_all(const VendorFiles& f, int32_t item);

// The vendor's item number that a line of `from` had becomes the one of
// `to` (from == to for a line whose vendor stays) with text: a blank text
// removes it, one where there was none adds a reference at its place (31,
// shown, when file 07 is full: nothing written), a new vendor takes the
// reference along to its new place (237 set), a new text is rewritten.
// 0 or the error.
int inv_vendor_reference_update(const VendorFiles& f, int32_t item, const char* from, const char* to,
                                const char* text);

// Whether a reference can be added: 0, or 31 after its message naming file
// 07 when it has no free record.
int inv_vendor_reference_room(const VendorFiles& f);

// Message call site of the vendor-line routines.
enum : int { W_VENDOR_LINES = 64 };
