// Record access on a data file of 100,000 records with three indexes, and the
// same work done by SQLite in the same run, on a table with the same three
// indexes, in autocommit with synchronous=OFF: once with its rollback journal
// (SQL_*) and once in WAL mode (WAL_*). Each operation also reports the file
// system calls it made: ours counted in the platform layer, SQLite's by a VFS
// that counts the calls of its files (reads, writes, locks, other).
// Built with -DKS_BENCH=ON, run by hand:
//   build/bin/bench_records
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

#include "bench/bench_install.h"
#include "runtime/data/btree.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/config.h"
#include "runtime/frame/heap.h"
#include "runtime/platform/platform.h"

namespace {

constexpr int32_t RECORDS = 100000;
// Room for 10,000 records beyond the fill. The benchmarks that add an item delete it again in the
// same iteration, so they need only one of them at a time.
constexpr int32_t CAPACITY = 110000;
// Field numbers of the test file's records, as fld_put takes them.
enum { NUMBER = 10, NAME = 11, GROUP = 12, AMOUNT = 13, PRICE = 14 };

std::string dir;
int slot = -1;
sqlite3* db = nullptr;    // rollback journal
sqlite3* wal = nullptr;   // write-ahead log
// A fixed seed repeats the same draws in every run of the program, provided the same benchmarks
// run with the same iteration counts, since all of them draw from this one generator.
std::mt19937 rng(12345);
// The last number handed out. It only grows and is shared by all benchmarks, so an added item or a
// new name does not repeat an earlier one.
long serial = 0;

// ---- counting the file calls -------------------------------------------------

PlCallCounts sql_calls = {0, 0, 0, 0};

// A VFS over the default one whose files count every method that calls the
// system (the shared-memory barrier and the in-memory queries do not).
struct CountFile {
    // Must stay the first member: SQLite holds a pointer to this part, and the methods cast that
    // pointer back to the whole CountFile.
    sqlite3_file base;
    sqlite3_file* real;   // follows this struct in the same allocation
};
sqlite3_vfs* real_vfs = nullptr;
sqlite3_io_methods count_methods;

sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<CountFile*>(f)->real; }

int c_close(sqlite3_file* f) {
    ++sql_calls.other;
    sqlite3_file* r = real_of(f);
    // A file whose real open gave no methods has nothing to close, so the null test answers
    // SQLITE_OK instead of calling through it.
    return r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
}
int c_read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
    ++sql_calls.reads;
    return real_of(f)->pMethods->xRead(real_of(f), b, n, o);
}
int c_write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
    ++sql_calls.writes;
    return real_of(f)->pMethods->xWrite(real_of(f), b, n, o);
}
// Truncation and sync count as writes, as they too act on what is stored; size queries, opens and
// closes go under "other".
int c_truncate(sqlite3_file* f, sqlite3_int64 n) {
    ++sql_calls.writes;
    return real_of(f)->pMethods->xTruncate(real_of(f), n);
}
int c_sync(sqlite3_file* f, int flags) {
    ++sql_calls.writes;
    return real_of(f)->pMethods->xSync(real_of(f), flags);
}
int c_size(sqlite3_file* f, sqlite3_int64* n) {
    ++sql_calls.other;
    return real_of(f)->pMethods->xFileSize(real_of(f), n);
}
int c_lock(sqlite3_file* f, int l) {
    ++sql_calls.locks;
    return real_of(f)->pMethods->xLock(real_of(f), l);
}
int c_unlock(sqlite3_file* f, int l) {
    ++sql_calls.locks;
    return real_of(f)->pMethods->xUnlock(real_of(f), l);
}
// A check for another connection's reserved lock counts with the locks, along with taking and
// releasing one.
int c_reserved(sqlite3_file* f, int* out) {
    ++sql_calls.locks;
    return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
// This and the next two pass straight through and add nothing to the counts.
int c_control(sqlite3_file* f, int op, void* arg) { return real_of(f)->pMethods->xFileControl(real_of(f), op, arg); }
int c_sector(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int c_device(sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); }
// The shared-memory methods serve the index of the write-ahead log, so their calls show up for the
// WAL store and not for the rollback journal.
int c_shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** p) {
    ++sql_calls.other;
    return real_of(f)->pMethods->xShmMap(real_of(f), page, size, extend, p);
}
int c_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    ++sql_calls.locks;
    return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
}
void c_shm_barrier(sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); }
int c_shm_unmap(sqlite3_file* f, int del) {
    ++sql_calls.other;
    return real_of(f)->pMethods->xShmUnmap(real_of(f), del);
}

// SQLite hands over one block of szOsFile bytes. The front is used as CountFile and the rest, from
// cf + 1, is given to the default VFS as its own file object.
int c_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
    auto* cf = reinterpret_cast<CountFile*>(f);
    cf->real = reinterpret_cast<sqlite3_file*>(cf + 1);
    ++sql_calls.other;
    int rc = real_vfs->xOpen(real_vfs, name, cf->real, flags, out);
    // SQLite calls methods, xClose included, only on a file whose pMethods is set. Leaving it null
    // after a failed open keeps the counting methods from forwarding to a file that does not
    // exist.
    f->pMethods = rc == SQLITE_OK && cf->real->pMethods ? &count_methods : nullptr;
    return rc;
}

sqlite3_vfs count_vfs;

void register_counting_vfs() {
    real_vfs = sqlite3_vfs_find(nullptr);
    // Version 2 offers the shared-memory methods WAL needs but not the memory-mapped fetch of
    // version 3, whose two entries are null. Page reads therefore all come through xRead, where
    // they are counted.
    count_methods = sqlite3_io_methods{2,        c_close,  c_read,    c_write,  c_truncate, c_sync,
                                       c_size,   c_lock,   c_unlock,  c_reserved, c_control, c_sector,
                                       c_device, c_shm_map, c_shm_lock, c_shm_barrier, c_shm_unmap,
                                       nullptr,  nullptr};
    // The copy keeps the default's other entries, so work done by name rather than on an open
    // file, such as xDelete and xAccess, goes directly to the default VFS and is not counted.
    count_vfs = *real_vfs;
    count_vfs.zName = "count";
    // SQLite allocates this many bytes per file. Without the default's share added, its file
    // object would run past the end of the block.
    count_vfs.szOsFile = int(sizeof(CountFile)) + real_vfs->szOsFile;
    count_vfs.xOpen = c_open;
    if (sqlite3_vfs_register(&count_vfs, 1) != SQLITE_OK) std::abort();
}

// The calls of the operations timed, per iteration, as counters of the run.
struct Calls {
    // A reference, so that start and stop see the live counters: pl_calls for the data-file
    // manager, sql_calls for SQLite.
    PlCallCounts& source;
    PlCallCounts total = {0, 0, 0, 0};
    PlCallCounts at = {0, 0, 0, 0};
    // Only what happens between start and stop is added to the total. With 500 reads at start and
    // 503 at stop, 3 are added, and calls made by untimed preparation between the pairs drop out.
    void start() { at = source; }
    void stop() {
        total.reads += source.reads - at.reads;
        total.writes += source.writes - at.writes;
        total.locks += source.locks - at.locks;
        total.other += source.other - at.other;
    }
    void report(benchmark::State& st) const {
        using C = benchmark::Counter;
        // kAvgIterations divides by the number of iterations when reporting: 300 reads in 100
        // iterations print as 3.
        st.counters["reads"] = C(double(total.reads), C::kAvgIterations);
        st.counters["writes"] = C(double(total.writes), C::kAvgIterations);
        st.counters["locks"] = C(double(total.locks), C::kAvgIterations);
        st.counters["other"] = C(double(total.other), C::kAvgIterations);
        st.counters["calls"] = C(double(total.reads + total.writes + total.locks + total.other), C::kAvgIterations);
    }
};

// Gives both stores the same rows. Item 7 becomes "N000000007", "NAME 055433", group 7, amount
// 217. As 7919 and 31 share no factor with 100,000, the names and amounts of the first 100,000
// items are all different and lie scattered instead of rising with the item number. The buffers
// must hold 13 and 21 bytes.
void item_fields(long i, char* number, char* name, int16_t* group, int32_t* amount) {
    std::snprintf(number, 13, "N%09ld", i);
    std::snprintf(name, 21, "NAME %06ld", (i * 7919) % 100000);
    *group = int16_t(i % 50);
    *amount = int32_t((i * 31) % 100000);
}

int32_t add_item(long i) {
    char number[16], name[24];
    int16_t group;
    int32_t amount, n = 0;
    item_fields(i, number, name, &group, &amount);
    // Quarters up to 249.75, which a double holds exactly; sql_insert uses the same formula.
    double price = double(i % 1000) / 4;
    fld_put(2, NUMBER, number, slot);
    fld_put(2, NAME, name, slot);
    fld_put(2, GROUP, &group, slot);
    fld_put(2, AMOUNT, &amount, slot);
    fld_put(2, PRICE, &price, slot);
    // The fields set above sit in the slot's record until this call adds it. The record number
    // comes back in n, which callers use to delete the item again.
    if (db_access_record(2, &n, slot, 'A') != 0) std::abort();
    return n;
}

void exec(sqlite3* on, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(on, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", err);
        std::abort();
    }
}

struct Stmt {
    sqlite3_stmt* s = nullptr;
    Stmt(sqlite3* on, const char* sql) {
        if (sqlite3_prepare_v2(on, sql, -1, &s, nullptr) != SQLITE_OK) std::abort();
    }
    ~Stmt() { sqlite3_finalize(s); }
    // Steps through all rows, so a query does its full reading, then resets. The reset lets the
    // statement be bound and run again; binding one that is still in progress is refused by
    // SQLite.
    void run() {
        while (sqlite3_step(s) == SQLITE_ROW) {
        }
        sqlite3_reset(s);
    }
};

void sql_insert(Stmt& ins, long i) {
    char number[16], name[24];
    int16_t group;
    int32_t amount;
    item_fields(i, number, name, &group, &amount);
    // SQLITE_TRANSIENT makes SQLite take its own copy, as the text lies in local buffers.
    sqlite3_bind_text(ins.s, 1, number, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins.s, 2, name, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(ins.s, 3, group);
    sqlite3_bind_int(ins.s, 4, amount);
    sqlite3_bind_double(ins.s, 5, double(i % 1000) / 4);
    ins.run();
}

// Both stores, filled once.
void set_up() {
    dir = bench_install("KSTS", std::string(KS_BUILD_DIR) + "/defs/test/KSTS00FR.DAT", CAPACITY);
    // Opened with mode 0, shared with other stations, which is why KS_PutRekeyed takes a record
    // lock. The zero entry ends the list.
    FileRequest req[2] = {{-1, 0, 0, &slot}, {0, 0, 0, nullptr}};
    if (db_open_files("KSTS", "01", req) != 0) std::abort();
    // Filled in rising order into an empty file; KS_KeyFind and random_record rely on items 1 to
    // 100,000 being there.
    for (long i = 1; i <= RECORDS; ++i) add_item(i);
    serial = RECORDS;

    // Has to precede the opens below, which ask for the VFS by the name "count".
    register_counting_vfs();
    // Runs over the addresses of the two globals, so the open stores each connection where the
    // benchmarks look for it.
    for (sqlite3** on : {&db, &wal}) {
        std::string name = dir + (on == &db ? "items.db" : "items-wal.db");
        if (sqlite3_open_v2(name.c_str(), on, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "count") != SQLITE_OK)
            std::abort();
        // The journal mode stays with the database file, while synchronous belongs to the
        // connection, so the latter is set for both.
        if (on == &wal) exec(*on, "PRAGMA journal_mode=WAL");
        exec(*on, "PRAGMA synchronous=OFF");
        exec(*on, "CREATE TABLE items(recno INTEGER PRIMARY KEY, item_no TEXT, name TEXT, grp INTEGER, amount INTEGER,"
                  " price REAL, cost REAL, changed INTEGER, station INTEGER, note TEXT)");
        exec(*on, "CREATE INDEX by_item ON items(item_no)");
        exec(*on, "CREATE INDEX by_name ON items(name)");
        exec(*on, "CREATE INDEX by_group ON items(grp, amount)");
        exec(*on, "BEGIN");
        {
            // The inner block finalizes the insert statement before the commit.
            Stmt ins(*on, "INSERT INTO items(item_no, name, grp, amount, price) VALUES(?, ?, ?, ?, ?)");
            for (long i = 1; i <= RECORDS; ++i) sql_insert(ins, i);
        }
        exec(*on, "COMMIT");
    }
}

// The remainder lies in 0 to 99,999, so the result is in 1 to 100,000: the records of the fill,
// not those added by a benchmark.
int32_t random_record() { return 1 + int32_t(rng() % RECORDS); }

// ---- the data-file manager -------------------------------------------------

void KS_Add(benchmark::State& st) {
    Calls calls{pl_calls};
    for (auto _ : st) {
        calls.start();
        int32_t n = add_item(++serial);
        calls.stop();
        st.PauseTiming();
        // Taking the item out again, untimed and uncounted, keeps the file at its filled size
        // however many iterations the library chooses.
        if (db_access_record(2, &n, slot, 'D') != 0) std::abort();
        st.ResumeTiming();
    }
    calls.report(st);
}

void KS_Get(benchmark::State& st) {
    Calls calls{pl_calls};
    for (auto _ : st) {
        st.PauseTiming();
        // Draws again as long as db_is_free returns 0, so that the timed read does not meet a
        // record that is not in use. The draw and the check stay outside both the timing and the
        // counts.
        int32_t n = random_record();
        while (db_is_free(n, slot) == 0) n = random_record();
        st.ResumeTiming();
        calls.start();
        if (db_access_record(2, &n, slot, 'G') != 0) std::abort();
        calls.stop();
    }
    calls.report(st);
}

void KS_PutRekeyed(benchmark::State& st) {
    Calls calls{pl_calls};
    for (auto _ : st) {
        st.PauseTiming();
        int32_t n = random_record();
        while (db_is_free(n, slot) == 0) n = random_record();
        st.ResumeTiming();
        calls.start();
        // The put writes the slot's whole record, so it must first be read, and under the lock, or
        // another station's change could be overwritten. Lock, read, put and release are all timed
        // and counted as one operation.
        if (lock_acquire(n, slot) != 0 || db_access_record(2, &n, slot, 'G') != 0) std::abort();
        char name[24];
        // A name not used before changes the key in the name index every time; serial makes it
        // new.
        std::snprintf(name, sizeof name, "RENAMED %07ld", ++serial);
        fld_put(2, NAME, name, slot);
        if (db_access_record(2, &n, slot, 'P') != 0) std::abort();
        lock_release(n, slot);
        calls.stop();
    }
    calls.report(st);
}

void KS_Delete(benchmark::State& st) {
    Calls calls{pl_calls};
    for (auto _ : st) {
        st.PauseTiming();
        // The item to delete is added untimed just before, so the records of the fill stay for the
        // other benchmarks.
        int32_t n = add_item(++serial);
        st.ResumeTiming();
        calls.start();
        if (db_access_record(2, &n, slot, 'D') != 0) std::abort();
        calls.stop();
    }
    calls.report(st);
}

void KS_KeyFind(benchmark::State& st) {
    // Looks up the slot of the file's second part, the index that is searched, once before the
    // loop.
    int index = db_find_slot("KSTS", "01", 2);
    uint8_t key[64];
    Calls calls{pl_calls};
    for (auto _ : st) {
        // Item numbers are ten characters, an N and nine digits, hence the key length of 10 below.
        // The number drawn belongs to the fill and nothing rewrites it, so the key exists.
        std::snprintf(reinterpret_cast<char*>(key), 13, "N%09ld", long(random_record()));
        calls.start();
        int32_t r = key_find(key, 10, 0, index);
        calls.stop();
        benchmark::DoNotOptimize(r);
    }
    calls.report(st);
}

// ---- SQLite ----------------------------------------------------------------

sqlite3* store(benchmark::State& st) { return st.range(0) ? wal : db; }

void SQL_Add(benchmark::State& st) {
    Stmt ins(store(st), "INSERT INTO items(item_no, name, grp, amount, price) VALUES(?, ?, ?, ?, ?)");
    Stmt del(store(st), "DELETE FROM items WHERE recno = ?");
    Calls calls{sql_calls};
    for (auto _ : st) {
        calls.start();
        sql_insert(ins, ++serial);
        calls.stop();
        st.PauseTiming();
        // The row just inserted is the one removed, so the table returns to its 100,000 rows
        // before the next timed insert.
        sqlite3_bind_int64(del.s, 1, sqlite3_last_insert_rowid(store(st)));
        del.run();
        st.ResumeTiming();
    }
    calls.report(st);
}

void SQL_Get(benchmark::State& st) {
    Stmt get(store(st), "SELECT * FROM items WHERE recno = ?");
    Calls calls{sql_calls};
    for (auto _ : st) {
        calls.start();
        sqlite3_bind_int64(get.s, 1, random_record());
        // Stepping finds the row; no column values are fetched from it.
        get.run();
        calls.stop();
    }
    calls.report(st);
}

void SQL_PutRekeyed(benchmark::State& st) {
    // A single UPDATE finds and changes the row inside its own transaction, so there is no
    // separate lock or read as in KS_PutRekeyed.
    Stmt put(store(st), "UPDATE items SET name = ? WHERE recno = ?");
    Calls calls{sql_calls};
    for (auto _ : st) {
        char name[24];
        std::snprintf(name, sizeof name, "RENAMED %07ld", ++serial);
        calls.start();
        sqlite3_bind_text(put.s, 1, name, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(put.s, 2, random_record());
        put.run();
        calls.stop();
    }
    calls.report(st);
}

void SQL_Delete(benchmark::State& st) {
    Stmt ins(store(st), "INSERT INTO items(item_no, name, grp, amount, price) VALUES(?, ?, ?, ?, ?)");
    Stmt del(store(st), "DELETE FROM items WHERE recno = ?");
    Calls calls{sql_calls};
    for (auto _ : st) {
        st.PauseTiming();
        sql_insert(ins, ++serial);
        // Bound while the clock is stopped, so that only the delete itself is timed and counted.
        sqlite3_bind_int64(del.s, 1, sqlite3_last_insert_rowid(store(st)));
        st.ResumeTiming();
        calls.start();
        del.run();
        calls.stop();
    }
    calls.report(st);
}

void SQL_KeyFind(benchmark::State& st) {
    // recno is the table's rowid, which the index on item_no carries, so the lookup is answered
    // from the index without reading the table.
    Stmt find(store(st), "SELECT recno FROM items WHERE item_no = ?");
    Calls calls{sql_calls};
    for (auto _ : st) {
        char number[16];
        std::snprintf(number, sizeof number, "N%09ld", long(random_record()));
        calls.start();
        sqlite3_bind_text(find.s, 1, number, -1, SQLITE_TRANSIENT);
        find.run();
        calls.stop();
    }
    calls.report(st);
}

}  // namespace

// Argument 0: SQLite with its rollback journal; 1: in WAL mode.
BENCHMARK(KS_Add);
// Each SQLite benchmark runs twice and is reported as wal:0 and wal:1, next to the one line of
// ours.
BENCHMARK(SQL_Add)->ArgName("wal")->Arg(0)->Arg(1);
BENCHMARK(KS_Get);
BENCHMARK(SQL_Get)->ArgName("wal")->Arg(0)->Arg(1);
BENCHMARK(KS_PutRekeyed);
BENCHMARK(SQL_PutRekeyed)->ArgName("wal")->Arg(0)->Arg(1);
BENCHMARK(KS_Delete);
BENCHMARK(SQL_Delete)->ArgName("wal")->Arg(0)->Arg(1);
BENCHMARK(KS_KeyFind);
BENCHMARK(SQL_KeyFind)->ArgName("wal")->Arg(0)->Arg(1);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The stores are filled once for all benchmarks. As the library may call a benchmark several
    // times to settle its iteration count, each has to leave the 100,000 records in place.
    set_up();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The statements are locals of the benchmarks and already finalized here, so both connections
    // can close before their files are removed.
    sqlite3_close(db);
    sqlite3_close(wal);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
