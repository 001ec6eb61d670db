// Checks KSAP18 printed from a terminal on a printer mapped to a file, against
// a golden file line by line: alignment forms, a check of 10 lines on the
// stub form, of 11 on the list form, of 91 with a void continuation form, a
// check of 0.00 only marked printed, and a debit memo under Manual; then the
// numbers and dates the checks and vendors keep, Reprint, and the refusals
// of the questions.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "payables/model/payables.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/dates.h"
#include "tests/support/ap_install.h"
#include "tests/support/ap_paid.h"
#include "tests/support/golden.h"

namespace {

const std::string MENU = "Select- Quit,Checks,Manual,Reprint Checks:";
const std::string DEST = "Select- Screen,Printer,Compressed,Aux Port,File,Mode";
const std::string ALIGN = "Alignment Correct";

int32_t day(const char* text) { return dt_parse(text); }

using Rec = ap_paid::Record;

class CheckPrinting : public ApInstall {
protected:
    int32_t today = 0;

    void prepare() {
        install("--capacity 50 --capacity 3=150 --capacity 5=150 --capacity 6=400");
        setup("station " + fix.dir + " 1 --date 03/10/98");
        setup("printer " + fix.dir + " 0 file " + fix.dir + "checks.txt");
        today = day("03/10/98");
    }

    // A check of the vendor paying n invoices, each of amount + i cents and
    // discount; its record number.
    int32_t check_of(const std::string& vendor, int n, double amount, double discount, const std::string& prefix) {
        const int32_t c = ap_paid::check(vendor, "");
        for (int i = 0; i < n; ++i) {
            ap_paid::Invoice in;
            in.vendor = vendor;
            in.number = prefix + std::to_string(100 + i);
            in.date = day("03/01/98") + i % 5;
            in.amount = amount + i / 100.0;
            in.text = "R" + std::to_string(i);
            in.description = "Line " + std::to_string(i + 1);
            ap_paid::pay(c, {ap_paid::invoice(in)}, in.amount - discount, discount, today);
        }
        return c;
    }

    static bool asked_again(PtyTerm& t) {
        for (int i = 0; i < 500; ++i) {
            if (t.raw().find(ALIGN) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The menu word, layout 1 and the questions, the printer.
    static void to_printer(PtyTerm& t, const std::string& word, const std::string& answers) {
        t.send(word + "\r");
        ASSERT_TRUE(t.wait_text("Print layout"));
        t.send("1\r" + answers);
        ASSERT_TRUE(t.wait_row(22, DEST));
        t.send("P\r0\r");
    }
};

}  // namespace

TEST_F(CheckPrinting, FormsOfEveryKindMatchTheGoldenFile) {
    prepare();
    const int32_t stub = check_of("100", 10, 100, 2, "S");
    const int32_t list = check_of("200", 11, 10, 0, "L");
    // After checks of 10 and 11 lines, a check of 2 prints only its own.
    const int32_t shorter = check_of("200", 2, 5, 0.1, "T");
    const int32_t big = check_of("300", 91, 1, 0, "B");
    // A check of 0.00: an invoice and a credit memo that take each other up.
    const int32_t zero = ap_paid::check("400", "");
    for (double a : {25.0, -25.0}) {
        ap_paid::Invoice in;
        in.vendor = "400";
        in.number = "Z1";
        in.date = day("03/02/98");
        in.amount = a;
        ap_paid::pay(zero, {ap_paid::invoice(in)}, a, 0, today);
    }
    // A manual check keeps its number.
    const int32_t manual = ap_paid::check("300", "M500");
    {
        ap_paid::Invoice in;
        in.vendor = "300";
        in.number = "H1";
        in.date = day("03/04/98");
        in.amount = 12.5;
        ap_paid::pay(manual, {ap_paid::invoice(in)}, 12.5, 0, today);
    }
    // A debit memo: a credit memo of vendor 100 paid alone.
    const int32_t memo = ap_paid::check("100", "");
    {
        ap_paid::Invoice in;
        in.number = "CM7";
        in.date = day("03/03/98");
        in.amount = -40;
        in.description = "Returned";
        ap_paid::pay(memo, {ap_paid::invoice(in)}, -40, 0, today);
    }
    expect_books_whole();

    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 18, MENU));
    // Checks from 1001 dated 03/12/98; three alignment forms, then the run.
    to_printer(t, "C", "\r\r03/12/98\r1001\r");
    ASSERT_TRUE(t.wait_row(22, ALIGN));
    for (int i = 0; i < 3; ++i) {
        // Each form printed, the question comes again.
        t.clear_raw();
        t.send("N\r");
        ASSERT_TRUE(asked_again(t));
    }
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(22, MENU));
    // Manual: the debit memo as a voucher.
    to_printer(t, "M", "\r\r03/12/98\r\r\r\r");
    ASSERT_TRUE(t.wait_row(22, MENU));
    // Its files are the program's alone while it runs.
    t.send("Q\r");
    ASSERT_TRUE(t.wait_text("01 Vendors"));
    expect_golden(fix.dir + "checks.txt", std::string(KS_SOURCE_DIR) + "/tests/golden/ksap18_checks.txt");

    struct Want {
        int32_t rec;
        const char* number;
        double total;
    };
    for (const Want& w : {Want{stub, "    1004", 980.45}, Want{list, "    1005", 110.55},
                          Want{shorter, "    1006", 9.81}, Want{big, "    1007", 131.95}, Want{manual, "M500    ", 12.5},
                          Want{memo, "DBT MEMO", -40}}) {
        Rec c(AP_FILE_CHECKS, w.rec);
        EXPECT_EQ(c.text(AE_CHECK_NUMBER), w.number);
        EXPECT_EQ(c.text(AE_PRINTED), "Y");
        EXPECT_EQ(c.link(AE_CHECK_DATE), day("03/12/98"));
        EXPECT_NEAR(c.amount(AE_CHECK_TOTAL), w.total, 0.001) << w.number;
    }
    {
        Rec c(AP_FILE_CHECKS, zero);
        EXPECT_EQ(c.text(AE_PRINTED), "Y");
        EXPECT_EQ(c.text(AE_CHECK_NUMBER), "        ");
        EXPECT_EQ(c.link(AE_CHECK_DATE), 0);
    }
    {
        // The last check printed for vendor 300: the manual one, after the
        // check of 91 lines on forms 1007 and 1008.
        Rec v(AP_FILE_VENDORS, vendor("300").recno);
        EXPECT_EQ(v.text(AE_LAST_CHECK_NUMBER), "M500    ");
        EXPECT_NEAR(v.amount(AE_LAST_CHECK_AMOUNT), 12.5, 0.001);
        EXPECT_EQ(v.link(AE_LAST_CHECK_DATE), day("03/12/98"));
    }
    expect_books_whole();
}

// Checks whose amount cannot be written (81, or a debit memo too wide for
// the amount's 12 characters) and a manual check whose vendor is not on file
// are left unprinted and unnumbered; the starting number is refused blank
// or as a manual check's; Reprint, under its access code, prints printed
// checks of any date up to the last the system holds again under new
// numbers and passes over a void.
TEST_F(CheckPrinting, UnprintableChecksRefusalsAndReprint) {
    prepare();
    auto paid = [&](const std::string& vendor, const std::string& number, bool printed, int32_t date,
                    const std::vector<double>& amounts) {
        const int32_t c = ap_paid::check(vendor, number, printed, date);
        for (double a : amounts) {
            ap_paid::Invoice in;
            in.vendor = vendor;
            in.number = "I" + std::to_string(in_use(AP_FILE_INVOICES) + 1);
            in.date = day("03/01/98");
            in.amount = a;
            ap_paid::pay(c, {ap_paid::invoice(in)}, a, 0, today);
        }
        return c;
    };
    const int32_t printed = paid("100", "    0900", true, day("03/01/98"), {50});
    const int32_t voided = paid("100", "    0901", true, day("03/02/98"), {});   // total 0
    const int32_t later = paid("100", "    0902", true, day("01.15.05"), {7});
    const int32_t huge = paid("100", "", false, 0, {600000000, 600000000});
    const int32_t plain = paid("200", "", false, 0, {20});
    const int32_t wide = paid("200", "", false, 0, {-150000000});
    // A manual check whose vendor cannot be found (its vendor number
    // changed below; set back before the books are checked).
    const int32_t lost = paid("400", "M77", false, 0, {5});
    const auto vendor_of = [](int32_t check, const char* number) {
        Rec c(AP_FILE_CHECKS, check);
        ASSERT_EQ(fld_put_data(AE_VENDOR, number, c.slot), 0);
        int32_t n = check;
        ASSERT_EQ(db_data_op(&n, c.slot, 'P'), 0);
    };
    vendor_of(lost, "999   ");

    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 18, MENU));
    t.send("C\r");
    ASSERT_TRUE(t.wait_text("Print layout"));
    t.send("1\r\r\r03/12/98\r\r");
    ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
    t.send("m10\r");
    ASSERT_TRUE(t.wait_row(23, "kept for manual checks"));
    t.send("2000\r");
    ASSERT_TRUE(t.wait_row(22, DEST));
    t.send("P\r0\r");
    ASSERT_TRUE(t.wait_row(22, ALIGN));
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(23, "Over the limit"));
    ASSERT_TRUE(t.wait_row(22, MENU));
    to_printer(t, "M", "\r\r03/12/98\r\r\r\r");
    ASSERT_TRUE(t.wait_row(23, "Over the limit"));
    ASSERT_TRUE(t.wait_row(22, MENU));

    // Reprint: a wrong code is refused, the right one lets it run.
    setup("company " + fix.dir + " KSAP 01 --name 'Northwind Supply' --title 'Kestrom Vardo' --programs 2 "
          "--code 103=555");
    t.send("R\r");
    ASSERT_TRUE(t.wait_row(22, "Authorization For Reprint"));
    t.send("554\r");
    ASSERT_TRUE(t.wait_text("Access refused"));
    t.send("\r");
    ASSERT_TRUE(t.wait_row(22, MENU));
    t.send("R\r");
    ASSERT_TRUE(t.wait_row(22, "Authorization For Reprint"));
    t.send("555\r");
    ASSERT_TRUE(t.wait_text("Print layout"));
    // Every date; the numbers from 0900 to 0999 (they compare as texts).
    t.send("1\r\r\r03/20/98\r\r\r\r0900\r0999\r");
    ASSERT_TRUE(t.wait_row(22, DEST));
    t.send("P\r0\r");
    ASSERT_TRUE(t.wait_row(22, ALIGN));
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(22, MENU));
    t.send("Q\r");
    ASSERT_TRUE(t.wait_text("01 Vendors"));

    struct Want {
        int32_t rec;
        const char* number;
        const char* printed;
        int32_t date;
    };
    for (const Want& w : {Want{huge, "        ", "N", 0}, Want{wide, "        ", "N", 0}, Want{lost, "M77     ", "N", 0},
                          Want{plain, "    2000", "Y", day("03/12/98")}, Want{printed, "    2001", "Y", day("03/20/98")},
                          Want{voided, "    0901", "Y", day("03/02/98")}, Want{later, "    2002", "Y", day("03/20/98")}}) {
        Rec c(AP_FILE_CHECKS, w.rec);
        EXPECT_EQ(c.text(AE_CHECK_NUMBER), w.number) << w.rec;
        EXPECT_EQ(c.text(AE_PRINTED), w.printed) << w.rec;
        EXPECT_EQ(c.link(AE_CHECK_DATE), w.date) << w.rec;
    }
    // Three forms printed: the check of vendor 200, then the two reprinted.
    const std::vector<std::string> out = golden_lines(fix.dir + "checks.txt");
    ASSERT_EQ(out.size(), 3u * 27);
    EXPECT_NE(out[14].find("2000  03/12/98"), std::string::npos) << out[14];
    EXPECT_NE(out[27 + 14].find("2001  03/20/98"), std::string::npos) << out[27 + 14];
    EXPECT_NE(out[27 + 16].find("Fifty And 00/100"), std::string::npos) << out[27 + 16];
    EXPECT_NE(out[54 + 14].find("2002  03/20/98"), std::string::npos) << out[54 + 14];
    vendor_of(lost, "400   ");
    expect_books_whole();
}

// The check files are the printing station's alone: while another station
// works in them, Checks does not start.
TEST_F(CheckPrinting, RefusedWhileAnotherStationHasTheFilesOpen) {
    prepare();
    setup("station " + fix.dir + " 2 --date 03/10/98");
    PtyTerm a, b;
    ASSERT_TRUE(start(a, 1, 9, "Select- Quit,Change,Delete:"));
    ASSERT_TRUE(start(b, 2, 1, "Select- Quit,Add,Change"));
    b.send("Q\r");
    ASSERT_TRUE(b.wait_text("01 Vendors"));
    b.send("18\r");
    ASSERT_TRUE(b.wait_text("in use by another station"));
    b.send("\r");
    ASSERT_TRUE(b.wait_text("01 Vendors"));
}
