#pragma once
// The bottom-line menu of every program and its confirmation switch.

// Menu types: what Quit does and whether program jumps are allowed.
enum : int {
    MENU_QUIT_TO_MODULE = 0,   // Quit names "P00"; jumps allowed
    MENU_QUIT_RETURNS = 1,     // Quit returns 0; jumps allowed
    MENU_QUIT_TO_PRODUCT = 2,  // Quit names "MAINMENU"; jumps allowed
    MENU_NO_JUMPS = 3,         // Quit returns 0; jumps refused (message 413)
};

// entries[1] to entries[count] are the words (entries[0] is not used); a last
// entry "#" allows numbered choices. Returns the chosen index, count + n for
// the number n, or 0 for Quit under types 1 and 3; does not return when Quit
// or a program jump leaves the program.
int menu_select(const char* const* entries, int count, int type);
// 1 when characters 1 to 4 of the text are letters or digits.
int menu_is_module_code(const char* text);

// One program's confirmation flag ('Y'/'N') and its menu entry word.
struct SureSwitch {
    char* flag;
    const char** entry;   // the entry in the program's menu array
};
// Flips the flag and the entry's word ("Turn Sure Off" while on). 0.
int menu_toggle_sure(SureSwitch* sw);
