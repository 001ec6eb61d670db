// The writer of the audit trail's records, and its form for cost and price
// changes.
#include "inventory/model/audit.h"

#include <cstring>

#include "inventory/model/items.h"
#include "inventory/model/program.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/screen/msg.h"

// Clears the record buffer of slot s, fills it field by field and appends it. The first error
// makes each later put skip, so a partly filled record is not added.
int inv_audit_write(int s, const AuditFields& a) {
    int e = fld_clear_group(INV_DATA, s);
    const int32_t day = a.day ? a.day : dt_working_day();
    // No negative zero in the file: nothing moved reads as plain zeros.
    const double quantity = a.quantity == 0 ? 0 : a.quantity;
    const double value = a.value == 0 ? 0 : a.value;
    if (!e) e = fld_put_data(IE_AUDIT_TYPE, &a.type, s);
    if (!e) e = fld_put_data(IE_AUDIT_DATE, &day, s);
    if (!e) e = fld_put_data(IE_ITEM_NUMBER, a.item_number ? a.item_number : "", s);
    if (!e) e = fld_put_data(IE_AUDIT_ITEM, &a.item_recno, s);
    if (!e) e = fld_put_data(IE_SERIAL_NUMBER, a.serial ? a.serial : "", s);
    if (!e) e = fld_put_data(IE_AUDIT_SOURCE, &a.source, s);
    if (!e) e = fld_put_data(IE_WAREHOUSE, &a.warehouse, s);
    if (!e) e = fld_put_data(IE_AUDIT_QUANTITY, &quantity, s);
    if (!e) e = fld_put_data(IE_LAST_COST, &value, s);
    if (!e) e = fld_put_data(IE_PRICE, &a.price, s);
    if (e) return e;
    int32_t n = 0;
    return db_data_op(&n, s, 'A');
}

// Takes the item number from the buffer of item_slot, so the caller must still have the current
// item's record there.
int inv_audit_change(const AuditContext& a, double quantity, double unit_cost, double price) {
    char number[IW_ITEM_NUMBER + 1] = {};
    const int e = fld_get_data(IE_ITEM_NUMBER, number, a.item_slot);
    if (e) return e;
    // Rounding follows the multiplication: with two decimals, 3 at 1.333 gives 4.00, where a unit
    // cost rounded first would give 3.99.
    double value = quantity * unit_cost;
    num_round(&value, a.cost_decimals, 'N');
    num_round(&price, a.price_decimals, 'N');
    // Serial, source and warehouse stay null or zero here, which inv_audit_write stores as empty
    // text and zeros.
    AuditFields f{};
    f.type = INV_AUDIT_CHANGED;
    f.day = a.day;
    f.item_number = number;
    f.item_recno = a.item_recno;
    f.quantity = quantity;
    f.value = value;
    f.price = price;
    return inv_audit_write(a.audit_slot, f);
}

// The two quantities cancel, leaving the change in stock value: 10 on hand going from cost 2 to 3
// writes -20, then 30, a net 10. With nothing on hand, the negated zero is made plain by
// inv_audit_write.
int inv_audit_pair(const AuditContext& a, double on_hand, double old_cost, double old_price, double new_cost,
                   double new_price) {
    int e = inv_audit_change(a, -on_hand, old_cost, old_price);
    if (e) return e;
    return inv_audit_change(a, on_hand, new_cost, new_price);
}

int inv_audit_room(int audit_slot, int32_t* free_records) { return db_free_count(free_records, audit_slot); }

int inv_audit_pair_room(int audit_slot, int where) {
    int32_t room = 0;
    const int e = inv_audit_room(audit_slot, &room);
    // A failed header read returns without a message; 3 free records pass, 2 do not.
    if (e || room > 2) return e;
    char name[16];
    inv_file_name(name, INV_FILE_AUDIT);
    return msg_show(where, E_FULL, name);
}
