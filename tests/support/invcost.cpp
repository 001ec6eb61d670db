// Costs, prices, discount lines and price audit records for the tests of the
// cost programs.
#include "tests/support/invcost.h"

#include <gtest/gtest.h>

#include "inventory/model/discounts.h"
#include "inventory/model/items.h"
#include "inventory/model/layers.h"
#include "inventory/model/standins.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/errors.h"

namespace {

// The company's files, open while the value lives.
struct Open : InvFiles {
    // A failed open is recorded as a test failure but does not stop the caller, since a
    // constructor cannot return early with ASSERT.
    Open() { EXPECT_TRUE(inv_open(this)); }
    // Runs on each way out of the calling function, an ASSERT's early return included, so the
    // stations find the files closed.
    ~Open() { DataFix::close_all(); }
};

// Takes a field from the slot's current record buffer, so the record must have been read first. T
// has to match the stored width: uint8_t for types and levels, int32_t for record numbers, double
// for amounts.
template <typename T>
T get(int slot, int element) {
    T v{};
    fld_get_data(element, &v, slot);
    return v;
}

// Read without waiting: a record a program holds is a failure, not a hang.
bool read(int slot, int32_t rec) {
    int32_t n = rec;
    return db_data_op(&n, slot, 'g') == 0;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const PriceAudit& a) {
    return os << "{#" << a.item << " q " << a.quantity << " v " << a.value << " p " << a.price << "}";
}

std::vector<PriceAudit> price_audit() {
    Open o;
    std::vector<PriceAudit> out;
    DataFileHeader h{};
    if (db_read_header(&h, o.audit) != 0) return out;
    // Record numbers start at 1 and the header's highest bounds the scan; free records in between
    // are skipped, so the result keeps file order.
    for (int32_t r = 1; r <= h.highest; ++r) {
        if (db_is_free(r, o.audit) != E_IN_USE || !read(o.audit, r)) continue;
        if (get<uint8_t>(o.audit, IE_AUDIT_TYPE) != INV_AUDIT_CHANGED) continue;
        // The value of the audit record is kept in its last cost field.
        out.push_back(PriceAudit{get<int32_t>(o.audit, IE_AUDIT_ITEM), get<double>(o.audit, IE_AUDIT_QUANTITY),
                                 get<double>(o.audit, IE_LAST_COST), get<double>(o.audit, IE_PRICE)});
    }
    return out;
}

std::ostream& operator<<(std::ostream& os, const DiscountFigure& d) {
    return os << "{level " << d.level << " " << d.percent << "% " << d.price << " from " << d.break_quantity << "}";
}

std::vector<DiscountFigure> discount_lines(int32_t item) {
    Open o;
    std::vector<DiscountFigure> out;
    EXPECT_TRUE(read(o.items, item)) << "item " << item;
    // A next link of 0 ends the chain; the cap of 300 lines ends the walk even if the links run in
    // a circle.
    for (int32_t r = get<int32_t>(o.items, IE_FIRST_DISCOUNT); r != 0 && out.size() < 300;) {
        if (!read(o.details, r)) break;
        out.push_back(DiscountFigure{get<uint8_t>(o.details, IE_LINE_LEVEL), get<double>(o.details, IE_LINE_PERCENT),
                                     get<double>(o.details, IE_LINE_PRICE),
                                     get<double>(o.details, IE_LINE_QUANTITY)});
        r = get<int32_t>(o.details, IE_NEXT);
    }
    return out;
}

int add_discount(int32_t item, const DiscountFigure& d) {
    Open o;
    // The break quantity goes before the price and the percent here, unlike the order of the
    // fields in DiscountFigure.
    return inv_add_discount_line(o.items, o.details, item, uint8_t(d.level), d.break_quantity, d.price, d.percent);
}

std::vector<int32_t> make_items(const InvOptions& opt, const std::vector<ItemStart>& items) {
    Open o;
    // The options are on file before the first item is made, and one opening of the files serves
    // both steps.
    inv_set_options(o, opt);
    std::vector<int32_t> out;
    for (const ItemStart& s : items) out.push_back(inv_make_item(o, s));
    return out;
}

void add_relation(int32_t parent, int32_t child, double per) {
    Open o;
    EXPECT_EQ(inv_add_relation(o.items, o.relations, parent, child, per), 0);
}

double item_amount(int32_t item, int element) {
    Open o;
    EXPECT_TRUE(read(o.items, item)) << "item " << item;
    return get<double>(o.items, element);
}

void free_item(int32_t item) {
    Open o;
    int32_t n = item;
    EXPECT_EQ(db_data_op(&n, o.items, 'D'), 0);
}

void layer_the_stock() {
    Open o;
    DataFileHeader h{};
    ASSERT_EQ(db_read_header(&h, o.items), 0);
    for (int32_t r = 1; r <= h.highest; ++r) {
        if (db_is_free(r, o.items) != E_IN_USE || !read(o.items, r)) continue;
        const double on_hand = get<double>(o.items, IE_ON_HAND);
        // Items that have a layer already are left alone, as are those with nothing on hand. An
        // item with 5 on hand, a last cost of 2 and no layer gets one layer of 5 at 2.
        if (on_hand <= 0 || get<int32_t>(o.items, IE_FIRST_LAYER) != 0) continue;
        EXPECT_EQ(inv_layer_receive(LayerChain{o.details, o.items, r, true}, on_hand,
                                    get<double>(o.items, IE_LAST_COST),
                                    LayerReceipt{LAYER_LAST, LAYER_LAST, LAYER_NEVER_MERGE}),
                  0);
    }
}

void fill_audit(int32_t left) {
    Open o;
    for (;;) {
        int32_t room = 0;
        ASSERT_EQ(db_free_count(&room, o.audit), 0);
        // The free count is read again on each pass. With 5 free and left 3, records go in at 5
        // and at 4, and the loop stops at 3; a file that has no more than left free gets none.
        if (room <= left) break;
        // Cleared so that the added record does not repeat the fields of one read earlier.
        fld_clear_group(INV_DATA, o.audit);
        int32_t n = 0;
        ASSERT_EQ(db_data_op(&n, o.audit, 'A'), 0);
    }
}

bool lockable(int fileno, int32_t rec) {
    Open o;
    // A file number other than those of the items and details is taken as the relations file.
    const int slot = fileno == INV_FILE_ITEMS ? o.items : fileno == INV_FILE_DETAILS ? o.details : o.relations;
    const bool ok = lock_acquire(rec, slot) == 0;
    // Given back at once, so the probe itself leaves nothing held; a lock that was refused is not
    // released.
    if (ok) lock_release(rec, slot);
    return ok;
}

void cost_expect_whole(const DataFix& fix, int32_t layers_apart) {
    {
        // The block closes these files before the file check below starts.
        Open o;
        DataFileHeader h{};
        ASSERT_EQ(db_read_header(&h, o.items), 0);
        // Records start at 1, so the default layers_apart of 0 matches none and the layers of all
        // items are checked.
        for (int32_t r = 1; r <= h.highest; ++r)
            if (db_is_free(r, o.items) == E_IN_USE) inv_check_item(o, r, r != layers_apart);
    }
    inv_check_files_whole(fix, {1, 2, 6, 7, 8, 9, 10, 11, 12});
}
