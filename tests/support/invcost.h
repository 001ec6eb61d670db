#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/datafix.h"
#include "tests/support/invstock.h"

// Costs, prices, discount lines and the audit records of cost and price
// changes, as the tests of the cost programs set them up and read them back.
// Each call opens the company's files in this process and closes them again.

// A type-1 audit record: the item, its signed quantity, value and price.
struct PriceAudit {
    int32_t item;
    double quantity, value, price;
    bool operator==(const PriceAudit& o) const {
        return item == o.item && quantity == o.quantity && value == o.value && price == o.price;
    }
};
std::ostream& operator<<(std::ostream& os, const PriceAudit& a);
// Every audit record of type 1 in file order.
std::vector<PriceAudit> price_audit();

// A discount line: level, percent, price, break quantity.
struct DiscountFigure {
    int level;
    double percent, price, break_quantity;
    bool operator==(const DiscountFigure& o) const {
        return level == o.level && percent == o.percent && price == o.price && break_quantity == o.break_quantity;
    }
};
std::ostream& operator<<(std::ostream& os, const DiscountFigure& d);
// The item's discount lines in chain order.
std::vector<DiscountFigure> discount_lines(int32_t item);
// A discount line added under the item at its level: 0 or the error.
int add_discount(int32_t item, const DiscountFigure& d);

// The items made for a test, their records in order.
std::vector<int32_t> make_items(const InvOptions& o, const std::vector<ItemStart>& items);
// A relation of the parent to the child.
void add_relation(int32_t parent, int32_t child, double per);
// An item's amount (double field) and its record's state: whether it is in use.
double item_amount(int32_t item, int element);
// Frees the item's record as a delete does, without touching its chains.
void free_item(int32_t item);
// Every item with stock and no layers gets one layer of its on hand at its
// last cost, as a company turned to FIFO or LIFO would start.
void layer_the_stock();
// Adds records to the audit file until it has `left` free records.
void fill_audit(int32_t left);

// Whether another station could lock the record now (nothing left held).
bool lockable(int fileno, int32_t rec);

// Every item whole (invcheck.h), and files 01, 02 and 06 to 12 as the set-up
// utility checks them. The layers of item layers_apart need not hold its on
// hand (the layer editor may leave them so, with a warning).
void cost_expect_whole(const DataFix& fix, int32_t layers_apart = 0);
