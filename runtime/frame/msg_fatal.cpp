// The end of a program after a message of severity 'F', or one it cannot go on after.
#include "runtime/frame/context.h"
#include "runtime/frame/dispatch.h"
#include "runtime/frame/ui.h"

#include <cstring>

[[noreturn]] void msg_fatal_exit() {
    if (std::strncmp(prog_ctx.module, "KSTR", 4) == 0) prog_set_next("MAINMENU");
    prog_set_next("P00");
}

// Inside a module menu (program 0) the module menu would only meet the same
// failure again, so the product menu is named instead.
[[noreturn]] void msg_end_program() {
    if (ui_hooks.read_row23_message) ui_hooks.read_row23_message();
    if (prog_ctx.program == 0 && std::strncmp(prog_ctx.module, "KSTR", 4) != 0)
        prog_set_next("MAINMENU");
    msg_fatal_exit();
}
