#pragma once

// The row question of the programs that list a vendor's invoices a page at a
// time: the operator types the number of a filled row, or R (in either of the
// two characters) for the next page.

// Asks on the screen, whose field 1 is bound to answer (3 bytes), until the
// answer is one of those: 1 to filled the row, 0 the next page, -1 backed
// out. Anything else shows message 62 (where) and asks again.
int ap_ask_row(int screen, char* answer, int filled, int where);
