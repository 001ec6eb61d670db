#pragma once
#include <cstdint>

// F1 help texts keyed by program, section, letter and number.
//
// HelpRecord (70 bytes): the 7-byte key (program, section, letter, 0, number
// 16-bit big-endian, line number from 1), the line count of the text (read
// from its first line), then one 60-character line. Record 0 of a help file is
// the file header; the records after it are sorted by key. The module's file is
// "%sHELP.DAT" (module code), the general one "UTILHELP.DAT", both under KFILES.
constexpr int HELP_RECORD_SIZE = 70;
constexpr int HELP_KEY_SIZE = 7;
enum : int { HELP_COUNT = 7, HELP_TEXT = 8 };
constexpr int HELP_TEXT_SIZE = 60;

// 0 shown; -1 no text with that key; otherwise the code of a file error.
int help_show(int program, int section, int letter, int number);
// Authoring mode (KHELP set): shows the key itself and waits for Esc. 0.
int help_show_key(int program, int section, int letter, int number);
// The key of line 1 of a text.
void help_make_key(uint8_t key[HELP_KEY_SIZE], int program, int section, int letter, int number);
