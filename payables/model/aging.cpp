// The aging columns of invoice parts.
#include "payables/model/aging.h"

#include "payables/model/payables.h"
#include "runtime/data/fields.h"

int32_t ap_aging_from(int32_t basis_date, int32_t invoice_date) { return basis_date != 0 ? basis_date : invoice_date; }

int ap_aging_column(int32_t days, const int16_t limits[4]) {
    for (int i = 0; i < 4; ++i)
        if (days < limits[i]) return i + 1;
    return 5;
}

void ap_aging_limits(int invoices_slot, int16_t limits[4]) {
    for (int i = 0; i < 4; ++i) {
        limits[i] = 0;
        fld_get(AP_HEADER, AE_AGING_LIMIT_1 + i, &limits[i], invoices_slot);
    }
}
