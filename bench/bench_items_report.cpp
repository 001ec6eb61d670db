// The inventory items report (KSIN14 Print, sort 2, sub-totals on the group,
// warehouse lines) of 10,000 items, each with two warehouse lines, two FIFO
// cost layers and a history record, printed to a file. Against SQLite in
// the same run, on the same machine: the same reads made as prepared point
// queries in autocommit mode (the next item of the group-and-number order,
// then the item, its layers, its history and its warehouse lines), each
// report line formatted and written alike; and
// the whole report as one joined, ordered query. Built with -DKS_BENCH=ON,
// run by hand:   build-bench/bin/bench_items_report
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/bench_install.h"
#include "bench/sqlite_peer.h"
#include "inventory/g05/ksin14.h"
#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "inventory/model/layers.h"
#include "inventory/model/standins.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/progstart.h"

namespace {

// Times the printing of one report over 10,000 items in three ways: the report program itself,
// SQLite point queries that follow the same reads, and a single joined query. set_up_ours and
// set_up_sqlite derive their rows from the same formulas of the loop index i, so a change to one
// must be made in the other. The benchmarks only read the stores and write a text file each, which
// is why they can be repeated. The scratch directory made by set_up_ours also holds the SQLite
// database and the three reports.
constexpr int ITEMS = 10000;
constexpr int GROUPS = 100;
// The group names have nine characters, such as GROUP-042, so a key of 15 covers the whole name.
// SQL_PointQueries compares whole names and therefore breaks at the same places.
constexpr int SUBTOTAL_LENGTH = 15;

std::string dir;
sqlite3* db = nullptr;

void exec(const char* sql) { peer_exec(db, sql); }

void fail(const char* what) {
    std::fprintf(stderr, "bench_items_report: %s\n", what);
    std::abort();
}

// ---- our files: the company with the items, built with the model --------

void set_up_ours() {
    // Each item takes four detail records, two warehouse lines and two cost layers, so 40,000 are
    // needed. This call must come before KFILES is set below, because bench_install points KFILES
    // at the scratch directory.
    dir = bench_install("KSIN", std::string(KS_BUILD_DIR) + "/files/KSIN00FR.DAT", ITEMS + 10,
                        {{INV_FILE_DETAILS, 4 * ITEMS + 10}, {INV_FILE_CATEGORIES, 20}, {INV_FILE_CONVERSIONS, 20}});
    // The print layouts are the system's own.
    setenv("KFILES", (std::string(KS_BUILD_DIR) + "/files/").c_str(), 1);
    std::memcpy(cfg_station + ST_WORK_DATE, "06/15/26", 9);
    // bench_install fills in only the module and the company; the version and the program number
    // are added here.
    std::snprintf(prog_ctx.version, sizeof prog_ctx.version, "03.01");
    prog_ctx.program = 14;
    // The slots can be local because the files are closed again at the end of this function; the
    // report routine is given only a path and two numbers.
    int items = -1, history = -1, details = -1, categories = -1, conversions = -1;
    FileRequest req[] = {
        {-INV_FILE_ITEMS, 1, 0, &items},          {-INV_FILE_HISTORY, 1, 0, &history},
        {-INV_FILE_DETAILS, 1, 0, &details},      {-INV_FILE_CATEGORIES, 1, 0, &categories},
        {-INV_FILE_CONVERSIONS, 1, 0, &conversions}, {0, 0, 0, nullptr},
    };
    if (db_open_files("KSIN", "01", req) != 0) fail("open");
    if (inv_item_setup() != 0) fail("set-up");
    int32_t zero = 0;
    // Record 0 holds the settings. It is read, changed and written back, so the fields not named
    // here keep their values.
    db_access_record(INV_HEADER, &zero, items, 'G');
    const uint8_t fifo = INV_COST_FIFO, on = 1, length = SUBTOTAL_LENGTH;
    fld_put(INV_HEADER, IE_COST_METHOD, &fifo, items);
    fld_put(INV_HEADER, IE_WAREHOUSES_ON, &on, items);
    fld_put(INV_HEADER, IE_HISTORY_ON, &on, items);
    fld_put(INV_HEADER, IE_SUBTOTAL_KEY_LENGTH, &length, items);
    db_access_record(INV_HEADER, &zero, items, 'P');
    // Each description and factor is stored under its own code, which is the number the items
    // refer to. Items use categories 1 to 10 but only conversions 1 to 5.
    for (int32_t code = 1; code <= 10; ++code) {
        fld_clear_group(INV_DATA, categories);
        char d[31];
        std::snprintf(d, sizeof d, "Category %d", code);
        fld_put_data(IE_CATEGORY_DESCRIPTION, d, categories);
        if (inv_put_numbered(categories, code) != 0) fail("category");
        fld_clear_group(INV_DATA, conversions);
        const double factor = code;
        fld_put_data(IE_UNIT, "BOX", conversions);
        fld_put_data(IE_FACTOR, &factor, conversions);
        if (inv_put_numbered(conversions, code) != 0) fail("conversion");
    }
    // With merging ruled out, the two receipts below stay two separate layers.
    const LayerReceipt rule = inv_layer_receipt_rule(INV_COST_FIFO, LAYER_NEVER_MERGE);
    for (int i = 0; i < ITEMS; ++i) {
        // Numbers in an order of their own, groups spread over them.
        char number[24], group[16], description[24];
        // 7919 shares no factor with 10,000, so each number comes up exactly once while the order
        // is scattered: i = 0, 1, 2 give 00000, 07919 and 05838. The largest product is about 79
        // million, well within an int.
        std::snprintf(number, sizeof number, "ITEM-%05d", (i * 7919) % ITEMS);
        std::snprintf(group, sizeof group, "GROUP-%03d", i % GROUPS);
        std::snprintf(description, sizeof description, "Item %d", i);
        // The codes start at 1, matching the records written above: item 0 has category 1 and
        // conversion 1, item 17 has category 8 and conversion 3.
        const uint8_t category = static_cast<uint8_t>(1 + i % 10), conversion = static_cast<uint8_t>(1 + i % 5);
        const double cost = 1 + i % 13, price = 2 + i % 17, zero_qty = 0;
        fld_clear_group(INV_DATA, items);
        fld_put_data(IE_ITEM_NUMBER, number, items);
        fld_put_data(IE_GROUP, group, items);
        fld_put_data(IE_DESCRIPTION, description, items);
        fld_put_data(IE_CATEGORY, &category, items);
        fld_put_data(IE_SALES_CONVERSION, &conversion, items);
        fld_put_data(IE_LAST_COST, &cost, items);
        fld_put_data(IE_AVERAGE_COST, &cost, items);
        fld_put_data(IE_PRICE, &price, items);
        fld_put_data(IE_ON_HAND, &zero_qty, items);
        // The add puts the number of the new record into rec, and the history, the warehouse lines
        // and the layers below are all tied to the item by it.
        int32_t rec = 0;
        if (db_data_op(&rec, items, 'A') != 0) fail("item");
        fld_clear_group(INV_DATA, history);
        for (int m = 0; m < 12; ++m) {
            const double sold = (i + m) % 9;
            fld_put_data(IE_MONTH_1 + m, &sold, history);
        }
        // The history record gets the same number as its item, so no link field is needed. The
        // SQLite side joins the two on equal ids.
        if (inv_put_numbered(history, rec) != 0) fail("history");
        // Warehouse 1 gets 3 and warehouse 2 gets 4. A failure of the first call skips the second
        // and ends the run.
        if (inv_add_warehouse_line(items, details, rec, 1, 3) || inv_add_warehouse_line(items, details, rec, 2, 4))
            fail("warehouse line");
        // The item is read back before each receipt, because the chain is given the items slot
        // along with the details. The number is passed by pointer, so n is a copy and rec stays as
        // it is. The layers are 3 at the item's cost and 4 at one more.
        for (int k = 0; k < 2; ++k) {
            int32_t n = rec;
            if (db_data_op(&n, items, 'G') != 0) fail("item read");
            if (inv_layer_receive(LayerChain{details, items, rec, true}, 3 + k, cost + k, rule) != 0) fail("layer");
        }
    }
    db_close_files(req);
}

void KS_ItemsReport(benchmark::State& st) {
    const std::string path = dir + "items.txt";
    for (auto _ : st) {
        // Opening for writing creates the file or empties it, so a pass does not start with the
        // text of the one before. The file is closed again before the report gets its path.
        std::FILE* f = std::fopen(path.c_str(), "w");
        if (!f) fail("report file");
        std::fclose(f);
        if (ksin14_print_file(path.c_str(), 2, 2) != 0) fail("report");
    }
}

// ---- SQLite: the same rows ------------------------------------------------

void set_up_sqlite() {
    if (sqlite3_open((dir + "items.db").c_str(), &db) != SQLITE_OK) fail("sqlite open");
    exec("PRAGMA synchronous=OFF");
    exec("CREATE TABLE items(id INTEGER PRIMARY KEY, number TEXT, grp TEXT, description TEXT, category INTEGER,"
         " conversion INTEGER, last_cost REAL, average REAL, price REAL, on_hand REAL, allocated REAL,"
         " first_line INTEGER, first_layer INTEGER)");
    // The index serves both the search for the next key in SQL_PointQueries and the ordering of
    // the joined query.
    exec("CREATE UNIQUE INDEX items_group ON items(grp, number)");
    exec("CREATE TABLE categories(id INTEGER PRIMARY KEY, description TEXT)");
    exec("CREATE TABLE conversions(id INTEGER PRIMARY KEY, unit TEXT, factor REAL)");
    exec("CREATE TABLE history(id INTEGER PRIMARY KEY, m1 REAL, m2 REAL, m3 REAL, m4 REAL, m5 REAL, m6 REAL,"
         " m7 REAL, m8 REAL, m9 REAL, m10 REAL, m11 REAL, m12 REAL)");
    exec("CREATE TABLE details(id INTEGER PRIMARY KEY, item INTEGER, next INTEGER, warehouse INTEGER,"
         " quantity REAL, cost REAL, bin TEXT)");
    exec("BEGIN");
    // Parameter 7 fills both the last cost and the average, which start out equal. The fixed 7 is
    // the on-hand quantity, the 3 and 4 of the two warehouse lines together, and the 0 after it is
    // the allocated quantity.
    PeerStmt item(db, "INSERT INTO items VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7, ?8, 7, 0, ?9, ?10)");
    PeerStmt line(db, "INSERT INTO details VALUES(?1, ?2, ?3, ?4, ?5, ?6, '')");
    PeerStmt hist(db, "INSERT INTO history VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
    for (int c = 1; c <= 10; ++c) {
        char sql[120];
        std::snprintf(sql, sizeof sql, "INSERT INTO categories VALUES(%d, 'Category %d')", c, c);
        exec(sql);
        std::snprintf(sql, sizeof sql, "INSERT INTO conversions VALUES(%d, 'BOX', %d)", c, c);
        exec(sql);
    }
    for (int i = 0; i < ITEMS; ++i) {
        char number[24], group[16], description[24];
        std::snprintf(number, sizeof number, "ITEM-%05d", (i * 7919) % ITEMS);
        std::snprintf(group, sizeof group, "GROUP-%03d", i % GROUPS);
        std::snprintf(description, sizeof description, "Item %d", i);
        // Each item owns four consecutive detail ids starting at d0. Item 2 has id 3 and details 9
        // to 12: its lines are 9 and 10, its layers 11 and 12, so first_line is 9 and first_layer
        // is 11.
        const int64_t id = i + 1, d0 = 4 * i + 1;
        item.bind(1, id).bind(2, number).bind(3, group).bind(4, description).bind(5, 1 + i % 10).bind(6, 1 + i % 5);
        item.bind(7, double(1 + i % 13)).bind(8, double(2 + i % 17)).bind(9, d0).bind(10, d0 + 2).run();
        for (int k = 0; k < 4; ++k) {
            const bool layer = k >= 2;
            // An even k links to the record after it and an odd k ends its chain with 0, which
            // gives two chains of two. Warehouse 0 marks a layer.
            line.bind(1, d0 + k).bind(2, id).bind(3, k % 2 == 0 ? d0 + k + 1 : 0).bind(4, layer ? 0 : 1 + k);
            // Lines and layers both hold 3 and then 4. For item 0 the layers cost 1 and 2, while
            // lines carry no cost.
            line.bind(5, double(layer ? 3 + (k - 2) : 3 + k)).bind(6, double(layer ? 1 + i % 13 + (k - 2) : 0)).run();
        }
        hist.bind(1, id);
        // The months fill parameters 2 to 13, after the id, with the same formula as the history
        // records of our side.
        for (int m = 0; m < 12; ++m) hist.bind(2 + m, double((i + m) % 9));
        hist.run();
    }
    exec("COMMIT");
}

std::string text(sqlite3_stmt* s, int c) {
    // A NULL column comes back as a null pointer and is turned into an empty string. The result is
    // a copy, because SQLite's pointer does not outlive the row.
    const unsigned char* p = sqlite3_column_text(s, c);
    return p ? reinterpret_cast<const char*>(p) : "";
}

// A report line as ours prints it: the item, its values and lines.
void line_out(std::FILE* out, const std::string& number, const std::string& group, const std::string& description,
              double on_hand, double average, double price, double value) {
    std::fprintf(out, "%-21s  %-15s  %-21s  %12.2f\n      %12.2f  %12.2f  %14.2f\n", number.c_str(), group.c_str(),
                 description.c_str(), on_hand, average, price, value);
}

// The reads ours makes, one prepared point query each: the next key of the
// index, the item, its two layers (for the value), its history and its two
// warehouse lines (the layout shows no field of the category or the
// conversion, so neither reads them).
void SQL_PointQueries(benchmark::State& st) {
    // The pair is compared as a whole: first a later number in the same group, then the next
    // group. Each call starts from the key found last, so no query stays open across items, and
    // one extra call finds no row and ends the loop.
    PeerStmt next(db, "SELECT id, grp, number FROM items WHERE (grp, number) > (?1, ?2) ORDER BY grp, number LIMIT 1");
    PeerStmt item(db, "SELECT number, grp, description, category, conversion, last_cost, average, price, on_hand,"
                      " first_line, first_layer FROM items WHERE id = ?1");
    PeerStmt detail(db, "SELECT next, warehouse, quantity, cost FROM details WHERE id = ?1");
    PeerStmt history(db, "SELECT * FROM history WHERE id = ?1");
    const std::string path = dir + "sql_points.txt";
    for (auto _ : st) {
        std::FILE* out = std::fopen(path.c_str(), "w");
        std::string grp, number, last_group;
        double sub = 0, total = 0;
        for (;;) {
            // Reset for each search, because a search without a row leaves it alone. Stored ids
            // start at 1, so 0 can only mean the end.
            int64_t id = 0;
            next.bind(1, grp.c_str()).bind(2, number.c_str()).each([&](sqlite3_stmt* s) {
                id = sqlite3_column_int64(s, 0);
                grp = text(s, 1);
                number = text(s, 2);
            });
            if (id == 0) break;
            // A change of group prints the finished group's sub-total before the first line of the
            // next one. No change follows the last group, so its sub-total is printed after the
            // loop.
            if (!last_group.empty() && last_group != grp) {
                std::fprintf(out, "Sub-Totals for Group %-21s %14.2f\n", last_group.c_str(), sub);
                sub = 0;
            }
            last_group = grp;
            std::string n, g, desc;
            int64_t first_line = 0, first_layer = 0;
            double average = 0, price = 0, on_hand = 0;
            item.bind(1, id).each([&](sqlite3_stmt* s) {
                n = text(s, 0);
                g = text(s, 1);
                desc = text(s, 2);
                average = sqlite3_column_double(s, 6);
                price = sqlite3_column_double(s, 7);
                on_hand = sqlite3_column_double(s, 8);
                first_line = sqlite3_column_int64(s, 9);
                first_layer = sqlite3_column_int64(s, 10);
            });
            // Along a chain: each line read by its number, its next link taken.
            auto walk = [&](int64_t first, auto use) {
                // The link is cleared before the query and set from the row that is found, so a
                // missing record ends the walk instead of repeating it. The first item's layers go
                // 3, 4, 0.
                for (int64_t d = first; d != 0;) {
                    int64_t at = d;
                    d = 0;
                    detail.bind(1, at).each([&](sqlite3_stmt* s) {
                        use(s);
                        d = sqlite3_column_int64(s, 0);
                    });
                }
            };
            double value = 0;
            // The value comes from the layers and not from the average. For item 0 it is 3 × 1 + 4
            // × 2 = 11, and this is what the sub-totals and the total add up.
            walk(first_layer, [&](sqlite3_stmt* s) { value += sqlite3_column_double(s, 2) * sqlite3_column_double(s, 3); });
            line_out(out, n, g, desc, on_hand, average, price, value);
            // The history is fetched for the cost of the read alone; nothing from it is printed.
            history.bind(1, id).run();
            // The lines are valued at the item's average cost: 3 × 1 = 3 and 4 × 1 = 4 for item 0.
            // These amounts are printed but not added to the totals.
            walk(first_line, [&](sqlite3_stmt* s) {
                const double q = sqlite3_column_double(s, 2);
                std::fprintf(out, "      Whse %5lld Bin        On hand %12.2f  Min %12.2f %12.2f\n",
                             static_cast<long long>(sqlite3_column_int64(s, 1)), q, 0.0, q * average);
            });
            sub += value;
            total += value;
        }
        std::fprintf(out, "Sub-Totals for Group %-21s %14.2f\n   Totals for Report %14.2f\n", last_group.c_str(), sub,
                     total);
        std::fclose(out);
    }
}

// The whole report as one query: items with their category, conversion,
// history and detail lines, in group and number order.
void SQL_OneQuery(benchmark::State& st) {
    // Each item yields four rows, one per detail record, or 40,000 in all. Ordering by the
    // detail's id last keeps them together with the warehouse lines ahead of the layers. The joins
    // are inner ones, so an item without a category, conversion or history record would drop out.
    PeerStmt all(db, "SELECT i.id, i.number, i.grp, i.description, i.average, i.price, i.on_hand, c.description,"
                     " v.unit, h.m1, d.warehouse, d.quantity, d.cost FROM items i"
                     " JOIN categories c ON c.id = i.category JOIN conversions v ON v.id = i.conversion"
                     " JOIN history h ON h.id = i.id JOIN details d ON d.item = i.id"
                     " ORDER BY i.grp, i.number, d.id");
    const std::string path = dir + "sql_one.txt";
    for (auto _ : st) {
        std::FILE* out = std::fopen(path.c_str(), "w");
        int64_t last = 0;
        all.each([&](sqlite3_stmt* s) {
            // The item's own line is printed at the first of its four rows, when the id changes.
            // Ids start at 1, so the initial 0 differs from the first one.
            const int64_t id = sqlite3_column_int64(s, 0);
            if (id != last)
                line_out(out, text(s, 1), text(s, 2), text(s, 3), sqlite3_column_double(s, 6),
                         sqlite3_column_double(s, 4), sqlite3_column_double(s, 5), 0);
            last = id;
            std::fprintf(out, "      Whse %5lld  %12.2f %12.2f\n", static_cast<long long>(sqlite3_column_int64(s, 10)),
                         sqlite3_column_double(s, 11), sqlite3_column_double(s, 12));
        });
        std::fclose(out);
    }
}

}  // namespace

BENCHMARK(KS_ItemsReport)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(SQL_PointQueries)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(SQL_OneQuery)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The report polls the keyboard between lines: a console that stays open
    // and silent.
    int keys[2];
    // Descriptor 0 becomes the reading end of a pipe to which nothing is written. The writing end
    // stays open in keys[1]; closing it would make the keyboard read as ended instead of idle.
    // This has to be in place before the benchmarks run.
    if (pipe(keys) != 0 || dup2(keys[0], 0) < 0) fail("console");
    set_up_ours();
    set_up_sqlite();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The statements in this program are local to their functions, so none is left when the
    // connection is closed.
    sqlite3_close(db);
    std::error_code ec;
    // Only the scratch directory is removed. The build's files, to which KFILES points by now, are
    // left alone.
    std::filesystem::remove_all(dir, ec);
    return 0;
}
