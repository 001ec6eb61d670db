#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/datafix.h"
#include "tests/support/pty_term.h"

// A payables installation for the tests of the payables programs: the system
// tables for 32 stations (path 1 the data, path 2 the programs), companies
// "01" of the payables, ledger and job-cost modules with their files made by
// the set-up command, and demonstration records loaded from a list. The
// fixture's directory is KUSER of this process too, so the tests read the
// files through the run-time library.
class ApInstall : public ::testing::Test {
protected:
    DataFix fix;

    void SetUp() override;

    // The list the tests load unless they give their own: the control record
    // (ledger and job cost "01"; accounts 4900000, 2000000, 1000000), aging
    // limits 30/60/90/120, vendors 100 to 400, a chart of accounts, work
    // order WO-1 of status 3 and functions F1 and F2.
    static std::string default_list();

    // capacities: the set-up command's --capacity options of the payables
    // files; list: the demonstration records (default_list() when empty,
    // none for "-").
    void install(const std::string& capacities = "--capacity 50", const std::string& list = "");
    // Runs the set-up command with the arguments; expect is its exit status.
    void setup(const std::string& args, int expect = 0);

    // A station on the product menu, then in payables program n: true once
    // row 22 shows the program's menu (it begins with menu_line).
    bool start(PtyTerm& t, int station, int program, const std::string& menu_line);
    // Waits until row r no longer shows the text.
    static bool wait_gone(PtyTerm& t, int r, const std::string& text);
    // Waits for the cursor at row r, column c (a failure shows the screen).
    static bool cursor_at(PtyTerm& t, int r, int c);

    struct Vendor {
        bool found = false;
        int32_t recno = 0;
        std::string name, expense;
        int16_t discount_terms = 0, due_terms = 0;
        std::string discount_kind, due_kind;
        double balance = 0, year = 0, month = 0;
        int32_t last_invoice_date = 0, first_invoice = 0, last_invoice = 0;
        int32_t first_budget = 0, last_budget = 0;
    };
    struct Budget {
        int32_t recno = 0;
        std::string number, text, description, debit, credit, limited, code;
        double amount = 0, remaining = 0;
        int16_t count = 0;
        int32_t last_date = 0;
        uint8_t due_day = 0;
    };
    struct Part {
        int32_t recno = 0;
        std::string number, debit, credit;
        int32_t date = 0, due = 0, discount_date = 0;
        double amount = 0, settled = 0, percent = 0;
    };
    struct Entry {
        int32_t recno = 0;
        std::string kind, vendor, number, work_order, function;
        int32_t date = 0, due = 0, discount_date = 0;
        double amount = 0;
    };
    // A vendor by its number, read without waiting (a vendor another station
    // holds reads as not found).
    Vendor vendor(const std::string& number);
    // The vendor's invoice parts in chain order.
    std::vector<Part> parts(const std::string& number);
    // The vendor's budget invoices in chain order.
    std::vector<Budget> budgets(const std::string& number);
    // The journal entries in record order.
    std::vector<Entry> journal();
    double open_total();
    int32_t in_use(int fileno);

    // Writes the vendor's chain links (first and last of its invoices,
    // checks and budget invoices) through the data layer.
    void put_vendor_links(const std::string& number, int32_t invoices, int32_t checks, int32_t budgets);
    // The books checker passes, and the set-up command's check finds
    // payables files 01, 03, 04, 05, 06, 07 and 08 with their indexes whole.
    void expect_books_whole();
};
