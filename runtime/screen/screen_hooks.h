#pragma once
// The screen layer's side of the hooks the program frame and the data layer
// call (runtime/frame/ui.h), and the window and output services behind them.
struct UiHooks;

// Fills the screen layer's members of the hooks: messages, the station's
// writer, the start of a program, the access-code prompt, the cursor, the
// output and the windows.
void scr_ui_hooks(UiHooks& hooks);

void win_release_all();           // frees the pop-up window buffers; output returns to the console path
void win_reset_popups();          // pop-up windows 1 to 9 zeroed (their heap is gone), current window 0
void scr_cursor_to(int row, int col);   // cursor to a full-screen position, flushed
void scr_flush();                 // sends buffered output (and, on a video station, the changed cells)
void scr_fatal_line(const char* line);   // the line on row 23 of the full screen, cleared first, in reverse
void prn_release();               // the printer layer's
