// The payables dictionary with the ledger and job-cost stand-ins, the files
// they describe, and the model routines: terms, the link test, rounding, the
// control record, the singly linked chains and the vendor ranges.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "payables/model/chains.h"
#include "payables/model/payables.h"
#include "payables/model/reports.h"
#include "runtime/data/btree.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/screen/form.h"
#include "tests/support/datafix.h"
#include "tools/setup/lib/dictread.h"
#include "tools/setup/lib/setup.h"
#include "tools/setup/lib/tables.h"

namespace {

// Builds the path of a module's compiled dictionary: "KSAP" gives KS_BUILD_DIR/files/KSAP00FR.DAT.
// The dictionary tests and the fixture's SetUp both take it from here, so the files are created
// from the same dictionary that is checked.
std::string dictionary_path(const std::string& module) {
    return std::string(KS_BUILD_DIR) + "/files/" + module + "00FR.DAT";
}

// Reads with EXPECT because ASSERT cannot be used in a function that returns a value. A failed
// read is reported with its text, and the caller still gets whatever the reader left in def.
DictDefinition dictionary(const std::string& module) {
    DictDefinition def;
    std::string error;
    EXPECT_EQ(dict_read(dictionary_path(module), &def, &error), 0) << error;
    return def;
}

// Every field of a module's dictionary by element: the same type and length
// wherever the element occurs (a failure names the two files).
std::map<int, DictField> module_wide_fields(const DictDefinition& def) {
    // The first occurrence of an element is the reference for the later ones; where keeps the
    // number of the file it came from, for the failure message.
    std::map<int, DictField> seen;
    std::map<int, int> where;
    for (const DictFile& f : def.files)
        for (const DictRecordType& r : f.records)
            for (const DictField& x : r.fields) {
                // Fields of index files are neither compared nor entered in the result.
                if (f.kind == 'K') continue;
                auto it = seen.find(x.element);
                if (it == seen.end()) {
                    seen[x.element] = x;
                    where[x.element] = f.fileno;
                    continue;
                }
                // Compares type and length only. EXPECT lets the scan go on after a difference, so
                // one run lists them all.
                EXPECT_TRUE(it->second.type == x.type && it->second.length == x.length)
                    << "element " << x.element << " differs between files " << where[x.element] << " and "
                    << int(f.fileno);
            }
    return seen;
}

// Gives the length of an index's key as the AP_KEY_ constants count it: the bytes of the key
// fields plus 4. Returns -1, which no expected length equals, when the data file has no index of
// that number. The data file itself must be in the dictionary, as the result of dict_find is
// dereferenced at once.
int key_length(const DictDefinition& def, int data_file, int index) {
    std::vector<IndexLayout> layouts;
    std::string error;
    EXPECT_EQ(dict_index_layouts(def, *dict_find(def, data_file), &layouts, &error), 0) << error;
    for (const IndexLayout& l : layouts)
        if (l.fileno == index) return l.key_bytes + 4;
    return -1;
}

// Gives a child's exit code, or -1 when a signal ended it, so a crash in the child cannot pass for
// exit code 0.
int wait_child(pid_t pid) {
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace

TEST(PayablesDictionary, FilesElementsAndWidthsAsTheProgramsUseThem) {
    const DictDefinition def = dictionary("KSAP");
    // Index file to the data file it belongs to. A file number missing from this map is taken for
    // a data file below.
    const std::map<int, int> index_of = {{AP_FILE_BY_NUMBER, AP_FILE_VENDORS},    {AP_FILE_BY_NAME, AP_FILE_VENDORS},
                                         {AP_FILE_HISTORY_BY_DATE, AP_FILE_HISTORY},
                                         {AP_FILE_INVOICE_KEYS, AP_FILE_INVOICES},
                                         {AP_FILE_CHECKS_BY_VENDOR, AP_FILE_CHECKS}};
    for (int n = 1; n <= 12; ++n) {
        SCOPED_TRACE("file " + std::to_string(n));
        const DictFile* f = dict_find(def, n);
        // ASSERT, since the pointer is used in the lines that follow.
        ASSERT_NE(f, nullptr);
        if (index_of.count(n)) {
            EXPECT_EQ(f->kind, 'K');
            EXPECT_EQ(f->data_file, index_of.at(n));
            continue;
        }
        EXPECT_EQ(f->kind, 'M');
        const DictRecordType* head = dict_record(*f, AP_HEADER);
        const DictRecordType* data = dict_record(*f, AP_DATA);
        ASSERT_TRUE(head && data);
        // Guards the indexing in the next line, which takes the first four header fields as
        // elements 1 to 4 in that order.
        ASSERT_GE(head->fields.size(), 4u);
        for (int e = 1; e <= 4; ++e) EXPECT_EQ(head->fields[e - 1].element, e);
        // A record in use never begins like a free one (six 0xFF bytes).
        EXPECT_EQ(data->fields[0].type, 'T');
    }
    // The numbering ends at 12; a file added to the dictionary has to be added to this test too.
    EXPECT_EQ(dict_find(def, 13), nullptr);

    // Not const, because the lookups below use operator[]. An element absent from the dictionary
    // gets a default-constructed entry there rather than stopping the test.
    std::map<int, DictField> seen = module_wide_fields(def);
    for (int e : {AE_AMOUNT, AE_SETTLED, AE_CHECK_TOTAL, AE_LINE_DISCOUNT, AE_REMAINING_AMOUNT,
                  AE_LAST_CHECK_AMOUNT, AE_BALANCE, AE_PURCHASES_LAST_YEAR, AE_PURCHASES_YEAR, AE_PURCHASES_MONTH,
                  AE_OPEN_TOTAL})
        EXPECT_EQ(seen[e].type, 'D') << "money element " << e;
    for (const auto& [e, x] : seen)
        if (x.type == 'F') {
            // The percent is the one element of type F that is allowed; an amount declared that
            // way would fail here.
            EXPECT_EQ(e, AE_PERCENT);
        }
    for (int e : {AE_DISCOUNT_TERMS, AE_DUE_TERMS, AE_REMAINING_COUNT, AE_AGING_LIMIT_1, AE_AGING_LIMIT_4})
        EXPECT_EQ(seen[e].type, 'I') << "count " << e;
    // Dates travel through the field routines as int32_t day numbers, the way add_part passes an
    // invoice date.
    for (int e : {AE_LAST_INVOICE_DATE, AE_INVOICE_DATE, AE_DUE_DATE, AE_DISCOUNT_DATE, AE_CHECK_DATE,
                  AE_LAST_CHECK_DATE, AE_LAST_GENERATED})
        EXPECT_EQ(seen[e].type, 'J') << "date " << e;
    // Links hold record numbers; 54, for one, chains the invoice parts and is read into an int32_t
    // by walk().
    for (int e : {28, 29, 30, 31, 36, 37, 54, 58, 59, 62, 64, 73, 87}) EXPECT_EQ(seen[e].type, 'L') << "link " << e;
    EXPECT_EQ(seen[AE_DUE_DAY].type, 'Y');

    // Text elements against the width constants. Callers size their buffers by these, such as
    // number[AW_INVOICE + 1] in walk(), so a dictionary field made longer than its constant would
    // no longer fit.
    const std::pair<int, int> widths[] = {
        {AE_VENDOR, AW_VENDOR}, {AE_VENDOR_CODE, AW_VENDOR_CODE}, {AE_NAME, AW_NAME}, {AE_PAYEE_NAME, AW_NAME},
        {AE_LAST_CHECK_NUMBER, AW_CHECK_NUMBER}, {AE_CHECK_NUMBER, AW_CHECK_NUMBER}, {AE_INVOICE, AW_INVOICE},
        {AE_INVOICE_TEXT, AW_INVOICE_TEXT}, {AE_DESCRIPTION, AW_DESCRIPTION}, {AE_BUDGET_CODE, AW_BUDGET_CODE},
        {AE_WORK_ORDER, AW_WORK_ORDER}, {AE_FUNCTION, AW_FUNCTION}, {AE_LEDGER_COMPANY, AW_COMPANY},
        {AE_JOB_COST_COMPANY, AW_COMPANY}, {AE_KIND, AW_FLAG}, {AE_DEBIT_ACCOUNT, AW_ACCOUNT},
        {AE_CREDIT_ACCOUNT, AW_ACCOUNT}, {AE_DISCOUNT_ACCOUNT, AW_ACCOUNT}, {AE_PAYABLES_ACCOUNT, AW_ACCOUNT},
        {AE_CASH_ACCOUNT, AW_ACCOUNT}, {AE_EXPENSE_ACCOUNT, AW_ACCOUNT},
    };
    for (const auto& [e, w] : widths) {
        EXPECT_EQ(seen[e].type, 'T') << "element " << e;
        EXPECT_EQ(seen[e].length, w) << "element " << e;
    }
    // A check copies the vendor's address lines into its own.
    for (int i = 0; i < 4; ++i) {
        // Relies on the four address elements being numbered one after the other, for the vendor
        // and for the payee alike.
        EXPECT_EQ(seen[AE_ADDRESS_1 + i].length, AW_ADDRESS);
        EXPECT_EQ(seen[AE_PAYEE_ADDRESS_1 + i].length, AW_ADDRESS);
    }
    for (int e : {20, 23, 25, 26, 52, 53, 60, 61, 69, 85}) EXPECT_EQ(seen[e].length, AW_FLAG) << "flag " << e;

    // Code that searches an index passes a key length, so these constants have to move together
    // with the dictionary. Checks by vendor share the length of vendors by number, and an invoice
    // key takes the vendor and the invoice number.
    EXPECT_EQ(key_length(def, AP_FILE_VENDORS, AP_FILE_BY_NUMBER), AP_KEY_BY_NUMBER);
    EXPECT_EQ(key_length(def, AP_FILE_VENDORS, AP_FILE_BY_NAME), AP_KEY_BY_NAME);
    EXPECT_EQ(key_length(def, AP_FILE_CHECKS, AP_FILE_CHECKS_BY_VENDOR), AP_KEY_BY_NUMBER);
    EXPECT_EQ(key_length(def, AP_FILE_HISTORY, AP_FILE_HISTORY_BY_DATE), AP_KEY_HISTORY);
    EXPECT_EQ(key_length(def, AP_FILE_INVOICES, AP_FILE_INVOICE_KEYS), AW_VENDOR + AW_INVOICE + 4);
}

TEST(PayablesDictionary, LedgerAndJobCostStandInsHoldWhatPayablesNames) {
    const DictDefinition gl = dictionary("KSGL");
    std::map<int, DictField> g = module_wide_fields(gl);
    EXPECT_EQ(g[GE_ACCOUNT].type, 'T');
    EXPECT_EQ(g[GE_ACCOUNT].length, AW_ACCOUNT);
    EXPECT_EQ(key_length(gl, GL_FILE_ACCOUNTS, GL_FILE_BY_ACCOUNT), AW_ACCOUNT + 4);
    for (int e : {58, 66, 67}) EXPECT_EQ(g[e].type, 'D') << e;
    // Only presence is asked here. count() is used because operator[] would insert the missing
    // element.
    for (int e : {51, 52, 54, 60, 61, 62, 63, 64}) EXPECT_TRUE(g.count(e)) << e;

    const DictDefinition jc = dictionary("KSJC");
    // Files 3, 4, 5 and 16 are not asked for, so the list has gaps.
    for (int n : {1, 2, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17}) EXPECT_NE(dict_find(jc, n), nullptr) << n;
    std::map<int, DictField> j = module_wide_fields(jc);
    EXPECT_EQ(j[JE_WORK_ORDER].length, AW_WORK_ORDER);
    EXPECT_EQ(j[JE_FUNCTION].length, AW_FUNCTION);
    // The text is 17 characters and four blanks, which makes 21.
    EXPECT_EQ(j[214].length, 21);   // "Updated From A.P.    "
    EXPECT_EQ(key_length(jc, JC_FILE_WORK_ORDERS, JC_FILE_BY_WORK_ORDER), AW_WORK_ORDER + 4);
    EXPECT_EQ(key_length(jc, JC_FILE_STANDARD, JC_FILE_STANDARD_BY_CODE), AW_FUNCTION + 4);
    // This key joins two elements, the function and the work order, so its length is the sum of
    // both widths plus 4.
    EXPECT_EQ(key_length(jc, JC_FILE_FUNCTIONS, JC_FILE_BY_FUNCTION), AW_FUNCTION + AW_WORK_ORDER + 4);
    for (int e : {60, 61, 68, 69, 89, 116, 117, 118, 144, 188, 196, 201, 207, 208, 209, 210, 226, 227, 262, 263,
                  375, 376, 377})
        EXPECT_EQ(j[e].type, 'D') << "total " << e;
}

namespace {

// Companies "01" of the payables, ledger and job-cost modules in a temporary
// installation, their files created from the compiled dictionaries.
class PayablesFiles : public ::testing::Test {
protected:
    DataFix fix;

    // Sets the program context, writes the path table into the temporary directory and then
    // creates company "01" of each module. A fixture derived from this one has to run it before
    // opening a file.
    void SetUp() override {
        fix.module = "KSAP";
        std::snprintf(prog_ctx.module, sizeof prog_ctx.module, "KSAP");
        std::snprintf(prog_ctx.company, sizeof prog_ctx.company, "01");
        std::string error;
        // fix.dir is joined to the file name without a separator, so it has to end in one. The
        // table comes before the files because db_open_files is later given a module and a company
        // but no directory.
        ASSERT_EQ(tbl_write_pathtb(fix.dir + "UTPATHTB.DAT", {fix.dir}, &error), 0) << error;
        for (const char* m : {"KSAP", "KSGL", "KSJC"}) {
            FilesSetup fs;
            fs.dir = fix.dir;
            fs.module = m;
            fs.company = "01";
            fs.dictionary = dictionary_path(m);
            // Small files are enough: no test on this fixture adds more than six records to one
            // file.
            fs.default_capacity = 10;
            ASSERT_EQ(setup_company_files(fs, &error), 0) << error;
        }
    }

    // Opens one file of company "01" and returns its slot, or -1 if none was assigned. The request
    // carries the file number negated, and an all-zero entry ends the list. A failure is recorded
    // without leaving the test, so callers in a child process check the slot themselves.
    int open(int fileno, const char* module = "KSAP") {
        int slot = -1;
        FileRequest list[2] = {{int16_t(-fileno), 0, 0, &slot}, {0, 0, 0, nullptr}};
        EXPECT_EQ(db_open_files(module, "01", list), 0);
        return slot;
    }
};

}  // namespace

// Writes a generated value to each data field, adds the record, reads it back into a cleared
// buffer and compares, then does the same for the header. Run over all three modules, it shows
// that the dictionaries, the created files and the field routines agree on each offset and length.
TEST_F(PayablesFiles, EveryElementOfEveryFileReadsBackAsWritten) {
    for (const char* module : {"KSAP", "KSGL", "KSJC"}) {
        const DictDefinition def = dictionary(module);
        // Sized once and never resized, because the requests below keep pointers to its elements.
        std::vector<int> slots(def.files.size(), -1);
        std::vector<FileRequest> list;
        for (size_t i = 0; i < def.files.size(); ++i) list.push_back({int16_t(-def.files[i].fileno), 0, 0, &slots[i]});
        list.push_back({0, 0, 0, nullptr});
        ASSERT_EQ(db_open_files(module, "01", list.data()), 0) << module;

        for (size_t i = 0; i < def.files.size(); ++i) {
            const DictFile& f = def.files[i];
            SCOPED_TRACE(std::string(module) + " file " + std::to_string(f.fileno));
            // Index files must get a slot as well, which is why this stands before the test on the
            // kind.
            ASSERT_GE(slots[i], 0);
            if (f.kind != 'M') continue;
            const int s = slots[i];
            // Both buffers have to hold the widest value of any field in the three dictionaries.
            uint8_t v[300], got[300];
            ASSERT_EQ(fld_clear_group(AP_DATA, s), 0);
            // Descriptors of one record type lie next to each other, so the walk starts at the
            // first and stops when the type changes.
            for (FieldDescriptor* d = fld_find_descriptor(AP_DATA, 0, s); d && d->rectype == AP_DATA; ++d) {
                // The value depends on the descriptor alone, so the reading loop can generate it
                // again and nothing has to be stored.
                datafix_field_value(*d, v);
                ASSERT_EQ(fld_put(AP_DATA, d->element, v, s), 0) << "element " << d->element;
            }
            int32_t rec = 0;
            // 'A' adds the buffer as a new record and sets rec to its number, which the read and
            // the index searches below use.
            ASSERT_EQ(db_access_record(AP_DATA, &rec, s, 'A'), 0);
            // Without clearing the buffer, the comparison could succeed on the bytes still there
            // from writing, even if nothing had reached the file.
            ASSERT_EQ(fld_clear_group(AP_DATA, s), 0);
            ASSERT_EQ(db_access_record(AP_DATA, &rec, s, 'G'), 0);
            for (FieldDescriptor* d = fld_find_descriptor(AP_DATA, 0, s); d && d->rectype == AP_DATA; ++d) {
                datafix_field_value(*d, v);
                ASSERT_EQ(fld_get(AP_DATA, d->element, got, s), 0);
                EXPECT_EQ(std::memcmp(got, v, datafix_value_size(*d)), 0) << "element " << d->element;
            }
            // The record is found through each of the file's indexes.
            for (int k = 0; k < DB_MAX_INDEXES && db_slots[s].index_slots[k] >= 0; ++k) {
                // The key is built from the record just read back, and key_build sets the length
                // that the search then uses. The first negative index slot ends the loop, so a
                // file without indexes passes through it untouched.
                uint8_t key[128];
                int len = 0;
                ASSERT_EQ(key_build(key, rec, s, db_slots[s].index_slots[k], &len), 0);
                EXPECT_EQ(key_find(key, len, 0, db_slots[s].index_slots[k]), rec) << "index " << k;
            }

            // Record 0 is the file's header. It is read before it is changed so that its elements
            // up to AE_HIGHEST, which the loops pass over, are written back as they were.
            int32_t zero = 0;
            ASSERT_EQ(db_access_record(AP_HEADER, &zero, s, 'G'), 0);
            for (FieldDescriptor* d = fld_find_descriptor(AP_HEADER, 0, s); d && d->rectype == AP_HEADER; ++d)
                if (d->element > AE_HIGHEST) {
                    datafix_field_value(*d, v);
                    ASSERT_EQ(fld_put(AP_HEADER, d->element, v, s), 0);
                }
            ASSERT_EQ(db_access_record(AP_HEADER, &zero, s, 'P'), 0);
            ASSERT_EQ(fld_clear_group(AP_HEADER, s), 0);
            ASSERT_EQ(db_access_record(AP_HEADER, &zero, s, 'G'), 0);
            for (FieldDescriptor* d = fld_find_descriptor(AP_HEADER, 0, s); d && d->rectype == AP_HEADER; ++d)
                if (d->element > AE_HIGHEST) {
                    datafix_field_value(*d, v);
                    ASSERT_EQ(fld_get(AP_HEADER, d->element, got, s), 0);
                    EXPECT_EQ(std::memcmp(got, v, datafix_value_size(*d)), 0) << "header element " << d->element;
                }
            // One record was added to this file, and rewriting the header must not have disturbed
            // that count.
            int32_t in_use = 0;
            ASSERT_EQ(fld_get(AP_HEADER, AE_IN_USE, &in_use, s), 0);
            EXPECT_EQ(in_use, 1);
        }
        // The files are closed before the next module's are opened, since the slots vector ends
        // with this iteration.
        DataFix::close_all();
    }
}

// The control record is kept in the header of the journal file. On a newly created file its texts
// read as empty strings, and an empty company code counts as not linked.
TEST_F(PayablesFiles, ControlRecordNeverSetReadsAsLinkedToNothing) {
    const int journal = open(AP_FILE_JOURNAL);
    ApControlRecord c;
    ASSERT_EQ(ap_control_read(journal, &c), 0);
    EXPECT_STREQ(c.ledger_company, "");
    EXPECT_STREQ(c.payables_account, "");
    EXPECT_FALSE(ap_company_linked(c.ledger_company));
    EXPECT_FALSE(ap_company_linked(c.job_cost_company));

    int32_t zero = 0;
    // The header is read first, so that writing it back changes these two elements and keeps the
    // others.
    ASSERT_EQ(db_access_record(AP_HEADER, &zero, journal, 'G'), 0);
    ASSERT_EQ(fld_put(AP_HEADER, AE_LEDGER_COMPANY, "01", journal), 0);
    ASSERT_EQ(fld_put(AP_HEADER, AE_PAYABLES_ACCOUNT, "2000000", journal), 0);
    ASSERT_EQ(db_access_record(AP_HEADER, &zero, journal, 'P'), 0);
    ASSERT_EQ(ap_control_read(journal, &c), 0);
    EXPECT_TRUE(ap_company_linked(c.ledger_company));
    EXPECT_STREQ(c.payables_account, "2000000");
}

// A linked company code is exactly two letters or digits and not "00". One character, three
// characters, a blank, a punctuation mark and a null pointer all mean no link.
TEST(PayablesModel, CompanyLinkAndRounding) {
    const std::pair<const char*, bool> links[] = {
        {"01", true}, {"A9", true}, {"zz", true}, {"00", false}, {"0", false}, {"", false},  {"0 ", false},
        {" 1", false}, {"A-", false}, {"012", false}, {nullptr, false},
    };
    for (const auto& [code, linked] : links) EXPECT_EQ(ap_company_linked(code), linked) << (code ? code : "null");

    // 1.005 and 2.675 are stored as doubles slightly below the half cent, so rounding the stored
    // value strictly would give 1.00 and 2.67. The expected results round the decimal amount,
    // halves away from zero.
    EXPECT_EQ(ap_round(1.005), 1.01);
    EXPECT_EQ(ap_round(-2.675), -2.68);
    EXPECT_EQ(ap_round(999999999.994), 999999999.99);
    // Minus zero equals zero in a comparison, so only the sign bit can show that a small negative
    // amount does not come back as -0.
    const double zero = ap_round(-0.001);
    EXPECT_FALSE(std::signbit(zero));
}

// With 'N' the number is a count of days: 12/25/98 plus 10 is 01/04/99. With 'Y' it is a day of
// the following month: 10 gives 01/10/99, and 31 from 03/15/98 passes over April, which has 30
// days, to 05/01/98. Slashes stand for years of the 1900s and dots for the 2000s, as 12/31/99 plus
// one day is 01.01.00.
TEST(PayablesModel, TermsGiveDueAndDiscountDates) {
    struct Case {
        const char* date;
        int16_t n;
        char kind;
        const char* due;
    } cases[] = {
        {"12/25/98", 10, 'N', "01/04/99"}, {"12/25/98", 10, 'Y', "01/10/99"}, {"03/15/98", 31, 'Y', "05/01/98"},
        {"12/15/99", 10, 'Y', "01.10.00"}, {"12/31/99", 1, 'N', "01.01.00"},  {"01/31/98", 1, 'Y', "02/01/98"},
        {"01/10/98", 0, 'N', "01/10/98"},  {"02.10.00", 29, 'Y', "03.29.00"}, {"01.20.00", 29, 'Y', "03.01.00"},
        {"11.15.99", 10, 'Y', "12.10.99"}, {"12.15.99", 10, 'Y', "12.31.99"}, {"12.20.99", 30, 'N', "12.31.99"},
        {"01/05/00", -10, 'N', "01/01/00"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(dt_format(ap_terms_due_date(dt_parse(c.date), c.n, c.kind)), c.due)
            << c.date << " " << c.n << c.kind;
    // Results stay within the calendar, whatever comes in.
    for (int32_t d : {-5, 0, 1, 73049, 80000})
        for (int16_t n : {int16_t(-999), int16_t(0), int16_t(999)})
            for (char k : {'Y', 'N'}) {
                // Day 1 is 01/01/00 and 73049 is 12.31.99, the end of 2099: 200 years of 365 days
                // plus 49 leap days. Dates outside that range and terms of 999 days either way are
                // held to these limits.
                const int32_t r = ap_terms_due_date(d, n, k);
                EXPECT_TRUE(r >= 1 && r <= 73049) << d << " " << n << k;
            }
}

namespace {

// Invoice parts of one vendor in file 03, chained through 54.
class PayablesChains : public PayablesFiles {
protected:
    int invoices = -1;
    // The chain's first and last are kept here in the fixture; no vendor record owns them in these
    // tests.
    ApChain chain{};

    // The base SetUp creates the files, so it has to run before the invoices are opened.
    void SetUp() override {
        PayablesFiles::SetUp();
        invoices = open(AP_FILE_INVOICES);
        chain = ApChain{invoices, AE_NEXT_INVOICE, 0, 0, false};
    }
    // Adds an invoice part without linking it and returns its record number. The buffer is cleared
    // first, so the part does not inherit the next link of the record handled before it.
    int32_t add_part(const char* number, const char* date) {
        fld_clear_group(AP_DATA, invoices);
        const int32_t day = dt_parse(date);
        fld_put_data(AE_VENDOR, "V1", invoices);
        fld_put_data(AE_INVOICE, number, invoices);
        fld_put_data(AE_INVOICE_DATE, &day, invoices);
        int32_t rec = 0;
        EXPECT_EQ(db_data_op(&rec, invoices, 'A'), 0);
        return rec;
    }
    // Adds a part and links it by date. Finding its place reads other members through the same
    // slot, hence the check that the buffer holds the new part afterwards. Only the typed prefix
    // is compared, as the field is padded with blanks.
    int32_t insert(const char* number, const char* date) {
        const int32_t rec = add_part(number, date);
        EXPECT_EQ(ap_chain_insert_by_date(&chain, rec, AE_INVOICE_DATE, dt_parse(date)), 0);
        // The new member is in the buffer again.
        char got[AW_INVOICE + 1] = {};
        fld_get_data(AE_INVOICE, got, invoices);
        EXPECT_EQ(std::string(got).substr(0, std::strlen(number)), number);
        return rec;
    }
    // The invoice numbers along the chain; the walk ends at the owner's last.
    std::string walk() {
        std::string out;
        int32_t prev = 0;
        // The limit of 20 ends the walk if a faulty link closes the chain into a ring. The read is
        // given a copy of r, so the number remembered in prev is the one the link held.
        for (int32_t r = chain.first, n = 0; r && n < 20; ++n) {
            int32_t rec = r;
            EXPECT_EQ(db_data_op(&rec, invoices, 'G'), 0);
            char number[AW_INVOICE + 1] = {};
            fld_get_data(AE_INVOICE, number, invoices);
            out += std::string(number).substr(0, std::string(number).find(' ')) + " ";
            prev = r;
            fld_get_data(AE_NEXT_INVOICE, &r, invoices);
        }
        EXPECT_EQ(prev, chain.last);
        return out;
    }
};

}  // namespace

TEST_F(PayablesChains, InsertByDateAppendAndUnlinkWithThePredecessor) {
    // The chain grows as A, then A B, C A B, C A D B and C A D E B; D goes behind A, which has the
    // same date.
    const int32_t a = insert("A", "03/10/98");   // the first member
    const int32_t b = insert("B", "03/20/98");   // later: appended
    const int32_t c = insert("C", "03/01/98");   // earlier than all: in front
    const int32_t d = insert("D", "03/10/98");   // equal dates keep their order
    const int32_t e = insert("E", "03/15/98");   // in the middle
    EXPECT_EQ(walk(), "C A D E B ");
    EXPECT_EQ(chain.first, c);

    // F has the earliest date of all and still ends up last.
    const int32_t f = add_part("F", "01/01/98");
    ASSERT_EQ(ap_chain_append(&chain, f), 0);   // an append keeps no order
    EXPECT_EQ(walk(), "C A D E B F ");
    // The search gives the record in front, 0 for the first member and -1 for a record that is not
    // in the chain.
    EXPECT_EQ(ap_chain_previous(&chain, a), c);
    EXPECT_EQ(ap_chain_previous(&chain, c), 0);
    EXPECT_EQ(ap_chain_previous(&chain, 99), -1);

    // The caller names the predecessor, with 0 for the first member. Unlinking F, the last, also
    // has to move chain.last back to B, which walk() checks.
    ASSERT_EQ(ap_chain_unlink(&chain, c, 0), 0);   // the first
    EXPECT_EQ(walk(), "A D E B F ");
    ASSERT_EQ(ap_chain_unlink(&chain, f, b), 0);   // the last
    EXPECT_EQ(walk(), "A D E B ");
    ASSERT_EQ(ap_chain_unlink(&chain, e, d), 0);   // a middle one
    EXPECT_EQ(walk(), "A D B ");
    // In the order A, D, B each one is the first member when its turn comes, so 0 is the right
    // predecessor each time.
    for (int32_t r : {a, d, b}) ASSERT_EQ(ap_chain_unlink(&chain, r, 0), 0);
    EXPECT_EQ(chain.first, 0);
    EXPECT_EQ(chain.last, 0);

    // Nothing is left locked by the neighbours' changes.
    const int64_t len = db_slots[invoices].reclen;
    // Record r starts at r times the record length, the header being record 0. The six parts are
    // records 1 to 6 of the new file.
    for (int32_t r = 1; r <= 6; ++r) EXPECT_FALSE(lock_held_here(invoices, r * len, len)) << r;
}

// A child process plays the other station: it locks B, signals, waits, changes B's description and
// releases. Meanwhile the parent appends C, which must change B's next link. The parent has to
// read B after it gets the lock; a copy read earlier would write the old description back.
TEST_F(PayablesChains, NeighbourHeldByAnotherStationIsWaitedForAndItsChangeKept) {
    insert("A", "03/10/98");
    const int32_t b = insert("B", "03/20/98");
    // The pipe makes the parent start only once the child holds the lock; without it the append
    // could win the race and prove nothing.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        // The child drops the data files it inherited and opens its own. It leaves through _exit,
        // so it does not run the rest of the tests, and its exit codes 1 to 3 tell which step
        // failed.
        DataFix::forget_inherited();
        const int s = open(AP_FILE_INVOICES);
        if (s < 0 || lock_acquire(b, s)) _exit(1);
        char ok = 'L';
        if (write(p[1], &ok, 1) != 1) _exit(2);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        int32_t n = b;
        // The change is written while the lock is still held, so the waiting parent cannot get in
        // between the read and the write.
        if (db_data_op(&n, s, 'G') || fld_put_data(AE_DESCRIPTION, "changed", s) || db_data_op(&n, s, 'P')) _exit(3);
        lock_release(b, s);
        _exit(0);
    }
    char got = 0;
    ASSERT_EQ(read(p[0], &got, 1), 1);
    const auto t0 = std::chrono::steady_clock::now();
    insert("C", "03/25/98");   // B's next is set under B's lock
    // The child sleeps 300 ms but the clock starts a little after its signal, so 200 ms leaves a
    // margin.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
    EXPECT_EQ(wait_child(pid), 0);
    close(p[0]);
    close(p[1]);
    EXPECT_EQ(walk(), "A B C ");
    int32_t n = b;
    char text[AW_DESCRIPTION + 1] = {};
    ASSERT_EQ(db_data_op(&n, invoices, 'G'), 0);
    fld_get_data(AE_DESCRIPTION, text, invoices);
    EXPECT_EQ(std::string(text).substr(0, 7), "changed");
}

// Adds four vendors in neither number nor name order, so an expected sequence can come only from
// the index. By name it is Alder 400, Bell 100, Carver 300, Drake 200.
TEST_F(PayablesFiles, VendorRangesInNumberAndNameOrder) {
    const int vendors = open(AP_FILE_VENDORS), by_number = open(AP_FILE_BY_NUMBER), by_name = open(AP_FILE_BY_NAME);
    const std::pair<const char*, const char*> list[] = {
        {"300", "Carver Tools"}, {"100", "Bell Supplies"}, {"400", "Alder Paper"}, {"200", "Drake Freight"},
    };
    for (const auto& [number, name] : list) {
        fld_clear_group(AP_DATA, vendors);
        fld_put_data(AE_VENDOR, number, vendors);
        fld_put_data(AE_NAME, name, vendors);
        int32_t rec = 0;
        ASSERT_EQ(db_data_op(&rec, vendors, 'A'), 0);
    }
    // Each case fills in the limits of its own order, and both limits belong to the range: 200 to
    // 300 gives both vendors. A range above the highest number gives none.
    struct Case {
        int order;
        const char *from_number, *to_number, *from_name, *to_name;
        const char* expected;
    } cases[] = {
        {AP_ORDER_NUMERIC, "      ", "zzzzzz", "", "zzz", "100 200 300 400 "},
        {AP_ORDER_NUMERIC, "200", "300", "", "", "200 300 "},
        {AP_ORDER_ALPHABETIC, "", "", "      ", "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", "400 100 300 200 "},
        {AP_ORDER_ALPHABETIC, "", "", "Bell Supplies", "Carver Tools", "100 300 "},
        {AP_ORDER_ALPHABETIC, "", "", "C", "D", "300 "},   // a to-name bounds whole names: Drake lies above D
        {AP_ORDER_NUMERIC, "500", "zzzzzz", "", "", ""},
    };
    for (const Case& c : cases) {
        VendorRange r;
        ASSERT_EQ(ap_vendor_range_keys(vendors, by_number, by_name, c.order, c.from_number, c.to_number, c.from_name,
                                       c.to_name, &r),
                  0);
        std::string got;
        // The range yields record numbers alone, so the vendor is read here. Zero and a negative
        // result both end the loop; the comparison below then shows whether vendors are absent.
        for (int32_t rec; (rec = ap_vendor_range_next(&r)) > 0;) {
            ASSERT_EQ(db_data_op(&rec, vendors, 'G'), 0);
            char number[AW_VENDOR + 1] = {};
            fld_get_data(AE_VENDOR, number, vendors);
            got += std::string(number).substr(0, 3) + " ";
        }
        EXPECT_EQ(got, c.expected) << c.from_number << "-" << c.to_number << " " << c.from_name << "-" << c.to_name;
    }
}

// The screens of the vendor and invoice programs never offer for entry what
// the postings keep: the balance, the chain links, the last check; an amount
// field takes no more than the largest amount.
TEST_F(PayablesFiles, VendorScreensOfferNothingThePostingsKeep) {
    // form_load takes no arguments and works from the program context, so the form file has to be
    // in the installation and the program number set before the call.
    std::filesystem::copy_file(std::string(KS_BUILD_DIR) + "/files/KSAPSCFM.DAT", fix.dir + "KSAPSCFM.DAT");
    for (int program : {1, 5}) {
        SCOPED_TRACE("program " + std::to_string(program));
        prog_ctx.program = static_cast<uint8_t>(program);
        ASSERT_EQ(form_load(), 0);
        int amounts = 0;
        for (int i = 0; i < form_screen_ctx.item_count; ++i) {
            const FormItem& it = form_screen_ctx.items[i];
            // Passes over items that are not fields, fields from another source than 'D', and
            // files numbered above the invoices.
            if (it.b[FI_KIND] != FK_FIELD || it.b[FF_SOURCE] != 'D' || it.b[FF_FILE] > AP_FILE_INVOICES) continue;
            const int element = form_item_number(&it, FF_NUMBER);
            // These three entry codes are the ones treated as accepting input; a kept element may
            // still appear on a screen under another code.
            const bool input = it.b[FF_ENTRY] == 'I' || it.b[FF_ENTRY] == 'M' || it.b[FF_ENTRY] == 'V';
            for (int kept : {28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 51, 54})
                EXPECT_FALSE(input && element == kept) << "element " << kept << " on screen " << int(it.b[FI_SCREEN]);
            if (input && element == AE_AMOUNT) {
                ++amounts;
                EXPECT_EQ(it.b[FF_WIDTH], 13);   // 9 digits, the point, 2 decimals, the sign
                // The top bit is masked off, and the lower seven bits give the number of decimals.
                EXPECT_EQ(it.b[FF_DECIMALS] & 0x7F, 2);
            }
        }
        // Counting the amount fields keeps the checks above from passing merely because none was
        // met: program 5 must have exactly one, program 1 none.
        EXPECT_EQ(amounts, program == 5 ? 1 : 0);
        form_close();
    }
}
