#pragma once
#include <cstdint>

// The data dictionary "%s%s%sFR.DAT" and opening a program's files through it.
constexpr int DICT_RECORD_SIZE = 148;

struct FileRequest {
    int16_t fileno;      // negative = quiet open (made positive in place); 0 ends the list
    uint8_t tracking;    // 1 = keep no old values of key fields
    uint8_t mode;        // 0 shared, 1 exclusive
    int* slot;           // receives the slot number, or -1
};

int db_open_files(const char* module, const char* company, FileRequest* list);
int db_close_files(FileRequest* list);
// Name of the dictionary of a module and company (KFILES for company "00", else KUSER).
void dict_name(const char* module, const char* company, char* out, int cap);

// What db_open_files finds wrong with a data file, found as it finds it but
// without a message and leaving nothing open (for the file set-up utility's
// check): 0 when the file opens, else the error it would show. *fileno is the
// file the failure concerns (the data file, one of its indexes, or the file
// asked for), *dictionary 1 when it lies in the dictionary's entries, 0 when
// in the file itself.
int db_open_probe(const char* module, const char* company, int fileno, int* failed_fileno, int* dictionary);
