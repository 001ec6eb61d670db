#pragma once
#include <cstdint>

// The module menu: program 00 of every module. One implementation; each
// module's menu is an instance given by its table of values.
//
// The menu shows screen 1 of program 00's screen formats, starts the module's
// programs by number, changes the station's working date (and, the first
// time, the system's date order) and the station's company for the module, and
// shows the help overview of an installed program.

struct ModuleMenu {
    const char* module;        // "KSIN"
    const char* version;       // "03.00"
    const char* title;         // "Inventory Control"
    const uint8_t* choices;    // program numbers started by number, in order
    int choice_count;
    bool fix_paths;            // corrects the company's program path table (payables)
};

extern const ModuleMenu menu_inventory;   // KSIN00
extern const ModuleMenu menu_payables;    // KSAP00

// The entry routines of KSIN00 and KSAP00; they leave through prog_set_next.
int ksin00_main();
int ksap00_main();
[[noreturn]] void module_menu_run(const ModuleMenu& menu);

// 1 when n is one of the menu's numbered choices.
int menu_is_choice(const ModuleMenu& menu, int n);

// New: the station's company for the running module. 0 changed, 45 the
// operator went back, or an error number.
int menu_enter_company();
// Date: the station's working date (and the system's date order when it has
// not been chosen). 0, 45, 62 when the station is not set up, or an error
// number.
int menu_enter_date();
// The station's working date as a date text (9 bytes) in the system's date
// order; the date order in use is left set to the system's order.
void menu_date_text(char* out);
// Help: asks for a program number and shows that program's help overview.
// 0, 45, or an error number.
int menu_select_program_help();
// Payables: program 53 takes the directory of program 50 when it has none;
// programs 52 and 98 are never installed.
void menu_fix_program_paths();
