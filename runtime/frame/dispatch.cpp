// The dispatcher: runs the program a next-program text names, in this process
// when this executable hosts it, else through the product loader; the ways a
// program leaves and the process ends.
#include "runtime/frame/dispatch.h"

#include "runtime/data/locks.h"
#include "runtime/data/slots.h"
#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/heap.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/frame/startup.h"
#include "runtime/frame/ui.h"
#include "runtime/platform/platform.h"

#include <cstring>
#include <unistd.h>

char prog_next_text[NEXT_TEXT_SIZE] = "";
const char PROG_PRODUCT_MENU[] = "KSTRM.OVR";
const char PROG_LOADER[] = "KSTRMC.EXE";

namespace {

// The one non-local way back into the dispatcher. Thrown only by
// prog_return_to_dispatcher and caught only around a program's entry call.
struct DispatchUnwind {
    int value;
};

const ProgramTableEntry* table = nullptr;  // this executable's program table
char own_module[5] = "";                   // characters 1-4 of the own name
char own_group[3] = "";                    // characters 5-6 of the own name
int running = 0;                           // depth of entry calls in progress
// The next-program text did not fit its 70 bytes: the next round is a load error.
bool next_overlong = false;

int upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// Compares texts ignoring case: DOS names and next-program texts do.
bool same_ci(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (upper(static_cast<unsigned char>(*a)) != upper(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

bool same_ci_n(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        int x = upper(static_cast<unsigned char>(a[i])), y = upper(static_cast<unsigned char>(b[i]));
        if (x != y) return false;
        if (x == 0) return true;
    }
    return true;
}

void copy_text(char* dst, size_t cap, const char* src) {
    size_t n = std::strlen(src);
    if (n >= cap) n = cap - 1;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

// Sets the next-program text; a text that does not fit is kept cut and marked,
// so that the dispatcher reports it as a load error instead of running
// whatever the cut text would name.
void set_next_text(const char* text) {
    next_overlong = std::strlen(text) >= static_cast<size_t>(NEXT_TEXT_SIZE);
    copy_text(prog_next_text, NEXT_TEXT_SIZE, text);
}

void console_text(const char* s) { pl_console_write(s, std::strlen(s)); }

template <class... A>
void console_printf(const char* format, const A&... a) {
    char line[256];
    text_sprintf(line, format, a...);
    console_text(line);
    pl_console_flush();
}

// Modules whose programs have a directory in the company file.
bool has_program_dirs(const char* module) {
    if (module[0] != 'K' || std::strncmp(module, "KSTR", 4) == 0) return false;
    static const char* const none[] = {"FX", "IM", "RG", "MM", "CV"};
    for (const char* p : none)
        if (std::strncmp(module + 2, p, 2) == 0) return false;
    return true;
}

// Reads the one- or two-character program number of a P form; outside 0 to 99 is 0.
int program_number(const char* digits, int n) {
    int i = 0, sign = 1, v = 0;
    while (i < n && digits[i] == ' ') ++i;
    if (i < n && (digits[i] == '-' || digits[i] == '+')) sign = digits[i++] == '-' ? -1 : 1;
    for (; i < n && digits[i] >= '0' && digits[i] <= '9'; ++i) v = v * 10 + (digits[i] - '0');
    v *= sign;
    return v < 0 || v > 99 ? 0 : v;
}

// Async-signal-safe end: the line, the terminal put back, and out. The kernel
// closes the files and with them drops every record lock.
[[noreturn]] void exit_from_signal(int signal) {
    char line[40];
    const char head[] = "\r\n  SIGNAL ";
    const char tail[] = " CAUGHT!\r\n";
    size_t n = 0;
    for (size_t i = 0; head[i]; ++i) line[n++] = head[i];
    char digits[12];
    int d = 0;
    unsigned v = signal < 0 ? static_cast<unsigned>(-signal) : static_cast<unsigned>(signal);
    if (signal < 0) line[n++] = '-';
    do {
        digits[d++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && d < 11);
    while (d) line[n++] = digits[--d];
    for (size_t i = 0; tail[i]; ++i) line[n++] = tail[i];
    ssize_t w = write(1, line, n);
    (void)w;
    pl_console_restore();
    _exit(255);
}

}  // namespace

int prog_running() { return running > 0; }

int prog_build_table(const ProgramTableEntry* module_table, const char* group,
                     const HostedProgram* hosted, ProgramTableEntry* out, int cap) {
    int n = 0;
    auto add = [&](const ProgramTableEntry& e) {
        if (n >= cap - 1) return false;
        out[n++] = e;
        return true;
    };
    auto hosted_entry = [&](const char* name) -> ProgramEntry {
        for (const HostedProgram* h = hosted; h && h->name; ++h)
            if (same_ci(h->name, name)) return h->entry;
        return nullptr;
    };
    for (const ProgramTableEntry* e = module_table; e->name; ++e) {
        ProgramEntry entry = hosted_entry(e->name);
        bool own = std::strncmp(e->group, group, 2) == 0;
        if (own && !entry) continue;  // not built: unknown here
        if (!add({e->name, own ? entry : nullptr, e->group})) return -1;
    }
    for (const HostedProgram* h = hosted; h && h->name; ++h) {
        bool listed = false;
        for (const ProgramTableEntry* e = module_table; e->name; ++e)
            if (same_ci(e->name, h->name)) listed = true;
        if (!listed && h->entry && !add({h->name, h->entry, group})) return -1;
    }
    if (cap < 1) return -1;
    out[n] = {nullptr, nullptr, nullptr};
    return n;
}

void prog_set_table(const char* own_name, const ProgramTableEntry* tbl) {
    table = tbl;
    std::memset(own_module, 0, sizeof own_module);
    std::memset(own_group, 0, sizeof own_group);
    size_t n = std::strlen(own_name);
    std::memcpy(own_module, own_name, n < 4 ? n : 4);
    if (n >= 6) std::memcpy(own_group, own_name + 4, 2);
}

[[noreturn]] void prog_main(int argc, char** argv, const char* own_name, const ProgramTableEntry* tbl) {
    prog_set_table(own_name, tbl);

    set_next_text(argc > 1 && argv[1] ? argv[1] : own_name);
    std::memset(cfg_station, 0, sizeof cfg_station);
    cfg_station_set_up = 0;
    pl_console_init();
    sys_init_station();
    sys_check_terminal();

    for (;;) {
        if (prog_next_text[0] == 0) set_next_text(PROG_PRODUCT_MENU);
        int status = 1;
        if (next_overlong) {
            next_overlong = false;
            pl_errno = 0;
        } else {
            prog_run_next(prog_next_text, &status);
        }
        if (status == 0) continue;

        console_printf("\nError in loading overlay -%s, code: x'%04x' errno:%d:", prog_next_text, status,
                       pl_errno);
        if (same_ci(prog_next_text, PROG_PRODUCT_MENU)) {
            console_printf(" status -%d.\n", status);
            prog_exit(0);
        }
        console_printf("\nTouch any key to continue:");
        pl_console_get();
        if (prog_ctx.module[0]) {
            char text[NEXT_TEXT_SIZE];
            text_sprintf(text, "%s00%02d.OVR", prog_ctx.module, BUILD_CODE);
            set_next_text(text);
            prog_ctx.module[0] = 0;  // a second failure leads to the product menu
        } else {
            set_next_text(PROG_PRODUCT_MENU);
        }
    }
}

int prog_run_next(const char* text, int* status) {
    char copy[NEXT_TEXT_SIZE];
    size_t len = strnlen(text, NEXT_TEXT_SIZE);
    *status = 1;
    if (len >= static_cast<size_t>(NEXT_TEXT_SIZE)) return *status;
    std::memcpy(copy, text, len + 1);

    char name[NEXT_TEXT_SIZE];
    if (same_ci(copy, PROG_PRODUCT_MENU)) {
        std::memcpy(name, copy, len + 1);
    } else {
        if (len < 12) return *status;  // no room for a program name in front of "02.OVR"
        std::memcpy(name, copy + len - 12, 6);
        name[6] = 0;
    }

    int k = prog_find_entry(name);
    if (k > 0) {
        ++running;
        try {
            prog_return_to_dispatcher(table[k - 1].entry());
        } catch (const DispatchUnwind&) {
        }
        --running;
        *status = 0;
    } else if (!same_ci_n(name, own_module, 4)) {
        *status = prog_exec_group(copy, "00");
    } else if (k < 0) {
        *status = prog_exec_group(copy, table[-k - 1].group);
    }
    return *status;
}

int16_t prog_find_entry(const char* name) {
    if (!table) return 0;
    for (int i = 0; table[i].name; ++i) {
        if (!same_ci(table[i].name, name)) continue;
        if (std::strncmp(table[i].group, own_group, 2) != 0) return static_cast<int16_t>(-(i + 1));
        // Of this group but without code here: unknown, never a start of this executable again.
        return static_cast<int16_t>(table[i].entry ? i + 1 : 0);
    }
    return 0;
}

int prog_exec_group(const char* text, const char* group) {
    char arg[NEXT_TEXT_SIZE];
    char exe[NEXT_TEXT_SIZE];
    size_t len = strnlen(text, NEXT_TEXT_SIZE);
    if (len >= static_cast<size_t>(NEXT_TEXT_SIZE)) return 1;
    std::memcpy(arg, text, len + 1);
    std::memcpy(exe, text, len + 1);
    if (!same_ci(exe, PROG_PRODUCT_MENU)) {
        if (len < 12) return 1;
        exe[len - 8] = group[0];
        exe[len - 7] = group[1];
    }
    std::memcpy(exe + len - 4, ".EXE", 4);

    if (ui_hooks.release_windows) ui_hooks.release_windows();
    // Only from the program directory (KPROGS, else this executable's own),
    // never from the current directory, where anyone may have put a file.
    char own[512];
    const char* dir = pl_getenv("KPROGS");
    if (!dir || !dir[0]) {
        if (pl_own_directory(own, sizeof own) != 0) return 1;
        dir = own;
    }
    char path[600];
    text_sprintf(path, "%s%s", dir, PROG_LOADER);
    const char* argv[] = {PROG_LOADER, exe, arg, nullptr};
    pl_exec(path, argv);
    prog_check_exec_memory();
    return 1;
}

void prog_check_exec_memory() {
    if (pl_errno != 12) return;
    console_printf("\n\aInsufficient Memory Available. (%s)", PROG_LOADER);
    prog_exit(0);
}

[[noreturn]] void prog_return_to_dispatcher(int value) {
    if (running <= 0) prog_exit(0);  // nothing to return to (a leave during the start-up)
    throw DispatchUnwind{value == 0 ? 1 : value};
}

[[noreturn]] void prog_set_next(const char* name) {
    prog_line_buffer[0] = 0;
    char form[16];
    copy_text(form, sizeof form, name ? name : "");
    text_upper(form);
    if (std::strcmp(form, "MAINMENU") == 0) prog_goto_product_menu();

    char module[5] = {};
    int number = 0;
    size_t len = std::strlen(form);
    if (len == 7) {
        std::memcpy(module, form + 1, 4);
        number = program_number(form + 5, 2);
    } else {
        copy_text(module, sizeof module, prog_ctx.module);
        text_upper(module);
        if (len == 3) number = program_number(form + 1, 2);
    }

    char dir[256] = "";
    if (has_program_dirs(module) && prog_find_program_dir(module, number, dir, sizeof dir) == 1)
        prog_fallback_menu(dir, sizeof dir, module, number);
    prog_goto_program(dir, module, number);
}

[[noreturn]] void prog_goto_product_menu() {
    set_next_text(PROG_PRODUCT_MENU);
    prog_leave();
}

[[noreturn]] void prog_goto_program(const char* directory, const char* module, int number) {
    char text[512];
    text_sprintf(text, "%s%4s%02d%02d.OVR", directory ? directory : "", module, number, BUILD_CODE);
    set_next_text(text);
    prog_leave();
}

int prog_find_program_dir(const char* module, int number, char* dir_out, int cap) {
    dir_out[0] = 0;
    char company[3] = {};
    if (cfg_station_company(module, company) != 0) return 0;

    char file[32];
    text_sprintf(file, "%4s%2sDS.DAT", module, company);
    char path[256];
    co_file_name(module, company, path, sizeof path);
    int slot = -1;
    int rc = db_open(path, 0, &slot);
    if (rc != 0) {
        msg_show(65, rc, file);
        if (number == 0) return 0;
        prog_fallback_menu(dir_out, cap, module, number);
    }
    uint8_t rec[216];
    rc = db_read(rec, 1, sizeof rec, slot);
    db_close(slot);
    if (rc != 0) {
        msg_show(65, rc, file);
        return 0;
    }
    int p = rec[number & 0xFF];
    if (p == 0) return 1;
    char dir[CFG_PATH_RECORD + 1] = {};
    if (cfg_path_get(p, dir) == 0) {
        copy_text(dir_out, static_cast<size_t>(cap), dir);
        return 0;
    }
    const char* progs = pl_getenv("KPROGS");
    copy_text(dir_out, static_cast<size_t>(cap), progs ? progs : "");
    return 0;
}

[[noreturn]] void prog_fallback_menu(char* dir, int cap, const char* module, int number) {
    if (number == 0 || std::strncmp(module, "KSTR", 4) == 0) prog_goto_product_menu();
    dir[0] = 0;
    if (has_program_dirs(module) && prog_find_program_dir(module, 0, dir, cap) == 1)
        prog_goto_product_menu();
    prog_goto_program(dir, module, 0);
}

[[noreturn]] void prog_leave() {
    if (cfg_station_set_up && ui_hooks.cursor_to) ui_hooks.cursor_to(23, 0);
    if (ui_hooks.abandon_report) ui_hooks.abandon_report();
    if (sys_started) {  // before the start-up the slot table holds nothing to release
        lock_release_all();
        db_close_all();  // also the files requested more often than closed
    }
    mem_reset();
    prog_return_to_dispatcher(0);
}

namespace {

[[noreturn]] void end_process(int status) {
    static bool ending = false;
    if (!ending) {  // a failure on the way out ends at once
        ending = true;
        if (ui_hooks.release_printer) ui_hooks.release_printer();
        if (sys_started) lock_release_all();
        if (ui_hooks.flush) ui_hooks.flush();
        if (sys_started) db_close_all();
        if (ui_hooks.release_windows) ui_hooks.release_windows();
        pl_restore_signals();
    }
    pl_exit(status);
}

}  // namespace

[[noreturn]] void prog_exit(int signal) {
    if (signal != 0) exit_from_signal(signal);
    end_process(0);
}

[[noreturn]] void prog_exit_refused() { end_process(1); }
