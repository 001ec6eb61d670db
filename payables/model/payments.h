#pragma once
#include <cstdint>

#include "payables/model/payables.h"

// Paying invoices: checks, check lines, disbursement journal entries and the
// settlement of invoice parts, shared by the disbursements typed by hand and
// the automatic disbursement. The two differ only in the rules of an
// ApPayment (ApPayRules); everything else is one code.
//
// Invoice parts: records of one vendor with the same invoice number, dates,
// discount percent and credit account, none on hold and no two of opposite
// sign, are one invoice; they are listed and paid together.
//
// What a payment writes, for a part or a line of parts with payment p and
// discount d (applied a = p + d):
//   - a "D" journal entry of d against the discount account ("Discount"),
//     when d is not 0, and one of p against the cash account;
//   - a check line of a (discount d) on the current check, whose total 57
//     grows by p; a new check when there is none yet;
//   - 51 of the parts grows by a, header 74 and the vendor's balance 35 drop
//     by a.
// Every record a payment adds is added before anything is settled: an add
// that fails (another station filled the file since the room was counted)
// deletes what the payment added and settles nothing.
//
// One payment (of a part or a line) is written at a time. Before its first
// write it is noted in the header of file 04: the records it adds, the
// values it leaves (line, check total, each part's settled amount as it
// comes to it) and the vendor's balance less its year purchases before; the
// open total carries the serial of the last payment that changed it. A
// payment stopped part way is carried out from the note by the next payment
// or ap_payment_take_up, each write made only when the files do not show
// it made: it ends paid once, or, stopped before its first entry, unpaid.
//
// Calling order: the vendor is in the vendor file's record buffer and held
// (locked by the caller, or the files are held exclusively). The routines
// read into the files' shared record buffers: a caller reads its own current
// record again afterwards.

struct ApPayFiles {
    int vendors, invoices, checks, lines, journal;
};

// How a program pays.
struct ApPayRules {
    bool exclusive;        // the files are held exclusively: no record locks
    bool take_discounts;   // a part paid whole takes its discount while its discount date has not passed
    bool exact_discount;   // discount ROUND(ROUND(open x percent, 4) x 0.01, 2), else ROUND(open x percent x 0.01, 2)
    bool sign_merge;       // a part joins a check line only when their amounts have the same sign
    bool limit_credits;    // a credit memo never takes the check below zero; a check at or below 0 takes none
};

// The rules of the payments made by hand: shared files under record locks,
// discounts taken while their date has not passed, a credit memo paid whole
// onto the check.
ApPayRules ap_hand_rules();

// One invoice part as read.
struct ApPart {
    int32_t recno;
    char vendor[AW_VENDOR + 1];
    char number[AW_INVOICE + 1];
    char text[AW_INVOICE_TEXT + 1];
    char description[AW_DESCRIPTION + 1];
    char debit[AW_ACCOUNT + 1];            // the expense account
    char credit[AW_ACCOUNT + 1];           // the payables account: the debit of its disbursements
    int32_t date, due, discount_date;
    double percent, amount, settled;
    char selected, on_hold;                // 'Y' or another character
    int32_t next;
};

// The payee of a new check typed by hand (the vendor's name and address
// otherwise).
struct ApPayee {
    char name[AW_NAME + 1];
    char address[4][AW_ADDRESS + 1];
};

// A payment in progress: the program's accounts and date, the vendor and its
// current check.
struct ApPayment {
    ApPayFiles f;
    ApPayRules rules;
    int32_t run_date;                          // a discount date on or after it still gives the discount
    char cash_account[AW_ACCOUNT + 1];
    char discount_account[AW_ACCOUNT + 1];
    char check_number[AW_CHECK_NUMBER + 1];    // the number of a new check
    int32_t vendor;                            // record of the vendor in the vendor buffer
    int32_t check;                             // the current check, 0 none yet
    double check_total;                        // its total 57
};

// What one payment took.
struct ApPaid {
    bool paid;
    double payment, discount;
};

// The open amount of a part: 50 - 51 rounded.
double ap_part_open(const ApPart& part);

// Takes the values of the part in the invoice file's record buffer (recno 0).
void ap_part_take(int invoices_slot, ApPart* out);
// Reads part recno ('G', into the invoice buffer) and takes its values: 0 or
// the error.
int ap_part_read(const ApPayment* p, int32_t recno, ApPart* out);

// 1 when parts a and b belong to one invoice: 43, 44, 45, 24, 21 and 49
// equal, neither on hold, their amounts not of opposite sign (zero agrees
// with either); else 0 (also when a read fails). Reads both.
int ap_invoice_parts_match(const ApPayment* p, int32_t a, int32_t b);

// The first part after ref along the vendor's chain that belongs to ref's
// invoice, into *out; at the end of the chain *out is left unchanged. 0 or
// the error.
int ap_invoice_next_part(const ApPayment* p, int32_t ref, int32_t* out);

// Free room for a payment: 0, or the number of the first file short of room
// (3, 4, 5, 6), or minus the error of a read.
//   mode 0: paying all the vendor's open parts: a check when there is no
//           current check, a line and a cash entry per open part not on
//           hold, a discount entry for each that takes a discount;
//   mode n > 0: one line of the list: a check, a line, two entries;
//   mode -1: a single check: also an invoice part.
// The current check is read again when there is one (mode > -1).
int ap_room_check(ApPayment* p, int mode);

// Adds the "P" journal entry of a part: its vendor, invoice number, dates,
// texts, accounts, amount, discount date and percent, and the job-cost work
// order and function. 0 or the error; *rec the entry.
int ap_journal_add_purchase(int journal_slot, const ApPart& part, const char* work_order, const char* function,
                            int32_t* rec);

// Adds a "D" journal entry of the part: vendor, invoice number and text,
// the run date, the description, debit the part's credit account, credit
// the account, the amount rounded. 0 or the error; *rec the entry.
int ap_journal_add_disbursement(ApPayment* p, const ApPart& part, const char* account, double amount,
                                const char* description, int32_t* rec);

// A new unprinted check of the vendor with the check number (the payee typed
// by hand, or the vendor's name and address when payee is null), appended to
// the vendor's check chain; the vendor is written. It becomes the current
// check, of total 0. 0 or the error (nothing is left of the check).
int ap_check_create(ApPayment* p, const ApPayee* payee);

// Puts an applied amount (payment + discount) of the part on the current
// check: with merge, onto the check's line of the same payables account,
// invoice number and date (and sign, under the sign rule) when there is one,
// else onto a new line appended to the check. Check 57 grows by the payment;
// without merge a total below zero shows message 442. 0 or the error (a new
// line whose link fails is deleted again); *added the new line, 0 merged.
int ap_check_add_line(ApPayment* p, const ApPart& part, double payment, double discount, bool merge,
                      int32_t* added);

// The open payables total (header 74) drops by x, under the header's lock;
// then part current (0 none) is read again. 0 or the error.
int ap_open_total_reduce(ApPayment* p, double x, int32_t current);

// The discount a part takes when it is paid whole under the rules (0 for a
// credit memo, or when the discount date has passed).
double ap_pay_discount(const ApPayment* p, const ApPart& part);

// The amounts a part paid whole takes on a check of total check_total: true
// with *discount and *payment, or false when the part takes nothing (nothing
// open, or a credit memo the check cannot take).
bool ap_pay_amounts(const ApPayment* p, const ApPart& part, double check_total, double* discount, double* payment);

// Pays part recno whole onto the current check (a new check when there is
// none), the line merged with the check's line of its invoice: the part is
// locked while it is paid (unless the files are exclusive). 0 or the error;
// *out what it took.
int ap_pay_part(ApPayment* p, int32_t recno, ApPaid* out);

// Pays one line of the list, whose first part is first: payment and
// discount go on a new line of the current check (a new check when there is
// none), and their sum is spread over the line's parts from first on, each
// locked while it is settled. 62 when the parts cannot take the sum; else 0
// or the error.
int ap_pay_line(ApPayment* p, int32_t first, double payment, double discount);

// Records added by a payment in progress, deleted again when a later add
// fails.
struct ApUndo {
    struct Added {
        int slot;
        int32_t recno;
    } added[6];
    int count;
    bool check_created;    // the current check was created by this payment
};

// Notes a record the payment added.
void ap_undo_note(ApUndo* undo, int slot, int32_t rec);

// Takes back what the payment added: a check it created leaves the vendor's
// chain (the vendor written), and every added record is deleted.
void ap_undo(ApPayment* p, ApUndo* undo);

// The check part of a payment: a new check when there is none (noted in
// undo), then the applied amount onto it (ap_check_add_line). On failure
// everything undo holds is taken back. 0 or the error.
int ap_pay_onto_check(ApPayment* p, const ApPart& part, double payment, double discount, bool merge,
                      const ApPayee* payee, ApUndo* undo);

// The two "D" entries of a payment (the discount entry only when it is not
// 0), noted in undo; on failure everything undo holds is taken back. 0 or
// the error.
int ap_journal_add_payment(ApPayment* p, const ApPart& part, double payment, double discount, ApUndo* undo);

// Carries out a payment or a give-back of a check line another station (or
// this one) left noted in the check file's header when it stopped, unless
// its station still writes it; p gives the files and rules and is not
// changed. 0 with what (size bytes) naming the posting and whether it is now
// finished ("" when there was none), or the error.
int ap_payment_take_up(ApPayment* p, char* what, int size);

// Taking a check line back (the give-back of a line): its applied amount a
// goes back to the invoice parts it paid (from the first part of its
// invoice number, date and payables account, each part's settled amount
// moved toward zero, the first part taking what the others cannot), the
// open total and the vendor's balance grow by a, two "D" entries "voided" of
// minus the discount (the line's discount account) and minus the payment
// (its cash account) are added, and the line is voided (its check printed:
// "VOID", amounts 0) or taken out of the check's chain and deleted; the
// check's total is what its lines then pay. It is noted in file 04's header
// (one payment or give-back at a time) and carried out as a payment is: a
// stop part way is finished once by the next posting or
// ap_payment_take_up. p gives the files, the vendor (held) and the run date.
// 0 or the error (1 when the line's invoice is gone).
int ap_give_back_line(ApPayment* p, int32_t check, int32_t line);

// What taking line back needs, before anything is written: 0 with *entries
// the journal records it adds (0 for a line that gives nothing back), 1 when
// its invoice is gone, or the error of a read.
int ap_give_back_needs(ApPayment* p, int32_t line, int32_t* entries);

// The vendor's balance drops by payment and discount; the vendor is written.
int ap_vendor_reduce(ApPayment* p, double payment, double discount);
