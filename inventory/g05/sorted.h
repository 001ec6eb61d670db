#pragma once
#include <cstdint>

// The station's work file of a sorted report (audit trail, child item usage):
// written by the build, sorted by the sort program, read back when the
// program starts again. A file is taken only when it is the program's own:
// the caller checks its header, and its size must be exactly the header's
// record and `count` records of `length` bytes, so that another program's
// file is never read as records.

// Opens this station's work file: its slot, or -1 when there is none.
int sorted_open();
// Whether the open work file holds record 0 and records 1 to count of
// `length` bytes, and nothing beyond them.
bool sorted_size_is(int slot, int32_t count, int length);
// Closes (when open) and deletes the work file.
void sorted_drop(int* slot);
// Closes the written work file and hands records 1 to count of `length`
// bytes, the whole record the key, to the sort, with "P<module><program>"
// as next program (the cursor first goes to row 19). Returns only when the
// sort job could not be stored: its error (the work file stays).
int sorted_submit(int* slot, int32_t count, int length, int program);
