#pragma once
#include <cstdint>

// Terminal types the set-up utility knows: the strings and key sequences a
// station record is written from. The one table of them is terminals.cpp.

struct TerminalType {
    const char* name;           // "xterm", "linux"
    const char* clear;          // clear-screen string
    const char* attr[7];        // normal, reverse, then attribute bits 1 to 5
    const char* aux_on;         // auxiliary port on / off
    const char* aux_off;
    const char* report_init;    // sent before report output
    const char* keys[16];       // Up Down Left Right F1..F9 Delete Backspace Esc
    char fill;                  // fill character of empty input positions
    char lines[6];              // vertical, horizontal, corners TL TR BR BL
    const char* cur_prefix;     // cursor address: prefix, coordinate, middle, coordinate, suffix
    const char* cur_middle;
    const char* cur_suffix;
    uint8_t row_offset;         // added to the row and the column
    uint8_t col_offset;
    char row_first;             // 'Y' = row sent first
    uint8_t encoding;           // 1 raw byte, 2 two decimal digits, 3 three decimal digits
};

// The type of that name, or null.
const TerminalType* term_find(const char* name);
// The table itself (count out).
const TerminalType* term_table(int* count);

// Attribute bytes written instead of the attribute strings for a station in
// video mode (the first byte of each string is its attribute byte).
extern const uint8_t term_video_attr[7];
// Line characters (vertical, horizontal, corners TL TR BR BL) and the fill
// character written instead of the type's for a station in video mode.
extern const char term_video_lines[6];
extern const char term_video_fill;
