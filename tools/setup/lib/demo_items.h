#pragma once
#include <string>

// Loading the demonstration items into an inventory company whose files
// exist: the module's options are set up as the item master's first run sets
// them up, then each item of the list is added with its indexes and, with the
// history switch on, its cleared history record. Items whose number is in the
// file already are passed over.
//
// The list has one item a line, the columns separated by '|': item number,
// group, description, last cost, selling price, minimum, reorder quantity,
// the quantities sold in the period and in the year (the sales and
// cost-of-sales totals follow from them at the price and cost).
// '#' begins a comment line; blank lines are passed over.

// The list that comes with the system (tools/setup/demo/ksin_items.txt).
std::string setup_demo_items_list();

struct DemoItemsResult {
    int added = 0;     // items added
    int present = 0;   // items passed over because their number exists
};

// dir is the installation's KUSER directory; KUSER is set to it for the
// run-time library, whose slots must have been reset (db_reset_slots) once.
// 0, or a library error number with *error (a line that cannot be read names
// its line number).
int setup_load_demo_items(const std::string& dir, const std::string& company, const std::string& list,
                          DemoItemsResult* result, std::string* error);
