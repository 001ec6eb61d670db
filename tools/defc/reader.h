#pragma once
#include <cstdio>
#include <string>
#include <vector>

// The line reader shared by every front end of the definition compiler.
//
// A source is read line by line; each line is split into words. A word is a
// run of characters without blanks, or a text in double quotes with the
// escapes \\ \" \n \t \e (escape) and \xHH. A '#' that starts a word begins a
// comment to the end of the line. Blank lines and comment lines are skipped.
// Errors are reported as "source:line: message" on the error stream.

struct SrcWord {
    std::string text;
    bool quoted = false;
};

struct SrcLine {
    int number = 0;              // line number in the source, from 1
    std::vector<SrcWord> words;  // never empty for a line handed out
};

class SrcReader {
public:
    // 0, or -1 after reporting that the source cannot be read.
    int open(const char* path);
    // Next line with at least one word; false at the end of the source.
    bool next(SrcLine* line);
    // Reports an error at a line and counts it.
    void error(int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
    int errors() const { return errors_; }
    const std::string& path() const { return path_; }

    // Word helpers: each reports its own error and returns false when the
    // word is missing or malformed.
    bool word(const SrcLine& l, size_t i, std::string* out, const char* what);
    bool number(const SrcLine& l, size_t i, long lo, long hi, long* out, const char* what);

private:
    bool split(const std::string& text, int number, SrcLine* line);
    std::string path_;
    std::vector<std::string> lines_;
    size_t at_ = 0;
    int errors_ = 0;
};

// True when the text is a decimal number (an optional sign, then digits).
bool src_is_number(const std::string& text);
