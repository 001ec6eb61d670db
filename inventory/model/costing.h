#pragma once
#include <cstdint>

#include "inventory/model/items.h"
#include "inventory/model/lists.h"

// Costs and prices of items changed in bulk: the rule that links an item's
// cost, percent and price, the change of the costs and prices of a range of
// items by percentages, and the roll-up of the components' costs into their
// parents along the explosion relations. The routines work on the record
// buffers of the caller's files and draw nothing; they show a message where
// the operator must learn why a run stopped (a short audit file).

// Largest magnitude the percent 13 holds (4 bytes, 4 decimals).
constexpr double INV_PERCENT_MAX = 214748.3647;

// Which of the three the rule computed.
enum ThreeWay : uint8_t { THREE_WAY_NONE, THREE_WAY_COST, THREE_WAY_PERCENT, THREE_WAY_PRICE };

// The rule, under price basis 0 (mark-up) or another (gross profit): the
// first of cost, percent and price that is 0 while the other two are not is
// computed from them and rounded (cost and price to their decimals, the
// percent to 4); with two zeros or none nothing is computed. 0, or 62 when
// the percent makes the formula divide by zero (a mark-up of -100 with the
// cost to compute, a gross profit of 100 with the price to compute) and 226
// when the computed percent does not fit its field; the values then stay.
int inv_three_way(const ItemControlRecord& c, double* cost, double* percent, double* price, ThreeWay* computed);

// ---- the change of a range of items by percentages

struct CostChangeFiles {
    int items, by_number, details, audit;
};

struct CostChangeOptions {
    char change_cost;         // 'N' leaves the last cost, anything else changes it
    double cost_percent;
    char change_price;        // 'Y' changes the price
    double price_percent;     // 0: the price from the cost and the item's percent
    char recompute_percent;   // 'Y' computes the item's percent again
    char update_discounts;    // 'Y' recomputes the discount lines' prices
};

struct CostChangeRun {
    CostChangeFiles f;
    ItemControlRecord ctl;
    CostChangeOptions o;
    ItemRange range;   // the item-number and group ranges; walked along index 03
    int32_t day;       // the audit records' date (0: the working date)
    int32_t read, changed, left;   // items of the ranges read, rewritten, left as they were
    // Called after every item of the ranges (the dialogue shows the counts).
    void (*progress)(const CostChangeRun* r);
};

// The change of the item in the buffer (record item, locked and read): its
// last cost, price and percent as the options say, the audit pair when its
// price changed, its discount lines. 0 when it is to be rewritten; 62 or 226
// (shown) when its percent gives no price, the item to be left as it was; 31
// (shown, "KSINcc12.DAT") when the audit file has 2 free records or fewer;
// another error of an audit or discount line write.
int inv_cost_change_item(CostChangeRun* r, int32_t item);

// Every item of the ranges in item-number order, each locked (waiting while
// another station holds it), read, changed and rewritten, then released. 0
// when the walk reached its end, else the error that stopped it (31, an
// error of a lock, read or write).
int inv_cost_change_run(CostChangeRun* r);

// ---- the roll-up of the explosion costs

struct RollupFiles {
    int items, details, relations, audit;
};

struct RollupRun {
    RollupFiles f;
    ItemControlRecord ctl;
    bool compute_prices;     // the parents' prices from their new costs and percents
    bool update_discounts;   // and their discount lines' prices (with compute_prices only)
    char basis;              // 'A': an Affect=N parent takes its children's average costs
    uint8_t* levels;         // 256 bytes: byte n is 1 while level-n parents remain
    int level;               // the level being rolled up, 1 to 255 (256: done)
    int32_t rec;             // the parent at hand
    int32_t highest;         // of the item file, read when the run begins
    int32_t day;             // the audit records' date (0: the working date)
    int32_t parents;         // parents rolled up
    // Called with each level the run scans (the dialogue shows it).
    void (*level_shown)(int level);
};

// Starts a run: the level table cleared with level 1 to do, the first level
// shown, the item file's highest record read. 0 or the error of that read.
int inv_rollup_begin(RollupRun* r);

// The next parent in order: every level-1 parent in record order (the first
// pass notes which other levels occur), then each further level that occurs,
// ascending, each in record order. 0 with the parent read at r->rec, -1 when
// every level is done, or the error of a read (shown).
int inv_rollup_next_parent(RollupRun* r);

// Rolls up the parent at r->rec (in the item buffer): the sum of its
// children's costs times their quantities per parent becomes its last cost
// (and its average cost unless it is Affect=N), the sum of their weights its
// weight; then its price and discount lines when asked; the audit pair when
// its average cost or price changed; the parent rewritten. A relation whose
// child is 0, beyond the item file or free is passed over. 0, 31 (shown) when
// the audit file has 2 free records or fewer (the parent stays as it was),
// or the error of a read or write (shown by the record layer).
int inv_rollup_parent(RollupRun* r);

// A whole run: begin, then every parent in order. 0, or the error that
// stopped it (the parents rolled up before stay).
int inv_rollup_run(RollupRun* r);
