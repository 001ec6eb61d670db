#pragma once
#include <cstdint>

#include "payables/model/payables.h"

// The job-cost update: the payables invoice entries that carry a work order
// and a function are posted into the job-cost company's files (module KSJC,
// defs/dict/KSJC.dict). For each entry the work order's function is found, or
// created from the standard function with a copy of its function list, or the
// entry is refused; its amount is then posted as a cost of one cost type of
// the function, with one or two transactions, and added into the totals of
// the cost type, the code totals, the function, the standard function and the
// work order. A posted entry is marked in the journal (85 'Y').
//
// An entry is posted whole or not at all: everything that can refuse it is
// checked before its first write. While it is being written the job-cost
// control record notes it (which entry, where its new records go, what it
// posts, the step reached and a check of the record that step writes), so
// that an update stopped part way -- the process killed, the power gone --
// is recognised by the next one, which finishes the entry once.

// Files of the job cost that the update uses besides those of payables.h.
enum : int {
    JC_FILE_COST_TYPES = 10,      // cost types of a function
    JC_FILE_CODES = 11,           // code totals
    JC_FILE_CODES_BY_CODE = 12,   // index of 11
    JC_FILE_TRANSACTIONS = 13,    // transactions
    JC_FILE_TRANSACTIONS_BY_ORDER = 14,   // index of 13
    JC_FILE_LISTS = 15,           // function lists
    JC_FILE_LISTS_BY_OWNER = 17,  // index of 15
};

// Elements of the job-cost files (besides those of payables.h).
enum : int {
    // Control record (file 01, record 0).
    JE_COST_DECIMALS = 18,
    JE_RATE_DECIMALS = 19,
    JE_QUANTITY_DECIMALS = 20,
    JE_HOURS_SWITCH = 21,         // non-zero: hours are hours.minutes
    JE_POSTING_COMPANY = 401,     // 401 to 420: the entry being posted
    JE_POSTING_ENTRY = 402,
    JE_POSTING_STEP = 403,
    JE_POSTING_CHECK = 404,
    JE_POSTING_FUNCTION = 405,
    JE_POSTING_AFTER = 406,
    JE_POSTING_NEW = 407,
    JE_POSTING_LIST_FIRST = 408,
    JE_POSTING_LIST_COUNT = 409,
    JE_POSTING_COST_TYPE = 410,
    JE_POSTING_TYPE_AFTER = 411,
    JE_POSTING_TRANSACTION = 412,
    JE_POSTING_SECOND = 413,
    JE_POSTING_TYPE = 414,
    JE_POSTING_CATEGORY = 415,
    JE_POSTING_HOURS = 416,
    JE_POSTING_QUANTITY = 417,
    JE_POSTING_UNIT_COST = 418,
    JE_POSTING_RATE = 419,
    JE_POSTING_BILLING = 420,

    // Chain members: owner, next, previous, the owner's file.
    JE_OWNER = 5,
    JE_NEXT = 6,
    JE_PREVIOUS = 7,
    JE_OWNER_FILE = 8,

    // WorkOrderRecord (file 01).
    JE_FIRST_FUNCTION = 8,
    JE_LAST_FUNCTION = 9,
    JE_CUSTOMER = 35,
    JE_BILLING_GROUP = 55,        // not blank: new functions are not billable
    JE_KEEP_ORDER = 88,           // 'N': new functions are appended
    JE_PERCENT_BASIS = 90,        // 1 or 2; 0 none
    JE_SECOND_BASIS = 91,
    JE_BILLING_METHOD = 93,       // 2: cost with a percentage added
    JE_INVOICE_PRINTED = 232,     // 'Y' refuses postings
    JE_REINSTATED = 310,          // 'N' refuses postings
    JE_ORDER_FLAG = 371,
    JE_BILLING_PERCENT = 224,
    JE_ESTIMATE_COST = 60,
    JE_ESTIMATE_OTHER = 61,
    JE_BILLED_FIXED = 68,
    JE_BILLED = 69,
    JE_BUDGET_COST = 262,
    JE_ACTUAL_COST = 263,
    JE_PERCENT_COMPLETE = 89,     // also of a function
    JE_SECOND_PERCENT = 92,
    JE_FIRST_COST_DATE = 84,      // also of a function
    JE_ORDERED_COST = 375,        // also of a function
    JE_ORDERED_BILLING = 376,

    // WorkOrderFunction (file 06) and StandardFunction (file 08).
    JE_FIRST_LIST = 10,
    JE_LAST_LIST = 11,
    JE_FIRST_COST_TYPE = 12,      // of a standard function: non-zero refuses new functions
    JE_LAST_COST_TYPE = 13,
    JE_UNIT = 230,
    JE_NON_BILLABLE = 98,
    JE_SEQUENCE = 211,            // also of a function-list line
    JE_DEFAULT_RATE = 227,

    // CostTypeRecord (file 10).
    JE_TYPE = 189,
    JE_LABOUR_CODE = 190,         // code of type 1 (6); also of code totals and transactions
    JE_CODE = 191,                // code of types 2 and 4 (12); also of transactions
    JE_OTHER_CODE = 214,          // code of type 5 (compared over 12), text of type 4
    JE_STANDARD_UNIT_COST = 196,
    JE_STANDARD_RATE = 197,
    JE_HOURS = 198,
    JE_QUANTITY = 199,
    JE_UNIT_COST = 200,
    JE_RATE = 201,
    JE_OTHER_QUANTITY = 226,
    JE_ORDERED_QUANTITY = 377,

    // JobCostTransaction (file 13).
    JE_STATUS = 313,
    JE_DATE = 205,
    JE_SOURCE = 206,
    JE_COST_CODE = 212,
    JE_ADJUSTMENT = 215,
    JE_TRANSACTION_UNIT_COST = 207,
    JE_TRANSACTION_RATE = 208,
    JE_TRANSACTION_QUANTITY = 209,
    JE_TRANSACTION_HOURS = 210,
    JE_ENTRY_KIND = 351,
};

// The job-cost control record's decimals and hours switch.
struct JobCostControl {
    uint8_t cost_decimals, rate_decimals, quantity_decimals, hours_switch;
};
// Reads record 0 of the work-order file: 0 or the error.
int ap_jobcost_control_read(int orders_slot, JobCostControl* out);

// Hours kept as hours.minutes (the control's switch set): to decimal hours
// the fraction counts in 60ths, back it counts in minutes, rounded to 2.
double ap_hours_to_decimal(double hours);
double ap_hours_from_decimal(double decimal);
// a + b: plain numbers rounded to 4 places with the switch off; with it on
// both as decimal hours, added, rounded to 4 and turned back (7.30 + 1.45 =
// 9.15).
double ap_hours_add(double a, double b, int hours_switch);

// How ap_jobcost_add_field adds: hours, quantity (rounded to the quantity
// decimals), cost and billing (rounded to 2); any other mode stores the sum
// unchanged.
enum : int { JC_ADD_PLAIN = 0, JC_ADD_HOURS = 1, JC_ADD_QUANTITY = 2, JC_ADD_COST = 5, JC_ADD_BILLING = 6 };
// Adds value to element of the record in the slot's buffer: 0 or the error.
int ap_jobcost_add_field(int element, int slot, int mode, double value, const JobCostControl& ctl);

// Open-file slots of the update: the journal and the job-cost files.
struct JobCostFiles {
    int journal;
    int orders, by_order, functions, by_function, standard, by_standard;
    int cost_types, codes, by_code, transactions, by_transaction, lists, by_list;
};
// Opens the job-cost files of the company exclusively: 0, or the first error
// (shown by the data layer).
int ap_jobcost_open(const char* company, JobCostFiles* f);

// An invoice entry to post, as the journal holds it.
struct JobCostEntry {
    int32_t recno;
    char vendor[AW_VENDOR + 1];
    char invoice[AW_INVOICE + 1];
    char work_order[AW_WORK_ORDER + 1];
    char function[AW_FUNCTION + 1];
    char description[AW_DESCRIPTION + 1];
    int32_t date;
    double amount;
};
// "vendor V invoice I W.O. W function F" (at most 60 characters), the entry
// named in messages.
void ap_jobcost_entry_text(const JobCostEntry& e, char* out, int cap);

// What an entry posts.
struct JobCostPosting {
    uint8_t type;                 // cost type 1, 2, 4 or 5
    char category;                // 'D', 'N' or 'S'
    double hours, quantity, unit_cost, cost, rate, billing;
};

// Refusal reasons of an entry (shown with their texts).
enum : int {
    JC_REFUSED_WORK_ORDER = 1,    // not on file, or its status is not 3
    JC_REFUSED_FUNCTION = 2,      // neither the order's nor a standard function
    JC_REFUSED_STANDARD = 4,      // the standard function may not be copied
    JC_REFUSED_REINSTATE = 5,     // the order's 310 is 'N'
    JC_REFUSED_PRINTED = 6,       // the order's invoice is printed
};
// The 12-character text of a reason.
const char* ap_jobcost_reason_text(int reason);

// The refusal list shown while the update runs: a row per refused function,
// work order and vendor.
struct JobCostRefusalRow {
    int reason;
    char function[AW_FUNCTION + 1];
    char work_order[AW_WORK_ORDER + 1];
    char vendor[AW_VENDOR + 1];
};
constexpr int JC_REFUSAL_ROWS_MOST = 20;
struct JobCostRefusalList {
    int rows;                     // rows the screen shows (1 to JC_REFUSAL_ROWS_MOST)
    int count;                    // rows filled
    JobCostRefusalRow row[JC_REFUSAL_ROWS_MOST];
};
// ap_jobcost_list_refusal: 0 when the entry's function, work order and
// vendor are listed already; else the row (1 to rows) that the refusal now
// fills. *restart: the list was full and starts again at row 1 (the caller
// waits for Enter and blanks the rows first).
int ap_jobcost_list_refusal(JobCostRefusalList* list, int reason, const JobCostEntry& e, bool* restart);

// One run of the update over the journal entries dated from..to.
struct JobCostRun {
    JobCostFiles f;
    JobCostControl ctl;
    int32_t from, to;

    // The program's part: an entry refused (a row of the refusal list); the
    // entry being worked on (p null), then what it posts; the stopped entry
    // about to be finished. Any may be null.
    void* ctx;
    void (*refused)(void* ctx, int reason, const JobCostEntry& e);
    void (*posting)(void* ctx, const JobCostEntry& e, const JobCostPosting* p);
    void (*finishing)(void* ctx, const JobCostEntry& e);

    // Results: entries posted and refused; the message that ended the run
    // early (0: none) with its text (empty: the data layer has shown it) and
    // the entry it stopped at; the entry a stopped run had left and this one
    // finished (0: none).
    int posted, refused_count;
    int stop;
    char stop_text[96];
    int32_t stop_entry;
    int32_t finished;
};

// Messages of the update.
enum : int {
    M_JC_NOT_LINKED = 262,        // the payables company links no job cost
    M_JC_NO_ROOM = 491,           // a job-cost file without room for the entry shown: the file
    M_JC_FINISHED = 492,          // a stopped entry finished: the entry
    M_JC_OTHER_COMPANY = 493,     // a stopped entry of another payables company: the company
    M_JC_ENTRY_GONE = 494,        // a stopped entry no longer in the journal: its record
};

// Finishes an entry a stopped run left (run->finished names it), then posts
// every entry of the journal that is selected: 0 when the run reached the
// end, else the message in run->stop (an error of the data layer is shown
// by it and stops the run too).
int ap_jobcost_run(JobCostRun* run);

// Resolves and posts one entry: 0 posted (and marked), a reason when
// refused, -1 when the run stops (run->stop).
int ap_jobcost_post_entry(JobCostRun* run, const JobCostEntry& e);
