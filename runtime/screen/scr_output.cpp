// Character output: the terminal path (escape strings of the station record,
// buffered), the screen path (cells into video memory) and the shadow copy of
// the current window.
#include "runtime/frame/config.h"
#include "runtime/platform/platform.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/screen_hooks.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"

#include <cstring>
#include <string>
#include <vector>

// Turns characters into output on one of two paths, chosen by scr_video_active: cells in video
// memory for a video station, bytes collected in scr_state.term_buf for a terminal. Formatted
// printing, line clearing and redraws go through scr_put_char, which also copies the character
// into the current window's shadow while scr_state.recording is above 0. scr_goto takes positions
// relative to the window in win_current and moves that window's cursor together with the real one.
// Characters can stay buffered until scr_flush, so the printing functions end with it.
extern uint16_t scr_full_shadow[SCR_ROWS * SCR_COLS];

namespace {

// Sends the terminal buffer.
void term_flush() {
    if (scr_state.term_count > 0) {
        pl_console_write(scr_state.term_buf, static_cast<size_t>(scr_state.term_count));
        scr_state.term_count = 0;
    }
}

// Sends a station string (NUL-terminated within its 25 bytes) unrecorded.
void send_station_string(int offset) {
    const uint8_t* s = cfg_station + offset;
    for (int i = 0; i < 25 && s[i]; ++i) scr_put_char(s[i]);
}

// Moves the tracked cursor and stores the cell. A character in column 79 leaves cur_col at 80 and
// the wrap waits for the next printable character, so a full row 23 does not scroll until more
// text follows. A line feed also returns to column 0.
void screen_path(int ch) {
    ScreenState& s = scr_state;
    switch (ch) {
    case 7: scr_bios_beep(); return;
    case 8: if (s.cur_col > 0) --s.cur_col; return;
    case 10: s.cur_col = 0; ++s.cur_row; break;
    case 13: s.cur_col = 0; return;
    default:
        if (ch < 32) return;
        if (s.cur_col > SCR_COLS - 1) {
            s.cur_col = 0;
            ++s.cur_row;
        }
        break;
    }
    if (s.cur_row > SCR_ROWS - 1) {
        scr_bios_scroll(s.attr_word);
        s.cur_row = SCR_ROWS - 1;
        scr_bios_cursor(s.cur_row, s.cur_col);
    }
    if (ch >= 32) {
        s.writer(s.cur_row, s.cur_col, static_cast<uint16_t>(s.attr_word | ch));
        ++s.cur_col;
    }
}

// Follows the output with the window's own cursor and stores the character in the high byte and
// the attribute set in the low byte, the reverse of a video cell: 'A' under ATTR_FRAME becomes
// 0x4104. On the last row the cursor stays put and the shadow is not scrolled.
void record(int ch) {
    WindowRecord& w = win_table[win_current];
    if (!w.shadow) {
        // Only the full screen can be without a shadow buffer.
        w.last_row = SCR_ROWS - 1;
        w.last_col = SCR_COLS - 1;
        w.shadow_size = sizeof scr_full_shadow;
        w.shadow = scr_full_shadow;
        std::memset(scr_full_shadow, 0, sizeof scr_full_shadow);
    }
    switch (ch) {
    case 8: if (w.cur_col > 0) --w.cur_col; return;
    case 10:
        w.cur_col = 0;
        if (w.cur_row < w.last_row) ++w.cur_row;
        return;
    case 13: w.cur_col = 0; return;
    default: break;
    }
    if (ch < 32) return;
    if (w.cur_col > w.last_col) {
        w.cur_col = 0;
        if (w.cur_row < w.last_row) ++w.cur_row;
    }
    // shadow_size counts bytes, two to a cell, so the full screen's 3840 bytes give 1920 cells.
    // Row 2, column 5 of an 80-column window is cell 165; a position past the buffer is not
    // stored, although the cursor still advances.
    int cells = w.shadow_size / 2;
    int i = (w.last_col + 1) * w.cur_row + w.cur_col;
    if (w.cur_row >= 0 && w.cur_col >= 0 && i < cells)
        w.shadow[i] = static_cast<uint16_t>((ch << 8) | (scr_state.attr_set & 0x3F));
    ++w.cur_col;
}

void put_sink(int ch, void*) { scr_put_char(ch); }

// ---- filtering of formatted arguments ---------------------------------------

// Length of a well-formed UTF-8 sequence at s, 0 when there is none.
int utf8_len(const unsigned char* s) {
    int n = s[0] >= 0xC2 && s[0] <= 0xDF ? 2 : s[0] >= 0xE0 && s[0] <= 0xEF ? 3
          : s[0] >= 0xF0 && s[0] <= 0xF4 ? 4 : 0;
    for (int i = 1; i < n; ++i)
        if ((s[i] & 0xC0) != 0x80) return 0;
    return n;
}

// A text with its control characters shown as '?': C0 controls and DEL always;
// towards a terminal also the C1 controls, raw or UTF-8 encoded.
bool text_is_safe(const unsigned char* s, bool term) {
    for (; *s; ++s) {
        if (*s < 0x20 || *s == 0x7F) return false;
        if (term && *s >= 0x80) return false;   // checked in full by filter_text
    }
    return true;
}

// Replaces byte for byte, so the result is as long as the input and field widths keep their
// effect. The pair 0xC2 0x9B, an encoded C1 control, becomes two question marks, a lone 0x9B
// becomes one, and 0xC3 0xA9 passes whole.
std::string filter_text(const unsigned char* s, bool term) {
    std::string out;
    for (size_t i = 0; s[i]; ++i) {
        unsigned char b = s[i];
        if (b < 0x20 || b == 0x7F) {
            out += '?';
        } else if (b < 0x80 || !term) {
            out += static_cast<char>(b);
        } else if (int n = utf8_len(s + i); n > 0) {
            if (b == 0xC2 && s[i + 1] < 0xA0) out += "??";
            else out.append(reinterpret_cast<const char*>(s + i), static_cast<size_t>(n));
            i += static_cast<size_t>(n - 1);
        } else {
            out += b < 0xA0 ? '?' : static_cast<char>(b);
        }
    }
    return out;
}

int filter_char(int64_t v, bool term) {
    int b = static_cast<int>(v & 0xFF);
    if (b < 0x20 || b == 0x7F || (term && b >= 0x80 && b < 0xA0)) return '?';
    return b;
}

// Marks the arguments that the format takes as %c, reading the format the
// way the formatter does.
void find_char_args(const char* f, int nargs, std::vector<char>& is_char) {
    // k is the argument index. A '*' for width or precision uses up an argument of its own, so in
    // "%*c" the character is argument 1, not 0.
    int k = 0;
    while (*f && k < nargs) {
        if (*f++ != '%') continue;
        if (*f == '-') ++f;
        if (*f == '0') ++f;
        if (*f == '*') {
            ++k;
            ++f;
        } else {
            while (*f >= '0' && *f <= '9') ++f;
        }
        if (*f == '.') {
            ++f;
            if (*f == '*') {
                ++k;
                ++f;
            } else {
                while (*f >= '0' && *f <= '9') ++f;
            }
        }
        if (*f == 'l') ++f;
        char conv = *f;
        // The end of the format has to be caught here, because strchr would find the NUL as a
        // match in its list.
        if (!conv) break;
        ++f;
        if (!std::strchr("duoxefgscrR", conv)) continue;   // prints itself, takes no argument
        if (conv == 'c' && k < nargs) is_char[static_cast<size_t>(k)] = 1;
        ++k;
    }
}

}  // namespace

void scr_put_char(int ch) {
    ch &= 0xFF;
    if (!scr_state.initialised) scr_init_state();
    if (scr_state.term_count >= SCR_TERM_BUF) term_flush();
    if (scr_video_active()) screen_path(ch);
    else scr_state.term_buf[scr_state.term_count++] = static_cast<char>(ch);
    if (scr_state.recording > 0) record(ch);
}

void scr_flush() {
    term_flush();
    if (scr_video_active()) video_render();
    pl_console_flush();
}

// Encoding 1 sends the value as one raw byte, 3 as three decimal digits and anything else as two:
// 7 goes out as byte 7, "007" or "07".
void scr_send_coord(int v) {
    switch (cfg_station[ST_ENCODING]) {
    case 1: scr_put_char(v); break;
    case 3:
        scr_put_char(v / 100 % 10 + '0');
        scr_put_char(v / 10 % 10 + '0');
        scr_put_char(v % 10 + '0');
        break;
    default:
        scr_put_char(v / 10 + '0');
        scr_put_char(v % 10 + '0');
        break;
    }
}

void scr_goto(int row, int col) {
    if (!scr_state.initialised) scr_init_state();
    WindowRecord& w = win_table[win_current];
    // Positions come from definition files too: keep them inside the window.
    int last_row = win_current > 0 ? w.last_row : SCR_ROWS - 1;
    int last_col = win_current > 0 ? w.last_col : SCR_COLS - 1;
    row = row < 0 ? 0 : row > last_row ? last_row : row;
    col = col < 0 ? 0 : col > last_col ? last_col : col;
    w.cur_row = static_cast<int16_t>(row);
    w.cur_col = static_cast<int16_t>(col);
    // The window record keeps the relative position while the real cursor gets the window's origin
    // added: row 5, column 10 in a window at top 3, left 20 lands on 8, 30.
    if (win_current > 0) {
        row += w.top;
        col += w.left;
    }
    // The station strings pass through scr_put_char, so recording is lowered around them to keep
    // escape bytes out of the shadow. It is a count and not a flag: a caller that already switched
    // it off finds it still off afterwards.
    --scr_state.recording;
    if (scr_video_active()) {
        scr_state.cur_row = static_cast<int16_t>(row);
        scr_state.cur_col = static_cast<int16_t>(col);
        scr_bios_cursor(row, col);
    } else {
        int r = row + cfg_station[ST_ROW_OFFSET], c = col + cfg_station[ST_COL_OFFSET];
        bool row_first = cfg_station[ST_ROW_FIRST] == 'Y';
        send_station_string(ST_CUR_PREFIX);
        scr_send_coord(row_first ? r : c);
        send_station_string(ST_CUR_MIDDLE);
        scr_send_coord(row_first ? c : r);
        send_station_string(ST_CUR_SUFFIX);
    }
    ++scr_state.recording;
}

// A video cell has room for one attribute byte, so the highest bit wins: set 6 picks
// attr_bytes[3], set 0 ends at attr_bytes[0]. A terminal gets the reverse or normal string first,
// then the string of each further bit.
void scr_set_attr(int set) {
    set &= 0x3F;
    scr_state.attr_set = set;
    if (scr_video_active()) {
        int b = 5;
        while (b >= 0 && !(set & (1 << b))) --b;
        scr_state.attr_word = static_cast<uint16_t>(scr_state.attr_bytes[b + 1] << 8);
        return;
    }
    --scr_state.recording;
    send_station_string((set & 1) ? ST_REVERSE : ST_NORMAL);
    for (int b = 1; b <= 5; ++b)
        if (set & (1 << b)) send_station_string(ST_ATTR1 + 25 * (b - 1));
    term_flush();
    ++scr_state.recording;
}

void scr_use_attr(int set) {
    if ((set & 0x3F) != scr_state.attr_set) scr_set_attr(set);
}

int scr_vprint_at(int row, int col, int attr, const char* format, const FmtArg* args, int nargs) {
    scr_goto(row, col);
    scr_use_attr(attr);
    bool term = !scr_video_active();
    std::vector<FmtArg> safe(args, args + (nargs > 0 ? nargs : 0));
    // texts is sized once before the loop because the arguments keep pointers from c_str(), which
    // must stay valid until text_vformat has run. The caller's own argument array is left
    // unchanged.
    std::vector<std::string> texts(safe.size());
    std::vector<char> is_char(safe.size(), 0);
    find_char_args(format, nargs, is_char);
    for (size_t i = 0; i < safe.size(); ++i) {
        FmtArg& a = safe[i];
        if (a.kind == FmtArg::Str && a.s &&
            !text_is_safe(reinterpret_cast<const unsigned char*>(a.s), term)) {
            texts[i] = filter_text(reinterpret_cast<const unsigned char*>(a.s), term);
            a.s = texts[i].c_str();
        } else if (a.kind == FmtArg::Int && is_char[i]) {
            a.i = filter_char(a.i, term);
        }
    }
    text_vformat(put_sink, nullptr, format, safe.data(), static_cast<int>(safe.size()));
    scr_flush();
    return 0;
}

void scr_console_sink(int ch, void*) {
    if (ch == '\n') scr_put_char('\r');
    scr_put_char(ch);
}

int scr_vprintf(const char* format, const FmtArg* args, int nargs) {
    int n = text_vformat(scr_console_sink, nullptr, format, args, nargs);
    scr_flush();
    return n;
}

int scr_clear_line(int row) {
    int n = win_current > 0 ? win_table[win_current].last_col : row == SCR_ROWS - 1 ? SCR_COLS - 1 : SCR_COLS;
    scr_goto(row, 0);
    scr_use_attr(0);
    for (int i = 0; i < n; ++i) scr_put_char(' ');
    scr_flush();
    return row;
}

// Replays the shadow's characters through scr_put_char in the given attribute set, so while
// recording is on the shadow takes over that set too. Cells below 0x2000 hold no printable
// character and come out as blanks. Returns -1 when the window has no shadow.
int scr_redraw_rect(int top, int left, int bottom, int right, int set) {
    if (!scr_state.initialised) scr_init_state();
    const WindowRecord& w = win_table[win_current];
    if (!w.shadow) return -1;
    if (top < 0) top = 0;
    if (left < 0) left = 0;
    if (bottom > w.last_row) bottom = w.last_row;
    if (right > w.last_col) right = w.last_col;
    for (int r = top; r <= bottom; ++r) {
        scr_goto(r, left);
        scr_use_attr(set);
        for (int c = left; c <= right; ++c) {
            uint16_t v = w.shadow[(w.last_col + 1) * r + c];
            scr_put_char(v > 0x1FFF ? v >> 8 : ' ');
        }
    }
    scr_flush();
    return 0;
}

void scr_bell() {
    scr_put_char(7);
    scr_flush();
}

void scr_cursor_to(int row, int col) {
    // With win_current at 0, scr_goto adds no window origin and moves the cursor of record 0,
    // leaving an open window's own cursor position as it was.
    int saved = win_current;
    win_current = 0;
    scr_goto(row, col);
    win_current = saved;
    scr_flush();
}

void scr_fatal_line(const char* line) {
    win_current = 0;   // the process ends: pop-up windows are not given back
    scr_clear_line(SCR_ROWS - 1);
    const bool bell = line[0] == '\a';
    // The bell is put into the format because a control character in an argument would be shown as
    // '?'. The limit of 79 characters keeps the last column of the bottom row free.
    scr_print_at(SCR_ROWS - 1, 0, ATTR_REVERSE, bell ? "\a%.79s" : "%.79s", bell ? line + 1 : line);
    scr_set_attr(ATTR_NORMAL);
}
