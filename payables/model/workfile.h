#pragma once
#include <cstdint>

// This station's report work file written and read in record order, many
// records a transfer: records 1, 2, ... follow the header (record 0) that
// db_work_create wrote.
struct WorkStream {
    int slot;
    int reclen;
    int32_t records;     // written or read so far
    int used, filled;    // bytes of the block taken, bytes in it
    uint8_t block[32768];
};

// Writing: after db_work_create (the file positioned behind record 0).
void ap_work_begin(WorkStream* w, int slot, int reclen);
// Appends one record; 0 or the write error.
int ap_work_put(WorkStream* w, const void* record);
// Writes what the block holds; 0 or the write error.
int ap_work_flush(WorkStream* w);

// Reading from record 1 on; 0 with the next record copied to out, 5 after
// the last one the file holds, or the read error.
void ap_work_rewind(WorkStream* w, int slot, int reclen);
int ap_work_get(WorkStream* w, void* out);

// Hands this station's work file (records 1 to end - 1 of reclen bytes,
// ordered by the keylen bytes from keyoff) to the sort with next as the
// program after it, the cursor at row, column 0 for the sort's progress.
// Returns only when the sort could not be started: its message shown, the
// work file deleted.
void ap_sort_and_chain(const char* next, int32_t end, int reclen, int keyoff, int keylen, int row);
