#pragma once
#include <cstddef>
#include <cstdint>

// Screen formats and value binding.
//
// Each module has one screen-format file "%s%4sSCFM.DAT" (KFILES directory,
// module code) holding the 36-byte items of every screen of every program.
// Record 0 begins with the 16-byte data-file header; records 1 to the highest
// in use are items sorted by their first six bytes (program, 0, screen, kind,
// row, column); each program's items are consecutive, beginning with its
// program header (screen 0, kind 0). Behind the highest record lie the
// quick-index records: record highest + 1 + p / 8 holds in its first 32 bytes
// eight 32-bit big-endian record numbers, entry p % 8 the first item record
// of program p (0 = none).
//
// In memory an item keeps bytes 8 to 35 as in the file; bytes 0 to 3 are
// screen (or print section), kind, row and column; bytes 4 and 5 hold the
// 1-based index of the item's value in its context's value table (0 = none,
// processor order, read with form_item_value_index). The same item serves the
// print layouts; their context is form_report_ctx.

constexpr int FORM_ITEM_SIZE = 36;
constexpr int FORM_TEXT_SIZE = 256;
constexpr int FORM_LABEL_CHARS = 25;     // a label shows at most this many characters

struct FormItem {
    uint8_t b[FORM_ITEM_SIZE];
};

// Item kinds (byte 1).
enum : int { FK_HEADER = 0, FK_LABEL = 1, FK_LINE = 2, FK_FIELD = 3, FK_RULE = 4, FK_GROUP = 5,
             FK_LOOKUP = 6 };

enum : int {
    FI_SCREEN = 0, FI_KIND = 1, FI_ROW = 2, FI_COL = 3, FI_VALUE = 4,   // memory order
    // program header (screen 0) / screen header
    FH_ITEMS = 8, FH_VALUES = 10, FH_BOTTOM = 13, FH_RIGHT = 14,
    // label
    FL_HIGHLIGHT = 8, FL_TEXT = 10,
    // line
    FN_HIGHLIGHT = 8, FN_STEP = 9, FN_END_ROW = 10, FN_END_COL = 11, FN_TEXT = 12, FN_NUM_WIDTH = 34,
    // field
    FF_NUMBER = 8, FF_MODULE = 10, FF_FILE = 15, FF_RECTYPE = 16, FF_SOURCE = 17, FF_WIDTH = 18,
    FF_TYPE = 19, FF_DECIMALS = 20, FF_ROUND = 21, FF_STYLE = 22, FF_ENTRY = 23, FF_SHOW = 24,
    FF_ALIGN = 25, FF_VALIDATE = 26, FF_GROUP = 28, FF_DECTAB = 32,
    // rule
    FR_MODULE = 8, FR_FILE = 13, FR_COUNT = 8, FR_ENTRIES = 9, FR_LOW = 8, FR_HIGH = 20,
    FR_FIELD = 32, FR_LETTER = 34,
    // repeating group
    FG_COUNT = 8, FG_PAIRS = 9,
    // look-up link
    FU_KEY_FIELD = 8, FU_DESC_FIELD = 10, FU_MODULE = 12, FU_DATA = 17, FU_INDEX = 18, FU_RIGHT = 19,
};
constexpr int FORM_PAIRS_PER_GROUP_ITEM = 12;
constexpr int FORM_RANGE_CHARS = 11;     // low and high texts of a range rule
constexpr int FORM_LIST_BYTES = 23;      // list entries [9..31], each ended by '|'

// The C++ type of a value's storage.
enum class FormCType : uint8_t { None, Double, Int16, Int32, Byte, Text };

// A value field's storage: the 8-byte default slot, or the program's variable
// bound to it. Text storage always keeps its NUL within cap bytes.
struct FormValue {
    alignas(8) uint8_t slot[8];
    void* ptr;
    uint16_t cap;        // bytes of storage (8 for the default slot)
    FormCType ctype;
    char type;           // the field's type letter the storage was made for
};

// A loaded set of items: the screens of the running program ('S') or a print
// layout ('R'). Closed: slot -1, no tables.
struct FormContext {
    int slot;                  // open definition-file slot, -1 none
    int32_t highest;           // highest record in use of the file
    FormItem* items;           // ends with an item whose byte 0 is 0xFF
    int item_count;            // items before the end item
    FormValue* values;
    int value_count;
    // Print layouts read from the file item by item: the value of a section's
    // field, or null (set by the report layer; null here means none).
    FormValue* (*disk_value)(int section, int field);
};
extern FormContext form_screen_ctx;
extern FormContext form_report_ctx;

// The text of the last formatted item (form_format_item without a position).
extern char form_text[FORM_TEXT_SIZE];

// Reading the fields of an item.
inline int form_item_number(const FormItem* it, int offset) {
    return static_cast<int16_t>((it->b[offset] << 8) | it->b[offset + 1]);
}
uint16_t form_item_value_index(const FormItem* it);
void form_item_set_value_index(FormItem* it, uint16_t index);
// Storage of the default slot for a field of this type letter.
void form_value_init(FormValue* v, char type);
// The value of a 'V' field item of a context, or null.
FormValue* form_item_value(const FormContext& ctx, const FormItem* it);
// The context of 'S' or 'R' (null for another letter).
FormContext* form_context(char letter);

// Loads the running program's screens. 0, or an error number (shown).
int form_load();
void form_close();
void form_close_context(char letter);
// Marks both contexts empty without freeing: the previous program's heap and
// slots are already gone when the next program starts.
void form_forget_contexts();
// First item of the screen with that kind, or null.
FormItem* form_find_item(int screen, int kind);
// Draws labels and lines of the screen: 0, or 44 when it has no header.
int form_draw(int screen);
// '|' and '~' become the station's vertical and horizontal line characters.
void form_line_chars(char* text);
int form_show_fields(int screen, int repetition);
int form_blank_fields(int screen, int repetition);

// Binds a program variable to the first value field with that number of a
// screen ('S') or report section ('R'). The variable's type must suit the
// field's type letter: double for D F J, int16_t for I, int32_t for L,
// uint8_t for Y, a text with its capacity for T and C; a mismatch is refused
// with 46 (shown, where 79), as is an input field whose text would not fit
// (capacity below width + 1). 42 screen or section not loaded, 46 no such
// value field, 1 (print layout read from the file) no such value.
int form_bind(char letter, int number, int field, double* v);
int form_bind(char letter, int number, int field, int16_t* v);
int form_bind(char letter, int number, int field, int32_t* v);
int form_bind(char letter, int number, int field, uint8_t* v);
int form_bind(char letter, int number, int field, char* text, size_t cap);
template <size_t N>
inline int form_bind(char letter, int number, int field, char (&text)[N]) {
    return form_bind(letter, number, field, static_cast<char*>(text), N);
}
// The current storage of the value field (same results as form_bind).
int form_get_binding(char letter, int number, int field, FormValue** out);
// The value of a field held as a double (types D F J): where 55 and 71.
int form_get_value(char letter, int number, int field, double* out);
int form_set_value(char letter, int number, int field, double v);   // rounded to 4 decimals first

// Low and high texts of the screen's range rule of that field: 0 or 42.
int form_set_range(int screen, int field, const char* low, const char* high);
// Decimals of every field with a decimals index: table[index - 1] (indexes
// beyond count are left alone; the no-sign bit of the item is kept).
void form_set_decimals(const uint8_t* table, int count);
int form_group_rows(int screen, int* rows);
int form_group_offset(int screen, int repetition, FormItem** first, int* row_offset, int* col_offset);
// Formats a field item: row and column >= 0 show it there; -1 only formats it
// into form_text; a row below -1 is a report mode (-2 the alignment pattern,
// -3 to -6 the signed forms, -7 to -10 the same after negating the value).
int form_format_item(FormItem* item, int row, int col);
// Title lines and screen 1 again.
int form_redraw_screen();
