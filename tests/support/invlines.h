#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/datafix.h"
#include "tests/support/invstock.h"

// Items' warehouse lines, serials, layers and allocations as the tests of
// the warehouse programs set them up and read them back by item number. Each
// call opens the company's files in this process and closes them again, so
// that the programs running as stations see what was written and can take
// the files for themselves.

struct StockLine {
    int16_t warehouse;
    double quantity, minimum;
    bool operator==(const StockLine& o) const {
        return warehouse == o.warehouse && quantity == o.quantity && minimum == o.minimum;
    }
};
std::ostream& operator<<(std::ostream& os, const StockLine& l);

struct ItemStock {
    int32_t recno = 0;
    double on_hand = 0;
    int32_t first_line = 0;
    std::vector<StockLine> lines;   // the item's own warehouse lines, in chain order
    std::vector<LayerFigure> layers;
};
// The item of that number (recno 0 when there is none).
ItemStock stock_of(const std::string& number);

// A serial's quantity and warehouse lines, by its number under the item.
struct SerialStock {
    int32_t recno = 0;
    double quantity = 0;
    std::vector<StockLine> lines;
};
SerialStock serial_stock_of(const std::string& item, const std::string& serial);

// Every audit record in file order.
std::vector<AuditFigure> stock_audit();

// Loads items through the set-up utility's item list ("number | group |
// description | last cost | price | minimum | reorder | sold in the period |
// sold in the year" lines), which also sets the module's options up: 0 or the
// utility's status.
int stock_load_items(const DataFix& fix, const std::string& lines);

// Changes of an item, each written at once: its on hand, a layer, a warehouse
// line (the on hand grows by its quantity), a serial of quantity (the on hand
// grows too) with a serial warehouse line per entry of `lines`, an allocation
// line.
void stock_put_on_hand(const std::string& number, double on_hand);
void stock_add_layer(const std::string& number, double quantity, double cost);
void stock_add_line(const std::string& number, int16_t warehouse, double quantity);
void stock_add_serial(const std::string& number, const std::string& serial, double quantity,
                      const std::vector<StockLine>& lines = {});
void stock_add_allocation(const std::string& number, int16_t warehouse, double quantity);
// The warehouses named by the item's allocation lines.
std::vector<int16_t> stock_allocation_warehouses(const std::string& number);

// Every item of the company whole (invcheck.h) and its files as the set-up
// utility checks them.
void stock_expect_whole(const DataFix& fix);
