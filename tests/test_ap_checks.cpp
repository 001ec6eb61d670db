// The routines of taking checks back and printing them: the amount in words
// in every form and width, and the walk over the parts of one invoice key.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "payables/model/checks.h"
#include "payables/model/payables.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "tests/support/ap_install.h"

// Checks two independent model routines. The wording half runs a table of amounts through
// ap_amount_in_words using memory alone. The chain half needs an installed company: SameKey's add
// writes invoice records that point at one another, and the same-key routines are then asked about
// their record numbers. Its last step bends the chain into a loop, so checks relying on a proper
// end must come before it.
TEST(AmountInWords, EveryFormAndWidth) {
    struct Case {
        double amount;
        int width;
        int code;
        const char* words;
    };
    // The width picks the form. 1234.56 in full takes 47 characters, so width 30 gets the
    // 25-character form with digits, width 20 the plain 15-character number, and width 14 code 21.
    // A refusal expects empty words.
    const Case cases[] = {
        {0.01, 74, 0, "No And 01/100"},
        {1, 74, 0, "One And 00/100"},
        {10, 74, 0, "Ten And 00/100"},
        {11, 74, 0, "Eleven And 00/100"},
        {15, 74, 0, "Fifteen And 00/100"},
        {19, 74, 0, "Nineteen And 00/100"},
        {40, 74, 0, "Forty  And 00/100"},
        {47, 74, 0, "Forty  Seven And 00/100"},
        {100, 74, 0, "One Hundred And 00/100"},
        {1000, 74, 0, "One Thousand And 00/100"},
        {1000000, 74, 0, "One Million And 00/100"},
        {2000017, 74, 0, "Two Million Seventeen And 00/100"},
        {1234.56, 74, 0, "One Thousand Two Hundred Thirty Four And 56/100"},
        {1234.99, 74, 0, "One Thousand Two Hundred Thirty Four And 99/100"},
        {0.75, 74, 0, "No And 75/100"},
        {0.999, 74, 0, "One And 00/100"},   // taken rounded to cents
        {999999.99, 74, 0, "Nine Hundred Ninety Nine Thousand Nine Hundred Ninety Nine And 99/100"},
        {999999999.99, 74, 0, "999 Million 999 Thousand 999 And 99/100"},
        {1000000000.00, 74, 81, ""},
        {-1, 74, 81, ""},
        {-0.0, 74, 0, "No And 00/100"},
        {1234.56, 30, 0, "1 Thousand 234 And 56/100"},
        {1234.56, 20, 0, "1234 And 56/100"},
        {1234.56, 14, 21, ""},
        {1234.56, 10, 27, ""},
        {0.01, 12, 21, ""},
        {5000000.07, 20, 0, "5 Million And 07/100"},
    };
    for (const Case& c : cases) {
        char out[AP_WORDS_MAX + 1];
        // The filler exposes a missing terminator: the routine has to end the string itself, even
        // when it refuses the amount.
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(ap_amount_in_words(c.amount, out, c.width), c.code) << c.amount << " in " << c.width;
        EXPECT_STREQ(out, c.words) << c.amount << " in " << c.width;
        // The terminator is not counted in the width: "5 Million And 07/100" fills its 20 exactly.
        EXPECT_LE(std::strlen(out), static_cast<size_t>(c.width));
    }
    char out[AP_WORDS_MAX + 1];
    ap_amount_in_words(999999.99, out, 74);
    EXPECT_EQ(std::strlen(out), 69u);
}

namespace {

class SameKey : public ApInstall {
protected:
    int slot = -1;
    // The next record must already exist, since its number is stored here; 0 ends the chain.
    // Clearing the group first keeps values of the previous record out of this one.
    int32_t add(const char* number, int32_t date, const char* credit, int32_t next) {
        fld_clear_group(AP_DATA, slot);
        fld_put_data(AE_VENDOR, "100   ", slot);
        fld_put_data(AE_INVOICE, number, slot);
        fld_put_data(AE_INVOICE_DATE, &date, slot);
        fld_put_data(AE_CREDIT_ACCOUNT, credit, slot);
        fld_put_data(AE_NEXT_INVOICE, &next, slot);
        int32_t rec = 0;
        EXPECT_EQ(db_data_op(&rec, slot, 'A'), 0);
        return rec;
    }
};

}  // namespace

TEST_F(SameKey, NextPartWithTheDateNumberAndCreditAccountAlongTheChain) {
    install("--capacity 20", "-");
    FileRequest req[] = {{-AP_FILE_INVOICES, 0, 0, &slot}, {0, 0, 0, nullptr}};
    ASSERT_EQ(db_open_files("KSAP", "01", req), 0);
    // Built from the end of the chain: 6 -> 5 -> 4 -> 3 -> 2 -> 1.
    const int32_t r1 = add("A100", 500, "2000000", 0);
    const int32_t r2 = add("A100", 501, "2000000", r1);   // another date
    const int32_t r3 = add("A100", 500, "2000001", r2);   // another credit account
    const int32_t r4 = add("A101", 500, "2000000", r3);   // another number
    const int32_t r5 = add("A100", 500, "2000000", r4);
    const int32_t r6 = add("A100", 500, "2000000", r5);
    // Four records lie between these two, so the key fields decide, not adjacency. The three
    // records refused below each differ in just one field.
    EXPECT_EQ(ap_invoice_same_key(slot, r6, r1), 1);
    EXPECT_EQ(ap_invoice_same_key(slot, r6, r2), 0);
    EXPECT_EQ(ap_invoice_same_key(slot, r6, r3), 0);
    EXPECT_EQ(ap_invoice_same_key(slot, r6, r4), 0);
    // No record has this number, so finding r5 here proves the routine stored its result.
    int32_t out = -7;
    ASSERT_EQ(ap_invoice_next_same_key(slot, r6, &out), 1);
    EXPECT_EQ(out, r5);
    ASSERT_EQ(ap_invoice_next_same_key(slot, r5, &out), 1);
    EXPECT_EQ(out, r1);
    EXPECT_EQ(ap_invoice_next_same_key(slot, r1, &out), 0);
    EXPECT_EQ(out, r1);   // unchanged at the end
    // A chain that comes back to itself ends the walk.
    int32_t n = r1;
    ASSERT_EQ(db_data_op(&n, slot, 'G'), 0);
    ASSERT_EQ(fld_put_data(AE_NEXT_INVOICE, &r2, slot), 0);   // r2 -> r1 -> r2 ...
    ASSERT_EQ(db_data_op(&n, slot, 'P'), 0);
    // Nothing else carries A101, so no match can stop the walk from r4; it has to notice the loop
    // between r2 and r1.
    EXPECT_EQ(ap_invoice_next_same_key(slot, r4, &out), 0);
    DataFix::close_all();
}
