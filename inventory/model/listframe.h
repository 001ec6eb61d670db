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

// The item selection of a list: the sort choice and the item-number and
// group ranges, over the item file and its three indexes (the slots filled
// by the program's file list).
struct ItemSelection {
    double sort;
    ItemRange range;
    int items, by_number, by_group, by_sequence;
};
// The first values: the sort given (1; 0 where the operator must choose),
// every item and every group.
void inv_selection_defaults(ItemSelection* s, double sort = 1);
// Binds the sort to field 1 of sort_screen and the four bounds (item from,
// to, group from, to) to fields first to first + 3 of range_screen.
void inv_selection_bind(ItemSelection* s, int sort_screen, int range_screen, int first);
// The keys of the chosen sort's index (inv_select_index_keys): 0 or the error.
int inv_selection_keys(ItemSelection* s);

// The options of a list of record numbers (categories, conversions): from
// and to, offered and allowed from 1 to the capacity of the file.
struct NumberRange {
    int slot;
    int screen;      // fields 1 and 2 the bounds
    int32_t capacity;
    double from, to;
};
// Takes the file's capacity and sets the bounds' entry ranges.
void inv_number_range_start(NumberRange* r);
void inv_number_range_defaults(NumberRange* r);
void inv_number_range_bind(NumberRange* r);
// The record numbers to list: the bounds within 1 to the capacity.
void inv_number_range_bounds(const NumberRange* r, int32_t* first, int32_t* last);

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

// Print: the layout chosen, the option screens, the destination, then the
// list; menu words beyond Print that print as well call it from choice().
void inv_list_print(const ListProgram& p);

// The option screens of p entered in turn, from the first (from_last false)
// or from the last one at its last field: 0 when all were entered, 45 when
// the operator backed out of the first.
int inv_list_options(const ListProgram& p, bool from_last);

// Shows a screen's bound values (the whole screen, its labels too).
void inv_list_show(int screen);

// The Print dialogue of a list or report: the layout, the option screens
// (Up and Esc go back a field and a screen, from the first screen back to
// the layout), then either a sorted run or the destination and the print
// (Esc at the destination: the options again from their last field).
struct ListDialogue {
    const ListProgram* program;   // the option screens
    bool (*layout_fits)();        // whether the layout chosen prints this run (shows why not); null: any
    void (*show)();               // shows the option screens once the layout is chosen; null: all of them
    bool (*sorted)();             // whether the options ask for a sorted run; null: never
    void (*collect)();            // the sorted run (hands over to the sort)
    void (*print)();              // the print once the destination is chosen, up to rpt_close_layout
};
// E_BACK when the operator left at the layout, 0 once printed, collected or
// when the layout could not be opened (shown).
int inv_list_dialogue(const ListDialogue& d);
