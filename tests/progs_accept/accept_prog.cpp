// An inventory executable hosting one test program (KSIN17, "Acceptance Test")
// that walks an operator through what every program screen offers, for the
// pseudo-terminal tests: the start-up with its access code, the title lines,
// pop-up windows over each other, field input, help, a message on row 23 and
// the abort menu. Each step waits for the operator, so a test can look at the
// screen between them.
//
// ACCEPT_FIELDS: the initial texts of the fields asked one after the other,
// separated by commas (width 6 each). A field's outcome is shown beside it as
// "-> <result> [<text>]"; F1 in a field shows the standard-keys help and asks
// the field again.
#include "inventory/model/programs.h"
#include "runtime/frame/context.h"
#include "runtime/frame/progstart.h"
#include "runtime/platform/platform.h"
#include "runtime/screen/help.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/window.h"

#include <cstring>

namespace {

constexpr int FIELD_WIDTH = 6;
constexpr int FIELD_ROW = 4;    // field i (from 1) is on row FIELD_ROW + i
constexpr int MAX_FIELDS = 14;

// The screen behind the windows: rows in the normal, reverse, frame and
// message sets.
void draw_background() {
    static const int sets[4] = {ATTR_NORMAL, ATTR_REVERSE, ATTR_FRAME, ATTR_MESSAGE};
    for (int r = 3; r <= 19; ++r)
        scr_print_at(r, 0, sets[r % 4], "row %02d %-60s|", r, "the quick brown fox jumps over 0123456789");
}

void windows_step() {
    draw_background();
    win_open(4, 5, 8, 30, ATTR_POPUP);
    scr_print_at(2, 2, ATTR_POPUP, "first window");
    scr_print_at(3, 2, ATTR_SELECT, "its selection bar");
    win_open(8, 20, 8, 40, ATTR_MESSAGE);
    scr_print_at(1, 2, ATTR_MESSAGE, "second window over the first");
    scr_print_at(5, 3, ATTR_REVERSE | ATTR_MESSAGE, "two bits set");
    scr_print_at(6, 2, ATTR_MESSAGE, "a key opens the third");
    kbd_get_key(0);

    win_open(3, 15, 12, 40, ATTR_SELECT);   // over both windows and the screen
    scr_print_at(6, 1, ATTR_SELECT, "%38r", '#');
    scr_print_at(7, 2, ATTR_SELECT, "third window");
    kbd_get_key(0);
    win_close();
    kbd_get_key(0);
    win_close();
    win_close();
    for (int r = 2; r <= 20; ++r) scr_clear_line(r);
}

void fields_step(const char* list) {
    char texts[MAX_FIELDS][FIELD_WIDTH + 1] = {};
    int count = 0;
    const char* p = list;
    while (p && count < MAX_FIELDS) {
        const char* comma = std::strchr(p, ',');
        size_t n = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
        if (n > FIELD_WIDTH) n = FIELD_WIDTH;
        std::memcpy(texts[count], p, n);
        ++count;
        p = comma ? comma + 1 : nullptr;
    }
    for (int i = 0; i < count; ++i) {
        const int row = FIELD_ROW + 1 + i;
        scr_print_at(row, 10, ATTR_NORMAL, "Field %2d:", i + 1);
        char buffer[81] = {};
        std::memcpy(buffer, texts[i], sizeof texts[i]);
        int rc;
        while ((rc = kbd_input(row, 21, ATTR_NORMAL, FIELD_WIDTH, buffer)) == KEY_F1) help_show(0, 0, 'X', 0);
        scr_print_at(row, 30, ATTR_NORMAL, "-> %d [%s]", rc, buffer);
    }
}

int accept_main() {
    std::strcpy(prog_ctx.module, "KSIN");
    std::strcpy(prog_ctx.version, "03.00");
    std::strcpy(prog_ctx.title, "Acceptance Test");
    prog_ctx.program = 17;
    prog_startup();   // a refused access code leaves for the module menu
    scr_reset(0);

    windows_step();
    fields_step(pl_getenv("ACCEPT_FIELDS"));

    msg_show(7, 6, "");
    scr_print_at(20, 10, ATTR_NORMAL, "Last field:");
    char last[81] = "END";
    kbd_input(20, 22, ATTR_NORMAL, FIELD_WIDTH, last);   // Ctrl-Z: the abort menu
    prog_exit(0);
}

const HostedProgram hosted[] = {
    {"KSIN17", accept_main},
    {nullptr, nullptr},
};

}  // namespace

int main(int argc, char** argv) { ksin_run(argc, argv, "KSIN0302.OVR", hosted); }
