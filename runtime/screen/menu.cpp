// The bottom-line menu on row 22: words, numbered choices, Quit and jumps to
// other programs; and the confirmation switch programs put into it.
#include "runtime/screen/menu.h"

#include <cstring>

#include "runtime/frame/context.h"
#include "runtime/frame/dispatch.h"
#include "runtime/frame/numtext.h"
#include "runtime/screen/help.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

// Turns a program's list of entries into one prompt line and reads answers until one can be acted
// on. An answer is tried as Quit, then as a program jump, then as the beginning of an entry, and
// last as a number; whatever fits none of these just brings the prompt back. Jumps, and Quit under
// two of the types, leave through prog_set_next, while the other outcomes are returned to the
// caller. The confirmation switch works by replacing a word in the caller's array, which the next
// prompt then shows.
constexpr int PROMPT_MAX = 66;
constexpr int ANSWER_WIDTH = 15;
constexpr int MSG_NO_JUMPS = 413;

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of a text of digits only, or -1.
int digits_value(const char* s) {
    if (!*s) return -1;
    long v = 0;
    for (; *s; ++s) {
        if (!is_digit(*s)) return -1;
        // The value stops growing once it reaches 1000, so a long answer cannot overflow: "12345"
        // stays at 1234, which the callers' limit of 100 still refuses.
        if (v < 1000) v = v * 10 + (*s - '0');
    }
    return static_cast<int>(v);
}

// True when the upper-cased word begins with the answer.
bool word_begins_with(const char* word, const char* answer) {
    // Only the word is upper-cased, so the answer must already be in capitals. An empty answer
    // would match every word; menu_select drops it beforehand.
    for (size_t i = 0; answer[i]; ++i) {
        if (!word[i]) return false;
        if (text_upper_char(static_cast<unsigned char>(word[i])) != static_cast<unsigned char>(answer[i]))
            return false;
    }
    return true;
}

// A program jump; returns only when the answer is not a valid jump.
void program_jump(const char* answer, int type) {
    const size_t len = std::strlen(answer);
    // The lengths that can form a jump: P with one or two digits (2, 3), P with a four-character
    // module code (5), and that code with one or two digits (6, 7).
    if (len != 2 && len != 3 && len != 5 && len != 6 && len != 7) return;
    char module[5];
    const char* number;
    // A digit straight after the P means a program of the current module; in module ABCD, "P5"
    // becomes "PABCD05".
    if (is_digit(answer[1])) {
        text_sprintf(module, "%4.4s", prog_ctx.module);
        number = answer + 1;
    } else {
        if (len < 5) return;
        if (!is_letter(answer[1]) || !(is_letter(answer[2]) || is_digit(answer[2])) ||
            !is_letter(answer[3]) || !is_letter(answer[4]))
            return;
        std::memcpy(module, answer + 1, 4);
        module[4] = 0;
        number = answer + 5;
    }
    // A module code without a number means program 0, so "PABCD" becomes "PABCD00".
    int n = *number ? digits_value(number) : 0;
    if (n < 0 || n >= 100) return;
    // Tested after the form of the answer, so message 413 appears for well-formed jumps only.
    if (type == MENU_NO_JUMPS) {
        msg_show(21, MSG_NO_JUMPS, "");
        return;
    }
    char next[16];
    text_sprintf(next, "P%4.4s%02d", module, n);
    prog_set_next(next);
}

}  // namespace

int menu_is_module_code(const char* text) {
    // A text shorter than four characters fails at its NUL, so nothing behind it is read.
    for (int i = 0; i < 4; ++i)
        if (!is_letter(text[i]) && !is_digit(text[i])) return 0;
    return 1;
}

int menu_select(const char* const* entries, int count, int type) {
    char prompt[PROMPT_MAX + 1];
    {
        char full[512];
        int n = text_sprintf(full, "Select- Quit,");
        for (int i = 1; i <= count; ++i)
            n += text_sprintf(full + n, sizeof full - static_cast<size_t>(n), "%s,", entries[i]);
        if (n > 0 && full[n - 1] == ',') full[n - 1] = ':';
        // Only the display is cut at 66 characters; entries beyond the cut can still be chosen by
        // typing them.
        const size_t keep = std::strlen(full) < PROMPT_MAX ? std::strlen(full) : PROMPT_MAX;
        std::memcpy(prompt, full, keep);
        prompt[keep] = 0;
    }
    const int plen = static_cast<int>(std::strlen(prompt));
    int pword = 0;   // the program's own 'P' word
    for (int i = 1; i <= count && !pword; ++i)
        if (entries[i][0] == 'P') pword = i;

    for (;;) {
        scr_clear_line(22);
        scr_print_at(22, 0, ATTR_NORMAL, "%s", prompt);
        char answer[ANSWER_WIDTH + 2] = {0};
        int r = kbd_input(22, plen, ATTR_REVERSE | 0x40, -ANSWER_WIDTH, answer);
        if (r == KEY_F1) {
            if (prog_ctx.program != 0) help_show(0, prog_ctx.program, 'X', 0);
            else help_show(0, 0, 'O', 0);
            continue;
        }
        scr_goto(22, 79);
        const char first = answer[0];
        if (first == 0) continue;
        // Must come before the word search, where "#" would match the entry "#" and be returned as
        // a choice.
        if (first == '#') {
            scr_clear_line(23);
            scr_print_at(23, 0, ATTR_REVERSE, "\aPlease Enter A Number From The Above Menu");
            msg_up = 1;
            continue;
        }
        if (first == 'Q') {
            scr_clear_line(22);
            scr_print_at(22, 0, ATTR_REVERSE, "Quit Selected.");
            if (type == MENU_QUIT_TO_MODULE || type == MENU_QUIT_TO_PRODUCT) {
                scr_set_attr(ATTR_NORMAL);
                prog_set_next(type == MENU_QUIT_TO_MODULE ? "P00" : "MAINMENU");
            }
            return 0;
        }
        // With an entry "Print", the answers "P" and "PR" select the word while "P12" is still
        // taken as a jump.
        if (first == 'P' && !(pword && word_begins_with(entries[pword], answer))) {
            program_jump(answer, type);
            continue;
        }
        // The first entry that fits wins, so the order of the array decides between words with the
        // same beginning.
        for (int i = 1; i <= count; ++i) {
            if (!word_begins_with(entries[i], answer)) continue;
            scr_clear_line(22);
            scr_print_at(22, 0, ATTR_NORMAL, "%s Selected.", entries[i]);
            return i;
        }
        if (is_digit(first) && count >= 1 && std::strcmp(entries[count], "#") == 0) {
            // With four entries the answer "12" returns 16, and "0" returns 4, the index of the
            // "#" entry itself.
            int n = digits_value(answer);
            if (n >= 0 && n < 100) return count + n;
        }
    }
}

int menu_toggle_sure(SureSwitch* sw) {
    // The word names what choosing it will do, the opposite of the flag's state. A flag other than
    // 'Y' counts as off.
    if (*sw->flag == 'Y') {
        *sw->flag = 'N';
        *sw->entry = "Turn Sure On";
    } else {
        *sw->flag = 'Y';
        *sw->entry = "Turn Sure Off";
    }
    return 0;
}
