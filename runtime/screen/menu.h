#pragma once
// The bottom-line menu of every program and its confirmation switch.
int menu_select(const char* const* entries, int count, int type);
int menu_is_module_code(const char* text);

// One program's confirmation flag ('Y'/'N') and its menu entry word.
struct SureSwitch {
    char* flag;
    const char** entry;   // the entry in the program's menu array
};
int menu_toggle_sure(SureSwitch* sw);
