#pragma once
// Payables files of the benchmarks: vendors with chains of invoice parts.
#include <cstdio>
#include <cstdlib>

#include "payables/model/payables.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"

// Adds count vendors numbered V00000 on, each with parts invoice parts in
// records one after the other, each linked to the next before it is added
// (an empty file gives out records in order), and the vendor with its first
// and last. part(v, k) puts the fields of part k of vendor v into the invoice
// buffer, the vendor number and the link excepted; name(v) is the vendor's
// name. A failed add ends the run.
template <class Part, class Name>
void bench_vendor_chains(int vendors, int invoices, int count, int parts, Part part, Name name) {
    int32_t rec = 0;
    char number[AW_VENDOR + 1];
    for (int v = 0; v < count; ++v) {
        std::snprintf(number, sizeof number, "V%05d", v);
        for (int k = 0; k < parts; ++k) {
            const int32_t next = k + 1 < parts ? rec + 2 : 0;
            fld_clear_group(AP_DATA, invoices);
            fld_put_data(AE_VENDOR, number, invoices);
            part(v, k);
            fld_put_data(AE_NEXT_INVOICE, &next, invoices);
            int32_t n = 0;
            if (db_data_op(&n, invoices, 'A') != 0 || n != rec + 1) {
                std::fprintf(stderr, "invoice add\n");
                std::abort();
            }
            rec = n;
        }
        const int32_t first = rec - parts + 1;
        fld_clear_group(AP_DATA, vendors);
        fld_put_data(AE_VENDOR, number, vendors);
        fld_put_data(AE_NAME, name(v).c_str(), vendors);
        fld_put_data(AE_FIRST_INVOICE, &first, vendors);
        fld_put_data(AE_LAST_INVOICE, &rec, vendors);
        int32_t n = 0;
        if (db_data_op(&n, vendors, 'A') != 0) {
            std::fprintf(stderr, "vendor add\n");
            std::abort();
        }
    }
}
