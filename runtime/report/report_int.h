#pragma once
// Routines the files of the report layer share among themselves.

// The line buffer: line-width blanks.
void rpt_line_clear();
// Sends the line buffer (rpt_emit_line), polling the keyboard afterwards only when poll is set.
void rpt_send_line(bool poll);
// 1 while a layout is loaded (in memory or read from the file).
bool rpt_layout_loaded();
// Opens the company's layout file, else the module's standard one (shared):
// 0 or the open error; name receives the file name for messages.
int rpt_open_layout_file(const char* module, const char* company, int* slot, char* name, int cap);
