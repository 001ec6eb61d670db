#pragma once
#include <cstdint>

#include "payables/model/payables.h"

// The history update: journal entries of a vendor and date range are copied
// into the vendor history (file 08, index 09 by vendor and date), an invoice
// entry merged into the history line of the same vendor, date and invoice
// number when there is one, and each entry copied is marked in history (26).
//
// Before its first write for an entry the update notes the entry in the
// control record (97 to 100): the history record it adds (the free record
// the add takes) or merges into, with that record's amount before. A run
// stopped between the writes of an entry is finished by the next one: the
// entry is marked when its history write had been done, else copied afresh.

struct HistoryFiles {
    int journal, history, by_date;   // all held exclusively
};

struct HistoryRange {
    char from_vendor[AW_VENDOR + 1], to_vendor[AW_VENDOR + 1];
    int32_t from, to;
};

// A new history record from the nine fields of the journal entry in the
// journal's buffer, added ('A'); *recno the record. The add's status.
int ap_history_add(const HistoryFiles& f, int32_t* recno);
// History record hist (in the history buffer) receives the journal entry's
// amount (rounded to 2) and is put back ('P'). 0 or the error.
int ap_history_merge(const HistoryFiles& f, int32_t hist);

struct HistoryResult {
    bool resumed;          // a stopped run's entry was finished first
    int32_t in_flight;     // that entry (its journal record)
    int32_t added, merged;
};

// The entry a stopped run had in flight (0 none), as the control record
// notes it. 0 or the read error.
int ap_history_in_flight(int journal, int32_t* entry);
// Finishes that entry: marked in history when its history write had been
// done (else it is left to be copied afresh); the note cleared.
int ap_history_finish(const HistoryFiles& f, HistoryResult* result);

// The update over the journal's records 1 to its highest in use: entries
// in history already (26 'Y'), dated outside from..to, or whose vendor lies
// outside the bounds (whole-text comparison) are passed over; a stopped
// run's entry is finished first. 0, or the
// error of a history write (shown; the run stops there and the entry stays
// unmarked).
int ap_history_update(const HistoryFiles& f, const HistoryRange& range, HistoryResult* result);
