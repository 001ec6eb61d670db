// Generate and Purge of warehouse lines: three lines for each of 10,000 items
// through the model's routines, then the purge that deletes them again,
// against SQLite making the same row changes in autocommit mode
// (synchronous=OFF) in the same run. Built with -DKS_BENCH=ON, run by hand:
//   build-bench/bin/bench_generate
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_install.h"
#include "bench/sqlite_peer.h"
#include "inventory/model/items.h"
#include "inventory/model/warehouses.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/config.h"
#include "runtime/frame/context.h"

namespace {

// Loads 10,000 items into two stores, then times adding three warehouse lines to each item and
// taking them away again, through the model's routines and through SQLite. set_up_ours creates the
// scratch directory and opens the files into f; set_up_sqlite puts its database in that directory,
// so it has to run second. Each purge works on what the generate before it left, which makes the
// order of registration part of the measurement.
constexpr int ITEMS = 10000, LINES = 3;

std::string dir;
WarehouseFiles f{};
// The last two bounds are warehouses 1 to 3, so 10,000 items end up with 30,000 lines, the number
// KS_Generate checks for.
const WarehouseRanges ranges{"", "zzzzzzzzzzzzzzzzzzzzz", "", "zzzzzzzzzzzzzzz", 1, LINES};
sqlite3* db = nullptr;

void fail(const char* what) {
    std::fprintf(stderr, "bench_generate: %s\n", what);
    std::abort();
}

void set_up_ours() {
    // Items get room for 10,010 records and details for 30,010, ten more than the run fills; the
    // other files take the default of 100.
    dir = bench_install("KSIN", std::string(KS_BUILD_DIR) + "/files/KSIN00FR.DAT", 100,
                        {{INV_FILE_ITEMS, ITEMS + 10}, {INV_FILE_DETAILS, ITEMS * LINES + 10}});
    std::memcpy(cfg_station + ST_WORK_DATE, "03/15/91", 9);
    int by_number = -1;
    int* slots[] = {&f.items, &by_number, &f.by_group, &f.details, &f.serials, &f.allocations};
    const int numbers[] = {1, 3, 4, 6, 8, 10};
    // Slots and numbers pair up by position, so the two arrays must change together; the seventh
    // request, all zero, ends the list.
    FileRequest req[7];
    // As the program runs them: every file for this station alone.
    for (int i = 0; i < 6; ++i) req[i] = FileRequest{int16_t(-numbers[i]), 0, 1, slots[i]};
    req[6] = FileRequest{0, 0, 0, nullptr};
    if (db_open_files("KSIN", "01", req) != 0) fail("open");
    if (inv_item_setup() != 0) fail("set-up");
    char number[IW_ITEM_NUMBER + 1];
    for (int i = 0; i < ITEMS; ++i) {
        // Zero padding makes text order equal to numeric order, from ITEM-00000 to ITEM-09999. The
        // SQLite rows carry the same numbers.
        std::snprintf(number, sizeof number, "ITEM-%05d", i);
        fld_clear_group(INV_DATA, f.items);
        fld_put_data(IE_ITEM_NUMBER, number, f.items);
        fld_put_data(IE_GROUP, "GOODS", f.items);
        int32_t n = 0;
        if (db_data_op(&n, f.items, 'A') != 0) fail("item add");
    }
}

// ---- SQLite: the same rows, each change its own statement --------------------

void exec(const char* sql) { peer_exec(db, sql); }

// Takes the global db as it stands at construction, so a Stmt can be made only after sqlite3_open.
struct Stmt : PeerStmt {
    explicit Stmt(const char* sql) : PeerStmt(db, sql) {}
};

Stmt *sel_item, *ins_line, *upd_item, *sel_lines, *del_line;
std::vector<int64_t> item_ids;

void set_up_sqlite() {
    if (sqlite3_open((dir + "stock.db").c_str(), &db) != SQLITE_OK) fail("sqlite open");
    exec("PRAGMA synchronous=OFF");
    exec("CREATE TABLE items(id INTEGER PRIMARY KEY, number TEXT, grp TEXT, on_hand REAL, minimum REAL,"
         " first_line INTEGER, last_line INTEGER)");
    exec("CREATE UNIQUE INDEX items_number ON items(number)");
    exec("CREATE INDEX items_group ON items(grp, number)");
    exec("CREATE TABLE lines(id INTEGER PRIMARY KEY, item INTEGER, warehouse INTEGER, quantity REAL,"
         " minimum REAL, bin TEXT)");
    exec("CREATE INDEX lines_item ON lines(item, warehouse)");
    exec("BEGIN");
    for (int i = 0; i < ITEMS; ++i) {
        char sql[160];
        std::snprintf(sql, sizeof sql, "INSERT INTO items VALUES(%d, 'ITEM-%05d', 'GOODS', 0, 0, 0, 0)", i + 1, i);
        exec(sql);
    }
    exec("COMMIT");
    // The walk's order, read once: a statement left open would hold the
    // writes in one transaction.
    Stmt order("SELECT id FROM items ORDER BY grp, number");
    // With one group and padded numbers the ids come out as 1 to 10,000, in the order the rows
    // were inserted.
    order.each([](sqlite3_stmt* s) { item_ids.push_back(sqlite3_column_int64(s, 0)); });
    sel_item = new Stmt("SELECT on_hand, minimum, first_line FROM items WHERE id = ?1");
    ins_line = new Stmt("INSERT INTO lines(item, warehouse, quantity, minimum, bin) VALUES(?1, ?2, 0, 0, '      ')");
    upd_item = new Stmt("UPDATE items SET first_line = ?2, last_line = ?3 WHERE id = ?1");
    sel_lines = new Stmt("SELECT id, quantity, warehouse FROM lines WHERE item = ?1 ORDER BY warehouse");
    del_line = new Stmt("DELETE FROM lines WHERE id = ?1");
}

// Each item takes four writes, three inserts and an update, and each commits by itself: 40,000
// commits in a pass.
void sql_generate() {
    for (int64_t item : item_ids) {
        sel_item->bind(1, item).run();
        int64_t first = 0, last = 0;
        for (int w = 1; w <= LINES; ++w) {
            ins_line->bind(1, item).bind(2, w).run();
            last = sqlite3_last_insert_rowid(db);
            if (w == 1) first = last;
        }
        upd_item->bind(1, item).bind(2, first).bind(3, last).run();
    }
}

void sql_purge() {
    std::vector<int64_t> empty;
    for (int64_t item : item_ids) {
        sel_item->bind(1, item).run();
        empty.clear();
        // The ids are gathered first and deleted once the query has ended, so no statement walks
        // the rows while they go. Only lines with a quantity of zero qualify, as the generated
        // ones do.
        sel_lines->bind(1, item).each([&](sqlite3_stmt* s) {
            if (sqlite3_column_double(s, 1) == 0) empty.push_back(sqlite3_column_int64(s, 0));
        });
        for (int64_t line : empty) del_line->bind(1, line).run();
        upd_item->bind(1, item).bind(2, 0).bind(3, 0).run();
    }
}

// ---- the benchmarks ----------------------------------------------------------

// The detail file holds what the run left: every line, or none.
void expect_lines(int32_t n) {
    DataFileHeader h{};
    if (db_read_header(&h, f.details) != 0 || h.in_use != n) fail("lines left");
}

void KS_Generate(benchmark::State& st) {
    for (auto _ : st)
        if (inv_generate_warehouse_lines(f, ranges) != 0) fail("generate");
    expect_lines(ITEMS * LINES);
}
void KS_Purge(benchmark::State& st) {
    for (auto _ : st)
        if (inv_purge_warehouse_lines(f, ranges) != 0) fail("purge");
    expect_lines(0);
}
void SQL_Generate(benchmark::State& st) {
    // A second pass would add another 30,000 lines, since the lines_item index is not unique; the
    // registration therefore fixes one iteration.
    for (auto _ : st) sql_generate();
}
void SQL_Purge(benchmark::State& st) {
    for (auto _ : st) sql_purge();
}

}  // namespace

// Each run covers every item once; a purge follows its generate.
BENCHMARK(KS_Generate)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(KS_Purge)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SQL_Generate)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SQL_Purge)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    set_up_ours();
    set_up_sqlite();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The statements go before the connection, because sqlite3_close refuses to close while a
    // prepared statement is left.
    delete sel_item;
    delete ins_line;
    delete upd_item;
    delete sel_lines;
    delete del_line;
    sqlite3_close(db);
    std::error_code ec;
    // Passing ec keeps a failed removal from throwing. A run ended by fail does not get here and
    // leaves its directory in /tmp.
    std::filesystem::remove_all(dir, ec);
    return 0;
}
