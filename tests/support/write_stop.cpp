// Ending a process right after its Nth write to chosen files.
#include "tests/support/write_stop.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// Data stored through a shared mapping passes none of these calls, so it is not counted.
bool writes_data(uint64_t nr) {
    return nr == SYS_write || nr == SYS_pwrite64 || nr == SYS_writev || nr == SYS_pwritev || nr == SYS_pwritev2;
}

// The link's target is compared as plain text from its end, so the suffix "A.DAT" also matches
// "/x/BA.DAT". readlink adds no terminating zero; its result gives the length.
bool names_file(int pid, uint64_t fd, const std::vector<std::string>& suffixes) {
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/%d/fd/%llu", pid, static_cast<unsigned long long>(fd));
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return false;
    const std::string path(target, static_cast<size_t>(n));
    for (const std::string& s : suffixes)
        if (path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0) return true;
    return false;
}

// Stops the tracee and lets it go untraced.
void detach(int pid) {
    // PTRACE_DETACH needs a stopped tracee, hence the interrupt and the wait first.
    if (ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0) return;
    int st = 0;
    if (waitpid(pid, &st, __WALL) == pid && WIFSTOPPED(st)) ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
}

}  // namespace

WriteStop stop_after_writes(int pid, const std::vector<std::string>& suffixes, int n,
                            const std::function<void()>& go, int idle_ms) {
    WriteStop out;
    // PTRACE_O_TRACESYSGOOD sets bit 0x80 in the signal of a system call stop, which tells it from
    // a real SIGTRAP below.
    if (pid <= 0 || ptrace(PTRACE_SEIZE, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD)) != 0)
        return out;
    out.traced = true;
    int st = 0;
    // The process is held stopped while go() runs, so no write that go() sets off can pass before
    // system call stops are on. go() must not wait for the process to respond.
    if (ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0 || waitpid(pid, &st, __WALL) != pid) return out;
    go();
    ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
    uint64_t nr = 0, fd = 0;
    auto last = std::chrono::steady_clock::now();
    for (;;) {
        const int w = waitpid(pid, &st, WNOHANG | __WALL);
        if (w == 0) {
            if (std::chrono::steady_clock::now() - last > std::chrono::milliseconds(idle_ms)) {
                detach(pid);
                return out;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        if (w != pid || WIFEXITED(st) || WIFSIGNALED(st)) return out;
        last = std::chrono::steady_clock::now();
        int deliver = 0;
        if (WSTOPSIG(st) == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info{};
            if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) > 0) {
                // The call's number and arguments come with the entry stop, its result only with
                // the exit stop, so nr and fd are kept between them. The count rises after the
                // other tests pass: with n = 2 the first matching write lets the process run on,
                // the second ends it.
                if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
                    nr = info.entry.nr;
                    fd = info.entry.args[0];
                } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && writes_data(nr) && !info.exit.is_error &&
                           info.exit.rval > 0 && names_file(pid, fd, suffixes) && ++out.writes == n) {
                    kill(pid, SIGKILL);
                    out.killed = true;
                    return out;
                }
            }
        } else if ((st >> 16) == 0) {
            // An event stop has a nonzero value above bit 15 and leaves deliver at 0.
            deliver = WSTOPSIG(st);   // a signal for the process itself
        }
        ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
    }
}
