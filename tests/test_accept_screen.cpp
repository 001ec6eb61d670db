// A test program of the inventory module as an operator at a terminal station
// and at a video station meets it: the access code, the title lines, pop-up
// windows, field input, help, a message, the abort menu, and the terminal as
// it was left. The installation is made with the set-up command; the program
// runs under a shell that records the terminal's modes before and after it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pty_term.h"

namespace {

const std::string bin_dir = KS_BIN_DIR;
const std::string files_dir = std::string(KS_BUILD_DIR) + "/files/";
const std::string program = std::string(KS_BUILD_DIR) + "/tests/progs/accept_prog";

constexpr int CODE = 52817;   // the access code of program 17
const std::string PROMPT = "Enter KSIN Company 01's Authorization For Program KSIN17:";

struct StationKind {
    const char* name;
    int video_mode;
    const char* line;        // the horizontal line character as shown
    const char* fill;        // the fill character of empty field positions
    // How the reverse set (the title, the code prompt) and the message set look.
    bool reverse_attr;
    int reverse_fg, reverse_bg;
    int message_fg;
};

void PrintTo(const StationKind& k, std::ostream* os) { *os << k.name; }

const StationKind kinds[] = {
    {"Terminal", 0, "-", "_", true, -1, -1, 1},              // reverse video; bold red
    {"Video", 2, "\u2500", "\u00b7", false, 0, 7, 11},       // black on grey; bright yellow
};

std::string read_file(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

std::string trimmed(std::string s) {
    size_t end = s.find_last_not_of(' ');
    s.erase(end == std::string::npos ? 0 : end + 1);
    return s;
}

bool wait_until(const std::function<bool()>& done, int timeout_ms = 5000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class AcceptScreen : public ::testing::TestWithParam<StationKind> {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ks_accept_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = std::string(tmpl) + "/";
        const StationKind& k = GetParam();
        setup("install " + dir + " --terminal xterm --video " + std::to_string(k.video_mode) +
              " --date 1991-03-25 --path " + dir + " --company KSIN=01");
        setup("company " + dir + " KSIN 01 --name 'Harbour Parts Ltd' --title 'Acceptance Edition' --code 17=" +
              std::to_string(CODE));
        // The definition files in the installation's own directory: start-up
        // creates a station's test file in KFILES, which tests running at the
        // same time must not share.
        for (const char* f : {"UTMESSAG.DAT", "UTILHELP.DAT", "KSINHELP.DAT"})
            std::filesystem::copy_file(files_dir + f, dir + f);
        // The shell the program runs under: the terminal's modes before and after.
        write_file(dir + "run.sh",
                   "stty -a > modes.before\n\"$@\"\nstatus=$?\nstty -a > modes.after\n"
                   "echo \"ENDED $status\"\nexit $status\n");
        // The product loader's stand-in: records the executable and the next-program text.
        write_file(dir + "KSTRMC.EXE", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > args.txt\n");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void setup(const std::string& args) {
        const std::string cmd = bin_dir + "/ks-setup " + args + " >/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }

    bool start(const std::string& fields = "") {
        // Started as the loader starts an executable: with the program's next-program text.
        return term.start("/bin/sh", {dir + "run.sh", program, dir + "KSIN1702.OVR"},
                          {{"KUSER", dir}, {"KFILES", dir}, {"KPROGS", dir}, {"TERMNO", "3"}, {"TERM", "xterm"},
                           {"ACCEPT_FIELDS", fields}},
                          dir);
    }

    // Every cell with what it looks like.
    std::vector<std::string> snapshot() {
        std::vector<std::string> cells;
        for (int r = 0; r < 24; ++r)
            for (int c = 0; c < 80; ++c) cells.push_back(looks(term.cell(r, c)));
        return cells;
    }
    static std::string looks(const TermCell& x) {
        return x.ch + "/" + std::to_string(x.bold) + std::to_string(x.underline) + std::to_string(x.reverse) +
               "/" + std::to_string(x.fg) + "/" + std::to_string(x.bg);
    }
    void expect_snapshot(const std::vector<std::string>& want, const char* when) {
        if (wait_until([&] { return snapshot() == want; })) return;
        std::vector<std::string> got = snapshot();
        int wrong = 0;
        for (size_t i = 0; i < want.size(); ++i)
            if (got[i] != want[i] && wrong++ < 5)
                ADD_FAILURE() << when << ": cell (" << i / 80 << ", " << i % 80 << ") is " << got[i] << ", was "
                              << want[i];
        ADD_FAILURE() << term.screen();
    }
    void expect_reverse(int r, int c) {
        const StationKind& k = GetParam();
        TermCell x = term.cell(r, c);
        if (k.reverse_attr) {
            EXPECT_TRUE(x.reverse) << r << "," << c;
        } else {
            EXPECT_EQ(x.fg, k.reverse_fg) << r << "," << c;
            EXPECT_EQ(x.bg, k.reverse_bg) << r << "," << c;
        }
    }

    // A row of 80 cells: '~' stands for the station's line character.
    std::string framed(std::string cells) {
        std::string out;
        for (char ch : cells) out += ch == '~' ? GetParam().line : std::string(1, ch);
        return out;
    }

    void type_code(const std::string& code) {
        ASSERT_TRUE(term.wait_row(22, PROMPT, 10000));   // the first screen of a starting process
        EXPECT_EQ(term.row(22), PROMPT);
        expect_reverse(22, 0);
        term.send(code);
        const std::string xs(code.size() > 5 ? 5 : code.size(), 'X');
        ASSERT_TRUE(term.wait_row(22, PROMPT + " " + xs));
        EXPECT_EQ(term.row(22), PROMPT + " " + xs);
        term.key(TermKey::Enter);
    }

    // The program has ended with status 0 and the terminal has its modes back.
    void expect_ended() {
        ASSERT_TRUE(term.wait_text("ENDED 0", 10000));
        EXPECT_EQ(term.wait_exit(), 0);
        const std::string before = read_file(dir + "modes.before"), after = read_file(dir + "modes.after");
        EXPECT_NE(before.find(" icanon "), std::string::npos) << before;
        EXPECT_NE(before.find(" echo "), std::string::npos) << before;
        EXPECT_EQ(after, before);
    }

    std::string dir;
    PtyTerm term;
};

struct FieldCase {
    const char* what;
    const char* text;     // the field's text before
    std::string keys;
    const char* outcome;  // as the program shows it: "-> result [text]"
    bool help = false;    // F1 first: the help window, a key, then the keys
};

TEST_P(AcceptScreen, AnOperatorSession) {
    const StationKind& k = GetParam();
    const std::string E = "\r", D = PtyTerm::key_bytes(TermKey::Down, "xterm"),
                      R = PtyTerm::key_bytes(TermKey::Right, "xterm"), L = PtyTerm::key_bytes(TermKey::Left, "xterm"),
                      F9 = PtyTerm::key_bytes(TermKey::F9, "xterm");
    const FieldCase fields[] = {
        {"overwrite one character and Enter", "ABCDEF", "X" + E, "-> 0 [X]"},
        {"Enter at position 0 keeps the text", "ABCDEF", E, "-> 0 [ABCDEF]"},
        {"insert at position 2", "ABCD", F9 + R + R + "x" + E, "-> 0 [ABxCD]"},
        {"Down on an unchanged field", "ABC", D, "-> -45 [ABC]"},
        {"Down after a change", "ABC", "Z" + D, "-> 0 [ZBC]"},
        {"Tab at position 0", "ABC", "ZZ" + L + L + "\t", "-> 45 [ABC]"},
        {"a key the station does not know is dropped", "", "\x1b[2~Q" + E, "-> 0 [Q]"},
        {"F1 shows the help and asks again", "HELP", E, "-> 0 [HELP]", true},
    };
    std::string list;
    for (const FieldCase& f : fields) list += std::string(list.empty() ? "" : ",") + f.text;
    ASSERT_TRUE(start(list));
    type_code(std::to_string(CODE));

    // The title lines, the windows and the screen beneath them.
    ASSERT_TRUE(term.wait_text("a key opens the third"));
    char row0[81];
    std::snprintf(row0, sizeof row0, "%-25.25s  %s     Ver.%4.4s%02d:%5.5s %8.8s", "Acceptance Edition",
                  "                       ", "KSIN", 17, "03.00", "03/25/91");
    std::string title = row0;
    const std::string program_title = "Acceptance Test";
    const int title_col = 40 - static_cast<int>(program_title.size()) / 2;
    title.replace(static_cast<size_t>(title_col), program_title.size(), program_title);
    EXPECT_EQ(term.row(0), trimmed(title));
    expect_reverse(0, title_col);
    expect_reverse(0, title_col + static_cast<int>(program_title.size()) - 1);
    EXPECT_FALSE(looks(term.cell(0, title_col - 1)) == looks(term.cell(0, title_col)));
    const std::string company = " 01-Harbour Parts Ltd ";
    std::string row1(80, '~');
    row1.replace(static_cast<size_t>(40 - static_cast<int>(company.size()) / 2), company.size(), company);
    EXPECT_EQ(term.row(1), framed(row1));
    EXPECT_EQ(term.row(21), framed("~~~~~F1=Help" + std::string(68, '~')));

    // The third window over both others: closing it restores every cell.
    auto before_third = snapshot();
    term.send(" ");
    ASSERT_TRUE(term.wait_text("third window"));
    EXPECT_NE(snapshot(), before_third);
    term.send(" ");
    expect_snapshot(before_third, "after closing the third window");
    term.send(" ");

    // Field input: each field's outcome as the program shows it.
    for (size_t i = 0; i < std::size(fields); ++i) {
        const FieldCase& f = fields[i];
        SCOPED_TRACE(f.what);
        const int row = 5 + static_cast<int>(i);
        char label[16];
        std::snprintf(label, sizeof label, "Field %2d:", static_cast<int>(i) + 1);
        ASSERT_TRUE(term.wait_row(row, label));
        if (f.text[0] == 0) {   // an empty field shows the fill character
            std::string fill;
            for (int n = 0; n < 6; ++n) fill += k.fill;
            ASSERT_TRUE(term.wait_row(row, label + std::string("  ") + fill));
        }
        if (f.help) {
            term.key(TermKey::F1);
            ASSERT_TRUE(term.wait_text("STANDARD KEYS"));
            ASSERT_TRUE(term.wait_text("Touch any key to continue:"));
            term.send(" ");
            ASSERT_TRUE(wait_until([&] { return term.screen().find("STANDARD KEYS") == std::string::npos; }))
                << term.screen();
        }
        term.send(f.keys);
        ASSERT_TRUE(term.wait_row(row, "->"));
        term.wait_row(row, f.outcome);   // the whole line, unless it differs
        const std::string shown = term.row(row);
        EXPECT_EQ(shown.substr(shown.find("->")), f.outcome);
    }

    // A message on row 23.
    char message[81];
    std::snprintf(message, sizeof message, "%s%02d:%5s:%d/%d%c-%-58.58s", "KSIN", 17, "03.00", 7, 6, 'R',
                  "The record is in use by another station. Try again shortly.");
    ASSERT_TRUE(term.wait_row(23, trimmed(message)));
    EXPECT_EQ(term.row(23), trimmed(message));
    EXPECT_EQ(term.cell(23, 0).fg, k.message_fg);

    // Ctrl-Z: the abort menu; A goes back to the field, Q ends the process.
    ASSERT_TRUE(term.wait_row(20, "Last field:"));
    const std::string abort = "Abort exit, Quit, Product menu, Module menu:";
    term.key(TermKey::CtrlZ);
    ASSERT_TRUE(term.wait_row(23, abort + k.fill));
    EXPECT_EQ(term.row(23), abort + k.fill);
    term.send("A");
    ASSERT_TRUE(wait_until([&] { return term.row(23).empty(); })) << term.screen();
    term.key(TermKey::CtrlZ);
    ASSERT_TRUE(term.wait_row(23, abort));
    term.send("Q");
    expect_ended();
    for (int r = 1; r < 24; ++r) EXPECT_EQ(term.row(r), "") << r;   // the screen was cleared
    EXPECT_EQ(term.raw().find(std::to_string(CODE)), std::string::npos);   // the code never shows
}

TEST_P(AcceptScreen, AWrongAccessCodeLeavesForTheModuleMenu) {
    ASSERT_TRUE(start());
    type_code("8642");
    ASSERT_TRUE(term.wait_text("Access refused: the authorization code is not correct."));
    EXPECT_TRUE(term.wait_text("Message Number:  0/ 22R:   Program:KSIN17:    Version:03.00:"));
    ASSERT_TRUE(term.wait_text("Touch any key to continue:"));
    term.send(" ");
    expect_ended();
    // The loader was asked for the module menu's executable, with its text.
    EXPECT_EQ(read_file(dir + "args.txt"), dir + "KSIN0002.EXE\n" + dir + "KSIN0002.OVR\n");
    const std::string raw = term.raw();
    EXPECT_EQ(raw.find("8642"), std::string::npos);
    EXPECT_EQ(raw.find("a key opens the third"), std::string::npos);   // the program did not run
}

INSTANTIATE_TEST_SUITE_P(Stations, AcceptScreen, ::testing::ValuesIn(kinds),
                         [](const ::testing::TestParamInfo<StationKind>& i) { return std::string(i.param.name); });

}  // namespace
