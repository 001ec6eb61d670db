// Keys and the field editor, with the keys coming from a terminal (xterm and
// Linux console sequences) and the field read back from its screen.
#include "runtime/frame/config.h"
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

class Keyboard : public ::testing::Test {
protected:
    PtyTerm term;

    void SetUp() override { ASSERT_TRUE(term.attach()); }

    void station(const char* type, int video_mode = 0) {
        ASSERT_TRUE(pty_install_station(type, video_mode));
        term.clear_raw();
        PtyTerm::Capture c(term);
        scr_reset(-1);
    }

    std::string out(const std::function<void()>& f) {
        term.clear_raw();
        {
            PtyTerm::Capture c(term);
            f();
        }
        return term.raw();
    }
    std::string k(TermKey key) { return PtyTerm::key_bytes(key, "xterm"); }
};

struct FieldCase {
    const char* name;
    const char* text;   // the buffer before
    int row, mode, length;
    std::string keys;
    int result;
    const char* after;  // the buffer after
};

TEST_F(Keyboard, FieldEditing) {
    station("xterm");
    const std::string F9 = k(TermKey::F9), R = k(TermKey::Right), D = k(TermKey::Down), U = k(TermKey::Up),
                      T = k(TermKey::Tab), BS = k(TermKey::Backspace), DEL = k(TermKey::Delete), E = "\r";
    const FieldCase cases[] = {
        {"overwrite one character, Enter cuts", "ABCDEF", 5, 0, 6, "X" + E, 0, "X"},
        {"Enter at position 0 keeps the text", "ABCDEF", 5, 0, 6, E, 0, "ABCDEF"},
        {"insert at position 2 keeps all", "ABCD", 5, 0, 6, F9 + R + R + "x" + E, 0, "ABxCD"},
        {"Down on an unchanged text", "ABC", 5, 0, 6, D, -45, "ABC"},
        {"Down after a change stores it", "ABC", 5, 0, 6, "Z" + D, 0, "ZBC"},
        {"Tab at position 0 backs out", "ABC", 5, 0, 6, "ZZ" + std::string() + k(TermKey::Left) +
             k(TermKey::Left) + T, 45, "ABC"},
        {"Tab after the cursor moved is ignored", "ABC", 5, 0, 6, R + T + E, 0, "A"},
        {"Up stores the text and backs out", "ABC", 5, 0, 6, "Z" + U, 45, "ZBC"},
        {"Up leaves a ';' text alone", "ABC", 5, 0, 6, ";" + U, 45, "ABC"},
        {"full width in insert mode rings", "ABCDE", 5, 0, 5, F9 + "x" + E, 0, "ABCDE"},
        {"Esc goes back as Up does", "ABC", 5, 0, 6, "Z\x1b", 45, "ZBC"},
        {"';' text cut at the cursor in insert mode", ";ABCD", 5, 0, 8, F9 + R + R + E, 0, ";A"},
        {"negative row cuts at the cursor", "ABCD", -5, 0, 8, F9 + R + R + E, 0, "AB"},
        {"Backspace at the end and Delete inside", "ABCD", 5, 0, 8, F9 + R + DEL + R + R + BS + E, 0, "AC"},
        {"upper case mode", "", 5, 0x40, -6, "ab1" + E, 0, "AB1"},
        {"F7 clears from the cursor, F8 restores", "ABCD", 5, 0, 8, R + k(TermKey::F7) + k(TermKey::F8) +
             D, -45, "ABCD"},
        {"F1 returns at once", "ABC", 5, 0, 6, "Z" + k(TermKey::F1), -1, "ABC"},
        {"F6 where not allowed is ignored", "ABC", 5, 0, 6, k(TermKey::F6) + D, -45, "ABC"},
        {"Ctrl-Z then A goes on editing", "ABC", 5, 0, 6, k(TermKey::CtrlZ) + "AX" + E, 0, "X"},
    };
    for (const FieldCase& c : cases) {
        char buffer[81];
        std::strcpy(buffer, c.text);
        term.send(c.keys);
        int rc = 99;
        std::string bytes = out([&] { rc = kbd_input(c.row, 10, c.mode, c.length, buffer); });
        EXPECT_EQ(rc, c.result) << c.name;
        EXPECT_STREQ(buffer, c.after) << c.name;
        if (std::string(c.name).find("rings") != std::string::npos) {
            EXPECT_NE(bytes.find('\a'), std::string::npos) << c.name;
        }
    }
}

// Keys the station's table does not know send sequences beginning with Esc:
// each is dropped whole with a bell, none of its bytes reaches the field.
TEST_F(Keyboard, UnknownKeysAreDroppedWithABell) {
    station("xterm");
    const char* unknown[] = {
        "\x1b[1~", "\x1b[4~", "\x1b[5~", "\x1b[6~", "\x1b[2~", "\x1b[21~", "\x1b[24~",   // Home End PgUp PgDn Ins F10 F12
        "\x1b[Z", "\x1b[H", "\x1bOH", "\x1b[1;5C", "\x1b[[F",                               // Shift-Tab, Home, Ctrl-Right, a console F5
    };
    for (const char* seq : unknown) {
        char buffer[81] = "AB";
        term.send(std::string("x") + seq + "y\r");
        int rc = 99;
        std::string bytes = out([&] { rc = kbd_input(5, 10, 0, 8, buffer); });
        EXPECT_EQ(rc, 0) << seq + 1;
        EXPECT_STREQ(buffer, "xy") << seq + 1;
        EXPECT_NE(bytes.find('\a'), std::string::npos) << seq + 1;
    }
    // A menu's single key skips them too.
    term.send("\x1b[5~Q");
    char none[2] = {};
    int key = 0;
    out([&] { key = kbd_input(22, 10, 0, 0, none); });
    EXPECT_EQ(key, 'Q');

    // Esc typed just before another key is the Esc key (back), and the key
    // after it is the next field's.
    char buffer[81] = "";
    term.send("\x1bq\r");
    int rc = 99;
    out([&] { rc = kbd_input(5, 10, 0, -6, buffer); });
    EXPECT_EQ(rc, 45);
    out([&] { rc = kbd_input(5, 10, 0, -6, buffer); });
    EXPECT_EQ(rc, 0);
    EXPECT_STREQ(buffer, "q");
}

TEST_F(Keyboard, LookUpKeyAndSingleKeys) {
    station("xterm");
    char buffer[81] = "ABC";
    term.send("xy" + k(TermKey::F6));
    int rc = 0;
    out([&] { rc = kbd_input(5, 80 + 10, 0, 6, buffer); });
    EXPECT_EQ(rc, -6);
    EXPECT_STREQ(buffer, "xyC");   // the text so far is handed over
    EXPECT_EQ(term.row(21).substr(17, 10), std::string(10, '-'));   // the hint is gone again

    struct { TermKey key; int code; } keys[] = {
        {TermKey::F1, KEY_F1}, {TermKey::F5, KEY_F5}, {TermKey::F9, KEY_F9}, {TermKey::Up, KEY_UP},
        {TermKey::Left, KEY_LEFT}, {TermKey::Delete, KEY_DELETE}, {TermKey::Backspace, KEY_BACKSPACE},
        {TermKey::Esc, KEY_ESC}, {TermKey::Enter, KEY_ENTER}, {TermKey::CtrlZ, KEY_CTRL_Z},
    };
    for (const char* type : {"xterm", "linux"}) {
        station(type);
        for (const auto& key : keys) {
            term.send(PtyTerm::key_bytes(key.key, type));   // a lone Esc: nothing follows it
            out([&] { rc = kbd_input(5, 10, 0, 0, buffer); });
            EXPECT_EQ(rc, key.code) << type << " " << key.code;
        }
    }
}

TEST_F(Keyboard, TheFieldOnTheScreen) {
    station("xterm");
    char buffer[81] = "ABC";
    int rc = 1;
    std::thread editor;
    {
        PtyTerm::Capture c(term);
        editor = std::thread([&] { rc = kbd_input(5, 10, 0, 6, buffer); });
        ASSERT_TRUE(term.wait_row(5, "ABC___"));
        EXPECT_TRUE(term.cell(5, 10).underline);
        EXPECT_TRUE(term.cell(5, 14).underline);
        EXPECT_EQ(term.row(21).substr(72, 3), "Chg");
        term.key(TermKey::F9);
        EXPECT_TRUE(term.wait_row(21, "Ins"));
        term.send("z");
        EXPECT_TRUE(term.wait_row(5, "zABC__"));
        term.key(TermKey::Enter);
        editor.join();
    }
    EXPECT_EQ(rc, 0);
    EXPECT_STREQ(buffer, "zABC");
    EXPECT_EQ(term.row(5), std::string(10, ' ') + "zABC");   // shown plain when left
    EXPECT_FALSE(term.cell(5, 10).underline);
}

// A field ends at column 79 (a pop-up window's before its frame): a prompt of
// 66 characters and its 15-character field stay on their row.
TEST_F(Keyboard, FieldsEndAtColumn79) {
    for (int video : {0, 2}) {
        SCOPED_TRACE(video);
        station("xterm", video);
        char buffer[256] = {};
        term.send(std::string(20, 'x') + "\r");
        int rc = 1;
        std::string bytes = out([&] { rc = kbd_input(22, 66, 0, -15, buffer); });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(std::string(buffer), std::string(14, 'x'));
        EXPECT_NE(bytes.find('\a'), std::string::npos);   // the keys past column 79 rang the bell
        EXPECT_EQ(term.row(23), "");
        EXPECT_EQ(term.row(22), std::string(66, ' ') + std::string(14, 'x'));

        term.send(std::string(90, 'y') + "\r");
        out([&] { rc = kbd_input(23, 0, 0, -200, buffer); });
        EXPECT_EQ(std::string(buffer), std::string(80, 'y'));
    }
    // Inside a pop-up window the frame is the end.
    station("xterm");
    char buffer[81] = {};
    term.send(std::string(20, 'z') + "\r");
    out([&] {
        win_open(5, 10, 4, 20, 16);
        kbd_input(2, 12, 0, -15, buffer);
        win_close();
    });
    EXPECT_EQ(std::string(buffer), std::string(8, 'z'));
}

TEST_F(Keyboard, AbortQuestionOnRow23) {
    station("xterm");
    int keys[2] = {};
    term.send(k(TermKey::F1) + "a");
    std::string bytes = out([&] {
        keys[0] = kbd_abort_screen_ask();
        keys[1] = kbd_abort_screen_ask();
    });
    EXPECT_EQ(keys[0], KEY_F1);   // one key, not the letters of its sequence
    EXPECT_EQ(keys[1], 'a');
    EXPECT_NE(bytes.find("Abort exit, Quit, Product menu, Module menu:_\b"), std::string::npos);
    EXPECT_EQ(term.row(23), "");
}

TEST_F(Keyboard, PollingHoldsTheKeyBack) {
    station("xterm");
    EXPECT_EQ(kbd_get_key(-1), 0);
    term.send("q");
    int polled = 0;
    for (int i = 0; i < 100 && polled == 0; ++i) {
        polled = kbd_get_key(-1);
        if (!polled) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(polled, 'q');
    EXPECT_EQ(kbd_get_key(-1), 'q');
    EXPECT_EQ(kbd_get_key(0), 'q');
    EXPECT_EQ(kbd_get_key(-1), 0);
}

}  // namespace
