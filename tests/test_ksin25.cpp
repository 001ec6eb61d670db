// The quantity programs KSIN25 and KSIN26 on a pseudo-terminal, from the
// product menu of an installation with the demonstration records: a receipt
// in a vendor's purchase unit, a sale in a selling unit, the confirmation
// switch after a posting, and an item held by another station.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "inventory/model/items.h"
#include "runtime/data/btree.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "tests/support/datafix.h"
#include "tests/support/pty_term.h"

namespace {

const std::string files_dir = std::string(KS_BUILD_DIR) + "/files";
const std::string bin_dir = KS_BIN_DIR;
const std::string kDictionary = files_dir + "/KSIN00FR.DAT";
const std::string UP = "\x1b[A";

class QuantityPrograms : public ::testing::Test {
protected:
    DataFix fix;

    void SetUp() override {
        fix.module = "KSIN";
        std::snprintf(prog_ctx.module, sizeof prog_ctx.module, "KSIN");
        std::snprintf(prog_ctx.company, sizeof prog_ctx.company, "01");
        setup("install " + fix.dir + " --stations 32 --path " + fix.dir + " --path " + bin_dir +
              "/ --company KSIN=01");
        setup("company " + fix.dir + " KSIN 01 --name 'Demo' --title 'KS Inventory' --programs 2");
        setup("files " + fix.dir + " KSIN 01 " + kDictionary +
              " --capacity 100 --capacity 6=300 --capacity 11=20 --capacity 12=200 --capacity 13=20");
        setup("demo-items " + fix.dir + " KSIN 01");
    }
    void setup(const std::string& args) {
        const std::string cmd = bin_dir + "/ks-setup " + args + " > /dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // A station in program `program` of the inventory menu.
    bool start(PtyTerm& t, int station, const std::string& program, const std::string& menu) {
        if (!t.start(bin_dir + "/KSTRM.EXE", {},
                     {{"KUSER", fix.dir}, {"KFILES", files_dir + "/"}, {"KPROGS", bin_dir + "/"},
                      {"TERMNO", std::to_string(station)}, {"TERM", "xterm"}},
                     fix.dir))
            return false;
        if (!t.wait_text("Choose a module")) return false;
        t.send("1\r");
        if (!t.wait_text("01 Inventory Items")) return false;
        t.send(program + "\r");
        return t.wait_row(22, menu);
    }

    struct Stock {
        double on_hand = 0, last_cost = 0, line = 0, vendor_cost = 0;
    };
    // The item's on hand and last cost, its first warehouse line's and first
    // vendor line's quantity and cost.
    Stock stock(const char* number) {
        Stock s;
        int items = -1, index = -1, details = -1;
        EXPECT_EQ(fix.open(INV_FILE_ITEMS, &items), 0);
        EXPECT_EQ(fix.open(INV_FILE_BY_NUMBER, &index), 0);
        EXPECT_EQ(fix.open(INV_FILE_DETAILS, &details), 0);
        uint8_t key[INV_KEY_BY_NUMBER] = {};
        char padded[IW_ITEM_NUMBER + 1];
        text_sprintf(padded, "%-21.21s", number);
        std::memcpy(key, padded, IW_ITEM_NUMBER);
        int32_t n = key_find(key, IW_ITEM_NUMBER, 0, index);
        if (n > 0 && db_data_op(&n, items, 'G') == 0) {
            int32_t line = 0, vendor = 0;
            fld_get_data(IE_ON_HAND, &s.on_hand, items);
            fld_get_data(IE_LAST_COST, &s.last_cost, items);
            fld_get_data(IE_FIRST_WAREHOUSE, &line, items);
            fld_get_data(IE_FIRST_VENDOR_LINE, &vendor, items);
            if (line && db_data_op(&line, details, 'G') == 0) fld_get_data(IE_LINE_QUANTITY, &s.line, details);
            if (vendor && db_data_op(&vendor, details, 'G') == 0) fld_get_data(IE_LINE_COST, &s.vendor_cost, details);
        }
        DataFix::close_all();
        return s;
    }
};

// Every step waits for the field it types into.
void step(PtyTerm& t, int row, const std::string& label, const std::string& keys) {
    ASSERT_TRUE(t.wait_row(row, label)) << label;
    t.settle(100);
    t.send(keys);
}

TEST_F(QuantityPrograms, ReceiptInThePurchaseUnitThenASaleInTheSellingUnit) {
    PtyTerm t;
    ASSERT_TRUE(start(t, 1, "25", "Select- Quit,Produced,Received,Turn Sure Off:"));
    t.send("R\r");
    // BOLT-M8X40 is bought from FAST01 singly (12 to the stocking unit).
    step(t, 2, "Item Number", "BOLT\r");
    ASSERT_TRUE(t.wait_row(18, "FAST01"));
    t.send("\r");
    step(t, 8, "Quantity", "24\r");
    step(t, 8, "Unit Cost", "2\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    step(t, 9, "Serial Number", "\r");                  // none: at item level
    step(t, 10, "Warehouse", "1\r");
    ASSERT_TRUE(t.wait_row(23, "new line is added"));
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(16, "Free Audit Records       199"));
    const Stock bolt = stock("BOLT-M8X40");
    EXPECT_DOUBLE_EQ(bolt.on_hand, 2);
    EXPECT_DOUBLE_EQ(bolt.last_cost, 24);
    EXPECT_DOUBLE_EQ(bolt.line, 2);
    EXPECT_DOUBLE_EQ(bolt.vendor_cost, 24);
    // Back at the menu the confirmation is still on.
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,Produced,Received,Turn Sure Off:"));

    // KSIN26: BRUSH-50 is sold singly, 3 to its stocking unit.
    t.send("Q\r");
    ASSERT_TRUE(t.wait_text("01 Inventory Items"));
    t.send("26\r");
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,Post,Turn Sure Off:"));
    t.send("P\r");
    step(t, 2, "Item Number", "BRUSH\r");
    step(t, 8, "Quantity", "1\r");
    step(t, 19, "Reference 6", "\r\r\r");
    step(t, 9, "Serial Number", "\r\r\r");
    ASSERT_TRUE(t.wait_row(8, "0.83"));                  // 2.49 a pack of 3
    t.send("\r");
    step(t, 11, "Warehouse", "1\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.settle(100);
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(18, "Free Audit Records       198"));
    const Stock brush = stock("BRUSH-50");
    EXPECT_DOUBLE_EQ(brush.on_hand, -0.33);
    EXPECT_DOUBLE_EQ(brush.line, -0.33);
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,Post,Turn Sure Off:"));
}

TEST_F(QuantityPrograms, AnItemHeldByAnotherStationIsRefused) {
    PtyTerm a, b;
    ASSERT_TRUE(start(a, 1, "25", "Select- Quit,Produced,Received,Turn Sure Off:"));
    ASSERT_TRUE(start(b, 2, "26", "Select- Quit,Post,Turn Sure Off:"));
    a.send("R\r");
    step(a, 2, "Item Number", "NUT\r");
    ASSERT_TRUE(a.wait_row(2, "Hex nut M8"));
    b.send("P\r");
    step(b, 2, "Item Number", "NUT\r");
    ASSERT_TRUE(b.wait_row(23, "in use by another station"));
    // The key is asked again; once the first station goes back to the item
    // number (which lets go of the item), it is taken.
    a.send(UP);
    ASSERT_TRUE(a.wait_row(2, "NUT-M8_"));
    a.settle(100);
    b.settle(100);
    b.send("\r");   // the refused key stays in the field
    ASSERT_TRUE(b.wait_row(2, "Hex nut M8"));
}

}  // namespace
