// Purge Sold Serial Items (program 13 of the inventory) from the product menu:
// the mask and what stays, copies into the serial history (KSCI) numbered
// after the highest copy, copy numbers that cannot be used, a history file
// without room, a copy that fails part way, and an item another station
// holds. After each run the items' chains walk both ways, the files are
// whole and the history holds what was copied.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "inventory/model/items.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/frame/errors.h"
#include "tests/support/invcheck.h"
#include "tests/support/invstock.h"
#include "tests/support/invterm.h"
#include "tests/support/ksin_company.h"
#include "tests/support/pty_term.h"
#include "tests/support/serialfix.h"

namespace {

const std::string MENU = "Select- Quit,Purge:";
const std::string ESC = "\x1b";
constexpr int32_t SOLD = 46000;

using Numbers = std::vector<std::string>;

// A record of the serial history's file 01.
struct Copy {
    std::string number, serial, item, description, text_3, movement, location, group, text_4;
    int16_t category;
    double price;
    int32_t sold;
};

std::string trimmed(const char* s) {
    std::string t = s;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

class SerialPurge : public ::testing::Test {
protected:
    KsinCompany co;
    DataFix& fix = co.fix;
    InvFiles f{};
    int32_t item1 = 0, item2 = 0, item3 = 0;

    void SetUp() override {
        ASSERT_TRUE(co.install("--capacity 20"));
        ASSERT_TRUE(inv_open(&f));
        inv_set_options(f, InvOptions{INV_COST_AVERAGE, true});
        // With the mask AB: S-1, S-5 and S-6 are sold and empty; S-2's code
        // is AC, S-3 is not sold, S-4 holds 1.
        item1 = serialfix_item(f, "PG-100", "G1",
                               {{"S-1", "AB-1", "", 45000, 0, 0, SOLD, 10, 14.5, 0, {1, 2}},
                                {"S-2", "AC-1", "", 45000, 0, 0, SOLD, 10, 14, 0, {1}},
                                {"S-3", "AB-2", "", 45000, 0, 0, 0, 10, 14, 1, {1}},
                                {"S-4", "AB-3", "", 45000, 0, 0, SOLD, 10, 14, 1, {1}}});
        item2 = serialfix_item(f, "PG-200", "G1",
                               {{"S-5", "AB-4", "", 45000, 0, 0, SOLD + 1, 11, 15, 0, {2}},
                                {"S-6", "AB-5", "", 45000, 0, 0, SOLD + 2, 12, 16}});
        // Outside the item range.
        item3 = serialfix_item(f, "PG-300", "G1", {{"S-7", "AB-6", "", 45000, 0, 0, SOLD, 1, 2}});
        // What the history takes of S-1 and its item beyond the serial
        // fixture: texts 41 and 48, movement code, location, category.
        ASSERT_EQ(db_get_data(f.items, item1), 0);
        const uint8_t category = 7;
        fld_put_data(IE_MOVEMENT_CODE, "F", f.items);
        fld_put_data(IE_LOCATION, "  BAY3", f.items);
        fld_put_data(IE_CATEGORY, &category, f.items);
        ASSERT_EQ(db_put_data(f.items, item1), 0);
        const int32_t s1 = fld_value<int32_t>(f.items, IE_FIRST_SERIAL);
        ASSERT_EQ(db_get_data(f.serials, s1), 0);
        fld_put_data(IE_SERIAL_TEXT_3, "Drum of 100 m", f.serials);
        fld_put_data(IE_SERIAL_TEXT_4, "LOT9", f.serials);
        ASSERT_EQ(db_put_data(f.serials, s1), 0);
        close();
    }

    void close() { DataFix::close_all(); }

    // The serial history company 01 with its files, and copies numbered.
    void history(int capacity, const Numbers& existing) {
        ASSERT_TRUE(co.setup("company " + fix.dir + " KSCI 01 --name History"));
        ASSERT_TRUE(co.setup("files " + fix.dir + " KSCI 01 " + inv_files_dir() + "/KSCI00FR.DAT --capacity " +
                             std::to_string(capacity)));
        add_copies(existing);
    }
    void add_copies(const Numbers& numbers) {
        int copies = -1;
        FileRequest req[] = {{-1, 0, 0, &copies}, {0, 0, 0, nullptr}};
        ASSERT_EQ(db_open_files("KSCI", "01", req), 0);
        for (const std::string& n : numbers) {
            fld_clear_group(2, copies);
            fld_put_data(5, n.c_str(), copies);
            int32_t rec = 0;
            ASSERT_EQ(db_data_op(&rec, copies, 'A'), 0) << n;
        }
        close();
    }
    std::vector<Copy> copies() {
        std::vector<Copy> out;
        int slot = -1;
        FileRequest req[] = {{-1, 0, 0, &slot}, {0, 0, 0, nullptr}};
        if (db_open_files("KSCI", "01", req) != 0) return out;
        DataFileHeader h{};
        db_read_header(&h, slot);
        for (int32_t r = 1; r <= h.highest; ++r) {
            int32_t n = r;
            if (db_is_free(r, slot) != E_IN_USE || db_data_op(&n, slot, 'g') != 0) continue;
            char t[8][32] = {};
            const int text_elements[] = {5, 6, 7, 8, 9, 10, 11, 12};
            for (int i = 0; i < 8; ++i) fld_get_data(text_elements[i], t[i], slot);
            char t13[8] = {};
            fld_get_data(13, t13, slot);
            Copy c{trimmed(t[0]), trimmed(t[1]), trimmed(t[2]), trimmed(t[3]), trimmed(t[4]), trimmed(t[5]),
                   trimmed(t[6]), trimmed(t[7]), trimmed(t13), 0, 0, 0};
            fld_get_data(14, &c.category, slot);
            fld_get_data(18, &c.price, slot);
            fld_get_data(22, &c.sold, slot);
            out.push_back(c);
        }
        close();
        return out;
    }
    Numbers copy_numbers() {
        Numbers out;
        for (const Copy& c : copies()) out.push_back(c.number);
        std::sort(out.begin(), out.end());
        return out;
    }
    Numbers serials(int32_t item) {
        EXPECT_TRUE(inv_open(&f));
        Numbers n = inv_serial_numbers(f, item);
        close();
        return n;
    }
    int32_t lines_in_use() { return co.in_use(INV_FILE_DETAILS); }

    // Every chain walks both ways, the files are whole (the history's too,
    // when there is one).
    void check(bool with_history) {
        ASSERT_TRUE(inv_open(&f));
        inv_check_items(f);
        close();
        inv_check_files_whole(fix, {1, 6, 8});
        if (with_history) {
            EXPECT_TRUE(co.setup("check " + fix.dir + " KSCI 01 01"));
        }
    }

    bool start(PtyTerm& t) { return inv_start(t, fix, 1, 13, MENU); }
    // Purge, the item range PG-100 to PG-200, every group, the mask AB and
    // the copy answer.
    void dialogue(PtyTerm& t, const std::string& copy) {
        t.send("P\r");
        inv_step(t, 6, "Item Number", "PG-100\r");
        t.settle(50);
        t.send("PG-200\r");
        t.settle(50);
        t.send("\r\r");
        t.settle(50);
        t.send("AB\r");
        inv_step(t, 11, "Copy the purged", copy + "\r");
    }
    // A station through the dialogue with copies into history company 01, up
    // to the copy number, which must show the proposal.
    void to_copy_number(PtyTerm& t, const std::string& proposal) {
        ASSERT_TRUE(start(t));
        dialogue(t, "Y");
        inv_step(t, 12, "Serial history company", "01\r");
        ASSERT_TRUE(t.wait_row(13, "Copy number of the first copy " + proposal)) << t.screen();
    }
    void sure(PtyTerm& t, const std::string& answer) {
        ASSERT_TRUE(t.wait_text("ARE YOU SURE")) << t.screen();
        t.settle(50);
        t.send(answer + "\r");
    }
};

TEST_F(SerialPurge, TheMaskTakesSoldEmptySerialsWithoutACopy) {
    // No serial history is set up: with copy N none is opened.
    const int32_t lines = lines_in_use();
    PtyTerm t;
    ASSERT_TRUE(start(t));
    dialogue(t, "N");
    sure(t, "Y");
    ASSERT_TRUE(t.wait_row(22, MENU)) << t.screen();
    EXPECT_EQ(serials(item1), (Numbers{"S-2", "S-3", "S-4"}));
    EXPECT_EQ(serials(item2), Numbers{});
    EXPECT_EQ(serials(item3), Numbers{"S-7"});
    EXPECT_EQ(lines_in_use(), lines - 3);   // S-1's two and S-5's one
    check(false);
}

TEST_F(SerialPurge, CopiesAreNumberedAfterTheHighest) {
    // Three copies need four free records: the capacity leaves exactly four.
    history(5, {"000041"});
    PtyTerm t;
    to_copy_number(t, "000042");
    t.send("\r");
    sure(t, "Y");
    ASSERT_TRUE(t.wait_row(22, MENU)) << t.screen();
    EXPECT_EQ(serials(item1), (Numbers{"S-2", "S-3", "S-4"}));
    EXPECT_EQ(serials(item2), Numbers{});
    const std::vector<Copy> c = copies();
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(copy_numbers(), (Numbers{"000041", "000042", "000043", "000044"}));
    const Copy& s1 = c[1];
    EXPECT_EQ(s1.serial, "S-1");
    EXPECT_EQ(s1.item, "PG-100");
    EXPECT_EQ(s1.description, "Item PG-100");
    EXPECT_EQ(s1.text_3, "Drum of 100 m");
    EXPECT_EQ(s1.movement, "F");
    EXPECT_EQ(s1.location, "  BAY3");
    EXPECT_EQ(s1.group, "G1");
    EXPECT_EQ(s1.text_4, "LOT9");
    EXPECT_EQ(s1.category, 7);
    EXPECT_EQ(s1.price, 14.5);
    EXPECT_EQ(s1.sold, SOLD);
    EXPECT_EQ(c[2].serial, "S-5");
    EXPECT_EQ(c[2].sold, SOLD + 1);
    EXPECT_EQ(c[3].serial, "S-6");
    EXPECT_EQ(c[3].price, 16);
    check(true);
}

TEST_F(SerialPurge, CopyNumbersThatCannotBeUsed) {
    history(10, {"000041", "000045"});
    PtyTerm t;
    to_copy_number(t, "000046");
    // 000042 needs 000042 to 000045 free; 999998 would pass 999999; 000041
    // is taken; the rest are no copy numbers.
    for (const std::string typed : {"000042", "999998", "000041", "12a", "-5"}) {
        t.clear_raw();
        t.send(typed + "\r");
        for (int i = 0; i < 300 && t.raw().find("Invalid answer") == std::string::npos; ++i) t.settle(10, 10);
        EXPECT_NE(t.raw().find("Invalid answer"), std::string::npos) << typed << "\n" << t.screen();
        t.settle(100);
        EXPECT_EQ(t.raw().find("ARE YOU SURE"), std::string::npos) << typed << " was taken";
    }
    // Back out: nothing is purged or copied.
    for (int i = 0; i < 8 && t.row(22).find(MENU) == std::string::npos; ++i) {
        t.send(ESC);
        t.settle(150);
    }
    ASSERT_TRUE(t.wait_row(22, MENU)) << t.screen();
    EXPECT_EQ(copy_numbers(), (Numbers{"000041", "000045"}));
    EXPECT_EQ(serials(item2), (Numbers{"S-5", "S-6"}));
    check(true);
}

TEST_F(SerialPurge, AHistoryWithoutRoomPurgesNothing) {
    // Three free records for three copies: one short.
    history(4, {"000041"});
    PtyTerm t;
    to_copy_number(t, "000042");
    t.send("\r");
    ASSERT_TRUE(t.wait_text("KSCI0101.DAT is full")) << t.screen();
    t.send(" ");
    ASSERT_TRUE(t.wait_row(22, MENU)) << t.screen();
    EXPECT_EQ(serials(item1), (Numbers{"S-1", "S-2", "S-3", "S-4"}));
    EXPECT_EQ(copy_numbers(), Numbers{"000041"});
    check(true);
}

TEST_F(SerialPurge, AFailedCopyStopsBeforeItsSerial) {
    history(5, {"000041"});
    PtyTerm t;
    to_copy_number(t, "000042");
    t.send("\r");
    ASSERT_TRUE(t.wait_text("ARE YOU SURE")) << t.screen();
    // Another station takes three of the four free records meanwhile: the
    // second copy finds the file full.
    add_copies({"900001", "900002", "900003"});
    sure(t, "Y");
    ASSERT_TRUE(t.wait_text("Not enough room in KSCI0101.DAT")) << t.screen();
    t.send(" ");
    ASSERT_TRUE(t.wait_row(22, MENU)) << t.screen();
    EXPECT_EQ(serials(item1), (Numbers{"S-2", "S-3", "S-4"}));
    EXPECT_EQ(serials(item2), (Numbers{"S-5", "S-6"}));
    EXPECT_EQ(copy_numbers(), (Numbers{"000041", "000042", "900001", "900002", "900003"}));
    check(true);
}

TEST_F(SerialPurge, WaitsForAnItemAnotherStationHolds) {
    PtyTerm t;
    ASSERT_TRUE(start(t));
    dialogue(t, "N");
    int items = -1;
    ASSERT_EQ(fix.open(INV_FILE_ITEMS, &items), 0);
    ASSERT_EQ(lock_acquire(item2, items), 0);
    sure(t, "Y");
    t.settle(600, 2000);
    EXPECT_EQ(t.row(22).find(MENU), std::string::npos) << "the purge did not wait";
    lock_release(item2, items);
    close();
    ASSERT_TRUE(t.wait_row(22, MENU, 10000)) << t.screen();
    EXPECT_EQ(serials(item2), Numbers{});
    EXPECT_EQ(serials(item1), (Numbers{"S-2", "S-3", "S-4"}));
    check(false);
}

TEST_F(SerialPurge, AChainLeadingToAnotherItemsSerialEndsThere) {
    // S-2 of PG-100 links on to S-7, which PG-300 owns: the walk ends at S-2
    // and S-7, though it qualifies, stays with its item.
    ASSERT_TRUE(inv_open(&f));
    ASSERT_EQ(db_get_data(f.items, item3), 0);
    const int32_t s7 = fld_value<int32_t>(f.items, IE_FIRST_SERIAL);
    ASSERT_EQ(db_get_data(f.items, item1), 0);
    int32_t s2 = fld_value<int32_t>(f.items, IE_FIRST_SERIAL);
    ASSERT_EQ(db_get_data(f.serials, s2), 0);
    s2 = fld_value<int32_t>(f.serials, IE_NEXT);
    ASSERT_EQ(db_get_data(f.serials, s2), 0);
    ASSERT_EQ(fld_put_value(f.serials, IE_NEXT, s7), 0);
    ASSERT_EQ(db_put_data(f.serials, s2), 0);
    close();
    PtyTerm t;
    ASSERT_TRUE(start(t));
    dialogue(t, "N");
    sure(t, "Y");
    ASSERT_TRUE(t.wait_row(22, MENU)) << t.screen();
    EXPECT_EQ(serials(item3), Numbers{"S-7"});
    EXPECT_EQ(serials(item2), Numbers{});
    ASSERT_TRUE(inv_open(&f));
    inv_check_item(f, item3);
    close();
}

}  // namespace
