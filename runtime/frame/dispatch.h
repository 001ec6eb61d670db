#pragma once
#include <cstdint>

// The program frame: dispatcher, chaining between programs and executables,
// leaving a program and ending the process.

constexpr int NEXT_TEXT_SIZE = 70;   // at most 69 characters and a NUL
extern char prog_next_text[NEXT_TEXT_SIZE];

extern const char PROG_PRODUCT_MENU[];  // "KSTRM.OVR", the product menu's next-program text
extern const char PROG_LOADER[];        // "KSTRMC.EXE", the product loader

using ProgramEntry = int (*)();

struct ProgramTableEntry {
    const char* name;    // "KSIN10"; null ends the table
    ProgramEntry entry;  // null when another executable hosts the program
    const char* group;   // two-digit group text
};

// A program an executable hosts: its name and entry routine.
struct HostedProgram {
    const char* name;    // null ends the list
    ProgramEntry entry;
};

// Builds an executable's program table into out (cap entries, the end marker
// included): the module's table (names and groups) with the entry routines of
// the hosted programs filled in. A program of the executable's own group that
// it does not host (its code is not built) is left out, so that naming it is a
// load error. A hosted program that is not in the module's table (the sort
// program) is appended under the executable's group. Returns the number of
// entries, or -1 when cap is too small.
int prog_build_table(const ProgramTableEntry* module_table, const char* own_group,
                     const HostedProgram* hosted, ProgramTableEntry* out, int cap);

// Process entry of every deliverable. own_name is the executable's own
// next-program text ("KSIN0202.OVR"); table is the executable's program table
// (prog_build_table).
[[noreturn]] void prog_main(int argc, char** argv, const char* own_name, const ProgramTableEntry* table);

// Makes table this executable's program table and own_name its own name
// (prog_main does it; the dispatcher's tests do it to run programs in-process).
void prog_set_table(const char* own_name, const ProgramTableEntry* table);

// Runs a hosted program or starts the executable that hosts it. *status (also
// the result): 0 when a hosted program ran, 1 when nothing could be run
// (not in the table, a text too long or too short for a program name, or the
// loader could not be started).
int prog_run_next(const char* text, int* status);
// +k: entry k (1-based) of this executable's group; -k: entry k of another
// group; 0: not in the table. Names are compared ignoring case.
int16_t prog_find_entry(const char* name);
// Starts the executable of the group through the loader; returns 1 only when
// the loader could not be started.
int prog_exec_group(const char* text, const char* group);
// After a failed start: ends the process when memory was lacking.
void prog_check_exec_memory();
// Back into the dispatcher (value 0 counts as 1). With no program running the
// process ends (prog_exit(0)). The way back unwinds the C++ stack with one
// internal type that only the dispatcher catches: code a program runs must
// not catch everything (catch (...)) nor be noexcept where it may leave.
[[noreturn]] void prog_return_to_dispatcher(int value);
// Names the successor and leaves: "MAINMENU", "Pnn" (program nn of the running
// module) or "Pmmmmnn" (program nn of module mmmm); any other form names the
// running module's menu.
[[noreturn]] void prog_set_next(const char* name);
[[noreturn]] void prog_goto_product_menu();
[[noreturn]] void prog_goto_program(const char* directory, const char* module, int number);
// 0 with the program's directory (possibly empty), 1 when the program is not
// installed for the station's company.
int prog_find_program_dir(const char* module, int number, char* dir_out, int cap);
[[noreturn]] void prog_fallback_menu(char* dir, int cap, const char* module, int number);
// Ends the running program: every lock, slot and heap block is released.
[[noreturn]] void prog_leave();
// Ends the process. signal != 0: called as the signal handler.
[[noreturn]] void prog_exit(int signal);
// Ends the process as prog_exit(0) does, with status 1: the start-up refused
// to run (environment, station number, terminal).
[[noreturn]] void prog_exit_refused();
// 1 while a hosted program's entry routine is running.
int prog_running();
