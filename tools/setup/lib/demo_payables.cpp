// Loading the demonstration records of the payables module, its ledger and
// its job cost.
#include "tools/setup/lib/demo_payables.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "payables/model/chains.h"
#include "payables/model/payables.h"
#include "runtime/data/btree.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "tools/setup/lib/listfile.h"

namespace {

struct Vendor {
    std::string number, name, address[4], code, discount_kind, due_kind, expense;
    int16_t discount_terms = 0, due_terms = 0;
    double percent = 0;
};
struct Coded {
    std::string code, description, extra;   // account type, work-order status or function category
};
struct Invoice {
    std::string vendor, number, debit, description, work_order, function;
    int32_t date = 0;
    double amount = 0;
};
struct DemoList {
    bool has_control = false;
    std::string control[5];   // ledger, job cost, discount, payables, cash
    int16_t aging[4] = {};
    bool has_aging = false;
    std::vector<Vendor> vendors;
    std::vector<Coded> accounts, work_orders, functions;
    std::vector<Invoice> invoices;
};

int fail(std::string* error, int code, const std::string& text) {
    *error = text;
    return code;
}

bool whole(const std::string& s, double low, double high, double* out) {
    return setup_list_number(s, out) && *out == static_cast<long>(*out) && *out >= low && *out <= high;
}

// The records of the list; 0, or 1 with *error naming the line.
int read_list(const std::string& path, DemoList* out, std::string* error) {
    std::vector<ListLine> lines;
    if (setup_read_list(path, 0, &lines, error)) return 1;
    for (const ListLine& l : lines) {
        const std::vector<std::string>& c = l.columns;
        const std::string where = path + ":" + std::to_string(l.number) + ": ";
        const std::string& kind = c[0];
        auto columns = [&](size_t n) {
            if (c.size() == n + 1) return true;
            *error = where + kind + " takes " + std::to_string(n) + " columns after its kind";
            return false;
        };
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
        } else if (kind == "account" || kind == "work-order" || kind == "function") {
            if (!columns(3)) return 1;
            Coded x{c[1], c[2], c[3]};
            const size_t most = kind == "account" ? AW_ACCOUNT : kind == "work-order" ? AW_WORK_ORDER : AW_FUNCTION;
            if (!width(x.code, most, "a number", true) || !width(x.description, 30, "a description", false)) return 1;
            if (kind == "function") {
                if (x.extra != "D" && x.extra != "N" && x.extra != "S")
                    return fail(error, 1, where + "a category of D, N or S expected");
                out->functions.push_back(x);
            } else {
                if (!whole(x.extra, 0, 255, &v)) return fail(error, 1, where + "a type or status of 0 to 255 expected");
                (kind == "account" ? out->accounts : out->work_orders).push_back(x);
            }
        } else if (kind == "invoice") {
            if (!columns(8)) return 1;
            Invoice x{c[1], c[2], c[5], c[6], c[7], c[8]};
            if (!width(x.vendor, AW_VENDOR, "a vendor number", true) ||
                !width(x.number, AW_INVOICE, "an invoice number", true) ||
                !width(x.debit, AW_ACCOUNT, "a debit account", false) ||
                !width(x.description, AW_DESCRIPTION, "a description", false) ||
                !width(x.work_order, AW_WORK_ORDER, "a work order", false) ||
                !width(x.function, AW_FUNCTION, "a function", false))
                return 1;
            x.date = dt_parse(c[3].c_str());
            if (c[3].size() != 8 || x.date < 1) return fail(error, 1, where + "a date MM/DD/YY expected");
            if (!setup_list_number(c[4], &x.amount) || x.amount == 0 || x.amount < -999999999.99 ||
                x.amount > 999999999.99)
                return fail(error, 1, where + "an amount other than 0 expected");
            if (x.work_order.empty() != x.function.empty())
                return fail(error, 1, where + "a work order and a function, or neither, expected");
            out->invoices.push_back(x);
        } else {
            return fail(error, 1, where + "unknown kind \"" + kind + "\"");
        }
    }
    return 0;
}

// Files of one module and company, opened quietly and closed at the end.
struct Files {
    std::vector<int> slots;
    std::vector<FileRequest> list;
    int open(const char* module, const std::string& company, std::initializer_list<int> numbers) {
        slots.assign(numbers.size(), -1);
        list.clear();
        size_t i = 0;
        for (int n : numbers) list.push_back({int16_t(-n), 0, 0, &slots[i++]});
        list.push_back({0, 0, 0, nullptr});
        if (db_open_files(module, company.c_str(), list.data()) != 0) return E_NOT_FOUND;
        for (int s : slots)
            if (s < 0) return E_NOT_FOUND;
        return 0;
    }
    ~Files() {
        if (!list.empty()) db_close_files(list.data());
    }
};

// Whether the index holds a key beginning with the text padded to its width.
bool on_file(int index, const std::string& text, int width) {
    uint8_t key[64] = {};
    char padded[40];
    text_sprintf(padded, "%-*.*s", width, width, text.c_str());
    std::memcpy(key, padded, static_cast<size_t>(width));
    return key_find(key, width, 0, index) > 0;
}

// Record 0 of a file rewritten under its lock: put sets the header's fields.
template <class Put>
int put_header(int slot, Put put) {
    int e;
    while ((e = lock_acquire(0, slot)) == E_LOCKED) db_wait();
    if (e) return e;
    int32_t zero = 0;
    e = db_access_record(AP_HEADER, &zero, slot, 'G');
    if (!e) e = put();
    if (!e) e = db_access_record(AP_HEADER, &zero, slot, 'P');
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
    fld_clear_group(AP_DATA, data);
    int e = fill();
    int32_t rec = 0;
    if (!e) e = db_data_op(&rec, data, 'A');
    if (!e) ++result->added;
    return e;
}

int load_control(const DemoList& d, int journal, int invoices, ApControlRecord* ctl, DemoPayablesResult* result) {
    int e = ap_control_read(journal, ctl);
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
    if (!e) e = ap_control_read(journal, ctl);
    if (!e) result->control_set = true;
    return e;
}

// One invoice posted as the invoice program posts a line: the invoice part
// (terms from its vendor, the control record's payables account as credit)
// linked into the vendor's chain by date, its purchase journal entry, the
// vendor's balance, purchases and last invoice date, and the open total.
// Passed over when the vendor has an invoice of that number.
struct InvoiceFiles {
    int vendors, by_number, invoices, invoice_keys, journal;
};

int post_invoice(const Invoice& x, const InvoiceFiles& f, const ApControlRecord& ctl, DemoPayablesResult* result,
                 std::string* error) {
    char vendor[AW_VENDOR + 1], number[AW_INVOICE + 1];
    text_sprintf(vendor, "%-6.6s", x.vendor.c_str());
    text_sprintf(number, "%-8.8s", x.number.c_str());
    uint8_t key[AW_VENDOR + AW_INVOICE + 4] = {};
    std::memcpy(key, vendor, AW_VENDOR);
    std::memcpy(key + AW_VENDOR, number, AW_INVOICE);
    if (key_find(key, AW_VENDOR + AW_INVOICE, 0, f.invoice_keys) > 0) {
        ++result->present;
        return 0;
    }
    std::memcpy(key, vendor, AW_VENDOR);
    int32_t v = key_find(key, AW_VENDOR, 0, f.by_number);
    if (v <= 0 || db_data_op(&v, f.vendors, 'G') != 0)
        return fail(error, E_NOT_FOUND, "invoice " + x.number + ": vendor " + x.vendor + " is not on file");
    const int32_t owner = v;

    char expense[AW_ACCOUNT + 1] = {};
    fld_get_data(AE_EXPENSE_ACCOUNT, expense, f.vendors);
    const ApTerms terms = ap_vendor_terms(f.vendors, x.date);
    const double percent = terms.percent;
    const bool memo = x.amount < 0;
    const int32_t due = memo ? 0 : terms.due;
    const int32_t discount_date = memo ? 0 : terms.discount_date;
    const double amount = ap_round(x.amount);
    const std::string debit = x.debit.empty() ? std::string(expense) : x.debit;

    // The part and its entry carry the same fields.
    auto fill = [&](int slot, bool entry) {
        fld_clear_group(AP_DATA, slot);
        int r = entry ? fld_put_data(AE_KIND, "P", slot) : 0;
        if (!r) r = fld_put_data(AE_VENDOR, vendor, slot);
        if (!r) r = fld_put_data(AE_INVOICE, number, slot);
        if (!r) r = fld_put_data(AE_INVOICE_DATE, &x.date, slot);
        if (!r) r = fld_put_data(AE_DUE_DATE, &due, slot);
        if (!r) r = fld_put_data(AE_DISCOUNT_DATE, &discount_date, slot);
        if (!r) r = fld_put_data(AE_PERCENT, &percent, slot);
        if (!r) r = fld_put_data(AE_DESCRIPTION, x.description.c_str(), slot);
        if (!r) r = fld_put_data(AE_DEBIT_ACCOUNT, debit.c_str(), slot);
        if (!r) r = fld_put_data(AE_CREDIT_ACCOUNT, ctl.payables_account, slot);
        if (!r) r = fld_put_data(AE_AMOUNT, &amount, slot);
        if (!r && entry) r = fld_put_data(AE_WORK_ORDER, x.work_order.c_str(), slot);
        if (!r && entry) r = fld_put_data(AE_FUNCTION, x.function.c_str(), slot);
        if (!r && !entry) r = fld_put_data(AE_SELECTED, "N", slot);
        if (!r && !entry) r = fld_put_data(AE_ON_HOLD, "N", slot);
        return r;
    };
    int32_t part = 0, entry = 0;
    int e = fill(f.invoices, false);
    if (!e) e = db_data_op(&part, f.invoices, 'A');
    if (!e) e = fill(f.journal, true);
    if (!e) e = db_data_op(&entry, f.journal, 'A');
    int32_t n = owner;
    if (!e) e = db_data_op(&n, f.vendors, 'G');
    int32_t first = 0, last = 0, last_date = 0;
    fld_get_data(AE_FIRST_INVOICE, &first, f.vendors);
    fld_get_data(AE_LAST_INVOICE, &last, f.vendors);
    fld_get_data(AE_LAST_INVOICE_DATE, &last_date, f.vendors);
    ApChain chain{f.invoices, AE_NEXT_INVOICE, first, last, true};
    if (!e) e = ap_chain_insert_by_date(&chain, part, AE_INVOICE_DATE, x.date);
    if (!e) {
        const double balance = ap_round(ap_get_amount(f.vendors, AE_BALANCE) + amount);
        const double year = ap_round(ap_get_amount(f.vendors, AE_PURCHASES_YEAR) + amount);
        const double month = ap_round(ap_get_amount(f.vendors, AE_PURCHASES_MONTH) + amount);
        const int32_t latest = x.date > last_date ? x.date : last_date;
        fld_put_data(AE_FIRST_INVOICE, &chain.first, f.vendors);
        fld_put_data(AE_LAST_INVOICE, &chain.last, f.vendors);
        fld_put_data(AE_BALANCE, &balance, f.vendors);
        fld_put_data(AE_PURCHASES_YEAR, &year, f.vendors);
        fld_put_data(AE_PURCHASES_MONTH, &month, f.vendors);
        fld_put_data(AE_LAST_INVOICE_DATE, &latest, f.vendors);
        e = db_data_op(&n, f.vendors, 'P');
    }
    if (!e)
        e = put_header(f.invoices, [&] {
            double open = 0;
            int r = fld_get(AP_HEADER, AE_OPEN_TOTAL, &open, f.invoices);
            open = ap_round(open + amount);
            if (!r) r = fld_put(AP_HEADER, AE_OPEN_TOTAL, &open, f.invoices);
            return r;
        });
    if (e) return fail(error, e, "invoice " + x.number + " could not be posted (error " + std::to_string(e) + ")");
    ++result->added;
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

int setup_load_demo_payables(const std::string& dir, const std::string& company, const std::string& list,
                             DemoPayablesResult* result, std::string* error) {
    *result = DemoPayablesResult{};
    DemoList d;
    if (read_list(list, &d, error)) return E_INVALID;

    setenv("KUSER", dir.c_str(), 1);
    text_sprintf(prog_ctx.module, "KSAP");
    text_sprintf(prog_ctx.company, "%.2s", company.c_str());
    Files ap;
    if (ap.open("KSAP", company,
                {AP_FILE_VENDORS, AP_FILE_BY_NUMBER, AP_FILE_JOURNAL, AP_FILE_INVOICES, AP_FILE_INVOICE_KEYS}) != 0)
        return fail(error, E_NOT_FOUND, "cannot open the payables files of company " + company + " under " + dir);
    const int vendors = ap.slots[0], by_number = ap.slots[1], journal = ap.slots[2], invoices = ap.slots[3];
    const InvoiceFiles invoice_files{vendors, by_number, invoices, ap.slots[4], journal};
    ApControlRecord ctl;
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

    if (!d.accounts.empty()) {
        if (!ap_company_linked(ctl.ledger_company))
            return fail(error, E_INVALID, "the list has accounts, but the control record links no ledger");
        Files gl;
        if (gl.open("KSGL", ctl.ledger_company, {GL_FILE_ACCOUNTS, GL_FILE_BY_ACCOUNT}) != 0)
            return fail(error, E_NOT_FOUND, std::string("cannot open the ledger files of company ") + ctl.ledger_company);
        for (const Coded& a : d.accounts) {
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

    if (!d.work_orders.empty() || !d.functions.empty()) {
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
                return r;
            });
            if (e) return fail(error, e, "work order " + w.code + " could not be added (error " + std::to_string(e) + ")");
        }
        for (const Coded& f : d.functions) {
            const int s = jc.slots[2];
            e = add_unless_present(s, jc.slots[3], f.code, AW_FUNCTION, result, [&] {
                int r = put_text(s, JE_FUNCTION, f.code);
                if (!r) r = put_text(s, JE_FUNCTION_DESCRIPTION, f.description);
                if (!r) r = put_text(s, JE_CATEGORY, f.extra);
                return r;
            });
            if (e) return fail(error, e, "function " + f.code + " could not be added (error " + std::to_string(e) + ")");
        }
    }

    // The journal to post: invoices after the vendors and the accounts.
    for (const Invoice& x : d.invoices)
        if ((e = post_invoice(x, invoice_files, ctl, result, error)) != 0) return e;
    return 0;
}
