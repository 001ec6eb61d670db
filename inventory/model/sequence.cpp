// The process sequence in the data dictionary: reading it, holding the item
// file for its rewrite, and the rewrite of the dictionary records.
#include "inventory/model/sequence.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "inventory/model/items.h"
#include "inventory/model/program.h"
#include "runtime/data/dict.h"
#include "runtime/data/slots.h"
#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/ui.h"

namespace {

// Call sites shown with the messages.
enum : int { W_READ = 1, W_WRITE = 2, W_HOLD = 3 };

constexpr int REC = DICT_RECORD_SIZE;
// FileDefinition: node size (an index's record length), field count,
// old-value area, path number, index pairs.
constexpr int FD_RECLEN = 2, FD_FIELDS = 20, FD_OLD_AREA = 24, FD_PATH = 28, FD_PAIRS = 34;
// FieldDefinitionBlock: continuation flag, the 6-byte entries (field number,
// key use, type, length, spare), the node-size copy and the count.
constexpr int FB_CONTINUED = 2, FB_ENTRIES = 4, FB_NODE_SIZE = 142, FB_COUNT = 146;
constexpr int ENTRY = 6, ENTRIES = 23;
constexpr int FE_USE = 2, FE_TYPE = 3, FE_LENGTH = 4;
// Node size of an index of k key bytes with 10 keys per node.
constexpr int NODE_BASE = 86, NODE_PER_BYTE = 10;
// IndexHeader: capacity, keys per node, maximum height, damaged flag.
constexpr int IH_SIZE = 32, IH_CAPACITY = 8, IH_KEYS = 24, IH_MAX_HEIGHT = 26, IH_DAMAGED = 28;

uint8_t* entry(uint8_t* block, int k) { return block + FB_ENTRIES + ENTRY * k; }
int field_of(const uint8_t* block, int k) { return be_get16(block + FB_ENTRIES + ENTRY * k); }
int used_entries(const uint8_t* block) { return std::min<int>(be_get16(block + FB_COUNT), ENTRIES); }

// "KSINccFR.DAT", as the messages name the dictionary.
struct DictText {
    char t[16];
    DictText() { text_sprintf(t, "%4s%2sFR.DAT", "KSIN", prog_ctx.company); }
};

// The dictionary open in one slot, closed on every way out.
struct OpenDict {
    int slot = -1;
    int32_t highest = 0;
    ~OpenDict() {
        if (slot >= 0) db_close(slot);
    }
    // 0, or the error (shown).
    int open(int mode, int where) {
        char name[CFG_PATH_RECORD + 32];
        dict_name("KSIN", prog_ctx.company, name, sizeof name);
        int e = db_open(name, mode, &slot);
        if (e) return msg_show(where, e, DictText().t);
        DataFileHeader h{};
        e = db_read_header(&h, slot);
        if (e) return msg_show(where, e, DictText().t);
        highest = h.highest;
        return 0;
    }
    // The first record with the key (file, record type) into rec: its number,
    // 0 when there is none, or minus a read error (shown).
    int32_t find(int fileno, int rectype, uint8_t* rec, int where) const {
        const uint8_t key[2] = {uint8_t(fileno), uint8_t(rectype)};
        if (highest < 2) return 0;
        int32_t r = db_search_first(1, highest - 1, key, 2, rec, REC, 0, slot, where, 0);
        return r;
    }
    int read(uint8_t* rec, int32_t n, int where) const {
        int e = n >= 1 && n < highest ? db_read(rec, n, REC, slot) : E_BAD_DEFINITION;
        return e ? msg_show(where, e, DictText().t) : 0;
    }
};

// A found record's number, or the error of a missing or unreadable one
// (shown): 36 when missing.
int found(int32_t r, int where) {
    if (r < 0) return int(-r);
    if (r == 0) return msg_show(where, E_NO_RECTYPE, DictText().t);
    return 0;
}

bool has_key(const uint8_t* rec, int fileno, int rectype) { return rec[0] == fileno && rec[1] == rectype; }

// The key use of every field of the item file that has an old value ('P' or
// 'S') added up: the old-value area must hold them all.
int key_field_bytes(const uint8_t* const blocks[2]) {
    int bytes = 0;
    for (int b = 0; b < 2; ++b)
        for (int k = 0; k < used_entries(blocks[b]); ++k) {
            const uint8_t* e = blocks[b] + FB_ENTRIES + ENTRY * k;
            if (e[FE_USE] == 'P' || e[FE_USE] == 'S') bytes += e[FE_LENGTH];
        }
    return bytes;
}

// Index 05's damaged flag: the old value into *old, then v written. 0 or the
// error (not shown).
int put_flag(const SequenceTarget& t, uint8_t v, uint8_t* old) {
    int e = db_seek(t.slot, t.offset + IH_DAMAGED);
    if (!e && old) e = db_read(old, -1, 1, t.slot);
    if (!e) e = db_seek(t.slot, t.offset + IH_DAMAGED);
    if (!e) e = db_write(&v, -1, 1, t.slot);
    return e;
}

// The new image written beside the dictionary, then put in its place.
int replace_dictionary(const std::vector<uint8_t>& image) {
    char name[CFG_PATH_RECORD + 32], temp[CFG_PATH_RECORD + 32];
    dict_name("KSIN", prog_ctx.company, name, sizeof name);
    const size_t n = std::strlen(name);
    if (n < 3) return E_PATH;
    text_sprintf(temp, "%.*sNEW", static_cast<int>(n - 3), name);
    int ts = -1;
    int e = db_create_file(temp, 1, &ts);
    if (e) return e;
    e = db_write(image.data(), 0, static_cast<int>(image.size()), ts);
    if (!e) e = db_flush(ts);
    const int closed = db_close(ts);
    if (!e) e = closed;
    if (!e) e = db_rename_file(temp, name);
    if (e) db_delete_file(temp);
    return e;
}

}  // namespace

int inv_segment_of_field(int element) {
    for (int s = 1; s <= INV_SEGMENT_COUNT; ++s)
        if (inv_sequence_segments[s - 1].element == element) return s;
    return 0;
}

int inv_sequence_total(const ProcessSequence& seq) {
    int total = 0;
    for (int i = 0; i < INV_SEQUENCE_POSITIONS; ++i)
        if (seq.segment[i] >= 1 && seq.segment[i] <= INV_SEGMENT_COUNT)
            total += inv_sequence_segments[seq.segment[i] - 1].length;
    return total;
}

ProcessSequence inv_sequence_reset() {
    ProcessSequence seq{};
    seq.segment[0] = INV_SEGMENT_LOCATION;
    seq.count = 1;
    seq.total = inv_sequence_total(seq);
    return seq;
}

int inv_read_process_sequence(ProcessSequence* seq, bool* usable) {
    *usable = false;
    OpenDict d;
    if (int e = d.open(0, W_READ)) return e;
    uint8_t rec[REC];
    const int32_t r = d.find(INV_FILE_BY_SEQUENCE, 1, rec, W_READ);
    if (r < 0) return int(-r);
    if (r == 0) return 0;
    const int count = be_get16(rec + FB_COUNT);
    bool segments = count >= 1;
    for (int i = 0; i < INV_SEQUENCE_POSITIONS; ++i) {
        const int s = i < std::min(count, ENTRIES) ? inv_segment_of_field(field_of(rec, i)) : 0;
        if (i < count && s == 0) segments = false;
        seq->segment[i] = static_cast<uint8_t>(s);
    }
    seq->count = count;
    seq->total = inv_sequence_total(*seq);
    *usable = segments && count <= INV_SEQUENCE_POSITIONS && seq->total <= INV_SEQUENCE_MAX_LENGTH;
    return 0;
}

int inv_hold_item_file(SequenceTarget* t) {
    t->slot = -1;
    t->offset = -1;
    uint8_t def[REC], rec[REC];
    // The node size of every index before 05 in the item file's list.
    int reclen[DB_MAX_INDEXES] = {};
    int before = -1;   // indexes before 05, -1 when 05 is not listed
    int path = 0, data_reclen = 0;
    {
        OpenDict d;
        if (int e = d.open(0, W_HOLD)) return e;
        if (int e = found(d.find(INV_FILE_ITEMS, 0, def, W_HOLD), W_HOLD)) return e;
        path = def[FD_PATH];
        data_reclen = be_get16(def + FD_RECLEN);
        for (int k = 0; k < DB_MAX_INDEXES; ++k) {
            const int x = def[FD_PAIRS + 2 * k];
            if (x == 0 || x == 0xFF) break;
            if (x == INV_FILE_BY_SEQUENCE) {
                before = k;
                break;
            }
            if (int e = found(d.find(x, 0, rec, W_HOLD), W_HOLD)) return e;
            reclen[k] = be_get16(rec + FD_RECLEN);
        }
    }
    char name[16];
    inv_file_name(name, INV_FILE_ITEMS);
    char dir[CFG_PATH_RECORD] = {};
    if (path != 0) {
        int e = cfg_path_get(path, dir);
        if (e) return msg_show(W_HOLD, e == -1 ? E_BAD_DEFINITION : e, name);
        dir[CFG_PATH_RECORD - 1] = 0;
    }
    char file[CFG_PATH_RECORD + 32];
    text_sprintf(file, "%s%4s%2s%02d.DAT", dir, "KSIN", prog_ctx.company, INV_FILE_ITEMS);
    if (int e = db_open(file, 1, &t->slot)) return msg_show(W_HOLD, e, name);

    // The regions lie one behind the other, each sized by its header's
    // capacity; index 05's is taken only when it looks like an index header.
    uint8_t h[IH_SIZE];
    if (before < 0 || db_read(h, 0, 16, t->slot) != 0) return 0;
    int64_t base = (int64_t(int32_t(be_get32(h + IH_CAPACITY))) + 3) * data_reclen;
    for (int k = 0; k <= before; ++k) {
        if (base < 0 || base > INT32_MAX - IH_SIZE) return 0;
        if (db_seek(t->slot, int32_t(base)) != 0 || db_read(h, -1, IH_SIZE, t->slot) != 0) return 0;
        const int32_t capacity = int32_t(be_get32(h + IH_CAPACITY));
        if (capacity < 0) return 0;
        if (k < before) base += (int64_t(capacity) + 3) * reclen[k];
    }
    const int keys = be_get16(h + IH_KEYS), max_height = be_get16(h + IH_MAX_HEIGHT);
    if (keys >= 4 && keys % 2 == 0 && max_height >= 1 && max_height <= 9 &&
        (h[IH_DAMAGED] == 'N' || h[IH_DAMAGED] == 'Y'))
        t->offset = int32_t(base);
    return 0;
}

int inv_write_process_sequence(const ProcessSequence& seq, const SequenceTarget& index05, bool* written) {
    *written = false;
    bool segments = seq.count >= 1 && seq.count <= INV_SEQUENCE_POSITIONS;
    for (int k = 0; k < seq.count && segments; ++k) segments = seq.segment[k] >= 1 && seq.segment[k] <= INV_SEGMENT_COUNT;
    if (!segments || inv_sequence_total(seq) > INV_SEQUENCE_MAX_LENGTH) return msg_show(W_WRITE, E_INVALID, "");
    OpenDict d;
    if (int e = d.open(1, W_WRITE)) return e;

    // The item file's definition and its two data-field blocks; index 05's
    // definition and its key-field block.
    uint8_t item_def[REC], first[REC], second[REC], key_def[REC], keys[REC];
    const int32_t h = d.find(INV_FILE_ITEMS, 0, item_def, W_WRITE);
    if (int e = found(h, W_WRITE)) return e;
    if (int e = d.read(first, h + 2, W_WRITE)) return e;
    if (int e = d.read(second, h + 3, W_WRITE)) return e;
    const int32_t o = d.find(INV_FILE_BY_SEQUENCE, 0, key_def, W_WRITE);
    if (int e = found(o, W_WRITE)) return e;
    if (int e = d.read(keys, o + 1, W_WRITE)) return e;
    if (!has_key(first, INV_FILE_ITEMS, 2) || first[FB_CONTINUED] != 0 || !has_key(second, INV_FILE_ITEMS, 2) ||
        second[FB_CONTINUED] == 0 || !has_key(keys, INV_FILE_BY_SEQUENCE, 1))
        return msg_show(W_WRITE, E_BAD_DEFINITION, DictText().t);

    // Unchanged: nothing to write.
    const int stored = used_entries(keys);
    bool same = true;
    for (int k = 0; k < std::max(stored, seq.count); ++k) {
        const int was = k < stored ? field_of(keys, k) : 0;
        const int now = k < seq.count ? inv_sequence_segments[seq.segment[k] - 1].element : 0;
        same = same && was == now;
    }
    if (same) return 0;

    // The new records.
    const int old_key_bytes = (be_get16(keys + FB_NODE_SIZE) - NODE_BASE) / NODE_PER_BYTE;
    uint8_t* blocks[2] = {first, second};
    for (uint8_t* b : blocks)
        for (int k = 2; k < ENTRIES; ++k) entry(b, k)[FE_USE] = 'N';
    entry(first, 1)[FE_USE] = 'S';
    int key_bytes = 0;
    for (int k = 0; k < seq.count; ++k) {
        const int s = seq.segment[k];
        const int element = inv_sequence_segments[s - 1].element;
        uint8_t* b = s == INV_SEGMENT_TAXABLE ? second : first;
        uint8_t* field = nullptr;
        for (int j = 0; j < used_entries(b) && !field; ++j)
            if (field_of(b, j) == element) field = entry(b, j);
        if (!field) return msg_show(W_WRITE, E_BAD_DEFINITION, DictText().t);
        uint8_t* key = entry(keys, k);
        key[0] = field[0];
        key[1] = field[1];
        key[FE_TYPE] = field[FE_TYPE];
        key[FE_LENGTH] = field[FE_LENGTH];
        if (s != INV_SEGMENT_ITEM_NUMBER) {
            field[FE_USE] = 'S';
            key[FE_USE] = 'N';
        }
        key_bytes += field[FE_LENGTH];
    }
    for (int k = seq.count; k < ENTRIES; ++k) std::memset(entry(keys, k), 0, FE_LENGTH + 1);
    // The old-value area as the sequence changes it, and never below what its
    // key fields take.
    const uint8_t* const fields[2] = {first, second};
    const int area = std::max(be_get16(item_def + FD_OLD_AREA) - old_key_bytes + key_bytes, key_field_bytes(fields));
    if (area > 0xFFFF - be_get16(item_def + FD_RECLEN)) return msg_show(W_WRITE, E_BAD_DEFINITION, DictText().t);
    be_put16(item_def + FD_OLD_AREA, uint16_t(area));
    const uint16_t node = uint16_t(NODE_PER_BYTE * key_bytes + NODE_BASE);
    be_put16(key_def + FD_RECLEN, node);
    be_put16(keys + FB_NODE_SIZE, node);
    be_put16(key_def + FD_FIELDS, uint16_t(seq.count));
    be_put16(keys + FB_COUNT, uint16_t(seq.count));

    // The whole dictionary with the five records in their places.
    std::vector<uint8_t> image(size_t(d.highest + 1) * REC);
    if (int e = db_read(image.data(), 0, static_cast<int>(image.size()), d.slot))
        return msg_show(W_WRITE, e, DictText().t);
    const std::pair<int32_t, const uint8_t*> changed[] = {
        {h, item_def}, {h + 2, first}, {h + 3, second}, {o, key_def}, {o + 1, keys}};
    for (const auto& [n, r] : changed) std::memcpy(&image[size_t(n) * REC], r, REC);

    // Index 05 is marked damaged before the dictionary changes; when the new
    // dictionary could not take its place, it is as it was.
    uint8_t flag = 'N';
    if (index05.offset >= 0)
        if (int e = put_flag(index05, 'Y', &flag)) {
            char name[16];
            inv_file_name(name, INV_FILE_BY_SEQUENCE);
            return msg_show(W_WRITE, e, name);
        }
    if (int e = replace_dictionary(image)) {
        if (index05.offset >= 0) put_flag(index05, flag, nullptr);
        return msg_show(W_WRITE, e, DictText().t);
    }
    *written = true;
    return 0;
}
