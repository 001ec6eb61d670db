// Writer of data dictionaries: checks a definition and produces its records.
#include "tools/setup/lib/dictwrite.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Turns a definition of a module's files into dictionary records, refusing one that does not add
// up. dict_write calls dict_build_image, which first runs dict_check and then lays out the records
// in key order; the file is opened only once the whole image exists. The check works in two
// passes: the first looks at files and their fields by themselves, the second at the links between
// data files and indexes. It stops at the first problem, which travels back in a DictProblem and
// is handed on as plain text. No state is kept between calls.
constexpr int REC = 148;

void put16(uint8_t* p, unsigned v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}

// Stored length a type letter demands, 0 when any length from 1 to 255 will do,
// -1 for an unknown letter.
int type_length(char type) {
    switch (type) {
    case 'D': return 8;
    case 'F': return 4;
    case 'I': return 2;
    case 'J': return 4;
    case 'L': return 4;
    case 'T': case 'Y': return 0;
    default: return -1;
    }
}

// Callers pass up to three numbers and a format may use fewer, since snprintf ignores spare
// arguments. A text longer than 159 characters is cut.
std::string fmt(const char* format, int a = 0, int b = 0, int c = 0) {
    char buf[160];
    std::snprintf(buf, sizeof buf, format, a, b, c);
    return buf;
}

int fail(DictProblem* p, int file, int record, int field, std::string text) {
    if (p) { p->file = file; p->record = record; p->field = field; p->text = std::move(text); }
    return 1;
}

// Gives the position of the first file with this number, or -1. dict_check relies on "first" to
// detect duplicates.
int find_file(const DictDefinition& def, int fileno) {
    for (size_t i = 0; i < def.files.size(); ++i)
        if (def.files[i].fileno == fileno) return int(i);
    return -1;
}

const DictRecordType* find_record(const DictFile& f, int rectype) {
    for (const auto& r : f.records)
        if (r.rectype == rectype) return &r;
    return nullptr;
}

// Adds up the fields of all record types. For an index that has passed check_fields this is the
// key length, as only record type 1 is let through there, and only once.
int key_bytes(const DictFile& index) {
    int n = 0;
    for (const auto& r : index.records)
        for (const auto& fl : r.fields) n += fl.length;
    return n;
}

// Checks what can be judged from one file alone; fi is merely passed on so that the problem names
// its place. Links to other files wait for the second pass of dict_check.
int check_fields(const DictFile& f, int fi, DictProblem* p) {
    for (size_t ri = 0; ri < f.records.size(); ++ri) {
        const DictRecordType& r = f.records[ri];
        if (r.rectype != 1 && r.rectype != 2)
            return fail(p, fi, int(ri), -1, fmt("file %02d: record type %d is not 1 or 2", f.fileno, r.rectype));
        for (size_t rj = 0; rj < ri; ++rj)
            if (f.records[rj].rectype == r.rectype)
                return fail(p, fi, int(ri), -1,
                            fmt("file %02d: record type %d is defined twice", f.fileno, r.rectype));
        if (f.kind == 'K' && r.rectype != 1)
            return fail(p, fi, int(ri), -1,
                        fmt("index %02d: key fields belong under record type 1", f.fileno));
        int sum = 0;
        for (size_t k = 0; k < r.fields.size(); ++k) {
            const DictField& fl = r.fields[k];
            int need = type_length(fl.type);
            if (need < 0)
                return fail(p, fi, int(ri), int(k),
                            fmt("file %02d: field %d has unknown type '%c'", f.fileno, fl.element,
                                (unsigned char)fl.type));
            if (fl.element < 1)
                return fail(p, fi, int(ri), int(k),
                            fmt("file %02d: field number %d is not above 0", f.fileno, fl.element));
            // A type with a fixed size must have exactly that size, while T and Y, where need is
            // 0, take any length but 0. A 'D' of 4 bytes is refused, a 'T' of 4 passes.
            if (fl.length == 0 || (need > 0 && fl.length != need))
                return fail(p, fi, int(ri), int(k),
                            need > 0 ? fmt("file %02d: field %d must be %d bytes for its type", f.fileno,
                                           fl.element, need)
                                     : fmt("file %02d: field %d has length 0", f.fileno, fl.element));
            if (fl.key_use != 'P' && fl.key_use != 'S' && fl.key_use != ' ')
                return fail(p, fi, int(ri), int(k),
                            fmt("file %02d: field %d has key use '%c' (P, S or blank)", f.fileno, fl.element,
                                (unsigned char)fl.key_use));
            // Key fields are matched to data fields by element number, so a number occurring twice
            // in a record type would make that match ambiguous.
            for (size_t j = 0; j < k; ++j)
                if (r.fields[j].element == fl.element)
                    return fail(p, fi, int(ri), int(k),
                                fmt("file %02d: field %d appears twice in record type %d", f.fileno,
                                    fl.element, r.rectype));
            sum += fl.length;
        }
        // Data fields must fill the record exactly: lengths of 2, 8 and 4 require a record length
        // of 14, and 16 would be refused. Header fields, checked below, may leave room at the end
        // but not run over.
        if (f.kind == 'M' && r.rectype == 2 && sum != f.reclen)
            return fail(p, fi, int(ri), -1,
                        fmt("file %02d: data fields take %d bytes, the record length is %d", f.fileno, sum,
                            f.reclen));
        if (sum > f.reclen && f.kind == 'M')
            return fail(p, fi, int(ri), -1,
                        fmt("file %02d: header fields take %d bytes, the record length is %d", f.fileno, sum,
                            f.reclen));
    }
    return 0;
}

}  // namespace

int dict_old_area_needed(const DictFile& file) {
    // Every record type's old values start at the beginning of the area.
    int most = 0;
    // The record types share the area, so the largest need counts and not the total: 4 key bytes
    // in the header record and 10 in the data record need 10.
    for (const auto& r : file.records) {
        int n = 0;
        for (const auto& fl : r.fields)
            if (fl.key_use == 'P' || fl.key_use == 'S') n += fl.length;
        most = std::max(most, n);
    }
    return most;
}

// With 8 key bytes a node takes 6 + 10 x 16 = 166 bytes. dict_check demands exactly this as the
// record length of an index.
int dict_index_reclen(int key_bytes) { return 6 + DICT_KEYS_PER_NODE * (key_bytes + 4 + 4); }

// The caller may pass null for p when only the verdict matters.
int dict_check(const DictDefinition& def, DictProblem* p) {
    for (size_t fi = 0; fi < def.files.size(); ++fi) {
        const DictFile& f = def.files[fi];
        int i = int(fi);
        if (f.fileno < 1 || f.fileno > DICT_MAX_FILE_NUMBER)
            return fail(p, i, -1, -1, fmt("file number %d is not between 1 and 99", f.fileno));
        // The search returns the first file with the number, so a second one with it finds an
        // index other than its own and is refused.
        if (find_file(def, f.fileno) != i)
            return fail(p, i, -1, -1, fmt("file %02d is defined twice", f.fileno));
        if (f.kind != 'M' && f.kind != 'K')
            return fail(p, i, -1, -1, fmt("file %02d: kind '%c' is not M or K", f.fileno, (unsigned char)f.kind));
        if (check_fields(f, i, p)) return 1;
    }
    // This pass starts only after all files have passed the first, so a file number met here
    // stands for one file only and the lookups by number are unambiguous.
    for (size_t fi = 0; fi < def.files.size(); ++fi) {
        const DictFile& f = def.files[fi];
        int i = int(fi);
        if (f.kind == 'M') {
            if (f.reclen < 16)
                return fail(p, i, -1, -1,
                            fmt("file %02d: record length %d is below 16 (the header counters)", f.fileno,
                                f.reclen));
            if (!find_record(f, 2))
                return fail(p, i, -1, -1, fmt("file %02d: no data record fields (record type 2)", f.fileno));
            int need = dict_old_area_needed(f);
            if (f.old_area < need)
                return fail(p, i, -1, -1,
                            fmt("file %02d: old-value area of %d bytes, the key fields need %d", f.fileno,
                                f.old_area, need));
            bool ended = false;
            for (int k = 0; k < 7; ++k) {
                const DictIndexPair& x = f.indexes[k];
                // Readers such as dict_index_layouts stop at the first empty place, so an index
                // behind a gap would go unseen. The places 5, 6, 0, 0... pass; 5, 0, 6 is refused.
                if (x.fileno == 0) { ended = true; continue; }
                if (ended)
                    return fail(p, i, -1, -1, fmt("file %02d: index %02d follows an empty index place",
                                                  f.fileno, x.fileno));
                if (x.kind != 'P' && x.kind != 'S')
                    return fail(p, i, -1, -1, fmt("file %02d: index %02d has kind '%c' (P or S)", f.fileno,
                                                  x.fileno, (unsigned char)x.kind));
                int xi = find_file(def, x.fileno);
                // The link has to hold from both ends: the data file lists the index, and the
                // index names that data file. The branch for indexes checks the opposite
                // direction.
                if (xi < 0 || def.files[xi].kind != 'K' || def.files[xi].data_file != f.fileno)
                    return fail(p, i, -1, -1, fmt("file %02d: index %02d is not defined as an index of it",
                                                  f.fileno, x.fileno));
                for (int j = 0; j < k; ++j)
                    if (f.indexes[j].fileno == x.fileno)
                        return fail(p, i, -1, -1, fmt("file %02d: index %02d listed twice", f.fileno, x.fileno));
            }
            int count = 0;
            for (const auto& g : def.files)
                if (g.kind == 'K' && g.data_file == f.fileno) ++count;
            if (count > 7)
                return fail(p, i, -1, -1, fmt("file %02d: %d indexes, at most 7", f.fileno, count));
        } else {
            int di = find_file(def, f.data_file);
            if (di < 0 || def.files[di].kind != 'M')
                return fail(p, i, -1, -1, fmt("index %02d: data file %02d is not defined", f.fileno, f.data_file));
            const DictFile& d = def.files[di];
            bool listed = false;
            for (const auto& x : d.indexes) listed = listed || x.fileno == f.fileno;
            if (!listed)
                return fail(p, i, -1, -1,
                            fmt("index %02d: data file %02d does not list it", f.fileno, f.data_file));
            const DictRecordType* keys = find_record(f, 1);
            if (!keys || keys->fields.empty())
                return fail(p, i, -1, -1, fmt("index %02d: no key fields", f.fileno));
            const DictRecordType* data = find_record(d, 2);
            for (size_t k = 0; k < keys->fields.size(); ++k) {
                const DictField& kf = keys->fields[k];
                const DictField* df = nullptr;
                for (const auto& x : data->fields)
                    if (x.element == kf.element) { df = &x; break; }
                if (!df)
                    return fail(p, i, 0, int(k), fmt("index %02d: key field %d is not a field of file %02d",
                                                     f.fileno, kf.element, d.fileno));
                // An index key is made of the data field's own bytes, so a differing type or
                // length would give keys that do not match the layout declared for the index.
                if (df->type != kf.type || df->length != kf.length)
                    return fail(p, i, 0, int(k),
                                fmt("index %02d: key field %d differs in type or length from file %02d",
                                    f.fileno, kf.element, d.fileno));
                // dict_old_area_needed counts only fields marked P or S, so a key field without a
                // mark would have no room reckoned for its old value.
                if (df->key_use != 'P' && df->key_use != 'S')
                    return fail(p, i, 0, int(k),
                                fmt("index %02d: key field %d has no key use (P or S) in file %02d", f.fileno,
                                    kf.element, d.fileno));
            }
            int want = dict_index_reclen(key_bytes(f));
            // The node size is derived from the key fields, so a change to a key's length has to
            // be followed by a change to the record length of its index.
            if (f.reclen != want)
                return fail(p, i, -1, -1,
                            fmt("index %02d: record length %d, its keys need %d", f.fileno, f.reclen, want));
            for (const auto& x : f.indexes)
                if (x.fileno != 0)
                    return fail(p, i, -1, -1, fmt("index %02d: an index has no indexes of its own", f.fileno));
        }
    }
    return 0;
}

int dict_build_image(const DictDefinition& def, std::vector<uint8_t>* out, std::string* error) {
    DictProblem problem;
    if (dict_check(def, &problem)) {
        if (error) *error = problem.text;
        return 1;
    }
    std::vector<const DictFile*> order;
    for (const auto& f : def.files) order.push_back(&f);
    // dict_read_image refuses records out of key order. The definition itself stays as it was,
    // since only pointers are sorted, and equal numbers cannot occur after the check.
    std::sort(order.begin(), order.end(),
              [](const DictFile* a, const DictFile* b) { return a->fileno < b->fileno; });

    std::vector<uint8_t> img(REC, 0);
    // Appends one zeroed record and returns its offset rather than a pointer, because resize may
    // move the buffer. A pointer into img, such as r or b below, is good only until the next call.
    auto add = [&img]() { img.resize(img.size() + REC, 0); return img.size() - REC; };
    for (const DictFile* f : order) {
        size_t at = add();
        uint8_t* r = &img[at];
        int count = 0;
        for (const auto& rt : f->records) count += int(rt.fields.size());
        r[0] = f->fileno;
        put16(r + 2, f->reclen);
        // The total covers all record types of the file, unlike the count at byte 146 of a field
        // block, which is for that block alone.
        put16(r + 20, unsigned(count));
        put16(r + 24, f->kind == 'M' ? f->old_area : 0);
        r[28] = f->path;
        r[31] = uint8_t(f->kind);
        r[32] = f->kind == 'K' ? f->data_file : 0;
        for (int k = 0; k < 7; ++k) {
            r[34 + 2 * k] = f->indexes[k].fileno;
            // An empty place gets kind 0 whatever the definition holds there, so it is written as
            // two zero bytes.
            r[35 + 2 * k] = f->indexes[k].fileno ? uint8_t(f->indexes[k].kind) : 0;
        }
        std::vector<const DictRecordType*> types;
        for (const auto& rt : f->records) types.push_back(&rt);
        std::sort(types.begin(), types.end(),
                  [](const DictRecordType* a, const DictRecordType* b) { return a->rectype < b->rectype; });
        for (const DictRecordType* rt : types) {
            size_t n = rt->fields.size();
            // Splits the fields into blocks of at most 23: 50 fields become blocks 0, 1 and 2 with
            // 23, 23 and 4 entries. A record type without fields gets no block at all.
            for (size_t first = 0, block = 0; first < n; first += DICT_FIELDS_PER_BLOCK, ++block) {
                size_t bat = add();
                uint8_t* b = &img[bat];
                size_t used = std::min(n - first, size_t(DICT_FIELDS_PER_BLOCK));
                b[0] = f->fileno;
                b[1] = rt->rectype;
                b[2] = uint8_t(block);
                for (size_t k = 0; k < used; ++k) {
                    const DictField& fl = rt->fields[first + k];
                    // Entries take six bytes from byte 4 on, and the sixth stays zero. A full
                    // block ends at byte 142, just where an index's copy of the node size begins.
                    uint8_t* d = b + 4 + 6 * k;
                    put16(d, uint16_t(fl.element));
                    d[2] = uint8_t(fl.key_use);
                    d[3] = uint8_t(fl.type);
                    d[4] = fl.length;
                }
                // An index's key block keeps a copy of the node size, which the
                // rewrite of a process sequence reads and writes.
                if (f->kind == 'K') put16(b + 142, f->reclen);
                put16(b + 146, unsigned(used));
            }
        }
    }
    // The closing record: its key sorts behind every file and its byte 28 names
    // the work files' directory.
    size_t last_at = add();
    img[last_at] = 0xFF;
    img[last_at + 1] = 0xFF;
    img[last_at + 28] = def.work_path;

    // Taken after the closing record was added, so that it counts too. A data file with 30 fields
    // and an index with one key block make records 1 to 5, the closing record is 6, and the header
    // reads 7, 6, 6, 6.
    uint32_t last = uint32_t(img.size() / REC - 1);
    put32(&img[0], last + 1);
    put32(&img[4], last);
    put32(&img[8], last);
    put32(&img[12], last);
    // out is touched only here, after all checks, so a refused definition leaves the caller's
    // earlier contents alone.
    if (out) *out = std::move(img);
    return 0;
}

int dict_write(const char* path, const DictDefinition& def, std::string* error) {
    std::vector<uint8_t> img;
    // The image is built before the file is opened, because opening with "wb" empties a dictionary
    // that is already there.
    if (dict_build_image(def, &img, error)) return 1;
    std::FILE* fp = std::fopen(path, "wb");
    if (!fp) {
        if (error) *error = std::string("cannot create ") + path + ": " + std::strerror(errno);
        return 1;
    }
    size_t put = std::fwrite(img.data(), 1, img.size(), fp);
    // Buffered bytes may reach the disk only at the close, so its result counts as much as that of
    // fwrite. The close also runs after a short write, to release the file.
    int closed = std::fclose(fp);
    if (put != img.size() || closed != 0) {
        if (error) *error = std::string("cannot write ") + path;
        // A partial dictionary is removed rather than left to be read. The one it replaced is gone
        // by then as well.
        std::remove(path);
        return 1;
    }
    return 0;
}
