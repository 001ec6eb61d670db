#pragma once
#include <cstdint>

struct ItemControlRecord;

// What every inventory program does the same way: its start, the names of
// its files in messages, a file's capacity, a record lock taken by waiting
// and whether a record is in use.

// Fills the program context (module KSIN, version, title, number), starts the
// program (prog_startup), loads its screens, clears the screen and draws
// screen 1.
void inv_program_start(const char* version, const char* title, int number);

// The form shows costs, prices, quantities and weights with the company's
// decimals.
void inv_form_decimals(const ItemControlRecord& ctl);

// "KSINccNN.DAT" of the company's file NN, as messages name it.
void inv_file_name(char (&out)[16], int fileno);

// Capacity of an open data file (element 3 of its header), 0 when the header
// cannot be read.
int32_t inv_capacity(int slot);

// Locks a record, waiting while another station holds it: 0, or the error of
// the lock (shown with the file's name).
int inv_hold(int32_t recno, int slot);

// Whether a record is free (0) or in use (14), waiting while another
// station's lock covers it; another error of the read.
int inv_record_state(int32_t recno, int slot);
