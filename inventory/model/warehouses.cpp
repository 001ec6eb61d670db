// Finding a warehouse's place in its owner's chain of warehouse lines.
#include "inventory/model/warehouses.h"

#include "inventory/model/items.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"

int inv_warehouse_place(int details, int32_t first, int16_t warehouse, WarehousePlace* out) {
    *out = WarehousePlace{0, 0};
    for (int32_t rec = first; rec != 0;) {
        int32_t n = rec;
        if (const int e = db_data_op(&n, details, 'G')) return e;
        int16_t w = 0;
        fld_get_data(IE_LINE_WAREHOUSE, &w, details);
        if (w == warehouse) {
            out->line = rec;
            return 0;
        }
        if (w > warehouse) break;
        out->after = rec;
        fld_get_data(IE_NEXT, &rec, details);
    }
    return 0;
}
