// Printers: the installation's printer map, attaching a device, a print queue
// or a file, busy and unmapped printers, the spooler's command and the
// printer's mode strings.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/frame/errors.h"
#include "runtime/frame/startup.h"
#include "runtime/report/printer.h"
#include "tests/support/child_run.h"
#include "tests/support/datafix.h"
#include "tools/setup/lib/printers.h"
#include "tools/setup/lib/tables.h"

namespace {

// A file that was never created reads as an empty string, so comparing with "" also proves that
// nothing wrote it.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is destroyed at the end of its statement, so the script is flushed and
// closed before it gets its execute bits. Linux refuses to run a file that is still open for
// writing.
void write_script(const std::string& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
}

class PrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallSetup setup;
        setup.paths = {fix.dir};
        std::string error;
        ASSERT_EQ(tbl_install(fix.dir, setup, &error), 0) << error;
        // Attaching is limited by this number, mapping is not: with 5 here, printer 6 can be
        // written to the map but not attached.
        sys_highest_printer = 5;
        jobs = fix.dir + "jobs/";
        std::filesystem::create_directory(jobs);
        // The stand-in spooler: records its arguments, the file's mode and contents.
        spooler = fix.dir + "spool.sh";
        // The first argument is the jobs directory and is shifted off, so it never shows up in
        // jobs/args. The last one is taken as the file to print. stat -L follows links, so for
        // /dev/stdin it reports the mode of the file behind it. jobs/args is overwritten by each
        // run, while jobs/all grows by one "<end>" per run, which lets a test count the jobs
        // handed on.
        write_script(spooler,
                     "jobs=\"$1\"; shift\n"
                     "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$jobs/args\"\n"
                     "for a in \"$@\"; do f=\"$a\"; done\n"
                     "stat -L -c %a \"$f\" > \"$jobs/mode\"\n"
                     "cat \"$f\" >> \"$jobs/all\"; echo '<end>' >> \"$jobs/all\"\n");
        // A directory used for nothing else, so that temp_files() counts only what the printer
        // code leaves there.
        setenv("TMPDIR", (fix.dir + "tmp").c_str(), 1);
        std::filesystem::create_directory(fix.dir + "tmp");
    }
    // A failed ASSERT can leave a test with its printer still attached. Cancelling here keeps that
    // job from reaching the next test.
    void TearDown() override {
        prn_cancel();
        unsetenv("TMPDIR");
    }
    // A failed ASSERT in this helper returns from the helper only; the calling test carries on.
    void map(int n, const std::string& kind, const std::vector<std::string>& words) {
        std::string error;
        ASSERT_EQ(prn_setup_printer(fix.dir, n, kind, words, &error), 0) << error;
    }
    // Counts directory entries, so a file that is open but has no name is not seen.
    int temp_files() {
        int n = 0;
        for (auto& e : std::filesystem::directory_iterator(fix.dir + "tmp")) n += e.is_regular_file() ? 1 : 0;
        return n;
    }
    DataFix fix;
    std::string jobs, spooler;
};

TEST(PrinterMap, LinesAreReadOrRefused) {
    // number, kind and argc are compared only when result is 1. In the other rows they are
    // fillers.
    struct Case {
        const char* line;
        int result;
        int number;
        PrnKind kind;
        int argc;
    };
    // A result of 1 is an entry, 0 a line with nothing on it, -1 a refusal. "\n", "\r\n" and no
    // line end at all are accepted, and a path may contain a space. argc counts the path of a
    // device or file, or the words of a queue's command: lp, -d, office gives 3. The highest
    // number accepted is 31, and the last row's sixteen words are too many.
    const Case cases[] = {
        {"0\tdevice\t/dev/usb/lp0\n", 1, 0, PrnKind::Device, 1},
        {"3\tqueue\tlp\t-d\toffice\r\n", 1, 3, PrnKind::Queue, 3},
        {"31\tfile\t/var/tmp/printer 31.txt", 1, 31, PrnKind::File, 1},
        {"# a comment", 0, 0, PrnKind::None, 0},
        {"   ", 0, 0, PrnKind::None, 0},
        {"2\tdevice\tlp0", -1, 0, PrnKind::None, 0},                  // a relative path
        {"2\tfile\t/a\t/b", -1, 0, PrnKind::None, 0},                 // two paths
        {"32\tdevice\t/dev/lp0", -1, 0, PrnKind::None, 0},            // no such printer number
        {"2\tspool\t/dev/lp0", -1, 0, PrnKind::None, 0},              // no such kind
        {"2\tqueue", -1, 0, PrnKind::None, 0},                        // no command
        {"2 device /dev/lp0", -1, 0, PrnKind::None, 0},               // fields are parted by tabs
        {"2\tqueue\tlp\t\t-d", -1, 0, PrnKind::None, 0},              // an empty word
        {"2\tqueue\tlp\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\t13\t14\t15", -1, 0, PrnKind::None, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // No row expects -1, so an accepted line that leaves the number unset fails the comparison
        // below.
        int number = -1;
        PrinterMapEntry e{};
        ASSERT_EQ(prn_map_parse_line(c.line, &number, &e), c.result);
        if (c.result != 1) continue;
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.argc, c.argc);
    }
}

TEST_F(PrinterTest, SetUpWritesTheMapTheRunTimeReads) {
    map(0, "device", {"/dev/usb/lp0"});
    map(1, "queue", {"lp", "-d", "office"});
    map(2, "file", {"/tmp/p2.txt"});
    map(1, "queue", {"lpr", "-P", "hall"});   // replaces printer 1
    map(2, "none", {});                      // removes printer 2
    std::string error;
    // Three refusals: a relative path, a word holding the tab that separates fields (it would read
    // back as two words), and a number beyond 31.
    EXPECT_NE(prn_setup_printer(fix.dir, 4, "device", {"lp0"}, &error), 0);
    EXPECT_NE(prn_setup_printer(fix.dir, 4, "queue", {"lp", "a\tb"}, &error), 0);
    EXPECT_NE(prn_setup_printer(fix.dir, 40, "file", {"/tmp/x"}, &error), 0);

    // The set-up utility's command writes the same file.
    const std::string cmd = std::string(KS_BIN_DIR) + "/ks-setup printer " + fix.dir + " 3 file /tmp/p3.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    const std::string path = prn_setup_map_name(fix.dir);
    PrinterMapEntry e{};
    // A lookup gives 0 for a mapped printer and 1 for one without an entry. The same entry is
    // reused throughout, so each result is asserted before argv is read.
    ASSERT_EQ(prn_map_lookup(path.c_str(), 0, &e), 0);
    EXPECT_EQ(e.kind, PrnKind::Device);
    EXPECT_STREQ(e.argv[0], "/dev/usb/lp0");
    ASSERT_EQ(prn_map_lookup(path.c_str(), 1, &e), 0);
    ASSERT_EQ(e.argc, 3);
    EXPECT_STREQ(e.argv[0], "lpr");
    EXPECT_STREQ(e.argv[2], "hall");
    EXPECT_EQ(prn_map_lookup(path.c_str(), 2, &e), 1);
    ASSERT_EQ(prn_map_lookup(path.c_str(), 3, &e), 0);
    EXPECT_STREQ(e.argv[0], "/tmp/p3.txt");
    // The refused calls for printer 4 left no entry behind.
    EXPECT_EQ(prn_map_lookup(path.c_str(), 4, &e), 1);
}

TEST_F(PrinterTest, UnmappedOutOfRangeMissingAndBusyPrinters) {
    const std::string device = fix.dir + "lp0", out = fix.dir + "printer1.txt";
    // Mapping does not need the device to exist; its absence shows only when printer 0 is
    // attached.
    map(0, "device", {device});
    map(1, "file", {out});
    map(6, "file", {out});
    EXPECT_EQ(prn_attach(2), E_PATH);       // not mapped
    EXPECT_EQ(prn_attach(6), E_PATH);       // above the highest printer
    EXPECT_EQ(prn_attach(0), E_PATH);       // the device is not there
    EXPECT_EQ(prn_write("x", 1), -10);      // nothing attached: nothing goes anywhere

    // A plain file at the device's path is enough for printer 0 to attach from here on.
    std::ofstream(device).put('\0');
    for (const std::string& held : {device, out}) {
        SCOPED_TRACE(held);
        // flock belongs to the open file description, so a second open in this same process
        // conflicts as another station's would. O_CREAT is needed for the file printer, whose
        // output does not exist yet.
        int other = open(held.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(other, 0);
        ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);   // another station prints
        EXPECT_EQ(prn_attach(held == device ? 0 : 1), 10);
        EXPECT_EQ(prn_attached, -1);
        // Closing the only descriptor drops the lock, and the attach that gave 10 now succeeds.
        // The release after it leaves nothing attached for the second round.
        close(other);
        EXPECT_EQ(prn_attach(held == device ? 0 : 1), 0);
        EXPECT_EQ(prn_release_checked(), 0);
    }
}

TEST_F(PrinterTest, QueueHandsItsOutputToTheSpoolerWithoutAShell) {
    // Passed through a shell, this word would split at the space and run touch at the semicolon,
    // creating "hacked". Handed over directly, it stays one argument.
    const std::string odd = "a b;touch " + fix.dir + "hacked";
    map(3, "queue", {spooler, jobs, "-d", odd});
    ASSERT_EQ(prn_attach(3), 0);
    EXPECT_EQ(temp_files(), 0);   // the collecting file has no name
    ASSERT_EQ(prn_write("LINE 1\r\n", 8), 0);
    ASSERT_EQ(prn_write("LINE 2\r\n", 8), 0);
    EXPECT_EQ(read_file(jobs + "all"), "");          // nothing goes out before the release
    // The script's files are read right after this call, so the release must not return before the
    // spooler has finished.
    ASSERT_EQ(prn_release_checked(), 0);
    EXPECT_EQ(read_file(jobs + "all"), "LINE 1\r\nLINE 2\r\n<end>\n");
    EXPECT_EQ(read_file(jobs + "mode"), "600\n");
    const std::string args = read_file(jobs + "args");
    EXPECT_EQ(args, "-d\n" + odd + "\n/dev/stdin\n");   // the file comes last
    EXPECT_FALSE(std::filesystem::exists(fix.dir + "hacked"));
    EXPECT_EQ(temp_files(), 0);

    // An empty job is not handed on; a cancelled one is dropped.
    ASSERT_EQ(prn_attach(3), 0);
    ASSERT_EQ(prn_release_checked(), 0);
    ASSERT_EQ(prn_attach(3), 0);
    ASSERT_EQ(prn_write("DROPPED\r\n", 9), 0);
    prn_cancel();
    // Still a single "<end>": neither the empty job nor the cancelled one ran the script.
    EXPECT_EQ(read_file(jobs + "all"), "LINE 1\r\nLINE 2\r\n<end>\n");
    EXPECT_EQ(temp_files(), 0);
}

// A station ended by a signal in the middle of a job leaves no file behind.
TEST_F(PrinterTest, AJobEndedByASignalLeavesNothing) {
    map(3, "queue", {spooler, jobs});
    // SIGKILL cannot be caught, so no clean-up code runs in the child. Nothing is left because the
    // system frees a nameless file once its last descriptor closes. If attaching or writing fails,
    // the child returns -1 instead and the check on returned fails.
    ChildResult r = child_run(
        [] {
            if (prn_attach(3) != 0 || prn_write("HALF A JOB\r\n", 12) != 0) return -1;
            raise(SIGKILL);
            return 0;
        },
        {});
    EXPECT_FALSE(r.returned);
    EXPECT_EQ(temp_files(), 0);
    EXPECT_EQ(read_file(jobs + "all"), "");
}

TEST_F(PrinterTest, ARefusedJobKeepsItsOutput) {
    write_script(fix.dir + "refuse.sh", "exit 3\n");
    // Printer 1's spooler runs and exits with 3, printer 2's cannot be started at all. Both must
    // give 10 and keep the output.
    map(1, "queue", {fix.dir + "refuse.sh"});
    map(2, "queue", {fix.dir + "no-such-spooler"});
    for (int p : {1, 2}) {
        SCOPED_TRACE(p);
        ASSERT_EQ(prn_attach(p), 0);
        ASSERT_EQ(prn_write("KEEP ME\r\n", 9), 0);
        EXPECT_EQ(prn_release_checked(), 10);
        EXPECT_EQ(read_file(prn_kept_file), "KEEP ME\r\n");
        // Removed so that the second round cannot pass on the file kept by the first.
        std::filesystem::remove(prn_kept_file);
    }
}

TEST_F(PrinterTest, FilePrinterAppendsAndModeStringsGoOutAsTheyStand) {
    const std::string out = fix.dir + "printer0.txt";
    map(0, "file", {out});
    // The set-up utility gives mode 0 the set-up string 0x0F and the reset 0x12.
    ASSERT_EQ(prn_send_mode(0, 0), 0);
    // Each round is a complete job. Mode -1 sends the set-up string and -2 the reset, and the
    // second job must be appended to the first.
    for (const char* text : {"FIRST\r\n", "SECOND\r\n"}) {
        ASSERT_EQ(prn_attach(0), 0);
        ASSERT_EQ(prn_send_mode(-1, 0), 0);
        ASSERT_EQ(prn_write(text, std::strlen(text)), 0);
        ASSERT_EQ(prn_send_mode(-2, 0), 0);
        ASSERT_EQ(prn_release_checked(), 0);
    }
    // The literal is split after \x0F because a hex escape takes every hex digit that follows, and
    // the F of FIRST is one. The single 0x0F at the start also shows that the call made before
    // attaching put no byte in the file.
    EXPECT_EQ(read_file(out), "\x0F" "FIRST\r\n\x12\x0F" "SECOND\r\n\x12");
}

}  // namespace
