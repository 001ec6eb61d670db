// The one-line field editor used by the entry loop, menus, prompts and dialogs.
#include "runtime/frame/config.h"
#include "runtime/frame/dispatch.h"
#include "runtime/screen/calc.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/window.h"

#include <cstring>

namespace {

// Widest text the editor holds. kbd_input cuts wider lengths down to it, which keeps every index
// into Field::text in range.
constexpr int MAX_WIDTH = 80;

// The field being edited.
struct Field {
    int row, col, width, attr;   // attr: the field's AttributeSet without the edit bit
    char text[MAX_WIDTH + 1];
    int n;                       // text length
};

int fill_char() { return cfg_station[ST_FILL]; }

// Shows the text from position i and fill characters to the end of the field.
void show_from(const Field& f, int i) {
    // With text "ABCD" in a field of width 10 and i = 2, this prints "CD" from column offset 2,
    // and the loop below puts fill characters at offsets 4 to 9.
    if (i < f.n) scr_print_at(f.row, f.col + i, f.attr | ATTR_EDIT, "%.*s", f.n - i, f.text + i);
    int from = i > f.n ? i : f.n;
    if (from < f.width) {
        scr_goto(f.row, f.col + from);
        scr_use_attr(ATTR_EDIT);
        for (int k = from; k < f.width; ++k) scr_put_char(fill_char());
        scr_flush();
    }
}

// Pads with blanks to the full width, so the fill characters of the editing display disappear when
// the field is left.
void show_plain(const Field& f, const char* text) {
    scr_print_at(f.row, f.col, f.attr, "%-*.*s", f.width, f.width, text);
}

// Inside a pop-up window the word goes on the window's last row; on the full screen it has a fixed
// place on row 21.
void show_mode(int insert) {
    const char* word = insert ? "Ins" : "Chg";
    if (win_current > 0) {
        const WindowRecord& w = win_table[win_current];
        scr_print_at(w.last_row, w.last_col - 7, ATTR_FRAME, "%s", word);
    } else {
        scr_print_at(21, 72, ATTR_FRAME, "%s", word);
    }
}

void clear_message() {
    // Row 23 is cleared only when the full screen is current; the flag is dropped in either case.
    if (msg_up && win_current == 0) scr_clear_line(23);
    msg_up = 0;
}

// Copies at most width characters of src into the field.
void load(Field& f, const char* src) {
    size_t len = strnlen(src, static_cast<size_t>(f.width));
    std::memcpy(f.text, src, len);
    f.text[len] = 0;
    f.n = static_cast<int>(len);
}

bool same_as(const Field& f, const char* buffer) {
    // Looks one character past the width, so a buffer longer than the field counts as different
    // and the shortened text gets stored.
    return strnlen(buffer, static_cast<size_t>(f.width) + 1) == static_cast<size_t>(f.n) &&
           std::memcmp(buffer, f.text, static_cast<size_t>(f.n)) == 0;
}

void store(const Field& f, char* buffer) {
    std::memcpy(buffer, f.text, static_cast<size_t>(f.n));
    buffer[f.n] = 0;
}

void cut(Field& f, int p) {
    if (p < f.n) {
        f.n = p;
        f.text[p] = 0;
    }
}

// Maps a key read from the keyboard through the station's sequences.
int map_key(int c) {
    // The first entry whose first byte agrees in the low 7 bits decides: a one-byte sequence gives
    // its code at once, a longer one sends the byte to kbd_map_key, which reads the rest and
    // compares it with the whole table.
    for (const KeyMapEntry& e : kbd_key_table) {
        const uint8_t* s = cfg_station + e.offset;
        if (s[0] == 0 && s[1] == 0) continue;   // no sequence for this key
        if (((s[0] ^ c) & 0x7F) != 0) continue;
        if (s[0] != 0 && s[1] == 0) return e.code;
        return kbd_map_key(c);
    }
    // Esc where no key of the table begins with it: an unknown key's sequence.
    if (c == 27) return kbd_map_key(c);
    return c;
}

// Keeps the calculator flag right however the calculator is left.
struct CalcGuard {
    CalcGuard() { kbd_calc_active = 1; }
    ~CalcGuard() { kbd_calc_active = 0; }
};

}  // namespace

// The arguments carry extra requests: a negative row makes Enter cut at the cursor (not available
// on row 0), 80 added to col offers F6, bit 0x40 of mode turns letters to upper case, a negative
// length starts with an empty field, and length 0 reads one key without editing. Returns 0 for
// Enter or for Down after a change, -45 for Down without one, 45 for going back, or the code of F1
// or F6.
int kbd_input(int row, int col, int mode, int length, char* buffer) {
    bool cut_at_cursor = false;
    if (row < 0) {
        row = -row;
        cut_at_cursor = true;
    }
    bool f6 = false;
    if (col >= 80) {
        col -= 80;
        f6 = true;
        scr_print_at(21, 17, ATTR_FRAME, "F6=Look-Up");
    }
    // Each way out goes through here, so that the ten characters of the F6 hint are overwritten
    // with the line character again.
    auto leave = [&](int result) {
        if (f6) scr_print_at(21, 17, ATTR_FRAME, "%10r", static_cast<int>(cfg_station[ST_LINES + 1]));
        return result;
    };

    Field f{};
    f.row = row;
    f.col = col;
    f.attr = mode & 0x3F;
    f.width = length < 0 ? -length : length;
    if (f.width > MAX_WIDTH) f.width = MAX_WIDTH;
    // The field ends at column 79, inside a pop-up window before its frame:
    // it never wraps onto the next row.
    const int end = win_current > 0 ? win_table[win_current].last_col : SCR_COLS;
    // A field of 10 at column 75 of an 80-column screen becomes 5 wide; at least one column is
    // kept even when there is no room.
    if (f.width > end - col) f.width = end - col > 1 ? end - col : 1;
    bool upper = (mode & 0x40) != 0;
    kbd_state.insert = 0;
    const bool at_end = kbd_state.at_end != 0;
    // The request serves one call and is used up even by a one-key read, so it has to be made
    // directly before the field it is meant for.
    kbd_state.at_end = 0;
    if (length != 0) {
        show_mode(0);
        if (length > 0) load(f, buffer);
        show_from(f, 0);
    }
    int p = at_end && length != 0 ? f.n : 0;

    for (;;) {
        // Behind the last character of a full field p equals the width; the cursor then stays on
        // the last cell.
        scr_goto(row, col + (p < f.width ? p : (f.width > 0 ? f.width - 1 : 0)));
        scr_use_attr(f.attr | ATTR_EDIT);
        int key;
        // Bytes left over from an unmatched sequence come before new keys, which keeps the order
        // of typing.
        if (!kbd_replay_next(&key)) key = map_key(kbd_get_key(0));
        if (key == KEY_DROPPED) continue;
        // Stands before all key handling: a one-key read gets Ctrl-Z, F1 and the others as plain
        // results and never touches buffer.
        if (length == 0) return leave(key);
        if (key == KEY_F1) return leave(key);
        if (key == KEY_F6 && f6) {
            // F6 hands the text typed so far to the caller, while F1 above leaves buffer as it
            // was.
            store(f, buffer);
            return leave(key);
        }
        switch (key) {
        case KEY_CTRL_C:
            // The flag keeps a field edited while the calculator runs from starting the calculator
            // again.
            if (p == 0 && !kbd_calc_active) {
                char result[MAX_WIDTH + 1] = {};
                {
                    CalcGuard guard;
                    calc_run(f.width, result);
                }
                result[f.width] = 0;
                if (!text_is_blank(result)) {
                    load(f, result);
                    show_from(f, 0);
                    p = f.n;
                }
            }
            break;
        case KEY_TAB:
        case KEY_UP:
        case KEY_ESC:
            if (key == KEY_TAB && p != 0) break;
            clear_message();
            // Up and Esc keep the edit unless it begins with ';' or '@'. Tab, which works only at
            // the first position, drops it, and the old contents of buffer are shown again.
            if (key != KEY_TAB && f.text[0] != ';' && f.text[0] != '@') store(f, buffer);
            show_plain(f, buffer);
            return leave(45);
        case KEY_ENTER:
        case KEY_DOWN: {
            // In change mode Enter takes only what stands before the cursor: "ABCDEF" with p = 3
            // becomes "ABC". At p = 0 the whole text stays, unless the caller asked for the cut
            // with a negative row; then it becomes empty.
            if (key == KEY_ENTER && ((!kbd_state.insert && p > 0) || cut_at_cursor)) cut(f, p);
            clear_message();
            // Such a text is cut at the cursor in insert mode and for Down as well.
            if (f.text[0] == ';' || f.text[0] == '@') cut(f, p);
            show_plain(f, f.text);
            if (same_as(f, buffer)) return leave(key == KEY_ENTER ? 0 : -45);
            store(f, buffer);
            return leave(0);
        }
        case KEY_CTRL_Z:
            if (p == 0) kbd_abort_menu(1);
            break;
        case KEY_RIGHT:
            if (p < f.n && p < f.width) ++p;
            break;
        case KEY_LEFT:
            if (p > 0) --p;
            break;
        case KEY_F9:
            kbd_state.insert = !kbd_state.insert;
            show_mode(kbd_state.insert);
            break;
        case KEY_F8:
            // buffer is not written during editing, so it still holds the starting text, even for
            // a field that was opened empty.
            load(f, buffer);
            show_from(f, 0);
            p = 0;
            break;
        case KEY_F7:
            cut(f, p);
            show_from(f, p);
            break;
        case KEY_BACKSPACE:
            if (p > 0) {
                // The count includes the closing NUL: with "ABCD" and p = 2, the three bytes "CD"
                // and NUL move down and leave "ACD".
                std::memmove(f.text + p - 1, f.text + p, static_cast<size_t>(f.n - p + 1));
                --f.n;
                --p;
                show_from(f, p);
            }
            break;
        case KEY_DELETE:
            if (p < f.n) {
                std::memmove(f.text + p, f.text + p + 1, static_cast<size_t>(f.n - p));
                --f.n;
                show_from(f, p);
            }
            break;
        default:
            if (key < 32 || key > 126) break;   // other keys and codes are ignored
            // Insert mode needs a free place in the text; change mode may overwrite a full field
            // as long as the cursor is inside it.
            if (!(f.n < f.width || (!kbd_state.insert && p < f.width))) {
                scr_bell();
                break;
            }
            if (upper && key >= 'a' && key <= 'z') key -= 'a' - 'A';
            if (kbd_state.insert) {
                std::memmove(f.text + p + 1, f.text + p, static_cast<size_t>(f.n - p + 1));
                f.text[p] = static_cast<char>(key);
                ++f.n;
                show_from(f, p);
            } else {
                f.text[p] = static_cast<char>(key);
                // p never exceeds the text length, so typing extends the text by one character at
                // most and leaves no gap.
                if (p + 1 > f.n) {
                    f.n = p + 1;
                    f.text[f.n] = 0;
                }
                scr_print_at(row, col + p, f.attr | ATTR_EDIT, "%c", key);
            }
            ++p;
            break;
        }
    }
}

void kbd_next_input_at_end() { kbd_state.at_end = 1; }

int kbd_abort_screen_ask() {
    static const char prompt[] = "Abort exit, Quit, Product menu, Module menu:";
    scr_clear_line(23);
    scr_print_at(23, 0, ATTR_NORMAL, "%s%c\b", prompt, fill_char());
    // Read through the key table, so that a function or arrow key is one key
    // (answered with a bell) and not letters that would choose a way out.
    char none[1] = {0};
    // The prompt's length without its NUL, 44, is the column of the fill character, where the
    // cursor waits.
    int key = kbd_input(23, static_cast<int>(sizeof prompt) - 1, ATTR_NORMAL, 0, none);
    scr_clear_line(23);
    return key;
}
