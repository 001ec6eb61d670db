#pragma once
#include <cstdint>

// Quantity-discount lines (file 06 kind 1) of an item, chained under it in
// 24/25 in ascending discount level (96, 1 to 255, unique within the item);
// along the chain the break quantities (94) never fall, a break of 0 standing
// for none. A line's price (93) is entered, or taken from the item's price
// (120) less the line's percent (98).
//
// The routines work on the buffers of the item file (the item) and of file 06
// (a line); chains are walked with inv_chain_read, so a walk ends at a link
// of 0, beyond the file's capacity, to a free record or to a line of another
// item.

struct DiscountLine {
    uint8_t level;          // 96
    double percent;         // 98
    double price;           // 93
    double break_quantity;  // 94
};

// The fields of the line in file 06's buffer.
DiscountLine inv_discount_get(int details);
// Puts the line's fields (kind 1, 96, 98, 93, 94) into file 06's buffer.
int inv_discount_put(int details, const DiscountLine& l);

// The price of a line of percent on an item price: price - price x percent /
// 100, rounded to the price decimals.
double inv_discount_price(double item_price, double percent, int price_decimals);

// Where a level lies in the item's chain, found from the last line backwards.
struct DiscountPlace {
    int32_t same;    // the line of that level, 0 none
    int32_t before;  // the line a new line of the level goes after (0: in front)
    int32_t after;   // the line that then follows it (0: none)
};
// Finds level in the chain of item (first and last its 24/25). 0, or the
// error of a read.
int inv_discount_place(int details, int32_t item, int32_t first, int32_t last, uint8_t level, DiscountPlace* out);

// Whether a break quantity fits between line before and line after (0 for
// none): a break of 0 always fits, otherwise neither neighbour's non-zero
// break may be above it before or below it after.
bool inv_discount_break_fits(int details, int32_t item, int32_t before, int32_t after, double break_quantity);

// Whether a new line of the level and break fits the item's chain (not when
// the level is there already): before and after of the place found.
bool inv_discount_new_fits(const DiscountPlace& p, int details, int32_t item, double break_quantity);

// Links a new line in at its level under the item in the item buffer, which
// the caller holds locked: the item's 24/25 follow and the item is rewritten.
// 0 (*rec the new line, when asked); 2 when the item has that level already;
// -1 when the line could not be added (the record layer has shown why);
// another error of a read or write.
int inv_discount_link(int items, int details, int32_t item, const DiscountLine& l, int32_t* rec = nullptr);

// Recomputes the price of every line of the item in the item buffer (record
// item) whose percent is not 0 from the item's price, rounded to the price
// decimals, and rewrites it. With lock_lines each line is locked (waiting
// while another station holds it) before it is read, and released after;
// without, the caller holds the files alone. 0, or the error of a lock, read
// or rewrite (shown by the record layer).
int inv_update_discount_prices(int items, int details, int32_t item, int price_decimals, bool lock_lines);

// A discount line added at its level under an item, the item locked (waiting)
// and rewritten: for the set-up utility's demonstration records and the
// tests. 0, 2 when the item has that level already, or the error.
int inv_add_discount_line(int items, int details, int32_t item, uint8_t level, double break_quantity,
                          double price, double percent = 0);
