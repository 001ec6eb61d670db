// A change of an item's on hand posted to its cost layers by a maintenance
// program's rule: the serial master's, the warehouse quantities' and the
// quantity corrections' rules over their cases, each starting from an item
// with given layers and on hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "inventory/model/items.h"
#include "inventory/model/layers.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "tests/support/datafix.h"
#include "tests/support/invcheck.h"
#include "tools/setup/lib/setup.h"
#include "tools/setup/lib/tables.h"

namespace {

struct Layer {
    double quantity, cost;
    bool operator==(const Layer& o) const { return quantity == o.quantity && cost == o.cost; }
};
std::ostream& operator<<(std::ostream& os, const Layer& l) { return os << l.quantity << "@" << l.cost; }

class LayerChange : public ::testing::Test {
protected:
    DataFix fix;
    int items = -1, details = -1, serials = -1, relations = -1, allocations = -1;

    void SetUp() override {
        fix.module = "KSIN";
        std::snprintf(prog_ctx.module, sizeof prog_ctx.module, "KSIN");
        std::snprintf(prog_ctx.company, sizeof prog_ctx.company, "01");
        std::string error;
        ASSERT_EQ(tbl_write_pathtb(fix.dir + "UTPATHTB.DAT", {fix.dir}, &error), 0) << error;
        FilesSetup fs;
        fs.dir = fix.dir;
        fs.module = "KSIN";
        fs.company = "01";
        fs.dictionary = std::string(KS_BUILD_DIR) + "/files/KSIN00FR.DAT";
        fs.default_capacity = 40;
        ASSERT_EQ(setup_company_files(fs, &error), 0) << error;
        FileRequest req[] = {{-INV_FILE_ITEMS, 0, 0, &items},           {-INV_FILE_DETAILS, 0, 0, &details},
                             {-INV_FILE_SERIALS, 0, 0, &serials},       {-INV_FILE_RELATIONS, 0, 0, &relations},
                             {-INV_FILE_ALLOCATIONS, 0, 0, &allocations}, {0, 0, 0, nullptr}};
        ASSERT_EQ(db_open_files("KSIN", "01", req), 0);
        ASSERT_EQ(inv_item_setup(), 0);
    }

    void method(int m) {
        int32_t zero = 0;
        ASSERT_EQ(db_access_record(INV_HEADER, &zero, items, 'G'), 0);
        const uint8_t v = uint8_t(m);
        ASSERT_EQ(fld_put(INV_HEADER, IE_COST_METHOD, &v, items), 0);
        ASSERT_EQ(db_access_record(INV_HEADER, &zero, items, 'P'), 0);
    }
    void read(int32_t rec) {
        int32_t n = rec;
        ASSERT_EQ(db_data_op(&n, items, 'G'), 0);
    }
    // An item whose layers are `ls` in chain order and whose on hand is h.
    int32_t item(const std::vector<Layer>& ls, double h) {
        fld_clear_group(INV_DATA, items);
        fld_put_data(IE_ITEM_NUMBER, "SERIALLED", items);
        int32_t rec = 0;
        EXPECT_EQ(db_data_op(&rec, items, 'A'), 0);
        for (const Layer& x : ls) {
            read(rec);
            EXPECT_EQ(inv_layer_receive(LayerChain{details, items, rec, true}, x.quantity, x.cost,
                                        LayerReceipt{LAYER_LAST, LAYER_LAST, LAYER_NEVER_MERGE}),
                      0);
        }
        read(rec);
        fld_put_data(IE_ON_HAND, &h, items);
        int32_t n = rec;
        EXPECT_EQ(db_data_op(&n, items, 'P'), 0);
        return rec;
    }
    std::vector<Layer> layers(int32_t rec) {
        std::vector<Layer> out;
        read(rec);
        int32_t r = 0;
        fld_get_data(IE_FIRST_LAYER, &r, items);
        while (r != 0 && out.size() < 50) {
            int32_t n = r;
            EXPECT_EQ(db_data_op(&n, details, 'G'), 0);
            Layer x{};
            fld_get_data(IE_LINE_QUANTITY, &x.quantity, details);
            fld_get_data(IE_LINE_COST, &x.cost, details);
            out.push_back(x);
            fld_get_data(IE_NEXT, &r, details);
        }
        return out;
    }
};

// The serial master's layers: every rise a layer of its own at the serial's
// cost (FIFO at the end, LIFO in front), only the part of a rise above zero
// when the on hand was below it, a fall from the head, the change rounded to
// the quantity decimals (2) first.
TEST_F(LayerChange, SerialMasterRule) {
    struct Case {
        const char* what;
        int method;
        std::vector<Layer> before;
        double on_hand, q, cost;
        std::vector<Layer> after;
    };
    const Case cases[] = {
        {"FIFO: a serial's layer at the end", INV_COST_FIFO, {{5, 1}}, 5, 3, 4, {{5, 1}, {3, 4}}},
        {"LIFO: in front", INV_COST_LIFO, {{5, 1}}, 5, 3, 4, {{3, 4}, {5, 1}}},
        {"never merged, even at the same cost", INV_COST_FIFO, {{2, 5}}, 2, 3, 5, {{2, 5}, {3, 5}}},
        {"on hand -2, a serial of 5 layers 3", INV_COST_FIFO, {}, -2, 5, 7, {{3, 7}}},
        {"on hand -2, a serial of 2 layers nothing", INV_COST_FIFO, {}, -2, 2, 7, {}},
        {"on hand -2, a fall changes nothing", INV_COST_FIFO, {{1, 1}}, -2, -1, 7, {{1, 1}}},
        {"on hand 0, a rise layers it all", INV_COST_LIFO, {}, 0, 4, 2, {{4, 2}}},
        {"FIFO: 7 out of 5 at 1 and 5 at 2", INV_COST_FIFO, {{5, 1}, {5, 2}}, 10, -7, 9, {{3, 2}}},
        {"LIFO: the same from the newest", INV_COST_LIFO, {{5, 2}, {5, 1}}, 10, -7, 9, {{3, 1}}},
        {"a fall beyond the layers empties them", INV_COST_FIFO, {{2, 1}}, 2, -5, 9, {}},
        {"rounded first: 1.004 is 1", INV_COST_FIFO, {}, 0, 1.004, 3, {{1, 3}}},
        {"rounded first: 0.004 is nothing", INV_COST_FIFO, {{1, 1}}, 1, 0.004, 3, {{1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        method(c.method);
        const int32_t rec = item(c.before, c.on_hand);
        read(rec);
        ASSERT_EQ(inv_layer_change(LayerChain{details, items, rec, true}, c.on_hand, c.q, c.cost,
                                   inv_serial_layer_rule(c.method, 2)),
                  0);
        EXPECT_EQ(layers(rec), c.after);
        // The item names the chain it has: first and last, walked both ways.
        inv_check_item(InvCheckFiles{items, details, serials, relations, allocations}, rec, false);
    }
    inv_check_files_whole(fix, {INV_FILE_ITEMS, INV_FILE_DETAILS});
}

// The warehouse quantities' rule: a rise at the newest layer's cost grows that
// layer (FIFO the last, LIFO the first), another cost is a new layer at that
// end; the floor below zero; a fall from the head. The quantity corrections'
// rule: the floor at zero, a rise grows the first layer whatever its cost.
TEST_F(LayerChange, WarehouseAndCorrectionRules) {
    struct Case {
        const char* what;
        bool correction;
        int method;
        std::vector<Layer> before;
        double on_hand, q, cost;
        std::vector<Layer> after;
    };
    const Case cases[] = {
        {"FIFO: the last layer grows at its cost", false, INV_COST_FIFO, {{5, 1}, {5, 2}}, 10, 3, 2,
         {{5, 1}, {8, 2}}},
        {"FIFO: another cost at the end", false, INV_COST_FIFO, {{5, 1}, {5, 2}}, 10, 3, 1, {{5, 1}, {5, 2}, {3, 1}}},
        {"LIFO: the first layer grows at its cost", false, INV_COST_LIFO, {{5, 2}, {5, 1}}, 10, 3, 2,
         {{8, 2}, {5, 1}}},
        {"LIFO: another cost in front", false, INV_COST_LIFO, {{5, 2}}, 5, 3, 1, {{3, 1}, {5, 2}}},
        {"FIFO: 7 out of 5 at 1 and 5 at 2", false, INV_COST_FIFO, {{5, 1}, {5, 2}}, 10, -7, 2, {{3, 2}}},
        {"LIFO: 7 out of the same received newest first", false, INV_COST_LIFO, {{5, 2}, {5, 1}}, 10, -7, 2,
         {{3, 1}}},
        {"on hand -4, a receipt of 10 layers 6", false, INV_COST_FIFO, {}, -4, 10, 2, {{6, 2}}},
        {"on hand -4, a receipt of 3 layers nothing", false, INV_COST_FIFO, {}, -4, 3, 2, {}},
        {"on hand -4, an issue changes nothing", false, INV_COST_FIFO, {{1, 1}}, -4, -2, 2, {{1, 1}}},
        {"on hand 0, a rise layers it all", false, INV_COST_FIFO, {}, 0, 2.004, 2, {{2, 2}}},
        {"a correction takes from the head", true, INV_COST_FIFO, {{5, 1}, {7, 2}}, 12, -2, 2, {{3, 1}, {7, 2}}},
        {"a correction grows the first layer", true, INV_COST_FIFO, {{3, 1}, {2, 2}}, 5, 4, 4, {{7, 1}, {2, 2}}},
        {"the same under LIFO", true, INV_COST_LIFO, {{3, 1}, {2, 2}}, 5, 4, 4, {{7, 1}, {2, 2}}},
        {"on hand -3, +5 is the only layer of 2", true, INV_COST_FIFO, {}, -3, 5, 4, {{2, 4}}},
        {"on hand 0, a fall changes nothing", true, INV_COST_FIFO, {{1, 1}}, 0, -2, 4, {{1, 1}}},
        {"on hand 0, a rise is the only layer", true, INV_COST_FIFO, {}, 0, 5, 4, {{5, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        method(c.method);
        const int32_t rec = item(c.before, c.on_hand);
        read(rec);
        const ::LayerChange rule = c.correction ? inv_correction_layer_rule(2) : inv_warehouse_layer_rule(c.method, 2);
        ASSERT_EQ(inv_layer_change(LayerChain{details, items, rec, true}, c.on_hand, c.q, c.cost, rule), 0);
        EXPECT_EQ(layers(rec), c.after);
        inv_check_item(InvCheckFiles{items, details, serials, relations, allocations}, rec, false);
    }
    inv_check_files_whole(fix, {INV_FILE_ITEMS, INV_FILE_DETAILS});
}

}  // namespace
