#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/setup/lib/dictread.h"

// Checking a data file with its index regions against its dictionary
// definition: the header counters against the records in use, every record's
// key present exactly once in every index of kind 'P' or 'S', no key naming a
// free record, and the B-tree invariants of every region (key order, key
// counts, leaves at the height, nodes in use = nodes reachable, unreachable
// nodes free, damaged flag).

// One region of a data file's DOS file: the data records or an index.
struct FileRegion {
    int fileno = 0;
    int64_t base = 0;       // byte offset in the file
    int reclen = 0;
    int32_t capacity = 0;   // third number of its record 0
};

struct CheckReport {
    std::vector<std::string> lines;   // one line per fault found
    std::vector<std::string> notes;   // what could not be looked at (not faults)
    bool refused = false;             // the programs refuse to open the file
    bool dictionary_wrong = false;    // ... for a fault of its dictionary entries
    bool layout_wrong = false;        // a region's capacity does not place the next region
    bool header_wrong = false;        // the data file's counters
    std::vector<int> bad_indexes;     // file numbers of the indexes with faults
    int32_t records_in_use = 0;       // records found in use
    int32_t keys[7] = {};             // keys found in each index, pair order
    bool sound() const { return lines.empty(); }
    // The faults, a line each.
    std::string text() const {
        std::string all;
        for (const std::string& l : lines) all += l + "\n";
        return all;
    }
};

// The regions of a data file image: the data region, then one per index in
// pair order (each base behind the capacity + 3 records of the one before).
// 0, or 1 with *error when a capacity does not fit the file.
int chk_regions(const std::vector<uint8_t>& image, const DictFile& data, const std::vector<IndexLayout>& idx,
                std::vector<FileRegion>* out, std::string* error);

// Whether an index header at byte base of the image fits layout lay (key
// length, keys per node and node size, flag, height) and its region the file.
bool chk_index_plausible(const std::vector<uint8_t>& image, int64_t base, const IndexLayout& lay);

// Checks the data file of file number fileno at path. 0 sound; 32 (damaged)
// with the faults in the report; another library error number with *error
// when the file or its definition cannot be read.
int chk_data_file(const std::string& path, const DictDefinition& def, int fileno, CheckReport* report,
                  std::string* error);
// The same on a file image already read.
int chk_image(const std::vector<uint8_t>& image, const DictDefinition& def, int fileno, CheckReport* report,
              std::string* error);

// What the programs make of the file: the run-time library opens it as they
// do (without a message, leaving nothing open), for the installation in dir.
// A refusal adds its line to the report (naming the data file, the index or
// the dictionary entry at fault) and sets refused. 0, or the refusal's error.
int chk_programs_open(const std::string& dir, const std::string& module, const std::string& company, int fileno,
                      CheckReport* report);

// What to run to repair the faults of a report (the indexes to rebuild, or
// the data file when only its header is wrong); empty when the rebuild cannot
// mend them (a dictionary entry the programs refuse).
std::vector<int> chk_repairs(const CheckReport& report, int data_fileno);

// Reads a whole file; 0, or a library error number with *error.
int chk_read_file(const std::string& path, std::vector<uint8_t>* out, std::string* error);
