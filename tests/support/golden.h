#pragma once
#include <string>
#include <vector>

// Printed reports against golden files.

// The lines of a file, without their line ends ("\r\n" or "\n").
std::vector<std::string> golden_lines(const std::string& path);

// The printed file has the golden file's lines, line by line (a failure
// names the file and the line).
void expect_golden(const std::string& printed, const std::string& golden);
