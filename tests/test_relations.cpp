// Explosion relationships (program 7 of the inventory) on a pseudo-terminal,
// from the product menu as an operator starts it: the parent's rolled-up cost
// and weight as children are added, changed and deleted, the refusals, the
// relations the demonstration loader made, a parent held by another station,
// and the bill and serials made here posted by the quantity programs.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "inventory/model/items.h"
#include "inventory/model/standins.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "tests/support/datafix.h"
#include "tests/support/invcheck.h"
#include "tests/support/invstock.h"
#include "tests/support/ksin_company.h"
#include "tests/support/invterm.h"
#include "tests/support/pty_term.h"

namespace {

const std::string MENU = "Select- Quit,Add,Change,Delete,View,Turn Sure Off:";
const std::string MENU_SURE_OFF = "Select- Quit,Add,Change,Delete,View,Turn Sure On:";
const std::string UP = "\x1b[A";

// A relation as the file holds it.
struct Relation {
    int32_t child;
    double quantity;
    bool operator==(const Relation& o) const { return child == o.child && quantity == o.quantity; }
};
std::ostream& operator<<(std::ostream& os, const Relation& r) { return os << r.quantity << " of #" << r.child; }

class Relations : public ::testing::Test {
protected:
    KsinCompany co;
    DataFix& fix = co.fix;
    InvFiles f{};

    void SetUp() override {
        ASSERT_TRUE(co.install("--capacity 60 --capacity 12=200"));
    }
    void open() { ASSERT_TRUE(inv_open(&f)); }
    void close() { DataFix::close_all(); }
    void options(const InvOptions& o) {
        open();
        inv_set_options(f, o);
        close();
    }
    int32_t item(const ItemStart& s) {
        open();
        const int32_t r = inv_make_item(f, s);
        close();
        return r;
    }
    double amount(int32_t rec, int element) { return co.get_double(INV_FILE_ITEMS, rec, element); }
    // The parent's relations in chain order.
    std::vector<Relation> relations(int32_t parent) {
        const int32_t first = co.get_long(INV_FILE_ITEMS, parent, IE_FIRST_RELATION);
        open();
        std::vector<Relation> out;
        for (int32_t r = first; r != 0 && out.size() < 100;) {
            int32_t n = r;
            if (db_data_op(&n, f.relations, 'g') != 0) break;
            Relation x{};
            fld_get_data(IE_CHILD, &x.child, f.relations);
            fld_get_data(IE_QUANTITY_PER_PARENT, &x.quantity, f.relations);
            out.push_back(x);
            fld_get_data(IE_NEXT, &r, f.relations);
        }
        close();
        return out;
    }
    void check() {
        open();
        inv_check_items(f);
        close();
        inv_check_files_whole(fix, {1, 6, 8, 9, 10, 12});
    }
    bool start(PtyTerm& t, int station, bool sure_off = true) {
        if (!inv_start(t, fix, station, 7, MENU) || !t.wait_row(0, "Explosion Relationships")) return false;
        if (!sure_off) return true;
        t.send("T\r");
        return t.wait_row(22, MENU_SURE_OFF);
    }
};

// Waits until row r shows every one of the texts.
bool row_shows(PtyTerm& t, int r, std::initializer_list<const char*> texts) {
    for (int i = 0; i < 500; ++i) {
        bool all = true;
        for (const char* x : texts) all = all && t.row(r).find(x) != std::string::npos;
        if (all) return true;
        t.settle(10, 20);
    }
    std::fprintf(stderr, "row %d lacks what was asked:\n%s", r, t.screen().c_str());
    return false;
}

// Chooses a function of the menu ("A", "C", "D", "V").
void choose(PtyTerm& t, const std::string& menu, const std::string& letter, const std::string& word) {
    ASSERT_TRUE(t.wait_row(22, menu));
    t.send(letter + "\r");
    ASSERT_TRUE(t.wait_row(22, word + " Selected."));
}

// Under FIFO a child adds its last cost times the quantity and takes away its
// average when it goes; the weight follows its weight. A parent whose Affect
// Children is N keeps its average; the written figures are rounded.
TEST_F(Relations, RollUpOfAddAndDelete) {
    options({INV_COST_FIFO, false});
    const int32_t p = item({"PARENT", 10, 9, 20, 0, 0, 2, 'N'});
    const int32_t y = item({"PARENT-Y", 10, 9, 20, 0, 0, 2, 'Y'});
    item({"LEVEL-0", 1, 1, 2});
    item({"SAME-LEVEL", 1, 1, 2, 0, 0, 2});
    const int32_t c1 = item({"CHILD-1", 5, 4, 8, 0, 1.5, 1});
    const int32_t c3 = item({"CHILD-3", 1.25, 1.25, 2, 0, 1.25});
    PtyTerm t;
    ASSERT_TRUE(start(t, 1));
    choose(t, MENU_SURE_OFF, "A", "Add");
    t.send("LEVEL-0\r");
    ASSERT_TRUE(t.wait_row(23, "explosion level is 0"));
    t.key(TermKey::Backspace, 7);
    t.send("PARENT\r");
    ASSERT_TRUE(t.wait_row(5, "Level    2"));
    t.send("2\rSAME\r");
    ASSERT_TRUE(t.wait_row(23, "level must be below the parent's"));
    t.key(TermKey::Backspace, 4);
    t.send("CHILD-1\r");
    ASSERT_TRUE(row_shows(t, 7, {" 1 CHILD-1", " 1 ", "2.00"}));
    ASSERT_TRUE(t.wait_row(5, "Weight          3.00"));
    t.send("2\rCHILD-1\r");
    ASSERT_TRUE(t.wait_row(8, " 2 CHILD-1"));
    t.send("0.5\rCHILD-3\r");
    ASSERT_TRUE(t.wait_row(9, " 3 CHILD-3"));
    t.send(UP);   // the parent is written
    ASSERT_TRUE(t.wait_row(2, "PARENT_"));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, MENU_SURE_OFF));
    EXPECT_EQ(relations(p), (std::vector<Relation>{{c1, 2}, {c1, 2}, {c3, 0.5}}));
    EXPECT_EQ(amount(p, IE_LAST_COST), inv_round(10 + 10 + 10 + 0.625, 2));
    EXPECT_EQ(amount(p, IE_AVERAGE_COST), 9);
    EXPECT_EQ(amount(p, IE_WEIGHT), inv_round(3 + 3 + 0.625, 2));

    // One relation of CHILD-1 goes: 2 at its average 4.
    choose(t, MENU_SURE_OFF, "D", "Delete");
    t.send("PARENT\r1\r");
    ASSERT_TRUE(t.wait_row(8, " 2 CHILD-3"));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(2, "PARENT_"));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, MENU_SURE_OFF));
    EXPECT_EQ(relations(p), (std::vector<Relation>{{c1, 2}, {c3, 0.5}}));
    EXPECT_EQ(amount(p, IE_LAST_COST), inv_round(30.63 - 8, 2));
    EXPECT_EQ(amount(p, IE_WEIGHT), inv_round(6.63 - 3, 2));

    // A parent that affects its children gets the average too; Delete All
    // leaves it no relations and no weight, its cost as it ran.
    choose(t, MENU_SURE_OFF, "A", "Add");
    t.send("PARENT-Y\r1\rCHILD-1\r");
    ASSERT_TRUE(t.wait_row(7, " 1 CHILD-1"));
    t.send(UP + UP);
    ASSERT_TRUE(t.wait_row(22, MENU_SURE_OFF));
    EXPECT_EQ(amount(y, IE_LAST_COST), 15);
    EXPECT_EQ(amount(y, IE_AVERAGE_COST), 15);
    EXPECT_EQ(amount(y, IE_WEIGHT), 1.5);
    choose(t, MENU_SURE_OFF, "D", "Delete");
    t.send("PARENT-Y\rA\r");
    ASSERT_TRUE(t.wait_row(2, "PARENT-Y_"));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, MENU_SURE_OFF));
    EXPECT_EQ(relations(y), std::vector<Relation>{});
    EXPECT_EQ(amount(y, IE_LAST_COST), 15);
    EXPECT_EQ(amount(y, IE_WEIGHT), 0);
    check();
}

// The running cost changes only once a relation is rewritten: No at the
// confirmation leaves it as it was, also when another child was chosen.
TEST_F(Relations, ChangeWrittenOnlyWhenConfirmed) {
    options({INV_COST_FIFO, false});
    const int32_t p = item({"PARENT", 10, 9, 20, 0, 0, 2, 'N'});
    const int32_t c1 = item({"CHILD-1", 5, 4, 8, 0, 1.5, 1});
    const int32_t c3 = item({"CHILD-3", 2, 1, 2, 0, 1});
    open();
    ASSERT_EQ(inv_add_relation(f.items, f.relations, p, c1, 2), 0);
    close();
    PtyTerm t;
    ASSERT_TRUE(start(t, 1, false));
    choose(t, MENU, "C", "Change");
    // The child field starts with the relation's child, the cursor behind it.
    t.send("PARENT\r1\r3\r");
    ASSERT_TRUE(t.wait_row(10, "CHILD-1_"));
    t.key(TermKey::Backspace, 7);
    t.send("CHILD-3\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("N\r");
    ASSERT_TRUE(t.wait_row(5, "Weight          0.00"));
    t.send(UP + UP);   // from the quantity to the row, then the parent is written
    ASSERT_TRUE(t.wait_row(2, "PARENT_"));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, MENU));
    EXPECT_EQ(relations(p), (std::vector<Relation>{{c1, 2}}));
    EXPECT_EQ(amount(p, IE_LAST_COST), 10);
    EXPECT_EQ(amount(p, IE_WEIGHT), 0);

    // Now written: the child stays with Enter, its quantity goes from 2 to 3.
    choose(t, MENU, "C", "Change");
    t.send("PARENT\r1\r3\r\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(row_shows(t, 7, {" 1 CHILD-1", "3.00"}));
    // And another child: the old one's average leaves for the old quantity.
    t.send("1\r\r");
    ASSERT_TRUE(t.wait_row(10, "CHILD-1_"));
    t.key(TermKey::Backspace, 7);
    t.send("CHILD-3\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(7, " 1 CHILD-3"));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(2, "PARENT_"));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, MENU));
    EXPECT_EQ(relations(p), (std::vector<Relation>{{c3, 3}}));
    EXPECT_EQ(amount(p, IE_LAST_COST), 10 + 5 + (2 - 4) * 3);
    EXPECT_EQ(amount(p, IE_WEIGHT), 1.5 + 3 * (1 - 1.5));
    check();
}

// The kit the demonstration loader made is an ordinary parent: listed,
// changed. Another station's parent is refused and asked again; Delete
// refused by its access code says so; with explosion off nothing runs.
TEST_F(Relations, DemoKitHeldParentAccessAndSwitch) {
    ASSERT_EQ(inv_setup("demo-items " + fix.dir + " KSIN 01"), 0);
    ASSERT_EQ(inv_setup("company " + fix.dir + " KSIN 01 --name 'Northwind Supply' --title 'Kestrom Vardo' "
                        "--programs 2 --code 102=4321"),
              0);
    PtyTerm s1, s2;
    ASSERT_TRUE(start(s1, 1));
    ASSERT_TRUE(start(s2, 2));
    choose(s1, MENU_SURE_OFF, "C", "Change");
    s1.send("SHELF\r");
    ASSERT_TRUE(s1.wait_row(7, " 1 BOLT-M8X40"));
    ASSERT_TRUE(row_shows(s1, 8, {" 2 NUT-M8", "4.00"}));
    choose(s2, MENU_SURE_OFF, "V", "View");
    s2.send("SHELF\r");
    ASSERT_TRUE(s2.wait_row(23, "in use by another station"));
    s1.send("2\r6\r\r");
    ASSERT_TRUE(row_shows(s1, 8, {" 2 NUT-M8", "6.00"}));
    s1.send(UP);
    ASSERT_TRUE(s1.wait_row(2, "SHELF-KIT_"));
    s2.send("\r");   // the refused key stays: Enter takes it again
    ASSERT_TRUE(row_shows(s2, 8, {" 2 NUT-M8", "6.00"}));
    s2.send(UP + UP);
    ASSERT_TRUE(s2.wait_row(22, MENU_SURE_OFF));
    s2.send("D\r");
    ASSERT_TRUE(s2.wait_text("Authorization"));
    s2.send("1\r");
    ASSERT_TRUE(s2.wait_text("Access refused"));
    check();

    inv_put_option(fix, IE_EXPLOSION_ON, 0);
    PtyTerm s3;
    ASSERT_TRUE(inv_start(s3, fix, 3, 7, MENU));
    ASSERT_TRUE(s3.wait_row(23, "Explosion is switched off"));
    s3.send("C\r");
    ASSERT_TRUE(s3.wait_row(23, "Explosion is switched off"));
    EXPECT_EQ(s3.row(2).find("_"), std::string::npos) << s3.screen();
}

// A bill made here of a serial item whose serial and warehouse line were made
// by the serial master, and a plain item: producing the parent consumes both,
// selling the serial takes it; every item keeps its invariants.
TEST_F(Relations, BillAndSerialsMadeHerePosted) {
    options({INV_COST_FIFO, true});
    const int32_t p = item({"PARENT", 0, 0, 20, 0, 0, 1, 'N'});
    const int32_t cs = item({"CHILD-S", 2, 2, 5});
    const int32_t cp = item({"CHILD-P", 1, 1, 2});
    open();
    ASSERT_EQ(inv_add_warehouse_line(f.items, f.details, cp, 1, 0), 0);
    close();
    {
        PtyTerm t;
        ASSERT_TRUE(inv_start(t, fix, 1, 4, "Select- Quit,Add,Change,Delete,View,Turn Sure Off:"));
        t.send("T\rA\rCHILD-S\rS1\r;\r\r\r1\r10\r\r\rQ\r");
        ASSERT_TRUE(t.wait_row(5, "Quantity On Hand             10.00"));
        t.send(UP + UP);
        ASSERT_TRUE(t.wait_row(22, "Turn Sure On:"));
    }
    {
        PtyTerm t;
        ASSERT_TRUE(start(t, 1));
        choose(t, MENU_SURE_OFF, "A", "Add");
        t.send("PARENT\r1\rCHILD-S\r2\rCHILD-P\r");
        ASSERT_TRUE(t.wait_row(8, " 2 CHILD-P"));
        t.send(UP + UP);
        ASSERT_TRUE(t.wait_row(22, MENU_SURE_OFF));
    }
    PtyTerm t;
    ASSERT_TRUE(inv_start(t, fix, 1, 25, "Select- Quit,Produced,Received,Turn Sure Off:"));
    // 2 of the parent into warehouse 1: 2 of CHILD-S from serial S1 in
    // warehouse 1, 4 of CHILD-P from its warehouse 1.
    t.send("T\rP\rPARENT\r2\r\r\r\r\r\r1\rS1\r\r1\r1\r");
    ASSERT_TRUE(t.wait_row(16, "Free Audit Records       196"));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,Produced,Received,Turn Sure On:"));
    t.send("Q\r");
    ASSERT_TRUE(t.wait_text("01 Inventory Items"));
    t.send("26\r");
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,Post,Turn Sure Off:"));
    // 1 of CHILD-S sold from serial S1 in warehouse 1.
    t.send("T\rP\rCHILD-S\r1\r\r\r\rS1\r\r\r\r\r1\r");
    ASSERT_TRUE(t.wait_text("Free Audit Records       195"));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,Post,Turn Sure On:"));
    EXPECT_EQ(amount(p, IE_ON_HAND), 2);
    EXPECT_EQ(amount(cs, IE_ON_HAND), 7);
    EXPECT_EQ(amount(cp, IE_ON_HAND), -4);
    check();
}

}  // namespace
