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

// True when a text has nothing but blanks.
bool ap_text_blank(const char* text);

// A text range as the summaries test it: value's first n characters compare
// (as unsigned bytes) not below from, n the length of from, and its first m
// not above to, m the length of to; so a bound shorter than the field is a
// prefix bound. A bound is taken as typed, without the blanks the entry
// pads it with (a bound of blanks only keeps them).
bool ap_text_within(const char* value, const char* from, const char* to);

// The ledger summary's account bound: the typed account padded on the right
// with "0" to seven characters (a bound of blanks only stays as it is).
void ap_account_bound(char* out, const char* typed);
