#pragma once
#include <cstdint>

#include "inventory/model/items.h"

// The quantity postings of the quantity programs (production and receipt,
// sale): one implementation whose differences between the programs are the
// PostingContext's program and options. A transaction posts its quantity in
// passes (one serial or one warehouse line at a time) to the posted item
// ('P'), then, for a production or the sale of an Affect=Y parent, consumes
// the components along the explosion relations ('C').
//
// Each pass is chosen first (PassTarget: which serial, which warehouse line,
// new ones where none exists) and then written: the room for every record the
// pass adds is checked before its first write, and a member linked into a
// chain is reached from its owner at once (the owner rewritten with its first
// and last), so a pass is written whole or refused with nothing written.
//
// The routines work on the record buffers of the program's files: the posted
// item or the component is in the item file's buffer while it is posted.
// Nothing here draws a screen; the dialogues choose the targets and ask the
// operator, tests and the benchmark fill the targets themselves. Messages are
// shown where the operator must learn something (a full file, a refused bill).

// Mode of a posting routine, written as the audit record's source (69).
enum : char { POST_ITEM = 'P', POST_COMPONENT = 'C' };

// Which posting a program runs.
enum PostingProgram : uint8_t {
    POSTING_PRODUCED,  // a production of an explosion parent, its components consumed
    POSTING_RECEIVED,  // a receipt into stock
    POSTING_SOLD,      // a sale (or a return); an Affect=Y parent sold through its components
};

struct PostingFiles {
    int items, by_number, by_group, details, serials, relations, allocations, audit, conversions;
};

// One level of the explosion walk: the quantity of the child consumed at that
// level and the next relation still to visit.
struct ExplosionStackEntry {
    double quantity;
    int32_t relation;
};
constexpr int INV_EXPLOSION_LEVELS = 255;

// Where a pass puts its quantity.
struct PassTarget {
    int32_t serial;        // the serial of the pass; 0 at item level
    bool new_serial;       // the serial is added: its fields are in PostingContext::new_serial
    int32_t serial_after;  // a new serial is linked in after this one (0 in front)
    bool use_warehouse;    // a warehouse line takes the quantity
    int16_t warehouse;
    int32_t line;          // the line; 0 adds a new one after line_after
    int32_t line_after;
};

struct PostingContext {
    PostingFiles f;
    ItemControlRecord ctl;
    PostingProgram program;
    int32_t item_capacity;   // of file 01: a relation naming a child beyond it is passed over
    int32_t today;           // day number of the working date
    char sure;               // the menu's confirmation switch

    int32_t item_record;       // the posted item, locked by the look-up
    int32_t component_record;  // the component being consumed
    double quantity;           // of the transaction, in the stocking unit
    double remaining;          // still to post
    double portion;            // posted in the current pass
    double unit_cost;          // per unit of the current pass
    double extended;           // the pass's cost, rounded to cost decimals
    double sale_price;         // per stocking unit (sale)
    double cost_only_sum;      // an Affect=Y parent's cost from its components (sale)
    char serial_text[IW_SERIAL_NUMBER + 1];   // of the current pass; empty at item level
    char first_serial[IW_SERIAL_NUMBER + 1];  // first serial posted in the transaction
    char serial_text_3[IW_SERIAL_TEXT_3 + 1]; // a sale's texts for serial elements 41
    char serial_text_4[IW_REFERENCE_6 + 1];   // and 48
    int16_t posting_warehouse;    // of the posted item's pass; the next transaction's default
    int16_t component_warehouse;  // of the component's pass
    char reference_6[IW_REFERENCE_6 + 1];  // allocation references of the transaction
    char reference_8[IW_REFERENCE_8 + 1];
    int32_t allocation_date;
    int32_t vendor_line;       // the vendor-cost line of a receipt, 0 none

    // A new serial's fields, taken from the serial file's buffer when it was
    // chosen (the entry of its other fields fills that buffer).
    uint8_t new_serial[256];
    char new_serial_text_1[IW_SERIAL_TEXT_1 + 1];  // 39 and 42 given to the previous new
    char new_serial_code[IW_SERIAL_CODE + 1];      // serial of a production or receipt

    // What a sale's pass changed, for its undo: the warehouse line and its
    // quantity before, the serial and the fields it had.
    int32_t undo_line;
    double undo_line_quantity;
    int32_t undo_serial;
    double undo_serial_quantity, undo_serial_cost, undo_serial_price;
    int32_t undo_serial_sold;
    char undo_serial_text_3[IW_SERIAL_TEXT_3 + 1];
    char undo_serial_text_4[IW_REFERENCE_6 + 1];

    // Audit records the passes keep back for the components still to be
    // consumed (counted by the pre-check).
    int64_t audit_kept_back;

    ExplosionStackEntry* stack;  // INV_EXPLOSION_LEVELS + 1 entries

    // Chooses the serial and warehouse of a component's pass (the dialogue's
    // screens); null takes the defaults without asking. 0, or 45 when the
    // operator backs out: the pass is then posted without them.
    int (*choose_component)(PostingContext* p, PassTarget* t);
    // Called after every audit record (the dialogue shows the free count).
    void (*audit_written)(PostingContext* p);
};

// Sets up a context: files, options read from the item control record, the
// explosion stack (mem_alloc), today. 0 or the error of the control read.
int inv_posting_init(PostingContext* p, PostingProgram program, const PostingFiles& files);

// Clears the state of a new transaction of quantity (the references blank,
// the allocation date today, the first serial empty).
void inv_posting_begin(PostingContext* p, int32_t item_record, double quantity);

// Reads the posted item into the item buffer again ('G').
int inv_posting_read_item(PostingContext* p);

// ---- checks before anything is posted

// The bill below item (relations of Affect=Y children followed): 0 when it
// can be walked; 449 (shown, with the item number) when it loops back to an
// item on its path or is deeper than 255 levels.
int inv_check_bill(PostingContext* p, int32_t item);

// The free-record pre-check for a transaction of quantity on the item in the
// buffer: 0 go on (419 warnings shown), 31 refused (31 or 106 shown, naming
// the file). Sets audit_kept_back. The item is read again afterwards.
int inv_check_free_records(PostingContext* p, double quantity);

// What a transaction may need: audit records needed (a), that may be needed
// (w), serial records (s) and detail lines (d). Counted for the components of
// parent for quantity q and added to the counters.
struct PostingNeeds {
    int64_t a, w, s, d;
};
void inv_count_explosion_needs(PostingContext* p, int32_t parent, double q, PostingNeeds* n);

// ---- choosing a pass's target (nothing written)

// Finds the line of warehouse in the warehouse chain of the owner in the
// buffer of owner_slot (item or serial file): t->line, or 0 with
// t->line_after where a new line goes. t->use_warehouse is set.
void inv_find_warehouse_line(PostingContext* p, int owner_slot, int16_t warehouse, PassTarget* t);
// Warehouse of the first line of the owner in the buffer, 0 without lines.
int16_t inv_first_warehouse(PostingContext* p, int owner_slot);
// Finds serial text (padded or not) in the serial chain of the item in the
// buffer: 1 found (t->serial), 0 not (t->serial_after where it goes).
int inv_find_serial(PostingContext* p, const char* text, PassTarget* t);
// Whether the item in the buffer is posted at item level without a serial
// question: it has warehouse lines of its own, or (production and receipt)
// no serials but a quantity on hand.
bool inv_item_level_only(PostingContext* p);
// Takes the serial file's buffer as the new serial of the pass.
void inv_take_new_serial(PostingContext* p);

// ---- writing a pass

// Checks the room of every record the pass adds (serial, line, layer, its
// audit records and those kept back): 0, or 31 after the message naming the
// file. Nothing is written.
int inv_check_pass_room(PostingContext* p, char mode, const PassTarget& t);

// Posts the portion to the target's serial and warehouse line, adding them
// where they are new; the item (or component) in the buffer is rewritten with
// a new member's links at once. A sale keeps what it changed for
// inv_undo_pass. 0 or the error.
int inv_post_pass_target(PostingContext* p, char mode, const PassTarget& t);
// Puts back the warehouse line's quantity and the serial's fields that a
// sale's pass changed (members it added stay). 0 or the error.
int inv_undo_pass(PostingContext* p);

// The item postings of a pass on the item in the buffer: a receipt (the
// posted item 'P': average and last cost, layers, on hand; a component 'C':
// on hand and usage) or a sale. Rewrite the item.
int inv_post_item_receipt(PostingContext* p, char mode);
int inv_post_item_sale(PostingContext* p, char mode);

// Issue costing of q of the item in the buffer into unit_cost and extended:
// production's form (components, a negative production) and the sale's form
// (a return put back into a layer; cost_only prices without changing).
int inv_layer_issue_cost(PostingContext* p, char mode, double q);
int inv_issue_sale_cost(PostingContext* p, char mode, double q, bool cost_only);
// A production's cost from its components' layers or last costs, first level
// only; the parent is read again afterwards.
int inv_component_cost(PostingContext* p);

// The audit record(s) of a pass (nothing while the audit switch is off).
int inv_audit_movement(PostingContext* p, char mode);
// Free records of the audit file less those kept back.
int64_t inv_audit_free(PostingContext* p);

// Allocation relief by q: a production relieves the component's lines that
// its explosion made, a sale the sold item's own lines.
int inv_relieve_allocations(PostingContext* p, double q);

// Consumes the components of the posted item for quantity (production; the
// sale of an Affect=Y parent), or in the sale's cost-only form adds their
// issue cost into cost_only_sum. The posted item is read again afterwards.
int inv_explode(PostingContext* p, double quantity, bool cost_only);

// The item's part of a pass of the posted item, once its target is posted:
// a production or receipt posts the item and its audit record; a sale (after
// its confirmation) costs the portion, then posts the item and its audit
// record(s).
int inv_post_receipt_pass_item(PostingContext* p);
int inv_post_sale_pass_item(PostingContext* p);

// One whole pass of the posted item without asking: the room check, the
// target, then the item's part. 0, 31 when the room check refused, or the
// error of a write.
int inv_post_pass(PostingContext* p, const PassTarget& t);

// Whether the item in the buffer is sold or consumed through its children
// (explosion on, a parent, Affect 'Y').
bool inv_affect_children(PostingContext* p);

// Discount level price of the item in the buffer for level (1 to 255; 255
// picks the last line whose break quantity lies in 1 to quantity).
double inv_discount_level_price(PostingContext* p, int level, double quantity);

// Message call sites of the posting routines.
enum : int { W_POSTING = 60 };
// Messages.
enum : int {
    M_FEWER_AUDIT = 106,     // fewer free audit records than the transaction needs
    M_NEW_SERIAL = 149,      // a new serial is about to be added
    M_NEW_WAREHOUSE = 150,   // a new warehouse line is about to be added
    M_PART_POSTED = 151,     // back-out after part of the quantity was posted
    M_NOT_PRODUCIBLE = 161,  // not a parent, or its Affect is 'Y'
    M_NOT_RECEIVABLE = 163,  // a parent whose Affect is not 'N'
    M_NO_VENDOR_LINE = 164,  // no vendor line with that vendor number
    M_NO_SERIAL_ROOM = 363,  // no free serial record
    M_MAY_RUN_SHORT = 419,   // fewer free records than may be needed
    M_PARENT_RECEIVED = 448, // a parent with Affect 'N' is received
    M_BAD_BILL = 449,        // the bill loops or is too deep
    M_NOT_RELIEVED = 451,    // allocation not relieved
};
