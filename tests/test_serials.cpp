// The serial master (program 4 of the inventory) on a pseudo-terminal, from
// the product menu as an operator starts it: serials of items with and without
// warehouse lines under FIFO, their layers, average and audit records, the
// list's pages, a deletion that the audit file stops half way, and two
// stations at once. After each run the items are checked against their
// serials, lines and layers, and the files whole.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "inventory/model/audit.h"
#include "inventory/model/items.h"
#include "inventory/model/standins.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/numtext.h"
#include "tests/support/datafix.h"
#include "tests/support/invcheck.h"
#include "tests/support/invstock.h"
#include "tests/support/ksin_company.h"
#include "tests/support/invterm.h"
#include "tests/support/pty_term.h"

namespace {

const std::string MENU = "Select- Quit,Add,Change,Delete,View,Turn Sure Off:";
const std::string MENU_SURE_OFF = "Select- Quit,Add,Change,Delete,View,Turn Sure On:";
const std::string ESC = "\x1b";

using Layers = std::vector<LayerFigure>;
using Numbers = std::vector<std::string>;

class SerialMaster : public ::testing::Test {
protected:
    KsinCompany co;
    DataFix& fix = co.fix;
    InvFiles f{};

    void SetUp() override {
        ASSERT_TRUE(co.install(capacities()));
    }
    virtual std::string capacities() { return "--capacity 60 --capacity 12=100"; }
    void open() { ASSERT_TRUE(inv_open(&f)); }
    void close() { DataFix::close_all(); }
    void options(int method, bool warehouses) {
        open();
        inv_set_options(f, InvOptions{method, warehouses});
        close();
    }
    int32_t item(const ItemStart& s) {
        open();
        const int32_t r = inv_make_item(f, s);
        close();
        return r;
    }
    // A station in the serial master with the confirmation off.
    bool start(PtyTerm& t, int station) {
        if (!inv_start(t, fix, station, 4, MENU) || !t.wait_row(0, "Serial Master")) return false;
        t.send("T\r");
        return t.wait_row(22, MENU_SURE_OFF);
    }
    // What every program must leave, for each item, and the files whole.
    void check(std::initializer_list<std::pair<int32_t, double>> outside = {}) {
        open();
        DataFileHeader h{};
        ASSERT_EQ(db_read_header(&h, f.items), 0);
        for (int32_t r = 1; r <= h.highest; ++r) {
            double keep = 0;
            for (const auto& o : outside)
                if (o.first == r) keep = o.second;
            inv_check_item(f, r, true, keep);
        }
        close();
        inv_check_files_whole(fix, {1, 6, 8, 9, 10, 12});
    }
    Layers layers(int32_t rec) {
        open();
        Layers l = inv_layers(f, rec);
        close();
        return l;
    }
    Numbers serials(int32_t rec) {
        open();
        Numbers n = inv_serial_numbers(f, rec);
        close();
        return n;
    }
    double amount(int32_t rec, int element) { return co.get_double(INV_FILE_ITEMS, rec, element); }
    int32_t link(int32_t rec, int element) { return co.get_long(INV_FILE_ITEMS, rec, element); }
    std::vector<AuditFigure> audit() {
        open();
        std::vector<AuditFigure> a = inv_audit(f);
        close();
        return a;
    }
};

const std::string UP = "\x1b[A";

// Adds a serial without warehouses: its number, its fields passed over, its
// cost (blank keeps the item's), its quantity; then the next number is asked.
void add_serial(PtyTerm& t, const std::string& number, const std::string& cost, const std::string& quantity) {
    ASSERT_TRUE(t.wait_row(8, "Serial Number _"));
    t.send(number + "\r;\r" + cost + "\r\r" + quantity + "\r\r");
    ASSERT_TRUE(t.wait_row(8, "Serial Number _")) << number << "\n" << t.screen();
}

// Chooses a function of the menu ("A", "C", "D", "V").
void choose(PtyTerm& t, const std::string& letter) {
    const char* words[] = {"Add", "Change", "Delete", "View"};
    std::string word;
    for (const char* w : words)
        if (w[0] == letter[0]) word = w;
    ASSERT_TRUE(t.wait_row(22, MENU_SURE_OFF));
    t.send(letter + "\r");
    ASSERT_TRUE(t.wait_row(22, word + " Selected."));
}

// Backs out to the menu from the step where the item is asked.
void to_menu(PtyTerm& t) {
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, MENU_SURE_OFF)) << t.screen();
}

AuditFigure changed(double q, double value, const char* serial, int32_t item, int warehouse = 0) {
    return AuditFigure{INV_AUDIT_CHANGED, 'C', warehouse, q, value, serial, item};
}
AuditFigure deleted(double q, double value, const char* serial, int32_t item, int warehouse = 0) {
    return AuditFigure{INV_AUDIT_DELETED, 'C', warehouse, q, value, serial, item};
}

// Without warehouses: serials in byte order (A10 before A9), a number the item
// has refused and another item's accepted, each serial a layer of its own
// while the average stays, a serial into a negative on hand layered only above
// zero; a rename that moves the serial and two quantity changes under one
// selection, each layered once; one serial deleted, then all of them.
TEST_F(SerialMaster, SerialsWithoutWarehouses) {
    options(INV_COST_FIFO, false);
    const int32_t a = item({"ITEM-A", 1, 1, 2, 5, 0, 0, 'N', true});
    const int32_t b = item({"ITEM-B", 6, 6, 9, -2});
    PtyTerm t;
    ASSERT_TRUE(start(t, 1));
    choose(t, "A");
    t.send("ITEM-A\r");
    add_serial(t, "A10", "2", "1");
    add_serial(t, "A9", "3", "2");
    t.send("A10\r");
    ASSERT_TRUE(t.wait_row(23, "on file already"));
    t.send("B1\r;\r4\r\r3\r\r");
    ASSERT_TRUE(t.wait_row(5, "Quantity On Hand             11.00"));
    t.send(UP + "ITEM-B\r");
    add_serial(t, "A10", "7", "5");
    t.send(UP);
    to_menu(t);
    EXPECT_EQ(serials(a), (Numbers{"A10", "A9", "B1"}));
    EXPECT_EQ(serials(b), (Numbers{"A10"}));
    EXPECT_EQ(amount(a, IE_ON_HAND), 11);
    EXPECT_EQ(amount(a, IE_AVERAGE_COST), 1);
    EXPECT_EQ(layers(a), (Layers{{5, 1}, {1, 2}, {2, 3}, {3, 4}}));
    EXPECT_EQ(amount(b, IE_ON_HAND), 3);
    EXPECT_EQ(layers(b), (Layers{{3, 7}}));
    EXPECT_EQ(audit(), (std::vector<AuditFigure>{changed(1, 2, "A10", a), changed(2, 6, "A9", a),
                                                  changed(3, 12, "B1", a), changed(5, 35, "A10", b)}));
    check({{a, 5}, {b, -2}});

    // A10 becomes C1 (the end of the list) with 4; then C1 (now row 3) 2.
    choose(t, "C");
    t.send("ITEM-A\r1\rC1\r;\r\r\r4\r\r");
    ASSERT_TRUE(t.wait_row(9, " 3 C1"));
    ASSERT_TRUE(t.wait_row(5, "Quantity On Hand             14.00"));
    t.send("3\r\r;\r\r\r2\r\r");
    ASSERT_TRUE(t.wait_row(5, "Quantity On Hand             12.00"));
    t.send(UP);
    to_menu(t);
    EXPECT_EQ(serials(a), (Numbers{"A9", "B1", "C1"}));
    EXPECT_EQ(layers(a), (Layers{{3, 1}, {1, 2}, {2, 3}, {3, 4}, {3, 2}}));
    EXPECT_EQ(amount(a, IE_AVERAGE_COST), 1);
    check({{a, 5}, {b, -2}});

    // A9 (2 at 3) deleted: the average follows what left; then the other two.
    choose(t, "D");
    t.send("ITEM-A\r1\r");
    ASSERT_TRUE(t.wait_row(7, " 1 B1"));
    ASSERT_TRUE(t.wait_row(5, "Quantity On Hand             10.00   Avg Cost          0.60"));
    t.send("A\rITEM-B\rA\r");
    to_menu(t);
    for (int32_t r : {a, b}) {
        EXPECT_EQ(link(r, IE_FIRST_SERIAL), 0);
        EXPECT_EQ(link(r, IE_LAST_SERIAL), 0);
    }
    // The stock the items held beside their serials stays.
    EXPECT_EQ(amount(a, IE_ON_HAND), 5);
    EXPECT_EQ(layers(a), (Layers{{2, 4}, {3, 2}}));
    EXPECT_NEAR(amount(a, IE_AVERAGE_COST), 0.2, 1e-9);
    EXPECT_EQ(amount(b, IE_ON_HAND), -2);
    EXPECT_EQ(layers(b), Layers{});
    const std::vector<AuditFigure> all = audit();
    ASSERT_EQ(all.size(), 10u);
    EXPECT_EQ(all[6], deleted(-2, 6, "A9", a));
    EXPECT_EQ(all[9], deleted(-5, 35, "A10", b));
    check({{a, 5}, {b, -2}});
}

// Fifteen serials: the list pages with R and wraps to the first page; Delete
// All leaves no serial and no stock.
TEST_F(SerialMaster, ListPagesAndDeleteAll) {
    options(INV_COST_LIFO, false);
    const int32_t c = item({"ITEM-C", 1, 1, 2});
    PtyTerm t;
    ASSERT_TRUE(start(t, 1));
    choose(t, "A");
    t.send("ITEM-C\r");
    for (int i = 1; i <= 15; ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "S%02d", i);
        add_serial(t, number, "", "1");
    }
    t.send(UP);
    to_menu(t);
    EXPECT_EQ(amount(c, IE_ON_HAND), 15);
    EXPECT_EQ(layers(c).size(), 15u);
    choose(t, "V");
    t.send("ITEM-C\r");
    ASSERT_TRUE(t.wait_row(7, " 1 S01"));
    EXPECT_NE(t.row(20).find("14 S14"), std::string::npos) << t.screen();
    t.send("R\r");
    ASSERT_TRUE(t.wait_row(7, " 1 S15"));
    EXPECT_EQ(t.row(8).substr(0, 6), " 2    ") << t.screen();
    t.send("R\r");
    ASSERT_TRUE(t.wait_row(7, " 1 S01"));
    t.send("15\r");
    ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
    t.send(UP + UP);
    ASSERT_TRUE(t.wait_row(22, MENU_SURE_OFF));
    choose(t, "D");
    t.send("ITEM-C\rA\r");
    to_menu(t);
    EXPECT_EQ(amount(c, IE_ON_HAND), 0);
    EXPECT_EQ(link(c, IE_FIRST_SERIAL), 0);
    EXPECT_EQ(link(c, IE_LAST_SERIAL), 0);
    EXPECT_EQ(layers(c), Layers{});
    EXPECT_EQ(audit().size(), 30u);
    check();
}

// With warehouses: each line's change reaches the on hand, the average and
// the layers once; T changes the serial's own quantity, and only the audit
// trail hears of it; View finds no line of a warehouse the serial lacks;
// deleting the serial takes its lines.
TEST_F(SerialMaster, SerialWarehouseLines) {
    options(INV_COST_FIFO, true);
    const int32_t w = item({"ITEM-W", 2, 2, 3});
    PtyTerm t;
    ASSERT_TRUE(start(t, 1));
    choose(t, "A");
    t.send("ITEM-W\rW1\r;\r4\r\r");
    ASSERT_TRUE(t.wait_row(18, "Warehouse     _"));
    t.send("1\r5\r\rB1\r");
    ASSERT_TRUE(t.wait_row(5, "Quantity On Hand              5.00   Avg Cost          4.00"));
    t.send("2\r3\r\r\r");
    ASSERT_TRUE(t.wait_row(5, "Quantity On Hand              8.00"));
    t.send("1\r");
    ASSERT_TRUE(t.wait_row(19, "Line Quantity 5.00"));
    t.send("2\r\r\r");
    ASSERT_TRUE(t.wait_row(5, "Quantity On Hand              5.00"));
    t.send("2\r4\r\r\r");
    ASSERT_TRUE(t.wait_row(5, "Quantity On Hand              6.00"));
    t.send("T\r");
    ASSERT_TRUE(t.wait_row(17, "Quantity      6.00"));
    t.send("10\r\r");
    ASSERT_TRUE(t.wait_row(18, "Warehouse     _"));
    t.send("Q\r");
    ASSERT_TRUE(t.wait_row(8, "Serial Number _"));
    t.send(UP);
    to_menu(t);
    EXPECT_EQ(amount(w, IE_ON_HAND), 6);
    EXPECT_EQ(amount(w, IE_AVERAGE_COST), 4);
    EXPECT_EQ(layers(w), (Layers{{2, 4}, {3, 4}, {1, 4}}));
    EXPECT_EQ(audit(), (std::vector<AuditFigure>{changed(5, 20, "W1", w, 1), changed(3, 12, "W1", w, 2),
                                                  changed(-3, -12, "W1", w, 1), changed(1, 4, "W1", w, 2),
                                                  changed(4, 16, "W1", w)}));
    check();

    choose(t, "V");
    t.send("ITEM-W\r1\r9\r");
    ASSERT_TRUE(t.wait_row(23, "no line for this serial"));
    t.send("\r");
    ASSERT_TRUE(t.wait_row(19, "Line Quantity          2.00"));
    t.send(UP + UP + UP);
    ASSERT_TRUE(t.wait_row(22, MENU_SURE_OFF));
    choose(t, "D");
    t.send("ITEM-W\r1\r");
    to_menu(t);
    EXPECT_EQ(amount(w, IE_ON_HAND), 0);
    EXPECT_EQ(amount(w, IE_AVERAGE_COST), 4);   // nothing left: the average stays
    EXPECT_EQ(layers(w), Layers{});
    const std::vector<AuditFigure> all = audit();
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(all[5], deleted(-2, 8, "W1", w, 1));
    EXPECT_EQ(all[6], deleted(-4, 16, "W1", w, 2));
    check();
}

// Items that keep no serials are refused and the look-up asks again; with the
// serials switch off the program does nothing.
TEST_F(SerialMaster, ItemsWithoutSerialsAndTheSwitch) {
    options(INV_COST_FIFO, true);
    item({"KIT", 1, 1, 2, 0, 0, 1, 'Y'});
    const int32_t own = item({"OWN-LINES", 1, 1, 2});
    open();
    ASSERT_EQ(inv_add_warehouse_line(f.items, f.details, own, 1, 4), 0);
    close();
    PtyTerm t;
    ASSERT_TRUE(start(t, 1));
    choose(t, "A");
    t.send("KIT\r");
    ASSERT_TRUE(t.wait_row(23, "Affect Children is Y keeps no serials"));
    // The refused number stays, the cursor behind it.
    t.key(TermKey::Backspace, 3);
    t.send("OWN\r");
    ASSERT_TRUE(t.wait_row(23, "keeps warehouse lines of its own"));
    EXPECT_EQ(t.row(8).find("Serial Number _"), std::string::npos) << t.screen();
    to_menu(t);

    inv_put_option(fix, IE_SERIALS_ON, 0);
    PtyTerm u;
    ASSERT_TRUE(inv_start(u, fix, 2, 4, MENU));
    ASSERT_TRUE(u.wait_row(23, "Serial items are switched off"));
    u.send("A\r");
    ASSERT_TRUE(u.wait_row(23, "Serial items are switched off"));
    EXPECT_EQ(u.row(2).find("_"), std::string::npos) << u.screen();
}

// Two stations add serials to two items at once: every serial and every audit
// record is there once; the item one station holds is refused to the other.
TEST_F(SerialMaster, TwoStationsOnTwoItems) {
    options(INV_COST_FIFO, false);
    const int32_t one = item({"TWO-1", 1, 1, 2}), two = item({"TWO-2", 1, 1, 2});
    PtyTerm s1, s2;
    ASSERT_TRUE(start(s1, 1));
    ASSERT_TRUE(start(s2, 2));
    choose(s1, "A");
    choose(s2, "A");
    s1.send("TWO-1\r");
    s2.send("TWO-2\r");
    std::string keys1, keys2;
    for (int i = 1; i <= 6; ++i) {
        keys1 += "P" + std::to_string(i) + "\r;\r\r\r" + std::to_string(i) + "\r\r";
        keys2 += "Q" + std::to_string(i) + "\r;\r\r\r" + std::to_string(i) + "\r\r";
    }
    s1.send(keys1);
    s2.send(keys2);
    ASSERT_TRUE(s1.wait_row(12, " 6 P6"));
    ASSERT_TRUE(s2.wait_row(12, " 6 Q6"));
    // Station 2 asks for the item station 1 holds.
    s2.send(UP);
    ASSERT_TRUE(s2.wait_row(22, "Add Selected."));
    s2.send("TWO-1\r");
    ASSERT_TRUE(s2.wait_row(23, "in use by another station"));
    ASSERT_TRUE(s2.wait_row(22, MENU_SURE_OFF));
    s1.send(UP);
    to_menu(s1);
    EXPECT_EQ(serials(one).size(), 6u);
    EXPECT_EQ(serials(two).size(), 6u);
    EXPECT_EQ(amount(one, IE_ON_HAND), 21);
    EXPECT_EQ(amount(two, IE_ON_HAND), 21);
    const std::vector<AuditFigure> all = audit();
    ASSERT_EQ(all.size(), 12u);
    for (int32_t it : {one, two}) {
        double sum = 0;
        for (const AuditFigure& x : all)
            if (x.item == it) sum += x.quantity;
        EXPECT_EQ(sum, 21) << it;
    }
    check();
}

// A detail file without room for a serial's layer: the serial is refused with
// nothing written.
class SerialRoom : public SerialMaster {
    std::string capacities() override { return "--capacity 60 --capacity 6=2 --capacity 12=100"; }
};

TEST_F(SerialRoom, NoLayerRoomWritesNothing) {
    options(INV_COST_FIFO, false);
    const int32_t r = item({"ROOM", 1, 1, 2});
    PtyTerm t;
    ASSERT_TRUE(start(t, 1));
    choose(t, "A");
    t.send("ROOM\r");
    add_serial(t, "R1", "", "1");
    add_serial(t, "R2", "", "1");
    t.send("R3\r;\r\r\r1\r\r");
    ASSERT_TRUE(t.wait_text("KSIN0106.DAT is full: there is no room"));
    t.send("\r");
    ASSERT_TRUE(inv_wait_gone(t, 10, "KSIN0106.DAT"));
    t.send(UP);
    to_menu(t);
    EXPECT_EQ(serials(r), (Numbers{"R1", "R2"}));
    EXPECT_EQ(amount(r, IE_ON_HAND), 2);
    EXPECT_EQ(audit().size(), 2u);
    check();
}

// Delete All that the audit file stops half way (another station filled it
// after the room was counted) leaves the item whole: its serials from the
// first kept, its on hand, average and layers less exactly what went.
class SerialAuditRoom : public SerialMaster {
    std::string capacities() override { return "--capacity 60 --capacity 12=10"; }
};

TEST_F(SerialAuditRoom, DeleteAllStoppedByTheAuditFile) {
    options(INV_COST_FIFO, false);
    const int32_t d = item({"ITEM-D", 1, 2, 2});
    PtyTerm t;
    ASSERT_TRUE(start(t, 1));
    choose(t, "A");
    t.send("ITEM-D\r");
    add_serial(t, "D1", "1", "1");
    add_serial(t, "D2", "2", "2");
    add_serial(t, "D3", "3", "3");
    t.send(UP);
    to_menu(t);
    // Nine of the ten records in use, while the header counts seven: the
    // room test sees three, the second record of the deletion finds none.
    open();
    for (int i = 0; i < 6; ++i) {
        AuditFields a{};
        a.type = INV_AUDIT_CHANGED;
        a.item_number = "ELSEWHERE";
        ASSERT_EQ(inv_audit_write(f.audit, a), 0);
    }
    close();
    const std::string path = fix.data_path(INV_FILE_AUDIT);
    auto set_in_use = [&](int32_t n) {
        std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
        const char be[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        io.seekp(4);
        io.write(be, 4);
    };
    ASSERT_EQ(datafix_counters(path).in_use, 9);
    // With two free records counted, the three serials without lines are
    // refused whole.
    set_in_use(8);
    choose(t, "D");
    t.send("ITEM-D\rA\r");
    ASSERT_TRUE(t.wait_text("KSIN0112.DAT is full: there is no room"));
    t.send("\r");
    ASSERT_TRUE(inv_wait_gone(t, 10, "KSIN0112.DAT"));
    to_menu(t);
    EXPECT_EQ(serials(d).size(), 3u);
    set_in_use(7);
    choose(t, "D");
    t.send("ITEM-D\rA\r");
    ASSERT_TRUE(t.wait_text("Not enough room in KSIN0112.DAT"));
    t.send("\r");
    ASSERT_TRUE(inv_wait_gone(t, 8, "KSIN0112.DAT"));
    to_menu(t);
    set_in_use(10);
    EXPECT_EQ(serials(d), (Numbers{"D2", "D3"}));
    EXPECT_EQ(amount(d, IE_ON_HAND), 5);
    EXPECT_NEAR(amount(d, IE_AVERAGE_COST), (2.0 * 6 - 1) / 5, 1e-9);
    EXPECT_EQ(layers(d), (Layers{{2, 2}, {3, 3}}));
    const std::vector<AuditFigure> all = audit();
    ASSERT_EQ(all.size(), 10u);
    EXPECT_EQ(all.back(), deleted(-1, 1, "D1", d));
    check();
}

}  // namespace
