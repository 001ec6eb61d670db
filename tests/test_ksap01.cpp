// Vendors KSAP01 on a pseudo-terminal as operators meet it: Add with the
// expense account completed from the ledger, Change, View, the refusals of
// Delete, and two stations at once; the vendor search's lock when a read
// fails.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "payables/model/payables.h"
#include "payables/model/vendors.h"
#include "runtime/data/btree.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/numtext.h"
#include "runtime/screen/form.h"
#include "tests/support/ap_install.h"
#include "tests/support/child_run.h"

namespace {

const std::string UP = "\x1b[A";
const std::string MENU = "Select- Quit,Add,Change,Delete,View,Turn Sure Off:";

class Vendors : public ApInstall {};

}  // namespace

TEST_F(Vendors, OperatorAddsChangesAndViewsAVendor) {
    install();
    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 1, MENU));

    // Add: the number, the name, the address and code, then the terms; the
    // expense account typed as "99" is not in the ledger, "50" completes to
    // the first account beginning with it.
    t.send("A\r500\rElm Street Builders\r9 Elm Street\rRiverton\r\r\rSUBCON\r");
    t.send("10\rN\r2\r30\rN\r99\r\r\r\r");   // the account is looked up at the end of the screen
    ASSERT_TRUE(t.wait_row(23, "not in the ledger's chart of accounts"));
    t.send("50\r\r\r\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    EXPECT_NE(t.row(10).find("5000000"), std::string::npos) << t.screen();
    t.send("Y\r");
    ASSERT_TRUE(wait_gone(t, 22, "ARE YOU SURE"));
    // A number on file is refused at once.
    t.send("100\r");
    ASSERT_TRUE(t.wait_row(23, "in use already"));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, MENU));

    Vendor v = vendor("500");
    ASSERT_TRUE(v.found);
    EXPECT_EQ(v.name, "Elm Street Builders           ");
    EXPECT_EQ(v.expense, "5000000");
    EXPECT_EQ(v.discount_terms, 10);
    EXPECT_EQ(v.due_terms, 30);
    EXPECT_EQ(v.discount_kind, "N");
    EXPECT_EQ(v.balance, 0);

    // Change the terms: the name and address kept, due terms 15 days of the
    // next month; the account kept as it was.
    t.send("C\r500\r\r;\r\r\r\r15\rY\r;\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(wait_gone(t, 22, "ARE YOU SURE"));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, MENU));
    v = vendor("500");
    EXPECT_EQ(v.due_terms, 15);
    EXPECT_EQ(v.due_kind, "Y");
    EXPECT_EQ(v.expense, "5000000");

    // View by name: the beginning of a name, then the next one by name; after
    // the last one message 5, and the first one again.
    t.send("V\r;\rE\r");
    ASSERT_TRUE(t.wait_row(2, "Elm Street Builders"));
    EXPECT_NE(t.row(10).find("15  Y"), std::string::npos) << t.screen();
    t.send("B\r");
    ASSERT_TRUE(t.wait_row(2, "Bell Freight Lines"));
    t.send("\r");
    ASSERT_TRUE(t.wait_row(2, "Carver Tool Supply"));
    t.send("E\r\r");
    ASSERT_TRUE(t.wait_row(23, "No further record"));
    t.send("\r");
    ASSERT_TRUE(t.wait_row(2, "Alder Paper Company"));
    t.send(UP + UP);
    ASSERT_TRUE(t.wait_row(22, MENU));
    t.send("Q\r");
    ASSERT_TRUE(t.wait_text("01 Vendors"));
    expect_books_whole();
}

TEST_F(Vendors, DeleteRefusesAVendorWithInvoicesBudgetsOrChecks) {
    install();
    // Links seeded through the data layer: what Delete looks at.
    put_vendor_links("100", 1, 1, 0);   // invoices and checks: only 111 shows
    put_vendor_links("200", 0, 0, 1);
    put_vendor_links("300", 0, 1, 0);
    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 1, MENU));
    struct Case {
        const char* number;
        const char* message;
    } cases[] = {
        {"100", "has invoices on file"},
        {"200", "has budget invoices"},
        {"300", "has checks on file"},
    };
    t.send("D\r");
    for (const Case& c : cases) {
        t.send(std::string(c.number) + "\r");
        ASSERT_TRUE(t.wait_row(23, c.message)) << c.number;
        EXPECT_TRUE(vendor(c.number).found) << c.number;   // kept, and not left locked
    }
    t.send("400\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(wait_gone(t, 22, "ARE YOU SURE"));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, MENU));
    EXPECT_FALSE(vendor("400").found);
    EXPECT_EQ(in_use(AP_FILE_VENDORS), 3);
    for (int f : {AP_FILE_VENDORS, AP_FILE_INVOICES, AP_FILE_JOURNAL})
        setup("check " + fix.dir + " KSAP 01 " + std::to_string(f));
}

TEST_F(Vendors, TwoStationsChangingOrAddingTheSameVendor) {
    install();
    PtyTerm a, b;
    ASSERT_TRUE(start(a, 1, 1, MENU));
    ASSERT_TRUE(start(b, 2, 1, MENU));

    // While A has vendor 100 in Change, B's Change of it gets message 6;
    // backing out of the name releases it.
    a.send("C\r100\r");
    ASSERT_TRUE(a.wait_row(4, "12 Mill Road"));
    b.send("C\r100\r");
    ASSERT_TRUE(b.wait_row(23, "in use by another station"));
    a.send(UP);
    ASSERT_TRUE(wait_gone(a, 4, "12 Mill Road"));
    b.send("100\r");
    ASSERT_TRUE(b.wait_row(4, "12 Mill Road"));
    b.send(UP + UP);
    ASSERT_TRUE(b.wait_row(22, MENU));
    a.send(UP);
    ASSERT_TRUE(a.wait_row(22, MENU));

    // Both add the same number: the second to confirm is refused, and the
    // vendor is on file once.
    const int32_t before = in_use(AP_FILE_VENDORS);
    for (PtyTerm* t : {&a, &b}) {
        t->send("A\r700\rTwice Added\r;\r;\r");
        ASSERT_TRUE(t->wait_row(22, "ARE YOU SURE"));
    }
    a.send("Y\r");
    ASSERT_TRUE(wait_gone(a, 22, "ARE YOU SURE"));
    b.send("Y\r");
    ASSERT_TRUE(b.wait_row(23, "in use already"));
    EXPECT_EQ(in_use(AP_FILE_VENDORS), before + 1);
    for (PtyTerm* t : {&a, &b}) {
        t->send(UP);
        ASSERT_TRUE(t->wait_row(22, MENU));
    }
    for (int f : {AP_FILE_VENDORS, AP_FILE_INVOICES, AP_FILE_JOURNAL})
        setup("check " + fix.dir + " KSAP 01 " + std::to_string(f));
}

// A key of index 02 that names a record the file cannot hold: the vendor
// search shows the failed read, gives up the lock it took on that record and
// asks again, and the next vendor is found and locked.
TEST_F(Vendors, SearchReleasesTheLockWhenTheReadFails) {
    install();
    const std::string files_dir = std::string(KS_BUILD_DIR) + "/files";
    std::filesystem::copy_file(files_dir + "/KSAPSCFM.DAT", fix.dir + "KSAPSCFM.DAT");
    child_install(fix.dir, {{"KSAP", "01"}}, files_dir);
    setup("company " + fix.dir + " KSAP 01 --name 'Northwind Supply' --programs 2");
    {
        int s = -1;
        FileRequest req[] = {{-AP_FILE_VENDORS, 0, 0, &s}, {0, 0, 0, nullptr}};
        ASSERT_EQ(db_open_files("KSAP", "01", req), 0);
        const int x = db_find_slot("KSAP", "01", AP_FILE_BY_NUMBER);
        uint8_t key[AP_KEY_BY_NUMBER];
        std::memcpy(key, "BAD   ", AW_VENDOR);
        be_put32(key + AW_VENDOR, 60);   // beyond the capacity of 50
        ASSERT_EQ(key_insert(key, x), 0);
        DataFix::close_all();
    }
    ChildResult r = child_run(
        [] {
            child_station_up();
            std::snprintf(prog_ctx.module, sizeof prog_ctx.module, "KSAP");
            std::snprintf(prog_ctx.company, sizeof prog_ctx.company, "01");
            prog_ctx.program = 1;
            if (form_load() != 0) return -1;
            int vendors = -1, by_number = -1, by_name = -1;
            FileRequest req[] = {{-AP_FILE_VENDORS, 0, 0, &vendors},
                                 {-AP_FILE_BY_NUMBER, 0, 0, &by_number},
                                 {-AP_FILE_BY_NAME, 0, 0, &by_name},
                                 {0, 0, 0, nullptr}};
            if (db_open_files("KSAP", "01", req) != 0) return -2;
            VendorFind vf;
            ap_vendor_find_init(&vf, vendors, by_number, by_name);
            vf.read_op = 'g';
            const int rc = ap_vendor_find(&vf, 1);
            const int64_t len = db_slots[vendors].reclen;
            const int bad_held = lock_held_here(vendors, 60 * len, len);
            const int good_held = lock_held_here(vendors, vf.recno * len, len);
            char number[AW_VENDOR + 1] = {};
            fld_get_data(AE_VENDOR, number, vendors);
            return rc * 1000 + bad_held * 100 + good_held * 10 + (std::strncmp(number, "200", 3) == 0);
        },
        {{"", "BAD\r"}, {"Invalid record number", "200\r"}});
    ASSERT_TRUE(r.returned) << r.output;
    EXPECT_EQ(r.value, 11);   // found, the bad record's lock given up, vendor 200 found locked
    EXPECT_EQ(r.steps_done, 2);
}
