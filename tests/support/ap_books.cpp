// The books checker of the payables tests.
#include "tests/support/ap_books.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>

#include "payables/model/payables.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"

namespace {

// Checks the books of one payables company by reading its files and gathers each disagreement as a
// line of text, so that one run shows them all. The vendor loop walks each vendor's chains and
// adds up the amounts of the members. The reading helpers share the record buffer of a slot: link,
// amount and text take their field from the record that read loaded last. walk notes the members
// it reaches in chained, so no_strays gives a true answer only after all the walks. The balances
// met on the way are kept for the comparison with the journal at the end.
struct Checker {
    ApBooks* out;
    // Lives across all walks, unlike the seen set inside walk, so a member that two owners reach
    // is noticed at the second one.
    std::map<int, std::set<int32_t>> chained;   // members found in a chain, per file

    void fault(const std::string& text) { out->faults.push_back(text); }

    static bool in_use(int slot, int32_t rec) { return db_is_free(rec, slot) == E_IN_USE; }
    // The call takes a pointer to the record number, so it gets a copy and the caller's number
    // stays as it was. Returns 0 when the record is in the buffer.
    static int read(int slot, int32_t rec) {
        int32_t n = rec;
        return db_data_op(&n, slot, 'G');
    }
    // A header that cannot be read gives 0, and the loops from 1 to highest then run no rounds.
    static int32_t highest(int slot) {
        DataFileHeader h{};
        return db_read_header(&h, slot) == 0 ? h.highest : 0;
    }
    static int32_t link(int slot, int element) {
        int32_t v = 0;
        fld_get_data(element, &v, slot);
        return v;
    }
    static double amount(int slot, int element) {
        double v = 0;
        fld_get_data(element, &v, slot);
        return v;
    }
    static std::string text(int slot, int element) {
        char t[64] = {};
        fld_get_data(element, t, slot);
        return t;
    }
    // Half a cent of tolerance: 10.00 and 10.004 are the same amount, 10.00 and 10.01 are not.
    static bool same(double a, double b) { return std::fabs(a - b) < 0.005; }
    static std::string money(double v) {
        char t[40];
        text_sprintf(t, "%.2f", v);
        return t;
    }

    // Walks one chain; visit reads each member (in the buffer) and returns
    // whether it names the owner. The members in order, empty after a fault
    // that stops the walk.
    template <class Visit>
    std::vector<int32_t> walk(int slot, int fileno, const std::string& owner, int32_t first, int32_t last,
                              int next_element, Visit visit) {
        std::vector<int32_t> members;
        std::set<int32_t> seen;
        int32_t prev = 0;
        for (int32_t m = first; m != 0;) {
            // Tested before the record is read, so a cycle cannot keep the loop going: with 3, 5,
            // 3 the second 3 is a fault and the walk ends. The caller then gets no members and
            // adds up nothing, so a fault about its total may follow from the same cause.
            if (!seen.insert(m).second) {
                fault(owner + ": the chain of file " + std::to_string(fileno) + " comes back to " +
                      std::to_string(m));
                return {};
            }
            // The order matters: a negative link is turned away before it is used as a record
            // number, and a free record is not read.
            if (m < 0 || !in_use(slot, m) || read(slot, m) != 0) {
                fault(owner + ": member " + std::to_string(m) + " of file " + std::to_string(fileno) +
                      " is not in use");
                return {};
            }
            // A wrong owner is noted but does not stop the walk, since the link to the next member
            // can still be followed.
            if (!visit(m)) fault(owner + ": member " + std::to_string(m) + " of file " + std::to_string(fileno) +
                                 " names another owner");
            if (!chained[fileno].insert(m).second)
                fault(owner + ": member " + std::to_string(m) + " of file " + std::to_string(fileno) +
                      " is in another chain too");
            members.push_back(m);
            prev = m;
            // Taken from the buffer that read filled above, so visit must not load another record
            // of this slot.
            m = link(slot, next_element);
        }
        // An empty chain leaves prev at 0, so the owner's last must be 0 as well; first 0 with
        // last 7 is a fault.
        if (prev != last)
            fault(owner + ": the chain of file " + std::to_string(fileno) + " ends at " + std::to_string(prev) +
                  ", the owner's last is " + std::to_string(last));
        return members;
    }

    // Every member in use of a file must have been found in a chain.
    void no_strays(int slot, int fileno) {
        // Members behind the point where a walk stopped were not noted in chained, so they are
        // reported here too.
        for (int32_t r = 1; r <= highest(slot); ++r)
            if (in_use(slot, r) && !chained[fileno].count(r))
                fault("record " + std::to_string(r) + " of file " + std::to_string(fileno) + " is in no chain");
    }
};

}  // namespace

ApBooks ap_books_check(const std::string& company, bool journal) {
    ApBooks books;
    // The checker writes its faults straight into books, the value returned.
    Checker c{&books, {}};
    int vendors = -1, invoices = -1, checks = -1, lines = -1, entries = -1, budgets = -1;
    FileRequest list[] = {
        {-AP_FILE_VENDORS, 1, 0, &vendors},    {-AP_FILE_INVOICES, 1, 0, &invoices},
        {-AP_FILE_CHECKS, 1, 0, &checks},      {-AP_FILE_CHECK_LINES, 1, 0, &lines},
        {-AP_FILE_JOURNAL, 1, 0, &entries},    {-AP_FILE_BUDGETS, 1, 0, &budgets},
        {0, 0, 0, nullptr},
    };
    if (db_open_files("KSAP", company.c_str(), list) != 0) {
        books.faults.push_back("the payables files of company " + company + " cannot be opened");
        return books;
    }

    std::map<std::string, double> balance;   // per vendor number
    double open_total = 0;
    for (int32_t v = 1; v <= Checker::highest(vendors); ++v) {
        if (!Checker::in_use(vendors, v) || Checker::read(vendors, v) != 0) continue;
        const std::string number = Checker::text(vendors, AE_VENDOR);
        const std::string owner = "vendor " + number + " (record " + std::to_string(v) + ")";
        const double stored = Checker::amount(vendors, AE_BALANCE);
        // Pairs of first and last: 0 and 1 for invoices, 2 and 3 for checks, 4 and 5 for budget
        // invoices.
        const int32_t links[] = {Checker::link(vendors, AE_FIRST_INVOICE), Checker::link(vendors, AE_LAST_INVOICE),
                                 Checker::link(vendors, AE_FIRST_CHECK),   Checker::link(vendors, AE_LAST_CHECK),
                                 Checker::link(vendors, AE_FIRST_BUDGET),  Checker::link(vendors, AE_LAST_BUDGET)};
        balance[number] = stored;
        double open = 0;
        // Makes the visit function for one file. The slot is captured by value because it is a
        // parameter of the outer lambda, gone by the time walk calls the inner one.
        auto names_vendor = [&](int slot) { return [&, slot](int32_t) { return Checker::text(slot, AE_VENDOR) == number; }; };
        for (int32_t p : c.walk(invoices, AP_FILE_INVOICES, owner, links[0], links[1], AE_NEXT_INVOICE,
                                names_vendor(invoices))) {
            // The walk is over before this loop starts and has left its last member in the buffer,
            // so each part has to be read again.
            Checker::read(invoices, p);
            // Rounded at each step so that small binary errors do not add up. Parts of 100.00 with
            // 40.00 settled and 25.00 with nothing settled leave 85.00.
            open = ap_round(open + ap_round(Checker::amount(invoices, AE_AMOUNT) -
                                            Checker::amount(invoices, AE_SETTLED)));
        }
        if (!Checker::same(open, stored))
            c.fault(owner + ": balance " + Checker::money(stored) + ", its invoice parts leave " + Checker::money(open));
        for (int32_t k : c.walk(checks, AP_FILE_CHECKS, owner, links[2], links[3], AE_NEXT_CHECK, names_vendor(checks))) {
            Checker::read(checks, k);
            const double total = Checker::amount(checks, AE_CHECK_TOTAL);
            const std::string check = "check " + std::to_string(k);
            double sum = 0;
            // The lines have a slot of their own, so the walk leaves the check's record in its
            // buffer.
            for (int32_t l : c.walk(lines, AP_FILE_CHECK_LINES, check, Checker::link(checks, AE_FIRST_LINE),
                                    Checker::link(checks, AE_LAST_LINE), AE_NEXT_LINE,
                                    [&](int32_t) { return Checker::link(lines, AE_LINE_CHECK) == k; }))
                if (Checker::read(lines, l) == 0)
                    sum = ap_round(sum + ap_round(Checker::amount(lines, AE_AMOUNT) -
                                                  Checker::amount(lines, AE_LINE_DISCOUNT)));
            if (!Checker::same(sum, total))
                c.fault(check + ": total " + Checker::money(total) + ", its lines pay " + Checker::money(sum));
        }
        // Budget invoices have no total to compare; the walk is made for its faults and for the
        // marks no_strays needs.
        c.walk(budgets, AP_FILE_BUDGETS, owner, links[4], links[5], AE_NEXT_BUDGET, names_vendor(budgets));
    }
    // Goes by record number and not by chain, so a part that no vendor reaches still counts in the
    // total.
    for (int32_t p = 1; p <= Checker::highest(invoices); ++p)
        if (Checker::in_use(invoices, p) && Checker::read(invoices, p) == 0)
            open_total = ap_round(open_total + ap_round(Checker::amount(invoices, AE_AMOUNT) -
                                                        Checker::amount(invoices, AE_SETTLED)));
    c.no_strays(invoices, AP_FILE_INVOICES);
    c.no_strays(checks, AP_FILE_CHECKS);
    c.no_strays(lines, AP_FILE_CHECK_LINES);
    c.no_strays(budgets, AP_FILE_BUDGETS);

    int32_t zero = 0;
    double header = 0;
    // The total is kept in record 0 of the invoice file. If that record cannot be had, header
    // stays 0 and is compared as 0.
    if (db_access_record(AP_HEADER, &zero, invoices, 'G') == 0) fld_get(AP_HEADER, AE_OPEN_TOTAL, &header, invoices);
    if (!Checker::same(header, open_total))
        c.fault("invoice header 74 is " + Checker::money(header) + ", the parts leave " + Checker::money(open_total));

    if (journal) {
        std::map<std::string, double> posted;
        for (int32_t e = 1; e <= Checker::highest(entries); ++e) {
            if (!Checker::in_use(entries, e) || Checker::read(entries, e) != 0) continue;
            const std::string kind = Checker::text(entries, AE_KIND), number = Checker::text(entries, AE_VENDOR);
            const double a = Checker::amount(entries, AE_AMOUNT);
            // A number met for the first time starts at 0: a "P" of 100.00 and a "D" of 40.00
            // leave 60.00.
            if (kind == "P") posted[number] = ap_round(posted[number] + a);
            else if (kind == "D") posted[number] = ap_round(posted[number] - a);
            else c.fault("journal entry " + std::to_string(e) + " is of kind \"" + kind + "\"");
        }
        for (const auto& [number, stored] : balance)
            if (!Checker::same(posted[number], stored))
                c.fault("vendor " + number + ": balance " + Checker::money(stored) + ", its journal entries leave " +
                        Checker::money(posted[number]));
        // Numbers without a vendor record matter only when their entries do not cancel out.
        for (const auto& [number, sum] : posted)
            if (!balance.count(number) && !Checker::same(sum, 0))
                c.fault("journal entries of vendor " + number + " (not on file) leave " + Checker::money(sum));
    }
    db_close_files(list);
    return books;
}
