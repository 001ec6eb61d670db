// The entry loop and field validation.
#include "runtime/screen/entry.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/data/btree.h"
#include "runtime/data/fields.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/screen/help.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/lookup.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

// Takes the operator through the input fields of one screen or one row of its repeating group, and
// puts what is typed into the data record or the bound variable. entry_run reads a text and hands
// it to entry_store, which normalises it by field type, has entry_validate test it against the
// field's rule, and then writes it. entry_next_field moves on, testing the stored value of the
// field being left. The steps share entry_current, which has to be set before a store or a
// validation. A result of -1 or -2 keeps the operator on a field, while another error ends the
// loop.
FormItem* entry_current = nullptr;

namespace {

constexpr int WHERE = 76;
constexpr int TEXT = FORM_TEXT_SIZE;

// Offsets of the repetition being edited.
int row_off = 0, col_off = 0;

// The item table ends with an item whose screen byte is 0xFF, so stepping past the last field
// fails this test and stops the callers' walks.
bool is_field_of(const FormItem* it, int screen) {
    return it->b[FI_SCREEN] == screen && it->b[FI_KIND] == FK_FIELD;
}

bool is_input(const FormItem* it) {
    const uint8_t e = it->b[FF_ENTRY];
    return e == 'I' || e == 'M' || e == 'V';
}

bool is_text_type(const FormItem* it) { return it->b[FF_TYPE] == 'T' || it->b[FF_TYPE] == 'C'; }

// Cuts the text to cap - 1 characters and adds the NUL. memmove allows in and out to overlap.
void copy_text(char* out, size_t cap, const char* in) {
    if (cap == 0) return;
    size_t n = strnlen(in, cap - 1);
    std::memmove(out, in, n);
    out[n] = 0;
}

void trim_right(char* t) {
    size_t n = std::strlen(t);
    while (n > 0 && t[n - 1] == ' ') t[--n] = 0;
}

// The stored value of the item as the operator sees it in the field.
void edit_text(FormItem* it, char* out, size_t cap) {
    // Row and column -1 format the value into form_text without printing it and without the test
    // for hidden fields. When the value cannot be read, form_text stays empty and the edit starts
    // blank.
    form_format_item(it, -1, -1);
    const char* t = form_text;
    // Numbers come back right-aligned, so their leading blanks are padding. In a text that is not
    // right-aligned, leading blanks belong to the value and are kept.
    if (!is_text_type(it) || it->b[FF_ALIGN] == 'R')
        while (*t == ' ') ++t;
    copy_text(out, cap, t);
    trim_right(out);
}

// A typed number: blanks around it, a sign in front or behind, digits with at
// most one point. Anything else is not taken for a number (a text that only
// begins like one, "12X", included).
bool number_text(const char* text, double* out) {
    const char* p = text;
    while (*p == ' ') ++p;
    const char* e = p + std::strlen(p);
    while (e > p && e[-1] == ' ') --e;
    // A blank text counts as the number 0, so an emptied number field passes as 0 and an empty
    // range bound reads as 0.
    if (p == e) {
        *out = 0;
        return true;
    }
    const char* q = p;
    if (*q == '-' || *q == '+') ++q;
    const char* end = e;
    if (end > q && end[-1] == '-') --end;
    int digits = 0, points = 0;
    // With "-12.50" the sign has been skipped and the loop finds four digits and one point. In
    // "1.2.3" the second point brings points to 2 and the text is refused.
    for (const char* c = q; c < end; ++c) {
        if (*c >= '0' && *c <= '9') ++digits;
        else if (*c == '.' && ++points == 1) continue;
        else return false;
    }
    if (digits == 0 || e - p > 29) return false;
    double v = 0;
    if (num_parse_double(text, &v) != 0 || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// The value must equal itself at 0 decimals: "12.00" passes, "12.5" does not. Both bounds are
// inclusive, and out is written on success alone.
bool whole_within(const char* text, double low, double high, double* out) {
    double v;
    if (!number_text(text, &v)) return false;
    double cut = v;
    num_round(&cut, 0, 'T');
    if (cut != v || v < low || v > high) return false;
    *out = v;
    return true;
}

// A rule belongs to the field that has the same row and column. The rules of a screen stand
// together in the table, so the search ends at the first item of another kind or screen.
FormItem* rule_of(int screen, const FormItem* field) {
    FormItem* r = form_find_item(screen, FK_RULE);
    for (; r && r->b[FI_SCREEN] == screen && r->b[FI_KIND] == FK_RULE; ++r)
        if (r->b[FI_ROW] == field->b[FI_ROW] && r->b[FI_COL] == field->b[FI_COL]) return r;
    return nullptr;
}

int rule_slot(const FormItem* rule) {
    // The module name may fill its five bytes in the record without a NUL, so it is copied into a
    // longer, zeroed array first.
    char module[6] = {};
    std::memcpy(module, rule->b + FR_MODULE, 5);
    module[5] = 0;
    return db_find_slot(module, "00", rule->b[FR_FILE]);
}

// Text comparison in byte order, the terminating NUL included.
int compare_text(const char* a, const char* b) {
    // The shorter length, NUL included, decides how much is compared. "AB" against "ABC" compares
    // three bytes, and the NUL sorts before 'C'. Equal therefore means that the whole texts are
    // equal.
    size_t n = std::strlen(a) + 1, m = std::strlen(b) + 1;
    return std::memcmp(a, b, n < m ? n : m);
}

int refuse() { return msg_show(WHERE, E_INVALID, ""); }

// Prints the stored value in its display format over whatever was typed, at the place of the
// repetition being edited.
void show_current() {
    FormItem* it = entry_current;
    form_format_item(it, it->b[FI_ROW] + row_off, it->b[FI_COL] + col_off);
}

// The previous input field of the screen, or null.
FormItem* previous_input(FormItem* first, FormItem* it) {
    // first is the first field item of the screen and must lie in the same table as it; the walk
    // back does not go below it.
    while (it > first) {
        --it;
        if (is_input(it)) return it;
    }
    return nullptr;
}

}  // namespace

int entry_is_display_only() { return entry_current && !is_input(entry_current) ? 1 : 0; }

// Text that is not a number is reported as outside, and so is any text when one of the bounds is
// not a number.
int entry_check_range(const char* low, const char* text, const char* high) {
    double lo, v, hi;
    if (!number_text(text, &v) || !number_text(low, &lo) || !number_text(high, &hi)) return 1;
    return lo <= v && v <= hi ? 0 : 1;
}

int entry_check_width(const char* text) {
    const FormItem* it = entry_current;
    if (!it) return -1;
    const int d = it->b[FF_DECIMALS] & 0x7F;
    // The low seven bits of the decimals byte are the number of decimals; without the 0x80 bit one
    // column is kept for the sign. Width 8 with 2 decimals leaves 8 - 1 - 1 - 2 = 4 digits, a
    // range of -9999.99 to 9999.99; with the bit set it is 99999.99 either way.
    int digits = it->b[FF_WIDTH] - ((it->b[FF_DECIMALS] & 0x80) ? 0 : 1) - (d > 0 ? 1 : 0) - d;
    // However wide the field is, no more than nine digits may stand before the point.
    if (digits > 9) digits = 9;
    if (digits < 0) digits = 0;
    // One repeated text at a time: text_repeat gives the same buffer each call.
    char whole[16], high[32], low[33];
    text_sprintf(whole, "%s", text_repeat('9', digits));
    text_sprintf(high, "%s%s%s", whole, d > 0 ? "." : "", d > 0 ? text_repeat('9', d) : "");
    // A field with no room for a digit, such as width 1 without the 0x80 bit, accepts just zero.
    if (digits == 0 && d == 0) text_sprintf(high, "0");
    text_sprintf(low, "-%s", high);
    return entry_check_range(low, text, high) == 0 ? 0 : -1;
}

int entry_check_list(const FormItem* rule, const char* text) {
    char want[TEXT];
    copy_text(want, sizeof want, text);
    trim_right(want);   // a text field holds its entry padded to the width
    // Each entry is closed by a '|': "A|BC|" with a count of 2 holds "A" and "BC". Length and
    // bytes must both agree, so "B" does not match "BC" and case matters.
    const char* p = reinterpret_cast<const char*>(rule->b + FR_ENTRIES);
    const char* end = p + FORM_LIST_BYTES;
    for (int i = 0; i < rule->b[FR_COUNT] && p < end; ++i) {
        const char* bar = static_cast<const char*>(std::memchr(p, '|', static_cast<size_t>(end - p)));
        // An entry without its closing bar inside the list area ends the search, whatever the
        // count says.
        if (!bar) break;
        const size_t n = static_cast<size_t>(bar - p);
        if (std::strlen(want) == n && std::memcmp(want, p, n) == 0) return 0;
        p = bar + 1;
    }
    return -1;
}

int entry_check_file(const FormItem* rule, char* text, size_t cap) {
    const int slot = rule_slot(rule);
    if (slot < 0) return 0;   // the program does not have that file open
    if (text_is_blank(text)) return -1;
    IndexHeader h{};
    // keylen counts four bytes besides the key's characters: 14 means a key of 10. At 4 or less
    // there is nothing to compare.
    if (key_read_header(slot, &h) || h.keylen <= 4) return -1;
    const size_t keylen = static_cast<size_t>(h.keylen - 4);
    // The typed text without the blanks that pad it to the field's width is
    // the beginning of a key.
    char prefix[TEXT];
    copy_text(prefix, sizeof prefix, text);
    trim_right(prefix);
    size_t len = std::strlen(prefix);
    if (len > keylen) len = keylen;
    uint8_t key[512] = {};
    // The key buffer is also where the found key is taken from, so the full stored length must fit
    // before key_find is called.
    if (static_cast<size_t>(h.keylen) > sizeof key) return -1;
    std::memcpy(key, prefix, len);
    if (key_find(key, static_cast<int>(len), 0, slot) <= 0) return -1;
    // The stored key, cut to the field's width and the key's own length.
    size_t n = entry_current ? entry_current->b[FF_WIDTH] : keylen;
    if (n > keylen) n = keylen;
    if (n > cap - 1) n = cap - 1;
    std::memcpy(text, key, n);
    text[n] = 0;
    return 0;
}

int entry_validate(int screen, char* text, size_t cap) {
    FormItem* it = entry_current;
    if (screen < 0) screen = -screen;
    // Display-only fields and fields that do not ask for validation count as valid, so
    // entry_next_field can run this test on any field it leaves.
    if (!it || it->b[FF_VALIDATE] != 'Y' || !is_input(it)) return 0;
    if (it->b[FF_TYPE] == 'J') {
        char t[TEXT];
        copy_text(t, sizeof t, text);
        trim_right(t);
        // An empty or zero date is refused even when the field has no rule, which is why this
        // comes before the search for one.
        if (t[0] == 0 || std::strcmp(t, "00/00/00") == 0) return -1;
    }
    const FormItem* rule = rule_of(screen, it);
    if (!rule) return 0;
    switch (rule->b[FR_LETTER]) {
    case '1':
    case 'V': return entry_check_file(rule, text, cap);
    case 'D':
    case '2': {
        const int slot = rule_slot(rule);
        if (slot < 0) return 0;
        double v;
        // Record numbers are whole and not negative; '2' refuses 0 as well.
        if (!whole_within(text, 0, 2147483647.0, &v)) return -1;
        // Record number 0 is settled here and is not looked up: rule 'D' accepts it, rule '2' does
        // not.
        if (v == 0) return rule->b[FR_LETTER] == '2' ? -1 : 0;
        // E_IN_USE is the good answer: the number must name a record that exists, so a free one is
        // refused.
        return db_is_free(static_cast<int32_t>(v), slot) == E_IN_USE ? 0 : -1;
    }
    case '3':
    case 'S': return entry_check_list(rule, text);
    default: {
        char low[FORM_RANGE_CHARS + 2] = {}, high[FORM_RANGE_CHARS + 2] = {};
        // A bound may fill its place in the record without a NUL; the zeroed arrays supply it.
        std::memcpy(low, rule->b + FR_LOW, strnlen(reinterpret_cast<const char*>(rule->b + FR_LOW), 12));
        std::memcpy(high, rule->b + FR_HIGH, strnlen(reinterpret_cast<const char*>(rule->b + FR_HIGH), 12));
        // Text ranges go by byte order and not by numeric value: "10" comes before "9". Both
        // bounds are inclusive.
        if (is_text_type(it)) return compare_text(low, text) <= 0 && compare_text(text, high) <= 0 ? 0 : -1;
        return entry_check_range(low, text, high) == 0 ? 0 : -1;
    }
    }
}

// Works in a fixed order: check and normalise by type, validate, convert, write. Nothing is
// written when the result is -1, though text may already have been changed.
int entry_store(int screen, char* text, size_t cap) {
    FormItem* it = entry_current;
    if (!it || cap == 0) return -1;
    if (screen < 0) screen = -screen;
    const char type = static_cast<char>(it->b[FF_TYPE]);
    const int width = it->b[FF_WIDTH];
    double num = 0;
    switch (type) {
    case 'D':
        if (entry_check_width(text) != 0) return -1;
        break;
    case 'F':
        if (!number_text(text, &num) || num < -214748.36 || num > 214748.36) return -1;
        break;
    case 'I':
        if (!whole_within(text, -32768, 32767, &num)) return -1;
        break;
    case 'Y':
        if (!whole_within(text, 0, 255, &num)) return -1;
        break;
    case 'L':
        // A 32-bit number: a larger one would be stored cut to its low bits.
        if (!whole_within(text, -2147483648.0, 2147483647.0, &num)) return -1;
        break;
    case 'J': {
        // dt_complete works in place on prog_line_buffer, so the text is copied in and the
        // completed date copied back. dt_order is set to the system's order just for the call and
        // put back to 0.
        copy_text(prog_line_buffer, sizeof prog_line_buffer, text);
        trim_right(prog_line_buffer);
        dt_order = dt_system_order;
        dt_complete();
        dt_order = 0;
        copy_text(text, cap, prog_line_buffer);
        break;
    }
    case 'T':
    case 'C': {
        // Formatting needs a separate source because text is also the target. With width 5, "AB"
        // becomes "   AB" under 'R' and "AB   " under 'L'; other alignments keep the text as
        // typed.
        char t[TEXT];
        copy_text(t, sizeof t, text);
        const int n = static_cast<int>(std::strlen(t));
        if (it->b[FF_ALIGN] == 'R' && n < width) text_sprintf(text, cap, "%*s", width, t);
        else if (it->b[FF_ALIGN] == 'L' && n < width) text_sprintf(text, cap, "%-*s", width, t);
        break;
    }
    default: return -1;
    }
    // Validation must follow the normalising, so that the rule sees the completed date or padded
    // text, and precede the conversion, because a file rule may replace text by the stored key.
    if (it->b[FF_VALIDATE] == 'Y') {
        int rc = entry_validate(screen, text, cap);
        if (rc) return rc;
    }

    // The value in the form the field's storage takes.
    double d = 0;
    int16_t i16 = 0;
    int32_t i32 = 0;
    uint8_t byte = 0;
    const void* value = nullptr;
    switch (type) {
    case 'D':
    case 'F':
        // The text is parsed here because the width check for 'D' leaves num unset.
        if (!number_text(text, &d)) return -1;
        num_round(&d, it->b[FF_DECIMALS] & 0x7F, static_cast<char>(it->b[FF_ROUND]));
        value = &d;
        break;
    case 'I':
        i16 = static_cast<int16_t>(num);
        d = num;
        value = &i16;
        break;
    case 'L':
        i32 = static_cast<int32_t>(num);
        d = num;
        value = &i32;
        break;
    case 'Y':
        byte = static_cast<uint8_t>(num);
        d = num;
        value = &byte;
        break;
    case 'J':
        dt_order = dt_system_order;
        i32 = std::strcmp(text, "00/00/00") == 0 ? 0 : dt_parse(text);
        dt_order = 0;
        // A date goes into a record as the 32-bit number but into a bound variable as a double, so
        // both are filled.
        d = i32;
        value = &i32;
        break;
    default: value = text; break;
    }

    if (it->b[FF_SOURCE] == 'D') {
        char module[6] = {};
        std::memcpy(module, it->b + FF_MODULE, 5);
        module[5] = 0;
        const int slot = db_find_slot(module, "00", it->b[FF_FILE]);
        // This is not -1 on purpose of the callers' logic: entry_run asks again on -1, but ends on
        // E_HANDLE, which retyping could not cure.
        if (slot < 0) return E_HANDLE;
        return fld_put(it->b[FF_RECTYPE], form_item_number(it, FF_NUMBER), value, slot);
    }
    FormValue* v = form_item_value(form_screen_ctx, it);
    if (!v) return msg_show(WHERE, E_NOT_BOUND, "");
    // Binding lets a field type have one storage type, so the local copied here is the one the
    // conversion above filled. Text is cut to the variable's capacity.
    switch (v->ctype) {
    case FormCType::Double: std::memcpy(v->ptr, &d, sizeof d); break;
    case FormCType::Int16: std::memcpy(v->ptr, &i16, sizeof i16); break;
    case FormCType::Int32: std::memcpy(v->ptr, &i32, sizeof i32); break;
    case FormCType::Byte: std::memcpy(v->ptr, &byte, 1); break;
    case FormCType::Text: copy_text(static_cast<char*>(v->ptr), v->cap, text); break;
    default: return msg_show(WHERE, E_NOT_BOUND, "");
    }
    return 0;
}

// A positive state counts the input fields to move, 1 being the next one. With 0 or less the walk
// runs on to the next 'M' field or the end of the screen.
int entry_next_field(int screen, int16_t* state) {
    if (screen < 0) screen = -screen;
    for (;;) {
        FormItem* it = entry_current;
        if (!it) return -1;
        char text[TEXT];
        // It is the stored value that is tested, not what is on the screen. On failure
        // entry_current stays on that field for the operator to correct.
        edit_text(it, text, sizeof text);
        if (entry_validate(screen, text, sizeof text) != 0) {
            *state = 0;
            return -2;
        }
        FormItem* next = it + 1;
        if (!is_field_of(next, screen)) {
            // The count left over can be carried to another screen. From the second of three input
            // fields a state of 5 drops to 4 on the third and to 3 here; entry_run then skips 3
            // fields there, which makes five moves.
            if (*state > 0) --*state;
            return -1;
        }
        entry_current = next;
        if (!is_input(next)) continue;
        // A mandatory field stops the walk even when the count is not used up, and the rest of the
        // count is dropped.
        if (next->b[FF_ENTRY] == 'M') {
            *state = 0;
            return 0;
        }
        if (*state > 0) {
            if (*state == 1) return 0;
            --*state;
            continue;
        }
        *state = -1;
    }
}

void entry_last_field(int screen) {
    if (screen < 0) screen = -screen;
    FormItem* it = form_find_item(screen, FK_FIELD);
    if (!it) return;
    // With no input field on the screen the first field becomes current; with no fields at all
    // entry_current is left alone.
    entry_current = it;
    for (; is_field_of(it, screen); ++it)
        if (is_input(it)) entry_current = it;
}

int entry_run(int screen, int repetition, int16_t* state) {
    const bool cut_rule = screen < 0;
    if (screen < 0) screen = -screen;
    FormItem* first;
    // A screen without fields (not loaded) cannot be entered: not a success.
    if (const int rc = form_group_offset(screen, repetition, &first, &row_off, &col_off)) return rc;
    entry_current = first;
    if (*state == -2) {
        entry_last_field(screen);
        *state = 0;
    } else if (*state > 0) {
        // A result of -2 does not end the entry: it starts on the field whose stored value failed.
        if (entry_next_field(screen, state) == -1) return 0;
    }
    if (!is_input(entry_current)) {
        // The first field may be display only. A local count moves on to the first input field and
        // leaves the caller's state untouched.
        int16_t one = 1;
        if (entry_next_field(screen, &one) == -1) return 0;
    }

    bool reformat = true, cut = cut_rule;
    char edit[TEXT] = {}, before[TEXT] = {};
    for (;;) {
        FormItem* it = entry_current;
        const int width = it->b[FF_WIDTH];
        const uint8_t style = it->b[FF_STYLE];
        const int attr = (style == 'L' || style == 'l') ? ATTR_NORMAL : ATTR_REVERSE;
        // 'L' and 'l' show the field in normal video and other styles in reverse; the capitals 'H'
        // and 'L' also set the 0x40 bit for kbd_input.
        const int mode = attr | ((style == 'H' || style == 'L') ? 0x40 : 0);
        if (reformat) {
            edit_text(it, edit, sizeof edit);
            // before keeps the stored text for the later comparison. It is not refreshed after a
            // lookup, so a chosen key counts as a change.
            std::memcpy(before, edit, sizeof before);
        }
        reformat = true;
        const bool f6 = lookup_run(it, edit, 0) == 0;
        const int row = it->b[FI_ROW] + row_off, col = it->b[FI_COL] + col_off;
        // Two flags travel in the position: a negative row asks for cutting at the cursor, and 80
        // added to the column says that the field has a lookup.
        int rc = kbd_input(cut ? -row : row, col + (f6 ? 80 : 0), mode, width, edit);
        // A lookup switches cutting off for one input, so that Enter does not shorten the chosen
        // key; here the caller's setting returns.
        cut = cut_rule;
        if (rc == KEY_F1) {
            help_show(prog_ctx.program, screen, it->b[FF_SOURCE], form_item_number(it, FF_NUMBER));
            continue;
        }
        if (rc == KEY_F6) {
            if (lookup_run(it, edit, 1) == 0) {
                reformat = false;   // the chosen key is edited further
                cut = false;
            }
            continue;
        }
        lookup_check_choice(it, edit);
        const bool changed = std::strcmp(edit, before) != 0;
        if (rc == -45 && !text_is_blank(edit)) rc = 0;
        const bool skip = rc != E_BACK && (edit[0] == ';' || edit[0] == '@');

        if (rc == E_BACK) {
            // Going back stores a changed text, which must be acceptable; an unchanged one is left
            // without any check.
            if (changed) {
                int s = entry_store(screen, edit, sizeof edit);
                if (s == -1) {
                    refuse();
                    continue;
                }
                if (s) return msg_show(WHERE, s, "");
            }
            show_current();
            FormItem* prev = previous_input(first, it);
            if (!prev) {
                *state = -2;
                return E_BACK;
            }
            entry_current = prev;
            continue;
        }
        if (skip) {
            const char* p = edit + 1;
            bool digits = true;
            // An empty rest leaves digits true, so a lone ';' or '@' is a valid command with n =
            // 0.
            for (const char* c = p; *c; ++c) digits = digits && *c >= '0' && *c <= '9';
            show_current();
            // Four digits at most keep the count within the 16-bit state. A mandatory field cannot
            // be left by a skip.
            if (!digits || std::strlen(p) > 4 || it->b[FF_ENTRY] == 'M') {
                refuse();
                continue;
            }
            const int n = *p ? static_cast<int>(std::strtol(p, nullptr, 10)) : 0;
            int r;
            // ";3" moves on three input fields. ";" and ";0" run on to the next mandatory field or
            // the end of the screen.
            if (n != 0) {
                *state = static_cast<int16_t>(n);
                r = entry_next_field(screen, state);
            } else {
                char text[TEXT];
                edit_text(it, text, sizeof text);
                if (entry_validate(screen, text, sizeof text) != 0) {
                    refuse();
                    continue;
                }
                *state = -1;
                r = entry_next_field(screen, state);
            }
            if (r == -1) return 0;
            if (r == -2) refuse();
            continue;
        }
        if (rc == -45) {
            // Down on an unchanged blank field.
            char text[TEXT];
            // The blank is not stored; the value already in storage stays and has to be valid for
            // the operator to move on.
            edit_text(it, text, sizeof text);
            if (it->b[FF_ENTRY] == 'M' || entry_validate(screen, text, sizeof text) != 0) {
                *state = 0;
                refuse();
                continue;
            }
        } else {
            // Enter stores even an unchanged text, so the type and rule checks run here as well.
            int s = entry_store(screen, edit, sizeof edit);
            if (s == -1) {
                refuse();
                continue;
            }
            if (s) return msg_show(WHERE, s, "");
            show_current();
        }
        *state = 1;
        int r = entry_next_field(screen, state);
        // Passing the last field has counted the state from 1 down to 0, so a caller that reuses
        // it starts the next screen at its first input field.
        if (r == -1) return 0;
        if (r == -2) refuse();
    }
}
