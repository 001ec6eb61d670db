// Minimal screen, window and printer services for the program frame, until the
// screen and report layers replace them.
#include "runtime/screen/screen_hooks.h"
#include "runtime/platform/platform.h"

int scr_station_set_up = 0;

void win_release_all() {}
void win_reset_popups() {}
void scr_cursor_to(int, int) {}
void scr_flush() { pl_console_flush(); }
void prn_release() {}
