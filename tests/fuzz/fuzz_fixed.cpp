// The fixed-column reader on any data: the first eight bytes give the record
// length and the columns of the item, quantity and warehouse, the rest is the
// file. Every record index is read until the end.
#include <cstring>

#include "inventory/model/import_format.h"
#include "tests/fuzz/common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    ImportTemplate t{};
    t.type = data[0] & 1 ? TPL_RECEIPTS : TPL_COUNTS;
    t.format = TPL_FORMAT_FIXED;
    FixedImportLayout& l = t.fixed;
    l.record_length = int16_t(data[0] << 8 | data[1]);
    l.item_first = data[2], l.item_last = int16_t(data[2] + data[3]);
    l.quantity_first = data[4], l.quantity_last = int16_t(data[4] + data[5]);
    l.warehouse_first = data[6], l.warehouse_last = int16_t(data[6] + data[7]);
    l.basis = BASIS_UNIT, l.cost_first = data[4], l.cost_last = data[5];
    const bool valid = inv_template_validate(t, nullptr) == 0;

    const size_t n = size - 8;
    uint8_t* copy = new uint8_t[n ? n : 1];
    if (n) std::memcpy(copy, data + 8, n);
    const ImportSource src = inv_import_buffer_source(copy, int64_t(n));
    static ImportRecord r;
    static ImportField f;
    // An invalid template is never used by the programs; the reader still
    // stays within its buffers with one.
    for (int64_t k = 0; k < 4096; ++k) {
        const int status = inv_import_read_fixed(src, l, k, &r);
        FUZZ_CHECK(status >= IMPORT_OK && status <= IMPORT_READ_ERROR);
        if (status != IMPORT_OK && status != IMPORT_BLANK) break;
        FUZZ_CHECK(r.length >= 0 && r.length <= IMPORT_RECORD_MAX);
        if (valid) FUZZ_CHECK(r.length <= l.record_length);
        inv_import_read_columns(r, l.item_first, l.item_last, &f);
        FUZZ_CHECK(f.length <= IMPORT_FIELD_MAX);
        ImportValues v;
        inv_import_values(t, r, 3, 4, &v);
        FUZZ_CHECK(std::strlen(v.item) == IW_IMPORT_ITEM);
    }
    delete[] copy;
    return 0;
}
