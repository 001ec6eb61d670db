// The payables installation of the payables program tests.
#include "tests/support/ap_install.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "payables/model/payables.h"
#include "runtime/data/btree.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "tests/support/ap_books.h"

namespace {

// Builds a payables installation in the test's own directory with the setup program, drives the
// terminal program to a chosen menu entry and reads the resulting records back as plain structs.
// install comes first, since the other steps need its files; start then leaves the terminal at the
// program, and the readers fetch what it stored. Each reader opens its files in this process,
// copies the fields out and ends with DataFix::close_all. For that reason parts, budgets and
// put_vendor_links call vendor before they open a file of their own.
const std::string bin_dir = KS_TEST_BIN_DIR;
const std::string files_dir = KS_TEST_FILES_DIR;

// Always opens for company 01. The slot number comes back through the pointer; the callers set it
// to -1 beforehand, which lets vendor tell that a file did not open.
int open_quiet(int fileno, int* slot) {
    FileRequest list[2] = {{int16_t(-fileno), 0, 0, slot}, {0, 0, 0, nullptr}};
    return db_open_files("KSAP", "01", list);
}

std::string text_of(int slot, int element) {
    char t[64] = {};
    fld_get_data(element, t, slot);
    return t;
}

}  // namespace

// prog_ctx is shared by the whole process, so module and company are set again before each test,
// whatever the one before left there.
void ApInstall::SetUp() {
    fix.module = "KSAP";
    std::snprintf(prog_ctx.module, sizeof prog_ctx.module, "KSAP");
    std::snprintf(prog_ctx.company, sizeof prog_ctx.company, "01");
}

// The lines hang together by account number: the three accounts of the control line and those
// ending the vendor lines are all defined by account lines. Vendor 400 leaves its last field
// empty, which gives tests a vendor without that account.
std::string ApInstall::default_list() {
    return "control | 01 | 01 | 4900000 | 2000000 | 1000000\n"
           "aging   | 30 | 60 | 90 | 120\n"
           "account | 1000000 | Cash in bank       | 1\n"
           "account | 2000000 | Accounts payable   | 2\n"
           "account | 4900000 | Purchase discounts | 4\n"
           "account | 5000000 | Purchases          | 5\n"
           "account | 5010000 | Freight in         | 5\n"
           "account | 6100000 | Office supplies    | 6\n"
           "vendor | 100 | Alder Paper Company | 12 Mill Road     | Riverton     | | | PAPER  | 10 | N | 2   | 30 | N | 6100000\n"
           "vendor | 200 | Bell Freight Lines  | 400 Depot Street | Suite 9      | Harbor City | | FREIGH | 0  | N | 0   | 10 | Y | 5010000\n"
           "vendor | 300 | Carver Tool Supply  | 77 Forge Lane    | Eastfield    | | | TOOLS  | 15 | N | 1.5 | 45 | N | 5000000\n"
           "vendor | 400 | Drake Telephone Co. | P.O. Box 2040    | Central City | | | PHONE  | 0  | N | 0   | 20 | Y |\n"
           "work-order | WO-1 | Warehouse extension | 3\n"
           "function   | F1   | Labour              | S\n"
           "function   | F2   | Materials           | D\n";
}

void ApInstall::setup(const std::string& args, int expect) {
    const std::string cmd = bin_dir + "/ks-setup " + args + " > /dev/null";
    // std::system returns a wait status with the exit code in its second byte, so an expected code
    // of 1 is compared as 256. A failed assertion leaves only this function; the caller carries on
    // with its next step.
    ASSERT_EQ(std::system(cmd.c_str()), expect << 8) << cmd;
}

// Works from the outside in: the installation, then each company, then that company's files, and
// the records last. The capacities apply to KSAP alone; the two other modules get a fixed 50.
void ApInstall::install(const std::string& capacities, const std::string& list) {
    setup("install " + fix.dir + " --stations 32 --path " + fix.dir + " --path " + bin_dir + "/ --company KSAP=01");
    for (const char* m : {"KSAP", "KSGL", "KSJC"}) {
        setup(std::string("company ") + fix.dir + " " + m + " 01 --name 'Northwind Supply' --title 'Kestrom Vardo' " +
              "--programs 2");
        const std::string dict = files_dir + "/" + m + "00FR.DAT";
        setup(std::string("files ") + fix.dir + " " + m + " 01 " + dict + " " +
              (std::string(m) == "KSAP" ? capacities : "--capacity 50"));
    }
    // "-" leaves the new files without records, while an empty list stands for default_list.
    if (list == "-") return;
    const std::string path = fix.dir + "records.txt";
    // The temporary stream closes at the end of this statement, so the records are on disk before
    // the setup program reads them.
    std::ofstream(path) << (list.empty() ? default_list() : list);
    setup("demo-items " + fix.dir + " KSAP 01 " + path);
}

// Waits for each screen before it sends the answer to it, and gives up with false at the first one
// that does not appear. Program 7 is sent as "7" and Return; success means menu_line stands on row
// 22.
bool ApInstall::start(PtyTerm& t, int station, int program, const std::string& menu_line) {
    if (!t.start(bin_dir + "/KSTRM.EXE", {},
                 {{"KUSER", fix.dir}, {"KFILES", files_dir + "/"}, {"KPROGS", bin_dir + "/"},
                  {"TERMNO", std::to_string(station)}, {"TERM", "xterm"}},
                 fix.dir))
        return false;
    if (!t.wait_text("Choose a module")) return false;
    t.send("2\r");
    if (!t.wait_text("01 Vendors")) return false;
    t.send(std::to_string(program) + "\r");
    return t.wait_row(22, menu_line);
}

// Looks up to 500 times, 10 ms apart, so it waits about five seconds at most. A timeout prints the
// screen and returns false but does not fail the test by itself, so the caller must check the
// result.
bool ApInstall::wait_gone(PtyTerm& t, int r, const std::string& text) {
    for (int i = 0; i < 500; ++i) {
        if (t.row(r).find(text) == std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "\"%s\" stayed on row %d:\n%s", text.c_str(), r, t.screen().c_str());
    return false;
}

bool ApInstall::cursor_at(PtyTerm& t, int r, int c) {
    for (int i = 0; i < 500; ++i) {
        int row = -1, col = -1;
        t.cursor(&row, &col);
        if (row == r && col == c) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Unlike wait_gone this marks the test as failed, though the test runs on unless the caller
    // looks at the result.
    ADD_FAILURE() << "the cursor is not at " << r << "," << c << ":\n" << t.screen();
    return false;
}

ApInstall::Vendor ApInstall::vendor(const std::string& number) {
    Vendor v;
    int s = -1, x = -1;
    open_quiet(AP_FILE_VENDORS, &s);
    open_quiet(AP_FILE_BY_NUMBER, &x);
    uint8_t key[AP_KEY_BY_NUMBER] = {};
    char padded[AW_VENDOR + 1];
    // Keys have a fixed width: "100" is filled up with three blanks, and a longer number is cut to
    // six characters.
    text_sprintf(padded, "%-6.6s", number.c_str());
    std::memcpy(key, padded, AW_VENDOR);
    // Without both files there is no search and recno is 0, which the test below treats as not
    // found.
    v.recno = s >= 0 && x >= 0 ? key_find(key, AW_VENDOR, 0, x) : 0;
    int32_t n = v.recno;
    if (v.recno > 0 && db_data_op(&n, s, 'g') == 0) {
        v.found = true;
        v.name = text_of(s, AE_NAME);
        v.expense = text_of(s, AE_EXPENSE_ACCOUNT);
        v.discount_kind = text_of(s, AE_DISCOUNT_KIND);
        v.due_kind = text_of(s, AE_DUE_KIND);
        fld_get_data(AE_DISCOUNT_TERMS, &v.discount_terms, s);
        fld_get_data(AE_DUE_TERMS, &v.due_terms, s);
        fld_get_data(AE_BALANCE, &v.balance, s);
        fld_get_data(AE_PURCHASES_YEAR, &v.year, s);
        fld_get_data(AE_PURCHASES_MONTH, &v.month, s);
        fld_get_data(AE_LAST_INVOICE_DATE, &v.last_invoice_date, s);
        fld_get_data(AE_FIRST_INVOICE, &v.first_invoice, s);
        fld_get_data(AE_LAST_INVOICE, &v.last_invoice, s);
        fld_get_data(AE_FIRST_BUDGET, &v.first_budget, s);
        fld_get_data(AE_LAST_BUDGET, &v.last_budget, s);
    }
    DataFix::close_all();
    return v;
}

std::vector<ApInstall::Part> ApInstall::parts(const std::string& number) {
    std::vector<Part> out;
    const Vendor v = vendor(number);
    int s = -1;
    open_quiet(AP_FILE_INVOICES, &s);
    // The limit of 100 ends the loop even when the chain runs in a circle, so a damaged file gives
    // a wrong list and not a hanging test.
    for (int32_t r = v.first_invoice; r > 0 && out.size() < 100;) {
        int32_t n = r;
        // A link that cannot be read ends the list; the parts gathered so far are still returned.
        if (db_data_op(&n, s, 'G') != 0) break;
        Part p;
        p.recno = r;
        p.number = text_of(s, AE_INVOICE);
        p.debit = text_of(s, AE_DEBIT_ACCOUNT);
        p.credit = text_of(s, AE_CREDIT_ACCOUNT);
        fld_get_data(AE_INVOICE_DATE, &p.date, s);
        fld_get_data(AE_DUE_DATE, &p.due, s);
        fld_get_data(AE_DISCOUNT_DATE, &p.discount_date, s);
        fld_get_data(AE_AMOUNT, &p.amount, s);
        fld_get_data(AE_SETTLED, &p.settled, s);
        fld_get_data(AE_PERCENT, &p.percent, s);
        out.push_back(p);
        // Comes last because it replaces r, and the fields above belong to the record still in the
        // buffer.
        fld_get_data(AE_NEXT_INVOICE, &r, s);
    }
    DataFix::close_all();
    return out;
}

std::vector<ApInstall::Budget> ApInstall::budgets(const std::string& number) {
    std::vector<Budget> out;
    const Vendor v = vendor(number);
    int s = -1;
    open_quiet(AP_FILE_BUDGETS, &s);
    // Follows the vendor's budget chain in the same way as parts, with the same limit of 100.
    for (int32_t r = v.first_budget; r > 0 && out.size() < 100;) {
        int32_t n = r;
        if (db_data_op(&n, s, 'G') != 0) break;
        Budget b;
        b.recno = r;
        b.number = text_of(s, AE_INVOICE);
        b.text = text_of(s, AE_INVOICE_TEXT);
        b.description = text_of(s, AE_DESCRIPTION);
        b.debit = text_of(s, AE_DEBIT_ACCOUNT);
        b.credit = text_of(s, AE_CREDIT_ACCOUNT);
        b.limited = text_of(s, AE_LIMITED);
        b.code = text_of(s, AE_BUDGET_CODE);
        fld_get_data(AE_AMOUNT, &b.amount, s);
        fld_get_data(AE_REMAINING_AMOUNT, &b.remaining, s);
        fld_get_data(AE_REMAINING_COUNT, &b.count, s);
        fld_get_data(AE_LAST_GENERATED, &b.last_date, s);
        fld_get_data(AE_DUE_DAY, &b.due_day, s);
        out.push_back(b);
        fld_get_data(AE_NEXT_BUDGET, &r, s);
    }
    DataFix::close_all();
    return out;
}

std::vector<ApInstall::Entry> ApInstall::journal() {
    std::vector<Entry> out;
    int s = -1;
    open_quiet(AP_FILE_JOURNAL, &s);
    DataFileHeader h{};
    db_read_header(&h, s);
    // Journal entries are not reached through a vendor, so the file is read by record number and
    // the entries come in that order. The header was zeroed, so one that cannot be read gives an
    // empty list.
    for (int32_t r = 1; r <= h.highest; ++r) {
        if (db_is_free(r, s) != E_IN_USE) continue;
        int32_t n = r;
        // The next record number does not depend on this record, so a failed read skips one entry
        // and does not end the list.
        if (db_data_op(&n, s, 'G') != 0) continue;
        Entry e;
        e.recno = r;
        e.kind = text_of(s, AE_KIND);
        e.vendor = text_of(s, AE_VENDOR);
        e.number = text_of(s, AE_INVOICE);
        e.work_order = text_of(s, AE_WORK_ORDER);
        e.function = text_of(s, AE_FUNCTION);
        fld_get_data(AE_INVOICE_DATE, &e.date, s);
        fld_get_data(AE_DUE_DATE, &e.due, s);
        fld_get_data(AE_DISCOUNT_DATE, &e.discount_date, s);
        fld_get_data(AE_AMOUNT, &e.amount, s);
        out.push_back(e);
    }
    DataFix::close_all();
    return out;
}

// Reads the total kept in record 0 of the invoice file. The result is 0 as well when that record
// cannot be had.
double ApInstall::open_total() {
    int s = -1;
    open_quiet(AP_FILE_INVOICES, &s);
    int32_t zero = 0;
    double v = 0;
    if (db_access_record(AP_HEADER, &zero, s, 'G') == 0) fld_get(AP_HEADER, AE_OPEN_TOTAL, &v, s);
    DataFix::close_all();
    return v;
}

int32_t ApInstall::in_use(int fileno) { return datafix_counters(fix.data_path(fileno)).in_use; }

// Gives each chain one record number as both its first and its last, so it describes a chain of a
// single member, or an empty one for 0. Only the vendor record is changed; the owner and the next
// link of the member are up to the test.
void ApInstall::put_vendor_links(const std::string& number, int32_t invoices, int32_t checks, int32_t budgets) {
    const int32_t recno = vendor(number).recno;
    ASSERT_GT(recno, 0) << number;
    int s = -1;
    ASSERT_EQ(open_quiet(AP_FILE_VENDORS, &s), 0);
    int32_t n = recno;
    ASSERT_EQ(db_data_op(&n, s, 'G'), 0);
    const int32_t values[] = {invoices, invoices, checks, checks, budgets, budgets};
    const int elements[] = {AE_FIRST_INVOICE, AE_LAST_INVOICE, AE_FIRST_CHECK,
                            AE_LAST_CHECK,    AE_FIRST_BUDGET, AE_LAST_BUDGET};
    for (int i = 0; i < 6; ++i) ASSERT_EQ(fld_put_data(elements[i], &values[i], s), 0);
    // The puts above change the record in the slot's buffer; this call writes it back.
    ASSERT_EQ(db_data_op(&n, s, 'P'), 0);
    DataFix::close_all();
}

// Checks the contents first, then has the setup program check each file, which must end with code
// 0. The journal is compared with the balances too, so this suits books whose journal still holds
// all postings.
void ApInstall::expect_books_whole() {
    const ApBooks books = ap_books_check();
    EXPECT_TRUE(books.sound()) << books.text();
    for (int f : {AP_FILE_VENDORS, AP_FILE_INVOICES, AP_FILE_CHECKS, AP_FILE_CHECK_LINES, AP_FILE_JOURNAL, AP_FILE_BUDGETS,
                  AP_FILE_HISTORY})
        setup("check " + fix.dir + " KSAP 01 " + std::to_string(f));
}
