// Invoice parts as the postings write them.
#include "payables/model/invoices.h"

#include "payables/model/payables.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"

int ap_purchase_entry_add(int j, int s, const char* work_order, const char* function, int32_t* rec) {
    *rec = 0;
    char vendor[AW_VENDOR + 1] = {}, number[AW_INVOICE + 1] = {}, text[AW_INVOICE_TEXT + 1] = {},
         description[AW_DESCRIPTION + 1] = {}, debit[AW_ACCOUNT + 1] = {}, credit[AW_ACCOUNT + 1] = {};
    int32_t date = 0, due = 0, discount_date = 0;
    double amount = 0, percent = 0;
    int e = fld_get_data(AE_VENDOR, vendor, s);
    if (!e) e = fld_get_data(AE_INVOICE, number, s);
    if (!e) e = fld_get_data(AE_INVOICE_DATE, &date, s);
    if (!e) e = fld_get_data(AE_DUE_DATE, &due, s);
    if (!e) e = fld_get_data(AE_INVOICE_TEXT, text, s);
    if (!e) e = fld_get_data(AE_DESCRIPTION, description, s);
    if (!e) e = fld_get_data(AE_DEBIT_ACCOUNT, debit, s);
    if (!e) e = fld_get_data(AE_CREDIT_ACCOUNT, credit, s);
    if (!e) e = fld_get_data(AE_AMOUNT, &amount, s);
    if (!e) e = fld_get_data(AE_DISCOUNT_DATE, &discount_date, s);
    if (!e) e = fld_get_data(AE_PERCENT, &percent, s);
    if (e) return e;
    fld_clear_group(AP_DATA, j);
    e = fld_put_data(AE_KIND, "P", j);
    if (!e) e = fld_put_data(AE_VENDOR, vendor, j);
    if (!e) e = fld_put_data(AE_INVOICE, number, j);
    if (!e) e = fld_put_data(AE_INVOICE_DATE, &date, j);
    if (!e) e = fld_put_data(AE_DUE_DATE, &due, j);
    if (!e) e = fld_put_data(AE_INVOICE_TEXT, text, j);
    if (!e) e = fld_put_data(AE_DESCRIPTION, description, j);
    if (!e) e = fld_put_data(AE_DEBIT_ACCOUNT, debit, j);
    if (!e) e = fld_put_data(AE_CREDIT_ACCOUNT, credit, j);
    if (!e) e = fld_put_data(AE_AMOUNT, &amount, j);
    if (!e) e = fld_put_data(AE_DISCOUNT_DATE, &discount_date, j);
    if (!e) e = fld_put_data(AE_PERCENT, &percent, j);
    if (!e) e = fld_put_data(AE_WORK_ORDER, work_order, j);
    if (!e) e = fld_put_data(AE_FUNCTION, function, j);
    return e ? e : db_data_op(rec, j, 'A');
}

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
