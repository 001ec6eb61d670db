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
//
// One line is posted at a time. Before its first write the posting notes in
// the header of file 03 its vendor, the records its part and "P" entry take
// (or the part it merges into), its amount and what it finds before it
// changes it; the write that adds it to the open total clears the note. A
// posting stopped part way (its process killed) is recognised by the next
// posting of any station, or by ap_invoice_take_up, and carried out from the
// note: each write is made only when the files do not show it made, so the
// line ends posted once; a line of which nothing was written stays unposted.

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
// the part or its entry was not added (neither stays), AP_POST_LINK it could
// not be merged or linked, AP_POST_VENDOR the vendor's write (in these two
// cases the note stays and the next posting finishes the line). An
// open payables total that cannot be written is shown naming the invoice
// file, and the posting goes on (the note left then finishes the total with
// the next posting). While another station's posting holds the note it
// waits; 6 when that takes seconds (nothing written).
int ap_invoice_post_line(const ApInvoiceFiles& f, int32_t vendor_rec, const ApPart& n, const char* work_order,
                         const char* function, int* failed);

// Carries out a posting another station (or this one) left noted when it
// stopped, unless its station still posts. 0 with what (size bytes) naming
// the line and whether it is now posted ("" when there was none), or the
// error.
int ap_invoice_take_up(const ApInvoiceFiles& f, char* what, int size);

// Adds amount to the amount 50 of invoice part m and sets its invoice date 44,
// under the part's lock (waiting while another station holds it): 0 or the
// error. The invoice buffer then holds m.
int ap_invoice_merge(int invoices_slot, int32_t m, double amount, int32_t date);
