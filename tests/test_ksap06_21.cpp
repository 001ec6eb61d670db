// Change Invoice Status KSAP06 and Display A/P Balance KSAP21 on a
// pseudo-terminal: an invoice on a vendor's second page put on hold, the
// vendor one station's at a time; the open payables total set back to the
// sum of the open invoices. Their screens offer only what may be changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "payables/model/payables.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/screen/form.h"
#include "tests/support/ap_books.h"
#include "tests/support/ap_install.h"
#include "tests/support/ap_paid.h"

namespace {

const std::string UP = "\x1b[A";
const std::string MENU = "Select- Quit,Change:";

class Status : public ApInstall {
protected:
    void prepare() {
        install();
        setup("station " + fix.dir + " 1 --date 03/10/98");
        setup("station " + fix.dir + " 2 --date 03/10/98");
    }
    static ap_paid::Invoice part(const std::string& number, double amount) {
        ap_paid::Invoice in;
        in.number = number;
        in.amount = amount;
        in.date = dt_parse("03/01/98");
        in.due = dt_parse("03/31/98");
        return in;
    }
};

}  // namespace

// The input fields of the compiled screens: KSAP06's invoice rows offer the
// payment selection and the hold alone, KSAP21 the open total alone.
TEST_F(Status, ScreensOfferOnlyWhatMayBeChanged) {
    std::filesystem::copy_file(std::string(KS_BUILD_DIR) + "/files/KSAPSCFM.DAT", fix.dir + "KSAPSCFM.DAT");
    const struct {
        int program;
        std::set<int> offered;
    } cases[] = {{6, {AE_SELECTED, AE_ON_HOLD}}, {21, {AE_OPEN_TOTAL}}};
    for (const auto& c : cases) {
        SCOPED_TRACE("program " + std::to_string(c.program));
        prog_ctx.program = static_cast<uint8_t>(c.program);
        ASSERT_EQ(form_load(), 0);
        std::set<int> offered;
        for (int i = 0; i < form_screen_ctx.item_count; ++i) {
            const FormItem& it = form_screen_ctx.items[i];
            const bool input = it.b[FF_ENTRY] == 'I' || it.b[FF_ENTRY] == 'M' || it.b[FF_ENTRY] == 'V';
            if (it.b[FI_KIND] == FK_FIELD && it.b[FF_SOURCE] == 'D' && input)
                offered.insert(form_item_number(&it, FF_NUMBER));
        }
        EXPECT_EQ(offered, c.offered);
        form_close();
    }
}

// Fifteen open invoices and a paid one: the paid one is not listed, the
// second page holds the last two; the one changed there is put on hold
// after its Pay and Hold alone were asked. A second station gets 6 for the
// vendor meanwhile and has it once the first leaves it.
TEST_F(Status, InvoiceOnTheSecondPagePutOnHold) {
    prepare();
    ap_paid::invoice(part("I01", 10));
    const int32_t paid = ap_paid::invoice(part("PAID", 50));
    ap_paid::pay(ap_paid::check("100", "1001"), {paid}, 50, 0, dt_parse("03/05/98"));
    int32_t last = 0;
    for (int i = 2; i <= 15; ++i) last = ap_paid::invoice(part("I" + std::string(i < 10 ? "0" : "") + std::to_string(i), i));
    expect_books_whole();

    PtyTerm a, b;
    ASSERT_TRUE(start(a, 1, 6, MENU));
    a.send("C\r100\r");
    ASSERT_TRUE(a.wait_row(7, "I01"));
    ASSERT_TRUE(a.wait_row(8, "I02"));
    EXPECT_TRUE(a.wait_row(19, "I13"));
    EXPECT_EQ(a.screen().find("PAID"), std::string::npos);
    ASSERT_TRUE(cursor_at(a, 20, 16));

    ASSERT_TRUE(start(b, 2, 6, MENU));
    b.send("C\r100\r");
    ASSERT_TRUE(b.wait_row(23, "in use by another station"));

    a.send("R\r");
    ASSERT_TRUE(a.wait_row(7, "I14"));
    ASSERT_TRUE(a.wait_row(8, "I15"));
    EXPECT_TRUE(wait_gone(a, 9, "I03"));
    a.send("2\r");
    ASSERT_TRUE(cursor_at(a, 8, 67));   // Pay
    a.send("\r");
    ASSERT_TRUE(cursor_at(a, 8, 73));   // Hold
    a.send("Y\r");
    ASSERT_TRUE(a.wait_row(22, "ARE YOU SURE"));
    a.send("Y\r");
    ASSERT_TRUE(cursor_at(a, 20, 16));
    {
        ap_paid::Record r(AP_FILE_INVOICES, last);
        EXPECT_EQ(r.text(AE_ON_HOLD), "Y");
        EXPECT_EQ(r.text(AE_SELECTED), "N");
        EXPECT_EQ(r.amount(AE_AMOUNT), 15);
    }
    // A row that is not on the page.
    a.send("3\r");
    ASSERT_TRUE(a.wait_row(23, "Invalid answer"));
    a.send(UP);
    ASSERT_TRUE(cursor_at(a, 2, 16));

    // The vendor is free again.
    b.send("100\r");
    ASSERT_TRUE(b.wait_row(7, "I01"));
    b.send(UP + UP);
    ASSERT_TRUE(b.wait_row(22, MENU));
    a.send(UP);
    ASSERT_TRUE(a.wait_row(22, MENU));
    expect_books_whole();
}

// A header total 10.00 off is typed back to the sum of the open invoices;
// the header's counters are written as they were.
TEST_F(Status, OpenTotalSetBackToTheSum) {
    prepare();
    ap_paid::invoice(part("A1", 120.5));
    ap_paid::invoice(part("A2", 30));
    {
        int slot = -1;
        FileRequest list[] = {{-AP_FILE_INVOICES, 0, 0, &slot}, {0, 0, 0, nullptr}};
        ASSERT_EQ(db_open_files("KSAP", "01", list), 0);
        int32_t zero = 0;
        ASSERT_EQ(db_access_record(AP_HEADER, &zero, slot, 'G'), 0);
        const double off = 160.5;
        ASSERT_EQ(fld_put(AP_HEADER, AE_OPEN_TOTAL, &off, slot), 0);
        ASSERT_EQ(db_access_record(AP_HEADER, &zero, slot, 'P'), 0);
        DataFix::close_all();
    }
    EXPECT_FALSE(ap_books_check().sound());
    const std::string counters = datafix_file_bytes(fix.data_path(AP_FILE_INVOICES), 0, 16);

    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 21, MENU));
    ASSERT_TRUE(t.wait_row(3, "160.50"));
    t.send("C\r150.50\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(22, MENU));
    ASSERT_TRUE(t.wait_row(3, "150.50"));
    // Up leaves it as it is.
    t.send("C\r99" + UP);
    ASSERT_TRUE(t.wait_row(22, MENU));
    // The file is the program's alone while it runs.
    t.send("Q\r");
    ASSERT_TRUE(t.wait_text("01 Vendors"));
    EXPECT_EQ(open_total(), 150.5);
    EXPECT_EQ(datafix_file_bytes(fix.data_path(AP_FILE_INVOICES), 0, 16), counters);
    expect_books_whole();
}
