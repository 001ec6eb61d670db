// Screen formats: the compiler's checks, loading through the quick index or
// the search, drawing, typed bindings, formatting of every type and display
// letter, and repeating groups.
#include <gtest/gtest.h>

#include <cstdio>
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
#include "runtime/frame/numtext.h"
#include "runtime/screen/form.h"
#include "runtime/screen/screen.h"
#include "tests/support/child_run.h"
#include "tests/support/datafix.h"

namespace {

// The built file, which SetUp copies because patch_quick writes into it.
const std::string compiled = std::string(KS_BUILD_DIR) + "/defs/test/KSTSSCFM.DAT";

// form_load looks for the program named here, so the tests call this before each change of
// program. The copied sizes include the NUL.
void set_program(int program) {
    std::memcpy(prog_ctx.module, "KSTS", 5);
    std::memcpy(prog_ctx.version, "03.00", 6);
    prog_ctx.program = static_cast<uint8_t>(program);
}

// A binding must say what it binds: these do not compile.
template <class T>
constexpr bool bindable = requires(T v) { form_bind('S', 1, 1, v); };
// One pointer type for each kind of storage a field can have; other number types are turned away
// when the test is compiled, not when it runs.
static_assert(bindable<double*> && bindable<int16_t*> && bindable<int32_t*> && bindable<uint8_t*>);
static_assert(!bindable<float*> && !bindable<int64_t*> && !bindable<char*>, "a text binding carries its capacity");
// An array brings its size with it, so it needs no separate capacity.
static_assert(requires(char (&t)[9]) { form_bind('S', 1, 1, t); });

// Holds a private copy of the format file. Tests that also need data files call install
// themselves.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy_file(compiled, fix.dir + "KSTSSCFM.DAT");
        set_program(1);
    }
    // Sets program p's quick-index entry to value.
    void patch_quick(int p, uint32_t value) {
        // Opened for reading and writing together, since output alone would empty the file.
        std::fstream f(fix.dir + "KSTSSCFM.DAT", std::ios::in | std::ios::out | std::ios::binary);
        uint8_t h[16];
        f.read(reinterpret_cast<char*>(h), 16);
        // Bytes 12 to 15 of the header hold the highest record number, high byte first.
        const uint32_t highest = be_get32(h + 12);
        uint8_t v[4];
        be_put32(v, value);
        // The quick index starts in the 36-byte record after the highest one, with eight 4-byte
        // entries to a record. Program 9 thus has its entry in record highest + 2, 4 bytes in. The
        // seek is also what the stream needs between a read and a write.
        f.seekp(static_cast<std::streamoff>((highest + 1 + p / 8) * 36 + 4 * (p % 8)));
        f.write(reinterpret_cast<char*>(v), 4);
    }
    DataFix fix;
};

// Pass 0 uses the file as built; pass 1 spoils the quick entries. The same counts in both passes
// show that the search finds the same program when the index is of no use.
TEST_F(FormTest, ProgramsLoadThroughTheQuickIndexOrTheSearch) {
    struct Case {
        int program, items, values;
    };
    const Case cases[] = {{1, 66, 16}, {2, 4, 1}, {9, 4, 0}};
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            // Without quick entries, or with one naming another program's header.
            patch_quick(1, 0);
            patch_quick(9, 0);
            patch_quick(2, 1);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "pass " << pass << " program " << c.program);
            set_program(c.program);
            ASSERT_EQ(form_load(), 0);
            EXPECT_EQ(form_screen_ctx.item_count, c.items);
            EXPECT_EQ(form_screen_ctx.value_count, c.values);
            EXPECT_EQ(form_screen_ctx.items[0].b[FI_KIND], FK_HEADER);
            EXPECT_EQ(form_screen_ctx.items[0].b[FI_SCREEN], 0);
            // The list has one more entry than item_count: a closing item with screen 0xFF, at
            // which walks over the items stop.
            EXPECT_EQ(form_screen_ctx.items[c.items].b[FI_SCREEN], 0xFF);
            // No slot is held once the load is done.
            EXPECT_EQ(form_screen_ctx.slot, -1);
        }
    }
    // A program that the file does not contain is told apart from a missing file. The failed load
    // also drops the items of the program before, so nothing is found afterwards.
    set_program(3);
    EXPECT_EQ(form_load(), E_NO_HEADER);
    EXPECT_EQ(form_find_item(1, FK_HEADER), nullptr);
    std::filesystem::remove(fix.dir + "KSTSSCFM.DAT");
    EXPECT_EQ(form_load(), E_NOT_FOUND);
}

TEST_F(FormTest, ItemsArriveInMemoryOrderWithTheirRulesAndLinks) {
    ASSERT_EQ(form_load(), 0);
    FormItem* h = form_find_item(1, FK_HEADER);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(std::vector<int>({h->b[FI_ROW], h->b[FI_COL], h->b[FH_BOTTOM], h->b[FH_RIGHT]}),
              std::vector<int>({2, 0, 20, 79}));
    FormItem* f = form_find_item(1, FK_FIELD);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->b[FI_ROW], 3);
    EXPECT_EQ(f->b[FI_COL], 15);
    EXPECT_EQ(form_item_number(f, FF_NUMBER), 10);
    EXPECT_STREQ(reinterpret_cast<const char*>(f->b + FF_MODULE), "KSTS");
    // The length is given because of the zero bytes inside. The literal is split after \x02
    // because the D behind it is a hex digit and would otherwise be read as part of the escape.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f->b + FF_FILE), 13),
              std::string("\x01\x02" "D\x0cT\x00NHMDLY\x00", 13));
    FormItem* r = form_find_item(1, FK_RULE);
    ASSERT_NE(r, nullptr);
    // The rule carries the row and column of its field, the same 3 and 15 as above.
    EXPECT_EQ(r->b[FI_ROW], 3);
    EXPECT_EQ(r->b[FI_COL], 15);
    EXPECT_EQ(r->b[FR_LETTER], '1');
    EXPECT_EQ(r->b[FR_FILE], 2);
    EXPECT_EQ(form_item_number(r, FR_FIELD), 10);
    FormItem* k = form_find_item(1, FK_LOOKUP);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(form_item_number(k, FU_KEY_FIELD), 10);
    EXPECT_EQ(form_item_number(k, FU_DESC_FIELD), 11);
    EXPECT_EQ(k->b[FU_DATA], 1);
    EXPECT_EQ(k->b[FU_INDEX], 2);

    // Decimals from the program's table, the no-sign bit kept.
    FormItem* cost = f + 5;
    ASSERT_EQ(form_item_number(cost, FF_NUMBER), 15);
    // Sets the bit by hand to show that only the decimals below it are replaced: 0x80 with 4 gives
    // 0x84.
    cost->b[FF_DECIMALS] |= 0x80;
    const uint8_t table[] = {4};
    form_set_decimals(table, 1);
    EXPECT_EQ(cost->b[FF_DECIMALS], 0x84);
    // The limits are cut to what the rule can hold: of the 15 digits given, 11 are kept.
    EXPECT_EQ(form_set_range(1, 12, "5", "123456789012345"), 0);
    FormItem* range = r + 1;
    EXPECT_STREQ(reinterpret_cast<const char*>(range->b + FR_LOW), "5");
    EXPECT_STREQ(reinterpret_cast<const char*>(range->b + FR_HIGH), "12345678901");
    EXPECT_EQ(form_set_range(1, 10, "1", "2"), E_NOT_LOADED);   // a key rule, not a range
}

// The cases run in order on one loaded form. The good bindings of fields 5 and 6 come before the
// refused ones, and the checks after the loop depend on that.
TEST_F(FormTest, BindingsAreCheckedAgainstTheFieldsType) {
    ASSERT_EQ(form_load(), 0);
    double d = 0;
    int16_t i = 0;
    int32_t l = 0;
    uint8_t y = 0;
    char text4[4], text3[3], wide[40];
    struct Case {
        const char* what;
        int screen, field;
        // A plain function pointer, so the lambdas can capture nothing; they get the variables
        // through vars and know them by index.
        int (*bind)(int screen, int field, void* vars[]);
        int result;
    };
    void* vars[] = {&d, &i, &l, &y, text4, text3, wide};
    auto as_double = [](int s, int f, void** v) { return form_bind('S', s, f, static_cast<double*>(v[0])); };
    auto as_int16 = [](int s, int f, void** v) { return form_bind('S', s, f, static_cast<int16_t*>(v[1])); };
    auto as_int32 = [](int s, int f, void** v) { return form_bind('S', s, f, static_cast<int32_t*>(v[2])); };
    auto as_byte = [](int s, int f, void** v) { return form_bind('S', s, f, static_cast<uint8_t*>(v[3])); };
    // The three text bindings differ in the capacity they state. Field 5 of screen 2 is three
    // characters wide and needs 4 with the NUL, so 4 is taken and 3 refused.
    auto as_text4 = [](int s, int f, void** v) { return form_bind('S', s, f, static_cast<char*>(v[4]), 4); };
    auto as_text3 = [](int s, int f, void** v) { return form_bind('S', s, f, static_cast<char*>(v[5]), 3); };
    auto as_text2 = [](int s, int f, void** v) { return form_bind('S', s, f, static_cast<char*>(v[6]), 2); };
    const Case cases[] = {
        {"D as double", 2, 1, as_double, 0},      {"D as int16", 2, 1, as_int16, E_NOT_BOUND},
        {"I as int16", 2, 2, as_int16, 0},        {"I as int32", 2, 2, as_int32, E_NOT_BOUND},
        {"L as int32", 2, 3, as_int32, 0},        {"L as double", 2, 3, as_double, E_NOT_BOUND},
        {"J as double", 2, 4, as_double, 0},      {"J as int32", 2, 4, as_int32, E_NOT_BOUND},
        {"T as text", 2, 5, as_text4, 0},         {"T as byte", 2, 5, as_byte, E_NOT_BOUND},
        {"input T too small", 2, 5, as_text3, E_NOT_BOUND},
        {"Y as byte", 2, 6, as_byte, 0},          {"F as double", 2, 8, as_double, 0},
        {"display T smaller than its width", 3, 2, as_text2, E_NOT_BOUND},   // screen 3's text is input
        {"display I as int16", 3, 1, as_int16, 0},
        {"no such value field", 2, 99, as_double, E_NOT_BOUND},
        {"data field is no value", 1, 10, as_text4, E_NOT_BOUND},
        {"screen not loaded", 9, 1, as_double, E_NOT_LOADED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.bind(c.screen, c.field, vars), c.result);
    }
    EXPECT_EQ(form_bind('R', 1, 1, &d), E_NOT_LOADED);   // no print layout

    // A refused binding leaves the field with its own storage.
    FormValue* v = nullptr;
    ASSERT_EQ(form_get_binding('S', 2, 5, &v), 0);
    // Still the array of the accepted binding, although a byte and a text of capacity 3 were tried
    // after it.
    EXPECT_EQ(v->ptr, text4);
    ASSERT_EQ(form_get_binding('S', 2, 6, &v), 0);
    EXPECT_EQ(v->ptr, &y);

    // Values held as doubles are set rounded to four decimals.
    EXPECT_EQ(form_set_value('S', 2, 1, 1.23456), 0);
    EXPECT_DOUBLE_EQ(d, 1.2346);
    double got = 0;
    EXPECT_EQ(form_get_value('S', 2, 1, &got), 0);
    EXPECT_DOUBLE_EQ(got, 1.2346);
    EXPECT_EQ(form_set_value('S', 2, 2, 1.0), E_NOT_BOUND);   // an int16_t is no double
}

// A value item of the given type, bound to the test's storage.
struct ValueItem {
    FormItem item{};
    FormValue value{};
    // Builds just enough of an item for form_format_item. The value index counts from 1, so 1
    // means the single entry of the values array.
    ValueItem(char type, int width, int decimals, char show, char report_letter = 'D') {
        item.b[FI_KIND] = FK_FIELD;
        item.b[FF_SOURCE] = 'V';
        item.b[FF_WIDTH] = static_cast<uint8_t>(width);
        item.b[FF_TYPE] = static_cast<uint8_t>(type);
        item.b[FF_DECIMALS] = static_cast<uint8_t>(decimals);
        item.b[FF_ROUND] = 'N';
        item.b[FF_STYLE] = static_cast<uint8_t>(report_letter);
        item.b[FF_SHOW] = static_cast<uint8_t>(show);
        form_item_set_value_index(&item, 1);
        form_value_init(&value, type);
        // Both contexts point to the member, so screen and report modes find the same value. The
        // object must therefore stay where it is and only one can be in use at a time.
        form_screen_ctx.values = form_report_ctx.values = &value;
        form_screen_ctx.value_count = form_report_ctx.value_count = 1;
    }
    // The contexts are global and would otherwise keep pointing into an object that is gone.
    ~ValueItem() {
        form_screen_ctx = FormContext{-1, 0, nullptr, 0, nullptr, 0, nullptr};
        form_report_ctx = FormContext{-1, 0, nullptr, 0, nullptr, 0, nullptr};
    }
    // The result lies in the shared form_text, so it is copied out before another call can
    // overwrite it.
    std::string format(int mode = -1) {
        EXPECT_EQ(form_format_item(&item, mode, -1), 0);
        return form_text;
    }
};

// Numbers stand to the right with the last column kept for the sign, so -12.5 in width 10 gives "
// 12.50-". With 0x80 in the decimals there is no such column and the minus goes in front: "
// -2.50". Z leaves a zero or an unset date blank. The byte type Y has no sign column, so 7 in
// width 3 fills it to the end.
TEST(FormFormat, EveryTypeAndDisplayLetter) {
    struct Case {
        const char* what;
        char type;
        int width, decimals;
        char show;
        double number;
        const char* text;
        const char* want;
    };
    const Case cases[] = {
        {"D amount", 'D', 10, 2, 'D', 1234.5, nullptr, "  1234.50 "},
        {"D negative: sign behind", 'D', 10, 2, 'D', -12.5, nullptr, "    12.50-"},
        {"D rounded half away from zero", 'D', 8, 2, 'D', 2.345, nullptr, "   2.35 "},
        {"D without sign column", 'D', 8, 0x82, 'D', -2.5, nullptr, "   -2.50"},
        {"D zero shown", 'D', 8, 2, 'D', 0, nullptr, "   0.00 "},
        {"D zero blank with Z", 'D', 8, 2, 'Z', 0, nullptr, ""},
        {"F amount", 'F', 8, 2, 'D', 1.5, nullptr, "   1.50 "},
        {"I", 'I', 6, 0, 'D', 42, nullptr, "   42 "},
        {"I negative", 'I', 6, 0, 'D', -42, nullptr, "   42-"},
        {"I zero blank with Z", 'I', 6, 0, 'Z', 0, nullptr, ""},
        {"L", 'L', 9, 0, 'D', 123456, nullptr, "  123456 "},
        {"L zero blank with Z", 'L', 9, 0, 'Z', 0, nullptr, ""},
        {"J date of the 2000s", 'J', 8, 0, 'D', 36585, nullptr, "03.01.00"},
        {"J no date", 'J', 8, 0, 'D', 0, nullptr, "00/00/00"},
        {"J no date blank with Z", 'J', 8, 0, 'Z', 0, nullptr, ""},
        {"T padded", 'T', 6, 0, 'D', 0, "abc", "abc   "},
        {"Y", 'Y', 3, 0, 'D', 7, nullptr, "  7"},
        {"Y zero blank with Z", 'Y', 3, 0, 'Z', 0, nullptr, ""},
        {"width 0 shows nothing", 'L', 0, 0, 'D', 5, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ValueItem v(c.type, c.width, c.decimals, c.show);
        double d = c.number;
        int16_t i = static_cast<int16_t>(c.number);
        int32_t l = static_cast<int32_t>(c.number);
        uint8_t y = static_cast<uint8_t>(c.number);
        char t[16] = {};
        // The value must point to storage of the field's own C type. D, F and J share the double.
        switch (c.type) {
        case 'I': v.value.ptr = &i; break;
        case 'L': v.value.ptr = &l; break;
        case 'Y': v.value.ptr = &y; break;
        case 'T':
            std::snprintf(t, sizeof t, "%s", c.text);
            v.value.ptr = t;
            // The formatter reads a text only within this capacity, so it has to be set together
            // with the pointer.
            v.value.cap = sizeof t;
            break;
        default: v.value.ptr = &d; break;
        }
        EXPECT_EQ(v.format(), c.want);
    }
    {
        SCOPED_TRACE("the system's date order, day first");
        ValueItem v('J', 8, 0, 'D');
        double d = 36585;
        v.value.ptr = &d;
        // With order 2 the day comes first: day 36585 reads 01.03.00 here and 03.01.00 in the
        // table above. The setting is global, so it goes back to 0 for the tests that follow, and
        // dt_order must not have been changed along the way.
        dt_system_order = 2;
        EXPECT_EQ(v.format(), "01.03.00");
        dt_system_order = 0;
        EXPECT_EQ(dt_order, 0);
    }
    {
        SCOPED_TRACE("a text longer than its storage is read within it");
        ValueItem v('T', 6, 0, 'D');
        char t[4] = {'a', 'b', 'c', 'd'};   // no NUL within its 4 bytes
        v.value.ptr = t;
        v.value.cap = sizeof t;
        // Four characters are read and two blanks fill the width of 6.
        EXPECT_EQ(v.format(), "abcd  ");
    }
}

// With letter D the amount is laid out in 8 of the 10 columns, which leaves two for the sign. For
// -12.5, mode -3 puts a minus behind it, -4 CR, -5 brackets around it and -6 no sign, while -2
// fills the width with X. Modes -7 and -8 turn the sign round: 12.5 gets the minus or CR, and in
// mode -7 -12.5 gets a blank.
TEST(FormFormat, ReportModesFinishTheSignOfAmounts) {
    struct Case {
        int mode;
        char letter;
        double value;
        const char* want;
    };
    const Case cases[] = {
        {-2, 'D', -12.5, "XXXXXXXXXX"}, {-3, 'D', -12.5, "   12.50-"}, {-4, 'D', -12.5, "   12.50CR"},
        {-5, 'D', -12.5, "(   12.50)"}, {-6, 'D', -12.5, "   12.50"},  {-3, 'D', 12.5, "   12.50 "},
        {-7, 'D', 12.5, "   12.50-"},   {-7, 'D', -12.5, "   12.50 "}, {-8, 'F', 12.5, "   12.50CR"},
        {-3, 'Z', 0, ""},               {-3, 'N', -12.5, "    12.50-"},   // other letters keep the width
        // The normal print mode 'N' (-81) keeps the amount's own sign, behind it.
        {-81, 'D', -12.5, "   12.50-"}, {-81, 'F', -12.5, "   12.50-"}, {-81, 'D', 12.5, "   12.50 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " letter " << c.letter << " value " << c.value);
        // The case's letter goes in as the report letter; the letter for the screen stays D
        // throughout.
        ValueItem v('D', 10, 2, 'D', c.letter);
        double d = c.value;
        v.value.ptr = &d;
        EXPECT_EQ(v.format(c.mode), c.want);
    }
}

TEST_F(FormTest, DataFieldsAreReadFromTheOpenFile) {
    fix.install();
    FormItem it{};
    it.b[FI_KIND] = FK_FIELD;
    // The field number takes two bytes, high byte first. The item starts zeroed, so setting the
    // low byte is enough.
    it.b[FF_NUMBER + 1] = DataFix::PRICE;
    std::memcpy(it.b + FF_MODULE, "KSTS", 4);
    it.b[FF_FILE] = DataFix::ITEMS;
    it.b[FF_RECTYPE] = 2;
    it.b[FF_SOURCE] = 'D';
    it.b[FF_WIDTH] = 8;
    it.b[FF_TYPE] = 'F';
    it.b[FF_DECIMALS] = 2;
    it.b[FF_ROUND] = 'N';
    // The error comes from the missing file and not from the item: the same item formats well once
    // the file is open.
    EXPECT_EQ(form_format_item(&it, -1, -1), E_HANDLE);   // the file is not open
    int slot = -1;
    ASSERT_EQ(fix.open(DataFix::ITEMS, &slot), 0);
    double price = 1.5;
    ASSERT_EQ(fld_put_data(DataFix::PRICE, &price, slot), 0);
    EXPECT_EQ(form_format_item(&it, -1, -1), 0);
    EXPECT_STREQ(form_text, "   1.50 ");
    // The item is turned into a text field and used again. Its width of 6 does not cut the stored
    // text, which comes with its filling blanks.
    it.b[FF_NUMBER + 1] = DataFix::NAME;
    it.b[FF_TYPE] = 'T';
    it.b[FF_WIDTH] = 6;
    ASSERT_EQ(fld_put_data(DataFix::NAME, "Widget", slot), 0);
    EXPECT_EQ(form_format_item(&it, -1, -1), 0);
    EXPECT_STREQ(form_text, "Widget              ");   // the stored text with its blanks
}

// Repetitions count from 1 and start over behind the last place. Screen 3 has 21 places, so
// repetition 21 is 20 rows down, 22 is back at 0 and 23 is at 1. Screen 4 has three, so its fourth
// is the first again. A screen without a group gives 0, 0 for a repetition as high as 5.
TEST_F(FormTest, RepeatingGroupOffsets) {
    ASSERT_EQ(form_load(), 0);
    struct Case {
        int screen, repetition, row, col;
    };
    // Screen 3: 20 further rows, one below the other; screen 4: two more
    // places given as rows and columns.
    const Case cases[] = {{3, 1, 0, 0},  {3, 2, 1, 0},  {3, 13, 12, 0}, {3, 14, 13, 0}, {3, 21, 20, 0},
                          {3, 22, 0, 0}, {3, 23, 1, 0}, {4, 2, 1, 20},  {4, 3, 2, 20},  {4, 4, 0, 0},
                          {1, 5, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "screen " << c.screen << " repetition " << c.repetition);
        FormItem* first = nullptr;
        // -1 is no valid offset, so an expected 0 must have been written by the call.
        int ro = -1, co = -1;
        ASSERT_EQ(form_group_offset(c.screen, c.repetition, &first, &ro, &co), 0);
        EXPECT_EQ(first, form_find_item(c.screen, FK_FIELD));
        EXPECT_EQ(ro, c.row);
        EXPECT_EQ(co, c.col);
    }
    int rows = -1;
    EXPECT_EQ(form_group_rows(3, &rows), 0);
    EXPECT_EQ(rows, 21);
    EXPECT_EQ(form_group_rows(1, &rows), 0);
    // A screen without a group reports 0 rows, not 1, and this is no error.
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(form_group_rows(9, &rows), E_NOT_LOADED);
    FormItem* first;
    int ro, co;
    EXPECT_EQ(form_group_offset(9, 1, &first, &ro, &co), E_NOT_LOADED);
}

TEST_F(FormTest, DrawingShowsLabelsLinesNumbersAndShownFields) {
    child_install(fix.dir, {{"KSTS", "01"}}, std::string(KS_BUILD_DIR) + "/files");
    double total = 1234.5;
    ChildResult r = child_run(
        [&] {
            // The return values 1, 2 and 3 show which step in the child went wrong.
            child_station_up();
            set_program(1);
            if (form_load()) return 1;
            if (form_draw(4) || form_bind('S', 4, 1, &total)) return 2;
            // Repetitions 1 and 3 are shown and 2 is left out, so the place between them has to
            // stay blank.
            form_show_fields(4, 1);
            form_show_fields(4, 3);
            return form_draw(7) == E_NO_HEADER ? 0 : 3;
        },
        {});
    ASSERT_TRUE(r.returned) << r.output;
    ASSERT_EQ(r.value, 0);
    EXPECT_EQ(r.row(2).substr(0, 22), "--------------------  ");
    EXPECT_EQ(r.row(3).substr(0, 22), "| Totals | Cost|Price ");
    EXPECT_EQ(r.row(4).substr(0, 12), "|        |  ");
    EXPECT_EQ(r.row(5).substr(0, 22), "--------------------  ");
    EXPECT_EQ(r.attr(3, 2), ATTR_NORMAL);
    EXPECT_EQ(r.row(8).substr(0, 17), "Highlighted label");
    EXPECT_EQ(r.attr(8, 0), ATTR_REVERSE);
    // Field value 1 twice: only the first place is bound.
    EXPECT_EQ(r.row(8).substr(30, 10), "  1234.50 ");
    // The second place has its own storage, which nobody bound, so it shows zero instead of
    // 1234.50.
    EXPECT_EQ(r.row(8).substr(45, 10), "     0.00 ");
    EXPECT_EQ(r.attr(8, 30), ATTR_REVERSE);   // the field's style: highlighted
    EXPECT_EQ(r.row(9).substr(28, 14), "  ==========  ");
    EXPECT_EQ(r.row(10).substr(0, 4), "  5 ");
    EXPECT_EQ(r.row(11).substr(0, 4), "    ");
    EXPECT_EQ(r.row(12).substr(0, 4), "  6 ");
    EXPECT_EQ(r.row(14).substr(0, 4), "  7 ");
    // Repetition 3 at its place; repetition 2 was not shown.
    EXPECT_EQ(r.row(10).substr(50, 25), "  1234.50           0.00 ");
    EXPECT_EQ(r.row(9).substr(50, 25), std::string(25, ' '));

    // Screen 2: a hidden field is not shown with the others.
    double amount = 7;
    char secret[11] = "hidden";
    r = child_run(
        [&] {
            child_station_up();
            set_program(1);
            if (form_load()) return 1;
            form_bind('S', 2, 1, &amount);
            form_bind('S', 2, 10, secret, sizeof secret);
            form_show_fields(2, 1);
            // Run last, after the fields were shown, so that there is something to blank.
            scr_reset(4);   // blanks screen 4's rectangle: rows 2 to 20
            return 0;
        },
        {});
    ASSERT_TRUE(r.returned) << r.output;
    // The output holds what was sent to the terminal, so the amount is found there though it was
    // blanked later; row() gives the screen as it stands at the end. "hidden" must not occur even
    // in the output, which shows it was never sent.
    EXPECT_NE(r.output.find("     7.00 "), std::string::npos);
    EXPECT_EQ(r.output.find("hidden"), std::string::npos);
    for (int row = 2; row <= 20; ++row) EXPECT_EQ(r.row(row), std::string(80, ' ')) << row;
    // Row 1 lies just above the rectangle and must keep its text.
    EXPECT_NE(r.row(1).find("-----"), std::string::npos);
}

// ---- the compiler's checks --------------------------------------------------

class ScreenCompiler : public ::testing::Test {
protected:
    // Works in a new directory with a small module file that names the test dictionary; each case
    // then adds its own program source.
    void SetUp() override {
        char tmpl[] = "/tmp/ksscrXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = std::string(tmpl) + "/";
        std::ofstream(dir_ + "module.scm") << "module KSTS\ndictionary " << KS_SOURCE_DIR << "/defs/test/KSTS.dict\n";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // 0 and nothing said, or 1 and the messages.
    int compile(const std::string& program, std::string* err) {
        // Written anew for each call. The name matters, as the messages begin with it.
        std::ofstream(dir_ + "05.scr") << program;
        // The messages go to a file by way of the shell, because system() hands back only a
        // status.
        std::string cmd = std::string(KS_BIN_DIR) + "/ksdefc screens " + dir_ + "module.scm -o " + dir_ +
                          "OUT.DAT 2>" + dir_ + "err.txt";
        int rc = std::system(cmd.c_str());
        std::ifstream e(dir_ + "err.txt");
        std::stringstream ss;
        ss << e.rdbuf();
        *err = ss.str();
        // system() gives a wait status, not the exit code. If the compiler was ended by a signal
        // there is no code, and -1 matches none of the expected results.
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    std::string dir_;
};

TEST_F(ScreenCompiler, EachCheckFailsTheBuildAtItsLine) {
    struct Case {
        const char* what;
        const char* source;
        int line;
        const char* message;
    };
    const Case cases[] = {
        {"row below 23", "screen 1 rect 2 0 23 79\npicture 23\nA\nB\nend\n", 4, "below row 23"},
        {"picture wider than the screen",
         "screen 1\npicture 3\nx                                                                                 y\nend\n", 3,
         "the screen has 80"},
        {"type letter", "screen 1\npicture 3\n__\nend\nfield a value 1 Q\n", 5, "type letter"},
        {"element not in the dictionary", "screen 1\npicture 3\n__\nend\nfield a data 01 99\n", 5, "has no field 99"},
        {"file not in the dictionary", "screen 1\npicture 3\n__\nend\nfield a data 07 10\n", 5, "no data file 07"},
        {"key rule on a data file", "screen 1\npicture 3\n____\nend\nfield a data 01 10 input key 01\n", 5, "no index 01"},
        {"entry letter", "screen 1\npicture 3\n__\nend\nfield a value 1 T entry X\n", 5, "unknown field property"},
        {"list too long", "screen 1\npicture 3\n__\nend\nfield a value 1 T input list ABCDEFGHIJ|KLMNOPQRST|UVW\n", 5,
         "the list takes 26 bytes"},
        {"range the wrong way", "screen 1\npicture 3\n__\nend\nfield a value 1 I input range 9 1\n", 5, "low value is above"},
        {"width for the decimals", "screen 1\npicture 3\n____\nend\nfield a value 1 D dec 3 input\n", 5,
         "need a width of at least 6"},
        {"date too narrow", "screen 1\npicture 3\n____\nend\nfield a value 1 J input\n", 5, "at least 8 wide"},
        {"input wider than the stored text", "screen 1\npicture 3\n__________\nend\nfield a data 01 18 input\n", 5,
         "holds 8 characters"},
        {"picture field without a table line", "screen 1\npicture 3\n__  ___\nend\nfield a value 1 T\n", 3,
         "has no line in the field table"},
        {"table line without a picture field", "screen 1\npicture 3\n__\nend\nfield a value 1 T\nfield b value 2 T\n", 6,
         "has no place in the picture"},
        {"group leaving the rectangle", "screen 1\npicture 18\n____\nend\nfield a value 1 T\ngroup 4 down 1\n", 6,
         "outside the screen's rectangle"},
        {"label over a field", "screen 1\npicture 3\n  ____\nend\nfield a value 1 T\nlabel 3 0 \"Label\"\n", 5,
         "overlaps"},
        {"look-up through another file's index",
         "screen 1\npicture 3\n____\nend\nfield a data 01 10\nlookup 01 index 05 key 10\n", 6, "not an index of file 01"},
        {"another module without its dictionary", "screen 1\npicture 3\n__\nend\nfield a data KSAR 01 10\n", 5,
         "no dictionary is named for module KSAR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string err;
        // Exit code 1 is a refusal by the compiler itself; a crash would give another value.
        EXPECT_EQ(compile(c.source, &err), 1) << err;
        const std::string where = "05.scr:" + std::to_string(c.line) + ": ";
        EXPECT_NE(err.find(where), std::string::npos) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // A refused source must leave no output behind that a build could pick up.
        EXPECT_FALSE(std::filesystem::exists(dir_ + "OUT.DAT"));
    }
    // One good program has to pass, which shows that the refusals above come from the sources and
    // not from the module file or the command.
    std::string err;
    EXPECT_EQ(compile("screen 1\npicture 3\n  Name  ____\nend\nfield a data 01 10 input key 02\n", &err), 0) << err;
}

}  // namespace
