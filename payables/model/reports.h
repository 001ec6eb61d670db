#pragma once
#include <cstdint>

#include "payables/model/payables.h"

// Routines the payables lists share: the vendors of a range in number or name
// order, and the page heading.

enum : int { AP_ORDER_ALPHABETIC = 1, AP_ORDER_NUMERIC = 2 };

// A walk over the vendors between two keys of one vendor index.
struct VendorRange {
    int index_slot;                   // index 10 (alphabetic) or 02 (numeric)
    int keylen;                       // 34 or 10
    uint8_t end[AP_KEY_BY_NAME];      // the highest key of the range
    uint8_t key[AP_KEY_BY_NAME];      // the key reached so far (the start key at first)
    char file_text[16];               // "KSAP%s01.DAT", named with an index error
};

// The range keys of order 1 (Alphabetic: index 10, 34-byte keys) or 2
// (Numeric: index 02, 10-byte keys), built with key_build from the vendor
// record buffer: the end key from the to-number (5) and to-name (6) with
// record number 2147483647, the start key from the from-number and from-name
// with record number 0. The record buffer's 5 and 6 are overwritten. 0 or the
// error of key_build.
int ap_vendor_range_keys(int vendors_slot, int number_slot, int name_slot, int order, const char* from_number,
                         const char* to_number, const char* from_name, const char* to_name, VendorRange* out);

// The record number of the vendor of the next key above the one reached (the
// start key at first); 0 at the end of the index or at a key above the end
// key; minus the error of another search failure, shown with the file text.
int32_t ap_vendor_range_next(VendorRange* range);

// The page heading's values: section 1 field 1 the today text, field 3 the
// company code, field 4 the company name, bound to copies taken now.
void ap_report_heading_values();

// Page heading: the page counter + 1, bound to report section 1 field 2, and
// section 1 printed. The result of rpt_print_section.
int ap_report_page_heading(int16_t* page);

// Before a section: the first heading when no page has begun (page 0), or a
// new page and its heading when the lines printed and the section's lines
// together pass the usable lines of the page.
void ap_report_page_check(int section, int16_t* page);
