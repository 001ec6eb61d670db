// Reading the text lists of the set-up utility.
#include "tools/setup/lib/listfile.h"

#include <cstdlib>
#include <fstream>

namespace {

// Reads '|'-separated text lists into trimmed columns with their line numbers. setup_read_list
// appends to the caller's vector without clearing it and keeps the lines before a bad one; its
// error pointer must not be null.
std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

}  // namespace

int setup_read_list(const std::string& path, size_t columns, std::vector<ListLine>* out, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return 1;
    }
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        const std::string t = trimmed(line);
        if (t.empty() || t[0] == '#') continue;
        ListLine l{n, {}};
        size_t p = 0;
        for (;;) {
            // Empty columns are kept, so "a||b" gives three and "a|" gives two, the last one
            // empty.
            const size_t q = t.find('|', p);
            l.columns.push_back(trimmed(t.substr(p, q == std::string::npos ? std::string::npos : q - p)));
            if (q == std::string::npos) break;
            p = q + 1;
        }
        if (columns != 0 && l.columns.size() != columns) {
            *error = path + ":" + std::to_string(n) + ": " + std::to_string(columns) +
                     " columns separated by '|' are expected";
            return 1;
        }
        out->push_back(std::move(l));
    }
    return 0;
}

bool setup_list_number(const std::string& s, double* out) {
    char* end = nullptr;
    *out = std::strtod(s.c_str(), &end);
    // strtod must stop at the very end: "12.5" passes, "12x" does not. An empty text needs its own
    // test, since nothing is left over there either.
    return !s.empty() && end && *end == '\0';
}
