#pragma once
#include <cstdint>

#include "payables/model/payables.h"

// Posting an invoice line: the invoice part of a vendor with its purchase
// journal entry ("P"), merged into an equal part of the vendor or linked into
// the vendor's invoice chain in date order, the open payables total and the
// vendor's balance and purchases grown by its amount. Invoices posts each line
// the operator confirms through it; the demonstration records are loaded
// through it.

// An invoice line: what becomes an invoice part and its journal entry.
struct ApInvoiceLine {
    char vendor[AW_VENDOR + 1];
    char number[AW_INVOICE + 1];
    int32_t date, due, discount_date;
    double percent, amount;
    char text[AW_INVOICE_TEXT + 1], description[AW_DESCRIPTION + 1];
    char debit[AW_ACCOUNT + 1], credit[AW_ACCOUNT + 1];
    char selected[AW_FLAG + 1];
    char work_order[AW_WORK_ORDER + 1], function[AW_FUNCTION + 1];
};

struct ApInvoiceFiles {
    int vendors, invoices, journal;
};

// The line's fields from the invoice buffer (the work order and function
// empty), the amount rounded.
ApInvoiceLine ap_invoice_take_line(int invoices);

// Where a posting failed.
enum : int { AP_POST_PART = 1, AP_POST_LINK = 2, AP_POST_VENDOR = 3 };

// Posts the line for the vendor the caller holds (locked, or the files held
// alone, and read into the vendor buffer; vendor_rec its record). The part
// is added first, then its entry: never an entry without its part. 0 with
// the invoice buffer holding the part the line ended in, or the error with
// *failed: AP_POST_PART the part or its entry was not added, AP_POST_LINK it
// could not be merged or linked (in both cases neither stays), AP_POST_VENDOR
// the vendor's write. An open payables total that cannot be written is shown
// naming the invoice file, and the posting goes on.
int ap_invoice_post_line(const ApInvoiceFiles& f, int32_t vendor_rec, const ApInvoiceLine& n, int* failed);
