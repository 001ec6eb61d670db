// Pop-up windows: framed rectangles over the screen, each with a shadow copy
// of its cells, so that closing one rebuilds the cells it covered.
#include "runtime/frame/config.h"
#include "runtime/frame/heap.h"
#include "runtime/platform/platform.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/screen_hooks.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"

#include <cstring>

WindowRecord win_table[WIN_COUNT];
int win_current = 0;

void win_free_popups() {
    for (int i = WIN_COUNT - 1; i >= 1; --i) {
        if (win_table[i].shadow) mem_free(win_table[i].shadow);
        std::memset(&win_table[i], 0, sizeof(WindowRecord));
    }
    win_current = 0;
}

namespace {

constexpr int WHERE_WINDOW = 141;

bool contains(const WindowRecord& w, int r, int c) {
    return r >= w.top && r <= w.top + w.last_row && c >= w.left && c <= w.left + w.last_col;
}

void put_line_char(int offset) { scr_put_char(cfg_station[offset]); }

// Writes the screen cells of the rectangle (screen coordinates) from the
// shadows: each from the newest window below index above that covers it, else
// from the full screen, in the cell's own attribute set. The caller has made
// the full screen current and stopped the recording.
void redraw_cells(int top, int left, int bottom, int right, int above) {
    for (int r = top; r <= bottom; ++r) {
        scr_goto(r, left);
        for (int c = left; c <= right; ++c) {
            int k = above - 1;
            while (k >= 1 && !contains(win_table[k], r, c)) --k;
            const WindowRecord& below = win_table[k];
            uint16_t v = 0;
            int rr = r - below.top, cc = c - below.left;
            if (below.shadow && rr >= 0 && cc >= 0 && rr <= below.last_row && cc <= below.last_col &&
                (below.last_col + 1) * rr + cc < below.shadow_size / 2)
                v = below.shadow[(below.last_col + 1) * rr + cc];
            scr_use_attr(v & 0x3F);
            scr_put_char(v > 0x1FFF ? v >> 8 : ' ');
        }
        scr_flush();
    }
}

}  // namespace

int win_open(int top, int left, int rows, int cols, int attr) {
    if (!scr_state.initialised) scr_init_state();
    if (win_current >= WIN_COUNT - 1) return -1;
    // Coordinates come from definition files too: keep the window on the screen.
    top = top < 0 ? 0 : top > SCR_ROWS - 1 ? SCR_ROWS - 1 : top;
    left = left < 0 ? 0 : left > SCR_COLS - 1 ? SCR_COLS - 1 : left;
    if (rows < 0) rows = 0;
    if (cols < 0) cols = 0;
    if (top + rows > SCR_ROWS - 1) rows = SCR_ROWS - 1 - top;
    if (left + cols > SCR_COLS - 1) cols = SCR_COLS - 1 - left;
    int size = (rows + 1) * (cols + 1) * 2;
    auto* shadow = static_cast<uint16_t*>(mem_alloc_or_die(static_cast<uint16_t>(size), WHERE_WINDOW));
    std::memset(shadow, 0, static_cast<size_t>(size));
    ++win_current;
    WindowRecord& w = win_table[win_current];
    w = WindowRecord{};
    w.top = static_cast<int16_t>(top);
    w.left = static_cast<int16_t>(left);
    w.last_row = static_cast<int16_t>(rows);
    w.last_col = static_cast<int16_t>(cols);
    w.shadow_size = static_cast<uint16_t>(size);
    w.shadow = shadow;

    scr_use_attr(attr);
    for (int r = 0; r <= rows; ++r) {
        scr_goto(r, 0);
        bool edge = r == 0 || r == rows;
        put_line_char(r == 0 ? ST_LINES + 2 : r == rows ? ST_LINES + 5 : ST_LINES);
        for (int c = 1; c < cols; ++c) scr_put_char(edge ? cfg_station[ST_LINES + 1] : ' ');
        if (cols > 0) put_line_char(r == 0 ? ST_LINES + 3 : r == rows ? ST_LINES + 4 : ST_LINES);
    }
    scr_flush();
    return 0;
}

int win_close() {
    if (win_current <= 0) return -1;
    int index = win_current;
    WindowRecord closing = win_table[index];
    --scr_state.recording;
    win_current = 0;
    redraw_cells(closing.top, closing.left, closing.top + closing.last_row, closing.left + closing.last_col, index);
    if (closing.shadow) mem_free(closing.shadow);
    std::memset(&win_table[index], 0, sizeof(WindowRecord));
    ++scr_state.recording;
    win_current = index - 1;
    return 0;
}

void win_release_all() {
    if (scr_state.initialised) {
        win_free_popups();
        scr_flush();
        scr_state.initialised = 0;
    }
    if (cfg_station[ST_VIDEO_MODE] != 0 && cfg_station_set_up) {
        // Output after this goes through the console: the terminal no longer
        // shows what the renderer last drew.
        cfg_station_set_up = 0;
        video_invalidate();
    }
}

void win_reset_popups() {
    // The heap that held the pop-up shadows has been thrown away as a whole.
    for (int i = 1; i < WIN_COUNT; ++i) std::memset(&win_table[i], 0, sizeof(WindowRecord));
    win_current = 0;
}

void win_redraw_screen() {
    if (!cfg_station_set_up || !scr_state.initialised) return;
    // Too small a terminal cannot show the screen: it is drawn when it grows again.
    int rows = 0, cols = 0;
    if (pl_console_size(&rows, &cols) == 0 && (rows < SCR_ROWS || cols < SCR_COLS)) return;
    if (scr_video_active()) {
        video_invalidate();   // video memory holds every cell: render it all
        video_render();
        return;
    }
    const int current = win_current, attr = scr_state.attr_set;
    const int16_t row = win_table[current].cur_row, col = win_table[current].cur_col;
    --scr_state.recording;
    win_current = 0;
    scr_goto(0, 0);
    scr_set_attr(ATTR_FRAME);
    const uint8_t* clear = cfg_station + ST_CLEAR;
    for (int i = 0; i < 25 && clear[i]; ++i) scr_put_char(clear[i]);
    // The last cell of row 23 stays blank, so that the terminal does not scroll.
    redraw_cells(0, 0, SCR_ROWS - 2, SCR_COLS - 1, current + 1);
    redraw_cells(SCR_ROWS - 1, 0, SCR_ROWS - 1, SCR_COLS - 2, current + 1);
    win_current = current;
    ++scr_state.recording;
    scr_set_attr(attr);
    scr_goto(row, col);
    scr_flush();
}
