// Screen formats: loading a program's items, drawing screens, binding program
// variables to value fields and formatting field items for screens and reports.
#include "runtime/screen/form.h"

#include <cmath>
#include <cstring>

#include "runtime/data/fields.h"
#include "runtime/data/slots.h"
#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/heap.h"
#include "runtime/frame/numtext.h"
#include "runtime/platform/platform.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

// Loads a program's screen items into a table in memory, draws them and turns field values into
// text. form_load has to run first; the other functions then find items by walking the table from
// its start to an end mark. A field fed by a variable carries the number of a FormValue, whose
// pointer a binding turns from its own small buffer to the program's variable. Screens and reports
// have a context each but share the lookup, binding and formatting code. form_format_item leaves
// its text in form_text, which the next call overwrites.
FormContext form_screen_ctx = {-1, 0, nullptr, 0, nullptr, 0, nullptr};
FormContext form_report_ctx = {-1, 0, nullptr, 0, nullptr, 0, nullptr};
char form_text[FORM_TEXT_SIZE];

namespace {

// Marks the end of an item table in the screen byte, so 255 cannot serve as a screen number.
constexpr uint8_t END = 0xFF;

// Call sites shown with the messages of this layer.
enum : int { W_LOAD = 63, W_DRAW = 39, W_SHOW = 37, W_FORMAT = 38, W_BIND = 79, W_GET = 55,
             W_SET = 71, W_RANGE = 94, W_ROWS = 110, W_OFFSET = 59 };

// A context whose tables still belong to the heap (a program's heap is
// thrown away when it leaves; its successor loads its own screens).
bool live(const FormContext& c) { return c.items && mem_block_size(c.items) != 0; }

bool is_end(const FormItem* it) { return it->b[FI_SCREEN] == END; }

bool highlighted(uint8_t c) { return c == 'H' || c == 'h'; }

// A NUL-terminated copy of at most n bytes of an item.
void item_text(char* out, const FormItem* it, int offset, int n) {
    // The text may fill all n bytes of the item without a NUL, so out needs room for n + 1.
    size_t len = strnlen(reinterpret_cast<const char*>(it->b + offset), static_cast<size_t>(n));
    std::memcpy(out, it->b + offset, len);
    out[len] = 0;
}

FormItem* find_in(const FormContext& c, int screen, int kind) {
    if (!live(c)) return nullptr;
    // The first match in table order is returned, and callers step forward from it to the other
    // items of that kind.
    for (FormItem* it = c.items; !is_end(it); ++it)
        if (it->b[FI_SCREEN] == screen && it->b[FI_KIND] == kind) return it;
    return nullptr;
}

// An item of any kind counts, so a screen without a header item still passes as loaded.
bool screen_loaded(const FormContext& c, int screen) {
    if (!live(c)) return false;
    for (const FormItem* it = c.items; !is_end(it); ++it)
        if (it->b[FI_SCREEN] == screen) return true;
    return false;
}

bool storage_fits(char type, FormCType ctype) {
    switch (type) {
    // A date is held in a double here, although a record stores it as a 32-bit number.
    case 'D': case 'F': case 'J': return ctype == FormCType::Double;
    case 'I': return ctype == FormCType::Int16;
    case 'L': return ctype == FormCType::Int32;
    case 'Y': return ctype == FormCType::Byte;
    case 'T': case 'C': return ctype == FormCType::Text;
    default: return false;
    }
}

const char* ctype_name(FormCType t) {
    switch (t) {
    case FormCType::Double: return "a double";
    case FormCType::Int16: return "a 16-bit number";
    case FormCType::Int32: return "a 32-bit number";
    case FormCType::Byte: return "a byte";
    case FormCType::Text: return "a text";
    default: return "nothing";
    }
}

// The storage of the first value field with that number of a screen or
// section; 0, 42 or 46 (1 for a layout read from the file), each shown with
// where (none for 1).
int find_value(char letter, int number, int field, int where, FormValue** out, FormItem** item_out) {
    *out = nullptr;
    if (item_out) *item_out = nullptr;
    FormContext* c = form_context(letter);
    if (!c) return msg_show(where, E_NOT_LOADED, "");
    // Without a table in memory a report can still offer its values through disk_value. There is
    // no item then, so item_out stays null and bind has to take the type from the value.
    if (letter == 'R' && !live(*c) && c->disk_value) {
        FormValue* v = c->disk_value(number, field);
        if (!v) return 1;
        *out = v;
        return 0;
    }
    // Keeps two errors apart: a screen that is not there gives E_NOT_LOADED, a field that is
    // missing from it gives E_NOT_BOUND.
    if (!screen_loaded(*c, number)) return msg_show(where, E_NOT_LOADED, "");
    for (FormItem* it = c->items; !is_end(it); ++it) {
        if (it->b[FI_SCREEN] != number || it->b[FI_KIND] != FK_FIELD) continue;
        if (it->b[FF_SOURCE] != 'V' || form_item_number(it, FF_NUMBER) != field) continue;
        FormValue* v = form_item_value(*c, it);
        if (!v) break;
        *out = v;
        if (item_out) *item_out = it;
        return 0;
    }
    return msg_show(where, E_NOT_BOUND, "");
}

// Checks the variable's type, and for text its size, before the value is turned to it. A refused
// binding leaves the earlier storage in use.
int bind(char letter, int number, int field, void* ptr, FormCType ctype, size_t cap) {
    FormValue* v;
    FormItem* it;
    int rc = find_value(letter, number, field, W_BIND, &v, &it);
    if (rc) return rc;
    char type = it ? static_cast<char>(it->b[FF_TYPE]) : v->type;
    char text[96];
    if (!storage_fits(type, ctype)) {
        text_sprintf(text, "%s %d field %d: type %c bound to %s", letter == 'R' ? "Section" : "Screen",
                     number, field, type, ctype_name(ctype));
        return msg_show(W_BIND, E_NOT_BOUND, text);
    }
    if (ctype == FormCType::Text) {
        if (cap == 0) return msg_show(W_BIND, E_NOT_BOUND, "");
        char entry = it ? static_cast<char>(it->b[FF_ENTRY]) : 0;
        size_t width = it ? it->b[FF_WIDTH] : 0;
        // An input field can write its full width and a NUL into the variable: width 20 needs 21
        // bytes. Display fields and report fields may be bound to less.
        if (letter == 'S' && (entry == 'I' || entry == 'M' || entry == 'V') && cap < width + 1) {
            text_sprintf(text, "Screen %d field %d: %d characters do not fit %ld bytes", number, field,
                         static_cast<int>(width), static_cast<long>(cap));
            return msg_show(W_BIND, E_NOT_BOUND, text);
        }
    }
    // Just the address is kept, so the variable must live as long as the binding is used.
    v->ptr = ptr;
    v->ctype = ctype;
    v->cap = static_cast<uint16_t>(cap > 0xFFFF ? 0xFFFF : cap);
    return 0;
}

// A value as a number, whatever its storage.
double value_number(const FormValue* v) {
    // The storage type chosen at binding decides how many bytes are read. Text and unset storage
    // give 0.
    switch (v->ctype) {
    case FormCType::Double: {
        double d;
        std::memcpy(&d, v->ptr, sizeof d);
        return d;
    }
    case FormCType::Int16: {
        int16_t i;
        std::memcpy(&i, v->ptr, sizeof i);
        return i;
    }
    case FormCType::Int32: {
        int32_t i;
        std::memcpy(&i, v->ptr, sizeof i);
        return i;
    }
    case FormCType::Byte: return *static_cast<const uint8_t*>(v->ptr);
    default: return 0;
    }
}

int32_t to_int32(double d) {
    // NaN and values beyond 32 bits are caught first, because converting them directly is
    // undefined. Within the range the fraction is dropped: -12.9 becomes -12.
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}

// The value of a field item: a number (D F I J L Y) or a text (T C).
struct ItemValue {
    // A number is kept twice: d for the amounts, and l, held to the 32-bit range, for whole
    // numbers and dates.
    double d = 0;
    int32_t l = 0;
    char text[FORM_TEXT_SIZE] = {};
};

// Fills out from a variable or from the open data record. A non-zero result means the record could
// not be read; a variable field without storage is no error.
int read_value(FormItem* it, bool report, ItemValue* out) {
    const char type = static_cast<char>(it->b[FF_TYPE]);
    const bool is_text = type == 'T' || type == 'C';
    if (it->b[FF_SOURCE] == 'V') {
        FormContext& c = report ? form_report_ctx : form_screen_ctx;
        FormValue* v = form_item_value(c, it);
        if (!v && report && c.disk_value) v = c.disk_value(it->b[FI_SCREEN], form_item_number(it, FF_NUMBER));
        if (!v) return 0;   // no storage: shown as empty
        if (is_text) {
            if (v->ctype == FormCType::Text && v->cap > 0) {
                // The program's text need not end with a NUL inside its capacity, so the length is
                // bounded by cap and then by the room in out.
                size_t n = strnlen(static_cast<const char*>(v->ptr), v->cap);
                if (n > sizeof out->text - 1) n = sizeof out->text - 1;
                std::memcpy(out->text, v->ptr, n);
                out->text[n] = 0;
            }
        } else {
            out->d = value_number(v);
            out->l = to_int32(out->d);
        }
        return 0;
    }
    char module[6] = {};
    item_text(module, it, FF_MODULE, 5);
    int slot = db_find_slot(module, "00", it->b[FF_FILE]);
    if (slot < 0) return msg_show(W_FORMAT, E_HANDLE, "");
    alignas(8) uint8_t buf[260] = {};
    const int rectype = it->b[FF_RECTYPE];
    const int number = form_item_number(it, FF_NUMBER);
    int rc = fld_get(rectype, number, buf, slot);
    if (rc) return rc;
    const FieldDescriptor* d = fld_find_descriptor(rectype, number, slot);
    // The type in the file's descriptor decides how the bytes are read, not the type of the screen
    // item. A 'D' item over an 'I' field thus takes the two bytes as an integer, and 5 arrives as
    // 5.0.
    const char stored = d ? d->type : type;
    switch (stored) {
    case 'D': case 'F': std::memcpy(&out->d, buf, 8); break;
    case 'I': {
        int16_t i;
        std::memcpy(&i, buf, 2);
        out->d = i;
        break;
    }
    case 'J': case 'L': {
        int32_t i;
        std::memcpy(&i, buf, 4);
        out->d = i;
        break;
    }
    case 'T': case 'C': {
        size_t n = strnlen(reinterpret_cast<const char*>(buf), d ? d->length : 255u);
        std::memcpy(out->text, buf, n);
        out->text[n] = 0;
        break;
    }
    // Other types are taken as one byte holding a number from 0 to 255.
    default: out->d = buf[0]; break;
    }
    out->l = to_int32(out->d);
    if (is_text && stored != 'T' && stored != 'C') out->text[0] = 0;
    return 0;
}

// An amount; in the signed report forms (display 'D' or 'F') a negative value
// is finished by the mode: -3 sign behind, -4 "CR", -5 parentheses, -6 no sign;
// -7 to -10 the same four of the value negated. The print-mode letters (the
// normal print 'N' gives -81) print the amount as it is, sign behind.
void format_amount(const FormItem* it, double v, int mode, char disp, char* out) {
    int width = it->b[FF_WIDTH];
    const bool signed_form = mode < -2 && (disp == 'D' || disp == 'F');
    // Modes below -10 end up as -3. signed_form was worked out before this, so the display letter
    // still matters for them.
    if (mode < -10) mode = -3;
    if (signed_form) {
        // One column is given up to make room for the finish. With width 10 the amount is
        // formatted in 9; removing the minus leaves 8, and parentheses or "CR" bring it back to
        // 10.
        --width;
        if (mode < -6) {
            // Mode -9 becomes -5 with the sign turned round: 12 is treated as -12 and printed in
            // parentheses, while -12 is printed plain.
            v = -v;
            mode += 4;
        }
    }
    num_format_double(v, out, width, it->b[FF_DECIMALS], static_cast<char>(it->b[FF_ROUND]));
    if (!signed_form || mode == -3) return;
    // The sign stands in the sign column, or in front without one.
    size_t n = std::strlen(out);
    // A sign at the end is looked for first, then one further forward. Without a minus the value
    // is not negative and needs no finish.
    char* minus = n > 0 && out[n - 1] == '-' ? out + n - 1 : std::strchr(out, '-');
    if (!minus) return;
    // strlen(minus) counts the minus itself, which makes the move just long enough to bring the
    // NUL along.
    std::memmove(minus, minus + 1, std::strlen(minus));
    char t[FORM_TEXT_SIZE];
    if (mode == -5) text_sprintf(t, "(%s)", out);
    else if (mode == -4) text_sprintf(t, "%sCR", out);
    else return;
    // The full size of t is copied, so out must be a buffer of FORM_TEXT_SIZE bytes.
    std::memcpy(out, t, sizeof t);
}

// Takes the corners from the screen's header item. form_load hands this function to the screen
// layer through scr_screen_rect.
int screen_rect(int n, int* top, int* left, int* bottom, int* right) {
    FormItem* h = form_find_item(n, FK_HEADER);
    if (!h) return 1;
    *top = h->b[FI_ROW];
    *left = h->b[FI_COL];
    *bottom = h->b[FH_BOTTOM];
    *right = h->b[FH_RIGHT];
    return 0;
}

int open_error(int code, const char* name) { return msg_show(W_LOAD, code, name); }

}  // namespace

uint16_t form_item_value_index(const FormItem* it) {
    // The index lies inside a byte array, so it is copied out bytewise and needs no alignment.
    uint16_t v;
    std::memcpy(&v, it->b + FI_VALUE, sizeof v);
    return v;
}

void form_item_set_value_index(FormItem* it, uint16_t index) { std::memcpy(it->b + FI_VALUE, &index, sizeof index); }

void form_value_init(FormValue* v, char type) {
    std::memset(v->slot, 0, sizeof v->slot);
    // A value starts with its own zeroed buffer as storage, so an unbound field can be read and
    // written. The pointer leads into the object itself, so a copied or moved FormValue would
    // still point to the old one.
    v->ptr = v->slot;
    v->cap = sizeof v->slot;
    v->type = type;
    switch (type) {
    case 'D': case 'F': case 'J': v->ctype = FormCType::Double; break;
    case 'I': v->ctype = FormCType::Int16; break;
    case 'L': v->ctype = FormCType::Int32; break;
    case 'Y': v->ctype = FormCType::Byte; break;
    case 'T': case 'C': v->ctype = FormCType::Text; break;
    default: v->ctype = FormCType::None; break;
    }
}

FormValue* form_item_value(const FormContext& ctx, const FormItem* it) {
    // Indexes start at 1, and 0 means an item without a value. The upper check keeps a wrong index
    // out of the table.
    uint16_t i = form_item_value_index(it);
    if (i == 0 || !ctx.values || i > ctx.value_count) return nullptr;
    return &ctx.values[i - 1];
}

FormContext* form_context(char letter) {
    if (letter == 'S') return &form_screen_ctx;
    if (letter == 'R') return &form_report_ctx;
    return nullptr;
}

void form_close_context(char letter) {
    FormContext* c = form_context(letter);
    if (!c) return;
    if (c->slot >= 0) db_close(c->slot);
    // The tables are freed just when the heap still knows them; after the heap was thrown away
    // their addresses mean nothing.
    if (live(*c)) {
        if (c->values && mem_block_size(c->values) != 0) mem_free(c->values);
        mem_free(c->items);
    }
    *c = FormContext{-1, 0, nullptr, 0, nullptr, 0, nullptr};
}

void form_close() { form_close_context('S'); }

// Clears both contexts without closing a file or freeing a table, unlike form_close_context. It
// suits the case where those are already gone.
void form_forget_contexts() {
    form_screen_ctx = FormContext{-1, 0, nullptr, 0, nullptr, 0, nullptr};
    form_report_ctx = FormContext{-1, 0, nullptr, 0, nullptr, 0, nullptr};
}

// Opens the program's screen file, finds its header record, reads its items in one go and gives a
// FormValue to each variable field. The context receives the tables at the very end, so after a
// failure no items are available.
int form_load() {
    FormContext& c = form_screen_ctx;
    // Earlier tables are dropped without being freed; form_close must come first if they still
    // take up heap space.
    c = FormContext{-1, 0, nullptr, 0, nullptr, 0, nullptr};
    scr_screen_rect = screen_rect;

    char module[5] = {};
    std::memcpy(module, prog_ctx.module, 4);
    char name[16];
    // Module "ABCD" gives "ABCDSCFM.DAT". KFILES goes in front as it is, so it has to end with its
    // own path separator.
    text_sprintf(name, "%4sSCFM.DAT", module);
    const char* dir = pl_getenv("KFILES");
    char path[256];
    text_sprintf(path, "%s%s", dir ? dir : "", name);

    int slot = -1;
    int rc = db_open(path, 0, &slot);
    if (rc) return open_error(rc, name);
    c.slot = slot;
    // From here on every error return goes through this, so that the file does not stay open and
    // the context does not keep its slot.
    auto fail = [&](int code) {
        db_close(slot);
        c.slot = -1;
        return code;
    };
    DataFileHeader h{};
    rc = db_read_header(&h, slot);
    if (rc) return fail(rc);
    // The counts are checked before any arithmetic with them: the items and
    // the quick-index records behind them must lie within the file.
    auto damaged = [&]() {
        msg_show(W_LOAD, E_DAMAGED, name);
        return fail(E_DAMAGED);
    };
    uint8_t last[FORM_ITEM_SIZE];
    // Keeps byte offsets within 32 bits. The 64 records of margin cover the quick-index records
    // that lie behind the items.
    if (h.highest < 0 || h.highest > INT32_MAX / FORM_ITEM_SIZE - 64) return damaged();
    // Reading the last record shows that the file really holds as many items as its header claims.
    if (h.highest >= 1 && db_read(last, h.highest, FORM_ITEM_SIZE, slot) != 0) return damaged();
    c.highest = h.highest;

    const int program = prog_ctx.program;
    uint8_t rec[FORM_ITEM_SIZE];
    int32_t first = 0;
    // Each quick-index record holds eight entries of four bytes. Program 19 is entry 19 % 8 = 3 of
    // record 19 / 8 = 2, so its bytes 12 to 15 in record highest + 3 are used.
    const int32_t quick = h.highest + 1 + program / 8;
    if (h.highest >= 1 && db_test_free(quick, FORM_ITEM_SIZE, slot) == E_IN_USE &&
        db_read(rec, quick, FORM_ITEM_SIZE, slot) == 0) {
        int32_t q = static_cast<int32_t>(be_get32(rec + 4 * (program % 8)));
        // The entry counts only when it names this program's header.
        if (q >= 1 && q <= h.highest && db_read(rec, q, FORM_ITEM_SIZE, slot) == 0 && rec[0] == program &&
            rec[1] == 0 && rec[2] == 0 && rec[3] == FK_HEADER)
            first = q;
    }
    // Without a usable quick entry the header is searched by its key of program, 0, 0. Either way
    // rec must hold the header afterwards, because the item count is read from it.
    if (first == 0) {
        const uint8_t key[3] = {static_cast<uint8_t>(program), 0, 0};
        int32_t r = 0;
        if (h.highest >= 1)
            r = db_search(1, h.highest, key, 3, rec, FORM_ITEM_SIZE, 0, slot, W_LOAD, E_NO_HEADER);
        else
            msg_show(W_LOAD, E_NO_HEADER, "");
        // Not found is an error here, not a load of nothing.
        if (r <= 0) return fail(r < 0 ? static_cast<int>(-r) : E_NO_HEADER);
        first = r;
    }

    int32_t n = be_get16(rec + FH_ITEMS);
    // The last item must lie within the file: a header at 101 with 50 items ends at 150, which is
    // refused when highest is 149.
    if (n < 1 || first + n - 1 > h.highest) {
        msg_show(W_LOAD, E_NO_HEADER, name);
        return fail(E_NO_HEADER);
    }
    // No program's screens can need a table larger than the heap's segment.
    const int32_t table_size = n * FORM_ITEM_SIZE + 2 * FORM_ITEM_SIZE;
    if (table_size > 0xFFFF) return damaged();
    auto* items = static_cast<FormItem*>(mem_alloc_or_die(static_cast<uint16_t>(table_size), W_LOAD));
    // Two more records than needed are reserved and filled with the end mark, so the table is
    // closed even when every record read belongs to the program.
    std::memset(items, END, static_cast<size_t>(table_size));
    // The seek sets the position, and record number -1 then makes db_read go on from there, taking
    // all items at once.
    rc = db_seek(slot, first * FORM_ITEM_SIZE);
    if (!rc) rc = db_read(items, -1, n * FORM_ITEM_SIZE, slot);
    if (rc) {
        mem_free(items);
        open_error(rc, name);
        return fail(rc);
    }

    // File order (program, 0, screen, kind, row, column) to memory order.
    int count = 0, values = 0;
    for (int32_t i = 0; i < n; ++i) {
        FormItem& it = items[i];
        if (it.b[0] != program) break;   // the program's items end here
        // The bytes are saved before any is written, because the old and new places share the
        // start of the item.
        const uint8_t screen = it.b[2], kind = it.b[3], row = it.b[4], col = it.b[5];
        it.b[FI_SCREEN] = screen;
        it.b[FI_KIND] = kind;
        it.b[FI_ROW] = row;
        it.b[FI_COL] = col;
        // Row and column sat in bytes 4 and 5 in the file, so this may run just after they have
        // been moved.
        std::memset(it.b + 4, 0, 4);
        if (kind == FK_FIELD && it.b[FF_SOURCE] == 'V') ++values;
        ++count;
    }
    // When fewer than n items belong to the program, foreign records follow in the table; the mark
    // keeps the walks out of them.
    std::memset(&items[count], END, FORM_ITEM_SIZE);

    // The extra 16 bytes keep the request above zero for a program without variable fields.
    const int32_t values_size = values * static_cast<int32_t>(sizeof(FormValue)) + 16;
    if (values_size > 0xFFFF) mem_out_of_memory(W_LOAD, values_size);
    auto* vals = static_cast<FormValue*>(mem_alloc_or_die(static_cast<uint16_t>(values_size), W_LOAD));
    int v = 0;
    for (int i = 0; i < count; ++i) {
        FormItem& it = items[i];
        // The test must match the one that counted values above, or the numbering would run past
        // the block. The first such item gets index 1, the second 2.
        if (it.b[FI_KIND] != FK_FIELD || it.b[FF_SOURCE] != 'V') continue;
        form_value_init(&vals[v], static_cast<char>(it.b[FF_TYPE]));
        form_item_set_value_index(&it, static_cast<uint16_t>(++v));
    }
    db_close(slot);
    c.slot = -1;
    c.items = items;
    c.item_count = count;
    c.values = vals;
    c.value_count = values;
    return 0;
}

FormItem* form_find_item(int screen, int kind) { return find_in(form_screen_ctx, screen, kind); }

void form_line_chars(char* text) {
    // '|' stands for the vertical and '~' for the horizontal line character of the station. The
    // text is changed in place and keeps its length.
    const uint8_t vertical = cfg_station[ST_LINES], horizontal = cfg_station[ST_LINES + 1];
    for (char* p = text; *p; ++p) {
        // A station without line characters gets blanks, so the text goes on.
        if (*p == '|') *p = static_cast<char>(vertical >= 32 ? vertical : ' ');
        else if (*p == '~') *p = static_cast<char>(horizontal >= 32 ? horizontal : ' ');
    }
}

int form_draw(int screen) {
    FormItem* it = form_find_item(screen, FK_HEADER);
    if (!it) return msg_show(W_DRAW, E_NO_HEADER, "");
    // The items of a screen are sorted by kind, so labels and lines come before the fields and the
    // loop can stop at the first field.
    for (++it; !is_end(it) && it->b[FI_SCREEN] == screen && it->b[FI_KIND] < FK_FIELD; ++it) {
        const int row = it->b[FI_ROW], col = it->b[FI_COL];
        if (it->b[FI_KIND] == FK_LABEL) {
            char text[FORM_ITEM_SIZE];
            item_text(text, it, FL_TEXT, FORM_ITEM_SIZE - FL_TEXT);
            form_line_chars(text);
            scr_print_at(row, col, highlighted(it->b[FL_HIGHLIGHT]) ? ATTR_REVERSE : ATTR_NORMAL, "%.25s", text);
            continue;
        }
        if (it->b[FI_KIND] != FK_LINE) continue;
        const int attr = highlighted(it->b[FN_HIGHLIGHT]) ? ATTR_REVERSE : ATTR_NORMAL;
        char text[FN_NUM_WIDTH - FN_TEXT + 1];
        item_text(text, it, FN_TEXT, FN_NUM_WIDTH - FN_TEXT);
        form_line_chars(text);
        const int end_row = it->b[FN_END_ROW], step = it->b[FN_STEP];
        // An end row below the start makes the item run down the screen; otherwise it is a
        // horizontal line.
        if (end_row > row) {
            if (step > 128) {
                int32_t number = 0;
                num_parse_int32(text, &number);
                // A step above 128 numbers the rows, 256 - step being the distance. With step 254,
                // rows 5 to 9 and the text "1", rows 5, 7 and 9 show 1, 2 and 3.
                for (int r = row; r <= end_row; r += 256 - step)
                    scr_print_at(r, col, attr, "%*ld", static_cast<int>(it->b[FN_NUM_WIDTH]),
                                 static_cast<long>(number++));
            } else {
                for (int r = row; r <= end_row; ++r) scr_print_at(r, col, attr, "%s", text);
            }
        } else {
            // Both end columns are included: 10 to 19 gives 10 characters. The cast through
            // uint8_t keeps line characters above 127 from turning negative.
            const int n = it->b[FN_END_COL] - col + 1;
            if (n > 0 && text[0]) scr_print_at(row, col, attr, "%*r", n, static_cast<int>(static_cast<uint8_t>(text[0])));
        }
    }
    return 0;
}

// Gives the distance from the first repetition to the wanted one, to be added to the position of
// each field. Where no position is found, the offsets stay 0 and the result is still 0.
int form_group_offset(int screen, int repetition, FormItem** first, int* row_offset, int* col_offset) {
    *row_offset = *col_offset = 0;
    FormItem* f = form_find_item(screen, FK_FIELD);
    *first = f;
    if (!f) return msg_show(W_OFFSET, E_NOT_LOADED, "");
    if (mem_all_equal(f->b + FF_GROUP, 4, 0) == 0 || repetition <= 1) return 0;
    FormItem* g = nullptr;
    for (FormItem* it = f; !is_end(it) && it->b[FI_SCREEN] == screen; ++it) {
        if (it->b[FI_KIND] == FK_GROUP && it->b[FI_ROW] == f->b[FI_ROW] && it->b[FI_COL] == f->b[FI_COL]) {
            g = it;
            break;
        }
    }
    if (!g) return 0;
    // FG_COUNT leaves out the first position, and higher repetitions start again at the top. With
    // a count of 9 there are 10 rows, and repetition 12 gives 11 % 10 = 1, the second row.
    const int k = (repetition - 1) % (g->b[FG_COUNT] + 1);
    if (k == 0) return 0;
    // Pairs 1 to 12 of each repeat record; further records follow it.
    FormItem* r = g + (k - 1) / FORM_PAIRS_PER_GROUP_ITEM;
    // Each record up to r must be a group item too, or the pair would be read from an item of
    // another kind.
    for (FormItem* p = g; p < r; ++p)
        if (is_end(p + 1) || p[1].b[FI_KIND] != FK_GROUP) return 0;
    // For k = 15 the second record is used and j is 14 % 12 + 1 = 3, with the row in byte 13 and
    // the column in byte 14. These are screen positions, hence the subtraction of the first
    // field's.
    const int j = (k - 1) % FORM_PAIRS_PER_GROUP_ITEM + 1;
    *row_offset = r->b[7 + 2 * j] - f->b[FI_ROW];
    *col_offset = r->b[8 + 2 * j] - f->b[FI_COL];
    return 0;
}

int form_group_rows(int screen, int* rows) {
    *rows = 0;
    if (!form_find_item(screen, FK_HEADER) && !screen_loaded(form_screen_ctx, screen))
        return msg_show(W_ROWS, E_NOT_LOADED, "");
    FormItem* f = form_find_item(screen, FK_FIELD);
    FormItem* g = form_find_item(screen, FK_GROUP);
    // The first position is not in the count, so 1 is added. A loaded screen without a repeating
    // group gives 0 rows.
    if (f && g) *rows = g->b[FG_COUNT] + 1;
    return 0;
}

int form_show_fields(int screen, int repetition) {
    FormItem* f;
    int ro, co;
    int rc = form_group_offset(screen, repetition, &f, &ro, &co);
    if (rc) return rc;
    for (FormItem* it = f; !is_end(it) && it->b[FI_SCREEN] == screen && it->b[FI_KIND] == FK_FIELD; ++it) {
        rc = form_format_item(it, it->b[FI_ROW] + ro, it->b[FI_COL] + co);
        // A field that cannot be shown gets its message, and the remaining fields are still
        // printed.
        if (rc) msg_show(W_SHOW, rc, "");
    }
    return 0;
}

// Covers the fields of one repetition with blanks in reverse video, display-only ones included.
// The stored values stay as they are.
int form_blank_fields(int screen, int repetition) {
    FormItem* f;
    int ro, co;
    if (form_group_offset(screen, repetition, &f, &ro, &co)) return 0;
    for (FormItem* it = f; !is_end(it) && it->b[FI_SCREEN] == screen && it->b[FI_KIND] == FK_FIELD; ++it)
        if (it->b[FF_WIDTH] > 0)
            scr_print_at(it->b[FI_ROW] + ro, it->b[FI_COL] + co, ATTR_REVERSE, "%*r",
                         static_cast<int>(it->b[FF_WIDTH]), ' ');
    return 0;
}

// The overloads tie the C++ type of the variable to its storage type, which bind then compares
// with the type of the field.
int form_bind(char letter, int number, int field, double* v) {
    return bind(letter, number, field, v, FormCType::Double, 8);
}
int form_bind(char letter, int number, int field, int16_t* v) {
    return bind(letter, number, field, v, FormCType::Int16, 2);
}
int form_bind(char letter, int number, int field, int32_t* v) {
    return bind(letter, number, field, v, FormCType::Int32, 4);
}
int form_bind(char letter, int number, int field, uint8_t* v) {
    return bind(letter, number, field, v, FormCType::Byte, 1);
}
int form_bind(char letter, int number, int field, char* text, size_t cap) {
    return bind(letter, number, field, text, FormCType::Text, cap);
}

// The result points into the value table and is good until the context is closed or loaded again.
int form_get_binding(char letter, int number, int field, FormValue** out) {
    return find_value(letter, number, field, W_BIND, out, nullptr);
}

int form_get_value(char letter, int number, int field, double* out) {
    FormValue* v;
    int rc = find_value(letter, number, field, W_GET, &v, nullptr);
    if (rc) return rc;
    if (v->ctype != FormCType::Double) return msg_show(W_GET, E_NOT_BOUND, "");
    std::memcpy(out, v->ptr, sizeof *out);
    return 0;
}

int form_set_value(char letter, int number, int field, double value) {
    FormValue* v;
    int rc = find_value(letter, number, field, W_SET, &v, nullptr);
    if (rc) return rc;
    if (v->ctype != FormCType::Double) return msg_show(W_SET, E_NOT_BOUND, "");
    // The value is cut to four decimals on the way in, the same precision form_format_item uses
    // before it tests for zero.
    num_round(&value, 4, 'N');
    std::memcpy(v->ptr, &value, sizeof value);
    return 0;
}

// Changes the first range rule ('F' or '4') of the field in memory. The file is not touched, so
// the next form_load brings back the old bounds.
int form_set_range(int screen, int field, const char* low, const char* high) {
    FormItem* it = form_find_item(screen, FK_RULE);
    for (; it && !is_end(it) && it->b[FI_SCREEN] == screen && it->b[FI_KIND] == FK_RULE; ++it) {
        const uint8_t letter = it->b[FR_LETTER];
        if (form_item_number(it, FR_FIELD) != field || (letter != 'F' && letter != '4')) continue;
        // Both bounds are cleared first, so that a shorter new one leaves no old characters behind
        // it.
        std::memset(it->b + FR_LOW, 0, FR_FIELD - FR_LOW);
        std::memcpy(it->b + FR_LOW, low, strnlen(low, FORM_RANGE_CHARS));
        std::memcpy(it->b + FR_HIGH, high, strnlen(high, FORM_RANGE_CHARS));
        return 0;
    }
    return msg_show(W_RANGE, E_NOT_LOADED, "");
}

void form_set_decimals(const uint8_t* table, int count) {
    FormContext& c = form_screen_ctx;
    if (!live(c) || !table) return;
    for (FormItem* it = c.items; !is_end(it); ++it) {
        const int index = it->b[FF_DECTAB];
        if (it->b[FI_KIND] != FK_FIELD || index == 0 || index > count) continue;
        // Table entries are counted from 1. The 0x80 bit of the field survives: 0x82 with a table
        // value of 3 becomes 0x83.
        it->b[FF_DECIMALS] = static_cast<uint8_t>((it->b[FF_DECIMALS] & 0x80) | (table[index - 1] & 0x7F));
    }
}

// The row picks the use: 0 or more prints on the screen, -1 gives just the text, -2 gives a row of
// X for the width, and lower values are the report's amount modes.
int form_format_item(FormItem* it, int row, int col) {
    form_text[0] = 0;
    const bool report = row < -1;
    const char disp = static_cast<char>(report ? it->b[FF_STYLE] : it->b[FF_SHOW]);
    const bool at = row >= 0 && col >= 0;
    // On the screen just the display letters 'D' and 'Z' are shown; for others the place is left
    // untouched and form_text is empty.
    if (!report && at && disp != 'D' && disp != 'Z') return 0;
    const int width = it->b[FF_WIDTH];
    if (row == -2) {
        text_sprintf(form_text, "%*r", width, 'X');
        return 0;
    }
    const int attr = highlighted(it->b[FF_STYLE]) ? ATTR_REVERSE : ATTR_NORMAL;
    // The place is blanked before the value is read, so a shorter value or a failed read leaves
    // nothing of the old one.
    if (at && width > 0) scr_print_at(row, col, attr, "%*r", width, ' ');

    ItemValue v;
    int rc = read_value(it, report, &v);
    if (rc) return rc;
    if (width == 0) return 0;

    const bool zero_blank = disp == 'Z';
    char buf[FORM_TEXT_SIZE] = {};
    switch (it->b[FF_TYPE]) {
    case 'D':
    case 'F': {
        double d = v.d;
        // Rounding comes before the zero test, so a remainder such as 0.00001 counts as zero and
        // is left blank under 'Z' and 'F'.
        num_round(&d, 4, 'N');
        if ((disp == 'Z' || disp == 'F') && d == 0) break;
        format_amount(it, d, row, disp, buf);
        break;
    }
    case 'I':
        if (zero_blank && v.l == 0) break;
        num_format_int(static_cast<int16_t>(v.l), buf, width, it->b[FF_DECIMALS]);
        break;
    case 'J':
        if (zero_blank && v.l == 0) break;
        // dt_format goes by the global dt_order, which is set for this call and put back to 0
        // right after.
        dt_order = dt_system_order;
        text_sprintf(buf, "%-*s", width, dt_format(v.l));
        dt_order = 0;
        break;
    case 'L':
        if (zero_blank && v.l == 0) break;
        num_format_long(v.l, buf, width, it->b[FF_DECIMALS]);
        break;
    case 'T':
    // This pads to the width but does not cut. The text is cut for the screen further down, while
    // form_text keeps its full length.
    case 'C': text_sprintf(buf, "%-*s", width, v.text); break;
    case 'Y':
        if (zero_blank && v.l == 0) break;
        text_sprintf(buf, "%*d", width, static_cast<int>(v.l & 0xFF));
        break;
    default: break;
    }
    std::memcpy(form_text, buf, sizeof form_text);
    if (at) {
        char shown[FORM_TEXT_SIZE];
        text_sprintf(shown, "%.*s", width, buf);
        // An empty text is not printed; the blanks put there earlier already show it.
        if (shown[0]) scr_print_at(row, col, attr, "%s", shown);
    }
    return 0;
}

// Brings back the labels and lines of screen 1. Field values are not drawn here; form_show_fields
// does that.
int form_redraw_screen() {
    scr_reset(0);
    return form_draw(1);
}
