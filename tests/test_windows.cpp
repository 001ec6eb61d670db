// Pop-up windows: opening, closing and restoring what they covered, as a
// terminal shows it, on a terminal station and on a video station.
#include "runtime/frame/config.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/screen_hooks.h"
#include "runtime/screen/window.h"
#include "tests/support/pty_term.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Each test runs against an emulated terminal whose cells and raw bytes can be read back. SetUp
// installs a fresh station for the parameter, and the tests treat 0 as a terminal station and any
// other value as a video station.
class Windows : public ::testing::TestWithParam<int> {   // the video mode
protected:
    PtyTerm term;

    void SetUp() override {
        ASSERT_TRUE(term.attach());
        ASSERT_TRUE(pty_install_station("xterm", GetParam()));
    }

    // Runs f and returns the raw bytes it sent. The inner block destroys the Capture before raw()
    // is read, and clear_raw() drops what earlier steps sent.
    std::string out(const std::function<void()>& f) {
        term.clear_raw();
        {
            PtyTerm::Capture c(term);
            f();
        }
        return term.raw();
    }

    // Every cell with what it looks like.
    std::vector<std::string> snapshot() {
        std::vector<std::string> cells;
        for (int r = 0; r < 24; ++r)
            for (int c = 0; c < 80; ++c) {
                TermCell x = term.cell(r, c);
                cells.push_back(x.ch + "/" + std::to_string(x.bold) + std::to_string(x.underline) +
                                std::to_string(x.reverse) + "/" + std::to_string(x.fg) + "/" +
                                std::to_string(x.bg));
            }
        return cells;
    }

    // Compares the present screen with an earlier snapshot. Only the first five differing cells
    // are listed, but wrong counts every one, and the whole screen is added once at the end. Index
    // 165 is reported as cell (2, 5), since a row has 80 cells.
    void expect_same(const std::vector<std::string>& want, const char* when) {
        std::vector<std::string> got = snapshot();
        int wrong = 0;
        for (size_t i = 0; i < want.size(); ++i)
            if (got[i] != want[i] && wrong++ < 5)
                ADD_FAILURE() << when << ": cell (" << i / 80 << ", " << i % 80 << ") is " << got[i]
                              << ", was " << want[i];
        if (wrong) ADD_FAILURE() << term.screen();
    }
};

// Opens three overlapping windows with a snapshot before each, then closes them in reverse, so
// each close must bring back the snapshot taken just before that window opened. The rows
// underneath cycle through three attributes, so a restore that kept the text but lost the
// attributes would fail.
TEST_P(Windows, ClosingRestoresEveryCellWithItsOwnAttributes) {
    out([] {
        scr_reset(0);
        for (int r = 2; r <= 20; ++r)
            scr_print_at(r, 0, (r % 3 == 0) ? ATTR_REVERSE : (r % 3 == 1) ? ATTR_FRAME : ATTR_NORMAL,
                         "row %02d %-70s|", r, "abcdefghijklmnopqrstuvwxyz0123456789");
    });
    auto before_a = snapshot();
    out([] {
        win_open(4, 5, 8, 30, ATTR_POPUP);
        scr_print_at(2, 2, ATTR_POPUP, "window A");
        scr_print_at(3, 2, ATTR_SELECT, "selected line A");
    });
    auto before_b = snapshot();
    out([] {
        win_open(8, 20, 8, 40, ATTR_MESSAGE);
        scr_print_at(1, 2, ATTR_MESSAGE, "window B over A and the screen");
        scr_print_at(5, 3, ATTR_REVERSE | ATTR_MESSAGE, "both bits");
    });
    auto before_c = snapshot();
    out([] {
        win_open(3, 15, 12, 40, ATTR_SELECT);   // over A, B and the screen
        scr_print_at(6, 1, ATTR_SELECT, "%38r", '#');
    });
    // Proves that C really reached the screen. Had it never been drawn, the comparison with
    // before_c would pass without anything having been restored.
    ASSERT_TRUE(term.wait_text("######"));
    int rc = 0;
    out([&] { rc = win_close(); });
    EXPECT_EQ(rc, 0);
    expect_same(before_c, "after closing C");
    out([] { win_close(); });
    expect_same(before_b, "after closing B");
    out([] { win_close(); });
    expect_same(before_a, "after closing A");
    out([&] { rc = win_close(); });
    EXPECT_EQ(rc, -1);   // no pop-up left
}

// Nine pop-ups may be open at once. A further open must return -1, send no bytes and leave the
// current window and its table entry as they were, so that all nine can still be closed in turn.
TEST_P(Windows, TheTenthOpenIsRefused) {
    int opened[9] = {};
    out([&] {
        scr_reset(-1);
        for (int i = 1; i <= 9; ++i) opened[i - 1] = win_open(i, i, 5, 10, ATTR_POPUP);
    });
    for (int i = 0; i < 9; ++i) EXPECT_EQ(opened[i], 0) << i + 1;
    // Copied before the refused call, so that a shadow pointer replaced by that call would show up
    // below.
    WindowRecord ninth = win_table[9];
    int rc = 0;
    std::string bytes = out([&] { rc = win_open(1, 1, 5, 10, ATTR_POPUP); });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(win_current, 9);
    EXPECT_EQ(win_table[9].shadow, ninth.shadow);
    int closed[9] = {};
    out([&] {
        for (int i = 0; i < 9; ++i) closed[i] = win_close();
    });
    for (int i = 0; i < 9; ++i) EXPECT_EQ(closed[i], 0);
    EXPECT_EQ(win_current, 0);
    EXPECT_EQ(term.row(5), "");
}

TEST_P(Windows, AWindowBeyondTheScreenIsShortened) {
    out([] {
        scr_reset(-1);
        win_open(20, 70, 10, 20, ATTR_POPUP);
    });
    // The last row and column count from the window's own corner. From row 20 only rows 20 to 23
    // fit, which gives 3 instead of 9; from column 70 only columns 70 to 79 fit, which gives 9
    // instead of 19.
    EXPECT_EQ(win_table[1].last_row, 3);
    EXPECT_EQ(win_table[1].last_col, 9);
    bool video = GetParam() != 0;
    std::string h = video ? "\u2500" : "-", v = video ? "\u2502" : "|";
    std::string top = video ? "\u250c" : "+", bottom = video ? "\u2514" : "+";
    // Eight line characters between two corners make up the ten columns that are left.
    for (int i = 0; i < 8; ++i) {
        top += h;
        bottom += h;
    }
    top += video ? "\u2510" : "+";
    bottom += video ? "\u2518" : "+";
    EXPECT_EQ(term.row(20), std::string(70, ' ') + top);
    EXPECT_EQ(term.row(21), std::string(70, ' ') + v + std::string(8, ' ') + v);
    // The bottom border has to move up to the screen's last row, so the shortened window still has
    // a closed frame.
    EXPECT_EQ(term.row(23), std::string(70, ' ') + bottom);
    // Coordinates below the screen's start are kept on it too.
    out([] { win_open(-4, -9, 3, 3, ATTR_POPUP); });
    EXPECT_EQ(win_table[2].top, 0);
    EXPECT_EQ(win_table[2].left, 0);
}

TEST_P(Windows, RedrawShowsARectangleInAnotherSet) {
    out([] {
        scr_reset(-1);
        scr_print_at(5, 5, ATTR_NORMAL, "Hello");
    });
    int rc = 0;
    out([&] { rc = scr_redraw_rect(5, 5, 5, 200, ATTR_SELECT); });   // clipped to the last column
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(term.row(5), "     Hello");
    // Column 79 lies far beyond the text, so its background shows whether the redraw also reached
    // blank cells.
    TermCell h = term.cell(5, 5), after = term.cell(5, 79);
    EXPECT_EQ(h.ch, "H");
    int bar = GetParam() ? 7 : 4;   // the selection bar: grey on a video station, blue on a terminal
    EXPECT_EQ(h.bg, bar);
    EXPECT_EQ(after.bg, bar);       // blanks of the rectangle too
}

// Releasing drops both windows at once without closing them one by one: no window is current and
// neither entry keeps a shadow.
TEST_P(Windows, ReleasingAllReturnsOutputToTheConsole) {
    out([] {
        scr_reset(-1);
        win_open(2, 2, 4, 10, ATTR_POPUP);
        win_open(3, 3, 4, 10, ATTR_POPUP);
        win_release_all();
    });
    EXPECT_EQ(win_current, 0);
    EXPECT_EQ(win_table[1].shadow, nullptr);
    EXPECT_EQ(win_table[2].shadow, nullptr);
    EXPECT_EQ(cfg_station_set_up, GetParam() == 0 ? 1 : 0);   // a video station writes to the console now
    EXPECT_EQ(scr_video_active(), 0);
}

// The name generator turns the parameter into the test's suffix, so 0 runs as "Terminal" and 2 as
// "Video".
INSTANTIATE_TEST_SUITE_P(Stations, Windows, ::testing::Values(0, 2),
                         [](const auto& info) { return info.param ? "Video" : "Terminal"; });

}  // namespace
