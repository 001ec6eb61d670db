// The pop-up calculator: arithmetic, limits, memory, the figure it hands to
// the field, its display and its paper tape, with keys from a terminal.
#include "runtime/frame/config.h"
#include "runtime/screen/calc.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/window.h"
#include "tests/support/pty_term.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace {

// Each test gets a fresh pseudo-terminal, installs a station on it and resets the screen. Keys go
// in through term. Tests then check either the bytes that came out, by way of out() and run(), or
// the screen rows the terminal holds while the calculator runs on a second thread.
class Calc : public ::testing::Test {
protected:
    PtyTerm term;

    void SetUp() override {
        ASSERT_TRUE(term.attach());
        ASSERT_TRUE(pty_install_station("xterm", 0));
        out([] { scr_reset(-1); });
    }

    // Clearing the raw bytes first means the result holds only what f wrote. The inner block ends
    // the capture before those bytes are read.
    std::string out(const std::function<void()>& f) {
        term.clear_raw();
        {
            PtyTerm::Capture c(term);
            f();
        }
        return term.raw();
    }

    // Runs the calculator on keys typed ahead; the figure it leaves.
    std::string run(const std::string& keys, int width, std::string* output = nullptr) {
        char result[81];
        // The filler has no terminator, so an empty result proves that calc_run stored an empty
        // string itself.
        std::memset(result, 'x', sizeof result);
        // The keys are queued before calc_run takes over this thread, so they must end with one
        // that leaves the calculator. Where S is refused, as in "99.6SQ", a Q has to follow.
        term.send(keys);
        std::string bytes = out([&] { calc_run(width, result); });
        if (output) *output = bytes;
        return result;
    }
};

// S leaves with the figure, Q and Esc without one. Decimals give way to the width: 6.0000 in 4
// columns becomes 6.00, and 12.5 in 3 becomes 13. For 99.6 in 2 columns rounding gives 100, which
// is refused with the bell. Percent takes its share of the accumulator: 10% of 200 is 20, hence
// 220.
TEST_F(Calc, FiguresHandedToTheField) {
    const std::string BS = PtyTerm::key_bytes(TermKey::Backspace, "xterm");
    struct Case {
        const char* what;
        std::string keys;
        int width;
        const char* result;
        bool bell;
    } cases[] = {
        {"12 + 3 =", "12+3=S", 10, "15.0000", false},
        {"a further = repeats the operand", "12+3==S", 10, "18.0000", false},
        {"Enter counts as =", "12+3\rS", 10, "15.0000", false},
        {"cut to the field's width", "2*3=S", 4, "6.00", false},
        {"two operators in a row: the last counts", "5+-3=S", 10, "2.0000", false},
        {"= right after an operator takes 0", "5+=S", 10, "5.0000", false},
        {"percent of the accumulator", "200+10%=S", 12, "220.0000", false},
        {"sign change while typing", "5N+3=S", 10, "-2.0000", false},
        {"Backspace removes the last digit", "123" + BS + "S", 10, "12.0000", false},
        {"a fifth decimal digit is refused", "1.23456S", 10, "1.2345", true},
        {"a second point is refused", "1..5S", 10, "1.5000", true},
        {"a tenth integer digit is refused", "1234567890S", 20, "123456789.0000", true},
        {"letters in lower case", "7*2=s", 10, "14.0000", false},
        {"M+ right after an operator adds the accumulator", "2+3+M+CYS", 10, "5.0000", false},
        {"M- and MR", "9M+4M-CYS", 10, "5.0000", false},
        {"MC recalls and clears the memory", "5M+CZCYS", 10, "0.0000", false},
        {"M followed by another key is cancelled", "5MXCYS", 10, "0.0000", false},
        {"an unknown key rings", "4#S", 10, "4.0000", true},
        {"Q gives no figure", "12Q", 10, "", false},
        {"Esc gives no figure", "12\x1b", 10, "", false},
        // An integer part wider than the field is refused, not cut.
        {"a figure too wide stays in the calculator", "1234SC12S", 3, "12", true},
        {"rounded to the digits that fit", "12.5S", 3, "13", false},
        {"rounded to the decimals that fit", "2.345S", 4, "2.35", false},
        {"rounding that makes the figure too wide", "99.6SQ", 2, "", true},
        {"a negative figure needs room for its sign", "5NSQ", 1, "", true},
    };
    for (const Case& c : cases) {
        std::string bytes;
        EXPECT_EQ(run(c.keys, c.width, &bytes), c.result) << c.what;
        EXPECT_EQ(bytes.find('\a') != std::string::npos, c.bell) << c.what;
        // However the calculator was left, even after a refused S, its window must be closed
        // again.
        EXPECT_EQ(win_current, 0) << c.what;
    }
}

// The range ends at nine integer digits, so 999999999*10 fails. After an error the work goes on
// from 0, which is why "10/0=+5=" gives 5.
TEST_F(Calc, ValuesOutOfRangeShowError) {
    struct Case {
        const char* what;
        std::string keys;
        const char* result;
    } cases[] = {
        {"division by zero", "10/0=S", "0.0000"},
        {"the accumulator is cleared too", "10/0=+5=S", "5.0000"},
        {"a product beyond the range", "999999999*10=S", "0.0000"},
        {"the memory beyond the range becomes 0", "999999999M+M+CYS", "0.0000"},
    };
    for (const Case& c : cases) {
        std::string bytes;
        EXPECT_EQ(run(c.keys, 12, &bytes), c.result) << c.what;
        // For the memory case only the figure is checked, not a message.
        if (std::string(c.what) != "the memory beyond the range becomes 0") {
            EXPECT_NE(bytes.find("Error"), std::string::npos) << c.what;
            EXPECT_NE(bytes.find("Overflow Error"), std::string::npos) << c.what;
        }
    }
}

// Figures are right-aligned in 15 columns, and longer ones grow past that: -999,999,999.9990 takes
// 17. "Error" comes without padding.
TEST_F(Calc, DisplayText) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0, "         0.0000"},
        {-12.5, "       -12.5000"},
        {1234567.5, " 1,234,567.5000"},
        {999.99995, "     1,000.0000"},   // rounded to 4 decimals
        {-999999999.999, "-999,999,999.9990"},
        {999999999.9999, "999,999,999.9999"},
        {1e10, "Error"},
        {-1000000000.0, "Error"},
    };
    for (const Case& c : cases) {
        char text[24];
        calc_format(c.value, text);
        EXPECT_STREQ(text, c.text) << c.value;
    }
}

TEST_F(Calc, PanelAndTapeOnTheScreen) {
    char result[16] = {};
    std::thread calc;
    {
        PtyTerm::Capture c(term);
        // A thread of its own lets the test look at the screen between keys. It is joined before
        // the capture ends.
        calc = std::thread([&] { calc_run(10, result); });
        ASSERT_TRUE(term.wait_text("Calculator-03.10"));
        EXPECT_EQ(term.row(4).substr(30, 16), "Calculator-03.10");   // on the top frame
        EXPECT_EQ(term.row(9).substr(14, 2), "MC");
        EXPECT_EQ(term.row(17).substr(15, 1), "S");
        term.send("12+3=");
        ASSERT_TRUE(term.wait_row(7, "15.0000"));
        EXPECT_EQ(term.row(7).substr(19, 15), "        15.0000");
        // Tape: operand and operator, operand and =, the result, an empty line.
        auto tape = [](const std::string& text, const char* number) {
            // Pads the text to 21 columns, then adds the bar and a four-column line number, 26 in
            // all.
            return text + std::string(21 - text.size(), ' ') + "|" + number;
        };
        EXPECT_EQ(term.row(5).substr(40, 26), tape("        12.0000  +", "   1"));
        EXPECT_EQ(term.row(6).substr(40, 26), tape("         3.0000  =", "   2"));
        EXPECT_EQ(term.row(7).substr(40, 21), "        15.0000      ");
        // The empty line is counted too: operand 1, operand 2, result 3, so this one is 4. Rows
        // not yet used show no number.
        EXPECT_EQ(term.row(8).substr(61, 5), "|   4");
        EXPECT_EQ(term.row(9).substr(61, 5), "|    ");
        EXPECT_TRUE(term.cell(7, 25).bg == term.cell(5, 45).bg);   // one panel colour
        term.send("T");
        // T leaves no new text to wait for, so the test lets the output settle instead.
        term.settle();
        EXPECT_EQ(term.row(5).substr(40, 26), tape("", "    "));
        term.send("Q");
        calc.join();
    }
    term.settle();
    EXPECT_STREQ(result, "");
    EXPECT_EQ(term.row(7), "");   // the window is gone
}

TEST_F(Calc, TapeKeepsItsLastLinesAndScrolls) {
    char result[16] = {};
    std::thread calc;
    {
        PtyTerm::Capture c(term);
        calc = std::thread([&] { calc_run(10, result); });
        ASSERT_TRUE(term.wait_text("Calculator-03.10"));
        std::string keys;
        for (int i = 0; i < 140; ++i) keys += "1+";   // 140 tape lines
        term.send(keys);
        ASSERT_TRUE(term.wait_row(17, " 140"));
        EXPECT_EQ(term.row(5).substr(62, 4), " 128");
        term.key(TermKey::Up, 200);    // back to the oldest line held: 131 lines
        ASSERT_TRUE(term.wait_row(5, "  10"));
        term.settle();
        EXPECT_EQ(term.row(5).substr(62, 4), "  10");
        EXPECT_EQ(term.row(5).substr(40, 19), "         1.0000  + ");
        term.key(TermKey::Down, 3);
        ASSERT_TRUE(term.wait_row(5, "  13"));
        term.send("S");
        calc.join();
    }
    // Scrolling the tape leaves the figure alone.
    EXPECT_STREQ(result, "140.0000");
}

TEST_F(Calc, CtrlCInAFieldFillsIt) {
    char buffer[81] = "ABC";
    // Ctrl-C opens the calculator from the field, S brings the figure back in place of "ABC", and
    // the final Enter ends the field's input.
    term.send(std::string("\x03") + "2*3=S\r");
    // Starts at 1 so that the 0 checked below must come from kbd_input.
    int rc = 1;
    out([&] { rc = kbd_input(5, 10, 0, 6, buffer); });
    EXPECT_EQ(rc, 0);
    EXPECT_STREQ(buffer, "6.0000");
    // Quitting leaves the field's text alone.
    term.send(std::string("\x03") + "5Q\r");
    out([&] { rc = kbd_input(5, 10, 0, 6, buffer); });
    EXPECT_STREQ(buffer, "6.0000");
}

}  // namespace
