// The end of a program after a message of severity 'F'.
#include "runtime/frame/context.h"
#include "runtime/frame/dispatch.h"
#include "runtime/frame/ui.h"

#include <cstring>

[[noreturn]] void msg_fatal_exit() {
    if (std::strncmp(prog_ctx.module, "KSTR", 4) == 0) prog_set_next("MAINMENU");
    prog_set_next("P00");
}
