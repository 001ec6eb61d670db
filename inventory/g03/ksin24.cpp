// KSIN24 "Change Item Values": sets chosen item fields to a value, or changes
// them by an operation, in every item that lies within the chosen selection
// ranges, in one run over the item file. The item files are held exclusively
// for the whole program, so no other station works on them meanwhile.
#include <cstring>

#include "inventory/model/items.h"
#include "inventory/model/program.h"
#include "inventory/model/programs.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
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

// Screens of the program's screen format.
enum : int {
    S_FRAME = 1,
    S_CODES = 2,        // the change rows: code (value 1)
    S_VALUES = 3,       // and their new values (value 1)
    S_SELECT = 4,       // the code of a selection range (value 1)
    S_BYTE_RANGE = 8,   // the range screen of the one-byte codes (values 1 from, 2 to)
    S_RUN = 13,         // shown while the run goes: items read (value 1) and changed (value 2)
    S_RANGE_AREA = 14,  // the area of the range screens, cleared before each
    S_ALLOCATED = 15,   // the catalogue's line of code 14
};

// Call sites shown with the messages.
enum : int { W_ACCESS = 1, W_CODE = 2, W_VALUE = 3, W_SELECT = 4, W_RANGE = 5 };

// How a field is stored: a text, a one-byte field holding a letter, a
// one-byte code, a double.
enum class Kind : uint8_t { Text, Letter, Byte, Double };

struct FieldSpec {
    Kind kind;
    int16_t element;
    uint8_t width;
    int16_t decimals;      // element of the control record that holds them, 0 none
    uint8_t range_screen;
    int16_t code_file;     // file whose capacity bounds a one-byte code
};
// Codes 1 to 14, as the quick-edit catalogue numbers them.
const FieldSpec table[] = {
    {Kind::Text, IE_ITEM_NUMBER, IW_ITEM_NUMBER, 0, 5, 0},
    {Kind::Text, IE_GROUP, IW_GROUP, 0, 6, 0},
    {Kind::Text, IE_DESCRIPTION, IW_DESCRIPTION, 0, 5, 0},
    {Kind::Text, IE_MOVEMENT_CODE, IW_MOVEMENT_CODE, 0, 12, 0},
    {Kind::Byte, IE_CATEGORY, 4, 0, S_BYTE_RANGE, INV_FILE_CATEGORIES},
    {Kind::Text, IE_LOCATION, IW_LOCATION, 0, 9, 0},
    {Kind::Byte, IE_SALES_CONVERSION, 4, 0, S_BYTE_RANGE, INV_FILE_CONVERSIONS},
    {Kind::Double, IE_REORDER_QUANTITY, 14, IE_QUANTITY_DECIMALS, 10, 0},
    {Kind::Double, IE_ABSOLUTE_MINIMUM, 14, IE_QUANTITY_DECIMALS, 10, 0},
    {Kind::Double, IE_WEIGHT, 14, IE_WEIGHT_DECIMALS, 11, 0},
    {Kind::Letter, IE_TAXABLE, 1, 0, 7, 0},
    {Kind::Double, IE_ON_ORDER, 14, IE_QUANTITY_DECIMALS, 10, 0},
    {Kind::Double, IE_MINIMUM, 14, IE_QUANTITY_DECIMALS, 10, 0},
    {Kind::Double, IE_ALLOCATED, 14, IE_QUANTITY_DECIMALS, 10, 0},
};
constexpr int CODES_MAX = 14;
constexpr int CODE_LOCATION = 6, CODE_TAXABLE = 11;
constexpr int TEXT_CAP = 24;

bool is_number(Kind k) { return k == Kind::Byte || k == Kind::Double; }

// One field of the table for one Change: its limits, selection range and
// the change asked for.
struct Descriptor {
    int decimals;
    double low, high;                     // limits of a number
    bool select;
    char from[TEXT_CAP], to[TEXT_CAP];    // the range: texts, or numbers as typed
    double from_n, to_n;                  // the range of a number
    bool change;
    char op;                              // '*', '+', '-', '/' or 0: set to the value
    double number;
    char text[TEXT_CAP];                  // the new text
};

// A change row as entered.
struct ChangeRow {
    int code;
    char op;
    double number;
    char text[TEXT_CAP];    // the new text, or the value as shown
};

struct Files {
    int items, by_number, by_group, by_sequence;
};

Files f;
ItemControlRecord ctl;
int code_count = 13;   // 14 with allocations in use
int32_t code_capacity[2];   // of files 11 and 13, at most 255
Descriptor d[CODES_MAX];
ChangeRow rows[CODES_MAX - 1];

const char* entries[] = {"", "Change"};

// Program values bound to the screens.
char row_code[4], row_value[TEXT_CAP], select_code[4];
int32_t run_read, run_changed;

const FieldSpec& field_spec(int code) { return table[code - 1]; }

// Trailing blanks off, in place.
char* trim_right(char* t) {
    size_t n = std::strlen(t);
    while (n > 0 && t[n - 1] == ' ') t[--n] = '\0';
    return t;
}

const char* trim(char* t) {
    while (*t == ' ') ++t;
    return trim_right(t);
}

// A plain number, [sign] digits [. digits], and nothing else.
bool plain_number(const char* p, double* out) {
    const char* q = p;
    if (*q == '+' || *q == '-') ++q;
    const char* digits = q;
    while (*q >= '0' && *q <= '9') ++q;
    if (q == digits) return false;
    if (*q == '.') {
        const char* frac = ++q;
        while (*q >= '0' && *q <= '9') ++q;
        if (q == frac) return false;
    }
    return *q == '\0' && num_parse_double(p, out) == 0;
}

// The code typed: 1 to the highest of the table, 0 for "Q", -1 otherwise.
int typed_code(const char* text, int lowest) {
    char t[TEXT_CAP];
    text_sprintf(t, "%s", text);
    const char* p = trim(t);
    if (std::strcmp(p, "Q") == 0 || std::strcmp(p, "q") == 0) return 0;
    int code = 0;
    if (!*p) return -1;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9' || code > CODES_MAX) return -1;
        code = code * 10 + (*p - '0');
    }
    return code >= lowest && code <= code_count ? code : -1;
}

// The nines of a number's limits: "%s.%s" of n nines and d nines.
double nines(int n, int d) {
    char t[40];
    text_sprintf(t, "%s.%s", text_repeat('9', n), text_repeat('9', d));
    double v = 0;
    num_parse_double(t, &v);
    return v;
}

void build_table() {
    std::memset(d, 0, sizeof d);
    std::memset(rows, 0, sizeof rows);
    for (int code = 1; code <= code_count; ++code) {
        const FieldSpec& s = field_spec(code);
        Descriptor& x = d[code - 1];
        if (s.kind == Kind::Byte) {
            x.low = 0;
            x.high = code_capacity[s.code_file == INV_FILE_CATEGORIES ? 0 : 1];
        } else if (s.kind == Kind::Double) {
            x.decimals = s.decimals == IE_WEIGHT_DECIMALS ? ctl.weight_decimals : ctl.quantity_decimals;
            if (x.decimals > 6) x.decimals = 6;
            x.low = -nines(11 - x.decimals, x.decimals);
            x.high = nines(12 - x.decimals, x.decimals);
        }
        if (is_number(s.kind)) {
            x.from_n = x.low;
            x.to_n = x.high;
            text_sprintf(x.from, "%.*f", x.decimals, x.low);
            text_sprintf(x.to, "%.*f", x.decimals, x.high);
        } else {
            text_sprintf(x.from, "%s", text_repeat(' ', s.width));
            text_sprintf(x.to, "%s", text_repeat('z', s.width));
        }
    }
}

// Takes the value typed for a change row: true, with the row's value and the
// text to show; false when it does not suit the field.
bool take_value(ChangeRow* r, const char* typed) {
    const FieldSpec& s = field_spec(r->code);
    const Descriptor& x = d[r->code - 1];
    char t[TEXT_CAP];
    text_sprintf(t, "%s", typed);
    if (!is_number(s.kind)) {
        trim_right(t);
        if (r->code == CODE_TAXABLE) {
            const char* p = trim(t);
            const char c = static_cast<char>(text_upper_char(*p));
            if (std::strlen(p) != 1 || std::strchr("YNIP", c) == nullptr) return false;
            text_sprintf(r->text, "%c", c);
        } else if (r->code == CODE_LOCATION) {
            t[s.width] = '\0';
            text_sprintf(r->text, "%*s", static_cast<int>(s.width), t);
        } else {
            t[s.width] = '\0';
            text_sprintf(r->text, "%s", t);
        }
        r->op = 0;
        return true;
    }
    const char* p = trim(t);
    char op = 0;
    if (*p && std::strchr("*+-/", *p)) op = *p++;
    double v = 0;
    if (!plain_number(p, &v)) return false;
    num_round(&v, x.decimals, 'N');
    if (v < x.low || v > x.high) return false;
    r->op = op;
    r->number = v;
    const int w = s.width;
    if (s.kind == Kind::Double) {
        if (op) text_sprintf(r->text, "%c%-*.*f", op, w, x.decimals, v);
        else text_sprintf(r->text, "%-*.*f", w, x.decimals, v);
    } else {
        const long n = static_cast<long>(v);
        if (op) text_sprintf(r->text, "%c%-*ld", op, w, n);
        else text_sprintf(r->text, "%-*ld", w, n);
    }
    return true;
}

void show_row(int i) {
    if (rows[i].code) text_sprintf(row_code, "%d", rows[i].code);
    else row_code[0] = '\0';
    text_sprintf(row_value, "%s", rows[i].text);
    form_show_fields(S_CODES, i + 1);
    form_show_fields(S_VALUES, i + 1);
}

void blank_row(int i) {
    form_blank_fields(S_CODES, i + 1);
    form_blank_fields(S_VALUES, i + 1);
}

void end_change() {
    for (int i = 0; i < code_count - 1; ++i) blank_row(i);
    scr_reset(S_SELECT);
    scr_reset(S_RANGE_AREA);
}

// ---- the run over the item file -----------------------------------------------

// The field as a text (a letter field as its one character).
void text_of(const FieldSpec& s, char* out) {
    if (s.kind == Kind::Letter) {
        uint8_t c = 0;
        fld_get_data(s.element, &c, f.items);
        out[0] = static_cast<char>(c);
        out[1] = '\0';
        return;
    }
    fld_get_data(s.element, out, f.items);
}

double number_of(const FieldSpec& s) {
    if (s.kind == Kind::Byte) {
        uint8_t b = 0;
        fld_get_data(s.element, &b, f.items);
        return b;
    }
    double v = 0;
    fld_get_data(s.element, &v, f.items);
    return v;
}

bool within_ranges() {
    for (int code = 1; code <= code_count; ++code) {
        const Descriptor& x = d[code - 1];
        if (!x.select) continue;
        const FieldSpec& s = field_spec(code);
        if (is_number(s.kind)) {
            const double v = number_of(s);
            if (v < x.from_n || v > x.to_n) return false;
            continue;
        }
        char v[TEXT_CAP] = {};
        text_of(s, v);
        // A bound compares over its own length: its trailing blanks are not
        // part of what was typed.
        char from[TEXT_CAP], to[TEXT_CAP];
        text_sprintf(from, "%s", x.from);
        text_sprintf(to, "%s", x.to);
        trim_right(from);
        trim_right(to);
        if (std::strncmp(v, from, std::strlen(from)) < 0) return false;
        if (std::strncmp(v, to, std::strlen(to)) > 0) return false;
    }
    return true;
}

void change_fields() {
    for (int code = 2; code <= code_count; ++code) {
        const Descriptor& x = d[code - 1];
        if (!x.change) continue;
        const FieldSpec& s = field_spec(code);
        if (s.kind == Kind::Text) {
            fld_put_data(s.element, x.text, f.items);
            continue;
        }
        if (s.kind == Kind::Letter) {
            const uint8_t c = static_cast<uint8_t>(x.text[0]);
            fld_put_data(s.element, &c, f.items);
            continue;
        }
        double v = x.number;
        if (x.op) {
            v = number_of(s);
            switch (x.op) {
            case '*': v *= x.number; break;
            case '+': v += x.number; break;
            case '-': v -= x.number; break;
            default:
                if (x.number != 0) v /= x.number;
                break;
            }
        }
        num_round(&v, x.decimals, 'N');
        // Held to the limits before it takes the field's form: a code is one byte.
        if (!(v >= x.low)) v = x.low;
        if (v > x.high) v = x.high;
        if (s.kind == Kind::Byte) {
            const uint8_t b = static_cast<uint8_t>(v);
            fld_put_data(s.element, &b, f.items);
        } else {
            fld_put_data(s.element, &v, f.items);
        }
    }
}

void run() {
    run_read = run_changed = 0;
    form_draw(S_RUN);
    form_show_fields(S_RUN, 0);
    DataFileHeader h{};
    if (db_read_header(&h, f.items) != 0) return;
    for (int32_t n = 1; n <= h.highest && n <= h.capacity; ++n) {
        if (db_is_free(n, f.items) != E_IN_USE) continue;
        int32_t r = n;
        if (db_data_op(&r, f.items, 'G') != 0) return;
        ++run_read;
        if (!within_ranges()) continue;
        change_fields();
        r = n;
        if (db_data_op(&r, f.items, 'P') != 0) return;
        ++run_changed;
        if (run_changed % 50 == 0) form_show_fields(S_RUN, 0);
    }
    form_show_fields(S_RUN, 0);
}

// ---- the dialogue ---------------------------------------------------------------

// The range of one selected field on its range screen: 0, or 45 backed out
// of its first bound.
int enter_range(int code) {
    const FieldSpec& s = field_spec(code);
    Descriptor& x = d[code - 1];
    const int screen = s.range_screen;
    scr_reset(S_RANGE_AREA);
    form_draw(screen);
    if (screen == S_BYTE_RANGE) {
        form_bind('S', screen, 1, &x.from_n);
        form_bind('S', screen, 2, &x.to_n);
        char low[] = "0", high[12];
        text_sprintf(high, "%ld", static_cast<long>(x.high));
        form_set_range(screen, 1, low, high);
        form_set_range(screen, 2, low, high);
    } else {
        form_bind('S', screen, 1, x.from, sizeof x.from);
        form_bind('S', screen, 2, x.to, sizeof x.to);
    }
    form_show_fields(screen, 0);
    for (;;) {
        int16_t state = 0;
        const int rc = entry_run(screen, 0, &state);
        if (rc == E_BACK) return E_BACK;
        if (rc != 0) continue;
        if (s.kind == Kind::Double) {
            char from[TEXT_CAP], to[TEXT_CAP];
            text_sprintf(from, "%s", x.from);
            text_sprintf(to, "%s", x.to);
            if (!plain_number(trim(from), &x.from_n) || !plain_number(trim(to), &x.to_n)) {
                msg_show(W_RANGE, E_INVALID, "");
                continue;
            }
        }
        x.select = true;
        return 0;
    }
}

// Selection of the items: 0 to run, 45 back to the change rows.
int selection() {
    form_draw(S_SELECT);
    for (;;) {
        select_code[0] = '\0';
        int16_t state = 0;
        const int rc = entry_run(S_SELECT, 0, &state);
        if (rc == E_BACK) return E_BACK;
        if (rc != 0) continue;
        const int code = typed_code(select_code, 1);
        if (code == 0) return 0;
        if (code < 0) {
            msg_show(W_SELECT, E_INVALID, "");
            continue;
        }
        enter_range(code);
    }
}

void change() {
    const int r = acc_check(prog_ctx.module, prog_ctx.company, ACC_CHANGE);
    if (r != 0) {
        msg_show(W_ACCESS, r, "");
        return;
    }
    scr_reset(S_RUN);
    build_table();
    const int rows_max = code_count - 1;
    int i = 0, given = 0;
    bool at_value = false;
    for (;;) {
        // The change rows.
        while (i < rows_max) {
            int16_t state = 0;
            if (!at_value) {
                if (rows[i].code) text_sprintf(row_code, "%d", rows[i].code);
                else row_code[0] = '\0';
                const int rc = entry_run(S_CODES, i + 1, &state);
                if (rc == E_BACK) {
                    if (i == 0) {
                        end_change();
                        return;
                    }
                    --i;
                    at_value = true;
                    continue;
                }
                if (rc != 0) continue;
                const int code = typed_code(row_code, 2);
                if (code == 0) break;
                if (code < 0) {
                    msg_show(W_CODE, E_INVALID, "");
                    continue;
                }
                if (code != rows[i].code) rows[i].text[0] = '\0';
                rows[i].code = code;
                at_value = true;
                continue;
            }
            text_sprintf(row_value, "%s", rows[i].text);
            const int rc = entry_run(S_VALUES, i + 1, &state);
            if (rc == E_BACK) {
                at_value = false;
                continue;
            }
            if (rc != 0) continue;
            if (!take_value(&rows[i], row_value)) {
                msg_show(W_VALUE, E_INVALID, "");
                continue;
            }
            show_row(i);
            at_value = false;
            ++i;
        }
        given = i;
        if (given == 0) {
            // "Q" at the first row: nothing to change.
            end_change();
            return;
        }
        for (int k = given; k < rows_max; ++k) {
            std::memset(&rows[k], 0, sizeof rows[k]);
            blank_row(k);
        }
        for (Descriptor& x : d) x.change = false;
        for (int k = 0; k < given; ++k) {
            Descriptor& x = d[rows[k].code - 1];
            x.change = true;
            x.op = rows[k].op;
            x.number = rows[k].number;
            text_sprintf(x.text, "%s", rows[k].text);
        }

        if (selection() == E_BACK) {
            i = given - 1;
            at_value = true;
            continue;
        }
        if (!msg_ask_sure()) {
            i = 0;
            at_value = false;
            continue;
        }
        run();
        end_change();
        return;
    }
}

// Capacity of a code file opened for the moment, at most 255.
int32_t code_file_capacity(int fileno) {
    int slot = -1;
    FileRequest list[] = {{static_cast<int16_t>(fileno), 1, 0, &slot}, {0, 0, 0, nullptr}};
    if (db_open_files(prog_ctx.module, prog_ctx.company, list) != 0 || slot < 0) return 0;
    const int32_t c = inv_code_capacity(slot);
    db_close(slot);
    return c;
}

}  // namespace

int ksin24_main() {
    inv_program_start("03.01", "Change Item Values", 24);

    f = Files{-1, -1, -1, -1};
    FileRequest files[] = {
        {INV_FILE_ITEMS, 0, 1, &f.items},
        {INV_FILE_BY_NUMBER, 0, 1, &f.by_number},
        {INV_FILE_BY_GROUP, 0, 1, &f.by_group},
        {INV_FILE_BY_SEQUENCE, 0, 1, &f.by_sequence},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    inv_control_read(f.items, &ctl);
    code_count = ctl.allocations ? 14 : 13;
    if (ctl.allocations) form_draw(S_ALLOCATED);
    inv_form_decimals(ctl);
    code_capacity[0] = code_file_capacity(INV_FILE_CATEGORIES);
    code_capacity[1] = code_file_capacity(INV_FILE_CONVERSIONS);

    form_bind('S', S_CODES, 1, row_code);
    form_bind('S', S_VALUES, 1, row_value);
    form_bind('S', S_SELECT, 1, select_code);
    form_bind('S', S_RUN, 1, &run_read);
    form_bind('S', S_RUN, 2, &run_changed);

    for (;;) {
        if (menu_select(entries, 1, MENU_QUIT_TO_MODULE) == 1) change();
    }
}
