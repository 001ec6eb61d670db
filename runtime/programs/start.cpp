// The start of every executable: hooks installed, then the dispatcher.
#include "runtime/programs/start.h"

#include "runtime/frame/context.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/frame/ui.h"
#include "runtime/report/report.h"
#include "runtime/screen/form.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/screen_hooks.h"

// Connects the screen and report layers to the frame, then readies a numbered program through the
// shared prog_ctx, which is filled before start-up and form loading.
void prog_install_ui() {
    UiHooks h;
    scr_ui_hooks(h);
    h.abandon_report = rpt_abandon;
    h.release_printer = prn_release;
    ui_install(h);
}

[[noreturn]] void prog_start(int argc, char** argv, const char* own_name, const ProgramTableEntry* table) {
    // Has to come first, since control does not come back from prog_main.
    prog_install_ui();
    prog_main(argc, argv, own_name, table);
}

void prog_begin(const char* module, int number, const char* version, const char* title) {
    text_sprintf(prog_ctx.module, "%s", module);
    text_sprintf(prog_ctx.version, "%s", version);
    text_sprintf(prog_ctx.title, "%s", title);
    // The cast takes the field's own type, so a number outside its range would not be kept intact.
    prog_ctx.program = static_cast<decltype(prog_ctx.program)>(number);
    prog_startup();
    if (form_load() != 0) msg_end_program();
}

void prog_begin_screen(const char* module, int number, const char* version, const char* title) {
    prog_begin(module, number, version, title);
    // Follows prog_begin because form_draw needs the screens loaded there.
    scr_reset(0);
    if (form_draw(1) != 0) msg_end_program();
}
