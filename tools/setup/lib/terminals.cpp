// The terminal types a station can be set up with. The screen layer reads
// only what lands in the station record, so refining a terminal means
// changing its row here.
#include "tools/setup/lib/terminals.h"

#include <cstring>

namespace {

// Attribute strings: normal and reverse each start from the plain state; the
// strings of bits 1 to 5 are sent after them in that order and only add to it:
// bit 1 messages (bold red), bit 2 frame lines and hints (cyan), bit 3 the
// field being edited (underlined), bit 4 pop-up window text (black on white),
// bit 5 the selection bar and calculator panel (bright white on blue).
#define ANSI_ATTRS \
    {"\x1b[0m", "\x1b[0;7m", "\x1b[1;31m", "\x1b[36m", "\x1b[4m", "\x1b[30;47m", "\x1b[1;37;44m"}

// Line characters: plain ASCII, which every terminal draws whatever its
// character set (a UTF-8 terminal cannot take box-drawing characters as the
// single bytes the station record holds).
#define ASCII_LINES {'|', '-', '+', '+', '+', '+'}

// The xterm family: xterm, terminals that present themselves as xterm
// (GNOME and other desktop terminals), and screen/tmux, which send the same
// sequences for these keys. Cursor addressing ESC [ row ; col H, 1-based.
#define XTERM_ROW(name)                                                                             \
    {                                                                                               \
        name, "\x1b[H\x1b[2J", ANSI_ATTRS, "\x1b[5i", "\x1b[4i", "",                         \
        {"\x1b[A", "\x1b[B", "\x1b[D", "\x1b[C", "\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[15~", \
         "\x1b[17~", "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[3~", "\x7f", "\x1b"},                \
        '_', ASCII_LINES, "\x1b[", ";", "H", 1, 1, 'Y', 2,                                          \
    }

const TerminalType table[] = {
    XTERM_ROW("xterm"),
    XTERM_ROW("xterm-256color"),
    XTERM_ROW("screen"),
    XTERM_ROW("screen-256color"),
    XTERM_ROW("tmux"),
    XTERM_ROW("tmux-256color"),
    {
        // The Linux console: F1 to F5 as ESC [ [ A to E.
        "linux", "\x1b[H\x1b[J", ANSI_ATTRS, "\x1b[5i", "\x1b[4i", "",
        {"\x1b[A", "\x1b[B", "\x1b[D", "\x1b[C", "\x1b[[A", "\x1b[[B", "\x1b[[C", "\x1b[[D", "\x1b[[E",
         "\x1b[17~", "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[3~", "\x7f", "\x1b"},
        '_', ASCII_LINES, "\x1b[", ";", "H", 1, 1, 'Y', 2,
    },
};

}  // namespace

// PC attribute bytes, chosen to read well on a colour screen and on a
// monochrome one (which shows 0x70 reversed, bit 3 bright): normal grey on
// black, reverse, messages bright yellow, frame lines cyan, the edited field
// bright white on blue, pop-ups black on cyan, the selection bar reversed.
const uint8_t term_video_attr[7] = {0x07, 0x70, 0x0E, 0x03, 0x1F, 0x30, 0x70};

// Code page 437 box-drawing characters (vertical, horizontal, corners TL TR BR
// BL) and the fill character (a middle dot) of a video station, whose cells the
// screen layer shows in their Unicode forms.
const char term_video_lines[6] = {'\xB3', '\xC4', '\xDA', '\xBF', '\xD9', '\xC0'};
const char term_video_fill = '\xFA';

const TerminalType* term_find(const char* name) {
    for (const TerminalType& t : table)
        if (name && std::strcmp(t.name, name) == 0) return &t;
    return nullptr;
}

const TerminalType* term_table(int* count) {
    if (count) *count = static_cast<int>(sizeof table / sizeof table[0]);
    return table;
}
