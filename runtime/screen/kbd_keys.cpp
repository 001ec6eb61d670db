// Raw keys and the mapping of the station's key sequences to key codes.
#include "runtime/frame/config.h"
#include "runtime/platform/platform.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/screen.h"

#include <cstring>

const KeyMapEntry kbd_key_table[KBD_KEYS] = {
    {KEY_UP, 300},   {KEY_DOWN, 325}, {KEY_LEFT, 350}, {KEY_RIGHT, 375}, {KEY_F1, 400},
    {KEY_F2, 425},   {KEY_F3, 450},   {KEY_F4, 475},   {KEY_F5, 500},    {KEY_F6, 525},
    {KEY_F7, 550},   {KEY_F8, 575},   {KEY_F9, 600},   {KEY_BACKSPACE, 650},
    {KEY_DELETE, 625}, {KEY_ESC, 675},
};

KeyboardState kbd_state{};
int kbd_calc_active = 0;

namespace {

constexpr int SEQ_MAX = 24;   // a sequence field holds at most 24 bytes and its NUL
constexpr int ESC = 27;

const uint8_t* seq_of(const KeyMapEntry& e) { return cfg_station + e.offset; }

// Length of an entry's sequence; a PC extended key starts with a 0 byte.
int seq_len(const uint8_t* s) {
    int start = s[0] == 0 ? 1 : 0;
    if (start && s[1] == 0) return 0;
    int n = start;
    while (n < SEQ_MAX && s[n]) ++n;
    return n;
}

// The entry whose sequence is exactly seq[0..len-1] (first byte by its low 7
// bits), or 0.
int exact_match(int len) {
    const uint8_t* b = kbd_state.seq;
    for (const KeyMapEntry& e : kbd_key_table) {
        const uint8_t* s = seq_of(e);
        if (seq_len(s) != len || ((s[0] ^ b[0]) & 0x7F) != 0) continue;
        if (len <= 1 || std::memcmp(s + 1, b + 1, static_cast<size_t>(len - 1)) == 0) return e.code;
    }
    return 0;
}

// 1 when some entry's sequence begins with seq[0..len-1].
int prefix_match(int len) {
    const uint8_t* b = kbd_state.seq;
    for (const KeyMapEntry& e : kbd_key_table) {
        const uint8_t* s = seq_of(e);
        if (seq_len(s) < len || ((s[0] ^ b[0]) & 0x7F) != 0) continue;
        if (std::memcmp(s + 1, b + 1, static_cast<size_t>(len - 1)) == 0) return 1;
    }
    return 0;
}

// The next byte of a sequence, or -1 when none follows in time.
int next_byte() {
    if (scr_state.held_key) {
        int c = scr_state.held_key == 0xFF ? 0 : scr_state.held_key;
        scr_state.held_key = 0;
        return c;
    }
    return pl_console_get_timeout(KBD_SEQ_TIMEOUT_MS);
}

void start_replay(int from) {
    kbd_state.replay = 1;
    kbd_state.replay_pos = from;
}

// 1 when the len bytes of an Esc sequence are complete: a control sequence
// (Esc [) ends with its final byte (0x40 to 0x7E; the Linux console's F1 to
// F5 are Esc [ [ and a letter), Esc O takes one byte more, Esc and any other
// byte (Alt and a key) is whole.
int esc_sequence_done(const uint8_t* s, int len) {
    if (len < 2) return 0;
    if (s[1] == '[') {
        if (len == 2 || (len == 3 && s[2] == '[')) return 0;
        return s[len - 1] >= 0x40 && s[len - 1] <= 0x7E;
    }
    if (s[1] == 'O') return len >= 3;
    return 1;
}

// A key the station's table does not know (Home, PgUp, F10, Shift-Tab...):
// the rest of its sequence is read and dropped, so that none of its bytes
// reaches a field, and the bell rings.
int drop_sequence(int len) {
    while (len < SEQ_MAX && !esc_sequence_done(kbd_state.seq, len)) {
        const int b = next_byte();
        if (b < 0) break;
        kbd_state.seq[len++] = static_cast<uint8_t>(b);
    }
    std::memset(kbd_state.seq, 0, sizeof kbd_state.seq);
    kbd_state.replay = 0;
    scr_bell();
    return KEY_DROPPED;
}

}  // namespace

int kbd_get_key(int mode) {
    if (scr_video_active()) scr_bios_cursor(scr_state.cur_row, scr_state.cur_col);
    scr_flush();
    if (mode < 0) {
        if (scr_state.held_key) return scr_state.held_key == 0xFF ? 0 : scr_state.held_key;
        if (!pl_console_status()) return 0;
        int c = pl_console_get() & 0xFF;
        scr_state.held_key = c == 0 ? 0xFF : c;
        return c;
    }
    int c;
    if (scr_state.held_key) {
        c = scr_state.held_key == 0xFF ? 0 : scr_state.held_key;
        scr_state.held_key = 0;
    } else {
        c = pl_console_get() & 0xFF;
    }
    if (mode > 0) {
        if (cfg_station_set_up) {
            scr_put_char(c);
            scr_flush();
        } else {
            pl_console_put(c);
            pl_console_flush();
        }
    }
    return c;
}

int kbd_map_key(int first) {
    std::memset(kbd_state.seq, 0, sizeof kbd_state.seq);
    kbd_state.replay = 0;
    kbd_state.seq[0] = static_cast<uint8_t>(first);
    int i = 0;
    for (;;) {
        int b = next_byte();
        if (b < 0) {
            // Nothing more came: the bytes so far are the whole sequence.
            if (int code = exact_match(i + 1)) {
                std::memset(kbd_state.seq, 0, sizeof kbd_state.seq);
                return code;
            }
            if (first == ESC) return drop_sequence(i + 1);
            start_replay(1);
            return first;
        }
        ++i;
        kbd_state.seq[i] = static_cast<uint8_t>(b);
        if (i > SEQ_MAX || !prefix_match(i + 1)) {
            // No sequence goes on like this. When the bytes before this one are
            // a key's whole sequence (Esc typed just before another key), that
            // key is meant and the rest is delivered after it; otherwise every
            // byte after the first is delivered as typed.
            if (int code = exact_match(i)) {
                start_replay(i);
                return code;
            }
            if (first == ESC) return drop_sequence(i + 1);
            start_replay(1);
            return first;
        }
        if (int code = exact_match(i + 1)) {
            std::memset(kbd_state.seq, 0, sizeof kbd_state.seq);
            return code;
        }
    }
}

int kbd_replay_next(int* key) {
    while (kbd_state.replay) {
        int pos = kbd_state.replay_pos;
        int b = pos < static_cast<int>(sizeof kbd_state.seq) ? kbd_state.seq[pos] : 0;
        if (b == 0) {
            kbd_state.replay = 0;
            std::memset(kbd_state.seq, 0, sizeof kbd_state.seq);
            return 0;
        }
        kbd_state.replay_pos = pos + 1;
        // A replayed byte is a key of its own only when it is a whole one-byte sequence.
        for (const KeyMapEntry& e : kbd_key_table) {
            const uint8_t* s = seq_of(e);
            if (seq_len(s) == 1 && ((s[0] ^ b) & 0x7F) == 0) {
                *key = e.code;
                return 1;
            }
        }
        *key = b;
        return 1;
    }
    return 0;
}
