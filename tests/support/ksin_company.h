#pragma once
// An inventory company for tests that run the module's programs on a
// terminal: made with the set-up command in the fixture's directory (KUSER of
// this process too), path 1 the data, path 2 the programs. Its files are
// opened here through the run-time library to build fixtures and to look at
// what the programs wrote; every helper closes them again, so that a program
// that holds files exclusively can start.
#include <cstdint>
#include <string>

#include "tests/support/datafix.h"
#include "tests/support/pty_term.h"

struct KsinCompany {
    DataFix fix;

    KsinCompany();
    // The system tables, company 01 and its files ("--capacity ..." options
    // of `ks-setup files`); false after a failed command (reported).
    bool install(const std::string& capacities = "--capacity 50");
    // One `ks-setup` command: true when it ended with status expect.
    bool setup(const std::string& args, int expect = 0);
    // `ks-setup check` of file NN.
    bool check(int fileno);

    // A station on the product menu, then in the inventory program of that
    // number (0: the module menu), waiting for its menu line to show menu.
    bool start(PtyTerm& t, int station, int program, const std::string& menu);

    // One file opened quietly (-1 and a failure when it cannot be).
    int open(int fileno);
    // The record of an item number, 0 when none.
    int32_t item(const std::string& number);
    // A field of a record, read ('G'): doubles, bytes and 32-bit integers.
    double get_double(int fileno, int32_t recno, int element);
    int32_t get_long(int fileno, int32_t recno, int element);
    // Fields of a record, written ('P').
    void put_double(int fileno, int32_t recno, int element, double v);
    void put_long(int fileno, int32_t recno, int element, int32_t v);
    // A one-byte option of the item file's control record.
    void put_option(int element, uint8_t v);
    // Records in use, from the file's header.
    int32_t in_use(int fileno);
    // The bytes of record recno of a data file, read from the file itself.
    std::string record_bytes(int fileno, int32_t recno);
    // Where an element lies in a record of a file (rectype 1 header, 2 data).
    int offset_of(int fileno, int rectype, int element);
    int record_length(int fileno);
};

// Waits until row r of the terminal no longer shows the text.
bool pty_wait_gone(PtyTerm& t, int r, const std::string& text, int timeout_ms = 5000);
