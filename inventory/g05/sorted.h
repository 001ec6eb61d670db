#pragma once
#include <cstdint>

// The station's work file of a sorted report (audit trail, child item usage):
// written by the build, sorted by the sort program, read back when the
// program starts again. A file is taken only when it is the program's own:
// the caller checks its header, and its size must be exactly the header's
// record and `count` records of `length` bytes, so that another program's
// file is never read as records (inventory/model/reports.h keeps the checks
// and the hand-off that every sorted report shares).

// Opens this station's work file: its slot, or -1 when there is none.
int sorted_open();
// The print when the program starts again: the layout kept in the work
// file restored and loaded, the destination asked, then list(slot, count,
// header) prints and ends the report. The work file is deleted in every
// case. 0, or 45 when the destination was abandoned (the layout closed,
// then on_back).
int sorted_print(int slot, int32_t count, const uint8_t* header, int layout,
                 void (*list)(int slot, int32_t count, const uint8_t* header), void (*on_back)());
// Closes the written work file and hands records 1 to count of `length`
// bytes, the whole record the key, to the sort, with the running program as
// next program (the cursor first goes to row 19). Returns only when the sort
// job could not be stored: its error (the work file stays).
int sorted_submit(int* slot, int32_t count, int length);
