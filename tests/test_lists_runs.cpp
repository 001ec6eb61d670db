// The inventory lists and the items report as operators run them from the
// product menu: the items report to the screen and to a file, Items Received
// through the sort (after a receipt posted on the demo data, and on the list
// company by item), Esc at its destination, Clear of allocations refused and
// done, and two stations at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/numtext.h"
#include "tests/support/datafix.h"
#include "tests/support/invterm.h"
#include "tests/support/ksin_company.h"
#include "tests/support/listfix.h"
#include "tests/support/pty_term.h"

namespace {

const std::string UP = "\x1b[A";
const std::string ESC = "\x1b";
const std::string MENU14 = "Select- Quit,Print,Items Received:";
const std::string MENU17 = "Select- Quit,Print,Clear:";

std::string enters(int n) { return std::string(static_cast<size_t>(n), '\r'); }


std::string file_text(const std::string& path) {
    return datafix_file_bytes(path, 0, 1 << 20);
}

// Sends keys a field at a time.
void type(PtyTerm& t, const std::string& keys) {
    for (char c : keys) {
        t.send(std::string(1, c));
        if (c == '\r') t.settle(30, 2000);
    }
}

// Items Received up to the sort: layout 1, the ranges, the dates, the
// warehouse, summary and total questions.
void items_received(PtyTerm& t, const std::string& dates) {
    t.send("I\r");
    ASSERT_TRUE(t.wait_text("(R: more layouts)"));
    t.settle(100);
    type(t, "1\r" + enters(4) + dates + "N\rN\rN\rN\r");
}

// At the destination after the sort: destination F to path, back at the menu.
bool to_file(PtyTerm& t, const std::string& path) {
    if (!t.wait_text("Select- Screen,Printer", 15000)) return false;
    t.send("F\r");
    if (!t.wait_text("File Name")) return false;
    t.send(path + "\r");
    return t.wait_row(22, MENU14, 15000);
}

// The lines of an item's allocation chain walked both ways agree, and the
// item's 142 is their sum.
void expect_allocations_whole(KsinCompany& c, int32_t item) {
    const int items = c.open(INV_FILE_ITEMS);
    int allocations = -1;
    ASSERT_EQ(c.fix.open(INV_FILE_ALLOCATIONS, &allocations), 0);
    int32_t n = item, first = 0, last = 0;
    double allocated = 0;
    ASSERT_EQ(db_data_op(&n, items, 'G'), 0);
    fld_get_data(IE_FIRST_ALLOCATION, &first, items);
    fld_get_data(IE_LAST_ALLOCATION, &last, items);
    fld_get_data(IE_ALLOCATED, &allocated, items);
    std::vector<int32_t> forward, backward;
    double sum = 0;
    for (int32_t r = first; r != 0 && forward.size() < 100;) {
        forward.push_back(r);
        int32_t m = r;
        ASSERT_EQ(db_data_op(&m, allocations, 'G'), 0);
        double q = 0;
        fld_get_data(IE_ALLOCATED, &q, allocations);
        sum += q;
        fld_get_data(IE_NEXT, &r, allocations);
    }
    for (int32_t r = last; r != 0 && backward.size() < 100;) {
        backward.insert(backward.begin(), r);
        int32_t m = r;
        ASSERT_EQ(db_data_op(&m, allocations, 'G'), 0);
        fld_get_data(IE_PREVIOUS, &r, allocations);
    }
    EXPECT_EQ(forward, backward);
    EXPECT_DOUBLE_EQ(allocated, sum);
    DataFix::close_all();
}

class ListRuns : public ::testing::Test {
protected:
    KsinCompany c;
    void SetUp() override { ASSERT_TRUE(listfix_install(c.fix)); }
};

// The items report to the screen pauses after 20 lines; the same report to
// a file holds it whole.
TEST_F(ListRuns, ItemsReportToTheScreenAndToAFile) {
    PtyTerm t;
    ASSERT_TRUE(c.start(t, 1, 14, MENU14));
    t.send("P\r");
    ASSERT_TRUE(t.wait_text("(R: more layouts)"));
    t.settle(100);
    type(t, "1\r1\r" + enters(4) + "Y\r\r\rY\rN\rY\r");
    ASSERT_TRUE(t.wait_text("Select- Screen,Printer"));
    t.send("S\r");
    ASSERT_TRUE(t.wait_text("Please Enter RTN To Continue:"));
    EXPECT_NE(t.screen().find("INVENTORY ITEMS"), std::string::npos) << t.screen();
    EXPECT_EQ(t.screen().find("Totals for Report"), std::string::npos) << t.screen();
    t.send("\r");
    ASSERT_TRUE(t.wait_text("Totals for Report"));
    ASSERT_TRUE(t.wait_text("Please Enter RTN To Continue:"));
    t.send("\r");
    ASSERT_TRUE(t.wait_row(22, MENU14));
    std::string text;
    ASSERT_TRUE(listfix_print(t, c.fix, 1, "1\r" + enters(4) + "Y\r\r\rY\rN\rY\r", "items.out", &text));
    EXPECT_NE(text.find("Totals for Report"), std::string::npos) << text;
    EXPECT_EQ(listfix_count(text, "Page    1"), 1u);
}

// Items Received by item: the receipts of the audit trail whatever their
// date, the drill's two serials merged into one line; a record cleared in
// the middle and a receipt whose item record holds another number passed.
TEST_F(ListRuns, ItemsReceivedByItem) {
    PtyTerm t;
    ASSERT_TRUE(c.start(t, 1, 14, MENU14));
    items_received(t, enters(2));
    ASSERT_TRUE(to_file(t, c.fix.dir + "received.out"));
    const std::string text = file_text(c.fix.dir + "received.out");
    listfix_expect_golden(text, "ksin14_received");
    EXPECT_EQ(text.find("GONE-1"), std::string::npos);
}

// Items Received after a receipt of the day posted on the demo data, and
// one of 2001: only the day's receipt is printed. Then Esc at the
// destination ends the run; the next start shows the menu.
TEST(ListRunsDemo, ItemsReceivedAfterAReceiptAndEscAtTheDestination) {
    KsinCompany c;
    ASSERT_TRUE(c.install("--capacity 100 --capacity 6=300 --capacity 11=20 --capacity 12=200 --capacity 13=20"));
    ASSERT_TRUE(c.setup("demo-items " + c.fix.dir + " KSIN 01"));
    ASSERT_TRUE(c.setup("station " + c.fix.dir + " 1 --date 2026-06-15"));
    {
        // A receipt of the nuts in 2001, before the range.
        const int audit = c.open(INV_FILE_AUDIT);
        fld_clear_group(INV_DATA, audit);
        const uint8_t type = INV_AUDIT_RECEIVED;
        const int32_t day = LISTFIX_2001, nut = 0;
        const double q = 4;
        fld_put_data(IE_AUDIT_TYPE, &type, audit);
        fld_put_data(IE_AUDIT_DATE, &day, audit);
        fld_put_data(IE_ITEM_NUMBER, "NUT-M8", audit);
        fld_put_data(IE_AUDIT_ITEM, &nut, audit);
        fld_put_data(IE_AUDIT_QUANTITY, &q, audit);
        int32_t rec = 0;
        ASSERT_EQ(db_data_op(&rec, audit, 'A'), 0);
        DataFix::close_all();
        const int32_t nut_rec = c.item("NUT-M8");
        c.put_long(INV_FILE_AUDIT, rec, IE_AUDIT_ITEM, nut_rec);
    }
    PtyTerm t;
    ASSERT_TRUE(c.start(t, 1, 25, "Select- Quit,Produced,Received,Turn Sure Off:"));
    t.send("R\r");
    // Each step waits for the field it types into.
    const std::vector<std::tuple<int, std::string, std::string>> receipt = {
        {2, "Item Number", "BOLT\r"}, {18, "FAST01", "\r"},       {8, "Quantity", "24\r"},
        {8, "Unit Cost", "2\r"},      {22, "ARE YOU SURE", "Y\r"}, {9, "Serial Number", "\r"},
        {10, "Warehouse", "1\r"},     {22, "ARE YOU SURE", "Y\r"},
    };
    for (const auto& [row, label, keys] : receipt) {
        ASSERT_TRUE(t.wait_row(row, label)) << label;
        t.settle(100);
        t.send(keys);
    }
    ASSERT_TRUE(t.wait_text("Free Audit Records"));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,Produced,Received"));
    t.send("Q\r");
    ASSERT_TRUE(t.wait_text("01 Inventory Items"));
    t.send("14\r");
    ASSERT_TRUE(t.wait_row(22, MENU14));

    // The day only: the sort runs, the program starts again and prints the bolts.
    items_received(t, "06.15.26\r06.15.26\r");
    ASSERT_TRUE(to_file(t, c.fix.dir + "day.out"));
    const std::string text = file_text(c.fix.dir + "day.out");
    EXPECT_NE(text.find("BOLT-M8X40"), std::string::npos) << text;
    EXPECT_NE(text.find("Qty Received"), std::string::npos) << text;
    EXPECT_EQ(text.find("NUT-M8"), std::string::npos) << text;

    // Esc at the destination: nothing prints, the work file is gone.
    items_received(t, enters(2));
    ASSERT_TRUE(t.wait_text("Select- Screen,Printer", 15000));
    t.send(ESC);
    ASSERT_TRUE(t.wait_row(22, MENU14));
    t.send("Q\r");
    ASSERT_TRUE(t.wait_text("01 Inventory Items"));
    t.send("14\r");
    ASSERT_TRUE(t.wait_row(22, MENU14));
}

// Clear with a wrong code is refused (22) and clears nothing; with the code
// the selected lines go, 142 follows, and the chains and files stay whole.
// A line above the item's 142 leaves it at 0.
TEST_F(ListRuns, ClearAllocations) {
    ASSERT_TRUE(c.setup("company " + c.fix.dir +
                        " KSIN 01 --name 'Northwind Supply' --title 'Kestrom Vardo' --programs 2 --code 100=4711"));
    const int32_t br = c.item("BR-200"), cl = c.item("CL-300");
    c.put_double(INV_FILE_ITEMS, cl, IE_ALLOCATED, 2);   // below its lines' 5
    const int32_t lines_before = c.in_use(INV_FILE_ALLOCATIONS);
    PtyTerm t;
    ASSERT_TRUE(c.start(t, 1, 17, MENU17));
    t.send("C\r");
    ASSERT_TRUE(t.wait_text("Authorization For Clear"));
    t.send("1234\r");
    ASSERT_TRUE(t.wait_text("Access refused"));
    t.send("\r");
    ASSERT_TRUE(t.wait_row(22, MENU17));
    EXPECT_EQ(c.in_use(INV_FILE_ALLOCATIONS), lines_before);

    // The code; kinds B only (CL's component line "b", AX's "B"), dates to 12/31/99.
    t.send("C\r");
    ASSERT_TRUE(t.wait_text("Authorization For Clear"));
    t.send("4711\r");
    ASSERT_TRUE(t.wait_text("Kinds of line"));
    t.settle(100);
    type(t, "1\r" + enters(10) + "N\rN\rY\rN\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(22, MENU17));
    EXPECT_EQ(c.in_use(INV_FILE_ALLOCATIONS), lines_before - 1);   // CL's b of 1999; AX's B is of 2026
    EXPECT_DOUBLE_EQ(c.get_double(INV_FILE_ITEMS, cl, IE_ALLOCATED), 0);
    EXPECT_DOUBLE_EQ(c.get_double(INV_FILE_ITEMS, br, IE_ALLOCATED), 3);
    // CL's 142 was off; after putting it right the chain and its sum agree.
    c.put_double(INV_FILE_ITEMS, cl, IE_ALLOCATED, 1);
    expect_allocations_whole(c, cl);
    expect_allocations_whole(c, br);
    EXPECT_TRUE(c.check(INV_FILE_ITEMS));
    EXPECT_TRUE(c.check(INV_FILE_ALLOCATIONS));
}

// The labels per item: a whole number above 0, or a text beginning with Q;
// anything else is refused (62) and asked again.
TEST_F(ListRuns, LabelsPerItemRefusedUnlessANumberOrQ) {
    PtyTerm t;
    ASSERT_TRUE(c.start(t, 1, 14, MENU14));
    t.send("P\r");
    ASSERT_TRUE(t.wait_text("(R: more layouts)"));
    t.settle(100);
    type(t, "3\r1\rBR-200\rBR-200\r\r\r");
    for (const char* wrong : {"0", "ABC", "2X"}) {
        ASSERT_TRUE(t.wait_text("Labels per item"));
        type(t, std::string(wrong) + "\r\r");   // the labels and the price level
        ASSERT_TRUE(t.wait_row(23, "Invalid answer")) << wrong;
        t.settle(100);
    }
    type(t, "2\r\rN\rN\r");
    ASSERT_TRUE(t.wait_text("Select- Screen,Printer"));
    t.send("F\r");
    ASSERT_TRUE(t.wait_text("File Name"));
    t.send(c.fix.dir + "labels.out\r");
    ASSERT_TRUE(t.wait_row(22, MENU14));
    EXPECT_EQ(listfix_count(file_text(c.fix.dir + "labels.out"), "BR-200"), 2u);
}

// At its start the program deletes a work file that is not its own, or
// whose header counts more records than it holds, and shows its menu.
TEST_F(ListRuns, AWorkFileNotItsOwnIsDeletedAtTheStart) {
    struct Case {
        uint8_t program;
        int32_t count;
    };
    for (const Case& k : {Case{13, 0}, Case{14, 50}}) {
        SCOPED_TRACE(std::to_string(k.program) + " / " + std::to_string(k.count));
        char name[300];
        std::snprintf(prog_ctx.module, sizeof prog_ctx.module, "KSIN");
        ASSERT_EQ(db_work_name(name, sizeof name), 0);
        uint8_t header[64] = {};
        std::memcpy(header, &k.count, 4);
        header[54] = k.program;
        {
            FILE* f = std::fopen(name, "wb");
            ASSERT_NE(f, nullptr) << name;
            std::fwrite(header, 1, sizeof header, f);
            std::fclose(f);
        }
        PtyTerm t;
        ASSERT_TRUE(c.start(t, 1, 14, MENU14));
        FILE* left = std::fopen(name, "rb");
        EXPECT_EQ(left, nullptr) << name;
        if (left) std::fclose(left);
    }
}

// A list that reaches an item another station holds waits and finishes
// once it is released.
TEST_F(ListRuns, AListWaitsForAnItemHeldElsewhere) {
    const int32_t br = c.item("BR-200");
    const int items = c.open(INV_FILE_ITEMS);
    ASSERT_EQ(lock_acquire(br, items), 0);
    PtyTerm t;
    ASSERT_TRUE(c.start(t, 1, 17, MENU17));
    t.send("P\r");
    ASSERT_TRUE(t.wait_text("(R: more layouts)"));
    t.settle(100);
    type(t, "1\r1\r" + enters(14));
    ASSERT_TRUE(t.wait_text("Select- Screen,Printer"));
    t.send("F\r");
    ASSERT_TRUE(t.wait_text("File Name"));
    t.send(c.fix.dir + "held.out\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(t.row(22).find(MENU17), std::string::npos) << t.screen();
    lock_release(br, items);
    DataFix::close_all();
    ASSERT_TRUE(t.wait_row(22, MENU17, 10000));
    EXPECT_NE(file_text(c.fix.dir + "held.out").find("BR-200"), std::string::npos);
}

// Clear on an item held in the item master's Change waits; once Change has
// written it, Clear reads it again and clears: both changes are kept.
TEST_F(ListRuns, ClearWaitsForTheItemMastersChange) {
    const int32_t br = c.item("BR-200");
    PtyTerm a, b;
    ASSERT_TRUE(c.start(a, 1, 1, "Select- Quit,Add,Change"));
    a.send("C\r");
    ASSERT_TRUE(a.wait_row(2, "Item Number"));
    a.settle(100);
    a.send("BR-200\r");
    ASSERT_TRUE(a.wait_row(2, "Bracket"));
    a.settle(100);
    a.send("Bracket, long\r");   // the description

    ASSERT_TRUE(c.start(b, 2, 17, MENU17));
    b.send("C\r");
    ASSERT_TRUE(b.wait_text("Kinds of line"));
    b.settle(100);
    type(b, "1\rBR-200\rBR-200\r" + enters(12));
    ASSERT_TRUE(b.wait_row(22, "ARE YOU SURE"));
    b.send("Y\r");
    ASSERT_TRUE(b.wait_text("Clearing the allocation lines"));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(b.row(22).find(MENU17), std::string::npos) << b.screen();

    // The item master writes its change (";" takes the rest of the screens).
    for (int i = 0; i < 12 && a.row(22).find("ARE YOU SURE") == std::string::npos; ++i) {
        a.send(";\r");
        a.settle(150);
    }
    ASSERT_TRUE(a.wait_row(22, "ARE YOU SURE"));
    a.send("Y\r");
    ASSERT_TRUE(b.wait_row(22, MENU17, 10000));
    char description[IW_DESCRIPTION + 1] = {};
    {
        const int items = c.open(INV_FILE_ITEMS);
        int32_t n = br;
        ASSERT_EQ(db_data_op(&n, items, 'g'), 0);
        fld_get_data(IE_DESCRIPTION, description, items);
        DataFix::close_all();
    }
    EXPECT_EQ(std::string(description).substr(0, 13), "Bracket, long");
    // The line of 1999 is cleared (Clear's dates end at 12/31/99), that of 2001 stays.
    EXPECT_DOUBLE_EQ(c.get_double(INV_FILE_ITEMS, br, IE_ALLOCATED), 1);
    expect_allocations_whole(c, br);
}

// Items Received on two stations at once: each its own work file and report.
TEST_F(ListRuns, ItemsReceivedOnTwoStations) {
    PtyTerm a, b;
    ASSERT_TRUE(c.start(a, 1, 14, MENU14));
    ASSERT_TRUE(c.start(b, 2, 14, MENU14));
    items_received(a, enters(2));
    items_received(b, "06.15.26\r06.15.26\r");
    ASSERT_TRUE(to_file(a, c.fix.dir + "a.out"));
    ASSERT_TRUE(to_file(b, c.fix.dir + "b.out"));
    const std::string ta = file_text(c.fix.dir + "a.out"), tb = file_text(c.fix.dir + "b.out");
    EXPECT_NE(ta.find("BR-200"), std::string::npos) << ta;   // received in 2001
    EXPECT_EQ(tb.find("BR-200"), std::string::npos) << tb;
    EXPECT_NE(tb.find("DR-400"), std::string::npos) << tb;
}

}  // namespace
