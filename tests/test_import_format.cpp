// The import template file and the readers of imported text, alone: the
// template image and its checks, typed delimiters and names, the number
// grammar, and tables of hostile records in every reading mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "inventory/model/import_format.h"

namespace {

// Builds valid templates in the fixed-column and the delimited form, then spoils them or reads
// data through them case by case. A template is encoded to an image and decoded again, where a
// spoiled one must give its own fault code. Records go from a buffer in memory through one of two
// readers, which answer with a status and the raw record; delimited records are read in order from
// a moving position, fixed ones by record number. inv_import_values then turns a raw record into
// values with a flag for each bad one, so reader statuses and value flags are checked apart.
ImportTemplate fixed_counts() {
    ImportTemplate t{};
    t.type = TPL_COUNTS;
    t.format = TPL_FORMAT_FIXED;
    FixedImportLayout& f = t.fixed;
    f.record_length = 80;
    // Columns count from 1 and both ends belong to the field: 1 to 21 gives the item 21 columns,
    // 22 to 30 gives the quantity 9 and 31 to 35 the warehouse 5.
    f.item_first = 1, f.item_last = 21;
    f.quantity_first = 22, f.quantity_last = 30;
    f.warehouse_first = 31, f.warehouse_last = 35;
    // Two bytes take the letter together with its ending zero.
    std::memcpy(f.warehouse_answer, "Y", 2);
    std::memcpy(f.serial_answer, "N", 2);
    return t;
}

// Stores each delimiter twice, as typed and as converted, because decoding refuses a template
// whose two forms disagree. The quote conversion is checked with EXPECT and not ASSERT, since a
// function that returns a value cannot use the fatal form.
ImportTemplate delimited(char type, const char* field, const char* record, const char* quote, char mode) {
    // Fields not set below stay 0, which validation accepts for the warehouse, serial, cost and
    // vendor of a counts template.
    ImportTemplate t{};
    t.type = type;
    t.format = TPL_FORMAT_DELIMITED;
    DelimitedImportLayout& d = t.delimited;
    d.item_field = 1, d.quantity_field = 2;
    std::strcpy(d.field_typed, field);
    std::strcpy(d.record_typed, record);
    std::strcpy(d.quote_typed, quote);
    inv_template_convert_delimiter(field, d.field_delimiter);
    inv_template_convert_delimiter(record, d.record_delimiter);
    EXPECT_EQ(inv_template_convert_quote(quote, &d.quote), 0);
    d.mode[0] = mode;
    // Basis 0 is refused in a receipts template, so one has to be set here; counts keep the 0.
    if (type == TPL_RECEIPTS) d.basis = BASIS_CURRENT;
    return t;
}

TEST(ImportTemplate, ImagesAreBigEndianOfTheirFormatsSizeAndReadBack) {
    uint8_t image[296];
    ImportTemplate t = fixed_counts();
    // The encoder returns the length it wrote: 68 for the fixed form, 296 for the delimited one.
    // The array is sized for the longer.
    ASSERT_EQ(inv_template_encode(t, image), 68);
    EXPECT_EQ(image[0], 'P');
    EXPECT_EQ(image[2], 'F');
    EXPECT_EQ(image[34], 0);
    EXPECT_EQ(image[35], 80);   // record length, high byte first
    EXPECT_EQ(image[34 + 26], 'Y');
    ImportTemplate back;
    const char* what = nullptr;
    ASSERT_EQ(inv_template_decode(image, 68, &back, &what), 0);
    // Comparing the whole layout also proves that the columns left at 0 and the tails of the
    // answers come back unchanged.
    EXPECT_EQ(std::memcmp(&back.fixed, &t.fixed, sizeof t.fixed), 0);

    // The three digits are decimal, not octal as in C++: \013\010 is carriage return and line
    // feed, bytes 13 and 10.
    t = delimited(TPL_RECEIPTS, "\\W,\\W", "\\013\\010", "\"", 'S');
    t.delimited.serial_field = TPL_LAST_FIELD;
    t.delimited.basis = BASIS_VENDOR_UNIT;
    t.delimited.cost_field = 3;
    t.delimited.vendor_field = 4;
    ASSERT_EQ(inv_template_encode(t, image), 296);
    // As 16 bits -1 is FF FF, so these two bytes cannot show the byte order; the record length of
    // 80 above does that.
    EXPECT_EQ(image[148 + 6], 0xFF);   // serial -1
    EXPECT_EQ(image[148 + 7], 0xFF);
    // The converted field delimiter starts 16 bytes into the delimited part, the converted record
    // delimiter at 47 and the quote at 78. Moving one of them would make images already stored
    // read wrongly.
    EXPECT_EQ(image[148 + 16], 255);   // \W
    EXPECT_EQ(image[148 + 17], ',');
    EXPECT_EQ(image[148 + 47], 13);
    EXPECT_EQ(image[148 + 78], '"');
    ASSERT_EQ(inv_template_decode(image, 296, &back, &what), 0) << what;
    EXPECT_EQ(back.delimited.serial_field, -1);
    EXPECT_EQ(back.delimited.basis, 5);
    EXPECT_EQ(ImportTemplate{}.type, 0);
    // The wrong size for its format is refused.
    EXPECT_EQ(inv_template_decode(image, 68, &back, &what), TPL_FAULT_SIZE);
}

// Every fault of a stored template is found on reading.
TEST(ImportTemplate, HostileImagesAreRefusedNamingTheFault) {
    struct Case {
        const char* name;
        // The lambdas below convert to this plain pointer only because they capture nothing.
        void (*spoil)(ImportTemplate&);
        int fault;
    };
    // Each case breaks one rule of the valid counts template, often by one step: item_last 81
    // against a record of 80, item_first 22 against a last column of 21. The receipts cases change
    // the type, which makes the basis count, and basis 2 then also needs cost columns, which are
    // still 0.
    const Case fixed_cases[] = {
        {"type", [](ImportTemplate& t) { t.type = 'X'; }, TPL_FAULT_TYPE},
        {"length 0", [](ImportTemplate& t) { t.fixed.record_length = 0; }, TPL_FAULT_COLUMNS},
        {"length huge", [](ImportTemplate& t) { t.fixed.record_length = 32000; }, TPL_FAULT_COLUMNS},
        {"item beyond L", [](ImportTemplate& t) { t.fixed.item_last = 81; }, TPL_FAULT_COLUMNS},
        {"item first after last", [](ImportTemplate& t) { t.fixed.item_first = 22; }, TPL_FAULT_COLUMNS},
        {"no quantity", [](ImportTemplate& t) { t.fixed.quantity_first = 0; }, TPL_FAULT_COLUMNS},
        {"negative warehouse", [](ImportTemplate& t) { t.fixed.warehouse_first = -3; }, TPL_FAULT_COLUMNS},
        {"receipts basis 0", [](ImportTemplate& t) { t.type = TPL_RECEIPTS; }, TPL_FAULT_BASIS},
        {"receipts basis 7", [](ImportTemplate& t) { t.type = TPL_RECEIPTS, t.fixed.basis = 7; }, TPL_FAULT_BASIS},
        {"unit cost without columns", [](ImportTemplate& t) { t.type = TPL_RECEIPTS, t.fixed.basis = 2; },
         TPL_FAULT_COLUMNS},
    };
    for (const Case& c : fixed_cases) {
        // A fresh template for each case keeps one fault from hiding or causing the next.
        ImportTemplate t = fixed_counts();
        c.spoil(t);
        uint8_t image[296];
        // The encoder has to write a spoiled template as it stands, so that the fault is found on
        // reading.
        const int n = inv_template_encode(t, image);
        ImportTemplate back;
        const char* what = nullptr;
        EXPECT_EQ(inv_template_decode(image, size_t(n), &back, &what), c.fault) << c.name;
        // The pointer starts null, so a refusal that leaves the message unset fails here, as does
        // an empty message.
        EXPECT_TRUE(what && *what) << c.name;
    }
    // A delimiter case that is meant to fail for its content changes the typed and the converted
    // form together. Otherwise the two would disagree, and the refusal would prove nothing about
    // the content.
    const Case delimited_cases[] = {
        {"item 0", [](ImportTemplate& t) { t.delimited.item_field = 0; }, TPL_FAULT_FIELDS},
        {"serial -2", [](ImportTemplate& t) { t.delimited.serial_field = -2; }, TPL_FAULT_FIELDS},
        {"field typed unended",
         [](ImportTemplate& t) { std::memset(t.delimited.field_typed, ',', TPL_DELIMITER_SIZE); },
         TPL_FAULT_DELIMITER},
        {"converted differs", [](ImportTemplate& t) { t.delimited.field_delimiter[0] = ';'; }, TPL_FAULT_DELIMITER},
        {"empty record delimiter",
         [](ImportTemplate& t) {
             // Both forms are emptied, so they still agree and only the emptiness is left to
             // refuse.
             std::memset(t.delimited.record_typed, 0, TPL_DELIMITER_SIZE);
             std::memset(t.delimited.record_delimiter, 0, TPL_DELIMITER_SIZE);
         },
         TPL_FAULT_DELIMITER},
        {"only white", [](ImportTemplate& t) {
             // \W converts to the byte 255, so these two lines agree; the fault is that no
             // character other than white space separates the fields.
             std::strcpy(t.delimited.field_typed, "\\W");
             t.delimited.field_delimiter[0] = 255, t.delimited.field_delimiter[1] = 0;
         }, TPL_FAULT_DELIMITER},
        {"same delimiters", [](ImportTemplate& t) {
             // The record delimiter becomes the comma that already separates the fields, so the
             // end of a field and of a record could not be told apart.
             std::strcpy(t.delimited.record_typed, ",");
             std::memcpy(t.delimited.record_delimiter, ",", 2);
         }, TPL_FAULT_DELIMITER},
        {"mode", [](ImportTemplate& t) { t.delimited.mode[0] = 'Q'; }, TPL_FAULT_DELIMITER},
        {"quote in pair mode", [](ImportTemplate& t) { t.delimited.mode[0] = 'M'; }, TPL_FAULT_DELIMITER},
        {"vendor basis without field", [](ImportTemplate& t) {
             t.type = TPL_RECEIPTS, t.delimited.basis = 4;
         }, TPL_FAULT_FIELDS},
    };
    for (const Case& c : delimited_cases) {
        // The quote and mode S belong together here: changing only the mode to M must be refused,
        // since the pair form takes no quote of its own.
        ImportTemplate t = delimited(TPL_COUNTS, ",", "\\010", "\"", 'S');
        c.spoil(t);
        uint8_t image[296];
        const int n = inv_template_encode(t, image);
        ImportTemplate back;
        const char* what = nullptr;
        EXPECT_EQ(inv_template_decode(image, size_t(n), &back, &what), c.fault) << c.name;
    }
    ImportTemplate back;
    const char* what = nullptr;
    // Three bytes reach the format letter but no layout, so the size is refused although the
    // letter is a known one.
    const uint8_t tiny[3] = {'P', 0, 'F'};
    EXPECT_EQ(inv_template_decode(tiny, 3, &back, &what), TPL_FAULT_SIZE);
    // The length would suit the fixed form and the remaining bytes are zero; the unknown format
    // letter is reported before them.
    const uint8_t format[68] = {'P', 0, 'Z', 0};
    EXPECT_EQ(inv_template_decode(format, 68, &back, &what), TPL_FAULT_FORMAT);
}

TEST(ImportTemplate, TypedDelimitersQuotesAndNames) {
    struct Case {
        const char* typed;
        int result;
        const char* bytes;  // converted, when accepted
    };
    // A backslash must be followed by W or by exactly three decimal digits, so \044 is byte 44,
    // the comma. 000 is refused, and so is 255, typed as digits or as a raw byte, because \W
    // converts to that value. Text with nothing but white space in it gives 62, malformed text
    // 455.
    const Case cases[] = {
        {",", 0, ","},
        {"\\W,\\W", 0, "\xFF,\xFF"},
        {"\\044", 0, ","},
        {"\\013\\010", 0, "\r\n"},
        {"\\W", 62, nullptr},
        {"\\W\\W", 62, nullptr},
        {"", 62, nullptr},
        {"   ", 62, nullptr},
        {"\\4", 455, nullptr},
        {"\\04x", 455, nullptr},
        {"\\000", 455, nullptr},
        {"\\255", 455, nullptr},
        {"\\999", 455, nullptr},
        {"\\", 455, nullptr},
        {"\xFF", 455, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inv_template_check_delimiter(c.typed), c.result) << c.typed;
        // Refused texts carry no expected bytes, so only accepted ones are converted.
        if (!c.bytes) continue;
        uint8_t out[TPL_DELIMITER_SIZE];
        // The conversion returns the number of bytes before the ending zero: 3 for \W,\W and 2 for
        // \013\010.
        EXPECT_EQ(inv_template_convert_delimiter(c.typed, out), int(std::strlen(c.bytes)));
        EXPECT_STREQ(reinterpret_cast<char*>(out), c.bytes) << c.typed;
    }
    // Starting at 1 shows that an empty text really writes 0, which stands for no quote.
    uint8_t q = 1;
    EXPECT_EQ(inv_template_convert_quote("", &q), 0);
    EXPECT_EQ(q, 0);
    EXPECT_EQ(inv_template_convert_quote("'", &q), 0);
    EXPECT_EQ(q, '\'');
    EXPECT_EQ(inv_template_convert_quote("\\034", &q), 0);
    EXPECT_EQ(q, '"');
    // A quote is one character or one three-digit code; two characters, code 0, a short code and a
    // value over 255 all give 457.
    for (const char* bad : {"ab", "\\000", "\\3", "\\256"}) EXPECT_EQ(inv_template_convert_quote(bad, &q), 457) << bad;

    // Room for the longest name asked for below, 12 characters, and its ending zero.
    char out[13];
    // The limit applies after trimming: the typed text has ten characters, the name six.
    EXPECT_EQ(inv_import_plain_name("  COUNTS  ", 8, out), 0);
    EXPECT_STREQ(out, "COUNTS");
    EXPECT_EQ(inv_import_plain_name("A.TXT", 12, out), 0);
    // Path separators, a drive colon and a leading dot are refused, so a name cannot lead out of
    // its directory. NINECHARS is one character over the limit of 8.
    for (const char* bad : {"", "   ", "../x", "a/b", ".x", "a\\b", "c:x", "NINECHARS"})
        EXPECT_EQ(inv_import_plain_name(bad, 8, out), 1) << bad;
}

TEST(ImportNumbers, OneStrictGrammar) {
    struct Case {
        const char* text;
        bool ok;
        double v;
    };
    // Blanks may surround a number but not stand inside it, one sign may lead, and a point needs
    // digits on both sides. Exponents, hexadecimal and thousands commas are refused, as is a run
    // of sixteen digits.
    const Case cases[] = {
        {"12", true, 12},       {" 12.5 ", true, 12.5}, {"-4", true, -4},   {"+3.25", true, 3.25},
        {"12abc", false, 0},    {"1e5", false, 0},      {"1,5", false, 0},  {"--1", false, 0},
        {"", false, 0},         {"  ", false, 0},       {".5", false, 0},   {"5.", false, 0},
        {"- 1", false, 0},      {"1 2", false, 0},      {"0x10", false, 0}, {"1234567890123456", false, 0},
    };
    for (const Case& c : cases) {
        double v = -1;
        EXPECT_EQ(inv_import_parse_number(c.text, &v) == 1, c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.v) << c.text;
        }
    }
}

// ---- records

std::vector<std::string> read_all_delimited(const ImportTemplate& t, const std::string& data, int* status) {
    const ImportSource src = inv_import_buffer_source(reinterpret_cast<const uint8_t*>(data.data()), int64_t(data.size()));
    std::vector<std::string> out;
    // The reader moves this on past each record, so it must keep its value between calls.
    int64_t pos = 0;
    // One record is reused by all calls, so its bytes are copied into a string before the next
    // read.
    static ImportRecord r;
    // The limit stops a reader that fails to move on. The status is then still IMPORT_OK, which no
    // caller expects, so the test fails instead of hanging.
    for (int guard = 0; guard < 100; ++guard) {
        *status = inv_import_next_record(src, t.delimited, &pos, &r);
        if (*status != IMPORT_OK) break;
        out.emplace_back(reinterpret_cast<char*>(r.bytes), size_t(r.length));
    }
    return out;
}

struct Row {
    std::string item, quantity;
};

// Each mode reads the same records; the hostile rows end the reading with
// their status after the records before them.
TEST(ImportRecords, DelimitedModesReadRecordsAndReportWhatSpoilsThem) {
    struct Mode {
        const char* name;
        ImportTemplate t;
        const char* good;   // two records: A1 12.5, B2 3
        const char* nl;     // the record delimiter
    };
    // In the pair form a field is what stands between two delimiters and the text between pairs is
    // skipped, so the x is no field. 'B2''3' is therefore two fields, not one with a doubled
    // quote.
    const Mode modes[] = {
        {"plain", delimited(TPL_COUNTS, "\\W,\\W", "\\010", "", 'S'), "A1 ,  12.5 \nB2,3\n", "\n"},
        {"quoted", delimited(TPL_COUNTS, ",", "\\010", "\"", 'S'), "\"A1\", 12.5 \n\"B2\",\"3\"\n", "\n"},
        {"pair", delimited(TPL_COUNTS, "'", "\\013\\010", "", 'M'), "'A1' x ' 12.5 '\r\n'B2''3'\r\n", "\r\n"},
    };
    for (const Mode& m : modes) {
        const char* w = nullptr;
        ASSERT_EQ(inv_template_validate(m.t, &w), 0) << m.name << " " << w;
        struct Case {
            std::string data;
            int status;
            int records;
        };
        const std::string good = m.good;
        // The pair form ends its records with two bytes, the others with one.
        std::string no_newline = good.substr(0, good.size() - (m.t.delimited.mode[0] == 'M' ? 2 : 1));
        // Blank lines and a Ctrl-Z are accepted after the last record, but not when data follows
        // them: a Ctrl-Z in the middle and an empty record between two good ones each end the
        // reading with their own status. The long case has 1024 characters without a delimiter.
        const Case cases[] = {
            {good, IMPORT_END, 2},
            {no_newline, IMPORT_END, 2},
            {good + "\n\n  \n", IMPORT_END, 2},
            {good + "\x1A", IMPORT_END, 2},
            {good.substr(0, good.size() / 2) + "\x1A" + good.substr(good.size() / 2), IMPORT_CTRL_Z, -1},
            {good + m.nl + good, IMPORT_BLANK, 2},
            {good + std::string(1024, 'x') + "\n", IMPORT_TOO_LONG, 2},
            {"", IMPORT_END, 0},
        };
        for (const Case& c : cases) {
            int status = -1;
            const auto recs = read_all_delimited(m.t, c.data, &status);
            EXPECT_EQ(status, c.status) << m.name << ": " << c.data;
            // -1 leaves the count unchecked, because half of the text falls at a different place
            // in each mode.
            if (c.records >= 0) {
                EXPECT_EQ(int(recs.size()), c.records) << m.name << ": " << c.data;
            }
        }
        // Both good records give their values in every mode.
        int status = 0;
        const auto recs = read_all_delimited(m.t, good, &status);
        ASSERT_EQ(recs.size(), 2u) << m.name;
        const Row want[] = {{"A1", "12.5"}, {"B2", "3"}};
        for (int i = 0; i < 2; ++i) {
            ImportRecord r{};
            std::memcpy(r.bytes, recs[size_t(i)].data(), recs[size_t(i)].size());
            r.length = int32_t(recs[size_t(i)].size());
            ImportValues v;
            inv_import_values(m.t, r, 2, 2, &v);
            // The item comes without its quotes or outer blanks and is filled up to 21 characters,
            // so A1 is followed by 19 blanks.
            EXPECT_EQ(std::string(v.item), want[i].item + std::string(21 - want[i].item.size(), ' ')) << m.name;
            EXPECT_FALSE(v.quantity_bad) << m.name << " " << i;
            EXPECT_DOUBLE_EQ(v.quantity, std::stod(want[i].quantity)) << m.name;
        }
    }
    // A quote left open, in the quoted and the pair forms.
    int status = 0;
    // The second record's quote takes in the newline as text and the data ends before it closes.
    read_all_delimited(delimited(TPL_COUNTS, ",", "\\010", "\"", 'S'), "A,1\n\"B,2\n", &status);
    EXPECT_EQ(status, IMPORT_UNCLOSED);
    read_all_delimited(delimited(TPL_COUNTS, "'", "\\010", "", 'M'), "'A''1'\n'B''2\n", &status);
    EXPECT_EQ(status, IMPORT_UNCLOSED);
    // A record delimiter inside quotes is part of the field.
    const auto recs = read_all_delimited(delimited(TPL_COUNTS, ",", "\\010", "\"", 'S'), "\"A\nB\",1\nC,2\n", &status);
    ASSERT_EQ(recs.size(), 2u);
    // The reader keeps the quotes in the raw record; taking them off is left to inv_import_values.
    EXPECT_EQ(recs[0], "\"A\nB\",1");
}

// Makes a record without a reader, so that contents can be tested alone. The length is held to the
// record's size to keep the copy inside its bytes.
ImportRecord record(const std::string& s) {
    ImportRecord r{};
    const size_t n = std::min(s.size(), size_t(IMPORT_RECORD_MAX));
    std::memcpy(r.bytes, s.data(), n);
    r.length = int32_t(n);
    return r;
}

// What a record's values are, field by field, for the hostile contents.
TEST(ImportRecords, ValuesAreWholeOrFlaggedNeverCut) {
    ImportTemplate t = delimited(TPL_RECEIPTS, ",", "\\010", "\"", 'S');
    DelimitedImportLayout& d = t.delimited;
    d.warehouse_field = 3, d.serial_field = TPL_LAST_FIELD, d.basis = BASIS_VENDOR_UNIT, d.cost_field = 4,
    d.vendor_field = 5;
    struct Case {
        const char* name;
        std::string rec;
        // The flags are filled by position, so their order must match the tables below.
        bool item_bad, quantity_bad, warehouse_bad, cost_bad, vendor_bad, serial_bad;
    };
    // One character more than the 21 that an item or a serial may have.
    const std::string item22(22, 'I'), serial22(22, 'S');
    // A record of only A1 lacks its required numbers and is flagged for each, while an absent
    // vendor or serial is no fault. With semicolons the whole line is one field of 13 characters,
    // which still fits an item. The explicit lengths 15 and 13 matter: without them the text with
    // the zero byte would stop at V.
    const Case cases[] = {
        {"good", "A1,5,2,1.256,V1,SER", false, false, false, false, false, false},
        {"comma inside quotes", "\"A,1\",5,2,1,V1,S", false, false, false, false, false, false},
        {"missing fields", "A1", false, true, true, true, false, false},
        {"item 22", item22 + ",5,2,1,V1,S", true, false, false, false, false, false},
        {"vendor 7", "A1,5,2,1,VENDOR7,S", false, false, false, false, true, false},
        {"serial 22", "A1,5,2,1,V1," + serial22, false, false, false, false, false, true},
        {"quantity 1e15", "A1,1e15,2,1,V1,S", false, true, false, false, false, false},
        {"quantity beyond", "A1,10000000000,2,1,V1,S", false, true, false, false, false, false},
        {"cost beyond", "A1,5,2,-1000000000,V1,S", false, false, false, true, false, false},
        {"warehouse 70000", "A1,5,70000,1,V1,S", false, false, true, false, false, false},
        {"warehouse -5", "A1,5,-5,1,V1,S", false, false, true, false, false, false},
        {"warehouse 0", "A1,5,0,1,V1,S", false, false, true, false, false, false},
        {"wrong separators", "A1;5;2;1;V1;S", false, true, true, true, false, false},
        {"control byte", std::string("A\0011,5\002,2,1,V1,S", 15), true, true, false, false, false, false},
        {"NUL", std::string("A1,5,2,1,V\0,S", 13), false, false, false, false, true, false},
    };
    for (const Case& c : cases) {
        ImportValues v;
        inv_import_values(t, record(c.rec), 2, 2, &v);
        EXPECT_EQ(v.item_bad, c.item_bad) << c.name;
        EXPECT_EQ(v.quantity_bad, c.quantity_bad) << c.name;
        EXPECT_EQ(v.warehouse_bad, c.warehouse_bad) << c.name;
        EXPECT_EQ(v.cost_bad, c.cost_bad) << c.name;
        EXPECT_EQ(v.vendor_bad, c.vendor_bad) << c.name;
        EXPECT_EQ(v.serial_bad, c.serial_bad) << c.name;
        // Both texts keep their full width even when flagged, so code that expects fixed widths
        // can still read them.
        EXPECT_EQ(std::strlen(v.item), 21u);
        EXPECT_EQ(std::strlen(v.vendor), 6u);
    }
    ImportValues v;
    inv_import_values(t, record("\"A,1\",5,2,1.256,V1,SER"), 2, 2, &v);
    EXPECT_STREQ(v.item, "A,1                  ");
    EXPECT_DOUBLE_EQ(v.cost, 1.26);
    // The vendor is set to the right of its six characters, the item and the serial to the left.
    EXPECT_STREQ(v.vendor, "    V1");
    EXPECT_STREQ(v.serial, "SER                  ");
    EXPECT_TRUE(v.serial_is_last);
    EXPECT_EQ(v.warehouse, 2);
    // A doubled quote inside a quoted field stands for one.
    inv_import_values(t, record("\"5\"\" X\",5,2,1,V1,S"), 2, 2, &v);
    EXPECT_STREQ(v.item, "5\" X                 ");
}

TEST(ImportRecords, FixedRecordsShortLastAndMissingFields) {
    ImportTemplate t = fixed_counts();
    // At 36 bytes a record, record n starts at byte 36 * n.
    t.fixed.record_length = 36;   // 35 columns and the line end
    // Each text must fit its columns, because the subtractions are unsigned and would wrap to a
    // huge length.
    auto line = [](const std::string& item, const std::string& q, const std::string& w) {
        std::string s = item + std::string(21 - item.size(), ' ') + std::string(9 - q.size(), ' ') + q +
                        std::string(5 - w.size(), ' ') + w + "\n";
        return s;
    };
    const std::string two = line("A1", "12.5", "1") + line("B2", "-3", "2");
    struct Case {
        const char* name;
        std::string data;
        std::vector<int> statuses;   // of records 0, 1, 2, ...
    };
    // The cut leaves 61 bytes, so record 1 has 25 of its 36 and is still read. Byte 40 lies in
    // record 1, so the Ctrl-Z spoils that one and not record 0. After a blank record the next can
    // still be read, since each is found by its number; a blank one with nothing behind it counts
    // as the end.
    const Case cases[] = {
        {"two", two, {IMPORT_OK, IMPORT_OK, IMPORT_END}},
        {"no final newline", two.substr(0, two.size() - 1), {IMPORT_OK, IMPORT_OK, IMPORT_END}},
        {"cut in the quantity", two.substr(0, 36 + 25), {IMPORT_OK, IMPORT_OK, IMPORT_END}},
        {"final ctrl-z", two + "\x1A", {IMPORT_OK, IMPORT_OK, IMPORT_END}},
        {"ctrl-z inside", std::string(two).replace(40, 1, "\x1A"), {IMPORT_OK, IMPORT_CTRL_Z}},
        {"blank middle", line("A1", "1", "1") + std::string(35, ' ') + "\n" + line("B", "1", "1"),
         {IMPORT_OK, IMPORT_BLANK, IMPORT_OK}},
        {"blank end", two + std::string(35, ' ') + "\n", {IMPORT_OK, IMPORT_OK, IMPORT_END}},
    };
    for (const Case& c : cases) {
        const ImportSource src =
            inv_import_buffer_source(reinterpret_cast<const uint8_t*>(c.data.data()), int64_t(c.data.size()));
        for (size_t n = 0; n < c.statuses.size(); ++n) {
            ImportRecord r;
            EXPECT_EQ(inv_import_read_fixed(src, t.fixed, int64_t(n), &r), c.statuses[n]) << c.name << " " << n;
        }
    }
    const std::string cut = two.substr(0, 36 + 25);
    const ImportSource src = inv_import_buffer_source(reinterpret_cast<const uint8_t*>(cut.data()), int64_t(cut.size()));
    ImportRecord r;
    ASSERT_EQ(inv_import_read_fixed(src, t.fixed, 1, &r), IMPORT_OK);
    ImportValues v;
    inv_import_values(t, r, 2, 2, &v);
    EXPECT_STREQ(v.item, "B2                   ");
    EXPECT_TRUE(v.quantity_bad);   // the record ends inside its quantity columns: "  " then nothing
    EXPECT_TRUE(v.warehouse_bad);
    // Reading record 0 after record 1 shows that the reader keeps no position.
    ASSERT_EQ(inv_import_read_fixed(src, t.fixed, 0, &r), IMPORT_OK);
    inv_import_values(t, r, 2, 2, &v);
    EXPECT_DOUBLE_EQ(v.quantity, 12.5);
    EXPECT_EQ(v.warehouse, 1);
    // An item over 21 columns is never cut into the number read.
    t.fixed.item_last = 25, t.fixed.quantity_first = 26;
    ASSERT_EQ(inv_import_read_fixed(src, t.fixed, 0, &r), IMPORT_OK);
    // Overwrites the copy, not the source: 24 letters in an item now 25 columns wide, three more
    // than an item may have.
    std::memcpy(r.bytes, "ABCDEFGHIJKLMNOPQRSTUVWX", 24);
    inv_import_values(t, r, 2, 2, &v);
    EXPECT_TRUE(v.item_bad);
}

}  // namespace
