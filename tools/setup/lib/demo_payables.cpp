// Loading the demonstration records of the payables module, its ledger and
// its job cost.
#include "tools/setup/lib/demo_payables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <set>
#include <vector>

#include "payables/model/chains.h"
#include "payables/model/checks.h"
#include "payables/model/invoices.h"
#include "payables/model/jobcost.h"
#include "payables/model/payables.h"
#include "runtime/data/btree.h"
#include "runtime/data/chains.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "tools/setup/lib/listfile.h"
#include "tools/setup/lib/tables.h"

namespace {

// Loads a typed list of payables, ledger and job-cost records into a company's existing files. The
// list is parsed and checked in full into a DemoList before a file is opened. The control record
// is settled first, because it names the ledger and job-cost companies and the payables and cash
// accounts; vendors come before the budgets chained to them, and invoice entries last. Records are
// built in a buffer per open file, so functions here often rely on the vendor or chain member that
// the call before left in the buffer. Records already on file are counted and kept.
struct Vendor {
    std::string number, name, address[4], code, discount_kind, due_kind, expense;
    int16_t discount_terms = 0, due_terms = 0;
    double percent = 0;
};
struct Budget {
    std::string vendor, number, text, description, debit, credit, limited, code;
    // The remaining amount has the sign of the amount or is 0; read_list refuses a pair of
    // opposite signs.
    double amount = 0, remaining = 0;
    int16_t count = 0;
    uint8_t due_day = 0;
};
struct History {
    std::string vendor, kind, invoice, text, description, work_order, function;
    // A day number from dt_parse, above 0 once the line is accepted.
    int32_t date = 0;
    double amount = 0;
};
struct Coded {
    // One shape serves five kinds of line. The extra text is checked as a number for accounts and
    // work orders but kept as text until the record is built; list and code lines leave it empty.
    std::string code, description, extra;   // account type, work-order status or function category
    std::string flags[3];                    // a work order's 88, 232 and 371 ('Y' or 'N', empty: blank)
};
struct Entry {
    // Work order and function are either both given or both empty.
    std::string vendor, invoice, description, work_order, function, debit;   // debit empty: the vendor's expense account
    int32_t date = 0;
    // Both amounts carry a sign, negative for a credit memo, and settled is never the larger of
    // the two in size.
    double amount = 0, settled = 0;   // settled: paid of it already
};
struct DemoList {
    // The has_ switches tell a missing line from one whose values are 0 or empty; without the line
    // the matching control fields are not touched.
    bool has_control = false;
    std::string control[5];   // ledger, job cost, discount, payables, cash
    int16_t aging[4] = {};
    bool has_aging = false;
    bool has_job_cost_control = false;
    uint8_t job_cost_control[4] = {};   // decimals of costs, rates, quantities; the hours switch
    std::vector<Vendor> vendors;
    std::vector<Coded> accounts, work_orders, functions, lists, codes;   // lists: function and line text
    std::vector<Budget> budgets;
    std::vector<Entry> entries;
    std::vector<History> history;
};

int fail(std::string* error, int code, const std::string& text) {
    *error = text;
    return code;
}

// Accepts a number without a fraction from low to high, both included: with 0 to 31, the text 31
// passes and 12.5 does not. The callers use *out only after a true result.
bool whole(const std::string& s, double low, double high, double* out) {
    return setup_list_number(s, out) && *out == static_cast<long>(*out) && *out >= low && *out <= high;
}

// A date column: MM/DD/YY, MM.DD.YY or YYYY-MM-DD, or -N for N days before
// today. Its day number, 0 when it is none of these.
int32_t list_date(const std::string& text) {
    char date[9];
    double back = 0;
    // For -N the number of today is taken and N subtracted: if today were day 45456, -30 would
    // give 45426. N may be up to 36500, and a result before day 1 counts as no date.
    if (!text.empty() && text[0] == '-' && setup_list_number(text.substr(1), &back) && back >= 0 && back <= 36500) {
        if (tbl_date_text("", date, nullptr)) return 0;
        const int32_t d = dt_parse(date) - static_cast<int32_t>(back);
        return d >= 1 ? d : 0;
    }
    return tbl_date_text(text, date, nullptr) ? 0 : dt_parse(date);
}

// The records of the list; 0, or 1 with *error naming the line.
int read_list(const std::string& path, DemoList* out, std::string* error) {
    std::vector<ListLine> lines;
    // The 0 leaves the number of columns open here, because it depends on the kind of the line;
    // the columns check below does that part.
    if (setup_read_list(path, 0, &lines, error)) return 1;
    for (const ListLine& l : lines) {
        const std::vector<std::string>& c = l.columns;
        const std::string where = path + ":" + std::to_string(l.number) + ": ";
        const std::string& kind = c[0];
        // Counts the columns after the kind, which itself is c[0]; hence the + 1 on both limits.
        // With one argument the number is exact, and columns(7, 9) accepts 7 to 9. It writes the
        // message itself, so callers just return.
        auto columns = [&](size_t n, size_t most = 0) {
            if (c.size() >= n + 1 && c.size() <= std::max(n, most) + 1) return true;
            *error = where + kind + " takes " + std::to_string(n) + (most > n ? " to " + std::to_string(most) : "") +
                     " columns after its kind";
            return false;
        };
        // Too long a text is refused rather than cut. An empty one passes unless it is needed,
        // though the message speaks of 1 character in both cases.
        auto width = [&](const std::string& s, size_t most, const char* what, bool needed) {
            if (s.size() <= most && (!needed || !s.empty())) return true;
            *error = where + what + " of 1 to " + std::to_string(most) + " characters expected";
            return false;
        };
        double v = 0;
        if (kind == "control") {
            if (!columns(5)) return 1;
            for (int i = 0; i < 5; ++i) out->control[i] = c[1 + i];
            if (!width(c[1], AW_COMPANY, "a ledger company", true) || !width(c[2], AW_COMPANY, "a job-cost company", true))
                return 1;
            for (int i = 3; i <= 5; ++i)
                if (!width(c[i], AW_ACCOUNT, "an account", false)) return 1;
            out->has_control = true;
        } else if (kind == "aging") {
            if (!columns(4)) return 1;
            for (int i = 0; i < 4; ++i) {
                // Each limit must exceed the one before, so 30, 60, 60, 90 is refused at the
                // third. The comparison reads aging[i - 1], which the previous round has stored.
                if (!whole(c[1 + i], 1, 9999, &v) || (i > 0 && v <= out->aging[i - 1]))
                    return fail(error, 1, where + "four ascending limits of 1 to 9999 days expected");
                out->aging[i] = static_cast<int16_t>(v);
            }
            out->has_aging = true;
        } else if (kind == "vendor") {
            if (!columns(13)) return 1;
            Vendor x;
            x.number = c[1];
            x.name = c[2];
            // The four address lines are columns 3 to 6, so the code follows in column 7; the
            // terms are columns 8 to 12 and the expense account is column 13.
            for (int i = 0; i < 4; ++i) x.address[i] = c[3 + i];
            x.code = c[7];
            x.discount_kind = c[9];
            x.due_kind = c[12];
            x.expense = c[13];
            if (!width(x.number, AW_VENDOR, "a vendor number", true) || !width(x.name, AW_NAME, "a name", true) ||
                !width(x.code, AW_VENDOR_CODE, "a vendor code", false) ||
                !width(x.expense, AW_ACCOUNT, "an expense account", false))
                return 1;
            for (const std::string& a : x.address)
                if (!width(a, AW_ADDRESS, "an address line", false)) return 1;
            if (!whole(c[8], 0, 999, &v)) return fail(error, 1, where + "discount terms of 0 to 999 expected");
            x.discount_terms = static_cast<int16_t>(v);
            if (!whole(c[11], 0, 999, &v)) return fail(error, 1, where + "due terms of 0 to 999 expected");
            x.due_terms = static_cast<int16_t>(v);
            if (!setup_list_number(c[10], &x.percent) || x.percent < 0 || x.percent > 100)
                return fail(error, 1, where + "a discount percent of 0 to 100 expected");
            for (const std::string* k : {&x.discount_kind, &x.due_kind})
                if (*k != "Y" && *k != "N") return fail(error, 1, where + "a terms kind of Y or N expected");
            out->vendors.push_back(x);
        } else if (kind == "budget") {
            if (!columns(12)) return 1;
            Budget b;
            b.vendor = c[1];
            b.number = c[2];
            b.text = c[3];
            b.description = c[4];
            b.debit = c[5];
            b.credit = c[6];
            b.limited = c[8];
            b.code = c[11];
            if (!width(b.vendor, AW_VENDOR, "a vendor number", true) ||
                !width(b.number, AW_INVOICE, "an invoice number", true) ||
                !width(b.text, AW_INVOICE_TEXT, "an invoice text", false) ||
                !width(b.description, AW_DESCRIPTION, "a description", false) ||
                !width(b.debit, AW_ACCOUNT, "an account", false) || !width(b.credit, AW_ACCOUNT, "an account", false) ||
                !width(b.code, AW_BUDGET_CODE, "a budget code", false))
                return 1;
            if (b.limited != "Y" && b.limited != "N") return fail(error, 1, where + "limited is Y or N");
            // An amount of 100 with -5 remaining is refused, as is -100 with 5; a remaining amount
            // of 0 fits either sign.
            if (!setup_list_number(c[7], &b.amount) || !setup_list_number(c[9], &b.remaining) ||
                (b.amount < 0 && b.remaining > 0) || (b.amount > 0 && b.remaining < 0))
                return fail(error, 1, where + "an amount and a remaining amount of its sign expected");
            if (!whole(c[10], 0, 999, &v)) return fail(error, 1, where + "a remaining count of 0 to 999 expected");
            b.count = static_cast<int16_t>(v);
            if (!whole(c[12], 0, 31, &v)) return fail(error, 1, where + "a due day of 0 to 31 expected");
            b.due_day = static_cast<uint8_t>(v);
            out->budgets.push_back(b);
        } else if (kind == "jc-control") {
            if (!columns(4)) return 1;
            for (int i = 0; i < 4; ++i) {
                // The fourth column is the hours switch and may be 0 or 1; the three before it are
                // decimals, up to 4.
                if (!whole(c[1 + i], 0, i == 3 ? 1 : 4, &v))
                    return fail(error, 1, where + "decimals of 0 to 4 and an hours switch of 0 or 1 expected");
                out->job_cost_control[i] = static_cast<uint8_t>(v);
            }
            out->has_job_cost_control = true;
        } else if (kind == "list" || kind == "code") {
            if (!columns(2)) return 1;
            Coded x{c[1], c[2], "", {}};
            if (!width(x.code, AW_FUNCTION, "a code", true) || !width(x.description, 30, "a text", true)) return 1;
            (kind == "list" ? out->lists : out->codes).push_back(x);
        } else if (kind == "entry") {
            if (!columns(7, 9)) return 1;
            // The date is column 3 and the amount column 5, so the initializer does not follow the
            // column order. Column 9, the debit account, may be left out, and the size test keeps
            // c[9] from being read past the end.
            Entry x{c[1], c[2], c[4], c[6], c[7], c.size() > 9 ? c[9] : "", list_date(c[3]), 0, 0};
            if (!width(x.vendor, AW_VENDOR, "a vendor number", true) ||
                !width(x.invoice, AW_INVOICE, "an invoice number", true) ||
                !width(x.description, AW_DESCRIPTION, "a description", false) ||
                !width(x.work_order, AW_WORK_ORDER, "a work order", false) ||
                !width(x.function, AW_FUNCTION, "a function", false) ||
                !width(x.debit, AW_ACCOUNT, "a debit account", false))
                return 1;
            // Day 0 is how list_date reports a text it cannot read.
            if (x.date == 0)
                return fail(error, 1, where + "a date (MM/DD/YY, MM.DD.YY for 20YY, or -N days before today) expected");
            if (!setup_list_number(c[5], &x.amount) || x.amount <= -1e9 || x.amount >= 1e9)
                return fail(error, 1, where + "an amount below 999999999.99 either way expected");
            if (x.work_order.empty() != x.function.empty())
                return fail(error, 1, where + "a work order and a function, or neither, expected");
            // Column 8 may be missing or empty, which leaves settled at 0. For an amount of 100,
            // 40 is accepted while -40 and 120 are refused; for a credit memo of -50, -20 is
            // accepted.
            if (c.size() > 8 && !c[8].empty() &&
                (!setup_list_number(c[8], &x.settled) || (x.settled != 0 && (x.amount < 0) != (x.settled < 0)) ||
                 std::fabs(x.settled) > std::fabs(x.amount)))
                return fail(error, 1, where + "a settled part of the amount, of its sign, expected");
            out->entries.push_back(x);
        } else if (kind == "history") {
            if (!columns(9)) return 1;
            History x;
            x.vendor = c[1];
            x.date = dt_parse(c[2].c_str());
            x.kind = c[3];
            x.invoice = c[4];
            x.text = c[5];
            x.description = c[6];
            x.work_order = c[8];
            x.function = c[9];
            if (!width(x.vendor, AW_VENDOR, "a vendor number", true) || !width(x.invoice, AW_INVOICE, "an invoice", false) ||
                !width(x.text, AW_INVOICE_TEXT, "a text", false) ||
                !width(x.description, AW_DESCRIPTION, "a description", false) ||
                !width(x.work_order, AW_WORK_ORDER, "a work order", false) ||
                !width(x.function, AW_FUNCTION, "a function", false))
                return 1;
            // History dates go straight to dt_parse and must have eight characters, so the -N form
            // of the entry lines is not available here.
            if (c[2].size() != 8 || x.date <= 0) return fail(error, 1, where + "a date MM/DD/YY expected");
            if (x.kind != "P" && x.kind != "D") return fail(error, 1, where + "a kind of P or D expected");
            if (!setup_list_number(c[7], &x.amount)) return fail(error, 1, where + "an amount expected");
            out->history.push_back(x);
        } else if (kind == "account" || kind == "work-order" || kind == "function") {
            if (!columns(3, kind == "work-order" ? 6 : 3)) return 1;
            Coded x{c[1], c[2], c[3], {}};
            // Columns 4 to 6 become flags[0] to flags[2]. The column check above lets only a work
            // order have more than three, and no more than six, so the index stays within the
            // array.
            for (size_t i = 4; i < c.size(); ++i) {
                if (c[i] != "Y" && c[i] != "N") return fail(error, 1, where + "Y or N expected");
                x.flags[i - 4] = c[i];
            }
            const size_t most = kind == "account" ? AW_ACCOUNT : kind == "work-order" ? AW_WORK_ORDER : AW_FUNCTION;
            if (!width(x.code, most, "a number", true) || !width(x.description, 30, "a description", false)) return 1;
            if (kind == "function") {
                if (x.extra != "D" && x.extra != "N" && x.extra != "S")
                    return fail(error, 1, where + "a category of D, N or S expected");
                out->functions.push_back(x);
            } else {
                // The range matches the one byte in which the loader stores the type or status, so
                // its later conversion from text cannot overflow.
                if (!whole(x.extra, 0, 255, &v)) return fail(error, 1, where + "a type or status of 0 to 255 expected");
                (kind == "account" ? out->accounts : out->work_orders).push_back(x);
            }
        } else {
            // A kind that is not known ends the load instead of being passed over, so a misspelt
            // line cannot go unnoticed.
            return fail(error, 1, where + "unknown kind \"" + kind + "\"");
        }
    }
    return 0;
}

// Files of one module and company, opened quietly and closed at the end.
struct Files {
    // The requests in list point at these elements, so the vector must keep its size while the
    // files are open. For the same reason a Files object is not to be copied: both copies would
    // close the same slots.
    std::vector<int> slots;
    std::vector<FileRequest> list;
    int open(const char* module, const std::string& company, std::initializer_list<int> numbers) {
        // The size is fixed before the loop takes addresses of the elements, and -1 marks a file
        // not opened yet.
        slots.assign(numbers.size(), -1);
        list.clear();
        size_t i = 0;
        for (int n : numbers) list.push_back({int16_t(-n), 0, 0, &slots[i++]});
        list.push_back({0, 0, 0, nullptr});
        if (db_open_files(module, company.c_str(), list.data()) != 0) return E_NOT_FOUND;
        // A return of 0 from the open is not enough: a file that did not open leaves its slot
        // negative. What did open is closed by the destructor.
        for (int s : slots)
            if (s < 0) return E_NOT_FOUND;
        return 0;
    }
    ~Files() {
        // The list is empty only if open was not called, so the close also follows an open that
        // failed part of the way.
        if (!list.empty()) db_close_files(list.data());
    }
};

// Whether the index holds a key beginning with the text padded to its width.
bool on_file(int index, const std::string& text, int width) {
    uint8_t key[64] = {};
    char padded[40];
    // Short text is filled with blanks and long text is cut, so exactly width characters are
    // compared. The width must stay below 40, the size of padded with its end.
    text_sprintf(padded, "%-*.*s", width, width, text.c_str());
    std::memcpy(key, padded, static_cast<size_t>(width));
    return key_find(key, width, 0, index) > 0;
}

// Record 0 of a file rewritten under its lock: put sets the header's fields.
template <class Put>
int put_header(int slot, Put put) {
    // Waits as long as another user holds record 0; any other lock error returns at once, with
    // nothing to release.
    int e;
    while ((e = lock_acquire(0, slot)) == E_LOCKED) db_wait();
    if (e) return e;
    int32_t zero = 0;
    // The header is read under the lock, before put changes its fields, so that the remaining
    // fields and another user's last changes are written back intact.
    e = db_access_record(AP_HEADER, &zero, slot, 'G');
    if (!e) e = put();
    if (!e) e = db_access_record(AP_HEADER, &zero, slot, 'P');
    // Reached after a failed read, put or write as well, so the lock does not outlast the call.
    lock_release(0, slot);
    return e;
}

int put_text(int slot, int element, const std::string& text) { return fld_put_data(element, text.c_str(), slot); }

// Adds one record built by fill unless its number is on file.
template <class Fill>
int add_unless_present(int data, int index, const std::string& number, int width, DemoPayablesResult* result,
                       Fill fill) {
    if (on_file(index, number, width)) {
        ++result->present;
        return 0;
    }
    // The buffer is cleared before fill, so a field that fill does not set is not carried over
    // from the record before. Fill returns 0 or the first error, and the record is added only
    // after 0.
    fld_clear_group(AP_DATA, data);
    int e = fill();
    int32_t rec = 0;
    if (!e) e = db_data_op(&rec, data, 'A');
    if (!e) ++result->added;
    return e;
}

// The vendor of the number read into its buffer: its record, or 0.
int32_t find_vendor(int vendors, int by_number, const std::string& number) {
    uint8_t key[AP_KEY_BY_NUMBER] = {};
    char padded[AW_VENDOR + 1];
    text_sprintf(padded, "%-*.*s", AW_VENDOR, AW_VENDOR, number.c_str());
    std::memcpy(key, padded, AW_VENDOR);
    const int32_t rec = key_find(key, AW_VENDOR, 0, by_number);
    // The read leaves the vendor in the file's buffer, which load_budget then uses for the chain
    // links. A record that is indexed but cannot be read counts as not found.
    return rec > 0 && db_get_data(vendors, rec) == 0 ? rec : 0;
}

// The member of the chain from first (along next) with the invoice number,
// read into the member file's buffer; 0 when there is none.
int32_t number_in_chain(int slot, int32_t first, int next, const std::string& number) {
    char padded[AW_INVOICE + 1], got[AW_INVOICE + 1];
    text_sprintf(padded, "%-*.*s", AW_INVOICE, AW_INVOICE, number.c_str());
    DataFileHeader h{};
    if (db_read_header(&h, slot) != 0) return 0;
    // The step count is bounded by the file's capacity, so a damaged chain that runs in a circle
    // still ends, with 0.
    for (int32_t m = first, steps = 0; m > 0 && steps <= h.capacity; ++steps) {
        if (db_get_data(slot, m) != 0) return 0;
        // The field comes back padded to its full width, which is why the number sought was padded
        // too. On a match the member stays in the buffer, where settle changes it.
        if (fld_get_data(AE_INVOICE, got, slot) == 0 && std::strcmp(got, padded) == 0) return m;
        m = ap_get_link(slot, next);
    }
    return 0;
}

int add_to(int slot, int element, double x) {
    // Adds to the value in the buffer and rounds the sum. Nothing reaches the disk until the
    // caller puts the record.
    const double v = ap_round(ap_get_amount(slot, element) + x);
    return fld_put_data(element, &v, slot);
}

// A budget invoice appended to its vendor's chain.
int load_budget(const Budget& b, int vendors, int by_number, int budgets, DemoPayablesResult* result) {
    // The vendor must be on file already, which is why the vendors are loaded before the budgets.
    // Its record stays in the buffer for the chain links below.
    const int32_t v = find_vendor(vendors, by_number, b.vendor);
    if (v == 0) return E_NOT_FOUND;
    // The number has to be new in this vendor's chain only; another vendor may have a budget
    // invoice of the same number.
    if (number_in_chain(budgets, ap_get_link(vendors, AE_FIRST_BUDGET), AE_NEXT_BUDGET, b.number)) {
        ++result->present;
        return 0;
    }
    const int s = budgets;
    const int32_t none = 0;
    char vendor[AW_VENDOR + 1] = {};
    // The number is copied from the vendor's record, not the list, so the budget holds it in the
    // stored form.
    fld_get_data(AE_VENDOR, vendor, vendors);
    fld_clear_group(AP_DATA, s);
    int e = fld_put_data(AE_VENDOR, vendor, s);
    if (!e) e = put_text(s, AE_INVOICE, b.number);
    if (!e) e = put_text(s, AE_INVOICE_TEXT, b.text);
    if (!e) e = put_text(s, AE_DESCRIPTION, b.description);
    if (!e) e = put_text(s, AE_DEBIT_ACCOUNT, b.debit);
    if (!e) e = put_text(s, AE_CREDIT_ACCOUNT, b.credit);
    if (!e) e = fld_put_data(AE_AMOUNT, &b.amount, s);
    if (!e) e = fld_put_data(AE_REMAINING_AMOUNT, &b.remaining, s);
    if (!e) e = fld_put_data(AE_REMAINING_COUNT, &b.count, s);
    if (!e) e = put_text(s, AE_LIMITED, b.limited);
    if (!e) e = put_text(s, AE_BUDGET_CODE, b.code);
    if (!e) e = fld_put_data(AE_DUE_DAY, &b.due_day, s);
    if (!e) e = fld_put_data(AE_NEXT_BUDGET, &none, s);
    int32_t rec = 0;
    if (!e) e = db_data_op(&rec, s, 'A');
    // The chain starts from the vendor's first and last links. The append works on this copy, and
    // the two links are then put back into the vendor's record; with an empty chain the new record
    // becomes both.
    ApChain chain{s, AE_NEXT_BUDGET, ap_get_link(vendors, AE_FIRST_BUDGET), ap_get_link(vendors, AE_LAST_BUDGET),
                  false};
    if (!e) e = ap_chain_append(&chain, rec);
    if (!e) e = fld_put_data(AE_FIRST_BUDGET, &chain.first, vendors);
    if (!e) e = fld_put_data(AE_LAST_BUDGET, &chain.last, vendors);
    // The vendor is written last, so its links do not name the budget record before that record
    // exists and is chained.
    if (!e) e = db_put_data(vendors, v);
    if (!e) ++result->added;
    return e;
}

int load_control(const DemoList& d, int journal, int invoices, ApControlRecord* ctl, DemoPayablesResult* result) {
    int e = ap_control_read(journal, ctl);
    // A ledger company in the record means that it has been set before, and then neither it nor
    // the aging limits are changed. The caller still gets the current record in *ctl.
    if (e || ctl->ledger_company[0] != '\0' || !d.has_control) return e;
    e = put_header(journal, [&] {
        int r = fld_put(AP_HEADER, AE_LEDGER_COMPANY, d.control[0].c_str(), journal);
        if (!r) r = fld_put(AP_HEADER, AE_JOB_COST_COMPANY, d.control[1].c_str(), journal);
        if (!r) r = fld_put(AP_HEADER, AE_DISCOUNT_ACCOUNT, d.control[2].c_str(), journal);
        if (!r) r = fld_put(AP_HEADER, AE_PAYABLES_ACCOUNT, d.control[3].c_str(), journal);
        if (!r) r = fld_put(AP_HEADER, AE_CASH_ACCOUNT, d.control[4].c_str(), journal);
        return r;
    });
    if (!e && d.has_aging)
        e = put_header(invoices, [&] {
            int r = 0;
            for (int i = 0; i < 4 && !r; ++i) r = fld_put(AP_HEADER, AE_AGING_LIMIT_1 + i, &d.aging[i], invoices);
            return r;
        });
    // Read again because the caller takes the company links and accounts from *ctl, which still
    // holds the state before the change.
    if (!e) e = ap_control_read(journal, ctl);
    if (!e) result->control_set = true;
    return e;
}

// The job-cost control record (only while it was never set), the lines of
// the standard functions added by this load, and the code totals.
int load_job_cost_rest(const DemoList& d, const char* company, const std::set<std::string>& added_functions,
                       DemoPayablesResult* result, std::string* error) {
    // These are slots of its own, opened while the caller still has its job-cost files open and
    // closed when this function returns.
    Files jc;
    if (jc.open("KSJC", company,
                {JC_FILE_WORK_ORDERS, JC_FILE_STANDARD, JC_FILE_STANDARD_BY_CODE, JC_FILE_LISTS, JC_FILE_CODES,
                 JC_FILE_CODES_BY_CODE}) != 0)
        return fail(error, E_NOT_FOUND, std::string("cannot open the job-cost files of company ") + company);
    const int orders = jc.slots[0], standard = jc.slots[1], by_code = jc.slots[2], lists = jc.slots[3];
    const int codes = jc.slots[4], codes_by_code = jc.slots[5];
    int e = 0;
    if (d.has_job_cost_control) {
        JobCostControl now;
        e = ap_jobcost_control_read(orders, &now);
        // All four fields being 0 is taken as never set. One non-zero value is enough to keep the
        // whole record as it is.
        const bool never_set =
            now.cost_decimals == 0 && now.rate_decimals == 0 && now.quantity_decimals == 0 && now.hours_switch == 0;
        if (!e && never_set)
            e = put_header(orders, [&] {
                const int elements[] = {JE_COST_DECIMALS, JE_RATE_DECIMALS, JE_QUANTITY_DECIMALS, JE_HOURS_SWITCH};
                int r = 0;
                for (int i = 0; i < 4 && !r; ++i) r = fld_put(AP_HEADER, elements[i], &d.job_cost_control[i], orders);
                return r;
            });
        if (e) return fail(error, e, "the job-cost control record could not be set (error " + std::to_string(e) + ")");
    }
    // A line goes at the end of its standard function's list, unless the
    // function was on file before (its list is its own then).
    for (const Coded& line : d.lists) {
        char key[AW_FUNCTION + 1];
        text_sprintf(key, "%-6.6s", line.code.c_str());
        uint8_t k[16] = {};
        std::memcpy(k, key, AW_FUNCTION);
        // The function has to be on file, from this load or from before; a list line without one
        // ends the load.
        const int32_t owner = key_find(k, AW_FUNCTION, 0, by_code);
        if (owner <= 0) return fail(error, E_NOT_FOUND, "the list line's function " + line.code + " is not on file");
        int32_t n = owner, first = 0, last = 0;
        if ((e = db_data_op(&n, standard, 'G')) != 0) break;
        fld_get_data(JE_FIRST_LIST, &first, standard);
        int16_t sequence = 0;
        // Walks to the end of the list, so that last is the final member and sequence the number
        // of members. After three lines the new one gets 4 from the increment below. The bound of
        // 999 also ends a chain that runs in a circle.
        for (int32_t m = first; m > 0 && sequence < 999; ++sequence) {
            last = m;
            if ((e = db_data_op(&m, lists, 'G')) != 0) break;
            fld_get_data(JE_NEXT, &m, lists);
        }
        if (e) break;
        // The set holds the functions this load has just added. For a function that was on file
        // before, the line is counted as present and its list stays as it was.
        if (!added_functions.count(line.code)) {
            ++result->present;
            continue;
        }
        ++sequence;
        const int32_t owner_file = JC_FILE_STANDARD;
        fld_clear_group(AP_DATA, lists);
        e = put_text(lists, JE_FUNCTION_DESCRIPTION, line.description);
        if (!e) e = fld_put_data(JE_OWNER, &owner, lists);
        if (!e) e = fld_put_data(JE_OWNER_FILE, &owner_file, lists);
        if (!e) e = fld_put_data(JE_SEQUENCE, &sequence, lists);
        ChainLink l{last, first, last, 0, static_cast<int16_t>(lists), JE_NEXT, JE_PREVIOUS};
        if (!e && chain_insert(&l, 1) != 0) e = E_FULL;
        n = owner;
        // The owner is read again before its link to the first line is set, so the put writes the
        // stored record with that one change. For the first line of a function, l.first is what
        // makes the list reachable.
        if (!e) e = db_data_op(&n, standard, 'G');
        if (!e) e = fld_put_data(JE_FIRST_LIST, &l.first, standard);
        if (!e) e = db_data_op(&n, standard, 'P');
        if (e) break;
        ++result->added;
    }
    if (e) return fail(error, e, "a function list line could not be added (error " + std::to_string(e) + ")");
    // Unlike the list lines, codes have an index of their own, so each is tested by its code and
    // needs no knowledge of what this load has added.
    for (const Coded& c : d.codes) {
        e = add_unless_present(codes, codes_by_code, c.code, AW_FUNCTION, result, [&] {
            int r = put_text(codes, JE_LABOUR_CODE, c.code);
            if (!r) r = put_text(codes, JE_FUNCTION_DESCRIPTION, c.description);
            return r;
        });
        if (e) return fail(error, e, "code " + c.code + " could not be added (error " + std::to_string(e) + ")");
    }
    return 0;
}

// What is settled of the invoice just posted: the part's settled amount, a
// "D" entry, and the vendor's balance and the open total lowered by it.
int settle(const Entry& x, int vendors, int32_t vendor, int invoices, int journal, const ApControlRecord& ctl) {
    // Relies on the vendor's record being in the buffer with its chain as the posting left it. The
    // part found stays in the invoice buffer, ready for the next two steps.
    const int32_t part = number_in_chain(invoices, ap_get_link(vendors, AE_FIRST_INVOICE), AE_NEXT_INVOICE, x.invoice);
    if (part == 0) return E_NOT_FOUND;
    // With an invoice of 100 and 40 settled, the part's settled amount rises by 40, the journal
    // gets an entry of 40, and the open total and the vendor's balance each fall by 40. For a
    // credit memo the negative amount turns these directions round.
    int e = add_to(invoices, AE_SETTLED, x.settled);
    if (!e) e = db_put_data(invoices, part);
    char number[AW_VENDOR + 1] = {};
    fld_get_data(AE_VENDOR, number, vendors);
    const int j = journal;
    fld_clear_group(AP_DATA, j);
    if (!e) e = put_text(j, AE_KIND, "D");
    if (!e) e = fld_put_data(AE_VENDOR, number, j);
    if (!e) e = put_text(j, AE_INVOICE, x.invoice);
    if (!e) e = fld_put_data(AE_INVOICE_DATE, &x.date, j);
    if (!e) e = put_text(j, AE_DESCRIPTION, "Payment");
    // A payment takes the amount out of payables and out of cash: payables is debited and cash
    // credited, both from the control record.
    if (!e) e = fld_put_data(AE_DEBIT_ACCOUNT, ctl.payables_account, j);
    if (!e) e = fld_put_data(AE_CREDIT_ACCOUNT, ctl.cash_account, j);
    if (!e) e = fld_put_data(AE_AMOUNT, &x.settled, j);
    int32_t entry = 0;
    if (!e) e = db_data_op(&entry, j, 'A');
    if (!e) e = ap_open_total_add(invoices, -x.settled);
    if (!e) e = add_to(vendors, AE_BALANCE, -x.settled);
    // Writes the vendor from the buffer, which must still hold this vendor; nothing in between may
    // read another one into it.
    if (!e) e = db_put_data(vendors, vendor);
    return e;
}

// The invoice entries, each posted as Invoices posts a line: an invoice part
// with its purchase journal entry, the vendor's terms giving its dates, the
// entry's debit account (else the vendor's expense account) and the control
// record's payables account its accounts.
int load_entries(const DemoList& d, const std::vector<int>& slots, const ApControlRecord& ctl,
                 DemoPayablesResult* result, std::string* error) {
    // The indexes follow the order in which the caller opened its files, so a change to that list
    // has to be made here too.
    const int vendors = slots[0], by_number = slots[1], journal = slots[2], invoices = slots[3];
    for (const Entry& x : d.entries) {
        char key[AW_VENDOR + 1];
        text_sprintf(key, "%-6.6s", x.vendor.c_str());
        uint8_t k[16] = {};
        std::memcpy(k, key, AW_VENDOR);
        const int32_t vendor = key_find(k, AW_VENDOR, 0, by_number);
        if (vendor <= 0) return fail(error, E_NOT_FOUND, "the entry's vendor " + x.vendor + " is not on file");
        bool taken = false;
        // The flag taken tells whether this call obtained the lock, and the release below depends
        // on it.
        int e = ap_lock_wait(vendors, vendor, &taken);
        int32_t n = vendor;
        // Read after the lock is held, so the chain, terms and balance used below are current and
        // cannot change before the release.
        if (!e) e = db_data_op(&n, vendors, 'G');
        int32_t first = 0;
        fld_get_data(AE_FIRST_INVOICE, &first, vendors);
        // An invoice already in the vendor's chain is neither posted nor settled again, which
        // keeps a second load from doubling balances.
        if (!e && number_in_chain(invoices, first, AE_NEXT_INVOICE, x.invoice) > 0) {
            ++result->present;
        } else if (!e) {
            // Starting from zero matters for a credit memo: its due and discount dates are not set
            // below and so stay 0.
            ApPart line{};
            // The terms are worked out from the vendor in the buffer and the invoice's own date,
            // so the due dates move with a -N date.
            const ApTerms terms = ap_vendor_terms(vendors, x.date);
            line.percent = terms.percent;
            if (x.debit.empty())
                fld_get_data(AE_EXPENSE_ACCOUNT, line.debit, vendors);
            else
                text_sprintf(line.debit, sizeof line.debit, "%s", x.debit.c_str());
            fld_get_data(AE_VENDOR, line.vendor, vendors);
            text_sprintf(line.number, sizeof line.number, "%s", x.invoice.c_str());
            text_sprintf(line.description, sizeof line.description, "%s", x.description.c_str());
            text_sprintf(line.credit, sizeof line.credit, "%s", ctl.payables_account);
            line.selected = 'N';
            line.date = x.date;
            line.amount = ap_round(x.amount);
            if (line.amount >= 0) {   // a credit memo has no due or discount date
                line.discount_date = terms.discount_date;
                line.due = terms.due;
            }
            int failed = 0;
            e = ap_invoice_post_line(ApInvoiceFiles{vendors, invoices, journal}, vendor, line, x.work_order.c_str(),
                                     x.function.c_str(), &failed);
            // Settled only after the posting has succeeded, since settle looks for the posted part
            // in the vendor's chain.
            if (!e && x.settled != 0) e = settle(x, vendors, vendor, invoices, journal, ctl);
            if (!e) ++result->added;
        }
        // Comes before the error is reported, so the vendor is released after success, a duplicate
        // and a failure alike.
        if (taken) lock_release(vendor, vendors);
        if (e) return fail(error, e, "the entry of invoice " + x.invoice + " could not be posted (error " +
                                         std::to_string(e) + ")");
    }
    return 0;
}

// The vendor history lines, only while the history file holds none.
int load_history(const DemoList& d, const std::string& company, DemoPayablesResult* result) {
    if (d.history.empty()) return 0;
    Files h;
    if (h.open("KSAP", company, {AP_FILE_HISTORY, AP_FILE_HISTORY_BY_DATE}) != 0) return E_NOT_FOUND;
    const int s = h.slots[0];
    DataFileHeader head{};
    int e = db_read_header(&head, s);
    // A history that has records is left alone and the call succeeds, without counting the lines
    // as present.
    if (e || head.in_use != 0) return e;
    for (const History& x : d.history) {
        fld_clear_group(AP_DATA, s);
        e = put_text(s, AE_VENDOR, x.vendor);
        if (!e) e = fld_put_data(AE_INVOICE_DATE, &x.date, s);
        if (!e) e = put_text(s, AE_KIND, x.kind);
        if (!e) e = put_text(s, AE_INVOICE, x.invoice);
        if (!e) e = put_text(s, AE_INVOICE_TEXT, x.text);
        if (!e) e = put_text(s, AE_DESCRIPTION, x.description);
        if (!e) e = fld_put_data(AE_AMOUNT, &x.amount, s);
        if (!e) e = put_text(s, AE_WORK_ORDER, x.work_order);
        if (!e) e = put_text(s, AE_FUNCTION, x.function);
        int32_t rec = 0;
        if (!e) e = db_data_op(&rec, s, 'A');
        if (e) return e;
        ++result->added;
    }
    return 0;
}

}  // namespace

std::string setup_demo_payables_list() {
#ifdef KS_DEMO_PAYABLES
    return KS_DEMO_PAYABLES;
#else
    return "tools/setup/demo/ksap_records.txt";
#endif
}

// The order of the steps carries the dependencies: control record, vendors, budgets, history,
// ledger accounts, job cost, entries. A failure returns at once; what was added before it stays,
// and the Files objects close their files on the way out.
int setup_load_demo_payables(const std::string& dir, const std::string& company, const std::string& list,
                             DemoPayablesResult* result, std::string* error) {
    *result = DemoPayablesResult{};
    DemoList d;
    // A faulty line ends the load here, before the environment is changed or a file is opened.
    if (read_list(list, &d, error)) return E_INVALID;

    setenv("KUSER", dir.c_str(), 1);
    text_sprintf(prog_ctx.module, "KSAP");
    text_sprintf(prog_ctx.company, "%.2s", company.c_str());
    Files ap;
    if (ap.open("KSAP", company,
                {AP_FILE_VENDORS, AP_FILE_BY_NUMBER, AP_FILE_JOURNAL, AP_FILE_INVOICES, AP_FILE_BUDGETS}) != 0)
        return fail(error, E_NOT_FOUND, "cannot open the payables files of company " + company + " under " + dir);
    const int vendors = ap.slots[0], by_number = ap.slots[1], journal = ap.slots[2], invoices = ap.slots[3],
              budgets = ap.slots[4];
    ApControlRecord ctl;
    // Must come first, because ctl decides below which ledger and job-cost companies are opened
    // and which accounts the entries use.
    int e = load_control(d, journal, invoices, &ctl, result);
    if (e) return fail(error, e, "the control record could not be set (error " + std::to_string(e) + ")");

    for (const Vendor& v : d.vendors) {
        e = add_unless_present(vendors, by_number, v.number, AW_VENDOR, result, [&] {
            int r = put_text(vendors, AE_VENDOR, v.number);
            if (!r) r = put_text(vendors, AE_NAME, v.name);
            for (int i = 0; i < 4 && !r; ++i) r = put_text(vendors, AE_ADDRESS_1 + i, v.address[i]);
            if (!r) r = put_text(vendors, AE_VENDOR_CODE, v.code);
            if (!r) r = fld_put_data(AE_DISCOUNT_TERMS, &v.discount_terms, vendors);
            if (!r) r = put_text(vendors, AE_DISCOUNT_KIND, v.discount_kind);
            if (!r) r = fld_put_data(AE_PERCENT, &v.percent, vendors);
            if (!r) r = fld_put_data(AE_DUE_TERMS, &v.due_terms, vendors);
            if (!r) r = put_text(vendors, AE_DUE_KIND, v.due_kind);
            if (!r) r = put_text(vendors, AE_EXPENSE_ACCOUNT, v.expense);
            return r;
        });
        if (e) return fail(error, e, "vendor " + v.number + " could not be added (error " + std::to_string(e) + ")");
    }

    for (const Budget& b : d.budgets) {
        e = load_budget(b, vendors, by_number, budgets, result);
        if (e)
            return fail(error, e, "budget invoice " + b.number + " of vendor " + b.vendor +
                                      " could not be added (error " + std::to_string(e) + ")");
    }
    e = load_history(d, company, result);
    if (e) return fail(error, e, "the vendor history could not be added (error " + std::to_string(e) + ")");

    if (!d.accounts.empty()) {
        // Accounts in the list require a linked ledger company. Without one the load stops with an
        // error, after vendors, budgets and history have been written.
        if (!ap_company_linked(ctl.ledger_company))
            return fail(error, E_INVALID, "the list has accounts, but the control record links no ledger");
        Files gl;
        if (gl.open("KSGL", ctl.ledger_company, {GL_FILE_ACCOUNTS, GL_FILE_BY_ACCOUNT}) != 0)
            return fail(error, E_NOT_FOUND, std::string("cannot open the ledger files of company ") + ctl.ledger_company);
        for (const Coded& a : d.accounts) {
            // The text was checked as a whole number of 0 to 255 when the list was read, so the
            // conversion fits one byte.
            const uint8_t type = static_cast<uint8_t>(std::atoi(a.extra.c_str()));
            e = add_unless_present(gl.slots[0], gl.slots[1], a.code, AW_ACCOUNT, result, [&] {
                int r = put_text(gl.slots[0], GE_ACCOUNT, a.code);
                if (!r) r = put_text(gl.slots[0], GE_ACCOUNT_DESCRIPTION, a.description);
                if (!r) r = fld_put_data(GE_ACCOUNT_TYPE, &type, gl.slots[0]);
                return r;
            });
            if (e) return fail(error, e, "account " + a.code + " could not be added (error " + std::to_string(e) + ")");
        }
    }

    if (!d.work_orders.empty() || !d.functions.empty() || !d.codes.empty() || d.has_job_cost_control) {
        if (!ap_company_linked(ctl.job_cost_company))
            return fail(error, E_INVALID, "the list has job-cost records, but the control record links no job cost");
        Files jc;
        if (jc.open("KSJC", ctl.job_cost_company,
                    {JC_FILE_WORK_ORDERS, JC_FILE_BY_WORK_ORDER, JC_FILE_STANDARD, JC_FILE_STANDARD_BY_CODE}) != 0)
            return fail(error, E_NOT_FOUND,
                        std::string("cannot open the job-cost files of company ") + ctl.job_cost_company);
        for (const Coded& w : d.work_orders) {
            const uint8_t status = static_cast<uint8_t>(std::atoi(w.extra.c_str()));
            const int s = jc.slots[0];
            e = add_unless_present(s, jc.slots[1], w.code, AW_WORK_ORDER, result, [&] {
                int r = put_text(s, JE_WORK_ORDER, w.code);
                if (!r) r = put_text(s, JE_WORK_ORDER_DESCRIPTION, w.description);
                if (!r) r = fld_put_data(JE_WORK_ORDER_STATUS, &status, s);
                // The order matches flags[0] to flags[2] of the list's columns 4 to 6. A flag not
                // given is empty and is put as blank.
                const int flags[] = {JE_KEEP_ORDER, JE_INVOICE_PRINTED, JE_ORDER_FLAG};
                for (int i = 0; i < 3 && !r; ++i) r = put_text(s, flags[i], w.flags[i]);
                return r;
            });
            if (e) return fail(error, e, "work order " + w.code + " could not be added (error " + std::to_string(e) + ")");
        }
        std::set<std::string> added_functions;
        for (const Coded& f : d.functions) {
            const int s = jc.slots[2];
            // The helper returns 0 both for an added function and for one already on file;
            // comparing the count before and after tells them apart.
            const int before = result->added;
            e = add_unless_present(s, jc.slots[3], f.code, AW_FUNCTION, result, [&] {
                int r = put_text(s, JE_FUNCTION, f.code);
                if (!r) r = put_text(s, JE_FUNCTION_DESCRIPTION, f.description);
                if (!r) r = put_text(s, JE_CATEGORY, f.extra);
                return r;
            });
            if (e) return fail(error, e, "function " + f.code + " could not be added (error " + std::to_string(e) + ")");
            // Only functions new in this load go into the set, which lets load_job_cost_rest add
            // list lines to them and leave older functions' lists alone.
            if (result->added > before) added_functions.insert(f.code);
        }
        if ((e = load_job_cost_rest(d, ctl.job_cost_company, added_functions, result, error)) != 0) return e;
    }
    // The entries come last, since they need the vendors on file and may name accounts, work
    // orders and functions added above. The payables slots are passed in the order of the open
    // call.
    return load_entries(d, ap.slots, ctl, result, error);
}
