// Invoice parts as the postings write them.
#include "payables/model/invoices.h"

#include "payables/model/payables.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"

int ap_invoice_merge(int s, int32_t m, double amount, int32_t date) {
    bool taken = false;
    int e = ap_lock_wait(s, m, &taken);
    int32_t n = m;
    if (!e) e = db_data_op(&n, s, 'G');
    const double sum = ap_round(ap_get_amount(s, AE_AMOUNT) + amount);
    if (!e) e = fld_put_data(AE_AMOUNT, &sum, s);
    if (!e) e = fld_put_data(AE_INVOICE_DATE, &date, s);
    if (!e) e = db_data_op(&n, s, 'P');
    if (taken) lock_release(m, s);
    return e;
}
