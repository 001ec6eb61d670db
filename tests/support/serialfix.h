#pragma once
// Items with serials as the tests of the serial age analysis and the purge of
// sold serials start from: each serial with its dates, texts, cost, price,
// quantity and warehouse lines, made with the model's routines in the files
// of an inventory company (invstock.h opens them).
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/invstock.h"

struct SerialStart {
    std::string number, code, text;          // 38, 42, 40
    int32_t received = 0, due = 0, paid = 0, sold = 0;
    double cost = 0, price = 0, quantity = 0;
    std::vector<int16_t> warehouses = {};    // a line for each, holding the quantity on the first
};

// An item of group `group` with its serials (in serial-number order in its
// chain); its on hand is the sum of their quantities. Its record number.
int32_t serialfix_item(const InvFiles& f, const std::string& number, const std::string& group,
                       const std::vector<SerialStart>& serials);

// The aging limits in record 0 of the serial file.
void serialfix_limits(const InvFiles& f, int16_t l1, int16_t l2, int16_t l3, int16_t l4);
