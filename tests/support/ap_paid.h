#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Invoices and the checks that paid them, made through the data layer the
// way the invoice and disbursement programs leave them, for the tests of the
// programs that take checks back and print them: each part with its "P"
// entry, each payment with its check line, its "D" entries, the parts'
// settled amounts, the vendor's balance and the open payables total. The
// files of company 01 under KUSER are opened for each call and closed again.
namespace ap_paid {

struct Invoice {
    std::string vendor = "100";
    std::string number = "A100";
    int32_t date = 0;             // 44
    double amount = 0;            // 50
    double percent = 0;           // 21
    int32_t discount_date = 0;    // 24
    int32_t due = 0;              // 45
    std::string credit = "2000000", debit = "6100000";
    std::string text = "REF", description = "Supplies";
    bool hold = false, selected = false;   // 53 and 52 'Y'
    std::string work_order, function;      // 80 and 84 of the "P" entry
};

// Adds the part (appended to its vendor's chain) with its "P" entry; its
// record number.
int32_t invoice(const Invoice& in);

// A new check of the vendor, payee from the vendor, appended to its chain;
// printed ('Y' with its date) or not. Its record number.
int32_t check(const std::string& vendor, const std::string& number, bool printed = false, int32_t date = 0);

// One line on the check paying the parts (all of one invoice): payment and
// discount spread over them in turn, a "D" entry for the discount when it is
// not 0 and one for the payment, dated day. Its record number.
int32_t pay(int32_t check, const std::vector<int32_t>& parts, double payment, double discount, int32_t day,
            const std::string& cash = "1000000", const std::string& discount_account = "4900000");

// A record of a payables file of company 01, read through the data layer
// (the file opened for the reader's life; in_use false when the record is
// free or cannot be read).
struct Record {
    Record(int fileno, int32_t rec);
    ~Record();
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    int slot = -1;
    bool in_use = false;
    std::string text(int element) const;
    double amount(int element) const;
    int32_t link(int element) const;
};

}  // namespace ap_paid
