// The records an inventory test starts from, and what the programs left.
#include "tests/support/invstock.h"

#include <gtest/gtest.h>

#include "inventory/model/items.h"
#include "inventory/model/layers.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/errors.h"

namespace {

// Read without waiting: a record a program holds is a failure, not a hang.
bool read(int slot, int32_t rec) {
    int32_t n = rec;
    return db_data_op(&n, slot, 'g') == 0;
}
// Reads the item before taking the link, so the head of the chain comes from the file and not from
// an earlier buffer. The item stays in the items buffer afterwards.
int32_t item_link(const InvFiles& f, int32_t item, int element) {
    int32_t v = 0;
    EXPECT_TRUE(read(f.items, item)) << "item " << item;
    fld_get_data(element, &v, f.items);
    return v;
}
std::string trimmed(const char* s) {
    std::string t = s;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

}  // namespace

bool inv_open(InvFiles* f) {
    // Each request names a file and the member that receives its slot; the entry of zeros ends the
    // list.
    FileRequest req[] = {{-INV_FILE_ITEMS, 0, 0, &f->items},         {-INV_FILE_BY_NUMBER, 0, 0, &f->by_number},
                         {-INV_FILE_BY_GROUP, 0, 0, &f->by_group},   {-INV_FILE_BY_SEQUENCE, 0, 0, &f->by_sequence},
                         {-INV_FILE_DETAILS, 0, 0, &f->details},     {-INV_FILE_SERIALS, 0, 0, &f->serials},
                         {-INV_FILE_RELATIONS, 0, 0, &f->relations}, {-INV_FILE_ALLOCATIONS, 0, 0, &f->allocations},
                         {-INV_FILE_AUDIT, 0, 0, &f->audit},         {0, 0, 0, nullptr}};
    return db_open_files("KSIN", "01", req) == 0 && f->items >= 0 && f->audit >= 0;
}

void inv_set_options(const InvFiles& f, const InvOptions& o) {
    // The set-up comes first because the options below are changes to the control record it
    // leaves.
    ASSERT_EQ(inv_item_setup(), 0);
    int32_t zero = 0;
    // The whole control record is read, five fields are changed and it is put back, so its other
    // fields keep their values.
    ASSERT_EQ(db_access_record(INV_HEADER, &zero, f.items, 'G'), 0);
    // Goes pairwise with el below: v[1] is the value for el[1], the warehouses option. A new
    // option needs an entry at the same place in both and a higher loop bound. The flags are
    // stored as 0 or 1.
    const uint8_t v[] = {uint8_t(o.method), o.warehouses, o.audit, o.serials, o.explosion};
    const int el[] = {IE_COST_METHOD, IE_WAREHOUSES_ON, IE_AUDIT_ON, IE_SERIALS_ON, IE_EXPLOSION_ON};
    for (int i = 0; i < 5; ++i) ASSERT_EQ(fld_put(INV_HEADER, el[i], &v[i], f.items), 0);
    ASSERT_EQ(db_access_record(INV_HEADER, &zero, f.items, 'P'), 0);
}

// Adds the item without stock, receives the layer if one is wanted, and writes the on hand last.
// Returns the new record number, which callers use as the item's identity.
int32_t inv_make_item(const InvFiles& f, const ItemStart& s) {
    const int it = f.items;
    // Fields not set below start cleared, the chain links among them, so the item begins with no
    // lines, layers or serials.
    fld_clear_group(INV_DATA, it);
    const uint8_t affect = uint8_t(s.affect), taxable = 'Y';
    fld_put_data(IE_ITEM_NUMBER, s.number.c_str(), it);
    fld_put_data(IE_GROUP, "TEST", it);
    fld_put_data(IE_DESCRIPTION, ("Item " + s.number).c_str(), it);
    fld_put_data(IE_LAST_COST, &s.cost, it);
    fld_put_data(IE_AVERAGE_COST, &s.average, it);
    fld_put_data(IE_PRICE, &s.price, it);
    fld_put_data(IE_WEIGHT, &s.weight, it);
    fld_put_data(IE_EXPLOSION_LEVEL, &s.level, it);
    fld_put_data(IE_AFFECT_CHILDREN, &affect, it);
    fld_put_data(IE_TAXABLE, &taxable, it);
    // Filled in by the add with the number of the record it took.
    int32_t rec = 0;
    EXPECT_EQ(db_data_op(&rec, it, 'A'), 0) << s.number;
    // With layer set, 10 on hand at cost 4 give one layer of 10@4. Without it, or with nothing on
    // hand, the item has no layer, even under FIFO or LIFO.
    if (s.layer && s.on_hand > 0) {
        EXPECT_TRUE(read(it, rec));
        EXPECT_EQ(inv_layer_receive(LayerChain{f.details, it, rec, true}, s.on_hand, s.cost,
                                    LayerReceipt{LAYER_LAST, LAYER_LAST, LAYER_NEVER_MERGE}),
                  0);
    }
    // Read again so that the put below carries the links to the new layer; an older buffer would
    // write the item back without them.
    EXPECT_TRUE(read(it, rec));
    fld_put_data(IE_ON_HAND, &s.on_hand, it);
    int32_t n = rec;
    EXPECT_EQ(db_data_op(&n, it, 'P'), 0);
    return rec;
}

std::ostream& operator<<(std::ostream& os, const LayerFigure& l) { return os << l.quantity << "@" << l.cost; }

std::vector<LayerFigure> inv_layers(const InvFiles& f, int32_t item) {
    std::vector<LayerFigure> out;
    // The cap of 1000 ends the walk when links run in a circle; an item without layers has a head
    // of 0 and gives an empty list.
    for (int32_t r = item_link(f, item, IE_FIRST_LAYER); r != 0 && out.size() < 1000;) {
        if (!read(f.details, r)) break;
        LayerFigure x{};
        fld_get_data(IE_LINE_QUANTITY, &x.quantity, f.details);
        fld_get_data(IE_LINE_COST, &x.cost, f.details);
        out.push_back(x);
        // Overwrites r with the next link, which moves the loop on. It must follow the reading of
        // the fields, as the next read replaces the buffer.
        fld_get_data(IE_NEXT, &r, f.details);
    }
    return out;
}

std::vector<std::string> inv_serial_numbers(const InvFiles& f, int32_t item) {
    std::vector<std::string> out;
    // The same walk over the serials file, starting from the item's first serial.
    for (int32_t r = item_link(f, item, IE_FIRST_SERIAL); r != 0 && out.size() < 1000;) {
        if (!read(f.serials, r)) break;
        char number[IW_SERIAL_NUMBER + 1] = {};
        fld_get_data(IE_SERIAL_NUMBER, number, f.serials);
        out.push_back(trimmed(number));
        fld_get_data(IE_NEXT, &r, f.serials);
    }
    return out;
}

std::ostream& operator<<(std::ostream& os, const AuditFigure& a) {
    // A source of 0 is printed as a dash, since a zero byte would not show in the failure message.
    return os << "{type " << a.type << " " << (a.source ? a.source : '-') << " wh " << a.warehouse << " q "
              << a.quantity << " v " << a.value << " '" << a.serial << "' #" << a.item << "}";
}

std::vector<AuditFigure> inv_audit(const InvFiles& f) {
    std::vector<AuditFigure> out;
    DataFileHeader h{};
    // An unreadable header gives an empty list, not a test failure.
    if (db_read_header(&h, f.audit) != 0) return out;
    for (int32_t r = 1; r <= h.highest; ++r) {
        if (db_is_free(r, f.audit) != E_IN_USE || !read(f.audit, r)) continue;
        // Type, source and warehouse are read into variables of their stored widths and widened
        // below; reading them straight into the int members would fill only some of the bytes.
        uint8_t type = 0, source = 0;
        int16_t warehouse = 0;
        char serial[IW_SERIAL_NUMBER + 1] = {};
        AuditFigure a{};
        fld_get_data(IE_AUDIT_TYPE, &type, f.audit);
        fld_get_data(IE_AUDIT_SOURCE, &source, f.audit);
        fld_get_data(IE_WAREHOUSE, &warehouse, f.audit);
        fld_get_data(IE_AUDIT_QUANTITY, &a.quantity, f.audit);
        // The last cost field of an audit record holds its value.
        fld_get_data(IE_LAST_COST, &a.value, f.audit);
        fld_get_data(IE_AUDIT_ITEM, &a.item, f.audit);
        fld_get_data(IE_SERIAL_NUMBER, serial, f.audit);
        a.type = type;
        a.source = char(source);
        a.warehouse = warehouse;
        a.serial = trimmed(serial);
        out.push_back(a);
    }
    return out;
}
