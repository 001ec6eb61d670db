// Allocations KSIN06 on a pseudo-terminal, from the product menu: a bill of
// three levels with partial stock allocated, raised, lowered and deleted,
// the room of file 10, and the switch that turns allocations off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inventory/model/items.h"
#include "inventory/model/standins.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "tests/support/invcheck.h"
#include "tests/support/invstock.h"
#include "tests/support/ksin_company.h"
#include "tests/support/pty_term.h"

namespace {

const std::string MENU = "Select- Quit,Add,Change,Delete,View,Turn Sure Off:";
const std::string UP = "\x1b[A";

class Allocations06 : public ::testing::Test {
protected:
    KsinCompany co;
    InvFiles f{};
    int32_t p = 0, c = 0, g = 0;

    // Parent P (on hand 10) of C (on hand 5) of G (none), one per parent.
    void install(const std::string& capacities = "--capacity 60") {
        ASSERT_TRUE(co.install(capacities));
        ASSERT_TRUE(inv_open(&f));
        inv_set_options(f, {INV_COST_AVERAGE, false});
        p = inv_make_item(f, {"P", 1, 1, 2, 10, 0, 2});
        c = inv_make_item(f, {"C", 1, 1, 2, 5, 0, 1});
        g = inv_make_item(f, {"G", 1, 1, 2});
        ASSERT_EQ(inv_add_relation(f.items, f.relations, p, c, 1), 0);
        ASSERT_EQ(inv_add_relation(f.items, f.relations, c, g, 1), 0);
        DataFix::close_all();
    }
    // The allocated of P, C and G.
    std::vector<double> allocated() {
        return {co.get_double(INV_FILE_ITEMS, p, IE_ALLOCATED), co.get_double(INV_FILE_ITEMS, c, IE_ALLOCATED),
                co.get_double(INV_FILE_ITEMS, g, IE_ALLOCATED)};
    }
    void whole() {
        ASSERT_TRUE(inv_open(&f));
        inv_check_items(f);
        DataFix::close_all();
        inv_check_files_whole(co.fix, {1, 9, 10});
    }
};

// The fields of a line (quantity, reference) and the confirmation.
void enter_line(PtyTerm& t, const std::string& quantity, const std::string& reference) {
    inv_step(t, 17, "Quantity", quantity + "\r\r");
    inv_step(t, 18, "Reference", reference + "\r\r");
    inv_step(t, 19, "Reference No.", "\r\r");
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
}

TEST_F(Allocations06, ThreeLevelsWithPartialStock) {
    install();
    PtyTerm t;
    ASSERT_TRUE(co.start(t, 1, 6, MENU));
    // 14 on 10 on hand: 4 go to C, which covers them.
    t.send("A\r");
    inv_step(t, 2, "Item Number", "P\r");
    enter_line(t, "14", "SO1");
    ASSERT_TRUE(t.wait_row(7, "14.00"));
    ASSERT_TRUE(t.wait_row(5, "Allocated                 14.00"));
    // A second order of 2 on the same item: C's free 1 covers one, G gets 1.
    enter_line(t, "2", "SO2");
    ASSERT_TRUE(t.wait_row(8, "2.00"));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(2, "P_"));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, MENU));
    EXPECT_EQ(allocated(), (std::vector<double>{16, 6, 1}));
    whole();

    // SO1 raised to 18: C gets 4 more and, its stock spent, passes them on.
    t.send("C\r");
    inv_step(t, 2, "Item Number", "P\r");
    inv_step(t, 16, "Line", "1\r");
    inv_step(t, 17, "Quantity", "18\r");
    inv_step(t, 17, "Price", "\r");
    inv_step(t, 18, "Reference", "\r\r");
    inv_step(t, 19, "Reference No.", "\r\r");
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
    ASSERT_TRUE(t.wait_row(7, "18.00"));
    t.send(UP);
    t.settle(80);
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, MENU));
    EXPECT_EQ(allocated(), (std::vector<double>{20, 10, 5}));
    whole();

    // Delete SO2 (G gives back the 1 it had of it), then all: each child gets
    // its allocated back.
    t.send("D\r");
    inv_step(t, 2, "Item Number", "P\r");
    inv_step(t, 16, "Line", "2\r");
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
    ASSERT_TRUE(inv_wait_gone(t, 8, "2.00"));
    t.settle(80);
    t.send(UP);
    ASSERT_TRUE(t.wait_row(2, "P_"));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, MENU));
    EXPECT_EQ(allocated(), (std::vector<double>{18, 8, 4}));
    t.send("D\r");
    inv_step(t, 2, "Item Number", "P\r");
    inv_step(t, 16, "Line", "A\r");
    inv_step(t, 22, "ARE YOU SURE", "Y\r");
    ASSERT_TRUE(t.wait_row(2, "P_"));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, MENU));
    EXPECT_EQ(allocated(), (std::vector<double>{0, 0, 0}));
    whole();
    t.send("Q\r");
    ASSERT_TRUE(t.wait_text("01 Inventory Items"));
}

// File 10 without room for the line and its component lines: 106, nothing
// written; with the allocations switch off only Quit leaves the menu (146).
TEST_F(Allocations06, RoomAndSwitch) {
    install("--capacity 60 --capacity 10=2");
    PtyTerm t;
    ASSERT_TRUE(co.start(t, 1, 6, MENU));
    t.send("A\r");
    inv_step(t, 2, "Item Number", "P\r");
    enter_line(t, "20", "SO1");
    ASSERT_TRUE(t.wait_text("KSIN0110.DAT"));
    t.settle(80);
    t.send("\r");
    t.settle(80);
    t.send(UP);
    ASSERT_TRUE(t.wait_row(2, "P_"));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, MENU));
    EXPECT_EQ(allocated(), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(co.in_use(INV_FILE_ALLOCATIONS), 0);
    t.send("Q\r");
    ASSERT_TRUE(t.wait_text("01 Inventory Items"));

    inv_put_option(co.fix, IE_ALLOCATIONS_ON, 0);
    PtyTerm u;
    ASSERT_TRUE(co.start(u, 2, 6, MENU));
    ASSERT_TRUE(u.wait_row(23, "llocation"));
    u.send("A\r");
    ASSERT_TRUE(u.wait_row(23, "llocation"));
    u.send("Q\r");
    ASSERT_TRUE(u.wait_text("01 Inventory Items"));
}

}  // namespace
