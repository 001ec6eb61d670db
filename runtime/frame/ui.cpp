// The hooks through which the frame and the data layer reach the screen and
// report layers, and the plain form of a message where there is no screen.
#include "runtime/frame/ui.h"

#include <cstdio>
#include <cstring>

#include "runtime/data/slots.h"
#include "runtime/frame/numtext.h"
#include "runtime/platform/platform.h"

int msg_up = 0;
UiHooks ui_hooks;

void ui_install(const UiHooks& hooks) { ui_hooks = hooks; }

int msg_show(int where, int code, const char* text) {
    if (code == 0) return code;
    if (ui_hooks.show_message) return ui_hooks.show_message(where, code, text);
    // Without a screen every message is written: lines on standard error do
    // not hide one another.
    char line[400];
    msg_plain_line(where, code, text, line, sizeof line);
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
    msg_up = 1;
    return code;
}

void msg_format_text(char* out, int cap, const char* stored, const char* text) {
    if (cap <= 0) return;
    if (!text) text = "";
    int n = 0;
    bool substituted = false;
    for (const char* p = stored; *p && n < cap - 1; ++p) {
        if (!substituted && p[0] == '%' && p[1] == 's') {
            for (const char* t = text; *t && n < cap - 1; ++t) out[n++] = *t;
            substituted = true;
            ++p;
            continue;
        }
        out[n++] = *p;
    }
    out[n] = 0;
}

void msg_file_name(char* out, int cap) {
    const char* dir = pl_getenv("KFILES");
    text_sprintf(out, static_cast<size_t>(cap), "%sUTMESSAG.DAT", dir ? dir : "");
}

int msg_open_record(int code, uint8_t* rec, int* slot) {
    char name[160];
    msg_file_name(name, sizeof name);
    *slot = -1;
    int s = -1;
    if (db_open(name, 0, &s) != 0) return -1;
    // The header is read directly: the header routine would show a message.
    uint8_t raw[16];
    if (db_read(raw, 0, 16, s) == 0) {
        const int32_t highest = static_cast<int32_t>(be_get32(raw + 12));
        if (code >= 1 && code <= highest && db_read(rec, code, MSG_RECORD_SIZE, s) == 0) {
            *slot = s;
            return 0;
        }
    }
    db_close(s);
    return -1;
}

void msg_plain_line(int where, int code, const char* text, char* out, int cap) {
    if (!text) text = "";
    uint8_t rec[MSG_RECORD_SIZE];
    int slot = -1;
    if (msg_open_record(code, rec, &slot) != 0) {
        text_sprintf(out, static_cast<size_t>(cap), "message %d/%d: %s", where, code, text);
        return;
    }
    // The lines of a window message read as one sentence; a text without %s
    // is preceded by the caller's text (on row 23 it would not be shown).
    char body[300] = "";
    {
        char first[MSG_TEXT_SIZE];
        std::memcpy(first, rec + MSG_TEXT, MSG_TEXT_SIZE - 1);
        first[MSG_TEXT_SIZE - 1] = 0;
        if (text[0] && !std::strstr(first, "%s")) text_sprintf(body, "%s:", text);
    }
    int count = rec[MSG_LINES] ? rec[MSG_LINES] : 1;
    for (int line = 0; line < count; ++line) {
        char stored[MSG_TEXT_SIZE];
        std::memcpy(stored, rec + MSG_TEXT, MSG_TEXT_SIZE - 1);
        stored[MSG_TEXT_SIZE - 1] = 0;
        char part[MSG_TEXT_SIZE + 160];
        msg_format_text(part, sizeof part, stored, text);
        const size_t used = std::strlen(body);
        text_sprintf(body + used, sizeof body - used, "%s%s", used ? " " : "", part);
        const uint32_t next = be_get32(rec + MSG_NEXT);
        if (next == 0 || next > 0x7FFFFFFF || line + 1 >= count ||
            db_read(rec, static_cast<int32_t>(next), MSG_RECORD_SIZE, slot) != 0)
            break;
    }
    db_close(slot);
    text_sprintf(out, static_cast<size_t>(cap), "%s (message %d/%d)", body, where, code);
}
