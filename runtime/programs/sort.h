#pragma once
#include <cstddef>
#include <cstdint>

// The sort program SORT00 and its hand-off. A report writes its work file of
// fixed-length records, describes each range to sort in a SortJob and hands
// the jobs to sort_submit, which stores them in this station's job file and
// names SORT00 as next program. SORT00 (hosted by the executables whose
// reports sort) sorts each range in place and chains to the program the jobs
// name, normally the report itself.

constexpr int SORT_JOB_SIZE = 198;     // stored size of a job record
constexpr int SORT_SEGMENTS = 11;      // segment entries of a job; the comparison uses the first 10
constexpr int SORT_TEXT_SIZE = 70;     // path and next-program text, NUL-terminated

// One sort job, as the report builds it in memory; its first 198 bytes are
// the stored record, numbers in processor byte order.
struct SortJob {
    char path[SORT_TEXT_SIZE];     // data file to sort
    char next[SORT_TEXT_SIZE];     // next program after sorting; empty = the previous job's
    int32_t first;                 // first record
    int32_t end;                   // end record (exclusive)
    uint16_t reclen;               // record length
    uint16_t keylen;               // key length
    int16_t keyoff;                // key offset in the record; negative = typed segments from offset 0
    char seg_type[SORT_SEGMENTS];  // typed mode: D H (double), F J L (32-bit), I (16-bit), T Y (bytes)
    char seg_dir[SORT_SEGMENTS];   // 'D' = descending
    uint16_t seg_len[SORT_SEGMENTS];
};
static_assert(offsetof(SortJob, first) == 140 && offsetof(SortJob, end) == 144);
static_assert(offsetof(SortJob, reclen) == 148 && offsetof(SortJob, keylen) == 150);
static_assert(offsetof(SortJob, keyoff) == 152 && offsetof(SortJob, seg_type) == 154);
static_assert(offsetof(SortJob, seg_dir) == 165 && offsetof(SortJob, seg_len) == 176);
static_assert(offsetof(SortJob, seg_len) + sizeof(SortJob::seg_len) == SORT_JOB_SIZE);

// Writes the jobs (a list ended by a null pointer) as records 0, 1, ... of
// this station's job file and leaves for SORT00. Returns only on failure: 80
// (its message shown) when the job file cannot be created, a write error
// (the job file deleted), or the error of the work directory's look-up.
int sort_submit(const SortJob* const* jobs);

// The work directory of this station's job and temporary files: the directory
// of the path number at byte 28 of the last record of the running module and
// company's data dictionary. Empty when the dictionary cannot be opened or the
// company is "00". 0, or the read error (message 80 shown).
int sort_work_path(char* dir_out, int cap);
// The work directory followed by "WORK%02d.DAT" (k = -1) or "SORT%1d%02d.DAT"
// (k = 0 to 2), with this station's number. 0, or the error of the look-up.
int sort_file_path(char* name_out, int cap, int k);

// The entry routine of SORT00. Chains to the jobs' next program when every
// job is sorted; any failure prints its line, deletes the job's data file
// and ends the process.
int sort00_main();

// Compares two key slots under the running job's key (bytes, or its typed
// segments): negative, 0 or positive.
int sort_compare(const void* a, const void* b);
// Iterative quicksort of count slots of size bytes (not stable).
void sort_quicksort(void* base, int32_t count, int size, int (*compare)(const void*, const void*));
