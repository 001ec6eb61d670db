#pragma once
#include <cstdint>
#include <string>

#include "runtime/data/slots.h"
#include "tools/setup/lib/dictwrite.h"

// A temporary installation for tests of the data layer: a fresh directory that
// is KUSER, KFILES and the current directory, a dictionary of the test module
// written with the dictionary writer, and data files created empty with their
// index regions. The destructor closes every slot, drops every lock, resets the
// heap and removes the directory.
struct DataFix {
    // The sample definition: file 01 with indexes 02 (P, number), 03 (S, name)
    // and 04 (S, group + amount); file 05 without indexes.
    enum { ITEMS = 1, BY_NUMBER = 2, BY_NAME = 3, BY_GROUP = 4, PLAIN = 5 };
    enum { NUMBER = 10, NAME = 11, GROUP = 12, AMOUNT = 13, PRICE = 14, COST = 15, DATE = 16, NOTE = 17 };
    enum { CODE = 30, QTY = 31, RATE = 32 };
    static constexpr int ITEM_RECLEN = 62;
    static constexpr int PLAIN_RECLEN = 22;

    std::string dir;            // ends with '/'
    std::string module = "KSTS";
    std::string old_cwd;

    DataFix();
    ~DataFix();
    DataFix(const DataFix&) = delete;
    DataFix& operator=(const DataFix&) = delete;

    static DictDefinition sample();
    // Dictionary of the module and company (KFILES for "00", else KUSER).
    void write_dict(const DictDefinition& def, const char* company = "01");
    // Every data file of def, empty, with data capacity `capacity`; index node
    // capacity `nodes` (0: enough for the data).
    void create(const DictDefinition& def, const char* company = "01", int32_t capacity = 10, int32_t nodes = 0);
    void install(const char* company = "01", int32_t capacity = 10, int32_t nodes = 0);
    std::string data_path(int fileno, const char* company = "01") const;

    // One file opened quietly; the result of db_open_files.
    int open(int fileno, int* slot, const char* company = "01", uint8_t tracking = 0, uint8_t mode = 0);

    // For a child process after fork: forget the parent's slots, locks and heap
    // (the descriptors stay with the parent's open files, unused).
    static void forget_inherited();
    static void close_all();
};

// Messages that wait for a key (window messages, the built-in lines of a
// missing message file) must not end a test at the end of its input: the
// console input becomes a pipe holding plenty of Enter keys (once per process).
void datafix_feed_keys();

// Fills the data record of the sample file and adds it ('A'); the result of
// db_access_record, the new record number in *recno.
int datafix_add_item(int slot, const char* number, const char* name, int16_t group, int32_t amount,
                     int32_t* recno);
// A value for a field, distinct per element, near the range a 4-byte field
// could not hold where the type allows it, in the form fld_put takes (out
// holds 300 bytes); and the bytes fld_get gives back for the field.
void datafix_field_value(const FieldDescriptor& field, uint8_t* out);
size_t datafix_value_size(const FieldDescriptor& field);

// Bytes of a file from offset, length bytes (empty when it cannot be read).
std::string datafix_file_bytes(const std::string& path, int64_t offset, int64_t length);
// The four header counters of a data file, read from the file itself.
struct DataCounters {
    int32_t lowest_free, in_use, capacity, highest;
};
DataCounters datafix_counters(const std::string& path);
