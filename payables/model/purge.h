#pragma once
#include <cstdint>

// Purging settled invoice parts: the parts of a range of vendors and invoice
// dates whose open amount (50 - 51) is 0 are taken out of their vendor's
// chain and deleted. The files are held exclusively by the caller.

struct ApPurge {
    // Files: vendors 01, index 02, invoices 03.
    int vendors, by_number, invoices;
    // The range: vendor numbers from (padded to 6) and to, compared over the
    // to text's length, so that a to number acts as a prefix; invoice dates
    // (day numbers) from and to.
    char from_vendor[7], to_vendor[7];
    int32_t from_date, to_date;
};

// Walks the vendors of the range in number order and purges their settled
// parts of the dates: 0 with *purged the parts deleted, or the error of a
// read or write (shown with the file's name; what was purged stays purged,
// every chain whole).
int ap_purge_settled(const ApPurge* p, int32_t* purged);
