#pragma once
#include <cstdint>

// Invoice parts as the postings write them: an amount merged into a part of
// the same invoice.

// Adds amount to the amount 50 of invoice part m and sets its invoice date 44,
// under the part's lock (waiting while another station holds it): 0 or the
// error. The invoice buffer then holds m.
int ap_invoice_merge(int invoices_slot, int32_t m, double amount, int32_t date);
