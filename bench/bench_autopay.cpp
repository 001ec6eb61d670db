// The automatic disbursement's real pass over 100,000 open invoice parts of
// 5,000 vendors (half of them with a discount taken), through the payment
// routines on files held exclusively, against SQLite making the same
// payments statement by statement in autocommit mode (synchronous=OFF) with
// the same indexes, in the same run. Built with -DKS_BENCH=ON, run by hand:
//   build-bench/bin/bench_autopay
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_install.h"
#include "bench/sqlite_peer.h"
#include "payables/model/autopay.h"
#include "payables/model/payables.h"
#include "payables/model/payments.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/numtext.h"

namespace {

constexpr int VENDORS = 5000, PARTS_PER_VENDOR = 20, PARTS = VENDORS * PARTS_PER_VENDOR;
// Loaded parts get a discount date of RUN_DATE + 5 and a due date of RUN_DATE + 30, so each part
// with a percentage still earns its discount on the run date.
constexpr int32_t RUN_DATE = 35000, INVOICE_DATE = 34990;

std::string dir;
int by_number = -1;
// Shared state of our side: set_up_ours stores the open slots, rules, run date and accounts here,
// and the benchmark hands the whole to ap_auto_pass.
ApPayment pay{};
sqlite3* db = nullptr;

void fail(const char* what) {
    std::fprintf(stderr, "bench_autopay: %s\n", what);
    std::abort();
}

// The part's amount and whether it takes a discount (every second one).
double amount_of(int i) { return 10 + (i % 97) * 1.25; }
// Here i is the part's 0-based number over all vendors. With 20 parts each, every vendor gets ten
// discounted ones.
bool discounted(int i) { return i % 2 == 0; }

// Takes the slot first, whereas fld_put_data takes it last; mind the order when mixing the two.
void put_text(int slot, int element, const char* text) {
    if (fld_put_data(element, text, slot) != 0) fail("field");
}

void set_up_ours() {
    // The capacities follow from what the pass adds: one check per vendor, at most one check line
    // per part, and up to two journal entries per part, one for the discount and one for the
    // payment.
    dir = bench_install("KSAP", std::string(KS_BUILD_DIR) + "/files/KSAP00FR.DAT", 100,
                        {{AP_FILE_VENDORS, VENDORS + 10}, {AP_FILE_INVOICES, PARTS + 10},
                         {AP_FILE_CHECKS, VENDORS + 10}, {AP_FILE_CHECK_LINES, PARTS + 10},
                         {AP_FILE_JOURNAL, 2 * PARTS + 10}});
    // A reference, so that db_open_files stores the slot numbers directly into pay.
    ApPayFiles& f = pay.f;
    int keys = -1, checks_by_vendor = -1;
    FileRequest req[] = {
        {-AP_FILE_VENDORS, 0, 1, &f.vendors},       {-AP_FILE_BY_NUMBER, 0, 1, &by_number},
        {-AP_FILE_INVOICES, 0, 1, &f.invoices},     {-AP_FILE_CHECKS, 0, 1, &f.checks},
        {-AP_FILE_CHECK_LINES, 0, 1, &f.lines},     {-AP_FILE_JOURNAL, 0, 1, &f.journal},
        {-AP_FILE_INVOICE_KEYS, 0, 1, &keys},       {-AP_FILE_CHECKS_BY_VENDOR, 0, 1, &checks_by_vendor},
        {0, 0, 0, nullptr},
    };
    if (db_open_files("KSAP", "01", req) != 0) fail("open");

    // The vendors, each with its parts chained in record order.
    const int v = f.vendors, inv = f.invoices;
    // The record number the next added part is expected to get. Links are written before the
    // records they point to exist, so the numbers have to be known in advance.
    int32_t next_part = 1;
    for (int n = 0; n < VENDORS; ++n) {
        char number[AW_VENDOR + 1];
        text_sprintf(number, "V%05d", n);
        // Vendor n owns a solid run of records: n = 1 has 21 to 40.
        const int32_t first = next_part, last = next_part + PARTS_PER_VENDOR - 1;
        double balance = 0;
        for (int k = 0; k < PARTS_PER_VENDOR; ++k, ++next_part) {
            const int i = n * PARTS_PER_VENDOR + k;
            const double a = amount_of(i), zero = 0, percent = discounted(i) ? 2 : 0;
            const int32_t date = INVOICE_DATE, due = RUN_DATE + 30, discount_date = RUN_DATE + 5;
            // Zero ends the chain: part 1 points to 2, part 20 to nothing, and part 21 starts the
            // next vendor's chain.
            const int32_t next = next_part == last ? 0 : next_part + 1;
            char text[AW_INVOICE + 1];
            text_sprintf(text, "I%07d", i);
            fld_clear_group(AP_DATA, inv);
            put_text(inv, AE_VENDOR, number);
            put_text(inv, AE_INVOICE, text);
            fld_put_data(AE_INVOICE_DATE, &date, inv);
            fld_put_data(AE_DUE_DATE, &due, inv);
            fld_put_data(AE_DISCOUNT_DATE, &discount_date, inv);
            fld_put_data(AE_PERCENT, &percent, inv);
            put_text(inv, AE_DEBIT_ACCOUNT, "6100000");
            put_text(inv, AE_CREDIT_ACCOUNT, "2000000");
            fld_put_data(AE_AMOUNT, &a, inv);
            fld_put_data(AE_SETTLED, &zero, inv);
            put_text(inv, AE_SELECTED, "N");
            put_text(inv, AE_ON_HOLD, "N");
            fld_put_data(AE_NEXT_INVOICE, &next, inv);
            int32_t rec = 0;
            // The add returns the record number in rec. Any number other than the predicted one
            // would leave the chain links and the vendor's first and last pointers wrong, so the
            // set-up stops.
            if (db_data_op(&rec, inv, 'A') != 0 || rec != next_part) fail("part");
            balance = ap_round(balance + a);
        }
        // The vendor is written after its parts because its balance is the sum gathered in the
        // loop above.
        fld_clear_group(AP_DATA, v);
        put_text(v, AE_VENDOR, number);
        put_text(v, AE_NAME, number);
        put_text(v, AE_VENDOR_CODE, "CODE");
        fld_put_data(AE_FIRST_INVOICE, &first, v);
        fld_put_data(AE_LAST_INVOICE, &last, v);
        fld_put_data(AE_BALANCE, &balance, v);
        int32_t rec = 0;
        if (db_data_op(&rec, v, 'A') != 0) fail("vendor");
    }
    pay.rules = ap_auto_rules(true);
    pay.run_date = RUN_DATE;
    // sql_pass writes the same cash and discount accounts as literals, so a change here belongs
    // there too.
    text_sprintf(pay.cash_account, "1000000");
    text_sprintf(pay.discount_account, "4900000");
}

// ---- SQLite: the same rows, each change its own statement --------------------

void exec(const char* sql) { peer_exec(db, sql); }

// Prepares on the global connection, so an object of this type can only be made once set_up_sqlite
// has opened db.
struct Stmt : PeerStmt {
    explicit Stmt(const char* sql) : PeerStmt(db, sql) {}
};

void set_up_sqlite() {
    if (sqlite3_open((dir + "payables.db").c_str(), &db) != SQLITE_OK) fail("sqlite open");
    exec("PRAGMA synchronous=OFF");
    exec("CREATE TABLE vendors(id INTEGER PRIMARY KEY, number TEXT, name TEXT, code TEXT, first_invoice INTEGER,"
         " last_invoice INTEGER, first_check INTEGER, last_check INTEGER, balance REAL)");
    exec("CREATE UNIQUE INDEX vendors_number ON vendors(number)");
    exec("CREATE INDEX vendors_name ON vendors(name)");
    exec("CREATE TABLE invoices(id INTEGER PRIMARY KEY, vendor TEXT, number TEXT, date INTEGER, due INTEGER,"
         " discount_date INTEGER, percent REAL, amount REAL, settled REAL, selected TEXT, hold TEXT,"
         " next INTEGER)");
    exec("CREATE INDEX invoices_key ON invoices(vendor, number)");
    // A single row with id 1 holds the open total over all vendors; the pass updates it once per
    // payment.
    exec("CREATE TABLE header(id INTEGER PRIMARY KEY, open_total REAL)");
    exec("CREATE TABLE checks(id INTEGER PRIMARY KEY, vendor TEXT, number TEXT, total REAL, first_line INTEGER,"
         " last_line INTEGER, printed TEXT, next INTEGER)");
    exec("CREATE INDEX checks_vendor ON checks(vendor)");
    exec("CREATE TABLE lines(id INTEGER PRIMARY KEY, check_id INTEGER, number TEXT, date INTEGER, account TEXT,"
         " amount REAL, discount REAL, next INTEGER)");
    exec("CREATE TABLE journal(id INTEGER PRIMARY KEY, kind TEXT, vendor TEXT, number TEXT, date INTEGER,"
         " description TEXT, debit TEXT, credit TEXT, amount REAL)");
    // Only the load is grouped in a transaction. After the COMMIT each statement of sql_pass
    // commits by itself.
    exec("BEGIN");
    // ?2 appears twice, so the vendor's number serves as its name too, as in set_up_ours.
    Stmt vendor("INSERT INTO vendors VALUES(?1, ?2, ?2, 'CODE', ?3, ?4, 0, 0, ?5)");
    Stmt part("INSERT INTO invoices VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, 'N', 'N', ?9)");
    double open_total = 0;
    for (int n = 0; n < VENDORS; ++n) {
        char number[16];
        std::snprintf(number, sizeof number, "V%05d", n);
        // Ids start at 1 and match the record numbers on our side, which lets the next links hold
        // the same values.
        const int64_t first = int64_t(n) * PARTS_PER_VENDOR + 1, last = first + PARTS_PER_VENDOR - 1;
        double balance = 0;
        for (int64_t r = first; r <= last; ++r) {
            // Back to the 0-based part number, so that amount_of and discounted give the same
            // answers as for our files.
            const int i = static_cast<int>(r - 1);
            char text[16];
            std::snprintf(text, sizeof text, "I%07d", i);
            part.bind(1, r).bind(2, number).bind(3, text).bind(4, int64_t(INVOICE_DATE)).bind(5, int64_t(RUN_DATE + 30))
                .bind(6, int64_t(RUN_DATE + 5)).bind(7, discounted(i) ? 2.0 : 0.0).bind(8, amount_of(i))
                .bind(9, r == last ? int64_t(0) : r + 1)
                .run();
            // No rounding is needed here: the amounts are multiples of 0.25, which a double holds
            // and adds exactly at this size.
            balance += amount_of(i);
        }
        open_total += balance;
        vendor.bind(1, int64_t(n) + 1).bind(2, number).bind(3, first).bind(4, last).bind(5, balance).run();
    }
    char sql[80];
    // peer_exec takes finished SQL text, so the total is formatted into the statement with two
    // decimals.
    std::snprintf(sql, sizeof sql, "INSERT INTO header VALUES(1, %.2f)", open_total);
    exec(sql);
    exec("COMMIT");
}

// The payments of the pass in SQLite: per vendor in number order its check
// sought, then per open part the disbursement entries, the check (new for
// the vendor's first payment), the line merged or added, the check total,
// the part, the open total and the vendor, each statement on its own.
void sql_pass() {
    // All statements are prepared inside the pass, so their preparation is part of the measured
    // time. The upper bound sorts after every number loaded, since those begin with a capital V.
    Stmt vendors("SELECT id FROM vendors WHERE number >= '' AND number <= 'zzzzzz' ORDER BY number");
    Stmt vendor("SELECT first_invoice, last_check FROM vendors WHERE id = ?1");
    Stmt find_check("SELECT id FROM checks WHERE vendor = ?1 AND number = ?2 AND printed <> 'Y'");
    Stmt read_part("SELECT next, amount - settled, percent, discount_date, number FROM invoices WHERE id = ?1");
    Stmt entry("INSERT INTO journal(kind, vendor, number, date, description, debit, credit, amount)"
               " VALUES('D', ?1, ?2, ?3, ?4, '2000000', ?5, ?6)");
    Stmt add_check("INSERT INTO checks(vendor, number, total, first_line, last_line, printed, next)"
                   " VALUES(?1, ?2, 0, 0, 0, 'N', 0)");
    // The first check is set only while it is still zero; the last check is replaced each time.
    Stmt link_vendor("UPDATE vendors SET first_check = CASE WHEN first_check = 0 THEN ?2 ELSE first_check END,"
                     " last_check = ?2 WHERE id = ?1");
    Stmt first_line("SELECT first_line FROM checks WHERE id = ?1");
    Stmt read_line("SELECT next, number, date, account, amount FROM lines WHERE id = ?1");
    Stmt merge_line("UPDATE lines SET amount = round(amount + ?2, 2), discount = round(discount + ?3, 2) WHERE id = ?1");
    Stmt add_line("INSERT INTO lines(check_id, number, date, account, amount, discount, next)"
                  " VALUES(?1, ?2, ?3, '2000000', ?4, ?5, 0)");
    Stmt link_line("UPDATE lines SET next = ?2 WHERE id = ?1");
    // Works like the vendor link: the first line is kept once set, while the last line is stored
    // on every payment, even when it has not changed.
    Stmt check_total("UPDATE checks SET total = round(total + ?2, 2), last_line = ?3,"
                     " first_line = CASE WHEN first_line = 0 THEN ?3 ELSE first_line END WHERE id = ?1");
    Stmt settle("UPDATE invoices SET settled = round(settled + ?2, 2) WHERE id = ?1");
    Stmt header("UPDATE header SET open_total = round(open_total - ?1, 2) WHERE id = 1");
    Stmt balance("UPDATE vendors SET balance = round(balance - ?2, 2) WHERE id = ?1");

    // The vendors in number order, as the index walk gives them.
    std::vector<int64_t> order;
    while (sqlite3_step(vendors.s) == SQLITE_ROW) order.push_back(sqlite3_column_int64(vendors.s, 0));
    // The ids are collected and the statement reset before any payment, so no read of vendors
    // stands open while the loop below updates that table.
    sqlite3_reset(vendors.s);
    int64_t check_number = 1;
    for (int64_t v : order) {
        char vnum[24], cnum[24];
        // Rebuilds the number from the row id: id 1 is V00000, because the load stored vendor n
        // under n + 1.
        std::snprintf(vnum, sizeof vnum, "V%05lld", static_cast<long long>(v - 1));
        std::snprintf(cnum, sizeof cnum, "%08lld", static_cast<long long>(check_number));
        vendor.bind(1, v);
        if (sqlite3_step(vendor.s) != SQLITE_ROW) fail("vendor row");
        int64_t part = sqlite3_column_int64(vendor.s, 0);
        sqlite3_reset(vendor.s);
        // A result of zero is taken as no check found. In that case the first part paid creates
        // the check.
        int64_t check = find_check.bind(1, vnum).bind(2, cnum).run();
        // The tail of the check's line chain, kept in memory; zero until this vendor's first line
        // is added.
        int64_t last_line = 0;
        while (part) {
            read_part.bind(1, part);
            if (sqlite3_step(read_part.s) != SQLITE_ROW) fail("part row");
            const int64_t next = sqlite3_column_int64(read_part.s, 0);
            const double open = sqlite3_column_double(read_part.s, 1);
            const double percent = sqlite3_column_double(read_part.s, 2);
            const int64_t discount_date = sqlite3_column_int64(read_part.s, 3);
            char inum[16];
            // Copied out because SQLite's text pointer does not outlive the reset below, and the
            // number is needed through the rest of the payment.
            std::snprintf(inum, sizeof inum, "%s", reinterpret_cast<const char*>(sqlite3_column_text(read_part.s, 4)));
            sqlite3_reset(read_part.s);
            // The discount counts only if the part has a percentage and its discount date is not
            // before the run date. Part 0: 10.00 open at 2 percent with date 35005 gives a
            // discount of 0.20 and a payment of 9.80.
            const double discount = percent != 0 && discount_date >= RUN_DATE ? ap_round(open * percent * 0.01) : 0;
            const double payment = ap_round(open - discount);
            // A discounted part makes two journal entries, the discount before the payment; the
            // others make one.
            if (discount != 0)
                entry.bind(1, vnum).bind(2, inum).bind(3, int64_t(RUN_DATE)).bind(4, "Discount").bind(5, "4900000")
                    .bind(6, discount).run();
            entry.bind(1, vnum).bind(2, inum).bind(3, int64_t(RUN_DATE)).bind(4, "").bind(5, "1000000")
                .bind(6, payment).run();
            if (!check) {
                add_check.bind(1, vnum).bind(2, cnum).run();
                // Must be read before the next insert, since a journal or line insert would
                // replace the connection's last row id. The update that follows leaves it alone.
                check = sqlite3_last_insert_rowid(db);
                link_vendor.bind(1, v).bind(2, check).run();
            }
            // The check's lines walked along their links, as the chain is.
            int64_t line = 0;
            // Stops at the first matching line or at the end of the chain. Part numbers are unique
            // in this data, so nothing matches and each part walks all lines already there: 0 + 1
            // + ... + 19 = 190 line reads for a vendor.
            for (int64_t l = first_line.bind(1, check).run(); l && !line;) {
                read_line.bind(1, l);
                if (sqlite3_step(read_line.s) != SQLITE_ROW) fail("line row");
                // The link is saved before the reset, after which the row's columns can no longer
                // be read.
                const int64_t next_line = sqlite3_column_int64(read_line.s, 0);
                if (std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(read_line.s, 1)), inum) == 0 &&
                    sqlite3_column_int64(read_line.s, 2) == INVOICE_DATE &&
                    std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(read_line.s, 3)), "2000000") == 0 &&
                    sqlite3_column_double(read_line.s, 4) >= 0)
                    line = l;
                sqlite3_reset(read_line.s);
                l = next_line;
            }
            // On a merge the chain's tail stays as it was; on an add it becomes the new line.
            // Either way check_total stores it as the check's last line.
            int64_t last = last_line;
            if (line) {
                merge_line.bind(1, line).bind(2, ap_round(payment + discount)).bind(3, discount).run();
            } else {
                // The line carries the gross amount with the discount beside it: 10.00 and 0.20
                // for part 0.
                add_line.bind(1, check).bind(2, inum).bind(3, int64_t(INVOICE_DATE))
                    .bind(4, ap_round(payment + discount)).bind(5, discount).run();
                last = sqlite3_last_insert_rowid(db);
                // The vendor's first line has no predecessor to link; check_total makes it the
                // head of the chain instead.
                if (last_line) link_line.bind(1, last_line).bind(2, last).run();
                last_line = last;
            }
            // The check grows by the net payment, while the part, the open total and the vendor's
            // balance below drop by payment plus discount. For part 0 that is 9.80 against 10.00,
            // which settles the part in full.
            check_total.bind(1, check).bind(2, payment).bind(3, last).run();
            settle.bind(1, part).bind(2, ap_round(payment + discount)).run();
            header.bind(1, ap_round(payment + discount)).run();
            balance.bind(1, v).bind(2, ap_round(payment + discount)).run();
            part = next;
        }
        // One number is used up per vendor, so the first vendor has 00000001 and the last
        // 00005000.
        ++check_number;
    }
}

// ---- the benchmarks ----------------------------------------------------------

ApAutoSelection everything() {
    // Zero-initialised, so the lower bounds not named below stay empty or zero, and only upper
    // limits need setting.
    ApAutoSelection s{};
    text_sprintf(s.vendor_to, "zzzzzz");
    text_sprintf(s.code_to, "zzzzzz");
    // Lies above the invoice, discount and due dates loaded (34990, 35005 and 35030), so no part
    // falls outside by date.
    s.date_to = s.discount_to = s.due_to = 73049;
    // The smallest amount loaded is 10.00 and the largest 130.00, so every open part lies within
    // these limits.
    s.open_from = 0.01;
    s.open_to = 999999999.99;
    // Matches the starting check_number of sql_pass, so both sides number from the same check.
    text_sprintf(s.first_check, "00000001");
    s.selected_only = 'N';
    return s;
}

void KS_AutoDisbursement(benchmark::State& st) {
    for (auto _ : st) {
        ApAutoTotals t{};
        if (ap_auto_pass(&pay, by_number, everything(), true, &t) != 0) fail("pass");
        st.counters["payments"] = t.payments;
    }
}
void SQL_AutoDisbursement(benchmark::State& st) {
    for (auto _ : st) sql_pass();
}

}  // namespace

// A single iteration, because the pass uses up its data: a second one would meet parts that are
// already settled.
BENCHMARK(KS_AutoDisbursement)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SQL_AutoDisbursement)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Our side is set up first, since it creates the directory in which the SQLite database is
    // opened.
    set_up_ours();
    set_up_sqlite();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The statements are locals of the set-up and pass functions, so none is left to keep the
    // connection from closing.
    sqlite3_close(db);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
