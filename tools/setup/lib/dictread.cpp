// Reading a dictionary file back into definition structs.
#include "tools/setup/lib/dictread.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {
// Decodes a data dictionary's 148-byte records back into a DictDefinition and works out where
// index keys lie in a data record. dict_read loads the whole file and hands its bytes to
// dict_read_image, which rebuilds files, record types and fields in one pass. dict_find and
// dict_record look things up in the result, and dict_index_layouts uses both to turn key fields
// into offsets and lengths. Numbers of two or four bytes are big-endian.
constexpr int REC = 148;
unsigned get16(const uint8_t* p) { return unsigned(p[0]) << 8 | p[1]; }
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
int fail(std::string* e, const std::string& t) { if (e) *e = t; return 1; }
}  // namespace

int dict_read(const std::string& path, DictDefinition* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(error, "cannot open the dictionary " + path);
    std::vector<uint8_t> img((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (dict_read_image(img, out, error)) {
        if (error) *error = path + ": " + *error;
        return 1;
    }
    return 0;
}

// When this fails, out may already hold the files decoded before the bad record, so its contents
// count only after a return of 0.
int dict_read_image(const std::vector<uint8_t>& img, DictDefinition* out, std::string* error) {
    out->files.clear();
    out->work_path = 0;
    if (img.size() < size_t(REC) * 2) return fail(error, "too short for a dictionary");
    uint32_t last = get32(&img[12]);
    // The product is taken in 64 bits so that a huge record number cannot wrap round and pass.
    // With last = 2 the image needs 3 x 148 = 444 bytes, which covers the reads below.
    if (last < 1 || (uint64_t(last) + 1) * REC > img.size()) return fail(error, "header names records the file lacks");
    int prev_key = -1;
    DictFile* cur = nullptr;
    for (uint32_t n = 1; n < last; ++n) {
        const uint8_t* r = &img[size_t(n) * REC];
        int key = r[0] << 8 | r[1];
        // Equal keys pass because the blocks of one record type share a key: 30 fields of file 3,
        // type 2, are two blocks with key 0x0302.
        if (key < prev_key) return fail(error, "record " + std::to_string(n) + " out of key order");
        prev_key = key;
        if (r[1] == 0) {
            DictFile f;
            f.fileno = r[0];
            f.reclen = uint16_t(get16(r + 2));
            f.old_area = uint16_t(get16(r + 24));
            f.path = r[28];
            f.kind = char(r[31]);
            f.data_file = r[32];
            for (int k = 0; k < 7; ++k) {
                f.indexes[k].fileno = r[34 + 2 * k];
                f.indexes[k].kind = char(r[35 + 2 * k]);
            }
            out->files.push_back(std::move(f));
            // push_back may move the vector's elements, so cur has to be taken again after it.
            cur = &out->files.back();
            continue;
        }
        if (!cur || cur->fileno != r[0])
            return fail(error, "field block " + std::to_string(n) + " without its file record");
        unsigned count = get16(r + 146);
        // Cutting the count to 23 keeps the entries inside the block: 4 + 23 x 6 = 142, short of
        // the count itself at byte 146.
        if (count > DICT_FIELDS_PER_BLOCK) count = DICT_FIELDS_PER_BLOCK;
        // Block number 0 opens a record type; a later block of the same type adds to the list
        // already begun, so blocks of 23 and 7 entries give one list of 30 fields.
        if (r[2] == 0 || cur->records.empty() || cur->records.back().rectype != r[1]) {
            DictRecordType t;
            t.rectype = r[1];
            cur->records.push_back(std::move(t));
        }
        DictRecordType& t = cur->records.back();
        for (unsigned k = 0; k < count; ++k) {
            const uint8_t* d = r + 4 + 6 * k;
            DictField fl;
            fl.element = int16_t(get16(d));
            fl.key_use = char(d[2]);
            fl.type = char(d[3]);
            fl.length = d[4];
            t.fields.push_back(fl);
        }
    }
    out->work_path = img[size_t(last) * REC + 28];
    return 0;
}

const DictFile* dict_find(const DictDefinition& def, int fileno) {
    for (const DictFile& f : def.files)
        if (f.fileno == fileno) return &f;
    return nullptr;
}

const DictRecordType* dict_record(const DictFile& f, int rectype) {
    for (const DictRecordType& r : f.records)
        if (r.rectype == rectype) return &r;
    return nullptr;
}

int dict_index_layouts(const DictDefinition& def, const DictFile& data, std::vector<IndexLayout>* out,
                       std::string* error) {
    out->clear();
    const DictRecordType* rec = dict_record(data, 2);
    if (!rec) return fail(error, "file " + std::to_string(data.fileno) + " has no data record fields");
    for (const DictIndexPair& pair : data.indexes) {
        if (pair.fileno == 0 || pair.fileno == 0xFF) break;
        const DictFile* x = dict_find(def, pair.fileno);
        const DictRecordType* keys = x ? dict_record(*x, 1) : nullptr;
        if (!keys) return fail(error, "index " + std::to_string(pair.fileno) + " is not defined");
        IndexLayout lay;
        lay.fileno = pair.fileno;
        lay.kind = pair.kind;
        lay.reclen = x->reclen;
        for (const DictField& kf : keys->fields) {
            // The offset is the sum of the lengths in front of the field: with data fields of 2, 8
            // and 4 bytes, a key on the third starts at 10.
            int off = 0;
            bool found = false;
            for (const DictField& df : rec->fields) {
                if (df.element == kf.element) { found = true; break; }
                off += df.length;
            }
            if (!found || off + kf.length > data.reclen)
                return fail(error, "index " + std::to_string(pair.fileno) + ": key field " +
                                       std::to_string(kf.element) + " is not a field of its data file");
            // The key takes the data file's field bytes, as long as the data file has them.
            int len = 0;
            for (const DictField& df : rec->fields)
                if (df.element == kf.element) { len = df.length; break; }
            lay.parts.push_back({off, len});
            lay.key_bytes += len;
        }
        out->push_back(std::move(lay));
    }
    return 0;
}
