#pragma once
// F1 help texts keyed by program, section, letter and number.
int help_show(int program, int section, int letter, int number);
int help_show_key(int program, int section, int letter, int number);
