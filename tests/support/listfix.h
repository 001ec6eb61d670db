#pragma once
// The company of the tests of the inventory lists and the items report: six
// items whose three orders (item number, group, location) differ, with a
// record of every kind the lists print, made with the model's routines in an
// installation of the set-up command (invterm.h). Stations 1 and 2 work on
// the date 06/15/26 (day LISTFIX_TODAY), so that printed headings stay the same.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/datafix.h"
#include "tests/support/pty_term.h"

constexpr int32_t LISTFIX_TODAY = 46187;   // 06.15.26
constexpr int32_t LISTFIX_1999 = 36495;    // 12/01/99
constexpr int32_t LISTFIX_2001 = 36964;    // 03.15.01

// The installation and the records; false after a failure (reported). The
// company's dictionary is the shipped one, or the compiled dictionary given.
bool listfix_install(DataFix& fix, const std::string& capacities = "", const std::string& dictionary = "");

// The record of an item of the company, 0 when none (files closed again).
int32_t listfix_item(DataFix& fix, const std::string& number);

// One station in program `program` at its menu, whose first word is Print.
bool listfix_start(PtyTerm& t, const DataFix& fix, int station, int program);

// Print at the menu: layout `layout`, the option screens answered by keys
// (sent field by field: "\r" takes a field as it stands), destination F to
// the file `name` in the installation: true with the file's text, false
// when the run did not end at the menu again (the screen is printed).
// `word` is the menu word's first letter (Print's by default).
bool listfix_print(PtyTerm& t, const DataFix& fix, int layout, const std::string& keys, const std::string& name,
                   std::string* text, const std::string& word = "P");

// Compares a printed text with a file line by line (trailing blanks aside);
// with KS_GOLDEN_UPDATE set in the environment the file is written instead.
void listfix_expect_golden_file(const std::string& text, const std::string& path);
#ifdef KS_SOURCE_DIR
// The same with tests/golden/<name>.txt of the source tree.
inline void listfix_expect_golden(const std::string& text, const std::string& name) {
    listfix_expect_golden_file(text, std::string(KS_SOURCE_DIR) + "/tests/golden/" + name + ".txt");
}
#endif

// The lines of a layout file's section (program, layout, section) and the
// usable lines of the layout's page, read from the standard layouts.
int listfix_section_lines(int program, int layout, int section);
int listfix_usable_lines(int program, int layout);

// The lines of a printed text, trailing blanks cut; and how often a text
// stands in it.
std::vector<std::string> listfix_lines(const std::string& text);
size_t listfix_count(const std::string& text, const std::string& what);

// A byte option of the control record.
void listfix_option(DataFix& fix, int element, uint8_t value);
