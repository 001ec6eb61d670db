#pragma once
#include <cstdint>

#include "payables/model/payments.h"

// The automatic disbursement: one run over the vendors in number order pays
// every open invoice part that meets a selection, one check per vendor, the
// vendor's invoices first and its credit memos after them. A preview pass
// counts what the run will write and pay; the real pass pays through the
// payment routines (ApPayment with the automatic form's rules, the files
// held exclusively).

// The selection; bounds are inclusive, texts compared as stored (space padded).
struct ApAutoSelection {
    char vendor_from[AW_VENDOR + 1], vendor_to[AW_VENDOR + 1];
    char code_from[AW_VENDOR_CODE + 1], code_to[AW_VENDOR_CODE + 1];
    int32_t date_from, date_to;               // invoice date 44
    int32_t discount_from, discount_to;       // discount date 24
    int32_t due_from, due_to;                 // due date 45
    double open_from, open_to;                // open amount 50 - 51
    char first_check[AW_CHECK_NUMBER + 1];    // the number of the first new check
    char selected_only;                       // 'Y' only parts selected for payment (52), 'N' all
};

// What a pass counted or paid.
struct ApAutoTotals {
    int32_t checks, lines, entries;           // records the run adds (an upper bound)
    double change;                            // of the open payables: minus every amount applied
    double payments, discounts;
};

// The rules of the automatic disbursement; take_discounts as the operator chose.
ApPayRules ap_auto_rules(bool take_discounts);

// 1 when part (of a vendor with that vendor code) meets the selection: not
// on hold, selected when only selected parts are paid, and every bound met.
int ap_auto_qualifies(const ApAutoSelection& sel, const char* vendor_code, const ApPart& part);

// One pass over the vendors of the selection through index 02 (by_number its
// slot): with real false it only counts, else it pays. p holds the files,
// rules, run date and accounts; its vendor, check and check number are the
// pass's own. 0, or the error that ended the pass (shown).
int ap_auto_pass(ApPayment* p, int by_number, const ApAutoSelection& sel, bool real, ApAutoTotals* totals);
