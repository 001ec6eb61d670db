#pragma once
#include <string>
#include <vector>

// The text lists the set-up utility loads (demonstration items, receivable
// records): one entry a line, its columns separated by '|' and trimmed; '#'
// begins a comment line; blank lines are passed over.
struct ListLine {
    int number;                         // the line number in the file
    std::vector<std::string> columns;
};

// 0, or 1 with *error naming the file (and the line of a wrong column count);
// columns 0 takes lines of any count (the reader checks them by their kind).
int setup_read_list(const std::string& path, size_t columns, std::vector<ListLine>* out, std::string* error);
// A column that is a number as a whole.
bool setup_list_number(const std::string& text, double* out);
