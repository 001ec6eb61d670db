// Vendor Costs KSIN11 on a pseudo-terminal, from the product menu: lines
// added in class order with their vendors' item numbers, the refusals, a
// changed vendor taking its item number along, and Repeat over a range with
// one item held by another station.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inventory/model/items.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "tests/support/invcheck.h"
#include "tests/support/invstock.h"
#include "tests/support/ksin_company.h"
#include "tests/support/pty_term.h"

namespace {

const std::string MENU = "Select- Quit,Add,Change,Delete,View,Repeat,Turn Sure Off:";
const std::string REPEAT = "Select- Quit,Add Repeat,Change Repeat,Delete Repeat:";
const std::string ESC = "\x1b";

std::string trimmed(std::string t) {
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
    return t;
}

class VendorCosts : public ::testing::Test {
protected:
    KsinCompany co;
    InvFiles f{};
    int32_t a1 = 0, a2 = 0, a3 = 0;

    void SetUp() override {
        ASSERT_TRUE(co.install("--capacity 60 --capacity 13=5"));
        ASSERT_TRUE(inv_open(&f));
        inv_set_options(f, {INV_COST_AVERAGE, false});
        a1 = inv_make_item(f, {"A1", 1, 1, 2});
        a2 = inv_make_item(f, {"A2", 1, 1, 2});
        a3 = inv_make_item(f, {"A3", 1, 1, 2});
        inv_make_item(f, {"KIT", 1, 1, 2, 0, 0, 2, 'Y'});
        DataFix::close_all();
        inv_put_option(co.fix, IE_VENDOR_COSTS_ON, 1);
    }
    // The item's vendor lines as "vendor class cost" texts in chain order.
    std::vector<std::string> lines(int32_t item) {
        std::vector<std::string> out;
        int32_t r = co.get_long(INV_FILE_ITEMS, item, IE_FIRST_VENDOR_LINE);
        const int s = co.open(INV_FILE_DETAILS);
        for (int i = 0; r != 0 && i < 20; ++i) {
            int32_t n = r;
            if (db_data_op(&n, s, 'g') != 0) break;
            char vendor[IW_VENDOR + 1] = {};
            double c = 0, k = 0;
            fld_get_data(IE_LINE_VENDOR, vendor, s);
            fld_get_data(IE_LINE_CLASS, &k, s);
            fld_get_data(IE_LINE_COST, &c, s);
            char text[60];
            std::snprintf(text, sizeof text, "%s %g %g", trimmed(vendor).c_str(), k, c);
            out.push_back(text);
            fld_get_data(IE_NEXT, &r, s);
        }
        DataFix::close_all();
        return out;
    }
    // The item's references as "vendor/text".
    std::vector<std::string> refs(int32_t item) {
        std::vector<std::string> out;
        int32_t r = co.get_long(INV_FILE_ITEMS, item, IE_FIRST_REFERENCE);
        const int s = co.open(INV_FILE_REFERENCES);
        for (int i = 0; r != 0 && i < 20; ++i) {
            int32_t n = r;
            if (db_data_op(&n, s, 'g') != 0) break;
            char vendor[IW_VENDOR + 1] = {}, text[IW_REFERENCE_TEXT + 1] = {};
            fld_get_data(IE_REFERENCE_VENDOR, vendor, s);
            fld_get_data(IE_REFERENCE_TEXT, text, s);
            out.push_back(trimmed(vendor) + "/" + trimmed(text));
            fld_get_data(IE_NEXT, &r, s);
        }
        DataFix::close_all();
        return out;
    }
    void whole() {
        ASSERT_TRUE(inv_open(&f));
        inv_check_items(f);
        DataFix::close_all();
        inv_check_files_whole(co.fix, {1, 6, 7});
    }
};

using Texts = std::vector<std::string>;

// The fields of screen 8 after the vendor: its item number, cost, class.
void fields(PtyTerm& t, const std::string& item, const std::string& cost, const std::string& cls,
            const std::string& conversion = "0") {
    inv_step(t, 17, "Vendor Item", item + "\r");
    inv_step(t, 18, "Cost", cost + "\r\r");
    inv_step(t, 19, "Purchase Conversion", conversion + "\r\r");
    inv_step(t, 20, "Class", cls + "\r");
}

TEST_F(VendorCosts, LinesReferencesAndRepeat) {
    PtyTerm t;
    ASSERT_TRUE(co.start(t, 1, 11, MENU));
    // An affecting parent keeps no vendor lines.
    t.send("A\r");
    inv_step(t, 2, "Item Number", "KIT\r");
    ASSERT_TRUE(t.wait_row(23, "keeps no vendor lines"));
    t.settle(80);
    t.key(TermKey::Backspace, 3);
    t.send("A1\r");
    inv_step(t, 17, "Vendor Number", "V2\r");
    // A conversion code beyond file 13 is refused, then 0 passes.
    fields(t, "V2-A1", "2.5", "3", "7");
    ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
    t.settle(80);
    t.send("0\r\r\r");
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
    ASSERT_TRUE(t.wait_row(6, "V2"));
    inv_step(t, 17, "Vendor Number", "V1\r");
    fields(t, "", "1", "1");
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
    ASSERT_TRUE(t.wait_row(7, "V2"));
    // The vendor twice, or none.
    inv_step(t, 17, "Vendor Number", "V2\r");
    ASSERT_TRUE(t.wait_row(23, "duplicate"));
    t.settle(80);
    t.send(" \r");
    ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
    t.settle(80);
    t.send(ESC);
    ASSERT_TRUE(t.wait_row(2, "Item Number"));
    t.settle(80);
    t.send(ESC);
    ASSERT_TRUE(t.wait_row(22, MENU));
    EXPECT_EQ(lines(a1), (Texts{"V1 1 1", "V2 3 2.5"}));
    EXPECT_EQ(refs(a1), (Texts{"V2/V2-A1"}));

    // V2's line becomes V3's: its item number goes along.
    t.send("C\r");
    inv_step(t, 2, "Item Number", "A1\r");
    inv_step(t, 16, "Line", "2\r");
    inv_step(t, 17, "Vendor Number", "V3\r");
    fields(t, "", "2.75", "3");
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
    ASSERT_TRUE(t.wait_row(7, "V3"));
    t.settle(80);
    t.send(ESC);
    t.settle(80);
    t.send(ESC);
    ASSERT_TRUE(t.wait_row(22, MENU));
    EXPECT_EQ(lines(a1), (Texts{"V1 1 1", "V3 3 2.75"}));
    EXPECT_EQ(refs(a1), (Texts{"V3/V2-A1"}));
    whole();

    // Repeat Add of A1's lines to A2 and A3 while another station holds A2:
    // it is passed over, counted, untouched.
    const int items = co.open(INV_FILE_ITEMS);
    ASSERT_EQ(lock_acquire(a2, items), 0);
    t.send("R\r");
    inv_step(t, 22, REPEAT, "A\r");
    inv_step(t, 2, "Item Number", "A1\r");
    inv_step(t, 8, "From Item Number", "A2\r\r\r\r");
    inv_step(t, 11, "From Vendor Number", "\r\r");
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
    ASSERT_TRUE(t.wait_text("Items passed over, another station was using them: 1."));
    lock_release(a2, items);
    DataFix::close_all();
    t.settle(80);
    t.send("\r");
    ASSERT_TRUE(t.wait_row(22, MENU));
    EXPECT_EQ(lines(a2), Texts{});
    EXPECT_EQ(lines(a3), (Texts{"V1 1 1", "V3 3 2.75"}));
    EXPECT_EQ(refs(a3), Texts{});

    // Delete Repeat of vendor V3 from A1 to A3.
    t.send("R\r");
    inv_step(t, 22, REPEAT, "D\r");
    inv_step(t, 8, "From Item Number", "A1\r\r\r\r");
    inv_step(t, 11, "From Vendor Number", "V3\rV3\r");
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
    ASSERT_TRUE(t.wait_row(22, MENU));
    t.settle(100);
    EXPECT_EQ(lines(a1), (Texts{"V1 1 1"}));
    EXPECT_EQ(refs(a1), Texts{});
    EXPECT_EQ(lines(a3), (Texts{"V1 1 1"}));
    whole();
    t.send("Q\r");
    ASSERT_TRUE(t.wait_text("01 Inventory Items"));
}

}  // namespace
