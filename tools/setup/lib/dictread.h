#pragma once
#include <string>
#include <vector>

#include "tools/setup/lib/dictwrite.h"

// Reads a dictionary file back into the definition structs of dictwrite.h,
// checking its records as it goes (counts above 23 or records out of key order
// are refused rather than followed).
int dict_read(const std::string& path, DictDefinition* out, std::string* error);
int dict_read_image(const std::vector<uint8_t>& image, DictDefinition* out, std::string* error);

// Definition of a file number, or null.
const DictFile* dict_find(const DictDefinition& def, int fileno);
// Fields of a record type of a file, or null.
const DictRecordType* dict_record(const DictFile& f, int rectype);

// Where a data file's indexes lie and how their keys are built.
struct KeyPart {
    int offset;   // in the data record
    int length;
};
struct IndexLayout {
    int fileno = 0;
    char kind = 0;
    int reclen = 0;               // node size
    std::vector<KeyPart> parts;   // key fields in key order
    int key_bytes = 0;            // L - 4
};
// The key layouts of a data file's indexes in pair order; 0, or 1 with *error.
int dict_index_layouts(const DictDefinition& def, const DictFile& data, std::vector<IndexLayout>* out,
                       std::string* error);
