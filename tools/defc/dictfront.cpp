/*
 * Reads a dictionary's source text and turns it into the definition that is written to the output
 * file. Statements are first collected line by line into source structures that remember their
 * line numbers, each one attaching to the latest file and record table, so their order matters.
 * Once everything is read, each file is checked as a whole, and only a source without new errors
 * is built into a DictDefinition. The writer's own check then runs on the result, and a problem it
 * finds is traced back to a source line. Most errors do not stop the reading, so one run can
 * report several.
 */
#include "tools/defc/dictfront.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace {

struct FieldSrc {
    DictField f;
    std::string name;
    int line = 0;
};
struct BlockSrc {
    int line = 0;
    bool stated = false;   // opened by a "block" line
    std::vector<FieldSrc> fields;
};
// One record table, type 1 for the header or 2 for the data record. It is created with one block
// already in it, so blocks.back() is valid from the start.
struct RecordSrc {
    int rectype = 0;
    int line = 0;
    std::vector<BlockSrc> blocks;
};
// The keys stay as source words until the whole file has been read; find_key_field turns them into
// fields.
struct IndexSrc {
    int fileno = 0;
    char kind = 0;
    int line = 0;
    std::vector<SrcWord> keys;
};
// A reclen or oldvalues of -1 means that no value was stored. A fileno of 0 marks a number that
// was refused; the entry is kept all the same.
struct FileSrc {
    int fileno = 0;
    int line = 0;
    long reclen = -1;
    long path = 0;
    long oldvalues = -1;
    std::vector<RecordSrc> records;
    std::vector<IndexSrc> indexes;
};

// Byte length that a type letter implies, or 0 when the source line has to state it, as for T and
// Y.
int fixed_length(char type) {
    switch (type) {
    case 'D': return 8;
    case 'F': case 'J': case 'L': return 4;
    case 'I': return 2;
    default: return 0;
    }
}

class DictParser {
public:
    explicit DictParser(SrcReader& src) : src_(src) {}
    void parse();
    void build(DictDefinition* out);
    // Source line of a problem the writer's check found.
    int problem_line(const DictProblem& p) const;

private:
    void file_line(const SrcLine& l);
    void record_line(const SrcLine& l);
    void block_line(const SrcLine& l);
    void field_line(const SrcLine& l);
    void index_line(const SrcLine& l);
    void check_file(const FileSrc& f);
    const FieldSrc* find_key_field(const FileSrc& f, const SrcWord& w);

    SrcReader& src_;
    std::vector<FileSrc> files_;
    long work_path_ = 0;
    // Zero until a workpath line has been read, which is how a second one is noticed.
    int work_line_ = 0;
    // Data files and indexes share this one set of numbers, so an index cannot take the number of
    // a data file or the other way round.
    std::map<int, int> numbers_;   // file number -> line that defined it
    // Per built file: its line, and per record type entry the line of each field.
    std::vector<int> file_lines_;
    // Indexed by file, record type entry and field. Both line tables grow in step with out->files
    // in build(), otherwise problem_line() would name the wrong line.
    std::vector<std::vector<std::vector<int>>> field_lines_;
};

int DictParser::problem_line(const DictProblem& p) const {
    if (p.file < 0 || p.file >= static_cast<int>(file_lines_.size())) return work_line_ ? work_line_ : 1;
    const auto& recs = field_lines_[p.file];
    if (p.record >= 0 && p.record < static_cast<int>(recs.size()) && p.field >= 0 &&
        p.field < static_cast<int>(recs[p.record].size()))
        return recs[p.record][p.field];
    return file_lines_[p.file];
}

// Hands each line to the method for its first word. The reader must deliver lines with at least
// one word. The test for an empty files_ comes before the record, block, index and field branches,
// because their methods call files_.back() unchecked.
void DictParser::parse() {
    SrcLine l;
    while (src_.next(&l)) {
        const std::string& w = l.words[0].text;
        if (l.words[0].quoted) {
            src_.error(l.number, "a line cannot begin with a text");
        } else if (w == "workpath") {
            if (work_line_) src_.error(l.number, "workpath given twice (first at line %d)", work_line_);
            work_line_ = l.number;
            src_.number(l, 1, 0, 255, &work_path_, "work-file path number");
            if (l.words.size() > 2) src_.error(l.number, "unexpected \"%s\"", l.words[2].text.c_str());
        } else if (w == "file") {
            file_line(l);
        } else if (files_.empty()) {
            src_.error(l.number, "\"%s\" outside a file block", w.c_str());
        } else if (w == "record") {
            record_line(l);
        } else if (w == "block") {
            block_line(l);
        } else if (w == "index") {
            index_line(l);
        } else if (src_is_number(w)) {
            field_line(l);
        } else {
            src_.error(l.number, "unknown statement \"%s\"", w.c_str());
        }
    }
    // Done last because sums and key fields can only be judged when all records and indexes of a
    // file are known.
    for (const FileSrc& f : files_) check_file(f);
}

// The file is added even after an error, so that the lines below attach to it and not to the file
// before, and can still be checked.
void DictParser::file_line(const SrcLine& l) {
    FileSrc f;
    f.line = l.number;
    long n = 0;
    if (!src_.number(l, 1, 1, DICT_MAX_FILE_NUMBER, &n, "file number")) n = 0;
    f.fileno = static_cast<int>(n);
    size_t i = 2;
    if (i < l.words.size() && l.words[i].quoted) ++i;   // the title
    // The rest of the line is pairs of property and value in any order, such as "reclen 128 path
    // 2", hence the step of two.
    for (; i < l.words.size(); i += 2) {
        const std::string& k = l.words[i].text;
        if (i + 1 >= l.words.size()) {
            src_.error(l.number, "value of \"%s\" missing", k.c_str());
            break;
        }
        if (k == "reclen") {
            src_.number(l, i + 1, 1, 65535, &f.reclen, "record length");
        } else if (k == "path") {
            src_.number(l, i + 1, 0, 255, &f.path, "path number");
        } else if (k == "oldvalues") {
            src_.number(l, i + 1, 0, 65535, &f.oldvalues, "old-value area");
        } else if (k == "kind") {
            if (l.words[i + 1].text != "M")
                src_.error(l.number, "a file block defines a data file (kind M); indexes are declared with \"index\"");
        } else {
            src_.error(l.number, "unknown file property \"%s\"", k.c_str());
        }
    }
    if (f.reclen < 0) src_.error(l.number, "file %02d: record length (reclen) missing", f.fileno);
    // A refused number is 0 and is not entered, so two files with bad numbers do not also count as
    // duplicates.
    if (f.fileno) {
        auto it = numbers_.find(f.fileno);
        if (it != numbers_.end())
            src_.error(l.number, "file number %02d already defined at line %d", f.fileno, it->second);
        else
            numbers_[f.fileno] = l.number;
    }
    files_.push_back(std::move(f));
}

void DictParser::record_line(const SrcLine& l) {
    FileSrc& f = files_.back();
    if (!f.indexes.empty()) src_.error(l.number, "record tables come before the file's indexes");
    long t = 0;
    if (!src_.number(l, 1, 1, 2, &t, "record type")) return;
    for (const RecordSrc& r : f.records)
        if (r.rectype == t) {
            src_.error(l.number, "record type %ld already given at line %d", t, r.line);
            return;
        }
    if (l.words.size() > 2 && !l.words[2].quoted)
        src_.error(l.number, "unexpected \"%s\"", l.words[2].text.c_str());
    RecordSrc r;
    r.rectype = static_cast<int>(t);
    r.line = l.number;
    // The first block exists without a "block" line and starts as not stated, so fields may follow
    // the record line directly.
    r.blocks.push_back(BlockSrc{l.number, false, {}});
    f.records.push_back(std::move(r));
}

// Without any "block" line a record's fields form one unstated block of any length. A line that
// comes before the first field of a block only marks that block as stated; one that comes after
// fields starts a new block.
void DictParser::block_line(const SrcLine& l) {
    FileSrc& f = files_.back();
    if (f.records.empty() || !f.indexes.empty()) {
        src_.error(l.number, "\"block\" belongs inside a record table");
        return;
    }
    RecordSrc& r = f.records.back();
    BlockSrc& last = r.blocks.back();
    if (last.fields.empty()) {
        // A block line right after "record" only states that blocks are explicit.
        last.stated = true;
        last.line = l.number;
        return;
    }
    // A later "block" line also fixes where the earlier blocks end, so those must now keep to the
    // block size too. check_file tests them.
    for (BlockSrc& b : r.blocks) b.stated = true;
    r.blocks.push_back(BlockSrc{l.number, true, {}});
}

// Reads element number, name, type, length and key use in that order. Most errors return before
// the field is stored, so a rejected field is also missing from the sums in check_file.
void DictParser::field_line(const SrcLine& l) {
    FileSrc& f = files_.back();
    if (f.records.empty() || !f.indexes.empty()) {
        src_.error(l.number, "a field belongs inside a record table (\"record 1\" or \"record 2\")");
        return;
    }
    RecordSrc& r = f.records.back();
    FieldSrc fs;
    fs.line = l.number;
    long e = 0;
    if (!src_.number(l, 0, 1, 32767, &e, "element number")) return;
    fs.f.element = static_cast<int16_t>(e);
    size_t i = 1;
    if (!src_.word(l, i++, &fs.name, "field name")) return;
    std::string type;
    if (!src_.word(l, i++, &type, "type letter")) return;
    if (type.size() != 1 || !std::strchr("DFIJLTY", type[0])) {
        src_.error(l.number, "element %ld: unknown type \"%s\" (types are D F I J L T Y)", e, type.c_str());
        return;
    }
    fs.f.type = type[0];
    int fixed = fixed_length(fs.f.type);
    long len = fixed;
    // A type with a fixed length may repeat it but not change it: "D" and "D 8" both give 8 bytes,
    // while "D 6" is an error. The upper limit of 255 keeps the value within the uint8_t it is
    // stored in.
    if (i < l.words.size() && src_is_number(l.words[i].text)) {
        if (!src_.number(l, i++, 1, 255, &len, "length")) return;
        if (fixed && len != fixed) {
            src_.error(l.number, "element %ld: type %c is %d bytes long, not %ld", e, fs.f.type, fixed, len);
            return;
        }
    } else if (!fixed) {
        src_.error(l.number, "element %ld: type %c needs a length", e, fs.f.type);
        return;
    }
    fs.f.length = static_cast<uint8_t>(len);
    // A blank means that the field is no key; only P and S count towards the old-value area.
    fs.f.key_use = ' ';
    if (i < l.words.size()) {
        const std::string& k = l.words[i++].text;
        if (k == "P" || k == "S") {
            fs.f.key_use = k[0];
        } else {
            src_.error(l.number, "element %ld: key use is P or S, not \"%s\"", e, k.c_str());
            return;
        }
    }
    if (i < l.words.size()) {
        src_.error(l.number, "unexpected \"%s\"", l.words[i].text.c_str());
        return;
    }
    // Looks through all blocks of this record type, since element numbers and names must be unique
    // across them. Another record type may use the same ones again. Empty names are not compared.
    for (const BlockSrc& b : r.blocks)
        for (const FieldSrc& o : b.fields) {
            if (o.f.element == fs.f.element) {
                src_.error(l.number, "element %ld already in record type %d at line %d", e, r.rectype, o.line);
                return;
            }
            if (!fs.name.empty() && o.name == fs.name) {
                src_.error(l.number, "field name \"%s\" already used at line %d", fs.name.c_str(), o.line);
                return;
            }
        }
    BlockSrc& b = r.blocks.back();
    // Only a stated block has a limit here. An unstated one may grow further, because the writer
    // divides the fields itself.
    if (b.stated && b.fields.size() == static_cast<size_t>(DICT_FIELDS_PER_BLOCK))
        src_.error(l.number, "more than %d fields in the block stated at line %d", DICT_FIELDS_PER_BLOCK, b.line);
    b.fields.push_back(std::move(fs));
}

// All words after "keys" are key fields, given by element number or by name. Whether they exist is
// left to check_file.
void DictParser::index_line(const SrcLine& l) {
    FileSrc& f = files_.back();
    IndexSrc x;
    x.line = l.number;
    long n = 0;
    if (!src_.number(l, 1, 1, DICT_MAX_FILE_NUMBER, &n, "index file number")) return;
    x.fileno = static_cast<int>(n);
    std::string kind;
    if (!src_.word(l, 2, &kind, "index kind")) return;
    if (kind != "P" && kind != "S") {
        src_.error(l.number, "index %02d: kind is P (primary) or S (secondary), not \"%s\"", x.fileno, kind.c_str());
        return;
    }
    x.kind = kind[0];
    size_t i = 3;
    if (i < l.words.size() && l.words[i].quoted) ++i;   // the title
    if (i >= l.words.size() || l.words[i].text != "keys") {
        src_.error(l.number, "index %02d: \"keys\" and its key fields expected", x.fileno);
        return;
    }
    for (++i; i < l.words.size(); ++i) x.keys.push_back(l.words[i]);
    if (x.keys.empty()) {
        src_.error(l.number, "index %02d has no key fields", x.fileno);
        return;
    }
    if (f.indexes.size() == 7) {
        src_.error(l.number, "file %02d: more than 7 indexes", f.fileno);
        return;
    }
    auto it = numbers_.find(x.fileno);
    if (it != numbers_.end()) {
        src_.error(l.number, "file number %02d already defined at line %d", x.fileno, it->second);
        return;
    }
    // Entered only after all other tests have passed, so a rejected index does not occupy its
    // number.
    numbers_[x.fileno] = l.number;
    f.indexes.push_back(std::move(x));
}

// Finds a key field among the data record's fields, or returns null. An unquoted number such as 12
// is taken as an element number, a quoted "12" as a name. The pointer leads into files_, so it
// holds only while files_ is not changed.
const FieldSrc* DictParser::find_key_field(const FileSrc& f, const SrcWord& w) {
    bool by_number = !w.quoted && src_is_number(w.text);
    long e = by_number ? std::strtol(w.text.c_str(), nullptr, 10) : 0;
    for (const RecordSrc& r : f.records) {
        if (r.rectype != 2) continue;
        for (const BlockSrc& b : r.blocks)
            for (const FieldSrc& fs : b.fields)
                if (by_number ? fs.f.element == e : fs.name == w.text) return &fs;
    }
    return nullptr;
}

void DictParser::check_file(const FileSrc& f) {
    // The missing length was already reported by file_line, and the comparisons below would mean
    // nothing without it.
    if (f.reclen < 0) return;
    long data_bytes = -1, old_needed = 0;
    for (const RecordSrc& r : f.records) {
        long bytes = 0, old = 0;
        for (const BlockSrc& b : r.blocks)
            for (const FieldSrc& fs : b.fields) {
                bytes += fs.f.length;
                if (fs.f.key_use == 'P' || fs.f.key_use == 'S') old += fs.f.length;
            }
        // The area must hold the key fields of one record at a time, so the larger sum counts, not
        // the total: 4 bytes in the header and 10 in the data record need 10.
        if (old > old_needed) old_needed = old;
        if (r.rectype == 2) data_bytes = bytes;
        // The writer fills every block but the last with 23 fields; a stated
        // block layout must be that one, or a program relying on it would
        // find its fields elsewhere.
        for (size_t bi = 0; bi + 1 < r.blocks.size(); ++bi)
            if (r.blocks[bi].stated && r.blocks[bi].fields.size() != static_cast<size_t>(DICT_FIELDS_PER_BLOCK))
                src_.error(r.blocks[bi + 1].line,
                           "file %02d: the block before this one holds %zu fields; every block but the last holds %d",
                           f.fileno, r.blocks[bi].fields.size(), DICT_FIELDS_PER_BLOCK);
        if (r.rectype == 1 && bytes > f.reclen)
            src_.error(r.line, "file %02d: header fields take %ld bytes, more than the record length %ld",
                       f.fileno, bytes, f.reclen);
    }
    if (data_bytes < 0)
        src_.error(f.line, "file %02d has no data record fields (\"record 2\")", f.fileno);
    else if (data_bytes != f.reclen)
        src_.error(f.line, "file %02d: record length %ld does not match its fields (%ld bytes)", f.fileno,
                   f.reclen, data_bytes);
    if (f.oldvalues >= 0 && f.oldvalues < old_needed)
        src_.error(f.line, "file %02d: old-value area of %ld bytes is too small for its key fields (%ld bytes)",
                   f.fileno, f.oldvalues, old_needed);
    for (const IndexSrc& x : f.indexes) {
        std::set<int> seen;
        for (const SrcWord& w : x.keys) {
            const FieldSrc* fs = find_key_field(f, w);
            if (!fs) {
                src_.error(x.line, "index %02d: key field %s is not a field of data file %02d", x.fileno,
                           w.text.c_str(), f.fileno);
                continue;
            }
            // Compares element numbers, not words, so a field given once by name and once by
            // number is also found.
            if (!seen.insert(fs->f.element).second)
                src_.error(x.line, "index %02d: key field %s given twice", x.fileno, w.text.c_str());
            if (fs->f.key_use != 'P' && fs->f.key_use != 'S')
                src_.error(x.line, "index %02d: key field %s (line %d) has no key use P or S, so its old value is not kept",
                           x.fileno, w.text.c_str(), fs->line);
        }
    }
}

// Copies the collected source into the writer's structures. It relies on a parse without errors:
// the casts to smaller types are covered by the ranges tested there, and each key field is known
// to exist.
void DictParser::build(DictDefinition* out) {
    out->files.clear();
    file_lines_.clear();
    field_lines_.clear();
    out->work_path = static_cast<uint8_t>(work_path_);
    for (const FileSrc& f : files_) {
        DictFile d;
        d.fileno = static_cast<uint8_t>(f.fileno);
        d.kind = 'M';
        d.reclen = static_cast<uint16_t>(f.reclen);
        d.path = static_cast<uint8_t>(f.path);
        std::vector<std::vector<int>> data_lines;
        for (const RecordSrc& r : f.records) {
            DictRecordType t;
            t.rectype = static_cast<uint8_t>(r.rectype);
            data_lines.emplace_back();
            for (const BlockSrc& b : r.blocks)
                for (const FieldSrc& fs : b.fields) {
                    t.fields.push_back(fs.f);
                    data_lines.back().push_back(fs.line);
                }
            d.records.push_back(std::move(t));
        }
        // Has to follow the record loop, because the needed size is worked out from the records
        // already in d.
        d.old_area = static_cast<uint16_t>(f.oldvalues >= 0 ? f.oldvalues : dict_old_area_needed(d));
        // Each index is noted in its data file's table and also becomes a file of its own, with a
        // single record type made of copies of the key fields. It takes over the path of the data
        // file.
        for (size_t i = 0; i < f.indexes.size(); ++i) {
            const IndexSrc& x = f.indexes[i];
            d.indexes[i].fileno = static_cast<uint8_t>(x.fileno);
            d.indexes[i].kind = x.kind;
            DictFile k;
            k.fileno = static_cast<uint8_t>(x.fileno);
            k.kind = 'K';
            k.path = d.path;
            k.data_file = d.fileno;
            DictRecordType t;
            t.rectype = 1;
            int bytes = 0;
            for (const SrcWord& w : x.keys)
                if (const FieldSrc* fs = find_key_field(f, w)) {
                    t.fields.push_back(fs->f);
                    bytes += fs->f.length;
                }
            k.reclen = static_cast<uint16_t>(dict_index_reclen(bytes));
            // Counted before the move below, which leaves t without its fields.
            size_t keys = t.fields.size();
            k.records.push_back(std::move(t));
            out->files.push_back(std::move(k));
            file_lines_.push_back(x.line);
            // Key fields have no lines of their own here, so a problem in any of them is reported
            // at the index line.
            field_lines_.push_back({std::vector<int>(keys, x.line)});
        }
        // Added after its indexes, so an index comes before its data file in out->files. The two
        // line entries must follow in the same order.
        out->files.push_back(std::move(d));
        file_lines_.push_back(f.line);
        field_lines_.push_back(std::move(data_lines));
    }
}

}  // namespace

// Returns the number of errors added by this call, 0 for success. The reader may already have
// counted some, hence the difference. After a parse error *out is left untouched; after a failed
// writer's check it holds the rejected definition.
int defc_parse_dictionary(SrcReader& src, DictDefinition* out) {
    int before = src.errors();
    DictParser p(src);
    p.parse();
    if (src.errors() != before) return src.errors() - before;
    p.build(out);
    // The writer's own checks, reported at the line they concern.
    DictProblem problem;
    if (dict_check(*out, &problem)) src.error(p.problem_line(problem), "%s", problem.text.c_str());
    return src.errors() - before;
}

// Returns 0 when the file was written and 1 otherwise. Source errors were already reported through
// the reader, so only a failed write is printed here.
int defc_dictionary(SrcReader& src, const char* out_path) {
    DictDefinition def;
    if (defc_parse_dictionary(src, &def)) return 1;
    std::string error;
    if (dict_write(out_path, def, &error)) {
        std::fprintf(stderr, "%s: %s\n", out_path, error.c_str());
        return 1;
    }
    return 0;
}
