#pragma once
// The start of every executable of the system: the screen and report layers
// are installed behind the frame's hooks (runtime/frame/ui.h), then the
// dispatcher runs.
#include "runtime/frame/dispatch.h"

// Installs the hooks of the screen and report layers.
void prog_install_ui();
// prog_install_ui, then prog_main.
[[noreturn]] void prog_start(int argc, char** argv, const char* own_name, const ProgramTableEntry* table);

// The start of a numbered program: its ProgramContext (module, number,
// version text, title), the program start-up and its screens loaded. A
// program whose screens cannot be loaded cannot be worked: the message
// stands, then the module menu is next.
void prog_begin(const char* module, int number, const char* version, const char* title);
// prog_begin, then screen 1 drawn on a cleared screen (a screen without its
// header ends the program the same way).
void prog_begin_screen(const char* module, int number, const char* version, const char* title);
