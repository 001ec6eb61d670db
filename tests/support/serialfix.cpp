// Items with serials for the tests of the serial programs.
#include "tests/support/serialfix.h"

#include <gtest/gtest.h>

#include "inventory/model/items.h"
#include "inventory/model/standins.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"

int32_t serialfix_item(const InvFiles& f, const std::string& number, const std::string& group,
                       const std::vector<SerialStart>& serials) {
    ItemStart start;
    start.number = number;
    // Quantities of 2 and 3 give an on hand of 5; an empty list gives 0.
    double on_hand = 0;
    for (const SerialStart& s : serials) on_hand += s.quantity;
    start.on_hand = on_hand;
    const int32_t item = inv_make_item(f, start);
    EXPECT_EQ(db_get_data(f.items, item), 0);
    EXPECT_EQ(fld_put_data(IE_GROUP, group.c_str(), f.items), 0);
    EXPECT_EQ(db_put_data(f.items, item), 0);
    for (const SerialStart& s : serials) {
        int32_t rec = 0;
        const SerialFields fields{s.number.c_str(), s.code.c_str(), s.received, s.cost, s.price, s.quantity};
        EXPECT_EQ(inv_add_serial(f.items, f.serials, item, fields, &rec), 0) << s.number;
        // Only the first warehouse gets the quantity: 3 with warehouses {1, 2} makes lines of 3
        // and 0, so the lines add up to the serial's quantity. An empty list makes no line.
        for (size_t k = 0; k < s.warehouses.size(); ++k)
            EXPECT_EQ(inv_add_serial_line(f.serials, f.details, rec, s.warehouses[k], k == 0 ? s.quantity : 0), 0);
        // SerialFields is not given the text or the due, paid and sold dates, so they are set by
        // reading the record, changing it and writing it back.
        EXPECT_EQ(db_get_data(f.serials, rec), 0);
        fld_put_data(IE_SERIAL_TEXT_2, s.text.c_str(), f.serials);
        fld_put_data(IE_DUE, &s.due, f.serials);
        fld_put_data(IE_PAID, &s.paid, f.serials);
        fld_put_data(IE_SOLD, &s.sold, f.serials);
        EXPECT_EQ(db_put_data(f.serials, rec), 0);
    }
    return item;
}

void serialfix_limits(const InvFiles& f, int16_t l1, int16_t l2, int16_t l3, int16_t l4) {
    int32_t zero = 0;
    // A failed ASSERT returns from this function only; the calling test goes on.
    ASSERT_EQ(db_access_record(INV_HEADER, &zero, f.serials, 'G'), 0);
    const int16_t limits[] = {l1, l2, l3, l4};
    // Counts on the four limit fields having consecutive numbers.
    for (int k = 0; k < 4; ++k) ASSERT_EQ(fld_put(INV_HEADER, IE_AGING_LIMIT_1 + k, &limits[k], f.serials), 0);
    zero = 0;
    ASSERT_EQ(db_access_record(INV_HEADER, &zero, f.serials, 'P'), 0);
}
