#pragma once
#include <string>

// The demonstration of Import Data: a template directory and a data directory
// under import_dir (templates/ and data/), named in the item file's control
// record (elements 235 and 236), with a fixed-column counts template COUNTS
// and its data file COUNTS.TXT, and a delimited receipts template RECEIPTS
// and its data file RECEIPTS.TXT, for the demonstration items. 0, or a library
// error with *error.
int setup_demo_import(const std::string& dir, const std::string& company, const std::string& import_dir,
                      std::string* error);
