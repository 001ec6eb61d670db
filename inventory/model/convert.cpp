// Converting costs, prices and quantities through a unit conversion.
#include "inventory/model/convert.h"

#include "inventory/model/items.h"
#include "inventory/model/lists.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/screen/msg.h"

namespace {
enum : int { W_CONVERT = 90 };
}

int inv_convert_units(double* value, int16_t mode, int16_t reverse) {
    const int slot = db_find_slot(prog_ctx.module, prog_ctx.company, INV_FILE_CONVERSIONS);
    if (slot < 0) return msg_show(W_CONVERT, E_HANDLE, "");
    int flag = reverse;
    // Costs and prices are amounts per unit, so they run opposite to quantities. With factor 12,
    // direction 0 and reverse 0, a quantity of 5 becomes 60, while a cost of 24 becomes 2.
    if (mode < INV_CONVERT_QUANTITY) flag = flag == 0 ? 1 : 0;
    double factor = 0;
    uint8_t direction = 0;
    fld_get_data(IE_FACTOR, &factor, slot);
    fld_get_data(IE_DIRECTION, &direction, slot);
    if (factor == 0) return 0;
    // Direction and flag cancel out when they are equal, 0 and 0 or 1 and 1, and the value is
    // multiplied; when just one is set it is divided. This needs reverse to be 0 or 1.
    if (direction + flag == 1) *value = *value * (1 / factor);
    else *value = *value * factor;
    return 0;
}

int inv_conversion_load(int conversions_slot, int code) {
    return inv_code_read(conversions_slot, code, inv_code_capacity(conversions_slot));
}
