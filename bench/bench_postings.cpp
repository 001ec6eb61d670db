// Quantity postings under FIFO with warehouse lines and the audit trail on:
// receipts, sales and productions of a three-part bill, through the posting
// routines, against SQLite making the same row changes in autocommit mode
// (synchronous=OFF) in the same run. Built with -DKS_BENCH=ON, run by hand:
//   build-bench/bin/bench_postings
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/bench_install.h"
#include "bench/sqlite_peer.h"
#include "inventory/model/items.h"
#include "inventory/model/posting.h"
#include "inventory/model/standins.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/heap.h"

namespace {

// Posts the same series of receipts, sales and productions to our inventory files and to SQLite
// tables, one posting per iteration. On our side post takes an item through the posting routines
// with the shared context p and files f; on the other sql_pass runs one fixed set of prepared
// statements per item touched. Both set-ups must be done before the benchmarks run, ours first
// because it sets dir. Receipts are registered before sales, so with all benchmarks run there is
// stock to sell.
constexpr int RECEIPTS = 10000, SALES = 10000, PRODUCTIONS = 1000;
constexpr int ITEMS = 20;   // items received and sold in turn
constexpr int16_t WAREHOUSE = 1;

std::string dir;
PostingFiles f{};
PostingContext p{};
int32_t goods[ITEMS], parent = 0, parts[3];
sqlite3* db = nullptr;
// Shared by the receipt and sale benchmarks of both sides and not reset. Since 10,000 is a
// multiple of 20, each of them starts at the first item again when all run in full.
long turn = 0;

void fail(const char* what) {
    std::fprintf(stderr, "bench_postings: %s\n", what);
    std::abort();
}

// Returns the record number the add gave out; the warehouse line, the relations and the postings
// all refer to the item by it. The cost goes in as both last and average cost.
int32_t add_item(const char* number, double cost, uint8_t level) {
    fld_clear_group(INV_DATA, f.items);
    const uint8_t no = 'N';
    fld_put_data(IE_ITEM_NUMBER, number, f.items);
    fld_put_data(IE_LAST_COST, &cost, f.items);
    fld_put_data(IE_AVERAGE_COST, &cost, f.items);
    fld_put_data(IE_EXPLOSION_LEVEL, &level, f.items);
    fld_put_data(IE_AFFECT_CHILDREN, &no, f.items);
    int32_t n = 0;
    if (db_data_op(&n, f.items, 'A') != 0) fail("item add");
    // A warehouse line of its own, as the postings find it.
    if (inv_add_warehouse_line(f.items, f.details, n, WAREHOUSE, 0) != 0) fail("warehouse line");
    return n;
}

void read_item(int32_t rec) {
    int32_t n = rec;
    if (db_data_op(&n, f.items, 'G') != 0) fail("item read");
}

// One pass of the posted item to its warehouse line.
void post(PostingProgram program, int32_t rec, double q, double cost) {
    // The kind of posting lies in program, so q stays positive for a sale too, whereas sql_pass is
    // given -3.
    p.program = program;
    read_item(rec);
    inv_posting_begin(&p, rec, q);
    // Checked before anything is posted, so a shortage of free records ends the run here and not
    // halfway through a pass.
    if (inv_check_free_records(&p, q) != 0) fail("pre-check");
    p.unit_cost = cost;
    p.sale_price = cost * 2;
    p.portion = q;
    PassTarget t{};
    inv_find_warehouse_line(&p, f.items, WAREHOUSE, &t);
    // The item is read again so that the pass starts with rec in the buffer, whatever the
    // warehouse line lookup left there.
    read_item(rec);
    if (inv_post_pass(&p, t) != 0) fail("pass");
    // A production posts the finished item first and then its parts, for the same quantity q.
    if (program == POSTING_PRODUCED && inv_explode(&p, q, false) != 0) fail("explosion");
}

void set_up_ours() {
    // The audit file gets 2 * 20,000 + 5 * 1,000 + 100 = 45,100 records at once, enough for the
    // fixed iteration counts below. Raising a count there without its constant would upset this
    // sum.
    dir = bench_install("KSIN", std::string(KS_BUILD_DIR) + "/files/KSIN00FR.DAT", 100,
                        {{INV_FILE_DETAILS, 2000}, {INV_FILE_AUDIT, 2 * (RECEIPTS + SALES) + 5 * PRODUCTIONS + 100}});
    // Nine bytes are the eight characters of the date and the terminator.
    std::memcpy(cfg_station + ST_WORK_DATE, "03/15/91", 9);
    // This list and numbers run in parallel: entry i of one belongs to entry i of the other, so
    // file 6 opens into f.details. A new file needs an entry in both, a larger req and a higher
    // loop limit.
    int* slots[] = {&f.items, &f.by_number, &f.by_group, &f.details, &f.serials, &f.relations,
                    &f.allocations, &f.audit, &f.conversions};
    const int numbers[] = {1, 3, 4, 6, 8, 9, 10, 12, 13};
    FileRequest req[10];
    for (int i = 0; i < 9; ++i) req[i] = FileRequest{int16_t(-numbers[i]), 0, 0, slots[i]};
    req[9] = FileRequest{0, 0, 0, nullptr};
    if (db_open_files("KSIN", "01", req) != 0) fail("open");
    if (inv_item_setup() != 0) fail("set-up");
    // FIFO, warehouses, audit on; no serials, allocations relieved.
    int32_t zero = 0;
    // The header is read first and written back whole, so that just the four settings below
    // change.
    db_access_record(INV_HEADER, &zero, f.items, 'G');
    const uint8_t fifo = INV_COST_FIFO, on = 1, off = 0;
    fld_put(INV_HEADER, IE_COST_METHOD, &fifo, f.items);
    fld_put(INV_HEADER, IE_WAREHOUSES_ON, &on, f.items);
    fld_put(INV_HEADER, IE_AUDIT_ON, &on, f.items);
    fld_put(INV_HEADER, IE_SERIALS_ON, &off, f.items);
    db_access_record(INV_HEADER, &zero, f.items, 'P');
    if (inv_posting_init(&p, POSTING_RECEIVED, f) != 0) fail("posting init");
    p.sure = 'N';
    char number[24];
    for (int i = 0; i < ITEMS; ++i) {
        std::snprintf(number, sizeof number, "GOODS-%02d", i);
        goods[i] = add_item(number, 2, 0);
    }
    // The kit has explosion level 1 and its parts level 0. Part i goes in with quantity i + 1, so
    // one kit uses 1, 2 and 3 of them; SQL_Production repeats these numbers.
    parent = add_item("KIT", 0, 1);
    for (int i = 0; i < 3; ++i) {
        std::snprintf(number, sizeof number, "PART-%d", i);
        parts[i] = add_item(number, 1 + i, 0);
        if (inv_add_relation(f.items, f.relations, parent, parts[i], i + 1) != 0) fail("relation");
    }
}

// ---- SQLite: the same rows, each change its own statement --------------------

void exec(const char* sql) { peer_exec(db, sql); }

using Stmt = PeerStmt;

// Pointers, because a statement can be prepared only once the database is open and its tables
// exist.
Stmt *upd_item, *upd_line, *upd_layer, *ins_audit, *sel_item;

void set_up_sqlite() {
    if (sqlite3_open((dir + "stock.db").c_str(), &db) != SQLITE_OK) fail("sqlite open");
    exec("PRAGMA synchronous=OFF");
    exec("CREATE TABLE items(id INTEGER PRIMARY KEY, number TEXT, on_hand REAL, last_cost REAL, average REAL,"
         " sold REAL, sales REAL, cost_of_sales REAL)");
    exec("CREATE UNIQUE INDEX items_number ON items(number)");
    exec("CREATE TABLE lines(id INTEGER PRIMARY KEY, item INTEGER, warehouse INTEGER, quantity REAL)");
    exec("CREATE INDEX lines_item ON lines(item, warehouse)");
    exec("CREATE TABLE layers(id INTEGER PRIMARY KEY, item INTEGER, quantity REAL, cost REAL)");
    exec("CREATE INDEX layers_item ON layers(item)");
    exec("CREATE TABLE audit(id INTEGER PRIMARY KEY, type INTEGER, day INTEGER, item INTEGER, number TEXT,"
         " source INTEGER, warehouse INTEGER, quantity REAL, value REAL, price REAL)");
    exec("BEGIN");
    // Ids 1 to 20 stand for the goods, 21 for the kit and 22 to 24 for its parts. Each has one
    // warehouse line and one layer, which the passes change in place.
    for (int i = 1; i <= ITEMS + 4; ++i) {
        char sql[160];
        std::snprintf(sql, sizeof sql, "INSERT INTO items VALUES(%d, 'ITEM-%d', 0, 2, 2, 0, 0, 0)", i, i);
        exec(sql);
        std::snprintf(sql, sizeof sql, "INSERT INTO lines VALUES(%d, %d, 1, 0)", i, i);
        exec(sql);
        std::snprintf(sql, sizeof sql, "INSERT INTO layers VALUES(%d, %d, 0, 2)", i, i);
        exec(sql);
    }
    exec("COMMIT");
    // ?4 is the quantity sold and feeds three columns: a sale of 3 adds 3 to sold, 12 to sales and
    // 6 to cost_of_sales. Receipts and productions pass 0 and leave them as they are.
    upd_item = new Stmt(db, "UPDATE items SET on_hand = on_hand + ?2, last_cost = ?3, average = ?3,"
                        " sold = sold + ?4, sales = sales + ?4 * 4, cost_of_sales = cost_of_sales + ?4 * 2"
                        " WHERE id = ?1");
    upd_line = new Stmt(db, "UPDATE lines SET quantity = quantity + ?2 WHERE item = ?1 AND warehouse = 1");
    upd_layer = new Stmt(db, "UPDATE layers SET quantity = quantity + ?2 WHERE item = ?1");
    ins_audit = new Stmt(db, "INSERT INTO audit(type, day, item, number, source, warehouse, quantity, value, price)"
                         " VALUES(1, 33000, ?1, 'ITEM', 80, 1, ?2, ?2 * 2, 4)");
    sel_item = new Stmt(db, "SELECT on_hand, last_cost, average FROM items WHERE id = ?1");
}

// The row changes of one pass: the item read, its warehouse line, its layer,
// the item and the audit record.
void sql_pass(int64_t item, double q, double sold) {
    // Outside a transaction each run commits by itself, so a pass is one read and four separate
    // commits.
    sel_item->bind(1, item).run();
    upd_line->bind(1, item).bind(2, q).run();
    upd_layer->bind(1, item).bind(2, q).run();
    upd_item->bind(1, item).bind(2, q).bind(3, 2.0).bind(4, sold).run();
    ins_audit->bind(1, item).bind(2, q).run();
}

// ---- the benchmarks ----------------------------------------------------------

void KS_Receipt(benchmark::State& st) {
    for (auto _ : st) post(POSTING_RECEIVED, goods[turn++ % ITEMS], 5, 2);
}
void SQL_Receipt(benchmark::State& st) {
    // The modulo binds before the addition, so the ids run from 1 to 20.
    for (auto _ : st) sql_pass(1 + turn++ % ITEMS, 5, 0);
}
void KS_Sale(benchmark::State& st) {
    for (auto _ : st) post(POSTING_SOLD, goods[turn++ % ITEMS], 3, 4);
}
void SQL_Sale(benchmark::State& st) {
    for (auto _ : st) sql_pass(1 + turn++ % ITEMS, -3, 3);
}
void KS_Production(benchmark::State& st) {
    for (auto _ : st) post(POSTING_PRODUCED, parent, 1, 6);
}
void SQL_Production(benchmark::State& st) {
    for (auto _ : st) {
        // The kit goes up by 1 and parts 22, 23 and 24 go down by 1, 2 and 3: four passes, or
        // sixteen commits, per production. No receipt covers the parts, so their on_hand falls
        // below zero.
        sql_pass(ITEMS + 1, 1, 0);
        for (int i = 0; i < 3; ++i) sql_pass(ITEMS + 2 + i, -(i + 1), 0);
    }
}

}  // namespace

// The counts are fixed because the files are sized for them. An item gets 500 receipts of 5, or
// 2,500, and later 500 sales of 3, or 1,500, so 1,000 remain.
BENCHMARK(KS_Receipt)->Iterations(RECEIPTS)->Unit(benchmark::kMicrosecond);
BENCHMARK(SQL_Receipt)->Iterations(RECEIPTS)->Unit(benchmark::kMicrosecond);
BENCHMARK(KS_Sale)->Iterations(SALES)->Unit(benchmark::kMicrosecond);
BENCHMARK(SQL_Sale)->Iterations(SALES)->Unit(benchmark::kMicrosecond);
BENCHMARK(KS_Production)->Iterations(PRODUCTIONS)->Unit(benchmark::kMicrosecond);
BENCHMARK(SQL_Production)->Iterations(PRODUCTIONS)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    set_up_ours();
    set_up_sqlite();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The statements go before the connection, since sqlite3_close refuses to close while prepared
    // statements are still open.
    delete upd_item;
    delete upd_line;
    delete upd_layer;
    delete ins_audit;
    delete sel_item;
    sqlite3_close(db);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
