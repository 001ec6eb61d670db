// Screen output on a terminal station (escape strings) and a video station
// (emulated video memory), read back as a terminal shows it.
#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"
#include "tests/support/pty_term.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

// Drives the screen layer against a pseudo-terminal and checks both the raw bytes sent and the
// cells and cursor that result. The tests on this fixture share one attached terminal: station()
// installs a station type and video mode and refills the program context, and must run before
// output. out() then runs the drawing calls and returns the bytes they produced. Mode 0 is checked
// mostly through escape strings, mode 2 through video memory and the picture it gives. The last
// test leaves the fixture aside, runs a real program once per mode and compares the two screens.
class Screen : public ::testing::Test {
protected:
    PtyTerm term;

    void SetUp() override { ASSERT_TRUE(term.attach()); }

    void station(const char* type, int video_mode) {
        ASSERT_TRUE(pty_install_station(type, video_mode));
        // The whole context is cleared first, so a second station() call within one test inherits
        // nothing from the first.
        prog_ctx = ProgramContext{};
        std::strcpy(prog_ctx.module, "KSIN");
        std::strcpy(prog_ctx.company, "AB");
        std::strcpy(prog_ctx.version, "03.00");
        std::strcpy(prog_ctx.title, "Item Master");
        prog_ctx.program = 1;
        // The blanks after the name matter: the title test expects "AB-Acme Supply" with a single
        // blank behind it, so the padding must be dropped when the line is built.
        std::strcpy(reinterpret_cast<char*>(prog_ctx.company_rec) + 3, "Acme Supply   ");
        std::strcpy(reinterpret_cast<char*>(prog_ctx.company_rec) + 189, "Kestrom Test Edition");
        std::strcpy(dt_today_text, "01/15/24");
    }

    // The bytes the terminal received while f ran.
    std::string out(const std::function<void()>& f) {
        term.clear_raw();
        {
            // The inner block ends the capture before raw() is read, because the destructor of c
            // runs at the closing brace.
            PtyTerm::Capture c(term);
            f();
        }
        return term.raw();
    }
};

TEST_F(Screen, CoordinatesInEachEncodingAndOrder) {
    station("xterm", 0);
    // Encoding 1 sends the number as one raw byte, 2 as two digits, 3 as three, padded with zeros.
    // The expected bytes are C strings, so a value of 0 in encoding 1 could not be listed: its
    // byte would end the string.
    struct { int encoding; int value; const char* bytes; } coords[] = {
        {1, 5, "\x05"}, {2, 5, "05"}, {3, 5, "005"}, {2, 79, "79"}, {3, 123, "123"},
    };
    for (const auto& c : coords) {
        cfg_station[ST_ENCODING] = static_cast<uint8_t>(c.encoding);
        EXPECT_EQ(out([&] { scr_send_coord(c.value); scr_flush(); }), c.bytes) << c.encoding << " " << c.value;
    }
    cfg_station[ST_ENCODING] = 2;
    // Positions are counted from 0 in the calls and from 1 on the wire: row 4, column 9 goes out
    // as 05;10.
    EXPECT_EQ(out([] { scr_goto(4, 9); scr_flush(); }), "\x1b[05;10H");
    int r, c;
    term.cursor(&r, &c);
    EXPECT_EQ(r, 4);
    EXPECT_EQ(c, 9);
    // With the column first, only the bytes are compared, since xterm itself would read 10;05 as
    // row 10, column 5.
    cfg_station[ST_ROW_FIRST] = 'N';
    EXPECT_EQ(out([] { scr_goto(4, 9); scr_flush(); }), "\x1b[10;05H");
}

TEST_F(Screen, AttributeSetsOfSeveralBits) {
    station("xterm", 0);
    EXPECT_EQ(out([] { scr_set_attr(ATTR_REVERSE | ATTR_MESSAGE | ATTR_EDIT); }),
              "\x1b[0;7m\x1b[1;31m\x1b[4m");   // every string of the set, reverse first
    // The set is already in force from the call before, so scr_use_attr sends nothing, where
    // scr_set_attr sends its strings regardless.
    EXPECT_EQ(out([] { scr_use_attr(ATTR_REVERSE | ATTR_MESSAGE | ATTR_EDIT); }), "");
    EXPECT_EQ(out([] { scr_set_attr(64 | ATTR_FRAME); }), "\x1b[0m\x1b[36m");   // only the low 6 bits count
    // The reverse string starts with a reset (0;7), so it has to precede the others; sent later,
    // it would wipe out the bold and red checked here.
    out([] { scr_print_at(3, 0, ATTR_REVERSE | ATTR_MESSAGE, "X"); });
    TermCell x = term.cell(3, 0);
    EXPECT_TRUE(x.reverse);
    EXPECT_TRUE(x.bold);
    EXPECT_EQ(x.fg, 1);

    station("xterm", 2);
    // The attribute is the high byte of a cell's word and the low byte is left for the character.
    // Three bits together give 0x1F, one table entry, not a mix of three.
    struct { int set; uint16_t word; } video_sets[] = {
        {0, 0x0700}, {ATTR_REVERSE, 0x7000}, {ATTR_REVERSE | ATTR_MESSAGE | ATTR_EDIT, 0x1F00},
        {ATTR_FRAME | ATTR_SELECT, 0x7000}, {ATTR_POPUP, 0x3000},
    };
    for (const auto& v : video_sets) {   // the byte of the highest bit only
        scr_set_attr(v.set);
        EXPECT_EQ(scr_state.attr_word, v.word) << v.set;
    }
}

TEST_F(Screen, VideoOutputWrapsAndScrollsOnRow23) {
    station("xterm", 2);
    out([] {
        scr_reset(-1);
        scr_print_at(0, 0, 0, "top line");
        // ABCDE fills columns 75 to 79 and FGH wraps. Row 23 has no row below it, so the screen
        // moves up: ABCDE ends on row 22 and "top line" leaves the screen.
        scr_print_at(23, 75, 0, "ABCDEFGH");
    });
    auto cell_text = [](int row, int col, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>(video.colour[row * VIDEO_COLS + col + i] & 0xFF);
        return s;
    };
    EXPECT_EQ(cell_text(22, 75, 5), "ABCDE");
    EXPECT_EQ(cell_text(23, 0, 3), "FGH");
    EXPECT_EQ(video.colour[23 * VIDEO_COLS + 3], 0x0020);   // the vacated row: blanks, attribute 0
    EXPECT_EQ(term.row(0), "");
    EXPECT_EQ(term.row(22), std::string(75, ' ') + "ABCDE");
    EXPECT_EQ(term.row(23), "FGH");

    out([] { scr_goto(23, 0); scr_put_char('\n'); scr_flush(); });   // a line feed on row 23 scrolls too
    EXPECT_EQ(term.row(22), "FGH");
    EXPECT_EQ(term.row(23), "");
}

TEST_F(Screen, ClearLineWritesBlanksWithoutScrolling) {
    for (int video_mode : {0, 2}) {
        station("xterm", video_mode);
        out([] {
            scr_reset(-1);
            scr_print_at(0, 0, 0, "first row");
            // The step of 18 visits rows 5 and 23 only. Filling row 23 up to column 79 must not
            // scroll either, or "first row" would be gone.
            for (int r = 5; r <= 23; r += 18) scr_print_at(r, 0, ATTR_REVERSE, "%80r", 'x');
        });
        // Row 23 gets one blank fewer because writing its last column could scroll the screen.
        struct { int row; int blanks; } rows[] = {{23, 79}, {5, 80}};
        for (const auto& r : rows) {
            int got = -1;
            std::string bytes = out([&] { got = scr_clear_line(r.row); });
            EXPECT_EQ(got, r.row);
            if (video_mode == 0) {
                EXPECT_EQ(static_cast<int>(std::count(bytes.begin(), bytes.end(), ' ')), r.blanks);
            }
        }
        EXPECT_EQ(term.row(0), "first row") << video_mode;
        EXPECT_EQ(term.row(5), "");
        EXPECT_EQ(term.cell(23, 79).ch, "x");   // 79 blanks leave the last column alone
        EXPECT_EQ(term.row(23), std::string(79, ' ') + "x");
    }
    // Inside a pop-up window: as many blanks as its last column number.
    std::string bytes = out([] {
        // The capture includes the opening of the window. A height of 6 and a width of 20 leave 5
        // rows of 19 columns inside the frame, 95 blanks; the cleared line adds 20, making 115.
        win_open(5, 10, 6, 20, ATTR_POPUP);
        scr_clear_line(2);
    });
    EXPECT_EQ(static_cast<int>(std::count(bytes.begin(), bytes.end(), ' ')), 20 + 5 * 19);
}

TEST_F(Screen, TitleLinesOnTerminalAndVideoStations) {
    struct { int video_mode; const char* line; } kinds[] = {{0, "-"}, {2, "\u2500"}};
    for (const auto& k : kinds) {
        station("xterm", k.video_mode);
        out([] { scr_reset(0); });
        auto lines = [&](int n) {
            std::string s;
            // Appended piece by piece because the video line character takes three bytes in UTF-8,
            // so a repeat count of one char would not do.
            for (int i = 0; i < n; ++i) s += k.line;
            return s;
        };
        // The parts fill the row exactly: 20 + 15 + 11 + 9 + 25 = 80, which puts the title at
        // column 35, the cell read below.
        EXPECT_EQ(term.row(0), "Kestrom Test Edition" + std::string(15, ' ') + "Item Master" +
                                   std::string(9, ' ') + "Ver.KSIN01:03.00 01/15/24");
        EXPECT_EQ(term.row(1), lines(32) + " AB-Acme Supply " + lines(32));
        EXPECT_EQ(term.row(21), lines(5) + "F1=Help" + lines(68));
        TermCell title = term.cell(0, 35), edition = term.cell(0, 0), hint = term.cell(21, 5);
        if (k.video_mode == 0) {
            EXPECT_TRUE(title.reverse);
            EXPECT_EQ(edition.fg, 6);
            EXPECT_EQ(hint.fg, 6);
        } else {
            EXPECT_EQ(title.fg, 0);   // black on grey
            EXPECT_EQ(title.bg, 7);
            EXPECT_EQ(edition.fg, 6); // cyan on black
            EXPECT_EQ(edition.bg, 0);
        }
    }
}

TEST_F(Screen, ControlCharactersFromDataDoNotReachTheTerminal) {
    station("xterm", 0);
    std::string bytes = out([] {
        // Only the arguments are filtered; the \a in the format passes. The bytes C2 9B, a control
        // character in UTF-8, become two question marks and a lone 9B becomes one, while C3 A9, a
        // printable letter, stays whole.
        scr_print_at(5, 0, 0, "[%s|%c|%s]\a", "A\x1b[2JB\x07\n", 0x1b, "x\xc2\x9by\x9b\xc3\xa9");
    });
    EXPECT_NE(bytes.find("[A?[2JB??|?|x??y?\xc3\xa9]\a"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(out([] { scr_printf("%s", "\x1b[1m"); }), "\x1b[1m");   // station strings still go out

    station("xterm", 2);   // video memory holds any code page 437 character
    // 9B is the cent sign in code page 437 and is shown, but 01 is still replaced.
    out([] { scr_print_at(5, 0, 0, "%s", "\x9b\x01"); });
    EXPECT_EQ(term.row(5), "\u00a2?");
}

TEST_F(Screen, PositionsAndRectanglesAreKeptOnTheScreen) {
    for (int video_mode : {0, 2}) {
        station("xterm", video_mode);
        out([] { scr_reset(-1); });
        struct { int row, col, at_row, at_col; } full[] = {{-5, -3, 0, 0}, {40, 200, 23, 79}};
        for (const auto& p : full) {
            out([&] { scr_goto(p.row, p.col); scr_flush(); });
            int r, c;
            term.cursor(&r, &c);
            EXPECT_EQ(r, p.at_row) << video_mode;
            EXPECT_EQ(c, p.at_col) << video_mode;
        }
        out([] {
            win_open(5, 10, 4, 20, ATTR_POPUP);
            // Positions count from the window's corner: row 5 + 10 is held at 5 + 4 = 9, column 10
            // + 50 at 10 + 20 = 30.
            scr_goto(10, 50);
            scr_flush();
        });
        int r, c;
        term.cursor(&r, &c);
        EXPECT_EQ(r, 9);
        EXPECT_EQ(c, 30);
        out([] {
            scr_print_at(3, 15, ATTR_POPUP, "%s", std::string(300, 'w').c_str());   // wraps inside the shadow
            win_close();
            scr_print_at(23, 70, 0, "%s", std::string(500, 'z').c_str());          // scrolls, stays in bounds
        });
    }
    // A screen rectangle far outside the screen is blanked where it meets it.
    station("xterm", 2);
    // scr_reset(1) takes its rectangle from this hook, which here reaches past all four edges, so
    // the part to blank is the full screen.
    scr_screen_rect = [](int, int* t, int* l, int* b, int* r) {
        *t = -3;
        *l = -10;
        *b = 40;
        *r = 300;
        return 0;
    };
    out([] {
        scr_print_at(10, 0, 0, "%80r", 'q');
        scr_reset(1);
    });
    // The hook is a global pointer; left set, it would give later resets this rectangle too.
    scr_screen_rect = nullptr;
    EXPECT_EQ(term.row(10), "");
}

}  // namespace

namespace {

// A real program on a terminal station (the xterm record) and on a video
// station (colour, mode 2): the same screen, drawn the station's way.
TEST(ScreenProgram, SameTextOnATerminalAndAVideoStation) {
    // Holds what one run showed, so that both can be compared after the programs have ended. Rows
    // that are not copied stay empty.
    struct Seen {
        std::string rows[24];
        TermCell title, popup;
    };
    Seen seen[2];
    int modes[2] = {0, 2};
    for (int i = 0; i < 2; ++i) {
        // A writable array, since mkdtemp replaces the X's in place.
        char dir[] = "/tmp/ks-screen-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        std::string setup = std::string("'") + KS_BIN_DIR + "/ks-setup' install " + dir +
                            " --terminal xterm --video " + std::to_string(modes[i]) + " >/dev/null";
        ASSERT_EQ(std::system(setup.c_str()), 0);

        PtyTerm t;
        ASSERT_TRUE(t.start(std::string(KS_BUILD_DIR) + "/tests/progs/screen_demo", {},
                            {{"KUSER", std::string(dir) + "/"}, {"TERMNO", "0"}, {"TERM", "xterm"}}));
        // Waiting for the prompt before typing keeps the keys from arriving ahead of the field.
        // The three letters then replace ABC.
        ASSERT_TRUE(t.wait_row(5, "Item number: ABC"));
        t.send("xyz");
        t.key(TermKey::Enter);
        ASSERT_TRUE(t.wait_row(7, "You typed: xyz (0)"));
        ASSERT_TRUE(t.wait_row(12, "Press a key"));
        // Read while the pop-up is still open; the blank sent below closes it.
        seen[i].popup = t.cell(11, 22);
        for (int r = 10; r <= 14; ++r) seen[i].rows[r] = t.row(r);
        t.send(" ");
        ASSERT_TRUE(t.wait_row(22, "Done"));
        // Row 11 is copied a second time, now without the pop-up, while rows 10 and 12 keep the
        // copies that show its frame.
        for (int r : {0, 1, 5, 7, 11, 21, 22}) seen[i].rows[r] = t.row(r);
        seen[i].title = t.cell(0, 35);
        t.send(" ");
        EXPECT_EQ(t.wait_exit(), 0);
        std::system((std::string("rm -rf ") + dir).c_str());
    }
    // Rows 1 and 21 are left out because their line characters differ between the stations.
    for (int r : {0, 5, 7, 11, 22}) EXPECT_EQ(seen[0].rows[r], seen[1].rows[r]) << "row " << r;
    EXPECT_EQ(seen[0].rows[0].substr(0, 20), "Kestrom Demo Edition");
    EXPECT_EQ(seen[0].rows[11], "");   // the pop-up's cells are restored
    EXPECT_EQ(seen[0].rows[5], "          Item number: xyz");
    // The pop-up window as each station draws it.
    EXPECT_EQ(seen[0].rows[10], std::string(20, ' ') + "+" + std::string(29, '-') + "+");
    std::string video_top = std::string(20, ' ') + "\u250c";
    for (int k = 0; k < 29; ++k) video_top += "\u2500";
    EXPECT_EQ(seen[1].rows[10], video_top + "\u2510");
    EXPECT_EQ(seen[0].rows[12].substr(20), "| Press a key                 |");
    EXPECT_EQ(seen[1].rows[12].substr(20), "\u2502 Press a key                 \u2502");
    // Attributes: the title reversed on the terminal, black on grey in video memory.
    EXPECT_TRUE(seen[0].title.reverse);
    EXPECT_EQ(seen[1].title.fg, 0);
    EXPECT_EQ(seen[1].title.bg, 7);
    EXPECT_EQ(seen[0].popup.bg, 7);   // pop-up text: black on white / black on cyan
    // Video memory and the terminal number colours differently: cyan is 3 in an attribute byte
    // such as 0x30, but 6 in the terminal's numbering.
    EXPECT_EQ(seen[1].popup.bg, 6);
}

}  // namespace
