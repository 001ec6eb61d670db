// Numbered messages (row 23, windows, built-in lines, the cache, severity F),
// the confirmation question and the wait for Enter; help texts; the message
// and help front ends of the definition compiler.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/numtext.h"
#include "runtime/screen/help.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/window.h"
#include "tests/progs/run_child.h"
#include "tests/support/child_run.h"
#include "tests/support/datafix.h"
#include "tools/setup/lib/tables.h"

namespace {

// SetUp hands this build directory to child_install, and the compiled UTMESSAG.DAT is read and
// copied from it.
const std::string files_dir = std::string(KS_BUILD_DIR) + "/files";

// One message for write_messages. The number decides its place in the file, next names the
// continuation record with 0 ending the chain, and lines is the stored count, which the
// continuation records below leave at 0.
struct Msg {
    int number;
    char severity;
    char kind;
    int lines;
    std::string text;
    int next;
};

// Builds the whole file in memory and writes it in one go. Record 0 is the header, so message n
// starts at n * MSG_RECORD_SIZE and a highest of 70 gives 71 records; numbers missing from the
// list stay all zero. A number has to lie in 1..highest, because the record address is computed
// from it directly.
void write_messages(const std::string& path, const std::vector<Msg>& msgs, int highest) {
    std::vector<uint8_t> image(static_cast<size_t>((highest + 1) * MSG_RECORD_SIZE), 0);
    be_put32(image.data() + 12, static_cast<uint32_t>(highest));
    for (const Msg& m : msgs) {
        uint8_t* r = image.data() + m.number * MSG_RECORD_SIZE;
        r[MSG_SEVERITY] = static_cast<uint8_t>(m.severity);
        r[MSG_KIND] = static_cast<uint8_t>(m.kind);
        r[MSG_LINES] = static_cast<uint8_t>(m.lines);
        // No terminator is copied: a shorter text ends at the zero bytes the image was filled
        // with, while the 60 characters of long_text fill the field completely.
        std::memcpy(r + MSG_TEXT, m.text.data(), std::min<size_t>(m.text.size(), 60));
        be_put32(r + MSG_NEXT, static_cast<uint32_t>(m.next));
    }
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a child opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));
}

// 60 characters: '%' signs that must stay as they are, and a tail "AB" that
// the 58-character row-23 field cuts off.
const std::string long_text = [] {
    // The wording has 23 characters, so resize appends 35 dots and "AB" becomes characters 59 and
    // 60.
    std::string t = "Pct 50% of %s, %d items";
    t.resize(58, '.');
    return t + "AB";
}();

// Gives a test its own data directory with company 01 of KSIN and a small message file. The cases
// inside one test share that directory, so a case that damages a file must have it written anew.
class MsgTest : public ::testing::Test {
protected:
    void SetUp() override {
        child_install(fix.dir, {{"KSIN", "01"}}, files_dir);
        CompanySetup co;
        co.module = "KSIN";
        co.company = "01";
        co.name = "Test Company";
        std::memset(co.program_paths, 1, sizeof co.program_paths);
        std::string error;
        ASSERT_EQ(tbl_write_company(tbl_company_name(fix.dir, "KSIN", "01"), co, &error), 0) << error;
        write_fixture_messages();
    }
    // Kept apart from SetUp so that a test can restore the file. Message 41 announces three lines
    // and reaches them through 41, 50 and 51. Messages 40 and 42 have kind 0 and belong on row 23,
    // and 43 is the one with severity F. The highest number is 70, which puts 999 outside the
    // file.
    void write_fixture_messages() {
        write_messages(fix.dir + "UTMESSAG.DAT",
                       {{40, 'R', 0, 1, long_text, 0},
                        {41, 'R', 'W', 3, "File %s is 100% gone, %d left %s", 50},
                        {42, 'R', 0, 1, "Second message", 0},
                        {43, 'F', 0, 1, "Fatal message", 0},
                        {50, 'R', 0, 0, "second %s line", 51},
                        {51, 'R', 0, 0, "third line", 0},
                        {62, 'R', 0, 1, "Invalid answer (from the file)", 0}},
                       70);
    }
    // Sets the identification that messages print in front: program 5 gives "KSIN05:03.00:". The
    // sizes 5 and 6 include the terminating zero bytes.
    static void context(int program) {
        std::memcpy(prog_ctx.module, "KSIN", 5);
        std::memcpy(prog_ctx.version, "03.00", 6);
        prog_ctx.program = static_cast<uint8_t>(program);
    }
    DataFix fix;
};

TEST_F(MsgTest, Row23LineShowsTheStoredTextAndOnlyTheFirstMessage) {
    ChildResult r = child_run(
        [] {
            child_station_up();
            context(5);
            int zero = msg_show(7, 0, "x");
            int first = msg_show(7, 40, "caller");
            int second = msg_show(8, 42, "");   // the first stays visible
            // Clearing the flag by hand takes the place of the user reading the message; otherwise
            // the call with 9 would be held back like the one with 8.
            msg_up = 0;
            msg_show(9, 42, "");
            // Packs three results into one number: 0, 40 and 42 give 4042. Code 0 returns 0, and
            // the second call returns its code although its text was held back.
            return zero * 10000 + first * 100 + second;
        },
        {});
    ASSERT_TRUE(r.returned) << "status " << r.status << " steps " << r.steps_done << "\n" << r.output;
    EXPECT_EQ(r.value, 40 * 100 + 42);
    // The prefix after the bell takes 19 columns, so with 58 characters of text the line uses 77
    // of the 80 columns.
    EXPECT_NE(r.output.find("\aKSIN05:03.00:7/40R-" + long_text.substr(0, 58)), std::string::npos);
    EXPECT_EQ(r.output.find("caller"), std::string::npos);   // not a format on row 23
    // The output holds what was written during the run, while row() gives the screen at its end,
    // so a message shown briefly and then overwritten would still be found here.
    EXPECT_EQ(r.output.find("8/42R"), std::string::npos);
    EXPECT_EQ(r.row(23).substr(0, 33), "KSIN05:03.00:9/42R-Second message");
    EXPECT_EQ(r.attr(23, 0), 2);
}

// Message 62 is loaded before the file is spoiled and must still show its own text from memory.
// The message that cannot be read falls back to the built-in window, and msg_show returns the
// requested code all the same.
TEST_F(MsgTest, CachedMessageNeedsNoFileAndUnreadableMessagesShowTheBuiltInLines) {
    struct Case {
        const char* what;
        int code;
        // A plain function pointer: the lambdas in the table convert to it because they capture
        // nothing, which is why the directory comes as a parameter.
        void (*spoil)(const std::string& dir);
        const char* number_line;
    };
    // The lookup fails in three ways: no file, a number above the highest of 70, and a header of
    // 10 bytes that ends before the highest number at offset 12. The code is printed three columns
    // wide, so 40 gets a leading blank and 999 does not.
    const Case cases[] = {
        {"file missing", 40, [](const std::string& d) { unlink((d + "UTMESSAG.DAT").c_str()); },
         "Message Number:  4/ 40R:   Program:KSIN05:    Version:03.00:"},
        {"above the highest", 999, [](const std::string&) {},
         "Message Number:  4/999R:   Program:KSIN05:    Version:03.00:"},
        {"header cut short", 40, [](const std::string& d) { truncate((d + "UTMESSAG.DAT").c_str(), 10); },
         "Message Number:  4/ 40R:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case may have removed or truncated the file, so it is written again before
        // the cache is loaded.
        write_fixture_messages();
        const std::string dir = fix.dir;
        ChildResult r = child_run(
            [&] {
                child_station_up();
                context(5);
                msg_load_cache();
                c.spoil(dir);
                msg_show(3, 62, "");
                msg_up = 0;
                return msg_show(4, c.code, "");
            },
            {{"Touch any key to continue:", "x"}});
        ASSERT_TRUE(r.returned) << "status " << r.status << " steps " << r.steps_done << "\n" << r.output;
        EXPECT_EQ(r.value, c.code);
        EXPECT_NE(r.output.find("3/62R-Invalid answer (from the file)"), std::string::npos);
        EXPECT_NE(r.output.find("Unable To Display Error Description"), std::string::npos);
        EXPECT_NE(r.output.find("Program 5, Specify File Sizes."), std::string::npos);
        EXPECT_NE(r.output.find(c.number_line), std::string::npos);
    }
}

// The first %s of a record takes the caller's text and the rest stays literal, so message 41 keeps
// its "100%", "%d" and second "%s". The substitution is repeated in the chained record 50, whose
// line names KSIN01.DAT as well.
TEST_F(MsgTest, WindowMessagesFollowTheChainAndSubstituteOneText) {
    struct Case {
        const char* what;
        bool popup;
        int code;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"kind W with a chain", false, 41,
         {"File KSIN01.DAT is 100% gone, %d left %s", "second KSIN01.DAT line", "third line",
          std::string(60, '-'), "Message Number:  9/ 41R:   Program:KSIN05:    Version:03.00:"}},
        {"plain message while a pop-up is open", true, 40,
         {"Pct 50% of KSIN01.DAT, %d items", "Message Number:  9/ 40R:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChildResult r = child_run(
            [&] {
                child_station_up();
                context(5);
                // Message 40 has kind 0 and would go to row 23. The open window turns it into a
                // window message, and its %s is then substituted too.
                if (c.popup) win_open(2, 2, 4, 20, 16);
                msg_show(9, c.code, "KSIN01.DAT");
                // The flag must still be 1 after the key has been pressed and msg_show has
                // returned.
                return msg_up;
            },
            {{"Touch any key to continue:", "x"}});
        ASSERT_TRUE(r.returned) << "status " << r.status << " steps " << r.steps_done << "\n" << r.output;
        EXPECT_EQ(r.value, 1);
        for (const std::string& l : c.lines) EXPECT_NE(r.output.find(l), std::string::npos) << l;
        EXPECT_EQ(r.row(23), std::string(80, ' '));   // not shown on row 23
    }
}

// Severity F must not return to the caller. With up = 1 it also has to get past the rule that
// keeps a first message visible: an 'R' message would be held back there, but 43 must appear.
TEST_F(MsgTest, SeverityFEndsTheProgramEvenWhileAMessageIsUp) {
    struct Case {
        int program;
        int up;
        const char* next_suffix;
    };
    // Inside the module menu (program 0) the product menu is named, so that
    // the menu does not meet the same failure again and again.
    const Case cases[] = {{5, 0, "KSIN0002.OVR"}, {5, 1, "KSIN0002.OVR"}, {0, 0, "KSTRM.OVR"}};
    for (const Case& c : cases) {
        // Makes the cases tell apart in a failure report as 50, 51 and 0.
        SCOPED_TRACE(c.program * 10 + c.up);
        ChildResult r = child_run(
            [&] {
                child_station_up();
                context(c.program);
                msg_up = c.up;
                msg_show(11, 43, "");
                // Reached only if msg_show comes back, and then the check of r.left fails.
                return -1;
            },
            // A row-23 message is read before the menu's screen replaces it.
            {{"Please Enter RTN To Continue:", "\r"}});
        ASSERT_TRUE(r.left) << r.output;
        // The one step being done shows that the program waited for Enter before it left.
        EXPECT_EQ(r.steps_done, 1);
        const std::string suffix = c.next_suffix;
        // Sizes are unsigned, so a shorter text would make the subtraction below wrap around and
        // substr throw; the assertion stops the test first.
        ASSERT_GE(r.next_text.size(), suffix.size());
        EXPECT_EQ(r.next_text.substr(r.next_text.size() - suffix.size()), suffix) << r.next_text;
        EXPECT_NE(r.output.find("11/43F-Fatal message"), std::string::npos);
    }
}

TEST_F(MsgTest, AreYouSureTakesOnlyYOrN) {
    struct Case {
        // A step pairs the text to wait for with the keys sent once it has appeared.
        std::vector<ChildStep> steps;
        int expected;
        bool invalid_shown;
    };
    // Both letter cases are accepted. An empty answer brings message 62 and the question again,
    // while F1 opens a window and leads back to the question without that message.
    const Case cases[] = {
        {{{"ARE YOU SURE", "y\r"}}, 1, false},
        {{{"ARE YOU SURE", "N\r"}}, 0, false},
        {{{"ARE YOU SURE", "\r"}, {"ARE YOU SURE", "Y\r"}}, 1, true},
        {{{"ARE YOU SURE", keys::F1}, {"Touch any key to continue:", "x"}, {"ARE YOU SURE", "N\r"}}, 0, false},
    };
    for (const Case& c : cases) {
        ChildResult r = child_run(
            [] {
                child_station_up();
                context(5);
                return msg_ask_sure();
            },
            c.steps);
        ASSERT_TRUE(r.returned) << "status " << r.status << " steps " << r.steps_done << "\n" << r.output;
        EXPECT_EQ(r.value, c.expected);
        EXPECT_EQ(r.output.find("44/62R") != std::string::npos, c.invalid_shown);
        // The last 20 columns of row 22 must be blank again once the question is answered.
        EXPECT_EQ(r.row(22).substr(60), std::string(20, ' '));
    }
}

// F1 at the prompt opens help, a key closes it, and the prompt is awaited a second time, so asking
// for help must not count as Enter. The final Enter clears msg_up and blanks both rows.
TEST_F(MsgTest, WaitForEnterClearsTheMessage) {
    ChildResult r = child_run(
        [] {
            child_station_up();
            context(5);
            msg_show(1, 42, "");
            msg_wait_enter();
            return msg_up;
        },
        {{"Please Enter RTN To Continue:", keys::F1},
         {"Touch any key to continue:", "x"},
         {"Please Enter RTN To Continue:", "\r"}});
    ASSERT_TRUE(r.returned) << "status " << r.status << " steps " << r.steps_done << "\n" << r.output;
    EXPECT_EQ(r.value, 0);
    // The search is case-sensitive, so these capitals cannot come from the prompt, which has the
    // same words in mixed case.
    EXPECT_NE(r.output.find("PLEASE ENTER RTN TO CONTINUE"), std::string::npos);   // help 'R'
    EXPECT_EQ(r.row(22), std::string(80, ' '));
    EXPECT_EQ(r.row(23), std::string(80, ' '));
}

// The compiled message file holds a message of its own for every number the
// library shows, none of them ends the program, and only window messages
// (which substitute the caller's text) contain %s.
TEST(MessageFile, EveryLibraryNumberHasItsOwnMessage) {
    std::ifstream in(files_dir + "/UTMESSAG.DAT", std::ios::binary);
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The highest number occupies bytes 12 to 15, so 16 bytes must exist before it is read.
    ASSERT_GE(d.size(), 16u);
    const uint32_t highest = be_get32(d.data() + 12);
    // Numbers run from 0 to highest, hence one record more than the highest number. The exact size
    // also makes the record addresses below valid once a number is checked against highest.
    ASSERT_EQ(d.size(), (highest + 1) * MSG_RECORD_SIZE);
    // The list is kept by hand: a number that the library starts to show is checked here only
    // after it has been added.
    const int numbers[] = {1,  2,  4,  5,  6,  7,  9,  10, 11, 12, 13, 14, 21, 22, 25, 26, 31, 32, 33,
                           34, 35, 36, 37, 39, 42, 44, 45, 46, 52, 55, 56, 62, 63, 66, 80, 84, 149, 413, 458};
    for (int n : numbers) {
        SCOPED_TRACE(n);
        ASSERT_LE(static_cast<uint32_t>(n), highest);
        const uint8_t* r = d.data() + n * MSG_RECORD_SIZE;
        const std::string text(reinterpret_cast<const char*>(r + MSG_TEXT));
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find("No description"), std::string::npos);
        EXPECT_NE(r[MSG_SEVERITY], 'F');
        EXPECT_TRUE(text.find("%s") == std::string::npos || r[MSG_KIND] == 'W') << text;
        // The chain holds the lines the first record announces.
        int lines = 1;
        // Counting starts at 1 for the record itself; a chain such as 41, 50, 51 counts to 3.
        for (uint32_t next = be_get32(r + MSG_NEXT); next != 0; ++lines) {
            ASSERT_LE(next, highest);
            // The announced count is a single byte, so no chain may exceed 255 records. The limit
            // also ends the loop if a chain leads back to itself.
            ASSERT_LE(lines, 255);
            next = be_get32(d.data() + next * MSG_RECORD_SIZE + MSG_NEXT);
        }
        // A stored count of 0 means the same as 1, a message without continuation.
        EXPECT_EQ(lines, r[MSG_LINES] ? r[MSG_LINES] : 1);
    }
}

// The frame and the data layer linked alone (no screen behind the hooks): a
// message is one plain line on standard error, with the stored text and the
// caller's text, or with the numbers and the caller's text when the message
// file cannot be read.
TEST(MessageWithoutScreen, ThePlainLineNamesTextFileAndNumbers) {
    const std::string dir = child::temp_dir(KS_BUILD_DIR, "plain");
    child::write_file(dir + "SHORT.DAT", "abc");
    std::filesystem::copy_file(files_dir + "/UTMESSAG.DAT", dir + "UTMESSAG.DAT");
    const std::string prog = std::string(KS_BUILD_DIR) + "/tests/progs/core_prog";
    // KFILES tells the program where to look for UTMESSAG.DAT. This first run finds the copy made
    // above and prints its text.
    child::Result r = child::run({prog, {dir + "SHORT.DAT"}, {{"KFILES", dir}}, dir, ""});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "KSIN0112.DAT: No further record, or a record not read or written in full. (message 72/5)\n");
    // An empty directory makes the message file impossible to find, so the numbers replace the
    // text while the exit status stays 5.
    std::filesystem::create_directory(dir + "none");
    r = child::run({prog, {dir + "SHORT.DAT"}, {{"KFILES", dir + "none/"}}, dir, ""});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "message 72/5: KSIN0112.DAT\n");
    std::filesystem::remove_all(dir);
}

// ---- help

std::string run_defc(const std::string& kind, const std::string& dir, const std::string& source,
                     const std::string& out, int* status) {
    std::ofstream(dir + "src.txt") << source;
    // The source is called src.txt, so the compiler's errors contain "src.txt:" and a line number.
    // They go to err.txt, which is read back and returned below.
    std::string cmd = std::string(KS_BIN_DIR) + "/ksdefc " + kind + " " + dir + "src.txt -o " + out +
                      " 2>" + dir + "err.txt";
    // std::system returns a wait status, not the exit code. A command ended by a signal yields -1,
    // which no test takes for success or for a reported error.
    int rc = std::system(cmd.c_str());
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    std::ifstream e(dir + "err.txt");
    std::stringstream ss;
    ss << e.rdbuf();
    return ss.str();
}

// Adds two compiled help files to the message fixture, one for the module KSIN and one for general
// texts. The help file of KSAP is removed so that a test can ask for a missing one.
class HelpTest : public MsgTest {
protected:
    void SetUp() override {
        MsgTest::SetUp();
        // The real message file, so that file errors show their own messages.
        std::filesystem::copy_file(files_dir + "/UTMESSAG.DAT", fix.dir + "UTMESSAG.DAT",
                                   std::filesystem::copy_options::overwrite_existing);
        // Number 13 stands before 12, and the menu text with program 0 comes last, yet the tests
        // below must find all three.
        std::string src = "help 5 1 D 13\n  \"The only line\"\nhelp 5 1 D 12\n";   // out of order
        for (int i = 1; i <= 20; ++i) src += "  \"Long text line " + std::to_string(i) + "\"\n";
        src += "help 0 0 O 0\n  \"Menu help\"\n";
        int status = -1;
        std::string err = run_defc("help", fix.dir, src, fix.dir + "KSINHELP.DAT", &status);
        ASSERT_EQ(status, 0) << err;
        err = run_defc("help", fix.dir, "help 0 0 Y 0\n  \"Sure help\"\nhelp 0 0 X 0\n  \"Standard keys page\"\n",
                       fix.dir + "UTILHELP.DAT", &status);
        ASSERT_EQ(status, 0) << err;
        unlink((fix.dir + "KSAPHELP.DAT").c_str());
        // A stored line count of 0 (as other tools may write it) on the one-line text.
        std::fstream f(fix.dir + "KSINHELP.DAT", std::ios::in | std::ios::out | std::ios::binary);
        // The iterator reads the stream buffer directly and sets no end-of-file flag on f, so the
        // seekp below works without a clear().
        std::vector<char> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const char key[7] = {5, 1, 'D', 0, 0, 13, 1};
        // The search starts behind the first record and stops before a record that would be
        // incomplete.
        for (size_t at = HELP_RECORD_SIZE; at + HELP_RECORD_SIZE <= d.size(); at += HELP_RECORD_SIZE) {
            if (std::memcmp(d.data() + at, key, 7) != 0) continue;
            // The seek goes to the count byte of the matching record, and it is also what permits
            // the change from reading to writing on one fstream.
            f.seekp(static_cast<std::streamoff>(at + HELP_COUNT));
            f.put(0);
        }
    }
};

// help_show returns 0 after showing a text, -1 when the file has no such key, and 1 when the file
// is missing. With -1 nothing is opened, and with 1 message 1 appears on row 23.
TEST_F(HelpTest, FoundMissingAndFileErrors) {
    struct Case {
        const char* what;
        const char* module;
        int program, section, letter, number;
        std::vector<ChildStep> steps;
        int expected;
        std::string shown;
    };
    const Case cases[] = {
        {"found, line count 0", "KSIN", 5, 1, 'D', 13, {{"Touch any key to continue:", "x"}}, 0, "The only line"},
        {"module menu", "KSIN", 0, 0, 'O', 0, {{"Touch any key to continue:", "x"}}, 0, "Menu help"},
        {"general file", "KSIN", 0, 0, 'Y', 0, {{"Touch any key to continue:", "x"}}, 0, "Sure help"},
        {"no text with that key", "KSIN", 5, 1, 'D', 14, {}, -1, ""},
        {"module file missing", "KSAP", 5, 1, 'D', 12, {}, 1, "KSAP05:03.00:0/1R-Not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChildResult r = child_run(
            [&] {
                child_station_up();
                context(5);
                // Replaces the module that context() has just set, so it must come after that
                // call. The fifth byte is the terminator.
                std::memcpy(prog_ctx.module, c.module, 5);
                return help_show(c.program, c.section, c.letter, c.number);
            },
            c.steps);
        ASSERT_TRUE(r.returned) << "status " << r.status << " steps " << r.steps_done << "\n" << r.output;
        EXPECT_EQ(r.value, c.expected);
        if (!c.shown.empty()) EXPECT_NE(r.output.find(c.shown), std::string::npos) << r.output;
        if (c.expected == -1) EXPECT_EQ(r.output.find("Touch any key"), std::string::npos);
    }
}

TEST_F(HelpTest, TwentyLinesArePagedAndF1ShowsTheStandardKeysOnce) {
    ChildResult r = child_run(
        [] {
            child_station_up();
            context(5);
            return help_show(5, 1, 'D', 12);
        },
        {{"Touch any key to continue:", keys::DOWN},
         {"Touch any key to continue:", keys::DOWN},   // last page: nothing happens
         {"", keys::UP},
         {"Touch any key to continue:", keys::F1},
         {"Standard keys page", "x"},
         {"", "x"}});
    ASSERT_TRUE(r.returned) << "status " << r.status << " steps " << r.steps_done << "\n" << r.output;
    EXPECT_EQ(r.value, 0);
    const std::string& o = r.output;
    size_t first_page = o.find("Long text line 18");
    size_t second_page = o.find("Long text line 19");
    ASSERT_NE(first_page, std::string::npos);
    ASSERT_NE(second_page, std::string::npos);
    EXPECT_LT(first_page, second_page);
    EXPECT_NE(o.find("Long text line 1 ", second_page), std::string::npos);   // back on page 1
    EXPECT_NE(o.find("Up/Dn Arrows to see more."), std::string::npos);
    // The standard-keys window offers no F1 of its own.
    size_t f1 = o.find("F1=Standard Keys");
    ASSERT_NE(f1, std::string::npos);
    EXPECT_EQ(o.find("F1=Standard Keys", f1 + 1), std::string::npos);
}

// With KHELP set, the key itself is shown in place of a text. The x must not close the display, so
// ESC is needed as a second step. Number 301 does not fit in one byte, so a number cut to eight
// bits would show as 45.
TEST_F(HelpTest, AuthoringModeShowsTheKeyUntilEsc) {
    ChildResult r = child_run(
        [] {
            child_station_up();
            context(5);
            setenv("KHELP", "1", 1);
            unlink("KSINHELP.DAT");   // shown whether the file exists or not
            return help_show(5, 2, 'V', 301);
        },
        {{"<ESC>=Quit", "x"}, {"", keys::ESC}});
    ASSERT_TRUE(r.returned) << "status " << r.status << " steps " << r.steps_done << "\n" << r.output;
    EXPECT_EQ(r.value, 0);
    for (const char* t : {"Help for application:KSIN:", "Program:5:", "Section:2:", "Data or Value:V:",
                          "Data Number:301:"})
        EXPECT_NE(r.output.find(t), std::string::npos) << t;
}

TEST(DefcTexts, SourceErrorsNameTheirLine) {
    struct Case {
        const char* kind;
        const char* source;
        const char* error;
    };
    // One character more than the 60 a text line may have.
    const std::string sixty_one(61, 'x');
    // Named strings, because Case holds bare pointers: they must live until the loop has finished.
    const std::string long_msg = "1 R \"" + sixty_one + "\"\n";
    const std::string long_help = "help 0 0 X 0\n  \"" + sixty_one + "\"\n";
    const Case cases[] = {
        {"msg", long_msg.c_str(), "src.txt:1: text of 61 characters"},
        {"msg", "1 R \"a %s and %s\"\n", "src.txt:1: a text holds at most one %s"},
        {"msg", "1 R \"a\"\n1 R \"b\"\n", "src.txt:2: message 1 already defined at line 1"},
        {"msg", "1 r \"a\"\n", "src.txt:1: severity is one capital letter"},
        {"msg", "\"a\"\n", "src.txt:1: a continuation line needs a message above it"},
        {"help", long_help.c_str(), "src.txt:2: line of 61 characters"},
        {"help", "help 0 0 X 0\nhelp 0 0 Y 0\n \"a\"\n", "src.txt:1: a help text needs at least one line"},
        {"help", "help 0 0 X 0\n \"a\"\nhelp 0 0 X 0\n \"b\"\n", "src.txt:3: help 0 0 X 0 already defined"},
    };
    DataFix fix;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        int status = -1;
        const std::string out = fix.dir + "out.dat";
        std::string err = run_defc(c.kind, fix.dir, c.source, out, &status);
        EXPECT_EQ(status, 1);
        EXPECT_NE(err.find(c.error), std::string::npos) << err;
        // A rejected source must leave no output file behind.
        EXPECT_NE(access(out.c_str(), F_OK), 0);
    }
}

}  // namespace
