#pragma once
#include <cstdint>

// The journal summaries' work file and range tests. Each summary writes one
// 20-byte record per journal entry (per side for the ledger summary), the
// whole record being the sort key, and a header that the print stage takes
// everything from.

constexpr int SUMMARY_RECLEN = 20;

// Day numbers of the date defaults: "12.31.99" (the last day the system
// knows, 12/31/2099) and "12/31/99" (12/31/1999).
constexpr int32_t AP_LAST_DAY = 73049;
constexpr int32_t AP_DAY_1999_12_31 = 36525;

// Record 0: the end record (count + 1) and the count three times, all
// big-endian; the calling program (11 to 14), the layout chosen and the
// by-function flag of 14.
struct SummaryHeader {
    int32_t count;
    uint8_t program;
    uint8_t layout;
    bool by_function;
};
void ap_summary_header_pack(const SummaryHeader& h, uint8_t out[SUMMARY_RECLEN]);
void ap_summary_header_unpack(const uint8_t in[SUMMARY_RECLEN], SummaryHeader* h);

// The ledger summary's account bound: the typed account padded on the right
// with "0" to seven characters (a bound of blanks only stays as it is).
void ap_account_bound(char* out, const char* typed);

// The ranges of a summary's selection: the texts as typed, prefix bounds
// (ap_text_within_prefix), the ledger summary's accounts padded by
// ap_account_bound.
struct SummaryRanges {
    char from_vendor[7], to_vendor[7];
    int32_t from_date, to_date;
    char from_order[9], to_order[9];
    char from_function[7], to_function[7];
    char from_account[8], to_account[8];
    bool include_posted;   // 14: entries job cost has taken too
    bool by_function;      // 14: grouped by function, not work order
};

// The work records of the journal entry in the journal's buffer (record
// number entry) as summary program 11 to 14 selects it: 11 an invoice entry
// ('P'), 12 a payment entry ('D'), each of date and vendor in range (vendor,
// date, record); 13 each side whose account is in range, of an entry of a
// date in range (account, date, record, 'C' for the debit account 48, 'D'
// for the credit account 49); 14 an invoice entry with a work order and a
// function, all in range and not yet in job cost unless asked (work order,
// left zero by function, function, record). The count (0 to 2).
int ap_summary_pick(int program, const SummaryRanges& r, int journal, int32_t entry,
                    uint8_t out[2][SUMMARY_RECLEN]);

// Writes this station's work file: the records of every journal entry in
// use (records 1 to the journal's capacity) in record order, then the header
// (head->count set; the program, layout and by-function flag as given).
// 0, or the error (shown with the work file's name; the work file deleted).
int ap_summary_select(const SummaryRanges& r, int journal, SummaryHeader* head);

// The files the print stage reads.
struct SummaryFiles {
    int vendors, by_number, journal;
};

// Prints the sorted work file on the report begun with the layout of
// header's program: page headings (section 1, whose fields 1, 3 and 4 the
// caller binds), for 11 and 12 a vendor heading (2) at each vendor, each
// entry (3), a total per vendor, account, work order or function (4) and the
// grand total (5). Entries cleared since the selection are passed over.
// 0, or the error of a read (the print ends there).
int ap_summary_print(const SummaryFiles& f, int work, const SummaryHeader& head);
