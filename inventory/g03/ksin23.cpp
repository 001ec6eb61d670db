// KSIN23 "Quick Edit Values": each station keeps a layout of up to eleven
// columns, each an item field from a fixed catalogue, viewed or editable
// (Specify, file 14); Edit finds items by the key of column 1 and lets the
// operator change the editable columns, one item after the other.
#include <cstring>
#include <initializer_list>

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
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/frame/startup.h"
#include "runtime/programs/start.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

// Screens of the program's screen format.
enum : int {
    S_CATALOGUE = 1,   // the catalogue view: the catalogue's rows (value 1 caption, 2 code)
    S_EDIT = 2,        // the edit view
    S_CODE_ROWS = 3,   // the layout's rows: code, mode, caption
    S_MODE_ROWS = 4,
    S_CAPTION_ROWS = 5,
    S_EDIT_ROWS = 6,   // the edit view's rows: mode (value 1) and caption (value 2)
    S_KEY_NUMBER = 7,  // item look-up by item number
    S_KEY_GROUP = 8,   // and by group and item number
    S_TAXABLE = 18,    // the field screen whose value is a letter (value 1)
};

// Call sites shown with the messages.
enum : int { W_ACCESS = 1, W_CODE = 2, W_LAYOUT = 3 };

// Messages of the program.
enum : int { M_KEY_CODE = 101, M_NO_LAYOUT = 462 };

constexpr int COLUMNS = 11;

// The catalogue of the fields a column can show: code n is entry n - 1.
struct QuickEditField {
    const char* caption;
    int screen;    // the field screen, one row per column
    int element;
};
const QuickEditField catalogue[] = {
    {"Item Number", 7, IE_ITEM_NUMBER},
    {"Group Number", 9, IE_GROUP},
    {"Description", 10, IE_DESCRIPTION},
    {"Movement Code", 11, IE_MOVEMENT_CODE},
    {"Product Category", 12, IE_CATEGORY},
    {"Location/Alt No.", 13, IE_LOCATION},
    {"Selling Conversion", 14, IE_SALES_CONVERSION},
    {"Reorder Quantity", 15, IE_REORDER_QUANTITY},
    {"Abs.Minimum Quantity", 16, IE_ABSOLUTE_MINIMUM},
    {"Weight", 17, IE_WEIGHT},
    {"Taxable", S_TAXABLE, IE_TAXABLE},
    {"Quantity On Order", 19, IE_ON_ORDER},
    {"Minimum Quantity", 21, IE_MINIMUM},
    {"Quantity Allocated", 20, IE_ALLOCATED},
};
constexpr int CODE_ITEM_NUMBER = 1, CODE_GROUP = 2, CODE_TAXABLE = 11;
int catalogue_size = 13;   // 14 with allocations in use

// One station's layout (file 14): the codes of its columns, 0 after the
// last one given, and their modes 'V' view or 'E' edit.
struct Layout {
    uint8_t code[COLUMNS];
    uint8_t mode[COLUMNS];
};

int layouts = -1;   // file 14, held exclusively for the run
int view = 0;       // the view on the screen, S_CATALOGUE or S_EDIT
char sure = 'Y';
const char* entries[] = {"", "Specify", "Edit", "Turn Sure Off"};
constexpr int ENTRY_COUNT = 3;
SureSwitch sure_switch = {&sure, &entries[3]};

// Program values bound to the screens.
char row_caption[24], row_code[4], row_mode[2], taxable[2];

int32_t layout_record() { return inv_quick_edit_record(sys_get_station()); }

const char* caption_of(int code) { return code >= 1 && code <= catalogue_size ? catalogue[code - 1].caption : ""; }

// Takes this station's layout: true when its record is in use and was read,
// else the layout is empty.
bool read_layout(Layout* l) {
    std::memset(l, 0, sizeof *l);
    int32_t n = layout_record();
    if (db_is_free(n, layouts) != E_IN_USE || db_data_op(&n, layouts, 'G') != 0) return false;
    for (int i = 0; i < COLUMNS; ++i) {
        fld_get_data(IE_COLUMN_CODE_1 + i, &l->code[i], layouts);
        fld_get_data(IE_COLUMN_MODE_1 + i, &l->mode[i], layouts);
    }
    return true;
}

// The columns given: those before the first code 0.
int column_count(const Layout& l) {
    int n = 0;
    while (n < COLUMNS && l.code[n] != 0) ++n;
    return n;
}

// A layout Edit can work with: column 1 a key viewed, every further column
// a field of the catalogue as it is now, viewed or edited.
bool layout_usable(const Layout& l) {
    if ((l.code[0] != CODE_ITEM_NUMBER && l.code[0] != CODE_GROUP) || l.mode[0] != 'V') return false;
    for (int i = 1; i < column_count(l); ++i) {
        if (l.code[i] < 2 || l.code[i] > catalogue_size) return false;
        if (l.mode[i] != 'V' && l.mode[i] != 'E') return false;
    }
    return true;
}

void mode_text(uint8_t mode) {
    row_mode[0] = mode >= ' ' && mode < 127 ? static_cast<char>(mode) : ' ';
    row_mode[1] = '\0';
}

// Clears the screen for the catalogue view or the edit view.
void show_view(int v) {
    if (view == v) return;
    scr_reset(0);
    form_draw(v);
    if (v == S_CATALOGUE) {
        for (int code = 1; code <= catalogue_size; ++code) {
            text_sprintf(row_caption, "%s", caption_of(code));
            text_sprintf(row_code, "%2d", code);
            form_show_fields(S_CATALOGUE, code);
        }
    }
    view = v;
}

// ---- Specify ----------------------------------------------------------------

void show_layout_row(const Layout& l, int n) {
    text_sprintf(row_code, "%d", static_cast<int>(l.code[n]));
    mode_text(l.mode[n]);
    text_sprintf(row_caption, "%s", caption_of(l.code[n]));
    form_show_fields(S_CODE_ROWS, n + 1);
    form_show_fields(S_MODE_ROWS, n + 1);
    form_show_fields(S_CAPTION_ROWS, n + 1);
}

void blank_layout_rows(int from) {
    for (int n = from; n < COLUMNS; ++n)
        for (int s : {S_CODE_ROWS, S_MODE_ROWS, S_CAPTION_ROWS}) form_blank_fields(s, n + 1);
}

// The code typed for column n: the code, 0 for "Q", or -1 after its message.
int take_code(int n) {
    char t[sizeof row_code];
    text_sprintf(t, "%s", row_code);
    char* p = t;
    while (*p == ' ') ++p;
    size_t len = std::strlen(p);
    while (len > 0 && p[len - 1] == ' ') p[--len] = '\0';
    if (std::strcmp(p, "Q") == 0 || std::strcmp(p, "q") == 0) return 0;
    int code = 0;
    bool digits = len > 0;
    for (const char* c = p; *c; ++c) {
        if (*c < '0' || *c > '9') digits = false;
        else code = code * 10 + (*c - '0');
    }
    if (n == 0) {
        if (!digits || (code != CODE_ITEM_NUMBER && code != CODE_GROUP)) {
            msg_show(W_CODE, M_KEY_CODE, "");
            return -1;
        }
    } else if (!digits || code < 2 || code > catalogue_size) {
        msg_show(W_CODE, E_INVALID, "");
        return -1;
    }
    return code;
}

// Writes the station's layout, or removes its record when no column is given.
void write_layout(const Layout& l) {
    int32_t n = layout_record();
    if (l.code[0] == 0) {
        if (db_is_free(n, layouts) == E_IN_USE) db_data_op(&n, layouts, 'D');
        return;
    }
    fld_clear_group(INV_DATA, layouts);
    for (int i = 0; i < COLUMNS; ++i) {
        fld_put_data(IE_COLUMN_CODE_1 + i, &l.code[i], layouts);
        fld_put_data(IE_COLUMN_MODE_1 + i, &l.mode[i], layouts);
    }
    inv_put_numbered(layouts, n);
}

void specify() {
    show_view(S_CATALOGUE);
    Layout l;
    read_layout(&l);
    for (int n = 0; n < COLUMNS && l.code[n] != 0; ++n) show_layout_row(l, n);

    int n = 0;
    bool at_mode = false;
    while (n < COLUMNS) {
        int16_t state = 0;
        if (!at_mode) {
            if (l.code[n] != 0) text_sprintf(row_code, "%d", static_cast<int>(l.code[n]));
            else row_code[0] = '\0';
            const int rc = entry_run(S_CODE_ROWS, n + 1, &state);
            if (rc == E_BACK) {
                if (n == 0) {
                    blank_layout_rows(0);
                    return;
                }
                --n;
                at_mode = n > 0;
                continue;
            }
            if (rc != 0) continue;
            const int code = take_code(n);
            if (code < 0) continue;
            if (code == 0) break;
            l.code[n] = static_cast<uint8_t>(code);
            if (n == 0) l.mode[0] = 'V';
            show_layout_row(l, n);
            if (n == 0) ++n;
            else at_mode = true;
            continue;
        }
        mode_text(l.mode[n] == 'E' ? 'E' : 'V');
        const int rc = entry_run(S_MODE_ROWS, n + 1, &state);
        if (rc == E_BACK) {
            at_mode = false;
            continue;
        }
        if (rc != 0) continue;
        l.mode[n] = static_cast<uint8_t>(row_mode[0]);
        show_layout_row(l, n);
        at_mode = false;
        ++n;
    }
    for (int i = n; i < COLUMNS; ++i) {
        l.code[i] = 0;
        l.mode[i] = ' ';
    }
    blank_layout_rows(n);
    if (sure != 'Y' || msg_ask_sure()) write_layout(l);
    blank_layout_rows(0);
}

// ---- Edit -------------------------------------------------------------------

// Files of Edit, open while it runs, and its look-up.
int items = -1, by_number = -1, by_group = -1;
ItemLookup lk;

void show_column(int code, int row) {
    if (code == CODE_TAXABLE) {
        uint8_t t = 0;
        fld_get_data(IE_TAXABLE, &t, items);
        taxable[0] = t >= ' ' && t < 127 ? static_cast<char>(t) : ' ';
        taxable[1] = '\0';
    }
    form_show_fields(catalogue[code - 1].screen, row);
}

// Enters one column's field screen at its row: 0, 45 backed out, or the
// error of storing a value (shown).
int enter_column(int code, int row, int16_t* state) {
    show_column(code, row);
    const int rc = entry_run(catalogue[code - 1].screen, row, state);
    if (code == CODE_TAXABLE) {
        const uint8_t t = static_cast<uint8_t>(taxable[0]);
        fld_put_data(IE_TAXABLE, &t, items);
    }
    return rc;
}

// The editable columns of the item found, in order: 0 when the item was
// rewritten or left as it was, 45 when the operator backed out of the first
// editable column. The item is released either way.
int edit_columns(const Layout& l) {
    const int count = column_count(l);
    for (;;) {
        bool entered = false;
        int16_t state = 0;
        int i = 1;
        while (i < count) {
            if (l.mode[i] != 'E') {
                ++i;
                continue;
            }
            const int rc = enter_column(l.code[i], i + 1, &state);
            if (rc == E_BACK) {
                int j = i - 1;
                while (j >= 1 && l.mode[j] != 'E') --j;
                if (j < 1) {
                    inv_lookup_release(&lk);
                    return E_BACK;
                }
                i = j;
                state = -2;
                continue;
            }
            state = 0;
            if (rc != 0) continue;
            entered = true;
            ++i;
        }
        if (entered && sure == 'Y' && !msg_ask_sure()) continue;
        if (entered) {
            int32_t n = lk.recno;
            db_data_op(&n, items, 'P');
        }
        inv_lookup_release(&lk);
        return 0;
    }
}

void blank_edit_rows(const Layout& l) {
    form_blank_fields(S_KEY_NUMBER, 0);
    form_blank_fields(S_KEY_GROUP, 0);
    for (int i = 0; i < COLUMNS; ++i) {
        form_blank_fields(S_EDIT_ROWS, i + 1);
        if (i > 0 && i < column_count(l) && l.code[i] >= 2 && l.code[i] <= catalogue_size)
            form_blank_fields(catalogue[l.code[i] - 1].screen, i + 1);
    }
}

void edit() {
    const int r = acc_check(prog_ctx.module, prog_ctx.company, ACC_CHANGE);
    if (r != 0) {
        msg_show(W_ACCESS, r, "");
        return;
    }
    show_view(S_EDIT);
    FileRequest files[] = {
        {-INV_FILE_ITEMS, 0, 0, &items},
        {-INV_FILE_BY_NUMBER, 0, 0, &by_number},
        {-INV_FILE_BY_GROUP, 0, 0, &by_group},
        {0, 0, 0, nullptr},
    };
    if (db_open_files(prog_ctx.module, prog_ctx.company, files) != 0) return;

    Layout l;
    if (!read_layout(&l) || !layout_usable(l)) {
        msg_show(W_LAYOUT, M_NO_LAYOUT, "");
        db_close_files(files);
        return;
    }
    const int count = column_count(l);
    for (int i = 0; i < count; ++i) {
        mode_text(l.mode[i]);
        text_sprintf(row_caption, "%s", caption_of(l.code[i]));
        form_show_fields(S_EDIT_ROWS, i + 1);
    }

    inv_lookup_init(&lk, items, by_number, by_group);
    lk.key_screens[0] = S_KEY_NUMBER;
    lk.key_screens[1] = S_KEY_GROUP;
    lk.header_screen = 0;
    lk.fixed_key = true;
    lk.key = l.code[0];
    for (;;) {
        fld_clear_group(INV_DATA, items);
        if (inv_lookup_item(&lk, 1) != 0) break;
        for (int i = 1; i < count; ++i) show_column(l.code[i], i + 1);
        edit_columns(l);
    }
    inv_lookup_release(&lk);
    blank_edit_rows(l);
    db_close_files(files);
}

}  // namespace

int ksin23_main() {
    prog_begin("KSIN", 23, "03.00", "Quick Edit Values");

    // File 14 for the whole run, one station at a time; the item file and the
    // code files only for the options and the capacities.
    int categories = -1, conversions = -1;
    FileRequest files[] = {
        {INV_FILE_QUICK_EDIT, 0, 1, &layouts},
        {INV_FILE_ITEMS, 1, 0, &items},
        {INV_FILE_CATEGORIES, 1, 0, &categories},
        {INV_FILE_CONVERSIONS, 1, 0, &conversions},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    char low[] = "0", high[12];
    text_sprintf(high, "%ld", static_cast<long>(inv_code_capacity(categories)));
    form_set_range(catalogue[4].screen, IE_CATEGORY, low, high);
    text_sprintf(high, "%ld", static_cast<long>(inv_code_capacity(conversions)));
    form_set_range(catalogue[6].screen, IE_SALES_CONVERSION, low, high);
    ItemControlRecord ctl;
    inv_control_read(items, &ctl);
    catalogue_size = ctl.allocations ? 14 : 13;
    inv_form_decimals(ctl);
    for (int s : {items, categories, conversions}) db_close(s);

    form_bind('S', S_CATALOGUE, 1, row_caption);
    form_bind('S', S_CATALOGUE, 2, row_code);
    form_bind('S', S_CODE_ROWS, 1, row_code);
    form_bind('S', S_MODE_ROWS, 1, row_mode);
    form_bind('S', S_CAPTION_ROWS, 1, row_caption);
    form_bind('S', S_EDIT_ROWS, 1, row_mode);
    form_bind('S', S_EDIT_ROWS, 2, row_caption);
    form_bind('S', S_TAXABLE, 1, taxable);
    view = 0;
    show_view(S_CATALOGUE);

    sure = 'N';
    entries[3] = "Turn Sure On";
    menu_toggle_sure(&sure_switch);
    for (;;) {
        switch (menu_select(entries, ENTRY_COUNT, MENU_QUIT_TO_MODULE)) {
        case 1: specify(); break;
        case 2: edit(); break;
        case 3: menu_toggle_sure(&sure_switch); break;
        default: break;
        }
    }
}
