// Clearing the screen and drawing the title lines every program screen carries.
#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/startup.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/window.h"

#include <cstring>

// Clears the screen, draws the title lines and blanks the rectangle of one screen format, with
// scr_reset choosing the steps from its argument. Clearing also empties the shadow of the full
// screen and leaves recording at 1, so that what is drawn afterwards enters the shadow and can be
// redrawn from it. The title lines are built from prog_ctx, whose fixed-size fields are copied
// into terminated buffers before printing.
extern uint16_t scr_full_shadow[SCR_ROWS * SCR_COLS];

namespace {

void clear_all() {
    // Attribute set 0 comes first because scr_bios_clear fills the cells with the current
    // attr_word.
    scr_set_attr(0);
    win_free_popups();
    // Recording is off while the station's clear string goes out, because its bytes are no screen
    // content. The last line sets it to exactly 1, whatever it was before.
    scr_state.recording = 0;
    WindowRecord& w = win_table[0];
    w.cur_row = w.cur_col = 0;
    if (!w.shadow) {
        w.last_row = SCR_ROWS - 1;
        w.last_col = SCR_COLS - 1;
        w.shadow_size = sizeof scr_full_shadow;
        w.shadow = scr_full_shadow;
    }
    std::memset(w.shadow, 0, w.shadow_size);
    if (scr_video_active()) {
        scr_bios_clear(scr_state.attr_word);
        scr_state.cur_row = scr_state.cur_col = 0;
        scr_bios_cursor(0, 0);
    } else {
        scr_goto(0, 0);
        scr_use_attr(ATTR_FRAME);
        const uint8_t* s = cfg_station + ST_CLEAR;
        for (int i = 0; i < 25 && s[i]; ++i) scr_put_char(s[i]);
    }
    scr_flush();
    scr_state.recording = 1;
}

void line_row(int row) {
    scr_goto(row, 0);
    scr_use_attr(ATTR_FRAME);
    for (int c = 0; c < SCR_COLS; ++c) scr_put_char(cfg_station[ST_LINES + 1]);
    scr_flush();
}

// A NUL-terminated text of at most n bytes from a fixed-size field.
void field_text(char* out, const void* field, size_t n) {
    // The field may fill all n bytes without a NUL, so out needs room for n + 1.
    size_t len = strnlen(static_cast<const char*>(field), n);
    std::memcpy(out, field, len);
    out[len] = 0;
}

void title_lines() {
    scr_set_attr(ATTR_FRAME);
    // The rule lines are drawn before the texts on rows 1 and 21, which overwrite parts of them.
    line_row(1);
    line_row(21);
    scr_print_at(21, 5, ATTR_FRAME, "F1=Help");

    char edition[32];
    if (std::strcmp(prog_ctx.module, "UTIL") == 0) std::strcpy(edition, "Kestrom Vardo");
    else if (std::strcmp(prog_ctx.module, "KLUT") == 0) std::strcpy(edition, "Kestrom Pellin");
    else field_text(edition, prog_ctx.company_rec + 189, sizeof prog_ctx.company_rec - 189);
    char module[5], version[6], date[9];
    field_text(module, prog_ctx.module, 4);
    field_text(version, prog_ctx.version, 5);
    field_text(date, dt_today_text, 8);
    scr_print_at(0, 0, ATTR_FRAME, "%-25.25s  %s     Ver.%4.4s%02.2d:%5.5s %8.8s", edition,
                 "                       ", module, static_cast<int>(prog_ctx.program), version, date);

    char title[24];
    field_text(title, prog_ctx.title, 23);
    // Half the length is taken off column 40: a title of 11 characters starts at column 35.
    scr_print_at(0, 40 - static_cast<int>(std::strlen(title)) / 2, ATTR_REVERSE, "%s", title);

    char code[3];
    field_text(code, prog_ctx.company, 2);
    if (!text_is_blank(code) && std::strcmp(code, "00") != 0) {
        char name[216];
        field_text(name, prog_ctx.company_rec + 3, sizeof prog_ctx.company_rec - 3);
        size_t n = std::strlen(name);
        while (n > 0 && name[n - 1] == ' ') name[--n] = 0;
        char line[SCR_COLS + 1];
        text_sprintf(line, " %2s-%s ", code, name);
        scr_print_at(1, 40 - static_cast<int>(std::strlen(line)) / 2, ATTR_FRAME, "%s", line);
    }
    if (std::strcmp(module, "UTIL") == 0 || std::strcmp(module, "KLUT") == 0)
        scr_print_at(1, 58, ATTR_FRAME, "Console:%02d", static_cast<int>(sys_init_station()));
}

void blank_screen_rect(int n) {
    int top, left, bottom, right;
    if (!scr_screen_rect || scr_screen_rect(n, &top, &left, &bottom, &right) != 0) return;
    int width = (right > left ? right - left : left - right) + 1;
    if (width > SCR_COLS) width = SCR_COLS;
    if (top < 0) top = 0;
    if (bottom > SCR_ROWS - 1) bottom = SCR_ROWS - 1;
    for (int r = top; r <= bottom; ++r) {
        scr_goto(r, left);
        scr_use_attr(ATTR_NORMAL);
        for (int i = 0; i < width; ++i) scr_put_char(' ');
    }
    scr_flush();
}

}  // namespace

// 0 clears and draws the titles, -1 only clears, -2 only draws the titles, and a positive n blanks
// that format's rectangle. Values below -2 do nothing beyond the first-time set-up.
int scr_reset(int n) {
    if (!scr_state.initialised) scr_init_state();
    if (n == 0 || n == -1) {
        clear_all();
        if (n == -1) return 0;
    }
    if (n == 0 || n == -2) title_lines();
    if (n > 0) blank_screen_rect(n);
    return 0;
}
