#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/ap_install.h"

// The journal fixture of the summary, update and register tests, written
// through the data layer as the invoice and payment programs leave their
// records: invoice parts chained by date under their vendors with purchase
// entries, checks and check lines with their payment and discount entries,
// the vendors' balances and the open payables total kept.
//
//   vendor 100  A100 03/02/98 500.00, A101 03/05/98 120.00, credit memo CM1
//               03/06/98 -40.00 (6100000); check 1001 of 03/10/98, printed,
//               pays A100 490.00 with a discount of 10.00
//   vendor 200  B200 03/03/98 300.00 (WO-1, F1), B201 03/04/98 75.50 (WO-1,
//               F2), B202 03/08/98 64.00 (WO-2, F1), all 5010000
//   vendor 300  C300 03/04/98 1000.00 (5000000); manual check M002 of
//               03/11/98, printed, pays 400.00 of it
//   vendor 400  D400 03/07/98 25.00 debit and credit the clearing account
//               1500000; D401 03/08/98 15.00 charged to 15A0000, an account
//               the ledger does not have
//   vendor 900  (deleted since) Z900 03/01/98 50.00, paid 50.00
// The ledger has the default chart and 1500000 (type 1); job cost WO-1 and
// WO-2.
class ApJournal : public ApInstall {
public:
    struct Transaction {
        std::string source, reference, description, account, closed, reconciled;
        int32_t date = 0;
        double amount = 0;
    };

protected:
    static std::string fixture_list();
    // The installation with the fixture's vendors, chart and work orders, and
    // the journal above unless bare.
    void install_journal(const std::string& capacities = "--capacity 50", bool bare = false);

    // Writers of the fixture (those of tests/support/ap_paid.h), usable by
    // the tests for more records. An invoice part of a vendor on file (or,
    // for a vendor not on file, only its purchase entry): the part appended
    // to the vendor's chain, the "P" entry, the vendor's balance and the open
    // total. The part's record number.
    int32_t add_invoice(const std::string& vendor, const std::string& number, const std::string& date,
                        double amount, const std::string& debit, const std::string& work_order = "",
                        const std::string& function = "", const std::string& credit = "2000000");
    // A check appended to the vendor's chain; its record number.
    int32_t add_check(const std::string& vendor, const std::string& number, const std::string& date,
                      bool printed);
    // A payment of an invoice part on a check: the check line, the "D"
    // entries (the discount first), the part's settled amount, the check's
    // total, the vendor's balance and the open total. A part 0 writes only
    // the entries (a vendor not on file).
    void pay(const std::string& vendor, int32_t check, int32_t part, const std::string& number,
             const std::string& date, double payment, double discount);
    // A journal entry's ledger state (25) by record number.
    void set_state(int32_t entry, const char* state);

    // The ledger update's selection of the journal sides dated from..to into
    // this station's work file (reference FEB98, posting date 02/28/00,
    // "Payables February"), sorted as the sort program sorts it; the count.
    int32_t ledger_select(int32_t from = 0, int32_t to = 73049);
    // This station's work file of count records of reclen bytes sorted in
    // place by whole records, as the sort program sorts it.
    void sort_work(int32_t count, int reclen);

    // The books checker passes (journal: with its per-vendor check, which a
    // Clear ends), and the set-up command's check finds the payables files
    // 01, 03, 04, 05, 06, 08, the ledger's transactions and the job-cost
    // files the summaries open whole.
    void expect_files_whole(bool journal = true);

    // Whole-file images, for comparisons of a run's files.
    std::string image(const std::string& module, int fileno) const;

    // The ledger's transactions in record order; its totals 66 and 67.
    std::vector<Transaction> transactions();
    void ledger_totals(double* income, double* posted);
    // Journal states (25, 26) by record number, "" for a free record.
    std::vector<std::string> states();
};
