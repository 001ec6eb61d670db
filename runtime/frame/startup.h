#pragma once
#include <cstdint>

// Process start-up: DOS version, operating-system type, environment
// directories, station number.
extern int sys_started;        // 1 once sys_startup has run
extern int16_t sys_os_type;    // 5 plain DOS, 6, 7, 9, 19, 23
extern int16_t sys_highest_printer;
extern int16_t sys_nw_version, sys_nw_subversion;  // file-server version (type 6), else 0
extern int sys_dos_major, sys_dos_minor;

void sys_startup();
inline void sys_ensure_started() { if (!sys_started) sys_startup(); }
// The first call works out the station number (0 to 31) and installs the
// signal handling; later calls return the number.
int16_t sys_init_station();
int16_t sys_get_station();
int sys_detect_os();
// The station number's rule: by operating-system type (type 9: the first byte
// of the machine name, signed), replaced by TERMNO when set (termno not null),
// then the signed remainder modulo 32. The start-up refuses a negative result.
int sys_station_number(int os_type, int machine_first, const char* termno);
// Ends the process (status 1) with its lines when the variable is set and
// names no usable directory, or a name longer than sys_dir_limit allows.
void sys_check_env_dir(const char* variable);
// Directory names of at most 80 characters; the program directory at most 57,
// so that it and a program's name fit the 69 characters of a next-program text.
constexpr int SYS_DIR_MAX = 80;
constexpr int SYS_PROGS_DIR_MAX = 57;
int sys_dir_limit(const char* variable);
// Ends the process (status 1) with one line when the terminal is smaller than
// 80 columns by 24 rows; nothing when the output is not a terminal.
void sys_check_terminal();
int sys_test_dir_writable(const char* directory);
int sys_expand_path(char* text, int cap, int as_directory);
