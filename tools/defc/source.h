#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/defc/reader.h"
#include "tools/setup/lib/dictwrite.h"

// What the front ends that compile a module's program sources (screens, print
// layouts) share, and the writing of the table files most front ends produce.

// True for a module code: four capital letters or digits, not all digits.
bool defc_is_module_code(const std::string& text);

// The dictionaries a module's description names, by module code.
struct DefcDicts {
    std::map<std::string, DictDefinition> by_module;

    const DictFile* file(const std::string& module, int fileno) const;
    static const DictField* field(const DictFile& f, int rectype, int element);
};

// A module's description file (module XXXX, dictionary [XXXX] path) and the
// program sources "NN<ext>" in its directory.
struct DefcModule {
    std::string code;
    std::string base;   // directory of the description with its '/', or empty
    DefcDicts dicts;
    std::vector<std::pair<int, std::string>> programs;   // number, path; by number
};

// Reads the description, loads its dictionaries and lists the program
// sources beside it (`skip` is not one). 0, or 1 when nothing more can be
// done; a misnamed program source is reported without stopping.
int defc_read_module(SrcReader& src, const char* ext, const char* skip, DefcModule* out);

// Loads program i of the module into *s, its errors counted into *errors;
// false after reporting a second source of one number or one not readable.
bool defc_load_program(const DefcModule& m, size_t i, SrcReader* s, int* errors);

// A text into a fixed field, cut to cap bytes.
void defc_put_text(uint8_t* b, int offset, int cap, const std::string& text);
// Record 0 of a table file whose records 1..highest are all in use.
void defc_put_record0(uint8_t* image, uint32_t highest);
// Writes the file; 0, or 1 after reporting why not.
int defc_write_image(const char* out_path, const std::vector<uint8_t>& image);
