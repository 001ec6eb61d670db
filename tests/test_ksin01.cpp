// The item master KSIN01: on a pseudo-terminal as operators meet it (Add with
// the cost, percent and price rule under both price bases, Change with its
// audit pair, View, two stations at once), and the item look-up's locks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "inventory/model/items.h"
#include "inventory/model/lookup_item.h"
#include "runtime/data/btree.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/screen/form.h"
#include "tests/support/child_run.h"
#include "tests/support/datafix.h"
#include "tests/support/invterm.h"
#include "tests/support/pty_term.h"
#include "tools/setup/lib/setup.h"

namespace {

const std::string files_dir = inv_files_dir();
const std::string bin_dir = KS_BIN_DIR;
const std::string UP = "\x1b[A";

struct Item {
    bool found = false;
    int32_t recno = 0;
    std::string description;
    double cost = 0, percent = 0, price = 0, average = 0;
};

struct AuditLine {
    int type;
    double quantity, value, price;
};

// An inventory company "01" made with the set-up command in the fixture's
// directory (KUSER of this process too): path 1 the data, path 2 the programs.
class ItemMaster : public ::testing::Test {
protected:
    DataFix fix;

    void SetUp() override {
        fix.module = "KSIN";
        std::snprintf(prog_ctx.module, sizeof prog_ctx.module, "KSIN");
        std::snprintf(prog_ctx.company, sizeof prog_ctx.company, "01");
    }
    void install(const std::string& capacities = "--capacity 50") { ASSERT_EQ(inv_install(fix, capacities), 0); }
    void setup(const std::string& args, int expect = 0) { ASSERT_EQ(inv_setup(args), expect) << args; }
    // A station on the product menu, then in the item master.
    bool start(PtyTerm& t, int station) {
        return inv_start(t, fix, station, 1, "Select- Quit,Add,Change,View,Turn Sure Off:");
    }
    static bool wait_gone(PtyTerm& t, int r, const std::string& text) { return inv_wait_gone(t, r, text); }

    // Waits quietly up to ms for the text on row r.
    static bool shows(PtyTerm& t, int r, const std::string& text, int ms) {
        for (int i = 0; i < ms / 10; ++i) {
            if (t.row(r).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return t.row(r).find(text) != std::string::npos;
    }

    int open(int fileno) {
        int slot = -1;
        EXPECT_EQ(fix.open(fileno, &slot), 0);
        return slot;
    }
    Item item(const std::string& number) {
        Item it;
        const int s = open(INV_FILE_ITEMS), x = open(INV_FILE_BY_NUMBER);
        it.recno = inv_item_recno(x, number);
        int32_t n = it.recno;
        // Without waiting: an item another station still holds reads as not found.
        if (it.recno > 0 && db_data_op(&n, s, 'g') == 0) {
            it.found = true;
            char d[IW_DESCRIPTION + 1] = {};
            fld_get_data(IE_DESCRIPTION, d, s);
            it.description = d;
            fld_get_data(IE_LAST_COST, &it.cost, s);
            fld_get_data(IE_PERCENT, &it.percent, s);
            fld_get_data(IE_PRICE, &it.price, s);
            fld_get_data(IE_AVERAGE_COST, &it.average, s);
        }
        DataFix::close_all();
        return it;
    }
    std::vector<AuditLine> audit() {
        std::vector<AuditLine> out;
        const int s = open(INV_FILE_AUDIT);
        for (int32_t n = 1; n <= 50 && db_is_free(n, s) == E_IN_USE; ++n) {
            int32_t r = n;
            uint8_t type = 0;
            AuditLine a{};
            db_data_op(&r, s, 'G');
            fld_get_data(IE_AUDIT_TYPE, &type, s);
            fld_get_data(IE_AUDIT_QUANTITY, &a.quantity, s);
            fld_get_data(IE_LAST_COST, &a.value, s);
            fld_get_data(IE_PRICE, &a.price, s);
            a.type = type;
            out.push_back(a);
        }
        DataFix::close_all();
        return out;
    }
    void put_option(int element, uint8_t v) { inv_put_option(fix, element, v); }
    void put_on_hand(int32_t recno, double qty) {
        const int s = open(INV_FILE_ITEMS);
        int32_t n = recno;
        ASSERT_EQ(db_data_op(&n, s, 'G'), 0);
        ASSERT_EQ(fld_put_data(IE_ON_HAND, &qty, s), 0);
        ASSERT_EQ(db_data_op(&n, s, 'P'), 0);
        DataFix::close_all();
    }
    int32_t in_use(int fileno) { return datafix_counters(fix.data_path(fileno)).in_use; }
};

// One Add: the number, a description (the rest of screen 5 skipped), the
// keys of screen 6, every further screen skipped, and Yes to the question.
struct AddCase {
    const char* number;
    const char* amounts;    // keys on screen 6
    const char* refusal;    // text of a refusal on row 23, or null
    const char* corrected;  // the keys after the refusal
    double cost, percent, price;
};

void add_item(PtyTerm& t, const AddCase& c) {
    t.send(std::string(c.number) + "\rAdded in a test\r;\r" + c.amounts);
    if (c.refusal) {
        EXPECT_TRUE(t.wait_row(23, c.refusal)) << c.number;
        t.send(c.corrected);
    }
    t.send(";\r;\r;\r;\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE")) << c.number;
}

TEST_F(ItemMaster, OperatorAddsChangesAndViewsItems) {
    install("--capacity 50 --capacity 12=4");
    PtyTerm t;
    ASSERT_TRUE(start(t, 1));
    EXPECT_NE(t.row(10).find("Mark-Up Percent"), std::string::npos) << t.screen();
    EXPECT_NE(t.row(6).find("(0-50)"), std::string::npos) << t.screen();

    const AddCase markup[] = {
        {"M1", "10\r0\r15\r", nullptr, nullptr, 10, 50, 15},
        {"M2", "8\r25\r0\r", nullptr, nullptr, 8, 25, 10},
        {"M3", "0\r50\r15\r", nullptr, nullptr, 10, 50, 15},
        {"M4", "8\r0\r0\r", nullptr, nullptr, 8, 0, 8},
        {"M5", "0\r-100\r50\r", nullptr, nullptr, 0, -100, 50},   // nothing to compute
        {"M6", "5\r60000\r0\r", "Over the limit", "100\r\r", 5, 100, 10},   // again at the percent
        {"M7", "600000000\r100\r0\r", "Over the limit", "\r", 600000000, 100, 600000000},   // price := cost
    };
    const AddCase gross[] = {
        {"G1", "10\r0\r15\r", nullptr, nullptr, 10, 33.3333, 15},
        {"G2", "10\r50\r0\r", nullptr, nullptr, 10, 50, 20},
        {"G3", "0\r20\r50\r", nullptr, nullptr, 40, 20, 50},
        {"G4", "0\r120\r50\r", nullptr, nullptr, -10, 120, 50},
        {"G5", "10\r100\r0\r", "Invalid answer", "\r50\r\r", 10, 50, 20},   // again at the cost
    };
    t.send("A\r");
    for (const AddCase& c : markup) {
        SCOPED_TRACE(c.number);
        add_item(t, c);
        if (std::string(c.number) == "M1") {
            EXPECT_NE(t.row(10).find("50.0000"), std::string::npos) << t.screen();
        }
        t.send("Y\r");
        ASSERT_TRUE(wait_gone(t, 22, "ARE YOU SURE"));
    }
    // The number of an item that exists is refused at once.
    t.send("M1\r");
    ASSERT_TRUE(t.wait_row(23, "in use already"));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,"));

    // The price basis is read when the program starts: the module menu, then
    // the item master again under gross profit.
    t.send("Q\r");
    ASSERT_TRUE(t.wait_text("01 Inventory Items"));
    put_option(IE_PRICE_BASIS, 1);
    t.send("1\r");
    ASSERT_TRUE(t.wait_row(10, "Gross Profit Percent"));
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,"));
    t.send("A\r");
    for (const AddCase& c : gross) {
        SCOPED_TRACE(c.number);
        add_item(t, c);
        if (std::string(c.number) == "G1") {
            EXPECT_NE(t.row(10).find("33.3333"), std::string::npos) << t.screen();
        }
        t.send("Y\r");
        ASSERT_TRUE(wait_gone(t, 22, "ARE YOU SURE"));
    }
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,"));
    for (const AddCase* list : {markup, gross}) {
        const size_t n = list == markup ? std::size(markup) : std::size(gross);
        for (size_t i = 0; i < n; ++i) {
            const AddCase& c = list[i];
            SCOPED_TRACE(c.number);
            const Item it = item(c.number);
            ASSERT_TRUE(it.found);
            EXPECT_EQ(it.description, "Added in a test      ");
            EXPECT_NEAR(it.cost, c.cost, 1e-9);
            EXPECT_NEAR(it.percent, c.percent, 1e-9);
            EXPECT_NEAR(it.price, c.price, 1e-9);
            EXPECT_NEAR(it.average, c.cost, 1e-9);   // a new item's average cost is its cost
        }
    }
    EXPECT_EQ(in_use(INV_FILE_HISTORY), 12);   // one history record per item

    // Change: a new price of an item with 5 on hand writes the audit pair; a
    // change of the description alone writes none; with 2 free audit records
    // left a price change is refused and nothing written.
    const Item m1 = item("M1");
    put_on_hand(m1.recno, 5);
    t.send("C\r");
    t.send("M1\r;\r\r\r20\r;\r;\r;\r;\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(wait_gone(t, 22, "ARE YOU SURE"));
    t.send("M2\rNew description\r;\r;\r;\r;\r;\r;\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(wait_gone(t, 22, "ARE YOU SURE"));
    t.send("M2\r;\r\r\r12\r;\r;\r;\r;\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(t.wait_text("Not enough room in KSIN0112.DAT"));   // the audit file, named
    t.send("\r");
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,"));
    {
        // Refused, the item is not left locked.
        const int32_t m2 = item("M2").recno;
        const int s = open(INV_FILE_ITEMS);
        EXPECT_EQ(lock_acquire(m2, s), 0);
        DataFix::close_all();
    }
    const std::vector<AuditLine> a = audit();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].type, INV_AUDIT_CHANGED);
    EXPECT_EQ(a[0].quantity, -5);
    EXPECT_EQ(a[0].value, -50);
    EXPECT_EQ(a[0].price, 15);
    EXPECT_EQ(a[1].quantity, 5);
    EXPECT_EQ(a[1].value, 50);
    EXPECT_EQ(a[1].price, 20);
    EXPECT_EQ(item("M1").price, 20);
    EXPECT_EQ(item("M2").description, "New description      ");
    EXPECT_EQ(item("M2").price, 10);

    // View: the item as changed; then Quit to the module menu.
    t.send("V\rM1\r");
    ASSERT_TRUE(t.wait_row(5, "Added in a test"));
    EXPECT_NE(t.row(11).find("20.00"), std::string::npos) << t.screen();
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,"));
    t.send("Q\r");
    ASSERT_TRUE(t.wait_text("01 Inventory Items"));
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,Help,Date,New,#:"));

    for (int f : {INV_FILE_ITEMS, INV_FILE_HISTORY, INV_FILE_AUDIT})
        setup("check " + fix.dir + " KSIN 01 " + std::to_string(f));
    t.send("0\r");
    ASSERT_TRUE(t.wait_text("Choose a module"));
    t.send("0\r");
    EXPECT_EQ(t.wait_exit(), 0);
}

// In Add the average cost follows the cost each time it is entered; backing
// out of the descriptive screen blanks every value screen of the form.
TEST_F(ItemMaster, AddAverageCostFollowsTheCostAndBackingOutBlanksTheForm) {
    install();
    PtyTerm t;
    ASSERT_TRUE(start(t, 1));
    t.send("A\rAV-1\rTwice costed\r;\r5\r0\r0\r;\r;\r");
    ASSERT_TRUE(t.wait_row(12, "5.00"));              // the average cost screen
    ASSERT_TRUE(t.wait_row(16, "0.00"));              // the totals
    // Back to the cost (screens 9 and 7 on the way) and a cost of 7.
    for (int i = 0, r = 0, c = 0; i < 20 && (t.cursor(&r, &c), !(r == 9 && c < 40)); ++i) {
        t.send(UP);
        t.settle(100);
    }
    t.send("7\r0\r0\r;\r;\r");
    ASSERT_TRUE(t.wait_row(12, "7.00"));
    t.send(";\r;\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(wait_gone(t, 22, "ARE YOU SURE"));
    const Item it = item("AV-1");
    ASSERT_TRUE(it.found);
    EXPECT_EQ(it.cost, 7);
    EXPECT_EQ(it.average, 7);

    // The next item: every screen filled once, then back out screen by
    // screen to the number.
    t.send("AV-2\rBacked out\r;\r3\r0\r0\r;\r;\r");
    ASSERT_TRUE(t.wait_row(12, "3.00"));
    for (int i = 0; i < 40 && t.row(5).find("Backed out") != std::string::npos; ++i) {
        t.send(UP);
        t.settle(100);
    }
    ASSERT_TRUE(wait_gone(t, 5, "Backed out"));
    for (int r = 5; r <= 18; ++r) {
        SCOPED_TRACE(r);
        std::string row = t.row(r);
        const size_t range = row.find("(0-50)");   // the labels of the code ranges
        if (range != std::string::npos) row.erase(range, 6);
        EXPECT_EQ(row.find_first_of("0123456789"), std::string::npos) << t.screen();
    }
    EXPECT_FALSE(item("AV-2").found);
}

TEST_F(ItemMaster, TwoStationsChangingOrAddingTheSameItem) {
    install();
    setup("demo-items " + fix.dir + " KSIN 01");
    const int32_t before = in_use(INV_FILE_ITEMS);
    PtyTerm a, b;
    ASSERT_TRUE(start(a, 1));
    ASSERT_TRUE(start(b, 2));

    // While one station has the item in Change, the other's Change gets
    // message 6; backing out of the first screen releases it.
    a.send("C\rBOLT\r");
    ASSERT_TRUE(a.wait_row(5, "Hex bolt M8 x 40"));
    b.send("C\rBOLT\r");
    ASSERT_TRUE(b.wait_row(23, "in use by another station"));
    a.send(UP);
    ASSERT_TRUE(a.wait_row(2, "BOLT-M8X40___"));   // back at the look-up
    a.send(UP);
    ASSERT_TRUE(a.wait_row(22, "Select- Quit,"));
    b.send("\r");                                   // Enter tries the refused item again
    ASSERT_TRUE(b.wait_row(5, "Hex bolt M8 x 40"));
    b.send(UP + UP);
    ASSERT_TRUE(b.wait_row(22, "Select- Quit,"));

    // Both add the same number: the second to confirm is refused.
    for (PtyTerm* t : {&a, &b}) {
        t->send("A\rDUP-1\rTwice\r;\r1\r0\r2\r;\r;\r;\r;\r");
        ASSERT_TRUE(t->wait_row(22, "ARE YOU SURE"));
    }
    a.send("Y\r");
    ASSERT_TRUE(wait_gone(a, 22, "ARE YOU SURE"));
    b.send("Y\r");
    ASSERT_TRUE(b.wait_row(23, "in use already"));
    EXPECT_EQ(in_use(INV_FILE_ITEMS), before + 1);
    EXPECT_EQ(in_use(INV_FILE_HISTORY), before + 1);
    EXPECT_EQ(item("DUP-1").description, "Twice                ");
    b.send(UP + UP);
    ASSERT_TRUE(b.wait_row(22, "Select- Quit,"));
    a.send(UP);
    ASSERT_TRUE(a.wait_row(22, "Select- Quit,"));
    for (int f : {INV_FILE_ITEMS, INV_FILE_HISTORY}) setup("check " + fix.dir + " KSIN 01 " + std::to_string(f));
}

// A read that fails after the look-up took the item's lock gives the lock up
// again: the item is not left locked while the operator goes on.
TEST_F(ItemMaster, LookUpReleasesTheLockWhenTheReadFails) {
    install("--capacity 10");
    setup("demo-items " + fix.dir + " KSIN 01");
    std::filesystem::copy_file(files_dir + "/KSINSCFM.DAT", fix.dir + "KSINSCFM.DAT");
    child_install(fix.dir, {{"KSIN", "01"}}, files_dir);
    setup("company " + fix.dir + " KSIN 01 --name 'Northwind Supply' --programs 2");
    {
        // A key of index 03 naming a record beyond the file's capacity.
        const int s = open(INV_FILE_ITEMS);
        const int x = db_find_slot("KSIN", "01", INV_FILE_BY_NUMBER);
        uint8_t key[INV_KEY_BY_NUMBER];
        std::memset(key, ' ', IW_ITEM_NUMBER);
        std::memcpy(key, "BAD", 3);
        be_put32(key + IW_ITEM_NUMBER, 40);
        ASSERT_GE(s, 0);
        ASSERT_EQ(key_insert(key, x), 0);
        DataFix::close_all();
    }
    ChildResult r = child_run(
        [] {
            child_station_up();
            std::snprintf(prog_ctx.module, sizeof prog_ctx.module, "KSIN");
            std::snprintf(prog_ctx.company, sizeof prog_ctx.company, "01");
            prog_ctx.program = 1;
            if (form_load() != 0) return -1;
            int items = -1, by_number = -1, by_group = -1;
            FileRequest req[] = {{-INV_FILE_ITEMS, 0, 0, &items},
                                 {-INV_FILE_BY_NUMBER, 0, 0, &by_number},
                                 {-INV_FILE_BY_GROUP, 0, 0, &by_group},
                                 {0, 0, 0, nullptr}};
            if (db_open_files("KSIN", "01", req) != 0) return -2;
            ItemLookup lk;
            inv_lookup_init(&lk, items, by_number, by_group);
            const int rc = inv_lookup_item(&lk, 1);
            const int64_t len = db_slots[items].reclen;
            const int bad_held = lock_held_here(items, 40 * len, len);
            const int good_held = lock_held_here(items, lk.recno * len, len);
            char number[IW_ITEM_NUMBER + 1] = {};
            fld_get_data(IE_ITEM_NUMBER, number, items);
            return rc * 1000 + bad_held * 100 + good_held * 10 + (std::strncmp(number, "NUT-M8 ", 7) == 0);
        },
        // The refused key stays in the field, the cursor behind it: erased, then the next.
        {{"", "BAD\r"}, {"Invalid record number", "\x7f\x7f\x7fNUT\r"}});
    ASSERT_TRUE(r.returned) << r.output;
    EXPECT_EQ(r.value, 11);   // found, the bad record's lock given up, the item found locked
    EXPECT_EQ(r.steps_done, 2);
}

// Keys as a new operator types them: a look-up choice with another number
// typed over it, Enter after a refusal, keys the station does not know, Esc.
TEST_F(ItemMaster, LookUpChoicesRefusalsAndKeysAsTyped) {
    install();
    setup("demo-items " + fix.dir + " KSIN 01");
    const std::string F6 = "\x1b[17~", HOME = "\x1b[1~", END = "\x1b[4~", PGUP = "\x1b[5~", ESC = "\x1b";
    PtyTerm a, b;
    ASSERT_TRUE(start(a, 1));
    ASSERT_TRUE(start(b, 2));

    // F6 takes the first item into the field; NUT typed over it opens NUT-M8,
    // and only NUT-M8 is locked.
    a.send("C\r");
    ASSERT_TRUE(a.wait_row(21, "F6=Look-Up"));
    a.send(F6);
    ASSERT_TRUE(a.wait_text("<RTN>=Select"));
    a.send("\r");
    ASSERT_TRUE(a.wait_row(2, "BOLT-M8X40"));
    a.send("NUT\r");
    ASSERT_TRUE(a.wait_row(5, "Hex nut M8"));
    EXPECT_FALSE(item("NUT-M8").found);        // held by station 1
    EXPECT_TRUE(item("BOLT-M8X40").found);     // the item picked first is free

    // Station 2 is refused NUT-M8 (message 6); the field keeps NUT with the
    // cursor behind it, so Enter after station 1 let go tries NUT-M8 again.
    b.send("C\rNUT\r");
    ASSERT_TRUE(b.wait_row(23, "in use by another station"));
    ASSERT_TRUE(b.wait_row(2, "NUT"));
    b.settle();
    int row = 0, col = 0;
    b.cursor(&row, &col);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(col, 24);
    a.send(ESC);                                  // Esc on screen 5: back to the look-up, released
    ASSERT_TRUE(wait_gone(a, 5, "Hex nut M8"));
    ASSERT_TRUE(a.wait_row(21, "F6=Look-Up"));
    b.send("\r");
    ASSERT_TRUE(b.wait_row(5, "Hex nut M8"));

    // Keys the station does not know are dropped: the description stays.
    b.send(HOME + END + PGUP + "\r;\r");
    for (int i = 0; i < 12 && !shows(b, 22, "ARE YOU SURE", 400); ++i) b.send(";\r");   // the further screens
    ASSERT_TRUE(b.wait_row(22, "ARE YOU SURE"));
    b.send("Y\r");
    ASSERT_TRUE(wait_gone(b, 22, "ARE YOU SURE"));
    EXPECT_EQ(item("NUT-M8").description, "Hex nut M8           ");
    EXPECT_EQ(b.raw().find("[1~"), std::string::npos);

    // Esc goes back step by step: from the key to the menu; in Add from the
    // descriptive screen to the new number, then to the menu.
    b.send(ESC);
    ASSERT_TRUE(b.wait_row(22, "Select- Quit,Add,Change,View,Turn Sure Off:"));
    b.send("A\rNEW-1\r");
    ASSERT_TRUE(b.wait_row(21, "Chg"));
    b.send("Half typed" + ESC);
    ASSERT_TRUE(wait_gone(b, 5, "Half typed"));
    b.send(ESC);
    ASSERT_TRUE(b.wait_row(22, "Select- Quit,Add,Change,View,Turn Sure Off:"));
    EXPECT_FALSE(item("NEW-1").found);
    a.send(ESC);
    ASSERT_TRUE(a.wait_row(22, "Select- Quit,Add,Change,View,Turn Sure Off:"));
    for (PtyTerm* t : {&a, &b}) {
        t->send("Q\r");
        ASSERT_TRUE(t->wait_text("01 Inventory Items"));
    }
}

// After the terminal was made smaller and then restored, the whole screen is
// drawn again from what the program had shown, on terminal and video stations.
TEST_F(ItemMaster, AResizeAndRestoreRedrawsTheWholeScreen) {
    install();
    setup("demo-items " + fix.dir + " KSIN 01");
    for (int video : {0, 2}) {
        SCOPED_TRACE(video);
        setup("station " + fix.dir + " 1 --terminal xterm --video " + std::to_string(video));
        PtyTerm t;
        ASSERT_TRUE(start(t, 1));
        t.send("V\rBOLT\r");
        ASSERT_TRUE(t.wait_row(5, "Hex bolt M8 x 40"));
        t.settle();
        std::vector<std::string> before;
        for (int r = 0; r < 24; ++r) before.push_back(t.row(r));
        t.resize(20, 70);
        t.settle();
        t.resize(24, 80);
        ASSERT_TRUE(t.wait_row(21, "F1=Help"));
        t.settle();
        for (int r = 0; r < 24; ++r) EXPECT_EQ(t.row(r), before[static_cast<size_t>(r)]) << "row " << r;
        // The program goes on as before.
        t.send(UP);
        ASSERT_TRUE(t.wait_row(22, "Select- Quit,Add,Change,View,Turn Sure Off:"));
    }
}

// A terminal smaller than 80 x 24 is refused at the start with one line.
TEST_F(ItemMaster, ATerminalTooSmallIsRefused) {
    install();
    PtyTerm t(20, 70);
    ASSERT_TRUE(t.start(bin_dir + "/KSTRM.EXE", {},
                        {{"KUSER", fix.dir}, {"KFILES", files_dir + "/"}, {"KPROGS", bin_dir + "/"}, {"TERMNO", "1"}},
                        fix.dir));
    EXPECT_EQ(t.wait_exit(), 1);
    EXPECT_NE(t.screen().find("The terminal has 70 columns and 20 rows; the system needs at least 80"), std::string::npos)
        << t.screen();
}

// Files a program cannot do without: its screens (a damaged or cut screen
// format) and its data files. Each gives a message the operator reads, then
// the module menu; nothing hangs.
TEST_F(ItemMaster, MissingScreensOrFilesEndInTheModuleMenu) {
    install();
    const std::string formats = fix.dir + "files/";
    std::filesystem::create_directories(formats);
    // Only the compiled definitions: programs of other tests running at the same
    // time create and remove their writability probes in that directory.
    for (const auto& e : std::filesystem::directory_iterator(files_dir))
        if (e.path().extension() == ".DAT")
            std::filesystem::copy_file(e.path(), formats + e.path().filename().string());
    const std::string scfm = formats + "KSINSCFM.DAT";
    std::string good;
    {
        std::ifstream in(scfm, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(good.size(), 72u);
    const uint32_t highest = be_get32(reinterpret_cast<const uint8_t*>(good.data()) + 12);
    size_t header = 0;   // the record of program 1's header
    for (uint32_t n = 1; n <= highest && !header; ++n) {
        const auto* r = reinterpret_cast<const uint8_t*>(good.data()) + n * 36;
        if (r[0] == 1 && r[1] == 0 && r[2] == 0 && r[3] == 0) header = n * 36;
    }
    ASSERT_NE(header, 0u);
    auto with_count = [&](uint16_t n) {
        std::string s = good;
        be_put16(reinterpret_cast<uint8_t*>(s.data()) + header + 8, n);
        return s;
    };
    std::string huge = good;
    be_put32(reinterpret_cast<uint8_t*>(huge.data()) + 12, 0x7FFFFFFF);
    struct Case {
        const char* what;
        std::string file;
        const char* shown;
    } cases[] = {
        {"item count 0", with_count(0), "no header record"},
        {"item count 1", with_count(1), "no header record"},
        {"item count 0xFFFF", with_count(0xFFFF), "no header record"},
        {"highest record 0x7FFFFFFF", huge, "is damaged"},
        {"the file cut in half", good.substr(0, good.size() / 2), "is damaged"},
        {"the item file missing", good, "Not found: the file"},
    };
    // Answers the messages on the way until the module menu asks for a program.
    auto to_menu = [](PtyTerm& t) {
        const std::string prompt = "Select- Quit,Help,Date,New,#:";
        for (int i = 0; i < 8; ++i) {
            t.settle();
            const std::string raw = t.raw();
            size_t wait = raw.rfind("Touch any key to continue:");
            if (wait == std::string::npos) wait = raw.rfind("Please Enter RTN To Continue:");
            const size_t menu = raw.rfind(prompt);
            if (menu != std::string::npos && (wait == std::string::npos || menu > wait)) return true;
            if (wait != std::string::npos) {
                t.clear_raw();
                t.send("\r");
            }
        }
        return false;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(scfm, std::ios::binary | std::ios::trunc) << c.file;
        const std::string items = fix.data_path(INV_FILE_ITEMS), moved = items + ".away";
        const bool no_items = std::string(c.what) == "the item file missing";
        if (no_items) std::filesystem::rename(items, moved);
        PtyTerm t;
        ASSERT_TRUE(t.start(bin_dir + "/KSTRM.EXE", {},
                            {{"KUSER", fix.dir}, {"KFILES", formats}, {"KPROGS", bin_dir + "/"}, {"TERMNO", "1"}},
                            fix.dir));
        ASSERT_TRUE(t.wait_text("Choose a module"));
        t.clear_raw();
        t.send("1\r");
        ASSERT_TRUE(to_menu(t));   // the module menu of a damaged format has a message of its own
        t.clear_raw();
        t.send("1\r");
        ASSERT_TRUE(t.wait_text(c.shown));
        // Read before the module menu's screen replaces it.
        t.settle();
        const std::string raw = t.raw();
        EXPECT_TRUE(raw.find("Touch any key to continue:") != std::string::npos ||
                    raw.find("Please Enter RTN To Continue:") != std::string::npos) << t.screen();
        EXPECT_EQ(raw.find("Select- Quit,Help,Date,New,#:"), std::string::npos);
        ASSERT_TRUE(to_menu(t));
        t.send("0\r");
        ASSERT_TRUE(t.wait_text("Choose a module"));
        t.send("0\r");
        EXPECT_EQ(t.wait_exit(), 0);
        if (no_items) std::filesystem::rename(moved, items);
    }
    // Every program starts through the same routine: one drawing its first
    // screen at once, one loading its screens before its files, a posting.
    std::ofstream(scfm, std::ios::binary | std::ios::trunc) << good.substr(0, good.size() / 2);
    PtyTerm t;
    ASSERT_TRUE(t.start(bin_dir + "/KSTRM.EXE", {},
                        {{"KUSER", fix.dir}, {"KFILES", formats}, {"KPROGS", bin_dir + "/"}, {"TERMNO", "1"}},
                        fix.dir));
    ASSERT_TRUE(t.wait_text("Choose a module"));
    t.send("1\r");
    ASSERT_TRUE(to_menu(t));
    for (const char* program : {"8", "23", "25"}) {
        SCOPED_TRACE(program);
        t.clear_raw();
        t.send(std::string(program) + "\r");
        ASSERT_TRUE(t.wait_text("is damaged"));
        ASSERT_TRUE(to_menu(t));
    }
    t.send("0\r");
    ASSERT_TRUE(t.wait_text("Choose a module"));
    t.send("0\r");
    EXPECT_EQ(t.wait_exit(), 0);
}

}  // namespace
