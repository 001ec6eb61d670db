// The screen layer's services behind the frame's hooks (runtime/frame/ui.h).
#include "runtime/frame/config.h"
#include "runtime/frame/ui.h"
#include "runtime/screen/form.h"
#include "runtime/screen/help.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/screen_hooks.h"

#include <cstring>

namespace {

// Connects the program frame to the screen layer: scr_ui_hooks fills hooks partly with functions
// defined elsewhere in that layer and partly with the small ones here. ask_code reads a numeric
// code on row 22 without showing it and returns its value, or -1 when nothing or anything but
// digits was typed.
constexpr int CODE_DIGITS = 5;

void station_ready() {
    if (cfg_station[ST_VIDEO_MODE] != 0) scr_choose_writer();
}

void program_start() {
    // scr_set_attr sends the attribute even when attr_set is already normal, which scr_use_attr
    // would not.
    scr_set_attr(ATTR_NORMAL);
    form_forget_contexts();
    msg_load_cache();
}

long ask_code(const char* prompt) {
    const int L = static_cast<int>(std::strlen(prompt));
    scr_clear_line(22);
    scr_print_at(22, 0, ATTR_REVERSE, "%s", prompt);

    // The code is never echoed: each key taken shows as X.
    char typed[CODE_DIGITS + 1] = {0};
    int i = 0;
    for (;;) {
        char none[2] = {0, 0};
        int key = kbd_input(22, L + i, ATTR_REVERSE, 0, none);
        if (key == KEY_ENTER) break;
        if (key == KEY_F1 && i == 0) {
            help_show(0, 0, 'Z', 0);
            continue;
        }
        if (i >= CODE_DIGITS) {
            scr_bell();
            continue;
        }
        // A key that is no digit still takes a place and shows an X, but it makes the result -1.
        typed[i] = (key >= '0' && key <= '9') ? static_cast<char>(key) : '?';
        scr_print_at(22, L + i + 1, ATTR_REVERSE, "X");
        ++i;
    }
    typed[i] = 0;
    scr_goto(22, 79);

    // Only a text of digits can match.
    long value = i > 0 ? 0 : -1;
    // Leading zeros do not count: "042" and "42" both give 42. Five digits at most keep the value
    // at 99999 or below.
    for (int k = 0; k < i; ++k) {
        if (typed[k] < '0' || typed[k] > '9') { value = -1; break; }
        value = value * 10 + (typed[k] - '0');
    }
    std::memset(typed, 0, sizeof typed);
    scr_clear_line(22);
    return value;
}

void show_status(const char* text) { scr_print_at(22, 0, ATTR_REVERSE, "%s", text); }

}  // namespace

void scr_ui_hooks(UiHooks& h) {
    h.show_message = msg_show_screen;
    h.read_row23_message = msg_read_row23;
    h.fatal_line = scr_fatal_line;
    h.station_ready = station_ready;
    h.program_start = program_start;
    h.ask_code = ask_code;
    h.show_status = show_status;
    h.cursor_to = scr_cursor_to;
    h.flush = scr_flush;
    h.release_windows = win_release_all;
    h.reset_windows = win_reset_popups;
}
