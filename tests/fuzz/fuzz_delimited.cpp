// The delimited record reader and the three field forms on any data: the
// first byte picks the template's delimiters, quote and mode, the rest is the
// file. Every record read is shorter than the buffer, moves the position on,
// and gives whole values or flagged ones.
#include <cstring>
#include <initializer_list>

#include "inventory/model/import_format.h"
#include "tests/fuzz/common.h"

namespace {

struct Shape {
    const char *field, *record, *quote;
    char mode;
};
const Shape shapes[] = {
    {",", "\\010", "", 'S'},          {"\\W,\\W", "\\013\\010", "\"", 'S'}, {"'", "\\010", "", 'M'},
    {"\\009", "\\W\\010", "'", 'S'},  {"|", ";", "", 'S'},                   {"\\W|", "\\010\\W", "", 'M'},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const Shape& s = shapes[data[0] % (sizeof shapes / sizeof shapes[0])];
    ImportTemplate t{};
    t.type = data[0] & 0x80 ? TPL_RECEIPTS : TPL_COUNTS;
    t.format = TPL_FORMAT_DELIMITED;
    DelimitedImportLayout& d = t.delimited;
    d.item_field = 1, d.quantity_field = 2, d.warehouse_field = 3;
    d.serial_field = data[0] & 0x40 ? TPL_LAST_FIELD : 4;
    d.basis = BASIS_VENDOR_EXTENDED, d.cost_field = 5, d.vendor_field = 6;
    std::strcpy(d.field_typed, s.field);
    std::strcpy(d.record_typed, s.record);
    std::strcpy(d.quote_typed, s.quote);
    inv_template_convert_delimiter(s.field, d.field_delimiter);
    inv_template_convert_delimiter(s.record, d.record_delimiter);
    FUZZ_CHECK(inv_template_convert_quote(s.quote, &d.quote) == 0);
    d.mode[0] = s.mode;
    FUZZ_CHECK(inv_template_validate(t, nullptr) == 0);

    // The data in a buffer of its own size, so that a read beyond it is seen.
    const size_t n = size - 1;
    uint8_t* copy = new uint8_t[n ? n : 1];
    if (n) std::memcpy(copy, data + 1, n);
    const ImportSource src = inv_import_buffer_source(copy, int64_t(n));
    static ImportRecord r;
    static ImportField f;
    int64_t pos = 0;
    for (;;) {
        const int64_t before = pos;
        const int status = inv_import_next_record(src, d, &pos, &r);
        FUZZ_CHECK(status >= IMPORT_OK && status <= IMPORT_READ_ERROR);
        if (status != IMPORT_OK) break;
        FUZZ_CHECK(pos > before && pos <= int64_t(n));
        FUZZ_CHECK(r.length >= 0 && r.length <= IMPORT_RECORD_MAX);
        ImportValues v;
        inv_import_values(t, r, 2, 2, &v);
        FUZZ_CHECK(std::strlen(v.item) == IW_IMPORT_ITEM && std::strlen(v.serial) == IW_IMPORT_SERIAL);
        FUZZ_CHECK(std::strlen(v.vendor) == IW_IMPORT_VENDOR);
        FUZZ_CHECK(v.quantity_bad || (v.quantity >= -IMPORT_QUANTITY_LIMIT && v.quantity <= IMPORT_QUANTITY_LIMIT));
        FUZZ_CHECK(v.warehouse_bad || (v.warehouse >= 0));
        for (int k : {int(TPL_LAST_FIELD), 1, 2, 7, 600}) {
            inv_import_field_plain(r, d.field_delimiter, k, &f);
            FUZZ_CHECK(f.length >= 0 && f.length <= IMPORT_FIELD_MAX);
            inv_import_field_quoted(r, d.field_delimiter, '"', k, &f);
            FUZZ_CHECK(f.length >= 0 && f.length <= IMPORT_FIELD_MAX);
            inv_import_field_pair(r, d.field_delimiter, k, &f);
            FUZZ_CHECK(f.length >= 0 && f.length <= IMPORT_FIELD_MAX);
        }
    }
    delete[] copy;
    return 0;
}
