// Open-file slots: the table of 50 files the library works on, the positioned
// record transfers, the mapping of system errors to library error numbers, the
// station's report work file and the halving search of key-ordered files.
#include "runtime/data/slots.h"
#include "runtime/data/locks.h"

#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/heap.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/startup.h"
#include "runtime/frame/ui.h"
#include "runtime/platform/platform.h"

#include <cstring>

FileSlot db_slots[DB_SLOT_COUNT];

namespace {

constexpr int NAME_CAP = 1024;
constexpr int DICT_RECORD = 148;
constexpr int DICT_PATH_BYTE = 28;

bool valid_slot(int s) { return s >= 0 && s < DB_SLOT_COUNT; }

// Bounded copy; false when the text does not fit.
bool copy_name(char* out, const char* in, size_t cap) {
    size_t n = std::strlen(in);
    if (n >= cap) return false;
    std::memcpy(out, in, n + 1);
    return true;
}

// Takes a free slot for a descriptor just opened.
void fill_slot(int s, int fd, int mode) {
    db_reset_slot(s);
    db_slots[s].fields = nullptr;
    db_slots[s].buffer = nullptr;
    db_slots[s].handle = fd;
    db_slots[s].mode = static_cast<int16_t>(mode);
    db_slots[s].kind = 0;
    db_slots[s].use = 0;
}

void free_block(void*& p) {
    if (p) mem_free(p);
    p = nullptr;
}

// Frees an index region's descriptor table and makes the slot free.
void release_index(int s) {
    FileSlot& x = db_slots[s];
    void* f = x.fields;
    free_block(f);
    x.fields = nullptr;
    x.buffer = nullptr;  // node buffers of a region belong to the index layer
    db_reset_slot(s);
    x.handle = SLOT_FREE;
    x.use = -1;
}

// Frees a data file's buffers and index regions and resets its identity.
void release_data(int s) {
    FileSlot& d = db_slots[s];
    void* b = d.buffer;
    free_block(b);
    d.buffer = nullptr;
    void* f = d.fields;
    free_block(f);
    d.fields = nullptr;
    for (int i = 0; i < DB_MAX_INDEXES; ++i) {
        int x = d.index_slots[i];
        if (valid_slot(x) && x != s) release_index(x);
        d.index_slots[i] = -1;
    }
    db_reset_slot(s);
}

// Closes the slot's own descriptor; the slot becomes free.
int close_handle(int s) {
    int rc = 0;
    // Closing the descriptor drops its locks; the remembered entries go with it.
    if (db_slots[s].handle >= 0) lock_forget_slot(s);
    if (db_slots[s].handle >= 0 && pl_close(db_slots[s].handle) != 0)
        rc = db_map_error(OP_CLOSE, pl_errno);
    db_slots[s].handle = SLOT_FREE;
    return rc;
}

// Where the slot's bytes live: the descriptor and the base of its records, and
// the slot whose open mode applies. 0, or a library error.
int locate(int s, int* fd, int64_t* base, int* owner) {
    if (!valid_slot(s)) return E_CLOSED;
    const FileSlot& x = db_slots[s];
    if (x.handle == SLOT_FREE) return E_CLOSED;
    if (x.handle == SLOT_MEMORY) return E_HANDLE;
    if (x.handle >= 0) {
        *fd = x.handle;
        *base = 0;
        *owner = s;
        return 0;
    }
    if (x.handle != SLOT_REGION || !valid_slot(x.use) || db_slots[x.use].handle < 0) return E_CLOSED;
    *fd = db_slots[x.use].handle;
    *base = x.base;
    *owner = x.use;
    return 0;
}

// The position of each file for transfers at the current position (a negative
// record number): where the last transfer, seek or open left it. Kept per file
// slot, so that every transfer is one positioned call.
int64_t file_pos[DB_SLOT_COUNT];

// The offset a transfer of record recno of size bytes starts at (a negative
// record number continues at the file's position).
int64_t position(int owner, int64_t base, int32_t recno, int size) {
    return recno >= 0 ? base + static_cast<int64_t>(recno) * size : file_pos[owner];
}

// Linux record locks are advisory, so a shared file's transfer keeps other
// stations' record locks itself: for the time of the transfer it holds the
// bytes it covers, a read with a shared lock and a write with an exclusive
// one, and a record another station holds gives 6. The test and the transfer
// are thus one: a read never meets half of another station's write, which is
// made under that station's lock. Nobody locks the nodes of an index region
// (only its record 0), and a range this station has locked itself cannot be
// held by another, so those need nothing. A range only partly locked by this
// station is tested instead (a lock taken over it would replace this
// station's own).
// 0 with *held telling whether the range was locked here, or the error.
int guard_transfer(int s, int owner, int fd, int64_t base, int64_t at, int n, bool writing, bool* held) {
    *held = false;
    if (db_slots[owner].mode != 0 || n <= 0) return 0;
    if (db_slots[s].kind == 'K' && at >= base + db_slots[s].reclen) return 0;
    if (lock_covered_here(fd, at, n)) return 0;
    int e = 0;
    if (lock_overlaps_here(fd, at, n)) {
        if (pl_locked_by_other(fd, at, n)) e = pl_errno = 13;
    } else {
        e = writing ? pl_lock(fd, at, n) : pl_lock_shared(fd, at, n);
        *held = e == 0;
    }
    return e ? db_map_error(OP_RW, e) : 0;
}

int64_t last_moved = 0;   // bytes the last transfer moved

int transfer(int s, int32_t recno, int size, void* buf, int n, bool writing, bool checked = true) {
    int fd, owner;
    int64_t base;
    last_moved = 0;
    if (int rc = locate(s, &fd, &base, &owner)) return rc;
    if (n < 0 || size < 0) return E_SHORT;
    int64_t at = position(owner, base, recno, size);
    bool held = false;
    if (checked)
        if (int rc = guard_transfer(s, owner, fd, base, at, n, writing, &held)) return rc;
    size_t done = 0;
    int e = writing ? pl_pwrite(fd, buf, static_cast<size_t>(n), at, &done)
                    : pl_pread(fd, buf, static_cast<size_t>(n), at, &done);
    if (held) pl_unlock(fd, at, n);
    file_pos[owner] = at + static_cast<int64_t>(done);
    last_moved = static_cast<int64_t>(done);
    if (e) return db_map_error(OP_RW, e);
    return done < static_cast<size_t>(n) ? E_SHORT : 0;
}

// A free record begins with 6 bytes 0xFF.
bool is_free_mark(const uint8_t* rec) {
    for (int i = 0; i < 6; ++i)
        if (rec[i] != 0xFF) return false;
    return true;
}

bool record_free(const uint8_t* rec, int reclen) { return reclen >= 6 && is_free_mark(rec); }

// ---- error tables ----
struct Pair { int from, to; };
struct Row { int op; const Pair* pairs; int n; };

// An I/O error (5) of the disk or the network is a read or write fault (8).
constexpr Pair SYS_CREATE[] = {{2, 1}, {17, 2}, {13, 7}, {20, 1}, {24, 13}, {28, 4}, {18, 9}, {5, 8}};
constexpr Pair SYS_DELETE[] = {{2, 1}, {13, 1}, {20, 1}, {18, 9}, {5, 8}};
constexpr Pair SYS_OPEN[] = {{2, 1}, {17, 2}, {13, 7}, {24, 13}, {28, 4}, {9, 7}, {18, 9}, {5, 8}};
constexpr Pair SYS_CLOSE[] = {{9, 12}, {5, 8}};
constexpr Pair SYS_RW[] = {{9, 12}, {28, 4}, {13, 6}, {11, 6}, {5, 8}};
constexpr Pair SYS_LOCK[] = {{9, 12}, {13, 6}, {36, 6}, {11, 6}};

constexpr Pair DOS_CREATE[] = {{15, 9}, {152, 9}, {156, 1}};
constexpr Pair DOS_DELETE[] = {{15, 9}, {128, 7}, {152, 9}, {156, 1}, {255, 1}};
constexpr Pair DOS_OPEN[] = {{5, 7}, {15, 9}, {128, 7}, {129, 13}, {142, 7}, {152, 9}, {157, 13}, {255, 1}};
constexpr Pair DOS_RW[] = {{162, 6}};
constexpr Pair DOS_LOCK[] = {{1, 0}, {2, 6}, {33, 6}, {128, 6}, {162, 6}, {253, 0}, {255, 6}};

#define ROW(op, t) Row{op, t, static_cast<int>(sizeof t / sizeof t[0])}
constexpr Row SYS_TABLE[] = {ROW(OP_CREATE, SYS_CREATE), ROW(OP_DELETE, SYS_DELETE),
                             ROW(OP_OPEN, SYS_OPEN),     ROW(OP_CLOSE, SYS_CLOSE),
                             ROW(OP_RW, SYS_RW),         ROW(OP_LOCK, SYS_LOCK),
                             ROW(OP_UNLOCK, SYS_LOCK)};
// The close row exists but is empty.
constexpr Row DOS_TABLE[] = {ROW(OP_CREATE, DOS_CREATE), ROW(OP_DELETE, DOS_DELETE),
                             ROW(OP_OPEN, DOS_OPEN),     Row{OP_CLOSE, nullptr, 0},
                             ROW(OP_RW, DOS_RW),         ROW(OP_LOCK, DOS_LOCK),
                             ROW(OP_UNLOCK, DOS_LOCK)};
#undef ROW

const Row* find_row(const Row* table, int n, int op) {
    for (int i = 0; i < n; ++i)
        if (table[i].op == op) return &table[i];
    return nullptr;
}

bool lookup(const Row* row, int e, int* out) {
    for (int i = 0; i < row->n; ++i)
        if (row->pairs[i].from == e) {
            *out = row->pairs[i].to;
            return true;
        }
    return false;
}

void console_text(const char* s) { pl_console_write(s, std::strlen(s)); }

int compare_key(const void* buffer, int keyoff, const void* key, int keylen) {
    return std::memcmp(static_cast<const uint8_t*>(buffer) + keyoff, key, static_cast<size_t>(keylen));
}

}  // namespace

// ---- slot table ----

void db_reset_slot(int s) {
    if (!valid_slot(s)) return;
    FileSlot& x = db_slots[s];
    x.reclen = 0;
    x.fileno = 0xFF;
    x.tracking = 0;
    std::memset(x.module, 0, sizeof x.module);
    std::memset(x.company, 0, sizeof x.company);
    x.kind = 0;
    x.mode = 0;
    std::memset(x.index_pairs, 0xFF, sizeof x.index_pairs);
    for (int16_t& i : x.index_slots) i = -1;
    x.base = 0;
    x.use = 0;
    x.capacity = -1;
}

void db_reset_slots() {
    for (int s = 0; s < DB_SLOT_COUNT; ++s) {
        db_reset_slot(s);
        db_slots[s].handle = SLOT_FREE;
        db_slots[s].fields = nullptr;
        db_slots[s].buffer = nullptr;
    }
}

// The table starts free even before the system start-up runs, so that closing
// every slot never touches descriptor 0.
const bool slots_start_free = (db_reset_slots(), true);

char* db_upper_name(char* path) {
    char* name = path;
    for (char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    for (char* p = name; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    return path;
}

int db_alloc_slot() {
    for (int s = 0; s < DB_SLOT_COUNT; ++s)
        if (db_slots[s].handle == SLOT_FREE) return s;
    return -1;
}

int db_find_slot(const char* module, const char* company, int fileno) {
    bool any_company = std::strcmp(company, "00") == 0;
    for (int s = 0; s < DB_SLOT_COUNT; ++s) {
        const FileSlot& x = db_slots[s];
        if (x.handle == SLOT_FREE || x.fileno != fileno) continue;
        if (std::strncmp(x.module, module, sizeof x.module) != 0) continue;
        if (any_company || std::strncmp(x.company, company, sizeof x.company) == 0) return s;
    }
    return -1;
}

int db_create_file(char* path, int mode, int* slot_out) {
    *slot_out = -1;
    sys_ensure_started();
    db_upper_name(path);
    // A slot is made sure of first, so that no file is created or cut short
    // for an open that cannot be kept.
    int s = db_alloc_slot();
    if (s < 0) return E_NO_SLOT;
    // Mode 0 creates only a name that does not exist (2 when it does, also
    // when another station has just made it); mode 1 replaces the file of
    // that name. Neither follows a symbolic link.
    int fd;
    if (pl_create(path, &fd, mode == 0 ? PL_CREATE_NEW : PL_CREATE_REPLACE) != 0)
        return db_map_error(OP_CREATE, pl_errno);
    fill_slot(s, fd, 1);
    file_pos[s] = 0;
    *slot_out = s;
    return 0;
}

int db_delete_file(char* path) {
    sys_ensure_started();
    db_upper_name(path);
    if (pl_unlink(path) != 0) return db_map_error(OP_DELETE, pl_errno);
    return 0;
}

int db_rename_file(char* from, char* to) {
    sys_ensure_started();
    db_upper_name(from);
    db_upper_name(to);
    if (pl_rename(from, to) != 0) return db_map_error(OP_CREATE, pl_errno);
    return 0;
}

int db_flush(int slot) {
    int fd, owner;
    int64_t base;
    if (int rc = locate(slot, &fd, &base, &owner)) return rc;
    return pl_sync(fd) != 0 ? db_map_error(OP_RW, pl_errno) : 0;
}

int db_open(const char* path, int mode, int* slot_out) {
    *slot_out = -1;
    sys_ensure_started();
    char name[NAME_CAP];
    if (!copy_name(name, path, sizeof name)) return db_map_error(OP_OPEN, 2);
    db_upper_name(name);
    int fd;
    if (pl_open(name, mode != 0, &fd) != 0) return db_map_error(OP_OPEN, pl_errno);
    int s = db_alloc_slot();
    if (s < 0) {
        pl_close(fd);
        return E_NO_SLOT;
    }
    fill_slot(s, fd, mode);
    file_pos[s] = 0;
    if (mode & 2) {
        int64_t end = pl_seek_end(fd) == 0 ? pl_tell(fd) : -1;
        if (end < 0) {
            int rc = db_map_error(OP_SEEK, pl_errno);
            close_handle(s);
            return rc;
        }
        file_pos[s] = end;
    }
    *slot_out = s;
    return 0;
}

int db_close(int s) {
    if (!valid_slot(s)) return 0;
    sys_ensure_started();
    if (db_slots[s].kind == 'K') {
        if (!valid_slot(db_slots[s].use)) {  // a region without a host: just free it
            release_index(s);
            return 0;
        }
        s = db_slots[s].use;
    }
    FileSlot& x = db_slots[s];
    if (x.kind == 'K' || x.kind == 'M') {
        if (--x.use > 0) return 0;
        release_data(s);
    }
    return close_handle(s);
}

void db_close_all() {
    // Data files first, whatever their use counts: their index regions go with them.
    for (int s = 0; s < DB_SLOT_COUNT; ++s) {
        if (db_slots[s].handle == SLOT_FREE || db_slots[s].kind != 'M') continue;
        release_data(s);
        close_handle(s);
    }
    for (int s = 0; s < DB_SLOT_COUNT; ++s) {
        if (db_slots[s].handle == SLOT_FREE) continue;
        if (db_slots[s].kind == 'K') {
            release_index(s);
            continue;
        }
        close_handle(s);
        db_reset_slot(s);
    }
}

// ---- transfers ----

int db_read(void* buffer, int32_t recno, int size, int slot) {
    return transfer(slot, recno, size, buffer, size, false);
}

int db_write(const void* buffer, int32_t recno, int size, int slot) {
    return transfer(slot, recno, size, const_cast<void*>(buffer), size, true);
}

int64_t db_last_moved() { return last_moved; }

int db_read_unchecked(void* buffer, int32_t recno, int size, int slot) {
    return transfer(slot, recno, size, buffer, size, false, false);
}

int db_is_free_unchecked(int32_t recno, int slot) {
    if (!valid_slot(slot)) return E_CLOSED;
    uint8_t head[6];
    if (int rc = transfer(slot, recno, db_slots[slot].reclen, head, 6, false, false)) return rc;
    return is_free_mark(head) ? 0 : E_IN_USE;
}

int db_seek(int slot, int32_t offset) {
    int fd, owner;
    int64_t base;
    if (int rc = locate(slot, &fd, &base, &owner)) return rc;
    file_pos[owner] = base + offset;
    return 0;
}

int db_test_free(int32_t recno, int size, int slot) {
    uint8_t head[6];
    if (int rc = transfer(slot, recno, size, head, 6, false)) return rc;
    return is_free_mark(head) ? 0 : E_IN_USE;
}

int db_is_free(int32_t recno, int slot) {
    if (!valid_slot(slot)) return E_CLOSED;
    return db_test_free(recno, db_slots[slot].reclen, slot);
}

void db_clear_buffer(int slot) {
    if (!valid_slot(slot) || !db_slots[slot].buffer) return;
    std::memset(db_slots[slot].buffer, 0xFF, db_slots[slot].reclen);
}

int db_read_header(DataFileHeader* out, int slot) {
    uint8_t raw[16];
    if (int rc = db_read(raw, 0, 16, slot)) {
        msg_show(72, rc, db_slot_name(slot));
        return rc;
    }
    out->lowest_free = static_cast<int32_t>(be_get32(raw));
    out->in_use = static_cast<int32_t>(be_get32(raw + 4));
    out->capacity = static_cast<int32_t>(be_get32(raw + 8));
    out->highest = static_cast<int32_t>(be_get32(raw + 12));
    return 0;
}

// The capacity is fixed when the file is made and every write of record 0
// puts the same four bytes back, so a read of them alone cannot meet half of
// another station's write: it needs none of the lock that guards the header's
// counters.
int db_capacity(int slot, int32_t* capacity) {
    if (!valid_slot(slot)) return E_CLOSED;
    if (db_slots[slot].capacity >= 0) {
        *capacity = db_slots[slot].capacity;
        return 0;
    }
    if (db_slots[slot].handle == SLOT_REGION) return E_HANDLE;   // an index header has its own layout
    int fd, owner;
    int64_t base;
    if (int rc = locate(slot, &fd, &base, &owner)) return rc;
    uint8_t raw[4];
    size_t got = 0;
    if (int e = pl_pread(fd, raw, sizeof raw, 8, &got)) return db_map_error(OP_RW, e);
    if (got < sizeof raw) return E_SHORT;
    *capacity = static_cast<int32_t>(be_get32(raw));
    return 0;
}

const char* db_slot_name(int slot) {
    static char name[32];
    if (!valid_slot(slot)) {
        name[0] = '\0';
        return name;
    }
    const FileSlot& x = db_slots[slot];
    char module[sizeof x.module + 1] = {}, company[sizeof x.company + 1] = {};
    std::memcpy(module, x.module, sizeof x.module);
    std::memcpy(company, x.company, sizeof x.company);
    text_sprintf(name, "%s%s%02d.DAT", module, company, static_cast<int>(x.fileno));
    return name;
}

// ---- error mapping ----

int db_map_error(int op, int e) {
    int out;
    if (e >= 0) {
        const Row* row = find_row(SYS_TABLE, sizeof SYS_TABLE / sizeof SYS_TABLE[0], op);
        if (!row) return E_CLOSED;
        if (lookup(row, e, &out)) return out;
    }
    const Row* row = find_row(DOS_TABLE, sizeof DOS_TABLE / sizeof DOS_TABLE[0], op);
    if (!row) return E_CLOSED;
    if (lookup(row, pl_doserror, &out)) return out;
    char line[96];
    text_sprintf(line, "\nUnknown Error:Function Code:%d: errno:%d:", op, e);
    console_text(line);
    text_sprintf(line, " doserrno:%d:", pl_doserror);
    console_text(line);
    console_text("\nTouch RTN:");
    pl_console_flush();
    pl_console_get();
    return E_CLOSED;
}

// ---- the station's work file ----

namespace {

// A station file of the report work directory: the directory of the path
// number stored in the last record of the module and company's dictionary.
int work_dir_name(char* name_out, int cap, const char* extension) {
    if (cap <= 0) return E_PATH;
    name_out[0] = '\0';
    char file[32];
    text_sprintf(file, "%s%02dWK.%s", prog_ctx.module, static_cast<int>(sys_get_station()), extension);
    auto plain = [&](int rc) {
        text_sprintf(name_out, static_cast<size_t>(cap), "%s", file);
        return rc;
    };

    const char* user = pl_getenv("KUSER");
    char dict[NAME_CAP];
    text_sprintf(dict, "%s%s%sFR.DAT", user ? user : "", prog_ctx.module, prog_ctx.company);
    int s;
    if (int rc = db_open(dict, 0, &s)) return plain(db_work_error(1, rc));
    DataFileHeader h{};
    if (int rc = db_read_header(&h, s)) {
        db_close(s);
        return plain(rc);
    }
    uint8_t rec[DICT_RECORD];
    int rc = db_read(rec, h.highest, DICT_RECORD, s);
    db_close(s);
    if (rc) return plain(db_work_error(1, rc));

    // Path 0 is no directory, as for the data files and the sort program.
    if (rec[DICT_PATH_BYTE] == 0) return plain(0);
    char dir[CFG_PATH_RECORD + 1] = {};
    // -1 for a path number the table does not know; other failures are
    // reported by the path table itself.
    if (int e = cfg_path_get(rec[DICT_PATH_BYTE], dir)) return plain(e);
    dir[CFG_PATH_RECORD] = '\0';
    text_sprintf(name_out, static_cast<size_t>(cap), "%s%s", dir, file);
    return 0;
}

}  // namespace

int db_work_name(char* name_out, int cap) { return work_dir_name(name_out, cap, "DAT"); }

int db_work_temp_name(char* name_out, int cap) { return work_dir_name(name_out, cap, "TMP"); }

int db_work_create(const void* record0, int length, int* slot_out) {
    *slot_out = -1;
    char name[NAME_CAP];
    if (int rc = db_work_name(name, sizeof name)) return rc;
    if (int rc = db_create_file(name, 1, slot_out)) {
        db_delete_file(name);
        return db_work_error(3, rc);
    }
    if (int rc = db_write(record0, 0, length, *slot_out)) {
        db_close(*slot_out);
        *slot_out = -1;
        return db_work_error(3, rc);
    }
    return 0;
}

int db_work_delete() {
    char name[NAME_CAP];
    int rc = db_work_name(name, sizeof name);
    if (rc == 0) db_delete_file(name);
    return rc;
}

int db_work_error(int which, int code) {
    char name[32] = {};
    switch (which) {
    case 1: text_sprintf(name, "%s%sFR.DAT", prog_ctx.module, prog_ctx.company); break;
    case 2: text_sprintf(name, "%s", "UTPATHTB.DAT"); break;
    case 3: text_sprintf(name, "%s%02dWK.DAT", prog_ctx.module, static_cast<int>(sys_get_station())); break;
    default: break;
    }
    if (!msg_up) msg_show(96, code, name);
    return code;
}

// ---- key-ordered search ----

int32_t db_search(int32_t low, int32_t high, const void* key, int keylen, void* buffer,
                  int reclen, int keyoff, int slot, int where, int msg) {
    auto* rec = static_cast<uint8_t*>(buffer);
    while (low <= high) {
        const int32_t mid = static_cast<int32_t>((static_cast<int64_t>(low) + high) / 2);
        int32_t at = mid;
        if (int rc = db_read(rec, at, reclen, slot)) {
            msg_show(where, rc, nullptr);
            return -rc;
        }
        bool passed = false;
        while (record_free(rec, reclen)) {
            if (++at > high) {
                passed = true;
                break;
            }
            if (int rc = db_read(rec, at, reclen, slot)) {
                msg_show(where, rc, nullptr);
                return -rc;
            }
        }
        if (passed) {
            // Only free records from the midpoint up: the key can still be below it.
            high = mid - 1;
            continue;
        }
        int c = compare_key(rec, keyoff, key, keylen);
        if (c == 0) return at;
        if (c > 0)
            high = at - 1;
        else
            low = at + 1;
    }
    if (msg) msg_show(where, msg, nullptr);
    return 0;
}

int32_t db_search_first(int32_t low, int32_t high, const void* key, int keylen, void* buffer,
                        int reclen, int keyoff, int slot, int where, int msg) {
    int32_t found = db_search(low, high, key, keylen, buffer, reclen, keyoff, slot, where, msg);
    if (found < 2) return found;
    int32_t first = found;
    while (first > 1) {
        if (int rc = db_read(buffer, first - 1, reclen, slot)) {
            msg_show(where, rc, nullptr);
            return -rc;
        }
        if (compare_key(buffer, keyoff, key, keylen) != 0) break;
        --first;
    }
    if (int rc = db_read(buffer, first, reclen, slot)) {
        msg_show(where, rc, nullptr);
        return -rc;
    }
    return first;
}
