// Console form of the numbered messages, used until the screen layer is present.
#include "runtime/screen/msg.h"
#include "runtime/frame/context.h"
#include "runtime/frame/numtext.h"
#include "runtime/platform/platform.h"

#include <cstring>

int msg_up = 0;

int msg_show(int where, int code, const char* text) {
    if (code == 0 || msg_up) return code;
    char line[160];
    text_sprintf(line, "\n%s%02d:%5s:%d/%d -%s\n", prog_ctx.module, prog_ctx.program,
                 prog_ctx.version, where, code, text ? text : "");
    pl_console_write(line, std::strlen(line));
    pl_console_flush();
    return code;
}

int msg_wait_enter() {
    msg_up = 0;
    return 0;
}
