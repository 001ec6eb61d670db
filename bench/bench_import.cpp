// Import Data: 10,000 delimited receipts into 1,000 items under FIFO with
// warehouse lines and the audit trail on, read and posted by the import's
// reader and posting routines, against SQLite making the same row changes
// in autocommit mode (synchronous=OFF), and SQLite loading the same text into
// a table and making the changes in one transaction, in the same run.
// Built with -DKS_BENCH=ON, run by hand:
//   build-bench/bin/bench_import
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "bench/bench_install.h"
#include "bench/sqlite_peer.h"
#include "inventory/model/import_post.h"
#include "inventory/model/items.h"
#include "inventory/model/standins.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/config.h"
#include "runtime/frame/context.h"

namespace {

// Builds a text of 10,000 receipts in memory and times three ways of posting it: the import's own
// routines, SQLite with a commit per statement, and SQLite staging the text and posting it in one
// transaction. The text, the file slots and the template are globals filled once by the set-up
// functions and then read by the benchmarks. The set-up of our side must come before SQLite's,
// which puts its database in the same directory. Both SQLite benchmarks post to the same tables,
// so the second starts from the stock, layers and audit rows the first left.
constexpr int RECORDS = 10000, ITEMS = 1000;
constexpr int16_t WAREHOUSE = 1;

std::string dir, text;
ImportFiles f{};
ImportContext c{};
ImportTemplate tpl{};
sqlite3* db = nullptr;

void fail(const char* what) {
    std::fprintf(stderr, "bench_import: %s\n", what);
    std::abort();
}

// Record k: item k mod ITEMS, quantity 1 to 5, a unit cost of 2.00 or 2.50.
void record_values(int k, char* item, double* q, double* cost) {
    // The item buffer must hold 24 bytes, as the callers' arrays do. Record 1234 gives ITEM-0234,
    // a quantity of 1 + 4 = 5 and, being in the second thousand, a cost of 2.50. The cost changes
    // with each pass over the items, so an item never gets two receipts in a row at the same cost.
    std::snprintf(item, 24, "ITEM-%04d", k % ITEMS);
    *q = 1 + k % 5;
    *cost = (k / ITEMS) % 2 ? 2.5 : 2.0;
}

void make_text() {
    char item[24], line[64];
    for (int k = 0; k < RECORDS; ++k) {
        double q, cost;
        record_values(k, item, &q, &cost);
        // Record 1 becomes "ITEM-0001, 2, 2.00" and a newline. The template's delimiters and
        // column numbers, and the scan in split_line, all depend on this layout.
        std::snprintf(line, sizeof line, "%s, %.0f, %.2f\n", item, q, cost);
        text += line;
    }
}

void set_up_ours() {
    // The details need 1,000 warehouse lines and up to 10,000 cost layers, one for each receipt,
    // so 11,100 leaves 100 spare. The audit file gets room for one record per receipt and 100
    // more.
    dir = bench_install("KSIN", std::string(KS_BUILD_DIR) + "/files/KSIN00FR.DAT", ITEMS + 10,
                        {{INV_FILE_DETAILS, ITEMS + RECORDS + 100}, {INV_FILE_AUDIT, RECORDS + 100}});
    std::memcpy(cfg_station + ST_WORK_DATE, "03/15/91", 9);
    int* slots[] = {&f.items, &f.by_number, &f.details, &f.serials, &f.audit, &f.conversions};
    const int numbers[] = {1, 3, 6, 8, 12, 13};
    FileRequest req[7];
    // The slot at position i receives the file with the number at position i, so the two arrays
    // must be kept in step.
    for (int i = 0; i < 6; ++i) req[i] = FileRequest{int16_t(-numbers[i]), 0, 1, slots[i]};
    req[6] = FileRequest{0, 0, 0, nullptr};
    if (db_open_files("KSIN", "01", req) != 0) fail("open");
    if (inv_item_setup() != 0) fail("set-up");
    int32_t zero = 0;
    // The switches live in record 0 of the items file. It is read first, changed in the buffer and
    // written back, so the fields not set here keep the values that inv_item_setup left.
    db_access_record(INV_HEADER, &zero, f.items, 'G');
    const uint8_t fifo = INV_COST_FIFO, on = 1, off = 0;
    fld_put(INV_HEADER, IE_COST_METHOD, &fifo, f.items);
    fld_put(INV_HEADER, IE_WAREHOUSES_ON, &on, f.items);
    fld_put(INV_HEADER, IE_AUDIT_ON, &on, f.items);
    fld_put(INV_HEADER, IE_SERIALS_ON, &off, f.items);
    db_access_record(INV_HEADER, &zero, f.items, 'P');
    char number[24];
    for (int i = 0; i < ITEMS; ++i) {
        std::snprintf(number, sizeof number, "ITEM-%04d", i);
        fld_clear_group(INV_DATA, f.items);
        // Both costs start at 2, the same as last_cost and average in the SQLite rows.
        const double cost = 2;
        fld_put_data(IE_ITEM_NUMBER, number, f.items);
        fld_put_data(IE_LAST_COST, &cost, f.items);
        fld_put_data(IE_AVERAGE_COST, &cost, f.items);
        int32_t n = 0;
        if (db_data_op(&n, f.items, 'A') != 0) fail("item add");
        // After the add, n holds the number of the new item record, which ties the warehouse line
        // to its item. The line starts with nothing on hand.
        if (inv_add_warehouse_line(f.items, f.details, n, WAREHOUSE, 0) != 0) fail("warehouse line");
    }
    tpl.type = TPL_RECEIPTS;
    tpl.format = TPL_FORMAT_DELIMITED;
    DelimitedImportLayout& d = tpl.delimited;
    // Columns count from 1 in the order make_text writes them. The text has no warehouse column,
    // hence the 0.
    d.item_field = 1, d.quantity_field = 2, d.cost_field = 3, d.warehouse_field = 0;
    d.basis = BASIS_UNIT;
    // The doubled backslashes leave single ones in the typed forms, so the escapes are worked out
    // by inv_template_convert_delimiter and not by the compiler. The converted forms have to be in
    // place before the template is validated.
    std::strcpy(d.field_typed, "\\W,\\W");
    std::strcpy(d.record_typed, "\\010");
    inv_template_convert_delimiter(d.field_typed, d.field_delimiter);
    inv_template_convert_delimiter(d.record_typed, d.record_delimiter);
    d.mode[0] = TPL_MODE_SINGLE;
    if (inv_template_validate(tpl, nullptr) != 0) fail("template");
}

// ---- SQLite ----------------------------------------------------------------

using Stmt = PeerStmt;
Stmt *sel_item, *upd_line, *sel_layer, *upd_layer, *ins_layer, *upd_item, *ins_audit, *ins_staged, *sel_staged;

void set_up_sqlite() {
    if (sqlite3_open((dir + "stock.db").c_str(), &db) != SQLITE_OK) fail("sqlite open");
    peer_exec(db, "PRAGMA synchronous=OFF");
    peer_exec(db, "CREATE TABLE items(id INTEGER PRIMARY KEY, number TEXT, on_hand REAL, last_cost REAL,"
                  " average REAL, price REAL)");
    peer_exec(db, "CREATE UNIQUE INDEX items_number ON items(number)");
    peer_exec(db, "CREATE TABLE lines(id INTEGER PRIMARY KEY, item INTEGER, warehouse INTEGER, quantity REAL)");
    peer_exec(db, "CREATE INDEX lines_item ON lines(item, warehouse)");
    peer_exec(db, "CREATE TABLE layers(id INTEGER PRIMARY KEY, item INTEGER, quantity REAL, cost REAL)");
    peer_exec(db, "CREATE INDEX layers_item ON layers(item, id)");
    peer_exec(db, "CREATE TABLE audit(id INTEGER PRIMARY KEY, type INTEGER, day INTEGER, item INTEGER,"
                  " number TEXT, warehouse INTEGER, quantity REAL, value REAL, price REAL)");
    peer_exec(db, "CREATE TABLE staged(n INTEGER PRIMARY KEY, number TEXT, quantity REAL, cost REAL)");
    peer_exec(db, "BEGIN");
    for (int i = 0; i < ITEMS; ++i) {
        char sql[160];
        std::snprintf(sql, sizeof sql, "INSERT INTO items VALUES(%d, 'ITEM-%04d', 0, 2, 2, 0)", i + 1, i);
        peer_exec(db, sql);
        // Item and line share the id i + 1, and the line is in warehouse 1, the one upd_line looks
        // for. Starting at 1 leaves 0 free to mean that nothing was found.
        std::snprintf(sql, sizeof sql, "INSERT INTO lines VALUES(%d, %d, 1, 0)", i + 1, i + 1);
        peer_exec(db, sql);
    }
    peer_exec(db, "COMMIT");
    sel_item = new Stmt(db, "SELECT id, on_hand, average FROM items WHERE number = ?1");
    upd_line = new Stmt(db, "UPDATE lines SET quantity = quantity + ?2 WHERE item = ?1 AND warehouse = 1");
    // Layer ids grow with insertion, so the highest id is the newest layer; the index on item and
    // id finds it without a sort.
    sel_layer = new Stmt(db, "SELECT id, cost FROM layers WHERE item = ?1 ORDER BY id DESC LIMIT 1");
    upd_layer = new Stmt(db, "UPDATE layers SET quantity = quantity + ?2 WHERE id = ?1");
    ins_layer = new Stmt(db, "INSERT INTO layers(item, quantity, cost) VALUES(?1, ?2, ?3)");
    // The right-hand sides see the row as it was before the update, so the average is weighted
    // with the old on-hand. With 2 on hand at 2.00, a receipt of 2 at 2.50 gives (4 + 5) / 4 =
    // 2.25. Quantities are at least 1, so the divisor is not zero.
    upd_item = new Stmt(db, "UPDATE items SET on_hand = on_hand + ?2, last_cost = ?3,"
                            " average = (average * on_hand + ?3 * ?2) / (on_hand + ?2) WHERE id = ?1");
    ins_audit = new Stmt(db, "INSERT INTO audit(type, day, item, number, warehouse, quantity, value, price)"
                             " VALUES(4, 33000, ?1, ?2, 1, ?3, ?3 * ?4, 0)");
    ins_staged = new Stmt(db, "INSERT INTO staged(number, quantity, cost) VALUES(?1, ?2, ?3)");
    sel_staged = new Stmt(db, "SELECT number, quantity, cost FROM staged ORDER BY n");
}

// The row changes of one receipt: the item found by its number, its line, its
// newest layer grown or a new one, the item and the audit record.
void sql_receipt(const char* number, double q, double cost) {
    int64_t item = 0;
    sel_item->bind(1, number).each([&](sqlite3_stmt* s) { item = sqlite3_column_int64(s, 0); });
    if (!item) fail("sqlite item");
    upd_line->bind(1, item).bind(2, q).run();
    int64_t layer = 0;
    double layer_cost = -1;
    sel_layer->bind(1, item).each([&](sqlite3_stmt* s) {
        layer = sqlite3_column_int64(s, 0);
        layer_cost = sqlite3_column_double(s, 1);
    });
    // Comparing doubles for equality works here because 2.0 and 2.5 are exact in binary. As the
    // costs alternate, each receipt of this text finds a different cost on the newest layer and
    // inserts a new one.
    if (layer && layer_cost == cost) upd_layer->bind(1, layer).bind(2, q).run();
    else ins_layer->bind(1, item).bind(2, q).bind(3, cost).run();
    upd_item->bind(1, item).bind(2, q).bind(3, cost).run();
    ins_audit->bind(1, item).bind(2, number).bind(3, q).bind(4, cost).run();
}

// Splits one line of the text into its three fields (the peer's CSV reader).
bool split_line(const char*& p, char* number, double* q, double* cost) {
    // The caller's pointer moves past each line that is read, and the end of the text stops the
    // loop. A last line without a newline is still taken.
    if (!*p) return false;
    const char* end = std::strchr(p, '\n');
    if (!end) end = p + std::strlen(p);
    std::string line(p, end);
    p = *end ? end + 1 : end;
    // The width 23 leaves room for the terminator in the callers' 24 bytes. A line that does not
    // yield all three fields ends the run.
    if (std::sscanf(line.c_str(), "%23[^,], %lf, %lf", number, q, cost) != 3) fail("csv");
    return true;
}

// ---- the benchmarks ----------------------------------------------------------

void KS_Import(benchmark::State& st) {
    for (auto _ : st) {
        if (inv_import_init(&c, f, tpl) != 0) fail("init");
        // The source is given the address of the text's own bytes, so text must not change while
        // the import reads it.
        const ImportSource src =
            inv_import_buffer_source(reinterpret_cast<const uint8_t*>(text.data()), int64_t(text.size()));
        ImportRange range{1, RECORDS, 0, true, nullptr, nullptr};
        ImportOutcome out{};
        inv_import_records(&c, src, range, &out);
        // Both tests are needed: the import has to reach its end, and it has to have posted all
        // 10,000 records.
        if (out.end != IMPORT_ENDED_COMPLETE || out.imported != RECORDS) fail("import");
    }
    // The rate is records per second and the inversion makes it time per record: 10,000 records in
    // half a second come to 50 microseconds.
    st.counters["per_record_us"] =
        benchmark::Counter(RECORDS * double(st.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Splitting the text is part of the measured time. Each receipt then makes four writes (line,
// layer, item and audit), so a pass commits 40,000 times.
void SQL_Autocommit(benchmark::State& st) {
    for (auto _ : st) {
        const char* p = text.c_str();
        char number[24];
        double q, cost;
        while (split_line(p, number, &q, &cost)) sql_receipt(number, q, cost);
    }
    st.counters["per_record_us"] =
        benchmark::Counter(RECORDS * double(st.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void SQL_CsvOneTransaction(benchmark::State& st) {
    for (auto _ : st) {
        peer_exec(db, "BEGIN");
        // Rows staged by an earlier pass would otherwise be posted again. The key n is assigned in
        // order of insertion, which lets sel_staged return the receipts in the order of the text.
        peer_exec(db, "DELETE FROM staged");
        const char* p = text.c_str();
        char number[24];
        double q, cost;
        while (split_line(p, number, &q, &cost)) ins_staged->bind(1, number).bind(2, q).bind(3, cost).run();
        std::vector<std::string> numbers;
        std::vector<std::pair<double, double>> values;
        // The rows are copied out before posting starts, so the query on staged is finished when
        // sql_receipt writes. The text needs a copy in any case, as SQLite's pointer is good only
        // until the next step.
        sel_staged->each([&](sqlite3_stmt* s) {
            numbers.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
            values.emplace_back(sqlite3_column_double(s, 1), sqlite3_column_double(s, 2));
        });
        for (size_t i = 0; i < numbers.size(); ++i) sql_receipt(numbers[i].c_str(), values[i].first, values[i].second);
        peer_exec(db, "COMMIT");
    }
    st.counters["per_record_us"] =
        benchmark::Counter(RECORDS * double(st.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

int main(int argc, char** argv) {
    make_text();
    set_up_ours();
    set_up_sqlite();
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("KS_Import", KS_Import)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SQL_Autocommit", SQL_Autocommit)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SQL_CsvOneTransaction", SQL_CsvOneTransaction)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // All nine statements are released before the connection is closed, and the database is closed
    // before its directory is removed.
    for (Stmt* s : {sel_item, upd_line, sel_layer, upd_layer, ins_layer, upd_item, ins_audit, ins_staged, sel_staged})
        delete s;
    sqlite3_close(db);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
