#pragma once
// What the program frame and the data layer need from the screen and report
// layers: numbered messages and a few services at the start and the end of a
// program. Neither layer includes those layers; they reach them only through
// the table of hooks that start-up installs (prog_install_ui,
// runtime/programs/start.h). Without it the frame and the data layer work on
// their own: messages go to standard error as plain lines, an access code
// cannot be asked for (so it is refused), and the other services do nothing.
#include <cstdint>

extern int msg_up;   // set while a message is showing; msg_show then shows nothing

// Shows message code with the call-site number where; text is the caller's text
// for the message's %s (window form only). Code 0 shows nothing. Returns code.
int msg_show(int where, int code, const char* text);
// Names the module menu (or the product menu) as next program and leaves.
[[noreturn]] void msg_fatal_exit();
// Ends the program after a message that it cannot go on: a message showing on
// row 23 is read first ("Please Enter RTN To Continue:" and a key), then the
// module menu (from a module menu the product menu) is the next program.
[[noreturn]] void msg_end_program();
// The plain form of a message, used where there is no screen: the stored text
// of message code (every line of a window message) with the caller's text in
// its %s, or in front of a text without %s, and the numbers; when the message
// file cannot be read, the numbers and the caller's text.
void msg_plain_line(int where, int code, const char* text, char* out, int cap);

// MessageRecord: 68 bytes, record n of "UTMESSAG.DAT" (under KFILES) is message n.
constexpr int MSG_RECORD_SIZE = 68;
enum : int {
    MSG_SEVERITY = 0,   // severity letter; 'F' = fatal
    MSG_KIND = 1,       // 'W' = always shown in a window
    MSG_LINES = 2,      // text lines of a window message (first record only; 0 counts as 1)
    MSG_TEXT = 3,       // text, NUL-terminated, at most 60 characters
    MSG_NEXT = 64,      // record number of the next line, 32-bit big-endian; 0 = none
};
constexpr int MSG_TEXT_SIZE = 61;

// "%sUTMESSAG.DAT" under KFILES (the empty prefix when it is not set).
void msg_file_name(char* out, int cap);
// Opens the message file shared and reads record code into rec: 0 with the
// file left open in *slot (for the continuation lines), or -1 with nothing
// open when the file, its header or the record cannot be read or code lies
// outside 1 to the highest record. Shows nothing.
int msg_open_record(int code, uint8_t* rec, int* slot);
// Formats a stored message text with the caller's text: the first "%s" is
// replaced by text, every other character (any other '%' included) stays as
// it stands; the result is cut to cap - 1 characters.
void msg_format_text(char* out, int cap, const char* stored, const char* text);

struct UiHooks {
    // msg_show on the screen: row 23 or a message window.
    int (*show_message)(int where, int code, const char* text) = nullptr;
    // The station record is loaded: the screen takes the writer its video
    // mode names.
    void (*station_ready)() = nullptr;
    // A program starts: normal attributes, the screen forms of the previous
    // program forgotten, the message cache loaded.
    void (*program_start)() = nullptr;
    // Asks for an access code after the prompt (row 22, never echoed): the
    // number typed, or -1 when it is empty or not all digits.
    long (*ask_code)(const char* prompt) = nullptr;
    // A line of reverse text on row 22 (the function chosen).
    void (*show_status)(const char* text) = nullptr;
    // A line on row 23 of the full screen, cleared first, in reverse (the
    // out-of-memory line once the station is set up).
    void (*fatal_line)(const char* line) = nullptr;
    // A message showing on row 23 is read before the screen is replaced.
    void (*read_row23_message)() = nullptr;
    void (*cursor_to)(int row, int col) = nullptr;   // cursor placed, output flushed
    void (*flush)() = nullptr;                       // buffered screen output sent
    void (*release_windows)() = nullptr;   // window buffers freed; output back to the console
    void (*reset_windows)() = nullptr;     // the heap is gone: pop-up windows forgotten
    void (*abandon_report)() = nullptr;    // a report left half done: neither kept open nor sent
    void (*release_printer)() = nullptr;   // the attached printer released
};

// The hooks in use; all null until start-up installs them.
extern UiHooks ui_hooks;
void ui_install(const UiHooks& hooks);
