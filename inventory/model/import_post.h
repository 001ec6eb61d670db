#pragma once
#include <cstdint>

#include "inventory/model/import_format.h"
#include "inventory/model/items.h"

// Import Data: the tests of an imported record against the inventory files and
// its posting. A counts template sets the counted quantity (the difference to
// the current quantity is posted), a receipts template adds the quantity at
// the cost its basis gives. The record is first planned (where it goes, what
// it posts, what it adds) without writing; the room check counts from the
// plan, and the posting writes it.

// Test codes: 0 to 7 and 13 are errors, the others warnings.
enum : int16_t {
    IMPORT_BAD_ITEM = 0,
    IMPORT_BAD_QUANTITY = 1,
    IMPORT_BAD_COST = 2,
    IMPORT_ITEM_SERIALIZED = 3,
    IMPORT_BAD_VENDOR = 4,
    IMPORT_ITEM_NOT_SERIALIZED = 5,
    IMPORT_BAD_WAREHOUSE = 6,
    IMPORT_AFFECT_Y_PARENT = 7,
    IMPORT_AFFECT_N_PARENT = 8,
    IMPORT_NOW_NOT_SERIALIZED = 9,
    IMPORT_NO_VENDOR_LINE = 10,
    IMPORT_NO_WAREHOUSE_LINE = 11,
    IMPORT_NO_SERIAL = 12,
    IMPORT_BAD_SERIAL = 13,
    IMPORT_CODE_END = 99,
};
constexpr int IMPORT_CODES = 15;
const char* inv_import_code_text(int code);
bool inv_import_code_is_error(int code);

struct ImportFiles {
    int items, by_number, details, serials, audit, conversions;
};

struct ImportContext {
    ImportFiles f;
    ItemControlRecord ctl;
    ImportTemplate tpl;
    int32_t today;

    // The record under test.
    ImportValues v;
    int32_t item_record;             // 0 not found
    int16_t codes[IMPORT_CODES];     // IMPORT_CODE_END ends the list
    int ncodes;

    // The plan of its posting.
    int16_t warehouse;               // 0 without warehouse lines
    bool use_serial;
    int32_t serial;                  // the serial's record, 0 a new one
    int32_t line;                    // its warehouse line (item's or serial's), 0 a new one
    int32_t vendor_line;             // receipts by vendor: the line, 0 a new one
    bool new_vendor_line;
    double quantity;                 // posted (a count's difference), in stocking units
    double unit_cost;
    double vendor_line_cost;         // the vendor line's cost after the posting
};

// Sets up the context: the options from the control record, the working day.
int inv_import_init(ImportContext* c, const ImportFiles& f, const ImportTemplate& t);

// Reads record values from r and tests them: the item looked up, the codes
// listed. The item, when found, is in the item buffer.
void inv_import_test_record(ImportContext* c, const ImportRecord& r);
// Whether a code of the list is an error.
bool inv_import_has_error(const ImportContext* c);

// Plans the record's posting (nothing written): the warehouse (w_all when
// above 0, else the record's, else 1), its serial and line, the quantity and
// the unit cost. 0 or the error of a read.
int inv_import_plan(ImportContext* c, int16_t w_all);

// Room for what the plan adds: 0, or 1 after message 31 naming the file.
int inv_import_check_room(ImportContext* c);

// Writes the planned posting: vendor line, serial and warehouse line, item,
// audit record, layers. 0 or the error of a write.
int inv_import_post(ImportContext* c);

// Message call site of the import routines.
enum : int { W_IMPORT = 66 };

// ---- a whole import

// How an import ends.
enum ImportEnd : int {
    IMPORT_ENDED_COMPLETE,   // every record of the range posted, or the data ended
    IMPORT_ENDED_ERROR,      // a record with an error code (message 463)
    IMPORT_ENDED_ROOM,       // no room for a record (message 31 shown)
    IMPORT_ENDED_UNREADABLE, // the data is not as the template says (message 468)
    IMPORT_ENDED_WRITE,      // a write failed (shown by the record layer)
};

struct ImportRange {
    int32_t first, last;     // record numbers from 1
    int16_t w_all;           // warehouse for all records, 0 none
    bool post;               // false: test only (Data Test)
    // Called for every record of the range read and tested, before it is
    // posted: the record number, the count posted so far. May be null.
    void (*progress)(void* ctx, const ImportContext* c, int32_t record, int32_t imported);
    void* ctx;
};

struct ImportOutcome {
    ImportEnd end;
    int32_t record;          // the record it ended at (from 1), 0 none
    int32_t imported;        // records posted
    int32_t read;            // records read in the range
    int status;              // IMPORT_* of the reader where it ended
};

// Reads, tests and (post) posts the records of the range; the messages of
// its end are shown (463, 468, 31) naming the record and the count posted.
void inv_import_records(ImportContext* c, const ImportSource& src, const ImportRange& range, ImportOutcome* out);

// The texts of the reader's statuses, for the messages.
const char* inv_import_status_text(int status);

// Messages.
enum : int {
    M_IMPORT_ERROR = 463,       // the record has an error
    M_IMPORT_NO_RECORD = 467,   // Data Test read no record
    M_IMPORT_UNREADABLE = 468,  // the record cannot be read as the template says
};
