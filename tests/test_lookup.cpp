// The look-up window of F6: paging through an index and through record
// numbers, narrowing the list by typing, taking an entry, and the checks made
// before the window opens; with keys from a terminal and the window read back
// from its screen.
#include "runtime/data/btree.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/heap.h"
#include "runtime/frame/numtext.h"
#include "runtime/screen/form.h"
#include "runtime/screen/lookup.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/window.h"
#include "tests/support/datafix.h"
#include "tests/support/pty_term.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using DF = DataFix;

// Keys of the item file, added in this order (record n holds entry n - 1).
const std::vector<std::string> fruits = {
    "NECTARINE", "MELON", "MANGO", "LIME", "LEMON", "KIWI", "GUAVA", "GRAPE", "FIG",
    "ELDERBERRY", "DATE", "CHERRY", "BLUEBERRY", "BLACKBERRY", "BANANA", "APRICOT", "APPLE",
};

FormItem field_item(int width, int fileno, int number, char style = 'l') {
    FormItem it{};
    it.b[FI_SCREEN] = 1;
    it.b[FI_KIND] = FK_FIELD;
    it.b[FI_ROW] = 3;
    it.b[FI_COL] = 10;
    be_put16(it.b + FF_NUMBER, static_cast<uint16_t>(number));
    std::memcpy(it.b + FF_MODULE, "KSTS", 4);
    it.b[FF_FILE] = static_cast<uint8_t>(fileno);
    it.b[FF_RECTYPE] = 2;
    it.b[FF_SOURCE] = 'D';
    it.b[FF_WIDTH] = static_cast<uint8_t>(width);
    it.b[FF_TYPE] = 'T';
    it.b[FF_STYLE] = static_cast<uint8_t>(style);
    it.b[FF_ENTRY] = 'I';
    return it;
}

// A link item at the field's place; a blank module means the field's own.
FormItem link_item(int key, int desc, int data, int index, char right = ' ') {
    FormItem it{};
    it.b[FI_SCREEN] = 1;
    it.b[FI_KIND] = FK_LOOKUP;
    it.b[FI_ROW] = 3;
    it.b[FI_COL] = 10;
    be_put16(it.b + FU_KEY_FIELD, static_cast<uint16_t>(key));
    be_put16(it.b + FU_DESC_FIELD, static_cast<uint16_t>(desc));
    it.b[FU_DATA] = static_cast<uint8_t>(data);
    it.b[FU_INDEX] = static_cast<uint8_t>(index);
    it.b[FU_RIGHT] = static_cast<uint8_t>(right);
    return it;
}

class Lookup : public ::testing::Test {
protected:
    DataFix fix;
    PtyTerm term;
    int items = -1, plain = -1;

    void SetUp() override {
        ASSERT_TRUE(term.attach());
        ASSERT_TRUE(pty_install_station("xterm", 0));
        std::memcpy(prog_ctx.module, "KSTS", 5);
        std::memcpy(prog_ctx.company, "01", 3);
        std::memcpy(prog_ctx.version, "03.00", 6);
        prog_ctx.program = 5;
        write_messages();
        fix.install("01", 40);
        ASSERT_EQ(fix.open(DF::ITEMS, &items), 0);
        ASSERT_EQ(fix.open(DF::PLAIN, &plain), 0);
        out([] { scr_reset(-1); });
    }
    void TearDown() override { form_screen_ctx = FormContext{-1, 0, nullptr, 0, nullptr, 0, nullptr}; }

    void write_messages() {
        std::vector<uint8_t> image(100 * MSG_RECORD_SIZE, 0);
        be_put32(image.data() + 12, 99);
        for (int n : {12, 35, 36, 84}) {
            uint8_t* r = image.data() + n * MSG_RECORD_SIZE;
            r[MSG_SEVERITY] = 'R';
            text_sprintf(reinterpret_cast<char*>(r + MSG_TEXT), 60, "Message %d", n);
        }
        std::ofstream(fix.dir + "UTMESSAG.DAT", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }

    void add_fruits() {
        for (const std::string& f : fruits) ASSERT_EQ(datafix_add_item(items, f.c_str(), ("The " + f).c_str(), 1, 0, nullptr), 0);
    }

    // Records 1 to 12 of the plain file, codes C01 to C12, then 3 and 5 deleted.
    void add_plain() {
        for (int i = 1; i <= 12; ++i) {
            fld_clear_group(2, plain);
            char code[16];
            text_sprintf(code, "C%02d", i);
            fld_put_data(DF::CODE, code, plain);
            int32_t n = 0;
            ASSERT_EQ(db_data_op(&n, plain, 'A'), 0);
        }
        for (int32_t n : {3, 5}) ASSERT_EQ(db_data_op(&n, plain, 'D'), 0);
    }

    // The screen's item table: the field, then its link (when given).
    FormItem* load(const FormItem& field, const FormItem* link) {
        int n = link ? 2 : 1;
        auto* table = static_cast<FormItem*>(mem_alloc_or_die(static_cast<uint16_t>((n + 1) * FORM_ITEM_SIZE), 0));
        table[0] = field;
        if (link) table[1] = *link;
        std::memset(&table[n], 0xFF, FORM_ITEM_SIZE);
        form_screen_ctx = FormContext{-1, 0, table, n, nullptr, 0, nullptr};
        return &table[0];
    }

    std::string out(const std::function<void()>& f) {
        term.clear_raw();
        {
            PtyTerm::Capture c(term);
            f();
        }
        return term.raw();
    }

    // n characters of a screen row from column c.
    std::string cells(int r, int c, int n) {
        std::string s = term.row(r);
        s.resize(80, ' ');
        return s.substr(static_cast<size_t>(c), static_cast<size_t>(n));
    }
};

// A look-up running in its own thread while the test reads the screen.
class Running {
public:
    Running(PtyTerm& t, FormItem* field, const char* start) : term_(t), capture_(t) {
        std::strcpy(text, start);
        thread_ = std::thread([this, field] {
            rc = lookup_run(field, text, 1);
            done = true;
        });
    }
    ~Running() {
        for (int i = 0; i < 20 && !done; ++i) {   // a failed test leaves the window open
            term_.key(TermKey::Esc);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (thread_.joinable()) thread_.join();
    }
    // Sends the keys and waits for the look-up to end.
    int end(const std::string& keys) {
        term_.send(keys);
        thread_.join();
        return rc;
    }
    int end(TermKey k) {
        term_.key(k);
        thread_.join();
        return rc;
    }
    char text[81];
    std::atomic<int> rc{99};
    std::atomic<bool> done{false};

private:
    PtyTerm& term_;
    PtyTerm::Capture capture_;
    std::thread thread_;
};

// Field width 12, description 20: a window 36 wide from column 22; row i of
// the page is screen row 5 + i, its key from column 24, its description from 37.
constexpr int KEY_COL = 24, DESC_COL = 37, SEARCH_ROW = 15, SEARCH_COL = 31;

TEST_F(Lookup, PagesThroughAnIndex) {
    add_fruits();
    FormItem link = link_item(DF::NUMBER, DF::NAME, DF::ITEMS, DF::BY_NUMBER);
    FormItem* field = load(field_item(12, DF::ITEMS, DF::NUMBER), &link);
    std::vector<std::string> sorted(fruits.rbegin(), fruits.rend());
    std::sort(sorted.begin(), sorted.end());
    auto page = [&](int first) {   // the keys of the page from sorted[first]
        for (int i = 0; i < LOOKUP_ROWS; ++i) {
            size_t k = static_cast<size_t>(first + i);
            std::string key = k < sorted.size() ? sorted[k] : "";
            std::string desc = k < sorted.size() ? "The " + key : "";
            EXPECT_EQ(cells(6 + i, KEY_COL, 12), key + std::string(12 - key.size(), ' ')) << first << "+" << i;
            EXPECT_EQ(cells(6 + i, KEY_COL + 12, 1), "|");
            EXPECT_EQ(cells(6 + i, DESC_COL, 20), desc + std::string(20 - desc.size(), ' ')) << first << "+" << i;
        }
    };
    Running run(term, field, "");
    ASSERT_TRUE(term.wait_row(6, "APPLE"));
    term.settle();
    page(0);
    EXPECT_EQ(cells(13, 22, 37), "|" + std::string(35, '-') + "|");
    EXPECT_EQ(cells(14, KEY_COL, 5), "UP/DN");
    EXPECT_EQ(cells(14, 22 + 11, 12), "<RTN>=Select");
    EXPECT_EQ(cells(14, 22 + 25, 10), "<ESC>=Quit");
    EXPECT_EQ(cells(SEARCH_ROW, KEY_COL, 12), "Select:APPLE");
    const int bar = term.cell(6, KEY_COL).bg;
    EXPECT_NE(bar, term.cell(7, KEY_COL).bg);   // row 1 is selected
    EXPECT_EQ(bar, term.cell(6, DESC_COL).bg);
    EXPECT_NE(bar, term.cell(6, KEY_COL + 12).bg);   // the line between stays as it was

    term.key(TermKey::Down, 7);   // past row 7: the next page
    ASSERT_TRUE(term.wait_row(6, "ELDERBERRY"));
    term.settle();
    page(7);
    term.key(TermKey::Down, 7);
    ASSERT_TRUE(term.wait_row(6, "MANGO"));
    term.settle();
    page(14);                     // three rows, the others blank
    term.key(TermKey::Down, 3);   // past the last filled row: from the start again
    ASSERT_TRUE(term.wait_row(6, "APPLE"));
    term.key(TermKey::Down, 14);
    ASSERT_TRUE(term.wait_row(6, "MANGO"));
    term.key(TermKey::Up);        // the previous page, its last row selected
    ASSERT_TRUE(term.wait_row(6, "ELDERBERRY"));
    term.settle();
    page(7);
    EXPECT_EQ(term.cell(12, KEY_COL).bg, bar);
    EXPECT_EQ(cells(SEARCH_ROW, SEARCH_COL, 12), "LIME        ");
    term.key(TermKey::Up, 7);     // up to row 1, then the page before: the first
    ASSERT_TRUE(term.wait_row(6, "APPLE"));
    ASSERT_TRUE(term.wait_row(SEARCH_ROW, "DATE"));
    EXPECT_EQ(run.end(TermKey::Enter), 0);
    EXPECT_STREQ(run.text, "DATE");
    EXPECT_EQ(lookup_recno, 11);
    EXPECT_EQ(win_current, 0);
}

TEST_F(Lookup, TypingNarrowsTheList) {
    add_fruits();
    FormItem link = link_item(DF::NUMBER, DF::NAME, DF::ITEMS, DF::BY_NUMBER);
    FormItem* field = load(field_item(12, DF::ITEMS, DF::NUMBER, 'H'), &link);
    const std::string BS = PtyTerm::key_bytes(TermKey::Backspace, "xterm");
    Running run(term, field, "CH");   // the field's text is the starting point
    ASSERT_TRUE(term.wait_row(6, "CHERRY"));
    struct Step {
        std::string keys;
        const char* first;   // the first row afterwards
    } steps[] = {
        {"b", "BANANA"},       // upper case, as the field takes it
        {"L", "BLACKBERRY"},
        {"U", "BLUEBERRY"},
        {BS, "BLACKBERRY"},    // Backspace widens the search again
        {BS, "BANANA"},
        {BS, "APPLE"},         // nothing typed: the first page
        {"ZZ", "APPLE"},       // no key that far: from the start
    };
    for (const Step& s : steps) {
        term.send(s.keys);
        EXPECT_TRUE(term.wait_row(6, s.first)) << s.first;
        EXPECT_TRUE(term.wait_row(SEARCH_ROW, std::string("Select:") + s.first)) << s.first;
    }
    term.send(BS + BS + "lem");
    ASSERT_TRUE(term.wait_row(6, "LEMON"));
    EXPECT_EQ(run.end(TermKey::Esc), E_BACK);
    EXPECT_STREQ(run.text, "CH");   // Esc leaves the field's text alone
    EXPECT_EQ(lookup_recno, 0);
}

TEST_F(Lookup, StartingPoints) {
    add_fruits();
    FormItem link = link_item(DF::NUMBER, DF::NAME, DF::ITEMS, DF::BY_NUMBER);
    FormItem* field = load(field_item(12, DF::ITEMS, DF::NUMBER), &link);
    struct Case {
        const char* text;
        const char* first;
    } cases[] = {{"", "APPLE"}, {"GRAPE", "GRAPE"}, {"GRAPES", "GUAVA"}, {"ZZZ", "APPLE"}, {"   ", "APPLE"}};
    for (const Case& c : cases) {
        out([] { scr_reset(-1); });
        Running run(term, field, c.text);
        EXPECT_TRUE(term.wait_row(6, c.first)) << c.text;
        EXPECT_EQ(run.end("\r"), 0);
        EXPECT_STREQ(run.text, c.first);
    }
}

TEST_F(Lookup, RightAlignedKeys) {
    for (int n : {5, 12, 100, 120, 1200, 7}) {
        char key[16];
        text_sprintf(key, "%12d", n);
        ASSERT_EQ(datafix_add_item(items, key, "", 1, 0, nullptr), 0);
    }
    FormItem link = link_item(DF::NUMBER, DF::NAME, DF::ITEMS, DF::BY_NUMBER, 'R');
    FormItem* field = load(field_item(12, DF::ITEMS, DF::NUMBER), &link);
    Running run(term, field, "12");
    ASSERT_TRUE(term.wait_row(6, "          12"));
    term.send("1");
    ASSERT_TRUE(term.wait_row(6, "           5"));
    term.send("2");
    ASSERT_TRUE(term.wait_row(6, "          12"));
    term.send("0");
    ASSERT_TRUE(term.wait_row(6, "         120"));
    EXPECT_EQ(run.end("\r"), 0);
    EXPECT_STREQ(run.text, "120");   // without its leading blanks
    EXPECT_EQ(lookup_recno, 4);
}

TEST_F(Lookup, ListsRecordNumbersInUse) {
    add_plain();
    FormItem link = link_item(0, DF::CODE, DF::PLAIN, 0);
    FormItem* field = load(field_item(6, DF::PLAIN, DF::QTY), &link);
    // A window 33 wide from column 24: keys from column 26, codes from 33.
    auto first_row = [](const std::string& key) { return "| " + key + std::string(6 - key.size(), ' ') + "|"; };
    auto page = [&](std::vector<int> numbers) {
        for (int i = 0; i < LOOKUP_ROWS; ++i) {
            std::string key, code;
            if (i < static_cast<int>(numbers.size())) {
                key = std::to_string(numbers[static_cast<size_t>(i)]);
                code = "C" + std::string(numbers[static_cast<size_t>(i)] < 10 ? "0" : "") + key;
            }
            EXPECT_EQ(cells(6 + i, 26, 6), key + std::string(6 - key.size(), ' ')) << i;
            EXPECT_EQ(cells(6 + i, 33, 10), code + std::string(10 - code.size(), ' ')) << i;
        }
    };
    {
        Running run(term, field, "");
        ASSERT_TRUE(term.wait_row(6, first_row("1")));
        term.settle();
        page({1, 2, 4, 6, 7, 8, 9});
        term.key(TermKey::Down, 7);
        ASSERT_TRUE(term.wait_row(6, first_row("10")));
        term.settle();
        page({10, 11, 12});
        term.clear_raw();
        term.send("X6");   // digits only: the letter rings and is not taken
        ASSERT_TRUE(term.wait_row(6, first_row("6")));
        term.settle();
        EXPECT_NE(term.raw().find('\a'), std::string::npos);
        page({6, 7, 8, 9, 10, 11, 12});
        term.key(TermKey::Up);   // fewer than a page before it: the first page, its last row
        ASSERT_TRUE(term.wait_row(6, first_row("1")));
        ASSERT_TRUE(term.wait_row(15, "Select:9"));
        EXPECT_EQ(run.end("\r"), 0);
        EXPECT_STREQ(run.text, "9");
        EXPECT_EQ(lookup_recno, 9);
    }
    struct Case {
        const char* text;
        const char* first;
    } starts[] = {{"4", "4"}, {"3", "1"}, {"99", "1"}};   // 3 is free, 99 beyond the file
    for (const Case& c : starts) {
        Running run(term, field, c.text);
        EXPECT_TRUE(term.wait_row(6, first_row(c.first))) << c.text;
        EXPECT_EQ(run.end(TermKey::Esc), E_BACK);
        EXPECT_STREQ(run.text, c.text);
    }
}

TEST_F(Lookup, AnEmptyFileHasNothingToShow) {
    FormItem link = link_item(0, DF::CODE, DF::PLAIN, 0);
    FormItem* field = load(field_item(6, DF::PLAIN, DF::QTY), &link);
    Running run(term, field, "7");
    ASSERT_TRUE(term.wait_row(9, "No Data To Display"));
    EXPECT_EQ(cells(9, 31, 18), "No Data To Display");
    EXPECT_EQ(run.end("x"), E_BACK);
    EXPECT_STREQ(run.text, "7");
    EXPECT_EQ(win_current, 0);
}

TEST_F(Lookup, ChecksBeforeTheWindowOpens) {
    add_fruits();
    struct Case {
        const char* what;
        bool linked;
        FormItem link;
        int result;
        const char* message;   // shown on row 23 when the window is asked for
    } cases[] = {
        {"index link", true, link_item(DF::NUMBER, DF::NAME, DF::ITEMS, DF::BY_NUMBER), 0, nullptr},
        {"negative key field", true, link_item(-DF::NUMBER, DF::NAME, DF::ITEMS, DF::BY_NUMBER), 0, nullptr},
        {"record link", true, link_item(0, DF::CODE, DF::PLAIN, 0), 0, nullptr},
        {"no link item", false, {}, E_BACK, ":152/36R-Message 36"},
        {"data file not open", true, link_item(0, DF::CODE, 7, 0), E_BACK, ":152/12R-Message 12"},
        {"index not open", true, link_item(DF::NUMBER, DF::NAME, DF::ITEMS, 9), E_BACK, ":152/12R-Message 12"},
        {"key field not in the file", true, link_item(99, DF::NAME, DF::ITEMS, DF::BY_NUMBER), E_BACK,
         ":152/35R-Message 35"},
        {"description not in the file", true, link_item(DF::NUMBER, 98, DF::ITEMS, DF::BY_NUMBER), E_BACK,
         ":152/35R-Message 35"},
    };
    for (const Case& c : cases) {
        FormItem* field = load(field_item(12, DF::ITEMS, DF::NUMBER), c.linked ? &c.link : nullptr);
        char text[81] = "AB";
        int rc = 99;
        std::string bytes = out([&] { rc = lookup_run(field, text, 0); });
        EXPECT_EQ(rc, c.result) << c.what;
        EXPECT_EQ(bytes, "") << c.what;   // the test shows nothing
        if (!c.message) continue;
        msg_up = 0;
        out([&] { rc = lookup_run(field, text, 1); });
        EXPECT_EQ(rc, E_BACK) << c.what;
        EXPECT_NE(term.row(23).find(c.message), std::string::npos) << c.what << "\n" << term.row(23);
        EXPECT_STREQ(text, "AB") << c.what;
        EXPECT_EQ(win_current, 0) << c.what;
    }
}

TEST_F(Lookup, AWindowWiderThanTheScreenIsKeptOnIt) {
    add_fruits();
    FormItem link = link_item(DF::NAME, DF::NAME, DF::ITEMS, DF::BY_NAME);
    FormItem* field = load(field_item(75, DF::ITEMS, DF::NAME), &link);
    Running run(term, field, "");
    ASSERT_TRUE(term.wait_row(6, "The APPLE"));
    term.settle();
    EXPECT_EQ(win_table[1].left, 1);
    EXPECT_EQ(win_table[1].last_col, 78);
    const std::string top = term.row(5);
    EXPECT_EQ(top.size(), 80u);
    EXPECT_EQ(top.substr(0, 2), " +");
    EXPECT_EQ(top.substr(79, 1), "+");
    // The key keeps 69 columns, the description the 5 left before the frame.
    EXPECT_EQ(cells(6, 3, 69), "The APPLE" + std::string(60, ' '));
    EXPECT_EQ(cells(6, 72, 8), "|The A |");
    EXPECT_EQ(cells(14, 68, 12), "<ESC>=Quit |");
    EXPECT_EQ(run.end("\r"), 0);
    EXPECT_STREQ(run.text, "The APPLE");
}

TEST_F(Lookup, TheProgramsRecordIsLeftAsItWas) {
    add_fruits();
    // The program has read APPLE and changed its name, a key field, not yet written.
    int32_t recno = 17;
    ASSERT_EQ(db_data_op(&recno, items, 'G'), 0);
    ASSERT_EQ(fld_put_data(DF::NAME, "The APPLE2", items), 0);
    FormItem link = link_item(DF::NUMBER, DF::NAME, DF::ITEMS, DF::BY_NUMBER);
    FormItem* field = load(field_item(12, DF::ITEMS, DF::NUMBER), &link);
    {
        Running run(term, field, "");
        ASSERT_TRUE(term.wait_row(12, "DATE"));   // every row read its record
        EXPECT_EQ(run.end(TermKey::Esc), E_BACK);
    }
    char name[24] = {};
    ASSERT_EQ(fld_get_data(DF::NAME, name, items), 0);
    EXPECT_EQ(std::string(name), "The APPLE2" + std::string(10, ' '));
    EXPECT_EQ(fld_find_descriptor(2, DF::NAME, items)->flag, 'Y');
    // The put re-keys the record as it would have without the look-up.
    ASSERT_EQ(db_data_op(&recno, items, 'P'), 0);
    int x = db_slots[items].index_slots[1];
    uint8_t key[24 * 8] = {};
    std::memcpy(key, "The APPLE2", 10);
    EXPECT_EQ(key_find(key, 10, 0, x), 17);
    std::memcpy(key, "The APPLE           ", 20);
    EXPECT_EQ(key_find(key, 20, 0, x), -33);
}

}  // namespace
