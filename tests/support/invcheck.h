#pragma once
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "tests/support/datafix.h"

// What must hold of an inventory company's files after every program and
// posting: each item's chains walk both ways and name their owner; the on hand
// is the sum of its warehouse lines, or of its serials' quantities when it has
// none (a serial's lines sum to its quantity); under FIFO and LIFO the layers
// hold the on hand above zero; the allocation lines sum to the allocated
// quantity; and the set-up utility's check finds the files whole. The checks
// report through gtest expectations.

// Open slots of the files the checks read.
struct InvCheckSlots {
    int items, details, serials, allocations, relations;
};

struct InvLayer {
    double quantity, cost;
    bool operator==(const InvLayer& o) const { return quantity == o.quantity && cost == o.cost; }
};
std::ostream& operator<<(std::ostream& os, const InvLayer& l);

// The item's layers from the head.
std::vector<InvLayer> inv_layers_of(const InvCheckSlots& s, int32_t item);

// The members of a chain from its first, checked both ways and against their
// owner.
void inv_expect_chain(int members, int32_t first, int32_t last, int32_t owner, std::vector<int32_t>* out);

// One item (its record read into the item buffer on the way).
void inv_expect_item_whole(const InvCheckSlots& s, int32_t item, int cost_method, bool layers_hold = true);

// The data files of a DataFix's company, as the set-up utility checks them.
void inv_expect_files_whole(const DataFix& fix, std::initializer_list<int> files = {1, 6, 8, 9, 10, 12});

// The company's files as the programs left them: every item in use and the
// files, opened here and closed again (the cost method read from the control
// record).
void inv_expect_company_whole(const DataFix& fix);
