// Printed reports against golden files.
#include "tests/support/golden.h"

#include <gtest/gtest.h>

#include <fstream>

// A last line without a line end still counts. A file that cannot be opened gives no lines.
std::vector<std::string> golden_lines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        out.push_back(l);
    }
    return out;
}

void expect_golden(const std::string& printed, const std::string& golden) {
    const std::vector<std::string> got = golden_lines(printed), want = golden_lines(golden);
    // Without this stop, a missing golden file would match an empty report.
    ASSERT_FALSE(want.empty()) << golden;
    EXPECT_EQ(got.size(), want.size()) << printed;
    // Compares only the lines both files have, since the count above already reports a difference
    // in length.
    for (size_t i = 0; i < want.size() && i < got.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << printed << " line " << i + 1;
}
