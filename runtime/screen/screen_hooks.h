#pragma once
// Screen, window and printer services the program frame calls on its way out.

extern int scr_station_set_up;    // kept for callers that read it; the screen layer uses cfg_station_set_up

void win_release_all();           // frees the pop-up window buffers; output returns to the console path
void win_reset_popups();          // pop-up windows 1 to 9 zeroed (their heap is gone), current window 0
void scr_cursor_to(int row, int col);   // cursor to a full-screen position, flushed
void scr_flush();                 // sends buffered output (and, on a video station, the changed cells)
void scr_fatal_line(const char* line);   // the line on row 23 of the full screen, cleared first, in reverse
void prn_release();               // the printer layer's
