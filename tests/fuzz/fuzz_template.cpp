// The template reader and its checks on any bytes: a template that reads is
// valid and reads back the same from its own image; the typed-text checks
// take any text.
#include <cstring>

#include "inventory/model/import_format.h"
#include "tests/fuzz/common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t* copy = new uint8_t[size ? size : 1];
    if (size) std::memcpy(copy, data, size);
    ImportTemplate t;
    const char* what = nullptr;
    if (inv_template_decode(copy, size, &t, &what) == 0) {
        FUZZ_CHECK(inv_template_validate(t, nullptr) == 0);
        uint8_t image[296], again[296];
        const int n = inv_template_encode(t, image);
        FUZZ_CHECK(n == int(size));
        ImportTemplate back;
        FUZZ_CHECK(inv_template_decode(image, size_t(n), &back, &what) == 0);
        FUZZ_CHECK(inv_template_encode(back, again) == n && std::memcmp(image, again, size_t(n)) == 0);
    } else {
        FUZZ_CHECK(what != nullptr);
    }
    // The same bytes as typed texts.
    char text[64] = {};
    std::memcpy(text, data, size < 63 ? size : 63);
    const int r = inv_template_check_delimiter(text);
    FUZZ_CHECK(r == 0 || r == 62 || r == 455);
    if (r == 0) {
        uint8_t out[TPL_DELIMITER_SIZE];
        const int len = inv_template_convert_delimiter(text, out);
        FUZZ_CHECK(len > 0 && len < TPL_DELIMITER_SIZE && out[len] == 0);
        bool some_byte = false;
        for (int i = 0; i < len; ++i) some_byte |= out[i] != IMPORT_WHITE;
        FUZZ_CHECK(some_byte);   // a delimiter always matches at least one byte
    }
    uint8_t q;
    inv_template_convert_quote(text, &q);
    char name[13];
    if (inv_import_plain_name(text, 12, name) == 0)
        FUZZ_CHECK(std::strlen(name) <= 12 && !std::strchr(name, '/') && name[0] != '.');
    double v;
    inv_import_parse_number(text, &v);
    delete[] copy;
    return 0;
}
