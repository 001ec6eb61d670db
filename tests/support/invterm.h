#pragma once
#include <map>
#include <string>

#include "tests/support/datafix.h"
#include "tests/support/pty_term.h"

// Inventory programs on a terminal: an inventory company "01" made with the
// set-up command in a DataFix's directory (its KUSER: path 1 the data, path 2
// the programs), and stations started on the product menu as an operator
// starts them.

// The compiled definition files of the build.
std::string inv_files_dir();

// Runs the set-up command with the arguments: its exit status.
int inv_setup(const std::string& args);

// The installation with 32 stations, the company "Northwind Supply" and its
// data files (the set-up command's capacity options) after the shipped
// dictionary, or the compiled dictionary given. 0, or the status of the
// set-up step that failed.
int inv_install(const DataFix& fix, const std::string& capacities = "--capacity 50",
                const std::string& dictionary = "");

// A station on the product menu, then in the module menu, then in program
// `program`: true once row 22 shows `prompt` (its menu). Further variables of
// the station's environment (KFILES among them) replace the defaults.
bool inv_start(PtyTerm& t, const DataFix& fix, int station, int program, const std::string& prompt,
               const std::map<std::string, std::string>& env = {});

// Waits until row r no longer shows the text: false (the screen printed on
// stderr) when it stays.
bool inv_wait_gone(PtyTerm& t, int r, const std::string& text);

// Puts one byte option of the control record (record 0 of the item file).
void inv_put_option(DataFix& fix, int element, uint8_t value);

// The record of the item with that number, found in the open index 03: 0 when
// there is none.
int32_t inv_item_recno(int by_number_slot, const std::string& number);

// Waits for the text on row r, lets the screen settle, then types keys (a
// step of an operator who reads the field before typing into it).
void inv_step(PtyTerm& t, int r, const std::string& text, const std::string& keys);
