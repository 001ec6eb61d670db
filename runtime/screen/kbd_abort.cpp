// The Ctrl-Z menu: abort the exit, quit, the product menu or the module menu.
#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dispatch.h"
#include "runtime/frame/numtext.h"
#include "runtime/platform/platform.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/window.h"

#include <cstring>

namespace {

template <class... A>
void console_printf(const char* format, const A&... a) {
    char line[256];
    text_sprintf(line, format, a...);
    pl_console_write(line, std::strlen(line));
    pl_console_flush();
}

}  // namespace

void kbd_abort_menu(int on_screen) {
    const int saved_window = win_current;
    win_current = 0;
    scr_set_attr(0);
    const bool screen = on_screen && cfg_station_set_up;
    const int fill = cfg_station[ST_FILL] >= 32 ? cfg_station[ST_FILL] : ' ';
    for (;;) {
        int key;
        if (screen) {
            // Read through the station's key table: a function key is one key
            // (a bell), never letters that would choose a way out.
            key = kbd_abort_screen_ask();
        } else {
            scr_flush();
            console_printf("\nAbort exit, Quit, Product menu, Module menu:%c\b", fill);
            key = kbd_get_key(0);
            console_printf("\r%70r\r", ' ');
        }
        switch (key) {
        case 'A': case 'a':
            win_current = saved_window;
            return;
        case 'Q': case 'q':
            scr_reset(-1);
            prog_exit(0);
        case 'P': case 'p':
            prog_set_next("MAINMENU");
        case 'M': case 'm':
            prog_set_next(std::strncmp(prog_ctx.module, "KSTR", 4) == 0 ? "MAINMENU" : "P00");
        default:
            if (screen) scr_bell();
            else console_printf("\a");
            break;
        }
    }
}
