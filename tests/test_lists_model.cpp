// The routines the inventory lists share, on the list company in this
// process: range keys and the walk of each item index, range bounds, the
// serial-code mask, code records beyond their file and the vendor's item
// number of a vendor line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "inventory/model/items.h"
#include "inventory/model/lists.h"
#include "runtime/data/btree.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/numtext.h"
#include "runtime/screen/msg.h"
#include "tests/support/datafix.h"
#include "tests/support/listfix.h"

namespace {

class ListModel : public ::testing::Test {
protected:
    DataFix fix;
    int items = -1, by_number = -1, by_group = -1, by_sequence = -1, references = -1, categories = -1,
        conversions = -1;

    void SetUp() override {
        ASSERT_TRUE(listfix_install(fix));
        FileRequest req[] = {
            {-INV_FILE_ITEMS, 1, 0, &items},
            {-INV_FILE_BY_NUMBER, 1, 0, &by_number},
            {-INV_FILE_BY_GROUP, 1, 0, &by_group},
            {-INV_FILE_BY_SEQUENCE, 1, 0, &by_sequence},
            {-INV_FILE_REFERENCES, 1, 0, &references},
            {-INV_FILE_CATEGORIES, 1, 0, &categories},
            {-INV_FILE_CONVERSIONS, 1, 0, &conversions},
            {0, 0, 0, nullptr},
        };
        ASSERT_EQ(db_open_files("KSIN", "01", req), 0);
    }

    // The item numbers a walk of the sort's index gives for the bounds.
    std::vector<std::string> walk(int sort, const char* from = nullptr, const char* to = nullptr) {
        ItemRange r;
        inv_range_defaults(&r, items, by_number);
        if (from) text_sprintf(r.item_from, "%s", from);
        if (to) text_sprintf(r.item_to, "%s", to);
        EXPECT_EQ(inv_select_index_keys(&r, sort, by_number, by_group, by_sequence), 0);
        std::vector<std::string> out;
        for (int32_t rec; (rec = inv_walk_item(&r)) > 0;) {
            char number[IW_ITEM_NUMBER + 1] = {};
            fld_get_data(IE_ITEM_NUMBER, number, items);
            std::string n(number);
            out.push_back(n.substr(0, n.find(' ')));
        }
        return out;
    }
};

// Each index in its own order. The process sequence (location) is walked
// whole: the blank location comes first and items with a location are listed
// too, the item range selecting within it, its bounds included.
TEST_F(ListModel, WalksEachIndexBetweenItsKeys) {
    using V = std::vector<std::string>;
    EXPECT_EQ(walk(1), (V{"AX-100", "BR-200", "CL-300", "DR-400", "KIT-500", "SUB-600"}));
    EXPECT_EQ(walk(2), (V{"BR-200", "DR-400", "CL-300", "SUB-600", "AX-100", "KIT-500"}));
    EXPECT_EQ(walk(3), (V{"CL-300", "SUB-600", "AX-100", "KIT-500", "DR-400", "BR-200"}));
    EXPECT_EQ(walk(1, "BR-200", "DR-400"), (V{"BR-200", "CL-300", "DR-400"}));
    EXPECT_EQ(walk(3, "BR-200", "DR-400"), (V{"CL-300", "DR-400", "BR-200"}));
    EXPECT_EQ(walk(2, "KIT", "KIT-500"), (V{"KIT-500"}));
    EXPECT_TRUE(walk(1, "ZZ", "ZZ").empty());

    // In the process-sequence keys every segment but item number and group
    // is 0x00 in the from-key and 0xFF in the to-key.
    ItemRange r;
    inv_range_defaults(&r, items, by_number);
    ASSERT_EQ(inv_select_index_keys(&r, 3, by_number, by_group, by_sequence), 0);
    ASSERT_EQ(r.key_length, IW_LOCATION + 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r.from_key), IW_LOCATION), std::string(IW_LOCATION, '\0'));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r.to_key), IW_LOCATION), std::string(IW_LOCATION, '\xFF'));
}

TEST(ListMask, MatchesCharacterByCharacter) {
    struct Case {
        const char* mask;
        const char* code;
        int match;
    };
    const Case cases[] = {
        {"???????????????", "ANYTHING       ", 1},
        {"A", "ABC-1          ", 1},   // padded with "?"
        {"A", "BAC-1          ", 0},
        {"AB?-", "ABC-1          ", 1},
        {"AB?-", "ABCD1          ", 0},
        {"", "               ", 1},
        {"?????????????? X", "               ", 1},   // 15 characters are kept
    };
    for (const Case& c : cases) {
        char mask[INV_MASK_SIZE + 1] = {};
        std::strncpy(mask, c.mask, INV_MASK_SIZE);
        inv_mask_pad(mask);
        char code[INV_MASK_SIZE] = {};
        std::strncpy(code, c.code, IW_SERIAL_CODE);
        EXPECT_EQ(inv_match_mask(mask, code), c.match) << c.mask << " / " << c.code;
    }
}

// A code of 0 or beyond its file's capacity is no record: the buffer is
// cleared (a conversion's factor 0) and nothing is read.
TEST_F(ListModel, CodesBeyondTheirFileReadNothing) {
    const int32_t capacity = inv_capacity(categories);
    ASSERT_EQ(capacity, 5);
    EXPECT_EQ(inv_code_read(categories, 1, capacity), 1);
    char d[IW_CATEGORY_DESCRIPTION + 1] = {};
    fld_get_data(IE_CATEGORY_DESCRIPTION, d, categories);
    EXPECT_EQ(std::string(d).substr(0, 8), "Hardware");
    for (int code : {0, 3, 6, 9, 255}) {
        EXPECT_EQ(inv_code_read(categories, code, capacity), 0) << code;
        fld_get_data(IE_CATEGORY_DESCRIPTION, d, categories);
        EXPECT_EQ(std::string(d), std::string(IW_CATEGORY_DESCRIPTION, ' ')) << code;
    }
    EXPECT_EQ(inv_code_read(conversions, 1, inv_capacity(conversions)), 1);
    EXPECT_EQ(inv_code_read(conversions, 11, inv_capacity(conversions)), 0);
    double factor = 1;
    fld_get_data(IE_FACTOR, &factor, conversions);
    EXPECT_EQ(factor, 0);
}

// The vendor's item number: the first type-5 line of that vendor (the whole
// text); none for a vendor without one, or a chain that leads away.
TEST_F(ListModel, FindsTheVendorsItemNumber) {
    int32_t ax = 0;
    {
        const std::vector<std::string> v = walk(1, "AX-100", "AX-100");
        ASSERT_EQ(v.size(), 1u);
    }
    uint8_t key[INV_KEY_BY_NUMBER];
    std::memcpy(key, "AX-100               ", IW_ITEM_NUMBER);
    ax = key_find(key, IW_ITEM_NUMBER, 0, by_number);
    ASSERT_GT(ax, 0);
    int32_t n = ax;
    ASSERT_EQ(db_data_op(&n, items, 'G'), 0);
    char text[IW_REFERENCE_TEXT + 1];
    int32_t rec = -1;
    EXPECT_EQ(inv_find_vendor_reference(items, references, ax, "VEND01", text, &rec), 1);
    EXPECT_EQ(std::string(text).substr(0, 6), "V-AX-1");
    EXPECT_GT(rec, 0);
    EXPECT_EQ(inv_find_vendor_reference(items, references, ax, "VEND0", text, &rec), 0);
    EXPECT_EQ(rec, 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(inv_find_vendor_reference(items, references, ax, "VEND02", text, &rec), 0);
    // The chain's first link leads beyond the reference file: nothing is read.
    const int32_t beyond = 9999;
    fld_put_data(IE_FIRST_REFERENCE, &beyond, items);
    EXPECT_EQ(inv_find_vendor_reference(items, references, ax, "VEND01", text, &rec), 0);
}

}  // namespace
