// The general-ledger update and the ledger summary's Print over a journal of
// 100,000 invoice entries (200,000 sides on 41 accounts), against SQLite in
// autocommit mode (synchronous=OFF) doing the same in the same run:
//   update: ours selects the sides not yet posted into the work file, sorts
//           it with the sort program and posts it (a side mark per side, a
//           transaction and a move of the ledger totals per account); SQLite
//           selects the same sides in account order, then runs an UPDATE per
//           side and an INSERT (with the totals' UPDATE) per account;
//   print:  ours selects every side, sorts and prints the summary with the
//           print stage to a file; SQLite's ordered selection of the sides,
//           written out as the same lines with the same totals.
// Built with -DKS_BENCH=ON, run by hand:
//   build-bench/bin/bench_ledger
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "payables/model/ledger.h"
#include "payables/model/payables.h"
#include "payables/model/summary.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dispatch.h"
#include "runtime/platform/platform.h"
#include "runtime/programs/sort.h"
#include "runtime/report/report.h"
#include "runtime/screen/form.h"
#include "bench/bench_install.h"
#include "bench/sqlite_peer.h"
#include "tools/setup/lib/setup.h"

namespace {

// Both stores are filled from the same small generator functions, so entry i has the same vendor,
// account, date and amount in our files and in SQLite. main sets up our files first, because that
// sets dir, where the SQLite database and the printed reports also go. The update benchmarks put
// their store back to the unposted state outside the clock, then time one whole update; the print
// benchmarks time one whole report. An iteration adds its share to seconds, and main divides the
// sums into ratios. The sort takes its work through the_job and the program name through
// prog_next_text, both global.
constexpr int ENTRIES = 100000;
constexpr int ACCOUNTS = 40;   // expense accounts; every entry credits 2000000
// Used as a bare prefix (dir + "KSAP0106.DAT"), so it has to end with a slash.
std::string dir;
sqlite3* db = nullptr;
// Mean seconds of an iteration under a label; main looks the same labels up again, so the spelling
// has to agree in both places.
std::map<std::string, double> seconds;

void fail(const char* what) {
    std::fprintf(stderr, "bench_ledger: %s\n", what);
    std::abort();
}

// Seven digits and the terminator fill the buffer exactly. Account 0 is 5000000 and account 39 is
// 5039000, so all of them sort after 2000000 as text.
std::string account(int i) {
    char a[8];
    std::snprintf(a, sizeof a, "%07d", 5000000 + i * 1000);
    return a;
}
double amount(int i) { return double((i * 7919) % 100000 + 1) / 100; }
// The journal grows day by day: 1998, about 274 entries a day.
int32_t date(int i) { return 35796 + int32_t(int64_t(i) * 365 / ENTRIES); }
// The expense account of entry i, spread over the accounts.
int account_of(int i) { return int((uint32_t(i) * 2654435761u >> 16) % ACCOUNTS); }

// ---- the sort, run through the dispatcher as the programs run it ------------

SortJob the_job{};
// The dispatcher calls a hosted program without arguments, so the job comes from the global
// the_job, which sort_work has to fill beforehand. The null pointer ends the list.
int submitter() {
    const SortJob* list[] = {&the_job, nullptr};
    return sort_submit(list);
}
// The three tables tie the program names used in sort_work to functions of this process: KSAP16
// runs submitter and SORT00 the sort itself. A null entry ends each of the two constant lists.
const ProgramTableEntry module_table[] = {{"KSAP16", nullptr, "01"}, {nullptr, nullptr, nullptr}};
const HostedProgram hosted[] = {{"KSAP16", submitter}, {"SORT00", sort00_main}, {nullptr, nullptr}};
ProgramTableEntry table[4];

// Sorts this station's work file of count records in place.
void sort_work(int32_t count, int reclen) {
    // The job names this station's work file, the same name that ours_print asks for again when it
    // opens the sorted records.
    db_work_name(the_job.path, sizeof the_job.path);
    std::snprintf(the_job.next, sizeof the_job.next, "KSAP1602.OVR");
    the_job.first = 1;
    // The range starts at record 1, which leaves record 0 out, and end is one past the last
    // record: 200,000 sides give 1 to 200,001.
    the_job.end = count + 1;
    the_job.reclen = uint16_t(reclen);
    // The whole record is the key, from offset 0, so the order follows from the record's layout
    // alone, and two records tie just when they are identical.
    the_job.keylen = uint16_t(reclen);
    the_job.keyoff = 0;
    // Text already buffered for the real output has to leave before descriptor 1 is turned to
    // /dev/null, or it would be lost there.
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);   // the sort's progress lines
    close(null);
    // The dispatcher takes its next program from this text. The first call runs submitter, which
    // hands the job over; the second runs the sort, which chains to the_job.next. Finding
    // KSAP1602.OVR here again afterwards shows that the round was completed.
    std::strcpy(prog_next_text, "KSAP1602.OVR");
    int status = -1;
    prog_run_next(prog_next_text, &status);
    prog_run_next(prog_next_text, &status);
    // Pending progress lines are flushed while descriptor 1 still leads to /dev/null; after the
    // dup2 they would appear among the benchmark's results.
    pl_console_flush();
    dup2(saved, 1);
    close(saved);
    if (std::strcmp(prog_next_text, "KSAP1602.OVR") != 0) fail("the sort did not chain back");
}

// ---- our files --------------------------------------------------------------

int open_journal(uint8_t mode) {
    // The callers pass mode 1 where they change the journal and 0 where they just select from it.
    // The zero entry ends the request list, and the handle comes back through the pointer to j.
    int j = -1;
    FileRequest list[] = {{-AP_FILE_JOURNAL, 1, mode, &j}, {0, 0, 0, nullptr}};
    if (db_open_files("KSAP", "01", list) != 0) fail("journal open");
    return j;
}

std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void write_file(const std::string& name, const std::string& bytes) {
    // The temporary stream is destroyed at the end of the statement, so the bytes are written and
    // the file closed before the caller goes on. An empty string leaves an empty file.
    std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}
std::string journal_image, ledger_image;

void set_up_ours() {
    const std::string files = std::string(KS_BUILD_DIR) + "/files/";
    dir = bench_install("KSAP", files + "KSAP00FR.DAT", 100, {{AP_FILE_JOURNAL, ENTRIES}});
    // The later opens name files by module and company without a directory, so the working
    // directory is moved to the installed files first.
    if (chdir(dir.c_str()) != 0) fail("chdir");
    setenv("KFILES", files.c_str(), 1);   // the layouts and messages
    FilesSetup fs;
    fs.dir = dir;
    fs.module = "KSGL";
    fs.company = "01";
    fs.dictionary = files + "KSGL00FR.DAT";
    fs.default_capacity = 100;
    fs.capacities = {{GL_FILE_TRANSACTIONS, 1000}};
    std::string error;
    if (setup_company_files(fs, &error)) fail(error.c_str());
    prog_build_table(module_table, "01", hosted, table, 4);
    prog_set_table("KSAP0102.OVR", table);

    // The chart: the expense accounts (types 4 to 6) and the payables account.
    int a = -1, x = -1;
    FileRequest gl[] = {{-GL_FILE_ACCOUNTS, 0, 0, &a}, {-GL_FILE_BY_ACCOUNT, 0, 0, &x}, {0, 0, 0, nullptr}};
    if (db_open_files("KSGL", "01", gl) != 0) fail("ledger open");
    // One turn more than ACCOUNTS: the last adds the payables account 2000000 with type 2, the
    // others get types 4, 5 and 6 in turn. The posting looks accounts up here, so the chart must
    // hold all that the journal uses.
    for (int i = 0; i <= ACCOUNTS; ++i) {
        fld_clear_group(AP_DATA, a);
        const std::string n = i == ACCOUNTS ? "2000000" : account(i);
        const uint8_t type = i == ACCOUNTS ? 2 : uint8_t(4 + i % 3);
        fld_put_data(GE_ACCOUNT, n.c_str(), a);
        fld_put_data(GE_ACCOUNT_DESCRIPTION, "Bench account", a);
        fld_put_data(GE_ACCOUNT_TYPE, &type, a);
        int32_t r = 0;
        if (db_data_op(&r, a, 'A') != 0) fail("account add");
    }
    db_close_all();

    const int j = open_journal(1);
    int32_t zero = 0;
    // Record 0 is read, given one field and written back, so the other header fields keep their
    // values. The company 01 is the one the ledger files were just set up under.
    db_access_record(AP_HEADER, &zero, j, 'G');
    fld_put(AP_HEADER, AE_LEDGER_COMPANY, "01", j);
    db_access_record(AP_HEADER, &zero, j, 'P');
    for (int i = 0; i < ENTRIES; ++i) {
        char vendor[8], invoice[12];
        std::snprintf(vendor, sizeof vendor, "%d", 100 + i % 500);
        std::snprintf(invoice, sizeof invoice, "I%07d", i);
        const double amt = amount(i);
        const int32_t d = date(i);
        // The buffer is cleared for each entry so that nothing of the previous one stays in fields
        // not set here.
        fld_clear_group(AP_DATA, j);
        fld_put_data(AE_KIND, "P", j);
        fld_put_data(AE_VENDOR, vendor, j);
        fld_put_data(AE_INVOICE, invoice, j);
        fld_put_data(AE_INVOICE_DATE, &d, j);
        fld_put_data(AE_DESCRIPTION, "Goods", j);
        fld_put_data(AE_DEBIT_ACCOUNT, account(account_of(i)).c_str(), j);
        fld_put_data(AE_CREDIT_ACCOUNT, "2000000", j);
        fld_put_data(AE_AMOUNT, &amt, j);
        // State N marks an entry with neither side posted, the state both updates start from.
        fld_put_data(AE_LEDGER_STATE, "N", j);
        int32_t r = 0;
        if (db_data_op(&r, j, 'A') != 0) fail("entry add");
    }
    db_close_all();
    // The images are taken after the close, when the files are complete on disk and no entry is
    // posted yet. restore_ours depends on both.
    journal_image = read_file(dir + "KSAP0106.DAT");
    ledger_image = read_file(dir + "KSGL0105.DAT");
}

// ---- SQLite: the same rows ------------------------------------------------------

void exec(const char* sql) { peer_exec(db, sql); }

void set_up_sqlite() {
    if (sqlite3_open((dir + "ledger.db").c_str(), &db) != SQLITE_OK) fail("sqlite open");
    exec("PRAGMA synchronous=OFF");
    exec("CREATE TABLE journal(id INTEGER PRIMARY KEY, kind TEXT, vendor TEXT, invoice TEXT, day INTEGER,"
         " description TEXT, debit TEXT, credit TEXT, amount REAL, state TEXT)");
    exec("CREATE TABLE accounts(account TEXT PRIMARY KEY, description TEXT, type INTEGER)");
    exec("CREATE TABLE transactions(id INTEGER PRIMARY KEY, source TEXT, reference TEXT, day INTEGER,"
         " description TEXT, account TEXT, amount REAL)");
    exec("CREATE TABLE totals(id INTEGER PRIMARY KEY, income REAL, posted REAL)");
    // One transaction covers the loading alone; the timed statements run later outside it, so each
    // of them commits by itself.
    exec("BEGIN");
    exec("INSERT INTO totals VALUES(1, 0, 0)");
    for (int i = 0; i <= ACCOUNTS; ++i) {
        char sql[160];
        std::snprintf(sql, sizeof sql, "INSERT INTO accounts VALUES('%s', 'Bench account', %d)",
                      i == ACCOUNTS ? "2000000" : account(i).c_str(), i == ACCOUNTS ? 2 : 4 + i % 3);
        exec(sql);
    }
    {
        PeerStmt ins(db, "INSERT INTO journal VALUES(?1, 'P', ?2, ?3, ?4, 'Goods', ?5, '2000000', ?6, 'N')");
        for (int i = 0; i < ENTRIES; ++i) {
            char vendor[8], invoice[12];
            std::snprintf(vendor, sizeof vendor, "%d", 100 + i % 500);
            std::snprintf(invoice, sizeof invoice, "I%07d", i);
            const std::string a = account(account_of(i));
            // Row ids start at 1, so entry i is row i + 1.
            ins.bind(1, i + 1).bind(2, vendor).bind(3, invoice).bind(4, date(i)).bind(5, a.c_str()).bind(6, amount(i)).run();
        }
    }
    exec("COMMIT");
}

// Runs before the clock starts, as restore_ours does for our files. Without it a second update
// would find no side left to post.
void reset_sqlite() {
    exec("UPDATE journal SET state = 'N'");
    exec("DELETE FROM transactions");
    exec("UPDATE totals SET income = 0, posted = 0");
}

// The sides of the entries of a date range not yet posted, in account order.
const char* SIDES =
    "SELECT debit, id, 'D', amount, state FROM journal WHERE day BETWEEN ?1 AND ?2 AND state NOT IN ('Y', 'D')"
    " UNION ALL SELECT credit, id, 'C', -amount, state FROM journal WHERE day BETWEEN ?1 AND ?2"
    " AND state NOT IN ('Y', 'C') ORDER BY 1, 2, 3";

// One half of an entry: the amount is positive on the debit side and negative on the credit side,
// so a plain sum over an account gives its net move.
struct Side {
    std::string account;
    int64_t id;
    char side;
    double amount;
};

void sqlite_update() {
    std::vector<Side> sides;
    PeerStmt sel(db, SIDES);
    // The sides are all collected before the first UPDATE, because the updates change the very
    // state column that the selection filters on. Dates 0 to 73049 take in the whole journal,
    // which runs from 35796 to 36160.
    sel.bind(1, 0).bind(2, 73049).each([&](sqlite3_stmt* r) {
        sides.push_back({reinterpret_cast<const char*>(sqlite3_column_text(r, 0)), sqlite3_column_int64(r, 1),
                         reinterpret_cast<const char*>(sqlite3_column_text(r, 2))[0], sqlite3_column_double(r, 3)});
    });
    PeerStmt type(db, "SELECT type FROM accounts WHERE account = ?1");
    PeerStmt ins(db, "INSERT INTO transactions(source, reference, day, description, account, amount)"
                     " VALUES('J', 'FEB98', 36586, 'Payables February', ?1, ?2)");
    PeerStmt totals(db, "UPDATE totals SET posted = posted + ?1, income = income + ?2 WHERE id = 1");
    // Posting one side of an N entry stores that side's letter, and posting the other turns it
    // into Y. As 2000000 sorts first, a fresh entry goes from N to C with its credit side and from
    // C to Y with its debit side.
    PeerStmt mark(db, "UPDATE journal SET state = CASE WHEN state IN ('C', 'D') THEN 'Y' ELSE ?2 END WHERE id = ?1");
    // A group is the run of neighbouring sides with the same account, which works because the
    // selection is ordered by account. The inner marking loop moves i on to end, so the outer loop
    // has no step of its own.
    for (size_t i = 0; i < sides.size();) {
        size_t end = i;
        double sum = 0;
        while (end < sides.size() && sides[end].account == sides[i].account) sum += sides[end++].amount;
        const int64_t t = type.bind(1, sides[i].account.c_str()).run();
        // An account whose sides cancel out gets no transaction, but its sides are still marked.
        if (sum != 0) {
            ins.bind(1, sides[i].account.c_str()).bind(2, sum).run();
            // Types above 3 also count as income. With this journal income grows to 50,000,500.00,
            // the sum of all amounts, while posted comes back to about zero because account
            // 2000000 takes the same sum with a minus.
            totals.bind(1, sum).bind(2, t > 3 ? sum : 0.0).run();
        }
        for (; i < end; ++i) {
            const char s[2] = {sides[i].side, 0};
            mark.bind(1, sides[i].id).bind(2, s).run();
        }
    }
}

// The ledger summary of every side written out: a heading per 60 lines, a
// line per side, a total per account, the grand total.
void sqlite_print(const std::string& file) {
    FILE* out = std::fopen(file.c_str(), "w");
    PeerStmt sel(db,
                 "SELECT debit, day, vendor, invoice, description, kind, amount, id, 'C' FROM journal"
                 " UNION ALL SELECT credit, day, vendor, invoice, description, kind, -amount, id, 'D' FROM journal"
                 " ORDER BY 1, 2, 8, 9");
    std::string group;
    double total = 0, grand = 0;
    // Starting at 60 makes the first line print a heading; page is still 0 then, so no form feed
    // precedes it. A heading counts as 3 lines, which leaves 57 calls of line before the next one.
    int lines = 60, page = 0;
    auto line = [&](const char* text) {
        if (lines >= 60) {
            if (page) std::fputs("\f", out);
            std::fprintf(out, "03/12/98                     GENERAL LEDGER SUMMARY                    Page %3d\r\n"
                              "Company 01  Bench\r\n\r\n", ++page);
            lines = 3;
        }
        std::fputs(text, out);
        ++lines;
    };
    char buf[128];
    // Needs group to hold the account just finished. It moves the account's total into grand and
    // clears it for the next.
    auto group_total = [&] {
        std::snprintf(buf, sizeof buf, "%35sAccount total  %-7s  %14.2f\r\n\r\n", "", group.c_str(), total);
        line(buf);
        grand += total;
        total = 0;
    };
    sel.each([&](sqlite3_stmt* r) {
        const char* acct = reinterpret_cast<const char*>(sqlite3_column_text(r, 0));
        // The total has to come before group changes and before the row is formatted, since it
        // prints the old account and uses the same buf. The empty group of the first row prints
        // none.
        if (!group.empty() && group != acct) group_total();
        // This copies the text, as SQLite's pointer is no longer valid once the next row is
        // fetched.
        group = acct;
        const double a = sqlite3_column_double(r, 6);
        std::snprintf(buf, sizeof buf, "  %-7s  %8d  %-6s  %-8s  %-12s  %s  %14.2f\r\n", acct, sqlite3_column_int(r, 1),
                      sqlite3_column_text(r, 2), sqlite3_column_text(r, 3), sqlite3_column_text(r, 4),
                      sqlite3_column_text(r, 5), a);
        line(buf);
        total += a;
    });
    // No further row follows to close the last account, so it is closed here; with no rows at all
    // there is nothing to close.
    if (!group.empty()) group_total();
    std::snprintf(buf, sizeof buf, "%35sGrand total    %9s  %14.2f\r\n", "", "", grand);
    line(buf);
    std::fclose(out);
}

// ---- ours ---------------------------------------------------------------------

void restore_ours() {
    write_file(dir + "KSAP0106.DAT", journal_image);
    write_file(dir + "KSGL0105.DAT", ledger_image);
}

// Selection fills the work file and head.count, sort_work needs that count, and posting reads the
// sorted records, so the three steps cannot change places. The files are closed around the sort
// and opened again, and that time is part of the measurement.
void ours_update() {
    const int j = open_journal(1);
    LedgerWorkHeader head{};
    std::snprintf(head.company, sizeof head.company, "01");
    std::snprintf(head.reference, sizeof head.reference, "FEB98");
    // Date, reference and description are the same values that sqlite_update has in its INSERT.
    head.posting_date = 36586;
    std::snprintf(head.description, sizeof head.description, "Payables February");
    if (ap_ledger_select(j, 0, 73049, &head) != 0) fail("selection");
    db_close_all();
    sort_work(head.count, GL_WORK_RECLEN);
    const int k = open_journal(1);
    LedgerPostResult r;
    // 41 transactions are expected, one for each expense account and one for 2000000. A smaller
    // number would mean that an account got no sides or that they cancelled out.
    if (ap_ledger_post(k, nullptr, &r) != 0 || r.transactions != ACCOUNTS + 1) fail("posting");
    db_close_all();
}

void ours_print(const std::string& file) {
    int j = open_journal(0);
    SummaryRanges r{};
    // Blanks sort below digits and z above them, so these limits, as wide as the fields, shut out
    // no vendor or account of the journal.
    std::snprintf(r.from_vendor, sizeof r.from_vendor, "      ");
    std::snprintf(r.to_vendor, sizeof r.to_vendor, "zzzzzz");
    std::snprintf(r.from_account, sizeof r.from_account, "       ");
    std::snprintf(r.to_account, sizeof r.to_account, "zzzzzzz");
    r.to_date = 73049;
    SummaryHeader head{};
    // The program and layout numbers are set again in prog_ctx and rpt_state before the layout is
    // opened, and the two pairs must agree.
    head.program = 13;
    head.layout = 1;
    if (ap_summary_select(r, j, &head) != 0) fail("summary selection");
    db_close_all();
    sort_work(head.count, SUMMARY_RECLEN);

    SummaryFiles f{-1, -1, -1};
    FileRequest list[] = {{-AP_FILE_VENDORS, 1, 0, &f.vendors},
                          {-AP_FILE_BY_NUMBER, 1, 0, &f.by_number},
                          {-AP_FILE_JOURNAL, 1, 0, &f.journal},
                          {0, 0, 0, nullptr}};
    if (db_open_files("KSAP", "01", list) != 0) fail("print open");
    char name[160];
    db_work_name(name, sizeof name);
    int work = -1;
    if (db_open(name, 1, &work) != 0) fail("work file");
    prog_ctx.program = 13;
    rpt_state.layout = 1;
    if (rpt_open() != 0) fail("layout");
    write_file(file, "");   // the destination choice makes the file
    rpt_state.dest = 'F';
    rpt_state.out_fd = -1;
    std::snprintf(rpt_state.file_name, sizeof rpt_state.file_name, "%s", file.c_str());
    if (rpt_begin() != 0) fail("report file");
    rpt_state.polling = 0;
    // Static, so the bound addresses stay valid after this function returns. The texts are those
    // in the heading of sqlite_print.
    static char today[9] = "03/12/98", company[3] = "01", company_name[31] = "Bench";
    form_bind('R', 1, 1, today);
    form_bind('R', 1, 3, company);
    form_bind('R', 1, 4, company_name);
    if (ap_summary_print(f, work, head) != 0) fail("print");
    rpt_finish();
    rpt_close();
    rpt_close_layout();
    // The work file is closed before it is deleted; the next run's selection makes its own.
    db_close(work);
    db_work_delete();
    db_close_all();
}

// Takes a plain function pointer, so the lambdas passed in cannot capture anything; they reach dir
// because it is a global.
double seconds_of(void (*f)()) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void KS_LedgerUpdate(benchmark::State& st) {
    for (auto _ : st) {
        // Restoring rewrites whole files, so it stays outside seconds_of and does not count in the
        // iteration's time.
        restore_ours();
        const double s = seconds_of(ours_update);
        st.SetIterationTime(s);
        // With 3 iterations a third of each time is added, so the sum ends as the mean.
        seconds["ours update"] += s / double(st.max_iterations);
    }
}
void SQL_LedgerUpdate(benchmark::State& st) {
    for (auto _ : st) {
        reset_sqlite();
        const double s = seconds_of(sqlite_update);
        st.SetIterationTime(s);
        seconds["sqlite update"] += s / double(st.max_iterations);
    }
}
void KS_LedgerSummary(benchmark::State& st) {
    for (auto _ : st) {
        const double s = seconds_of([] { ours_print(dir + "ours.txt"); });
        st.SetIterationTime(s);
        seconds["ours print"] += s / double(st.max_iterations);
    }
}
void SQL_LedgerSummary(benchmark::State& st) {
    for (auto _ : st) {
        // Needs no reset: the selection of sqlite_print does not look at the state column, so rows
        // posted by the update benchmark are printed just the same.
        const double s = seconds_of([] { sqlite_print(dir + "sqlite.txt"); });
        st.SetIterationTime(s);
        seconds["sqlite print"] += s / double(st.max_iterations);
    }
}

}  // namespace

// Manual time makes the library report what SetIterationTime was given, leaving out the restoring
// between iterations.
BENCHMARK(KS_LedgerUpdate)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SQL_LedgerUpdate)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(KS_LedgerSummary)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SQL_LedgerSummary)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    set_up_ours();
    set_up_sqlite();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nour time / SQLite's (below 1: ours is faster)\n");
    // A filter on the command line can leave a benchmark out. The count test then skips the ratio,
    // where the [] operator would insert a zero and divide by it.
    if (seconds.count("ours update") && seconds.count("sqlite update"))
        std::printf("  ledger update          %6.2f\n", seconds["ours update"] / seconds["sqlite update"]);
    if (seconds.count("ours print") && seconds.count("sqlite print"))
        std::printf("  ledger summary print   %6.2f\n", seconds["ours print"] / seconds["sqlite print"]);
    sqlite3_close(db);
    std::error_code ec;
    // The error code form does not throw, so a directory that cannot be removed does not end the
    // run with an exception.
    std::filesystem::remove_all(dir, ec);
    return 0;
}
