// The terminal types a station can be set up with. The screen layer reads
// only what lands in the station record, so refining a terminal means
// changing its row here.
#include "tools/setup/lib/terminals.h"

#include <cstring>

namespace {

// ANSI attributes: normal, reverse, then bit 1 messages (bold), bit 2 frame
// lines and hints (cyan), bit 3 the field being edited (underline), bit 4
// pop-up window text (bold), bit 5 the selection bar (reverse).
#define ANSI_ATTRS {"\x1b[0m", "\x1b[0;7m", "\x1b[1m", "\x1b[36m", "\x1b[4m", "\x1b[1m", "\x1b[7m"}

const TerminalType table[] = {
    {
        "xterm",
        "\x1b[H\x1b[2J",
        ANSI_ATTRS,
        "\x1b[5i", "\x1b[4i", "",
        {"\x1b[A", "\x1b[B", "\x1b[D", "\x1b[C",
         "\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[15~", "\x1b[17~", "\x1b[18~", "\x1b[19~", "\x1b[20~",
         "\x1b[3~", "\x7f", "\x1b"},
        '_',
        {'|', '-', '+', '+', '+', '+'},
        "\x1b[", ";", "H",
        1, 1, 'Y', 2,
    },
    {
        "linux",
        "\x1b[H\x1b[J",
        ANSI_ATTRS,
        "\x1b[5i", "\x1b[4i", "",
        {"\x1b[A", "\x1b[B", "\x1b[D", "\x1b[C",
         "\x1b[[A", "\x1b[[B", "\x1b[[C", "\x1b[[D", "\x1b[[E", "\x1b[17~", "\x1b[18~", "\x1b[19~", "\x1b[20~",
         "\x1b[3~", "\x7f", "\x1b"},
        '_',
        {'|', '-', '+', '+', '+', '+'},
        "\x1b[", ";", "H",
        1, 1, 'Y', 2,
    },
};

}  // namespace

// Normal, reverse, bright, normal, underline (monochrome), bright, reverse.
const uint8_t term_video_attr[7] = {0x07, 0x70, 0x0F, 0x07, 0x01, 0x0F, 0x70};

const TerminalType* term_find(const char* name) {
    for (const TerminalType& t : table)
        if (name && std::strcmp(t.name, name) == 0) return &t;
    return nullptr;
}

const TerminalType* term_table(int* count) {
    if (count) *count = static_cast<int>(sizeof table / sizeof table[0]);
    return table;
}
