#pragma once
#include "tools/defc/reader.h"

// Front end for help files ("UTILHELP.DAT" and a module's "%sHELP.DAT").
//
// Source form, one block per text:
//
//   help <program> <section> <letter> <number>
//       "<line 1>"
//       "<line 2>"                    # up to 255 lines of at most 60 characters
//
// program and section are 0 to 255, the letter one character, number 0 to
// 65535. The blocks may come in any order; the file holds them sorted by key.
int defc_help(SrcReader& src, const char* out_path);
