#pragma once
#include <cstdint>

#include "inventory/model/items.h"

// What the sorted inventory reports share, and the rules of three of them.
//
// A report that sorts writes this station's work file (a header in record 0,
// then records 1 to count of one length), hands it to the sort with itself as
// next program and, started again, prints from it. Every report of the
// station uses the same file name, so a program takes the file only when it
// is its own and whole; any other is deleted unread.

// Where a report keeps what the check needs in its work file's header.
struct WorkShape {
    int header_size;     // bytes of the header in record 0
    int program_at;      // offset of the program number (one byte)
    int count_at;        // offset of the record count (4 bytes, processor order)
    int record_length;   // of records 1 to count
};

// Opens this station's work file (mode 0 shared, 1 exclusive) and takes it
// when it is the running program's: the header reads in full and names
// prog_ctx.program, the count is not negative, and the file holds records 1
// to count in full and nothing beyond. 1 with the file open in *slot and the
// header (header_size bytes) and count read. 0 when there is no such file:
// one that is not the program's own is deleted without a message (a read that
// fails otherwise than short is shown with the work file's name).
int inv_work_take(const WorkShape& shape, void* header, int32_t* count, int* slot, int mode = 0);

// Closes the work file (when *slot is open; it becomes -1) and deletes it.
void inv_work_drop(int* slot);

// Whether the open work file holds records 1 to count of length bytes in
// full and nothing beyond them.
bool inv_work_holds(int slot, int32_t count, int length);

// Hands records 1 to count of the closed work file, record_length bytes each
// compared whole, to the sort with the running program as next program.
// Returns only when the sort job could not be stored: its error (shown); the
// work file stays.
int inv_work_submit(int32_t count, int record_length);

// inv_work_submit, the work file deleted when it returns.
void inv_work_sort(int32_t count, int record_length);

// ---- below minimum

// The order suggested for a shortage: the whole lots of reorder that cover
// it (the smallest n whose n x reorder, rounded to the quantity decimals, is
// not below the shortage), times the lot; 0 when the lot or the shortage is
// not above 0.
double inv_suggested_order(const ItemControlRecord& c, double shortage, double reorder);

// ---- sales analysis

// Sales figures of a period or a year: quantity sold (146/147), cost of sales
// (101/102), sales (121/122) and the fourth total (232/233).
struct SalesFigures {
    double quantity, cost, sales, fourth;
};

// Measure 1 to 10 of the figures: 1 to 4 the figures themselves, 5 gross
// profit, 6 gross profit less the fourth total, 7 margin percent (0 without
// sales), 8 margin after the fourth total (0 when sales equal the fourth
// total), 9 and 10 mark-up percent (0 without cost). Percents are rounded to
// 4 places, amounts to 4 places.
double inv_sales_measure(const SalesFigures& f, int measure);

// The bounds a ranked measure is held to, so that its text keeps 15
// characters ("%15.4lf").
constexpr double INV_RANK_HIGHEST = 9999999999.9999;
constexpr double INV_RANK_LOWEST = -999999999.9999;
constexpr int INV_RANK_KEY = 16;

// The first 16 bytes of a ranking work record: 1 for a measure of 0 or more,
// 0 for a negative one, then "%15.4lf" of the measure rounded to 4 places,
// or of 999999999.9999 less its size for a negative one; so that the bytes
// run in ascending measure. The measure is first held to the bounds above.
void inv_rank_key(double measure, uint8_t* out);

// ---- physical inventory

// The quantity totals of an item the variance compares: on hand (140) and
// the sums over its warehouse lines (W), cost layers (L), serials (S) and
// serials' warehouse lines (SW).
struct VarianceTotals {
    double on_hand, warehouses, layers, serials, serial_warehouses;
};
struct VarianceSwitches {
    bool serials, warehouses;   // 80 and 85
    int cost_method;            // 90
    int decimals;               // 76: the totals and their sums are compared rounded to them
};

// Whether the item is listed: its totals disagree with each other or with
// the switches.
bool inv_variance_listed(const VarianceTotals& t, const VarianceSwitches& s);

constexpr int INV_VARIANCE_RULES = 11;
// The rule texts whose condition holds, in their order: how many, their
// texts in out.
int inv_variance_rules(const VarianceTotals& t, const VarianceSwitches& s, const char* out[INV_VARIANCE_RULES]);
