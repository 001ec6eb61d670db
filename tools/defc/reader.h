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
//
// Sources that hold pictures besides statements (screens, print layouts) are
// loaded as raw lines instead and split a line at a time, with their own
// reading of backslashes in texts.

// How a backslash in a quoted text is read.
enum class SrcEscapes {
    all,     // \\ \" \n \t \e \xHH; any other escape is an error
    quotes,  // only \\ and \" stand for the character; any other backslash is kept
};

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

    // Loads the source's lines as they stand, reporting nothing; false when
    // it cannot be read.
    bool load(const std::string& path);
    int line_count() const { return static_cast<int>(lines_.size()); }
    const std::string& line(int number) const { return lines_[static_cast<size_t>(number - 1)]; }
    // Words of line `number` (from 1); false after reporting a malformed text.
    bool split(int number, SrcEscapes escapes, std::vector<SrcWord>* out);
    // Errors are also counted into *total (sources compiled together).
    void count_into(int* total) { total_ = total; }
    int total_errors() const { return total_ ? *total_ : errors_; }

    // Word helpers: each reports its own error and returns false when the
    // word is missing or malformed.
    bool word(const SrcLine& l, size_t i, std::string* out, const char* what);
    bool number(const SrcLine& l, size_t i, long lo, long hi, long* out, const char* what);
    bool number(int line, const std::vector<SrcWord>& w, size_t i, long lo, long hi, long* out, const char* what);

private:
    bool split_text(const std::string& text, int number, SrcEscapes escapes, std::vector<SrcWord>* out);
    std::string path_;
    std::vector<std::string> lines_;
    size_t at_ = 0;
    int errors_ = 0;
    int* total_ = nullptr;
};

// True when the text is a decimal number (an optional sign, then digits).
bool src_is_number(const std::string& text);
// The same, at most 9 characters long: a number any long holds.
bool src_is_short_number(const std::string& text);
