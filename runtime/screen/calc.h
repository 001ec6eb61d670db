#pragma once
#include <cstdint>

// The pop-up adding-machine calculator of Ctrl-C at the start of a field: a
// keypad picture, a display line, a memory line and a paper tape of the last
// lines entered.

// The operator's figure is left in result (at most width characters and a
// NUL; result holds width + 1), or an empty text when the operator quits.
// A figure whose integer part does not fit the width is refused with a bell
// (the calculator stays open). Returns 0.
int calc_run(int width, char* result);

constexpr int CALC_TAPE_LINES = 131;       // tape lines taken from the heap at most
constexpr int CALC_TAPE_WIDTH = 26;        // bytes of one tape line
constexpr int CALC_TAPE_WRAP = 32766;      // lines after which the tape starts again
constexpr double CALC_MAX = 999999999.9999;
constexpr double CALC_MIN = -999999999.999;
constexpr double CALC_DIV_ZERO = -9999999999.0;   // result of a division by zero: below the range

// Keys calc_loop hands back besides the command letters.
enum : int { CALC_QUIT = -1, CALC_SELECT = -2 };

struct CalcState {
    double display;        // the value shown
    double acc;            // the accumulator
    double operand;        // the last operand, repeated by a further '='
    double memory;
    int pending;           // '+', '-', '*', '/' or 0
    int equals;            // '=' presses in a row
    int last;              // the last key's kind: 0 none, 'n' operand, 'o' operator, '=' equals
    int decimals;          // decimal digits typed (0 to 4)
    int point;             // 1 once '.' was typed in the number being entered
    int typing;            // 1 while a number is being typed
    int negative;          // sign of the number being typed
    char digits[24];       // the digits typed ("123.45")
    int error;             // "Error" is shown; the next key removes it
    char* tape[CALC_TAPE_LINES];
    int tape_bufs;         // tape lines available
    int tape_count;        // lines written
    int tape_first;        // first line shown
};
extern CalcState calc_state;

// Reads keys until one for calc_run: '=', '+', '-', '*', '/', 'C', 'T', 'Y',
// 'Z', CALC_QUIT or CALC_SELECT. Digits, '.', '%', N, the memory keys, help
// and the tape's scrolling are handled here.
int calc_loop();
// The display text of a value (15 wide, 4 decimals, groups of three digits
// separated by commas); "Error" for a value out of range. out holds 24.
void calc_format(double value, char* out);
// 1 when the value lies within the calculator's range.
int calc_in_range(double value);
void calc_show_display(double value);
void calc_show_memory();
// Adds a tape line of the value and the key's keypad text and shows the tape.
void calc_apply(double value, const char* key);
void calc_show_tape(int first, int last);
