// Loads this station's configuration (KUSER, TERMNO), then draws a program
// screen, edits a field, shows a pop-up window and ends: what a person at the
// station sees, for the pseudo-terminal tests.
#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/platform/platform.h"
#include "runtime/programs/start.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/screen_hooks.h"
#include "runtime/screen/window.h"

#include <cstring>

int main() {
    prog_install_ui();
    pl_console_init();
    if (cfg_load_station() != 0) return 2;
    std::strcpy(prog_ctx.module, "KSIN");
    std::strcpy(prog_ctx.company, "00");
    std::strcpy(prog_ctx.version, "03.00");
    std::strcpy(prog_ctx.title, "Screen Demo");
    prog_ctx.program = 1;
    std::strcpy(reinterpret_cast<char*>(prog_ctx.company_rec) + 189, "Kestrom Demo Edition");

    scr_reset(0);
    scr_print_at(5, 10, ATTR_NORMAL, "Item number:");
    char item[81] = "ABC";
    int rc = kbd_input(5, 23, ATTR_NORMAL, 10, item);
    scr_print_at(7, 10, ATTR_NORMAL, "You typed: %s (%d)", item, rc);

    win_open(10, 20, 4, 30, ATTR_POPUP);
    scr_print_at(1, 2, ATTR_POPUP, "A pop-up window");
    scr_print_at(2, 2, ATTR_POPUP, "Press a key");
    kbd_get_key(0);
    win_close();

    scr_print_at(22, 0, ATTR_NORMAL, "Done");
    kbd_get_key(0);
    scr_cursor_to(23, 0);
    pl_exit(0);
}
