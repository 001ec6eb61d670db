// The vendor history and the vendor totals on a pseudo-terminal: Print
// Vendor History KSAP22 against a golden file and its Clear of a range;
// Vendor Invoices KSAP23 (parts joined, the aging summary); Vendor History
// KSAP24 (pages of 13); Clear Vendor Totals KSAP25, also killed after each
// of its writes and run again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "payables/model/aging.h"
#include "payables/model/payables.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "tests/support/ap_install.h"
#include "tests/support/ap_paid.h"
#include "tests/support/golden.h"
#include "tests/support/write_stop.h"

namespace {

const std::string UP = "\x1b[A";
const std::string DEST = "Select- Screen,Printer,Compressed,Aux Port,File,Mode";

int32_t day(const char* text) { return dt_parse(text); }

struct Line {
    std::string vendor;
    const char* date;
    std::string kind, invoice, description;
    double amount;
};

// The files of company 01 for one call, closed with it.
struct Files {
    int vendors = -1, by_number = -1, history = -1, by_date = -1;
    Files() {
        FileRequest list[] = {{-AP_FILE_VENDORS, 0, 0, &vendors}, {-AP_FILE_BY_NUMBER, 0, 0, &by_number},
                              {-AP_FILE_HISTORY, 0, 0, &history}, {-AP_FILE_HISTORY_BY_DATE, 0, 0, &by_date},
                              {0, 0, 0, nullptr}};
        EXPECT_EQ(db_open_files("KSAP", "01", list), 0);
    }
    ~Files() { DataFix::close_all(); }
};

class History : public ApInstall {
protected:
    void prepare(const std::string& date = "03/10/98") {
        install();
        setup("station " + fix.dir + " 1 --date " + date);
        setup("station " + fix.dir + " 2 --date " + date);
        setup("printer " + fix.dir + " 0 file " + fix.dir + "history.txt");
    }

    static void add_lines(const std::vector<Line>& lines) {
        Files f;
        for (const Line& l : lines) {
            const int s = f.history;
            fld_clear_group(AP_DATA, s);
            char vendor[AW_VENDOR + 1];
            std::snprintf(vendor, sizeof vendor, "%-6.6s", l.vendor.c_str());
            const int32_t date = day(l.date);
            ASSERT_GT(date, 0) << l.date;
            fld_put_data(AE_VENDOR, vendor, s);
            fld_put_data(AE_INVOICE_DATE, &date, s);
            fld_put_data(AE_KIND, l.kind.c_str(), s);
            fld_put_data(AE_INVOICE, l.invoice.c_str(), s);
            fld_put_data(AE_DESCRIPTION, l.description.c_str(), s);
            fld_put_data(AE_AMOUNT, &l.amount, s);
            int32_t rec = 0;
            ASSERT_EQ(db_data_op(&rec, s, 'A'), 0);
        }
    }

    // The history lines in index order: vendor, date and invoice.
    static std::vector<std::string> lines_on_file() {
        std::vector<std::string> out;
        Files f;
        DataFileHeader h{};
        db_read_header(&h, f.history);
        for (int32_t r = 1; r <= h.highest; ++r) {
            int32_t n = r;
            if (db_is_free(r, f.history) != E_IN_USE || db_data_op(&n, f.history, 'G') != 0) continue;
            char vendor[AW_VENDOR + 1] = {}, invoice[AW_INVOICE + 1] = {};
            int32_t date = 0;
            fld_get_data(AE_VENDOR, vendor, f.history);
            fld_get_data(AE_INVOICE, invoice, f.history);
            fld_get_data(AE_INVOICE_DATE, &date, f.history);
            out.push_back(std::string(vendor) + " " + dt_format(date) + " " + invoice);
        }
        return out;
    }

    // The vendor record a stopped Year Clear noted, 0 none.
    static int32_t clear_noted() {
        Files f;
        int32_t zero = 0, reached = 0;
        EXPECT_EQ(db_access_record(AP_HEADER, &zero, f.vendors, 'G'), 0);
        fld_get(AP_HEADER, AE_CLEAR_REACHED, &reached, f.vendors);
        return reached;
    }

    // Purchase totals of a vendor: last year, the year, the month.
    void set_totals(const std::string& number, double last, double year, double month) {
        const int32_t rec = vendor(number).recno;
        Files f;
        int32_t n = rec;
        ASSERT_EQ(db_data_op(&n, f.vendors, 'G'), 0);
        fld_put_data(AE_PURCHASES_LAST_YEAR, &last, f.vendors);
        fld_put_data(AE_PURCHASES_YEAR, &year, f.vendors);
        fld_put_data(AE_PURCHASES_MONTH, &month, f.vendors);
        ASSERT_EQ(db_data_op(&n, f.vendors, 'P'), 0);
    }
    struct Totals {
        double last, year, month;
        bool operator==(const Totals&) const = default;
    };
    Totals totals(const std::string& number) {
        ap_paid::Record r(AP_FILE_VENDORS, vendor(number).recno);
        return {r.amount(AE_PURCHASES_LAST_YEAR), r.amount(AE_PURCHASES_YEAR), r.amount(AE_PURCHASES_MONTH)};
    }

};

}  // namespace

// Print with the default ranges: every line of every vendor, a 2005 line
// too (the last date is 2099); charges and credits positive, a vendor not on
// file named so. Clear of vendors 100 to 200 from 02/01/98 deletes exactly
// the lines of that range up to 12/31/1999, after a Clear refused while
// another station has the history open has deleted nothing.
TEST_F(History, PrintedAgainstTheGoldenFileAndCleared) {
    prepare();
    add_lines({
        {"100", "01/12/98", "P", "A1001", "Copy paper", 420},
        {"100", "02/10/98", "D", "A1001", "Check 1001", 411.6},
        {"100", "02/10/98", "D", "A1001", "Discount", 8.4},
        {"100", "02/20/98", "P", "C0017", "Credit memo", -35},
        {"100", "12.01.05", "P", "A2005", "Toner", 80},
        {"200", "01/20/98", "P", "F5502", "Freight", 96.5},
        {"200", "02/15/98", "D", "F5502", "Check 1002", 96.5},
        {"300", "02/02/98", "P", "T77", "Drill bits", 12.25},
        {"999", "02/01/98", "P", "X1", "Old vendor", 5},
    });

    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 22, "Select- Quit,Print,Clear:"));
    t.send("P\r");
    ASSERT_TRUE(t.wait_text("Print layout"));
    t.send("1\r");
    ASSERT_TRUE(cursor_at(t, 4, 16));
    t.send("\r\r\r");
    ASSERT_TRUE(t.wait_row(5, "12.31.99"));   // 2099
    t.send("\r");
    ASSERT_TRUE(t.wait_row(22, DEST));
    t.send("P\r0\r");
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,Print,Clear:"));
    expect_golden(fix.dir + "history.txt", std::string(KS_SOURCE_DIR) + "/tests/golden/ksap22_history.txt");

    const std::vector<std::string> all = lines_on_file();
    ASSERT_EQ(all.size(), 9u);

    // Refused while station 2 views the history: nothing deleted.
    {
        PtyTerm b;
        ASSERT_TRUE(start(b, 2, 24, "Select- Quit,View:"));
        t.send("C\r");
        ASSERT_TRUE(cursor_at(t, 4, 16));
        t.send("100\r200\r02/01/98\r");
        ASSERT_TRUE(t.wait_row(5, "12/31/99"));   // 1999
        t.send("\r");
        ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
        t.send("Y\r");
        ASSERT_TRUE(t.wait_text("in use by another station"));
        ASSERT_TRUE(t.wait_row(22, "Select- Quit,Print,Clear:"));
        EXPECT_EQ(lines_on_file(), all);
        b.send("Q\r");
        ASSERT_TRUE(b.wait_text("01 Vendors"));
    }
    t.send("C\r");
    ASSERT_TRUE(cursor_at(t, 4, 16));
    t.send("100\r200\r02/01/98\r\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,Print,Clear:"));
    const std::vector<std::string> kept = {
        "100    01/12/98 A1001   ", "100    12.01.05 A2005   ", "200    01/20/98 F5502   ",
        "300    02/02/98 T77     ", "999    02/01/98 X1      "};
    std::vector<std::string> now = lines_on_file();
    std::sort(now.begin(), now.end());
    EXPECT_EQ(now, kept);
    setup("check " + fix.dir + " KSAP 01 08");
}

// Two parts of one invoice are one line with their amounts added; the aging
// summary by the due date: 45 days past due in column 2, a credit memo
// (no due date) aged from its invoice date in column 1, 160 days in column 5.
TEST_F(History, VendorInvoicesJoinPartsAndAgeTheirBalances) {
    prepare();
    ap_paid::Invoice a;
    a.number = "A1";
    a.date = day("01/14/98");
    a.due = day("01/24/98");   // 45 days before 03/10/98
    a.amount = 60;
    ap_paid::invoice(a);
    a.amount = 40;
    a.debit = "5010000";
    ap_paid::invoice(a);
    ap_paid::Invoice c = a;
    c.number = "C1";
    c.date = day("03/01/98");
    c.due = 0;
    c.amount = -20;
    ap_paid::invoice(c);
    ap_paid::Invoice old = a;
    old.number = "B1";
    old.date = day("09/01/97");
    old.due = day("10/01/97");   // 160 days
    old.amount = 30;
    ap_paid::invoice(old);

    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 23, "Select- Quit,View:"));
    ASSERT_TRUE(t.wait_row(6, "Under  30     30  -  59")) << t.screen();
    // Enter takes the number up to the cursor: 1009 with the cursor after 100.
    t.send("V\r1009\x1b[D\r");
    ASSERT_TRUE(t.wait_row(2, "Alder Paper"));
    const std::string aging = t.row(7);
    EXPECT_EQ(aging.substr(4, 12), "      20.00-") << aging;
    EXPECT_EQ(aging.substr(17, 12), "     100.00 ") << aging;
    EXPECT_EQ(aging.substr(56, 12), "      30.00 ") << aging;
    EXPECT_EQ(aging.substr(68), "     110.00") << aging;
    EXPECT_NE(t.row(10).find("A1"), std::string::npos);
    EXPECT_EQ(t.row(10).substr(43, 12), "     100.00 ") << t.row(10);
    EXPECT_NE(t.row(11).find("C1"), std::string::npos);
    EXPECT_NE(t.row(12).find("B1"), std::string::npos);
    EXPECT_TRUE(t.row(13).empty()) << t.screen();
    // Another answer than Y: another vendor.
    t.send("N\r");
    ASSERT_TRUE(cursor_at(t, 2, 16));
    t.send("400\r");
    ASSERT_TRUE(t.wait_row(23, "no open invoices on file"));
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, "Select- Quit,View:"));
}

// 15 lines: 13 on the first page, 2 on the second, then the first again.
TEST_F(History, VendorHistoryInPagesOfThirteen) {
    prepare();
    std::vector<Line> lines;
    static const char* dates[] = {"01/01/98", "01/02/98", "01/03/98", "01/04/98", "01/05/98",
                                  "01/06/98", "01/07/98", "01/08/98", "01/09/98", "01/10/98",
                                  "01/11/98", "01/12/98", "01/13/98", "01/14/98", "01/15/98"};
    for (int i = 0; i < 15; ++i)
        lines.push_back({"100", dates[i], i % 2 ? "D" : "P", "N" + std::to_string(i + 1), "Line", 10.0 + i});
    lines.push_back({"200", "01/01/98", "P", "OTHER", "Other vendor", 1});
    add_lines(lines);

    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 24, "Select- Quit,View:"));
    t.send("V\r100\r");
    ASSERT_TRUE(t.wait_row(7, "01/01/98   I   N1 "));
    EXPECT_TRUE(t.wait_row(8, "01/02/98   P   N2 "));
    EXPECT_TRUE(t.wait_row(19, "01/13/98   I   N13"));
    t.send("\r");   // More preset Y
    ASSERT_TRUE(t.wait_row(7, "N14"));
    EXPECT_TRUE(t.wait_row(8, "N15"));
    EXPECT_TRUE(wait_gone(t, 9, "N3"));
    EXPECT_EQ(t.screen().find("OTHER"), std::string::npos);
    t.send("\r");
    ASSERT_TRUE(t.wait_row(7, "N1 "));
    EXPECT_TRUE(t.wait_row(19, "N13"));
    t.send("N\r");
    ASSERT_TRUE(cursor_at(t, 2, 16));
}

// Month Clear zeroes the month; Year Clear moves the year into last year's;
// a second Year Clear leaves last year's at 0.
TEST_F(History, MonthAndYearClear) {
    prepare();
    set_totals("100", 5, 300, 40);
    set_totals("200", 7, 50, 0);
    PtyTerm t;
    const std::string menu = "Select- Quit,Month Clear,Year Clear:";
    ASSERT_TRUE(start(t, 1, 25, menu));
    auto run = [&](const std::string& word) {
        t.send(word + "\r");
        ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
        t.send("Y\r");
        ASSERT_TRUE(t.wait_row(22, menu));
    };
    // Each clear, then the totals with the program left: the file is its
    // alone while it runs.
    const struct {
        const char* word;
        Totals first, second;
    } steps[] = {{"M", {5, 300, 0}, {7, 50, 0}}, {"Y", {300, 0, 0}, {50, 0, 0}}, {"Y", {0, 0, 0}, {0, 0, 0}}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.word);
        run(s.word);
        t.send("Q\r");
        ASSERT_TRUE(t.wait_text("01 Vendors"));
        EXPECT_EQ(totals("100"), s.first);
        EXPECT_EQ(totals("200"), s.second);
        setup("check " + fix.dir + " KSAP 01 01");
        t.send("25\r");
        ASSERT_TRUE(t.wait_row(22, menu));
    }
}

// Year Clear ended right after each of its writes and run again: the next
// Year Clear says where the last one stopped and goes on from there, and
// every vendor is cleared once: last year's purchases hold its year's.
TEST_F(History, YearClearKilledAfterEachWriteAndRunAgain) {
    const std::string menu = "Select- Quit,Month Clear,Year Clear:";
    const double year[] = {300, 0, 125.5, 60};
    const char* numbers[] = {"100", "200", "300", "400"};
    prepare();
    for (int i = 0; i < 4; ++i) set_totals(numbers[i], 1000 + i, year[i], year[i] / 2);
    namespace fs = std::filesystem;
    const std::string kept = fix.dir + "before/";
    fs::create_directory(kept);
    for (const auto& e : fs::directory_iterator(fix.dir))
        if (e.is_regular_file()) fs::copy_file(e.path(), kept + e.path().filename().string());
    int kills = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("killed after write " + std::to_string(n));
        for (const auto& e : fs::directory_iterator(kept))
            fs::copy_file(e.path(), fix.dir + e.path().filename().string(), fs::copy_options::overwrite_existing);
        WriteStop stop;
        {
            PtyTerm t;
            ASSERT_TRUE(start(t, 1, 25, menu));
            t.send("Y\r");
            ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
            stop = stop_after_writes(t.pid(), {"KSAP0101.DAT"}, n, [&] { t.send("Y\r"); });
            ASSERT_TRUE(stop.traced);
            if (!stop.killed) {
                ASSERT_TRUE(t.wait_row(22, menu));
                EXPECT_GE(kills, 8);
                break;
            }
        }
        ++kills;
        // Killed after its last write the Clear had ended: nothing to take up.
        if (clear_noted() != 0) {
            PtyTerm t;
            ASSERT_TRUE(start(t, 1, 25, menu));
            t.send("Y\r");
            ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
            t.send("Y\r");
            for (int i = 0; i < 500; ++i) {
                if (t.screen().find("stopped before its end") != std::string::npos) {
                    EXPECT_TRUE(t.wait_text("at vendor "));
                    t.send("\r");
                    break;
                }
                if (t.row(22).find(menu) != std::string::npos) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ASSERT_TRUE(t.wait_row(22, menu));
            t.send("Q\r");
            ASSERT_TRUE(t.wait_text("01 Vendors"));
        }
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(numbers[i]);
            EXPECT_EQ(totals(numbers[i]), (Totals{year[i], 0, 0}));
        }
        setup("check " + fix.dir + " KSAP 01 01");
        if (HasFailure()) break;
    }
}

// The aging columns by the limits 30, 60, 90 and 120, and the date a part is
// aged from: its basis date, or its invoice date when that is 0.
TEST(Aging, ColumnsByTheLimitsAndTheDateAgedFrom) {
    const int16_t limits[4] = {30, 60, 90, 120};
    const struct {
        int32_t days;
        int column;
    } cases[] = {{-3, 1}, {0, 1}, {29, 1}, {30, 2}, {59, 2}, {60, 3}, {89, 3}, {90, 4}, {119, 4}, {120, 5}, {5000, 5}};
    for (const auto& c : cases) EXPECT_EQ(ap_aging_column(c.days, limits), c.column) << c.days << " days";
    EXPECT_EQ(ap_aging_from(0, 35800), 35800);
    EXPECT_EQ(ap_aging_from(35830, 35800), 35830);
}
