#pragma once
#include <cstdint>

#include "runtime/frame/ui.h"

// Numbered messages. A library error number is also the record number of its
// message in "UTMESSAG.DAT" (under KFILES); msg_show puts it on row 23 with a
// bell, or in a framed window when the message asks for it or a pop-up window
// is open. Severity 'F' ends the program.

constexpr int MSG_LINE_WIDTH = 61;   // one line of a window buffer: 60 characters and a NUL
constexpr int MSG_CACHE_SIZE = 20;

// msg_show (runtime/frame/ui.h) on the screen, the hook start-up installs:
// row 23 or a message window. Returns code.
int msg_show_screen(int where, int code, const char* text);
// Puts one message record on the screen; file_slot is the open message file
// (continuation lines are read from it) or -1.
int msg_display(int where, int code, const uint8_t* record, int file_slot, const char* text);
// The built-in lines shown when a message cannot be read.
int msg_show_missing(int where, int code);
// Waits for the operator to read a message showing on row 23 (the hook that
// msg_end_program calls before the screen is replaced).
void msg_read_row23();
// The framed text window shared with help: |lines| lines of MSG_LINE_WIDTH
// bytes; a negative count means F1 gives no help inside the window.
// 0, or -1 when no pop-up window could be opened.
int msg_window(int lines, int attr, char* buffer);
// "ARE YOU SURE" on row 22: 1 yes, 0 no.
int msg_ask_sure();
// "Please Enter RTN To Continue:" and a key; clears rows 22, 23 and msg_up.
int msg_wait_enter();
// Fills the message cache once per process (program start-up).
int msg_load_cache();
