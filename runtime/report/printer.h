#pragma once
#include <cstddef>
#include <cstdint>

// Printers. A printer number is mapped by the installation's printer map
// (PRN_MAP_FILE under KUSER, written by the set-up utility) to one of:
//   device  a device path, opened for exclusive writing;
//   queue   a print queue of the system spooler: the output is collected in a
//           private file without a name (nothing is left behind however the
//           process ends) from attach to release and then handed to the
//           spooler's command, started without a shell with the file as its
//           standard input and "/dev/stdin" as its last argument; its exit
//           status is checked;
//   file    a file that output is appended to (held exclusively).
// The map is a text file, one printer a line, fields separated by tabs:
//   <number> TAB device TAB <path>
//   <number> TAB queue  TAB <command> [TAB <argument>]...
//   <number> TAB file   TAB <path>
// Blank lines and lines beginning with '#' are skipped.

constexpr char PRN_MAP_FILE[] = "UTPRNMAP.TXT";
constexpr int PRN_MAP_MAX = 32;              // printers 0 to 31
constexpr int PRN_MAP_ARGS = 16;             // words of a queue's command
constexpr int PRN_MAP_TEXT = 256;            // a path or a word, NUL included
constexpr int PRN_STRING_SIZE = 15;          // a mode's set-up or reset string
constexpr int PRN_MODES = 10;

enum class PrnKind : uint8_t { None, Device, Queue, File };

struct PrinterMapEntry {
    PrnKind kind;
    int argc;                                // words: the path, or the command and its arguments
    char argv[PRN_MAP_ARGS][PRN_MAP_TEXT];
};

// Parses one line of the map: 1 with *number and *out filled, 0 for a line
// without a printer (blank or comment), -1 for a malformed line.
int prn_map_parse_line(const char* line, int* number, PrinterMapEntry* out);
// The entry of printer n from the map file at path: 0, 1 when the printer is
// not mapped (or the map is missing), or -1 when the line of n is malformed.
int prn_map_lookup(const char* path, int n, PrinterMapEntry* out);

// The printer strings loaded by prn_send_mode (printer >= 0).
struct PrinterStrings {
    int loaded;
    uint8_t setup[PRN_MODES][PRN_STRING_SIZE];
    uint8_t reset[PRN_MODES][PRN_STRING_SIZE];
};
extern PrinterStrings prn_strings;

extern int prn_attached;     // the attached printer number, -1 none

// printer >= 0 loads that printer's strings (99 as 0); -1 sends the set-up
// string of the mode, -2 its reset string. 0 or an error (shown, where 78).
int prn_send_mode(int printer, int mode);
// 0; 9 no such printer, not mapped or cannot be opened; 10 busy.
int prn_attach(int printer);
// Ends the attached printer's job: a queue's output goes to the spooler. 0,
// or the error: 10 when the spooler could not be started or refused the job
// (the output is then kept in the file named by prn_kept_file).
int prn_release_checked();
extern char prn_kept_file[PRN_MAP_TEXT];
// Drops the attached printer's job: a queue's collected output is deleted.
void prn_cancel();
// 0; -10 without an attached printer; or the error of the write.
int prn_write(const void* bytes, size_t count);
// prn_release() (screen_hooks.h) is prn_release_checked without a result.
