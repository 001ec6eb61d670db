// Delete Items KSIN12 on a pseudo-terminal, from the product menu: the
// notices of a questionable deletion, Child Delete printing the parents it
// leaves to a file (its golden file), and a deletion without notices.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "inventory/model/items.h"
#include "inventory/model/standins.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "tests/support/invcheck.h"
#include "tests/support/invstock.h"
#include "tests/support/ksin_company.h"
#include "tests/support/listfix.h"
#include "tests/support/pty_term.h"

namespace {

const std::string MENU = "Select- Quit,Parent Delete,Child Delete:";
const std::string ESC = "\x1b";

// A path that cannot be opened gives an empty text here, not an error, so a listing that was never
// written shows up as a mismatch with the golden file.
std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class DeleteItems : public ::testing::Test {
protected:
    KsinCompany co;
    InvFiles f{};
    // Record numbers in the items file. The test keeps using the parents' numbers after CHILD is
    // gone, to read their chain heads directly.
    int32_t parent = 0, parent2 = 0, child = 0, other = 0;

    // PARENT uses CHILD twice (1.5 and 2) and PARENT-2 once (3), so one Child Delete has three
    // relations over two parents to remove. OTHER stands apart with -2 on hand and no relations.
    void SetUp() override {
        ASSERT_TRUE(co.install("--capacity 60"));
        ASSERT_TRUE(co.setup("station " + co.fix.dir + " 1 --date 2026-06-15"));
        ASSERT_TRUE(inv_open(&f));
        inv_set_options(f, {INV_COST_AVERAGE, false});
        parent = inv_make_item(f, {"PARENT", 10, 10, 20, 0, 0, 2});
        parent2 = inv_make_item(f, {"PARENT-2", 10, 10, 20, 0, 0, 2});
        child = inv_make_item(f, {"CHILD", 1, 1, 2, 0, 0, 1});
        other = inv_make_item(f, {"OTHER", 1, 1, 2, -2});
        ASSERT_EQ(inv_add_relation(f.items, f.relations, parent, child, 1.5), 0);
        ASSERT_EQ(inv_add_relation(f.items, f.relations, parent2, child, 3), 0);
        ASSERT_EQ(inv_add_relation(f.items, f.relations, parent, child, 2), 0);
        // On hand 5 in two unsold serials.
        ASSERT_EQ(inv_add_serial(f.items, f.serials, child, {"S1", "", 46000, 1, 2, 2}), 0);
        ASSERT_EQ(inv_add_serial(f.items, f.serials, child, {"S2", "", 46000, 1, 2, 3}), 0);
        DataFix::close_all();
        // CHILD was made with 0 on hand; this writes the 5 its serials add up to (2 + 3), so both
        // the quantity and the serial notice have a cause.
        co.put_double(INV_FILE_ITEMS, child, IE_ON_HAND, 5);
    }
    // The files are opened afresh because SetUp closed them, and closed again before the
    // whole-file check.
    void whole() {
        ASSERT_TRUE(inv_open(&f));
        inv_check_items(f);
        DataFix::close_all();
        inv_check_files_whole(co.fix, {1, 6, 7, 8, 9, 10, 12});
    }
};

TEST_F(DeleteItems, NoticesAndChildDeletePrinted) {
    PtyTerm t;
    ASSERT_TRUE(co.start(t, 1, 12, MENU));
    t.send("C\r");
    inv_step(t, 16, "Print layout", "\r");
    inv_step(t, 2, "Item Number", "CHILD\r");
    inv_step(t, 15, "Print The Parents", "Y\r");
    ASSERT_TRUE(t.wait_row(10, "Quantity On Hand Not Zero"));
    ASSERT_TRUE(t.wait_row(11, "Unsold Serial Items Exist"));
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
    // F sends the listing to a file, whose name is asked for next.
    inv_step(t, 22, "Select- Screen,Printer", "F\r");
    const std::string path = co.fix.dir + "child.txt";
    inv_step(t, 22, "File Name", path + "\r");
    inv_step(t, 22, "Please Enter RTN", "\r");
    ASSERT_TRUE(t.wait_row(2, "Item Number"));
    t.settle(80);
    // Two steps back: the first ESC leaves the item prompt for the layout prompt, the second
    // reaches the menu.
    t.send(ESC);
    inv_step(t, 16, "Print layout", ESC);
    ASSERT_TRUE(t.wait_row(22, MENU));
    listfix_expect_golden(file_text(path), "ksin12_child_delete");
    EXPECT_EQ(co.item("CHILD"), 0);
    // A chain head of 0 means no relation is left, so PARENT has lost both of its lines to CHILD.
    EXPECT_EQ(co.get_long(INV_FILE_ITEMS, parent, IE_FIRST_RELATION), 0);
    EXPECT_EQ(co.get_long(INV_FILE_ITEMS, parent2, IE_FIRST_RELATION), 0);
    // The serials and relations belonged only to this family, so both files must end up empty.
    EXPECT_EQ(co.in_use(INV_FILE_SERIALS), 0);
    EXPECT_EQ(co.in_use(INV_FILE_RELATIONS), 0);
    whole();

    // Negative on hand shows no notice; No keeps the item, Yes deletes it.
    t.send("P\r");
    inv_step(t, 2, "Item Number", "OTHER\r");
    inv_step(t, 22, "ARE YOU SURE", "N\r");
    ASSERT_TRUE(t.wait_row(2, "Item Number"));
    // Row 10 is where the quantity notice stood for CHILD; with -2 on hand it must stay blank.
    EXPECT_EQ(t.row(10).find_first_not_of(' '), std::string::npos);
    EXPECT_EQ(co.item("OTHER"), other);
    t.settle(80);
    // After No the program is back at the item prompt, so the number is typed again without going
    // through the menu.
    t.send("OTHER\r");
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
    ASSERT_TRUE(t.wait_row(2, "Item Number"));
    t.settle(80);
    t.send(ESC);
    ASSERT_TRUE(t.wait_row(22, MENU));
    EXPECT_EQ(co.item("OTHER"), 0);
    whole();
    t.send("Q\r");
    ASSERT_TRUE(t.wait_text("01 Inventory Items"));
}

}  // namespace
