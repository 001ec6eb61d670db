#pragma once
#include <cstdint>

// The aging of invoice parts: the five columns a part's days fall into by the
// four aging limits of the invoice file's header (38 to 41).

// The date a part is aged from: its basis date (due or discount date), or its
// invoice date when that is 0 (a credit memo has neither).
int32_t ap_aging_from(int32_t basis_date, int32_t invoice_date);

// The column (1 to 5) of a part days old: the first of 1 to 4 whose limit is
// above days, else 5 (days at or above limit 4). Negative days (a part dated
// after the aging date) fall into column 1.
int ap_aging_column(int32_t days, const int16_t limits[4]);

// The four limits from the invoice file's header in its record buffer.
void ap_aging_limits(int invoices_slot, int16_t limits[4]);
