// Report destinations: asking for the destination, starting and ending
// output, sending lines, the keyboard poll that interrupts a report, pages
// and the alignment test.
#include <cstring>

#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dispatch.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/startup.h"
#include "runtime/platform/platform.h"
#include "runtime/report/printer.h"
#include "runtime/report/report.h"
#include "runtime/report/report_int.h"
#include "runtime/screen/help.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/screen_hooks.h"

ReportState rpt_state = {0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, {}, {}, 0, 0, 0};

namespace {

// Call sites shown with the messages of this layer.
enum : int { W_CHOOSE = 69, W_BEGIN = 78, W_FILE = 66, W_ALIGN = 81 };

constexpr char PAUSE_TEXT[] = "Please Enter RTN To Continue:";
constexpr int SCREEN_PAGE = 20;       // screen output pauses after this many lines
constexpr int ATTACH_TRIES = 32767;

int fill_char() { return cfg_station[ST_FILL] >= 32 ? cfg_station[ST_FILL] : ' '; }

// Console output at the cursor, unrecorded.
template <class... A>
void console(const char* format, const A&... a) {
    scr_printf(format, a...);
}

// Sends a station string (escape sequences, up to its NUL) to the console as it stands.
void station_string(int offset) {
    scr_flush();
    const char* s = reinterpret_cast<const char*>(cfg_station + offset);
    pl_console_write(s, strnlen(s, 25));
    pl_console_flush();
}

// Every key waiting is dropped (the rest of a key's sequence included).
void discard_keys() {
    for (int i = 0; i < 1024 && kbd_get_key(-1) != 0; ++i) kbd_get_key(0);
}

// One key read raw; the function and arrow keys of a terminal arrive as a
// sequence, which counts as one key that is no letter.
int raw_key() {
    int k = kbd_get_key(0);
    if (k == 27 || k == 0) {
        pl_sleep_ms(KBD_SEQ_TIMEOUT_MS);
        discard_keys();
        return -1;
    }
    return k;
}

int upper(int k) { return k >= 'a' && k <= 'z' ? k - 'a' + 'A' : k; }

// Screen output pauses until a key; Ctrl-Z offers the abort menu.
void screen_pause(const char* format) {
    discard_keys();
    for (;;) {
        console(format, PAUSE_TEXT);
        int k = raw_key();
        if (k != KEY_CTRL_Z) break;
        kbd_abort_menu(0);
    }
    console("\r%40s\r", "");
}

// Lines for the output file are collected and written many at a time; a
// write that fails ends the report when it happens (at the latest when the
// report is finished or closed).
char file_block[16384];
size_t file_held = 0;   // bytes collected, not yet written

// Writes the lines collected: 0, or the error.
int write_held() {
    const size_t n = file_held;
    file_held = 0;
    if (n == 0 || rpt_state.out_fd < 0) return 0;
    size_t put = 0;
    if (pl_write(rpt_state.out_fd, file_block, n, &put) == 0 && put == n) return 0;
    return put != n && pl_errno == 0 ? E_SHORT : db_map_error(OP_RW, pl_errno);
}

// The output file closed, the lines collected written first: 0, or the
// error of that write.
int close_output_file() {
    const int e = write_held();
    if (rpt_state.out_fd >= 0) pl_close(rpt_state.out_fd);
    rpt_state.out_fd = -1;
    return e;
}

// The output file opened for exclusive appending: 0 or the error.
int open_output_file() {
    close_output_file();
    int fd;
    int e = pl_open(rpt_state.file_name, 1, &fd);
    if (e) return db_map_error(OP_OPEN, e);
    if (pl_seek_end(fd) != 0) {
        int rc = db_map_error(OP_SEEK, pl_errno);
        pl_close(fd);
        return rc;
    }
    rpt_state.out_fd = fd;
    return 0;
}

// Ends the report and names the next program: the same program again, or the
// module menu. What the report printed so far into a print queue is dropped.
[[noreturn]] void abort_report(bool same_program) {
    rpt_finish();
    if (rpt_state.dest == 'P' || rpt_state.dest == 'C') prn_cancel();
    rpt_close();
    rpt_state.repetition = 0;
    db_close_all();
    if (std::strncmp(prog_ctx.module, "UTIL", 4) != 0) db_work_delete();
    char next[16];
    if (same_program) text_sprintf(next, "P%.4s%02d", prog_ctx.module, static_cast<int>(prog_ctx.program));
    else text_sprintf(next, "P00");
    prog_set_next(next);
}

// Output that cannot be written ends the report; nothing goes elsewhere.
[[noreturn]] void output_failed(int where, int code) {
    file_held = 0;
    close_output_file();
    prn_cancel();
    if (rpt_state.dest == 'S') rpt_finish();
    msg_show(where, code, rpt_state.dest == 'F' ? rpt_state.file_name : "");
    msg_wait_enter();
    abort_report(true);
}

// The pass-through of an interrupted report ends; the operator answers.
void interrupt() {
    if (rpt_state.dest == 'F')
        if (int e = close_output_file()) output_failed(W_FILE, e);
    if (rpt_state.dest == 'A') station_string(ST_AUX_OFF);
    for (;;) {
        console("\rSelect- Continue,Abort Print,Module Menu:%c\b", fill_char());
        int k = upper(raw_key());
        if (k == 'C') {
            console("\r%43r\r", ' ');
            if (rpt_state.dest == 'F' || rpt_state.dest == 'A') rpt_begin();
            return;
        }
        if (k == 'A' || k == 'M') abort_report(k == 'A');
        console("\r%50s\rInvalid Entry - Try Again.\n", "");
    }
}

bool all_blank(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (s[i] != ' ') return false;
    return true;
}

// Answers a one-character question at (22, col) after its text at (22, 0):
// the upper-case answer, or 45 (back), or -1 after F1 help with letter.
int ask_letter(const char* question, int col, const char* dflt, int help_letter) {
    scr_clear_line(22);
    scr_print_at(22, 0, ATTR_NORMAL, "%s", question);
    char answer[2] = {dflt[0], 0};
    int r = kbd_input(22, col, ATTR_REVERSE | 0x40, 1, answer);
    if (r == KEY_F1) {
        help_show(0, 0, help_letter, 0);
        return -1;
    }
    if (r == E_BACK) return E_BACK;
    return upper(static_cast<unsigned char>(answer[0]));
}

void selected(const char* format, const char* text) {
    scr_clear_line(22);
    scr_print_at(22, 0, ATTR_NORMAL, format, text);
}

// The printer: its number, attached. 0, or 45 back to the destination question.
int choose_printer(bool compressed) {
    int printer = 0;
    if (sys_highest_printer > 1) {
        for (;;) {
            scr_clear_line(22);
            scr_print_at(22, 0, ATTR_NORMAL, "Printer No.    (0-%d)", static_cast<int>(sys_highest_printer));
            char number[3] = {};
            int r = kbd_input(22, 12, ATTR_REVERSE, -2, number);
            if (r == KEY_F1) {
                help_show(0, 0, 'N', 0);
                continue;
            }
            if (r == E_BACK) return E_BACK;
            if (text_is_blank(number)) {
                printer = 0;
                break;
            }
            int16_t n = -1;
            bool digits = true;
            for (const char* p = number; *p; ++p)
                if (*p != ' ' && !text_is_digit(*p)) digits = false;
            if (digits && num_parse_int16(number, &n) == 0 && n >= 0 && n <= sys_highest_printer) {
                printer = n;
                break;
            }
            msg_show(W_CHOOSE, E_INVALID, "");
        }
    } else {
        printer = 99;   // the station's own printer
    }
    for (;;) {
        int rc = prn_attach(printer == 99 ? 0 : printer);
        if (rc == 0) break;
        msg_show(W_CHOOSE, rc, "");
        // Only a busy printer can become free; any other failure is said at once.
        if (rc != E_BUSY) return E_BACK;
        int a;
        do a = ask_letter("Do You Want To Wait   (Y/N)", 20, " ", 'T');
        while (a == -1);
        if (a != 'Y') return E_BACK;
        scr_clear_line(22);
        scr_print_at(22, 0, ATTR_NORMAL, "Waiting For The Printer - Touch Any Key To Stop");
        for (int i = 0; i < ATTACH_TRIES && rc != 0; ++i) {
            if (kbd_get_key(-1) != 0) {   // the operator stops the wait
                while (kbd_get_key(-1) != 0) kbd_get_key(0);
                break;
            }
            db_wait();
            rc = prn_attach(printer == 99 ? 0 : printer);
        }
        if (rc == 0) break;
    }
    rpt_state.printer = printer;
    char suffix[16] = "";
    if (compressed) {
        // The strings could not be read (shown): back to the destination question.
        if (prn_send_mode(printer, prog_ctx.printer_mode) != 0) {
            prn_cancel();
            return E_BACK;
        }
        if (prog_ctx.printer_mode > 0) text_sprintf(suffix, " Mode %d", static_cast<int>(prog_ctx.printer_mode));
        else text_sprintf(suffix, " Compressed");
    }
    scr_clear_line(22);
    if (printer == 99) scr_print_at(22, 0, ATTR_NORMAL, "Printer Selected%s.", suffix);
    else scr_print_at(22, 0, ATTR_NORMAL, "Printer %d Selected%s.", printer, suffix);
    return 0;
}

// The output file: named, and created empty or replaced. 0, or 45 back.
int choose_file() {
    for (;;) {
        scr_clear_line(22);
        scr_print_at(22, 0, ATTR_NORMAL, "File Name");
        char name[RPT_FILE_FIELD + 1] = {};
        int r = kbd_input(22, 10, ATTR_REVERSE, -RPT_FILE_FIELD, name);
        if (r == KEY_F1) {
            help_show(0, 0, 'F', 0);
            continue;
        }
        if (r == E_BACK) {
            rpt_state.file_name[0] = 0;
            return E_BACK;
        }
        size_t n = strnlen(name, sizeof name - 1);
        while (n > 0 && name[n - 1] == ' ') --n;
        name[n] = 0;
        if (n == 0) {
            msg_show(W_CHOOSE, E_INVALID, "");
            continue;
        }
        std::memcpy(rpt_state.file_name, name, n + 1);

        int fd;
        int e = pl_open(rpt_state.file_name, 0, &fd);
        int rc = e ? db_map_error(OP_OPEN, e) : 0;
        if (rc == 0) {
            pl_close(fd);
            int a;
            for (;;) {
                a = ask_letter("File already exists - Delete   (Y/N)", 29, " ", 'E');
                if (a == -1) continue;
                if (a == 'Y' || a == 'N' || a == E_BACK) break;
                msg_show(W_CHOOSE, E_INVALID, "");
            }
            if (a != 'Y') continue;
        } else if (rc != E_NOT_FOUND) {
            msg_show(W_CHOOSE, rc, "");
            continue;
        }
        e = pl_create(rpt_state.file_name, &fd);
        if (e) {
            msg_show(W_CHOOSE, db_map_error(OP_CREATE, e), "");
            continue;
        }
        pl_close(fd);
        selected("File %s Selected.", rpt_state.file_name);
        return 0;
    }
}

}  // namespace

int rpt_choose_destination() {
    close_output_file();
    for (;;) {
        scr_clear_line(22);
        scr_print_at(22, 0, ATTR_NORMAL, "Select- Screen,Printer,Compressed,Aux Port,File,Mode   (S,P,C,A,F,Mode(0-9))");
        char answer[2] = {'P', 0};
        int r = kbd_input(22, 53, ATTR_REVERSE | 0x40, 1, answer);
        if (r == KEY_F1) {
            help_show(0, 0, 'P', 0);
            continue;
        }
        if (r == E_BACK) {
            scr_clear_line(22);
            rpt_state.dest = 0;
            return E_BACK;
        }
        int c = upper(static_cast<unsigned char>(answer[0]));
        if (c >= '0' && c <= '9') {
            prog_ctx.printer_mode = static_cast<int16_t>(c - '0');
            c = 'C';
        } else if (c == 'C') {
            prog_ctx.printer_mode = 0;
        }
        if (c != 'A' && c != 'S' && c != 'P' && c != 'C' && c != 'F') {
            msg_show(W_CHOOSE, E_INVALID, "");
            continue;
        }
        rpt_state.dest = static_cast<char>(c);
        rpt_state.lines = 0;
        switch (c) {
        case 'A': selected("%s", "Aux Port Selected."); return 0;
        case 'S': selected("%s", "Screen Selected."); return 0;
        case 'P':
        case 'C':
            if (choose_printer(c == 'C') == 0) return 0;
            break;
        default:
            if (choose_file() == 0) return 0;
            break;
        }
    }
}

int rpt_begin() {
    rpt_state.polling = 1;
    rpt_state.bangs = 0;
    switch (rpt_state.dest) {
    case 'A': station_string(ST_AUX_ON); break;
    case 'C':
        if (int rc = prn_send_mode(-1, prog_ctx.printer_mode)) output_failed(W_BEGIN, rc);
        break;
    case 'F':
        if (rpt_state.out_fd < 0) {
            if (int rc = open_output_file()) return msg_show(W_BEGIN, rc, rpt_state.file_name);
        }
        break;
    case 'S':
        scr_reset(-1);
        scr_cursor_to(23, 0);
        scr_state.recording = 0;
        break;
    default: break;
    }
    return 0;
}

void rpt_send_line(bool poll) {
    const char dest = rpt_state.dest;
    if (!dest) {
        rpt_line_clear();
        return;
    }
    char out[RPT_LINE_MAX + 4];
    size_t n = strnlen(rpt_state.line, RPT_LINE_MAX);
    std::memcpy(out, rpt_state.line, n);
    if (dest != 'S' && dest != 'F' && all_blank(out, n)) n = 0;
    const bool wrapped = dest == 'S' && n == 80 && scr_video_active();
    if (dest != 'S') out[n++] = '\r';
    if (!wrapped) out[n++] = '\n';

    switch (dest) {
    case 'A':
        scr_flush();
        pl_console_write(out, n);
        pl_console_flush();
        break;
    case 'P':
    case 'C':
        if (int rc = prn_write(out, n)) output_failed(W_BEGIN, rc < 0 ? 10 : rc);
        break;
    case 'F': {
        if (rpt_state.out_fd < 0) output_failed(W_FILE, E_CLOSED);
        if (file_held + n > sizeof file_block)
            if (int e = write_held()) output_failed(W_FILE, e);
        std::memcpy(file_block + file_held, out, n);
        file_held += n;
        break;
    }
    case 'S':
        if (rpt_state.lines > 0 && rpt_state.lines % SCREEN_PAGE == 0) screen_pause("%-79.79s");
        // Report data never reaches the terminal as control sequences.
        for (size_t i = 0; i < n; ++i) {
            unsigned char c = static_cast<unsigned char>(out[i]);
            if (c == '\n') scr_put_char('\r');
            else if (c < 0x20 || c == 0x7F) c = '?';
            scr_put_char(c);
        }
        scr_flush();
        break;
    default: break;
    }
    ++rpt_state.lines;
    rpt_line_clear();
    if (poll && rpt_state.polling) rpt_poll_keyboard();
}

void rpt_emit_line(const char* line) {
    if (line != rpt_state.line) {
        const int w = rpt_state.line_width > 0 && rpt_state.line_width <= RPT_LINE_MAX ? rpt_state.line_width : RPT_LINE_MAX;
        size_t n = strnlen(line, static_cast<size_t>(w));
        std::memcpy(rpt_state.line, line, n);
        rpt_state.line[n] = 0;
    }
    rpt_send_line(true);
}

void rpt_poll_keyboard() {
    while (rpt_state.polling && kbd_get_key(-1) != 0) {
        int k = raw_key();
        if (k == '!') {
            if (++rpt_state.bangs >= 2) rpt_state.polling = 0;
            continue;
        }
        rpt_state.bangs = 0;
        if (upper(k) == 'S') interrupt();
    }
}

int rpt_new_page() {
    if (rpt_state.dest == 'S') {
        screen_pause("\n\n%-79.79s");
    } else if (!rpt_layout_loaded()) {
        rpt_state.line_width = 1;
        rpt_state.line[0] = '\f';
        rpt_state.line[1] = 0;
        rpt_send_line(false);
    } else {
        while (rpt_state.lines < rpt_state.page_length) rpt_send_line(false);
    }
    rpt_state.lines = 0;
    return 0;
}

int rpt_finish() {
    switch (rpt_state.dest) {
    case 'A': station_string(ST_AUX_OFF); break;
    case 'F':
        if (rpt_state.out_fd >= 0) {
            if (rpt_state.lines > 0) rpt_new_page();
            if (int e = close_output_file()) output_failed(W_FILE, e);
        }
        break;
    case 'S':
        if (rpt_state.lines > 0) {
            console("\n\n%s", PAUSE_TEXT);
            raw_key();
            scr_clear_line(23);
        }
        scr_state.recording = 1;
        discard_keys();
        break;
    default: break;
    }
    return 0;
}

void rpt_abandon() {
    close_output_file();
    prn_cancel();
}

int rpt_close() {
    int rc = 0;
    switch (rpt_state.dest) {
    case 'A':
        if (rpt_state.lines > 0) {
            station_string(ST_AUX_ON);
            rpt_new_page();
            station_string(ST_AUX_OFF);
        }
        break;
    case 'P':
    case 'C':
        if (prn_attached >= 0) {
            if (rpt_state.lines > 0) rpt_new_page();
            if (rpt_state.dest == 'C') prn_send_mode(-2, prog_ctx.printer_mode);
        }
        rc = prn_release_checked();
        if (rc) {
            msg_show(W_BEGIN, rc, "");
            scr_clear_line(22);
            scr_print_at(22, 0, ATTR_NORMAL, "Report kept in %.60s", prn_kept_file);
            char none[2] = {};
            kbd_input(22, 79, ATTR_NORMAL, 0, none);
            scr_clear_line(22);
        }
        break;
    case 'F':
        // A report that did not finish its file: its last page is ended here.
        if (rpt_state.out_fd >= 0) {
            if (rpt_state.lines > 0) rpt_new_page();
            if (int e = close_output_file()) output_failed(W_FILE, e);
        }
        break;
    case 'S': scr_reset(-1); break;
    default: break;
    }
    rpt_state.dest = 0;
    rpt_state.file_name[0] = 0;
    rpt_state.lines = 0;
    close_output_file();
    return rc;
}

int rpt_alignment_test(int section, int repetitions, int rows) {
    const char dest = rpt_state.dest;
    if (dest != 'P' && dest != 'C' && dest != 'A') return 0;
    int patterns = 0;
    for (;;) {
        rpt_finish();
        scr_clear_line(22);
        scr_print_at(22, 55, ATTR_REVERSE, "Alignment Correct   (Y/N)");
        char answer[2] = {'N', 0};
        int r = kbd_input(22, 73, ATTR_REVERSE | 0x40, 1, answer);
        if (r == KEY_F1) {
            help_show(0, 0, 'A', 0);
            continue;
        }
        if (r == E_BACK) {
            scr_clear_line(22);
            prn_release_checked();
            return E_BACK;
        }
        const int a = upper(static_cast<unsigned char>(answer[0]));
        if (a != 'Y' && a != 'N') {
            msg_show(W_ALIGN, E_INVALID, "");
            continue;
        }
        scr_clear_line(22);
        rpt_begin();
        if (a == 'Y') return patterns;
        for (int row = 1; row <= rows; ++row)
            for (int i = 0; i < repetitions; ++i) rpt_print_section(section, row, 'X');
        ++patterns;
        if (dest == 'A') continue;
        // The pattern is printed when the printer is released; then it is taken again.
        prn_release_checked();
        int rc;
        while ((rc = prn_attach(rpt_state.printer == 99 ? 0 : rpt_state.printer)) == 10) {
            msg_show(W_ALIGN, rc, "");
            db_wait();
        }
        if (rc) return msg_show(W_ALIGN, rc, "");
    }
}
