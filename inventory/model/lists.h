#pragma once
#include <cstddef>
#include <cstdint>

#include "inventory/model/items.h"
#include "inventory/model/program.h"

// Walking the items of a selection: the item-number and group ranges an
// operator entered, the index walked (03 by item number, 04 by group and
// item number or 05 by process sequence) and the two keys between which it
// is walked. Then what the lists and reports print with: the page check
// before each section, value fields bound where the chosen layout has them,
// the serial-code mask and the vendor's item number of a vendor line.

constexpr int INV_RANGE_KEY_MAX = 80;

struct ItemRange {
    // The bounds as entered (NUL-terminated texts; shorter ones count as
    // padded with blanks to the field's width). Defaults: blanks and "z"s.
    char item_from[IW_ITEM_NUMBER + 1], item_to[IW_ITEM_NUMBER + 1];
    char group_from[IW_GROUP + 1], group_to[IW_GROUP + 1];
    int items_slot;   // file 01
    int index_slot;   // the index walked

    // Set by inv_build_range_keys and kept by the walk.
    uint8_t from_key[INV_RANGE_KEY_MAX], to_key[INV_RANGE_KEY_MAX];
    uint8_t key[INV_RANGE_KEY_MAX];   // the last key found
    int key_length;
};

// The default bounds (21 and 15 blanks, 21 and 15 "z"), the files given.
void inv_range_defaults(ItemRange* r, int items_slot, int index_slot);

// Builds the keys of the index in use from the bounds in the cleared item
// record buffer: the to-key with the largest positive record number, the
// from-key with record number 0; the walk starts at the from-key. In the
// process-sequence index only the item-number and group segments carry the
// bounds; every other segment is 0x00 in the from-key and 0xFF in the to-key,
// so that the walk passes every item and inv_in_item_range selects. 0 or the
// error of key_build (shown).
int inv_build_range_keys(ItemRange* r);
// The same keys with the location (10) bounded too: the buffer holds the
// location bounds as well, and in the process-sequence index the location's
// segment keeps them as the item number's and the group's do.
int inv_build_located_keys(ItemRange* r, const char* location_from, const char* location_to);

// The index of a sort choice (1 item number, 2 group and item number, 3
// process sequence; anything else counts as 1) becomes the index in use, and
// its keys are built as inv_build_range_keys does.
int inv_select_index_keys(ItemRange* r, int sort, int by_number, int by_group, int by_sequence);

// The next item of the walk: its record number, 0 at the end of the index or
// past the to-key, or minus the error of the search after its message with
// "KSIN%s01.DAT" (a node that cannot be read counts as 32). The item itself
// is not read.
int32_t inv_walk_next(ItemRange* r);

// The next item of the walk that is read ('G', waiting while another station
// holds it) and lies in both ranges: its record number with the item in the
// record buffer and its key in r->key; 0 at the end, or minus the error as
// inv_walk_next gives it. An item that cannot be read is passed over.
int32_t inv_walk_item(ItemRange* r);

// 1 when the item in the record buffer lies in both ranges (its number and
// group compared with the bounds padded to the fields' widths, byte by
// byte, both ends included), else 0.
int inv_in_item_range(const ItemRange* r);

// 1 when the stored text field lies between the bounds padded to its width
// (byte by byte, ends included), else 0; width at most 64.
int inv_text_in_range(int slot, int element, int width, const char* from, const char* to);

// ---- the serial-code mask

constexpr int INV_MASK_SIZE = IW_SERIAL_CODE + 1;   // 15 characters and the terminator

// Pads a mask typed shorter than 15 characters with "?" (mask holds
// INV_MASK_SIZE bytes).
void inv_mask_pad(char* mask);
// A mask as the operator entered it: trailing blanks count as not typed, and
// the rest is padded as inv_mask_pad pads it.
void inv_mask_from_entry(char* mask);
// 1 when each of the 16 characters of the mask (15 and its terminator) is
// "?" or equal to the character at the same place of the code (15
// characters and its terminator), else 0.
int inv_match_mask(const char* mask, const char* code);

// ---- pages

// The page state of a report: the page number (bound to the heading's page
// field; 0 before the first page), the section printed atop each page and
// the most lines a page may take (the usable lines when fewer).
struct ReportPage {
    double page;
    int heading;   // 1
    int limit;     // 0: the usable lines
};

// Lines of a layout section (its header's count), 0 when the layout has no
// such section.
int inv_section_lines(int section);
// The lines of a page a report can print on: page length less the bottom
// reserve.
int inv_usable_lines();

// Before a section: when no page has been begun, or the lines printed on the
// page and the section's together exceed the usable lines (or the page's
// limit when that is smaller), the open page is
// ended (rpt_new_page), the page number grows by 1 and the heading is
// printed. 1 when a page was begun, else 0. lines: the section's line
// count, or 0 to take it from the layout.
int inv_report_page_check(ReportPage* p, int section, int lines = 0);
// The page check, then the section.
int inv_report_line(ReportPage* p, int section);

// ---- binding the values of a layout

// Whether the layout holds value field `field` in section `section`.
bool inv_report_has_value(int section, int field);
// form_bind('R', ...) for a field the layout holds; nothing for one it does
// not (a layout need not show every value a report offers). 0, or the error
// of the binding.
int inv_report_bind(int section, int field, double* v);
int inv_report_bind(int section, int field, int16_t* v);
int inv_report_bind(int section, int field, char* text, size_t cap);
template <size_t N>
inline int inv_report_bind(int section, int field, char (&text)[N]) {
    return inv_report_bind(section, field, static_cast<char*>(text), N);
}

// Whether a section of the layout, 1 to last_section, prints a field of the
// data file `fileno` (records a report need not read otherwise).
bool inv_report_uses_file(int fileno, int last_section);

// The heading texts every list shows: company code, company name and the
// working date.
struct ReportHeading {
    char company[IW_COMPANY + 1];
    char name[41];
    char date[9];
};
void inv_heading_texts(ReportHeading* h);
// Fills h and binds it and the page number to the heading's fields: the
// numbers of the company code, company name, date and page fields.
void inv_bind_heading(ReportHeading* h, ReportPage* p, int company, int name, int date, int page);

// ---- records read for printing


// Reads a code record (category, file 11; conversion, file 13) into the
// file's buffer when code lies in 1 to capacity and the record is in use: 1.
// Otherwise the buffer's fields are cleared (a cleared conversion has
// factor 0 and converts nothing): 0. Nothing beyond the capacity is read.
int inv_code_read(int slot, int code, int32_t capacity);

// The vendor's item number of a vendor line: walks the reference chain of
// item (its record, in the item file's buffer) from its first line (16) and takes the
// first line of type 5 whose vendor (237) equals vendor (the whole text,
// padded to its width). Its text (36) goes into text (IW_REFERENCE_TEXT + 1
// bytes), its record number into *rec: 1. 0, an empty text and record 0
// when there is none. The walk stops at a link of 0, beyond the capacity of the reference
// file, at a free record or one of another item.
int inv_find_vendor_reference(int items, int references, int32_t item, const char* vendor, char* text,
                              int32_t* rec);
