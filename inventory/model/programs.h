#pragma once
#include "runtime/frame/dispatch.h"

// The inventory module's program table and the entry routines of its programs.
// An executable hosts a program by listing {"KSINnn", ksinnn_main} in its group's
// main.cpp; the routine is defined with the program's code.

// Every program of the module, in program-number order, with the group that
// hosts it; the entry routines are null here.
extern const ProgramTableEntry ksin_module_table[];

// Runs the dispatcher of the executable own_name ("KSIN0002.OVR") with the
// programs it hosts.
[[noreturn]] void ksin_run(int argc, char** argv, const char* own_name, const HostedProgram* hosted);

// Whether the operator may use a function guarded by an access code of the
// program's company file; a refusal is shown (message 22).
bool inv_allowed(int access_code);

int ksin00_main();
int ksin01_main();
int ksin02_main();
int ksin03_main();
int ksin04_main();
int ksin05_main();
int ksin06_main();
int ksin07_main();
int ksin08_main();
int ksin09_main();
int ksin10_main();
int ksin11_main();
int ksin12_main();
int ksin13_main();
int ksin14_main();
int ksin15_main();
int ksin16_main();
int ksin17_main();
int ksin18_main();
int ksin19_main();
int ksin20_main();
int ksin21_main();
int ksin22_main();
int ksin23_main();
int ksin24_main();
int ksin25_main();
int ksin26_main();
int ksin27_main();
int ksin28_main();
int ksin29_main();
int ksin30_main();
int ksin31_main();
int ksin32_main();
int ksin33_main();
int ksin34_main();
int ksin50_main();
int ksin51_main();
int ksin52_main();
int ksin53_main();
int ksin54_main();
int ksin55_main();
