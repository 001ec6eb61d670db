// KSIN05 "Reference Master": keeps an item's descriptive references (file 07,
// the item's chain 16/17): superseded, substitute and preceded item numbers
// and further description lines, types 1 to 4. The vendors' item numbers
// (type 5) share the chain; they are passed over here and never touched.
// The item is locked while its references are added, changed or deleted.
#include <cstring>

#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "inventory/model/lookup_item.h"
#include "inventory/model/program.h"
#include "inventory/model/programs.h"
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

enum : int { S_HEADER = 4, S_LIST = 6, S_CHOICE = 7, S_LINE = 8, S_DELETE_HINT = 9, S_HINT = 10 };
enum : int { V_TEXT = 1, V_CAPTION = 2, V_CHOICE = 1, V_TYPE = 2 };

// Call sites shown with the messages.
enum : int { W_ROOM = 2, W_CHOICE = 3, W_LINES = 4 };

// Messages of the program.
enum : int { M_FILE_FULL = 115, M_NO_LINES = 130 };

constexpr int PAGE_ROWS = 14;

struct Files {
    int items, by_number, by_group, refs;
};

Files f;
ItemLookup lk;
char refs_name[16];   // "KSINcc07.DAT"
char sure = 'Y';
const char* entries[] = {"", "Add", "Change", "Delete", "View", "Turn Sure Off"};
constexpr int ENTRY_COUNT = 5;
SureSwitch sure_switch = {&sure, &entries[5]};

const char* const captions[] = {"", "Superseded", "Substitute", "Preceded", "Addnl. Desc."};

// The page shown: the line it starts with (0: the item's first), the lines
// on its rows and the line the next page starts with (0: the first again).
int32_t page_start;
int32_t page[PAGE_ROWS];
int page_count;
int32_t page_next;

// Values bound to the screens.
char row_text[IW_REFERENCE_TEXT + 1], row_caption[16];
char choice[3];
char line_text[IW_REFERENCE_TEXT + 1], line_type[2];

int32_t get_link(int slot, int element) {
    int32_t v = 0;
    fld_get_data(element, &v, slot);
    return v;
}

uint8_t line_kind() {
    uint8_t t = 0;
    fld_get_data(IE_REFERENCE_TYPE, &t, f.refs);
    return t;
}

bool shown_here(uint8_t type) { return type >= INV_REF_SUPERSEDED && type <= INV_REF_DESCRIPTION; }

// The look-up's check for Change, Delete and View: an item without reference
// lines gets message 130 and another item is asked for.
int needs_lines(ItemLookup*, void* wanted) {
    if (!*static_cast<bool*>(wanted) || get_link(f.items, IE_FIRST_REFERENCE) != 0) return 0;
    msg_show(W_LINES, M_NO_LINES, "");
    return -1;
}

// Lists the page from page_start: each line of types 1 to 4 on the next row,
// lines of type 5 passed over. The walk ends at a link of 0, beyond the file,
// to a free record or one of another item, and after as many steps as the
// file has records.
void list() {
    const int32_t capacity = inv_capacity(f.refs);
    int32_t rec = page_start ? page_start : get_link(f.items, IE_FIRST_REFERENCE);
    page_count = 0;
    page_next = 0;
    for (int32_t steps = 0; steps < capacity && inv_chain_read(f.refs, rec, lk.recno, capacity); ++steps) {
        const uint8_t type = line_kind();
        if (shown_here(type)) {
            if (page_count == PAGE_ROWS) {
                page_next = rec;
                break;
            }
            page[page_count++] = rec;
            fld_get_data(IE_REFERENCE_TEXT, row_text, f.refs);
            text_sprintf(row_caption, "%s", captions[type]);
            form_show_fields(S_LIST, page_count);
        }
        rec = get_link(f.refs, IE_NEXT);
    }
    row_text[0] = row_caption[0] = '\0';
    for (int i = page_count + 1; i <= PAGE_ROWS; ++i) form_show_fields(S_LIST, i);
}

void blank_list() {
    for (int i = 1; i <= PAGE_ROWS; ++i) form_blank_fields(S_LIST, i);
}

void blank_all() {
    form_blank_fields(S_HEADER, 0);
    blank_list();
    form_blank_fields(S_CHOICE, 0);
    form_blank_fields(S_LINE, 0);
}

void first_page() {
    page_start = 0;
    list();
}

void next_page() {
    page_start = page_next;
    list();
}

// The line choice: 'R' (next page), 'A' (every line, when allowed), or the
// number of a shown row; Esc 45.
enum : int { CHOSE_NEXT_PAGE = -1, CHOSE_ALL = -2 };
int choose_line(bool all_allowed) {
    for (;;) {
        choice[0] = choice[1] = ' ';
        choice[2] = '\0';
        form_show_fields(S_CHOICE, 0);
        int16_t state = 0;
        const int r = entry_run(S_CHOICE, 0, &state);
        if (r == E_BACK) return E_BACK;
        if (r != 0) continue;
        if (choice[0] == 'R' || choice[1] == 'R') return CHOSE_NEXT_PAGE;
        if (all_allowed && (choice[0] == 'A' || choice[1] == 'A')) return CHOSE_ALL;
        int n = 0;
        bool number = true;
        for (int i = 0; i < 2 && choice[i]; ++i) {
            if (choice[i] == ' ') continue;
            number = number && choice[i] >= '0' && choice[i] <= '9';
            n = n * 10 + (choice[i] - '0');
        }
        if (number && n >= 1 && n <= page_count) return n;
        msg_show(W_CHOICE, E_INVALID, "");
    }
}

// Reads the line of a row into the entry values and shows them.
bool show_line(int32_t rec) {
    int32_t n = rec;
    if (db_data_op(&n, f.refs, 'G') != 0) return false;
    fld_get_data(IE_REFERENCE_TEXT, line_text, f.refs);
    const uint8_t type = line_kind();
    line_type[0] = static_cast<char>('0' + (shown_here(type) ? type : 0));
    line_type[1] = '\0';
    form_show_fields(S_LINE, 0);
    return true;
}

// The item again under its lock, for its chain's first and last line.
bool reread_item(ChainLink* link) {
    int32_t n = lk.recno;
    if (db_data_op(&n, f.items, 'G') != 0) return false;
    *link = ChainLink{0, get_link(f.items, IE_FIRST_REFERENCE), get_link(f.items, IE_LAST_REFERENCE), 0,
                      static_cast<int16_t>(f.refs), IE_NEXT, IE_PREVIOUS};
    return true;
}

// The chain's first and last back into the item, rewritten.
bool write_item(const ChainLink& link) {
    fld_put_data(IE_FIRST_REFERENCE, &link.first, f.items);
    fld_put_data(IE_LAST_REFERENCE, &link.last, f.items);
    int32_t n = lk.recno;
    return db_data_op(&n, f.items, 'P') == 0;
}

// The entry of a line's text and type: 0, or 45.
int enter_line() {
    form_show_fields(S_LINE, 0);
    for (;;) {
        int16_t state = 0;
        const int r = entry_run(S_LINE, 0, &state);
        if (r == E_BACK) return E_BACK;
        if (r != 0) continue;
        if (sure == 'Y' && !msg_ask_sure()) continue;
        return 0;
    }
}

uint8_t entered_type() { return static_cast<uint8_t>(line_type[0] - '0'); }

// Add: new lines are appended at the end of the item's chain. false when Add
// ends (file 07 full).
bool add_lines() {
    for (;;) {
        int32_t room = 0;
        if (db_free_count(&room, f.refs) != 0) return false;
        if (room <= 0) {
            msg_show(W_ROOM, M_FILE_FULL, refs_name);
            return false;
        }
        line_text[0] = '\0';
        text_sprintf(line_type, " ");
        if (enter_line() == E_BACK) return true;
        ChainLink link;
        if (!reread_item(&link)) return true;
        const uint8_t type = entered_type();
        const int32_t zero = 0;
        fld_clear_group(INV_DATA, f.refs);
        fld_put_data(IE_REFERENCE_TEXT, line_text, f.refs);
        fld_put_data(IE_REFERENCE_TYPE, &type, f.refs);
        fld_put_data(IE_NEXT, &zero, f.refs);
        fld_put_data(IE_PREVIOUS, &zero, f.refs);
        fld_put_data(IE_OWNER, &lk.recno, f.refs);
        link.after = link.last;
        if (inv_chain_insert(&link, 1) != 0 || !write_item(link)) return true;
        list();
        form_blank_fields(S_LINE, 0);
    }
}

void add() {
    if (!inv_allowed(ACC_ADD)) return;
    bool wanted = false;
    lk.check_context = &wanted;
    while (inv_lookup_item(&lk, 1) == 0) {
        first_page();
        const bool go_on = add_lines();
        inv_lookup_release(&lk);
        blank_all();
        if (!go_on) return;
    }
    blank_all();
}

// Change: the chosen line's text and type.
void change_lines() {
    for (;;) {
        const int c = choose_line(false);
        if (c == E_BACK) return;
        if (c == CHOSE_NEXT_PAGE) {
            next_page();
            continue;
        }
        const int32_t rec = page[c - 1];
        if (!show_line(rec)) continue;
        if (enter_line() == 0 && inv_hold(rec, f.refs) == 0) {
            const uint8_t type = entered_type();
            int32_t n = rec;
            if (db_data_op(&n, f.refs, 'G') == 0) {
                fld_put_data(IE_REFERENCE_TEXT, line_text, f.refs);
                fld_put_data(IE_REFERENCE_TYPE, &type, f.refs);
                fld_put_data(IE_OWNER, &lk.recno, f.refs);
                db_data_op(&n, f.refs, 'P');
            }
            lock_release(rec, f.refs);
            list();
        }
        form_blank_fields(S_CHOICE, 0);
        form_blank_fields(S_LINE, 0);
    }
}

// Deletes every line of types 1 to 4; the vendors' lines stay in their order.
// Each line's next link is taken before the line goes.
void delete_every_line() {
    ChainLink link;
    if (!reread_item(&link)) return;
    const int32_t capacity = inv_capacity(f.refs);
    int32_t rec = link.first;
    for (int32_t steps = 0; steps < capacity && inv_chain_read(f.refs, rec, lk.recno, capacity); ++steps) {
        const int32_t next = get_link(f.refs, IE_NEXT);
        if (shown_here(line_kind())) {
            link.rec = rec;
            if (inv_chain_unlink(&link) != 0) break;
        }
        rec = next;
    }
    write_item(link);
}

// Delete: one chosen line, or every line ('A'). false when the item is done.
bool delete_lines() {
    for (;;) {
        const int c = choose_line(true);
        if (c == E_BACK) return false;
        if (c == CHOSE_NEXT_PAGE) {
            next_page();
            continue;
        }
        if (c == CHOSE_ALL) {
            if (sure == 'Y' && !msg_ask_sure()) continue;
            delete_every_line();
            return false;
        }
        const int32_t rec = page[c - 1];
        if (!show_line(rec)) continue;
        const int32_t after = get_link(f.refs, IE_NEXT);
        if (sure != 'Y' || msg_ask_sure()) {
            ChainLink link;
            if (!reread_item(&link)) return false;
            link.rec = rec;
            if (inv_chain_unlink(&link) != 0 || !write_item(link)) return false;
            // The page goes on with the line after the one deleted.
            if (page_start == rec) page_start = after;
            list();
        }
        form_blank_fields(S_LINE, 0);
        form_blank_fields(S_CHOICE, 0);
    }
}

void change_or_delete(int code, bool deleting) {
    if (!inv_allowed(code)) return;
    bool wanted = true;
    lk.check_context = &wanted;
    if (deleting) {
        scr_reset(S_DELETE_HINT);
        form_draw(S_DELETE_HINT);
    }
    while (inv_lookup_item(&lk, 1) == 0) {
        first_page();
        if (deleting) delete_lines();
        else change_lines();
        inv_lookup_release(&lk);
        blank_all();
    }
    blank_all();
    if (deleting) {
        scr_reset(S_HINT);
        form_draw(S_HINT);
    }
}

void view() {
    bool wanted = true;
    lk.check_context = &wanted;
    while (inv_lookup_item(&lk, 0) == 0) {
        first_page();
        // Only 'R' is taken here: a row has nothing to be done with.
        for (int c; (c = choose_line(false)) != E_BACK;) {
            if (c == CHOSE_NEXT_PAGE) next_page();
            else msg_show(W_CHOICE, E_INVALID, "");
        }
        blank_all();
    }
    blank_all();
}

}  // namespace

int ksin05_main() {
    inv_program_start("03.01", "Reference Master", 5);
    f = Files{-1, -1, -1, -1};
    FileRequest files[] = {
        {INV_FILE_ITEMS, 0, 0, &f.items},
        {INV_FILE_BY_NUMBER, 0, 0, &f.by_number},
        {INV_FILE_BY_GROUP, 0, 0, &f.by_group},
        {INV_FILE_REFERENCES, 0, 0, &f.refs},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    inv_file_name(refs_name, INV_FILE_REFERENCES);

    sure = 'N';
    entries[5] = "Turn Sure On";
    menu_toggle_sure(&sure_switch);

    form_bind('S', S_LIST, V_TEXT, row_text);
    form_bind('S', S_LIST, V_CAPTION, row_caption);
    form_bind('S', S_CHOICE, V_CHOICE, choice);
    form_bind('S', S_LINE, V_TEXT, line_text);
    form_bind('S', S_LINE, V_TYPE, line_type);
    form_draw(S_HINT);

    inv_lookup_init(&lk, f.items, f.by_number, f.by_group);
    lk.check = needs_lines;
    form_blank_fields(2, 0);
    form_blank_fields(3, 0);
    blank_all();

    for (;;) {
        switch (menu_select(entries, ENTRY_COUNT, MENU_QUIT_TO_MODULE)) {
        case 1: add(); break;
        case 2: change_or_delete(ACC_CHANGE, false); break;
        case 3: change_or_delete(ACC_DELETE, true); break;
        case 4: view(); break;
        case 5: menu_toggle_sure(&sure_switch); break;
        default: break;
        }
    }
}
