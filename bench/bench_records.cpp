// Record access on a data file of 100,000 records with three indexes, and the
// same work done by SQLite (autocommit, synchronous=OFF, a table with the same
// three indexes) in the same run. Built with -DKS_BENCH=ON, run by hand:
//   build/bin/bench_records
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

#include "runtime/data/btree.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/config.h"
#include "runtime/frame/heap.h"
#include "tools/setup/lib/setup.h"
#include "tools/setup/lib/tables.h"

namespace {

constexpr int32_t RECORDS = 100000;
constexpr int32_t CAPACITY = 110000;
enum { NUMBER = 10, NAME = 11, GROUP = 12, AMOUNT = 13, PRICE = 14 };

std::string dir;
int slot = -1;
sqlite3* db = nullptr;
std::mt19937 rng(12345);
long serial = 0;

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
    double price = double(i % 1000) / 4;
    fld_put(2, NUMBER, number, slot);
    fld_put(2, NAME, name, slot);
    fld_put(2, GROUP, &group, slot);
    fld_put(2, AMOUNT, &amount, slot);
    fld_put(2, PRICE, &price, slot);
    if (db_access_record(2, &n, slot, 'A') != 0) std::abort();
    return n;
}

void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", err);
        std::abort();
    }
}

struct Stmt {
    sqlite3_stmt* s = nullptr;
    explicit Stmt(const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) std::abort();
    }
    ~Stmt() { sqlite3_finalize(s); }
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
    sqlite3_bind_text(ins.s, 1, number, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins.s, 2, name, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(ins.s, 3, group);
    sqlite3_bind_int(ins.s, 4, amount);
    sqlite3_bind_double(ins.s, 5, double(i % 1000) / 4);
    ins.run();
}

// Both stores, filled once.
void set_up() {
    char tmpl[] = "/tmp/ksbenchXXXXXX";
    dir = std::string(mkdtemp(tmpl)) + "/";
    setenv("KUSER", dir.c_str(), 1);
    setenv("KFILES", dir.c_str(), 1);
    InstallSetup s;
    s.paths = {dir};
    s.companies = {{"KSTS", "01"}};
    std::string error;
    FilesSetup fs;
    fs.dir = dir;
    fs.module = "KSTS";
    fs.company = "01";
    fs.dictionary = std::string(KS_BUILD_DIR) + "/defs/test/KSTS00FR.DAT";
    fs.default_capacity = CAPACITY;
    if (tbl_install(dir, s, &error) || setup_company_files(fs, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    db_reset_slots();
    lock_reset_table();
    cfg_station_set_up = 1;
    FileRequest req[2] = {{-1, 0, 0, &slot}, {0, 0, 0, nullptr}};
    if (db_open_files("KSTS", "01", req) != 0) std::abort();
    for (long i = 1; i <= RECORDS; ++i) add_item(i);
    serial = RECORDS;

    if (sqlite3_open((dir + "items.db").c_str(), &db) != SQLITE_OK) std::abort();
    exec("PRAGMA synchronous=OFF");
    exec("CREATE TABLE items(recno INTEGER PRIMARY KEY, item_no TEXT, name TEXT, grp INTEGER, amount INTEGER,"
         " price REAL, cost REAL, changed INTEGER, station INTEGER, note TEXT)");
    exec("CREATE INDEX by_item ON items(item_no)");
    exec("CREATE INDEX by_name ON items(name)");
    exec("CREATE INDEX by_group ON items(grp, amount)");
    exec("BEGIN");
    {
        Stmt ins("INSERT INTO items(item_no, name, grp, amount, price) VALUES(?, ?, ?, ?, ?)");
        for (long i = 1; i <= RECORDS; ++i) sql_insert(ins, i);
    }
    exec("COMMIT");
}

int32_t random_record() { return 1 + int32_t(rng() % RECORDS); }

// ---- the data-file manager -------------------------------------------------

void KS_Add(benchmark::State& st) {
    for (auto _ : st) {
        int32_t n = add_item(++serial);
        st.PauseTiming();
        if (db_access_record(2, &n, slot, 'D') != 0) std::abort();
        st.ResumeTiming();
    }
}

void KS_Get(benchmark::State& st) {
    for (auto _ : st) {
        int32_t n = random_record();
        while (db_is_free(n, slot) == 0) n = random_record();
        if (db_access_record(2, &n, slot, 'G') != 0) std::abort();
    }
}

void KS_PutRekeyed(benchmark::State& st) {
    for (auto _ : st) {
        int32_t n = random_record();
        while (db_is_free(n, slot) == 0) n = random_record();
        if (lock_acquire(n, slot) != 0 || db_access_record(2, &n, slot, 'G') != 0) std::abort();
        char name[24];
        std::snprintf(name, sizeof name, "RENAMED %07ld", ++serial);
        fld_put(2, NAME, name, slot);
        if (db_access_record(2, &n, slot, 'P') != 0) std::abort();
        lock_release(n, slot);
    }
}

void KS_Delete(benchmark::State& st) {
    for (auto _ : st) {
        st.PauseTiming();
        int32_t n = add_item(++serial);
        st.ResumeTiming();
        if (db_access_record(2, &n, slot, 'D') != 0) std::abort();
    }
}

void KS_KeyFind(benchmark::State& st) {
    int index = db_find_slot("KSTS", "01", 2);
    uint8_t key[64];
    for (auto _ : st) {
        std::snprintf(reinterpret_cast<char*>(key), 13, "N%09ld", long(random_record()));
        int32_t r = key_find(key, 10, 0, index);
        benchmark::DoNotOptimize(r);
    }
}

// ---- SQLite ----------------------------------------------------------------

void SQL_Add(benchmark::State& st) {
    Stmt ins("INSERT INTO items(item_no, name, grp, amount, price) VALUES(?, ?, ?, ?, ?)");
    Stmt del("DELETE FROM items WHERE recno = ?");
    for (auto _ : st) {
        sql_insert(ins, ++serial);
        st.PauseTiming();
        sqlite3_bind_int64(del.s, 1, sqlite3_last_insert_rowid(db));
        del.run();
        st.ResumeTiming();
    }
}

void SQL_Get(benchmark::State& st) {
    Stmt get("SELECT * FROM items WHERE recno = ?");
    for (auto _ : st) {
        sqlite3_bind_int64(get.s, 1, random_record());
        get.run();
    }
}

void SQL_PutRekeyed(benchmark::State& st) {
    Stmt put("UPDATE items SET name = ? WHERE recno = ?");
    for (auto _ : st) {
        char name[24];
        std::snprintf(name, sizeof name, "RENAMED %07ld", ++serial);
        sqlite3_bind_text(put.s, 1, name, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(put.s, 2, random_record());
        put.run();
    }
}

void SQL_Delete(benchmark::State& st) {
    Stmt ins("INSERT INTO items(item_no, name, grp, amount, price) VALUES(?, ?, ?, ?, ?)");
    Stmt del("DELETE FROM items WHERE recno = ?");
    for (auto _ : st) {
        st.PauseTiming();
        sql_insert(ins, ++serial);
        sqlite3_bind_int64(del.s, 1, sqlite3_last_insert_rowid(db));
        st.ResumeTiming();
        del.run();
    }
}

void SQL_KeyFind(benchmark::State& st) {
    Stmt find("SELECT recno FROM items WHERE item_no = ?");
    for (auto _ : st) {
        char number[16];
        std::snprintf(number, sizeof number, "N%09ld", long(random_record()));
        sqlite3_bind_text(find.s, 1, number, -1, SQLITE_TRANSIENT);
        find.run();
    }
}

}  // namespace

BENCHMARK(KS_Add);
BENCHMARK(SQL_Add);
BENCHMARK(KS_Get);
BENCHMARK(SQL_Get);
BENCHMARK(KS_PutRekeyed);
BENCHMARK(SQL_PutRekeyed);
BENCHMARK(KS_Delete);
BENCHMARK(SQL_Delete);
BENCHMARK(KS_KeyFind);
BENCHMARK(SQL_KeyFind);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    set_up();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sqlite3_close(db);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
