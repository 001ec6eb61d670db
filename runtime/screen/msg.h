#pragma once
#include <cstdint>

// Numbered messages. A library error number is also the record number of its
// message in "UTMESSAG.DAT" (under KFILES); msg_show puts it on row 23 with a
// bell, or in a framed window when the message asks for it or a pop-up window
// is open. Severity 'F' ends the program.

// MessageRecord: 68 bytes, record n of the message file is message n.
constexpr int MSG_RECORD_SIZE = 68;
enum : int {
    MSG_SEVERITY = 0,   // severity letter; 'F' = fatal
    MSG_KIND = 1,       // 'W' = always shown in a window
    MSG_LINES = 2,      // text lines of a window message (first record only; 0 counts as 1)
    MSG_TEXT = 3,       // text, NUL-terminated, at most 60 characters
    MSG_NEXT = 64,      // record number of the next line, 32-bit big-endian; 0 = none
};
constexpr int MSG_TEXT_SIZE = 61;
constexpr int MSG_LINE_WIDTH = 61;   // one line of a window buffer: 60 characters and a NUL
constexpr int MSG_CACHE_SIZE = 20;

extern int msg_up;   // set while a message is showing; msg_show then shows nothing

// Shows message code with the call-site number where; text is the caller's text
// for the message's %s (window form only). Returns code.
int msg_show(int where, int code, const char* text);
// Puts one message record on the screen; file_slot is the open message file
// (continuation lines are read from it) or -1.
int msg_display(int where, int code, const uint8_t* record, int file_slot, const char* text);
// The built-in lines shown when a message cannot be read.
int msg_show_missing(int where, int code);
// Names the module menu (or the product menu) as next program and leaves.
[[noreturn]] void msg_fatal_exit();
// Ends the program after a message that it cannot go on: a message showing on
// row 23 is read first ("Please Enter RTN To Continue:" and a key), then the
// module menu (from a module menu the product menu) is the next program.
[[noreturn]] void msg_end_program();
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

// Formats a stored message text with the caller's text: the first "%s" is
// replaced by text, every other character (any other '%' included) stays as
// it stands; the result is cut to cap - 1 characters.
void msg_format_text(char* out, int cap, const char* stored, const char* text);
