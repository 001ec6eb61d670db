// Print-layout compiler: a module's program sources (each layout's sections
// as pictures of their lines with a table of their fields) into the 36-byte
// items of "%4s00PL.DAT".
#include "tools/defc/fe_layouts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tools/defc/source.h"

namespace {

// Items of every kind have this size. Bytes 0 to 5 are the key, the rest depends on the kind, and
// bytes an item does not use stay zero.
constexpr int ITEM = 36;
constexpr int TEXT_MAX = 24;       // characters of one text item
constexpr int DESC_MAX = 15;       // characters of a layout's description
// A repeat item keeps its count in byte 8 and one offset per byte from byte 9 to the end of the
// item, so 27 fit.
constexpr int REPEATS_MAX = ITEM - 9;
constexpr int SECTION_MAX = 254;   // 255 ends the item table in memory
constexpr int VALUE_MAX = 255;     // value fields share slots by number up to 255

// The kind is key byte 4. Within one row the items sort by kind before column, so a section's
// header (0) comes before its repeat item (5), both on row 0, and a row's texts and fills come
// before its fields.
enum : uint8_t { K_HEADER = 0, K_TEXT = 1, K_FILL = 2, K_FIELD = 3, K_REPEAT = 5 };

// Bytes from 0x80 up pass: they are read as unsigned char, since as negative signed values they
// would fail the first test. An empty string passes too, so a caller that needs some text tests
// for that itself.
bool printable(const std::string& t) {
    for (unsigned char c : t)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

// ---- what a program source says -------------------------------------------

struct Field {
    int line = 0;
    bool at = false;          // position given in the table, not taken from the picture
    // Rows and columns count from 1. Without "at" these stay 0 until finish_section hands out the
    // picture's runs.
    int row = 0, col = 0, width = 0;
    bool value = false;       // bound program value ('V'), else a data field ('D')
    std::string module;
    int file = 0, rectype = 2, number = 0;
    char type = 0;
    bool type_given = false;
    int decimals = 0;
    bool nosign = false;
    char round = 'N';
    bool blankzero = false;
    int dectab = 0;
};

// Both the picture and the text and fill statements produce cells. Columns count from 1 and last
// is inclusive. A picture text longer than TEXT_MAX becomes several cells.
struct Cell {    // a text or a fill
    int line = 0;
    uint8_t kind = K_TEXT;
    int row = 0, col = 0, last = 0;
    std::string text;
    char fill = '-';
};

struct Run {     // a field's place in a picture
    int line = 0, row = 0, col = 0, width = 0;
};

struct Section {
    int line = 0;
    int number = 0;
    bool labels = false;
    std::vector<int> offsets;  // labels: column offset of each repetition
    int lines = 0;             // given, or the picture's rows
    int picture_rows = 0;
    std::vector<Cell> cells;
    std::vector<Run> runs;
    std::vector<Field> fields;
};

struct Layout {
    int line = 0;
    int number = 0;
    std::string description;
    int page = 66, width = 80, reserve = 0;
    std::vector<Section> sections;
};

struct Item {
    uint8_t b[ITEM] = {};
};

// ---- compiling one program ------------------------------------------------

class Program {
public:
    Program(SrcReader& src, const std::string& module, const DefcDicts& dicts, int number)
        : src_(src), module_(module), dicts_(dicts), number_(number) {}

    void parse();
    std::vector<Item> items;   // sorted by their first six bytes

private:
    void statement(int n, const std::vector<SrcWord>& w);
    void layout_line(int n, const std::vector<SrcWord>& w);
    void section_line(int n, const std::vector<SrcWord>& w);
    void field_line(int n, const std::vector<SrcWord>& w);
    void text_line(int n, const std::vector<SrcWord>& w);
    void fill_line(int n, const std::vector<SrcWord>& w);
    void read_picture(int n, const std::string& text, int row);
    void finish_section(const Layout& l, Section& s);
    void check_field(const Layout& l, Section& s, Field& f);
    void check_place(const Layout& l, Section& s);
    void finish_layout();
    void emit(const Layout& l);

    SrcReader& src_;
    std::string module_;
    const DefcDicts& dicts_;
    int number_;
    std::vector<Layout> layouts_;
    // lay_ and sec_ point to the last elements of their vectors. Adding an element may move the
    // others, so each push is followed by a fresh pointer, and a new layout is added only after
    // finish_layout has dropped both.
    Layout* lay_ = nullptr;
    Section* sec_ = nullptr;
};

// Walks the source by line number, sending ordinary lines to statement() and reading pictures
// itself, because picture lines must keep their blanks and columns and cannot be split into words.
// A layout is checked and emitted when the next one starts, so the last one needs the call after
// the loop.
void Program::parse() {
    std::vector<SrcWord> w;
    const int count = src_.line_count();
    for (int n = 1; n <= count; ++n) {
        if (!src_.split(n, SrcEscapes::quotes, &w) || w.empty()) continue;
        if (!w[0].quoted && w[0].text == "picture") {
            if (w.size() > 1) src_.error(n, "\"picture\" stands alone on its line");
            if (!sec_) src_.error(n, "a picture belongs to a section");
            else if (sec_->picture_rows) src_.error(n, "section %d has a second picture", sec_->number);
            int row = 0;
            bool ended = false;
            // Moves the outer loop's n, so reading goes on after the "end" line. Outside a section
            // the lines are still consumed, so that a misplaced picture is not taken for
            // statements.
            for (++n; n <= count; ++n) {
                const std::string& t = src_.line(n);
                size_t a = t.find_first_not_of(' ');
                // Only leading blanks are skipped: the rest of the line must be exactly "end", so
                // a picture line such as "end of list" stays part of the picture.
                if (a != std::string::npos && t.compare(a, std::string::npos, "end") == 0) {
                    ended = true;
                    break;
                }
                ++row;
                if (sec_) read_picture(n, t, row);
            }
            if (!ended) src_.error(n - 1, "picture without \"end\"");
            if (sec_) sec_->picture_rows = row;
            continue;
        }
        statement(n, w);
    }
    finish_layout();
    if (layouts_.empty()) src_.error(1, "program %d has no layout", number_);
    // emit appends sections in source order, with their rows and columns mixed. Comparing the
    // first six bytes as unsigned values puts program, layout, section, row, kind and column in
    // numeric order.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return std::memcmp(a.b, b.b, 6) < 0; });
}

// The order of the tests matters: layout and section are accepted without an open section, and the
// test of sec_ after them lets the remaining handlers use it unchecked.
void Program::statement(int n, const std::vector<SrcWord>& w) {
    const std::string& k = w[0].text;
    if (w[0].quoted) src_.error(n, "a statement begins with a word, not a text");
    else if (k == "layout") layout_line(n, w);
    else if (k == "section") section_line(n, w);
    else if (!sec_) src_.error(n, "\"%s\" outside a section", k.c_str());
    else if (k == "field") field_line(n, w);
    else if (k == "text") text_line(n, w);
    else if (k == "fill") fill_line(n, w);
    else src_.error(n, "unknown statement \"%s\"", k.c_str());
}

void Program::layout_line(int n, const std::vector<SrcWord>& w) {
    // Must come first: it closes the previous layout while lay_ still points to it, before the
    // push_back below can move it.
    finish_layout();
    Layout l;
    l.line = n;
    long v = 0;
    if (src_.number(n, w, 1, 1, 255, &v, "layout number")) l.number = int(v);
    for (const Layout& o : layouts_)
        if (o.number == l.number) src_.error(n, "layout %d given twice (first at line %d)", l.number, o.line);
    size_t i = 2;
    if (i < w.size() && w[i].quoted) {
        l.description = w[i++].text;
        if (l.description.size() > DESC_MAX || !printable(l.description))
            src_.error(n, "a description is at most %d printable characters", DESC_MAX);
    }
    // Each option is a word and its number, so the index moves by two. When the number is bad, the
    // last test keeps a known word from being reported as unknown as well.
    while (i < w.size()) {
        const std::string& k = w[i].text;
        if (k == "page" && src_.number(n, w, i + 1, 1, 255, &v, "page length")) l.page = int(v);
        else if (k == "width" && src_.number(n, w, i + 1, 1, 255, &v, "line width")) l.width = int(v);
        else if (k == "reserve" && src_.number(n, w, i + 1, 0, 254, &v, "bottom reserve")) l.reserve = int(v);
        else if (k != "page" && k != "width" && k != "reserve") src_.error(n, "unknown word \"%s\"", k.c_str());
        i += 2;
    }
    if (l.reserve >= l.page) src_.error(n, "the bottom reserve (%d) leaves no line of the page (%d)", l.reserve, l.page);
    layouts_.push_back(l);
    lay_ = &layouts_.back();
    sec_ = nullptr;
}

void Program::section_line(int n, const std::vector<SrcWord>& w) {
    if (!lay_) {
        src_.error(n, "a section belongs to a layout");
        return;
    }
    Section s;
    s.line = n;
    long v = 0;
    if (src_.number(n, w, 1, 1, SECTION_MAX, &v, "section number")) s.number = int(v);
    for (const Section& o : lay_->sections)
        if (o.number == s.number) src_.error(n, "section %d given twice (first at line %d)", s.number, o.line);
    for (size_t i = 2; i < w.size();) {
        const std::string& k = w[i].text;
        if (k == "lines") {
            if (src_.number(n, w, i + 1, 1, 255, &v, "lines")) s.lines = int(v);
            i += 2;
        } else if (k == "labels") {
            s.labels = true;
            for (++i; i < w.size() && src_is_short_number(w[i].text); ++i) {
                if (!src_.number(n, w, i, 0, 254, &v, "column offset")) continue;
                if (!s.offsets.empty() && v <= s.offsets.back())
                    src_.error(n, "the column offsets of the labels must grow");
                s.offsets.push_back(int(v));
            }
            if (s.offsets.empty()) src_.error(n, "\"labels\" gives the column offset of each label across the line");
            if (s.offsets.size() > REPEATS_MAX) src_.error(n, "at most %d labels across a line", REPEATS_MAX);
        } else {
            src_.error(n, "unknown word \"%s\"", k.c_str());
            ++i;
        }
    }
    lay_->sections.push_back(s);
    sec_ = &lay_->sections.back();
}

// A picture line: runs of '_' are fields, runs of three or more '-' or '='
// fills, everything else text; two blanks or more end a text.
void Program::read_picture(int n, const std::string& t, int row) {
    Section& s = *sec_;
    // Length of the fill that starts at i, or 0. One or two dashes are ordinary text, as in a
    // hyphenated word.
    auto fill_run = [&](size_t i) {
        size_t j = i;
        if (t[i] != '-' && t[i] != '=') return size_t(0);
        while (j < t.size() && t[j] == t[i]) ++j;
        return j - i >= 3 ? j - i : size_t(0);
    };
    size_t i = 0;
    while (i < t.size()) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        if (c == ' ') {
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7F) {
            src_.error(n, "a control character in the picture (column %zu)", i + 1);
            ++i;
            continue;
        }
        if (c == '_') {
            size_t j = i;
            while (j < t.size() && t[j] == '_') ++j;
            // The index counts from 0, columns from 1. A run only records a place; finish_section
            // matches it with a line of the field table.
            s.runs.push_back({n, row, int(i) + 1, int(j - i)});
            i = j;
            continue;
        }
        if (size_t len = fill_run(i)) {
            Cell f;
            f.line = n;
            f.kind = K_FILL;
            f.row = row;
            f.col = int(i) + 1;
            f.last = int(i + len);
            f.fill = t[i];
            s.cells.push_back(f);
            i += len;
            continue;
        }
        size_t j = i;
        // A text runs over single blanks and stops at a '_', at two blanks or where a fill starts.
        // A blank left at its end is dropped afterwards, so "Name: ____" gives the text "Name:" at
        // column 1 and a run of width 4 at column 7.
        while (j < t.size() && t[j] != '_' && !(t[j] == ' ' && j + 1 < t.size() && t[j + 1] == ' ') &&
               !(j > i && fill_run(j)))
            ++j;
        std::string text = t.substr(i, j - i);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        // A long text is cut into items that join up: 30 characters from column 5 give one item
        // for columns 5 to 28 and one for 29 to 34.
        for (size_t p = 0; p < text.size(); p += TEXT_MAX) {
            Cell x;
            x.line = n;
            x.row = row;
            x.col = int(i + p) + 1;
            x.text = text.substr(p, TEXT_MAX);
            x.last = x.col + int(x.text.size()) - 1;
            s.cells.push_back(x);
        }
        i = j;
    }
}

void Program::text_line(int n, const std::vector<SrcWord>& w) {
    long r = 0, c = 0;
    if (!src_.number(n, w, 1, 1, 255, &r, "row") || !src_.number(n, w, 2, 1, 255, &c, "column")) return;
    if (w.size() != 4 || !w[3].quoted) {
        src_.error(n, "text ROW COL \"text\"");
        return;
    }
    const std::string& t = w[3].text;
    if (t.empty() || t.size() > TEXT_MAX || !printable(t)) {
        src_.error(n, "a text item holds 1 to %d printable characters", TEXT_MAX);
        return;
    }
    Cell x;
    x.line = n;
    x.row = int(r);
    x.col = int(c);
    x.text = t;
    x.last = x.col + int(t.size()) - 1;
    sec_->cells.push_back(x);
}

void Program::fill_line(int n, const std::vector<SrcWord>& w) {
    long r = 0, c = 0, e = 0;
    if (!src_.number(n, w, 1, 1, 255, &r, "row") || !src_.number(n, w, 2, 1, 255, &c, "column")) return;
    if (w.size() < 5 || w[3].text != "to" || !src_.number(n, w, 4, 1, 255, &e, "last column")) {
        src_.error(n, "fill ROW COL to COL [char C]");
        return;
    }
    Cell x;
    x.line = n;
    x.kind = K_FILL;
    x.row = int(r);
    x.col = int(c);
    x.last = int(e);
    if (e < c) src_.error(n, "the fill ends before it begins");
    if (w.size() > 5) {
        if (w.size() != 7 || w[5].text != "char" || w[6].text.size() != 1 || !printable(w[6].text))
            src_.error(n, "fill ROW COL to COL [char C]");
        else x.fill = w[6].text[0];
    }
    sec_->cells.push_back(x);
}

// Reads one line of a section's field table. Some of it may stay open here: without "at" the
// position and width come from the picture, and a data field's type comes from the dictionary,
// both once the whole layout has been read.
void Program::field_line(int n, const std::vector<SrcWord>& w) {
    Field f;
    f.line = n;
    f.module = module_;
    if (w.size() < 3 || w[1].quoted) {
        src_.error(n, "field NAME value NUMBER TYPE | field NAME data [MODULE] FILE ELEMENT ...");
        return;
    }
    size_t i = 2;
    long v = 0;
    if (w[i].text == "value") {
        f.value = true;
        if (src_.number(n, w, i + 1, 1, VALUE_MAX, &v, "value number")) f.number = int(v);
        if (i + 2 >= w.size() || w[i + 2].text.size() != 1 || !std::strchr("DFIJLTYC", w[i + 2].text[0]))
            src_.error(n, "a value field's type is one of D F I J L T Y C");
        else f.type = w[i + 2].text[0];
        f.type_given = true;
        i += 3;
    } else if (w[i].text == "data") {
        ++i;
        // The module is optional: a word that is not a module code is read as the file number, and
        // the field then belongs to the program's own module.
        if (i < w.size() && !w[i].quoted && defc_is_module_code(w[i].text)) f.module = w[i++].text;
        if (src_.number(n, w, i, 1, 99, &v, "file number")) f.file = int(v);
        if (src_.number(n, w, i + 1, 1, 32767, &v, "element number")) f.number = int(v);
        i += 2;
    } else {
        src_.error(n, "\"%s\": a field is a value or data", w[i].text.c_str());
        return;
    }
    // Reads an option with a one-letter argument. The index moves past both words even after an
    // error, so the remaining options are still read.
    auto letter = [&](const char* what, const char* allowed, char* out) {
        if (i + 1 >= w.size() || w[i + 1].text.size() != 1 || !std::strchr(allowed, w[i + 1].text[0]))
            src_.error(n, "%s is one of %s", what, allowed);
        else *out = w[i + 1].text[0];
        i += 2;
    };
    while (i < w.size()) {
        const std::string& k = w[i].text;
        if (k == "at") {
            long r = 0, c = 0, wd = 0;
            if (src_.number(n, w, i + 1, 1, 255, &r, "row") && src_.number(n, w, i + 2, 1, 255, &c, "column") &&
                src_.number(n, w, i + 3, 1, 255, &wd, "width")) {
                f.at = true;
                f.row = int(r);
                f.col = int(c);
                f.width = int(wd);
            }
            i += 4;
        } else if (k == "header") {
            f.rectype = 1;
            ++i;
        } else if (k == "type") {
            letter("the type", "DFIJLTYC", &f.type);
            f.type_given = true;
        } else if (k == "dec") {
            if (src_.number(n, w, i + 1, 0, 6, &v, "decimals")) f.decimals = int(v);
            i += 2;
        } else if (k == "nosign") {
            f.nosign = true;
            ++i;
        } else if (k == "round") {
            letter("the rounding", "NTU", &f.round);
        } else if (k == "dectab") {
            if (src_.number(n, w, i + 1, 1, 255, &v, "decimals-table index")) f.dectab = int(v);
            i += 2;
        } else if (k == "blankzero") {
            f.blankzero = true;
            ++i;
        } else {
            src_.error(n, "unknown word \"%s\"", k.c_str());
            ++i;
        }
    }
    sec_->fields.push_back(f);
}

// Ties a data field to its dictionary element, then checks the width, which must be settled
// already: finish_section places the fields first. A data field whose element cannot be found
// returns early, without a width check.
void Program::check_field(const Layout& l, Section& s, Field& f) {
    const int n = f.line;
    if (!f.value) {
        const DictFile* file = dicts_.file(f.module, f.file);
        if (!dicts_.by_module.count(f.module)) {
            src_.error(n, "no dictionary is named for module %s (add it to module.lay)", f.module.c_str());
            return;
        }
        if (!file || file->kind != 'M') {
            src_.error(n, "module %s has no data file %02d", f.module.c_str(), f.file);
            return;
        }
        const DictField* d = DefcDicts::field(*file, f.rectype, f.number);
        if (!d) {
            src_.error(n, "file %02d has no element %d in its %s record", f.file, f.number,
                       f.rectype == 1 ? "header" : "data");
            return;
        }
        // A type given for a data field is only a cross-check; the dictionary's type replaces it.
        // C is accepted for an element of type T.
        if (f.type_given && f.type != d->type && !(f.type == 'C' && d->type == 'T'))
            src_.error(n, "element %d is of type %c in the dictionary, not %c", f.number, d->type, f.type);
        f.type = d->type;
    }
    if (f.width < 1) return;
    const bool amount = f.type == 'D' || f.type == 'F';
    if (!amount && f.decimals) src_.error(n, "only amounts (D, F) have decimals");
    int need = 1;
    // One digit, the point with its decimals, and a place for the sign: a D field with 2 decimals
    // needs 1 + 3 + 1 = 5, or 4 with nosign.
    if (amount) need = 1 + (f.decimals ? f.decimals + 1 : 0) + (f.nosign ? 0 : 1);
    else if (f.type == 'I' || f.type == 'L') need = f.nosign ? 1 : 2;
    else if (f.type == 'J') need = 8;
    if (f.width < need) src_.error(n, "a field of type %c needs a width of at least %d, not %d", f.type, need, f.width);
    // Comparing only with earlier lines reports a clash at the later of the two; fields whose type
    // was never set are passed over.
    if (f.value)
        for (const Field& o : s.fields)
            if (&o != &f && o.value && o.number == f.number && o.type && o.type != f.type && o.line < f.line)
                src_.error(n, "value %d is of type %c at line %d of this section: one value, one type", f.number,
                           o.type, o.line);
    (void)l;
}

// Rows within the section, columns within the line (every label across it),
// nothing placed over anything else.
void Program::check_place(const Layout& l, Section& s) {
    // Each label repeats the section shifted by its offset, so the last one decides whether the
    // line is wide enough: offsets 0 and 40 on a width of 80 let an entry end at column 40 at
    // most.
    const int reach = s.labels && !s.offsets.empty() ? s.offsets.back() : 0;
    std::map<int, std::vector<std::pair<int, int>>> taken;   // row -> (first, last, line)
    // Runs parallel to taken: entry k of a row is the source line that placed range k of that row.
    std::map<int, std::vector<int>> lines_of;
    auto place = [&](int line, int row, int first, int last, const char* what) {
        if (row < 1 || row > s.lines) src_.error(line, "%s on row %d of a section of %d lines", what, row, s.lines);
        if (last + reach > l.width)
            src_.error(line, "%s reaches column %d, beyond the line width %d", what, last + reach, l.width);
        auto& v = taken[row];
        auto& ln = lines_of[row];
        // Both ends are inclusive: 5 to 8 and 8 to 10 overlap, 5 to 8 and 9 to 10 do not.
        for (size_t k = 0; k < v.size(); ++k)
            if (first <= v[k].second && v[k].first <= last)
                src_.error(line, "%s overlaps what line %d places on row %d", what, ln[k], row);
        v.push_back({first, last});
        ln.push_back(line);
    };
    for (const Cell& c : s.cells) place(c.line, c.row, c.col, c.last, c.kind == K_TEXT ? "the text" : "the fill");
    for (const Field& f : s.fields) place(f.line, f.row, f.col, f.col + f.width - 1, "the field");
}

void Program::finish_section(const Layout& l, Section& s) {
    if (s.lines == 0) s.lines = s.picture_rows ? s.picture_rows : 1;
    if (s.picture_rows > s.lines)
        src_.error(s.line, "the picture has %d lines, the section %d", s.picture_rows, s.lines);
    if (s.lines > l.page - l.reserve)
        src_.error(s.line, "section %d has %d lines; a page has %d usable lines", s.number, s.lines, l.page - l.reserve);
    // The picture's fields, in reading order, go to the fields without "at".
    std::vector<Run> runs = s.runs;
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
        return a.row != b.row ? a.row < b.row : a.col < b.col;
    });
    size_t r = 0;
    // Fields take the runs in the order of their own lines, so the field table must list them from
    // top to bottom and left to right. A field with "at" uses up no run.
    for (Field& f : s.fields) {
        if (f.at) continue;
        if (r == runs.size()) {
            src_.error(f.line, "no field of the picture is left for this line (give \"at ROW COL WIDTH\")");
            continue;
        }
        f.row = runs[r].row;
        f.col = runs[r].col;
        f.width = runs[r].width;
        ++r;
    }
    for (; r < runs.size(); ++r) src_.error(runs[r].line, "the picture's field at column %d has no line in the field table", runs[r].col);
    for (Field& f : s.fields) check_field(l, s, f);
    check_place(l, s);
}

// Does nothing when no layout is open, as at the first layout line. emit runs even after errors in
// the layout; defc_layouts collects the items only while its error count is zero.
void Program::finish_layout() {
    if (!lay_) return;
    Layout& l = *lay_;
    bool first = false;
    for (Section& s : l.sections) {
        finish_section(l, s);
        first = first || s.number == 1;
    }
    if (!first) src_.error(l.line, "layout %d has no section 1 (it could not be chosen)", l.number);
    emit(l);
    lay_ = nullptr;
    sec_ = nullptr;
}

// Appends the layout's items: its header under section 0, then for each section a header, a repeat
// item if it has labels, its cells and its fields. The layout header is pushed first but completed
// last, since the counts it carries are known only at the end.
void Program::emit(const Layout& l) {
    const size_t first = items.size();
    auto item = [&](int section, int row, uint8_t kind, int col) {
        Item it;
        it.b[0] = static_cast<uint8_t>(number_);
        it.b[1] = static_cast<uint8_t>(l.number);
        it.b[2] = static_cast<uint8_t>(section);
        it.b[3] = static_cast<uint8_t>(row);
        it.b[4] = kind;
        it.b[5] = static_cast<uint8_t>(col);
        return it;
    };
    items.push_back(item(0, 0, K_HEADER, 0));
    int values = 0;
    for (const Section& s : l.sections) {
        Item h = item(s.number, 0, K_HEADER, 0);
        h.b[12] = s.labels ? 'R' : 'N';
        h.b[13] = static_cast<uint8_t>(s.lines);
        items.push_back(h);
        if (s.labels) {
            Item r = item(s.number, 0, K_REPEAT, 0);
            r.b[8] = static_cast<uint8_t>(s.offsets.size());
            // The limit is needed here too, because emit also runs for a section whose surplus of
            // labels was reported; a 28th offset would land past byte 35, the item's last.
            for (size_t k = 0; k < s.offsets.size() && k < REPEATS_MAX; ++k) r.b[9 + k] = static_cast<uint8_t>(s.offsets[k]);
            items.push_back(r);
        }
        for (const Cell& c : s.cells) {
            Item it = item(s.number, c.row, c.kind, c.col);
            if (c.kind == K_TEXT) {
                defc_put_text(it.b, 10, TEXT_MAX, c.text);
            } else {
                it.b[11] = static_cast<uint8_t>(c.last);
                it.b[12] = static_cast<uint8_t>(c.fill);
            }
            items.push_back(it);
        }
        for (const Field& f : s.fields) {
            Item it = item(s.number, f.row, K_FIELD, f.col);
            uint8_t* b = it.b;
            // High byte first: element 300 is stored as 1, 44.
            b[8] = static_cast<uint8_t>(f.number >> 8);
            b[9] = static_cast<uint8_t>(f.number);
            defc_put_text(b, 10, 4, f.module);
            b[15] = static_cast<uint8_t>(f.file);
            b[16] = static_cast<uint8_t>(f.rectype);
            b[17] = f.value ? 'V' : 'D';
            b[18] = static_cast<uint8_t>(f.width);
            b[19] = static_cast<uint8_t>(f.type == 'C' ? 'T' : f.type);
            // The decimals, 0 to 6, share the byte with the nosign flag in its top bit: 2 decimals
            // with nosign give 0x82.
            b[20] = static_cast<uint8_t>(f.decimals | (f.nosign ? 0x80 : 0));
            b[21] = static_cast<uint8_t>(f.round);
            // Reports print in mode 'N', which shows the signed forms ('D',
            // 'F') negated: amounts are plain ('N') or blank when zero ('Z').
            b[22] = f.blankzero ? 'Z' : 'N';
            b[23] = 'D';
            b[25] = 'L';
            b[26] = static_cast<uint8_t>(f.dectab);
            items.push_back(it);
            if (f.value) ++values;
        }
    }
    // The count includes the layout header itself: one section without labels, holding two texts
    // and one field, makes 5 items.
    const size_t count = items.size() - first;
    // Taken only after the last push_back, which may move the items; until here the header is
    // known by its index alone.
    uint8_t* h = items[first].b;
    h[8] = static_cast<uint8_t>(count >> 8);
    h[9] = static_cast<uint8_t>(count);
    h[10] = static_cast<uint8_t>(values >> 8);
    h[11] = static_cast<uint8_t>(values);
    h[13] = static_cast<uint8_t>(l.page);
    h[14] = static_cast<uint8_t>(l.width);
    defc_put_text(h, 15, DESC_MAX, l.description);
    h[31] = static_cast<uint8_t>(l.reserve);
    if (count > 0xFFFF) src_.error(l.line, "layout %d has too many items", l.number);
}

}  // namespace

// ---- the module ------------------------------------------------------------

int defc_layouts(SrcReader& src, const char* out_path) {
    DefcModule m;
    if (defc_read_module(src, ".lay", "module.lay", &m)) return 1;
    // One count for all programs. Once it is not zero no more items are collected, but the
    // remaining programs are still parsed so that one run reports their errors as well.
    int errors = src.errors();
    std::vector<Item> all;
    for (size_t i = 0; i < m.programs.size(); ++i) {
        SrcReader s;
        if (!defc_load_program(m, i, &s, &errors)) continue;
        Program p(s, m.code, m.dicts, m.programs[i].first);
        p.parse();
        if (errors) continue;
        all.insert(all.end(), p.items.begin(), p.items.end());
    }
    if (errors) return 1;

    // Record 0, then the items in key order (the programs come in number order).
    const int32_t highest = static_cast<int32_t>(all.size());
    std::vector<uint8_t> image(static_cast<size_t>((1 + highest) * ITEM), 0);
    defc_put_record0(image.data(), static_cast<uint32_t>(highest));
    for (int32_t i = 0; i < highest; ++i) std::memcpy(image.data() + (i + 1) * ITEM, all[static_cast<size_t>(i)].b, ITEM);
    return defc_write_image(out_path, image);
}
