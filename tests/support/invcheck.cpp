// What must hold of an inventory company's files after every program.
#include "tests/support/invcheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inventory/model/items.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/errors.h"
#include "tools/setup/lib/check.h"
#include "tools/setup/lib/dictread.h"

namespace {

int32_t get_l(int slot, int element) { return fld_value<int32_t>(slot, element); }
double get_d(int slot, int element) { return fld_value<double>(slot, element); }
// Leaves it to the caller to report a failure, so a walk can name the member it could not read.
bool read(int slot, int32_t rec) {
    int32_t n = rec;
    return db_data_op(&n, slot, 'G') == 0;
}

// Walks a chain from its owner's first member both ways: the members in
// order, each naming its owner.
std::vector<int32_t> walk(int members, int32_t first, int32_t last, int32_t owner) {
    std::vector<int32_t> out;
    // The first member must have 0 as its previous link. For a chain 4, 9, 7 the expected previous
    // links are 0, 4 and 9, and the owner's last link must be 7.
    int32_t prev = 0;
    for (int32_t r = first; r != 0;) {
        // Ends the walk when a damaged chain runs in a circle.
        if (out.size() >= 10000) {
            ADD_FAILURE() << "chain from " << first << " does not end";
            break;
        }
        if (!read(members, r)) {
            ADD_FAILURE() << "member " << r << " cannot be read";
            break;
        }
        EXPECT_EQ(get_l(members, IE_OWNER), owner) << "member " << r;
        EXPECT_EQ(get_l(members, IE_PREVIOUS), prev) << "member " << r;
        out.push_back(r);
        prev = r;
        r = get_l(members, IE_NEXT);
    }
    // For an empty chain prev is still 0, so the owner's last link has to be 0 too.
    EXPECT_EQ(prev, last) << "last member of the chain from " << first;
    return out;
}

// Reads each record again, because the slot's buffer holds only the member read last.
double sum_of(int members, const std::vector<int32_t>& recs, int element) {
    double s = 0;
    for (int32_t r : recs)
        if (read(members, r)) s += get_d(members, element);
    return s;
}

}  // namespace

// Compares the item's own totals with what its chains add up to. outside is a quantity that counts
// as on hand but is in no serial: serials holding 3 with 2 outside must match 5 on hand.
void inv_check_item(const InvCheckFiles& f, int32_t rec, bool layers_hold, double outside) {
    SCOPED_TRACE("item " + std::to_string(rec));
    ItemControlRecord ctl{};
    ASSERT_EQ(inv_control_read(f.items, &ctl), 0);
    ASSERT_TRUE(read(f.items, rec));
    // Both totals are copied now, since the item is read again for each chain.
    const double on_hand = get_d(f.items, IE_ON_HAND), allocated = get_d(f.items, IE_ALLOCATED);
    struct Chain {
        int first, last, members;
    };
    // The order matters, because the results are used by position below: 0 layers, 1 warehouse
    // lines, 2 serials, 3 allocations, 5 discounts. For relations and vendor lines the links alone
    // are checked.
    const Chain chains[] = {{IE_FIRST_LAYER, IE_LAST_LAYER, f.details},
                            {IE_FIRST_WAREHOUSE, IE_LAST_WAREHOUSE, f.details},
                            {IE_FIRST_SERIAL, IE_LAST_SERIAL, f.serials},
                            {IE_FIRST_ALLOCATION, IE_LAST_ALLOCATION, f.allocations},
                            {IE_FIRST_RELATION, IE_LAST_RELATION, f.relations},
                            {IE_FIRST_DISCOUNT, IE_LAST_DISCOUNT, f.details},
                            {IE_FIRST_VENDOR_LINE, IE_LAST_VENDOR_LINE, f.details}};
    std::vector<int32_t> got[7];
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(read(f.items, rec));
        got[i] = walk(chains[i].members, get_l(f.items, chains[i].first), get_l(f.items, chains[i].last), rec);
    }
    // Each serial's lines, and what the serials hold.
    double serial_lines = 0;
    // A serial owns a chain of detail lines itself, so these lines name the serial's record as
    // their owner, not the item's.
    for (int32_t s : got[2]) {
        ASSERT_TRUE(read(f.serials, s));
        const std::vector<int32_t> lines =
            walk(f.details, get_l(f.serials, IE_FIRST_WAREHOUSE), get_l(f.serials, IE_LAST_WAREHOUSE), s);
        serial_lines += sum_of(f.details, lines, IE_LINE_QUANTITY);
    }
    // Warehouse lines take precedence, and the serials are compared only when there are none. An
    // item with neither has nothing to compare with its on-hand quantity.
    if (!got[1].empty()) {
        EXPECT_NEAR(sum_of(f.details, got[1], IE_LINE_QUANTITY), on_hand, 1e-9) << "warehouse lines";
    } else if (!got[2].empty()) {
        // With warehouses in use the quantity is in the serials' lines, otherwise in the serial
        // records themselves.
        const double held = ctl.warehouses ? serial_lines : sum_of(f.serials, got[2], IE_ON_HAND);
        EXPECT_NEAR(held + outside, on_hand, 1e-9) << "serials";
    }
    // Layers are compared only if the caller expects them to hold, the cost method is not average,
    // and stock is above zero.
    if (layers_hold && ctl.cost_method != INV_COST_AVERAGE && on_hand > 0) {
        EXPECT_NEAR(sum_of(f.details, got[0], IE_LINE_QUANTITY), on_hand, 1e-9) << "layers";
    }
    // An item without allocations sums to 0, so its allocated quantity must be 0 as well.
    EXPECT_NEAR(sum_of(f.allocations, got[3], IE_ALLOCATED), allocated, 1e-9) << "allocations";
    // Discount lines: levels ascend, breaks (0 for none) never fall.
    int last_level = 0;
    double last_break = 0;
    for (int32_t d : got[5]) {
        ASSERT_TRUE(read(f.details, d));
        uint8_t kind = 0, level = 0;
        fld_get_data(IE_LINE_KIND, &kind, f.details);
        fld_get_data(IE_LINE_LEVEL, &level, f.details);
        const double brk = get_d(f.details, IE_LINE_QUANTITY);
        EXPECT_EQ(kind, INV_LINE_DISCOUNT) << "discount line " << d;
        EXPECT_GT(int(level), last_level) << "discount line " << d;
        // A line without a break keeps the last one in force: breaks of 10, 0, 10, 25 pass, while
        // 10, 0, 5 fail at the third line.
        if (brk != 0) {
            EXPECT_GE(brk, last_break) << "discount line " << d;
            last_break = brk;
        }
        last_level = level;
    }
}

void inv_check_items(const InvCheckFiles& f) {
    DataFileHeader h{};
    ASSERT_EQ(db_read_header(&h, f.items), 0);
    // A failed assertion inside inv_check_item ends only that item's check, and the loop goes on
    // to the next record.
    for (int32_t r = 1; r <= h.highest; ++r)
        if (db_is_free(r, f.items) == E_IN_USE) inv_check_item(f, r);
}

void inv_check_files_whole(const DataFix& fix, std::initializer_list<int> files) {
    DictDefinition def;
    std::string error;
    // The dictionary comes from the build directory, not from the test's own installation, so the
    // files are measured against the definition as built.
    ASSERT_EQ(dict_read(std::string(KS_BUILD_DIR) + "/files/KSIN00FR.DAT", &def, &error), 0) << error;
    for (int n : files) {
        CheckReport rep;
        // Each file gets a fresh report, whose text is added to the failure message.
        EXPECT_EQ(chk_data_file(fix.data_path(n), def, n, &rep, &error), 0) << n << ": " << rep.text() << error;
    }
}
