// The screen state, the choice of the video writer and the emulated PC video
// services (video memory segments, BIOS cursor, scroll, clear and bell).
#include "runtime/frame/config.h"
#include "runtime/frame/startup.h"
#include "runtime/platform/platform.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"

#include <cstring>

// Holds the shared screen state and stands in for the PC's video hardware with plain memory.
// scr_choose_writer reads the station's video mode and sets scr_state.writer, from which
// scr_video_active tells the output code whether cells go to video memory or bytes to the
// terminal. The writers and the cursor, scroll and clear services change only the emulated memory
// and cursor, which have to be rendered to be seen, while the bell goes straight to the console.
ScreenState scr_state{};
int (*scr_screen_rect)(int n, int* top, int* left, int* bottom, int* right) = nullptr;

// The full screen's shadow: 24 rows of 80 cells.
uint16_t scr_full_shadow[SCR_ROWS * SCR_COLS];

void scr_init_state() {
    scr_state.initialised = 1;   // first, so that output during the start-up takes the console path
    std::memset(win_table, 0, sizeof(WindowRecord) * WIN_COUNT);
    win_current = 0;
    std::memset(scr_full_shadow, 0, sizeof scr_full_shadow);
    win_table[0].last_row = SCR_ROWS - 1;
    win_table[0].last_col = SCR_COLS - 1;
    win_table[0].shadow_size = sizeof scr_full_shadow;
    win_table[0].shadow = scr_full_shadow;
    scr_state.term_count = 0;
    sys_init_station();
    pl_console_on_resize(win_redraw_screen);
}

int scr_video_active() {
    return scr_state.writer != nullptr && cfg_station_set_up && cfg_station[ST_VIDEO_MODE] != 0;
}

int scr_choose_writer() {
    int mode = cfg_station[ST_VIDEO_MODE];
    if (mode == 0) {
        scr_state.writer = nullptr;
        return 0;
    }
    int mono = scr_probe_mono(), colour = scr_probe_colour();
    // Mode 1 prefers monochrome and mode 2 colour, each falling back to the other and then to the
    // BIOS writer; other non-zero modes use the BIOS writer. The choice is written back, so mode 1
    // with only colour memory present becomes 2.
    VideoWriter w = scr_write_bios;
    if (mode == 1) w = mono ? scr_write_mono : colour ? scr_write_colour : scr_write_bios;
    else if (mode == 2) w = colour ? scr_write_colour : mono ? scr_write_mono : scr_write_bios;
    scr_state.writer = w;
    cfg_station[ST_VIDEO_MODE] = w == scr_write_mono ? 1 : w == scr_write_colour ? 2 : 3;
    // For a video station the first byte of each 25-byte attribute field is the attribute itself,
    // not the start of an escape string.
    for (int i = 0; i < 7; ++i) scr_state.attr_bytes[i] = cfg_station[ST_NORMAL + 25 * i];
    scr_state.cur_row = scr_state.cur_col = 0;
    scr_state.attr_word = static_cast<uint16_t>(scr_state.attr_bytes[0] << 8);
    video_set_active_mono(w == scr_write_mono);
    video_invalidate();
    return 0;
}

namespace {
void store(uint16_t* seg, int row, int col, uint16_t cell) {
    // A position outside the memory is dropped, since column 80 would otherwise land in the next
    // row.
    if (row < 0 || row >= VIDEO_ROWS || col < 0 || col >= VIDEO_COLS) return;
    seg[row * VIDEO_COLS + col] = cell;
}
}  // namespace

void scr_write_mono(int row, int col, uint16_t cell) { store(video.mono, row, col, cell); }
void scr_write_colour(int row, int col, uint16_t cell) { store(video.colour, row, col, cell); }

void scr_write_bios(int row, int col, uint16_t cell) {
    scr_bios_cursor(row, col);
    store(video_active(), row, col, cell);
}

void scr_bios_cursor(int row, int col) {
    video.cursor_row = row < 0 ? 0 : row >= VIDEO_ROWS ? VIDEO_ROWS - 1 : row;
    video.cursor_col = col < 0 ? 0 : col >= VIDEO_COLS ? VIDEO_COLS - 1 : col;
}

void scr_bios_scroll(uint16_t attr_word) {
    uint16_t* seg = video_active();
    std::memmove(seg, seg + VIDEO_COLS, sizeof(uint16_t) * VIDEO_COLS * (SCR_ROWS - 1));
    uint16_t blank = static_cast<uint16_t>(((attr_word & 0xFF) << 8) | ' ');
    for (int c = 0; c < VIDEO_COLS; ++c) seg[(SCR_ROWS - 1) * VIDEO_COLS + c] = blank;
}

void scr_bios_clear(uint16_t attr_word) {
    uint16_t* seg = video_active();
    // The attribute is already in the high byte: attr_word 0x0700 gives cells of 0x0720.
    uint16_t blank = static_cast<uint16_t>((attr_word & 0xFF00) | ' ');
    for (int i = 0; i < VIDEO_ROWS * VIDEO_COLS; ++i) seg[i] = blank;
}

void scr_bios_beep() { pl_console_put(7); }

// Counts the low byte of the first cell up and down again, which must end at 0 if the memory keeps
// what is written. The old cell is put back, so a probe leaves the picture as it was.
int scr_probe_ram(uint16_t segment) {
    uint16_t* seg = video_segment(segment);
    if (!seg) return 0;
    uint16_t saved = seg[0];
    seg[0] = 0;
    seg[0] = static_cast<uint16_t>((seg[0] & 0xFF00) | ((seg[0] + 1) & 0xFF));
    seg[0] = static_cast<uint16_t>((seg[0] & 0xFF00) | ((seg[0] - 1) & 0xFF));
    int present = (seg[0] & 0xFF) == 0;
    seg[0] = saved;
    return present;
}

int scr_probe_mono() { return scr_probe_ram(VIDEO_SEG_MONO); }
int scr_probe_colour() { return scr_probe_ram(VIDEO_SEG_COLOUR); }
