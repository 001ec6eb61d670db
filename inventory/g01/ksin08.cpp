// KSIN08 "Product Categories": adds, changes, deletes and views the product
// categories (file 11), whose numbers are their record numbers. A category may
// name a related category (66) and, while the inventory is linked to a
// receivable company, a record of that company's file 12 (239).
#include <initializer_list>

#include "inventory/g01/codes.h"
#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "inventory/model/program.h"
#include "inventory/model/programs.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dispatch.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

// Screens of the program's screen format.
enum : int {
    S_FRAME = 1,       // labels; values 1 and 2 (the highest category) and 3 (the receivable range)
    S_NUMBER = 2,      // the category number (value 1)
    S_OWN = 3,         // the category's own fields
    S_RELATED = 5,     // the related category (66)
    S_RECEIVABLE = 6,  // the receivable record (239), with the link only
};
enum : int { V_NUMBER_HIGH = 1, V_RELATED_HIGH = 2, V_RECEIVABLE_HIGH = 3 };

// Call sites shown with the messages.
enum : int { W_NUMBER = 2, W_LOCK = 3, W_RELATED = 4, W_RECEIVABLE = 5, W_OPEN = 6 };
enum : int { M_IN_USE = 100, M_OWN_NUMBER = 193, M_NOT_RECEIVABLE = 301, M_NO_RECEIVABLE_FILE = 302 };

constexpr int16_t KSAR_CATEGORIES = 12;   // the receivable module's file

struct Files {
    int items, categories, receivable;
};

Files f;
bool linked;   // the receivable link is active
CodeLookup lk;
char sure = 'Y';
const char* entries[] = {"", "Add", "Change", "Delete", "View", "Turn Sure Off"};
constexpr int ENTRY_COUNT = 5;
SureSwitch sure_switch = {&sure, &entries[5]};

char number_high[12], receivable_high[16];

bool drawn(int screen) { return screen != S_RECEIVABLE || linked; }

void blank(std::initializer_list<int> screens) {
    for (int s : screens)
        if (drawn(s)) form_blank_fields(s, 0);
}

void show(std::initializer_list<int> screens) {
    for (int s : screens)
        if (drawn(s)) form_show_fields(s, 0);
}

void blank_category() { blank({S_NUMBER, S_OWN, S_RELATED, S_RECEIVABLE}); }

// The category's screens from its own fields on, checked as they are left,
// then the confirmation and the write: 0 written (or the write's error), 45
// backed out of the first screen.
int edit_category(int32_t number, bool adding) {
    int list[3];
    int n = 0;
    for (int s : {S_OWN, S_RELATED, S_RECEIVABLE})
        if (drawn(s)) list[n++] = s;
    int i = 0;
    int16_t state = 0;
    for (;;) {
        if (i == n) {
            if (sure == 'Y' && !msg_ask_sure()) {
                i = n - 1;
                state = -2;
                continue;
            }
            // A new category is counted in the file's header; a changed one
            // is written in place.
            int32_t r = number;
            return adding ? inv_put_numbered(f.categories, number) : db_data_op(&r, f.categories, 'P');
        }
        const int s = list[i];
        form_show_fields(s, 0);
        const int r = entry_run(s, 0, &state);
        if (r == E_BACK) {
            if (i == 0) return E_BACK;
            --i;
            state = -2;
            continue;
        }
        state = 0;
        if (r != 0) continue;
        if (s == S_RELATED) {
            uint8_t related = 0;
            fld_get_data(IE_OTHER_CATEGORY, &related, f.categories);
            if (related == number) {
                msg_show(W_RELATED, M_OWN_NUMBER, "");
                state = -2;
                continue;
            }
        }
        if (s == S_RECEIVABLE) {
            int32_t record = 0;
            fld_get_data(IE_RECEIVABLE_RECORD, &record, f.categories);
            if (record != 0 && !code_in_use(f.receivable, record, W_RECEIVABLE)) {
                msg_show(W_RECEIVABLE, M_NOT_RECEIVABLE, "");
                state = -2;
                continue;
            }
        }
        ++i;
    }
}

void add() {
    if (!inv_allowed(ACC_ADD)) return;
    blank_category();
    for (;;) {
        fld_clear_group(INV_DATA, f.categories);
        lk.text[0] = '\0';
        form_bind('S', S_NUMBER, 1, lk.text, sizeof lk.text);
        int16_t state = 0;
        if (entry_run(S_NUMBER, 0, &state) == E_BACK) {
            blank_category();
            return;
        }
        int32_t number = 0;
        if (code_number(lk.text, &number) != 1 || number < 1 || number > lk.largest) {
            msg_show(W_NUMBER, E_INVALID, "");
            continue;
        }
        const int e = lock_acquire(number, f.categories);
        if (e) {
            msg_show(W_LOCK, e, lk.file_text);
            continue;
        }
        const int free = db_is_free(number, f.categories);
        if (free != 0) {
            lock_release(number, f.categories);
            msg_show(W_NUMBER, free == E_IN_USE ? M_IN_USE : free, lk.file_text);
            continue;
        }
        fld_clear_group(INV_DATA, f.categories);
        edit_category(number, true);
        lock_release(number, f.categories);
        blank_category();
    }
}

// Change, Delete and View: the look-up (locking for Change and Delete), then
// the work on each category found, until the operator backs out.
void change() {
    if (!inv_allowed(ACC_CHANGE)) return;
    while (code_lookup(&lk, 1) == 0) {
        show({S_OWN, S_RELATED, S_RECEIVABLE});
        edit_category(lk.recno, false);
        code_lookup_release(&lk);
        blank({S_OWN, S_RELATED, S_RECEIVABLE});
    }
    blank_category();
}

void remove() {
    if (!inv_allowed(ACC_DELETE)) return;
    while (code_lookup(&lk, 1) == 0) {
        show({S_OWN, S_RELATED, S_RECEIVABLE});
        if (sure != 'Y' || msg_ask_sure()) {
            int32_t r = lk.recno;
            db_data_op(&r, f.categories, 'D');
        }
        code_lookup_release(&lk);
        blank_category();
    }
    blank_category();
}

void view() {
    while (code_lookup(&lk, 0) == 0) show({S_OWN, S_RELATED, S_RECEIVABLE});
    blank_category();
}

// The receivable file 12 of the linked company: its capacity sets the range
// of the link. A file that cannot be opened ends the program, after a window
// that names it (it waits for a key, so the operator can read it).
void open_receivable(const char* company) {
    FileRequest req[] = {{int16_t(-KSAR_CATEGORIES), 1, 0, &f.receivable}, {0, 0, 0, nullptr}};
    if (db_open_files("KSAR", company, req) != 0 || f.receivable < 0) {
        char name[16];
        text_sprintf(name, "KSAR%s12.DAT", company);
        msg_up = 0;   // the data layer's line gives way to the window
        msg_show(W_OPEN, M_NO_RECEIVABLE_FILE, name);
        prog_set_next("P00");
    }
    DataFileHeader h;
    if (db_read_header_wait(&h, f.receivable) != 0) h.capacity = 0;
    char low[] = "0", high[12];
    text_sprintf(high, "%ld", static_cast<long>(h.capacity));
    form_set_range(S_RECEIVABLE, IE_RECEIVABLE_RECORD, low, high);
    text_sprintf(receivable_high, "(0-%ld)", static_cast<long>(h.capacity));
}

}  // namespace

int ksin08_main() {
    inv_program_start("03.01", "Product Categories", 8);
    sure = 'N';
    entries[5] = "Turn Sure On";
    menu_toggle_sure(&sure_switch);

    f = Files{-1, -1, -1};
    FileRequest files[] = {
        {INV_FILE_ITEMS, 1, 0, &f.items},
        {INV_FILE_CATEGORIES, 0, 0, &f.categories},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    ItemControlRecord ctl;
    inv_control_read(f.items, &ctl);
    linked = inv_receivable_linked(ctl.receivable_company);
    receivable_high[0] = '\0';
    if (linked) {
        open_receivable(ctl.receivable_company);
        form_draw(S_RECEIVABLE);
    }

    const int32_t largest = inv_code_capacity(f.categories);
    char low[] = "0", high[12];
    text_sprintf(high, "%ld", static_cast<long>(largest));
    form_set_range(S_RELATED, IE_OTHER_CATEGORY, low, high);
    text_sprintf(number_high, "%ld)", static_cast<long>(largest));
    form_bind('S', S_FRAME, V_NUMBER_HIGH, number_high);
    form_bind('S', S_FRAME, V_RELATED_HIGH, number_high);
    form_bind('S', S_FRAME, V_RECEIVABLE_HIGH, receivable_high);
    form_show_fields(S_FRAME, 0);

    code_lookup_init(&lk, f.categories, largest, S_NUMBER, E_INVALID);
    blank_category();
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
