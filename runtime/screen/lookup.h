#pragma once
#include <cstdint>

#include "runtime/screen/form.h"

// The look-up window of F6 on a field with a look-up link (item kind 6 at the
// field's screen, row and column): entries of a data file, seven to a page,
// in the order of one of its indexes (key and description) or by record
// number; Up and Down page, typed characters narrow the list to the keys from
// that beginning, Enter takes the selected entry.
//
// Link item bytes (FU_* in form.h): [8..9] key field (big-endian; 0 = by
// record number; negative taken as its absolute value), [10..11] description
// field, [12..16] module code (blank: the field's own), [17] data file,
// [18] index file (0 = by record number), [19] 'R' keys right-aligned in the
// field's width.

// field: the field item being edited (memory order, form.h); text: the
// field's edit text, at least the field's width + 1 bytes. Mode 0 tests
// without showing anything: 0 when the field has a usable link, 45
// otherwise. Mode 1 opens the window: 0 when an entry was chosen (its key is
// then in text), 45 otherwise. Problems are shown with call site 152.
int lookup_run(FormItem* field, char* text, int mode);

// The record number of the entry chosen last; 0 when the last look-up ended
// without a choice, or once its field no longer holds the chosen key.
extern int32_t lookup_recno;
// The entry loop's report of the text a field was left with: a choice made
// for that field stops counting when the operator typed another key over it.
void lookup_check_choice(const FormItem* field, const char* text);

constexpr int LOOKUP_ROWS = 7;
constexpr int LOOKUP_MAX_WIDTH = 80;
constexpr int LOOKUP_MIN_WIDTH = 33;
constexpr int LOOKUP_MAX_WINDOW = 78;   // widest window: columns 1 to 79 of the screen

struct LookupRow {
    char key[LOOKUP_MAX_WIDTH + 1];   // the key text in the field's width
    int32_t recno;
};

struct LookupState {
    int data_slot, index_slot;       // index_slot -1 in record mode
    int record_mode;
    int keylen;                      // the index's key length (record mode: the field width)
    int width;                       // the field's width
    int key_cols;                    // columns the key text takes in the window
    int desc_field, desc_len;        // description field (0 none) and the columns it takes
    int right;                       // keys right-aligned in the width
    int upper;                       // typed letters become upper case (the field's style)
    int w;                           // window width (its last column)
    LookupRow rows[LOOKUP_ROWS];
    uint8_t* keys;                   // index mode: the full key of each row (7 x keylen)
    uint8_t* fetch;                  // index mode: key_find buffer (8 x keylen)
    int filled;                      // rows filled
    int selected;                    // 1 to 7
    char search[LOOKUP_MAX_WIDTH + 1];   // the typed search text
    int typed;
    int32_t last_listed;             // record mode: the last record number listed
    int32_t capacity;                // record mode: the data file's capacity
    uint8_t* saved_buffer;           // the data file's record buffer, restored on close
    uint16_t saved_size;
    char* saved_flags;               // and the changed flags of its fields
    int field_count;
    int complete;                    // the page has been drawn completely
};
extern LookupState lookup_state;

// Fills the page forward (1) or with the previous page (-1) and draws it.
void lookup_fill_page(int direction);
// Draws the page rows; stops early when a key is waiting (complete stays 0).
void lookup_show_page(int cursor_col);
void lookup_mark_row(int row);
void lookup_unmark_row(int row);
// Frees the buffers, shows code (call site 152; 0 shows nothing), restores
// the data record buffer and closes the window. Returns code.
int lookup_close(int code);
