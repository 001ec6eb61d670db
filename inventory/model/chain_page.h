#pragma once
#include <cstdint>

// A list screen of up to 14 rows that shows the members of a chain in chain
// order, a page at a time, and the row choice under it: "R" shows the next
// page (after the last page the first comes again), a row number chooses the
// member of a filled row, "A" (where offered) every member.

constexpr int INV_PAGE_ROWS = 14;

struct ChainPage {
    int screen;   // the rows: a repeating group of INV_PAGE_ROWS repetitions
    // Reads member rec and shows it in row (1 to 14): 0 with its next member
    // in *next, or an error (the row and the rest of the page stay blank).
    int (*show_row)(int row, int32_t rec, int32_t* next);
    int32_t rows[INV_PAGE_ROWS];  // the member of each row, 0 none
    int32_t after;                // the member that follows the last row, 0 none
    int size = 0;                 // rows of the list, 1 to INV_PAGE_ROWS; 0 all of them
};

// Rows from `from` (0-based) on, filled from member start; the rest blank.
void inv_page_fill(ChainPage* p, int from, int32_t start);
// Every row cleared and blanked.
void inv_page_clear(ChainPage* p);
// After rec was added or moved: the page stays when rec shows on it, else
// the first page (first: the owner's first member) when rec is on it, else
// the page begins at rec.
void inv_page_around(ChainPage* p, int32_t rec, int32_t first);
// After the member of row i (0-based) was removed: the rows below move up,
// filled on from next (its next member); an emptied page starts at first.
void inv_page_removed(ChainPage* p, int i, int32_t next, int32_t first);

// The first page from first: false, after message 130, when the chain is
// empty.
bool inv_page_first(ChainPage* p, int32_t first);

enum PageChoice { PAGE_BACK, PAGE_ALL, PAGE_ROW };

// The row choice: value 1 of screen, a text of two characters bound to text.
// "R" in either place shows the next page (from first again after the last)
// and asks again; PAGE_BACK when the operator backs out, PAGE_ALL for "A"
// when all is offered, PAGE_ROW (*row 0-based) for the number of a filled
// row when rows are offered; anything else is message 62 and the choice is
// asked again.
PageChoice inv_page_choose(ChainPage* p, int32_t first, int screen, char* text, bool rows_offered,
                           bool all_offered, int* row);
