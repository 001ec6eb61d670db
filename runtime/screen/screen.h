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

constexpr int SCR_ROWS = 24;
constexpr int SCR_COLS = 80;
constexpr int SCR_TERM_BUF = 80;

// Stores one cell (attribute word | character) at a screen position.
using VideoWriter = void (*)(int row, int col, uint16_t cell);

struct ScreenState {
    int16_t cur_row, cur_col;     // tracked cursor, video stations only
    uint16_t attr_word;           // video attribute byte in the high byte
    uint8_t attr_bytes[7];        // normal, then the bytes of AttributeSet bits 0 to 5
    VideoWriter writer;           // null: terminal station
    int attr_set;                 // current AttributeSet (6 bits)
    int16_t recording;            // cells are recorded into the shadow only while > 0
    char term_buf[SCR_TERM_BUF];  // terminal output buffer
    int term_count;
    int held_key;                 // held-back byte of kbd_get_key: 0 none, 0xFF a held 0 byte
    int initialised;              // 0 until the first output set the state up
};
extern ScreenState scr_state;

// Formatted output at a position of the current window. Control characters in
// %s and %c arguments are shown as '?' (and, towards a terminal, C1 controls
// too), so that data never reaches the terminal as control sequences; the
// format's own characters go out as written.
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
// Formatted output at the current cursor, unfiltered (console lines, the
// station's escape strings); a line feed goes out as CR LF.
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
void scr_console_sink(int ch, void* ctx);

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
// Sets up the screen state on the first output (window table, full-screen shadow).
void scr_init_state();
// Chooses the video writer from the station record's video mode (configuration
// load); mode 0 leaves the terminal path. Rewrites the mode byte with the writer
// chosen (1 monochrome, 2 colour, 3 BIOS).
int scr_choose_writer();
// 1 when output goes into video memory (video station, set up).
int scr_video_active();

// The rectangle of a loaded screen format (top row, left column, bottom row,
// right column): filled in by the screen-format layer; scr_reset(n > 0) draws
// nothing while it is null or answers non-zero.
extern int (*scr_screen_rect)(int n, int* top, int* left, int* bottom, int* right);

// Video services of the emulated PC.
void scr_write_mono(int row, int col, uint16_t cell);
void scr_write_colour(int row, int col, uint16_t cell);
void scr_write_bios(int row, int col, uint16_t cell);
void scr_bios_cursor(int row, int col);
void scr_bios_scroll(uint16_t attr_word);
void scr_bios_clear(uint16_t attr_word);
void scr_bios_beep();
int scr_probe_mono();
int scr_probe_colour();
int scr_probe_ram(uint16_t segment);
