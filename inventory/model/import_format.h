#pragma once
#include <cstddef>
#include <cstdint>

// Import Data: the template file that describes a text file of counts or
// receipts, and the readers of such text files. Nothing here touches the
// inventory files or the screens: the readers work on a byte source (a file
// or a buffer) and give texts and values, so that they are tested and fuzzed
// alone.

// ---- the template file (name.tpl in the template directory)
//
// Record 0 at offset 0 (4 bytes: type, NUL, format, NUL), the layout of the
// format at 34 (fixed, 34 bytes, file 68) or 148 (delimited, 148 bytes, file
// 296). Words are big-endian, texts NUL-terminated.

enum : int {
    TPL_FIXED_OFFSET = 34,
    TPL_FIXED_SIZE = 34,
    TPL_DELIMITED_OFFSET = 148,
    TPL_DELIMITED_SIZE = 148,
    TPL_DELIMITER_SIZE = 31,   // a delimiter text and its NUL
    TPL_QUOTE_TYPED_SIZE = 5,
    TPL_NAME_MAX = 8,          // a template name
    TPL_DATA_NAME_MAX = 12,    // a data file name
};

enum : char { TPL_COUNTS = 'P', TPL_RECEIPTS = 'R', TPL_FORMAT_FIXED = 'F', TPL_FORMAT_DELIMITED = 'D' };
enum : char { TPL_MODE_SINGLE = 'S', TPL_MODE_PAIR = 'M' };

// Cost bases of a receipts template.
enum : int16_t {
    BASIS_CURRENT = 1,          // none: the item's last cost
    BASIS_UNIT = 2,
    BASIS_EXTENDED = 3,
    BASIS_VENDOR = 4,           // the vendor line's cost
    BASIS_VENDOR_UNIT = 5,
    BASIS_VENDOR_EXTENDED = 6,
};
const char* inv_basis_text(int basis);  // "" outside 1 to 6
inline bool inv_basis_reads_cost(int b) { return b == 2 || b == 3 || b == 5 || b == 6; }
inline bool inv_basis_reads_vendor(int b) { return b >= 4 && b <= 6; }

struct FixedImportLayout {
    int16_t record_length;
    int16_t item_first, item_last;
    int16_t quantity_first, quantity_last;
    int16_t warehouse_first, warehouse_last;
    int16_t serial_first, serial_last;
    int16_t cost_first, cost_last;
    int16_t vendor_first, vendor_last;
    char warehouse_answer[2];
    char serial_answer[2];
    char conversion_answer[2];
    int16_t basis;
};

// Serial field number meaning the last field of the record.
enum : int16_t { TPL_LAST_FIELD = -1 };

struct DelimitedImportLayout {
    int16_t item_field, quantity_field, warehouse_field, serial_field, vendor_field, cost_field;
    int16_t basis;
    char conversion_answer[2];
    uint8_t field_delimiter[TPL_DELIMITER_SIZE];   // converted
    uint8_t record_delimiter[TPL_DELIMITER_SIZE];  // converted
    uint8_t quote;                                 // converted, 0 none
    char field_typed[TPL_DELIMITER_SIZE];
    char record_typed[TPL_DELIMITER_SIZE];
    char quote_typed[TPL_QUOTE_TYPED_SIZE];
    char mode[2];                                  // "S" or "M"
};

struct ImportTemplate {
    char type;    // TPL_COUNTS or TPL_RECEIPTS
    char format;  // TPL_FORMAT_FIXED or TPL_FORMAT_DELIMITED
    FixedImportLayout fixed;
    DelimitedImportLayout delimited;
};

// The file image of a template: its bytes and their count (68 or 296).
int inv_template_encode(const ImportTemplate& t, uint8_t out[296]);
// Reads an image of n bytes (a file's whole contents) and validates it.
// 0, or the fault (TPL_FAULT_*); *what names the faulty part for a message.
int inv_template_decode(const uint8_t* image, size_t n, ImportTemplate* t, const char** what);
// The checks of a template however it was made. 0 or TPL_FAULT_*.
int inv_template_validate(const ImportTemplate& t, const char** what);

enum : int {
    TPL_FAULT_SIZE = 1,       // not 68 or 296 bytes, or not the size of its format
    TPL_FAULT_TYPE,
    TPL_FAULT_FORMAT,
    TPL_FAULT_COLUMNS,        // a column outside the record, a last before its first
    TPL_FAULT_FIELDS,         // a field number below 1 (serial: -1 allowed)
    TPL_FAULT_BASIS,
    TPL_FAULT_DELIMITER,      // not ended, empty, malformed or not its typed form
    TPL_FAULT_OVERLAP,        // columns that overlap, fields named twice
};

// ---- names and delimiters as typed

// A template or data file name: not blank, at most max characters, cut at
// its first blank; no '/', '\\', ':', a byte below 33 or a leading '.'. The
// plain name goes into out (max + 1 bytes). 0, or 1 refused.
int inv_import_plain_name(const char* typed, int max, char* out);

// A delimiter as typed: ordinary characters, "\W" (any run of white space,
// byte 255), "\ddd" (a byte 1 to 254). 0; 62 blank or nothing but "\W" (it
// could match no byte); 455 a malformed backslash sequence, a byte of 0 or
// above 254.
int inv_template_check_delimiter(const char* typed);
// Its converted form (NUL-terminated, at most 30 bytes). The typed text must
// have passed the check. The converted length.
int inv_template_convert_delimiter(const char* typed, uint8_t out[TPL_DELIMITER_SIZE]);
// A quote as typed: "" none (0), one character, or "\ddd". 0 with *quote, or
// 457 malformed.
int inv_template_convert_quote(const char* typed, uint8_t* quote);

// ---- numbers

// The one grammar of numbers in imported data: blanks, an optional sign,
// digits, optionally '.' and digits, blanks. 1 with *v, or 0 not a number.
int inv_import_parse_number(const char* text, double* v);

constexpr double IMPORT_QUANTITY_LIMIT = 9999999999.99;
constexpr double IMPORT_COST_LIMIT = 999999999.99;

// ---- reading the data

// Where the data comes from: a buffer (data), or a reader (read) over a
// file. size is the data's length in both forms.
struct ImportSource {
    const uint8_t* data;
    int64_t size;
    void* ctx;
    // Reads up to n bytes at offset into buf: 0 with *got, or an error number.
    int (*read)(void* ctx, int64_t offset, uint8_t* buf, int32_t n, int32_t* got);
};
ImportSource inv_import_buffer_source(const uint8_t* data, int64_t size);

enum : int {
    IMPORT_RECORD_MAX = 1023,  // bytes of one delimited record
    IMPORT_FIELD_MAX = 1023,
    IMPORT_END_OF_DATA = 0x1A, // Ctrl-Z
    IMPORT_WHITE = 255,        // the converted "\W"
};

// What ended or spoiled the reading of a record.
enum ImportReadStatus : int {
    IMPORT_OK = 0,
    IMPORT_END = 1,          // no further record
    IMPORT_BLANK = 2,        // a blank record with data after it
    IMPORT_TOO_LONG = 3,     // no record delimiter within 1023 bytes
    IMPORT_UNCLOSED = 4,     // a quote (or a pair delimiter) not closed
    IMPORT_CTRL_Z = 5,       // a Ctrl-Z before the end of the data
    IMPORT_READ_ERROR = 6,   // the source's read failed (error in the record)
};

// One record: its bytes (not NUL-terminated inside, but a NUL follows) and length.
struct ImportRecord {
    uint8_t bytes[IMPORT_RECORD_MAX + 1];
    int32_t length;
    int error;               // IMPORT_READ_ERROR: the read's error number
};

// Bytes of buf (len) at pos that the converted delimiter matches: byte 255
// any run of white space (also none), any other byte itself. 0 no match.
int inv_import_match_delimiter(const uint8_t* buf, int32_t len, int32_t pos, const uint8_t* delimiter);

// The next delimited record from *position (0 the first byte): the record
// delimiter is searched outside quotes. A last record without its delimiter
// is read as far as it goes; a trailing Ctrl-Z and trailing blank lines end
// the data. IMPORT_OK with *position past the record and its delimiter, or
// the status that ends the reading.
int inv_import_next_record(const ImportSource& src, const DelimitedImportLayout& l, int64_t* position,
                           ImportRecord* r);

// The fixed record of index n (0 the first): n x record length. A last record
// short of the length is read as far as it goes. IMPORT_OK, IMPORT_END past
// the end, or IMPORT_READ_ERROR.
int inv_import_read_fixed(const ImportSource& src, const FixedImportLayout& l, int64_t n, ImportRecord* r);

// One field's text, NUL-terminated, at most IMPORT_FIELD_MAX bytes; its state.
struct ImportField {
    char text[IMPORT_FIELD_MAX + 1];
    int32_t length;
    bool present;   // the record has the field
    bool control;   // a byte below 32 or 127 inside it
};

// Column fields of a fixed record (first and last from 1): leading and
// trailing bytes below 33 and 127 are skipped, the rest kept whole.
void inv_import_read_columns(const ImportRecord& r, int first, int last, ImportField* f);

// Field k (from 1; TPL_LAST_FIELD the last) of a delimited record, in the
// three forms: plain (fields part at the delimiter), quoted (a field may be
// quoted; a doubled quote inside stands for one) and pair (every field lies
// between two delimiters). White space around the text is removed.
void inv_import_field_plain(const ImportRecord& r, const uint8_t* delimiter, int k, ImportField* f);
void inv_import_field_quoted(const ImportRecord& r, const uint8_t* delimiter, uint8_t quote, int k,
                             ImportField* f);
void inv_import_field_pair(const ImportRecord& r, const uint8_t* delimiter, int k, ImportField* f);
// The form the layout names.
void inv_import_field(const ImportRecord& r, const DelimitedImportLayout& l, int k, ImportField* f);

// ---- the values of one record

enum : int {
    IW_IMPORT_ITEM = 21,
    IW_IMPORT_SERIAL = 21,
    IW_IMPORT_VENDOR = 6,
};

struct ImportValues {
    char item[IW_IMPORT_ITEM + 1];       // left-aligned, blank-padded
    char serial[IW_IMPORT_SERIAL + 1];   // blank-padded; all blanks none
    char vendor[IW_IMPORT_VENDOR + 1];   // right-justified; all blanks none
    double quantity, cost;
    int16_t warehouse;                   // 0 none in the template
    bool item_bad, quantity_bad, cost_bad, warehouse_bad, serial_bad, vendor_bad;
    bool serial_is_last;                 // the serial was the record's last field
};

// The values of a record as the template reads them (cost only when its basis
// reads one, vendor likewise). Quantities are rounded to quantity_decimals and
// costs to cost_decimals. A bad value is flagged (a bad number is left 0; a
// bad text keeps what fits with its control bytes as '?', for printing).
void inv_import_values(const ImportTemplate& t, const ImportRecord& r, int quantity_decimals, int cost_decimals,
                       ImportValues* v);

// Rounds half away from zero to d decimals.
double inv_import_round(double v, int d);
