#pragma once
#include <cstddef>
#include <cstdint>

// The PC video hardware of a video station, emulated in memory: the
// monochrome (B000h) and colour (B800h) text segments of 25 rows x 80 cells
// (character in the low byte, attribute in the high byte, as the adapters
// store them), the BIOS cursor, and a renderer that shows the active segment
// on the real terminal, sending only the cells that changed since the last
// render, with the PC attributes as terminal colours and code page 437
// characters as UTF-8.
constexpr int VIDEO_ROWS = 25;
constexpr int VIDEO_COLS = 80;
constexpr int VIDEO_SHOWN_ROWS = 24;   // rows 0 to 23 are shown; row 24 is never used
constexpr uint16_t VIDEO_SEG_MONO = 0xB000;
constexpr uint16_t VIDEO_SEG_COLOUR = 0xB800;

struct VideoState {
    uint16_t mono[VIDEO_ROWS * VIDEO_COLS];
    uint16_t colour[VIDEO_ROWS * VIDEO_COLS];
    int active_mono;          // 1: the monochrome segment is the one displayed
    int cursor_row, cursor_col;
};
extern VideoState video;

// The segment's cells, or null for any other segment.
uint16_t* video_segment(uint16_t segment);
// The displayed segment (the one the BIOS services act on).
uint16_t* video_active();
void video_set_active_mono(int mono);

// Sends what changed on the displayed segment and places the terminal's
// cursor at the BIOS cursor.
void video_render();
// Forgets what the terminal shows: the next render clears it and draws every cell.
void video_invalidate();

// UTF-8 form of a code page 437 character (0 shows as a blank); returns its length.
int video_cp437_utf8(uint8_t ch, char out[4]);
// Terminal attribute sequence (SGR) for a PC attribute byte, NUL-terminated.
void video_attr_sgr(uint8_t attr, int mono, char* out, size_t cap);
