// Process services: environment, version and machine name, the clock, signals and the end of the process.
#include "runtime/platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

constexpr int HANDLED[] = {SIGHUP, SIGTERM, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int IGNORED[] = {SIGINT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE};
constexpr int N_HANDLED = sizeof HANDLED / sizeof HANDLED[0];
constexpr int N_IGNORED = sizeof IGNORED / sizeof IGNORED[0];

struct sigaction old_handled[N_HANDLED];
struct sigaction old_ignored[N_IGNORED];
bool installed = false;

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
    struct sigaction sa{};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    for (int s : HANDLED) sigaddset(&sa.sa_mask, s);  // one ending signal at a time
    struct sigaction ign{};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    for (int i = 0; i < N_HANDLED; ++i)
        sigaction(HANDLED[i], &sa, installed ? nullptr : &old_handled[i]);
    for (int i = 0; i < N_IGNORED; ++i)
        sigaction(IGNORED[i], &ign, installed ? nullptr : &old_ignored[i]);
    installed = true;
}

void pl_restore_signals() {
    if (!installed) return;
    for (int i = 0; i < N_HANDLED; ++i) sigaction(HANDLED[i], &old_handled[i], nullptr);
    for (int i = 0; i < N_IGNORED; ++i) sigaction(IGNORED[i], &old_ignored[i], nullptr);
    installed = false;
}

void pl_exit(int status) {
    pl_console_flush();
    pl_console_restore();
    std::exit(status);
}
