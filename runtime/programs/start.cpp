// The start of every executable: hooks installed, then the dispatcher.
#include "runtime/programs/start.h"

#include "runtime/frame/ui.h"
#include "runtime/report/report.h"
#include "runtime/screen/screen_hooks.h"

void prog_install_ui() {
    UiHooks h;
    scr_ui_hooks(h);
    h.abandon_report = rpt_abandon;
    h.release_printer = prn_release;
    ui_install(h);
}

[[noreturn]] void prog_start(int argc, char** argv, const char* own_name, const ProgramTableEntry* table) {
    prog_install_ui();
    prog_main(argc, argv, own_name, table);
}
