// The platform layer: sharing modes, record locks, console input end, signals.
#include "runtime/platform/platform.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs fn in a child process; its result is the child's exit status (-1 when
// the child did not exit normally).
template <class F>
int in_child(F fn) {
    pid_t pid = fork();
    // _exit ends the child without running the destructors of the caller's locals, so its copy of
    // a TempFile does not unlink the file the parent still uses. Only the low 8 bits of the result
    // come back, so fn must return 0 to 255.
    if (pid == 0) _exit(fn());
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A uniquely named file of ten bytes, closed again before the test opens it and unlinked when the
// object goes out of scope.
struct TempFile {
    std::string path;
    TempFile() {
        char t[] = "/tmp/ksplXXXXXX";
        int fd = mkstemp(t);
        if (fd >= 0) {
            if (write(fd, "0123456789", 10) != 10) path.clear();
            close(fd);
        }
        path = t;
    }
    ~TempFile() { unlink(path.c_str()); }
    // Reads the length through a plain open, not pl_open, so a test can ask while it holds the
    // file open through the platform layer.
    off_t size() const {
        int fd = open(path.c_str(), O_RDONLY);
        off_t n = lseek(fd, 0, SEEK_END);
        close(fd);
        return n;
    }
};

}  // namespace

// Two opens of one file succeed together only when both ask for mode 0; a 1 on either side refuses
// the second, even within one process.
TEST(Platform, SharingModesBetweenOpenDescriptions) {
    TempFile f;
    struct Case { int first, second, expect; } cases[] = {
        {0, 0, 0}, {0, 1, 13}, {1, 0, 13}, {1, 1, 13},
    };
    for (const Case& c : cases) {
        int a, b;
        ASSERT_EQ(pl_open(f.path.c_str(), c.first, &a), 0);
        EXPECT_EQ(pl_open(f.path.c_str(), c.second, &b), c.expect) << c.first << c.second;
        // A refusal reports twice, with 13 as the result and 5 in pl_doserror, and sets the
        // descriptor to -1, so only a granted b is closed.
        if (c.expect) {
            EXPECT_EQ(b, -1);
            EXPECT_EQ(pl_doserror, 5);
        } else {
            pl_close(b);
        }
        pl_close(a);
    }
    // Descriptors do not reach started programs.
    int fd;
    ASSERT_EQ(pl_open(f.path.c_str(), 0, &fd), 0);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    pl_close(fd);
}

TEST(Platform, SharingModesBetweenProcesses) {
    TempFile f;
    int fd;
    ASSERT_EQ(pl_open(f.path.c_str(), 1, &fd), 0);
    EXPECT_EQ(in_child([&] {
                  int g;
                  // Both refusals are packed into one exit status: 13 * 10 for the open plus 1 for
                  // the create gives 131.
                  return pl_open(f.path.c_str(), 0, &g) * 10 + (pl_create(f.path.c_str(), &g) == 13);
              }),
              131);
    EXPECT_EQ(f.size(), 10);  // the refused create did not truncate
    pl_close(fd);
    // Mode 1 is granted to another process once the parent has closed its descriptor.
    EXPECT_EQ(in_child([&] { int g; return pl_open(f.path.c_str(), 1, &g); }), 0);
}

TEST(Platform, CreateTruncatesOnlyWhenGranted) {
    TempFile f;
    int a, b;
    ASSERT_EQ(pl_open(f.path.c_str(), 0, &a), 0);
    // Create needs the file to itself: even an open in mode 0 refuses it, and the ten bytes stay.
    EXPECT_EQ(pl_create(f.path.c_str(), &b), 13);
    EXPECT_EQ(f.size(), 10);
    pl_close(a);
    ASSERT_EQ(pl_create(f.path.c_str(), &b), 0);
    EXPECT_EQ(f.size(), 0);
    pl_close(b);
}

TEST(Platform, ErrorNumbers) {
    int fd;
    EXPECT_EQ(pl_open("/tmp/no-such-dir-ks/FILE.DAT", 0, &fd), 2);
    EXPECT_EQ(pl_doserror, 2);
    EXPECT_EQ(pl_open("/tmp", 0, &fd), 13);  // a directory
    EXPECT_EQ(pl_create("/tmp/no-such-dir-ks/FILE.DAT", &fd), 2);
    EXPECT_EQ(pl_unlink("/tmp/no-such-dir-ks/FILE.DAT"), 2);
    const char* argv[] = {"x", nullptr};
    // A failed start returns to the caller with the error number.
    EXPECT_EQ(pl_exec("/tmp/no-such-dir-ks/KSTRMC.EXE", argv), 2);
    char out[32];
    pl_map_path("DIR\\SUB\\F.DAT", out, sizeof out);
    EXPECT_STREQ(out, "DIR/SUB/F.DAT");
}

TEST(Platform, RecordLocks) {
    TempFile f;
    int a, b;
    ASSERT_EQ(pl_open(f.path.c_str(), 0, &a), 0);
    ASSERT_EQ(pl_open(f.path.c_str(), 0, &b), 0);
    // The lock starts at offset 4 and is 2 long, so it covers bytes 4 and 5. A query at 5 meets
    // it, one at 6 does not.
    ASSERT_EQ(pl_lock(a, 4, 2), 0);
    EXPECT_EQ(pl_lock(a, 4, 2), 0);            // own lock taken again
    EXPECT_EQ(pl_locked_by_other(a, 0, 10), 0);
    EXPECT_EQ(pl_locked_by_other(b, 5, 1), 1);
    EXPECT_EQ(pl_locked_by_other(b, 6, 4), 0);
    // Bytes 0 to 4 overlap the held range at byte 4. Both descriptors belong to this process, so a
    // lock counts against the other open description, not just another process.
    EXPECT_EQ(pl_lock(b, 0, 5), 13);
    EXPECT_EQ(pl_doserror, 33);
    // Another station has its own open description (a forked child shares ours).
    EXPECT_EQ(in_child([&] {
                  int c;
                  if (pl_open(f.path.c_str(), 0, &c)) return 99;
                  // One for the lock seen at byte 4, times 10, plus 13 for the refused bytes 3 and
                  // 4, makes 23.
                  return pl_locked_by_other(c, 4, 1) * 10 + pl_lock(c, 3, 2);
              }),
              10 + 13);
    ASSERT_EQ(pl_unlock(a, 4, 2), 0);
    EXPECT_EQ(pl_lock(b, 0, 5), 0);
    pl_close(a);
    pl_close(b);
}

TEST(Platform, DosVersion) {
    // The minor part counts as hundredths: "3.1" gives 10 and "3.05" gives 5. Unset or unreadable
    // text falls back to 3.30.
    struct Case { const char* text; int major, minor; } cases[] = {
        {nullptr, 3, 30}, {"3.05", 3, 5}, {"4.00", 4, 0}, {"3.1", 3, 10}, {"junk", 3, 30},
    };
    for (const Case& c : cases) {
        if (c.text) setenv("KSDOSVER", c.text, 1); else unsetenv("KSDOSVER");
        int ma, mi;
        pl_dos_version(&ma, &mi);
        EXPECT_EQ(ma * 100 + mi, c.major * 100 + c.minor) << (c.text ? c.text : "unset");
    }
    unsetenv("KSDOSVER");
}

TEST(Platform, ConsoleInputAndItsEnd) {
    // Bytes, a timeout with nothing waiting, then the end of input ends the
    // process through the registered handler, or by default with status 0.
    int r = in_child([] {
        int p[2];
        if (pipe(p) != 0) return 1;
        dup2(p[0], 0);
        if (write(p[1], "ab", 2) != 2) return 1;
        pl_console_init();
        if (pl_console_status() != 1 || pl_console_get() != 'a') return 2;
        if (pl_console_get_timeout(10) != 'b') return 3;
        // The write end is still open, so an empty pipe is a timeout here, not the end of input.
        if (pl_console_get_timeout(10) != -1 || pl_console_status() != 0) return 4;
        close(p[1]);
        pl_set_input_end_handler([] { _exit(42); });
        pl_console_get();
        return 5;
    });
    EXPECT_EQ(r, 42);
    EXPECT_EQ(in_child([] {
                  int fd = open("/dev/null", O_RDONLY);
                  dup2(fd, 0);
                  pl_console_get();
                  return 5;
              }),
              0);
}

TEST(Platform, Signals) {
    int r = in_child([] {
        pl_install_signals([](int s) { _exit(100 + s); });
        raise(SIGINT);    // ignored
        raise(SIGTSTP);   // ignored
        raise(SIGTERM);
        return 1;
    });
    EXPECT_EQ(r, 100 + SIGTERM);
    // Held: an ending signal waits for the last release; a fault of the
    // process's own (abort) does not.
    for (int sig : {SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGPIPE, SIGXFSZ, SIGSEGV, SIGRTMIN + 2}) {
        // Static, because a lambda without captures can still read them; the forked child gets the
        // values set just before.
        static int signal_sent;
        static volatile int released;
        signal_sent = sig;
        released = 0;
        r = in_child([] {
            // 50 needs the right signal after released is set; delivery at the first release would
            // give 51.
            pl_install_signals([](int s) { _exit(released && s == signal_sent ? 50 : 51); });
            pl_signals_hold();
            pl_signals_hold();
            kill(getpid(), signal_sent);
            pl_signals_release();
            released = 1;
            pl_signals_release();
            return 3;   // not reached: the signal is handled at the last release
        });
        EXPECT_EQ(r, 50) << "signal " << sig;
    }
    r = in_child([] {
        pl_install_signals([](int s) { _exit(100 + s); });
        pl_signals_hold();
        abort();
        return 0;
    });
    EXPECT_EQ(r, 100 + SIGABRT);
    r = in_child([] {
        signal(SIGHUP, [](int) { _exit(7); });
        pl_install_signals([](int) { _exit(1); });
        pl_restore_signals();
        raise(SIGINT);    // default again: ends the child
        return 1;
    });
    // Death by a signal is no normal exit, so in_child gives -1.
    EXPECT_EQ(r, -1);
    r = in_child([] {
        signal(SIGHUP, [](int) { _exit(7); });
        pl_install_signals([](int) { _exit(1); });
        pl_restore_signals();
        raise(SIGHUP);    // the handler from before is back
        return 1;
    });
    EXPECT_EQ(r, 7);
}
