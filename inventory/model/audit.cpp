// The writer of cost and price changes into the audit trail.
#include "inventory/model/audit.h"

#include <cstring>

#include "inventory/model/items.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/numtext.h"

int inv_audit_change(const AuditContext& a, double quantity, double unit_cost, double price) {
    const int s = a.audit_slot;
    char number[IW_ITEM_NUMBER + 1] = {};
    int e = fld_get_data(IE_ITEM_NUMBER, number, a.item_slot);
    if (!e) e = fld_clear_group(INV_DATA, s);
    const uint8_t type = INV_AUDIT_CHANGED;
    const int32_t day = a.day ? a.day : dt_working_day();
    double value = quantity * unit_cost;
    num_round(&value, a.cost_decimals, 'N');
    num_round(&price, a.price_decimals, 'N');
    // No negative zero in the file: a pair for nothing on hand is two zeros.
    if (quantity == 0) quantity = 0;
    if (value == 0) value = 0;
    if (!e) e = fld_put_data(IE_AUDIT_TYPE, &type, s);
    if (!e) e = fld_put_data(IE_AUDIT_DATE, &day, s);
    if (!e) e = fld_put_data(IE_ITEM_NUMBER, number, s);
    if (!e) e = fld_put_data(IE_AUDIT_ITEM, &a.item_recno, s);
    if (!e) e = fld_put_data(IE_AUDIT_QUANTITY, &quantity, s);
    if (!e) e = fld_put_data(IE_LAST_COST, &value, s);
    if (!e) e = fld_put_data(IE_PRICE, &price, s);
    if (e) return e;
    int32_t n = 0;
    return db_data_op(&n, s, 'A');
}

int inv_audit_pair(const AuditContext& a, double on_hand, double old_cost, double old_price, double new_cost,
                   double new_price) {
    int e = inv_audit_change(a, -on_hand, old_cost, old_price);
    if (e) return e;
    return inv_audit_change(a, on_hand, new_cost, new_price);
}

int inv_audit_room(int audit_slot, int32_t* free_records) { return db_free_count(free_records, audit_slot); }
