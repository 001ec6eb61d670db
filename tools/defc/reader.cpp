/*
 * Loads a source whole into memory and hands it out as words and checked numbers. A reader is
 * filled by open or load first; next then walks the lines in order, while split takes a line by
 * its number and leaves that walk where it is. Both share split_text for quotes, comments and
 * escapes. Errors are printed and counted without ending the run, so a caller can go on to find
 * more and look at the count when done.
 */
#include "tools/defc/reader.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fstream>

// Lines are added to those already held, so one reader serves one source.
bool SrcReader::load(const std::string& path) {
    path_ = path;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        // The file is read in binary, so a CR LF ending still has its CR here; left on, it would
        // join the last word.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines_.push_back(line);
    }
    at_ = 0;
    return true;
}

int SrcReader::open(const char* path) {
    if (!load(path)) {
        std::fprintf(stderr, "%s: cannot read: %s\n", path, std::strerror(errno));
        ++errors_;
        return -1;
    }
    return 0;
}

// The message is cut to 511 characters. After count_into an error also adds to the shared total,
// so that pointer must stay valid as long as the reader is used.
void SrcReader::error(int line, const char* format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    std::fprintf(stderr, "%s:%d: %s\n", path_.c_str(), line, text);
    ++errors_;
    if (total_) ++*total_;
}

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool SrcReader::split_text(const std::string& s, int number, SrcEscapes escapes, std::vector<SrcWord>* out) {
    out->clear();
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == ' ' || c == '\t') { ++i; continue; }
        // Tested only where a word starts: a#b stays one word, while a #b is the word a and a
        // comment.
        if (c == '#') break;
        SrcWord w;
        if (c == '"') {
            w.quoted = true;
            ++i;
            bool closed = false;
            while (i < s.size()) {
                char d = s[i++];
                if (d == '"') { closed = true; break; }
                if (d != '\\') { w.text += d; continue; }
                if (escapes == SrcEscapes::quotes) {
                    if (i < s.size() && (s[i] == '"' || s[i] == '\\')) d = s[i++];
                    w.text += d;
                    continue;
                }
                // A backslash that ends the line leaves closed false, so it is reported as a
                // missing quote.
                if (i >= s.size()) break;
                char e = s[i++];
                switch (e) {
                case '\\': w.text += '\\'; break;
                case '"': w.text += '"'; break;
                case 'n': w.text += '\n'; break;
                case 't': w.text += '\t'; break;
                case 'e': w.text += '\x1b'; break;
                case 'x': {
                    int h = i < s.size() ? hex_digit(s[i]) : -1;
                    int l = i + 1 < s.size() ? hex_digit(s[i + 1]) : -1;
                    if (h < 0 || l < 0) {
                        error(number, "\\x needs two hexadecimal digits");
                        return false;
                    }
                    // \x41 gives h = 4 and l = 1, thus 65, the letter A.
                    w.text += static_cast<char>(h * 16 + l);
                    i += 2;
                    break;
                }
                default:
                    error(number, "unknown escape \\%c in a text", e);
                    return false;
                }
            }
            if (!closed) {
                error(number, "text without closing quote");
                return false;
            }
        } else {
            while (i < s.size() && s[i] != ' ' && s[i] != '\t') w.text += s[i++];
        }
        out->push_back(std::move(w));
    }
    return true;
}

bool SrcReader::split(int number, SrcEscapes escapes, std::vector<SrcWord>* out) {
    return split_text(line(number), number, escapes, out);
}

bool SrcReader::next(SrcLine* line) {
    while (at_ < lines_.size()) {
        int number = static_cast<int>(at_) + 1;
        const std::string& text = lines_[at_++];
        line->number = number;
        // The malformed line is already reported and counted; reading goes on with the next one.
        if (!split_text(text, number, SrcEscapes::all, &line->words)) continue;
        if (!line->words.empty()) return true;
    }
    return false;
}

bool src_is_number(const std::string& t) {
    size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
    if (i >= t.size()) return false;
    for (; i < t.size(); ++i)
        if (t[i] < '0' || t[i] > '9') return false;
    return true;
}

bool src_is_short_number(const std::string& t) {
    // Nine characters reach at most 999999999, which fits a 32-bit long, so the strtol in number
    // cannot overflow. A sign takes up one of the nine.
    return t.size() <= 9 && src_is_number(t);
}

bool SrcReader::word(const SrcLine& l, size_t i, std::string* out, const char* what) {
    if (i >= l.words.size()) {
        error(l.number, "%s missing", what);
        return false;
    }
    *out = l.words[i].text;
    return true;
}

bool SrcReader::number(const SrcLine& l, size_t i, long lo, long hi, long* out, const char* what) {
    return number(l.number, l.words, i, lo, hi, out, what);
}

bool SrcReader::number(int line, const std::vector<SrcWord>& words, size_t i, long lo, long hi, long* out,
                       const char* what) {
    if (i >= words.size()) {
        error(line, "%s missing", what);
        return false;
    }
    const SrcWord& w = words[i];
    // Digits in quotes are a text: "12" is refused where 12 is accepted.
    if (w.quoted || !src_is_short_number(w.text)) {
        error(line, "%s must be a number, not \"%s\"", what, w.text.c_str());
        return false;
    }
    long v = std::strtol(w.text.c_str(), nullptr, 10);
    if (v < lo || v > hi) {
        error(line, "%s %ld out of range %ld..%ld", what, v, lo, hi);
        return false;
    }
    *out = v;
    return true;
}
