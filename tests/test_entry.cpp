// The entry loop: storing typed values by type and rule, and the keys that
// move through a screen (navigation, skip commands, mandatory fields, back
// out and re-entry, help).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/data/fields.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "tests/support/child_run.h"
#include "tests/support/datafix.h"

namespace {

// Path of the built screen format. SetUp copies it into the fixture's own directory, so a test
// works on the copy and leaves the build's file as it is.
const std::string compiled = std::string(KS_BUILD_DIR) + "/defs/test/KSTSSCFM.DAT";

// Fills the program context that form_load goes by, so it has to run before a load. The sizes 5
// and 6 take in the closing NUL of "KSTS" and "03.00".
void set_program(int program) {
    std::memcpy(prog_ctx.module, "KSTS", 5);
    std::memcpy(prog_ctx.version, "03.00", 6);
    prog_ctx.program = static_cast<uint8_t>(program);
}

// The program values of the test module's program 01, screen 2.
struct Values {
    // The C types have to suit the type letters of the fields, or form_bind refuses them. The text
    // arrays hold one byte more than the field's width for the NUL: code takes three characters,
    // secret ten.
    double amount = 1, date = 0, rate = 5;
    int16_t count = 2;
    int32_t total = 3, record = 1;
    char code[4] = "A";
    uint8_t flag = 4;
    char letter[2] = "Y";
    char secret[11] = "s";

    // The date is held as a day number in a double, so the starting value has to be worked out by
    // dt_parse.
    Values() { date = dt_parse("01/15/24"); }
    // Binds each member to its field number, which does not follow the order of declaration. The
    // results are ORed, so one refused binding makes the sum nonzero. The form keeps the
    // addresses, so this object has to stay in place as long as the screen is used.
    int bind() {
        int rc = form_bind('S', 2, 1, &amount) | form_bind('S', 2, 2, &count) | form_bind('S', 2, 3, &total) |
                 form_bind('S', 2, 4, &date) | form_bind('S', 2, 5, code) | form_bind('S', 2, 6, &flag) |
                 form_bind('S', 2, 7, letter) | form_bind('S', 2, 8, &rate) | form_bind('S', 2, 9, &record) |
                 form_bind('S', 2, 10, secret);
        return rc;
    }
    // Writes the values as "name=value " so that a test can look for a part of the line. The blank
    // behind a number belongs to the search: "count=2 " does not match count=22. %.10g leaves off
    // trailing zeros, so a rate of 100 prints as 100 and 99.5 as 99.5.
    std::string dump() const {
        char t[256];
        std::snprintf(t, sizeof t, "amount=%.10g count=%d total=%d date=%.10g code=[%s] flag=%d letter=[%s] rate=%.10g record=%d secret=[%s]",
                      amount, count, total, date, code, flag, letter, rate, record, secret);
        return t;
    }
};

class EntryTest : public ::testing::Test {
protected:
    // The format file goes into the directory that install prepares. The two item numbers differ
    // in their third character, so a typed "ABC" or "ABD" picks exactly one of them.
    void SetUp() override {
        fix.install();
        std::filesystem::copy_file(compiled, fix.dir + "KSTSSCFM.DAT");
        int slot = -1;
        ASSERT_EQ(fix.open(DataFix::ITEMS, &slot), 0);
        ASSERT_EQ(datafix_add_item(slot, "ABC123", "Widget", 5, 100, nullptr), 0);
        ASSERT_EQ(datafix_add_item(slot, "ABD777", "Gadget", 7, 200, nullptr), 0);
        // Closed again, so a test that stores into the file or reads from it has to open it
        // itself, and can also see what happens while it is closed.
        DataFix::close_all();
        set_program(1);
    }
    DataFix fix;
};

// ---- storing a typed text ---------------------------------------------------

FormItem* field_of(int screen, int number) {
    // The walk relies on the fields of a screen lying next to each other in the item list. It
    // stops at the first item of another kind or screen, and the closing item with screen 0xFF
    // ends it for the last screen. A number the screen lacks gives nullptr.
    for (FormItem* it = form_find_item(screen, FK_FIELD); it && it->b[FI_SCREEN] == screen && it->b[FI_KIND] == FK_FIELD;
         ++it)
        if (form_item_number(it, FF_NUMBER) == number) return it;
    return nullptr;
}

// The cases run in order on the same variables and the same record, so a refused text has to show
// the value that the case before it left.
TEST_F(EntryTest, StoreChecksTheTypeAndTheRuleThenStores) {
    ASSERT_EQ(form_load(), 0);
    int slot = -1;
    // Screen 1 stores into the record of this slot; its fields need the file open.
    ASSERT_EQ(fix.open(DataFix::ITEMS, &slot), 0);
    Values v;
    ASSERT_EQ(v.bind(), 0);
    // Sixteen characters and a NUL, wider than the 12-character item key, so that the key rule is
    // also tried on a field that is longer than the key.
    char wide[17] = {};
    ASSERT_EQ(form_bind('S', 5, 1, wide), 0);
    struct Case {
        int screen, field;
        const char* text;
        int result;
        const char* stored;   // what the field holds afterwards (the variable, or the record's field)
    };
    char bufs[4][32];
    // Reads back what a store left: on screen 1 from the file's record, on screen 5 from wide,
    // otherwise from the bound variables. Record fields come out in their program form, so a
    // number has to be copied out by its type before it can be printed.
    auto shown = [&](int screen, int field) -> std::string {
        if (screen == 1) {
            // Zeroed so that a text is closed by a NUL, and aligned for the double that a price
            // comes out as.
            alignas(8) uint8_t out[64] = {};
            fld_get_data(field, out, slot);
            switch (field) {
            case DataFix::GROUP: {
                int16_t g;
                std::memcpy(&g, out, 2);
                return std::to_string(g);
            }
            case DataFix::PRICE: {
                double d;
                std::memcpy(&d, out, 8);
                // Four decimals are printed although the field has two, so a price that was stored
                // unrounded would show: 1.255 has to come out as 1.2600, not 1.2550.
                std::snprintf(bufs[0], sizeof bufs[0], "%.4f", d);
                return bufs[0];
            }
            default: return reinterpret_cast<char*>(out);
            }
        }
        if (screen == 5) return wide;
        std::snprintf(bufs[1], sizeof bufs[1], "%s", v.dump().c_str());
        return v.dump();
    };
    // The table below keeps c_str() of these two strings, so they must live unchanged as long as
    // it does.
    const std::string jan15 = "date=" + std::to_string(dt_parse("01/15/24")) + " ";
    const std::string feb29 = "date=" + std::to_string(dt_parse("02.29.24")) + " ";
    // Width 10 with 2 decimals leaves 10 - 2 - 1 for the point - 1 for the sign = 6 integer
    // digits, so 999999.99 fits and 1000000 does not. The integer cases sit at the limits of their
    // types: -32768 is stored in the int16_t and 40000 is refused, 2147483647 fits the int32_t and
    // 5000000000 does not. A minus may follow the number, as in 12.5-.
    const Case cases[] = {
        // D width 10, 2 decimals: six integer digits and the sign column.
        {2, 1, "999999.99", 0, "amount=999999.99 "}, {2, 1, "1000000", -1, "amount=999999.99 "},
        {2, 1, "12.5-", 0, "amount=-12.5 "},         {2, 1, "12X", -1, "amount=-12.5 "},
        {2, 2, "1.5", -1, "count=2 "},               {2, 2, "40000", -1, "count=2 "},
        {2, 2, "-32768", 0, "count=-32768 "},
        {2, 3, "5000000000", -1, "total=3 "},        {2, 3, "2147483647", 0, "total=2147483647 "},
        {2, 4, "00/00/00", -1, jan15.c_str()},       {2, 4, "1345", -1, jan15.c_str()},
        {2, 4, "02.29.24", 0, feb29.c_str()},
        {2, 5, "D", -1, "code=[A]"},                 {2, 5, "B", 0, "code=[B  ]"},
        {2, 6, "256", -1, "flag=4 "},                {2, 6, "-1", -1, "flag=4 "},
        {2, 6, "255", 0, "flag=255 "},
        {2, 8, "100.01", -1, "rate=5 "},             {2, 8, "100", 0, "rate=100 "},
        {2, 9, "7", -1, "record=1 "},                {2, 9, "-1", -1, "record=1 "},
        {2, 9, "99", -1, "record=1 "},               {2, 9, "2", 0, "record=2 "},
        {2, 9, "0", 0, "record=0 "},
        // A key rule takes the stored key, cut to the key's length.
        {5, 1, "ABD", 0, "ABD777      "},            {5, 1, "ZZ", -1, "ABD777      "},
        {5, 1, "", -1, "ABD777      "},
        {1, DataFix::NUMBER, "ABC", 0, "ABC123      "},
        {1, DataFix::GROUP, "0", -1, "0"},           {1, DataFix::GROUP, "100", -1, "0"},
        {1, DataFix::GROUP, "50", 0, "50"},
        {1, DataFix::PRICE, "1.255", 0, "1.2600"},   // rounded to the field's 2 decimals
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "screen " << c.screen << " field " << c.field << " text \"" << c.text << "\"");
        // entry_store is given no field number; it works on the field that entry_current points
        // to, so this has to be set before the call.
        entry_current = field_of(c.screen, c.field);
        ASSERT_NE(entry_current, nullptr);
        // A writable copy with its size is handed over, because a key rule replaces the typed text
        // by the stored key.
        char text[FORM_TEXT_SIZE];
        std::snprintf(text, sizeof text, "%s", c.text);
        EXPECT_EQ(entry_store(c.screen, text, sizeof text), c.result);
        // Screen 5 is compared whole, so the blanks that fill the key count too.
        if (c.screen == 5) EXPECT_STREQ(wide, c.stored);
        else EXPECT_NE(shown(c.screen, c.field).find(c.stored), std::string::npos) << shown(c.screen, c.field);
    }
    // The key that replaces the typed text ends with the key itself, even
    // in a field wider than the key: nothing of the entry's record number.
    entry_current = field_of(5, 1);
    // Filled with 'x' to show how far the check writes. The key takes 12 bytes and its NUL the
    // 13th, so bytes 13 to 15 must still be 'x'.
    char key_text[32];
    std::memset(key_text, 'x', sizeof key_text);
    std::memcpy(key_text, "ABC", 4);
    ASSERT_EQ(entry_check_file(form_find_item(5, FK_RULE), key_text, sizeof key_text), 0);
    EXPECT_STREQ(key_text, "ABC123      ");
    EXPECT_EQ(std::string(key_text + 13, 3), "xxx");

    // A range set by the program replaces the screen's.
    ASSERT_EQ(form_set_range(1, DataFix::GROUP, "5", "9"), 0);
    entry_current = field_of(1, DataFix::GROUP);
    char text[FORM_TEXT_SIZE] = "50";
    EXPECT_EQ(entry_store(1, text, sizeof text), -1);
    std::snprintf(text, sizeof text, "7");
    EXPECT_EQ(entry_store(1, text, sizeof text), 0);
    // A data field whose file is not open.
    DataFix::close_all();
    ASSERT_EQ(form_load(), 0);
    entry_current = field_of(1, DataFix::NAME);
    std::snprintf(text, sizeof text, "Name");
    // A closed file gives its own error code, not the -1 of a refused value, so a caller can tell
    // the two apart.
    EXPECT_EQ(entry_store(1, text, sizeof text), E_HANDLE);
}

// The integer digits allowed are the width less the decimals, less one for the point if there are
// decimals, less one for the sign column, and at most nine. Width 8 with 2 decimals leaves 4, so
// 9999.99 passes and 10000.00 fails. The 0x80 bit in the decimals takes the sign column away and
// leaves 5, so 99999.99 passes.
TEST(EntryWidth, IntegerDigitsFollowWidthDecimalsAndSignColumn) {
    struct Case {
        int width, decimals;
        const char* text;
        int result;
    };
    const Case cases[] = {
        {8, 2, "9999.99", 0},   {8, 2, "10000.00", -1}, {8, 2, "-9999.99", 0}, {8, 0x82, "99999.99", 0},
        {8, 0x82, "100000", -1}, {5, 0, "9999", 0},      {5, 0, "10000", -1},   {14, 0, "999999999", 0},
        {14, 0, "1000000000", -1},   // at most nine integer digits
        {13, 2, "999999999.99", 0}, {13, 2, "1000000000", -1}, {13, 2, "-1000000000", -1},
        {8, 2, "9999.991", -1},      // no more decimals than the field's
    };
    // An item built by hand is enough, as the check reads the field through entry_current; no form
    // is loaded.
    FormItem it{};
    it.b[FI_KIND] = FK_FIELD;
    it.b[FF_TYPE] = 'D';
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "/" << c.decimals << " " << c.text);
        it.b[FF_WIDTH] = static_cast<uint8_t>(c.width);
        it.b[FF_DECIMALS] = static_cast<uint8_t>(c.decimals);
        entry_current = &it;
        EXPECT_EQ(entry_check_width(c.text), c.result);
    }
    // The item is local to this test, so the global pointer must not outlast it.
    entry_current = nullptr;
}

// ---- the keys -------------------------------------------------------------

const std::string DOWN = "\x1b[B", UP = "\x1b[A";

// Mostly used to leave a screen: from field 3, three UPs go to field 2, to field 1 and then out.
std::string times(const std::string& k, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += k;
    return s;
}

// A case plays its keys in a child process on its own station, then compares the return value, the
// values left behind and whether message 62 appeared. 45 is the result of backing out of the first
// field, 0 that of reaching the end of the screen.
TEST_F(EntryTest, KeysMoveThroughTheScreenAndSkip) {
    child_install(fix.dir, {{"KSTS", "01"}}, std::string(KS_BUILD_DIR) + "/files");
    struct Case {
        const char* what;
        int screen;
        int init;                  // 1: no date, 2: no letter
        std::string keys;
        int result;
        std::vector<std::string> want;   // parts of the values afterwards
        bool refused;              // message 62 was shown
    };
    const std::string feb29 = "date=" + std::to_string(dt_parse("02.29.24")) + " ";
    const std::string jan15 = "date=" + std::to_string(dt_parse("01.15.24")) + " ";
    // 33 goes into field 2, UP returns there from field 3 and 7 replaces it, then DOWN leaves
    // field 3 at its old value. The typed b and x are stored in upper case.
    const std::string all = "12.5\r33\r" + UP + "7\r" + DOWN + "02.29.24\rb\r255\rx\r99.5\r2\rabc\r";
    // The UPs at the end count the fields back from where the cursor stands. With ";3" the cursor
    // goes from field 1 to 4, the date moves it to 5, and five UPs back out. ";9" gets no further
    // than the mandatory field 7, although that already holds Y.
    const Case cases[] = {
        {"every field in turn, one back", 2, 0, all, 0,
         {"amount=12.5 count=7 total=3 " + feb29 + "code=[B  ] flag=255 letter=[X] rate=99.5 record=2 secret=[abc       ]"},
         false},
        {"a refused value stays and the field is edited again", 2, 0, DOWN + "40000\r8\r" + times(UP, 3), 45,
         {"count=8 "}, true},
        {"Down on a blank mandatory field", 2, 2, times(DOWN, 7) + "Q\r" + times(UP, 8), 45, {"letter=[Q]"}, true},
        {";3 skips three fields", 2, 0, ";3\r01.15.24\r" + times(UP, 5), 45, {"amount=1 count=2 total=3 " + jan15},
         false},
        {"@2 is a skip as well", 2, 0, "@2\r9\r" + times(UP, 4), 45, {"count=2 total=9 "}, false},
        {"a mandatory field stops a skip", 2, 0, ";9\rQ\r" + times(UP, 8), 45, {"letter=[Q]", "rate=5 "}, false},
        {"a value that fails stops a skip", 2, 1, ";5\r01.15.24\r" + times(UP, 5), 45, {jan15}, true},
        {"a skip on a mandatory field is refused", 2, 0, ";6\r;\rQ\r" + times(UP, 8), 45, {"letter=[Q]"}, true},
        {"; alone ends the screen", 2, 0, ";7\r" + DOWN + ";\r", 0, {"rate=5 "}, false},
        {"cut at the cursor everywhere", -2, 0, "\x1b[20~5\r" + times(UP, 2), 45, {"amount=5 "}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a child that ended before writing could be judged by the values of the
        // case before it.
        std::filesystem::remove(fix.dir + "result.txt");
        ChildResult r = child_run(
            [&] {
                child_station_up();
                set_program(1);
                // 100 and 101 tell a failed load or binding from a result of entry_run.
                if (form_load()) return 100;
                Values v;
                // The values are changed before form_show_fields, so the screen shows the field
                // blank as the case needs it.
                if (c.init == 1) v.date = 0;
                if (c.init == 2) v.letter[0] = 0;
                if (v.bind()) return 101;
                form_show_fields(2, 1);
                int16_t state = 0;
                int rc = entry_run(c.screen, 1, &state);
                // The variables change in the child only, so they go back to the parent through a
                // file.
                std::ofstream(fix.dir + "result.txt") << v.dump();
                return rc;
            },
            {{"", c.keys}});
        ASSERT_TRUE(r.returned) << r.output;
        EXPECT_EQ(r.value, c.result);
        std::ifstream in(fix.dir + "result.txt");
        std::stringstream ss;
        ss << in.rdbuf();
        for (const std::string& w : c.want) EXPECT_NE(ss.str().find(w), std::string::npos) << ss.str();
        // Compared in both directions: a case that expects no refusal also fails if the message
        // shows up.
        EXPECT_EQ(r.output.find(":76/62R") != std::string::npos, c.refused) << r.output;
    }
}

// The state variable carries the position from one run to the next. UP on the first field returns
// 45 and leaves -2 in it; the second run, given that -2, starts at the last field, where "zz" is
// stored and Return ends the screen with 0.
TEST_F(EntryTest, BackOutOfTheFirstFieldThenReenterAtTheLast) {
    child_install(fix.dir, {{"KSTS", "01"}}, std::string(KS_BUILD_DIR) + "/files");
    ChildResult r = child_run(
        [&] {
            child_station_up();
            set_program(1);
            if (form_load()) return 100;
            Values v;
            v.bind();
            int16_t state = 0;
            int first = entry_run(2, 1, &state);
            // Kept apart because the next run gets the same variable and may change it.
            int16_t after = state;
            int second = entry_run(2, 1, &state);
            std::ofstream(fix.dir + "result.txt") << first << " " << after << " " << second << " " << v.dump();
            return 0;
        },
        {{"", UP + "zz\r"}});
    ASSERT_TRUE(r.returned) << r.output;
    std::ifstream in(fix.dir + "result.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str().substr(0, 8), "45 -2 0 ");
    EXPECT_NE(ss.str().find("secret=[zz        ]"), std::string::npos) << ss.str();
    // The first field still holds 1, so the second run did not begin there.
    EXPECT_NE(ss.str().find("amount=1 "), std::string::npos) << ss.str();
}

TEST_F(EntryTest, F1ShowsTheHelpOfTheField) {
    child_install(fix.dir, {{"KSTS", "01"}}, std::string(KS_BUILD_DIR) + "/files");
    struct Case {
        int screen;
        const char* key;   // what the help window shows
    };
    // Screen 2 begins with a program value and screen 1 with a field of a data file, so both kinds
    // of help key are seen. The parts are divided by '|' because they are searched for one by one.
    const Case cases[] = {{2, "Section:2:|Data or Value:V:|Data Number:1:"},
                          {1, "Section:1:|Data or Value:D:|Data Number:10:"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        ChildResult r = child_run(
            [&] {
                child_station_up();
                // Set in the child, so the environment of the test program stays as it was.
                setenv("KHELP", "1", 1);
                set_program(1);
                if (form_load()) return 100;
                Values v;
                v.bind();
                int slot = -1;
                // The fields of screen 1 live in this file, so it has to be open in the child
                // itself.
                fix.open(DataFix::ITEMS, &slot);
                int16_t state = 0;
                return entry_run(c.screen, 1, &state);
            },
            {{"", keys::F1}, {"<ESC>=Quit", keys::ESC}, {"Chg", UP}});
        ASSERT_TRUE(r.returned) << r.output;
        // ESC closes only the help; the UP after it backs out of the first field and gives E_BACK.
        EXPECT_EQ(r.value, E_BACK);
        EXPECT_NE(r.output.find("Program:1:"), std::string::npos) << r.output;
        std::string parts = c.key;
        // p is the start of a part and q the bar behind it. The last part has no bar, so q becomes
        // the length and p then passes it, which ends the loop.
        for (size_t p = 0, q; p < parts.size(); p = q + 1) {
            q = parts.find('|', p);
            if (q == std::string::npos) q = parts.size();
            EXPECT_NE(r.output.find(parts.substr(p, q - p)), std::string::npos) << parts.substr(p, q - p);
        }
    }
}

}  // namespace
