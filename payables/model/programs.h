#pragma once
#include "runtime/frame/dispatch.h"

// The payables module's program table and the entry routines of its programs.
// An executable hosts a program by listing {"KSAPnn", ksapnn_main} in its group's
// main.cpp; the routine is defined with the program's code.

// Every program of the module, in program-number order, with the group that
// hosts it; the entry routines are null here.
extern const ProgramTableEntry ksap_module_table[];

// Runs the dispatcher of the executable own_name ("KSAP0002.OVR") with the
// programs it hosts.
[[noreturn]] void ksap_run(int argc, char** argv, const char* own_name, const HostedProgram* hosted);

// The start of every payables program: its ProgramContext (module KSAP,
// program number, version text and title), the program start-up, its
// screens loaded and screen 1 drawn on a cleared screen.
void ap_program_start(int program, const char* version, const char* title);

// Opens two files of another module (the ledger's or job cost's) quietly:
// the screens' key rules and look-ups use them, and without them a value is
// taken as typed. Both slots, or -1 for both when they cannot be opened.
void ap_open_linked(const char* module, const char* company, int first, int* first_slot, int second,
                    int* second_slot);

int ksap00_main();
int ksap01_main();
int ksap02_main();
int ksap03_main();
int ksap04_main();
int ksap05_main();
int ksap06_main();
int ksap07_main();
int ksap08_main();
int ksap09_main();
int ksap10_main();
int ksap11_main();
int ksap12_main();
int ksap13_main();
int ksap14_main();
int ksap15_main();
int ksap16_main();
int ksap17_main();
int ksap18_main();
int ksap19_main();
int ksap20_main();
int ksap21_main();
int ksap22_main();
int ksap23_main();
int ksap24_main();
int ksap25_main();
int ksap50_main();
int ksap51_main();
int ksap53_main();
int ksap97_main();
int ksap99_main();
