#pragma once
#include <cstdint>

// The audit trail (file 12): every writer appends AuditRecords with 'A' while
// the audit switch (control element 234) is on. Each record carries its type
// (67), the working date (68), the item number (5) and record number (34),
// the signed quantity (149), a value (100) and a price (120); the writers of
// other kinds add the serial (38), the source letter (69) and the warehouse
// (70).

// What the writer of cost and price changes needs to know of the running
// program: its open audit and item files, the current item (whose number is
// taken from the item file's record buffer) and the decimals of costs and
// prices.
struct AuditContext {
    int audit_slot;
    int item_slot;
    int32_t item_recno;
    uint8_t cost_decimals;   // control element 74
    uint8_t price_decimals;  // control element 75
    int32_t day;             // date of the records (day number); 0 takes the working date
};

// Every field of one AuditRecord, as its writer fills it.
struct AuditFields {
    uint8_t type;             // 67: INV_AUDIT_*
    int32_t day;              // 68: day number; 0 takes the working date
    const char* item_number;  // 5
    int32_t item_recno;       // 34
    const char* serial;       // 38; null or empty for none
    uint8_t source;           // 69: 'P' posted, 'C' consumed or changed; 0 none
    int16_t warehouse;        // 70
    double quantity;          // 149, signed
    double value;             // 100, as the writer computed it
    double price;             // 120
};

// Appends one AuditRecord with every field given ('A'). The status of the add.
int inv_audit_write(int audit_slot, const AuditFields& f);

// Appends one record of type 1 ("Changed") for the current item: quantity,
// value = quantity x unit cost rounded to the cost decimals, price rounded to
// the price decimals, dated the working date. The status of the add.
int inv_audit_change(const AuditContext& a, double quantity, double unit_cost, double price);

// The pair of a change of the average cost or the price of an item with
// on_hand on hand: first (-on_hand, old cost, old price), then (on_hand, new
// cost, new price). A failing first record stops the second. 0 or the status
// of the add that failed.
int inv_audit_pair(const AuditContext& a, double on_hand, double old_cost, double old_price, double new_cost,
                   double new_price);

// Free records of the audit file (capacity minus records in use): 0 or the
// header read's error.
int inv_audit_room(int audit_slot, int32_t* free_records);

// Whether a pair can be written: 0 when the audit file has more than 2 free
// records; else 31 after its message naming the file (call site where), or
// the header read's error.
int inv_audit_pair_room(int audit_slot, int where);
