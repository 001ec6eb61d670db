#pragma once
#include <cstdint>

#include "runtime/screen/form.h"

// Print layouts, report sections and report destinations.
//
// Print-layout file "%s%4s%2sPL.DAT" (KUSER, module, company), falling back
// to the module's standard "%s%4s00PL.DAT" (KFILES). Record 0 begins with the
// 16-byte data-file header; records 1 to the highest in use are 36-byte items
// sorted by their first six bytes: program, layout, section, row, kind,
// column. In memory an item becomes section, kind, row, column, value index
// (as screen items, form.h). Within one program and layout:
//   layout header  (section 0, row 0, kind 0): [8..9] items of the layout
//       including the header, [10..11] value fields (both 16-bit big-endian),
//       [13] page length, [14] line width, [15..30] description, [31] lines
//       kept free at the bottom of a page
//   section header (section n, row 0, kind 0): [12] 'N' plain lines or 'R'
//       repeated across the line (labels), [13] lines of the section
//   repeat record  (section n, row 0, kind 5): [8] repetitions per line,
//       [9 + i] column offset of repetition i
//   text (kind 1): [10..] up to 24 characters; fill (kind 2): [11] last
//       column, [12] fill character; field (kind 3): as on screens, [22] the
//       report display letter, [26] the decimals-table index.
// Rows and columns of items are 1-based within the section and the line.

constexpr int RPT_TEXT_CHARS = 24;
constexpr int RPT_DESC_SIZE = 16;        // description, NUL included
constexpr int RPT_LINE_MAX = 255;        // widest line a layout can have
constexpr int RPT_FILE_NAME_SIZE = 73;   // output file name, NUL included
constexpr int RPT_FILE_FIELD = 50;       // characters the operator can type

enum : int {
    RL_ITEMS = 8, RL_VALUES = 10, RL_PAGE = 13, RL_WIDTH = 14, RL_DESC = 15, RL_RESERVE = 31,   // layout header
    RS_TYPE = 12, RS_LINES = 13,                                                            // section header
    RR_COUNT = 8, RR_OFFSETS = 9,                                                           // repeat record
    RT_TEXT = 10, RF_LAST = 11, RF_CHAR = 12,                                               // text, fill
    RF_DECTAB = 26,                                                                         // field
};
constexpr int RPT_MAX_REPEATS = FORM_ITEM_SIZE - RR_OFFSETS;

// OutputDestination: 'S' screen, 'P' printer, 'C' printer with a print mode,
// 'A' auxiliary port, 'F' file, 0 none.
struct ReportState {
    char dest;
    int16_t layout;            // chosen layout number
    int page_length;
    int line_width;
    int reserve;               // lines kept free at the bottom of a page
    int lines;                 // lines printed on the current page
    int repetition;            // current repetition of an 'R' section
    int polling;               // 1 while the keyboard is polled during output
    int bangs;                 // '!' keys in a row
    int printer;               // the chosen printer
    int out_fd;                // the output file, -1 closed (its name is used as typed)
    char file_name[RPT_FILE_NAME_SIZE];
    char line[RPT_LINE_MAX + 1];   // the line buffer, line-width blanks between lines
    // The layout held in the file (on-disk mode): its header record and items.
    int on_disk;
    int32_t header_rec;
    int item_count;
};
extern ReportState rpt_state;

// ReportValueEntry: the value of one field number of one section, for a
// layout read from the file.
struct ReportValueEntry {
    char tag;                  // 'V'; 0xFF ends the table
    uint8_t section;
    uint8_t field;             // field numbers above 255 count as 255
    uint8_t width;
    uint8_t decimals;
    char form;                 // 'S' for a text field, else the rounding letter
    FormValue value;
};

// ---- layouts and sections
// The operator picks a layout from the list of the program's layouts
// (screens 2 and 3). start: the last number of the list page before the next
// one, -1 afresh. 0 with rpt_state.layout set, or 45.
int rpt_choose_layout(int start);
void rpt_list_layouts(int start);
// check 0: 0 with the description copied (RPT_DESC_SIZE bytes), or 55.
// check 1: 1 when the layout has a section 1, else 0.
int rpt_find_layout(const char* module, const char* company, int number, char* description, int check);
// Loads the layout rpt_state.layout of the running program: 0, or the error (shown).
int rpt_open();
// The layout read from the file item by item (the item table does not fit in memory).
int rpt_open_on_disk(int32_t header_record);
// how 0 the section's first item (its header), 1 the next item of the
// section, 2 the section's repeat record: 0, 5 no more, 52 section missing.
int rpt_read_item(int how, int section, FormItem* out);
// First item of a section in the in-memory table, or null.
FormItem* rpt_first_item(int section);
// The value entry of a section's field (on-disk mode), or null after message
// 52, 56 or 63 (a text field where a number is asked).
ReportValueEntry* rpt_find_value(int section, int field, int text_allowed);
// usable = page length - bottom reserve; repetitions for 'R' sections, else 0.
int rpt_page_status(int section, int* usable, int* printed, int* section_lines, int* repetitions);
// Modes 'N' normal, 'X' alignment pattern, 'Y' lines without items, 'A' one
// blank line, 0 to 7 the signed forms. A negative section prints without
// polling the keyboard. 0, or 52.
int rpt_print_section(int section, int row, int mode);
void rpt_place_item(FormItem* item, int offset, int mode);
int rpt_new_page();
void rpt_close_layout();
// Printer and auxiliary output only: the number of test patterns printed, 0
// for other destinations, 45 when the operator backs out, or 9.
int rpt_alignment_test(int section, int repetitions, int rows);

// ---- destinations
int rpt_choose_destination();
int rpt_begin();
// Sends one line and refills the line buffer with blanks. Output that cannot
// be written is reported and ends the report (the program starts again).
void rpt_emit_line(const char* line);
void rpt_poll_keyboard();
int rpt_finish();
int rpt_close();
// Drops a report left unfinished by its program: the output file is closed and
// what the printer collected is not sent (the device or queue is free again).
void rpt_abandon();
