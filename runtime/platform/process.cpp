// Process services: environment, version and machine name, the clock, signals and the end of the process.
#include "runtime/platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

// Signals raised by the processor for this process's own instructions: their
// handler cannot return to wait for anything (the instruction would fault
// again), unless another process sent them.
constexpr int FAULTS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};
// Every other signal whose default action ends the process (the real-time
// signals are added when installing).
constexpr int ENDING[] = {SIGHUP, SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                          SIGXCPU, SIGXFSZ, SIGPIPE, SIGPOLL, SIGPWR, SIGSTKFLT};
constexpr int IGNORED[] = {SIGINT, SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int N_FAULTS = sizeof FAULTS / sizeof FAULTS[0];
constexpr int N_ENDING = sizeof ENDING / sizeof ENDING[0];
constexpr int N_IGNORED = sizeof IGNORED / sizeof IGNORED[0];
constexpr int MAX_HANDLED = N_FAULTS + N_ENDING + 64;

int handled[MAX_HANDLED];
int n_handled = 0;
struct sigaction old_handled[MAX_HANDLED];
struct sigaction old_ignored[N_IGNORED];
bool installed = false;

void (*user_handler)(int) = nullptr;
volatile sig_atomic_t hold_depth = 0;
volatile sig_atomic_t held_signal = 0;

bool is_fault(int s) {
    for (int f : FAULTS)
        if (f == s) return true;
    return false;
}

void list_handled() {
    n_handled = 0;
    for (int s : FAULTS) handled[n_handled++] = s;
    for (int s : ENDING) handled[n_handled++] = s;
    for (int s = SIGRTMIN; s <= SIGRTMAX && n_handled < MAX_HANDLED; ++s) handled[n_handled++] = s;
}

void on_signal(int s, siginfo_t* info, void*) {
    // A fault of this process's own instructions (abort included) is handled at
    // once; anything another process sent, or any other ending signal, waits
    // while an update holds signals.
    bool own_fault = is_fault(s) && (s == SIGABRT || !info || info->si_code > 0);
    if (hold_depth > 0 && !own_fault) {
        if (!held_signal) held_signal = s;
        return;
    }
    if (user_handler) user_handler(s);
}

// Parses "3.05" / "4.00" / "3.1" into major and minor; false when malformed.
bool parse_version(const char* s, int* major, int* minor) {
    int ma = 0, mi = 0, digits = 0;
    if (*s < '0' || *s > '9') return false;
    while (*s >= '0' && *s <= '9') ma = ma * 10 + (*s++ - '0');
    if (*s == '.') {
        ++s;
        while (*s >= '0' && *s <= '9' && digits < 2) {
            mi = mi * 10 + (*s++ - '0');
            ++digits;
        }
        if (digits == 1) mi *= 10;  // "3.1" is 3.10
    }
    if (*s != '\0') return false;
    *major = ma;
    *minor = mi;
    return true;
}

}  // namespace

const char* pl_getenv(const char* name) { return std::getenv(name); }

void pl_dos_version(int* major, int* minor) {
    *major = 3;
    *minor = 30;
    if (const char* v = pl_getenv("KSDOSVER")) parse_version(v, major, minor);
}

int pl_machine_name_first() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return 0;
    return static_cast<signed char>(name[0]);
}

void pl_today(int* year, int* month, int* day, int* hour, int* minute) {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    *year = t.tm_year + 1900;
    *month = t.tm_mon + 1;
    *day = t.tm_mday;
    *hour = t.tm_hour;
    *minute = t.tm_min;
}

void pl_sleep_ms(int ms) {
    if (ms <= 0) return;
    struct timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

void pl_install_signals(void (*handler)(int)) {
    user_handler = handler;
    if (!installed) list_handled();
    struct sigaction sa{};
    sa.sa_sigaction = on_signal;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < n_handled; ++i) sigaddset(&sa.sa_mask, handled[i]);  // one ending signal at a time
    struct sigaction ign{};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    for (int i = 0; i < n_handled; ++i)
        sigaction(handled[i], &sa, installed ? nullptr : &old_handled[i]);
    for (int i = 0; i < N_IGNORED; ++i)
        sigaction(IGNORED[i], &ign, installed ? nullptr : &old_ignored[i]);
    installed = true;
}

void pl_restore_signals() {
    if (!installed) return;
    for (int i = 0; i < n_handled; ++i) sigaction(handled[i], &old_handled[i], nullptr);
    for (int i = 0; i < N_IGNORED; ++i) sigaction(IGNORED[i], &old_ignored[i], nullptr);
    installed = false;
}

void pl_signals_hold() { hold_depth = hold_depth + 1; }

void pl_signals_release() {
    if (hold_depth <= 0) return;
    hold_depth = hold_depth - 1;
    if (hold_depth == 0 && held_signal) {
        int s = held_signal;
        held_signal = 0;
        if (user_handler && installed) user_handler(s);
    }
}

void pl_exit(int status) {
    pl_console_flush();
    pl_console_restore();
    std::exit(status);
}
