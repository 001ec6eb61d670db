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

// Whether the stored text of a field of the record in the slot's buffer lies
// within from and to, each taken padded with blanks to the field's width, the
// way the stored text is (so "Carver" as the upper bound leaves out "Carver
// Tools").
bool ap_text_within(int slot, int element, int width, const char* from, const char* to);
// The same with prefix bounds: each bound is compared over its own length,
// its trailing blanks left out (so "B" as the upper bound takes "BELL"; a
// blank lower bound takes everything).
bool ap_text_within_prefix(int slot, int element, int width, const char* from, const char* to);

// The vendor selection of the payables lists: vendor number, name and code
// from and to, fields 1 to 6 of a program's range screen.
struct ApVendorSelection {
    char from_number[AW_VENDOR + 1], to_number[AW_VENDOR + 1];
    char from_name[AW_NAME + 1], to_name[AW_NAME + 1];
    char from_code[AW_VENDOR_CODE + 1], to_code[AW_VENDOR_CODE + 1];
};
// Every vendor: the from-texts blank, the to-texts z's.
void ap_selection_defaults(ApVendorSelection* sel);
// Binds fields 1 to 6 of the screen to the selection.
void ap_selection_bind(ApVendorSelection* sel, int screen);
// Whether the vendor in the record buffer lies within the selection: its
// number, name and code each within their bounds, whole texts
// (ap_text_within) or prefixes (ap_text_within_prefix).
bool ap_selection_holds(const ApVendorSelection* sel, int vendors_slot, bool prefix);
// The range keys of the selection's numbers and names (ap_vendor_range_keys).
int ap_selection_range(const ApVendorSelection* sel, int vendors_slot, int number_slot, int name_slot, int order,
                       VendorRange* out);

// Binds the page heading's fields that every payables report shows: section
// 1 field 1 the today text, 3 the company code, 4 the company name.
void ap_report_bind_heading();

// Page heading: the page counter + 1, bound to report section 1 field 2, and
// section 1 printed. The result of rpt_print_section.
int ap_report_page_heading(int16_t* page);

// Before a section: the first heading when no page has begun (page 0), or a
// new page and its heading when the lines printed and the section's lines
// together pass the usable lines of the page.
void ap_report_page_check(int section, int16_t* page);
// The same before lines printed together (a section and the one after it).
void ap_report_page_room(int lines, int16_t* page);
// The lines of a section of the open layout.
int ap_report_section_lines(int section);
