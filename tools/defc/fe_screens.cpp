// Screen-format compiler: a module's program sources (a picture of each
// screen and a table of its fields) into the 36-byte items of "%4sSCFM.DAT"
// with the quick-index records behind them.
#include "tools/defc/fe_screens.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runtime/frame/numtext.h"
#include "tools/defc/source.h"

namespace {

// Size of one record in the output. Record 0, the screen items and the quick-index records are all
// laid out in multiples of it, so every byte offset written in emit() has to stay below 36.
constexpr int ITEM = 36;
constexpr int ROWS = 24, COLS = 80;
// A label's text starts at byte 10 of its item, so 25 characters end at byte 34. Longer runs in a
// picture are cut into several labels, while a longer "label" statement is an error.
constexpr int LABEL_MAX = 25;
// The two texts of a range rule start at bytes 8 and 20 of the rule item, and the field number
// follows at byte 32. Eleven characters is what fits between those fixed offsets.
constexpr int RANGE_MAX = 11;
// Room for a list rule from byte 9 up to byte 31, because byte 32 holds the field number. Each
// entry costs its length plus one separator, including the last one.
constexpr int LIST_BYTES = 23;
// Twelve row and column pairs take 24 bytes, which are bytes 9 to 32 of a group item. A group with
// more repetitions goes on in further items.
constexpr int PAIRS_PER_ITEM = 12;
// The run time keeps a program's items in one heap block of n x 36 + 72 bytes.
constexpr int ITEMS_MAX = (65535 - 72) / ITEM;

// The kind goes into byte 3 of an item and takes part in the sort, so these numbers also fix the
// order within a screen: header first, then labels, lines, fields, rules, groups and look-ups.
// Renumbering them changes both the file format and that order.
enum : uint8_t { K_HEADER = 0, K_LABEL = 1, K_LINE = 2, K_FIELD = 3, K_RULE = 4, K_GROUP = 5, K_LOOKUP = 6 };

// The text counts as a number when strtod consumes it to the end: "12.5" passes, while "12x" fails
// because the parse stops at the x. The empty text needs its own test, since strtod would leave
// the end pointer on the terminator and it would pass.
bool is_decimal(const std::string& t) {
    char* end = nullptr;
    if (t.empty()) return false;
    std::strtod(t.c_str(), &end);
    return end && *end == 0;
}

// ---- what a program source says -------------------------------------------

struct Rule {
    char letter = 0;          // '1' key, 'D'/'2' record, '3' list, 'F' range
    std::string module;       // key and record rules
    int file = 0;
    std::vector<std::string> entries;   // list
    std::string low, high;    // range
};

// A line of 0 means that the field has no look-up, which works because source lines count from 1.
// Index and key are both set or both 0; a desc of 0 means that no description field was named.
struct Lookup {
    int line = 0;
    std::string module;
    int data = 0, index = 0, key = 0, desc = 0;
    bool right = false;
};

// One line of the field table. Its position is either given with "at" or filled in by
// finish_screen() from the picture, so row, col and width mean nothing before that. A width of -1
// marks a field that got no place, and the later checks skip it; a width of 0 is a legal field
// that covers no cells.
struct Field {
    int line = 0;
    std::string name;
    bool at = false;          // position given in the table, not taken from the picture
    int row = 0, col = 0, width = -1;
    bool value = false;       // bound program value ('V'), else a data field ('D')
    std::string module;
    // The record type is 2 for the data record and 1 for the header record of a file. The file
    // number stays 0 for a bound program value, which has no dictionary entry.
    int file = 0, rectype = 2, number = 0;
    // Zero until a type letter is given. For a data field check_field() then fills it from the
    // dictionary, so code that depends on the type has to run after that.
    char type = 0;
    int decimals = 0;
    bool nosign = false;
    char round = 'N';
    bool upper = false, plain = false;
    char entry = 'D';         // 'I' input, 'M' mandatory, 'D' display only
    char show = 'D';          // 'D' shown, 'Z' blank when zero, 'N' not shown
    char align = 'L';
    bool check = false;
    int dectab = 0;
    bool has_rule = false;
    Rule rule;
    Lookup lookup;
};

struct Cells {   // something drawn: a label, a line or a run of numbers
    int line = 0;
    uint8_t kind = K_LABEL;
    int row = 0, col = 0, end_row = 0, end_col = 0;
    std::string text;
    bool highlight = false;
    // For a run of numbers, step holds 256 minus the rows between two numbers, so "every 2" is
    // kept as 254 and fits the one byte it gets in the item. It is 0 for labels and plain lines,
    // which is how check_layout() tells them apart.
    int step = 0, num_width = 0;
};

struct Run {     // a field in a picture
    int line = 0, row = 0, col = 0, width = 0;
};

// The count leaves out the first occurrence: a field group shown five times has a count of 4.
// Positions given as absolute pairs are turned into offsets in finish_screen(), because the first
// field's place may not be known until the picture has been read.
struct Group {
    int line = 0;
    int count = 0;
    std::vector<std::pair<int, int>> offsets;   // per further repetition, relative to the first field
    std::vector<std::pair<int, int>> pairs;     // absolute positions, when given as such
    bool absolute = false;
};

// A col of -1 stands for every label on the row. The used flag records that at least one label
// matched, so that a highlight that hits nothing can be reported.
struct Highlight {
    int line = 0, row = 0, col = -1;
    bool used = false;
};

// Everything gathered between one "screen" statement and the next. The statements just append to
// it; positions, overlaps and dictionary references are settled together in finish_screen(), so
// the order of the picture and the field table in the source does not matter.
struct Screen {
    int line = 0;
    int number = 0;
    // Without "rect" a screen covers rows 2 to 20 at full width. All four bounds are inclusive,
    // and the fields with their repetitions must lie inside them; labels and lines are not held to
    // the rectangle.
    int top = 2, left = 0, bottom = 20, right = 79;
    // Keyed by screen row, so a screen may have several pictures as long as they fill different
    // rows. The source line is kept for error messages and as the owner mark in the overlap check.
    std::map<int, std::pair<std::string, int>> picture;   // row -> text, source line
    std::vector<Cells> cells;
    std::vector<Run> runs;
    std::vector<Field> fields;
    std::vector<Highlight> highlights;
    Group group;
};

// The first six bytes form the sort key: program number, a zero byte, screen number, kind, row and
// column. Bytes that no kind sets stay zero.
struct Item {
    uint8_t b[ITEM] = {};
    int order = 0;
};

// ---- compiling one program ------------------------------------------------

class Program {
public:
    // The reader and the dictionaries are kept by reference and must outlive the object, while the
    // module code is copied.
    Program(SrcReader& src, const std::string& module, const DefcDicts& dicts, int number)
        : src_(src), module_(module), dicts_(dicts), number_(number) {}

    // Reads the whole source, then produces the items. Meant for one call per object, as the
    // screens and items pile up in members.
    void parse();
    // Stays empty when the source had errors, because parse() returns before it emits anything.
    std::vector<Item> items;   // sorted, program header first

private:
    void statement(int n, const std::vector<SrcWord>& w);
    void screen_line(int n, const std::vector<SrcWord>& w);
    void field_line(int n, const std::vector<SrcWord>& w);
    void lookup_line(int n, const std::vector<SrcWord>& w);
    void group_line(int n, const std::vector<SrcWord>& w);
    void cells_line(int n, const std::vector<SrcWord>& w);
    void finish_screen();
    void read_picture(Screen& s);
    void check_field(Screen& s, Field& f);
    void check_rule(Field& f);
    void check_lookup(Field& f);
    void check_layout(Screen& s);
    void emit(Screen& s);
    bool module_of(int n, const std::vector<SrcWord>& w, size_t* i, std::string* out);

    SrcReader& src_;
    std::string module_;
    const DefcDicts& dicts_;
    int number_;
    std::vector<Screen> screens_;
    // Points at the last element of screens_ while a screen is open and is null otherwise. Adding
    // to screens_ may move its elements, so the pointer has to be taken again after each
    // push_back.
    Screen* cur_ = nullptr;
    int order_ = 0;
};

// An optional module code in front of a file number.
bool Program::module_of(int n, const std::vector<SrcWord>& w, size_t* i, std::string* out) {
    *out = module_;
    // The word is consumed only if it is an unquoted module code. Otherwise the index stays where
    // it is, the caller reads the same word as the file number, and the program's own module
    // applies.
    if (*i < w.size() && !w[*i].quoted && defc_is_module_code(w[*i].text)) *out = w[(*i)++].text;
    if (!dicts_.by_module.count(*out)) {
        src_.error(n, "no dictionary is named for module %s (add it to module.scm)", out->c_str());
        return false;
    }
    return true;
}

// Runs in two stages. The first turns statements into Screen records and checks each one when the
// next begins; the second, entered only without errors, writes and sorts the items and completes
// the program header.
void Program::parse() {
    std::vector<SrcWord> w;
    const int count = src_.line_count();
    for (int n = 1; n <= count; ++n) {
        if (!src_.split(n, SrcEscapes::quotes, &w) || w.empty()) continue;
        if (w[0].text == "picture" && !w[0].quoted) {
            long row = 0;
            if (!cur_) src_.error(n, "a picture belongs to a screen");
            if (!src_.number(n, w, 1, 0, ROWS - 1, &row, "first row of the picture")) row = 0;
            if (w.size() > 2) src_.error(n, "unexpected \"%s\"", w[2].text.c_str());
            int r = static_cast<int>(row);
            bool ended = false;
            // The picture's lines are consumed here with the outer loop's own counter, so they
            // never reach statement(). They are taken whole through line() instead of being split
            // into words, since blanks and columns carry the meaning.
            for (++n; n <= count; ++n) {
                const std::string& t = src_.line(n);
                std::string trimmed = t;
                while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
                if (trimmed == "end") {
                    ended = true;
                    break;
                }
                // A picture outside a screen has already been reported. Its lines are still
                // skipped up to "end", so that the drawing does not set off an error for each line
                // as an unknown statement.
                if (!cur_) continue;
                if (t.find('\t') != std::string::npos) src_.error(n, "a picture holds no tab characters");
                if (r >= ROWS) src_.error(n, "picture row %d is below row %d", r, ROWS - 1);
                else if (trimmed.size() > COLS) src_.error(n, "picture line of %zu columns; the screen has %d", trimmed.size(), COLS);
                else if (cur_->picture.count(r)) src_.error(n, "row %d is already in a picture (line %d)", r, cur_->picture[r].second);
                else cur_->picture[r] = {trimmed, n};
                // The row advances even when the line was rejected, so the following lines keep
                // their proper rows and one bad line does not shift the rest.
                ++r;
            }
            // Without an "end" the loop runs to one past the last line, so the error is placed on
            // n - 1, the last line of the source.
            if (!ended) src_.error(n - 1, "picture without \"end\"");
            continue;
        }
        statement(n, w);
    }
    // The last screen has no following "screen" statement to close it, so it is closed here,
    // before errors are counted.
    finish_screen();
    // Emitting relies on what the checks have proved, such as the number of entries that fit an
    // item and the offsets that a group needs, so nothing is built from a source with errors.
    if (src_.total_errors()) return;

    // Program header, then every screen's items.
    Item h;
    h.b[0] = static_cast<uint8_t>(number_);
    items.push_back(h);
    for (Screen& s : screens_) emit(s);
    // The program header at index 0 is left out of the sort. The sort must be stable: a group of
    // more than twelve repetitions has several items with the same six key bytes, and their pairs
    // have to stay in sequence. Comparing the screen number first puts screens in number order,
    // whatever their order in the source.
    std::stable_sort(items.begin() + 1, items.end(), [](const Item& a, const Item& b) {
        return std::memcmp(a.b, b.b, 6) < 0;
    });
    // Counts the fields bound to program values, which carry 'V' in byte 17. The kind is tested
    // first because that byte means something else in other items, such as a letter of a label's
    // text.
    int values = 0;
    for (const Item& it : items)
        if (it.b[3] == K_FIELD && it.b[17] == 'V') ++values;
    if (static_cast<int>(items.size()) > ITEMS_MAX)
        src_.error(1, "program %02d has %zu items; at most %d can be loaded", number_, items.size(), ITEMS_MAX);
    // Both counts are stored high byte first, and the item count includes the header itself. With
    // 300 items, bytes 8 and 9 become 1 and 44.
    items[0].b[8] = static_cast<uint8_t>(items.size() >> 8);
    items[0].b[9] = static_cast<uint8_t>(items.size());
    items[0].b[10] = static_cast<uint8_t>(values >> 8);
    items[0].b[11] = static_cast<uint8_t>(values);
}

// "screen" is tested before the check for an open screen, since it is what opens one. The handlers
// after that check can therefore use cur_ without testing it.
void Program::statement(int n, const std::vector<SrcWord>& w) {
    const std::string& k = w[0].text;
    if (w[0].quoted) {
        src_.error(n, "a line cannot begin with a text");
    } else if (k == "screen") {
        screen_line(n, w);
    } else if (!cur_) {
        src_.error(n, "\"%s\" outside a screen", k.c_str());
    } else if (k == "field") {
        field_line(n, w);
    } else if (k == "lookup") {
        lookup_line(n, w);
    } else if (k == "group") {
        group_line(n, w);
    } else if (k == "label" || k == "line" || k == "numbers" || k == "highlight") {
        cells_line(n, w);
    } else {
        src_.error(n, "unknown statement \"%s\"", k.c_str());
    }
}

void Program::screen_line(int n, const std::vector<SrcWord>& w) {
    // Closes and checks the screen before, and clears cur_, ahead of the push_back below that may
    // move the elements it pointed to.
    finish_screen();
    Screen s;
    s.line = n;
    long v = 0;
    if (src_.number(n, w, 1, 1, 254, &v, "screen number")) s.number = static_cast<int>(v);
    // A number that could not be read stays 0, and the test on s.number keeps such screens from
    // being reported as duplicates of each other as well.
    for (const Screen& o : screens_)
        if (o.number == s.number && s.number) src_.error(n, "screen %d already defined at line %d", s.number, o.line);
    size_t i = 2;
    if (i < w.size() && w[i].text == "rect") {
        long t = 0, l = 0, b = 0, r = 0;
        if (src_.number(n, w, 3, 0, ROWS - 1, &t, "top row") && src_.number(n, w, 4, 0, COLS - 1, &l, "left column") &&
            src_.number(n, w, 5, 0, ROWS - 1, &b, "bottom row") && src_.number(n, w, 6, 0, COLS - 1, &r, "right column")) {
            if (b < t || r < l) src_.error(n, "the rectangle's bottom right lies above or left of its top left");
            s.top = static_cast<int>(t);
            s.left = static_cast<int>(l);
            s.bottom = static_cast<int>(b);
            s.right = static_cast<int>(r);
        }
        i = 7;
    }
    if (i < w.size()) src_.error(n, "unexpected \"%s\"", w[i].text.c_str());
    screens_.push_back(s);
    cur_ = &screens_.back();
}

// Properties may come in any order after the name, each branch moving i past its own words. The
// field is checked against the dictionary later, in check_field(), because its width may still
// have to come from the picture.
void Program::field_line(int n, const std::vector<SrcWord>& w) {
    Field f;
    f.line = n;
    if (w.size() < 2 || w[1].quoted) {
        src_.error(n, "a field line names the field first");
        return;
    }
    f.name = w[1].text;
    bool source = false;
    size_t i = 2;
    // Reads a property's one-letter value. It steps over the property and its value in the failing
    // case too, so the loop always moves on and can report further mistakes on the same line.
    auto letter = [&](const char* what, const char* allowed, char* out) {
        if (i + 1 >= w.size() || w[i + 1].text.size() != 1 || !std::strchr(allowed, w[i + 1].text[0])) {
            src_.error(n, "%s is one of the letters %s", what, allowed);
            i += 2;
            return false;
        }
        *out = w[i + 1].text[0];
        i += 2;
        return true;
    };
    while (i < w.size()) {
        const std::string k = w[i].text;
        long v = 0;
        if (k == "data") {
            source = true;
            ++i;
            if (!module_of(n, w, &i, &f.module)) return;
            if (src_.number(n, w, i, 1, 99, &v, "file number")) f.file = static_cast<int>(v);
            if (src_.number(n, w, i + 1, 1, 32767, &v, "element number")) f.number = static_cast<int>(v);
            i += 2;
        } else if (k == "value") {
            source = true;
            f.value = true;
            f.module = module_;
            if (src_.number(n, w, i + 1, 1, 32767, &v, "value number")) f.number = static_cast<int>(v);
            i += 2;
            // A bound value has no dictionary entry to take its type from, so the letter is
            // required here. A data field may leave it out and gets the dictionary's type.
            if (i < w.size() && w[i].text.size() == 1 && std::strchr("DFIJLTYC", w[i].text[0])) f.type = w[i++].text[0];
            else src_.error(n, "a value field gives its type letter (D F I J L T Y C) after its number");
        } else if (k == "at") {
            long r = 0, c = 0, wd = 0;
            if (src_.number(n, w, i + 1, 0, ROWS - 1, &r, "row") && src_.number(n, w, i + 2, 0, COLS - 1, &c, "column") &&
                src_.number(n, w, i + 3, 0, COLS, &wd, "width")) {
                f.at = true;
                f.row = static_cast<int>(r);
                f.col = static_cast<int>(c);
                f.width = static_cast<int>(wd);
            }
            i += 4;
        } else if (k == "type") {
            letter("type", "DFIJLTYC", &f.type);
        } else if (k == "header") {
            f.rectype = 1;
            ++i;
        } else if (k == "dec") {
            if (src_.number(n, w, i + 1, 0, 6, &v, "decimals")) f.decimals = static_cast<int>(v);
            i += 2;
        } else if (k == "nosign") {
            f.nosign = true;
            ++i;
        } else if (k == "round") {
            letter("round", "NTU", &f.round);
        } else if (k == "upper") {
            f.upper = true;
            ++i;
        } else if (k == "plain") {
            f.plain = true;
            ++i;
        } else if (k == "input") {
            f.entry = 'I';
            ++i;
        } else if (k == "mandatory") {
            f.entry = 'M';
            ++i;
        } else if (k == "blankzero") {
            f.show = 'Z';
            ++i;
        } else if (k == "hidden") {
            f.show = 'N';
            ++i;
        } else if (k == "right") {
            f.align = 'R';
            ++i;
        } else if (k == "check") {
            f.check = true;
            ++i;
        } else if (k == "dectab") {
            if (src_.number(n, w, i + 1, 1, 255, &v, "decimals-table index")) f.dectab = static_cast<int>(v);
            i += 2;
        } else if (k == "key" || k == "record") {
            if (f.has_rule) src_.error(n, "a field has one rule");
            f.has_rule = true;
            f.rule.letter = k == "key" ? '1' : 'D';
            ++i;
            if (!module_of(n, w, &i, &f.rule.module)) return;
            if (src_.number(n, w, i, 1, 99, &v, "file number of the rule")) f.rule.file = static_cast<int>(v);
            ++i;
            // "nonzero" is a variant of the record rule and changes its letter from 'D' to '2'. It
            // is looked for only directly after the file number.
            if (k == "record" && i < w.size() && w[i].text == "nonzero") {
                f.rule.letter = '2';
                ++i;
            }
        } else if (k == "list") {
            if (f.has_rule) src_.error(n, "a field has one rule");
            f.has_rule = true;
            f.rule.letter = '3';
            if (i + 1 >= w.size()) {
                src_.error(n, "list needs its entries, separated by '|'");
                return;
            }
            std::string all = w[i + 1].text;
            size_t p = 0;
            // Splits at each bar and keeps empty parts: "A|B|C" gives three entries, while "A||C"
            // gives three with an empty one in the middle, which check_rule() rejects.
            for (;;) {
                size_t q = all.find('|', p);
                f.rule.entries.push_back(all.substr(p, q == std::string::npos ? std::string::npos : q - p));
                if (q == std::string::npos) break;
                p = q + 1;
            }
            i += 2;
        } else if (k == "range") {
            if (f.has_rule) src_.error(n, "a field has one rule");
            f.has_rule = true;
            f.rule.letter = 'F';
            if (i + 2 >= w.size()) {
                src_.error(n, "range needs its low and high values");
                return;
            }
            f.rule.low = w[i + 1].text;
            f.rule.high = w[i + 2].text;
            i += 3;
        } else {
            src_.error(n, "unknown field property \"%s\"", k.c_str());
            return;
        }
    }
    if (!source) src_.error(n, "field %s needs \"data FILE ELEMENT\" or \"value NUMBER TYPE\"", f.name.c_str());
    // The order of the table matters: finish_screen() hands the picture's fields to the lines
    // without "at" in the order in which they were added here.
    cur_->fields.push_back(f);
}

void Program::lookup_line(int n, const std::vector<SrcWord>& w) {
    if (cur_->fields.empty()) {
        src_.error(n, "a look-up follows the field it serves");
        return;
    }
    // A look-up belongs to the field line most recently added, so it has to follow that line
    // before another field begins.
    Field& f = cur_->fields.back();
    if (f.lookup.line) src_.error(n, "field %s already has a look-up (line %d)", f.name.c_str(), f.lookup.line);
    Lookup lk;
    lk.line = n;
    size_t i = 1;
    if (!module_of(n, w, &i, &lk.module)) return;
    long v = 0;
    if (src_.number(n, w, i, 1, 99, &v, "data file of the look-up")) lk.data = static_cast<int>(v);
    for (++i; i < w.size();) {
        const std::string& k = w[i].text;
        if (k == "index") {
            if (src_.number(n, w, i + 1, 1, 99, &v, "index file")) lk.index = static_cast<int>(v);
            i += 2;
        } else if (k == "key") {
            if (src_.number(n, w, i + 1, 1, 32767, &v, "key field")) lk.key = static_cast<int>(v);
            i += 2;
        } else if (k == "desc") {
            if (src_.number(n, w, i + 1, 1, 32767, &v, "description field")) lk.desc = static_cast<int>(v);
            i += 2;
        } else if (k == "right") {
            lk.right = true;
            ++i;
        } else {
            src_.error(n, "unknown look-up property \"%s\"", k.c_str());
            return;
        }
    }
    // The comparison is true when exactly one of the two is missing. Neither is fine, and so are
    // both.
    if ((lk.index == 0) != (lk.key == 0)) src_.error(n, "a look-up by index names both \"index\" and \"key\"");
    f.lookup = lk;
}

void Program::group_line(int n, const std::vector<SrcWord>& w) {
    Group& g = cur_->group;
    if (g.line) {
        src_.error(n, "screen %d already has a repeating group (line %d)", cur_->number, g.line);
        return;
    }
    g.line = n;
    long v = 0;
    if (w.size() > 1 && w[1].text == "at") {
        // Absolute positions of the further repetitions' first field.
        g.absolute = true;
        for (size_t i = 2; i < w.size(); i += 2) {
            long r = 0, c = 0;
            if (!src_.number(n, w, i, 0, ROWS - 1, &r, "row") || !src_.number(n, w, i + 1, 0, COLS - 1, &c, "column")) return;
            g.pairs.push_back({static_cast<int>(r), static_cast<int>(c)});
        }
        g.count = static_cast<int>(g.pairs.size());
        if (g.count == 0 || g.count > 255) src_.error(n, "a group has 1 to 255 further repetitions");
        return;
    }
    if (!src_.number(n, w, 1, 1, 255, &v, "number of further repetitions")) return;
    g.count = static_cast<int>(v);
    long down = 1, across = 0;
    for (size_t i = 2; i < w.size(); i += 2) {
        if (w[i].text == "down") src_.number(n, w, i + 1, -23, 23, &down, "rows down");
        else if (w[i].text == "across") src_.number(n, w, i + 1, -79, 79, &across, "columns across");
        else {
            src_.error(n, "unknown group property \"%s\"", w[i].text.c_str());
            return;
        }
    }
    if (down == 0 && across == 0) src_.error(n, "repetitions need a step down or across");
    // Each offset is measured from the first field and not from the repetition before. "group 3
    // down 2" gives the offsets 2, 4 and 6 rows down with no step across.
    for (int k = 1; k <= g.count; ++k) g.offsets.push_back({k * static_cast<int>(down), k * static_cast<int>(across)});
}

void Program::cells_line(int n, const std::vector<SrcWord>& w) {
    const std::string& k = w[0].text;
    long r = 0, c = 0;
    if (k == "highlight") {
        Highlight h;
        h.line = n;
        if (!src_.number(n, w, 1, 0, ROWS - 1, &r, "row")) return;
        h.row = static_cast<int>(r);
        // The column is optional. If it is left out, col keeps its -1 and the highlight applies to
        // the whole row.
        if (w.size() > 2 && src_.number(n, w, 2, 0, COLS - 1, &c, "column")) h.col = static_cast<int>(c);
        cur_->highlights.push_back(h);
        return;
    }
    Cells x;
    x.line = n;
    if (!src_.number(n, w, 1, 0, ROWS - 1, &r, "row") || !src_.number(n, w, 2, 0, COLS - 1, &c, "column")) return;
    x.row = x.end_row = static_cast<int>(r);
    x.col = x.end_col = static_cast<int>(c);
    size_t i = 3;
    if (k == "label") {
        if (i >= w.size() || !w[i].quoted) {
            src_.error(n, "label ROW COLUMN \"text\"");
            return;
        }
        x.text = w[i++].text;
        if (x.text.empty() || x.text.size() > LABEL_MAX)
            src_.error(n, "a label holds 1 to %d characters", LABEL_MAX);
        // The end column is inclusive: ten characters from column 70 end at 79, the last column,
        // and are accepted.
        x.end_col = x.col + static_cast<int>(x.text.size()) - 1;
        if (x.end_col >= COLS) src_.error(n, "the label runs past column %d", COLS - 1);
    } else {
        x.kind = K_LINE;
        long er = 0, ec = 0;
        if (i >= w.size() || w[i].text != "to") {
            src_.error(n, "%s ROW COLUMN to ...", k.c_str());
            return;
        }
        if (k == "line") {
            if (!src_.number(n, w, i + 1, 0, ROWS - 1, &er, "end row") || !src_.number(n, w, i + 2, 0, COLS - 1, &ec, "end column")) return;
            i += 3;
            x.end_row = static_cast<int>(er);
            x.end_col = static_cast<int>(ec);
            // One of the two ends must match, so slanted lines are refused. The next test also
            // demands that the end does not lie before the start, because check_layout() walks
            // from start to end.
            if (x.end_row != x.row && x.end_col != x.col) src_.error(n, "a line runs along a row or down a column");
            if (x.end_row < x.row || x.end_col < x.col) src_.error(n, "a line runs right or down from its start");
            // The default drawing character follows from the direction. A line of a single cell
            // counts as horizontal and gets '~'.
            x.text = x.end_row > x.row ? "|" : "~";
            if (i + 1 < w.size() && w[i].text == "char") {
                if (w[i + 1].text.size() != 1) src_.error(n, "char is one character");
                else x.text = w[i + 1].text;
                i += 2;
            }
        } else {
            if (!src_.number(n, w, i + 1, 0, ROWS - 1, &er, "end row")) return;
            i += 2;
            x.end_row = static_cast<int>(er);
            if (x.end_row <= x.row) src_.error(n, "numbers run down to a lower row");
            long every = 1, from = 1, width = 0;
            for (; i < w.size() && w[i].text != "highlight"; i += 2) {
                if (w[i].text == "every") src_.number(n, w, i + 1, 1, 127, &every, "rows between numbers");
                else if (w[i].text == "from") src_.number(n, w, i + 1, 0, 99999999, &from, "first number");
                else if (w[i].text == "width") src_.number(n, w, i + 1, 1, 20, &width, "width of the numbers");
                else {
                    src_.error(n, "unknown numbers property \"%s\"", w[i].text.c_str());
                    return;
                }
            }
            if (width == 0) src_.error(n, "numbers need their width");
            // Kept as a byte-sized complement: "every 1" becomes 255 and "every 3" becomes 253.
            // check_layout() gets the distance back as 256 minus this value.
            x.step = 256 - static_cast<int>(every);
            x.num_width = static_cast<int>(width);
            x.text = std::to_string(from);
            // The space taken follows from the declared width and not from the digits of the first
            // number, so a width of 3 at column 10 reserves columns 10 to 12.
            x.end_col = x.col + x.num_width - 1;
            if (x.end_col >= COLS) src_.error(n, "the numbers run past column %d", COLS - 1);
        }
    }
    if (i < w.size() && w[i].text == "highlight") {
        x.highlight = true;
        ++i;
    }
    if (i < w.size()) src_.error(n, "unexpected \"%s\"", w[i].text.c_str());
    cur_->cells.push_back(x);
}

// Fields, lines and labels of a screen's picture.
void Program::read_picture(Screen& s) {
    // Gives a blank for rows that are not in the picture and for columns past the end of a trimmed
    // line. The loops below can thus look one row further down, even below row 23, without a
    // bounds test.
    auto at = [&](int r, int c) -> char {
        auto it = s.picture.find(r);
        if (it == s.picture.end() || c >= static_cast<int>(it->second.first.size())) return ' ';
        return it->second.first[static_cast<size_t>(c)];
    };
    // A working copy in which each recognised line and field is blanked out, so that only label
    // text is left at the end. The picture itself stays unchanged, which lets the search for
    // vertical lines keep reading the original characters.
    std::map<int, std::string> rest;   // what is left for labels
    for (auto& [r, p] : s.picture) rest[r] = p.first;

    // Vertical lines: a '|' with another directly above or below it.
    for (int c = 0; c < COLS; ++c) {
        for (int r = 0; r < ROWS; ++r) {
            // A single '|' with none below it is not taken as a line here and remains as label
            // text.
            if (at(r, c) != '|' || at(r + 1, c) != '|') continue;
            int e = r;
            while (at(e + 1, c) == '|') ++e;
            Cells x;
            x.kind = K_LINE;
            x.line = s.picture[r].second;
            x.row = r;
            x.col = x.end_col = c;
            x.end_row = e;
            x.text = "|";
            s.cells.push_back(x);
            for (int k = r; k <= e; ++k) rest[k][static_cast<size_t>(c)] = ' ';
            // Jumps to the last cell of the line just found, so its lower part is not taken for
            // another line.
            r = e;
        }
    }
    for (auto& [r, text] : rest) {
        const int line = s.picture[r].second;
        const int len = static_cast<int>(text.size());
        // Looks at runs of one repeated character. In "Name ____  ~~" the underscores give a field
        // at column 5, 4 wide; the two tildes are too short for a line, which needs three, and
        // stay as a label. Underscores without a gap are one field, however many were meant.
        for (int c = 0; c < len;) {
            const char ch = text[static_cast<size_t>(c)];
            int e = c;
            while (e + 1 < len && text[static_cast<size_t>(e + 1)] == ch) ++e;
            if (ch == '_') {
                s.runs.push_back({line, r, c, e - c + 1});
            } else if (ch == '~' && e - c >= 2) {
                Cells x;
                x.kind = K_LINE;
                x.line = line;
                x.row = x.end_row = r;
                x.col = c;
                x.end_col = e;
                x.text = "~";
                s.cells.push_back(x);
            } else {
                c = e + 1;
                continue;
            }
            for (int k = c; k <= e; ++k) text[static_cast<size_t>(k)] = ' ';
            c = e + 1;
        }
        // Labels: text runs parted by two blanks or more, 25 characters each.
        for (int c = 0; c < len;) {
            if (text[static_cast<size_t>(c)] == ' ') {
                ++c;
                continue;
            }
            int e = c;
            // Extends the label until the next two cells are blank or a blank ends the line, so
            // single blanks stay inside it. "Customer number  Date" gives "Customer number" at
            // column 0 and "Date" at column 17.
            while (e + 1 < len && !(text[static_cast<size_t>(e + 1)] == ' ' &&
                                    (e + 2 >= len || text[static_cast<size_t>(e + 2)] == ' ')))
                ++e;
            // Cuts a long run into labels of at most 25 characters, each with its own column. A
            // run of 30 without blanks becomes one of 25 and one of 5 placed 25 columns further
            // right. Blanks at a cut are dropped, and the next piece starts at its first visible
            // character.
            for (int from = c; from <= e;) {
                while (from <= e && text[static_cast<size_t>(from)] == ' ') ++from;
                if (from > e) break;
                int to = std::min(e, from + LABEL_MAX - 1);
                Cells x;
                x.line = line;
                x.row = x.end_row = r;
                x.col = from;
                x.end_col = to;
                x.text = text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from + 1));
                while (!x.text.empty() && x.text.back() == ' ') x.text.pop_back();
                s.cells.push_back(x);
                from = to + 1;
            }
            c = e + 1;
        }
    }
}

// Checks a field against the dictionary and fills in the type if the line gave none. It needs the
// final position and width, so it runs after the picture's fields have been handed out.
void Program::check_field(Screen& s, Field& f) {
    const int n = f.line;
    // The field found no place in the picture, and that has already been reported.
    if (f.width < 0) return;
    if (f.col + f.width > COLS) src_.error(n, "field %s runs past column %d", f.name.c_str(), COLS - 1);
    if (!f.value) {
        const DictFile* df = dicts_.file(f.module, f.file);
        if (!df || df->kind != 'M') {
            src_.error(n, "module %s has no data file %02d", f.module.c_str(), f.file);
            return;
        }
        const DictField* d = DefcDicts::field(*df, f.rectype, f.number);
        if (!d) {
            src_.error(n, "file %02d of module %s has no field %d in its %s record", f.file, f.module.c_str(), f.number,
                       f.rectype == 1 ? "header" : "data");
            return;
        }
        // A given type must agree with the dictionary, with one exception: a stored 'T' field may
        // be shown as 'C'.
        if (f.type && f.type != d->type && !(f.type == 'C' && d->type == 'T'))
            src_.error(n, "field %d is of type %c in the dictionary, not %c", f.number, d->type, f.type);
        if (!f.type) f.type = d->type;
        // Only fields that accept input are limited to the stored length. A field that is merely
        // displayed may be wider than its data.
        if (f.type == 'T' && f.entry != 'D' && f.width > d->length)
            src_.error(n, "input field %s is %d wide; the stored field holds %d characters", f.name.c_str(), f.width,
                       d->length);
    }
    const bool amount = f.type == 'D' || f.type == 'F';
    if ((f.decimals || f.nosign) && !amount && f.type != 'I' && f.type != 'L')
        src_.error(n, "decimals and nosign belong to number fields");
    if (f.decimals && !amount) src_.error(n, "only D and F fields have decimals");
    if (amount) {
        // One digit, then the decimal point with its decimals, then a place for the sign. Two
        // decimals need 1 + 3 + 1 = 5 columns, or 4 with "nosign"; no decimals with a sign need 2.
        int need = 1 + (f.decimals > 0 ? 1 + f.decimals : 0) + (f.nosign ? 0 : 1);
        if (f.width < need)
            src_.error(n, "field %s: %d decimals need a width of at least %d", f.name.c_str(), f.decimals, need);
    }
    if (f.type == 'J' && f.width != 0 && f.width < 8) src_.error(n, "a date field is at least 8 wide");
    if (f.entry != 'D' && f.width == 0) src_.error(n, "an input field needs a width");
    (void)s;
}

// For a range rule this depends on f.type, so check_field() has to run first; otherwise a data
// field without a type letter would be treated as a number.
void Program::check_rule(Field& f) {
    if (!f.has_rule) return;
    const int n = f.line;
    Rule& r = f.rule;
    if (r.letter == '1' || r.letter == 'D' || r.letter == '2') {
        const DictFile* df = dicts_.file(r.module, r.file);
        // A key rule refers to an index, kind 'K' in the dictionary, while both record rules refer
        // to a data file, kind 'M'.
        const char want = r.letter == '1' ? 'K' : 'M';
        if (!df || df->kind != want)
            src_.error(n, "module %s has no %s %02d for the rule", r.module.c_str(), want == 'K' ? "index" : "data file",
                       r.file);
    } else if (r.letter == '3') {
        size_t bytes = 0;
        for (const std::string& e : r.entries) {
            if (e.empty()) src_.error(n, "a list entry is empty");
            // The extra byte is the bar that emit() writes after each entry, the last one
            // included. "A|B|C" therefore takes 6 of the 23 bytes.
            bytes += e.size() + 1;
        }
        if (bytes > LIST_BYTES) src_.error(n, "the list takes %zu bytes; %d fit", bytes, LIST_BYTES);
    } else {
        if (r.low.size() > RANGE_MAX || r.high.size() > RANGE_MAX)
            src_.error(n, "range values hold at most %d characters", RANGE_MAX);
        // Number fields compare by value, text fields by character order. A range from 9 to 10 is
        // fine for a number, but as text "9" sorts after "10" and is refused.
        if (f.type != 'T' && f.type != 'C') {
            if (!is_decimal(r.low) || !is_decimal(r.high)) src_.error(n, "the range of a number field is two numbers");
            else if (std::strtod(r.low.c_str(), nullptr) > std::strtod(r.high.c_str(), nullptr))
                src_.error(n, "the range's low value is above its high value");
        } else if (r.low > r.high) {
            src_.error(n, "the range's low text sorts after its high text");
        }
    }
}

void Program::check_lookup(Field& f) {
    Lookup& lk = f.lookup;
    if (!lk.line) return;
    const int n = lk.line;
    const DictFile* data = dicts_.file(lk.module, lk.data);
    if (!data || data->kind != 'M') {
        src_.error(n, "module %s has no data file %02d for the look-up", lk.module.c_str(), lk.data);
        return;
    }
    // The index must be one of the look-up's own data file, as recorded in the dictionary. Its key
    // field is then searched under record type 1 of the index, whereas the description below is
    // searched under record type 2 of the data file.
    if (lk.index) {
        const DictFile* ix = dicts_.file(lk.module, lk.index);
        if (!ix || ix->kind != 'K' || ix->data_file != lk.data) {
            src_.error(n, "%02d is not an index of file %02d", lk.index, lk.data);
            return;
        }
        if (!DefcDicts::field(*ix, 1, lk.key)) src_.error(n, "index %02d has no key field %d", lk.index, lk.key);
    }
    if (lk.desc && !DefcDicts::field(*data, 2, lk.desc))
        src_.error(n, "file %02d has no field %d to describe the entries", lk.data, lk.desc);
}

// Every field at every repetition on the screen, in its rectangle, and
// nothing drawn over anything else.
void Program::check_layout(Screen& s) {
    // One entry per screen cell, holding the source line that claimed it. 0 means free, which is
    // possible because line numbers begin at 1.
    std::vector<int> owner(ROWS * COLS, 0);
    // Claims the cells c0 to c1 of a row and stops at the first one held by another source line,
    // so a clash is reported once and not for each column. Cells off the screen are passed over.
    auto mark = [&](int line, int r, int c0, int c1, const char* what) {
        for (int c = c0; c <= c1; ++c) {
            if (r < 0 || r >= ROWS || c < 0 || c >= COLS) continue;
            int& o = owner[static_cast<size_t>(r * COLS + c)];
            if (o && o != line) {
                src_.error(line, "%s at row %d, column %d overlaps what line %d puts there", what, r, c, o);
                return false;
            }
            o = line;
        }
        return true;
    };
    for (const Cells& x : s.cells) {
        // Labels and horizontal lines lie in one row and are claimed in one go. What is left runs
        // downwards: vertical lines and columns of numbers.
        if (x.kind != K_LINE || x.end_row == x.row) {
            mark(x.line, x.row, x.col, x.end_col, x.kind == K_LABEL ? "a label" : "a line");
            continue;
        }
        for (int r = x.row; r <= x.end_row; ++r) {
            if (x.step) {
                // Claims just the rows that get a number. With "every 2" from row 5, rows 5, 7 and
                // 9 are taken, and rows 6 and 8 stay free for other things.
                if ((r - x.row) % (256 - x.step) == 0) mark(x.line, r, x.col, x.end_col, "a number");
            } else if (!mark(x.line, r, x.col, x.col, "a line")) {
                break;
            }
        }
    }
    const Group& g = s.group;
    // The smaller of the two sizes is used because a group with absolute positions has no offsets
    // when the screen has no fields, and the loop must not read past the list.
    const int reps = g.line ? std::min(g.count, static_cast<int>(g.offsets.size())) : 0;
    // Round 0 checks the fields where they stand, and the later rounds check the repetitions,
    // whose errors are placed on the group's line.
    for (int k = 0; k <= reps; ++k) {
        int ro = 0, co = 0;
        if (k > 0) {
            ro = g.offsets[static_cast<size_t>(k - 1)].first;
            co = g.offsets[static_cast<size_t>(k - 1)].second;
        }
        for (const Field& f : s.fields) {
            if (f.width < 0) continue;
            const int r = f.row + ro, c = f.col + co;
            const int line = k ? g.line : f.line;
            // A field of width 0 covers no cells but still needs its position inside the
            // rectangle, hence the minimum of 1.
            if (r < s.top || r > s.bottom || c < s.left || c + std::max(f.width, 1) - 1 > s.right) {
                src_.error(line, "%sfield %s at row %d, column %d lies outside the screen's rectangle %d %d %d %d",
                           k ? "repetition " : "", f.name.c_str(), r, c, s.top, s.left, s.bottom, s.right);
                // A wrong step usually puts every later repetition wrong as well, so the first
                // failure ends the check. Errors in the fields themselves are all reported.
                if (k) return;
                continue;
            }
            if (f.width > 0 && !mark(line, r, c, c + f.width - 1, k ? "a repeated field" : "a field") && k) return;
        }
    }
}

// Closes the open screen, or does nothing if there is none. The steps build on each other: the
// picture yields labels and field places, highlights need the labels, the field checks need the
// places, and the layout check needs the group's final offsets.
void Program::finish_screen() {
    if (!cur_) return;
    Screen& s = *cur_;
    cur_ = nullptr;
    read_picture(s);
    for (Highlight& h : s.highlights) {
        // Covers labels from the picture and those from "label" statements alike, since both are
        // in cells by now.
        for (Cells& x : s.cells)
            if (x.kind == K_LABEL && x.row == h.row && (h.col < 0 || x.col == h.col)) {
                x.highlight = true;
                h.used = true;
            }
        if (!h.used) src_.error(h.line, "no label of the picture starts there");
    }
    // Picture fields, in reading order, go to the table's fields without a position.
    std::sort(s.runs.begin(), s.runs.end(), [](const Run& a, const Run& b) {
        return a.row != b.row ? a.row < b.row : a.col < b.col;
    });
    // Pairs the picture's fields with the table lines that lack "at", both in order. With places
    // at row 3 column 10, row 3 column 40 and row 5 column 10, the second such line gets row 3
    // column 40. Too few or too many on either side is an error.
    size_t next = 0;
    for (Field& f : s.fields) {
        if (f.at) continue;
        if (next >= s.runs.size()) {
            src_.error(f.line, "field %s has no place in the picture of screen %d (it has %zu fields)", f.name.c_str(),
                       s.number, s.runs.size());
            continue;
        }
        const Run& r = s.runs[next++];
        f.row = r.row;
        f.col = r.col;
        f.width = r.width;
    }
    for (; next < s.runs.size(); ++next)
        src_.error(s.runs[next].line, "the picture's field at column %d has no line in the field table",
                   s.runs[next].col);
    // Rule and look-up items carry their field's row and column in the sort key, so two fields
    // must not share a starting cell. The overlap check cannot see this for fields of width 0,
    // which claim no cells.
    for (size_t i = 0; i < s.fields.size(); ++i)
        for (size_t j = i + 1; j < s.fields.size(); ++j)
            if (s.fields[i].width >= 0 && s.fields[i].row == s.fields[j].row && s.fields[i].col == s.fields[j].col)
                src_.error(s.fields[j].line, "fields %s and %s start at the same place", s.fields[i].name.c_str(),
                           s.fields[j].name.c_str());
    // The order within the loop matters, because check_rule() uses the type that check_field() may
    // just have taken from the dictionary.
    for (Field& f : s.fields) {
        check_field(s, f);
        check_rule(f);
        check_lookup(f);
    }
    if (s.group.line) {
        if (s.fields.empty()) {
            src_.error(s.group.line, "a repeating group repeats the screen's fields; screen %d has none", s.number);
        } else if (s.group.absolute) {
            // The first field is the topmost one, and the leftmost in that row, whatever its place
            // in the table. emit() picks it by the same rule and adds its position back, so the
            // two must stay alike.
            const Field* first = &s.fields[0];
            for (const Field& f : s.fields)
                if (f.row < first->row || (f.row == first->row && f.col < first->col)) first = &f;
            // With the first field at row 5, column 10, a pair of row 7, column 10 becomes an
            // offset of 2 down and 0 across.
            for (auto [r, c] : s.group.pairs) s.group.offsets.push_back({r - first->row, c - first->col});
        }
    }
    check_layout(s);
}

void Program::emit(Screen& s) {
    // Starts an item with the bytes that the sort in parse() compares. A rule or look-up is
    // started with its field's row and column, which ties it to that field after sorting has moved
    // them apart by kind.
    auto item = [&](uint8_t kind, int row, int col) {
        Item it;
        it.b[0] = static_cast<uint8_t>(number_);
        it.b[2] = static_cast<uint8_t>(s.number);
        it.b[3] = kind;
        it.b[4] = static_cast<uint8_t>(row);
        it.b[5] = static_cast<uint8_t>(col);
        it.order = order_++;
        return it;
    };
    Item h = item(K_HEADER, s.top, s.left);
    h.b[13] = static_cast<uint8_t>(s.bottom);
    h.b[14] = static_cast<uint8_t>(s.right);
    items.push_back(h);
    for (const Cells& x : s.cells) {
        Item it = item(x.kind, x.row, x.col);
        if (x.kind == K_LABEL) {
            it.b[8] = x.highlight ? 'H' : ' ';
            defc_put_text(it.b, 10, LABEL_MAX, x.text);
        } else {
            it.b[8] = x.highlight ? 'H' : ' ';
            it.b[9] = static_cast<uint8_t>(x.step);
            it.b[10] = static_cast<uint8_t>(x.end_row);
            it.b[11] = static_cast<uint8_t>(x.end_col);
            defc_put_text(it.b, 12, 21, x.text);
            it.b[34] = static_cast<uint8_t>(x.num_width);
        }
        items.push_back(it);
    }
    const Field* first = nullptr;
    for (const Field& f : s.fields)
        if (!first || f.row < first->row || (f.row == first->row && f.col < first->col)) first = &f;
    for (const Field& f : s.fields) {
        Item it = item(K_FIELD, f.row, f.col);
        uint8_t* b = it.b;
        b[8] = static_cast<uint8_t>(f.number >> 8);
        b[9] = static_cast<uint8_t>(f.number);
        defc_put_text(b, 10, 4, f.module);
        b[15] = static_cast<uint8_t>(f.file);
        b[16] = static_cast<uint8_t>(f.rectype);
        b[17] = f.value ? 'V' : 'D';
        b[18] = static_cast<uint8_t>(f.width);
        b[19] = static_cast<uint8_t>(f.type);
        // The low bits hold the number of decimals, at most 6, and the top bit says that there is
        // no sign: two decimals with "nosign" give 0x82.
        b[20] = static_cast<uint8_t>(f.decimals | (f.nosign ? 0x80 : 0));
        b[21] = static_cast<uint8_t>(f.round);
        // Packs two flags into one letter: 'L' or 'l' for plain and 'H' or 'h' otherwise, with the
        // capital standing for "upper".
        b[22] = static_cast<uint8_t>(f.plain ? (f.upper ? 'L' : 'l') : (f.upper ? 'H' : 'h'));
        b[23] = static_cast<uint8_t>(f.entry);
        b[24] = static_cast<uint8_t>(f.show);
        b[25] = static_cast<uint8_t>(f.align);
        b[26] = (f.has_rule || f.check) ? 'Y' : 'N';
        // Marks the field from which the repetitions are measured. This compares addresses, so the
        // loop has to run over references to the fields and not over copies.
        if (&f == first && s.group.line) b[28] = 1;
        b[32] = static_cast<uint8_t>(f.dectab);
        items.push_back(it);
        if (f.has_rule) {
            Item r = item(K_RULE, f.row, f.col);
            const Rule& x = f.rule;
            if (x.letter == '3') {
                r.b[8] = static_cast<uint8_t>(x.entries.size());
                std::string all;
                // Every entry is closed by a bar, so the entries B and C are stored as "B|C|".
                for (const std::string& e : x.entries) all += e + "|";
                defc_put_text(r.b, 9, LIST_BYTES, all);
            } else if (x.letter == 'F') {
                defc_put_text(r.b, 8, RANGE_MAX, x.low);
                defc_put_text(r.b, 20, RANGE_MAX, x.high);
            } else {
                defc_put_text(r.b, 8, 4, x.module);
                r.b[13] = static_cast<uint8_t>(x.file);
            }
            r.b[32] = static_cast<uint8_t>(f.number >> 8);
            r.b[33] = static_cast<uint8_t>(f.number);
            r.b[34] = static_cast<uint8_t>(x.letter);
            items.push_back(r);
        }
        if (f.lookup.line) {
            Item k = item(K_LOOKUP, f.row, f.col);
            const Lookup& lk = f.lookup;
            k.b[8] = static_cast<uint8_t>(lk.key >> 8);
            k.b[9] = static_cast<uint8_t>(lk.key);
            k.b[10] = static_cast<uint8_t>(lk.desc >> 8);
            k.b[11] = static_cast<uint8_t>(lk.desc);
            defc_put_text(k.b, 12, 4, lk.module);
            k.b[17] = static_cast<uint8_t>(lk.data);
            k.b[18] = static_cast<uint8_t>(lk.index);
            k.b[19] = lk.right ? 'R' : ' ';
            items.push_back(k);
        }
    }
    if (s.group.line && first) {
        const Group& g = s.group;
        // Fifteen repetitions give two items, with 12 and 3 pairs. Each item repeats the full
        // count in byte 8, and all share one sort key, so their order rests on the stable sort.
        for (int k = 0; k < g.count; k += PAIRS_PER_ITEM) {
            Item it = item(K_GROUP, first->row, first->col);
            it.b[8] = static_cast<uint8_t>(g.count);
            for (int j = 1; j <= PAIRS_PER_ITEM && k + j <= g.count; ++j) {
                auto [ro, co] = g.offsets[static_cast<size_t>(k + j - 1)];
                // Positions are stored as absolute rows and columns again. Pair 1 goes to bytes 9
                // and 10, pair 12 to bytes 31 and 32.
                it.b[7 + 2 * j] = static_cast<uint8_t>(first->row + ro);
                it.b[8 + 2 * j] = static_cast<uint8_t>(first->col + co);
            }
            items.push_back(it);
        }
    }
}

}  // namespace

// ---- the module ------------------------------------------------------------

int defc_screens(SrcReader& src, const char* out_path) {
    DefcModule m;
    if (defc_read_module(src, ".scr", nullptr, &m)) return 1;
    int errors = src.errors();
    std::vector<Item> all;
    std::map<int, int32_t> first_of;
    for (size_t i = 0; i < m.programs.size(); ++i) {
        SrcReader s;
        if (!defc_load_program(m, i, &s, &errors)) continue;
        const int number = m.programs[i].first;
        Program p(s, m.code, m.dicts, number);
        p.parse();
        // Once there is an error nothing more is collected, but the loop goes on so that the
        // remaining programs are still parsed.
        if (errors) continue;
        // The record number of the program's header item. The 1 is added because record 0 comes
        // before the items, so the first program starts at record 1.
        first_of[number] = static_cast<int32_t>(all.size()) + 1;
        all.insert(all.end(), p.items.begin(), p.items.end());
    }
    if (errors) return 1;

    // Record 0, the items, then one quick-index record per eight program numbers.
    const int32_t highest = static_cast<int32_t>(all.size());
    const int max_program = first_of.empty() ? 0 : first_of.rbegin()->first;
    // Eight numbers of 4 bytes use 32 of a record's 36 bytes. Highest program 9 needs 9 / 8 + 1 =
    // 2 records, and at least one is written even for a module without programs.
    const int quick = max_program / 8 + 1;
    // Filled with zeros, so program numbers that do not exist keep 0 as their first record, which
    // no real program can have. 100 items and two quick-index records give 103 records, or 3708
    // bytes.
    std::vector<uint8_t> image(static_cast<size_t>((1 + highest + quick) * ITEM), 0);
    defc_put_record0(image.data(), static_cast<uint32_t>(highest));
    for (int32_t i = 0; i < highest; ++i) std::memcpy(image.data() + (i + 1) * ITEM, all[static_cast<size_t>(i)].b, ITEM);
    for (auto [p, first] : first_of)
        be_put32(image.data() + (highest + 1 + p / 8) * ITEM + 4 * (p % 8), static_cast<uint32_t>(first));
    return defc_write_image(out_path, image);
}
