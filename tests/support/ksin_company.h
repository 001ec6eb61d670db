#pragma once
// An inventory company for tests that run the module's programs on a
// terminal (invterm.h makes it and starts the stations), with the records'
// fields at hand: its files are opened here through the run-time library to
// build fixtures and to look at what the programs wrote, and every helper
// closes them again, so that a program that holds files alone can start.
#include <cstdint>
#include <string>

#include "tests/support/datafix.h"
#include "tests/support/invterm.h"

struct KsinCompany {
    DataFix fix;

    KsinCompany();
    // The installation and company 01 (inv_install); false after a failure.
    bool install(const std::string& capacities = "--capacity 50");
    // One `ks-setup` command: true when it ended with status expect.
    bool setup(const std::string& args, int expect = 0);
    // `ks-setup check` of file NN.
    bool check(int fileno);
    // A station in program `program`, its menu showing on row 22 (inv_start).
    bool start(PtyTerm& t, int station, int program, const std::string& prompt);

    // One file opened quietly (-1 and a failure when it cannot be).
    int open(int fileno);
    // The record of an item number, 0 when none.
    int32_t item(const std::string& number);
    // A field of a record, read without waiting ('g': a record a program
    // holds is a failure, not a hang): doubles and 32-bit integers.
    double get_double(int fileno, int32_t recno, int element);
    int32_t get_long(int fileno, int32_t recno, int element);
    // A field of a record, written ('P').
    void put_double(int fileno, int32_t recno, int element, double v);
    void put_long(int fileno, int32_t recno, int element, int32_t v);
    // Records in use, from the file's header.
    int32_t in_use(int fileno);
    // Record length of a file, the bytes of record recno read from the file
    // itself, and where an element lies in its records (rectype 1 the header).
    int record_length(int fileno);
    std::string record_bytes(int fileno, int32_t recno);
    int offset_of(int fileno, int rectype, int element);
};
