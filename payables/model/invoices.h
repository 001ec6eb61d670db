#pragma once
#include <cstdint>

// Invoice parts as the postings write them: a part's purchase entry in the
// journal, and an amount merged into a part of the same invoice.

// Adds the purchase ("P") entry of the invoice part in the invoice file's
// record buffer to the journal: 5, 43, 44, 45, 46, 47, 48, 49, 50, 24 and 21
// copied from the part, then the work order 80 and function 84 (empty for
// none). 0 or the error; *rec the entry's record.
int ap_purchase_entry_add(int journal_slot, int invoices_slot, const char* work_order, const char* function,
                          int32_t* rec);

// Adds amount to the amount 50 of invoice part m and sets its invoice date 44,
// under the part's lock (waiting while another station holds it): 0 or the
// error. The invoice buffer then holds m.
int ap_invoice_merge(int invoices_slot, int32_t m, double amount, int32_t date);
