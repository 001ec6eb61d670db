// KSIN13 "Purge Sold Serial Items": deletes the sold serials that hold no
// quantity, with their warehouse lines, for a range of items and groups and
// a mask on the serial code. Before a serial goes it can be copied into a
// numbered record of the serial history module's (KSCI) file 01 of a chosen
// company.
#include <cstring>
#include <initializer_list>

#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "inventory/model/lists.h"
#include "inventory/model/program.h"
#include "inventory/model/programs.h"
#include "runtime/data/btree.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

enum : int { S_ITEMS = 2, S_GROUPS = 3, S_MASK = 6, S_COPY = 7, S_COMPANY = 8, S_NUMBER = 9 };
enum : int { W_SWITCH = 1, W_COMPANY = 2, W_NUMBER = 3, W_ROOM = 4, W_LINES = 5 };
enum : int { M_HISTORY_FULL = 115 };

// The serial history module and its files: 01 the copies, 02 their index by
// copy number (the six characters and the record number), 03 to 05 opened
// with them.
constexpr const char* CI_MODULE = "KSCI";
enum : int { CI_COPY_NUMBER = 5, CI_SERIAL = 6, CI_ITEM = 7, CI_DESCRIPTION = 8, CI_TEXT_3 = 9, CI_MOVEMENT = 10,
             CI_LOCATION = 11, CI_GROUP = 12, CI_TEXT_4 = 13, CI_CATEGORY = 14, CI_PRICE = 18, CI_SOLD = 22 };
constexpr int COPY_WIDTH = 6, COPY_KEY = COPY_WIDTH + 4;

struct Files {
    int items, by_number, by_group, by_sequence, details, serials;
};
Files f;
int32_t serial_capacity = 0, detail_capacity = 0;

struct CopyFiles {
    int copies = -1, index = -1, f3 = -1, f4 = -1, f5 = -1;
    bool open = false;
    FileRequest req[6];
};
CopyFiles ci;

const char* entries[] = {"", "Purge"};

// Program values bound to the screens.
ItemRange range;
char mask[INV_MASK_SIZE];
char copy[2], company[IW_COMPANY + 1], copy_number[COPY_WIDTH + 1];

void range_defaults() {
    inv_range_defaults(&range, f.items, f.by_number);
    text_sprintf(mask, "%15r", '?');
}

void bind() {
    form_bind('S', S_ITEMS, 1, range.item_from);
    form_bind('S', S_ITEMS, 2, range.item_to);
    form_bind('S', S_GROUPS, 1, range.group_from);
    form_bind('S', S_GROUPS, 2, range.group_to);
    form_bind('S', S_MASK, 1, mask);
    form_bind('S', S_COPY, 1, copy);
    form_bind('S', S_COMPANY, 1, company);
    form_bind('S', S_NUMBER, 1, copy_number);
}

// One screen entered: 0 taken, 45 backed out of its first field.
int enter(int screen) {
    for (;;) {
        int16_t state = 0;
        const int rc = entry_run(screen, 0, &state);
        if (rc == 0 || rc == E_BACK) return rc;
        if (rc == E_NOT_LOADED) return E_BACK;
    }
}

void close_copy_files() {
    if (ci.open) db_close_files(ci.req);
    ci.open = false;
}

// The serial history company: two letters or digits, not "00", whose company
// file and dictionary exist; then its files 01 to 05 are opened. 0, or 45.
int company_step() {
    for (;;) {
        if (enter(S_COMPANY) == E_BACK) return E_BACK;
        text_upper(company);
        form_show_fields(S_COMPANY, 0);
        if (!inv_receivable_linked(company)) {
            msg_show(W_COMPANY, E_INVALID, "");
            continue;
        }
        char name[41];
        if (co_read_other_name(CI_MODULE, company, name, sizeof name, true, W_COMPANY) != 0) continue;
        close_copy_files();
        ci.req[0] = {1, 0, 0, &ci.copies};
        ci.req[1] = {2, 0, 0, &ci.index};
        ci.req[2] = {3, 0, 0, &ci.f3};
        ci.req[3] = {4, 0, 0, &ci.f4};
        ci.req[4] = {5, 0, 0, &ci.f5};
        ci.req[5] = {0, 0, 0, nullptr};
        const int rc = db_open_files(CI_MODULE, company, ci.req);
        ci.open = true;
        if (rc == 0 && ci.copies >= 0 && ci.index >= 0 && ci.f3 >= 0 && ci.f4 >= 0 && ci.f5 >= 0) return 0;
        close_copy_files();
    }
}

// A key of the copy index: the copy number and a record number of 0.
void copy_key(uint8_t key[COPY_KEY], const char* number) {
    std::memset(key, 0, COPY_KEY);
    std::memcpy(key, number, COPY_WIDTH);
}

// A copy number of the index: the highest of all (how -1), the first above
// number (how 1), or number itself when it is in use (how 0). True with it in
// out, false when there is none.
bool find_copy(const char* number, int how, char out[COPY_WIDTH + 1]) {
    uint8_t key[COPY_KEY];
    if (how < 0) std::memset(key, 0xFF, COPY_KEY);
    else copy_key(key, number);
    if (key_find(key, how == 0 ? COPY_WIDTH : COPY_KEY, how, ci.index) <= 0) return false;
    std::memcpy(out, key, COPY_WIDTH);
    out[COPY_WIDTH] = '\0';
    return true;
}

// A copy number as typed: up to six digits, blanks around them aside, becomes
// six digits with leading zeros (so that the index orders the numbers).
// False for anything else.
bool normalise_number(char* text) {
    char digits[COPY_WIDTH + 1] = {};
    int n = 0, i = 0;
    while (text[i] == ' ') ++i;
    for (; text[i] >= '0' && text[i] <= '9'; ++i) {
        if (n == COPY_WIDTH) return false;
        digits[n++] = text[i];
    }
    while (text[i] == ' ') ++i;
    if (text[i] != '\0' || n == 0) return false;
    text_sprintf(text, COPY_WIDTH + 1, "%6r", '0');
    std::memcpy(text + COPY_WIDTH - n, digits, static_cast<size_t>(n));
    return true;
}

// The number one above; false when it would pass 999999.
bool step_number(char* number) {
    if (std::strncmp(number, "999999", COPY_WIDTH) == 0) return false;
    num_increment_text(number, COPY_WIDTH);
    return true;
}

// A serial in the serial file's buffer that the purge takes: sold, empty and
// its code matching the mask.
bool qualifies() {
    int32_t sold = 0;
    double quantity = 0;
    char code[IW_SERIAL_CODE + 1] = {};
    fld_get_data(IE_SOLD, &sold, f.serials);
    fld_get_data(IE_ON_HAND, &quantity, f.serials);
    fld_get_data(IE_SERIAL_CODE, code, f.serials);
    return sold != 0 && quantity == 0 && inv_match_mask(mask, code);
}

// The serials the purge would take, counted on the items of the range in
// item-number order.
int32_t count_serials() {
    int32_t n = 0;
    if (inv_build_range_keys(&range) != 0) return 0;
    int32_t rec;
    while ((rec = inv_walk_item(&range)) > 0) {
        int32_t serial = 0;
        fld_get_data(IE_FIRST_SERIAL, &serial, f.items);
        for (int32_t steps = 0; steps < serial_capacity && inv_chain_read(f.serials, serial, rec, serial_capacity);
             ++steps) {
            fld_get_data(IE_NEXT, &serial, f.serials);
            if (qualifies()) ++n;
        }
    }
    return n;
}

void blank_from(int screen) {
    for (int s : {S_NUMBER, S_COMPANY, S_COPY, S_MASK}) {
        form_blank_fields(s, 0);
        if (s == screen) break;
    }
}

// Copies to make: the number of the first and the count the check allowed.
struct CopyRun {
    char next[COPY_WIDTH + 1];
    int32_t left;
};

enum : int { NUMBER_TAKEN = 0, NUMBER_BACK = 1, NUMBER_END = 2 };

// The first copy number, proposed from the highest one in use, and the
// check that the copies fit: NUMBER_TAKEN with run set, NUMBER_BACK, or
// NUMBER_END when the dialogue ends without purging.
int number_step(CopyRun* run) {
    char highest[COPY_WIDTH + 1];
    if (find_copy(nullptr, -1, highest)) {
        std::memcpy(copy_number, highest, sizeof highest);
        if (!normalise_number(copy_number) || !step_number(copy_number)) text_sprintf(copy_number, "%6r", ' ');
    } else {
        text_sprintf(copy_number, "000001");
    }
    form_show_fields(S_NUMBER, 0);
    for (;;) {
        if (enter(S_NUMBER) == E_BACK) {
            close_copy_files();
            form_blank_fields(S_NUMBER, 0);
            return NUMBER_BACK;
        }
        char found[COPY_WIDTH + 1];
        if (!normalise_number(copy_number) || find_copy(copy_number, 0, found)) {
            form_show_fields(S_NUMBER, 0);
            msg_show(W_NUMBER, E_INVALID, "");
            continue;
        }
        form_show_fields(S_NUMBER, 0);
        const int32_t n = count_serials();
        if (n == 0) {
            if (!msg_ask_sure()) continue;
            close_copy_files();
            return NUMBER_END;
        }
        // The numbers start to start + n must be free: the copies take all but
        // the last.
        char end[COPY_WIDTH + 1];
        std::memcpy(end, copy_number, sizeof end);
        bool fits = true;
        for (int32_t k = 0; k < n && fits; ++k) fits = step_number(end);
        if (!fits || (find_copy(copy_number, 1, found) && std::memcmp(found, end, COPY_WIDTH) <= 0)) {
            msg_show(W_NUMBER, E_INVALID, "");
            continue;
        }
        int32_t free_records = 0;
        if (db_free_count(&free_records, ci.copies) != 0 || free_records < n + 1) {
            char name[16];
            text_sprintf(name, "%s%s01.DAT", CI_MODULE, company);
            msg_show(W_ROOM, M_HISTORY_FULL, name);
            close_copy_files();
            blank_from(S_MASK);
            return NUMBER_END;
        }
        std::memcpy(run->next, copy_number, sizeof run->next);
        run->left = n;
        return NUMBER_TAKEN;
    }
}

template <size_t N>
void move_text(int element, int slot, int ci_element) {
    char t[N + 1] = {};
    fld_get_data(element, t, slot);
    fld_put_data(ci_element, t, ci.copies);
}

// The serial in the serial buffer, of the item in the item buffer, added to
// the history as copy number `number`: 0, or the error of the add (shown).
int copy_serial(const char* number) {
    fld_clear_group(INV_DATA, ci.copies);
    fld_put_data(CI_COPY_NUMBER, number, ci.copies);
    move_text<IW_SERIAL_NUMBER>(IE_SERIAL_NUMBER, f.serials, CI_SERIAL);
    move_text<IW_ITEM_NUMBER>(IE_ITEM_NUMBER, f.items, CI_ITEM);
    move_text<IW_DESCRIPTION>(IE_DESCRIPTION, f.items, CI_DESCRIPTION);
    move_text<IW_SERIAL_TEXT_3>(IE_SERIAL_TEXT_3, f.serials, CI_TEXT_3);
    move_text<IW_MOVEMENT_CODE>(IE_MOVEMENT_CODE, f.items, CI_MOVEMENT);
    move_text<IW_LOCATION>(IE_LOCATION, f.items, CI_LOCATION);
    move_text<IW_GROUP>(IE_GROUP, f.items, CI_GROUP);
    move_text<IW_REFERENCE_6>(IE_SERIAL_TEXT_4, f.serials, CI_TEXT_4);
    uint8_t category = 0;
    fld_get_data(IE_CATEGORY, &category, f.items);
    const int16_t category16 = category;
    fld_put_data(CI_CATEGORY, &category16, ci.copies);
    double price = 0;
    fld_get_data(IE_PRICE, &price, f.serials);
    fld_put_data(CI_PRICE, &price, ci.copies);
    const int32_t sold = fld_value<int32_t>(f.serials, IE_SOLD);
    fld_put_data(CI_SOLD, &sold, ci.copies);
    int32_t added = 0;
    return db_data_op(&added, ci.copies, 'A');
}

// Deletes the warehouse lines of the serial in the serial buffer, record
// serial, one at a time: after each the serial is rewritten with its new
// first and last line, so that it never names a line that is gone. 0 or the
// first error.
int delete_lines(int32_t serial) {
    ChainLink l{0, fld_value<int32_t>(f.serials, IE_FIRST_WAREHOUSE), fld_value<int32_t>(f.serials, IE_LAST_WAREHOUSE),
                0, int16_t(f.details), IE_NEXT, IE_PREVIOUS};
    int32_t line = l.first;
    for (int32_t steps = 0; line != 0 && steps < detail_capacity; ++steps) {
        if (!inv_chain_read(f.details, line, serial, detail_capacity)) {
            // A link to a line of another owner, or to a free record: the
            // serial stays, naming the lines it still has.
            char name[16];
            inv_file_name(name, INV_FILE_DETAILS);
            return msg_show(W_LINES, E_DAMAGED, name);
        }
        const int32_t next = fld_value<int32_t>(f.details, IE_NEXT);
        l.rec = line;
        if (const int e = inv_chain_unlink(&l)) return e;
        fld_put_data(IE_FIRST_WAREHOUSE, &l.first, f.serials);
        fld_put_data(IE_LAST_WAREHOUSE, &l.last, f.serials);
        if (const int e = db_put_data(f.serials, serial)) return e;
        line = next;
    }
    return 0;
}

// Purges the qualifying serials of item rec (held, in the item buffer),
// copying each first when run is given. false when the purge must stop (an
// error was shown, or the copies the check allowed are made).
bool purge_item(int32_t rec, CopyRun* run) {
    ChainLink chain{0, fld_value<int32_t>(f.items, IE_FIRST_SERIAL), fld_value<int32_t>(f.items, IE_LAST_SERIAL),
                    0, int16_t(f.serials), IE_NEXT, IE_PREVIOUS};
    int32_t serial = chain.first;
    for (int32_t steps = 0; steps < serial_capacity && inv_chain_read(f.serials, serial, rec, serial_capacity);
         ++steps) {
        const int32_t this_serial = serial;
        serial = fld_value<int32_t>(f.serials, IE_NEXT);
        if (!qualifies()) continue;
        if (run) {
            if (run->left == 0) return false;
            if (copy_serial(run->next) != 0) return false;
            --run->left;
            step_number(run->next);
        }
        if (delete_lines(this_serial) != 0) return false;
        chain.rec = this_serial;
        if (inv_chain_unlink(&chain) != 0) return false;
        fld_put_data(IE_FIRST_SERIAL, &chain.first, f.items);
        fld_put_data(IE_LAST_SERIAL, &chain.last, f.items);
        if (db_put_data(f.items, rec) != 0) return false;
    }
    return true;
}

// The purge itself, item by item in item-number order, each held while its
// serials change.
void purge(CopyRun* run) {
    if (inv_build_range_keys(&range) != 0) return;
    int32_t rec;
    while ((rec = inv_walk_next(&range)) > 0) {
        if (inv_hold(rec, f.items) != 0) return;
        bool go_on = true;
        if (db_get_data(f.items, rec) == 0 && inv_in_item_range(&range) &&
            fld_value<int32_t>(f.items, IE_FIRST_SERIAL) != 0)
            go_on = purge_item(rec, run);
        lock_release(rec, f.items);
        if (!go_on) return;
    }
}

void show_screens() {
    for (int s : {S_ITEMS, S_GROUPS, S_MASK, S_COPY}) {
        form_draw(s);
        form_show_fields(s, 0);
    }
}

void purge_dialogue() {
    range_defaults();
    show_screens();
    CopyRun run{};
    int step = 1;
    while (step != 0 && step != 8) {
        switch (step) {
        case 1: step = enter(S_ITEMS) == E_BACK ? 0 : 2; break;
        case 2: step = enter(S_GROUPS) == E_BACK ? 1 : 3; break;
        case 3:
            if (enter(S_MASK) == E_BACK) {
                step = 2;
                break;
            }
            inv_mask_from_entry(mask);
            form_show_fields(S_MASK, 0);
            step = 4;
            break;
        case 4:
            if (enter(S_COPY) == E_BACK) step = 3;
            else step = copy[0] == 'Y' ? 5 : 7;
            break;
        case 5:
            form_draw(S_COMPANY);
            if (company_step() == E_BACK) {
                form_blank_fields(S_COMPANY, 0);
                step = 4;
            } else {
                step = 6;
            }
            break;
        case 6:
            form_draw(S_NUMBER);
            switch (number_step(&run)) {
            case NUMBER_TAKEN: step = 7; break;
            case NUMBER_BACK: step = 5; break;
            default: step = 8; break;
            }
            break;
        default:
            if (!msg_ask_sure()) {
                step = copy[0] == 'Y' ? 6 : 4;
                break;
            }
            purge(copy[0] == 'Y' ? &run : nullptr);
            step = 8;
            break;
        }
    }
    scr_reset(0);
    form_redraw_screen();
}

}  // namespace

int ksin13_main() {
    inv_program_start("03.00", "Purge Sold Serial Items", 13);
    f = Files{-1, -1, -1, -1, -1, -1};
    FileRequest files[] = {
        {INV_FILE_ITEMS, 0, 0, &f.items},
        {INV_FILE_BY_NUMBER, 0, 0, &f.by_number},
        {INV_FILE_BY_GROUP, 0, 0, &f.by_group},
        {INV_FILE_BY_SEQUENCE, 0, 0, &f.by_sequence},
        {INV_FILE_DETAILS, 0, 0, &f.details},
        {INV_FILE_SERIALS, 0, 0, &f.serials},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    serial_capacity = inv_capacity(f.serials);
    detail_capacity = inv_capacity(f.details);
    ItemControlRecord ctl{};
    inv_control_read(f.items, &ctl);
    ci = CopyFiles{};
    copy[0] = company[0] = copy_number[0] = '\0';
    range_defaults();
    bind();

    for (;;) {
        if (!ctl.serials) {
            msg_show(W_SWITCH, inv_feature_message(IE_SERIALS_ON), "");
            menu_select(entries, 1, MENU_QUIT_TO_MODULE);
            continue;
        }
        if (menu_select(entries, 1, MENU_QUIT_TO_MODULE) == 1 && inv_allowed(ACC_PURGE)) purge_dialogue();
    }
}
