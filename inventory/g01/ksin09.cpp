// KSIN09 "Unit Conversions": adds, changes, deletes and views the unit
// conversions (file 13), whose numbers are their record numbers. A conversion
// keeps its unit (71), its second unit (73), one factor (72) and the way the
// factor was entered (208): 0 as second units in one unit, 1 as units in one
// second unit.
#include <cstring>
#include <initializer_list>

#include "inventory/g01/codes.h"
#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "inventory/model/programs.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/programs/start.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

// Screens of the program's screen format.
enum : int {
    S_FRAME = 1,
    S_NUMBER = 2,     // the conversion number (value 1)
    S_FACTOR = 3,     // the unit (value 1) and the factor (value 2)
    S_HIGHEST = 4,    // the highest conversion number (value 1)
    S_REVERSE = 5,    // the reverse factor (value 1)
    S_SECOND = 6,     // the second unit (value 1)
};

// Call sites shown with the messages.
enum : int { W_NUMBER = 2, W_HOLD = 3, W_FACTOR = 4 };
enum : int { M_EXISTS = 103, M_NO_CONVERSION = 104 };

constexpr int FACTOR_DECIMALS = 4;   // the stored factor keeps four decimals

int conversions = -1;   // file 13
CodeLookup lk;
char sure = 'Y';
const char* entries[] = {"", "Add", "Change", "Delete", "View", "Turn Sure Off"};
constexpr int ENTRY_COUNT = 5;
SureSwitch sure_switch = {&sure, &entries[5]};

// Program values bound to the screens.
char unit[IW_UNIT + 1], second_unit[IW_UNIT + 1];
double factor, reverse;
uint8_t direction;
char highest[12];

void blank(std::initializer_list<int> screens) {
    for (int s : screens) form_blank_fields(s, 0);
}

void show(std::initializer_list<int> screens) {
    for (int s : screens) form_show_fields(s, 0);
}

void clear_values() {
    std::memset(unit, 0, sizeof unit);
    std::memset(second_unit, 0, sizeof second_unit);
    factor = reverse = 0;
    direction = 0;
}

// The values of the conversion in the record buffer: the factor goes where
// it was entered.
void load_values() {
    clear_values();
    double stored = 0;
    fld_get_data(IE_UNIT, unit, conversions);
    fld_get_data(IE_SECOND_UNIT, second_unit, conversions);
    fld_get_data(IE_FACTOR, &stored, conversions);
    fld_get_data(IE_DIRECTION, &direction, conversions);
    if (direction == 0) factor = stored;
    else reverse = stored;
}

// The factor as it will be stored.
double stored_form(double v) { return inv_round(v, FACTOR_DECIMALS); }

// The unit and factor, the reverse factor when the factor is 0, the second
// unit, then the confirmation and the write: 0 written (or the write's
// error), 45 backed out of the unit and factor.
int edit_conversion(int32_t number, bool adding) {
    enum { FACTOR, REVERSE, SECOND, WRITE } step = FACTOR;
    int16_t state = 0;
    for (;;) {
        switch (step) {
        case FACTOR: {
            show({S_FACTOR});
            const int r = entry_run(S_FACTOR, 0, &state);
            if (r == E_BACK) return E_BACK;
            state = 0;
            if (r != 0) continue;
            factor = stored_form(factor);
            if (factor > 0) {
                reverse = 0;
                direction = 0;
                show({S_REVERSE, S_FACTOR});
                step = SECOND;
            } else {
                factor = 0;
                show({S_FACTOR});
                step = REVERSE;
            }
            continue;
        }
        case REVERSE: {
            show({S_REVERSE});
            const int r = entry_run(S_REVERSE, 0, &state);
            if (r == E_BACK) {
                step = FACTOR;
                state = -2;
                continue;
            }
            state = 0;
            if (r != 0) continue;
            reverse = stored_form(reverse);
            show({S_REVERSE});
            direction = 1;
            step = SECOND;
            continue;
        }
        case SECOND: {
            if (!(factor > 0) && !(reverse > 0)) {
                msg_show(W_FACTOR, E_INVALID, "");
                step = REVERSE;
                state = 0;
                continue;
            }
            show({S_SECOND});
            const int r = entry_run(S_SECOND, 0, &state);
            if (r == E_BACK) {
                step = direction == 1 ? REVERSE : FACTOR;
                state = -2;
                continue;
            }
            state = 0;
            if (r != 0) continue;
            step = WRITE;
            continue;
        }
        case WRITE: {
            const double stored = factor != 0 ? factor : reverse;
            fld_put_data(IE_UNIT, unit, conversions);
            fld_put_data(IE_FACTOR, &stored, conversions);
            fld_put_data(IE_SECOND_UNIT, second_unit, conversions);
            fld_put_data(IE_DIRECTION, &direction, conversions);
            if (sure == 'Y' && !msg_ask_sure()) {
                step = SECOND;
                state = -2;
                continue;
            }
            // A new conversion is counted in the file's header; a changed
            // one is written in place.
            int32_t n = number;
            return adding ? inv_put_numbered(conversions, number) : db_data_op(&n, conversions, 'P');
        }
        }
    }
}

// Add holds record 0 of the file from start to end: one station adds
// conversions at a time.
void add() {
    if (!inv_allowed(ACC_ADD)) return;
    const int held = lock_acquire(0, conversions);
    if (held) {
        msg_show(W_HOLD, held, lk.file_text);
        return;
    }
    for (;;) {
        clear_values();
        lk.text[0] = '\0';
        blank({S_FACTOR, S_REVERSE, S_SECOND});
        int16_t state = 0;
        if (entry_run(S_NUMBER, 0, &state) == E_BACK) break;
        int32_t number = 0;
        if (code_number(lk.text, &number) != 1 || number < 1 || number > lk.largest) {
            msg_show(W_NUMBER, E_INVALID, "");
            continue;
        }
        if (code_in_use(conversions, number, W_NUMBER)) {
            msg_show(W_NUMBER, M_EXISTS, "");
            continue;
        }
        fld_clear_group(INV_DATA, conversions);
        edit_conversion(number, true);
    }
    lock_release(0, conversions);
    blank({S_NUMBER, S_FACTOR, S_REVERSE, S_SECOND});
}

// Change, Delete and View: the look-up (locking for Change and Delete), then
// the work on each conversion found, until the operator backs out.
void change() {
    if (!inv_allowed(ACC_CHANGE)) return;
    while (code_lookup(&lk, 1) == 0) {
        load_values();
        show({S_FACTOR, S_REVERSE, S_SECOND});
        edit_conversion(lk.recno, false);
        code_lookup_release(&lk);
        clear_values();
        blank({S_FACTOR, S_REVERSE, S_SECOND});
    }
    blank({S_NUMBER, S_FACTOR, S_REVERSE, S_SECOND});
}

void remove() {
    if (!inv_allowed(ACC_DELETE)) return;
    while (code_lookup(&lk, 1) == 0) {
        load_values();
        show({S_FACTOR, S_REVERSE, S_SECOND});
        if (sure != 'Y' || msg_ask_sure()) {
            int32_t n = lk.recno;
            db_data_op(&n, conversions, 'D');
        }
        code_lookup_release(&lk);
        blank({S_NUMBER, S_FACTOR, S_REVERSE, S_SECOND});
    }
    blank({S_NUMBER, S_FACTOR, S_REVERSE, S_SECOND});
}

void view() {
    while (code_lookup(&lk, 0) == 0) {
        load_values();
        show({S_FACTOR, S_REVERSE, S_SECOND});
    }
    blank({S_NUMBER, S_FACTOR, S_REVERSE, S_SECOND});
}

}  // namespace

int ksin09_main() {
    prog_begin("KSIN", 9, "03.00", "Unit Conversions");
    sure = 'N';
    entries[5] = "Turn Sure On";
    menu_toggle_sure(&sure_switch);

    FileRequest files[] = {{INV_FILE_CONVERSIONS, 0, 0, &conversions}, {0, 0, 0, nullptr}};
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    scr_reset(0);
    form_draw(S_FRAME);
    const int32_t largest = inv_code_capacity(conversions);
    text_sprintf(highest, "%ld)", static_cast<long>(largest));
    form_bind('S', S_HIGHEST, 1, highest);
    form_show_fields(S_HIGHEST, 0);

    code_lookup_init(&lk, conversions, largest, S_NUMBER, M_NO_CONVERSION);
    lk.clear_not_in_use = true;
    form_bind('S', S_NUMBER, 1, lk.text, sizeof lk.text);
    form_bind('S', S_FACTOR, 1, unit);
    form_bind('S', S_FACTOR, 2, &factor);
    form_bind('S', S_REVERSE, 1, &reverse);
    form_bind('S', S_SECOND, 1, second_unit);
    clear_values();
    blank({S_NUMBER, S_FACTOR, S_REVERSE, S_SECOND});
    for (;;) {
        switch (menu_select(entries, ENTRY_COUNT, MENU_QUIT_TO_MODULE)) {
        case 1: add(); break;
        case 2: change(); break;
        case 3: remove(); break;
        case 4: view(); break;
        case 5: menu_toggle_sure(&sure_switch); break;
        default: break;
        }
    }
}
