// F1 help: finds a text by its key in the module's or the general help file
// and shows it in the shared text window; KHELP shows the key instead.
#include "runtime/screen/help.h"

#include <cstring>

#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/heap.h"
#include "runtime/frame/numtext.h"
#include "runtime/platform/platform.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/window.h"

namespace {

constexpr int OUT_OF_MEMORY = 26;

}  // namespace

// The number goes in high byte first, so 300 is stored as 1, 44 and a bytewise comparison orders
// keys by number. Program, section and letter keep only their low 8 bits. Byte 6 is 1 to find a
// text's first line; its later lines are matched without the key's last byte.
void help_make_key(uint8_t key[HELP_KEY_SIZE], int program, int section, int letter, int number) {
    key[0] = static_cast<uint8_t>(program);
    key[1] = static_cast<uint8_t>(section);
    key[2] = static_cast<uint8_t>(letter);
    key[3] = 0;
    be_put16(key + 4, static_cast<uint16_t>(number));
    key[6] = 1;
}

// Returns 0 once the text was shown, -1 when no text has this key, otherwise an error number. Each
// exit after db_open succeeds must close the slot.
int help_show(int program, int section, int letter, int number) {
    if (pl_getenv("KHELP")) return help_show_key(program, section, letter, number);

    const char* dir = pl_getenv("KFILES");
    if (!dir) dir = "";
    char name[160];
    // The general file serves only the all-zero key with a letter other than 'O'; any other
    // combination reads the module's own file.
    if (program != 0 || section != 0 || number != 0 || letter == 'O')
        text_sprintf(name, "%s%sHELP.DAT", dir, prog_ctx.module);
    else
        text_sprintf(name, "%sUTILHELP.DAT", dir);

    int slot = -1;
    int rc = db_open(name, 0, &slot);
    if (rc != 0) return msg_show(0, rc, name);
    DataFileHeader h{};
    rc = db_read_header(&h, slot);
    if (rc != 0) {
        db_close(slot);
        return msg_show(E_HELP_FILE, rc, name);
    }

    uint8_t key[HELP_KEY_SIZE];
    help_make_key(key, program, section, letter, number);
    uint8_t rec[HELP_RECORD_SIZE];
    int32_t found = 0;
    // With no records in use the search is skipped, and found stays 0, which counts as no text.
    if (h.highest >= 1)
        found = db_search(1, h.highest, key, HELP_KEY_SIZE, rec, HELP_RECORD_SIZE, 0, slot,
                          E_HELP_FILE, 0);
    // A negative result carries an error number: -5 is returned as 5.
    if (found <= 0) {
        db_close(slot);
        return found == 0 ? -1 : static_cast<int>(-found);
    }

    // A stored count of 0 still has its one line.
    int count = rec[HELP_COUNT] ? rec[HELP_COUNT] : 1;
    char* buf = static_cast<char*>(mem_alloc(static_cast<uint16_t>(count * MSG_LINE_WIDTH)));
    if (!buf) {
        db_close(slot);
        return msg_show(E_HELP_FILE, OUT_OF_MEMORY, name);
    }
    std::memset(buf, 0, static_cast<size_t>(count * MSG_LINE_WIDTH));
    int lines = 0;
    // The search has already read the first line into rec, so each pass formats before it reads.
    // With found 40 and count 3, records 41 and 42 follow; if the highest is 41, two lines are
    // shown.
    for (;;) {
        char text[HELP_TEXT_SIZE + 1];
        // The copy adds a NUL, because the text in the record may fill its whole field.
        std::memcpy(text, rec + HELP_TEXT, HELP_TEXT_SIZE);
        text[HELP_TEXT_SIZE] = 0;
        text_sprintf(buf + lines * MSG_LINE_WIDTH, MSG_LINE_WIDTH, "%-60.60s", text);
        ++lines;
        if (lines >= count || found + lines > h.highest) break;
        // The text ends early at a read error, or where the records stop
        // belonging to it (a line count larger than the lines stored).
        if (db_read(rec, found + lines, HELP_RECORD_SIZE, slot) != 0) break;
        if (std::memcmp(rec, key, HELP_KEY_SIZE - 1) != 0) break;
    }
    // The negated line count marks the standard keys text for msg_window.
    const bool standard_keys = program == 0 && section == 0 && letter == 'X' && number == 0;
    const int shown = msg_window(standard_keys ? -lines : lines, ATTR_POPUP, buf);
    mem_free(buf);
    db_close(slot);
    return shown == 0 ? 0 : msg_show(E_HELP_FILE, E_NO_POPUP, name);
}

// Does nothing unless KHELP is set, and returns 0 even when the window cannot be opened.
int help_show_key(int program, int section, int letter, int number) {
    if (!pl_getenv("KHELP")) return 0;
    if (win_open(8, 10, 7, 60, ATTR_POPUP) != 0) return 0;
    scr_print_at(1, 1, ATTR_POPUP, "Help for application:%s:", prog_ctx.module);
    scr_print_at(2, 1, ATTR_POPUP, "         Program:%d:", program);
    scr_print_at(3, 1, ATTR_POPUP, "         Section:%d:", section);
    scr_print_at(4, 1, ATTR_POPUP, "   Data or Value:%c:", letter);
    scr_print_at(5, 1, ATTR_POPUP, "     Data Number:%d:", number);
    scr_print_at(6, 1, ATTR_POPUP, "<ESC>=Quit");
    // Any key other than Esc just repeats the input, so the window stays until Esc.
    for (;;) {
        char none[2] = {0, 0};
        if (kbd_input(6, 59, ATTR_POPUP, 0, none) == KEY_ESC) break;
    }
    win_close();
    return 0;
}
