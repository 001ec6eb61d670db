// Purge Paid Invoices: half of 100,000 invoices of 2,000 vendors (every
// other invoice of each vendor's chain paid in full) purged through the
// model's routine on files held for this station alone, against SQLite
// making the same row changes in autocommit mode (synchronous=OFF) on tables
// with the same indexes in the same run: per vendor the walk of its invoices
// and, for each purged one, its neighbour's link, the vendor's first and last
// and the delete. Built with -DKS_BENCH=ON, run by hand:
//   build-bench/bin/bench_purge
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_install.h"
#include "bench/bench_payables.h"
#include "bench/sqlite_peer.h"
#include "payables/model/payables.h"
#include "payables/model/purge.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/numtext.h"

namespace {

// PER_VENDOR is kept even so that exactly half of each chain is settled: of the 50 invoices i = 0
// to 49 the 25 even ones are, which makes 50,000 in all. The checks against INVOICES / 2 rest on
// this; with 51 per vendor, 26 would be settled and the checks would fail.
constexpr int VENDORS = 2000, PER_VENDOR = 50, INVOICES = VENDORS * PER_VENDOR;
// Day number of the first invoice in each chain; the others follow a day apart, up to 35849,
// inside the date range given to the purge.
constexpr int32_t DATE = 35800;

std::string dir;
ApPurge files{};
sqlite3* db = nullptr;

// Ends the process at once, so the clean-up at the end of main does not run and the directory
// stays on disk.
void fail(const char* what) {
    std::fprintf(stderr, "bench_purge: %s\n", what);
    std::abort();
}

// Both stores take their vendor numbers from here, so their keys and their order agree: v = 7
// gives "V00007". The buffer must hold AW_VENDOR + 1 bytes.
void vendor_number(int v, char* out) { text_sprintf(out, AW_VENDOR + 1, "V%05d", v); }

void set_up_ours() {
    dir = bench_install("KSAP", std::string(KS_BUILD_DIR) + "/files/KSAP00FR.DAT", 100,
                        {{AP_FILE_VENDORS, VENDORS + 10}, {AP_FILE_INVOICES, INVOICES + 10}});
    int by_name = -1, invoice_keys = -1;
    // Slots and file numbers are paired by position, so the two arrays must keep the same order.
    // The last two slots are locals because nothing after the open uses them.
    int* slots[] = {&files.vendors, &files.by_number, &files.invoices, &by_name, &invoice_keys};
    const int numbers[] = {AP_FILE_VENDORS, AP_FILE_BY_NUMBER, AP_FILE_INVOICES, AP_FILE_BY_NAME,
                           AP_FILE_INVOICE_KEYS};
    FileRequest req[6];
    // As the program opens them: for this station alone.
    for (int i = 0; i < 5; ++i) req[i] = FileRequest{int16_t(-numbers[i]), 0, 1, slots[i]};
    // The sixth entry, all zero with a null slot, ends the request list.
    req[5] = FileRequest{0, 0, 0, nullptr};
    if (db_open_files("KSAP", "01", req) != 0) fail("open");

    // Every other part of each vendor paid in full.
    bench_vendor_chains(
        files.vendors, files.invoices, VENDORS, PER_VENDOR,
        [](int, int i) {
            const int s = files.invoices;
            // Amounts run from 100 to 149. An even i is settled for its full amount, so invoice 0
            // has 100 of 100 paid and invoice 1 has 0 of 101. The SQLite rows are filled by the
            // same formula.
            const double amount = 100 + i, settled = i % 2 == 0 ? amount : 0;
            const int32_t date = DATE + i;
            char invoice[AW_INVOICE + 1];
            std::snprintf(invoice, sizeof invoice, "I%05d", i);
            fld_put_data(AE_INVOICE, invoice, s);
            fld_put_data(AE_INVOICE_DATE, &date, s);
            fld_put_data(AE_AMOUNT, &amount, s);
            fld_put_data(AE_SETTLED, &settled, s);
        },
        [](int v) {
            char number[AW_VENDOR + 1];
            vendor_number(v, number);
            return std::string(number);
        });
    // Six blanks sort below "V00000" and "zzzzzz" above "V01999", and the dates span every invoice
    // made above, so the selection leaves nothing out and only the settled amount decides what is
    // purged.
    std::snprintf(files.from_vendor, sizeof files.from_vendor, "%6s", "");
    std::snprintf(files.to_vendor, sizeof files.to_vendor, "zzzzzz");
    files.from_date = 0;
    files.to_date = 73049;
}

// ---- SQLite: the same rows, each change its own statement --------------------

PeerStmt *sel_vendor, *sel_invoice, *upd_next, *upd_vendor, *del_invoice;
// Record ids in vendor number order, read once during set-up so that no vendor query is open while
// sql_purge writes.
std::vector<int64_t> vendor_ids;

void set_up_sqlite() {
    // The database lies in the directory made by set_up_ours, which therefore has to run first;
    // removing that directory removes it too.
    if (sqlite3_open((dir + "payables.db").c_str(), &db) != SQLITE_OK) fail("sqlite open");
    peer_exec(db, "PRAGMA synchronous=OFF");
    peer_exec(db, "CREATE TABLE vendors(id INTEGER PRIMARY KEY, number TEXT, name TEXT, first INTEGER, last INTEGER)");
    peer_exec(db, "CREATE UNIQUE INDEX vendors_number ON vendors(number)");
    peer_exec(db, "CREATE INDEX vendors_name ON vendors(name)");
    peer_exec(db, "CREATE TABLE invoices(id INTEGER PRIMARY KEY, vendor TEXT, number TEXT, date INTEGER, amount REAL,"
         " settled REAL, next INTEGER)");
    peer_exec(db, "CREATE INDEX invoices_vendor ON invoices(vendor, number)");
    // One transaction for the whole fill keeps the set-up short. The statements timed later run
    // outside it, each committing by itself.
    peer_exec(db, "BEGIN");
    // Counts the invoices inserted so far. Vendor v = 1 starts with rec = 50, so its chain is rows
    // 51 to 100.
    int64_t rec = 0;
    for (int v = 0; v < VENDORS; ++v) {
        char number[AW_VENDOR + 1], sql[200];
        vendor_number(v, number);
        std::snprintf(sql, sizeof sql, "INSERT INTO vendors VALUES(%d, '%s', '%s', %lld, %lld)", v + 1, number, number,
                      static_cast<long long>(rec + 1), static_cast<long long>(rec + PER_VENDOR));
        peer_exec(db, sql);
        for (int i = 0; i < PER_VENDOR; ++i) {
            const double amount = 100 + i, settled = i % 2 == 0 ? amount : 0;
            // The row being inserted is rec + 1, so its successor is rec + 2. The last of a chain
            // gets 0, which ends the walk: row 1 points to 2, row 50 to 0.
            const long long next = i + 1 < PER_VENDOR ? rec + 2 : 0;
            std::snprintf(sql, sizeof sql, "INSERT INTO invoices VALUES(%lld, '%s', 'I%05d', %d, %f, %f, %lld)",
                          static_cast<long long>(rec + 1), number, i, DATE + i, amount, settled, next);
            peer_exec(db, sql);
            ++rec;
        }
    }
    peer_exec(db, "COMMIT");
    PeerStmt order(db, "SELECT id FROM vendors ORDER BY number");
    order.each([](sqlite3_stmt* s) { vendor_ids.push_back(sqlite3_column_int64(s, 0)); });
    sel_vendor = new PeerStmt(db, "SELECT first, last FROM vendors WHERE id = ?1");
    sel_invoice = new PeerStmt(db, "SELECT next, amount - settled, date FROM invoices WHERE id = ?1");
    upd_next = new PeerStmt(db, "UPDATE invoices SET next = ?2 WHERE id = ?1");
    upd_vendor = new PeerStmt(db, "UPDATE vendors SET first = ?2, last = ?3 WHERE id = ?1");
    del_invoice = new PeerStmt(db, "DELETE FROM invoices WHERE id = ?1");
}

// The same walk: each invoice read in chain order; a settled one linked past
// (its neighbour, the vendor's first and last) and deleted.
void sql_purge() {
    for (int64_t v : vendor_ids) {
        // For the first vendor: invoice 1 is settled and nothing is kept yet, so first becomes 2;
        // invoice 2 stays; invoice 3 is settled, so 2 is linked to 4, and so on. That is 74 write
        // statements per vendor, two for the first purge and three for each of the other 24.
        int64_t first = 0, last = 0;
        sel_vendor->bind(1, v).each([&](sqlite3_stmt* s) {
            first = sqlite3_column_int64(s, 0);
            last = sqlite3_column_int64(s, 1);
        });
        // The nearest earlier invoice that stays, or 0 while there is none. It is the one whose
        // link must change when the current invoice goes.
        int64_t kept = 0;
        for (int64_t m = first; m != 0;) {
            int64_t next = 0;
            double open = 0;
            sel_invoice->bind(1, m).each([&](sqlite3_stmt* s) {
                next = sqlite3_column_int64(s, 0);
                open = sqlite3_column_double(s, 1);
            });
            if (open != 0) {
                kept = m;
                m = next;
                continue;
            }
            // Without a kept invoice before it, the purged one was the head of the chain, so the
            // vendor's first moves on instead of a neighbour's link.
            if (kept) upd_next->bind(1, kept).bind(2, next).run();
            else first = next;
            // When the tail goes, the last kept invoice becomes the tail. If all were settled,
            // first and last would both end as 0, an empty chain.
            if (last == m) last = kept;
            upd_vendor->bind(1, v).bind(2, first).bind(3, last).run();
            del_invoice->bind(1, m).run();
            // The successor was read before the delete, so the walk does not need the row that is
            // gone.
            m = next;
        }
    }
}

// ---- the benchmarks ----------------------------------------------------------

void KS_Purge(benchmark::State& st) {
    // The purge uses up its data: a second pass would find nothing settled and stop at the count
    // check. Hence the single iteration at the registration.
    for (auto _ : st) {
        int32_t purged = 0;
        if (ap_purge_settled(&files, &purged) != 0 || purged != INVOICES / 2) fail("purge");
    }
    // Checked after the loop, outside the timing: the header's own count must agree with what the
    // purge reported.
    DataFileHeader h{};
    if (db_read_header(&h, files.invoices) != 0 || h.in_use != INVOICES / 2) fail("invoices left");
}
void SQL_Purge(benchmark::State& st) {
    for (auto _ : st) sql_purge();
    PeerStmt count(db, "SELECT count(*) FROM invoices");
    int64_t left = 0;
    count.each([&](sqlite3_stmt* s) { left = sqlite3_column_int64(s, 0); });
    if (left != INVOICES / 2) fail("rows left");
}

}  // namespace

BENCHMARK(KS_Purge)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SQL_Purge)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    set_up_ours();
    set_up_sqlite();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The statements go before the connection, since sqlite3_close refuses to close while prepared
    // statements remain.
    delete sel_vendor;
    delete sel_invoice;
    delete upd_next;
    delete upd_vendor;
    delete del_invoice;
    sqlite3_close(db);
    std::error_code ec;
    // The overload with an error code does not throw, so a failed removal leaves the exit status
    // at 0.
    std::filesystem::remove_all(dir, ec);
    return 0;
}
