/*
 * Runs a piece of screen code in a forked child and hands its console output, final screen and way
 * of ending back to the test. child_run joins the two processes by three pipes: keys in, console
 * output out, and a single report at the end. The child sends that report either after its body
 * returns or from an exit handler, and the parent feeds keys as the expected output appears until
 * both outgoing pipes reach their end. An installation has to exist before the run, and the body
 * calls child_station_up before it draws, because the report takes its cells from the shadow of
 * window 0.
 */
#include "tests/support/child_run.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "runtime/frame/config.h"
#include "runtime/frame/dispatch.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"
#include "tools/setup/lib/tables.h"
#include "runtime/platform/platform.h"
#include "runtime/screen/window.h"

namespace {

// Set only in the child, and put back to -1 once the report is sent, so at most one report goes
// out.
int report_fd = -1;

// A pipe may take only part of the data, so the rest is offered again, also after a signal. Any
// other error ends the write silently.
void write_all(int fd, const void* p, size_t n) {
    const char* c = static_cast<const char*>(p);
    while (n > 0) {
        ssize_t w = write(fd, c, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        c += w;
        n -= static_cast<size_t>(w);
    }
}

// Report: a kind letter, a 32-bit value, a 70-byte next text, then the cells.
void send_report(char kind, int value) {
    if (report_fd < 0) return;
    // Pending console output has to be flushed here, because the _exit that follows a returned
    // body flushes nothing.
    pl_console_flush();
    char head[1 + 4 + 70] = {};
    head[0] = kind;
    std::memcpy(head + 1, &value, 4);
    // Copies 69 of the 70 bytes, so the last one stays zero and ends the text.
    std::memcpy(head + 5, prog_next_text, 69);
    write_all(report_fd, head, sizeof head);
    const WindowRecord& w = win_table[0];
    uint16_t cells[24 * 80] = {};
    // Without a shadow of at least 3840 bytes (24 x 80 cells of 2) the cells go out as zeros,
    // which the parent turns into an empty screen.
    if (w.shadow && w.shadow_size >= sizeof cells) std::memcpy(cells, w.shadow, sizeof cells);
    write_all(report_fd, cells, sizeof cells);
    close(report_fd);
    report_fd = -1;
}

// Reached only when the code under test calls exit. After a normal return _exit bypasses it.
void report_at_exit() { send_report('L', 0); }

// Reads one piece of at most 4096 bytes, and the caller's poll loop comes back for more. End of
// file or a real error marks the pipe closed, an interrupted read does not.
void read_available(int fd, std::string* into, bool* open) {
    char buf[4096];
    ssize_t r = read(fd, buf, sizeof buf);
    if (r > 0) into->append(buf, static_cast<size_t>(r));
    else if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN)) *open = false;
}

}  // namespace

// A cell keeps its character in the high byte and its attributes in the low one: 0x4107 gives 'A'
// here and 7 from attr(). Codes below 32 show as blanks, as does a row outside 0 to 23.
std::string ChildResult::row(int r) const {
    std::string s(80, ' ');
    if (cells.size() != 24 * 80 || r < 0 || r > 23) return s;
    for (int c = 0; c < 80; ++c) {
        int ch = cells[static_cast<size_t>(r * 80 + c)] >> 8;
        if (ch >= 32) s[static_cast<size_t>(c)] = static_cast<char>(ch);
    }
    return s;
}

// Only a missing screen gives -1. The caller keeps r within 0 to 23 and c within 0 to 79.
int ChildResult::attr(int r, int c) const {
    if (cells.size() != 24 * 80) return -1;
    return cells[static_cast<size_t>(r * 80 + c)] & 0x3F;
}

ChildResult child_run(const std::function<int()>& body, const std::vector<ChildStep>& steps,
                      int timeout_ms) {
    ChildResult res;
    int in[2], out[2], rep[2];
    if (pipe(in) || pipe(out) || pipe(rep)) return res;
    // Above the standard descriptors, which the process may have lost (a
    // pipe end on 0 or 1 would be closed by the moves in the child).
    for (int* fd : {&in[0], &in[1], &out[0], &out[1], &rep[0], &rep[1]}) {
        int moved = fcntl(*fd, F_DUPFD, 10);
        close(*fd);
        *fd = moved;
    }
    // Text still buffered at the fork would exist in both processes, and the child could write its
    // copy into the captured output.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]); close(in[1]); close(out[0]); close(out[1]); close(rep[0]);
        report_fd = rep[1];
        // Exit handlers run in reverse order, so this one comes before those inherited from the
        // parent.
        std::atexit(report_at_exit);
        int v = body();
        send_report('R', v);
        _exit(0);
    }
    // The parent must drop its own write ends, or the pipes would never reach end of file and each
    // run would last until the timeout.
    close(in[0]); close(out[1]); close(rep[1]);
    // Makes a write to a child that has already ended fail with an error instead of killing the
    // test process.
    signal(SIGPIPE, SIG_IGN);

    std::string report;
    bool out_open = true, rep_open = true;
    size_t from = 0;
    size_t step = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out_open || rep_open) {
        while (step < steps.size()) {
            const ChildStep& s = steps[step];
            // The search starts where the last match ended: a five-character text found at 120
            // moves the start to 125, so the same output cannot satisfy two steps. An empty text
            // matches at once and leaves the start where it was.
            size_t at = s.wait_for.empty() ? from : res.output.find(s.wait_for, from);
            if (at == std::string::npos) break;
            from = at + s.wait_for.size();
            write_all(in[1], s.keys.data(), s.keys.size());
            ++step;
        }
        // The time limit covers the whole run, not each step.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            res.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        // poll ignores a negative descriptor, so a pipe that has ended no longer wakes the loop.
        struct pollfd p[2] = {{out_open ? out[0] : -1, POLLIN, 0}, {rep_open ? rep[0] : -1, POLLIN, 0}};
        int r = poll(p, 2, static_cast<int>(left < 100 ? left : 100));
        if (r < 0 && errno != EINTR) break;
        // Any event counts, a hang-up included, since only the read that follows can detect the
        // end of the pipe.
        if (p[0].revents) read_available(out[0], &res.output, &out_open);
        if (p[1].revents) read_available(rep[0], &report, &rep_open);
    }
    res.steps_done = static_cast<int>(step);
    close(in[1]); close(out[0]); close(rep[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    res.status = status;

    const size_t head = 1 + 4 + 70;
    // A child killed before it could report leaves both returned and left false. Its wait status
    // then tells how it ended.
    if (report.size() >= head) {
        res.returned = report[0] == 'R';
        res.left = report[0] == 'L';
        std::memcpy(&res.value, report.data() + 1, 4);
        res.next_text = std::string(report.data() + 5, strnlen(report.data() + 5, 69));
        if (report.size() >= head + 24 * 80 * 2) {
            res.cells.resize(24 * 80);
            std::memcpy(res.cells.data(), report.data() + head, 24 * 80 * 2);
            bool any = false;
            for (uint16_t c : res.cells) any = any || c != 0;
            if (!any) res.cells.clear();
        }
    }
    return res;
}

// The file names are appended to dir directly, hence its closing '/'. The error code keeps
// copy_file from throwing, so one file that cannot be copied does not stop the rest.
void child_install(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& companies,
                   const std::string& files_dir) {
    InstallSetup setup;
    setup.paths = {dir};
    for (const auto& [module, company] : companies) setup.companies.push_back({module, company});
    std::string error;
    tbl_install(dir, setup, &error);
    std::error_code ec;
    for (const char* f : {"UTMESSAG.DAT", "UTILHELP.DAT", "KSINHELP.DAT", "KSAPHELP.DAT"})
        std::filesystem::copy_file(files_dir + "/" + f, dir + f,
                                   std::filesystem::copy_options::overwrite_existing, ec);
}

// The child inherits both flags from the parent, where DataFix sets them to 1. They are cleared
// before the configuration is loaded.
void child_station_up() {
    cfg_station_set_up = 0;
    msg_up = 0;
    cfg_load_station();
    scr_reset(0);
}
