// The roll-up of explosion costs with prices and discount lines over 10,000
// items, 2,000 of them parents on three levels of five relations each, and
// the change of the costs and prices of all 10,000 by percentages, the audit
// trail on; through the model's routines, against SQLite doing the same
// reads, updates and audit inserts in autocommit mode (synchronous=OFF) in
// the same run. Built with -DKS_BENCH=ON, run by hand:
//   build-bench/bin/bench_rollup
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_install.h"
#include "bench/sqlite_peer.h"
#include "inventory/model/costing.h"
#include "inventory/model/discounts.h"
#include "inventory/model/items.h"
#include "inventory/model/standins.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/config.h"
#include "runtime/frame/context.h"

namespace {

constexpr int ITEMS = 10000, PARENTS = 2000, RELATIONS_EACH = 5, LINES_EACH = 2;
// Must add up to PARENTS: items 8,001 to 9,000 are level 1, 9,001 to 9,600 level 2 and 9,601 to
// 10,000 level 3.
constexpr int LEVEL_PARENTS[] = {1000, 600, 400};   // levels 1, 2, 3
constexpr int RUNS = 3;
// One change writes two audit records per item and one roll-up two per parent, 24,000 together.
// Three runs of each make 72,000; twice that plus 1,000 gives 145,000.
constexpr int AUDIT_CAPACITY = 2 * RUNS * (2 * ITEMS + 2 * PARENTS) + 1000;
// The audit insert for SQLite carries the same day as a literal, so a change here has to be made
// there too.
constexpr int32_t DAY = 33000;

std::string dir;
int items = -1, by_number = -1, by_group = -1, by_sequence = -1, details = -1, relations = -1, audit = -1;
ItemControlRecord ctl;
uint8_t levels[256];
sqlite3* db = nullptr;
// Counts the runs of all four benchmarks together; its parity picks the cost basis or the sign of
// the percentage. If all run in order, the first takes turns 0, 1 and 2, that is 'A', 'L', 'A',
// and the second begins with turn 3.
long turn = 0;

void fail(const char* what) {
    std::fprintf(stderr, "bench_rollup: %s\n", what);
    std::abort();
}

// The bill: item i (1-based) is a component below 8,001, a parent above;
// parent p's children by level: level 1 components, level 2 level-1 parents
// and components, level 3 level-2 parents.
struct Parent {
    int32_t item;
    int level;
    int32_t children[RELATIONS_EACH];
};
std::vector<Parent> bill;

// Costs from 1.00 to 1.99, repeating every 100 items: item 150 costs 1.50. Both stores are filled
// from it.
double cost_of(int i) { return 1 + (i % 100) / 100.0; }

// Builds the bill from the bottom up, so every child has a lower number than its parent and is in
// place before it.
void make_bill() {
    const int components = ITEMS - PARENTS;
    int next = components + 1;
    std::vector<int32_t> below;   // parents of the level below
    for (int level = 1; level <= 3; ++level) {
        std::vector<int32_t> here;
        for (int k = 0; k < LEVEL_PARENTS[level - 1]; ++k) {
            Parent p{next++, level, {}};
            for (int r = 0; r < RELATIONS_EACH; ++r) {
                // Level 1 takes no parent as a child, level 2 takes two and three components,
                // level 3 takes five. On level 1 this also keeps the empty list below from being
                // indexed.
                const bool from_below = level > 1 && (level == 3 || r < 2);
                // Children are taken in turn, so the five of a parent differ. On level 2, k = 3
                // and r = 1 give index 16, item 8,017; r = 2 gives component 18. On level 3 the
                // index wraps: k = 399 and r = 4 give 1999 % 600 = 199, item 9,200.
                p.children[r] = from_below ? below[(k * RELATIONS_EACH + r) % below.size()]
                                           : 1 + (k * RELATIONS_EACH + r) % components;
            }
            here.push_back(p.item);
            bill.push_back(p);
        }
        below = here;
    }
}

// ---- ours --------------------------------------------------------------------

// The files as the programs open them: 0 shared (Post Cost/Price Changes), 1
// for this station alone (Compute Explosion Costs).
void open_files(uint8_t mode) {
    // Everything is closed first, so a benchmark gets the mode it asks for whatever ran before it,
    // and the slot variables are filled anew.
    db_close_all();
    FileRequest req[] = {{-INV_FILE_ITEMS, 0, mode, &items},       {-INV_FILE_BY_NUMBER, 0, mode, &by_number},
                         {-INV_FILE_BY_GROUP, 0, mode, &by_group}, {-INV_FILE_BY_SEQUENCE, 0, mode, &by_sequence},
                         {-INV_FILE_DETAILS, 0, mode, &details},   {-INV_FILE_RELATIONS, 0, mode, &relations},
                         {-INV_FILE_AUDIT, 0, mode, &audit},       {0, 0, 0, nullptr}};
    if (db_open_files("KSIN", "01", req) != 0) fail("open");
}

void set_up_ours() {
    dir = bench_install("KSIN", std::string(KS_BUILD_DIR) + "/files/KSIN00FR.DAT", 100,
                        {{INV_FILE_ITEMS, ITEMS + 10},
                         {INV_FILE_DETAILS, PARENTS * LINES_EACH + 100},
                         {INV_FILE_RELATIONS, PARENTS * RELATIONS_EACH + 100},
                         {INV_FILE_AUDIT, AUDIT_CAPACITY}});
    // Eight characters and the terminator. The work date is set before the files are opened and
    // the set-up is run.
    std::memcpy(cfg_station + ST_WORK_DATE, "03/15/91", 9);
    open_files(0);
    if (inv_item_setup() != 0) fail("set-up");
    // Read once after the set-up; each later run starts from its own copy.
    if (inv_control_read(items, &ctl) != 0) fail("control");

    make_bill();
    char number[24];
    for (int i = 1; i <= ITEMS; ++i) {
        // Starts each item from cleared data, so no field left unset below carries over from the
        // item before.
        fld_clear_group(INV_DATA, items);
        const bool parent = i > ITEMS - PARENTS;
        // Parents start without a cost; the roll-up gives them one. A component's average is 90
        // percent of its last cost, so item 150 has 1.50 and 1.35, and changing the basis changes
        // what its parents cost.
        const double cost = parent ? 0 : cost_of(i), average = cost * 0.9, price = cost * 1.25, percent = 25,
                     on_hand = 10, weight = 0.5;
        const uint8_t level = 0, no = 'N';
        std::snprintf(number, sizeof number, "ITEM-%05d", i);
        fld_put_data(IE_ITEM_NUMBER, number, items);
        fld_put_data(IE_GROUP, "BENCH", items);
        fld_put_data(IE_LAST_COST, &cost, items);
        fld_put_data(IE_AVERAGE_COST, &average, items);
        fld_put_data(IE_PRICE, &price, items);
        fld_put_data(IE_PERCENT, &percent, items);
        fld_put_data(IE_ON_HAND, &on_hand, items);
        fld_put_data(IE_WEIGHT, &weight, items);
        fld_put_data(IE_EXPLOSION_LEVEL, &level, items);
        fld_put_data(IE_AFFECT_CHILDREN, &no, items);
        int32_t n = 0;
        // The bill names items by number and uses that as the record number, so the add must give
        // item i record i.
        if (db_data_op(&n, items, 'A') != 0 || n != i) fail("item add");
    }
    for (const Parent& p : bill) {
        int32_t n = p.item;
        const uint8_t level = uint8_t(p.level);
        // Read before the level is set, so that the put writes back the other fields as they were.
        if (db_data_op(&n, items, 'G') != 0) fail("parent read");
        fld_put_data(IE_EXPLOSION_LEVEL, &level, items);
        if (db_data_op(&n, items, 'P') != 0) fail("parent write");
        for (int32_t c : p.children)
            if (inv_add_relation(items, relations, p.item, c, 2) != 0) fail("relation");
        // Two lines per parent, at 5 and 10 percent, with a price of 0 until the first run sets
        // it.
        for (int l = 1; l <= LINES_EACH; ++l)
            if (inv_add_discount_line(items, details, p.item, uint8_t(l), 5.0 * l, 0, 5.0 * l) != 0)
                fail("discount line");
    }
}

// One roll-up; the cost basis turns every run, so that every parent's
// price moves and writes its pair.
void rollup_ours() {
    RollupRun r{};
    r.f = RollupFiles{items, details, relations, audit};
    r.ctl = ctl;
    r.compute_prices = true;
    r.update_discounts = true;
    // An even turn takes the averages, an odd one the last costs, the same rule as in rollup_sql.
    r.basis = turn++ % 2 ? 'L' : 'A';
    r.levels = levels;
    r.day = DAY;
    // The count of parents proves that the run reached all three levels and did not end early.
    if (inv_rollup_run(&r) != 0 || r.parents != PARENTS) fail("roll-up");
}

// One change of every item: cost and price up or down by 1 percent in turn.
void change_ours() {
    CostChangeRun r{};
    r.f = CostChangeFiles{items, by_number, details, audit};
    r.ctl = ctl;
    // Up and down in turn, so costs and prices stay near their start however many runs are made.
    const double pct = turn++ % 2 ? -1 : 1;
    r.o = CostChangeOptions{'Y', pct, 'Y', pct, 'N', 'Y'};
    // The default range is expected to take in the whole file; the check below demands that all
    // 10,000 items were changed.
    inv_range_defaults(&r.range, items, by_number);
    r.day = DAY;
    if (inv_cost_change_run(&r) != 0 || r.changed != ITEMS) fail("change");
}

// ---- SQLite: the same rows, each change its own statement ----------------------

void exec(const char* sql) { peer_exec(db, sql); }

// Prepares on the global connection, so a statement can be made only after the database is open
// and its tables exist.
struct Stmt : PeerStmt {
    explicit Stmt(const char* sql) : PeerStmt(db, sql) {}
};

Stmt *scan_items, *item_get, *item_put, *item_price, *rel_of, *line_of, *line_put, *audit_put;
std::vector<int64_t> by_number_order;

void set_up_sqlite() {
    if (sqlite3_open((dir + "rollup.db").c_str(), &db) != SQLITE_OK) fail("sqlite open");
    exec("PRAGMA synchronous=OFF");
    exec("CREATE TABLE items(id INTEGER PRIMARY KEY, number TEXT, level INTEGER, affect INTEGER, percent REAL,"
         " weight REAL, last_cost REAL, average REAL, price REAL, on_hand REAL)");
    exec("CREATE UNIQUE INDEX items_number ON items(number)");
    exec("CREATE TABLE relations(id INTEGER PRIMARY KEY, parent INTEGER, child INTEGER, per REAL)");
    // With id as the second column, the children of a parent come out of the index in the order
    // they were added, without a sort.
    exec("CREATE INDEX relations_parent ON relations(parent, id)");
    exec("CREATE TABLE lines(id INTEGER PRIMARY KEY, item INTEGER, level INTEGER, percent REAL, price REAL,"
         " break REAL)");
    exec("CREATE INDEX lines_item ON lines(item, level)");
    exec("CREATE TABLE audit(id INTEGER PRIMARY KEY, type INTEGER, day INTEGER, item INTEGER, number TEXT,"
         " quantity REAL, value REAL, price REAL)");
    exec("BEGIN");
    {
        Stmt ins("INSERT INTO items VALUES(?1, printf('ITEM-%05d', ?1), 0, 78, 25, 0.5, ?2, ?3, ?4, 10)");
        for (int i = 1; i <= ITEMS; ++i) {
            const double cost = i > ITEMS - PARENTS ? 0 : cost_of(i);
            ins.bind(1, i).bind(2, cost).bind(3, cost * 0.9).bind(4, cost * 1.25).run();
        }
        // As with our files, parents are inserted like other items and get their level afterwards,
        // along with relations and lines.
        Stmt lvl("UPDATE items SET level = ?2 WHERE id = ?1");
        Stmt rel("INSERT INTO relations(parent, child, per) VALUES(?1, ?2, 2)");
        Stmt line("INSERT INTO lines(item, level, percent, price, break) VALUES(?1, ?2, ?3, 0, ?3)");
        for (const Parent& p : bill) {
            lvl.bind(1, p.item).bind(2, p.level).run();
            for (int32_t c : p.children) rel.bind(1, p.item).bind(2, c).run();
            for (int l = 1; l <= LINES_EACH; ++l) line.bind(1, p.item).bind(2, l).bind(3, 5.0 * l).run();
        }
    }
    // The inserting statements ended with the block above; from here on each statement commits by
    // itself.
    exec("COMMIT");
    // Change's order, read once: a statement left open would hold the writes
    // in one transaction.
    Stmt order("SELECT id FROM items ORDER BY number");
    order.each([](sqlite3_stmt* s) { by_number_order.push_back(sqlite3_column_int64(s, 0)); });
    scan_items = new Stmt("SELECT id, level FROM items ORDER BY id");
    item_get = new Stmt("SELECT last_cost, average, weight, price, percent, on_hand FROM items WHERE id = ?1");
    item_put = new Stmt("UPDATE items SET last_cost = ?2, average = ?3, weight = ?4, price = ?5 WHERE id = ?1");
    item_price = new Stmt("UPDATE items SET last_cost = ?2, price = ?3 WHERE id = ?1");
    rel_of = new Stmt("SELECT child, per FROM relations WHERE parent = ?1 ORDER BY id");
    line_of = new Stmt("SELECT id, percent FROM lines WHERE item = ?1 ORDER BY level");
    line_put = new Stmt("UPDATE lines SET price = ?2 WHERE id = ?1");
    audit_put = new Stmt("INSERT INTO audit(type, day, item, number, quantity, value, price)"
                         " VALUES(1, 33000, ?1, 'ITEM', ?2, ?3, ?4)");
}

// The members follow the column order of item_get, from which get_item fills them by position.
struct ItemRow {
    double cost, average, weight, price, percent, on_hand;
};
ItemRow get_item(int64_t id) {
    // Starts as zeros, which is what a caller would get for an id without a row.
    ItemRow r{};
    item_get->bind(1, id).each([&](sqlite3_stmt* s) {
        r = ItemRow{sqlite3_column_double(s, 0), sqlite3_column_double(s, 1), sqlite3_column_double(s, 2),
                    sqlite3_column_double(s, 3), sqlite3_column_double(s, 4), sqlite3_column_double(s, 5)};
    });
    return r;
}

// The item's discount lines take their prices from the item's.
void sql_lines(int64_t item, double price) {
    // The lines are collected before the first update, so that the query is finished and each
    // update commits alone. At a price of 2.50 the 10 percent line becomes 2.25. An item without
    // lines, as every component is, costs just the query.
    std::vector<std::pair<int64_t, double>> lines;
    line_of->bind(1, item).each([&](sqlite3_stmt* s) {
        lines.emplace_back(sqlite3_column_int64(s, 0), sqlite3_column_double(s, 1));
    });
    for (const auto& [id, pct] : lines) line_put->bind(1, id).bind(2, inv_round(price - price * pct * 0.01, 2)).run();
}

// The stock goes out at the old figures and comes back at the new ones. With 10 on hand at an
// average of 1.35 the values are -13.50 and 13.50. Both callers pass the old average twice, so the
// values cancel and the pair records the change of price.
void sql_pair(int64_t item, double on_hand, double old_average, double old_price, double average, double price) {
    audit_put->bind(1, item).bind(2, -on_hand).bind(3, inv_round(-on_hand * old_average, 2)).bind(4, old_price).run();
    audit_put->bind(1, item).bind(2, on_hand).bind(3, inv_round(on_hand * average, 2)).bind(4, price).run();
}

void rollup_sql() {
    const bool averages = turn++ % 2 == 0;
    // Lower levels first: a level 2 parent reads the last cost and weight that level 1 has just
    // written to its children.
    for (int level = 1; level <= 3; ++level) {
        // A pass over every item for the parents of the level.
        std::vector<int64_t> parents;
        // The parents are listed before anything is written, so the scan is no longer open when
        // the updates start.
        scan_items->each([&](sqlite3_stmt* s) {
            if (sqlite3_column_int64(s, 1) == level) parents.push_back(sqlite3_column_int64(s, 0));
        });
        for (int64_t p : parents) {
            std::vector<std::pair<int64_t, double>> children;
            rel_of->bind(1, p).each([&](sqlite3_stmt* s) {
                children.emplace_back(sqlite3_column_int64(s, 0), sqlite3_column_double(s, 1));
            });
            double cost = 0, weight = 0;
            for (const auto& [c, per] : children) {
                const ItemRow child = get_item(c);
                // Item 8,001 has components 1 to 5, two of each. On last costs as loaded that is
                // 5.15 * 2 = 10.30, and the weight 5. The cost is rounded once after the sum, the
                // weight at every step.
                cost += (averages ? child.average : child.cost) * per;
                weight = inv_round(weight + child.weight * per, 2);
            }
            cost = inv_round(cost, 2);
            const ItemRow old = get_item(p);
            // The item's own percent is the markup: 10.30 at 25 percent is 12.875 before rounding.
            const double price = inv_round(cost + cost * old.percent * 0.01, 2);
            sql_pair(p, old.on_hand, old.average, old.price, old.average, price);
            sql_lines(p, price);
            // Written last, because the audit pair needs the old price. The average goes back
            // unchanged.
            item_put->bind(1, p).bind(2, cost).bind(3, old.average).bind(4, weight).bind(5, price).run();
        }
    }
}

void change_sql() {
    const double pct = turn++ % 2 ? -1 : 1;
    for (int64_t id : by_number_order) {
        const ItemRow old = get_item(id);
        // An item at cost 1.00 and price 1.25 goes up to 1.01 and 1.26; the next run, 1 percent
        // down, rounds back to 1.00 and 1.25.
        const double cost = inv_round(old.cost + old.cost * pct * 0.01, 2),
                     price = inv_round(old.price + pct * old.price * 0.01, 2);
        sql_pair(id, old.on_hand, old.average, old.price, old.average, price);
        sql_lines(id, price);
        item_price->bind(1, id).bind(2, cost).bind(3, price).run();
    }
}

// ---- the benchmarks ----------------------------------------------------------

void KS_Rollup(benchmark::State& st) {
    // Opening for this station alone comes before the loop and is not timed.
    open_files(1);
    for (auto _ : st) rollup_ours();
}
void SQL_Rollup(benchmark::State& st) {
    for (auto _ : st) rollup_sql();
}
void KS_Change(benchmark::State& st) {
    // Opens the files again as shared, since the roll-up may have left them held for this station
    // alone.
    open_files(0);
    for (auto _ : st) change_ours();
}
void SQL_Change(benchmark::State& st) {
    for (auto _ : st) change_sql();
}

}  // namespace

// The fixed count ties the runs to AUDIT_CAPACITY; left to choose, the library could run more than
// the audit file has room for.
BENCHMARK(KS_Rollup)->Iterations(RUNS)->Unit(benchmark::kMillisecond);
BENCHMARK(SQL_Rollup)->Iterations(RUNS)->Unit(benchmark::kMillisecond);
BENCHMARK(KS_Change)->Iterations(RUNS)->Unit(benchmark::kMillisecond);
BENCHMARK(SQL_Change)->Iterations(RUNS)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Comes first because it makes the directory and the bill that set_up_sqlite uses.
    set_up_ours();
    set_up_sqlite();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // All eight must be gone before the close, which SQLite refuses while a statement is left.
    for (Stmt* s : {scan_items, item_get, item_put, item_price, rel_of, line_of, line_put, audit_put}) delete s;
    sqlite3_close(db);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
