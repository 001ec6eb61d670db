#pragma once
// Program start-up, the company file and user rights.
//
// Company file "%s%4s%2sDS.DAT" (KUSER, module, company): 216-byte records.
// Record 0 the CompanyRecord (code at 0, name from 3, edition title from 189),
// record 1 the program path table (byte n = path number of program n's
// directory, 0 = not installed), record 2 the access codes (108 16-bit
// big-endian codes: 0 to 99 the programs, 100 to 107 the functions below;
// 0 = no code required).
constexpr int CO_RECORD_SIZE = 216;
constexpr int CO_NAME = 3;
constexpr int CO_TITLE = 189;
enum : int {
    ACC_CLEAR = 100, ACC_PURGE = 101, ACC_DELETE = 102, ACC_REPRINT = 103,
    ACC_SYSTEM_MANAGER = 104, ACC_ADD = 105, ACC_CHANGE = 106, ACC_PRICE_CHANGE = 107,
    ACC_HIGHEST = 107,
};

// The library's build text, "%02d" of the build code.
extern char prog_build_text[3];

// Every program calls it after filling its ProgramContext: station
// configuration, message cache, working date, company, access code, company
// record. 0, or the error of the company look-up or of the company record.
int prog_startup();
// 0 allowed; 22 refused; 66 company file missing; or the read error. Asks for
// the code on row 22 when one is required.
int acc_check(const char* module, const char* company, int code);
// Loads the CompanyRecord into the ProgramContext. 0 or the open or read error.
int co_load_record(const char* module, const char* company);
// Name of the company file "%s%4s%2sDS.DAT" under KUSER.
void co_file_name(const char* module, const char* company, char* out, int cap);
// The name in record 0 of another module's company file (opened shared, and
// closed again): 0 with at most cap - 1 characters of it in name, or the
// error. With check, the company's data dictionary must open too, and a
// failure is shown (where) naming the file, "%4s%2sDS.DAT" or "%4s%2sFR.DAT":
// 66 for a company file that does not exist.
int co_read_other_name(const char* module, const char* company, char* name, int cap, bool check, int where);
