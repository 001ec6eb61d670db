// Import Data: the template file and the readers of the imported text. The
// readers never trust the data: every length is checked against the buffer it
// indexes, a field is kept whole (a text too long for its value is an error,
// never cut into another value), and whatever spoils a record is reported.
#include "inventory/model/import_format.h"

#include <cmath>
#include <cstring>

#include "runtime/frame/numtext.h"

namespace {

// Turns imported text into checked values as a template describes them. A template's byte image is
// decoded and validated before use, and encoding writes the same layout back. Records are then cut
// from an ImportSource, at a delimiter from a position the caller keeps or by number at a fixed
// length, and inv_import_values picks fields out of a record by column or field number and
// converts them. A final Ctrl-Z lies outside the data, while one met earlier is reported. Results
// are codes or flags, and no state is kept between calls.
bool white(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
// Bytes the column reader skips around a field.
bool filler(uint8_t c) { return c < 33 || c == 127; }
bool control(uint8_t c) { return c < 32 || c == 127; }

// Words lie in the image with the high byte first, whatever the machine's own order: bytes 1 and
// 44 give 1 x 256 + 44 = 300.
uint16_t get_word(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// The cast brings back the sign: bytes 255 and 255 give -1.
int16_t get_int(const uint8_t* p) { return static_cast<int16_t>(get_word(p)); }
void put_word(uint8_t* p, int16_t v) {
    // Made unsigned first, so that the shift and the cut work on plain bits: -2 becomes 65534 and
    // is stored as 255, 254.
    const uint16_t u = static_cast<uint16_t>(v);
    p[0] = static_cast<uint8_t>(u >> 8);
    p[1] = static_cast<uint8_t>(u);
}

// A text of n bytes that holds its NUL.
bool ended(const char* s, size_t n) { return std::memchr(s, 0, n) != nullptr; }
// Image texts are copied with their full size and may lack a NUL, so this test comes before any
// strcmp or strlen on them.
bool ended(const uint8_t* s, size_t n) { return std::memchr(s, 0, n) != nullptr; }

// Lets a check name the faulty part and return its code in one statement. The caller may pass a
// null what when it wants the code alone; the names passed are literals, so the pointer stays
// valid.
int fault(const char** what, const char* part, int code) {
    if (what) *what = part;
    return code;
}

}  // namespace

const char* inv_basis_text(int basis) {
    static const char* const texts[] = {"None (use Current Cost)",        "Unit Cost",
                                        "Extended Cost",                  "Vendor Number (use Vendor Cost)",
                                        "Vendor Number/Unit Cost",        "Vendor Number/Extended Cost"};
    // The basis counts from 1. Any other number gives an empty text, never a null pointer.
    return basis >= 1 && basis <= 6 ? texts[basis - 1] : "";
}

// ---- the template file

int inv_template_encode(const ImportTemplate& t, uint8_t out[296]) {
    // Cleared first, so that bytes no field fills, such as byte 1 behind the type, are always 0.
    // The result is the length in use, and decoding accepts exactly that length for the format.
    std::memset(out, 0, 296);
    out[0] = static_cast<uint8_t>(t.type);
    out[2] = static_cast<uint8_t>(t.format);
    if (t.format == TPL_FORMAT_DELIMITED) {
        const DelimitedImportLayout& d = t.delimited;
        // The block holds seven words in bytes 0 to 13, then texts at fixed offsets: 31 bytes for
        // each delimiter (16 to 46, 47 to 77), the quote at 78, the typed forms from 79, the mode
        // at 146. Changing a size moves all that follows, here and in the decoder alike.
        uint8_t* p = out + TPL_DELIMITED_OFFSET;
        const int16_t words[] = {d.item_field, d.quantity_field, d.warehouse_field, d.serial_field,
                                 d.vendor_field, d.cost_field, d.basis};
        for (int i = 0; i < 7; ++i) put_word(p + 2 * i, words[i]);
        std::memcpy(p + 14, d.conversion_answer, 2);
        std::memcpy(p + 16, d.field_delimiter, TPL_DELIMITER_SIZE);
        std::memcpy(p + 47, d.record_delimiter, TPL_DELIMITER_SIZE);
        p[78] = d.quote;
        std::memcpy(p + 79, d.field_typed, TPL_DELIMITER_SIZE);
        std::memcpy(p + 110, d.record_typed, TPL_DELIMITER_SIZE);
        std::memcpy(p + 141, d.quote_typed, TPL_QUOTE_TYPED_SIZE);
        std::memcpy(p + 146, d.mode, 2);
        return TPL_DELIMITED_OFFSET + TPL_DELIMITED_SIZE;
    }
    const FixedImportLayout& f = t.fixed;
    uint8_t* p = out + TPL_FIXED_OFFSET;
    // The order of these words is the file's layout and must stay the same as in the decoder.
    // Thirteen words take 26 bytes, which is why the answers start at 26.
    const int16_t words[] = {f.record_length,   f.item_first,   f.item_last,    f.quantity_first, f.quantity_last,
                             f.warehouse_first, f.warehouse_last, f.serial_first, f.serial_last,  f.cost_first,
                             f.cost_last,       f.vendor_first, f.vendor_last};
    for (int i = 0; i < 13; ++i) put_word(p + 2 * i, words[i]);
    std::memcpy(p + 26, f.warehouse_answer, 2);
    std::memcpy(p + 28, f.serial_answer, 2);
    std::memcpy(p + 30, f.conversion_answer, 2);
    put_word(p + 32, f.basis);
    return TPL_FIXED_OFFSET + TPL_FIXED_SIZE;
}

int inv_template_decode(const uint8_t* image, size_t n, ImportTemplate* t, const char** what) {
    // The layout that the format does not use stays zero. After a fault the template may be partly
    // filled, so only a result of 0 makes it usable.
    std::memset(t, 0, sizeof *t);
    // Bytes 0 and 2 are read next, before the format is known and the exact size can be asked for.
    if (n < 4) return fault(what, "its size", TPL_FAULT_SIZE);
    t->type = static_cast<char>(image[0]);
    t->format = static_cast<char>(image[2]);
    if (t->format == TPL_FORMAT_DELIMITED) {
        // The size must be exact, which keeps every offset read below inside the image.
        if (n != TPL_DELIMITED_OFFSET + TPL_DELIMITED_SIZE) return fault(what, "its size", TPL_FAULT_SIZE);
        DelimitedImportLayout& d = t->delimited;
        const uint8_t* p = image + TPL_DELIMITED_OFFSET;
        int16_t* words[] = {&d.item_field, &d.quantity_field, &d.warehouse_field, &d.serial_field,
                            &d.vendor_field, &d.cost_field, &d.basis};
        for (int i = 0; i < 7; ++i) *words[i] = get_int(p + 2 * i);
        std::memcpy(d.conversion_answer, p + 14, 2);
        std::memcpy(d.field_delimiter, p + 16, TPL_DELIMITER_SIZE);
        std::memcpy(d.record_delimiter, p + 47, TPL_DELIMITER_SIZE);
        d.quote = p[78];
        std::memcpy(d.field_typed, p + 79, TPL_DELIMITER_SIZE);
        std::memcpy(d.record_typed, p + 110, TPL_DELIMITER_SIZE);
        std::memcpy(d.quote_typed, p + 141, TPL_QUOTE_TYPED_SIZE);
        std::memcpy(d.mode, p + 146, 2);
    } else if (t->format == TPL_FORMAT_FIXED) {
        if (n != TPL_FIXED_OFFSET + TPL_FIXED_SIZE) return fault(what, "its size", TPL_FAULT_SIZE);
        FixedImportLayout& f = t->fixed;
        const uint8_t* p = image + TPL_FIXED_OFFSET;
        int16_t* words[] = {&f.record_length,   &f.item_first,     &f.item_last,    &f.quantity_first,
                            &f.quantity_last,   &f.warehouse_first, &f.warehouse_last, &f.serial_first,
                            &f.serial_last,     &f.cost_first,     &f.cost_last,    &f.vendor_first,
                            &f.vendor_last};
        for (int i = 0; i < 13; ++i) *words[i] = get_int(p + 2 * i);
        std::memcpy(f.warehouse_answer, p + 26, 2);
        std::memcpy(f.serial_answer, p + 28, 2);
        std::memcpy(f.conversion_answer, p + 30, 2);
        f.basis = get_int(p + 32);
    } else {
        return fault(what, "its format", TPL_FAULT_FORMAT);
    }
    // Copied texts may still lack their NUL and numbers may be out of range; the validation
    // decides, so a decoded template has passed the same checks as one passed to it directly.
    return inv_template_validate(*t, what);
}

namespace {

// Columns first to last of a record of length L; first 0 is a field not in
// the file, which is allowed where the field is optional.
bool columns_ok(int first, int last, int length, bool optional) {
    // With first at 0 the last column is not looked at. In a record of 80, columns 71 to 80 pass
    // and 71 to 81 do not.
    if (first == 0 && optional) return true;
    return first >= 1 && first <= last && last <= length;
}

int validate_fixed(const ImportTemplate& t, const char** what) {
    const FixedImportLayout& f = t.fixed;
    // Checked first, because every column range below is measured against it.
    if (f.record_length < 1 || f.record_length > IMPORT_RECORD_MAX)
        return fault(what, "the record length", TPL_FAULT_COLUMNS);
    const int L = f.record_length;
    if (!columns_ok(f.item_first, f.item_last, L, false)) return fault(what, "the item columns", TPL_FAULT_COLUMNS);
    if (!columns_ok(f.quantity_first, f.quantity_last, L, false))
        return fault(what, "the quantity columns", TPL_FAULT_COLUMNS);
    if (!columns_ok(f.warehouse_first, f.warehouse_last, L, true))
        return fault(what, "the warehouse columns", TPL_FAULT_COLUMNS);
    if (!columns_ok(f.serial_first, f.serial_last, L, true))
        return fault(what, "the serial columns", TPL_FAULT_COLUMNS);
    // Counts carry no cost or vendor, so those columns are checked for receipts only. A column the
    // basis reads is required; one it does not read may be 0, but when given it must still lie
    // within the record.
    if (t.type == TPL_RECEIPTS) {
        if (!columns_ok(f.cost_first, f.cost_last, L, !inv_basis_reads_cost(f.basis)))
            return fault(what, "the cost columns", TPL_FAULT_COLUMNS);
        if (!columns_ok(f.vendor_first, f.vendor_last, L, !inv_basis_reads_vendor(f.basis)))
            return fault(what, "the vendor columns", TPL_FAULT_COLUMNS);
    }
    return 0;
}

bool delimiter_ok(const char* typed, const uint8_t* converted) {
    // Both texts must be ended before the string functions below may run over them.
    if (!ended(typed, TPL_DELIMITER_SIZE) || !ended(converted, TPL_DELIMITER_SIZE)) return false;
    if (inv_template_check_delimiter(typed) != 0) return false;
    // The typed form is converted again and compared with the stored bytes, so a template whose
    // two forms disagree is refused. No converted byte is 0, so strcmp sees the whole delimiter.
    uint8_t again[TPL_DELIMITER_SIZE];
    inv_template_convert_delimiter(typed, again);
    return std::strcmp(reinterpret_cast<const char*>(again), reinterpret_cast<const char*>(converted)) == 0;
}

int validate_delimited(const ImportTemplate& t, const char** what) {
    const DelimitedImportLayout& d = t.delimited;
    if (d.item_field < 1) return fault(what, "the item field", TPL_FAULT_FIELDS);
    if (d.quantity_field < 1) return fault(what, "the quantity field", TPL_FAULT_FIELDS);
    if (d.warehouse_field < 0) return fault(what, "the warehouse field", TPL_FAULT_FIELDS);
    // TPL_LAST_FIELD is the lowest value allowed: it asks for the last field of each record,
    // however many there are. A serial field of 0 means there is none in the file.
    if (d.serial_field < TPL_LAST_FIELD) return fault(what, "the serial field", TPL_FAULT_FIELDS);
    if (t.type == TPL_RECEIPTS) {
        if (d.cost_field < (inv_basis_reads_cost(d.basis) ? 1 : 0))
            return fault(what, "the cost field", TPL_FAULT_FIELDS);
        if (d.vendor_field < (inv_basis_reads_vendor(d.basis) ? 1 : 0))
            return fault(what, "the vendor field", TPL_FAULT_FIELDS);
    }
    if (!delimiter_ok(d.field_typed, d.field_delimiter)) return fault(what, "the field delimiter", TPL_FAULT_DELIMITER);
    if (!delimiter_ok(d.record_typed, d.record_delimiter))
        return fault(what, "the record delimiter", TPL_FAULT_DELIMITER);
    // With equal delimiters each record would end at its first field delimiter.
    if (std::strcmp(reinterpret_cast<const char*>(d.field_delimiter),
                    reinterpret_cast<const char*>(d.record_delimiter)) == 0)
        return fault(what, "the record delimiter", TPL_FAULT_DELIMITER);
    if (d.mode[0] != TPL_MODE_SINGLE && d.mode[0] != TPL_MODE_PAIR) return fault(what, "the mode", TPL_FAULT_DELIMITER);
    uint8_t quote = 0;
    // The typed quote must convert to the stored one, and pair mode takes no quote at all, its
    // delimiters already enclosing the fields.
    if (!ended(d.quote_typed, TPL_QUOTE_TYPED_SIZE) || inv_template_convert_quote(d.quote_typed, &quote) != 0 ||
        quote != d.quote || (d.mode[0] == TPL_MODE_PAIR && quote != 0))
        return fault(what, "the quote", TPL_FAULT_DELIMITER);
    // The readers test for a quote before they test for a delimiter, so a one-byte delimiter equal
    // to the quote would never be matched.
    if (quote && ((d.field_delimiter[0] == quote && d.field_delimiter[1] == 0) ||
                  (d.record_delimiter[0] == quote && d.record_delimiter[1] == 0)))
        return fault(what, "the quote", TPL_FAULT_DELIMITER);
    return 0;
}

}  // namespace

int inv_template_validate(const ImportTemplate& t, const char** what) {
    if (t.type != TPL_COUNTS && t.type != TPL_RECEIPTS) return fault(what, "its type", TPL_FAULT_TYPE);
    // The basis lies in the layout of the format, so it is picked by format here; it is judged for
    // receipts only.
    const int16_t basis = t.format == TPL_FORMAT_DELIMITED ? t.delimited.basis : t.fixed.basis;
    if (t.type == TPL_RECEIPTS && (basis < 1 || basis > 6)) return fault(what, "its cost basis", TPL_FAULT_BASIS);
    if (t.format == TPL_FORMAT_FIXED) return validate_fixed(t, what);
    if (t.format == TPL_FORMAT_DELIMITED) return validate_delimited(t, what);
    return fault(what, "its format", TPL_FAULT_FORMAT);
}

// ---- names and delimiters

int inv_import_plain_name(const char* typed, int max, char* out) {
    // Emptied first, so a refused name leaves an empty text. The buffer needs max + 1 bytes.
    out[0] = 0;
    const char* s = typed;
    while (*s == ' ') ++s;
    // The name ends at the first blank or tab and the rest is ignored: "COUNTS old" gives
    // "COUNTS".
    int n = 0;
    while (s[n] && s[n] != ' ' && s[n] != '\t') ++n;
    // A name that is too long is refused rather than cut, since a cut name could be that of
    // another file.
    if (n == 0 || n > max || s[0] == '.') return 1;
    for (int i = 0; i < n; ++i) {
        // Unsigned, so that bytes above 127 do not turn negative and fall under the test for
        // control characters.
        const uint8_t c = static_cast<uint8_t>(s[i]);
        if (c == '/' || c == '\\' || c == ':' || c < 33 || c == 127) return 1;
    }
    std::memcpy(out, s, static_cast<size_t>(n));
    out[n] = 0;
    return 0;
}

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// The typed delimiter's bytes; -1 at a malformed sequence.
int convert(const char* typed, uint8_t* out, int cap, bool* only_white) {
    // "\013\010" gives the two bytes 13 and 10, "\W" the marker for white space, and any other
    // character stands for itself. The output gets no NUL here; a caller that needs one clears the
    // buffer and passes a cap one below its size.
    int n = 0;
    *only_white = true;
    const size_t len = std::strlen(typed);
    for (size_t i = 0; i < len;) {
        uint8_t b;
        // When the backslash is the last character, typed[i + 1] is the text's NUL, so this look
        // ahead stays within the string.
        if (typed[i] == '\\' && typed[i + 1] == 'W') {
            b = IMPORT_WHITE;
            i += 2;
        } else if (typed[i] == '\\') {
            // A code takes exactly three digits, all of which must lie before the end of the text.
            if (i + 3 >= len || !digit(typed[i + 1]) || !digit(typed[i + 2]) || !digit(typed[i + 3]))
                return -1;
            const int v = (typed[i + 1] - '0') * 100 + (typed[i + 2] - '0') * 10 + (typed[i + 3] - '0');
            // A 0 would end the converted delimiter early, as it is kept as a text closed by a
            // NUL.
            if (v < 1 || v > 254) return -1;
            b = static_cast<uint8_t>(v);
            *only_white = false;
            i += 4;
        } else {
            b = static_cast<uint8_t>(typed[i]);
            // Typed as such, this byte would later be taken for the white space marker, so it is
            // refused.
            if (b == IMPORT_WHITE) return -1;
            *only_white = false;
            ++i;
        }
        if (n >= cap) return -1;
        out[n++] = b;
    }
    return n;
}

}  // namespace

int inv_template_check_delimiter(const char* typed) {
    // Measured within the buffer's size, so an unended text is noticed here and never reaches
    // convert, which uses strlen.
    const size_t len = strnlen(typed, TPL_DELIMITER_SIZE);
    size_t blank = 0;
    while (blank < len && typed[blank] == ' ') ++blank;
    if (len == 0 || blank == len) return 62;
    if (len >= TPL_DELIMITER_SIZE) return 455;
    uint8_t bytes[TPL_DELIMITER_SIZE];
    bool only_white = false;
    if (convert(typed, bytes, TPL_DELIMITER_SIZE - 1, &only_white) < 0) return 455;
    // The marker matches any run of white space, even an empty one, so a delimiter of markers
    // alone could match nothing at all. It is refused with the same code as an empty one.
    return only_white ? 62 : 0;
}

int inv_template_convert_delimiter(const char* typed, uint8_t out[TPL_DELIMITER_SIZE]) {
    std::memset(out, 0, TPL_DELIMITER_SIZE);
    bool only_white = false;
    const int n = convert(typed, out, TPL_DELIMITER_SIZE - 1, &only_white);
    if (n < 0) {
        // A malformed sequence may have left some bytes behind; they are wiped, so the result is a
        // whole delimiter or an empty one.
        std::memset(out, 0, TPL_DELIMITER_SIZE);
        return 0;
    }
    return n;
}

int inv_template_convert_quote(const char* typed, uint8_t* quote) {
    *quote = 0;
    // Three lengths are accepted: 0 for no quote, 1 for the character itself, and 4 for a code
    // such as "\034", which gives 34, the double quote. A blank or control character is refused as
    // a single character but can be given by its code.
    const size_t len = strnlen(typed, TPL_QUOTE_TYPED_SIZE);
    if (len == 0) return 0;
    if (len == 1) {
        const uint8_t c = static_cast<uint8_t>(typed[0]);
        if (c == ' ' || c == IMPORT_WHITE || control(c)) return 457;
        *quote = c;
        return 0;
    }
    if (len == 4 && typed[0] == '\\' && digit(typed[1]) && digit(typed[2]) && digit(typed[3])) {
        const int v = (typed[1] - '0') * 100 + (typed[2] - '0') * 10 + (typed[3] - '0');
        if (v < 1 || v > 254) return 457;
        *quote = static_cast<uint8_t>(v);
        return 0;
    }
    return 457;
}

// ---- numbers

int inv_import_parse_number(const char* text, double* v) {
    // Takes white space, a sign, digits, a point with digits and white space again: " -12.50 "
    // gives -12.5. The result is 1 for a number and 0 otherwise, and v is set only for a number.
    const char* s = text;
    while (white(static_cast<uint8_t>(*s))) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    // A digit is required here and after a point, so ".5" and "5." are both refused.
    if (!digit(*s)) return 0;
    double value = 0;
    int digits = 0;
    while (digit(*s)) {
        value = value * 10 + (*s++ - '0');
        if (++digits > 15) return 0;   // beyond every limit, and beyond a double's exact digits
    }
    if (*s == '.') {
        ++s;
        if (!digit(*s)) return 0;
        double scale = 0.1;
        int decimals = 0;
        while (digit(*s)) {
            // Decimals beyond the ninth must still be digits but add nothing to the value.
            if (++decimals <= 9) value += (*s - '0') * scale;
            scale /= 10;
            ++s;
        }
    }
    while (white(static_cast<uint8_t>(*s))) ++s;
    // Anything left over spoils the whole text: "12A" and "1,000" are errors, not 12 and 1.
    if (*s) return 0;
    *v = negative ? -value : value;
    return 1;
}

double inv_import_round(double v, int d) {
    num_round(&v, d, 'N');
    return v;
}

// ---- the source

namespace {

int buffer_read(void* ctx, int64_t offset, uint8_t* buf, int32_t n, int32_t* got) {
    const ImportSource* s = static_cast<const ImportSource*>(ctx);
    *got = 0;
    // Reading at or beyond the end is no error; it yields 0 bytes, as source_read does.
    if (offset < 0 || offset >= s->size || n <= 0) return 0;
    const int64_t avail = s->size - offset;
    // Compared in 64 bits first; the cast is made only when the rest is smaller than n and
    // therefore fits.
    const int32_t take = avail < n ? static_cast<int32_t>(avail) : n;
    std::memcpy(buf, s->data + offset, static_cast<size_t>(take));
    *got = take;
    return 0;
}

// Reads what lies at offset, within the data (which ends before a final Ctrl-Z).
int source_read(const ImportSource& src, int64_t end, int64_t offset, uint8_t* buf, int32_t n, int32_t* got) {
    *got = 0;
    if (offset >= end) return 0;
    // Cut back to the end, so the final Ctrl-Z never reaches a reader even though the source still
    // holds it.
    if (end - offset < n) n = static_cast<int32_t>(end - offset);
    if (src.read) return src.read(src.ctx, offset, buf, n, got);
    // The const is cast away only to fit the callback's signature; buffer_read changes nothing in
    // the source.
    return buffer_read(const_cast<ImportSource*>(&src), offset, buf, n, got);
}

// The end of the data: the size, less a final Ctrl-Z. -1 when it cannot be read.
int64_t data_end(const ImportSource& src, int* error) {
    // Returns without touching error, so callers set it to 0 beforehand.
    if (src.size <= 0) return 0;
    uint8_t last = 0;
    int32_t got = 0;
    *error = source_read(src, src.size, src.size - 1, &last, 1, &got);
    // A read that yields no byte counts as failed too, even with error at 0.
    if (*error || got != 1) return -1;
    // Only the very last byte is looked at: 101 bytes ending in Ctrl-Z have their end at 100.
    return last == IMPORT_END_OF_DATA ? src.size - 1 : src.size;
}

// Whether nothing but white space lies from offset to end.
int rest_is_white(const ImportSource& src, int64_t end, int64_t offset, bool* yes, int* error) {
    uint8_t chunk[512];
    *yes = true;
    while (offset < end) {
        int32_t got = 0;
        *error = source_read(src, end, offset, chunk, sizeof chunk, &got);
        // A read that yields nothing must end the loop, because offset would no longer move.
        if (*error || got <= 0) return *error ? IMPORT_READ_ERROR : IMPORT_OK;
        for (int32_t i = 0; i < got; ++i)
            if (!white(chunk[i])) {
                *yes = false;
                return IMPORT_OK;
            }
        offset += got;
    }
    return IMPORT_OK;
}

// True for a length of 0 as well, so two record delimiters in a row count as a blank record.
bool all_white(const uint8_t* b, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (!white(b[i])) return false;
    return true;
}

// A record that holds nothing: the end when only white space follows it, else
// a blank record in the middle.
int blank_record(const ImportSource& src, int64_t end, int64_t after, ImportRecord* r) {
    // White space at the end of the data, such as spare line ends, thus ends the import quietly,
    // while the same bytes before further data are reported as a blank record.
    bool rest_white = true;
    if (rest_is_white(src, end, after, &rest_white, &r->error) != IMPORT_OK) return IMPORT_READ_ERROR;
    return rest_white ? IMPORT_END : IMPORT_BLANK;
}

int count_matches(const uint8_t* b, int32_t n, const uint8_t* delimiter) {
    int count = 0;
    for (int32_t i = 0; i < n;) {
        // Matches are counted from left to right without overlap, the same way the field readers
        // step through a record.
        const int m = inv_import_match_delimiter(b, n, i, delimiter);
        if (m > 0) {
            ++count;
            i += m;
        } else {
            ++i;
        }
    }
    return count;
}

}  // namespace

// The read callback stays null, which makes source_read use the buffer. Only the pointer is kept,
// so the data must outlive the source.
ImportSource inv_import_buffer_source(const uint8_t* data, int64_t size) {
    ImportSource s{};
    s.data = data;
    s.size = size;
    return s;
}

int inv_import_match_delimiter(const uint8_t* buf, int32_t len, int32_t pos, const uint8_t* delimiter) {
    // Returns the number of bytes matched, 0 for no match. A white space marker takes as many
    // bytes as it can, or none: the delimiter "\W,\W" at the start of " , 5" matches 3 bytes, the
    // blank, the comma and the blank.
    int32_t i = pos;
    for (int k = 0; k < TPL_DELIMITER_SIZE - 1 && delimiter[k]; ++k) {
        if (delimiter[k] == IMPORT_WHITE) {
            while (i < len && white(buf[i])) ++i;
        } else {
            if (i >= len || buf[i] != delimiter[k]) return 0;
            ++i;
        }
    }
    return i - pos;
}

int inv_import_next_record(const ImportSource& src, const DelimitedImportLayout& l, int64_t* position,
                           ImportRecord* r) {
    r->length = 0;
    r->error = 0;
    r->bytes[0] = 0;
    const int64_t end = data_end(src, &r->error);
    if (end < 0) return IMPORT_READ_ERROR;
    // The position moves on only when a record is returned with IMPORT_OK; every other result
    // leaves it where it was.
    const int64_t pos = *position;
    if (pos < 0 || pos >= end) return IMPORT_END;

    uint8_t* b = r->bytes;
    int32_t n = 0;
    // A single window is read, so a record, with its delimiter unless it is the last one, has to
    // lie within IMPORT_RECORD_MAX bytes.
    r->error = source_read(src, end, pos, b, IMPORT_RECORD_MAX, &n);
    if (r->error) return IMPORT_READ_ERROR;
    const bool to_end = pos + n >= end;   // the window holds the rest of the data
    const uint8_t quote = l.mode[0] == TPL_MODE_SINGLE ? l.quote : 0;

    int32_t length = -1, consumed = 0;
    for (int32_t i = 0; i < n && length < 0;) {
        if (b[i] == IMPORT_END_OF_DATA) return IMPORT_CTRL_Z;
        // Delimiters between quotes belong to the text, so the scan jumps to the closing quote. A
        // doubled quote needs no case of its own: it closes one quoted stretch and opens the next
        // at once.
        if (quote && b[i] == quote) {
            int32_t j = i + 1;
            while (j < n && b[j] != quote) {
                if (b[j] == IMPORT_END_OF_DATA) return IMPORT_CTRL_Z;
                ++j;
            }
            // Without a closing quote the text is unclosed if the data ends here; otherwise the
            // window ran out first and the record is too long.
            if (j >= n) return to_end ? IMPORT_UNCLOSED : IMPORT_TOO_LONG;
            i = j + 1;
            continue;
        }
        const int m = inv_import_match_delimiter(b, n, i, l.record_delimiter);
        if (m > 0) {
            // The record stops before its delimiter, while consumed goes past it, to where the
            // next record starts.
            length = i;
            consumed = i + m;
        } else {
            ++i;
        }
    }
    if (length < 0) {
        if (!to_end) return IMPORT_TOO_LONG;
        length = consumed = n;   // the last record, without its delimiter
    }
    r->length = length;
    // This may overwrite the first byte of the delimiter, which is no longer needed once the scan
    // is done.
    b[length] = 0;
    if (all_white(b, length)) {
        r->length = 0;
        return blank_record(src, end, pos + consumed, r);
    }
    // In pair mode each field has an opening and a closing delimiter, so an odd count means that
    // one was left open.
    if (l.mode[0] == TPL_MODE_PAIR && count_matches(b, length, l.field_delimiter) % 2 != 0) return IMPORT_UNCLOSED;
    *position = pos + consumed;
    return IMPORT_OK;
}

int inv_import_read_fixed(const ImportSource& src, const FixedImportLayout& l, int64_t n, ImportRecord* r) {
    r->length = 0;
    r->error = 0;
    r->bytes[0] = 0;
    const int64_t end = data_end(src, &r->error);
    if (end < 0) return IMPORT_READ_ERROR;
    int32_t L = l.record_length < 1 ? 1 : l.record_length;
    if (L > IMPORT_RECORD_MAX) L = IMPORT_RECORD_MAX;
    // Records count from 0 and follow each other without a gap. Comparing with end / L keeps n * L
    // from overflowing. With 250 bytes and L = 100, record 2 passes and gets the last 50 bytes,
    // while record 3 is beyond the end.
    if (n < 0 || n > end / L) return IMPORT_END;
    const int64_t offset = n * L;
    if (offset >= end) return IMPORT_END;
    int32_t got = 0;
    r->error = source_read(src, end, offset, r->bytes, L, &got);
    if (r->error) return IMPORT_READ_ERROR;
    // The last record may be shorter than L; the column reader goes by this length.
    r->length = got;
    r->bytes[got] = 0;
    if (std::memchr(r->bytes, IMPORT_END_OF_DATA, static_cast<size_t>(got))) return IMPORT_CTRL_Z;
    if (all_white(r->bytes, got)) {
        r->length = 0;
        return blank_record(src, end, offset + got, r);
    }
    return IMPORT_OK;
}

// ---- fields

namespace {

// Present stays false for a field the record does not have, which differs from a field that is
// there but empty. Every field reader starts with this call, since field_set only ever sets
// control and never resets it.
void field_clear(ImportField* f) {
    f->text[0] = 0;
    f->length = 0;
    f->present = false;
    f->control = false;
}

// The bytes b[from, to) less the white space (or filler) around them.
void field_set(ImportField* f, const uint8_t* b, int32_t from, int32_t to, bool (*skip)(uint8_t)) {
    while (from < to && skip(b[from])) ++from;
    while (to > from && skip(b[to - 1])) --to;
    int32_t n = to - from;
    if (n > IMPORT_FIELD_MAX) n = IMPORT_FIELD_MAX;   // a record is never longer
    f->present = true;
    f->length = n;
    for (int32_t i = 0; i < n; ++i) {
        f->text[i] = static_cast<char>(b[from + i]);
        if (control(b[from + i])) f->control = true;
    }
    f->text[n] = 0;
}

// A stretch of the record's bytes, from included and to excluded; from equal to to is an empty
// field.
struct Span {
    int32_t from, to;
};

// The field spans of a record, parted at the delimiter outside quotes (quote 0: none).
int split(const ImportRecord& r, const uint8_t* delimiter, uint8_t quote, Span* spans, int cap) {
    const uint8_t* b = r.bytes;
    const int32_t n = r.length;
    int count = 0;
    int32_t start = 0;
    for (int32_t i = 0; i < n;) {
        if (quote && b[i] == quote) {
            int32_t j = i + 1;
            while (j < n && b[j] != quote) ++j;
            // An unclosed quote takes the rest of the record into the current field.
            i = j < n ? j + 1 : n;
            continue;
        }
        const int m = inv_import_match_delimiter(b, n, i, delimiter);
        if (m > 0) {
            if (count < cap) spans[count++] = {start, i};
            start = i + m;
            i += m;
        } else {
            ++i;
        }
    }
    // What follows the last delimiter is a field too, even when empty: "A,B," has three. A
    // delimiter takes at least one byte, so a record of n bytes has at most n + 1 fields, which is
    // what the callers' arrays allow for.
    if (count < cap) spans[count++] = {start, n};
    return count;
}

bool pick(const Span* spans, int count, int k, Span* out) {
    // Tested before the last field is asked for, which would otherwise index before the array.
    // Pair mode can find no field at all.
    if (count == 0) return false;
    if (k == TPL_LAST_FIELD) {
        *out = spans[count - 1];
        return true;
    }
    if (k < 1 || k > count) return false;
    *out = spans[k - 1];
    return true;
}

}  // namespace

void inv_import_read_columns(const ImportRecord& r, int first, int last, ImportField* f) {
    field_clear(f);
    // Columns count from 1 and include the last: 5 to 8 are bytes 4 to 7, passed on as from 4 to
    // 8. In a short record a field that starts beyond its end is absent, and one that runs over it
    // is cut there.
    if (first < 1 || last < first || first > r.length) return;
    const int32_t to = last > r.length ? r.length : last;
    field_set(f, r.bytes, first - 1, to, filler);
}

void inv_import_field_plain(const ImportRecord& r, const uint8_t* delimiter, int k, ImportField* f) {
    field_clear(f);
    Span spans[IMPORT_RECORD_MAX + 1], s;
    const int count = split(r, delimiter, 0, spans, IMPORT_RECORD_MAX + 1);
    if (pick(spans, count, k, &s)) field_set(f, r.bytes, s.from, s.to, white);
}

void inv_import_field_quoted(const ImportRecord& r, const uint8_t* delimiter, uint8_t quote, int k,
                             ImportField* f) {
    field_clear(f);
    Span spans[IMPORT_RECORD_MAX + 1], s;
    const int count = split(r, delimiter, quote, spans, IMPORT_RECORD_MAX + 1);
    if (!pick(spans, count, k, &s)) return;
    const uint8_t* b = r.bytes;
    while (s.from < s.to && white(b[s.from])) ++s.from;
    // Only a field whose first byte after white space is the quote is unwrapped; in any other,
    // quotes stay as part of the text.
    if (s.from >= s.to || b[s.from] != quote) {
        field_set(f, b, s.from, s.to, white);
        return;
    }
    // A quoted text: up to its closing quote, a doubled quote standing for one.
    uint8_t text[IMPORT_FIELD_MAX + 1];
    int32_t n = 0;
    for (int32_t i = s.from + 1; i < s.to; ++i) {
        // The text "12"" pipe" with its outer quotes gives 12" pipe. The first single quote closes
        // the text, and whatever follows it within the field is dropped.
        if (b[i] == quote) {
            if (i + 1 < s.to && b[i + 1] == quote) {
                text[n++] = quote;
                ++i;
                continue;
            }
            break;
        }
        text[n++] = b[i];
    }
    // White space just inside the quotes is stripped as well.
    field_set(f, text, 0, n, white);
}

void inv_import_field_pair(const ImportRecord& r, const uint8_t* delimiter, int k, ImportField* f) {
    field_clear(f);
    // Each field between an opening and a closing delimiter; what lies
    // between a closing and the next opening is passed over.
    Span fields[IMPORT_RECORD_MAX / 2 + 1], s;
    int count = 0;
    int32_t open = -1;
    for (int32_t i = 0; i < r.length;) {
        const int m = inv_import_match_delimiter(r.bytes, r.length, i, delimiter);
        if (m == 0) {
            ++i;
            continue;
        }
        // Matches open and close in turn. With a double quote as delimiter, "A","B" gives the
        // fields A and B, and the comma between them is passed over.
        if (open < 0) {
            open = i + m;
        } else {
            if (count < IMPORT_RECORD_MAX / 2 + 1) fields[count++] = {open, i};
            open = -1;
        }
        i += m;
    }
    if (pick(fields, count, k, &s)) field_set(f, r.bytes, s.from, s.to, white);
}

void inv_import_field(const ImportRecord& r, const DelimitedImportLayout& l, int k, ImportField* f) {
    if (l.mode[0] == TPL_MODE_PAIR)
        inv_import_field_pair(r, l.field_delimiter, k, f);
    else if (l.quote)
        inv_import_field_quoted(r, l.field_delimiter, l.quote, k, f);
    else
        inv_import_field_plain(r, l.field_delimiter, k, f);
}

// ---- values

namespace {

// A text value of at most width characters, left-aligned or right-justified in
// blanks. False when it does not fit or holds a control byte: the text then
// keeps what fits, each control byte shown as '?', to be printed, never used.
bool take_text(const ImportField& f, char* out, int width, bool right) {
    std::memset(out, ' ', static_cast<size_t>(width));
    out[width] = 0;
    // A missing or empty text is valid and stays all blanks; the flag is for texts that cannot be
    // kept as they are.
    if (!f.present || f.length == 0) return true;
    const int n = f.length < width ? f.length : width;
    // Right-justified, a text of 3 in a width of 6 starts at offset 3, after three blanks.
    char* to = out + (right ? width - n : 0);
    for (int i = 0; i < n; ++i) to[i] = control(static_cast<uint8_t>(f.text[i])) ? '?' : f.text[i];
    return !f.control && f.length <= width;
}

bool take_number(const ImportField& f, double limit, double* v) {
    double x = 0;
    // Unlike a text, a missing or empty number is an error. The limit holds for both signs, and v
    // keeps its value on failure.
    if (!f.present || f.control || !inv_import_parse_number(f.text, &x) || std::fabs(x) > limit) return false;
    *v = x;
    return true;
}

bool take_warehouse(const ImportField& f, int16_t* w) {
    double x = 0;
    // The range is tested before the cast, so the number fits 16 bits. "3.0" is taken as 3, while
    // 2.5 and 0 are refused.
    if (!take_number(f, 32767, &x) || x < 1 || x != std::floor(x)) return false;
    *w = static_cast<int16_t>(x);
    return true;
}

}  // namespace

void inv_import_values(const ImportTemplate& t, const ImportRecord& r, int quantity_decimals, int cost_decimals,
                       ImportValues* v) {
    // Each value has its own flag, and a bad one does not stop the others, so all that is wrong
    // with a record is known after one call. A value the template does not ask for keeps its flag
    // at false.
    std::memset(v, 0, sizeof *v);
    const bool receipts = t.type == TPL_RECEIPTS;
    const bool fixed = t.format == TPL_FORMAT_FIXED;
    const FixedImportLayout& fl = t.fixed;
    const DelimitedImportLayout& dl = t.delimited;
    const int basis = fixed ? fl.basis : dl.basis;
    ImportField f;

    // Fills the one shared f by the template's format, so each value must be taken from it before
    // the next read.
    auto read = [&](int first, int last, int field) {
        if (fixed)
            inv_import_read_columns(r, first, last, &f);
        else
            inv_import_field(r, dl, field, &f);
    };

    read(fl.item_first, fl.item_last, dl.item_field);
    v->item_bad = !take_text(f, v->item, IW_IMPORT_ITEM, false);

    read(fl.quantity_first, fl.quantity_last, dl.quantity_field);
    v->quantity_bad = !take_number(f, IMPORT_QUANTITY_LIMIT, &v->quantity);
    // Rounded only after the limit was tested on the number as it was written.
    if (!v->quantity_bad) v->quantity = inv_import_round(v->quantity, quantity_decimals);

    // With no warehouse in the template the number stays 0 and is not marked bad, leaving it
    // distinct from any number read, which is at least 1.
    if (fixed ? fl.warehouse_first > 0 : dl.warehouse_field > 0) {
        read(fl.warehouse_first, fl.warehouse_last, dl.warehouse_field);
        v->warehouse_bad = !take_warehouse(f, &v->warehouse);
    }

    // A serial that is not in the file is all blanks, the same as an empty one that was read.
    std::memset(v->serial, ' ', IW_IMPORT_SERIAL);
    if (fixed ? fl.serial_first > 0 : dl.serial_field != 0) {
        read(fl.serial_first, fl.serial_last, dl.serial_field);
        v->serial_bad = !take_text(f, v->serial, IW_IMPORT_SERIAL, false);
        v->serial_is_last = !fixed && dl.serial_field == TPL_LAST_FIELD;
    }

    std::memset(v->vendor, ' ', IW_IMPORT_VENDOR);
    // For counts, or a basis that does not read a cost, the cost stays 0 and is not marked bad.
    if (receipts && inv_basis_reads_cost(basis)) {
        read(fl.cost_first, fl.cost_last, dl.cost_field);
        v->cost_bad = !take_number(f, IMPORT_COST_LIMIT, &v->cost);
        if (!v->cost_bad) v->cost = inv_import_round(v->cost, cost_decimals);
    }
    if (receipts && inv_basis_reads_vendor(basis) && (fixed ? fl.vendor_first > 0 : dl.vendor_field > 0)) {
        read(fl.vendor_first, fl.vendor_last, dl.vendor_field);
        // The vendor is right-justified, whereas the item and the serial are left-aligned.
        v->vendor_bad = !take_text(f, v->vendor, IW_IMPORT_VENDOR, true);
    }
}
