// Below Minimum KSIN29, Sales Analysis KSIN32 and Physical Inventory KSIN33:
// their rules as tables (the order suggested, the ranking key, the profit
// measures, the variance), and the reports as an operator prints them from
// the product menu on the list company (tests/support/listfix.h), compared
// line by line with the files under tests/golden/; the sorted runs through
// the sort and the restart; a work file of another program or of the wrong
// shape deleted unprinted.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "inventory/model/items.h"
#include "inventory/model/reports.h"
#include "inventory/model/standins.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "tests/support/datafix.h"
#include "tests/support/invterm.h"
#include "tests/support/ksin_company.h"
#include "tests/support/listfix.h"
#include "tests/support/pty_term.h"

namespace {

const std::string MENU29 = "Select- Quit,Full Report,Daily Report:";
const std::string MENU32 = "Select- Quit,Print:";
const std::string MENU33 = "Select- Quit,Print,Variance:";

std::string enters(int n) { return std::string(static_cast<size_t>(n), '\r'); }

// A menu word, then layout 1 and the keys, sent a field at a time.
bool options(PtyTerm& t, const std::string& word, const std::string& keys) {
    t.send(word + "\r");
    if (!t.wait_text("(R: more layouts)")) return false;
    t.settle(100);
    for (char ch : "1\r" + keys) {
        t.send(std::string(1, ch));
        if (ch == '\r') t.settle(30, 2000);
    }
    return true;
}

// ---- the rules

TEST(BelowMinimumRules, SuggestedOrder) {
    ItemControlRecord c{};
    c.quantity_decimals = 2;
    struct Case {
        double shortage, reorder, suggested;
    };
    for (const Case& k : {Case{5, 4, 8}, Case{6, 4, 8}, Case{8, 4, 8}, Case{5, -4, 0}, Case{5, 0, 0},
                          Case{0, 4, 0}, Case{-3, 4, 0}, Case{1, 0.3, 1.2}, Case{0.9, 0.3, 0.9},
                          Case{1000000, 0.01, 1000000}}) {
        SCOPED_TRACE(std::to_string(k.shortage) + " / " + std::to_string(k.reorder));
        EXPECT_DOUBLE_EQ(inv_suggested_order(c, k.shortage, k.reorder), k.suggested);
    }
}

// The key's bytes run in ascending measure, the bounds included; measures
// beyond them are held to them.
TEST(SalesAnalysisRules, RankKeyOrdersByMeasure) {
    const std::vector<double> ascending = {-1e12, INV_RANK_LOWEST, -5, -1, -0.0001, 0, 2.5, 9999, INV_RANK_HIGHEST};
    std::vector<std::string> keys;
    for (double m : ascending) {
        uint8_t k[INV_RANK_KEY];
        inv_rank_key(m, k);
        keys.emplace_back(reinterpret_cast<const char*>(k), INV_RANK_KEY);
    }
    for (size_t i = 1; i < keys.size(); ++i) {
        SCOPED_TRACE(ascending[i]);
        if (i == 1) {
            EXPECT_EQ(keys[i - 1], keys[i]);   // -1e12 held to the lowest
        } else {
            EXPECT_LT(keys[i - 1], keys[i]);
        }
    }
    uint8_t big[INV_RANK_KEY], top[INV_RANK_KEY];
    inv_rank_key(1e12, big);
    inv_rank_key(INV_RANK_HIGHEST, top);
    EXPECT_EQ(std::memcmp(big, top, INV_RANK_KEY), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(top + 1), 15), "9999999999.9999");
}

TEST(SalesAnalysisRules, Measures) {
    struct Case {
        SalesFigures f;
        int measure;
        double value;
    };
    const SalesFigures sold{10, 60, 100, 15};
    for (const Case& k : {
             Case{sold, 1, 10}, Case{sold, 2, 60}, Case{sold, 3, 100}, Case{sold, 4, 15}, Case{sold, 5, 40},
             Case{sold, 6, 25}, Case{sold, 7, 40}, Case{sold, 8, 29.4118}, Case{sold, 9, 66.6667},
             Case{sold, 10, 66.6667},
             Case{{1, 5, 0, 0}, 7, 0},      // no sales: margin 0
             Case{{1, 0, 9, 0}, 9, 0},      // no cost: mark-up 0
             Case{{1, 5, 8, 8}, 8, 0},      // sales equal to the fourth total
             Case{{1, 5, 4, 0}, 5, -1},
         }) {
        SCOPED_TRACE(k.measure);
        EXPECT_NEAR(inv_sales_measure(k.f, k.measure), k.value, 1e-9);
    }
}

TEST(PhysicalInventoryRules, Variance) {
    const char* LAYER_OH = "LIFO/FIFO Quantity Does Not Match Quantity On Hand";
    const char* LAYER_NEG = "LIFO/FIFO Quantity Not Zero With Negative Or Zero Quantity On Hand";
    const char* LAYER_AVG = "LIFO/FIFO Quantities Exist Though Using Average Cost Method";
    const char* BOTH_ZERO = "Warehouse And Serial Quantities Zero With Non-Zero Quantity On Hand";
    const char* SER_SW = "Serial Quantity Does Not Match Serial Warehouse Quantity";
    const char* BOTH = "Both Warehouses And Serial Numbers Exist";
    const char* WH_OH = "Warehouse Quantity Does Not Match Quantity On Hand";
    const char* SER_OFF = "Serial Numbers Exist, But Serial Feature Turned Off";
    struct Case {
        const char* name;
        bool serials, warehouses;
        int method;
        VarianceTotals t;   // OH, W, L, S, SW
        bool listed;
        std::vector<std::string> rules;
    };
    const std::vector<Case> cases = {
        {"no switches, on hand 5", false, false, 0, {5, 0, 0, 0, 0}, true, {}},
        {"no switches, nothing", false, false, 0, {0, 0, 0, 0, 0}, false, {}},
        {"FIFO matching", false, true, 1, {10, 10, 10, 0, 0}, false, {}},
        {"FIFO layers 8", false, true, 1, {10, 10, 8, 0, 0}, true, {LAYER_OH}},
        {"FIFO on hand 0, layers 3", false, true, 1, {0, 0, 3, 0, 0}, true, {LAYER_NEG}},
        {"average with a layer", false, true, 0, {2, 2, 2, 0, 0}, true, {LAYER_AVG}},
        {"both on, on hand 7 alone", true, true, 0, {7, 0, 0, 0, 0}, true, {BOTH_ZERO}},
        {"serials 3, serial lines 2", true, true, 0, {3, 0, 0, 3, 2}, true, {SER_SW}},
        {"serials and warehouses", true, true, 0, {5, 2, 0, 3, 3}, true, {BOTH}},
        {"warehouses short", true, true, 0, {5, 4, 0, 0, 0}, true, {WH_OH}},
        {"serials off", false, true, 0, {1, 0, 0, 1, 0}, true, {SER_OFF}},
        {"tenths add up", true, true, 0, {0.3, 0.1 + 0.2, 0, 0, 0}, false, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const VarianceSwitches s{k.serials, k.warehouses, k.method, 2};
        EXPECT_EQ(inv_variance_listed(k.t, s), k.listed);
        const char* out[INV_VARIANCE_RULES];
        const int n = inv_variance_rules(k.t, s, out);
        EXPECT_EQ(std::vector<std::string>(out, out + n), k.rules);
    }
}

// ---- the reports

// The station's work file, as a test writes it.
std::string work_file() {
    std::snprintf(prog_ctx.module, sizeof prog_ctx.module, "KSIN");
    char name[300];
    EXPECT_EQ(db_work_name(name, sizeof name), 0);
    return name;
}
bool exists(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}
void write_file(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

class Reports : public ::testing::Test {
protected:
    KsinCompany c;
    void SetUp() override { ASSERT_TRUE(listfix_install(c.fix)); }

    // A menu word, the layout, the option keys (sent field by field), the
    // destination F to the file: its text once the menu shows again.
    bool print(PtyTerm& t, const std::string& word, const std::string& keys, const std::string& name,
               const std::string& menu, std::string* text) {
        text->clear();
        if (!options(t, word, keys)) return false;
        if (!t.wait_text("Select- Screen,Printer", 15000)) return false;
        t.send("F\r");
        if (!t.wait_text("File Name")) return false;
        t.send(c.fix.dir + name + "\r");
        if (!t.wait_row(22, menu, 15000)) return false;
        *text = datafix_file_bytes(c.fix.dir + name, 0, 1 << 20);
        return true;
    }
};

// Full Report on minimums put on the list company: AX short by 9 of 20
// (on hand 10, on order 3, allocated 2) in lots of 4, its serial below its
// minimum, the vendor of the lowest cost with its own item number; BR with
// its warehouse line below its minimum; references of types 1 to 4.
TEST_F(Reports, BelowMinimumFull) {
    const int32_t ax = c.item("AX-100"), br = c.item("BR-200");
    c.put_double(INV_FILE_ITEMS, ax, IE_MINIMUM, 20);
    c.put_double(INV_FILE_ITEMS, ax, IE_REORDER_QUANTITY, 4);
    c.put_double(INV_FILE_ITEMS, br, IE_MINIMUM, 10);
    c.put_double(INV_FILE_SERIALS, c.get_long(INV_FILE_ITEMS, ax, IE_FIRST_SERIAL), IE_MINIMUM, 3);
    c.put_double(INV_FILE_DETAILS, c.get_long(INV_FILE_ITEMS, br, IE_FIRST_WAREHOUSE), IE_LINE_MINIMUM, 8);
    PtyTerm t;
    ASSERT_TRUE(c.start(t, 1, 29, MENU29));
    std::string text;
    // Sort, ranges, reference types 1-4, levels, warehouses, vendor by cost,
    // items on available, serials, warehouse lines on hand.
    ASSERT_TRUE(print(t, "F", "\r" + enters(4) + "1\r4\r" + enters(4) + "2\rY\rN\rY\rY\rO\r", "full.out", MENU29,
                      &text));
    listfix_expect_golden(text, "ksin29_full");
    // The vendor by class, items on hand only, no serials or warehouse lines.
    ASSERT_TRUE(print(t, "F", "\r" + enters(4) + "\r\r" + enters(4) + "1\rY\rO\rN\rN\r", "class.out", MENU29, &text));
    listfix_expect_golden(text, "ksin29_full_class");
}

// Daily Report: the items audited today printed once each (AX has two
// records), through the sort; a day without audit records prints nothing
// and leaves no work file.
TEST_F(Reports, BelowMinimumDaily) {
    {
        listfix_option(c.fix, IE_AUDIT_ON, 0);
        PtyTerm t;
        ASSERT_TRUE(c.start(t, 1, 29, MENU29));
        t.send("D\r");
        ASSERT_TRUE(t.wait_text("needs the audit trail"));
        EXPECT_EQ(t.screen().find("(R: more layouts)"), std::string::npos);
    }
    listfix_option(c.fix, IE_AUDIT_ON, 1);
    for (const char* n : {"AX-100", "BR-200", "DR-400"}) c.put_double(INV_FILE_ITEMS, c.item(n), IE_MINIMUM, 50);
    const std::string work = work_file();
    PtyTerm t;
    ASSERT_TRUE(c.start(t, 1, 29, MENU29));
    std::string text;
    ASSERT_TRUE(print(t, "D", "06.15.26\r06.15.26\r" + enters(4) + "\r\r" + enters(4) + "\rY\rN\rN\rN\r",
                      "daily.out", MENU29, &text));
    listfix_expect_golden(text, "ksin29_daily");
    EXPECT_EQ(listfix_count(text, "AX-100"), 1u);
    EXPECT_FALSE(exists(work));

    ASSERT_TRUE(options(t, "D", "01.01.20\r01.02.20\r" + enters(4) + "\r\r" + enters(4) + "\rY\rN\rN\rN\r"));
    ASSERT_TRUE(t.wait_row(22, MENU29));
    EXPECT_EQ(t.screen().find("Select- Screen,Printer"), std::string::npos);
    EXPECT_FALSE(exists(work));
}

// Sales figures put on the list company's items and one more, AX-110.
// Direct print by item with sub-totals on 3 characters (AX-100 and AX-110
// share one), then ranked by the period's gross profit up (-5, -1, 0, 0,
// 2.5, 20000) and by year sales down, ties in index order.
TEST_F(Reports, SalesAnalysis) {
    const std::string list = c.fix.dir + "more.txt";
    write_file(list, "AX-110 | GRP-C | Axle, long | 1 | 2 | 0 | 0 | 0 | 0\n");
    ASSERT_TRUE(c.setup("demo-items " + c.fix.dir + " KSIN 01 " + list));
    struct Sold {
        const char* number;
        double cost, sales, year_sales;
    };
    for (const Sold& s : {Sold{"AX-100", 10, 5, 300}, Sold{"AX-110", 1, 1, 0}, Sold{"BR-200", 2, 1, 100},
                          Sold{"CL-300", 4, 4, 300}, Sold{"DR-400", 7.5, 10, 900}, Sold{"KIT-500", 0, 20000, 100},
                          Sold{"SUB-600", 0, 0, 0}}) {
        const int32_t r = c.item(s.number);
        c.put_double(INV_FILE_ITEMS, r, IE_PERIOD_COST_OF_SALES, s.cost);
        c.put_double(INV_FILE_ITEMS, r, IE_PERIOD_SALES, s.sales);
        c.put_double(INV_FILE_ITEMS, r, IE_YEAR_SALES, s.year_sales);
    }
    listfix_option(c.fix, IE_SUBTOTAL_KEY_LENGTH, 3);
    PtyTerm t;
    ASSERT_TRUE(c.start(t, 1, 32, MENU32));
    std::string text;
    ASSERT_TRUE(print(t, "P", "1\r" + enters(4) + "Y\rN\rY\r", "direct.out", MENU32, &text));
    listfix_expect_golden(text, "ksin32_direct");
    ASSERT_TRUE(print(t, "P", "4\r" + enters(4) + "Y\rN\rN\rA\rN\r5\r", "up.out", MENU32, &text));
    listfix_expect_golden(text, "ksin32_rank_up");
    ASSERT_TRUE(print(t, "P", "4\r" + enters(4) + "Y\rN\rN\rD\rY\r3\r", "down.out", MENU32, &text));
    listfix_expect_golden(text, "ksin32_rank_down");
    EXPECT_FALSE(exists(work_file()));
    // Only the items not sold this year.
    ASSERT_TRUE(print(t, "P", "1\r" + enters(4) + "Y\rY\rN\r", "zero.out", MENU32, &text));
    EXPECT_EQ(listfix_count(text, "AX-110"), 1u);
    EXPECT_EQ(listfix_count(text, "AX-100"), 0u);
    // Esc at the destination after the sort: nothing printed, no work file left.
    ASSERT_TRUE(options(t, "P", "4\r" + enters(4) + "Y\rN\rN\rA\rN\r1\r"));
    ASSERT_TRUE(t.wait_text("Select- Screen,Printer", 15000));
    t.send("\x1b");
    ASSERT_TRUE(t.wait_row(22, MENU32));
    EXPECT_FALSE(exists(work_file()));
}

// A measure outside 1 to 10 is refused on its screen.
TEST_F(Reports, SalesAnalysisMeasureRefused) {
    PtyTerm t;
    ASSERT_TRUE(c.start(t, 1, 32, MENU32));
    ASSERT_TRUE(options(t, "P", "4\r" + enters(4) + "Y\rN\rN\rA\rN\r11\r"));
    ASSERT_TRUE(t.wait_text("Invalid")) << t.screen();
    EXPECT_EQ(t.screen().find("Select- Screen,Printer"), std::string::npos);
}

// The count sheet in item order and by warehouse (KIT's lines in warehouses
// 3 and 1: on warehouse 1's page first; AX's own lines are not counted, it
// keeps serials), and the variance of the list company.
TEST_F(Reports, PhysicalInventory) {
    const int32_t kit = c.item("KIT-500");
    {
        const int items = c.open(INV_FILE_ITEMS), details = c.open(INV_FILE_DETAILS);
        ASSERT_EQ(inv_add_warehouse_line(items, details, kit, 3, 2), 0);
        ASSERT_EQ(inv_add_warehouse_line(items, details, kit, 1, 4), 0);
        DataFix::close_all();
    }
    PtyTerm t;
    ASSERT_TRUE(c.start(t, 1, 33, MENU33));
    std::string text;
    ASSERT_TRUE(print(t, "P", "1\r" + enters(6) + "N\r\r\r", "sheet.out", MENU33, &text));
    listfix_expect_golden(text, "ksin33_sheet");
    ASSERT_TRUE(print(t, "P", "1\r" + enters(6) + "Y\r\r\r\r\r", "by_whse.out", MENU33, &text));
    listfix_expect_golden(text, "ksin33_by_warehouse");
    EXPECT_FALSE(exists(work_file()));
    ASSERT_TRUE(print(t, "V", "1\r" + enters(6) + "Y\r", "variance.out", MENU33, &text));
    listfix_expect_golden(text, "ksin33_variance");
    ASSERT_TRUE(print(t, "V", "1\r" + enters(6) + "N\r", "no_rules.out", MENU33, &text));
    EXPECT_EQ(listfix_count(text, "Quantity"), 0u) << text;
    // The menu's by-warehouse question shares its row with the rule question.
    ASSERT_TRUE(options(t, "V", ""));
    ASSERT_TRUE(t.wait_row(14, "Print the rule texts"));
    EXPECT_EQ(listfix_lines(t.row(14)), std::vector<std::string>{"Print the rule texts Y   (Y/N: why each item is listed)"});
}

// By process sequence (here the location) with a location range: the items
// of locations L1 to L3 in that order, and only they.
TEST_F(Reports, PhysicalInventoryByLocation) {
    PtyTerm t;
    ASSERT_TRUE(c.start(t, 1, 33, MENU33));
    std::string text;
    ASSERT_TRUE(print(t, "P", "3\r" + enters(4) + "    L1\r    L3\rN\r\r\r", "located.out", MENU33, &text));
    std::vector<std::string> items;
    for (const std::string& l : listfix_lines(text))
        if (!l.empty() && l[0] != ' ' && l.find('[') != std::string::npos) items.push_back(l.substr(0, l.find(' ')));
    EXPECT_EQ(items, (std::vector<std::string>{"AX-100", "KIT-500", "DR-400"})) << text;
}

// A work file left by another program, or by this one with another record
// length, is deleted when the program starts and nothing is printed; so is
// a sales-analysis file whose print was broken off (255).
TEST_F(Reports, AWorkFileNotItsOwnIsDeletedUnprinted) {
    struct Case {
        int program;
        std::string header;
        std::string records;
        const char* menu;
    };
    auto bytes = [](std::initializer_list<int> b) {
        std::string s;
        for (int v : b) s.push_back(static_cast<char>(v));
        return s;
    };
    const std::vector<Case> cases = {
        {33, bytes({1, 0, 0, 0, 18, 1, 0, 14}), std::string(18, '\0'), MENU33.c_str()},
        {33, bytes({1, 0, 0, 0, 17, 1, 0, 33}), std::string(17, '\0'), MENU33.c_str()},
        {32, bytes({1, 0, 0, 0, 29, 1, 'A', 0}) + std::string(16, '\0'), std::string(24, '\0'), MENU32.c_str()},
        {32, bytes({1, 0, 0, 0, 255, 1, 'A', 0}) + std::string(16, '\0'), std::string(24, '\0'), MENU32.c_str()},
        {29, std::string(16, '\0') + bytes({1, 0, 0, 0, 32}) + std::string(7, '\0'), std::string(28, '\0'),
         MENU29.c_str()},
    };
    const std::string work = work_file();
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.program) + " header " + std::to_string(k.header.size()));
        write_file(work, k.header + k.records);
        PtyTerm t;
        ASSERT_TRUE(c.start(t, 1, k.program, k.menu));
        EXPECT_FALSE(exists(work));
        EXPECT_EQ(t.screen().find("Select- Screen,Printer"), std::string::npos);
    }
}

// A work file whose records name an item of another number, a line of
// another owner or a record beyond the file: at the restart those are passed
// over and the rest print. Below Minimum takes DR-400 alone; the count sheet
// KIT's line in warehouse 1 alone.
TEST_F(Reports, WorkRecordsNamingOtherRecordsArePassedOver) {
    const int32_t ax = c.item("AX-100"), br = c.item("BR-200"), dr = c.item("DR-400"), kit = c.item("KIT-500");
    for (int32_t r : {ax, br, dr}) c.put_double(INV_FILE_ITEMS, r, IE_MINIMUM, 50);
    int32_t kit_line = 0;
    {
        const int items = c.open(INV_FILE_ITEMS), details = c.open(INV_FILE_DETAILS);
        ASSERT_EQ(inv_add_warehouse_line(items, details, kit, 1, 4), 0);
        DataFix::close_all();
        kit_line = c.get_long(INV_FILE_ITEMS, kit, IE_FIRST_WAREHOUSE);
    }
    const int32_t br_line = c.get_long(INV_FILE_ITEMS, br, IE_FIRST_WAREHOUSE);
    auto le32 = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto be = [](uint32_t v, int n) {
        std::string s;
        for (int i = n - 1; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return s;
    };
    auto below = [&](const char* number, int32_t rec) {
        std::string r = number;   // the stored number: 21 characters, blank-filled
        r.resize(21, ' ');
        return r + std::string(3, '\0') + le32(rec);
    };
    const std::string below_header = std::string(16, '\0') + le32(3) + std::string{29, 1, 0, 'Y', 'N', 'N', 'N', 'O'};
    auto line = [&](int warehouse, int seq, int32_t item, int32_t serial, int32_t rec) {
        return be(static_cast<uint32_t>(warehouse), 2) + be(static_cast<uint32_t>(seq), 4) + le32(item) +
               le32(serial) + le32(rec);
    };
    const std::string sheet_header = le32(3) + std::string{18, 1, 0, 33} + std::string(10, '\0');
    struct Case {
        int program;
        std::string bytes;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {29, below_header + below("AX-100", br) + below("CL-300", 9999) + below("DR-400", dr), "DR-400"},
        {33, sheet_header + line(1, 1, kit, 0, kit_line) + line(2, 2, kit, 0, br_line) + line(2, 3, 9999, 0, 1),
         "KIT-500"},
    };
    const std::string work = work_file();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.program);
        write_file(work, k.bytes);
        PtyTerm t;
        ASSERT_TRUE(c.start(t, 1, k.program, "Select- Screen,Printer"));
        t.send("F\r");
        ASSERT_TRUE(t.wait_text("File Name"));
        const std::string out = c.fix.dir + "restart" + std::to_string(k.program) + ".out";
        t.send(out + "\r");
        ASSERT_TRUE(t.wait_row(22, k.program == 29 ? MENU29 : MENU33));
        const std::string text = datafix_file_bytes(out, 0, 1 << 20);
        EXPECT_EQ(listfix_count(text, k.shown), 1u) << text;
        for (const char* other : {"AX-100", "BR-200", "CL-300"}) EXPECT_EQ(listfix_count(text, other), 0u) << text;
        EXPECT_EQ(listfix_count(text, "Warehouse     2"), 0u) << text;
        EXPECT_FALSE(exists(work));
    }
}

}  // namespace
