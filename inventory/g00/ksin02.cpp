// KSIN02 "Item History": shows and changes an item's history record (file 02,
// the record number of the item), the quantities sold in months 1 to 12. While
// a record is changed, the history record is locked, not the item.
#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "inventory/model/lookup_item.h"
#include "inventory/model/program.h"
#include "inventory/model/programs.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/progstart.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"

namespace {

enum : int { S_HEADER = 4, S_HISTORY = 5 };

// Call sites shown with the messages.
enum : int { W_SWITCH = 2, W_HISTORY = 3 };

struct Files {
    int items, history, by_number, by_group;
};

Files f;
ItemLookup lk;
char history_name[16];   // "KSINcc02.DAT"
char sure = 'Y';
const char* entries[] = {"", "Change", "View", "Turn Sure Off"};
constexpr int ENTRY_COUNT = 3;
SureSwitch sure_switch = {&sure, &entries[3]};

// The look-up's check: reads the item's history record into file 02's buffer.
// A record never written (the item was added while history was off) reads as
// zeros; one beyond the file's capacity or unreadable asks for another item.
int read_history(ItemLookup* l, void*) {
    int e = l->recno <= inv_capacity(f.history) ? 0 : E_RECNO;
    if (!e) {
        const int in_use = db_is_free(l->recno, f.history);
        if (in_use == 0) return fld_clear_group(INV_DATA, f.history) == 0 ? 0 : -1;
        e = in_use == E_IN_USE ? 0 : in_use;
    }
    if (!e) {
        int32_t n = l->recno;
        e = db_data_op(&n, f.history, 'g');
    }
    if (!e) return 0;
    msg_show(W_HISTORY, e, history_name);
    return -1;
}

void blank_item() {
    form_blank_fields(S_HEADER, 0);
    form_blank_fields(S_HISTORY, 0);
}

void change() {
    if (!inv_allowed(ACC_CHANGE)) return;
    inv_lookup_clear_key(&lk, 2);
    while (inv_lookup_item(&lk, 1) == 0) {
        form_show_fields(S_HISTORY, 0);
        int16_t state = 0;
        for (;;) {
            const int r = entry_run(S_HISTORY, 0, &state);
            if (r == E_BACK) break;
            state = 0;
            if (r != 0) continue;
            if (sure == 'Y' && !msg_ask_sure()) continue;
            // A record written for the first time counts in file 02's header.
            inv_put_numbered(f.history, lk.recno);
            blank_item();
            break;
        }
        inv_lookup_release(&lk);
        form_blank_fields(S_HISTORY, 0);
    }
    blank_item();
}

void view() {
    inv_lookup_clear_key(&lk, 2);
    while (inv_lookup_item(&lk, 0) == 0) form_show_fields(S_HISTORY, 0);
    blank_item();
}

}  // namespace

int ksin02_main() {
    inv_program_start("03.00", "Item History", 2);
    f = Files{-1, -1, -1, -1};
    FileRequest files[] = {
        {INV_FILE_ITEMS, 0, 0, &f.items},
        {INV_FILE_HISTORY, 0, 0, &f.history},
        {INV_FILE_BY_NUMBER, 0, 0, &f.by_number},
        {INV_FILE_BY_GROUP, 0, 0, &f.by_group},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    inv_file_name(history_name, INV_FILE_HISTORY);

    sure = 'N';
    entries[3] = "Turn Sure On";
    menu_toggle_sure(&sure_switch);

    ItemControlRecord ctl;
    inv_control_read(f.items, &ctl);
    inv_form_decimals(ctl);

    inv_lookup_init(&lk, f.items, f.by_number, f.by_group);
    lk.lock_slot = f.history;
    inv_file_name(lk.lock_text, INV_FILE_HISTORY);
    lk.check = read_history;
    form_blank_fields(2, 0);
    form_blank_fields(3, 0);
    blank_item();

    for (;;) {
        const int choice = menu_select(entries, ENTRY_COUNT, MENU_QUIT_TO_MODULE);
        // The switch is read again before every choice: another station may
        // have turned history off meanwhile.
        if (inv_control_read(f.items, &ctl) != 0 || inv_feature_check(ctl, IE_HISTORY_ON, W_SWITCH) != 0) continue;
        switch (choice) {
        case 1: change(); break;
        case 2: view(); break;
        case 3: menu_toggle_sure(&sure_switch); break;
        default: break;
        }
    }
}
