// Process start-up: the DOS version, the operating-system type, the directory
// variables and the station number, worked out once per process.
#include "runtime/frame/startup.h"

#include "runtime/data/locks.h"
#include "runtime/data/slots.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/dispatch.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/errors.h"
#include "runtime/platform/platform.h"

#include <cstring>

int sys_started = 0;
int16_t sys_os_type = 5;
int16_t sys_highest_printer = 31;
int16_t sys_nw_version = 0, sys_nw_subversion = 0;
int sys_dos_major = 0, sys_dos_minor = 0;

namespace {

int16_t station = 0;
bool station_known = false;   // the station number has been worked out
bool station_ready = false;   // sys_init_station's first call has run

void console_text(const char* s) {
    pl_console_write(s, std::strlen(s));
    pl_console_flush();
}

// A decimal number as the run time reads it: leading blanks, a sign, digits up
// to the first other character; 0 when there are none. Saturates instead of
// overflowing.
long read_decimal(const char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    bool neg = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    long v = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        if (v < 1000000000L) v = v * 10 + (*s - '0');
    return neg ? -v : v;
}

// The station number by operating-system type, TERMNO over it, modulo 32. A
// negative result would index records and names below their start: it is
// refused and the process ends.
void work_out_station() {
    if (station_known) return;
    int s = sys_station_number(sys_os_type, sys_os_type == 9 ? pl_machine_name_first() : 0,
                               pl_getenv("TERMNO"));
    if (s < 0) {
        char line[160];
        text_sprintf(line, "\nInvalid station number %d: TERMNO or the machine name must give a station from 0 to 31.\n",
                     s);
        console_text(line);
        console_text("Exiting to Operating System.\n");
        prog_exit_refused();
    }
    station = static_cast<int16_t>(s);
    station_known = true;
}

void end_of_input() { prog_exit(0); }

}  // namespace

void sys_startup() {
    if (sys_started) return;
    db_reset_slots();
    sys_started = 1;
    dt_order = 0;
    dt_system_order = 0;

    pl_dos_version(&sys_dos_major, &sys_dos_minor);
    if (sys_dos_major < 3 || (sys_dos_major == 3 && sys_dos_minor < 10)) {
        console_text("\nMSDOS Version must be 3.10 or greater.\n");
        console_text("Exiting to Operating System.\n");
        prog_exit_refused();
    }
    lock_reset_table();

    sys_os_type = static_cast<int16_t>(sys_detect_os());
    if (const char* t = pl_getenv("OSTYPE")) sys_os_type = static_cast<int16_t>(read_decimal(t));

    sys_highest_printer = 5;
    if (sys_os_type == 6) {
        // No file server answers here: the version stays 0.
        sys_nw_version = sys_nw_subversion = 0;
        sys_highest_printer = 10;
    } else if (sys_os_type == 7) {
        sys_highest_printer = 7;
    } else if (sys_os_type == 23) {
        sys_highest_printer = 31;
    }

    sys_check_env_dir("KUSER");
    sys_check_env_dir("KPROGS");
    sys_check_env_dir("KFILES");
}

int sys_station_number(int os_type, int machine_first, const char* termno) {
    long s = os_type == 9 ? machine_first : 0;
    if (termno) s = read_decimal(termno);
    return static_cast<int>(s % 32);
}

// There is no multi-user DOS underneath: the answer is always plain DOS.
int sys_detect_os() { return 5; }

int16_t sys_init_station() {
    if (station_ready) return station;
    sys_ensure_started();
    work_out_station();
    station_ready = true;
    pl_install_signals(prog_exit);
    pl_set_input_end_handler(end_of_input);
    return station;
}

int16_t sys_get_station() {
    sys_ensure_started();
    return sys_init_station();
}

int sys_dir_limit(const char* variable) {
    return std::strcmp(variable, "KPROGS") == 0 ? SYS_PROGS_DIR_MAX : SYS_DIR_MAX;
}

void sys_check_env_dir(const char* variable) {
    const char* value = pl_getenv(variable);
    if (!value) return;
    // A longer name is refused, never cut: the cut name would be another directory.
    const size_t n = std::strlen(value);
    const int limit = sys_dir_limit(variable);
    char dir[SYS_DIR_MAX + 1];
    if (n <= static_cast<size_t>(limit)) {
        std::memcpy(dir, value, n + 1);
        if (sys_test_dir_writable(dir) == 0) return;
    }
    char line[160];
    text_sprintf(line, "\n\nInvalid Environment Variable \"%s\".", variable);
    console_text(line);
    if (n > static_cast<size_t>(limit)) {
        text_sprintf(line, "\nIts directory name has %ld characters; at most %d are allowed.",
                     static_cast<long>(n), limit);
        console_text(line);
    }
    console_text("\nPlease correct and re-try.");
    console_text("\nExiting to Operating System.\n");
    prog_exit_refused();
}

void sys_check_terminal() {
    int rows = 0, cols = 0;
    if (pl_console_size(&rows, &cols) != 0) return;   // not a terminal: nothing to measure
    if (rows >= 24 && cols >= 80) return;
    char line[160];
    text_sprintf(line, "\nThe terminal has %d columns and %d rows; the system needs at least 80 columns and 24 rows.\n",
                 cols, rows);
    console_text(line);
    console_text("Exiting to Operating System.\n");
    prog_exit_refused();
}

int sys_test_dir_writable(const char* directory) {
    work_out_station();
    char name[160];
    text_sprintf(name, "%sQ2YXTF%02d.TMP", directory, static_cast<int>(station));
    int slot = -1;
    int rc = db_create_file(name, 1, &slot);
    // Held by another process of the same station number starting at the same
    // moment: the directory is usable, so wait for it rather than refuse it.
    for (int tries = 0; rc == E_FILE_LOCKED && tries < 50; ++tries) {
        pl_sleep_ms(10);
        rc = db_create_file(name, 1, &slot);
    }
    if (rc != 0) {
        db_delete_file(name);
        return -1;
    }
    db_close(slot);
    db_delete_file(name);
    return 0;
}

int sys_expand_path(char* text, int cap, int as_directory) {
    if (cap <= 0) return 0;
    char out[256];
    int n = 0;
    const int limit = static_cast<int>(sizeof out) - 2;  // room for the ending separator
    auto is_sep = [](char c) { return c == '\\' || c == '/'; };
    auto put = [&](char c) {
        if (c == '/') c = '\\';
        if (c == '\\' && n > 0 && out[n - 1] == '\\') --n;  // doubled separators collapse
        if (n < limit) out[n++] = c;
    };
    for (const char* p = text; *p && *p != ' ';) {
        if (*p == '$') {
            const char* q = p + 1;
            char name[64];
            int k = 0;
            while ((*q >= 'A' && *q <= 'Z') || (*q >= 'a' && *q <= 'z') || (*q >= '0' && *q <= '9') || *q == '_') {
                if (k < static_cast<int>(sizeof name) - 1) name[k++] = *q;
                ++q;
            }
            name[k] = 0;
            if (const char* v = pl_getenv(name))
                for (; *v; ++v) put(*v);
            p = q;
            continue;
        }
        put(*p++);
    }
    if (as_directory && n > 0) {
        if (n == 1) out[n++] = ':';
        else if (!is_sep(out[n - 1])) out[n++] = '\\';
    }
    out[n] = 0;
    size_t m = static_cast<size_t>(n);
    if (m >= static_cast<size_t>(cap)) m = static_cast<size_t>(cap) - 1;
    std::memcpy(text, out, m);
    text[m] = 0;
    return 0;
}
