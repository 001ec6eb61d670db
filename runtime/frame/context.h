#pragma once
#include <cstdint>

// The running program's identity and the state every library routine reads.
// One per process; each program rewrites its own fields at entry.
struct ProgramContext {
    char module[5];          // module code, "KSIN"
    char company[3];         // station's current company for the module, "00" = none
    int16_t printer_mode;
    char version[6];         // "03.00"
    uint8_t program;         // program number, 0 for a module menu
    char title[24];          // program title
    uint8_t company_rec[216];// CompanyRecord of the current company (record 0 of the company file)
};

extern ProgramContext prog_ctx;

// The library's shared line buffer: the text a field was typed into, completed
// in place by the date and number routines.
constexpr int LINE_BUFFER_SIZE = 256;
extern char prog_line_buffer[LINE_BUFFER_SIZE];

// The build code, written as "02" into every next-program text and executable name.
constexpr int BUILD_CODE = 2;
