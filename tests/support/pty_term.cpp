// Pseudo-terminal test harness: a child process (or this process) on a pty,
// its output interpreted by libvterm.
#include "tests/support/pty_term.h"
#include "runtime/frame/config.h"
#include "runtime/frame/heap.h"
#include "runtime/platform/platform.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/video.h"
#include "tools/setup/lib/tables.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <pty.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vterm.h>

// Runs a program, or the screen code of the test process itself, on a pseudo-terminal and keeps an
// emulated screen that tests can wait for and inspect. Either start or attach opens the terminal
// and launches a reader thread, which passes whatever arrives to the emulator and to a raw log.
// Tests send keys to the master side and poll the emulated screen under the mutex they share with
// the reader. With attach, standard output reaches the terminal only while a Capture exists, and
// its end waits until the reader has caught up. The last function puts the run-time library's
// screen and keyboard state in order for tests that draw within this process.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Appends one code point in one to four bytes. U+2500, for instance, becomes E2 94 80: its top
// four bits go into the first byte and six bits into each of the others.
void put_utf8(std::string& out, uint32_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

// Marks the end of a capture in the output stream: an operating-system
// command the emulator ignores; it is taken out of the raw log again.
const char SYNC_PREFIX[] = "\x1b]5379;";

}  // namespace

// The mutex guards the raw log, the emulator and the time of the last output, which the reader
// thread and the tests both use. The reader is told to stop, and reports the end of output,
// through atomics. A child started by start has a pid and no slave here; attach leaves a slave and
// no pid.
struct PtyTerm::Impl {
    int rows, cols;
    VTerm* vt = nullptr;
    VTermScreen* vs = nullptr;
    std::mutex mu;
    std::string raw;
    std::thread reader;
    std::atomic<bool> stop{false};
    std::atomic<bool> eof{false};
    Clock::time_point last_output = Clock::now();
    int master = -1, slave = -1;
    pid_t pid = -1;
    int status = -1;
    bool exited = false;
    std::string term = "xterm";
    int saved_stdin = -1;
    unsigned sync_seq = 0;

    // The emulator's own replies, such as an answer to a cursor query, go to the program as if
    // typed. The reader holds the mutex while the emulator calls this, so it must not lock it
    // again.
    static void output_cb(const char* s, size_t len, void* user) {
        auto* d = static_cast<Impl*>(user);
        if (d->master >= 0) {
            ssize_t r = write(d->master, s, len);
            (void)r;
        }
    }

    Impl(int r, int c) : rows(r), cols(c) {
        vt = vterm_new(rows, cols);
        vterm_set_utf8(vt, 1);
        // The emulator keeps this address for its callbacks, so the object must stay where it was
        // made.
        vterm_output_set_callback(vt, output_cb, this);
        vs = vterm_obtain_screen(vt);
        vterm_screen_reset(vs, 1);
    }

    void run_reader() {
        char buf[4096];
        while (!stop) {
            pollfd p{master, POLLIN, 0};
            // The short timeout lets the loop notice the stop flag even when no output comes.
            int r = poll(&p, 1, 20);
            if (r <= 0) continue;
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) {
                // Log, screen and time change under one lock, so a test never sees bytes in the
                // log that the screen does not show yet.
                std::lock_guard<std::mutex> g(mu);
                raw.append(buf, static_cast<size_t>(n));
                vterm_input_write(vt, buf, static_cast<size_t>(n));
                last_output = Clock::now();
            } else if (n == 0 || errno == EIO) {
                eof = true;
                break;
            }
        }
    }

    void start_reader() { reader = std::thread([this] { run_reader(); }); }

    // Waits until everything written before the call has been interpreted.
    void sync_output() {
        char token[48];
        // The counter makes each mark different, so an earlier one cannot be taken for this one.
        // The mark travels behind the captured output in the same stream, so its arrival shows
        // that everything before it has been read.
        std::snprintf(token, sizeof token, "%s%u\x07", SYNC_PREFIX, ++sync_seq);
        ssize_t r = write(slave, token, std::strlen(token));
        (void)r;
        // After 5 seconds the wait ends without a report, and the mark may then still be in the
        // log.
        auto until = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < until) {
            {
                std::lock_guard<std::mutex> g(mu);
                size_t at = raw.find(token);
                if (at != std::string::npos) {
                    // Taken out so that tests comparing the raw log find only what the captured
                    // code wrote.
                    raw.erase(at, std::strlen(token));
                    return;
                }
            }
            sleep_ms(1);
        }
    }

    // The caller holds the mutex. Cells never written read as blanks, and trailing blanks are cut,
    // so a search for text that ends in blanks fails at the end of a row.
    std::string row_text(int r) {
        std::string out;
        for (int c = 0; c < cols; ++c) {
            VTermScreenCell cell;
            vterm_screen_get_cell(vs, VTermPos{r, c}, &cell);
            if (cell.chars[0] == 0) {
                if (cell.width == 0) continue;   // the right half of a wide character
                out += ' ';
            }
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) put_utf8(out, cell.chars[i]);
        }
        size_t end = out.find_last_not_of(' ');
        out.erase(end == std::string::npos ? 0 : end + 1);
        return out;
    }

    // The caller holds the mutex, which is why the waiting methods use this and not screen(),
    // whose second lock on the same thread would hang.
    std::string dump() {
        std::string s;
        for (int r = 0; r < rows; ++r) {
            char n[16];
            std::snprintf(n, sizeof n, "%2d|", r);
            s += n;
            s += row_text(r);
            s += "\n";
        }
        VTermPos pos;
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
        char c[40];
        std::snprintf(c, sizeof c, "cursor at row %d, column %d\n", pos.row, pos.col);
        s += c;
        return s;
    }
};

PtyTerm::PtyTerm(int rows, int cols) : d_(std::make_unique<Impl>(rows, cols)) {}

// The order matters: the child is killed and reaped first, then the reader is joined, and only
// then are the descriptors closed and the emulator freed, since the reader uses both. Standard
// input is put back if attach had replaced it.
PtyTerm::~PtyTerm() {
    if (d_->pid > 0 && !d_->exited) {
        kill(d_->pid, SIGKILL);
        waitpid(d_->pid, nullptr, 0);
    }
    d_->stop = true;
    if (d_->reader.joinable()) d_->reader.join();
    if (d_->saved_stdin >= 0) {
        dup2(d_->saved_stdin, 0);
        close(d_->saved_stdin);
    }
    if (d_->slave >= 0) close(d_->slave);
    if (d_->master >= 0) close(d_->master);
    vterm_free(d_->vt);
}

bool PtyTerm::start(const std::string& exe, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env, const std::string& cwd) {
    // Settings of the person running the tests that would change what the program does. They reach
    // the child only when the caller passes them in env.
    static const char* const dropped[] = {"KUSER", "KFILES", "KPROGS", "TERMNO", "OSTYPE", "KHELP", "TERM"};
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        std::string name = kv.substr(0, kv.find('='));
        bool drop = env.count(name) > 0;
        for (const char* n : dropped) drop = drop || name == n;
        if (!drop) envs.push_back(kv);
    }
    std::map<std::string, std::string> all = env;
    if (!all.count("TERM")) all["TERM"] = "xterm";
    // Kept because key_bytes picks its sequences by terminal type, which must be the one the child
    // was told.
    d_->term = all["TERM"];
    for (const auto& [k, v] : all) envs.push_back(k + "=" + v);

    // These arrays point into the strings of exe, args and envs, which must not change before
    // execve. Building them before the fork leaves the child nothing but a change of directory and
    // the exec.
    std::vector<char*> argv, envp;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);

    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(d_->rows);
    ws.ws_col = static_cast<unsigned short>(d_->cols);
    pid_t pid = forkpty(&d_->master, nullptr, nullptr, &ws);
    if (pid < 0) return false;
    // The child leaves with _exit so that the parent's exit handlers and buffered output do not
    // run twice. A failed chdir shows up as status 126, a failed exec as 127.
    if (pid == 0) {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        execve(exe.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    d_->pid = pid;
    d_->start_reader();
    return true;
}

// Puts this process's own input on the slave side; output follows only during a Capture.
bool PtyTerm::attach(const std::string& term) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(d_->rows);
    ws.ws_col = static_cast<unsigned short>(d_->cols);
    if (openpty(&d_->master, &d_->slave, nullptr, nullptr, &ws) != 0) return false;
    termios t;
    tcgetattr(d_->slave, &t);
    // Raw mode also switches output processing off, so the flags on the next line have to be set
    // after it.
    cfmakeraw(&t);
    t.c_oflag |= OPOST | ONLCR;   // as the console sets its terminal
    tcsetattr(d_->slave, TCSANOW, &t);
    d_->term = term;
    // The destructor needs this copy to give the test process its real standard input back.
    d_->saved_stdin = dup(0);
    dup2(d_->slave, 0);
    d_->start_reader();
    return true;
}

// Output buffered before the capture is flushed first, or it would land on the terminal. attach
// must have come before, since the slave is opened there, and the terminal must outlive the
// capture.
PtyTerm::Capture::Capture(PtyTerm& t) {
    std::fflush(stdout);
    pl_console_flush();
    saved_ = dup(1);
    dup2(t.d_->slave, 1);
    term_ = &t;
}

PtyTerm::Capture::~Capture() {
    // Flushed while descriptor 1 is still the slave, so the last output lands on the terminal. The
    // wait comes at the end, and after it the screen can be read at once.
    pl_console_flush();
    dup2(saved_, 1);
    close(saved_);
    term_->d_->sync_output();
}

void PtyTerm::resize(int rows, int cols) {
    {
        // Size and emulator change together, since the row readers loop over these sizes.
        std::lock_guard<std::mutex> g(d_->mu);
        d_->rows = rows;
        d_->cols = cols;
        vterm_set_size(d_->vt, rows, cols);
    }
    // The kernel tells the terminal's foreground processes (SIGWINCH).
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(d_->master, TIOCSWINSZ, &ws);
}

void PtyTerm::send(const std::string& bytes) {
    size_t done = 0;
    // A write may take only part of the bytes, so it is repeated for the rest; an error ends it
    // quietly, and the missing keys show up as a later wait that fails.
    while (done < bytes.size()) {
        ssize_t r = write(d_->master, bytes.data() + done, bytes.size() - done);
        if (r <= 0) break;
        done += static_cast<size_t>(r);
    }
}

// The Linux console sends sequences of its own for F1 to F5; from F6 on both kinds of terminal
// agree.
std::string PtyTerm::key_bytes(TermKey k, const std::string& term) {
    bool linux_console = term == "linux";
    switch (k) {
    case TermKey::F1: return linux_console ? "\x1b[[A" : "\x1bOP";
    case TermKey::F2: return linux_console ? "\x1b[[B" : "\x1bOQ";
    case TermKey::F3: return linux_console ? "\x1b[[C" : "\x1bOR";
    case TermKey::F4: return linux_console ? "\x1b[[D" : "\x1bOS";
    case TermKey::F5: return linux_console ? "\x1b[[E" : "\x1b[15~";
    case TermKey::F6: return "\x1b[17~";
    case TermKey::F7: return "\x1b[18~";
    case TermKey::F8: return "\x1b[19~";
    case TermKey::F9: return "\x1b[20~";
    case TermKey::Up: return "\x1b[A";
    case TermKey::Down: return "\x1b[B";
    case TermKey::Right: return "\x1b[C";
    case TermKey::Left: return "\x1b[D";
    case TermKey::Esc: return "\x1b";
    case TermKey::Enter: return "\r";
    case TermKey::Tab: return "\t";
    case TermKey::Backspace: return "\x7f";
    case TermKey::Delete: return "\x1b[3~";
    case TermKey::CtrlC: return "\x03";
    case TermKey::CtrlZ: return "\x1a";
    }
    return "";
}

void PtyTerm::key(TermKey k, int times) {
    for (int i = 0; i < times; ++i) {
        send(key_bytes(k, d_->term));
        // A lone Esc is told from the start of a sequence by the pause after it.
        if (k == TermKey::Esc) sleep_ms(150);
    }
}

// The screen is looked at before the time, so even a timeout of 0 gets one check. The text has to
// stand within a single row. On failure the screen printed is the very one that was checked, as
// the lock is still held.
bool PtyTerm::wait_text(const std::string& text, int timeout_ms) {
    auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        {
            std::lock_guard<std::mutex> g(d_->mu);
            for (int r = 0; r < d_->rows; ++r)
                if (d_->row_text(r).find(text) != std::string::npos) return true;
            if (Clock::now() >= until) {
                std::fprintf(stderr, "\"%s\" did not appear; the screen:\n%s", text.c_str(), d_->dump().c_str());
                return false;
            }
        }
        // Sleeps with the lock released, otherwise the reader could not bring in the awaited
        // output.
        sleep_ms(10);
    }
}

// Rows count from 0, as in the printed screen.
bool PtyTerm::wait_row(int row, const std::string& text, int timeout_ms) {
    auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        {
            std::lock_guard<std::mutex> g(d_->mu);
            if (d_->row_text(row).find(text) != std::string::npos) return true;
            if (Clock::now() >= until) {
                std::fprintf(stderr, "\"%s\" did not appear on row %d; the screen:\n%s", text.c_str(), row,
                             d_->dump().c_str());
                return false;
            }
        }
        sleep_ms(10);
    }
}

void PtyTerm::settle(int quiet_ms, int timeout_ms) {
    // Quiet is counted from the call as well: output the caller has just
    // provoked may not have begun yet on a loaded machine.
    const auto start = Clock::now();
    auto until = start + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < until) {
        {
            std::lock_guard<std::mutex> g(d_->mu);
            // With 100 ms of quiet asked for, output arriving 40 ms after the call moves the
            // return to about 140 ms. Reaching the timeout is not reported.
            auto since = std::max(d_->last_output, start);
            if (Clock::now() - since >= std::chrono::milliseconds(quiet_ms)) return;
        }
        sleep_ms(5);
    }
}

std::string PtyTerm::row(int r) {
    std::lock_guard<std::mutex> g(d_->mu);
    return d_->row_text(r);
}

std::string PtyTerm::screen() {
    std::lock_guard<std::mutex> g(d_->mu);
    return d_->dump();
}

TermCell PtyTerm::cell(int r, int c) {
    std::lock_guard<std::mutex> g(d_->mu);
    VTermScreenCell vc;
    vterm_screen_get_cell(d_->vs, VTermPos{r, c}, &vc);
    TermCell out;
    if (vc.chars[0] == 0) out.ch = " ";
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && vc.chars[i]; ++i) put_utf8(out.ch, vc.chars[i]);
    out.bold = vc.attrs.bold;
    out.underline = vc.attrs.underline != 0;
    out.reverse = vc.attrs.reverse;
    out.blink = vc.attrs.blink;
    // Gives -1 for the terminal's default colour and otherwise the palette index, so a test can
    // tell an explicit colour 0 from no colour.
    auto colour = [](const VTermColor& col, bool fg) {
        if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&col) : VTERM_COLOR_IS_DEFAULT_BG(&col)) return -1;
        if (VTERM_COLOR_IS_INDEXED(&col)) return static_cast<int>(col.indexed.idx);
        return -2;   // a direct colour: not used by the system
    };
    out.fg = colour(vc.fg, true);
    out.bg = colour(vc.bg, false);
    return out;
}

void PtyTerm::cursor(int* r, int* c) {
    std::lock_guard<std::mutex> g(d_->mu);
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(d_->vt), &pos);
    *r = pos.row;
    *c = pos.col;
}

std::string PtyTerm::raw() {
    std::lock_guard<std::mutex> g(d_->mu);
    return d_->raw;
}

void PtyTerm::clear_raw() {
    std::lock_guard<std::mutex> g(d_->mu);
    d_->raw.clear();
}

// Goes by the last look at the child: one that has ended but has not been noticed by running() or
// wait_exit() still gives its pid.
int PtyTerm::pid() const { return d_->pid > 0 && !d_->exited ? static_cast<int>(d_->pid) : -1; }

// Does more than ask: the call that finds the child ended also reaps it and keeps its status. A
// child can be reaped only once, so later calls answer from the stored flag.
bool PtyTerm::running() {
    if (d_->pid <= 0 || d_->exited) return false;
    int st;
    if (waitpid(d_->pid, &st, WNOHANG) == d_->pid) {
        d_->exited = true;
        // An exit status is kept as it is, and a signal becomes 128 plus its number: a child ended
        // by signal 9 gives 137.
        d_->status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
        return false;
    }
    return true;
}

int PtyTerm::wait_exit(int timeout_ms) {
    if (d_->pid <= 0) return -1;
    auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (running()) {
        if (Clock::now() >= until) {
            std::fprintf(stderr, "the program did not end; the screen:\n%s", screen().c_str());
            // A program that overstays is killed and reaped here, so that neither a process nor a
            // zombie is left for the next test; -1 tells the caller.
            kill(d_->pid, SIGKILL);
            waitpid(d_->pid, nullptr, 0);
            d_->exited = true;
            return -1;
        }
        sleep_ms(10);
    }
    // Let the reader take in the last output.
    auto drain = Clock::now() + std::chrono::milliseconds(500);
    while (!d_->eof && Clock::now() < drain) sleep_ms(5);
    return d_->status;
}

// Gives the test process the state of a station that has just started, without a set-up run. The
// record is built first, so a refused setting returns false before any global state has been
// touched.
bool pty_install_station(const std::string& terminal, int video_mode) {
    StationSetup st;
    st.terminal = terminal;
    st.video_mode = video_mode;
    st.work_date = "01/15/24";
    uint8_t rec[CFG_RECORD_SIZE];
    std::string error;
    if (tbl_station_record(st, 0, rec, &error) != 0) {
        std::fprintf(stderr, "station record: %s\n", error.c_str());
        return false;
    }
    // These globals outlive a single test, so whatever an earlier one left in them is cleared
    // before the new station record goes in.
    mem_reset();
    scr_state = ScreenState{};
    video = VideoState{};
    video_invalidate();
    kbd_state = KeyboardState{};
    kbd_calc_active = 0;
    msg_up = 0;
    std::memcpy(cfg_station, rec, CFG_RECORD_SIZE);
    cfg_station_set_up = 1;
    // Comes last, once the new record is in place and marked as set up.
    scr_choose_writer();
    return true;
}
