#pragma once
#include <cstdint>
#include <initializer_list>

#include "tests/support/datafix.h"

// What must hold of an inventory company's files after every program, checked
// with gtest expectations that name the item: each chain of an item walks
// both ways and every member names its owner; the on hand is the sum of the
// item's warehouse lines, of its serials' lines (serials with warehouses in
// use) or of its serials' quantities; under FIFO and LIFO the layers hold the
// on hand while it is above zero; the allocation lines hold the quantity
// allocated; discount levels ascend and their breaks never fall.

// The open slots of the files the checks read.
struct InvCheckFiles {
    int items, details, serials, relations, allocations;
};

// Checks item rec. layers_hold false leaves the layers out (a parent posted
// through its components); outside is on hand the item keeps beside its
// lines or serials (stock it had before its first serial).
void inv_check_item(const InvCheckFiles& f, int32_t rec, bool layers_hold = true, double outside = 0);

// Checks every item in use.
void inv_check_items(const InvCheckFiles& f);

// The inventory files numbered are whole, as the set-up utility checks them.
void inv_check_files_whole(const DataFix& fix, std::initializer_list<int> files);
