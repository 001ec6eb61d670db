// Fields by element number: stored forms, program values and key flags.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/data/fields.h"
#include "runtime/data/slots.h"
#include "runtime/frame/config.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/startup.h"
#include "runtime/screen/msg.h"
#include "tests/support/datafix.h"

namespace {

// A memory-only slot with a hand-made descriptor table over a 40-byte record
// and its old-value area.
struct FieldSlot {
    uint8_t buf[64] = {};
    uint8_t old[64] = {};
    // The descriptors point into buf and old, and the slot points into this table. So the object
    // must not be copied, and the table must not grow once the constructor is done.
    std::vector<FieldDescriptor> table;
    int slot = -1;

    // fields: (element, rectype, type, length, flag); 'N'/'Y'/'P' get an old copy.
    explicit FieldSlot(std::vector<std::tuple<int, int, char, int, char>> fields) {
        // Fields follow each other in buf without gaps, while oldpos moves on only for fields that
        // have an old copy. With lengths 4, 4, 4 and flags N, P, X the fields lie at 0, 4 and 8
        // and the old copies at 0 and 4.
        int pos = 0, oldpos = 0;
        for (auto [e, t, type, len, flag] : fields) {
            FieldDescriptor d{int16_t(e), uint8_t(t), type, buf + pos, nullptr, uint8_t(len), flag};
            if (flag != 'X') {
                d.old = old + oldpos;
                oldpos += len;
            }
            pos += len;
            table.push_back(d);
        }
        // Closes the table: element -1 and record type 0xFF mark its end.
        table.push_back(FieldDescriptor{-1, 0xFF, char(0xFF), nullptr, nullptr, 0xFF, 'X'});
        datafix_feed_keys();
        sys_ensure_started();
        cfg_station_set_up = 1;
        msg_up = 1;   // quiet unless a test looks for a message
        slot = db_alloc_slot();
        db_reset_slot(slot);
        FileSlot& f = db_slots[slot];
        // The slot counts as open but has no file behind it, so the tests touch nothing but the
        // two buffers.
        f.handle = SLOT_MEMORY;
        f.fields = table.data();
        f.fileno = 7;
        std::memcpy(f.module, "KSTS", 5);
        std::memcpy(f.company, "01", 3);
        f.kind = 'M';
    }
    // The table belongs to this object, so the slot is parted from it before it is reset and given
    // back. msg_up is lowered again for the next test.
    ~FieldSlot() {
        db_slots[slot].fields = nullptr;
        db_reset_slot(slot);
        db_slots[slot].handle = SLOT_FREE;
        msg_up = 0;
    }
    // The length is given, so zero bytes stay part of the result.
    std::string bytes(int from, int n) const { return std::string(reinterpret_cast<const char*>(buf) + from, n); }
};

std::string be(std::initializer_list<int> b) {
    std::string s;
    for (int x : b) s += char(x);
    return s;
}

// Shifts the bits out low byte first, so the result is the same whatever the byte order of the
// machine.
std::string le_double(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    std::string s;
    for (int i = 0; i < 8; ++i) s += char(uint8_t(bits >> (8 * i)));
    return s;
}

// The seven fields lie at offsets 0, 4, 12, 14, 18, 22 and 27; the byte checks below count on
// this.
TEST(Fields, StoredFormsAndProgramValues) {
    FieldSlot fs({{1, 2, 'F', 4, 'X'}, {2, 2, 'D', 8, 'X'}, {3, 2, 'I', 2, 'X'}, {4, 2, 'J', 4, 'X'},
                  {5, 2, 'L', 4, 'X'}, {6, 2, 'T', 5, 'X'}, {7, 2, 'Y', 3, 'X'}});
    // An F is stored as the value times 10000 in four bytes, high byte first: 1.5 gives 15000 =
    // 0x3A98, and 2.00005 gives 20000.5, rounded to 20001 = 0x4E21. A D stays a double, low byte
    // first, but is rounded to four decimals as well.
    struct NumCase {
        int element;
        double in;
        std::string stored;
        double out;
    } nums[] = {
        {1, 1.5, be({0, 0, 0x3A, 0x98}), 1.5},
        {1, 2.00005, be({0, 0, 0x4E, 0x21}), 2.0001},   // 20001
        {1, -1.5, be({0xFF, 0xFF, 0xC5, 0x68}), -1.5},
        {1, 0.0, be({0, 0, 0, 0}), 0.0},
        {2, 1.23456, le_double(1.2346), 1.2346},
        {2, -7.0, le_double(-7.0), -7.0},
    };
    for (const auto& c : nums) {
        SCOPED_TRACE(c.in);
        ASSERT_EQ(fld_put(2, c.element, &c.in, fs.slot), 0);
        EXPECT_EQ(fs.bytes(c.element == 1 ? 0 : 4, c.element == 1 ? 4 : 8), c.stored);
        // 99 is not expected by any case, so a get that writes nothing is noticed.
        double back = 99;
        ASSERT_EQ(fld_get(2, c.element, &back, fs.slot), 0);
        EXPECT_DOUBLE_EQ(back, c.out);
    }

    // 258 is 0x0102, so its two bytes differ and show that the high byte comes first.
    int16_t i = 258, ineg = -2, iback = 0;
    fld_put(2, 3, &i, fs.slot);
    EXPECT_EQ(fs.bytes(12, 2), be({1, 2}));
    fld_put(2, 3, &ineg, fs.slot);
    EXPECT_EQ(fs.bytes(12, 2), be({0xFF, 0xFE}));
    fld_get(2, 3, &iback, fs.slot);
    EXPECT_EQ(iback, -2);

    // A J goes through fld_put as an int32_t: 36526 = 0x8EAE.
    int32_t day = 36526, lneg = -1, lback = 0;
    fld_put(2, 4, &day, fs.slot);
    EXPECT_EQ(fs.bytes(14, 4), be({0, 0, 0x8E, 0xAE}));
    fld_put(2, 5, &lneg, fs.slot);
    EXPECT_EQ(fs.bytes(18, 4), be({0xFF, 0xFF, 0xFF, 0xFF}));
    fld_get(2, 4, &lback, fs.slot);
    EXPECT_EQ(lback, 36526);

    struct TextCase {
        const char* in;
        const char* stored;
    } texts[] = {{"AB", "AB   "}, {"ABCDEFG", "ABCDE"}, {"", "     "}};
    for (const auto& c : texts) {
        fld_put(2, 6, c.in, fs.slot);
        EXPECT_EQ(fs.bytes(22, 5), c.stored);
        char out[7];
        // Filled with '#' so that the NUL behind the five characters must come from fld_get.
        std::memset(out, '#', sizeof out);
        fld_get(2, 6, out, fs.slot);
        EXPECT_EQ(std::string(out), c.stored);   // padded, then a NUL
    }

    // Type Y is copied byte for byte: the leading zero does not end it, and no NUL is added, as
    // rawback has room for just three bytes.
    const uint8_t raw[3] = {0, 0xFF, 'x'};
    uint8_t rawback[3] = {};
    fld_put(2, 7, raw, fs.slot);
    fld_get(2, 7, rawback, fs.slot);
    EXPECT_EQ(std::memcmp(raw, rawback, 3), 0);
}

// A put compares the field with its old copy: N means the same, Y changed. Putting the old value
// back returns the flag to N, so it tells whether the key differs now, not whether it was ever
// written. P and X stay as they are whatever is stored.
TEST(Fields, KeyFlagsFollowTheOldCopy) {
    FieldSlot fs({{10, 2, 'T', 4, 'N'}, {11, 2, 'L', 4, 'P'}, {12, 2, 'L', 4, 'X'}});
    std::memcpy(fs.old, "AAAA", 4);
    std::memcpy(fs.buf, "AAAA", 4);
    FieldDescriptor* key = fld_find_descriptor(2, 10, fs.slot);
    struct Step {
        const char* value;
        char flag;
    } steps[] = {{"AAAA", 'N'}, {"AAAB", 'Y'}, {"AAAB", 'Y'}, {"AAAA", 'N'}};
    for (const auto& s : steps) {
        fld_put(2, 10, s.value, fs.slot);
        EXPECT_EQ(key->flag, s.flag) << s.value;
    }
    int32_t v = 5;
    fld_put(2, 11, &v, fs.slot);
    fld_put(2, 12, &v, fs.slot);
    EXPECT_EQ(fld_find_descriptor(2, 11, fs.slot)->flag, 'P');
    EXPECT_EQ(fld_find_descriptor(2, 12, fs.slot)->flag, 'X');
}

// Zero stands for any record type or, as the element, for the first field of the type. A field
// asked for under the wrong type is not found, even though its number exists.
TEST(Fields, LookupsAndMissingFields) {
    FieldSlot fs({{1, 1, 'L', 4, 'X'}, {10, 2, 'T', 4, 'N'}, {11, 2, 'I', 2, 'X'}});
    EXPECT_EQ(fld_find_descriptor(0, 0, fs.slot), &fs.table[0]);
    EXPECT_EQ(fld_find_descriptor(2, 0, fs.slot), &fs.table[1]);
    EXPECT_EQ(fld_find_descriptor(0, 11, fs.slot), &fs.table[2]);
    EXPECT_EQ(fld_find_descriptor(1, 11, fs.slot), nullptr);

    char out[8] = "keep";
    // Lowered so that the failing call has to raise it itself.
    msg_up = 0;
    EXPECT_EQ(fld_get(2, 99, out, fs.slot), E_NO_FIELD);
    EXPECT_STREQ(out, "keep");
    EXPECT_TRUE(msg_up);   // the message was shown
    msg_up = 1;
    // Element 10 belongs to type 2, so nothing may reach its bytes at offset 4.
    EXPECT_EQ(fld_put(1, 10, "ZZZZ", fs.slot), E_NO_FIELD);
    EXPECT_EQ(fs.bytes(4, 4), std::string(4, '\0'));
}

TEST(Fields, ClearGroupBlanksTextZeroesTheRestAndResetsFlags) {
    FieldSlot fs({{1, 1, 'L', 4, 'X'}, {10, 2, 'T', 4, 'N'}, {11, 2, 'I', 2, 'X'}});
    std::memset(fs.buf, 0x55, sizeof fs.buf);
    // The old copy is all zeros, so this put turns the flag to Y. After the clear, the blanks
    // still differ from the old copy, yet the flag is N: the clear sets it outright and does not
    // compare.
    fld_put(2, 10, "QQQQ", fs.slot);
    ASSERT_EQ(fs.table[1].flag, 'Y');
    EXPECT_EQ(fld_clear_group(2, fs.slot), 0);
    EXPECT_EQ(fs.bytes(4, 4), "    ");
    EXPECT_EQ(fs.bytes(8, 2), std::string(2, '\0'));
    EXPECT_EQ(fs.bytes(0, 4), std::string(4, '\x55'));   // the header record's field is left alone
    EXPECT_EQ(fs.table[1].flag, 'N');
    EXPECT_EQ(fld_clear_group(3, fs.slot), E_NO_RECTYPE);
}

}  // namespace
