#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writer of data dictionaries "%s%s%sFR.DAT": the one place that turns a
// definition of a module's files into the 148-byte dictionary records.
//
// File image: record 0 is the 16-byte header (lowest free, in use, capacity,
// highest = the last record, big-endian) padded to 148 bytes; then per file, in
// file-number order, its file record (key: file number, 0) and its field
// blocks (key: file number, record type; byte 2 = block number within the
// record type, 0 for the first; at most 23 fields each); the last record names
// the path number of the station's work files at byte 28.

constexpr int DICT_MAX_FILE_NUMBER = 99;
constexpr int DICT_FIELDS_PER_BLOCK = 23;
constexpr int DICT_KEYS_PER_NODE = 10;   // keys per index node of this system

struct DictField {
    int16_t element = 0;   // module-wide element number, 1..32767
    char key_use = ' ';    // 'P' primary key, 'S' secondary key, ' ' none
    char type = 'T';       // D F I J L T Y
    uint8_t length = 0;    // stored bytes (D 8, F 4, I 2, J 4, L 4)
};

// The fields of one record type, in record order (an index lists its key
// fields under record type 1, in key order).
struct DictRecordType {
    uint8_t rectype = 2;   // 1 header record, 2 data record
    std::vector<DictField> fields;
};

struct DictIndexPair {
    uint8_t fileno = 0;    // index file number, 0 = none
    char kind = 0;         // 'P' primary, 'S' secondary
};

struct DictFile {
    uint8_t fileno = 0;        // 1..99
    char kind = 'M';           // 'M' data file, 'K' index
    uint16_t reclen = 0;       // record length; of an index its node size
    uint8_t path = 0;          // path number of the file's directory, 0 none
    uint16_t old_area = 0;     // old-value area of a data file (bytes)
    uint8_t data_file = 0;     // of an index: its data file's number
    DictIndexPair indexes[7];  // of a data file: its indexes, in order, no gaps
    std::vector<DictRecordType> records;
};

struct DictDefinition {
    std::vector<DictFile> files;   // any order; written in file-number order
    uint8_t work_path = 0;         // path number of the work files' directory
};

// What does not add up, with where it is: indexes into the definition's
// vectors (-1 when the problem is not about a particular one).
struct DictProblem {
    int file = -1;     // index into DictDefinition::files
    int record = -1;   // index into DictFile::records
    int field = -1;    // index into DictRecordType::fields
    std::string text;  // e.g. "file 03: field 120 has unknown type 'Q'"
};

// 0 when the definition is sound; otherwise 1 and the first problem found.
int dict_check(const DictDefinition& def, DictProblem* problem);

// Old-value bytes that a data file's key fields ('P'/'S') need.
int dict_old_area_needed(const DictFile& file);
// Node size of an index with these key field bytes: 6 + 10 x (key bytes + 8).
int dict_index_reclen(int key_bytes);

// The dictionary's records (148 bytes each, record 0 first); checks first.
// 0, or 1 with *error set (and nothing in out).
int dict_build_image(const DictDefinition& def, std::vector<uint8_t>* out, std::string* error);

// Checks, then writes the dictionary file at path (replacing it).
// 0, or 1 with *error set; an invalid definition writes nothing.
int dict_write(const char* path, const DictDefinition& def, std::string* error);
