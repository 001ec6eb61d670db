#pragma once

// Keyboard: raw keys, the station's key sequences mapped to key codes, and
// the one-line field editor.
enum : int {
    KEY_CTRL_C = 3, KEY_TAB = 9, KEY_ENTER = 13, KEY_CTRL_Z = 26,
    KEY_F1 = -1, KEY_F2 = -2, KEY_F3 = -3, KEY_F4 = -4, KEY_F5 = -5, KEY_F6 = -6,
    KEY_F7 = -7, KEY_F8 = -8, KEY_F9 = -9,
    KEY_UP = -11, KEY_DOWN = -12, KEY_LEFT = -13, KEY_RIGHT = -14,
    KEY_BACKSPACE = -15, KEY_DELETE = -16, KEY_ESC = -17,
};

int kbd_get_key(int mode);
int kbd_map_key(int first);
// buffer holds at least |length| + 1 characters (81 when in doubt).
int kbd_input(int row, int col, int mode, int length, char* buffer);
extern int kbd_calc_active;
