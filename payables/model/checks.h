#pragma once
#include <cstdint>

// Taking a check back and writing one: the invoice parts a check line gave
// its amount to, and a check's amount in words.

// 1 when the invoice parts a and b (record numbers) have the same invoice
// date 44, invoice number 43 and credit account 49, else 0 (also when either
// cannot be read). Reads both into the invoice file's record buffer, b last.
int ap_invoice_same_key(int invoices_slot, int32_t a, int32_t b);

// The first part after ref along the vendor's chain (54) with the key of ref
// (ap_invoice_same_key): 1 with *out its record number, read into the buffer;
// 0 at the end of the chain (*out unchanged). A chain longer than the file
// can hold ends the walk as its end.
int ap_invoice_next_same_key(int invoices_slot, int32_t ref, int32_t* out);

// The open payables total (invoice header 74) changed by amount (rounded)
// under the header's lock, waiting while another station holds it: 0 or the
// error. The invoice file's buffer then holds the header: a caller reads its
// current part again.
int ap_open_total_add(int invoices_slot, double amount);

// Widest text an amount in words can be asked for.
constexpr int AP_WORDS_MAX = 255;

// The amount in words as a check prints it within width characters (out holds
// width + 1 bytes): "One Thousand Two Hundred Thirty Four And 56/100"; where
// the words do not fit, the groups in digits ("1 Thousand 234 And 56/100"),
// then the plain number ("1234 And 56/100"); "No And 75/100" below one. The
// amount is taken rounded to 2 decimals. 0, or the number of the message that
// says why nothing was written (out empty): 81 below 0 or above
// 999,999,999.99, 27 a width of 10 or less, 21 no form fits.
int ap_amount_in_words(double amount, char* out, int width);
