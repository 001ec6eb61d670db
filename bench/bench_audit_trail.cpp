// The audit trail (KSIN31 Print, every record) over 100,000 audit records of
// 1,000 items: the build that reads every audit record into the station's
// work file, the sort program ordering it by item, date and entry, and the
// listing that reads each audit record and its item again, printed to a
// file. Against SQLite in the same run, on the same machine: the same reads
// made as prepared point queries in autocommit mode (each audit record by
// its number, the keys ordered in memory, then each audit record and its
// item by number again), each line formatted and written alike; and the
// whole listing as one joined, ordered query. Built with -DKS_BENCH=ON, run
// by hand:   build-bench/bin/bench_audit_trail
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_install.h"
#include "bench/sqlite_peer.h"
#include "inventory/g05/ksin31.h"
#include "inventory/model/audit.h"
#include "inventory/model/items.h"
#include "inventory/model/programs.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dispatch.h"
#include "runtime/platform/platform.h"
#include "runtime/programs/sort.h"

namespace {

constexpr int ITEMS = 1000;
constexpr int RECORDS = 100000;
constexpr int32_t FIRST_DAY = 46000;

std::string dir;
sqlite3* db = nullptr;

void exec(const char* sql) { peer_exec(db, sql); }

void fail(const char* what) {
    std::fprintf(stderr, "bench_audit_trail: %s\n", what);
    std::abort();
}

// The fields of audit record i (0-based), alike on both sides.
struct Row {
    int item;   // 0-based
    int32_t day;
    uint8_t type, source;
    int16_t warehouse;
    double quantity, value, price;
};
Row row(int i) {
    const int item = (i * 7919) % ITEMS;
    const uint8_t type = static_cast<uint8_t>(1 + i % 5);
    return Row{item, FIRST_DAY + (i * 31) % 365, type, static_cast<uint8_t>(type == 2 ? 'P' : 'C'),
               static_cast<int16_t>(1 + i % 4), static_cast<double>(i % 2 ? -(1 + i % 9) : 1 + i % 9),
               static_cast<double>(1 + i % 50), static_cast<double>(2 + i % 30)};
}
void item_number(char* out, size_t cap, int item) { std::snprintf(out, cap, "ITEM-%05d", (item * 37) % ITEMS); }

// Lines of a printed file, shown beside each benchmark's time so that the
// three can be seen to print the same listing.
double lines_of(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return 0;
    double n = 0;
    for (int c; (c = std::fgetc(f)) != EOF;)
        if (c == '\n') ++n;
    std::fclose(f);
    return n;
}

// ---- our files ------------------------------------------------------------

int build_entry() { return ksin31_build_all(1); }
const HostedProgram hosted[] = {{"KSIN31", build_entry}, {"SORT00", sort00_main}, {nullptr, nullptr}};
ProgramTableEntry table[41 + 2];

void set_up_ours() {
    dir = bench_install("KSIN", std::string(KS_BUILD_DIR) + "/files/KSIN00FR.DAT", ITEMS + 10,
                        {{INV_FILE_AUDIT, RECORDS + 10}});
    // The company file: its name heads the report.
    CompanySetup co;
    co.module = "KSIN";
    co.company = "01";
    co.name = "Benchmark Supply";
    std::string error;
    if (tbl_write_company(tbl_company_name(dir, "KSIN", "01"), co, &error) != 0) fail(error.c_str());
    // The print layouts are the system's own.
    setenv("KFILES", (std::string(KS_BUILD_DIR) + "/files/").c_str(), 1);
    std::memcpy(cfg_station + ST_WORK_DATE, "06/15/26", 9);
    std::snprintf(prog_ctx.version, sizeof prog_ctx.version, "03.01");
    prog_ctx.program = 31;
    prog_build_table(ksin_module_table, "05", hosted, table, static_cast<int>(sizeof table / sizeof table[0]));
    prog_set_table("KSIN0502.OVR", table);
    int items = -1, audit = -1;
    FileRequest req[] = {{-INV_FILE_ITEMS, 1, 0, &items}, {-INV_FILE_AUDIT, 1, 0, &audit}, {0, 0, 0, nullptr}};
    if (db_open_files("KSIN", "01", req) != 0) fail("open");
    if (inv_item_setup() != 0) fail("set-up");
    std::vector<int32_t> recs(ITEMS);
    for (int i = 0; i < ITEMS; ++i) {
        char number[24], description[24];
        item_number(number, sizeof number, i);
        std::snprintf(description, sizeof description, "Item %d", i);
        fld_clear_group(INV_DATA, items);
        fld_put_data(IE_ITEM_NUMBER, number, items);
        fld_put_data(IE_DESCRIPTION, description, items);
        if (db_data_op(&recs[static_cast<size_t>(i)], items, 'A') != 0) fail("item");
    }
    for (int i = 0; i < RECORDS; ++i) {
        const Row r = row(i);
        char number[24];
        item_number(number, sizeof number, r.item);
        const AuditFields f{r.type, r.day, number, recs[static_cast<size_t>(r.item)], "", r.source, r.warehouse,
                            r.quantity, r.value, r.price};
        if (inv_audit_write(audit, f) != 0) fail("audit record");
    }
    db_close_files(req);
}

// Build, sort and print: the build and the sort run as the program and the
// sort program run on a station, the print as at the program's restart.
void KS_AuditTrail(benchmark::State& st) {
    const std::string path = dir + "audit.txt";
    for (auto _ : st) {
        std::FILE* f = std::fopen(path.c_str(), "w");
        if (!f) fail("report file");
        std::fclose(f);
        std::fflush(stdout);
        const int saved = dup(1), null = open("/dev/null", O_WRONLY);
        dup2(null, 1);   // the cursor moves and the sort's progress lines
        close(null);
        int status = -1;
        prog_run_next("KSIN3102.OVR", &status);
        prog_run_next(prog_next_text, &status);
        const int rc = ksin31_print_file(path.c_str());
        pl_console_flush();
        dup2(saved, 1);
        close(saved);
        if (rc != 0) fail("print");
    }
    st.counters["lines"] = lines_of(path);
}

// ---- SQLite: the same rows ------------------------------------------------

void set_up_sqlite() {
    if (sqlite3_open((dir + "audit.db").c_str(), &db) != SQLITE_OK) fail("sqlite open");
    exec("PRAGMA synchronous=OFF");
    exec("CREATE TABLE items(id INTEGER PRIMARY KEY, number TEXT, description TEXT)");
    exec("CREATE TABLE audit(id INTEGER PRIMARY KEY, type INTEGER, day INTEGER, number TEXT, item INTEGER,"
         " serial TEXT, source INTEGER, warehouse INTEGER, quantity REAL, value REAL, price REAL)");
    exec("BEGIN");
    PeerStmt item(db, "INSERT INTO items VALUES(?1, ?2, ?3)");
    PeerStmt rec(db, "INSERT INTO audit VALUES(?1, ?2, ?3, ?4, ?5, '', ?6, ?7, ?8, ?9, ?10)");
    std::vector<std::array<char, 24>> numbers(ITEMS), descriptions(ITEMS);
    for (int i = 0; i < ITEMS; ++i) {
        item_number(numbers[static_cast<size_t>(i)].data(), 24, i);
        std::snprintf(descriptions[static_cast<size_t>(i)].data(), 24, "Item %d", i);
        item.bind(1, i + 1).bind(2, numbers[static_cast<size_t>(i)].data()).bind(3, descriptions[static_cast<size_t>(i)].data()).run();
    }
    for (int i = 0; i < RECORDS; ++i) {
        const Row r = row(i);
        rec.bind(1, i + 1).bind(2, r.type).bind(3, r.day).bind(4, numbers[static_cast<size_t>(r.item)].data());
        rec.bind(5, r.item + 1).bind(6, r.source).bind(7, r.warehouse).bind(8, r.quantity).bind(9, r.value);
        rec.bind(10, r.price).run();
    }
    exec("COMMIT");
}

std::string text(sqlite3_stmt* s, int c) {
    const unsigned char* p = sqlite3_column_text(s, c);
    return p ? reinterpret_cast<const char*>(p) : "";
}

const char* const type_texts[] = {"N/A", "Changed", "Sold", "Deleted", "Received", "Adjustment"};

// The listing's totals and its two lines per record, as ours prints them.
struct Lines {
    std::FILE* out;
    double sales[3] = {}, all[3] = {};
    void record(const std::string& number, const std::string& description, int64_t day, int type, int source,
                int warehouse, const std::string& serial, double quantity, double value, double price) {
        const double magnitude = value < 0 ? -value : value;
        const double v = quantity < 0 ? -magnitude : magnitude, ext = quantity * price;
        if (source == 'P' && type == 2) {
            sales[0] += quantity;
            sales[1] += v;
            sales[2] += ext;
        }
        all[0] += quantity;
        all[1] += v;
        all[2] += ext;
        std::fprintf(out, "%-21s  %-21s  %8lld  %-10s  %5d\n  %-21s  %12.2f  %12.2f  %12.2f  %12.2f\n",
                     number.c_str(), description.c_str(), static_cast<long long>(day),
                     type_texts[type >= 0 && type <= 5 ? type : 0], warehouse, serial.c_str(), quantity, v, price,
                     ext);
    }
    void totals() {
        std::fprintf(out, "\nPosted sales  Qty %12.2f  Value %12.2f  Ext. price %12.2f\n", sales[0], sales[1], sales[2]);
        std::fprintf(out, "All lines     Qty %12.2f  Value %12.2f  Ext. price %12.2f\n", all[0], all[1], all[2]);
    }
};

// The reads ours makes, one prepared point query each: every audit record by
// its number for the build, the keys (item number, date, record) ordered,
// then each audit record and its item by number for the listing.
void SQL_PointQueries(benchmark::State& st) {
    PeerStmt audit(db, "SELECT type, day, number, item, serial, source, warehouse, quantity, value, price"
                       " FROM audit WHERE id = ?1");
    PeerStmt item(db, "SELECT number, description FROM items WHERE id = ?1");
    const std::string path = dir + "sql_points.txt";
    struct Key {
        char number[22];
        int32_t day, rec;
        bool operator<(const Key& o) const {
            const int c = std::strcmp(number, o.number);
            return c != 0 ? c < 0 : day != o.day ? day < o.day : rec < o.rec;
        }
    };
    for (auto _ : st) {
        std::vector<Key> keys;
        for (int r = 1; r <= RECORDS; ++r) {
            audit.bind(1, r).each([&](sqlite3_stmt* s) {
                Key k{};
                std::snprintf(k.number, sizeof k.number, "%s", text(s, 2).c_str());
                k.day = sqlite3_column_int(s, 1);
                k.rec = r;
                keys.push_back(k);
            });
        }
        std::sort(keys.begin(), keys.end());
        Lines lines{std::fopen(path.c_str(), "w")};
        for (const Key& k : keys) {
            audit.bind(1, k.rec).each([&](sqlite3_stmt* s) {
                std::string description;
                item.bind(1, static_cast<int64_t>(sqlite3_column_int64(s, 3))).each([&](sqlite3_stmt* i) { description = text(i, 1); });
                lines.record(text(s, 2), description, sqlite3_column_int64(s, 1), sqlite3_column_int(s, 0),
                             sqlite3_column_int(s, 5), sqlite3_column_int(s, 6), text(s, 4),
                             sqlite3_column_double(s, 7), sqlite3_column_double(s, 8), sqlite3_column_double(s, 9));
            });
        }
        lines.totals();
        std::fclose(lines.out);
    }
    st.counters["lines"] = lines_of(path);
}

// The whole listing as one query: the audit records with their items, in
// item, date and entry order.
void SQL_OneQuery(benchmark::State& st) {
    PeerStmt all(db, "SELECT a.number, i.description, a.day, a.type, a.source, a.warehouse, a.serial, a.quantity,"
                     " a.value, a.price FROM audit a LEFT JOIN items i ON i.id = a.item"
                     " ORDER BY a.number, a.day, a.id");
    const std::string path = dir + "sql_one.txt";
    for (auto _ : st) {
        Lines lines{std::fopen(path.c_str(), "w")};
        all.each([&](sqlite3_stmt* s) {
            lines.record(text(s, 0), text(s, 1), sqlite3_column_int64(s, 2), sqlite3_column_int(s, 3),
                         sqlite3_column_int(s, 4), sqlite3_column_int(s, 5), text(s, 6), sqlite3_column_double(s, 7),
                         sqlite3_column_double(s, 8), sqlite3_column_double(s, 9));
        });
        lines.totals();
        std::fclose(lines.out);
    }
    st.counters["lines"] = lines_of(path);
}

}  // namespace

BENCHMARK(KS_AuditTrail)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(SQL_PointQueries)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(SQL_OneQuery)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The report polls the keyboard between lines: a console that stays open
    // and silent.
    int keys[2];
    if (pipe(keys) != 0 || dup2(keys[0], 0) < 0) fail("console");
    set_up_ours();
    set_up_sqlite();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sqlite3_close(db);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
