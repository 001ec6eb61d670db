// Import Data (program 55 of the inventory) on a pseudo-terminal, from the
// product menu as an operator starts it: templates added with the checks of
// their steps, Template Info and Data Test against golden files, an import
// posted and the files whole, a Change killed after writing its new template
// (the old one stays byte for byte), and two stations at once.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "inventory/model/items.h"
#include "tests/support/datafix.h"
#include "tests/support/invcheck.h"
#include "tests/support/invstock.h"
#include "tests/support/ksin_company.h"
#include "tests/support/listfix.h"
#include "tests/support/pty_term.h"
#include "tests/support/write_stop.h"

namespace {

const std::string MENU = "Select- Quit,Template,Print,Import:";
const std::string TEMPLATE_MENU = "Select- Quit,Add,Change,Delete:";
const std::string PRINT_MENU = "Select- Quit,Template Info,Data Test:";
const std::string ESC = "\x1b";

std::string file_text(const std::string& path) { return datafix_file_bytes(path, 0, 1 << 20); }

void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Sends keys a field at a time.
void type(PtyTerm& t, const std::string& keys) {
    for (char c : keys) {
        t.send(std::string(1, c));
        if (c == '\r') t.settle(30, 2000);
    }
}

class Ksin55 : public ::testing::Test {
protected:
    KsinCompany co;
    DataFix& fix = co.fix;
    std::string templates, data;

    void SetUp() override {
        ASSERT_TRUE(co.install("--capacity 60 --capacity 12=200"));
        ASSERT_TRUE(co.setup("demo-import " + fix.dir + " 01 " + fix.dir + "import"));
        ASSERT_TRUE(co.setup("station " + fix.dir + " 1 --date 2026-06-15"));
        templates = fix.dir + "import/templates/";
        data = fix.dir + "import/data/";
        InvFiles f{};
        ASSERT_TRUE(inv_open(&f));
        InvOptions o{INV_COST_FIFO, false};
        inv_set_options(f, o);
        for (const char* n : {"BOLT-M8X40", "NUT-M8", "WASHER-M8", "PIPE-CU-15"}) {
            ItemStart s;
            s.number = n, s.cost = 1, s.average = 1, s.on_hand = 100, s.layer = true, s.price = 2;
            inv_make_item(f, s);
        }
        DataFix::close_all();
    }
    bool start(PtyTerm& t, int station = 1) { return co.start(t, station, 55, MENU); }
    // A print of the print menu (its letter, layout 1, the keys of its
    // screens) into a file of the installation's directory.
    bool print(PtyTerm& t, const std::string& letter, const std::string& keys, const std::string& name) {
        t.send(letter + "\r");
        if (!t.wait_text("(R: more layouts)")) return false;
        type(t, "1\r" + keys);
        if (!t.wait_text("Select- Screen,Printer")) return false;
        type(t, "F\r");
        if (!t.wait_text("File Name")) return false;
        type(t, fix.dir + name + "\r");
        return t.wait_row(22, PRINT_MENU, 15000);
    }
    // The message line's number, as "/455R".
    bool shows(PtyTerm& t, int number) { return t.wait_text("/" + std::to_string(number) + "R"); }
};

// The checks of the template steps: each refused value shows its message
// and is asked again; the accepted templates are written in their format's
// size.
TEST_F(Ksin55, TemplateStepsRefuseWhatCannotBeRead) {
    PtyTerm t;
    ASSERT_TRUE(start(t));
    t.send("T\r");
    ASSERT_TRUE(t.wait_row(22, TEMPLATE_MENU));
    t.send("A\r");
    // Names that are not plain names of the template directory.
    for (const char* bad : {"../x", "a/b", ".x"}) {
        type(t, std::string(bad) + "\r");
        EXPECT_TRUE(shows(t, 62)) << bad;
    }
    // A name that exists.
    type(t, "COUNTS\r");
    EXPECT_TRUE(shows(t, 2));
    // A fixed template: length 80, item 1-21, quantity 10-30 (453), 0 and 81
    // (454), then 22-30.
    type(t, "FIX1\rP\rF\r80\r1\r21\r10\r");
    EXPECT_TRUE(shows(t, 453));
    type(t, "0\r");
    EXPECT_TRUE(shows(t, 454));
    type(t, "81\r");
    EXPECT_TRUE(shows(t, 454));
    type(t, "22\r30\rN\r");
    ASSERT_TRUE(t.wait_text("ARE YOU SURE"));
    type(t, "Y\r");
    ASSERT_TRUE(t.wait_row(22, TEMPLATE_MENU));
    EXPECT_EQ(file_text(templates + "FIX1.tpl").size(), 68u);

    // A delimited template: the delimiters refused, then accepted.
    t.send("A\r");
    type(t, "DEL1\rR\rD\r");
    for (const auto& [typed, number] : std::vector<std::pair<std::string, int>>{
             {"\\W", 62}, {"\\4", 455}, {"\\000", 455}, {"\\255", 455}, {"\\999", 455}}) {
        type(t, typed + "\r");
        EXPECT_TRUE(shows(t, number)) << typed;
    }
    type(t, "\\044\r,\r");
    EXPECT_TRUE(shows(t, 456));   // the record delimiter equal to the field delimiter
    type(t, "\\010\rS\r,\r");
    EXPECT_TRUE(shows(t, 456));   // the quote equal to the field delimiter
    type(t, "\"\r1\r2\rY\rL\r1\r");
    ASSERT_TRUE(t.wait_text("ARE YOU SURE"));
    type(t, "Y\r");
    ASSERT_TRUE(t.wait_row(22, TEMPLATE_MENU));
    const std::string image = file_text(templates + "DEL1.tpl");
    ASSERT_EQ(image.size(), 296u);
    EXPECT_EQ(uint8_t(image[148 + 6]), 0xFF);   // serial: the last field
    EXPECT_EQ(image.substr(148 + 16, 2), std::string(",\0", 2));   // \044 converted
}

TEST_F(Ksin55, TemplateInfoAndDataTestPrint) {
    write_text(data + "TEST.TXT", "BOLT-M8X40, 5, 0.20\nNOSUCH, 1, 1\nNUT-M8, 1e5, 0.1\n\"PIPE-CU-15\", 2, x\x01\nBO\x02LT, 1, 1\n");
    PtyTerm t;
    ASSERT_TRUE(start(t));
    t.send("P\r");
    ASSERT_TRUE(t.wait_row(22, PRINT_MENU));
    ASSERT_TRUE(print(t, "T", "RECEIPTS\r", "info.out"));
    listfix_expect_golden(file_text(fix.dir + "info.out"), "ksin55_template_info");
    ASSERT_TRUE(print(t, "D", "RECEIPTS\rTEST.TXT\r\r\r\r", "test.out"));
    listfix_expect_golden(file_text(fix.dir + "test.out"), "ksin55_data_test");
    // Nothing was posted.
    InvFiles f{};
    ASSERT_TRUE(inv_open(&f));
    EXPECT_TRUE(inv_audit(f).empty());
    DataFix::close_all();
}

TEST_F(Ksin55, ImportPostsTheRecordsAndStopsAtAnError) {
    write_text(data + "BAD.TXT", "BOLT-M8X40, 5, 0.20\nNUT-M8, 7, 0.10\nNOSUCH, 1, 1\nPIPE-CU-15, 2, 1\n");
    PtyTerm t;
    ASSERT_TRUE(start(t));
    t.send("I\r");
    type(t, "COUNTS\rCOUNTS.TXT\r\r\r");
    ASSERT_TRUE(t.wait_text("ARE YOU SURE"));
    type(t, "Y\r");
    ASSERT_TRUE(t.wait_text("** Completed **"));
    ASSERT_TRUE(t.wait_row(22, MENU));
    t.send("I\r");
    type(t, "RECEIPTS\rBAD.TXT\r\r\r");
    ASSERT_TRUE(t.wait_text("ARE YOU SURE"));
    type(t, "Y\r");
    ASSERT_TRUE(t.wait_text("The import stopped at record 3 (2 posted)"));
    t.send("\r");
    ASSERT_TRUE(t.wait_row(22, MENU));
    t.send("Q\r");
    t.settle(300);

    InvFiles f{};
    ASSERT_TRUE(inv_open(&f));
    const auto audit = inv_audit(f);
    // The counts: 150, 380, 420 and 18 of 100 each; the receipts 5 and 7.
    ASSERT_EQ(audit.size(), 6u);
    EXPECT_EQ(audit[0].quantity, 50);
    EXPECT_EQ(audit[3].quantity, -82);
    EXPECT_EQ(audit[4].quantity, 5);
    EXPECT_EQ(audit[4].type, INV_AUDIT_RECEIVED);
    inv_check_items(f);
    DataFix::close_all();
    inv_check_files_whole(fix, {1, 6, 8, 12});
}

// A Change killed after it wrote its new template, before that took the
// template's name: the old template is there byte for byte.
TEST_F(Ksin55, AChangeStoppedLeavesTheOldTemplate) {
    const std::string before = file_text(templates + "COUNTS.tpl");
    PtyTerm t;
    ASSERT_TRUE(start(t));
    t.send("T\r");
    ASSERT_TRUE(t.wait_row(22, TEMPLATE_MENU));
    type(t, "C\rCOUNTS\r40\r\r\r\r\r\r");
    ASSERT_TRUE(t.wait_text("ARE YOU SURE"));
    const WriteStop stop = stop_after_writes(t.pid(), {"$"}, 1, [&] { t.send("Y\r"); });
    ASSERT_TRUE(stop.traced);
    EXPECT_TRUE(stop.killed);
    EXPECT_EQ(file_text(templates + "COUNTS.tpl"), before);
}

TEST_F(Ksin55, TwoStations) {
    // Import is refused while another station has the item file open.
    {
        PtyTerm other;
        ASSERT_TRUE(co.start(other, 2, 1, "Select- Quit,Add,Change,"));
        PtyTerm t;
        ASSERT_TRUE(start(t));
        t.send("I\r");
        EXPECT_TRUE(shows(t, 7));
        ASSERT_TRUE(t.wait_row(22, MENU));
        // The general list is open again: Template Info still reads.
        other.send("Q\r");
        other.settle(300);
    }
    // Two stations add one name: the one that writes second gets 2.
    PtyTerm a, b;
    ASSERT_TRUE(start(a, 1));
    ASSERT_TRUE(start(b, 2));
    for (PtyTerm* t : {&a, &b}) {
        t->send("T\r");
        ASSERT_TRUE(t->wait_row(22, TEMPLATE_MENU));
        type(*t, "A\rSAME\rP\rF\r31\r1\r21\r22\r30\rN\r");
        ASSERT_TRUE(t->wait_text("ARE YOU SURE"));
    }
    type(a, "Y\r");
    ASSERT_TRUE(a.wait_row(22, TEMPLATE_MENU));
    type(b, "Y\r");
    EXPECT_TRUE(shows(b, 2));
    EXPECT_EQ(file_text(templates + "SAME.tpl").size(), 68u);
}

}  // namespace
