// The code tables of the inventory on a pseudo-terminal, started from the
// product menu as operators start them: unit conversions (program 9) and
// product categories (program 8) with the link to a receivable company, and
// two stations working on them at once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "inventory/model/items.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "tests/support/datafix.h"
#include "tests/support/invterm.h"
#include "tests/support/pty_term.h"

namespace {

const std::string UP = "\x1b[A";
const std::string MENU = "Select- Quit,Add,Change,Delete,View,Turn Sure Off:";

struct Conversion {
    bool in_use = false;
    std::string unit, second;
    double factor = 0;
    int direction = -1;
};

struct Category {
    bool in_use = false;
    std::string description;
    int related = -1;
    int32_t receivable = -1;
};

// An inventory company "01" and a receivable company "01" (its file 12 with
// the demonstration records 1 to 3), made with the set-up command in the
// fixture's directory.
class CodeTables : public ::testing::Test {
protected:
    DataFix fix;

    void SetUp() override {
        fix.module = "KSIN";
        std::snprintf(prog_ctx.module, sizeof prog_ctx.module, "KSIN");
        std::snprintf(prog_ctx.company, sizeof prog_ctx.company, "01");
        // Capacities above 255: the codes stop at 255 all the same.
        ASSERT_EQ(inv_install(fix, "--capacity 20 --capacity 11=300 --capacity 13=400"), 0);
        setup("files " + fix.dir + " KSAR 01 " + inv_files_dir() + "/KSAR00FR.DAT --capacity 40");
        setup("demo-receivable " + fix.dir + " KSAR 01");
    }
    void setup(const std::string& args, int status = 0) { ASSERT_EQ(inv_setup(args + " 2>/dev/null"), status) << args; }
    // The receivable company of the inventory's control record.
    void link_receivable(const char* company) {
        int s = -1;
        ASSERT_EQ(fix.open(INV_FILE_ITEMS, &s), 0);
        int32_t zero = 0;
        ASSERT_EQ(db_access_record(INV_HEADER, &zero, s, 'G'), 0);
        ASSERT_EQ(fld_put(INV_HEADER, IE_RECEIVABLE_COMPANY, company, s), 0);
        ASSERT_EQ(db_access_record(INV_HEADER, &zero, s, 'P'), 0);
        DataFix::close_all();
    }
    // A station on the product menu, then in program n of the inventory.
    bool start(PtyTerm& t, int station, int program, const char* title) {
        return inv_start(t, fix, station, program, MENU) && t.wait_row(0, title);
    }
    // Answers Yes and waits until the question has gone.
    static bool confirm(PtyTerm& t) {
        if (!t.wait_row(22, "ARE YOU SURE")) return false;
        t.send("Y\r");
        return inv_wait_gone(t, 22, "ARE YOU SURE");
    }

    Conversion conversion(int32_t n) {
        Conversion c;
        int s = -1;
        EXPECT_EQ(fix.open(INV_FILE_CONVERSIONS, &s), 0);
        int32_t r = n;
        if (db_is_free(n, s) == E_IN_USE && db_data_op(&r, s, 'g') == 0) {
            char unit[IW_UNIT + 1] = {}, second[IW_UNIT + 1] = {};
            uint8_t d = 0;
            fld_get_data(IE_UNIT, unit, s);
            fld_get_data(IE_SECOND_UNIT, second, s);
            fld_get_data(IE_FACTOR, &c.factor, s);
            fld_get_data(IE_DIRECTION, &d, s);
            c = Conversion{true, unit, second, c.factor, d};
        }
        DataFix::close_all();
        return c;
    }
    Category category(int32_t n) {
        Category c;
        int s = -1;
        EXPECT_EQ(fix.open(INV_FILE_CATEGORIES, &s), 0);
        int32_t r = n;
        if (db_is_free(n, s) == E_IN_USE && db_data_op(&r, s, 'g') == 0) {
            char d[IW_CATEGORY_DESCRIPTION + 1] = {};
            uint8_t related = 0;
            fld_get_data(IE_CATEGORY_DESCRIPTION, d, s);
            fld_get_data(IE_OTHER_CATEGORY, &related, s);
            fld_get_data(IE_RECEIVABLE_RECORD, &c.receivable, s);
            c.in_use = true;
            c.description = d;
            c.related = related;
        }
        DataFix::close_all();
        return c;
    }
    int32_t in_use(int fileno) { return datafix_counters(fix.data_path(fileno)).in_use; }
    void check_files() {
        for (int f : {INV_FILE_CATEGORIES, INV_FILE_CONVERSIONS}) setup("check " + fix.dir + " KSIN 01 " + std::to_string(f));
    }
};

TEST_F(CodeTables, ConversionsAddedChangedViewedAndDeleted) {
    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 9, "Unit Conversions"));
    EXPECT_NE(t.row(3).find("(1-255)"), std::string::npos) << t.screen();

    // Add: a number beyond the highest, then conversion 1 with the factor 0
    // and the reverse factor 0 (refused), then back to the factor: 12.
    t.send("A\r256\r");
    ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
    t.send("1\rdz\r0\r0\r");
    ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
    t.send(UP);
    t.send("12\rea\r");
    ASSERT_TRUE(confirm(t));
    EXPECT_EQ(in_use(INV_FILE_CONVERSIONS), 1);   // counted in the header
    // The same number again, then one entered the other way round.
    t.send("1\r");
    ASSERT_TRUE(t.wait_row(23, "exists already"));
    t.send("2\rea\r0\r0.5\rdz\r");
    ASSERT_TRUE(confirm(t));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,"));
    // Add held the file's header until now: the records are read afterwards.
    const Conversion one = conversion(1), two = conversion(2);
    EXPECT_TRUE(one.in_use);
    EXPECT_EQ(one.unit, "DZ  ");
    EXPECT_EQ(one.second, "EA  ");
    EXPECT_EQ(one.factor, 12);
    EXPECT_EQ(one.direction, 0);
    EXPECT_EQ(two.factor, 0.5);
    EXPECT_EQ(two.direction, 1);

    // View: Enter alone walks the conversions; the factor shows where it was entered.
    t.send("V\r\r");
    ASSERT_TRUE(t.wait_row(7, "12.0000"));
    t.send("\r");
    ASSERT_TRUE(t.wait_row(8, "0.5000"));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,"));

    // Change conversion 1 to a reverse factor of 8.
    t.send("C\r1\r\r0\r8\r\r");
    ASSERT_TRUE(confirm(t));
    EXPECT_EQ(conversion(1).factor, 8);
    EXPECT_EQ(conversion(1).direction, 1);
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,"));

    // Delete: a number not in use is refused and cleared; 2 goes.
    t.send("D\r3\r");
    ASSERT_TRUE(t.wait_row(23, "no conversion of that number"));
    t.send("2\r");
    ASSERT_TRUE(confirm(t));
    EXPECT_FALSE(conversion(2).in_use);
    EXPECT_EQ(in_use(INV_FILE_CONVERSIONS), 1);
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,"));
    check_files();
}

TEST_F(CodeTables, CategoriesLinkedToTheReceivableFile) {
    // The set-up utility links only to a receivable company with files.
    setup("receivable-link " + fix.dir + " 01 05", 1);
    setup("receivable-link " + fix.dir + " 01 01");
    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 8, "Product Categories"));
    EXPECT_NE(t.row(3).find("(1-255)"), std::string::npos) << t.screen();
    EXPECT_NE(t.row(10).find("(0-40)"), std::string::npos) << t.screen();

    // Category 3 naming itself, then a receivable record that is not there.
    t.send("A\r3\rHand tools\r3\r");
    ASSERT_TRUE(t.wait_row(23, "cannot be the category itself"));
    t.send("0\r9\r");
    ASSERT_TRUE(t.wait_row(23, "receivable file has no record"));
    t.send("2\r");
    ASSERT_TRUE(confirm(t));
    const Category three = category(3);
    EXPECT_TRUE(three.in_use);
    EXPECT_EQ(three.description, "Hand tools" + std::string(20, ' '));
    EXPECT_EQ(three.related, 0);
    EXPECT_EQ(three.receivable, 2);
    EXPECT_EQ(in_use(INV_FILE_CATEGORIES), 1);   // counted in the header
    t.send("3\r");
    ASSERT_TRUE(t.wait_row(23, "in use already"));
    // A category without a receivable record (0 is none).
    t.send("5\rPower tools\r3\r0\r");
    ASSERT_TRUE(confirm(t));
    EXPECT_EQ(category(5).related, 3);
    EXPECT_EQ(category(5).receivable, 0);
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,"));

    // Change: Enter alone takes the first category.
    t.send("C\r\r");
    ASSERT_TRUE(t.wait_row(6, "Hand tools"));
    t.send("Hand tools and spares\r\r\r");
    ASSERT_TRUE(confirm(t));
    EXPECT_EQ(category(3).description, "Hand tools and spares" + std::string(9, ' '));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,"));
    // Delete 5.
    t.send("D\r5\r");
    ASSERT_TRUE(confirm(t));
    EXPECT_FALSE(category(5).in_use);
    EXPECT_EQ(in_use(INV_FILE_CATEGORIES), 1);
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,"));
    t.send("Q\r");
    ASSERT_TRUE(t.wait_text("01 Inventory Items"));

    // Without the link the receivable record is neither shown nor asked.
    link_receivable("00");
    t.send("8\r");
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,Add,"));
    EXPECT_EQ(t.row(10).find("Receivable"), std::string::npos) << t.screen();
    t.send("A\r7\rFixings\r0\r");
    ASSERT_TRUE(confirm(t));
    EXPECT_TRUE(category(7).in_use);
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,"));
    t.send("Q\r");
    ASSERT_TRUE(t.wait_text("01 Inventory Items"));

    // Linked to a receivable company without files: the program says so and
    // goes back to the module menu.
    link_receivable("02");
    t.send("8\r");
    ASSERT_TRUE(t.wait_text("KSAR0212.DAT cannot be opened"));
    t.send("\r");
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,Help,Date,New,#:"));
    // The item master offers the same category numbers.
    t.send("1\r");
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,Add,Change,View,"));
    EXPECT_NE(t.row(6).find("(0-255)"), std::string::npos) << t.screen();
    EXPECT_NE(t.row(9).find("(0-255)"), std::string::npos) << t.screen();
    check_files();
}

// One station adds conversions at a time, also after it has written one; a
// code held in Change on one station is refused to the other's Change and
// Delete, also when it is taken by Enter alone.
TEST_F(CodeTables, TwoStationsOnTheSameCodes) {
    PtyTerm a, b;
    ASSERT_TRUE(start(a, 1, 9, "Unit Conversions"));
    ASSERT_TRUE(start(b, 2, 9, "Unit Conversions"));
    a.send("A\r1\rdz\r12\rea\r");
    ASSERT_TRUE(confirm(a));
    ASSERT_TRUE(a.wait_row(3, "___"));   // still in Add, at the next number
    b.send("A\r");
    ASSERT_TRUE(b.wait_row(23, "in use by another station"));
    ASSERT_TRUE(b.wait_row(22, "Select- Quit,"));
    a.send(UP);
    ASSERT_TRUE(a.wait_row(22, "Select- Quit,"));
    b.send("A\r2\rea\r0\r12\rdz\r");
    ASSERT_TRUE(confirm(b));
    b.send(UP);
    ASSERT_TRUE(b.wait_row(22, "Select- Quit,"));
    EXPECT_EQ(in_use(INV_FILE_CONVERSIONS), 2);

    a.send("C\r1\r");
    ASSERT_TRUE(a.wait_row(6, "DZ"));
    b.send("D\r1\r");
    ASSERT_TRUE(b.wait_row(23, "in use by another station"));
    b.send(UP);
    ASSERT_TRUE(b.wait_row(22, "Select- Quit,"));
    a.send(UP + UP);
    ASSERT_TRUE(a.wait_row(22, "Select- Quit,"));
    EXPECT_TRUE(conversion(1).in_use);

    // Categories: the blank look-up of Change locks the category it takes.
    a.send("Q\r");
    b.send("Q\r");
    ASSERT_TRUE(a.wait_text("01 Inventory Items"));
    ASSERT_TRUE(b.wait_text("01 Inventory Items"));
    a.send("8\r");
    b.send("8\r");
    ASSERT_TRUE(a.wait_row(22, "Select- Quit,Add,"));
    ASSERT_TRUE(b.wait_row(22, "Select- Quit,Add,"));
    a.send("A\r4\rSpares\r0\r");
    ASSERT_TRUE(confirm(a));
    a.send(UP);
    ASSERT_TRUE(a.wait_row(22, "Select- Quit,"));
    a.send("C\r\r");
    ASSERT_TRUE(a.wait_row(6, "Spares"));
    b.send("C\r4\r");
    ASSERT_TRUE(b.wait_row(23, "in use by another station"));
    a.send(UP + UP);
    ASSERT_TRUE(a.wait_row(22, "Select- Quit,"));
    b.send("4\r");
    ASSERT_TRUE(b.wait_row(6, "Spares"));
    b.send(UP + UP);
    ASSERT_TRUE(b.wait_row(22, "Select- Quit,"));
    check_files();
}

}  // namespace
