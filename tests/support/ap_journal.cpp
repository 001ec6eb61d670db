// The journal fixture of the summary, update and register tests.
#include "tests/support/ap_journal.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "payables/model/chains.h"
#include "payables/model/ledger.h"
#include "payables/model/payables.h"
#include "tests/support/ap_books.h"
#include "tests/support/ap_paid.h"
#include "runtime/data/btree.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"

namespace {

// Writes a fixed set of payables records through the data layer and reads the resulting files back
// for comparison. Invoices, checks and payments of vendors on file go to the ap_paid functions,
// which keep chains and totals in step; a vendor not on file gets bare journal entries from
// put_entry. Open holds files for one scope, and its destructor calls DataFix::close_all without
// naming its slots. Two Opens must therefore not overlap: a helper that opens files is called
// before or after such a scope, not inside it.
struct Open {
    int slots[8];
    FileRequest list[9];
    // Takes at most eight file numbers, since list needs a ninth element for the terminating
    // request. Each request points at its own slots element, so o[0] is the slot of the first
    // number in the braces.
    Open(const char* module, std::initializer_list<int> files) {
        int k = 0;
        for (int n : files) {
            slots[k] = -1;
            list[k] = FileRequest{int16_t(-n), 0, 0, &slots[k]};
            ++k;
        }
        list[k] = FileRequest{0, 0, 0, nullptr};
        EXPECT_EQ(db_open_files(module, "01", list), 0) << module;
    }
    ~Open() { DataFix::close_all(); }
    int operator[](int i) const { return slots[i]; }
};

int32_t day(const std::string& date) { return date.empty() ? 0 : dt_parse(date.c_str()); }

std::string text_of(int slot, int element) {
    char t[64] = {};
    fld_get_data(element, t, slot);
    return t;
}

void put_entry(int journal, const char* kind, const std::string& vendor, const std::string& number, int32_t date,
               const std::string& description, const std::string& debit, const std::string& credit, double amount,
               const std::string& work_order, const std::string& function) {
    // pay can write two entries through one slot. Without the clearing, fields not set here, such
    // as the due date, could carry over from the entry before.
    fld_clear_group(AP_DATA, journal);
    fld_put_data(AE_KIND, kind, journal);
    fld_put_data(AE_VENDOR, vendor.c_str(), journal);
    fld_put_data(AE_INVOICE, number.c_str(), journal);
    fld_put_data(AE_INVOICE_DATE, &date, journal);
    fld_put_data(AE_DESCRIPTION, description.c_str(), journal);
    fld_put_data(AE_DEBIT_ACCOUNT, debit.c_str(), journal);
    fld_put_data(AE_CREDIT_ACCOUNT, credit.c_str(), journal);
    fld_put_data(AE_AMOUNT, &amount, journal);
    fld_put_data(AE_WORK_ORDER, work_order.c_str(), journal);
    fld_put_data(AE_FUNCTION, function.c_str(), journal);
    for (int e : {AE_LEDGER_STATE, AE_IN_HISTORY, AE_IN_JOB_COST}) fld_put_data(e, "N", journal);
    int32_t n = 0;
    ASSERT_EQ(db_data_op(&n, journal, 'A'), 0);
}

}  // namespace

std::string ApJournal::fixture_list() {
    return default_list() + "account | 1500000 | Clearing account   | 1\n" +
           "work-order | WO-2 | Loading bay        | 3\n";
}

void ApJournal::install_journal(const std::string& capacities, bool bare) {
    install(capacities, fixture_list());
    setup("station " + fix.dir + " 1 --date 03/12/98");
    if (bare) return;
    // A vendor's invoices are added oldest first because a part goes to the end of its chain
    // unsorted. Call order also fixes the journal: ten purchases, the discount and payment of
    // A100, the payment of C300 and that of Z900, fourteen entries. The parts add 2059.50 to the
    // open total and the two checks take off 500.00 and 400.00, leaving 1159.50; Z900 does not
    // touch it.
    const int32_t a100 = add_invoice("100", "A100", "03/02/98", 500.00, "6100000");
    add_invoice("100", "A101", "03/05/98", 120.00, "6100000");
    add_invoice("100", "CM1", "03/06/98", -40.00, "6100000");
    add_invoice("200", "B200", "03/03/98", 300.00, "5010000", "WO-1", "F1");
    add_invoice("200", "B201", "03/04/98", 75.50, "5010000", "WO-1", "F2");
    add_invoice("200", "B202", "03/08/98", 64.00, "5010000", "WO-2", "F1");
    const int32_t c300 = add_invoice("300", "C300", "03/04/98", 1000.00, "5000000");
    add_invoice("400", "D400", "03/07/98", 25.00, "1500000", "", "", "1500000");
    add_invoice("400", "D401", "03/08/98", 15.00, "15A0000");
    add_invoice("900", "Z900", "03/01/98", 50.00, "6100000");
    const int32_t c1 = add_check("100", "1001", "03/10/98", true);
    pay("100", c1, a100, "A100", "03/10/98", 490.00, 10.00);
    const int32_t c2 = add_check("300", "M002", "03/11/98", true);
    pay("300", c2, c300, "C300", "03/11/98", 400.00, 0);
    pay("900", 0, 0, "Z900", "03/02/98", 50.00, 0);
}

int32_t ApJournal::add_invoice(const std::string& vendor, const std::string& number, const std::string& date,
                               double amount, const std::string& debit, const std::string& work_order,
                               const std::string& function, const std::string& credit) {
    // A vendor held by another station also reads as not found and would get its entry without a
    // part. The 0 returned in that case can be handed to pay as its part.
    if (!this->vendor(vendor).found) {
        // A vendor deleted since: its entry alone.
        Open o("KSAP", {AP_FILE_JOURNAL});
        put_entry(o[0], "P", vendor, number, day(date), "Goods", debit, credit, amount, work_order, function);
        return 0;
    }
    ap_paid::Invoice in;
    in.vendor = vendor;
    in.number = number;
    in.date = day(date);
    in.amount = amount;
    in.debit = debit;
    in.credit = credit;
    in.text = "";
    in.description = "Goods";
    in.work_order = work_order;
    in.function = function;
    return ap_paid::invoice(in);
}

int32_t ApJournal::add_check(const std::string& vendor, const std::string& number, const std::string& date,
                             bool printed) {
    return ap_paid::check(vendor, number, printed, day(date));
}

void ApJournal::pay(const std::string& vendor, int32_t check, int32_t part, const std::string& number,
                    const std::string& date, double payment, double discount) {
    // With a part, number is unused, as ap_paid::pay takes it from the stored part. Without one,
    // check is unused and the entries debit 2000000, the default credit account of add_invoice.
    if (part != 0) {
        ap_paid::pay(check, {part}, payment, discount, day(date));
        return;
    }
    Open o("KSAP", {AP_FILE_JOURNAL});
    if (discount != 0)
        put_entry(o[0], "D", vendor, number, day(date), "Discount", "2000000", "4900000", discount, "", "");
    put_entry(o[0], "D", vendor, number, day(date), "Goods", "2000000", "1000000", payment, "", "");
}

void ApJournal::set_state(int32_t entry, const char* state) {
    Open o("KSAP", {AP_FILE_JOURNAL});
    // The whole record is read first so that the put changes one field and keeps the others; if
    // the read fails, nothing is written.
    ASSERT_EQ(db_get_data(o[0], entry), 0);
    fld_put_data(AE_LEDGER_STATE, state, o[0]);
    ASSERT_EQ(db_put_data(o[0], entry), 0);
}

int32_t ApJournal::ledger_select(int32_t from, int32_t to) {
    LedgerWorkHeader head{};
    {
        // The block ends before sort_work is called, so that close_all does not run while the sort
        // has its work file open.
        Open o("KSAP", {AP_FILE_JOURNAL});
        text_sprintf(head.company, "01");
        text_sprintf(head.reference, "FEB98");
        head.posting_date = 36586;
        text_sprintf(head.description, "Payables February");
        EXPECT_EQ(ap_ledger_select(o[0], from, to, &head), 0);
    }
    sort_work(head.count, GL_WORK_RECLEN);
    return head.count;
}

void ApJournal::sort_work(int32_t count, int reclen) {
    char name[160];
    EXPECT_EQ(db_work_name(name, sizeof name), 0);
    int work = -1;
    EXPECT_EQ(db_open(name, 1, &work), 0);
    // All records are read before the first is written back, or the rewriting would destroy unread
    // ones. The vectors compare as unsigned bytes from the left, so a binary number in a record
    // sorts by its stored bytes, not its value. Index i holds record i + 1; count must not be
    // negative, and 0 changes nothing.
    std::vector<std::vector<uint8_t>> recs(static_cast<size_t>(count), std::vector<uint8_t>(static_cast<size_t>(reclen)));
    for (int32_t i = 0; i < count; ++i) EXPECT_EQ(db_read(recs[size_t(i)].data(), i + 1, reclen, work), 0);
    std::sort(recs.begin(), recs.end());
    for (int32_t i = 0; i < count; ++i) EXPECT_EQ(db_write(recs[size_t(i)].data(), i + 1, reclen, work), 0);
    db_close(work);
}

void ApJournal::expect_files_whole(bool journal) {
    const ApBooks books = ap_books_check("01", journal);
    EXPECT_TRUE(books.sound()) << books.text();
    for (int f : {AP_FILE_VENDORS, AP_FILE_INVOICES, AP_FILE_CHECKS, AP_FILE_CHECK_LINES, AP_FILE_JOURNAL,
                  AP_FILE_HISTORY})
        setup("check " + fix.dir + " KSAP 01 " + std::to_string(f));
    setup("check " + fix.dir + " KSGL 01 5");
    for (int f : {JC_FILE_WORK_ORDERS, JC_FILE_STANDARD}) setup("check " + fix.dir + " KSJC 01 " + std::to_string(f));
}

std::string ApJournal::image(const std::string& module, int fileno) const {
    char name[32];
    // KSAP with file 5 gives KSAP0105.DAT. The name is joined to fix.dir with nothing between, so
    // the directory must end in a separator. A file that cannot be opened gives an empty string,
    // not a test failure.
    text_sprintf(name, "%s01%02d.DAT", module.c_str(), fileno);
    std::ifstream in(fix.dir + name, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<ApJournal::Transaction> ApJournal::transactions() {
    std::vector<Transaction> out;
    Open o("KSGL", {GL_FILE_TRANSACTIONS});
    const int t = o[0];
    DataFileHeader h{};
    db_read_header(&h, t);
    for (int32_t r = 1; r <= h.highest; ++r) {
        // Free records are left out, so positions in the result are not record numbers. For a
        // record in use this call also fills the buffer read below.
        if (db_get_in_use(r, t) != 0) continue;
        Transaction x;
        x.source = text_of(t, GE_SOURCE);
        x.reference = text_of(t, GE_REFERENCE);
        x.description = text_of(t, GE_DESCRIPTION);
        x.account = text_of(t, GE_ACCOUNT);
        x.closed = text_of(t, GE_CLOSED);
        x.reconciled = text_of(t, GE_RECONCILED);
        x.date = ap_get_link(t, GE_POSTING_DATE);
        x.amount = ap_get_amount(t, GE_AMOUNT);
        out.push_back(x);
    }
    return out;
}

void ApJournal::ledger_totals(double* income, double* posted) {
    Open o("KSGL", {GL_FILE_TRANSACTIONS});
    int32_t zero = 0;
    *income = *posted = 0;
    // The totals are in the header, record 0, not in a transaction. Both were set to 0 above, so a
    // failed read, which returns here, still leaves the caller defined values.
    ASSERT_EQ(db_access_record(AP_HEADER, &zero, o[0], 'G'), 0);
    fld_get(AP_HEADER, GE_INCOME_TOTAL, income, o[0]);
    fld_get(AP_HEADER, GE_POSTED_TOTAL, posted, o[0]);
}

std::vector<std::string> ApJournal::states() {
    std::vector<std::string> out;
    Open o("KSAP", {AP_FILE_JOURNAL});
    DataFileHeader h{};
    db_read_header(&h, o[0]);
    for (int32_t r = 1; r <= h.highest; ++r) {
        if (db_get_in_use(r, o[0]) != 0) {
            // The placeholder keeps record r at index r - 1. An entry fresh from put_entry reads
            // "NN" instead.
            out.push_back("");
            continue;
        }
        out.push_back(text_of(o[0], AE_LEDGER_STATE) + text_of(o[0], AE_IN_HISTORY));
    }
    return out;
}
