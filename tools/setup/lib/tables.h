#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The installation's system tables and company files, written the way the
// run-time library reads them: "UTCONFIG.DAT" (system record, 32 station
// records, printer records from 33), "UTAPPLTB.DAT" (each module's company per
// station), "UTPATHTB.DAT" (numbered directories) and a module's company file
// "%4s%2sDS.DAT". Numbers are big-endian.
//
// Routines return 0 or a library error number (errors.h) with a text in *error.

constexpr int TBL_STATIONS = 32;
constexpr int TBL_PRINTERS = 32;          // printers 0 to 31, records 33 to 64
constexpr int TBL_COMPANY_RECORD = 216;
constexpr int TBL_ACCESS_CODES = 108;

struct StationSetup {
    std::string name;                // at most 24 characters; empty = "STATION nn"
    std::string terminal = "xterm";  // a type of terminals.h
    std::string work_date;           // MM/DD/YY, MM.DD.YY or YYYY-MM-DD; empty = today
    int video_mode = 0;              // 0 terminal, 1 monochrome first, 2 colour first, 3 BIOS
};

struct ModuleCompany {
    std::string module;   // 4 characters
    std::string company;  // 2 characters, the same for every station
};

struct InstallSetup {
    int date_order = 1;              // 1 MM/DD/YY, 2 DD/MM/YY
    int stations = TBL_STATIONS;     // stations 0..stations-1 set up, the others "UNDEFINED"
    StationSetup station;            // how each of them is set up
    std::vector<std::string> paths;  // directories of path numbers 1, 2, ...
    std::vector<ModuleCompany> companies;
};

struct CompanySetup {
    std::string module;              // "KSIN"
    std::string company;             // "01"
    std::string name;                // company name, at most 185 characters
    std::string title;               // edition title on row 0, at most 26 characters
    uint8_t program_paths[TBL_COMPANY_RECORD] = {};  // path number of each program's directory
    uint16_t access_codes[TBL_ACCESS_CODES] = {};    // 0 = no code required
};

// Working-date text for a date given in one of the accepted forms (the
// separator carries the century: '/' 19xx, '.' 20xx); empty = today.
int tbl_date_text(const std::string& given, char out[9], std::string* error);

// An 810-byte station record for station s.
int tbl_station_record(const StationSetup& st, int station, uint8_t rec[810], std::string* error);

// Writes the three tables under dir (which ends with a separator or is empty).
int tbl_install(const std::string& dir, const InstallSetup& setup, std::string* error);
int tbl_write_config(const std::string& path, const InstallSetup& setup, std::string* error);
int tbl_write_appltb(const std::string& path, const std::vector<ModuleCompany>& companies, std::string* error);
int tbl_write_pathtb(const std::string& path, const std::vector<std::string>& dirs, std::string* error);
// Rewrites one station's record of an existing configuration file in place.
int tbl_set_station(const std::string& path, int station, const StationSetup& st, std::string* error);

int tbl_write_company(const std::string& path, const CompanySetup& co, std::string* error);
// "<dir><module><company>DS.DAT".
std::string tbl_company_name(const std::string& dir, const std::string& module, const std::string& company);

// Directory of path number n from the path table under dir: 0 with the text,
// -1 when n is 0 or above the highest, or an error number.
int tbl_path_get(const std::string& dir, int n, std::string* out, std::string* error);

// Writes a whole file at once: into a temporary name beside it, then renamed
// over it, so a reader sees the old file or the new one.
int tbl_write_file(const std::string& path, const std::vector<uint8_t>& image, std::string* error);
