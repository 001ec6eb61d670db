// Setting up and reading back the stock of items for the warehouse programs' tests.
#include "tests/support/invlines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "inventory/model/layers.h"
#include "inventory/model/standins.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/frame/errors.h"
#include "tests/support/invterm.h"

namespace {

// The company's files, open while the value lives.
struct Open : InvFiles {
    Open() { EXPECT_TRUE(inv_open(this)); }
    ~Open() { DataFix::close_all(); }
    // Reads the item of that number: its record number, 0 none.
    int32_t item(const std::string& number) {
        // Looks the number up in the index, then reads the record into the items buffer. The
        // callers' later get and fld_put_data calls on the items slot work on that buffer, so this
        // has to come first. A failed read gives 0, the same as an unknown number.
        const int32_t rec = inv_item_recno(by_number, number);
        int32_t n = rec;
        if (rec == 0 || db_data_op(&n, items, 'G') != 0) return 0;
        return rec;
    }
    // Writes the slot's buffer over record rec, so the buffer must hold that record, read and then
    // changed.
    int put(int slot, int32_t rec) {
        int32_t n = rec;
        return db_data_op(&n, slot, 'P');
    }
};

// Reads from the slot's buffer as it stands; another read on the same slot replaces what this
// returns.
template <typename T>
T get(int slot, int element) {
    T v{};
    fld_get_data(element, &v, slot);
    return v;
}

// Serves both items and serials, whose warehouse lines lie in the details file and differ only in
// where the chain starts. A failed read or the cap of 200 ends the walk with the lines gathered so
// far.
std::vector<StockLine> lines_of(int details, int32_t first) {
    std::vector<StockLine> out;
    for (int32_t r = first; r != 0 && out.size() < 200;) {
        int32_t n = r;
        if (db_data_op(&n, details, 'G') != 0) break;
        out.push_back(StockLine{get<int16_t>(details, IE_LINE_WAREHOUSE), get<double>(details, IE_LINE_QUANTITY),
                                get<double>(details, IE_LINE_MINIMUM)});
        r = get<int32_t>(details, IE_NEXT);
    }
    return out;
}

// Stored text is padded with blanks on the right; only those are cut, and an all-blank field
// becomes an empty string.
std::string trimmed(const char* s) {
    std::string t = s;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const StockLine& l) {
    return os << "w" << l.warehouse << ":" << l.quantity << "/min " << l.minimum;
}

ItemStock stock_of(const std::string& number) {
    Open o;
    ItemStock s;
    s.recno = o.item(number);
    // An unknown item comes back with the defaults: record 0, nothing on hand, no lines or layers.
    if (s.recno == 0) return s;
    s.on_hand = get<double>(o.items, IE_ON_HAND);
    s.first_line = get<int32_t>(o.items, IE_FIRST_WAREHOUSE);
    s.lines = lines_of(o.details, get<int32_t>(o.items, IE_FIRST_WAREHOUSE));
    // Taken last because it reads the item and the details again through the same slots, replacing
    // their buffers.
    s.layers = inv_layers(o, s.recno);
    return s;
}

SerialStock serial_stock_of(const std::string& item, const std::string& serial) {
    Open o;
    SerialStock s;
    if (o.item(item) == 0) return s;
    for (int32_t r = get<int32_t>(o.items, IE_FIRST_SERIAL); r != 0;) {
        int32_t n = r;
        if (db_data_op(&n, o.serials, 'G') != 0) break;
        char number[IW_SERIAL_NUMBER + 1] = {};
        fld_get_data(IE_SERIAL_NUMBER, number, o.serials);
        // The stored number is compared without its padding, so the caller passes "S1" and not the
        // blank-filled text. A serial that is not found leaves recno at 0.
        if (trimmed(number) == serial) {
            s.recno = r;
            s.quantity = get<double>(o.serials, IE_ON_HAND);
            s.lines = lines_of(o.details, get<int32_t>(o.serials, IE_FIRST_WAREHOUSE));
            return s;
        }
        r = get<int32_t>(o.serials, IE_NEXT);
    }
    return s;
}

std::vector<AuditFigure> stock_audit() {
    Open o;
    return inv_audit(o);
}

int stock_load_items(const DataFix& fix, const std::string& lines) {
    // The directory is joined without a separator, so fix.dir has to end in a slash.
    const std::string list = fix.dir + "stock_items.txt";
    // The stream is a temporary, destroyed at the end of this statement; the list is therefore
    // flushed and closed before the utility reads it.
    std::ofstream(list) << lines;
    return inv_setup("demo-items " + fix.dir + " KSIN 01 " + list);
}

void stock_put_on_hand(const std::string& number, double on_hand) {
    Open o;
    const int32_t rec = o.item(number);
    ASSERT_NE(rec, 0) << number;
    // Only the on hand field changes in the buffer. The layers and warehouse lines stay as they
    // are, so a test that wants the item whole has to bring them in line itself.
    fld_put_data(IE_ON_HAND, &on_hand, o.items);
    ASSERT_EQ(o.put(o.items, rec), 0);
}

void stock_add_layer(const std::string& number, double quantity, double cost) {
    Open o;
    const int32_t rec = o.item(number);
    ASSERT_NE(rec, 0) << number;
    ASSERT_EQ(inv_layer_receive(LayerChain{o.details, o.items, rec, true}, quantity, cost,
                                LayerReceipt{LAYER_LAST, LAYER_LAST, LAYER_NEVER_MERGE}),
              0);
}

void stock_add_line(const std::string& number, int16_t warehouse, double quantity) {
    Open o;
    const int32_t rec = o.item(number);
    ASSERT_NE(rec, 0) << number;
    ASSERT_EQ(inv_add_warehouse_line(o.items, o.details, rec, warehouse, quantity), 0);
}

// Works in three steps: the serial is added to the item's chain and the item written, the serial's
// warehouse lines are added with the serial as owner, and the serial is written again with the
// ends of its line chain. The quantities in lines are not summed against quantity; the caller
// keeps them equal.
void stock_add_serial(const std::string& number, const std::string& serial, double quantity,
                      const std::vector<StockLine>& lines) {
    Open o;
    const int32_t rec = o.item(number);
    ASSERT_NE(rec, 0) << number;
    char text[IW_SERIAL_NUMBER + 1];
    // Pads or cuts to 21 characters: "S1" is stored with 19 blanks after it.
    std::snprintf(text, sizeof text, "%-21.21s", serial.c_str());
    fld_clear_group(INV_DATA, o.serials);
    fld_put_data(IE_SERIAL_NUMBER, text, o.serials);
    fld_put_data(IE_OWNER, &rec, o.serials);
    fld_put_data(IE_ON_HAND, &quantity, o.serials);
    // Appended: the tests add serials in ascending order.
    ChainLink l{0, get<int32_t>(o.items, IE_FIRST_SERIAL), get<int32_t>(o.items, IE_LAST_SERIAL), 0,
                int16_t(o.serials), IE_NEXT, IE_PREVIOUS};
    // Inserting after the last member appends; in an empty chain last is 0 and the serial becomes
    // the first.
    l.after = l.last;
    ASSERT_EQ(inv_chain_insert_added(&l), 0);
    // The insert has updated the chain's ends in l, but the item's own links are still the old
    // ones in its buffer. They go to file together with the new on hand: 3 on hand and a serial of
    // 2 make 5.
    fld_put_data(IE_FIRST_SERIAL, &l.first, o.items);
    fld_put_data(IE_LAST_SERIAL, &l.last, o.items);
    double on_hand = get<double>(o.items, IE_ON_HAND) + quantity;
    fld_put_data(IE_ON_HAND, &on_hand, o.items);
    ASSERT_EQ(o.put(o.items, rec), 0);
    // The record number the insert gave the new serial, needed as the owner of its lines.
    const int32_t s = l.rec;
    // Starts as an empty chain and carries its first and last from one pass of the loop to the
    // next.
    ChainLink w{0, 0, 0, 0, int16_t(o.details), IE_NEXT, IE_PREVIOUS};
    for (const StockLine& x : lines) {
        fld_clear_group(INV_DATA, o.details);
        const uint8_t kind = INV_LINE_SERIAL_WAREHOUSE;
        fld_put_data(IE_LINE_KIND, &kind, o.details);
        fld_put_data(IE_OWNER, &s, o.details);
        fld_put_data(IE_LINE_WAREHOUSE, &x.warehouse, o.details);
        fld_put_data(IE_LINE_QUANTITY, &x.quantity, o.details);
        // After 0 for the first line, then after the line just added, so the chain has the order
        // of the vector.
        w.after = w.last;
        ASSERT_EQ(inv_chain_insert_added(&w), 0);
    }
    int32_t n = s;
    // The serial was written before its lines existed. It is read back so that the put below
    // changes only the two links; without lines both are 0.
    ASSERT_EQ(db_data_op(&n, o.serials, 'G'), 0);
    fld_put_data(IE_FIRST_WAREHOUSE, &w.first, o.serials);
    fld_put_data(IE_LAST_WAREHOUSE, &w.last, o.serials);
    ASSERT_EQ(o.put(o.serials, s), 0);
}

void stock_add_allocation(const std::string& number, int16_t warehouse, double quantity) {
    Open o;
    const int32_t rec = o.item(number);
    ASSERT_NE(rec, 0) << number;
    AllocationFields a{'A', 0, "", "", 0, warehouse, quantity};
    ASSERT_EQ(inv_add_allocation(o.items, o.allocations, rec, a), 0);
}

// Gives one entry per allocation line in chain order, so a warehouse allocated twice is listed
// twice.
std::vector<int16_t> stock_allocation_warehouses(const std::string& number) {
    Open o;
    std::vector<int16_t> out;
    if (o.item(number) == 0) return out;
    for (int32_t r = get<int32_t>(o.items, IE_FIRST_ALLOCATION); r != 0 && out.size() < 100;) {
        int32_t n = r;
        if (db_data_op(&n, o.allocations, 'G') != 0) break;
        out.push_back(get<int16_t>(o.allocations, IE_WAREHOUSE));
        r = get<int32_t>(o.allocations, IE_NEXT);
    }
    return out;
}

void stock_expect_whole(const DataFix& fix) {
    {
        // Closed at the end of this block, before the files are checked as a whole.
        Open o;
        inv_check_items(o);
    }
    inv_check_files_whole(fix, {1, 6, 8, 9, 10, 12});
}
