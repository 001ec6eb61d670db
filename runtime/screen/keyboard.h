#pragma once
#include <cstdint>

// Keyboard: raw keys, the station's key sequences mapped to key codes, and
// the one-line field editor.
enum : int {
    KEY_CTRL_C = 3, KEY_TAB = 9, KEY_ENTER = 13, KEY_CTRL_Z = 26,
    KEY_F1 = -1, KEY_F2 = -2, KEY_F3 = -3, KEY_F4 = -4, KEY_F5 = -5, KEY_F6 = -6,
    KEY_F7 = -7, KEY_F8 = -8, KEY_F9 = -9,
    KEY_UP = -11, KEY_DOWN = -12, KEY_LEFT = -13, KEY_RIGHT = -14,
    KEY_BACKSPACE = -15, KEY_DELETE = -16, KEY_ESC = -17,
    // From kbd_map_key only: a sequence beginning with Esc that is no key of
    // the station's table, dropped with a bell; kbd_input never returns it.
    KEY_DROPPED = -10,
};

// A key code and the offset of the station's sequence that produces it, in
// the order the sequences are matched.
struct KeyMapEntry {
    int16_t code;
    int16_t offset;
};
constexpr int KBD_KEYS = 16;
extern const KeyMapEntry kbd_key_table[KBD_KEYS];

// Milliseconds the mapper waits for the next byte of a sequence; when none
// comes the bytes so far are the whole sequence (a lone Esc is the Esc key).
constexpr int KBD_SEQ_TIMEOUT_MS = 50;

struct KeyboardState {
    uint8_t seq[80];     // bytes of the sequence being mapped
    int replay;          // 1 while seq holds bytes still to be delivered
    int replay_pos;
    int insert;          // insert mode of kbd_input
    int at_end;          // the next kbd_input starts with the cursor behind the text
};
extern KeyboardState kbd_state;
extern int kbd_calc_active;   // 1 while the calculator runs

int kbd_get_key(int mode);
int kbd_map_key(int first);
// The next byte still to be delivered from an unmatched sequence, mapped when
// it alone is a key's whole sequence; 0 when there is none.
int kbd_replay_next(int* key);
// buffer holds at least |length| + 1 characters (81 when in doubt). A field
// that would pass column 79 (inside a pop-up window: its frame) is shown and
// edited only up to there. Esc goes back as Up does.
int kbd_input(int row, int col, int mode, int length, char* buffer);
// The next field edited by kbd_input starts with the cursor behind its text,
// so that Enter takes the text as it stands (after a refusal, to try again).
void kbd_next_input_at_end();

// Screen form of the abort menu's question: the prompt on row 23 of the full
// screen with the cursor on the fill character, one key, row 23 cleared again.
// Returns the key mapped through the station's sequences (letters as
// themselves, function and arrow keys as their negative codes). The caller
// sets the full screen current and the normal attribute first.
int kbd_abort_screen_ask();
// The Ctrl-Z menu (on the screen, or on the console when on_screen is 0 or
// the station is not set up): returns only for A (abort the exit).
void kbd_abort_menu(int on_screen);
