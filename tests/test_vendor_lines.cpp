// Vendor-cost lines and the vendors' item numbers beside them, without
// screens: class order, a changed line keeping its record at the end of its
// class group (also with file 06 full), and the type-5 references following
// their lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "inventory/model/items.h"
#include "inventory/model/standins.h"
#include "inventory/model/vendor_lines.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "tests/support/invcheck.h"
#include "tests/support/invstock.h"
#include "tests/support/ksin_company.h"

namespace {

std::string trimmed(const char* s) {
    std::string t(s);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

class VendorLines : public ::testing::Test {
protected:
    KsinCompany co;
    InvFiles f{};
    VendorFiles vf{};
    int32_t item = 0;

    void SetUp() override { install("--capacity 60"); }
    void TearDown() override { DataFix::close_all(); }
    void install(const std::string& capacities) {
        DataFix::close_all();
        for (int n = 1; n <= 14; ++n) std::remove(co.fix.data_path(n).c_str());
        ASSERT_TRUE(co.install(capacities));
        ASSERT_TRUE(inv_open(&f));
        vf = VendorFiles{f.items, f.details, co.open(INV_FILE_REFERENCES)};
        item = inv_make_item(f, {"ITEM", 1, 1, 2});
    }
    void read_item() {
        int32_t n = item;
        ASSERT_EQ(db_data_op(&n, f.items, 'G'), 0);
    }
    int32_t add(const char* vendor, double vendor_class, const char* vendor_item = "") {
        VendorLine v{};
        std::snprintf(v.vendor, sizeof v.vendor, "%s", vendor);
        v.vendor_class = vendor_class;
        v.cost = 1;
        int32_t rec = 0;
        read_item();
        EXPECT_EQ(inv_vendor_line_add(vf, item, v, &rec), 0);
        read_item();
        EXPECT_EQ(inv_vendor_reference_update(vf, item, vendor, vendor, vendor_item), 0);
        return rec;
    }
    // The chain as "vendor/class#record" texts, walked forward; the walk
    // back must give the same.
    std::vector<std::string> walk(int slot, int first_el, int last_el, bool references) {
        std::vector<std::string> fwd, back;
        for (int dir = 0; dir < 2; ++dir) {
            read_item();
            int32_t r = 0;
            fld_get_data(dir == 0 ? first_el : last_el, &r, f.items);
            for (int i = 0; r != 0 && i < 50; ++i) {
                int32_t n = r;
                if (db_data_op(&n, slot, 'g') != 0) break;
                char text[40] = {};
                std::string x;
                if (references) {
                    fld_get_data(IE_REFERENCE_TEXT, text, slot);
                    char vendor[IW_VENDOR + 1] = {};
                    fld_get_data(IE_REFERENCE_VENDOR, vendor, slot);
                    x = trimmed(vendor) + "/" + trimmed(text);
                } else {
                    VendorLine v{};
                    inv_vendor_line_get(slot, &v);
                    x = trimmed(v.vendor) + "/" + std::to_string(int(v.vendor_class)) + "#" + std::to_string(r);
                }
                (dir == 0 ? fwd : back).insert(dir == 0 ? fwd.end() : back.begin(), x);
                fld_get_data(dir == 0 ? IE_NEXT : IE_PREVIOUS, &r, slot);
            }
        }
        EXPECT_EQ(fwd, back);
        return fwd;
    }
    std::vector<std::string> lines() { return walk(f.details, IE_FIRST_VENDOR_LINE, IE_LAST_VENDOR_LINE, false); }
    std::vector<std::string> refs() { return walk(vf.references, IE_FIRST_REFERENCE, IE_LAST_REFERENCE, true); }
    std::string at(int32_t rec, const char* vendor, int c) {
        return std::string(vendor) + "/" + std::to_string(c) + "#" + std::to_string(rec);
    }
};

using Texts = std::vector<std::string>;

// Classes 3, 1, 3 lie as 1, 3, 3; a changed line keeps its record and goes
// to the end of its class group, also when file 06 has no free record.
TEST_F(VendorLines, ClassOrderAndChangeInPlace) {
    install("--capacity 60 --capacity 6=3");
    const int32_t a = add("A", 3), b = add("B", 1), c = add("C", 3);
    EXPECT_EQ(lines(), (Texts{at(b, "B", 1), at(a, "A", 3), at(c, "C", 3)}));
    VendorLine v{};
    std::snprintf(v.vendor, sizeof v.vendor, "A");
    v.vendor_class = 3;
    read_item();
    ASSERT_EQ(inv_vendor_line_change(vf, item, a, v), 0);
    EXPECT_EQ(lines(), (Texts{at(b, "B", 1), at(c, "C", 3), at(a, "A", 3)}));
    v.vendor_class = 0;
    std::snprintf(v.vendor, sizeof v.vendor, "Z");
    read_item();
    ASSERT_EQ(inv_vendor_line_change(vf, item, a, v), 0);
    EXPECT_EQ(lines(), (Texts{at(a, "Z", 0), at(b, "B", 1), at(c, "C", 3)}));
    read_item();
    EXPECT_EQ(inv_vendor_line_find(vf, item, "B     "), b);
    EXPECT_EQ(inv_vendor_line_find(vf, item, "A"), 0);
    inv_check_items(f);
}

// The vendors' item numbers follow their lines: kept in vendor order, taken
// along to a changed vendor's place, removed when cleared or when their line
// goes; the item's other references stay.
TEST_F(VendorLines, ReferencesFollowTheirLines) {
    ASSERT_EQ(inv_add_reference(f.items, vf.references, item, 1, "DRAWING", ""), 0);
    const int32_t b = add("B", 1, "B-1");
    add("D", 1, "D-1");
    const int32_t a = add("A", 2, "A-1");
    EXPECT_EQ(refs(), (Texts{"/DRAWING", "A/A-1", "B/B-1", "D/D-1"}));
    // B's line becomes vendor E's, its item number going along.
    VendorLine v{};
    std::snprintf(v.vendor, sizeof v.vendor, "E");
    read_item();
    ASSERT_EQ(inv_vendor_line_change(vf, item, b, v), 0);
    read_item();
    ASSERT_EQ(inv_vendor_reference_update(vf, item, "B", "E", "B-1"), 0);
    EXPECT_EQ(refs(), (Texts{"/DRAWING", "A/A-1", "D/D-1", "E/B-1"}));
    // A new text in place, then cleared.
    read_item();
    ASSERT_EQ(inv_vendor_reference_update(vf, item, "D", "D", "D-2"), 0);
    EXPECT_EQ(refs(), (Texts{"/DRAWING", "A/A-1", "D/D-2", "E/B-1"}));
    read_item();
    ASSERT_EQ(inv_vendor_reference_update(vf, item, "D", "D", ""), 0);
    EXPECT_EQ(refs(), (Texts{"/DRAWING", "A/A-1", "E/B-1"}));
    // One line deleted takes its number along; all of them take every one.
    read_item();
    ASSERT_EQ(inv_vendor_line_delete(vf, item, a), 0);
    EXPECT_EQ(refs(), (Texts{"/DRAWING", "E/B-1"}));
    read_item();
    ASSERT_EQ(inv_vendor_line_delete_all(vf, item), 0);
    EXPECT_EQ(lines(), Texts{});
    EXPECT_EQ(refs(), (Texts{"/DRAWING"}));
    inv_check_items(f);
    DataFix::close_all();
    inv_check_files_whole(co.fix, {1, 6, 7});
}

}  // namespace
