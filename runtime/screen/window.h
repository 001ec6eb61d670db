#pragma once
#include <cstdint>

// Pop-up windows over the screen; window 0 is the full screen.
constexpr int WIN_COUNT = 10;

struct WindowRecord {
    int16_t cur_row, cur_col;     // cursor, relative to the window
    int16_t top, left;            // screen coordinates
    int16_t last_row, last_col;   // relative; the frame occupies row 0, the last row, column 0 and the last column
    uint16_t shadow_size;         // bytes; 0 = no shadow buffer
    uint16_t* shadow;             // cells: character x 256 + AttributeSet, row-major
};

extern WindowRecord win_table[WIN_COUNT];
extern int win_current;           // index of the current window

int win_open(int top, int left, int rows, int cols, int attr);
int win_close();
// Frees the shadows of pop-up windows 9 to 1 and clears their records; the full screen becomes current.
void win_free_popups();
// win_release_all and win_reset_popups: runtime/screen/screen_hooks.h
// Draws the whole screen again from the shadow buffers (the full screen and
// every pop-up window open), the cursor and attribute left as they were: after
// the terminal changed its size. Nothing while the terminal is too small.
void win_redraw_screen();
