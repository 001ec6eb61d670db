// The aged schedule over 100,000 invoice parts of 2,000 vendors: the report
// as the Aged Schedule prints it (vendors in name order, each vendor's chain
// walked, totals only, to a file) against SQLite's grouped query over the same
// rows (a table per file with the same indexes, autocommit, synchronous=OFF),
// its rows written to a file, in the same run. Built with -DKS_BENCH=ON, run
// by hand:
//   build-bench/bin/bench_aging
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/bench_install.h"
#include "bench/bench_payables.h"
#include "bench/sqlite_peer.h"
#include "payables/model/aging.h"
#include "payables/model/payables.h"
#include "payables/model/reports.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/report/report.h"
#include "runtime/screen/form.h"

namespace {

constexpr int VENDORS = 2000, PARTS = 50;   // 100,000 invoice parts
// Dates are plain day numbers. values() dates parts 0 to 199 days before this one, so with 30 days
// to pay the ages by due date run from -30 to 169 and reach all five columns.
constexpr int32_t AGING_DATE = 36000;
// The same bounds stand as literals in the grouped SQL query and, as printed ranges, in
// bind_heading. A change has to be made in all three places or the two reports no longer match.
constexpr int16_t LIMITS[4] = {30, 60, 90, 120};

std::string dir;
// Slot numbers, -1 until db_open_files stores into them through the request list. The fill
// callbacks and the timed loop read them from here.
int vendors = -1, by_number = -1, by_name = -1, invoices = -1;
sqlite3* db = nullptr;

void fail(const char* what) {
    std::fprintf(stderr, "bench_aging: %s\n", what);
    std::abort();
}

// The values of part k of vendor v, the same on both sides.
struct Values {
    int32_t date, discount_date, due;
    double amount, settled, percent;
};
// Both loads call this, so it must depend on v and k alone. The unsigned arithmetic wraps by
// definition, which keeps the mix repeatable. For v = 0, k = 1, x is 40503: date 36000 - 103 =
// 35897, amount 405.13, due 35927, hence 73 days old and in the 60 to 89 column.
Values values(int v, int k) {
    const unsigned x = static_cast<unsigned>(v) * 2654435761u + static_cast<unsigned>(k) * 40503u;
    Values p{};
    p.date = AGING_DATE - static_cast<int32_t>(x % 200);
    // Runs from 0.10 to 990.09 and is never zero, so the sign alone can mark a credit memo and an
    // unsettled part has a balance to report.
    p.amount = static_cast<double>(10 + x % 99000) / 100;
    if (k % 7 == 6) p.amount = -p.amount;           // a credit memo: no discount or due date
    // Zero stands for no date. This test and the next read the sign, so they must follow the
    // negation above.
    p.discount_date = p.amount < 0 ? 0 : p.date + 10;
    p.due = p.amount < 0 ? 0 : p.date + 30;
    // Ten of a vendor's 50 parts end with a zero balance, which the SQL query drops through b <>
    // 0. For k = 34, a credit memo as well, the settled value is negative too, because the amount
    // already has its sign.
    p.settled = k % 5 == 4 ? p.amount : 0;          // some settled in full
    p.percent = v % 3 == 0 ? 2 : 0;
    return p;
}

void set_up_ours() {
    // The benchmark directory. Later code appends file names directly to this string, and
    // set_up_sqlite puts its database there, so this has to run first.
    dir = bench_install("KSAP", std::string(KS_BUILD_DIR) + "/files/KSAP00FR.DAT", 100,
                        {{AP_FILE_VENDORS, VENDORS}, {AP_FILE_INVOICES, VENDORS * PARTS}});
    // The print layouts and messages are the build's.
    setenv("KFILES", (std::string(KS_BUILD_DIR) + "/files/").c_str(), 1);
    prog_ctx.program = 20;
    FileRequest req[] = {
        {-AP_FILE_VENDORS, 1, 0, &vendors},   {-AP_FILE_BY_NUMBER, 1, 0, &by_number},
        {-AP_FILE_BY_NAME, 1, 0, &by_name},   {-AP_FILE_INVOICES, 1, 0, &invoices},
        {0, 0, 0, nullptr},
    };
    if (db_open_files("KSAP", "01", req) != 0) fail("open");

    // The first callback fills the fields of part k of vendor v in the invoice slot, the second
    // supplies the vendor's name. Both need the slots opened above.
    bench_vendor_chains(
        vendors, invoices, VENDORS, PARTS,
        [](int v, int k) {
            const Values p = values(v, k);
            const int s = invoices;
            char text[16];
            // Numbers run on across vendors, so none repeats: v = 1, k = 2 gives I0000052.
            std::snprintf(text, sizeof text, "I%07d", v * PARTS + k);
            fld_put_data(AE_INVOICE, text, s);
            fld_put_data(AE_INVOICE_DATE, &p.date, s);
            fld_put_data(AE_DISCOUNT_DATE, &p.discount_date, s);
            fld_put_data(AE_DUE_DATE, &p.due, s);
            fld_put_data(AE_AMOUNT, &p.amount, s);
            fld_put_data(AE_SETTLED, &p.settled, s);
            fld_put_data(AE_PERCENT, &p.percent, s);
        },
        [](int v) {
            char text[16];
            // 7919 shares no factor with 2,000, so the names are a permutation without duplicates
            // and name order differs from record order: vendor 1 becomes "Vendor 01919".
            // set_up_sqlite repeats the formula and must stay in step.
            std::snprintf(text, sizeof text, "Vendor %05d", (v * 7919) % VENDORS);
            return std::string(text);
        });
}

// ---- SQLite: the same rows ----------------------------------------------------

PeerStmt* grouped = nullptr;

void set_up_sqlite() {
    if (sqlite3_open((dir + "aging.db").c_str(), &db) != SQLITE_OK) fail("sqlite open");
    peer_exec(db, "PRAGMA synchronous=OFF");
    peer_exec(db, "CREATE TABLE vendors(id INTEGER PRIMARY KEY, number TEXT, name TEXT)");
    peer_exec(db, "CREATE UNIQUE INDEX vendors_number ON vendors(number)");
    peer_exec(db, "CREATE INDEX vendors_name ON vendors(name)");
    peer_exec(db, "CREATE TABLE invoices(id INTEGER PRIMARY KEY, vendor INTEGER, number TEXT, date INTEGER,"
                  " discount_date INTEGER, due_date INTEGER, amount REAL, settled REAL, percent REAL)");
    peer_exec(db, "CREATE INDEX invoices_vendor ON invoices(vendor, number)");
    // One transaction covers the load only. The inner block ends the lifetime of both insert
    // statements before the COMMIT.
    peer_exec(db, "BEGIN");
    {
        PeerStmt iv(db, "INSERT INTO vendors VALUES(?1, ?2, ?3)");
        PeerStmt ii(db, "INSERT INTO invoices(vendor, number, date, discount_date, due_date, amount, settled, percent)"
                        " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        char number[16], name[32];
        for (int v = 0; v < VENDORS; ++v) {
            std::snprintf(number, sizeof number, "V%05d", v);
            std::snprintf(name, sizeof name, "Vendor %05d", (v * 7919) % VENDORS);
            // Row ids start at 1, so vendor v is stored as v + 1. The invoices carry the same
            // value, and the query joins on it.
            iv.bind(1, v + 1).bind(2, number).bind(3, name).run();
            for (int k = 0; k < PARTS; ++k) {
                const Values p = values(v, k);
                std::snprintf(number, sizeof number, "I%07d", v * PARTS + k);
                ii.bind(1, v + 1).bind(2, number).bind(3, p.date).bind(4, p.discount_date).bind(5, p.due);
                ii.bind(6, p.amount).bind(7, p.settled).bind(8, p.percent).run();
            }
        }
    }
    peer_exec(db, "COMMIT");
    // Aged by due date (a part without one by its invoice date), the open
    // balances in five columns and their sum, per vendor in name order.
    grouped = new PeerStmt(db,
        "SELECT v.number, v.name,"
        " ROUND(SUM(CASE WHEN a < 30 THEN b ELSE 0 END), 2),"
        " ROUND(SUM(CASE WHEN a >= 30 AND a < 60 THEN b ELSE 0 END), 2),"
        " ROUND(SUM(CASE WHEN a >= 60 AND a < 90 THEN b ELSE 0 END), 2),"
        " ROUND(SUM(CASE WHEN a >= 90 AND a < 120 THEN b ELSE 0 END), 2),"
        " ROUND(SUM(CASE WHEN a >= 120 THEN b ELSE 0 END), 2), ROUND(SUM(b), 2)"
        " FROM vendors v JOIN (SELECT vendor, ?1 - CASE WHEN due_date = 0 THEN date ELSE due_date END AS a,"
        " ROUND(amount - settled, 2) AS b FROM invoices) i ON i.vendor = v.id"
        " WHERE i.b <> 0 GROUP BY v.id ORDER BY v.name");
}

// ---- the benchmarks ------------------------------------------------------------

// The heading's values as the program binds them.
void bind_heading() {
    // form_bind receives addresses, so these are static to remain valid after the function
    // returns.
    static double date = AGING_DATE;
    static char basis[] = "Due Date", column[] = "Due";
    // Upper and lower bounds of neighbouring columns in turn: under 30, 30 to 59, 60 to 89, 90 to
    // 119, 120 and over. They fill positions 7 to 14.
    static int16_t limits[8] = {30, 30, 59, 60, 89, 90, 119, 120};
    ap_report_bind_heading();
    form_bind('R', 1, 5, &date);
    form_bind('R', 1, 6, basis);
    for (int i = 0; i < 8; ++i) form_bind('R', 1, 7 + i, &limits[i]);
    form_bind('R', 1, 15, column);
}

void KS_AgedSchedule(benchmark::State& st) {
    const std::string out = dir + "aged.txt";
    for (auto _ : st) {
        rpt_state.layout = 1;
        if (rpt_open() != 0) fail("layout");
        rpt_state.dest = 'F';
        std::snprintf(rpt_state.file_name, sizeof rpt_state.file_name, "%s", out.c_str());
        rpt_state.out_fd = -1;
        // Opening with "w" empties the file, so each iteration writes one report instead of adding
        // to the last one.
        std::fclose(std::fopen(out.c_str(), "w"));   // the destination appends to an existing file
        if (rpt_begin() != 0) fail("output");
        rpt_state.polling = 0;
        bind_heading();
        ApAgedSchedule s{};
        s.vendors = vendors;
        s.invoices = invoices;
        // s.selection keeps a pointer to this object, so it has to live until the print call is
        // done.
        ApVendorSelection every;
        ap_selection_defaults(&every);
        if (ap_selection_range(&every, vendors, by_number, by_name, AP_ORDER_ALPHABETIC, &s.range) != 0) fail("range");
        s.selection = &every;
        s.basis = AP_AGE_BY_DUE_DATE;
        s.column = AP_AGED_BALANCE;
        s.aging_date = AGING_DATE;
        // The byte count comes from the destination, so LIMITS must hold at least as many bytes as
        // s.limits.
        std::memcpy(s.limits, LIMITS, sizeof s.limits);
        if (ap_aged_schedule_print(&s) != 0) fail("report");
        rpt_finish();
        rpt_close();
        rpt_close_layout();
    }
}

void SQL_AgedSchedule(benchmark::State& st) {
    const std::string out = dir + "aged-sql.txt";
    for (auto _ : st) {
        FILE* f = std::fopen(out.c_str(), "w");
        if (!f) fail("sqlite output");
        grouped->bind(1, AGING_DATE).each([f](sqlite3_stmt* r) {
            // SQLite's text pointers hold only until the statement moves on, so the row is
            // formatted inside the callback.
            std::fprintf(f, "%-6s %-30s", sqlite3_column_text(r, 0), sqlite3_column_text(r, 1));
            for (int c = 2; c < 8; ++c) std::fprintf(f, " %13.2f", sqlite3_column_double(r, c));
            std::fputc('\n', f);
        });
        // Closing inside the loop counts the flush of buffered output in the measured time.
        std::fclose(f);
    }
}

}  // namespace

BENCHMARK(KS_AgedSchedule)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(SQL_AgedSchedule)->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    set_up_ours();
    set_up_sqlite();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The statement has to go before the connection: sqlite3_close refuses to close while a
    // prepared statement is left.
    delete grouped;
    sqlite3_close(db);
    std::error_code ec;
    // With an error_code argument a failed removal does not throw, so clean-up cannot turn a
    // finished run into a crash.
    std::filesystem::remove_all(dir, ec);
    return 0;
}
