// Temporary installation for tests of the data layer.
#include "tests/support/datafix.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/config.h"
#include "runtime/frame/heap.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/startup.h"
#include "runtime/screen/msg.h"
#include "tools/setup/lib/create.h"

void datafix_feed_keys() {
    static bool fed = false;
    if (fed) return;
    // Marked before the attempt, so a failed pipe is not tried again by the next fixture.
    fed = true;
    int p[2];
    if (pipe(p) != 0) return;
    // Nobody reads the pipe yet, so all the keys have to fit into its buffer or the write would
    // block. The default pipe buffer on Linux is 65536 bytes, four times this.
    std::string keys(16384, '\r');
    if (write(p[1], keys.data(), keys.size()) != ssize_t(keys.size())) ADD_FAILURE() << "key pipe";
    // With the write end closed, a reader that uses up all the keys gets end of file instead of
    // waiting forever.
    close(p[1]);
    dup2(p[0], 0);
    close(p[0]);
}

// The directory, the working directory and the environment are in place before the system is
// started, so the start already runs against the temporary installation.
DataFix::DataFix() {
    datafix_feed_keys();
    char tmpl[] = "/tmp/ksdataXXXXXX";
    char* d = mkdtemp(tmpl);
    if (!d) {
        ADD_FAILURE() << "mkdtemp failed";
        // dir and old_cwd are still empty here, and the destructor tests both before it changes or
        // removes anything.
        return;
    }
    dir = std::string(d) + "/";
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) old_cwd = cwd;
    if (chdir(d) != 0) ADD_FAILURE() << "chdir failed";
    setenv("KUSER", dir.c_str(), 1);
    setenv("KFILES", dir.c_str(), 1);
    setenv("TERMNO", "1", 1);
    // Start the system here, so that children forked by a test inherit it.
    sys_ensure_started();
    // Messages go to row 23 rather than waiting for a key at the console.
    cfg_station_set_up = 1;
    msg_up = 1;   // quiet unless a test clears it to look for a message
}

// The files are closed first, then the process leaves the directory, and only then is it removed.
// The error code keeps a failed removal from throwing out of the destructor.
DataFix::~DataFix() {
    close_all();
    msg_up = 0;
    if (!old_cwd.empty() && chdir(old_cwd.c_str()) != 0) ADD_FAILURE() << "chdir back failed";
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

namespace {

DictField fdef(int16_t e, char use, char type, uint8_t len) { return DictField{e, use, type, len}; }

}  // namespace

// The record lengths must equal the sums of the field lengths in record type 2: 12+20+2+4+4+8+4+8
// = 62 for the items and 10+4+8 = 22 for the plain file. A field added here changes the constant
// in the header as well.
DictDefinition DataFix::sample() {
    const std::vector<DictField> counters = {fdef(1, ' ', 'L', 4), fdef(2, ' ', 'L', 4), fdef(3, ' ', 'L', 4),
                                             fdef(4, ' ', 'L', 4)};
    DictDefinition def;
    DictFile items;
    items.fileno = ITEMS;
    items.kind = 'M';
    items.reclen = ITEM_RECLEN;
    items.old_area = 38;
    items.indexes[0] = {BY_NUMBER, 'P'};
    items.indexes[1] = {BY_NAME, 'S'};
    items.indexes[2] = {BY_GROUP, 'S'};
    items.records.push_back({1, counters});
    // The items file has a fifth header field after the four counters that both data files share.
    items.records[0].fields.push_back(fdef(5, ' ', 'L', 4));
    items.records.push_back({2, {fdef(NUMBER, 'P', 'T', 12), fdef(NAME, 'S', 'T', 20), fdef(GROUP, 'S', 'I', 2),
                                 fdef(AMOUNT, 'S', 'L', 4), fdef(PRICE, ' ', 'F', 4), fdef(COST, ' ', 'D', 8),
                                 fdef(DATE, ' ', 'J', 4), fdef(NOTE, ' ', 'T', 8)}});
    def.files.push_back(items);

    // Builds the dictionary entry of an index over the items file. Its record length is derived
    // from the total key length, for example 2+4 = 6 bytes for group and amount.
    auto index = [](int no, std::vector<DictField> keys) {
        DictFile x;
        x.fileno = uint8_t(no);
        x.kind = 'K';
        x.data_file = ITEMS;
        int bytes = 0;
        for (auto& k : keys) bytes += k.length;
        x.reclen = uint16_t(dict_index_reclen(bytes));
        x.records.push_back({1, std::move(keys)});
        return x;
    };
    def.files.push_back(index(BY_NUMBER, {fdef(NUMBER, ' ', 'T', 12)}));
    def.files.push_back(index(BY_NAME, {fdef(NAME, ' ', 'T', 20)}));
    def.files.push_back(index(BY_GROUP, {fdef(GROUP, ' ', 'I', 2), fdef(AMOUNT, ' ', 'L', 4)}));

    DictFile plain;
    plain.fileno = PLAIN;
    plain.kind = 'M';
    plain.reclen = PLAIN_RECLEN;
    plain.records.push_back({1, counters});
    plain.records.push_back({2, {fdef(CODE, ' ', 'T', 10), fdef(QTY, ' ', 'L', 4), fdef(RATE, ' ', 'D', 8)}});
    def.files.push_back(plain);
    def.work_path = 0;
    return def;
}

// A failed write is recorded as a test failure, but the test goes on.
void DataFix::write_dict(const DictDefinition& def, const char* company) {
    char name[256];
    dict_name(module.c_str(), company, name, sizeof name);
    std::string error;
    if (dict_write(name, def, &error)) ADD_FAILURE() << "dictionary: " << error;
}

void DataFix::create(const DictDefinition& def, const char* company, int32_t capacity, int32_t nodes) {
    for (const DictFile& f : def.files) {
        // Index files get no call of their own: their shapes are passed along with the data file
        // they belong to.
        if (f.kind != 'M') continue;
        std::vector<CrtIndexSpec> specs;
        for (const DictIndexPair& p : f.indexes) {
            // The index list is filled from the front, and the first zero file number ends it.
            if (!p.fileno) break;
            for (const DictFile& x : def.files) {
                if (x.fileno != p.fileno) continue;
                int bytes = 0;
                for (const auto& r : x.records)
                    for (const auto& k : r.fields) bytes += k.length;
                CrtIndexSpec shape;
                shape.node_reclen = x.reclen;
                // Four bytes more than the key fields themselves: 16 for the number, 24 for the
                // name, 10 for group and amount.
                shape.keylen = bytes + 4;
                // Without an explicit node count the capacity follows the data, in whole numbers:
                // 10 records give 10/4+8 = 10 nodes, 100 give 33.
                shape.capacity = nodes ? nodes : capacity / 4 + 8;
                specs.push_back(shape);
            }
        }
        std::string error;
        if (crt_data_file(data_path(f.fileno, company), f.reclen, capacity, specs, true, &error))
            ADD_FAILURE() << "create " << int(f.fileno) << ": " << error;
    }
}

// The name is module, company and two-digit file number: file 1 of company "01" is KSTS0101.DAT.
std::string DataFix::data_path(int fileno, const char* company) const {
    char name[64];
    std::snprintf(name, sizeof name, "%s%s%02d.DAT", module.c_str(), company, fileno);
    return dir + name;
}

// Dictionary and data files come from the same definition, so their lengths and indexes agree.
void DataFix::install(const char* company, int32_t capacity, int32_t nodes) {
    DictDefinition def = sample();
    write_dict(def, company);
    create(def, company, capacity, nodes);
}

// The file number goes in negated, which asks for the quiet open, and the zero entry ends the
// list.
int DataFix::open(int fileno, int* slot, const char* company, uint8_t tracking, uint8_t mode) {
    FileRequest list[2] = {{int16_t(-fileno), tracking, mode, slot}, {0, 0, 0, nullptr}};
    return db_open_files(module.c_str(), company, list);
}

// Resets the tables without the releasing and closing that close_all() does, because the locks and
// open files belong to the parent.
void DataFix::forget_inherited() {
    db_reset_slots();
    lock_reset_table();
    mem_reset();
    msg_up = 1;
}

// Locks are released while their files are still open, and the heap is reset last.
void DataFix::close_all() {
    lock_release_all();
    db_close_all();
    mem_reset();
}

int datafix_add_item(int slot, const char* number, const char* name, int16_t group, int32_t amount,
                     int32_t* recno) {
    // Clearing the group first gives the fields not passed in (price, cost, date and note) a known
    // content instead of leftovers from the previous record.
    fld_clear_group(2, slot);
    fld_put_data(DataFix::NUMBER, number, slot);
    fld_put_data(DataFix::NAME, name, slot);
    fld_put_data(DataFix::GROUP, &group, slot);
    fld_put_data(DataFix::AMOUNT, &amount, slot);
    int32_t n = 0;
    int r = db_data_op(&n, slot, 'A');
    if (recno) *recno = n;
    return r;
}

// The element number is worked into each value, so a mix-up of two fields shows. For the sample
// file, element 15 gives 987654336.25, element 14 gives 20000.14, element 12 gives -1012 and
// element 13 gives 700013. Type F is handed over as an 8-byte double although the field stores 4
// bytes.
void datafix_field_value(const FieldDescriptor& d, uint8_t* out) {
    const int e = d.element;
    switch (d.type) {
    case 'D': { double v = 987654321.0 + e + 0.25; std::memcpy(out, &v, 8); break; }
    case 'F': { double v = 20000.0 + e / 100.0; std::memcpy(out, &v, 8); break; }
    case 'I': { int16_t v = int16_t(-1000 - e); std::memcpy(out, &v, 2); break; }
    case 'J': case 'L': { int32_t v = 700000 + e; std::memcpy(out, &v, 4); break; }
    case 'T': {
        char t[300];
        std::snprintf(t, sizeof t, "%d/%s", e, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
        // The text is cut to the field length and ended behind it: element 10 with length 12 gives
        // "10/ABCDEFGHI". The caller's buffer therefore needs one byte more than the field.
        std::memcpy(out, t, d.length);
        out[d.length] = 0;
        break;
    }
    // Stays within 1 to 200, so the byte is never zero.
    default: out[0] = uint8_t(e % 200 + 1); break;
    }
}

// These are the sizes in memory, not in the record: F counts 8 bytes like D, and text includes its
// terminator.
size_t datafix_value_size(const FieldDescriptor& d) {
    switch (d.type) {
    case 'D': case 'F': return 8;
    case 'I': return 2;
    case 'J': case 'L': return 4;
    case 'T': return size_t(d.length) + 1;
    default: return d.length;
    }
}

// Reads the file through a stream of its own, past the data layer. A file that ends early gives a
// shorter string: 16 bytes asked of a 10-byte file return 10.
std::string datafix_file_bytes(const std::string& path, int64_t offset, int64_t length) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    in.seekg(offset);
    std::string s(size_t(length), '\0');
    in.read(s.data(), length);
    s.resize(size_t(in.gcount()));
    return s;
}

DataCounters datafix_counters(const std::string& path) {
    std::string b = datafix_file_bytes(path, 0, 16);
    // All four counters stay -1 when the file cannot be read or has fewer than 16 bytes.
    DataCounters c{-1, -1, -1, -1};
    if (b.size() == 16) {
        auto p = reinterpret_cast<const uint8_t*>(b.data());
        // The counters are stored with the high byte first: 00 00 00 0A is 10.
        c = {int32_t(be_get32(p)), int32_t(be_get32(p + 4)), int32_t(be_get32(p + 8)),
             int32_t(be_get32(p + 12))};
    }
    return c;
}
