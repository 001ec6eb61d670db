#pragma once
#include <cstdint>

// The payables module's data model: file numbers, element numbers and widths
// of its twelve files (defs/dict/KSAP.dict), the control record kept as the
// journal's record 0, the rounding rule of every payables amount and the test
// that links the ledger and job cost.
//
// Element numbers are module-wide: one number names one field in every file
// that holds it.

// File numbers of a company's payables files ("%s%4s%2s%02d.DAT").
enum : int {
    AP_FILE_VENDORS = 1,          // VendorRecord
    AP_FILE_BY_NUMBER = 2,        // index of 01: vendor number
    AP_FILE_INVOICES = 3,         // InvoiceRecord; record 0 the InvoiceFileHeader
    AP_FILE_CHECKS = 4,           // CheckRecord
    AP_FILE_CHECK_LINES = 5,      // CheckLineRecord
    AP_FILE_JOURNAL = 6,          // JournalEntry; record 0 the ApControlRecord
    AP_FILE_BUDGETS = 7,          // BudgetInvoiceRecord
    AP_FILE_HISTORY = 8,          // VendorHistoryRecord
    AP_FILE_HISTORY_BY_DATE = 9,  // index of 08: vendor number and date
    AP_FILE_BY_NAME = 10,         // index of 01: vendor name
    AP_FILE_INVOICE_KEYS = 11,    // index of 03: vendor and invoice number
    AP_FILE_CHECKS_BY_VENDOR = 12,// index of 04: vendor number
};

// Files of the ledger (module KSGL) and job cost (KSJC) that payables uses.
enum : int {
    GL_FILE_ACCOUNTS = 1,         // accounts
    GL_FILE_BY_ACCOUNT = 3,       // index of 01: account number
    GL_FILE_TRANSACTIONS = 5,     // transactions; record 0 the posted totals
    JC_FILE_WORK_ORDERS = 1,      // work orders; record 0 the job-cost control record
    JC_FILE_BY_WORK_ORDER = 2,    // index of 01
    JC_FILE_FUNCTIONS = 6,        // work-order functions
    JC_FILE_BY_FUNCTION = 7,      // index of 06: function and work order
    JC_FILE_STANDARD = 8,         // standard functions
    JC_FILE_STANDARD_BY_CODE = 9, // index of 08: function
};

// Record types: every file's header record (record 0) and its data records.
enum : int { AP_HEADER = 1, AP_DATA = 2 };

// Element numbers.
enum : int {
    // Header record of every file (DataFileHeader).
    AE_LOWEST_FREE = 1,
    AE_IN_USE = 2,
    AE_CAPACITY = 3,
    AE_HIGHEST = 4,
    // Vendor file header (file 01, record 0): where a stopped Year Clear goes on.
    AE_CLEAR_REACHED = 91,        // the vendor record, 0 none
    AE_CLEAR_MOVED = 92,          // its year purchases when its clear began
    AE_CLEAR_BEGUN = 93,          // 'Y' its clear may have been written

    // VendorRecord (file 01); 5 also in invoices, checks, journal, budgets, history.
    AE_VENDOR = 5,
    AE_NAME = 6,                  // copied into a check as payee name 75
    AE_ADDRESS_1 = 7,             // 7 to 10, copied into a check as 76 to 79
    AE_ADDRESS_4 = 10,
    AE_LAST_INVOICE_DATE = 15,
    AE_PURCHASES_LAST_YEAR = 16,
    AE_PURCHASES_YEAR = 17,
    AE_PURCHASES_MONTH = 18,
    AE_DISCOUNT_TERMS = 19,       // 16-bit count
    AE_DISCOUNT_KIND = 20,        // 'Y' day of the following month, else days
    AE_PERCENT = 21,              // discount percent; also invoices and journal
    AE_DUE_TERMS = 22,
    AE_DUE_KIND = 23,
    AE_VENDOR_CODE = 27,
    AE_FIRST_CHECK = 28,
    AE_LAST_CHECK = 29,
    AE_FIRST_INVOICE = 30,
    AE_LAST_INVOICE = 31,
    AE_LAST_CHECK_NUMBER = 32,
    AE_LAST_CHECK_AMOUNT = 33,
    AE_LAST_CHECK_DATE = 34,
    AE_BALANCE = 35,
    AE_FIRST_BUDGET = 36,
    AE_LAST_BUDGET = 37,
    AE_EXPENSE_ACCOUNT = 90,

    // InvoiceFileHeader (file 03, record 0).
    AE_AGING_LIMIT_1 = 38,        // 38 to 41, 16-bit day counts, ascending
    AE_AGING_LIMIT_4 = 41,
    AE_OPEN_TOTAL = 74,

    // InvoiceRecord (file 03); several also in check lines, journal, history.
    AE_DISCOUNT_DATE = 24,
    AE_INVOICE = 43,
    AE_INVOICE_DATE = 44,         // also the journal's and history's date
    AE_DUE_DATE = 45,
    AE_INVOICE_TEXT = 46,
    AE_DESCRIPTION = 47,
    AE_DEBIT_ACCOUNT = 48,
    AE_CREDIT_ACCOUNT = 49,
    AE_AMOUNT = 50,
    AE_SETTLED = 51,              // payments and discounts taken together
    AE_SELECTED = 52,             // 'Y' selected for automatic payment
    AE_ON_HOLD = 53,
    AE_NEXT_INVOICE = 54,

    // CheckRecord (file 04).
    AE_CHECK_NUMBER = 55,
    AE_CHECK_DATE = 56,
    AE_CHECK_TOTAL = 57,
    AE_FIRST_LINE = 58,
    AE_LAST_LINE = 59,
    AE_PRINTED = 60,
    AE_PAYEE_TYPED = 61,
    AE_PAYEE_NAME = 75,
    AE_PAYEE_ADDRESS_1 = 76,      // 76 to 79
    AE_PAYEE_ADDRESS_4 = 79,
    AE_NEXT_CHECK = 87,

    // CheckLineRecord (file 05); also 43, 44, 46 to 50, 81.
    AE_LINE_CHECK = 62,
    AE_LINE_DISCOUNT = 63,
    AE_NEXT_LINE = 64,

    // ApControlRecord (file 06, record 0).
    AE_LEDGER_COMPANY = 66,
    AE_DISCOUNT_ACCOUNT = 81,     // also in check lines
    AE_PAYABLES_ACCOUNT = 82,
    AE_CASH_ACCOUNT = 83,
    AE_JOB_COST_COMPANY = 86,
    // The ledger update in flight (101 to 106) and the history update's (107 to 110).
    AE_GL_RUNNING = 101,          // 'Y' from the first write of a posting run to its end
    AE_GL_STATION = 102,          // the station whose work file the run posts
    AE_GL_ACCOUNT = 103,          // the account in flight, blank between accounts
    AE_GL_NET = 104,              // its net
    AE_GL_RECORD = 105,           // the ledger transaction record it adds (0: none)
    AE_GL_TOTAL_BEFORE = 106,     // the ledger's posted total 67 before it moved
    AE_HISTORY_ENTRY = 107,       // the journal entry being copied (0: none)
    AE_HISTORY_ACTION = 108,      // 'A' a history record added, 'M' merged into one
    AE_HISTORY_RECORD = 109,      // that history record
    AE_HISTORY_AMOUNT = 110,      // a merged record's amount before

    // JournalEntry (file 06); also 5, 21, 24, 43 to 50.
    AE_KIND = 65,                 // "P" purchase, "D" disbursement; also in history
    AE_WORK_ORDER = 80,           // also in history
    AE_FUNCTION = 84,             // also in history
    AE_LEDGER_STATE = 25,         // blank/"N" none, "D", "C", "Y" both sides
    AE_IN_HISTORY = 26,
    AE_IN_JOB_COST = 85,

    // BudgetInvoiceRecord (file 07); also 5, 43, 46 to 50.
    AE_REMAINING_AMOUNT = 67,
    AE_REMAINING_COUNT = 68,
    AE_LIMITED = 69,
    AE_LAST_GENERATED = 70,
    AE_BUDGET_CODE = 71,
    AE_DUE_DAY = 72,              // byte: 0 vendor terms, else the day of the next month
    AE_NEXT_BUDGET = 73,

    // Header of file 07: the note of a running Auto Budget Invoicing, kept
    // from before its first write for one budget invoice until its last.
    AE_RUN_BUDGET = 140,          // the budget invoice in flight, 0 none
    AE_RUN_VENDOR = 141,          // its vendor's record
    AE_RUN_PART = 142,            // the record the new invoice part takes
    AE_RUN_ENTRY = 143,           // the record its "P" entry takes
    AE_RUN_MERGE = 144,           // the part it merges into, 0: appended
    AE_RUN_LAST = 145,            // the vendor's last invoice before (appended behind it)
    AE_RUN_AMOUNT = 146,          // the amount invoiced
    AE_RUN_DATE = 147,            // the invoice date
    AE_RUN_MERGE_AMOUNT = 148,    // the merged part's amount before
    AE_RUN_OPEN_TOTAL = 149,      // the open payables total before
    AE_RUN_BALANCE = 150,         // the vendor's balance before
    AE_RUN_COUNT = 151,           // the budget invoice's remaining count before

    // Header of file 03: the note of the invoice line being posted, kept from
    // before its first write until the write that adds it to the open total.
    AE_POST_VENDOR = 152,         // the vendor's record, 0 none
    AE_POST_PART = 153,           // the record its new part takes, or minus the part it merges into
    AE_POST_ENTRY = 154,          // the record its "P" entry takes
    AE_PAY_STAMP = 155,           // the payment whose change of 74 the total holds last
    AE_POST_MERGED = 156,         // that part's amount after the merge
    AE_POST_AMOUNT = 157,         // the line's amount
    AE_POST_PURCHASES = 158,      // the vendor's year purchases before
    AE_POST_WORK_ORDER = 159,     // the entry's work order and function
    AE_POST_FUNCTION = 160,

    // Header of file 04: the note of the payment being written, kept from
    // before its first write until its last.
    AE_PAY_VENDOR = 161,          // the vendor's record, 0 none
    AE_PAY_SERIAL = 162,          // the payment's serial (kept when cleared)
    AE_PAY_CHECK = 163,           // the check it goes on
    AE_PAY_NEW_CHECK = 164,       // 'Y' the payment makes that check
    AE_PAY_LINE = 165,            // the check line it goes on
    AE_PAY_NEW_LINE = 166,        // 'Y' the payment adds that line
    AE_PAY_LINE_AMOUNT = 167,     // the line's amount and discount after
    AE_PAY_LINE_DISCOUNT = 168,
    AE_PAY_DISCOUNT_ENTRY = 169,  // the records of its "D" entries
    AE_PAY_CASH_ENTRY = 170,
    AE_PAY_PAYMENT = 171,
    AE_PAY_DISCOUNT = 172,
    AE_PAY_CHECK_TOTAL = 173,     // the check's total after
    AE_PAY_PART = 174,            // the part being settled
    AE_PAY_SETTLED = 175,         // its settled amount after
    AE_PAY_REST = 176,            // what the parts after it take
    AE_PAY_VENDOR_LESS = 177,     // the vendor's balance less its year purchases before
    AE_PAY_FIRST = 178,           // the first part (texts of the entries and the line)
    AE_PAY_CASH_ACCOUNT = 179,
    AE_PAY_DISCOUNT_ACCOUNT = 180,
    AE_PAY_CHECK_NUMBER = 181,
    AE_PAY_RUN_DATE = 182,

    // Also in file 04's header: the note of the check line being taken back
    // (its serial is 162), kept from before its first write until its last.
    AE_GIVE_VENDOR = 183,         // the vendor's record, 0 none
    AE_GIVE_CHECK = 184,
    AE_GIVE_LINE = 185,
    AE_GIVE_DISCOUNT_ENTRY = 186, // the records of its "D" entries
    AE_GIVE_CASH_ENTRY = 187,
    AE_GIVE_PART = 188,           // the part being given back to
    AE_GIVE_SETTLED = 189,        // its settled amount after
    AE_GIVE_REST = 190,           // what is still to give after it
    AE_GIVE_VENDOR_LESS = 191,    // the vendor's balance less its year purchases before
};

// Elements of the ledger and job-cost files that payables names.
enum : int {
    GE_ACCOUNT = 62,              // account number, key of index 03; also in transactions
    GE_ACCOUNT_DESCRIPTION = 9,
    GE_ACCOUNT_TYPE = 8,          // 1 to 3 balance sheet, above 3 income and expense
    GE_INCOME_TOTAL = 66,         // transactions header: posted to accounts of type above 3
    GE_POSTED_TOTAL = 67,         // transactions header: everything posted
    GE_SOURCE = 51,               // transactions: "J" from the payables update
    GE_SECOND_REFERENCE = 52,
    GE_DESCRIPTION = 54,
    GE_AMOUNT = 58,
    GE_REFERENCE = 60,
    GE_POSTING_DATE = 61,
    GE_CLOSED = 63,
    GE_RECONCILED = 64,
    JE_WORK_ORDER = 34,           // work order, key of index 02
    JE_WORK_ORDER_DESCRIPTION = 36,
    JE_WORK_ORDER_STATUS = 94,    // 3 accepts postings
    JE_FUNCTION = 95,             // function, key of index 09
    JE_FUNCTION_DESCRIPTION = 96,
    JE_CATEGORY = 213,            // 'D', 'N' or 'S'
};

// Stored widths of the text fields (a text is read into width + 1 bytes).
enum : int {
    AW_VENDOR = 6,                // 5
    AW_NAME = 30,                 // 6 and the payee name 75
    AW_ADDRESS = 30,              // 7 to 10 and the payee address 76 to 79
    AW_VENDOR_CODE = 6,           // 27
    AW_FLAG = 1,                  // 20, 23, 25, 26, 52, 53, 60, 61, 65, 69, 85
    AW_CHECK_NUMBER = 8,          // 32 and 55
    AW_INVOICE = 8,               // 43
    AW_INVOICE_TEXT = 8,          // 46
    AW_DESCRIPTION = 12,          // 47
    AW_ACCOUNT = 7,               // 48, 49, 81, 82, 83, 90; the ledger's 62
    AW_COMPANY = 2,               // 66 and 86
    AW_BUDGET_CODE = 8,           // 71
    AW_WORK_ORDER = 8,            // 80; the job cost's 34
    AW_FUNCTION = 6,              // 84; the job cost's 95
};

// Key lengths of the indexes (key fields and the 4-byte record number).
enum : int {
    AP_KEY_BY_NUMBER = 10,        // index 02 and 12
    AP_KEY_BY_NAME = 34,          // index 10
    AP_KEY_HISTORY = 14,          // index 09: vendor, date (big-endian), record
};

// The control record (file 06, record 0).
struct ApControlRecord {
    char ledger_company[AW_COMPANY + 1];      // 66, "00" no ledger
    char discount_account[AW_ACCOUNT + 1];    // 81
    char payables_account[AW_ACCOUNT + 1];    // 82, the credit account of new invoices
    char cash_account[AW_ACCOUNT + 1];        // 83
    char job_cost_company[AW_COMPANY + 1];    // 86, "00" no job cost
};

// Takes the control record from the journal's record buffer (record 0 as
// last read): 0, or the error of a field.
int ap_control_get(int journal_slot, ApControlRecord* out);
// Reads record 0 of the journal ('G') and takes the control record: 0 or the
// error. A record never set (zero bytes) reads as linked to nothing.
int ap_control_read(int journal_slot, ApControlRecord* out);

// An amount rounded to 2 decimals (num_round mode 'N'), as every payables
// amount is before it is stored or compared.
double ap_round(double value);

// True when a company code links the ledger or job cost: exactly two
// characters, both letters or digits, and not "00".
bool ap_company_linked(const char* company);

// Vendor terms as a date (day numbers): kind 'Y' gives day n of the month
// after the date's month (after December, January of the next year), counted
// as the first of that month advanced by n - 1 days, so that a day beyond the
// month's end runs into the month after; any other kind gives the date + n
// days. Dates and results stay within 1 to 73049 (12/31/2099).
int32_t ap_terms_due_date(int32_t date, int16_t n, char kind);

// An invoice's terms from its vendor (the vendor record in its buffer): the
// discount percent and the discount and due dates of an invoice of that date.
struct ApTerms {
    double percent;
    int32_t discount_date, due;
};
ApTerms ap_vendor_terms(int vendors_slot, int32_t date);

// A record number (L) or an amount (D, F) of the data record in the slot's
// buffer: 0 when the field cannot be read.
int32_t ap_get_link(int slot, int element);
double ap_get_amount(int slot, int element);

// The text "KSAP%s%02d.DAT" with the company and file number, that messages
// name a payables file by (capacity at least 16).
void ap_file_text(char* out, int cap, int fileno);

// Whether the text field of the record in the slot's buffer holds text.
bool ap_text_is(int slot, int element, const char* text);

// Removes the trailing blanks of a text.
void ap_trim(char* text);

// The record the next add to the slot's file takes, locked so that no other
// station's add takes it before this station's (the caller holds record 0):
// the record, or minus the error (a full file shown).
int32_t ap_reserve_record(int slot);

// Holds record rec of the slot, waiting while another station holds it: 0, or
// the error (shown). *taken tells whether this call took the lock (false when
// this station held it already), so that only a lock taken here is released.
int ap_lock_wait(int slot, int32_t rec, bool* taken);
