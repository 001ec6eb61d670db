#pragma once
#include <cstdint>

#include "payables/model/payables.h"
#include "payables/model/payments.h"

// Posting an invoice line: the invoice part of a vendor with its purchase
// journal entry ("P"), merged into an equal part of the vendor or linked into
// the vendor's invoice chain in date order, the open payables total and the
// vendor's balance and purchases grown by its amount. Invoices posts each line
// the operator confirms through it; the demonstration records are loaded
// through it.

struct ApInvoiceFiles {
    int vendors, invoices, journal;
};

// Where a posting failed.
enum : int { AP_POST_PART = 1, AP_POST_LINK = 2, AP_POST_VENDOR = 3 };

// Posts the line n (its amount rounded; settled, on hold and link are not
// taken from it) with the job-cost work order and function of its entry, for
// the vendor the caller holds (locked, or the files held alone, and read into
// the vendor buffer; vendor_rec its record). The part is added first, then
// its entry: never an entry without its part. 0 with the invoice buffer
// holding the part the line ended in, or the error with *failed: AP_POST_PART
// the part or its entry was not added, AP_POST_LINK it could not be merged or
// linked (in both cases neither stays), AP_POST_VENDOR the vendor's write. An
// open payables total that cannot be written is shown naming the invoice
// file, and the posting goes on.
int ap_invoice_post_line(const ApInvoiceFiles& f, int32_t vendor_rec, const ApPart& n, const char* work_order,
                         const char* function, int* failed);

// Adds amount to the amount 50 of invoice part m and sets its invoice date 44,
// under the part's lock (waiting while another station holds it): 0 or the
// error. The invoice buffer then holds m.
int ap_invoice_merge(int invoices_slot, int32_t m, double amount, int32_t date);
