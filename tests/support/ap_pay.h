#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "payables/model/payments.h"
#include "tests/support/ap_install.h"
#include "tests/support/ap_paid.h"

// The payment files of company 01 opened in this process (closed again at
// the end), for tests that call the payment routines themselves.
struct ApOpenFiles {
    int vendors = -1, by_number = -1, invoices = -1, checks = -1, lines = -1, journal = -1;
    ApOpenFiles();
    ~ApOpenFiles();
    ApOpenFiles(const ApOpenFiles&) = delete;
    ApOpenFiles& operator=(const ApOpenFiles&) = delete;
    // Reads the vendor into its buffer without waiting: its record, 0 when it
    // is not on file or another station holds it.
    int32_t vendor(const std::string& number);
    // A payment over these files under the rules, on the fixture's working
    // day, with the control record's cash and discount accounts.
    ApPayment payment(const ApPayRules& rules) const;
};

// The payables installation of the payment tests: open invoice parts and
// checks seeded through the data layer (as the invoice posting leaves them),
// and the checks, lines and journal entries the payments write, read back.
class ApPayInstall : public ApInstall {
public:
    // The working day the fixture's stations run on (the set-up command's
    // station date, 03/10/98).
    static int32_t today();

protected:
    // An invoice part as the invoice posting leaves it (date 0: the fixture's
    // working day), appended to its vendor's chain with its "P" entry; the
    // vendor's balance and the open total grow by its amount. Its record.
    using Seed = ap_paid::Invoice;
    int32_t seed(Seed s);
    // The invoice of a seed: number and amount, of the vendor, with a discount
    // percent and date.
    static Seed invoice(const std::string& number, double amount, const std::string& vendor = "100",
                        double percent = 0, int32_t discount_date = 0);

    // An empty check of the vendor with that number, printed or not. Its record.
    int32_t seed_check(const std::string& vendor, const std::string& number, bool printed);

    struct Line {
        int32_t recno = 0;
        std::string number, description;
        double amount = 0, discount = 0;
    };
    struct Check {
        int32_t recno = 0;
        std::string number, payee, typed, printed;
        double total = 0;
        std::vector<Line> lines;
    };
    // The vendor's checks in chain order, each with its lines.
    std::vector<Check> checks(const std::string& vendor);

    struct Disbursement {
        std::string kind, number, description, debit, credit;
        int32_t date = 0;
        double amount = 0;
    };
    // The journal entries in record order, with their texts and accounts.
    std::vector<Disbursement> entries();

    // The books checker passes and the set-up command's check finds payables
    // files 01, 03, 04, 05 and 06 with their indexes whole.
    void expect_paid_books_whole();
};
