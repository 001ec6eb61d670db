#pragma once
// Numbered messages (row 23 or a window). The full screen form arrives with the
// screen layer; until then messages are written to the console.

extern int msg_up;   // set while a message is showing; msg_show then shows nothing

int msg_show(int where, int code, const char* text);
int msg_wait_enter();
[[noreturn]] void msg_fatal_exit();

int msg_display(int where, int code, const unsigned char* record, int file_slot, const char* text);
int msg_show_missing(int where, int code);
int msg_window(int lines, int attr, char* buffer /* lines x 61 bytes */);
int msg_ask_sure();
int msg_load_cache();
