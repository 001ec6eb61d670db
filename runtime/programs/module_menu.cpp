// The module menu, program 00 of a module: starts the module's programs by
// number, changes the station's working date and company, and shows the help
// overview of an installed program. KSIN00 and KSAP00 are two instances of it.
#include "runtime/programs/module_menu.h"

#include <cstring>

#include "runtime/data/slots.h"
#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/dispatch.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/frame/startup.h"
#include "runtime/screen/form.h"
#include "runtime/screen/help.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

// Program numbers are looked up here by menu_is_choice. The list jumps from 34 to 50, so a typed
// 40 is answered with E_INVALID.
const uint8_t inventory_choices[] = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
    21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 50, 51, 52, 53, 54, 55,
};
// 52 is missing between 51 and 53; menu_fix_program_paths also clears its path byte, so it can be
// neither started nor picked for help.
const uint8_t payables_choices[] = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 50, 51, 53,
};

const char CONFIG_FILE[] = "UTCONFIG.DAT";
constexpr int NAME_CAP = 256;
constexpr int SYS_DATE_ORDER = 50;     // byte of the system record: 1 MM/DD/YY, 2 DD/MM/YY
constexpr int FIELD_CAP = 81;          // a kbd_input buffer
constexpr int MSG_UNREADABLE = 56;     // the company file could not be read

// Call sites shown with the messages of this program.
enum : int { WHERE_MENU = 0, WHERE_COMPANY = 8, WHERE_DATE = 9 };

// Bytes of the payables program path table that the menu corrects.
enum : int { PATH_DEFAULTS = 50, PATH_52 = 52, PATH_DELETE = 53, PATH_98 = 98 };

// A terminating zero fails this test too, which is how menu_enter_company refuses a code of one
// character.
bool letter_or_digit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A number typed into a short field: an optional sign, then digits up to the
// first other character (none: 0).
int typed_number(const char* s) {
    while (*s == ' ') ++s;
    int sign = 1;
    if (*s == '-' || *s == '+') sign = *s++ == '-' ? -1 : 1;
    int v = 0;
    // The bound stops the loop once v has reached 1000, so v never passes 9999 and cannot
    // overflow. "12a" gives 12.
    for (; *s >= '0' && *s <= '9' && v < 1000; ++s) v = v * 10 + (*s - '0');
    return sign * v;
}

// "%4s%2sDS.DAT": the company file's name as messages show it.
void company_file_text(const char* module, const char* company, char* out, int cap) {
    text_sprintf(out, static_cast<size_t>(cap), "%4s%2sDS.DAT", module, company);
}

// Reads record n of the running module's company file (opened shared).
int read_company_record(const char* company, int n, uint8_t* rec) {
    char path[NAME_CAP];
    co_file_name(prog_ctx.module, company, path, sizeof path);
    int slot = -1;
    int rc = db_open(path, 0, &slot);
    if (rc != 0) return rc;
    rc = db_read(rec, n, CO_RECORD_SIZE, slot);
    // The slot is closed whether or not the read worked; the caller gets the read's status.
    db_close(slot);
    return rc;
}

// All 9 bytes are cleared first and at most 8 copied, so the stored date always ends in a zero
// byte.
void set_working_date(const char* text) {
    std::memset(cfg_station + ST_WORK_DATE, 0, 9);
    std::memcpy(cfg_station + ST_WORK_DATE, text, strnlen(text, 8));
}

// Cuts src to cap - 1 characters and always terminates; cap must be at least 1. With cap 3, two
// characters are kept.
void copy_field(char* out, size_t cap, const char* src) {
    size_t n = strnlen(src, cap - 1);
    std::memcpy(out, src, n);
    out[n] = 0;
}

}  // namespace

const ModuleMenu menu_inventory = {
    "KSIN", "03.00", "Inventory Control", inventory_choices,
    static_cast<int>(sizeof inventory_choices), false,
};
// The last value, true, makes module_menu_run call menu_fix_program_paths at the start and again
// after New.
const ModuleMenu menu_payables = {
    "KSAP", "03.00", "Accounts Payable", payables_choices,
    static_cast<int>(sizeof payables_choices), true,
};

// No return statement is needed because module_menu_run is [[noreturn]].
int ksin00_main() { module_menu_run(menu_inventory); }
int ksap00_main() { module_menu_run(menu_payables); }

int menu_is_choice(const ModuleMenu& menu, int n) {
    for (int i = 0; i < menu.choice_count; ++i)
        if (menu.choices[i] == n) return 1;
    return 0;
}

// The module name goes into prog_ctx first, since every company file name below is built from it.
// After startup a missing company and a missing date are asked for, then the loop runs until a
// choice leaves through prog_set_next.
[[noreturn]] void module_menu_run(const ModuleMenu& menu) {
    copy_field(prog_ctx.module, sizeof prog_ctx.module, menu.module);
    copy_field(prog_ctx.version, sizeof prog_ctx.version, menu.version);
    copy_field(prog_ctx.title, sizeof prog_ctx.title, menu.title);
    prog_ctx.program = 0;

    const int started = prog_startup();
    // The working date may have been stamped with today's date just now.
    dt_station_date_text();
    if (started == E_NO_COMPANY) {
        scr_reset(0);
        menu_enter_company();
    }

    form_load();
    scr_reset(0);
    form_draw(1);

    // dt_complete takes no argument: the date goes in through prog_line_buffer and the result is
    // read back from there. "00/00/00" afterwards means that the station has no working date yet,
    // so it is asked for before the menu opens.
    std::memcpy(prog_line_buffer, cfg_station + ST_WORK_DATE, 9);
    prog_line_buffer[8] = 0;
    dt_complete();
    if (std::strcmp(prog_line_buffer, "00/00/00") == 0) {
        menu_enter_date();
        scr_reset(0);
        form_draw(1);
    }
    if (menu.fix_paths) menu_fix_program_paths();

    // Index 0 is a filler, so the four entries count from 1 and match the case labels below.
    static const char* const entries[] = {"", "Help", "Date", "New", "#"};
    constexpr int count = 4;
    for (;;) {
        const int r = menu_select(entries, count, MENU_QUIT_TO_PRODUCT);
        switch (r) {
        case 1:
            menu_select_program_help();
            break;
        case 2:
            menu_enter_date();
            // While a message is up the screen is left alone, so that the redraw does not wipe it.
            if (!msg_up) scr_reset(-2);
            break;
        case 3:
            menu_enter_company();
            if (!msg_up) {
                scr_reset(-2);
                // The station may now be on another company, whose path table has not been
                // corrected yet. After a mere step back this repeats harmlessly, as it writes only
                // what still needs changing.
                if (menu.fix_paths) menu_fix_program_paths();
            }
            break;
        default: {
            // Results above the four entries carry a program number: 16 is program 12, started as
            // "P12". Result 4 itself gives 0 and goes to the main menu.
            const int n = r - count;
            if (n == 0) prog_set_next("MAINMENU");
            if (n > 0 && menu_is_choice(menu, n)) {
                char next[8];
                text_sprintf(next, "P%02d", n);
                prog_set_next(next);
            }
            msg_show(WHERE_MENU, E_INVALID, "");
            break;
        }
        }
    }
}

// Asks until a usable code is typed or the operator goes back. The company file must open before
// anything is changed; then the station's configuration, prog_ctx.company and the loaded company
// record follow in that order.
int menu_enter_company() {
    char code[FIELD_CAP] = {0};
    copy_field(code, 3, prog_ctx.company);
    for (;;) {
        scr_clear_line(22);
        scr_print_at(22, 0, ATTR_NORMAL, "Enter New Company Number");
        const int r = kbd_input(22, 25, ATTR_REVERSE | 0x40, 2, code);
        if (r == KEY_F1) {
            help_show(0, 0, 'H', 0);
            continue;
        }
        if (r == E_BACK) return E_BACK;
        if (!letter_or_digit(code[0]) || !letter_or_digit(code[1]) || std::strcmp(code, "00") == 0) {
            msg_show(WHERE_COMPANY, E_INVALID, "");
            continue;
        }

        char shown[16];
        company_file_text(prog_ctx.module, code, shown, sizeof shown);
        char path[NAME_CAP];
        co_file_name(prog_ctx.module, code, path, sizeof path);
        int slot = -1;
        int rc = db_open(path, 0, &slot);
        // A missing file counts as a mistyped code and is asked again; any other open error ends
        // the entry.
        if (rc == E_NOT_FOUND) {
            msg_show(WHERE_COMPANY, E_NO_COMPANY_FILE, shown);
            continue;
        }
        if (rc != 0) return msg_show(WHERE_COMPANY, rc, shown);
        // The file was opened only to prove that it exists and can be read from.
        db_close(slot);

        // prog_ctx.company changes only after this succeeds, so a failure leaves the running
        // company as it was.
        rc = cfg_set_station_company(prog_ctx.module, code);
        if (rc != 0) return rc;
        copy_field(prog_ctx.company, sizeof prog_ctx.company, code);
        rc = co_load_record(prog_ctx.module, prog_ctx.company);
        return msg_show(WHERE_COMPANY, rc, shown);
    }
}

void menu_date_text(char* out) {
    char work[9];
    copy_field(work, sizeof work, reinterpret_cast<const char*>(cfg_station + ST_WORK_DATE));
    // The station record keeps its date in order 0, the order menu_enter_date formats it in before
    // storing. It must be parsed that way, and only the output uses the system's order.
    dt_order = 0;
    const int32_t n = dt_parse(work);
    dt_order = dt_system_order;
    std::memcpy(out, dt_format(n), 9);
}

// Runs up to two steps, date order and date, over one opening of the configuration file, then
// writes system record 0 and the station's record. Changes in memory are undone when the matching
// write fails, and dt_order is 0 again on the way out.
int menu_enter_date() {
    const uint8_t saved_order = dt_system_order;
    if (!cfg_station_set_up) return E_INVALID;
    char saved_date[9];
    std::memcpy(saved_date, cfg_station + ST_WORK_DATE, 9);

    // Held exclusively while the date is entered: no other station loads or
    // changes its configuration meanwhile.
    char name[NAME_CAP];
    cfg_table_name(CONFIG_FILE, name, sizeof name);
    int slot = -1;
    int rc = db_open(name, 1, &slot);
    if (rc != 0) return msg_show(WHERE_DATE, rc, CONFIG_FILE);
    uint8_t sys_rec[CFG_RECORD_SIZE];
    rc = db_read(sys_rec, 0, CFG_RECORD_SIZE, slot);
    if (rc != 0) {
        db_close(slot);
        return msg_show(WHERE_DATE, rc, CONFIG_FILE);
    }

    // The order is asked only while the byte is neither 1 nor 2; once an answer has been written,
    // later calls start at the date.
    const bool ask_order = sys_rec[SYS_DATE_ORDER] != 1 && sys_rec[SYS_DATE_ORDER] != 2;
    char order[FIELD_CAP] = "1";
    if (ask_order) {
        char shown[9];
        menu_date_text(shown);
        scr_print_at(22, 18, ATTR_NORMAL, "Enter Date Format   (1=MM/DD/YY,2=DD/MM/YY)  New Date");
        scr_print_at(22, 36, ATTR_NORMAL, "%d", 1);
        scr_print_at(22, 72, ATTR_NORMAL, "%s", shown);
    } else {
        scr_print_at(22, 57, ATTR_NORMAL, "Enter New Date");
    }

    enum { ORDER_STEP, DATE_STEP, END } step = ask_order ? ORDER_STEP : DATE_STEP;
    while (step != END) {
        if (step == ORDER_STEP) {
            const int r = kbd_input(22, 36, ATTR_REVERSE | 0x40, 1, order);
            if (r == KEY_F1) {
                help_show(0, 0, 'F', 0);
                continue;
            }
            if (r == E_BACK) {
                // Nothing is written; the order and the date stay as they were.
                dt_system_order = saved_order;
                std::memcpy(cfg_station + ST_WORK_DATE, saved_date, 9);
                dt_order = 0;
                db_close(slot);
                return E_BACK;
            }
            if (std::strcmp(order, "1") != 0 && std::strcmp(order, "2") != 0) {
                msg_show(WHERE_MENU, E_INVALID, "");
                continue;
            }
            // Changed in memory only, '2' becoming 2; the file gets it after the loop.
            // dt_system_order is set now so that the date step already shows and reads dates in
            // the new order.
            sys_rec[SYS_DATE_ORDER] = static_cast<uint8_t>(order[0] - '0');
            dt_system_order = sys_rec[SYS_DATE_ORDER];
            step = DATE_STEP;
            continue;
        }

        // Rebuilt on each round, so after help, a refused date or a changed order the field shows
        // the stored date again.
        menu_date_text(prog_line_buffer);
        const int r = kbd_input(22, 72, ATTR_REVERSE, 8, prog_line_buffer);
        if (r == KEY_F1) {
            help_show(0, 0, 'D', 0);
            continue;
        }
        // Back still takes the text typed.
        const bool back = r == E_BACK;
        // The typed text is in the system's order, which dt_complete and dt_parse need. dt_order
        // returns to 0 before dt_format, so that the stored text is in order 0.
        dt_order = dt_system_order;
        dt_complete();
        if (std::strcmp(prog_line_buffer, "00/00/00") == 0) {
            msg_show(WHERE_DATE, E_INVALID, "");
            // Going back with no date leads to the order step if there was one, otherwise out with
            // the old date kept.
            step = back ? (ask_order ? ORDER_STEP : END) : DATE_STEP;
        } else {
            const int32_t n = dt_parse(prog_line_buffer);
            dt_order = 0;
            set_working_date(dt_format(n));
            // Going back with a valid date keeps that date; without an order step it ends just
            // like a normal entry.
            step = back && ask_order ? ORDER_STEP : END;
        }
    }

    dt_order = 0;
    // 62 blanks from column 18 reach column 79 and cover both prompts and their fields.
    scr_print_at(22, 18, ATTR_REVERSE, "%-62s", "");
    int sys_rc = db_write(sys_rec, 0, CFG_RECORD_SIZE, slot);
    if (sys_rc != 0) {
        msg_show(WHERE_DATE, sys_rc, CONFIG_FILE);
        dt_system_order = saved_order;
    }
    // The station's record is written as it stands in the file with only its
    // working date changed: the copy in memory differs from it (its video
    // mode byte is the writer chosen at load).
    const int32_t recno = sys_get_station() + 1;
    uint8_t st_rec[CFG_RECORD_SIZE];
    // Station records follow the system record, so station 3 is record 4. This is tried even when
    // the system record could not be written.
    int st_rc = db_read(st_rec, recno, CFG_RECORD_SIZE, slot);
    if (st_rc == 0) {
        std::memcpy(st_rec + ST_WORK_DATE, cfg_station + ST_WORK_DATE, 9);
        st_rc = db_write(st_rec, recno, CFG_RECORD_SIZE, slot);
    }
    // The date in memory returns to the old one, so that it agrees with the file.
    if (st_rc != 0) {
        msg_show(WHERE_DATE, st_rc, CONFIG_FILE);
        std::memcpy(cfg_station + ST_WORK_DATE, saved_date, 9);
    }
    db_close(slot);
    // Title lines and the '.' shortcut show the date just entered.
    dt_station_date_text();
    // When both writes fail, the system record's error is the one returned.
    return sys_rc != 0 ? sys_rc : st_rc;
}

// Record 1 of the company file holds one byte per program number; a nonzero byte marks an
// installed program.
int menu_select_program_help() {
    uint8_t paths[CO_RECORD_SIZE];
    int rc = read_company_record(prog_ctx.company, 1, paths);
    if (rc != 0) {
        char shown[16];
        company_file_text(prog_ctx.module, prog_ctx.company, shown, sizeof shown);
        msg_show(WHERE_MENU, MSG_UNREADABLE, shown);
        return rc;
    }
    for (;;) {
        scr_clear_line(22);
        scr_print_at(22, 0, ATTR_NORMAL, "Select Program Number    ");
        prog_line_buffer[0] = 0;
        const int r = kbd_input(22, 22, ATTR_REVERSE | 0x40, 2, prog_line_buffer);
        if (r == KEY_F1) {
            help_show(0, 0, 'I', 0);
            continue;
        }
        scr_clear_line(22);
        if (r == E_BACK) return E_BACK;
        // Two characters give at most 99, which fits the narrow type. An empty field gives 0 and
        // "-5" gives -5; both are refused before paths is indexed.
        const int n = static_cast<int8_t>(typed_number(prog_line_buffer));
        if (n > 0 && paths[n] != 0) {
            help_show(0, n, 'X', 0);
            return 0;
        }
        msg_show(WHERE_MENU, E_INVALID, "");
    }
}

// Each correction is written only when its test finds something to change. A file that cannot be
// opened or read is left as it is, without a message.
void menu_fix_program_paths() {
    char path[NAME_CAP];
    co_file_name(prog_ctx.module, prog_ctx.company, path, sizeof path);
    int slot = -1;
    if (db_open(path, 0, &slot) != 0) return;
    uint8_t rec[CO_RECORD_SIZE];
    if (db_read(rec, 1, CO_RECORD_SIZE, slot) == 0) {
        // With byte 50 holding 3 and byte 53 holding 0, byte 53 becomes 3; a directory already set
        // for 53 is kept.
        if (rec[PATH_DELETE] == 0) {
            rec[PATH_DELETE] = rec[PATH_DEFAULTS];
            db_write(rec, 1, CO_RECORD_SIZE, slot);
        }
        if (rec[PATH_52] != 0 || rec[PATH_98] != 0) {
            rec[PATH_52] = 0;
            rec[PATH_98] = 0;
            db_write(rec, 1, CO_RECORD_SIZE, slot);
        }
    }
    db_close(slot);
}
