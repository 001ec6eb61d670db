// Numbered messages: row 23, message windows, the built-in lines shown when the
// message file cannot be read, the shared text window, the "are you sure"
// question and the wait for Enter.
#include "runtime/screen/msg.h"

#include <cstring>

#include "runtime/data/slots.h"
#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dispatch.h"
#include "runtime/frame/heap.h"
#include "runtime/frame/numtext.h"
#include "runtime/platform/platform.h"
#include "runtime/screen/help.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/window.h"

namespace {

// Takes a message number to the operator: the record comes from a small cache or the message file,
// and is then shown on the console, in a window or on row 23, depending on the station's state,
// the record's kind and whether a window is open. The shared flag msg_up stays set after a
// message, and msg_show_screen drops further ones until msg_wait_enter clears it. Severity 'F' is
// the exception: it replaces what is showing and then ends the program. When the record cannot be
// read, built-in lines take its place.
constexpr int MSG_WHERE_ALLOC = 26;

// The message numbers kept in memory for the whole process.
const int cache_numbers[MSG_CACHE_SIZE] = {62};

struct CacheEntry {
    int32_t number;                  // 0 = empty entry
    uint8_t record[MSG_RECORD_SIZE];
};
CacheEntry cache[MSG_CACHE_SIZE];
// Set after the one attempt to load, even if nothing could be read; numbers that are not cached
// are then looked up in the file.
int cache_loaded = 0;

// The first line also serves alone as the row-23 or console text. The count of 7 is built into
// msg_show_missing, whose total of 9 adds the two footer lines.
const char* const builtin_lines[7] = {
    "Unable To Display Error Description",
    "Error messages will not display if the UTMESSAG.DAT file is",
    "not available (file is missing or located in the wrong",
    "directory) or if it cannot be opened because the number of",
    "files that may be opened at one time is at the limit. In the",
    "latter case only, error messages may be printed in Utilities",
    "Program 5, Specify File Sizes.",
};

// The stored text of a record, always NUL-terminated.
void record_text(const uint8_t* rec, char out[MSG_TEXT_SIZE]) {
    std::memcpy(out, rec + MSG_TEXT, MSG_TEXT_SIZE - 1);
    out[MSG_TEXT_SIZE - 1] = 0;
}

// A severity byte that is not a printable letter is shown as a blank, so that
// the line is never cut short by it.
int severity_char(int sev) { return (sev > 32 && sev < 127) ? sev : ' '; }

// Discards keys typed ahead, so that a key meant for the work before the
// message does not close its window unseen.
void discard_typed_keys() {
    // kbd_get_key(-1) tests for a waiting key and kbd_get_key(0) takes it. The limit of 256 ends
    // the loop even if a held key keeps repeating.
    for (int i = 0; i < 256 && kbd_get_key(-1) != 0; ++i) kbd_get_key(0);
}

// Module ABCD, program 5, version 1.2, call site 44, message 62 and severity R give "ABCD05:
// 1.2:44/62R-", followed by the text padded or cut to 58 columns.
void row23_line(int where, int code, int sev, const char* stored, char* line, int cap) {
    text_sprintf(line, static_cast<size_t>(cap), "%s%02d:%5s:%d/%d%c-%-58.58s", prog_ctx.module,
                 static_cast<int>(prog_ctx.program), prog_ctx.version, where, code,
                 severity_char(sev), stored);
}

// The message showing was put on row 23 (not in a window the operator has
// already closed with a key).
bool on_row23 = false;

void show_row23(const char* line) {
    // Remembered for msg_read_row23, which waits for Enter only when the message is still to be
    // read on this row.
    on_row23 = true;
    scr_set_attr(ATTR_MESSAGE);
    scr_clear_line(23);
    scr_print_at(23, 0, ATTR_MESSAGE, "\a%s", line);
    scr_set_attr(ATTR_NORMAL);
}

// Before the station is set up there is no screen: the line goes to the
// console and one key is awaited.
void show_console(const char* line) {
    // Callers pass lines of at most 127 characters; with the 31 characters added here that makes
    // 158, within the buffer.
    char out[200];
    int n = text_sprintf(out, "\n\a%s\nPress Press RTN To Continue:", line);
    pl_console_write(out, static_cast<size_t>(n));
    pl_console_flush();
    kbd_get_key(0);
}

// Fills the last two lines of a message window, each in a buffer of MSG_LINE_WIDTH bytes. The
// second must go on beginning with "Message", because msg_window recognises a footer by that word.
void footer_lines(char* divider, char* number, int where, int code, int sev) {
    char rule[61];
    std::memset(rule, cfg_station[ST_LINES + 1], 60);
    rule[60] = 0;
    text_sprintf(divider, MSG_LINE_WIDTH, "%-60.60s", rule);
    char tmp[120];
    text_sprintf(tmp, "Message Number:%3d/%3d%c:   Program:%s%02d:    Version:%s:", where, code,
                 severity_char(sev), prog_ctx.module, static_cast<int>(prog_ctx.program),
                 prog_ctx.version);
    text_sprintf(number, MSG_LINE_WIDTH, "%-60.60s", tmp);
}

}  // namespace

// The menu's screen would replace a row-23 message before it was read.
void msg_read_row23() {
    // A window or console message has already waited for a key, so neither needs a second wait
    // here.
    if (msg_up && on_row23 && cfg_station_set_up) msg_wait_enter();
}

namespace {

// Before the cache is loaded nothing is found and the message comes from the file. Empty entries
// are skipped by their number 0.
int cache_find(int code) {
    if (!cache_loaded) return -1;
    for (int i = 0; i < MSG_CACHE_SIZE; ++i)
        if (cache[i].number != 0 && cache[i].number == code) return i;
    return -1;
}

}  // namespace

int msg_load_cache() {
    if (cache_loaded) return 0;
    std::memset(cache, 0, sizeof cache);
    char name[160];
    msg_file_name(name, sizeof name);
    int slot = -1;
    int rc = db_open(name, 0, &slot);
    // Read quietly: whatever cannot be read here is shown later by msg_show.
    int32_t highest = 0;
    uint8_t raw[16];
    // Bytes 12 to 15 of record 0 give the highest number that is tried. If the open or this read
    // fails, the limit stays 0 and the loop below skips every number, so it never reads through an
    // unopened slot.
    if (rc == 0 && db_read(raw, 0, 16, slot) == 0) highest = static_cast<int32_t>(be_get32(raw + 12));
    for (int i = 0; i < MSG_CACHE_SIZE; ++i) {
        int n = cache_numbers[i];
        if (n == 0 || n > highest) continue;
        // The number is filled in only after a complete read, so a failed record can never be
        // found by cache_find.
        if (db_read(cache[i].record, n, MSG_RECORD_SIZE, slot) == 0) cache[i].number = n;
        else std::memset(&cache[i], 0, sizeof cache[i]);
    }
    if (rc == 0) db_close(slot);
    cache_loaded = 1;
    return 0;
}

// Returns code whatever happens on the way, so a caller can show a problem and pass it on in one
// statement.
int msg_show_screen(int where, int code, const char* text) {
    if (code == 0) return code;
    int ci = cache_find(code);
    if (ci >= 0) {
        const uint8_t* c = cache[ci].record;
        if (msg_up && c[MSG_SEVERITY] != 'F') return code;
        // Only severity and text are copied. Kind, line count and next record stay zero, so a
        // cached message is a single line and gets a window only when another window is already
        // open.
        uint8_t rec[MSG_RECORD_SIZE] = {};
        rec[MSG_SEVERITY] = c[MSG_SEVERITY];
        std::memcpy(rec + MSG_TEXT, c + MSG_TEXT, MSG_TEXT_SIZE);
        msg_up = 0;
        msg_display(where, code, rec, -1, text);
        if (rec[MSG_SEVERITY] == 'F') msg_end_program();
        return code;
    }

    int slot = -1;
    uint8_t rec[MSG_RECORD_SIZE];
    const bool readable = msg_open_record(code, rec, &slot) == 0;
    if (!readable) {
        // A record that cannot be read has no known severity, so it never displaces a message that
        // is already up.
        if (!msg_up) msg_show_missing(where, code);
        return code;
    }
    if (msg_up && rec[MSG_SEVERITY] != 'F') {
        db_close(slot);
        return code;
    }
    msg_up = 0;
    msg_display(where, code, rec, slot, text);
    // The file stays open until msg_display has followed the chain of further records, and is
    // closed before msg_end_program so that the slot is released even if that call does not
    // return.
    db_close(slot);
    if (rec[MSG_SEVERITY] == 'F') msg_end_program();
    return code;
}

int msg_display(int where, int code, const uint8_t* record, int file_slot, const char* text) {
    char stored[MSG_TEXT_SIZE];
    record_text(record, stored);
    const int sev = record[MSG_SEVERITY];
    char line[128];
    row23_line(where, code, sev, stored, line, sizeof line);

    // Tested first, because the window and row 23 both need a screen.
    if (!cfg_station_set_up) {
        show_console(line);
        msg_up = 1;
        return 0;
    }

    // An open window forces the window form even for records of another kind. If memory or the
    // window cannot be had, control falls through to row 23, so the message still appears.
    if (record[MSG_KIND] == 'W' || win_current > 0) {
        // A line count of 0 is taken as 1. The largest count, 255, gives 257 lines with the
        // footer, which msg_window shows in pages.
        int count = record[MSG_LINES] ? record[MSG_LINES] : 1;
        int total = count + 2;
        char* buf = static_cast<char*>(mem_alloc(static_cast<uint16_t>(total * MSG_LINE_WIDTH)));
        if (buf) {
            std::memset(buf, 0, static_cast<size_t>(total * MSG_LINE_WIDTH));
            char tmp[MSG_LINE_WIDTH];
            msg_format_text(tmp, MSG_LINE_WIDTH, stored, text);
            text_sprintf(buf, MSG_LINE_WIDTH, "%-60.60s", tmp);
            int filled = 1;
            // Zero ends the chain. Values above 0x7FFFFFFF are refused because db_read takes a
            // signed record number, and a cached message, with slot -1, never enters the loop.
            uint32_t next = be_get32(record + MSG_NEXT);
            // The chain is followed only while it stays within the lines the
            // first record asked for, so a looping chain ends too.
            while (next != 0 && file_slot >= 0 && filled < count && next <= 0x7FFFFFFF) {
                uint8_t more[MSG_RECORD_SIZE];
                if (db_read(more, static_cast<int32_t>(next), MSG_RECORD_SIZE, file_slot) != 0) break;
                char part[MSG_TEXT_SIZE];
                record_text(more, part);
                msg_format_text(tmp, MSG_LINE_WIDTH, part, text);
                text_sprintf(buf + filled * MSG_LINE_WIDTH, MSG_LINE_WIDTH, "%-60.60s", tmp);
                ++filled;
                next = be_get32(more + MSG_NEXT);
            }
            for (int i = filled; i < count; ++i)
                text_sprintf(buf + i * MSG_LINE_WIDTH, MSG_LINE_WIDTH, "%-60.60s", "");
            footer_lines(buf + count * MSG_LINE_WIDTH, buf + (count + 1) * MSG_LINE_WIDTH, where,
                         code, sev);
            scr_bell();
            discard_typed_keys();
            int shown = msg_window(total, ATTR_MESSAGE, buf);
            mem_free(buf);
            if (shown == 0) {
                // The key that closed the window does not clear msg_up, so later messages stay
                // suppressed until msg_wait_enter runs.
                msg_up = 1;
                on_row23 = false;
                return 0;
            }
        }
    }

    show_row23(line);
    msg_up = 1;
    return 0;
}

// Stands in for msg_display when there is no record: severity is given as 'R', and nothing is read
// from the message file.
int msg_show_missing(int where, int code) {
    char line[128];
    row23_line(where, code, 'R', builtin_lines[0], line, sizeof line);
    if (!cfg_station_set_up) {
        show_console(line);
        msg_up = 1;
        return 0;
    }
    constexpr int total = 9;
    char* buf = static_cast<char*>(mem_alloc(total * MSG_LINE_WIDTH));
    if (!buf) {
        show_row23(line);
        return 0;
    }
    std::memset(buf, 0, total * MSG_LINE_WIDTH);
    for (int i = 0; i < 7; ++i)
        text_sprintf(buf + i * MSG_LINE_WIDTH, MSG_LINE_WIDTH, "%-60.60s", builtin_lines[i]);
    footer_lines(buf + 7 * MSG_LINE_WIDTH, buf + 8 * MSG_LINE_WIDTH, where, code, 'R');
    scr_bell();
    discard_typed_keys();
    int shown = msg_window(total, ATTR_MESSAGE, buf);
    mem_free(buf);
    if (shown != 0) {
        show_row23(line);
        return 0;
    }
    msg_up = 1;
    on_row23 = false;
    return 0;
}

// Shows |n| lines, each MSG_LINE_WIDTH bytes apart, and waits for a key. A negative n leaves out
// the F1 help, so F1 then closes the window like other keys. Returns -1 when the window cannot be
// opened, which the callers answer by using row 23.
int msg_window(int n, int attr, char* lines) {
    const int m = n < 0 ? -n : n;
    if (m == 0) return 0;
    // A recognised footer is kept out of the paging and drawn below every page.
    const bool footer = m >= 2 && std::strncmp(lines + (m - 1) * MSG_LINE_WIDTH, "Message", 7) == 0;
    const int text_lines = footer ? m - 2 : m;
    int page = text_lines;
    bool paging = false;
    if (m > 18) {
        page = footer ? 16 : 18;
        paging = true;
    }
    const int h = page + (footer ? 2 : 0);
    // The top row moves up by about half the height, so the window grows both ways from the
    // middle: 3 lines start at row 8, a full 18 at row 1.
    if (win_open(10 - (h + 1) / 2, 9, h + 2, 61, attr) != 0) return -1;
    if (n >= 0) scr_print_at(h + 2, 5, attr, "F1=Standard Keys");

    int first = 0;   // first text line of the page shown
    for (;;) {
        for (int r = 0; r < page; ++r) {
            int i = first + r;
            // Rows past the end are printed blank, otherwise the last page would keep lines of the
            // page before it.
            const char* t = i < text_lines ? lines + i * MSG_LINE_WIDTH : "";
            scr_print_at(r + 1, 1, attr, "%-60.60s", t);
        }
        if (footer) {
            scr_print_at(page + 1, 1, attr, "%-60.60s", lines + text_lines * MSG_LINE_WIDTH);
            scr_print_at(page + 2, 1, attr, "%-60.60s", lines + (text_lines + 1) * MSG_LINE_WIDTH);
        }
        if (paging) scr_print_at(h + 1, 1, attr, "Up/Dn Arrows to see more.");
        scr_print_at(h + 1, 34, attr, "Touch any key to continue:");

        bool done = false;
        // Leaving this loop without done redraws the page; continue only waits for another key,
        // with the page unchanged.
        for (;;) {
            char none[2] = {0, 0};
            int key = kbd_input(h + 1, 60, attr, 0, none);
            if (key == KEY_DOWN) {
                if (!paging) { done = true; break; }
                // On the last page Down is ignored rather than closing the window; when everything
                // fits on one page the arrows close it like other keys.
                if (first + page < text_lines) { first += page; break; }
                continue;
            }
            if (key == KEY_UP) {
                if (!paging) { done = true; break; }
                if (first > 0) { first = first >= page ? first - page : 0; break; }
                continue;
            }
            if (key == KEY_F1 && n >= 0) {
                help_show(0, 0, 'X', 0);
                continue;
            }
            done = true;
            break;
        }
        if (done) break;
    }
    win_close();
    return 0;
}

int msg_ask_sure() {
    for (;;) {
        scr_print_at(22, 60, ATTR_REVERSE, "ARE YOU SURE   (Y/N)");
        char answer[4] = {0};
        // Column 73 is the middle of the three blanks before "(Y/N)", 13 columns into the
        // question.
        int r = kbd_input(22, 73, ATTR_REVERSE | 0x40, -1, answer);
        if (r == KEY_F1) {
            help_show(0, 0, 'Y', 0);
            continue;
        }
        // Blanks the question's 20 columns before the answer is judged, so it is gone when the
        // function returns.
        scr_print_at(22, 60, ATTR_NORMAL, "%20r", ' ');
        if (answer[0] == 'N') return 0;
        if (answer[0] == 'Y') return 1;
        // An empty answer ends up here too, so Enter alone never counts as yes or no. Number 62 is
        // the one listed in cache_numbers.
        msg_show(44, 62, "");
    }
}

int msg_wait_enter() {
    for (;;) {
        scr_clear_line(22);
        scr_print_at(22, 0, ATTR_NORMAL, "Please Enter RTN To Continue:");
        char none[2] = {0, 0};
        int key = kbd_input(22, 29, ATTR_NORMAL, 0, none);
        if (key == KEY_F1) {
            help_show(0, 0, 'R', 0);
            continue;
        }
        if (key == KEY_CTRL_Z) {
            // If the abort menu returns, the help is shown and the wait starts again, so Ctrl-Z
            // does not count as having read the message.
            kbd_abort_menu(1);
            help_show(0, 0, 'R', 0);
            continue;
        }
        break;
    }
    scr_clear_line(22);
    scr_clear_line(23);
    // From here msg_show_screen accepts messages of every severity again.
    msg_up = 0;
    return 0;
}
