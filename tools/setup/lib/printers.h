#pragma once
#include <string>
#include <vector>

// The installation's printer map: which device, print queue or file each
// printer number stands for (runtime/report/printer.h describes the file).
// Only the set-up utility writes it; the operator never types these settings.

// "<dir>UTPRNMAP.TXT".
std::string prn_setup_map_name(const std::string& dir);

// Sets printer n (0 to 31) of the map under dir: kind "device" or "file" with
// one absolute path, "queue" with the spooler's command and its arguments (the
// report's file is added behind them), or "none" to remove the printer. Other
// printers and comment lines stay. 0, or a library error number with *error.
int prn_setup_printer(const std::string& dir, int n, const std::string& kind, const std::vector<std::string>& words,
                      std::string* error);

// The set-up utility's command: ks-setup printer <dir> <n> <kind> [words...].
int prn_setup_command(int argc, char** argv);
