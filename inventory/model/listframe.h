#pragma once
#include <cstdint>

#include "inventory/model/items.h"
#include "inventory/model/lists.h"
#include "runtime/data/dict.h"

// The frame of the inventory list programs: a one-line menu ("Print", and
// what a list adds), the choice of a print layout (screens 2 and 3), the
// option screens, the destination, then the list itself. A list program is
// a table of what differs (ListProgram) and the routine that prints.

// An option screen, entered in turn. Esc at its first field steps back to
// the screen before (from the first, back to the layout choice).
struct ListScreen {
    int screen;
    bool (*wanted)();   // null: always entered; false: passed over (and skipped() runs)
    void (*skipped)();  // null: the screen is cleared
    int (*check)();     // after the entry: 0 accepted, else entered again (it shows why)
};

struct ListProgram {
    const char* version;
    const char* title;
    int number;
    FileRequest* files;           // opened at the start, shared, without old values
    int feature;                  // control element of the switch the list needs (81 ...), 0 none
    const char* const* menu;      // menu[1] "Print", further words after it
    int menu_count;
    void (*start)();              // once, after the files are open (the control record is read)
    void (*defaults)();           // the options' first values, before each run
    void (*bind)();               // binds the option screens' values (after defaults)
    const ListScreen* screens;
    int screen_count;
    void (*print)(ReportPage* page);   // prints the list (the report has begun)
    void (*choice)(int n);        // menu words beyond "Print" (n = 2, ...)
    bool wait_enter;              // Enter is awaited once the list is printed
};

// What the frame read at the start: the control record (when the item file is
// among the files) and whether the list's feature is on.
struct ListState {
    ItemControlRecord control;
    bool have_control;
    bool feature_on;
};
extern ListState inv_list_state;

// Runs a list program: start, menu, Print runs until Quit.
[[noreturn]] void inv_list_run(const ListProgram& p);

// The option screens of p entered in turn, from the first (from_last false)
// or from the last one at its last field: 0 when all were entered, 45 when
// the operator backed out of the first.
int inv_list_options(const ListProgram& p, bool from_last);

// Shows a screen's bound values (the whole screen, its labels too).
void inv_list_show(int screen);
