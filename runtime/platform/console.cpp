// The console: buffered direct output on fd 1, direct input without echo on
// fd 0. A terminal on fd 0 is put into raw mode and put back on every way out.
// Starting another executable lives here too: the terminal must be handed over
// as this process found it.
#include "runtime/platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr size_t OUT_CAP = 4096;
char out_buf[OUT_CAP];
size_t out_len = 0;

struct termios saved_tio;
volatile sig_atomic_t tio_saved = 0;   // saved_tio holds the terminal's own settings
volatile sig_atomic_t tio_raw = 0;     // the terminal is in raw mode now
bool atexit_done = false;

void (*input_end_handler)() = nullptr;

void (*resize_handler)() = nullptr;
volatile sig_atomic_t resized = 0;

void on_winch(int) { resized = 1; }

// Runs the resize handler once the terminal changed its size; a wait for a
// key is the place where the screen can be drawn again safely.
void check_resized() {
    if (!resized) return;
    resized = 0;
    if (resize_handler) resize_handler();
}

void default_input_end() {
    pl_console_flush();
    pl_console_restore();
    _exit(0);
}

[[noreturn]] void input_ended() {
    if (input_end_handler) input_end_handler();
    default_input_end();
    _exit(0);  // not reached
}

void enter_raw() {
    if (!tio_saved || tio_raw) return;
    struct termios t = saved_tio;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP | INPCK);
    // Output keeps only the line-feed translation, so console lines start at
    // column 0; screen output positions the cursor itself.
    t.c_oflag |= OPOST | ONLCR;
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSAFLUSH, &t) == 0) tio_raw = 1;
}

// One byte from fd 0; the end of input does not return. The wait is a poll,
// which a signal interrupts whatever its handler's flags: a resize is seen
// while the operator is idle.
int read_byte() {
    for (;;) {
        check_resized();
        struct pollfd p{0, POLLIN, 0};
        if (poll(&p, 1, -1) == -1) {
            if (errno == EINTR) continue;
            input_ended();
        }
        unsigned char c;
        ssize_t r = read(0, &c, 1);
        if (r == 1) return c;
        if (r == -1 && (errno == EINTR || errno == EAGAIN)) continue;
        input_ended();
    }
}

}  // namespace

void pl_console_init() {
    if (!tio_saved && isatty(0) && tcgetattr(0, &saved_tio) == 0) tio_saved = 1;
    if (!atexit_done) {
        atexit_done = true;
        std::atexit(pl_console_restore);
    }
    enter_raw();
}

void pl_console_restore() {
    if (tio_raw) {
        tcsetattr(0, TCSAFLUSH, &saved_tio);
        tio_raw = 0;
    }
}

void pl_set_input_end_handler(void (*handler)()) { input_end_handler = handler; }

void pl_console_put(int ch) {
    if (out_len == OUT_CAP) pl_console_flush();
    out_buf[out_len++] = static_cast<char>(ch);
}

void pl_console_write(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) pl_console_put(s[i]);
}

void pl_console_flush() {
    size_t done = 0;
    while (done < out_len) {
        ssize_t r = write(1, out_buf + done, out_len - done);
        if (r > 0) {
            done += static_cast<size_t>(r);
        } else if (r == -1 && errno == EINTR) {
            continue;
        } else {
            break;  // output gone (hang-up, closed pipe): drop it
        }
    }
    out_len = 0;
}

int pl_console_get() {
    pl_console_flush();
    return read_byte();
}

int pl_console_get_timeout(int ms) {
    pl_console_flush();
    struct pollfd p{0, POLLIN, 0};
    for (;;) {
        check_resized();
        int r = poll(&p, 1, ms < 0 ? 0 : ms);
        if (r == -1 && errno == EINTR) continue;
        if (r <= 0) return -1;
        return read_byte();  // data, or the end of input, which ends the process
    }
}

int pl_console_status() {
    pl_console_flush();
    struct pollfd p{0, POLLIN, 0};
    int r;
    do r = poll(&p, 1, 0);
    while (r == -1 && errno == EINTR);
    // A hang-up or end of input reads as waiting, so the next read ends the process.
    return r > 0 ? 1 : 0;
}

int pl_exec(const char* path, const char* const argv[]) {
    char name[4096];
    pl_map_path(path, name, sizeof name);
    pl_console_flush();
    // The started program saves the terminal settings it finds; it must find
    // them as they were before this process made the terminal raw.
    bool was_raw = tio_raw != 0;
    pl_console_restore();
    execv(name, const_cast<char* const*>(argv));
    pl_errno = errno;
    if (was_raw) enter_raw();
    return pl_errno;
}

int pl_own_directory(char* out, size_t cap) {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return -1;
    path[n] = 0;
    char* slash = std::strrchr(path, '/');
    if (!slash) return -1;
    const size_t len = static_cast<size_t>(slash - path) + 1;
    if (len >= cap) return -1;
    std::memcpy(out, path, len);
    out[len] = 0;
    return 0;
}

int pl_console_size(int* rows, int* cols) {
    struct winsize w{};
    if (!isatty(1) || ioctl(1, TIOCGWINSZ, &w) != 0 || w.ws_row == 0 || w.ws_col == 0) return -1;
    *rows = w.ws_row;
    *cols = w.ws_col;
    return 0;
}

void pl_console_on_resize(void (*fn)()) {
    resize_handler = fn;
    struct sigaction sa{};
    sa.sa_handler = fn ? on_winch : SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;   // file transfers and lock waits go on undisturbed
    sigaction(SIGWINCH, &sa, nullptr);
}
