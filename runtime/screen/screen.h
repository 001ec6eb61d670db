#pragma once
#include <cstdint>
#include "runtime/frame/numtext.h"

// Screen output for terminal stations (escape strings of the station record)
// and video stations (an emulated 25 x 80 cell video memory rendered to the
// real terminal). 24 usable rows of 80 columns.

// AttributeSet bits: 1 reverse, 2 messages, 4 frame lines and hints, 8 field
// being edited, 16 pop-up text, 32 selection bar.
enum : int { ATTR_NORMAL = 0, ATTR_REVERSE = 1, ATTR_MESSAGE = 2, ATTR_FRAME = 4,
             ATTR_EDIT = 8, ATTR_POPUP = 16, ATTR_SELECT = 32 };

int scr_vprint_at(int row, int col, int attr, const char* format, const FmtArg* args, int nargs);
template <class... A>
inline int scr_print_at(int row, int col, int attr, const char* format, const A&... a) {
    if constexpr (sizeof...(A) == 0) {
        return scr_vprint_at(row, col, attr, format, nullptr, 0);
    } else {
        const FmtArg args[] = {fmt_arg(a)...};
        return scr_vprint_at(row, col, attr, format, args, static_cast<int>(sizeof...(A)));
    }
}
int scr_vprintf(const char* format, const FmtArg* args, int nargs);
template <class... A>
inline int scr_printf(const char* format, const A&... a) {
    if constexpr (sizeof...(A) == 0) {
        return scr_vprintf(format, nullptr, 0);
    } else {
        const FmtArg args[] = {fmt_arg(a)...};
        return scr_vprintf(format, args, static_cast<int>(sizeof...(A)));
    }
}

void scr_put_char(int ch);
void scr_flush();
void scr_goto(int row, int col);
void scr_send_coord(int value);
void scr_set_attr(int set);
void scr_use_attr(int set);
int scr_redraw_rect(int top, int left, int bottom, int right, int set);
int scr_clear_line(int row);
int scr_reset(int n);
void scr_bell();
// Chooses the video writer from the station record's video mode (configuration load).
int scr_choose_writer();
