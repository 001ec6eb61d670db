// A test executable of the inventory module: its own name comes from
// KSTEST_OWN (default KSIN0302.OVR) and it hosts KSIN00 and KSIN17 (whichever
// lies in its group) as one test program, whose behaviour KSTEST_ACTION picks:
//   next=NAME  names NAME as successor (prog_set_next)
//   return     returns from its entry routine; the third entry ends the process
//   station    prints the station number and the operating-system type
//   load       loads the station configuration and prints the station's name
//   hang       prints READY and waits for a signal
// Every entry appends "ENTER <next-program text>" to the file KSTEST_LOG.
#include "inventory/model/programs.h"
#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/startup.h"
#include "runtime/platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

void say(const char* s) {
    pl_console_write(s, std::strlen(s));
    pl_console_flush();
}

int entries_logged(const char* log) {
    FILE* f = std::fopen(log, "r");
    if (!f) return 0;
    int n = 0;
    for (int c; (c = std::fgetc(f)) != EOF;)
        if (c == '\n') ++n;
    std::fclose(f);
    return n;
}

int test_program() {
    const char* log = std::getenv("KSTEST_LOG");
    if (log) {
        if (FILE* f = std::fopen(log, "a")) {
            std::fprintf(f, "ENTER %s\n", prog_next_text);
            std::fclose(f);
        }
    }
    std::strcpy(prog_ctx.module, "KSIN");
    std::strcpy(prog_ctx.version, "03.00");
    prog_ctx.program = 17;

    const char* action = std::getenv("KSTEST_ACTION");
    if (!action) action = "";
    char line[160];
    if (std::strncmp(action, "next=", 5) == 0) prog_set_next(action + 5);
    if (std::strcmp(action, "return") == 0) {
        if (log && entries_logged(log) >= 3) prog_exit(0);
        return 0;
    }
    if (std::strcmp(action, "station") == 0) {
        text_sprintf(line, "STATION=%d OSTYPE=%d\n", static_cast<int>(sys_get_station()),
                     static_cast<int>(sys_os_type));
        say(line);
        prog_exit(0);
    }
    if (std::strcmp(action, "load") == 0) {
        int rc = cfg_load_station();
        text_sprintf(line, "LOADED %d %.24s\n", rc, reinterpret_cast<const char*>(cfg_station));
        say(line);
        prog_exit(0);
    }
    if (std::strcmp(action, "hang") == 0) {
        say("READY\n");
        for (;;) pause();
    }
    say("NO ACTION\n");
    prog_exit(0);
}

const HostedProgram hosted[] = {
    {"KSIN00", test_program},
    {"KSIN17", test_program},
    {nullptr, nullptr},
};

}  // namespace

int main(int argc, char** argv) {
    static char own[16] = "KSIN0302.OVR";
    if (const char* o = std::getenv("KSTEST_OWN")) std::snprintf(own, sizeof own, "%s", o);
    ksin_run(argc, argv, own, hosted);
}
