#pragma once
#include <cstdint>

// The inventory module's data model: file numbers, element numbers and widths
// of its fourteen files, the module options held in record 0 of the item file
// (ItemControlRecord), the first-run set-up of those options and the rounding
// rules every inventory program applies.
//
// Element numbers are module-wide: one number names one field in every file
// that holds it (the data dictionary gives its stored form). Names below say
// what the element holds in the file where it is most used; where a number
// serves differently in different files, each use has its own name.

// File numbers of a company's inventory files ("%s%4s%2s%02d.DAT").
enum : int {
    INV_FILE_ITEMS = 1,         // ItemRecord; record 0 the ItemControlRecord
    INV_FILE_HISTORY = 2,       // ItemHistoryRecord, same record number as its item
    INV_FILE_BY_NUMBER = 3,     // index of 01: item number
    INV_FILE_BY_GROUP = 4,      // index of 01: group and item number
    INV_FILE_BY_SEQUENCE = 5,   // index of 01: process sequence
    INV_FILE_DETAILS = 6,       // ItemDetailLine, five kinds
    INV_FILE_REFERENCES = 7,    // ReferenceLine
    INV_FILE_SERIALS = 8,       // SerialRecord; record 0 holds the aging limits
    INV_FILE_RELATIONS = 9,     // ExplosionRelation
    INV_FILE_ALLOCATIONS = 10,  // AllocationLine
    INV_FILE_CATEGORIES = 11,   // ProductCategory, record number = category code
    INV_FILE_AUDIT = 12,        // AuditRecord, appended
    INV_FILE_CONVERSIONS = 13,  // UnitConversion, record number = conversion code
    INV_FILE_QUICK_EDIT = 14,   // QuickEditLayout, record number = station + 1
};

// Record types: every file's header record (record 0) and its data records.
enum : int { INV_HEADER = 1, INV_DATA = 2 };

// Element numbers.
enum : int {
    // Header record of every file (DataFileHeader).
    IE_LOWEST_FREE = 1,
    IE_IN_USE = 2,
    IE_CAPACITY = 3,
    IE_HIGHEST = 4,

    // ItemRecord (file 01).
    IE_ITEM_NUMBER = 5,          // also in the audit file
    IE_GROUP = 6,
    IE_DESCRIPTION = 7,
    IE_MOVEMENT_CODE = 8,
    IE_CATEGORY = 9,             // record number in file 11 (byte)
    IE_LOCATION = 10,
    IE_EXPLOSION_LEVEL = 11,     // byte; 0 = not a parent
    IE_AFFECT_CHILDREN = 12,     // 'Y' / 'N'
    IE_PERCENT = 13,             // mark-up or gross-profit percent, 4 decimals
    IE_SALES_CONVERSION = 14,    // record number in file 13 (byte)
    IE_WEIGHT = 15,
    IE_FIRST_REFERENCE = 16,
    IE_LAST_REFERENCE = 17,
    IE_FIRST_ALLOCATION = 18,
    IE_LAST_ALLOCATION = 19,
    IE_FIRST_SERIAL = 20,
    IE_LAST_SERIAL = 21,
    IE_FIRST_RELATION = 22,
    IE_LAST_RELATION = 23,
    IE_FIRST_DISCOUNT = 24,
    IE_LAST_DISCOUNT = 25,
    IE_FIRST_VENDOR_LINE = 26,
    IE_LAST_VENDOR_LINE = 27,
    IE_FIRST_LAYER = 28,
    IE_LAST_LAYER = 29,
    IE_FIRST_WAREHOUSE = 30,     // also in the serial file
    IE_LAST_WAREHOUSE = 31,
    IE_TAXABLE = 32,             // 'Y' / 'N' (byte)
    IE_LAST_COST = 100,          // also the serial's cost and the audit value
    IE_PERIOD_COST_OF_SALES = 101,
    IE_YEAR_COST_OF_SALES = 102,
    IE_AVERAGE_COST = 103,
    IE_PRICE = 120,              // item, serial, allocation and audit files
    IE_PERIOD_SALES = 121,
    IE_YEAR_SALES = 122,
    IE_ON_HAND = 140,            // also the serial's quantity
    IE_ON_ORDER = 141,
    IE_ALLOCATED = 142,          // also the allocation line's quantity
    IE_MINIMUM = 143,            // also the serial's minimum
    IE_REORDER_QUANTITY = 144,
    IE_ABSOLUTE_MINIMUM = 145,
    IE_PERIOD_QUANTITY = 146,
    IE_YEAR_QUANTITY = 147,
    IE_PARENT_VALUE = 207,
    IE_PERIOD_FOURTH_TOTAL = 232,
    IE_YEAR_FOURTH_TOTAL = 233,

    // ItemControlRecord (file 01, record 0).
    IE_COST_DECIMALS = 74,
    IE_PRICE_DECIMALS = 75,
    IE_QUANTITY_DECIMALS = 76,
    IE_WEIGHT_DECIMALS = 77,
    IE_SUBTOTAL_KEY_LENGTH = 78,
    IE_EXPLOSION_ON = 79,
    IE_SERIALS_ON = 80,
    IE_ALLOCATIONS_ON = 81,
    IE_HISTORY_ON = 82,
    IE_DETAIL_ON = 83,
    IE_VENDOR_COSTS_ON = 84,
    IE_WAREHOUSES_ON = 85,
    IE_COST_METHOD = 90,
    IE_PRICE_BASIS = 91,
    IE_SET_UP_DONE = 206,
    IE_AUDIT_ON = 234,
    IE_TEMPLATE_DIRECTORY = 235,
    IE_IMPORT_DIRECTORY = 236,
    IE_RECEIVABLE_COMPANY = 238,

    // ItemHistoryRecord (file 02): months 1 to 12 are 150 to 161.
    IE_MONTH_1 = 150,
    IE_MONTH_12 = 161,
    // Header of file 02: a running Clear of sales totals that copies into a
    // month notes the last item record copied and the month (0: none).
    IE_CLEAR_REACHED = 162,
    IE_CLEAR_MONTH = 163,        // byte

    // Members of a chain (files 06, 07, 08, 09, 10).
    IE_OWNER = 33,
    IE_NEXT = 34,
    IE_PREVIOUS = 35,

    // ItemDetailLine (file 06); 93 to 98 mean different things per kind.
    IE_LINE_KIND = 92,
    IE_LINE_PRICE = 93,          // kind 1 discounted price
    IE_LINE_COST = 93,           // kind 2 vendor cost, kind 3 unit cost
    IE_LINE_MINIMUM = 93,        // kinds 4, 5 warehouse minimum
    IE_LINE_QUANTITY = 94,       // break quantity, quantity, on hand in the warehouse
    IE_LINE_WAREHOUSE = 95,      // kinds 4, 5 (16-bit)
    IE_LINE_LEAD_TIME = 95,      // kind 2 (16-bit)
    IE_LINE_LEVEL = 96,          // kind 1 discount level (byte)
    IE_LINE_CONVERSION = 96,     // kind 2 purchase conversion code (byte)
    IE_LINE_VENDOR = 97,         // kind 2 vendor number
    IE_LINE_BIN = 97,            // kinds 4, 5 bin
    IE_LINE_PERCENT = 98,        // kind 1 discount percent
    IE_LINE_CLASS = 98,          // kind 2 vendor class

    // ReferenceLine (file 07).
    IE_REFERENCE_TEXT = 36,
    IE_REFERENCE_TYPE = 37,      // byte, 1 to 5
    IE_REFERENCE_VENDOR = 237,   // type 5 only

    // SerialRecord (file 08); also 100, 120, 140, 143, 30, 31.
    IE_SERIAL_NUMBER = 38,       // also in the allocation and audit files
    IE_SERIAL_TEXT_1 = 39,
    IE_SERIAL_TEXT_2 = 40,
    IE_SERIAL_TEXT_3 = 41,
    IE_SERIAL_CODE = 42,         // matched by the purge and list masks
    IE_RECEIVED = 43,            // day numbers, 0 = none
    IE_DUE = 44,
    IE_PAID = 45,
    IE_SOLD = 46,
    IE_SERIAL_TEXT_4 = 48,       // the same field as the allocation's reference 48
    IE_AGING_LIMIT_1 = 86,       // header of file 08, 16-bit day counts 86 to 89
    IE_AGING_LIMIT_4 = 89,

    // ExplosionRelation (file 09): 33 the parent.
    IE_CHILD = 47,
    IE_QUANTITY_PER_PARENT = 148,

    // AllocationLine (file 10); also 38, 120, 142.
    IE_REFERENCE_6 = 48,
    IE_ALLOCATION_DATE = 49,
    IE_REFERENCE_8 = 50,
    IE_ALLOCATION_KIND = 51,     // letter; lower case on component lines
    IE_WAREHOUSE = 70,           // 16-bit; allocation and audit files
    IE_EXPLODING_PARENT = 231,

    // ProductCategory (file 11).
    IE_CATEGORY_DESCRIPTION = 52,
    IE_OTHER_CATEGORY = 66,      // byte
    IE_RECEIVABLE_RECORD = 239,  // record number in the receivable module's file 12

    // AuditRecord (file 12); also 5, 38, 70, 100 (value), 120.
    IE_AUDIT_TYPE = 67,
    IE_AUDIT_DATE = 68,
    IE_AUDIT_ITEM = 34,          // the item's record number
    IE_AUDIT_SOURCE = 69,        // 'P' posted, 'C' consumed or changed
    IE_AUDIT_QUANTITY = 149,     // signed

    // UnitConversion (file 13).
    IE_UNIT = 71,
    IE_FACTOR = 72,
    IE_SECOND_UNIT = 73,
    IE_DIRECTION = 208,          // byte, 0 or 1

    // QuickEditLayout (file 14): codes of columns 1 to 11, then their modes.
    IE_COLUMN_CODE_1 = 209,
    IE_COLUMN_CODE_11 = 219,
    IE_COLUMN_MODE_1 = 220,
    IE_COLUMN_MODE_11 = 230,
};

// Stored widths of the text fields (a text is read into width + 1 bytes).
enum : int {
    IW_ITEM_NUMBER = 21,
    IW_GROUP = 15,
    IW_DESCRIPTION = 21,
    IW_MOVEMENT_CODE = 1,
    IW_LOCATION = 6,
    IW_REFERENCE_TEXT = 21,
    IW_VENDOR = 6,               // 97 and 237
    IW_BIN = 6,
    IW_SERIAL_NUMBER = 21,
    IW_SERIAL_TEXT_1 = 6,
    IW_SERIAL_TEXT_2 = 4,
    IW_SERIAL_TEXT_3 = 30,
    IW_SERIAL_CODE = 15,
    IW_REFERENCE_6 = 6,          // 48, also the serial's fourth text
    IW_REFERENCE_8 = 8,
    IW_CATEGORY_DESCRIPTION = 30,
    IW_UNIT = 4,                 // 71 and 73
    IW_DIRECTORY = 64,           // 235 and 236
    IW_COMPANY = 2,              // 238
};

// Key lengths of the item indexes (key fields and the 4-byte record number).
enum : int {
    INV_KEY_BY_NUMBER = 25,
    INV_KEY_BY_GROUP = 40,
    INV_SEQUENCE_MAX_BYTES = 75,  // key fields of a process sequence
    INV_SEQUENCE_MAX_SEGMENTS = 10,
};

// Kinds of ItemDetailLine (element 92).
enum : int {
    INV_LINE_DISCOUNT = 1,
    INV_LINE_VENDOR_COST = 2,
    INV_LINE_COST_LAYER = 3,
    INV_LINE_WAREHOUSE = 4,
    INV_LINE_SERIAL_WAREHOUSE = 5,
};

// Reference types (element 37).
enum : int {
    INV_REF_SUPERSEDED = 1,
    INV_REF_SUBSTITUTE = 2,
    INV_REF_PRECEDED = 3,
    INV_REF_DESCRIPTION = 4,
    INV_REF_VENDOR_ITEM = 5,
};

// Audit record types (element 67).
enum : int {
    INV_AUDIT_CHANGED = 1,
    INV_AUDIT_SOLD = 2,
    INV_AUDIT_DELETED = 3,
    INV_AUDIT_RECEIVED = 4,
    INV_AUDIT_ADJUSTMENT = 5,
};

// Cost methods (element 90).
enum : int { INV_COST_AVERAGE = 0, INV_COST_FIFO = 1, INV_COST_LIFO = 2 };

// The module's options, as read from record 0 of the item file.
struct ItemControlRecord {
    uint8_t cost_decimals;        // 74: costs 100 to 103, audit value
    uint8_t price_decimals;       // 75: prices 120, discount prices, audit price
    uint8_t quantity_decimals;    // 76
    uint8_t weight_decimals;      // 77: weight 15
    uint8_t subtotal_key_length;  // 78: items report
    uint8_t explosion;            // 79: switches, 0 off, else on
    uint8_t serials;              // 80
    uint8_t allocations;          // 81
    uint8_t history;              // 82
    uint8_t detail;               // 83
    uint8_t vendor_costs;         // 84
    uint8_t warehouses;           // 85
    uint8_t cost_method;          // 90: INV_COST_*
    uint8_t price_basis;          // 91: 0 mark-up, else gross profit
    uint8_t set_up;               // 206: non-zero once set up
    uint8_t audit;                // 234
    char template_directory[IW_DIRECTORY + 1];  // 235
    char import_directory[IW_DIRECTORY + 1];    // 236
    char receivable_company[IW_COMPANY + 1];    // 238, "00" = none
};

// Takes the options from the item file's record buffer (record 0 as last
// read): 0, or 35 after its message when a field is missing.
int inv_control_get(int items_slot, ItemControlRecord* out);
// Reads record 0 of the item file ('G') and takes the options: 0 or the error.
int inv_control_read(int items_slot, ItemControlRecord* out);

// Rounding rules (num_round mode 'N'): costs, prices, quantities and weights
// to the control record's decimals, percents to 4, sales amounts 121/122 to 2.
double inv_round(double value, int decimals);
double inv_round_cost(const ItemControlRecord& c, double value);
double inv_round_price(const ItemControlRecord& c, double value);
double inv_round_quantity(const ItemControlRecord& c, double value);
double inv_round_weight(const ItemControlRecord& c, double value);
double inv_round_percent(double value);
double inv_round_sales(double value);

// The average cost of on_hand units at average and quantity more at
// unit_cost; when_empty when the two quantities add up to 0.
double inv_weighted_average(double on_hand, double average, double unit_cost, double quantity, double when_empty);
// The item in the buffer of items_slot gains quantity (signed) at unit_cost:
// its average cost 103 becomes the average of its on hand 140 (not yet
// changed by the caller) and the quantity, rounded to cost decimals; an on
// hand and quantity that add up to 0 keep the old average. Only the buffer
// changes (the caller rewrites the item). 0 or the error of a field.
int inv_average_cost(int items_slot, const ItemControlRecord& c, double unit_cost, double quantity);

// Feature switches (79 to 85, 234): whether one is on, and the message a
// program shows instead of working while it is off (history 126, warehouses
// 127, explosion 136, serials 145, allocations 146, vendor costs 147, audit
// trail 152; 0 for the detail switch 83 and for an element that is no switch).
bool inv_feature_on(const ItemControlRecord& c, int switch_element);
int inv_feature_message(int switch_element);
// 0 when the feature is on (or has no message); otherwise shows its message
// (where) and returns it.
int inv_feature_check(const ItemControlRecord& c, int switch_element, int where);

// True when a receivable company code (two characters) links the categories
// to the receivable module: not "00" and both characters letters or digits.
bool inv_receivable_linked(const char* company);

// Highest code a one-byte code field (category 9 and 66, conversion 14 and 96)
// can name in its file (11 or 13): the file's capacity, at most 255; 0 when
// its record 0 cannot be read (shown).
constexpr int32_t INV_CODE_MAX = 255;
int32_t inv_code_capacity(int slot);

// Record of file 14 that keeps a station's quick-edit layout: station + 1,
// station 99 sharing record 1 with station 0.
int32_t inv_quick_edit_record(int station);

// Segments of a process sequence (index 05), numbered 1 to 11.
struct SequenceSegment {
    const char* caption;
    uint8_t length;     // key bytes
    int16_t element;    // item field
};
constexpr int INV_SEGMENT_COUNT = 11;
extern const SequenceSegment inv_sequence_segments[INV_SEGMENT_COUNT];

// First-run set-up of the control record, for the item master: nothing when
// element 206 is non-zero; otherwise the decimals 74 to 77 := 2, 78, 90 and 91
// := 0, each feature switch := 1 when its file has a capacity (a switch whose
// file has none keeps its value), 206 := 1, 234 := 1. Works on the item file
// of the program's module and company (prog_ctx). 0, or the error of an open,
// a read, a lock or the write.
int inv_item_setup();
// The same set-up as System Defaults runs it: unless 206 is exactly 1, and it
// also puts 238 := "00".
int inv_item_setup_defaults();
