#pragma once
#include "tools/defc/reader.h"

// Front end for the message file "UTMESSAG.DAT".
//
// Source form, one message per line, continuation lines below it:
//
//   <number> <severity letter> [window] "<text>"
//       "<next line>"                 # a line that is only a text continues
//                                     # the message above (window lines)
//
// The severity is a capital letter, F for a message that ends the program;
// "window" shows the message always in a window (kind W). A text holds at
// most 60 characters and at most one %s (the caller's text, substituted only
// in a window). Numbers need not be in order; numbers left out get a record
// that says no description is recorded, and continuation lines are stored
// after the highest message number.
int defc_messages(SrcReader& src, const char* out_path);
