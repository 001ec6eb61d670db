#pragma once
// The start of every executable of the system: the screen and report layers
// are installed behind the frame's hooks (runtime/frame/ui.h), then the
// dispatcher runs.
#include "runtime/frame/dispatch.h"

// Installs the hooks of the screen and report layers.
void prog_install_ui();
// prog_install_ui, then prog_main.
[[noreturn]] void prog_start(int argc, char** argv, const char* own_name, const ProgramTableEntry* table);
