#pragma once
// Screen, window and printer services the program frame calls on its way out.
// They are filled in by the screen and report layers.

extern int scr_station_set_up;    // mirrors the station-set-up flag for the screen layer

void win_release_all();           // frees the pop-up window buffers
void win_reset_popups();          // pop-up windows 1 to 9 zeroed, current window 0
void scr_cursor_to(int row, int col);
void scr_flush();
void prn_release();
