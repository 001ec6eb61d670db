#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Runs library code that reads keys and writes the screen in a forked child:
// its console input (fd 0) is a pipe fed step by step, its console output
// (fd 1) is captured. A step waits until the output written since the previous
// step contains a text, then sends its keys, so keys typed ahead are never
// discarded by the code under test. The child reports how it ended: the value
// its body returned, or the next-program text when it left through the
// program frame (which ends the process when no dispatcher runs).
struct ChildStep {
    std::string wait_for;   // empty: send at once
    std::string keys;
};

struct ChildResult {
    bool returned = false;    // the body returned
    int value = 0;            // what it returned
    bool left = false;        // the process ended through exit (a program leave)
    std::string next_text;    // the next-program text at that moment
    std::string output;       // everything written to the console
    std::vector<uint16_t> cells;  // the full screen's shadow at the end (24 x 80), empty when none
    bool timed_out = false;
    int steps_done = 0;
    int status = 0;           // wait status of the child

    // Row r of the full screen as text (blanks where nothing was written).
    std::string row(int r) const;
    // Attribute set of a cell.
    int attr(int r, int c) const;
};

ChildResult child_run(const std::function<int()>& body, const std::vector<ChildStep>& steps,
                      int timeout_ms = 15000);

// An installation for screen tests in dir (which ends with '/'): the system
// tables with every station an xterm terminal, path 1 = dir, the companies
// given, and the compiled message and help files copied from files_dir.
void child_install(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& companies,
                   const std::string& files_dir);
// In the child: loads this station's configuration from the installation and
// clears the screen, so that output is recorded in the full screen's shadow.
void child_station_up();

// Key sequences of the xterm station record the set-up utility writes.
namespace keys {
inline const std::string F1 = "\x1bOP";
inline const std::string UP = "\x1b[A";
inline const std::string DOWN = "\x1b[B";
inline const std::string ESC = "\x1b";
inline const std::string ENTER = "\r";
}  // namespace keys
