#pragma once
#include <cstdint>

#include "payables/model/payables.h"

// The general-ledger update. Update General Ledger selects the journal sides
// of a date range not yet posted into this station's work file, one 44-byte
// record per side (account, journal record, side letter), which the sort
// orders by account; the posting stage then adds one 'J' transaction per
// account with a net other than 0 to the ledger's file 05 and marks the sides
// posted in the journal's state 25 ('D' debit side, 'C' credit side, 'Y'
// both).
//
// Per account the posting sums its sides without writing, checks the room,
// notes the account in flight in the control record (91 to 96), adds the
// transaction, moves the ledger's totals 66/67 once by the net and then marks
// the sides. A run stopped between any two of these writes is finished by the
// next one from the same work file: the account noted is completed (what of
// it reached the files is not written again), the accounts after it are
// posted, so that the files end as an uninterrupted run leaves them.

constexpr int GL_WORK_RECLEN = 44;
constexpr int GL_WORK_PROGRAM = 16;

// Work record 0 (its numbers in processor order).
struct LedgerWorkHeader {
    int32_t count;
    char company[AW_COMPANY + 1];
    char reference[9];
    int32_t posting_date;
    char description[22];
    int16_t program;
};
void ap_ledger_header_pack(const LedgerWorkHeader& h, uint8_t out[GL_WORK_RECLEN]);
void ap_ledger_header_unpack(const uint8_t in[GL_WORK_RECLEN], LedgerWorkHeader* h);

// Work records 1 to count: the account (7 bytes at 0), the journal record
// (big-endian at 8) and the side letter at 12; the whole record is the key.
struct LedgerSide {
    char account[AW_ACCOUNT + 1];
    int32_t entry;
    char side;   // 'D' the debit account 48, 'C' the credit account 49
};
void ap_ledger_side_pack(const LedgerSide& s, uint8_t out[GL_WORK_RECLEN]);
void ap_ledger_side_unpack(const uint8_t in[GL_WORK_RECLEN], LedgerSide* s);

// The path of a station's work file "%s%02dWK.DAT" (this station's directory
// and module). 0 or the error of db_work_name.
int ap_work_name(char* out, int cap, int station);

// The selection: a new work file holding every side of the journal entries
// dated from..to whose state lacks it (credit side first), then the header
// (head->count set). 0, or the error (shown with the work file's name; the
// work file is deleted). An empty journal writes the header with count 0.
int ap_ledger_select(int journal, int32_t from, int32_t to, LedgerWorkHeader* head);

// The posting in flight, kept in the control record.
struct LedgerInFlight {
    bool running;                      // 91 'Y': a posting run has begun and not ended
    int16_t station;                   // 92 the station whose work file it posts
    char account[AW_ACCOUNT + 1];      // 93 the account in flight, blank between accounts
    double net;                        // 94
    int32_t record;                    // 95 the ledger transaction it adds (0: a net of 0)
    double total_before;               // 96 the ledger's 67 before it moved
};
int ap_ledger_in_flight(int journal, LedgerInFlight* out);

// The ledger files the posting holds exclusively (module KSGL).
struct LedgerFiles {
    int accounts, by_account, transactions;
};

// The current account in the ledger: its record read into the accounts
// buffer, 1 found, 0 missing (0 also after a search error, shown).
int ap_ledger_find_account(const LedgerFiles& f, const char* account);
// 1 when the transaction file has a free record, else 0 after message 31
// with "KSGL%2s05.DAT".
int ap_ledger_room_check(const LedgerFiles& f, const char* company);
// The transaction file's header: 67 += amount, and 66 += amount for an
// account of type above 3. 0 or the error.
int ap_ledger_add_totals(const LedgerFiles& f, double amount, int type);
// The 'J' transaction of an account in the transaction file's buffer.
int ap_ledger_write_transaction(const LedgerFiles& f, const LedgerWorkHeader& head, const char* account,
                                double amount);

// How a posting run ended.
struct LedgerPostResult {
    bool resumed;               // it finished a run that had been stopped
    char in_flight[AW_ACCOUNT + 1];   // the account that run had in flight ("" none)
    int32_t transactions;       // transactions added
    int32_t missing;            // accounts not in the ledger (their sides left as they were)
};

// Called once for each account not in the ledger (the program shows it).
using LedgerMissing = void (*)(const char* account);

// The posting stage, the journal held exclusively in journal: finishes a
// stopped run when the control record notes one (from that run's work file,
// whichever station wrote it), else posts this station's work file. The
// ledger files are opened exclusively with the work header's company. At a
// clean end (also a refusal before the first write: no work file, another
// program's, a ledger file held elsewhere, no room) the work file is deleted
// and the control record's note cleared; a failed write leaves both, so that
// the next run finishes it. 0, or the error (shown).
int ap_ledger_post(int journal, LedgerMissing missing, LedgerPostResult* result);
