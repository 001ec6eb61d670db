// The inventory lists and the items report on the list company: a table of
// their edge cases, page boundaries (a detail group that ends on the last
// usable line of a page, and one that goes one line past it), labels three
// across, and a page of 66 lines in a layout of 88.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "inventory/model/layers.h"
#include "inventory/model/discounts.h"
#include "inventory/model/standins.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/numtext.h"
#include "tests/support/datafix.h"
#include "tests/support/invterm.h"
#include "tests/support/listfix.h"
#include "tests/support/pty_term.h"

namespace {

std::string enters(int n) { return std::string(static_cast<size_t>(n), '\r'); }



// The files of the company, opened for a fixture step and closed after it.
struct Open {
    int items = -1, details = -1, references = -1, relations = -1, allocations = -1, categories = -1;
    explicit Open(DataFix& fix) {
        FileRequest req[] = {
            {-INV_FILE_ITEMS, 0, 0, &items},
            {-INV_FILE_DETAILS, 0, 0, &details},
            {-INV_FILE_REFERENCES, 0, 0, &references},
            {-INV_FILE_RELATIONS, 0, 0, &relations},
            {-INV_FILE_ALLOCATIONS, 0, 0, &allocations},
            {-INV_FILE_CATEGORIES, 0, 0, &categories},
            {0, 0, 0, nullptr},
        };
        EXPECT_EQ(db_open_files(fix.module.c_str(), "01", req), 0);
    }
    ~Open() { DataFix::close_all(); }
};

class ListCases : public ::testing::Test {
protected:
    DataFix fix;
    void SetUp() override { ASSERT_TRUE(listfix_install(fix)); }

    std::string print(int program, int layout, const std::string& keys, const std::string& name) {
        PtyTerm t;
        std::string text;
        EXPECT_TRUE(listfix_start(t, fix, 1, program));
        EXPECT_TRUE(listfix_print(t, fix, layout, keys, name, &text));
        return text;
    }
    int32_t item(const char* number) { return listfix_item(fix, number); }
};

// ---- the table of edge cases

struct EdgeCase {
    const char* name;
    int program, layout;
    std::function<void(DataFix&)> before;   // options set before the program starts
    std::string keys;
    std::vector<std::string> shown, not_shown;
};

std::vector<EdgeCase> edge_cases() {
    return {
        // Under FIFO a serial without a cost of its own is listed at the
        // average of its item's layers: 2 at 5 and 6 at 9 give 8.
        {"serial cost from the layers", 15, 1, [](DataFix& f) { listfix_option(f, IE_COST_METHOD, INV_COST_FIFO); },
         "1\r" + enters(7) + "N\r", {"  S-001                  ABC-1           12/01/99         1.00          8.00"}, {}},
        // A range that selects nothing prints nothing, not even the total.
        {"empty selection", 17, 1, nullptr, "1\rZZ\rZZ\r" + enters(12), {}, {"Page", "printed"}},
        // Sort 3 walks the whole process-sequence index; the item range
        // selects, its bounds included.
        {"sort 3 with an item range", 17, 1, nullptr, "3\rBR-200\rBR-200\r" + enters(12),
         {"BR-200", "Allocation lines printed      2"}, {"AX-100", "CL-300"}},
        // Print offers 12.31.99: the line dated 2001 is listed.
        {"print's dates reach 2099", 17, 1, nullptr, "1\r" + enters(14), {"03.15.01"}, {}},
        // The average cost method values -5 on hand at 0; FIFO values AX's
        // layers 3 x 1.333 and 2 x 2.50 at 9.00.
        {"average value of a negative on hand", 14, 1, nullptr, "1\rCL-300\rCL-300\r\r\rN\rN\rN\rN\r",
         {"             0.40          1.20            0.00"}, {}},
        {"FIFO value of two layers", 14, 1, [](DataFix& f) { listfix_option(f, IE_COST_METHOD, INV_COST_FIFO); },
         "1\rAX-100\rAX-100\r\r\rN\rN\rN\rN\rN\r", {"             9.00          2.00            9.00"}, {}},
        // 78 = 10 with sort 2: a sub-total whenever the group's first 10
        // characters change.
        {"sub-totals by group", 14, 1, [](DataFix& f) { listfix_option(f, IE_SUBTOTAL_KEY_LENGTH, 10); },
         "2\r" + enters(4) + "N\rN\rN\rN\r", {"Sub-Totals for Group GRP-A", "Sub-Totals for Group GRP-B",
                                                 "Sub-Totals for Group GRP-C", "   Totals for Report"}, {}},
        // "Q" labels an item once a unit on hand: 2.6 gives three.
        {"labels of Q at 2.6", 14, 3, nullptr, "1\rSUB-600\rSUB-600\r\r\rQ\r\rN\rN\r", {"Sub-assembly"}, {}},
        // A bill that leads back to its parent (KIT, SUB, AX, KIT) lists the
        // parent once more and goes no deeper; relations whose child is 0,
        // beyond the item file or free are passed over.
        {"a cycle and children that are no items", 18, 1,
         [](DataFix& f) {
             const int32_t kit = listfix_item(f, "KIT-500"), sub = listfix_item(f, "SUB-600"),
                           ax = listfix_item(f, "AX-100");
             Open o(f);
             for (int32_t child : {0, 9999, 77}) ASSERT_EQ(inv_add_relation(o.items, o.relations, sub, child, 1), 0);
             ASSERT_EQ(inv_add_relation(o.items, o.relations, ax, kit, 1), 0);
         },
         "1\rKIT-500\rKIT-500\r" + enters(6) + "N\r",
         {"     3    KIT-500", "Child lines printed      4"}, {}},
    };
}

TEST_F(ListCases, EdgeCases) {
    for (const EdgeCase& c : edge_cases()) {
        SCOPED_TRACE(c.name);
        DataFix::close_all();
        if (c.before) c.before(fix);
        const std::string text = print(c.program, c.layout, c.keys, "case.out");
        for (const std::string& s : c.shown) EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
        for (const std::string& s : c.not_shown) EXPECT_EQ(text.find(s), std::string::npos) << s << "\n" << text;
        if (std::string(c.name) == "labels of Q at 2.6") {
            EXPECT_EQ(listfix_count(text, "SUB-600"), 3u) << text;
        }
        if (c.before) {
            listfix_option(fix, IE_COST_METHOD, INV_COST_AVERAGE);
            listfix_option(fix, IE_SUBTOTAL_KEY_LENGTH, 0);
        }
    }
}

// 78 = 10 with sort 2, then sort 1 in the same run of the program: the key
// length is taken afresh (10, within the 21 of an item number).
TEST_F(ListCases, SubtotalLengthTakenAfreshEachRun) {
    listfix_option(fix, IE_SUBTOTAL_KEY_LENGTH, 10);
    PtyTerm t;
    ASSERT_TRUE(listfix_start(t, fix, 1, 14));
    const std::string keys = enters(4) + "N\rN\rN\rN\r";
    std::string by_group, by_item;
    ASSERT_TRUE(listfix_print(t, fix, 1, "2\r" + keys, "group.out", &by_group));
    EXPECT_EQ(listfix_count(by_group, "Sub-Totals for Group"), 3u) << by_group;
    ASSERT_TRUE(listfix_print(t, fix, 1, "1\r" + keys, "item.out", &by_item));
    EXPECT_EQ(listfix_count(by_item, " Sub-Totals for Item"), 6u) << by_item;
    EXPECT_NE(by_item.find(" Sub-Totals for Item AX-100"), std::string::npos) << by_item;
}

// A process sequence of item number, movement code, category, explosion
// level and taxable (25 key bytes, 29 with the record number) and control
// value 78 = 80: sort 3 sub-totals on all 25 bytes, with no key prefix shown.
TEST(ListSequence, SubtotalsOnTheWholeProcessSequence) {
    DataFix fix;
    const std::string source = datafix_file_bytes(std::string(KS_SOURCE_DIR) + "/defs/dict/KSIN.dict", 0, 1 << 20);
    const std::string shipped = "keys location";
    const size_t at = source.find(shipped);
    ASSERT_NE(at, std::string::npos);
    std::string dict = source;
    dict.replace(at, shipped.size(), "keys item-number movement-code category explosion-level taxable");
    // The fields of a sequence are key fields: their old values are kept.
    for (const char* field : {"movement-code        T 1", "category             Y 1", "explosion-level      Y 1",
                              "taxable              Y 1"}) {
        const size_t f = dict.find(field);
        ASSERT_NE(f, std::string::npos) << field;
        dict.insert(f + std::strlen(field), " S");
    }
    {
        FILE* f = std::fopen((fix.dir + "seq.dict").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fwrite(dict.data(), 1, dict.size(), f);
        std::fclose(f);
    }
    const std::string compiled = fix.dir + "SEQ00FR.DAT";
    ASSERT_EQ(std::system((std::string(KS_BIN_DIR) + "/ksdefc dict " + fix.dir + "seq.dict -o " + compiled).c_str()), 0);
    ASSERT_TRUE(listfix_install(fix, "", compiled));
    listfix_option(fix, IE_SUBTOTAL_KEY_LENGTH, 80);
    PtyTerm t;
    ASSERT_TRUE(listfix_start(t, fix, 1, 14));
    std::string text;
    ASSERT_TRUE(listfix_print(t, fix, 1, "3\r" + enters(4) + "N\rN\rN\rN\r", "seq.out", &text));
    EXPECT_EQ(listfix_count(text, "Sub-Totals for P/Seq                       Items      1"), 6u) << text;
    // The sequence begins with the item number: the order of sort 1.
    EXPECT_LT(text.find("AX-100"), text.find("BR-200"));
    EXPECT_LT(text.find("KIT-500"), text.find("SUB-600"));
}

// ---- page boundaries

// Where page 2 begins in a file: its heading's first line.
size_t second_page(const std::vector<std::string>& lines) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find("Page    2") != std::string::npos) return i;
    return std::string::npos;
}

// The first printed line after page 2's heading of `heading` lines.
std::string after_heading(const std::vector<std::string>& lines, int heading, int skip = 0) {
    const size_t p = second_page(lines);
    if (p == std::string::npos) return "<no page 2>";
    size_t i = p + static_cast<size_t>(heading);
    while (i < lines.size() && lines[i].empty()) ++i;
    i += static_cast<size_t>(skip);
    return i < lines.size() ? lines[i] : "<end>";
}

// A list of one item's detail lines: with `fits` lines the last one ends on
// the last usable line of page 1 and the total goes to page 2; with one more
// that line goes to page 2 under the heading and the item again.
struct Boundary {
    int program;
    int item_section, detail_section, total_section;
    std::function<void(DataFix&, int)> add;   // adds n detail lines to the item
    std::string keys;                         // option keys selecting the item
    std::string repeated;                     // the text of the item repeated on page 2
};

void check_boundary(DataFix& fix, const Boundary& b, int already) {
    const int usable = listfix_usable_lines(b.program, 1);
    const int heading = listfix_section_lines(b.program, 1, 1);
    const int item = listfix_section_lines(b.program, 1, b.item_section);
    const int fits = usable - heading - item;   // detail lines of one line each
    ASSERT_GT(fits, already);
    b.add(fix, fits - already);
    for (int extra : {0, 1}) {
        SCOPED_TRACE(extra ? "one line past the page" : "ending on the last usable line");
        if (extra) b.add(fix, 1);
        PtyTerm t;
        ASSERT_TRUE(listfix_start(t, fix, 1, b.program));
        std::string text;
        ASSERT_TRUE(listfix_print(t, fix, 1, b.keys, "boundary.out", &text));
        const std::vector<std::string> lines = listfix_lines(text);
        ASSERT_NE(second_page(lines), std::string::npos) << text;
        // Page 1 is printed to its last usable line and filled to its length.
        EXPECT_FALSE(lines[static_cast<size_t>(usable - 1)].empty()) << text;
        EXPECT_EQ(second_page(lines), 66u) << text;
        if (extra) EXPECT_EQ(after_heading(lines, heading).substr(0, b.repeated.size()), b.repeated) << text;
        else EXPECT_EQ(after_heading(lines, heading).find(b.repeated), std::string::npos) << text;
    }
}

TEST_F(ListCases, PageBoundaryRepeatsTheItem) {
    const int32_t br = item("BR-200"), kit = item("KIT-500"), ax = item("AX-100");
    const std::vector<Boundary> cases = {
        {17, 2, 3, 4,
         [&](DataFix& f, int n) {
             Open o(f);
             for (int i = 0; i < n; ++i)
                 ASSERT_EQ(inv_add_allocation(o.items, o.allocations, br, {'O', 0, "SO9", "X", LISTFIX_1999, 1, 1}), 0);
         },
         "1\rBR-200\rBR-200\r" + enters(12), "BR-200"},
        {21, 2, 3, 4,
         [&, level = 10](DataFix& f, int n) mutable {
             Open o(f);
             for (int i = 0; i < n; ++i)
                 ASSERT_EQ(inv_add_discount_line(o.items, o.details, br, static_cast<uint8_t>(level++), 1, 2.5), 0);
         },
         "1\rBR-200\rBR-200\r\r\rN\rY\r\r\rN\r", "BR-200"},
        {22, 2, 3, 4,
         [&, v = 100](DataFix& f, int n) mutable {
             Open o(f);
             for (int i = 0; i < n; ++i) {
                 char vendor[8];
                 text_sprintf(vendor, "V%05d", v++);
                 ASSERT_EQ(inv_add_vendor_line(o.items, o.details, br, vendor, 1, 0, 5), 0);
             }
         },
         "1\rBR-200\rBR-200\r" + enters(4), "BR-200"},
        // Explosion: a new page repeats the heading and the parent, read again.
        {18, 2, 5, 4,
         [&](DataFix& f, int n) {
             Open o(f);
             for (int i = 0; i < n; ++i) ASSERT_EQ(inv_add_relation(o.items, o.relations, kit, ax, 1), 0);
         },
         "1\rKIT-500\rKIT-500\r" + enters(6) + "Y\r", "KIT-500"},
    };
    // Lines the fixture gives each item already: BR's 2 allocations, 3
    // discount lines and 1 vendor line, KIT's 2 children.
    const int already[] = {2, 3, 1, 2};
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("program " + std::to_string(cases[i].program));
        check_boundary(fix, cases[i], already[i]);
    }
}

// The items report: references and cost layers that reach past a page
// repeat their headings (sections 8 and 6) on the new page.
TEST_F(ListCases, ItemsReportRepeatsReferenceAndLayerHeadings) {
    listfix_option(fix, IE_COST_METHOD, INV_COST_FIFO);
    const int32_t ax = item("AX-100");
    const int usable = listfix_usable_lines(14, 1), heading = listfix_section_lines(14, 1, 1),
              item_lines = listfix_section_lines(14, 1, 2);
    // The heading and the item, then the detail heading and one line each.
    const int fits = usable - heading - item_lines - 1;
    struct Run {
        const char* name;
        std::string keys;
        int already;
        std::function<void(int)> add;
        std::string repeated;
    };
    const std::vector<Run> runs = {
        {"references", "1\rAX-100\rAX-100\r\r\rN\rN\rN\rN\rY\r", 4,
         [&](int n) {
             Open o(fix);
             for (int i = 0; i < n; ++i)
                 ASSERT_EQ(inv_add_reference(o.items, o.references, ax, INV_REF_SUBSTITUTE, "AX-X", ""), 0);
         },
         "      References:"},
        {"layers", "1\rAX-100\rAX-100\r\r\rN\rN\rY\rN\rN\r", 2,
         [&](int n) {
             Open o(fix);
             const LayerReceipt fifo = inv_layer_receipt_rule(INV_COST_FIFO, LAYER_NEVER_MERGE);
             for (int i = 0; i < n; ++i) {
                 int32_t r = ax;
                 ASSERT_EQ(db_data_op(&r, o.items, 'G'), 0);
                 ASSERT_EQ(inv_layer_receive(LayerChain{o.details, o.items, ax, true}, 1, 3 + i * 0.01, fifo), 0);
             }
         },
         "      FIFO layers"},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.name);
        r.add(fits - r.already);
        for (int extra : {0, 1}) {
            if (extra) r.add(1);
            PtyTerm t;
            ASSERT_TRUE(listfix_start(t, fix, 1, 14));
            std::string text;
            ASSERT_TRUE(listfix_print(t, fix, 1, r.keys, "items.out", &text));
            const std::vector<std::string> lines = listfix_lines(text);
            ASSERT_NE(second_page(lines), std::string::npos);
            EXPECT_EQ(second_page(lines), 66u);
            const std::string first = after_heading(lines, heading).substr(0, r.repeated.size());
            if (extra) EXPECT_EQ(first, r.repeated) << text;
            else EXPECT_NE(first, r.repeated) << text;
        }
    }
}

// Seven labels three across: three rows, the last with one label and blanks;
// discount level 2 prices them at 2.60.
TEST_F(ListCases, SevenLabelsThreeAcross) {
    const std::string text = print(14, 3, "1\rBR-200\rBR-200\r\r\r7\r2\rN\rN\r", "labels.out");
    const std::vector<std::string> lines = listfix_lines(text);
    const int rows = listfix_section_lines(14, 3, 1);
    ASSERT_GE(lines.size(), static_cast<size_t>(3 * rows - rows + 1)) << text;
    const std::string item = "BR-200               ";
    EXPECT_EQ(lines[0], item + "      " + item + "      " + "BR-200") << text;
    EXPECT_EQ(lines[static_cast<size_t>(rows)], lines[0]) << text;
    EXPECT_EQ(lines[static_cast<size_t>(2 * rows)], "BR-200") << text;
    EXPECT_EQ(listfix_count(text, "BR-200"), 7u) << text;
    EXPECT_EQ(listfix_count(text, "2.60"), 7u) << text;
}

// The warehouse summary holds 100 warehouses in memory and the rest in the
// station's temporary file. AX's warehouses 1, 3 and 4, 6, ... 210 fill the
// table and put 200 to 210 into the file; BR's 2, 5, 7, 9 and 11 then push
// the highest in memory to the front of the file each. One ascending list
// of 111 warehouses is printed.
TEST_F(ListCases, WarehouseSummaryBeyondAHundredWarehouses) {
    const int32_t ax = item("AX-100"), br = item("BR-200");
    {
        Open o(fix);
        for (int16_t w = 4; w <= 210; w += 2) ASSERT_EQ(inv_add_warehouse_line(o.items, o.details, ax, w, 1), 0);
        for (int16_t w = 5; w <= 11; w += 2) ASSERT_EQ(inv_add_warehouse_line(o.items, o.details, br, w, 1), 0);
    }
    const std::string text = print(14, 1, "1\rAX-100\rBR-200\r\r\rN\rY\rN\rN\r", "summary.out");
    std::vector<int> order;
    for (const std::string& l : listfix_lines(text))
        if (l.rfind("Warehouse ", 0) == 0) order.push_back(std::atoi(l.c_str() + 10));
    std::vector<int> want;
    for (int w = 1; w <= 11; ++w) want.push_back(w);
    for (int w = 12; w <= 210; w += 2) want.push_back(w);
    EXPECT_EQ(order, want) << text;
    for (const auto& e : std::filesystem::directory_iterator(fix.dir))
        EXPECT_EQ(e.path().filename().string().find("WK."), std::string::npos) << e.path();   // no file left
}

// A layout of 88 lines still breaks its pages after 66.
TEST(ListCategories, EightyEightLineLayoutBreaksAfterSixtySix) {
    DataFix fix;
    ASSERT_TRUE(listfix_install(fix, "--capacity 100 --capacity 6=400 --capacity 11=90 --capacity 12=40 --capacity 13=10"));
    {
        Open o(fix);
        for (int32_t n = 3; n <= 90; ++n) {
            fld_clear_group(INV_DATA, o.categories);
            char d[31];
            text_sprintf(d, "Category %ld", static_cast<long>(n));
            fld_put_data(IE_CATEGORY_DESCRIPTION, d, o.categories);
            ASSERT_EQ(inv_put_numbered(o.categories, n), 0);
        }
    }
    PtyTerm t;
    ASSERT_TRUE(listfix_start(t, fix, 1, 19));
    std::string text;
    ASSERT_TRUE(listfix_print(t, fix, 2, enters(2), "categories.out", &text));
    const std::vector<std::string> lines = listfix_lines(text);
    const size_t p2 = second_page(lines);
    ASSERT_EQ(p2, 88u);
    EXPECT_FALSE(lines[65].empty());
    for (size_t i = 66; i < 88; ++i) EXPECT_TRUE(lines[i].empty()) << i << ": " << lines[i];
}

}  // namespace
