// The pop-up calculator: an adding machine with memory and a paper tape.
#include "runtime/screen/calc.h"

#include <cmath>
#include <cstring>

#include "runtime/frame/config.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/heap.h"
#include "runtime/frame/numtext.h"
#include "runtime/screen/help.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/window.h"

// Runs a pop-up calculator that works like an adding machine, with one memory and a numbered tape.
// calc_run opens the window and passes keys from calc_loop to the key routines; calc_loop itself
// deals with digits, sign, percent, memory sums and scrolling. All of them share one state: the
// display, the accumulator acc, the pending operator and last, which is 'n' after a number, 'o'
// after an operator, '=' after equals and 0 after a clear. Results reach the screen through
// set_display, which may reset that state, so the routines store their own changes before calling
// it.
CalcState calc_state;

namespace {

constexpr const char* VERSION = "03.10";
constexpr int TOP = 4, LEFT = 12, LAST_ROW = 14, LAST_COL = 54;
constexpr int DIVIDER = 26, TAPE_COL = 28, TAPE_ROWS = 13, PANEL_LINE = 49;
constexpr int DISPLAY_ROW = 3, DISPLAY_COL = 7, MEMORY_ROW = 1, FIELD = 15;
// Nine whole digits and four decimals make at most 13 digits, so typed_value can collect them in
// an int64_t and convert them to double without loss.
constexpr int MAX_INT_DIGITS = 9, MAX_DECIMALS = 4;

CalcState& st = calc_state;

int vline() { return cfg_station[ST_LINES]; }
int hline() { return cfg_station[ST_LINES + 1]; }

// Minus zero compares equal to 0 and is replaced here; otherwise selected_text could write it as
// "-0.0000", for example after N on a zero display.
double round4(double v) {
    num_round(&v, 4, 'N');
    return v == 0 ? 0.0 : v;   // no negative zero
}

struct Key {
    int row, col;
    const char* text;
};
// Labels for drawing only; calc_loop decides what a key does.
const Key keypad[] = {
    {5, 2, "MC"}, {5, 8, "7"}, {5, 13, "8"}, {5, 18, "9"}, {5, 23, "*"},
    {7, 2, "MR"}, {7, 8, "4"}, {7, 13, "5"}, {7, 18, "6"}, {7, 23, "/"},
    {9, 2, "M-"}, {9, 8, "1"}, {9, 13, "2"}, {9, 18, "3"}, {9, 23, "-"},
    {11, 2, "M+"}, {11, 8, "0"}, {11, 13, "."}, {11, 18, "="}, {11, 23, "+"},
    {13, 3, "S"}, {13, 7, "Q"}, {13, 11, "C"}, {13, 15, "N"}, {13, 19, "T"}, {13, 23, "%"},
};

// The blank rows and vertical lines go first because the horizontal lines, labels and keypad are
// written over them.
void draw_panel() {
    for (int r = 1; r <= TAPE_ROWS; ++r) {
        scr_print_at(r, 1, ATTR_SELECT, "%*r", PANEL_LINE - 1, ' ');
        scr_print_at(r, PANEL_LINE, ATTR_SELECT, "%c%*r", vline(), LAST_COL - PANEL_LINE - 1, ' ');
        scr_print_at(r, DIVIDER, ATTR_SELECT, "%c", vline());
    }
    scr_print_at(0, 18, ATTR_FRAME, "Calculator-%s", VERSION);
    scr_print_at(2, 1, ATTR_SELECT, "%*r", DIVIDER - 1, hline());
    scr_print_at(4, 1, ATTR_SELECT, "%*r", DIVIDER - 1, hline());
    scr_print_at(MEMORY_ROW, 1, ATTR_SELECT, "Memory");
    for (const Key& k : keypad) scr_print_at(k.row, k.col, ATTR_SELECT, "%s", k.text);
    scr_print_at(LAST_ROW, 5, ATTR_FRAME, "F1=Help");
}

// The value of the digits typed, with their sign.
double typed_value() {
    int64_t units = 0;
    int scale = -1;
    for (const char* p = st.digits; *p; ++p) {
        if (*p == '.') {
            scale = 0;
            continue;
        }
        if (scale >= 0) ++scale;
        units = units * 10 + (*p - '0');
    }
    // Brings the digits to ten-thousandths: "12.5" gives units 125 and scale 1, three more factors
    // of ten make 125000, and the division gives 12.5. Without a point scale is -1 and all four
    // factors apply.
    for (int i = scale < 0 ? 0 : scale; i < MAX_DECIMALS; ++i) units *= 10;
    double v = static_cast<double>(units) / 10000.0;
    return round4(st.negative ? -v : v);
}

// The column after the last digit typed (the first decimal place otherwise).
int cursor_col() {
    char text[24];
    calc_format(st.display, text);
    // The dot is searched for because its place can move: up to eight whole digits fit the
    // 15-character field, but "123,456,789.0000" has 16 characters and pushes the dot one column
    // right.
    const char* dot = std::strchr(text, '.');
    int dot_col = DISPLAY_COL + (dot ? static_cast<int>(dot - text) : static_cast<int>(std::strlen(text)));
    if (!st.typing) return dot_col + 1;
    if (!st.point) return dot_col;
    return dot_col + 1 + st.decimals;
}

// Needed because calc_show_display writes values from DISPLAY_COL on and would leave the word
// "Error" standing to their left.
void clear_error_word() {
    scr_print_at(DISPLAY_ROW, 2, ATTR_SELECT, "%5r", ' ');
    st.error = 0;
}

// Shows a value and keeps it as the display; a value out of range shows
// "Error" and clears display, accumulator and pending operator.
void set_display(double v) {
    // Stored before showing, since calc_show_display sets the display back to 0 when the value is
    // out of range.
    st.display = v;
    calc_show_display(v);
}

// Leaves acc and the pending operator alone, so the new number becomes their second operand.
// Clearing equals ends the repetition of the last operand by "=".
void start_number() {
    st.typing = 1;
    st.point = 0;
    st.decimals = 0;
    st.negative = 0;
    st.digits[0] = 0;
    st.equals = 0;
    st.last = 'n';
}

void digit(int ch) {
    if (!st.typing) start_number();
    size_t n = std::strlen(st.digits);
    if (st.point) {
        if (st.decimals >= MAX_DECIMALS) {
            scr_bell();
            return;
        }
        ++st.decimals;
    } else {
        if (n == 1 && st.digits[0] == '0') n = 0;   // no leading zeros
        if (n >= MAX_INT_DIGITS) {   // the value would leave the input range
            scr_bell();
            return;
        }
    }
    st.digits[n] = static_cast<char>(ch);
    st.digits[n + 1] = 0;
    set_display(typed_value());
}

void point() {
    if (!st.typing) start_number();
    if (st.point) {
        scr_bell();
        return;
    }
    size_t n = std::strlen(st.digits);
    // A point typed first becomes "0.", so removing the point again leaves "0".
    if (n == 0) st.digits[n++] = '0';
    st.digits[n] = '.';
    st.digits[n + 1] = 0;
    st.point = 1;
    set_display(typed_value());
}

void rub_out() {
    size_t n = std::strlen(st.digits);
    if (!st.typing || n == 0) {
        scr_bell();
        return;
    }
    // The point can only be the last character when no decimals are left, so point and decimals
    // stay in step with the digits.
    if (st.digits[n - 1] == '.') st.point = 0;
    else if (st.point) --st.decimals;
    st.digits[n - 1] = 0;
    set_display(typed_value());
}

// The tape is a ring: line number modulo tape_bufs picks the buffer, and the oldest line is
// overwritten. At CALC_TAPE_WRAP lines the numbering and the tape start afresh. Each new line also
// scrolls the view to the end: with 20 lines tape_first is 7, showing the lines numbered 8 to 20.
void store_tape_line(const char* text) {
    if (st.tape_bufs == 0) return;
    if (st.tape_count >= CALC_TAPE_WRAP) {
        st.tape_count = 0;
        for (int i = 0; i < st.tape_bufs; ++i) st.tape[i][0] = 0;
    }
    char* line = st.tape[st.tape_count % st.tape_bufs];
    text_sprintf(line, CALC_TAPE_WIDTH, "%s", text);
    ++st.tape_count;
    st.tape_first = st.tape_count > TAPE_ROWS ? st.tape_count - TAPE_ROWS : 0;
    calc_show_tape(st.tape_first, st.tape_first + TAPE_ROWS - 1);
}

// The oldest line still held.
int tape_oldest() { return st.tape_count > st.tape_bufs ? st.tape_count - st.tape_bufs : 0; }

// Each step is rounded to four decimals, so 1 / 3 gives 0.3333 and times 3 then gives 0.9999. A
// zero divisor yields CALC_DIV_ZERO without dividing.
double compute(double a, int op, double b) {
    switch (op) {
    case '+': return round4(a + b);
    case '-': return round4(a - b);
    case '*': return round4(a * b);
    case '/': return b == 0 ? CALC_DIV_ZERO : round4(a / b);
    default: return round4(b);
    }
}

// Carries out the operator that was pending and leaves the new one waiting, so there is no
// precedence: 2 + 3 * 4 = gives 20.
void operator_key(int op) {
    const char text[2] = {static_cast<char>(op), 0};
    if (st.last == 'o') {   // two operators in a row: the new one replaces the pending one
        st.pending = op;
        char line[CALC_TAPE_WIDTH];
        text_sprintf(line, "%*r  %s", FIELD, ' ', text);
        store_tape_line(line);
        return;
    }
    // After "=" the result is already in the display; it becomes the first operand, and the old
    // pending operator must not be applied to it again.
    if (st.last == '=') {
        st.acc = st.display;
        calc_apply(st.display, text);
    } else {
        calc_apply(st.display, text);
        st.acc = st.pending ? compute(st.acc, st.pending, st.display) : round4(st.display);
    }
    st.pending = op;
    st.last = 'o';
    st.typing = 0;
    st.equals = 0;
    set_display(st.acc);
    if (st.error) st.last = 0;
}

void equals_key() {
    if (!st.pending) {
        st.acc = st.display;
        st.last = '=';
        st.typing = 0;
        return;
    }
    // A repeated "=" uses the last operand again: 5 + 3 = gives 8, the next = gives 11. Directly
    // after an operator the operand is 0, so 5 + = gives 5.
    double opnd = st.last == '=' && st.equals > 0 ? st.operand : st.last == 'o' ? 0.0 : st.display;
    calc_apply(opnd, "=");
    double result = compute(st.acc, st.pending, opnd);
    // The result gets its own tape line without a key, followed by a blank line that closes the
    // calculation.
    calc_apply(result, "");
    store_tape_line("");
    st.operand = opnd;
    st.acc = result;
    ++st.equals;
    st.last = '=';
    st.typing = 0;
    set_display(result);
}

// Takes the percentage of the accumulator and makes it the next operand: 200 + 10 % shows 20, and
// = then gives 220. With an accumulator of 0 the result is 0.
void percent_key() {
    calc_apply(st.display, "%");
    double v = round4(st.display * 0.01);
    v = round4(v * st.acc);
    st.typing = 0;
    st.equals = 0;
    st.last = 'n';
    set_display(v);
}

void memory_key(int sign) {
    double v = st.last == 'o' ? st.acc : st.display;
    st.memory = round4(st.memory + sign * v);
    calc_apply(v, sign > 0 ? "M+" : "M-");
    calc_show_memory();
    // Ends the entry, so the next digit starts a new number instead of extending the one just
    // stored.
    st.typing = 0;
}

// Memory and the tape's earlier lines are kept; the clear itself is recorded on the tape.
void clear_key() {
    st.display = st.acc = 0;
    st.pending = 0;
    st.equals = 0;
    st.last = 0;
    st.typing = 0;
    calc_apply(0, "C");
    set_display(0);
}

void clear_tape() {
    st.tape_count = 0;
    st.tape_first = 0;
    for (int i = 0; i < st.tape_bufs; ++i) st.tape[i][0] = 0;
    calc_show_tape(0, TAPE_ROWS - 1);
}

void recall(bool clear_memory) {
    calc_apply(st.memory, clear_memory ? "MC" : "MR");
    // Copied before the memory is cleared, because MC too brings the old value to the display.
    // With last set to 'n' it then counts as an operand, like a typed number.
    double v = st.memory;
    if (clear_memory) {
        st.memory = 0;
        calc_show_memory();
    }
    st.typing = 0;
    st.equals = 0;
    st.last = 'n';
    set_display(v);
}

int read_key() {
    char none[2] = {};
    int col = st.error ? 2 : cursor_col();
    return kbd_input(DISPLAY_ROW, col, ATTR_SELECT, 0, none);
}

// The display text as it would be written into the field: the value rounded
// to as many of its four decimals as fit the width (none: no point); false
// when even the whole number does not fit.
bool selected_text(int width, char* result) {
    const double v = round4(st.display);
    // Fewer decimals are tried until the text fits: 1234.5 in a width of 6 fails as "1234.5000",
    // "1234.500" and "1234.50" and fits as "1234.5". Thousands commas are not written.
    for (int d = 4; d >= 0; --d) {
        char text[48];
        const int n = text_sprintf(text, "%.*lf", d, v);
        if (n > width) continue;
        std::memcpy(result, text, static_cast<size_t>(n) + 1);
        return true;
    }
    return false;
}

void free_tape() {
    for (int i = st.tape_bufs - 1; i >= 0; --i)
        if (st.tape[i]) mem_free(st.tape[i]);
    st.tape_bufs = 0;
}

}  // namespace

// The finite test also turns away NaN and infinities.
int calc_in_range(double v) { return std::isfinite(v) && v >= CALC_MIN && v <= CALC_MAX; }

void calc_format(double value, char* out) {
    if (!calc_in_range(value)) {
        std::strcpy(out, "Error");
        return;
    }
    // Rounded before the sign is tested, so a tiny negative value shows as 0.0000 without a minus.
    // The buffer at out must hold 24 bytes.
    double v = round4(value);
    char plain[40];
    text_sprintf(plain, "%.4f", std::fabs(v));
    const char* dot = std::strchr(plain, '.');
    int int_len = static_cast<int>(dot - plain);
    char body[40];
    int n = 0;
    if (v < 0) body[n++] = '-';
    for (int i = 0; i < int_len; ++i) {
        // A comma goes in wherever a multiple of three digits remains: 1234567 has seven digits,
        // so commas come before i = 1 and i = 4, giving 1,234,567.
        if (i > 0 && (int_len - i) % 3 == 0) body[n++] = ',';
        body[n++] = plain[i];
    }
    for (const char* p = dot; *p; ++p) body[n++] = *p;
    body[n] = 0;
    text_sprintf(out, 24, "%*s", FIELD, body);
}

void calc_show_display(double value) {
    if (!calc_in_range(value)) {
        scr_print_at(DISPLAY_ROW, 2, ATTR_SELECT, "Error%*r", DIVIDER - 7, ' ');
        scr_bell();
        // An overflow abandons the whole calculation, but memory and tape stay. The error mark
        // lasts until calc_loop has read the next key.
        st.display = st.acc = 0;
        st.pending = 0;
        st.equals = 0;
        st.typing = 0;
        st.last = 0;
        st.error = 1;
        return;
    }
    char text[24];
    calc_format(value, text);
    scr_print_at(DISPLAY_ROW, DISPLAY_COL, ATTR_SELECT, "%-*s", DIVIDER - DISPLAY_COL, text);
}

void calc_show_memory() {
    if (!calc_in_range(st.memory)) st.memory = 0;
    char text[24];
    calc_format(st.memory, text);
    scr_print_at(MEMORY_ROW, DISPLAY_COL, ATTR_SELECT, "%-*s", DIVIDER - DISPLAY_COL, text);
}

void calc_apply(double value, const char* key) {
    char line[CALC_TAPE_WIDTH];
    if (!calc_in_range(value)) {
        text_sprintf(line, "Overflow Error");
    } else {
        char text[24];
        calc_format(value, text);
        text_sprintf(line, "%s  %s", text, key);
    }
    store_tape_line(line);
}

// Both bounds are zero-based while the printed numbers start at 1. Rows beyond last, not yet
// written or already overwritten in the ring are blanked, so nothing old stays on the screen.
void calc_show_tape(int first, int last) {
    const int oldest = tape_oldest();
    for (int r = 1; r <= TAPE_ROWS; ++r) {
        int i = first + r - 1;
        if (i <= last && i >= oldest && i < st.tape_count && st.tape_bufs > 0)
            scr_print_at(r, TAPE_COL, ATTR_SELECT, "%-21.21s%c%4d", st.tape[i % st.tape_bufs], vline(), i + 1);
        else
            scr_print_at(r, TAPE_COL, ATTR_SELECT, "%-21.21s%c%4s", "", vline(), "");
    }
}

int calc_loop() {
    for (;;) {
        int key = read_key();
        // Done only after a key has arrived, so the operator sees the word until then.
        if (st.error) clear_error_word();
        if (key >= 'a' && key <= 'z') key = text_upper_char(key);
        if (key == KEY_ENTER || key == '\n') key = '=';
        switch (key) {
        case KEY_F1:
            help_show(0, 0, 'C', 0);
            break;
        case KEY_UP:
            if (st.tape_first > tape_oldest()) {
                --st.tape_first;
                calc_show_tape(st.tape_first, st.tape_first + TAPE_ROWS - 1);
            }
            break;
        case KEY_DOWN:
            if (st.tape_first + TAPE_ROWS < st.tape_count) {
                ++st.tape_first;
                calc_show_tape(st.tape_first, st.tape_first + TAPE_ROWS - 1);
            }
            break;
        case KEY_BACKSPACE: case KEY_DELETE: case KEY_LEFT:
            rub_out();
            break;
        case '.':
            point();
            break;
        case 'N':
            // While typing only the sign flag changes, and digits typed later keep it: 1 2 N 3
            // gives -123. Otherwise the negated display becomes a new operand.
            if (st.typing) st.negative = !st.negative;
            else st.last = 'n';
            set_display(round4(-st.display));
            break;
        case '%':
            percent_key();
            break;
        case 'M': {
            int next = read_key();
            if (next == '+') memory_key(1);
            else if (next == '-') memory_key(-1);
            break;   // M followed by any other key is cancelled
        }
        // These keys go back to calc_run, which carries them out and calls calc_loop again. Y
        // recalls the memory; Z recalls and clears it.
        case '=': case '+': case '-': case '*': case '/': case 'C': case 'T': case 'Y': case 'Z':
            return key;
        case 'Q': case KEY_ESC:
            return CALC_QUIT;
        case 'S':
            return CALC_SELECT;
        default:
            if (key >= '0' && key <= '9') digit(key);
            else scr_bell();
            break;
        }
    }
}

// Returns 0 whether or not a value was chosen; result stays an empty string unless S succeeds. The
// buffer needs width + 1 bytes, and with a negative width S only sounds the bell.
int calc_run(int width, char* result) {
    if (result) result[0] = 0;
    if (win_open(TOP, LEFT, LAST_ROW, LAST_COL, ATTR_POPUP) != 0) {
        msg_show(0, E_NO_POPUP, "");
        return 0;
    }
    // Must come before the tape is allocated, as it wipes the buffer pointers. It also means
    // memory and tape start empty on each call.
    std::memset(&st, 0, sizeof st);
    while (st.tape_bufs < CALC_TAPE_LINES) {
        char* line = static_cast<char*>(mem_alloc(CALC_TAPE_WIDTH));
        // Running out of memory is no error here: the tape is just shorter, and with no buffers at
        // all store_tape_line does nothing.
        if (!line) break;
        line[0] = 0;
        st.tape[st.tape_bufs++] = line;
    }
    draw_panel();
    calc_show_tape(0, TAPE_ROWS - 1);
    calc_show_memory();
    set_display(0);
    for (;;) {
        int key = calc_loop();
        if (key == CALC_QUIT) break;
        if (key == CALC_SELECT) {
            char text[48] = {};
            if (width < 0 || !selected_text(width, text)) {
                scr_bell();   // the integer part would not fit the field
                continue;
            }
            if (result) std::memcpy(result, text, std::strlen(text) + 1);
            break;
        }
        switch (key) {
        case '=': equals_key(); break;
        case 'C': clear_key(); break;
        case 'T': clear_tape(); break;
        case 'Y': recall(false); break;
        case 'Z': recall(true); break;
        default: operator_key(key); break;
        }
    }
    free_tape();
    win_close();
    return 0;
}
