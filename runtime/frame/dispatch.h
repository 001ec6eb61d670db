#pragma once
#include <cstdint>

// The program frame: dispatcher, chaining between programs and executables,
// leaving a program and ending the process.

constexpr int NEXT_TEXT_SIZE = 70;   // at most 69 characters and a NUL
extern char prog_next_text[NEXT_TEXT_SIZE];

using ProgramEntry = int (*)();

struct ProgramTableEntry {
    const char* name;    // "KSIN10"; null ends the table
    ProgramEntry entry;  // null when another executable hosts the program
    const char* group;   // two-digit group text
};

// Process entry of every deliverable. own_name is the executable's own
// next-program text ("KSIN0202.OVR"); table is the module's whole program table
// with the entry routines of the programs this executable hosts.
[[noreturn]] void prog_main(int argc, char** argv, const char* own_name, const ProgramTableEntry* table);

int prog_run_next(const char* text, int* status);
int16_t prog_find_entry(const char* name);
int prog_exec_group(const char* text, const char* group);
[[noreturn]] void prog_return_to_dispatcher(int value);
[[noreturn]] void prog_set_next(const char* name);
[[noreturn]] void prog_goto_product_menu();
[[noreturn]] void prog_goto_program(const char* directory, const char* module, int number);
int prog_find_program_dir(const char* module, int number, char* dir_out, int cap);
[[noreturn]] void prog_fallback_menu(char* dir, const char* module, int number);
[[noreturn]] void prog_leave();
[[noreturn]] void prog_exit(int signal);
void kbd_abort_menu(int on_screen);
