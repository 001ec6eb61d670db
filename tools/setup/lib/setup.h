#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/setup/lib/dictread.h"

// Setting up a company's data files from a compiled dictionary.

struct FilesSetup {
    std::string dir;                       // the installation's KUSER directory (ends with '/')
    std::string module;                    // "KSIN"
    std::string company;                   // "01" (not "00": that company has no files)
    std::string dictionary;                // the compiled dictionary to install
    int32_t default_capacity = 1000;       // data records per file
    std::map<int, int32_t> capacities;     // per file number
};

struct FilesResult {
    std::vector<std::string> created, kept;   // data files made, and found and kept
};

// Installs the dictionary as "<dir><module><company>FR.DAT", then creates
// every data file of kind 'M' as "<directory><module><company><nn>.DAT" with
// its index regions (the directory from the path table). Existing data files
// are never replaced: they are kept, so that a run after a failure makes only
// the missing ones; when one was made from another dictionary, or does not
// fit its definition, nothing is written.
int setup_company_files(const FilesSetup& fs, std::string* error, FilesResult* result = nullptr);

// Node capacity of an index of a data file of that capacity: every node but
// the root holds at least half of its 10 keys.
int32_t setup_index_capacity(int32_t data_capacity);

// The installed dictionary of a module and company and the path of the data
// file that holds file number fileno (a data file, or an index: its data file).
int setup_locate(const std::string& dir, const std::string& module, const std::string& company, int fileno,
                 DictDefinition* def, std::string* data_path, std::string* error);

// "<dir><module><company>FR.DAT" and "<directory><module><company><nn>.DAT".
std::string setup_dict_name(const std::string& dir, const std::string& module, const std::string& company);
std::string setup_data_name(const std::string& directory, const std::string& module, const std::string& company,
                            int fileno);
