#pragma once
#include <string>
#include <utility>
#include <vector>

// The receivable module's file 12 as far as the inventory needs it: the
// product categories link to its records while the inventory's control record
// names a receivable company (element 238). Until the receivable module is
// installed, its dictionary (KSAR00FR.DAT) holds that one file, set up with
// "ks-setup files <dir> KSAR <company> KSAR00FR.DAT".

// The demonstration records that come with the system
// (tools/setup/demo/ksar_categories.txt): one a line, code and name separated
// by '|'; '#' begins a comment line.
std::string setup_demo_receivable_list();

// Adds the records of the list to file 12 of the receivable company, whose
// files must exist; records whose code is in the file already are passed
// over. dir is the installation's KUSER directory (the run-time library's
// slots must have been reset once). 0, or a library error with *error.
int setup_load_demo_receivable(const std::string& dir, const std::string& company, const std::string& list,
                               int* added, std::string* error);

// Links the inventory company to a receivable company ("00" unlinks it):
// writes element 238 of the item file's control record. A company other than
// "00" must have its file 12 set up. 0, or a library error with *error.
int setup_receivable_link(const std::string& dir, const std::string& inventory_company,
                          const std::string& receivable_company, std::string* error);

// Puts text fields (element, text) into the control record of the company's
// item file (record 0, held while it is rewritten). 0, or a library error with
// *error.
int setup_put_control_texts(const std::string& dir, const std::string& company,
                            const std::vector<std::pair<int, std::string>>& fields, std::string* error);
