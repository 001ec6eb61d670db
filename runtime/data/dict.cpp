// The data dictionary and opening a program's files through it: each data
// file with its index regions, field descriptors and record buffer.
//
// Everything read from the dictionary and from the file and index headers is
// checked against each other before it sizes or positions anything: a
// dictionary that does not add up is refused with 37 or 39, an index or data
// header that does not add up with 32.
#include "runtime/data/dict.h"

#include <cstring>
#include <new>

#include "runtime/data/btree.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/config.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/heap.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/ui.h"
#include "runtime/platform/platform.h"

namespace {

constexpr int MAX_ENTRIES = 26;      // 25 definitions per call and room for one more
constexpr int WHERE = 102;
constexpr int MAX_FIELDS_PER_BLOCK = 23;
constexpr int MAX_HEIGHT = 9;

struct Entry {
    int fileno;
    char kind;
    uint8_t path;
    uint16_t reclen;
    uint16_t old_area;
    uint8_t tracking;
    uint8_t mode;
    uint8_t data_file;
    uint8_t pairs[DB_MAX_INDEXES][2];
    FieldDescriptor* fields;   // owned until handed to a slot
    int nfields;               // descriptors written (end marker not counted)
    int key_bytes;             // indexes: bytes of the key fields in the data record
    uint8_t* buffer;           // data files: record + old-value area
    char dir[CFG_PATH_RECORD];
};

struct Work {
    Entry e[MAX_ENTRIES];
    int count = 0;
    int opened[MAX_ENTRIES];   // slots opened by this call (data files and regions)
    int nopened = 0;
    const char* module;
    const char* company;
    bool silent = false;       // a probe: no message, the failure kept below
    int failed_code = 0;
    int failed_no = 0;
    int failed_what = 0;
};

enum { WHAT_FILE = 0, WHAT_DEFINITION = 1, WHAT_DICTIONARY = 2 };

int stored_length(char type) {
    switch (type) {
    case 'D': return 8;
    case 'F': case 'J': case 'L': return 4;
    case 'I': return 2;
    default: return 0;
    }
}

bool is_company_00(const char* company) { return company[0] == '0' && company[1] == '0' && company[2] == 0; }

bool same_text(const char* a, const char* b, size_t cap) { return std::strncmp(a, b, cap) == 0; }

// The open slot of exactly this module, company and file number.
int find_open(const char* module, const char* company, int fileno) {
    for (int s = 0; s < DB_SLOT_COUNT; ++s) {
        const FileSlot& f = db_slots[s];
        if (f.handle == SLOT_FREE || f.fileno != fileno || (f.kind != 'M' && f.kind != 'K')) continue;
        if (same_text(f.module, module, 5) && same_text(f.company, company, 3)) return s;
    }
    return -1;
}

void raise_use(int slot) {
    FileSlot& f = db_slots[slot];
    int host = f.kind == 'K' ? f.use : slot;
    if (host >= 0 && host < DB_SLOT_COUNT) ++db_slots[host].use;
}

void free_entry(Entry& e) {
    if (e.fields) mem_free(e.fields);
    if (e.buffer) mem_free(e.buffer);
    e.fields = nullptr;
    e.buffer = nullptr;
}

void free_entries(Work& w) {
    for (int i = 0; i < w.count; ++i) free_entry(w.e[i]);
}

int entry_of(const Work& w, int fileno) {
    for (int i = 0; i < w.count; ++i)
        if (w.e[i].fileno == fileno) return i;
    return -1;
}

// Reports a failure: what 0 names the data file, 1 and 2 the dictionary.
// A normal open then leaves for the module menu; a quiet one undoes this
// call's work and returns -1 (or the code, for a dictionary it cannot read).
int db_open_files_failed(int code, int n, int what, Work& w, bool quiet) {
    if (w.silent) {
        w.failed_code = code == -1 ? E_BAD_DEFINITION : code;
        w.failed_no = n;
        w.failed_what = what;
    }
    if (what == WHAT_DICTIONARY && quiet) {
        free_entries(w);
        return code;
    }
    char name[40];
    if (what == WHAT_FILE)
        text_sprintf(name, "%s%s%02d.DAT", w.module, w.company, n);
    else
        text_sprintf(name, "%s%sFR.DAT", w.module, w.company);
    if (!w.silent) msg_show(WHERE, code == -1 ? E_BAD_DEFINITION : code, name);
    // Slots opened here are closed again (their buffers go with them); entries
    // not yet handed to a slot free their own.
    for (int i = w.nopened - 1; i >= 0; --i) {
        int s = w.opened[i];
        if (db_slots[s].kind == 'M') db_close(s);
    }
    for (int i = 0; i < w.nopened; ++i) {
        int s = w.opened[i];
        if (db_slots[s].handle != SLOT_FREE && db_slots[s].kind != 'M') {
            if (db_slots[s].fields) mem_free(db_slots[s].fields);
            db_slots[s].fields = nullptr;
            db_reset_slot(s);
            db_slots[s].handle = SLOT_FREE;
        }
    }
    free_entries(w);
    // The program cannot work without its files: the operator reads why first.
    if (!quiet && !w.silent) msg_end_program();
    return -1;
}

int read_dict(uint8_t* rec, int32_t n, int dslot) { return db_read(rec, n, DICT_RECORD_SIZE, dslot); }

// Searches the file record of n: its record number, 0 when missing (message 37
// shown), or minus a read error.
int32_t find_definition(int n, int32_t highest, int dslot, uint8_t* rec, bool silent) {
    uint8_t key[2] = {uint8_t(n), 0};
    if (highest < 2) {
        if (!silent) msg_show(WHERE, E_NO_DEFINITION, "");
        return 0;
    }
    int32_t r = db_search(1, highest, key, 2, rec, DICT_RECORD_SIZE, 0, dslot, silent ? 0 : WHERE,
                          silent ? 0 : E_NO_DEFINITION);
    if (r >= highest) {   // the closing record is never a definition
        if (!silent) msg_show(WHERE, E_NO_DEFINITION, "");
        return 0;
    }
    return r;
}

// Loads one file's definition and fields into the next entry. 0, -1 when the
// definition is missing, 39 when it does not add up, or a read error.
int dict_load_file(const char* module, const char* company, int n, const FileRequest* req, Entry* e,
                   int32_t highest, int dslot, bool silent) {
    uint8_t rec[DICT_RECORD_SIZE];
    int32_t r = find_definition(n, highest, dslot, rec, silent);
    if (r == 0) return -1;
    if (r < 0) return int(-r);

    std::memset(e, 0, sizeof *e);
    e->fileno = n;
    e->reclen = be_get16(rec + 2);
    int count = be_get16(rec + 20);
    e->old_area = be_get16(rec + 24);
    e->path = rec[28];
    e->kind = char(rec[31]);
    e->data_file = rec[32];
    for (int k = 0; k < DB_MAX_INDEXES; ++k) {
        e->pairs[k][0] = rec[34 + 2 * k];
        e->pairs[k][1] = rec[35 + 2 * k];
    }
    e->tracking = req ? req->tracking : 0;
    e->mode = req ? req->mode : 0;

    bool data = e->kind == 'M';
    if (e->kind != 'M' && e->kind != 'K') return E_BAD_DEFINITION;
    if (data && e->reclen < 16) return E_BAD_DEFINITION;       // record 0 holds the counters
    if (!data && e->reclen < 6) return E_BAD_DEFINITION;
    if (count < 1 || size_t(count + 1) * sizeof(FieldDescriptor) > 0xFFFF) return E_BAD_DEFINITION;
    int old_area = (data && e->tracking != 1) ? e->old_area : 0;
    if (data && e->reclen + old_area > 0xFFFF) return E_BAD_DEFINITION;

    e->fields = static_cast<FieldDescriptor*>(
        mem_alloc_or_die(uint16_t((count + 1) * sizeof(FieldDescriptor)), WHERE));
    for (int i = 0; i <= count; ++i)
        new (&e->fields[i]) FieldDescriptor{-1, 0xFF, char(0xFF), nullptr, nullptr, 0xFF, 'X'};
    if (data) {
        e->buffer = static_cast<uint8_t*>(mem_alloc_or_die(uint16_t(e->reclen + old_area), WHERE));
        std::memset(e->buffer, 0, size_t(e->reclen) + old_area);
    }

    int written = 0;
    int pos = 0, oldpos = 0;
    int last_type = -1;
    for (int32_t b = r + 1; b < highest; ++b) {
        int err = read_dict(rec, b, dslot);
        if (err) return err;
        if (rec[0] != n || mem_all_equal(rec, 6, 0xFF) == 0) break;   // another file, or a free record
        int type = rec[1];
        if (type == 0 || type == 0xFF) return E_BAD_DEFINITION;
        if (rec[2] == 0 || type != last_type) pos = oldpos = 0;   // record types overlay one buffer
        last_type = type;
        int used = be_get16(rec + 146);
        if (used > MAX_FIELDS_PER_BLOCK) return E_BAD_DEFINITION;
        for (int k = 0; k < used; ++k) {
            const uint8_t* d = rec + 4 + 6 * k;
            if (written >= count) return E_BAD_DEFINITION;
            FieldDescriptor& f = e->fields[written];
            f.element = int16_t(be_get16(d));
            char use = char(d[2]);
            f.type = char(d[3]);
            f.length = d[4];
            f.rectype = uint8_t(type);
            f.pos = nullptr;
            f.old = nullptr;
            f.flag = 'X';
            int need = stored_length(f.type);
            if (f.length == 0 || (need && f.length != need)) return E_BAD_DEFINITION;
            if (data) {
                if (pos + f.length > e->reclen) return E_BAD_DEFINITION;
                f.pos = e->buffer + pos;
                pos += f.length;
                if (e->tracking != 1 && (use == 'P' || use == 'S')) {
                    if (oldpos + f.length > old_area) return E_BAD_DEFINITION;
                    f.old = e->buffer + e->reclen + oldpos;
                    oldpos += f.length;
                    f.flag = use == 'P' ? 'P' : 'N';
                }
            }
            ++written;
        }
    }
    e->nfields = written;
    return 0;
}

// An index's key fields must be record-type-2 fields of its data file; the
// key bytes they make up. -1 when they are not.
int index_key_bytes(const Entry& index, const Entry& data) {
    int bytes = 0, keys = 0;
    for (int i = 0; i < index.nfields; ++i) {
        const FieldDescriptor& k = index.fields[i];
        if (k.rectype != 1) continue;
        const FieldDescriptor* found = nullptr;
        for (int j = 0; j < data.nfields && !found; ++j)
            if (data.fields[j].rectype == 2 && data.fields[j].element == k.element) found = &data.fields[j];
        if (!found) return -1;
        bytes += found->length;
        ++keys;
    }
    return keys ? bytes : -1;
}

// Loads a data file and its indexes into consecutive entries.
int load_family(Work& w, int data_no, const FileRequest* req, int32_t highest, int dslot, int* failed_no) {
    *failed_no = data_no;
    if (w.count >= MAX_ENTRIES) return E_NO_SLOT;
    int di = w.count;
    int err = dict_load_file(w.module, w.company, data_no, req, &w.e[di], highest, dslot, w.silent);
    ++w.count;   // a partly loaded entry is freed with the others
    if (err) return err;
    if (w.e[di].kind != 'M') return E_BAD_DEFINITION;
    bool ended = false;
    for (int k = 0; k < DB_MAX_INDEXES; ++k) {
        int x = w.e[di].pairs[k][0];
        if (x == 0 || x == 0xFF) {
            ended = true;
            continue;
        }
        *failed_no = x;
        // The record layer stops at the first empty place and keeps only
        // primary and secondary indexes: anything else would leave an index
        // out of step with its records.
        char kind = char(w.e[di].pairs[k][1]);
        if (ended || (kind != 'P' && kind != 'S')) return E_BAD_DEFINITION;
        if (entry_of(w, x) >= 0 || x == data_no) return E_BAD_DEFINITION;   // listed twice
        if (w.count >= MAX_ENTRIES) return E_NO_SLOT;
        int xi = w.count;
        err = dict_load_file(w.module, w.company, x, req, &w.e[xi], highest, dslot, w.silent);
        ++w.count;
        if (err) return err;
        Entry& ix = w.e[xi];
        if (ix.kind != 'K' || ix.data_file != data_no) return E_BAD_DEFINITION;
        ix.key_bytes = index_key_bytes(ix, w.e[di]);
        if (ix.key_bytes < 0) return E_BAD_DEFINITION;
    }
    *failed_no = data_no;
    return 0;
}

// Data header numbers that do not add up (or a region end beyond the file).
bool header_sound(const DataFileHeader& h) {
    return h.capacity >= 0 && h.in_use >= 0 && h.in_use <= h.capacity && h.highest >= 0 &&
           h.highest <= h.capacity && h.lowest_free >= 0;
}

bool index_header_sound(const IndexHeader& h, const Entry& ix, int key_bytes) {
    if (h.damaged != 'N') return false;
    if (h.capacity < 0 || h.in_use < 0 || h.in_use > h.capacity) return false;
    if (h.keys < 4 || (h.keys & 1)) return false;
    if (h.keylen != key_bytes + 4) return false;
    if (int(ix.reclen) != 6 + h.keys * (h.keylen + 4)) return false;
    if (h.max_height < 1 || h.max_height > MAX_HEIGHT || h.height < 0 || h.height > h.max_height) return false;
    if (h.root < 0 || h.root > h.capacity || (h.height == 0) != (h.root == 0)) return false;
    return true;
}

// 0 when the byte at offset lies inside the slot's file. Only its presence
// counts: no lock is taken or tested (another station's add holds the headers
// of the file's indexes, regions and all, as one range).
int probe_end(int slot, int64_t end) {
    if (end <= 0) return 0;
    if (end > INT32_MAX) return E_DAMAGED;
    uint8_t b;
    return db_read_unchecked(&b, int32_t(end - 1), 1, slot) ? E_DAMAGED : 0;
}

// Unsound bytes of record 0 of a slot are read again under the record's lock:
// another station's add or delete marks the data header, and a multi-node
// index update flags the index header, only while it holds that lock, so what
// is still unsound under the lock is damage. 0 or E_DAMAGED.
template <class Sound>
int settle_under_lock(int slot, uint8_t* raw, int n, Sound sound) {
    const int reclen = db_slots[slot].reclen;
    bool had = lock_held_here(slot, 0, reclen);
    for (;;) {
        int rc = lock_acquire_sized(0, reclen, slot);
        if (rc == 0) break;
        if (rc != E_LOCKED) return E_DAMAGED;
        db_wait();
    }
    int rc = db_read(raw, 0, n, slot);
    if (!had) lock_release_sized(0, reclen, slot);
    return rc == 0 && sound() ? 0 : E_DAMAGED;
}

// Reads n bytes of record 0 of a slot into raw (waiting while another station
// holds it), then sound() judges them; unsound, they are settled under the lock.
template <class Sound>
int read_settled(int slot, uint8_t* raw, int n, Sound sound) {
    if (db_read_wait(raw, 0, n, slot)) return E_DAMAGED;
    if (sound()) return 0;
    return settle_under_lock(slot, raw, n, sound);
}

// The capacity of a data file being opened, 0 when its header is sound. The
// counters are checked as well when record 0 can be read at once; while
// another station holds it they are changing under that lock (every add and
// delete checks them there), and the open does not wait for it: a station
// may hold it for as long as its operator adds.
int open_capacity(int ds, int32_t* capacity, bool silent) {
    if (db_capacity(ds, capacity) != 0 || *capacity < 0) return E_DAMAGED;
    uint8_t raw[16];
    int e = db_read(raw, 0, sizeof raw, ds);
    if (e == E_LOCKED) return 0;
    if (e) {
        DataFileHeader h;
        if (!silent) db_read_header_wait(&h, ds);   // shows the read error
        return E_DAMAGED;
    }
    auto sound = [&] {
        const DataFileHeader h{int32_t(be_get32(raw)), int32_t(be_get32(raw + 4)), int32_t(be_get32(raw + 8)),
                               int32_t(be_get32(raw + 12))};
        return header_sound(h) && h.capacity == *capacity;
    };
    if (sound()) return 0;
    return settle_under_lock(ds, raw, sizeof raw, sound);
}

void give_entry(int s, Entry& e, const char* module, const char* company) {
    FileSlot& f = db_slots[s];
    f.fields = e.fields;
    f.buffer = e.buffer;
    e.fields = nullptr;
    e.buffer = nullptr;
    f.reclen = e.reclen;
    f.fileno = uint8_t(e.fileno);
    f.tracking = e.tracking;
    std::memcpy(f.module, module, 4);
    f.module[4] = 0;
    std::memcpy(f.company, company, 2);
    f.company[2] = 0;
    f.kind = e.kind;
    for (int k = 0; k < DB_MAX_INDEXES; ++k) {
        f.index_pairs[k][0] = e.pairs[k][0];
        f.index_pairs[k][1] = e.pairs[k][1];
    }
}

// Opens the data file of entry i and its indexes (the entries behind it).
int open_family(Work& w, int i, int* failed_no, int* next) {
    Entry& d = w.e[i];
    *failed_no = d.fileno;
    bool mem = is_company_00(w.company);
    int ds = -1;
    if (mem) {
        ds = db_alloc_slot();
        if (ds < 0) return E_NO_SLOT;
        db_reset_slot(ds);
        db_slots[ds].fields = nullptr;
        db_slots[ds].buffer = nullptr;
        db_slots[ds].handle = SLOT_MEMORY;
        db_slots[ds].mode = d.mode;
    } else {
        char path[CFG_PATH_RECORD + 32];
        text_sprintf(path, "%s%4s%2s%02d.DAT", d.dir, w.module, w.company, d.fileno);
        int err = db_open(path, d.mode, &ds);
        if (err) return err;
    }
    w.opened[w.nopened++] = ds;
    FileSlot& host = db_slots[ds];
    host.use = 0;
    host.base = 0;
    for (int k = 0; k < DB_MAX_INDEXES; ++k) host.index_slots[k] = -1;
    give_entry(ds, d, w.module, w.company);

    int64_t prev_capacity = 0, prev_reclen = d.reclen, prev_base = 0;
    if (!mem) {
        int32_t capacity = -1;
        if (open_capacity(ds, &capacity, w.silent)) return E_DAMAGED;
        prev_capacity = capacity;
        if (probe_end(ds, (prev_capacity + 3) * prev_reclen)) return E_DAMAGED;
        // Fixed when the file was set up: record numbers are checked against
        // it without reading record 0, which adds and deletes hold.
        host.capacity = capacity;
    }
    int j = i + 1, nindex = 0;
    for (; j < w.count && w.e[j].kind == 'K'; ++j) {
        Entry& x = w.e[j];
        *failed_no = x.fileno;
        int xs = db_alloc_slot();
        if (xs < 0) return E_NO_SLOT;
        db_reset_slot(xs);
        FileSlot& r = db_slots[xs];
        r.fields = nullptr;
        r.buffer = nullptr;
        r.handle = SLOT_REGION;
        r.use = int16_t(ds);
        r.mode = d.mode;
        r.base = 0;
        r.reclen = x.reclen;
        r.kind = 'K';
        w.opened[w.nopened++] = xs;
        host.index_slots[nindex++] = int16_t(xs);
        if (!mem) {
            int64_t base = (prev_capacity + 3) * prev_reclen + prev_base;
            if (base > INT32_MAX) return E_DAMAGED;
            r.base = int32_t(base);
            uint8_t raw[INDEX_HEADER_SIZE];
            IndexHeader ih;
            auto sound = [&] {
                key_header_from_file(raw, &ih);
                return index_header_sound(ih, x, x.key_bytes);
            };
            if (read_settled(xs, raw, INDEX_HEADER_SIZE, sound)) return E_DAMAGED;
            prev_capacity = ih.capacity;
            prev_reclen = x.reclen;
            prev_base = base;
            if (probe_end(ds, prev_base + (prev_capacity + 3) * prev_reclen)) return E_DAMAGED;
        }
        give_entry(xs, x, w.module, w.company);
    }
    *next = j;
    *failed_no = d.fileno;
    return 0;
}

}  // namespace

void dict_name(const char* module, const char* company, char* out, int cap) {
    const char* dir = pl_getenv(is_company_00(company) ? "KFILES" : "KUSER");
    text_sprintf(out, size_t(cap), "%s%s%sFR.DAT", dir ? dir : "", module, company);
}

namespace {

Work open_work;   // one call at a time; kept off the stack

int open_files(const char* module, const char* company, FileRequest* list, bool silent) {
    bool quiet = false;
    bool all_open = true;
    int nreq = 0;
    for (FileRequest* q = list; q->fileno != 0; ++q, ++nreq) {
        if (q->fileno < 0) {
            quiet = true;
            q->fileno = int16_t(-q->fileno);
        }
        if (q->slot) *q->slot = -1;
        int s = find_open(module, company, q->fileno);
        if (s >= 0 && q->slot) {
            *q->slot = s;
            raise_use(s);
        } else {
            all_open = false;
        }
    }
    if (all_open) return 0;

    Work& w = open_work;
    w = Work{};
    w.module = module;
    w.company = company;
    w.silent = silent;

    char dname[CFG_PATH_RECORD + 32];
    dict_name(module, company, dname, sizeof dname);
    int dslot = -1;
    int first = list[0].fileno;
    int err = db_open(dname, 0, &dslot);
    DataFileHeader dh{};
    if (!err) err = db_read_header(&dh, dslot);
    if (!err && dh.highest < 1) err = E_BAD_DEFINITION;
    if (err) {
        if (dslot >= 0) db_close(dslot);
        return db_open_files_failed(err, first, WHAT_DICTIONARY, w, quiet);
    }

    for (FileRequest* q = list; q->fileno != 0; ++q) {
        if (q->slot && *q->slot >= 0) continue;   // already open before this call
        int n = q->fileno;
        if (n < 1 || n > 0xFF) {
            db_close(dslot);
            if (!silent) msg_show(WHERE, E_NO_DEFINITION, "");
            return db_open_files_failed(-1, n, WHAT_DEFINITION, w, quiet);
        }
        if (entry_of(w, n) >= 0) continue;
        uint8_t rec[DICT_RECORD_SIZE];
        int32_t r = find_definition(n, dh.highest, dslot, rec, silent);
        int data_no = n;
        int failed_no = n;
        err = r == 0 ? -1 : r < 0 ? int(-r) : 0;
        if (!err && rec[31] != 'M') {
            if (rec[31] != 'K') err = E_BAD_DEFINITION;
            data_no = rec[32];
        }
        if (!err && entry_of(w, data_no) >= 0) continue;
        if (!err) err = load_family(w, data_no, q, dh.highest, dslot, &failed_no);
        if (err) {
            db_close(dslot);
            return db_open_files_failed(err, failed_no, WHAT_DEFINITION, w, quiet);
        }
    }
    db_close(dslot);

    // Directories of the data files.
    int prev_path = -1;
    const char* prev_dir = "";
    for (int i = 0; i < w.count; ++i) {
        Entry& e = w.e[i];
        if (e.kind != 'M') continue;
        int path = is_company_00(company) ? 0 : e.path;
        if (path == 0) {
            e.dir[0] = 0;   // no directory
        } else if (path == prev_path) {
            std::memcpy(e.dir, prev_dir, std::strlen(prev_dir) + 1);
        } else {
            char dir[CFG_PATH_RECORD];
            int perr = cfg_path_get(path, dir);
            if (perr) return db_open_files_failed(perr, e.fileno, WHAT_DEFINITION, w, quiet);
            dir[CFG_PATH_RECORD - 1] = 0;
            std::memcpy(e.dir, dir, CFG_PATH_RECORD);
        }
        prev_path = path;
        prev_dir = e.dir;
    }

    for (int i = 0; i < w.count;) {
        int failed_no = w.e[i].fileno, next = i + 1;
        err = open_family(w, i, &failed_no, &next);
        if (err) return db_open_files_failed(err, failed_no, WHAT_FILE, w, quiet);
        i = next;
    }

    for (FileRequest* q = list; q->fileno != 0; ++q) {
        if (!q->slot || *q->slot >= 0) continue;
        int s = find_open(module, company, q->fileno);
        if (s < 0) return db_open_files_failed(E_BAD_DEFINITION, q->fileno, WHAT_FILE, w, quiet);
        *q->slot = s;
        raise_use(s);
    }
    free_entries(w);
    return 0;
}

Work& probe_work() { return open_work; }

}  // namespace

int db_open_files(const char* module, const char* company, FileRequest* list) {
    return open_files(module, company, list, false);
}

int db_open_probe(const char* module, const char* company, int fileno, int* failed_fileno, int* dictionary) {
    int slot = -1;
    FileRequest req[2] = {{int16_t(fileno), 0, 0, &slot}, {0, 0, 0, nullptr}};
    req[0].fileno = int16_t(-fileno);
    int rc = open_files(module, company, req, true);
    Work& w = probe_work();
    *failed_fileno = fileno;
    *dictionary = 0;
    if (rc == 0) {
        db_close_files(req);
        return 0;
    }
    *failed_fileno = w.failed_code ? w.failed_no : fileno;
    *dictionary = w.failed_what != WHAT_FILE;
    return w.failed_code ? w.failed_code : rc > 0 ? rc : E_BAD_DEFINITION;
}

int db_close_files(FileRequest* list) {
    for (FileRequest* q = list; q->fileno != 0; ++q)
        if (q->slot) db_close(*q->slot);
    return 0;
}
