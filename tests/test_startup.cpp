// Process start-up: the DOS version, the directory variables, the station
// number, signals and path expansion.
#include "runtime/frame/startup.h"
#include "tests/progs/run_child.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

namespace {

// Tests start-up in two ways: station numbers and path expansion are called directly in the test
// process, while the environment checks and the signals run in child processes started from PROG.
// KSTEST_ACTION steers the child: "station" gives a report whose text and exit status are
// compared, "hang" a process that prints READY and stays until a signal comes. Children are needed
// because a refused start or a caught signal ends the process.
const std::string PROG = KS_BUILD_DIR "/tests/progs/frame_prog";

// The expected numbers fit a C++ remainder by 32, which keeps the sign of the dividend: "40" gives
// 8, 'A' (65) gives 1, -56 gives -24 and "-3" stays -3.
TEST(Station, NumberByTypeAndTermno) {
    struct Case {
        int os_type, machine_first;
        const char* termno;
        int station;
    } cases[] = {
        {5, 0, nullptr, 0},     {9, 'A', nullptr, 1},  {9, 'A', "33", 1},  {5, 0, "40", 8},
        {19, 'A', nullptr, 0},  {9, -56, nullptr, -24}, {5, 0, "-3", -3},   {6, 0, "31", 31},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sys_station_number(c.os_type, c.machine_first, c.termno), c.station)
            << c.os_type << " " << c.machine_first << " " << (c.termno ? c.termno : "-");
}

// Runs the test executable's station report with the environment given.
child::Result station_run(std::map<std::string, std::string> env) {
    // env is a by-value copy, so the case's own map stays as written.
    env["KSTEST_ACTION"] = "station";
    return child::run({PROG, {"KSIN1702.OVR"}, env, "", "x"});
}

// A directory below dir whose name (with its '/') is exactly n characters long.
std::string dir_of_length(const std::string& dir, size_t n) {
    // The filler leaves one place for the '/': from 40 characters to 57 it is 16 d's. n must be
    // above dir.size(), or the unsigned subtraction wraps round.
    std::string d = dir + std::string(n - dir.size() - 1, 'd') + "/";
    std::filesystem::create_directories(d);
    return d;
}

TEST(Startup, ChecksEndTheProcessOrReportTheStation) {
    // Short enough for the names of 80 and 57 characters below, wherever the
    // build tree lies.
    std::string dir = child::temp_dir("/tmp", "startup");
    ASSERT_LT(dir.size(), 50u);
    // The directories really exist, so only their length can decide between acceptance and
    // refusal.
    const std::string user80 = dir_of_length(dir, 80), user81 = dir_of_length(dir, 81);
    const std::string progs57 = dir_of_length(dir, 57), progs58 = dir_of_length(dir, 58);
    struct Case {
        std::map<std::string, std::string> env;
        std::string expect;
    } cases[] = {
        {{{"TERMNO", "40"}}, "STATION=8 OSTYPE=5"},
        {{{"OSTYPE", "9"}, {"TERMNO", "33"}}, "STATION=1 OSTYPE=9"},
        {{{"OSTYPE", "23"}}, "STATION=0 OSTYPE=23"},
        {{{"KSDOSVER", "3.10"}, {"KUSER", dir}}, "STATION=0 OSTYPE=5"},
        {{{"KSDOSVER", "4.00"}}, "STATION=0 OSTYPE=5"},
        {{{"KSDOSVER", "3.05"}}, "\nMSDOS Version must be 3.10 or greater.\nExiting to Operating System.\n"},
        {{{"KSDOSVER", "2.11"}}, "\nMSDOS Version must be 3.10 or greater.\nExiting to Operating System.\n"},
        {{{"TERMNO", "-3"}}, "Invalid station number -3"},
        {{{"KUSER", dir + "missing/"}},
         "\n\nInvalid Environment Variable \"KUSER\".\nPlease correct and re-try.\nExiting to Operating System.\n"},
        {{{"KPROGS", dir}, {"KFILES", "/proc/"}}, "Invalid Environment Variable \"KFILES\"."},
        // Names too long for the rules are refused, never cut and used.
        {{{"KUSER", user80}, {"KPROGS", progs57}}, "STATION=0 OSTYPE=5"},
        {{{"KUSER", user81}}, "Invalid Environment Variable \"KUSER\".\nIts directory name has 81 characters; at most 80 are allowed."},
        {{{"KPROGS", progs58}}, "Invalid Environment Variable \"KPROGS\".\nIts directory name has 58 characters; at most 57 are allowed."},
    };
    for (const Case& c : cases) {
        child::Result r = station_run(c.env);
        // rfind from position 0 tests for a prefix. The expected text thus also decides the exit
        // status and whether a station may be reported at all.
        bool ran = c.expect.rfind("STATION=", 0) == 0;
        // A refusal is a failure to the shell that started the program.
        EXPECT_EQ(r.status, ran ? 0 : 1) << c.expect;
        EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.expect << "\n" << r.out;
        EXPECT_EQ(r.out.find("STATION=") != std::string::npos, ran) << r.out;
    }
    std::filesystem::remove_all(dir);
}

TEST(Startup, EverySignalThatEndsTheProcessEndsItWithItsLine) {
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
                    SIGTRAP, SIGSYS, SIGPIPE, SIGRTMIN + 1}) {
        SCOPED_TRACE("signal " + std::to_string(sig));
        int out_fd, in_fd;
        pid_t pid = child::start({PROG, {"KSIN1702.OVR"}, {{"KSTEST_ACTION", "hang"}}, "", ""}, &out_fd, &in_fd);
        ASSERT_GT(pid, 0);
        std::string out;
        char buf[256];
        // One read may bring only part of the word, so the output is gathered until READY is
        // whole. The signal waits for it, so that it does not hit a child still starting.
        while (out.find("READY") == std::string::npos) {
            ssize_t n = read(out_fd, buf, sizeof buf);
            ASSERT_GT(n, 0) << out;
            out.append(buf, static_cast<size_t>(n));
        }
        kill(pid, sig);
        child::drain(out_fd, pid, &out, 30);
        close(out_fd);
        close(in_fd);
        EXPECT_EQ(child::wait_status(pid), 255);
        // The number must be that of the signal sent: SIGTERM, 15 on Linux, needs "SIGNAL 15
        // CAUGHT!".
        std::string line = "\r\n  SIGNAL " + std::to_string(sig) + " CAUGHT!\r\n";
        EXPECT_NE(out.find(line), std::string::npos) << out;
    }
}

TEST(ExpandPath, VariablesSeparatorsAndDirectories) {
    unsetenv("KSNOTSET");
    // The value's own ending '/' meets the one before "imp", and the expected result has a single
    // separator there.
    setenv("KSBASE", "/srv/ks/", 1);
    struct Case {
        const char* in;
        int as_dir;
        const char* out;
    } cases[] = {
        {"$KSNOTSET//data/", 1, "\\data\\"}, {"D", 1, "D:"},         {"D", 0, "D"},
        {"$KSBASE/imp", 1, "\\srv\\ks\\imp\\"}, {"a/b c/d", 0, "a\\b"}, {"   ", 1, ""},
        {"x\\\\y", 0, "x\\y"},
    };
    for (const Case& c : cases) {
        // The expansion rewrites its buffer in place, so each case gets a fresh writable copy.
        char text[64];
        std::snprintf(text, sizeof text, "%s", c.in);
        EXPECT_EQ(sys_expand_path(text, sizeof text, c.as_dir), 0);
        EXPECT_STREQ(text, c.out) << c.in;
    }
    // Five characters and the terminator fill the array. An ending separator would need a seventh
    // byte, so the result is expected without one although a directory is asked for.
    char small[6] = "D/E/F";
    sys_expand_path(small, sizeof small, 1);
    EXPECT_STREQ(small, "D\\E\\F");
}

}  // namespace
