// Emulated PC video memory and its renderer onto the real (UTF-8) terminal.
#include "runtime/screen/video.h"
#include "runtime/platform/platform.h"

#include <cstdio>
#include <cstring>
#include <string>

// Turns the cells of the active segment into escape sequences and UTF-8 text for the terminal.
// Callers change cells through the pointers from video_segment or video_active; these changes
// reach the terminal when video_render compares the segment with the shown copy and sends the
// differences in one write. That copy, its valid flag, its mode and the last cursor place are the
// renderer's memory of the terminal, so video_invalidate must follow other output that disturbs
// it.
VideoState video{};

namespace {

// What the terminal shows, cell by cell, as of the last render; 0 = a blank in
// the terminal's default colours (what a cleared terminal holds).
uint16_t shown[VIDEO_SHOWN_ROWS * VIDEO_COLS];
int shown_valid = 0;
// Mode of the last render: the same cell value looks different in mono and colour, so shown cannot
// be compared across modes.
int shown_mono = 0;
int placed_row = -1, placed_col = -1;   // where the last render left the terminal's cursor

// Unicode of code page 437.
const uint16_t cp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640,
    0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193,
    0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// PC colour numbers (blue = 1, red = 4) to terminal colour numbers (red = 1, blue = 4).
const int pc_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Terminal positions count from 1: row 0, column 0 gives ESC[1;1H.
void put_cup(std::string& out, int row, int col) {
    char b[16];
    std::snprintf(b, sizeof b, "\x1b[%d;%dH", row + 1, col + 1);
    out += b;
}

// A monochrome attribute that shows nothing (black on black).
bool mono_hidden(uint8_t attr) { return (attr & 0x77) == 0; }

}  // namespace

uint16_t* video_segment(uint16_t segment) {
    if (segment == VIDEO_SEG_MONO) return video.mono;
    if (segment == VIDEO_SEG_COLOUR) return video.colour;
    return nullptr;
}

uint16_t* video_active() { return video.active_mono ? video.mono : video.colour; }

void video_set_active_mono(int mono) {
    // Both sides are reduced to true or false, so going from 1 to another non-zero value forces no
    // full redraw.
    if ((mono != 0) != (video.active_mono != 0)) video_invalidate();
    video.active_mono = mono != 0;
}

void video_invalidate() {
    shown_valid = 0;
    // No clamped cursor position equals -1, so the next render places the cursor again.
    placed_row = placed_col = -1;
}

// The bytes carry no terminating NUL, so callers need the returned length. Character 0x80 is
// U+00C7 and gives C3 87; 0xDB is U+2588 and gives E2 96 88.
int video_cp437_utf8(uint8_t ch, char out[4]) {
    unsigned u = cp437[ch];
    if (u < 0x80) {
        out[0] = static_cast<char>(u);
        return 1;
    }
    if (u < 0x800) {
        out[0] = static_cast<char>(0xC0 | (u >> 6));
        out[1] = static_cast<char>(0x80 | (u & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (u >> 12));
    out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (u & 0x3F));
    return 3;
}

// Each sequence begins with a reset, so its effect depends on attr and mono alone and not on the
// attribute in force before.
void video_attr_sgr(uint8_t attr, int mono, char* out, size_t cap) {
    if (mono) {
        std::string s = "\x1b[0";
        if (!mono_hidden(attr)) {
            if (attr & 0x08) s += ";1";
            // The mask ignores the bold and blink bits: 0xF0 is still reverse and gives
            // ESC[0;7;5m, while 0x09 gives ESC[0;1;4m.
            if ((attr & 0x77) == 0x70) s += ";7";
            else if ((attr & 0x07) == 0x01) s += ";4";
            if (attr & 0x80) s += ";5";
        }
        s += "m";
        std::snprintf(out, cap, "%s", s.c_str());
        return;
    }
    int fg = pc_to_ansi[attr & 7], bg = pc_to_ansi[(attr >> 4) & 7];
    // Bit 3 selects the bright foreground range: 0x1F, bright white on blue, gives ESC[0;97;44m.
    std::snprintf(out, cap, "\x1b[0;%d;%d%sm", (attr & 0x08) ? 90 + fg : 30 + fg, 40 + bg,
                  (attr & 0x80) ? ";5" : "");
}

void video_render() {
    const uint16_t* seg = video_active();
    std::string out;
    if (!shown_valid || shown_mono != video.active_mono) {
        // The reset precedes the erase because many terminals erase with the current background
        // colour. The zeroed copy then matches the screen, and cells of 0 need no output.
        out += "\x1b[0m\x1b[H\x1b[2J";
        std::memset(shown, 0, sizeof shown);
        shown_valid = 1;
        shown_mono = video.active_mono;
        placed_row = placed_col = -1;
    }
    int term_row = -1, term_col = -1;   // the terminal's cursor while drawing; -1 unknown
    int cur_attr = -1;                  // attribute in force; -1 = the terminal's defaults
    bool drew = false;
    for (int r = 0; r < VIDEO_SHOWN_ROWS; ++r) {
        for (int c = 0; c < VIDEO_COLS; ++c) {
            int i = r * VIDEO_COLS + c;
            uint16_t v = seg[i];
            if (v == shown[i]) continue;
            // A run of changed cells needs one position sequence, as each character moves the
            // terminal's cursor on by one.
            if (term_row != r || term_col != c) put_cup(out, r, c);
            uint8_t ch = static_cast<uint8_t>(v & 0xFF), attr = static_cast<uint8_t>(v >> 8);
            // A cell of 0 is drawn in the terminal's defaults, the same blank that 0 stands for in
            // shown.
            int want = v == 0 ? -1 : attr;
            if (shown_mono && v != 0 && mono_hidden(attr)) ch = ' ';
            if (want != cur_attr) {
                if (want < 0) {
                    out += "\x1b[0m";
                } else {
                    char sgr[32];
                    video_attr_sgr(attr, shown_mono, sgr, sizeof sgr);
                    out += sgr;
                }
                cur_attr = want;
            }
            char u[4];
            out.append(u, static_cast<size_t>(video_cp437_utf8(ch, u)));
            // Stores the cell itself, not the blank put in place of a hidden character, or that
            // cell would be sent again at every render.
            shown[i] = v;
            term_row = r;
            term_col = c + 1;
            if (term_col == VIDEO_COLS) term_row = -1;   // wrap pending: position unknown
            drew = true;
        }
    }
    // Keeps the last cell's colours from running into later output.
    if (cur_attr != -1) out += "\x1b[0m";
    int cr = video.cursor_row, cc = video.cursor_col;
    // The cursor may lie outside the shown area: row 24 is placed on row 23.
    if (cr < 0) cr = 0;
    if (cr >= VIDEO_SHOWN_ROWS) cr = VIDEO_SHOWN_ROWS - 1;
    if (cc < 0) cc = 0;
    if (cc >= VIDEO_COLS) cc = VIDEO_COLS - 1;
    // Drawing moves the terminal's cursor, so it must be put back even when the BIOS cursor has
    // not moved.
    if (drew || cr != placed_row || cc != placed_col) {
        put_cup(out, cr, cc);
        placed_row = cr;
        placed_col = cc;
    }
    if (!out.empty()) {
        pl_console_write(out.data(), out.size());
        pl_console_flush();
    }
}
