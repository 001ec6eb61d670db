// Choosing a print layout: the list of the program's layouts (screen 2) and
// the operator's answer (screen 3).
#include <cstring>

#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/report/report.h"
#include "runtime/report/report_int.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/msg.h"

namespace {

enum : int { W_FIND = 52, W_CHOOSE = 82 };
enum : int { LIST_SCREEN = 2, ANSWER_SCREEN = 3 };

// While this is 0 or more, rpt_find_layout reuses it and leaves it open; otherwise each lookup
// opens and closes the file itself.
int choose_slot = -1;        // the layout file while the operator chooses
// Low above high means that no page holds a number, which makes rpt_choose_layout build the list.
int page_low = 1, page_high = 0;   // layout numbers of the list page shown (none yet)
int next_start;              // the number in front of the next page
// Text storage of the list's description and of the answer, bound to the
// screens' text fields (their default slots hold only 7 characters).
char list_text[RPT_DESC_SIZE];
char answer_buffer[16];

// Stores a number or a text into a value field's storage, whatever its type.
void put_value(FormValue* v, int number, const char* text) {
    if (!v) return;
    switch (v->ctype) {
    case FormCType::Double: {
        double d = number;
        std::memcpy(v->ptr, &d, sizeof d);
        break;
    }
    case FormCType::Int16: {
        int16_t i = static_cast<int16_t>(number);
        std::memcpy(v->ptr, &i, sizeof i);
        break;
    }
    case FormCType::Int32: {
        int32_t i = number;
        std::memcpy(v->ptr, &i, sizeof i);
        break;
    }
    case FormCType::Byte: *static_cast<uint8_t*>(v->ptr) = static_cast<uint8_t>(number); break;
    case FormCType::Text: {
        char t[RPT_DESC_SIZE + 8];
        if (text) text_sprintf(t, "%s", text);
        else text_sprintf(t, "%d", number);
        // One byte is kept back for the terminator, so a cap of 16 takes 15 characters at most.
        size_t n = strnlen(t, v->cap > 0 ? v->cap - 1u : 0u);
        std::memcpy(v->ptr, t, n);
        static_cast<char*>(v->ptr)[n] = 0;
        break;
    }
    default: break;
    }
}

FormValue* value_of(int screen, int field) {
    FormValue* v = nullptr;
    return form_get_binding('S', screen, field, &v) == 0 ? v : nullptr;
}

// A text field gets storage of its own; a number field keeps its slot.
FormValue* text_value(int screen, int field, char* buffer, size_t cap) {
    FormValue* v = value_of(screen, field);
    // After binding, the value is looked up again so that the caller gets the new storage; if
    // binding fails, the default slot is used.
    if (v && v->ctype == FormCType::Text && form_bind('S', screen, field, buffer, cap) == 0) v = value_of(screen, field);
    return v;
}

// The operator's answer as text.
void answer_text(const FormValue* v, char* out, size_t cap) {
    // Stays empty for a missing field, and rpt_choose_layout refuses an empty answer as not a
    // number.
    out[0] = 0;
    if (!v) return;
    switch (v->ctype) {
    case FormCType::Text: {
        size_t n = strnlen(static_cast<const char*>(v->ptr), v->cap);
        if (n >= cap) n = cap - 1;
        std::memcpy(out, v->ptr, n);
        out[n] = 0;
        break;
    }
    case FormCType::Double: {
        double d;
        std::memcpy(&d, v->ptr, sizeof d);
        text_sprintf(out, cap, "%ld", static_cast<long>(d));
        break;
    }
    case FormCType::Int16: {
        int16_t i;
        std::memcpy(&i, v->ptr, sizeof i);
        text_sprintf(out, cap, "%d", static_cast<int>(i));
        break;
    }
    case FormCType::Int32: {
        int32_t i;
        std::memcpy(&i, v->ptr, sizeof i);
        text_sprintf(out, cap, "%ld", static_cast<long>(i));
        break;
    }
    case FormCType::Byte: text_sprintf(out, cap, "%d", static_cast<int>(*static_cast<const uint8_t*>(v->ptr))); break;
    default: break;
    }
}

}  // namespace

// The result depends on check. With check 0 it is 0 for found or an error code; otherwise it is 1
// for found and 0 for not found, a file that can't be opened included. While choose_slot is open,
// module and company are not used.
int rpt_find_layout(const char* module, const char* company, int number, char* description, int check) {
    int slot = choose_slot;
    const bool own = slot < 0;
    if (own) {
        char name[32];
        int rc = rpt_open_layout_file(module, company, &slot, name, sizeof name);
        if (rc) {
            msg_show(W_FIND, rc, name);
            return check ? 0 : rc;
        }
    }
    DataFileHeader h{};
    int32_t r = 0;
    uint8_t rec[FORM_ITEM_SIZE];
    if (db_read_header(&h, slot) == 0 && h.highest >= 1) {
        // Without check the layout's header is looked up, with check a record of section 1, so a
        // layout that has a header but no section 1 is listed but can't be chosen.
        const uint8_t key[3] = {prog_ctx.program, static_cast<uint8_t>(number), static_cast<uint8_t>(check ? 1 : 0)};
        // The key holds the number in one byte, so 257 would find layout 1 without this range
        // test.
        r = number >= 1 && number <= 255 ? db_search(1, h.highest, key, 3, rec, FORM_ITEM_SIZE, 0, slot, W_FIND, 0) : 0;
    }
    if (own) db_close(slot);
    if (check) return r > 0 ? 1 : 0;
    if (r <= 0) return E_NO_LAYOUT;
    if (description) {
        size_t n = strnlen(reinterpret_cast<const char*>(rec + RL_DESC), RPT_DESC_SIZE - 1);
        std::memcpy(description, rec + RL_DESC, n);
        description[n] = 0;
    }
    return 0;
}

// start is the number in front of the page. With 10 rows and layouts 1 to 12, start 0 shows 1 to
// 10 and sets next_start to 10; that page shows 11 and 12 and sets next_start to 0, the first page
// again.
void rpt_list_layouts(int start) {
    int rows = 0;
    form_group_rows(LIST_SCREEN, &rows);
    if (rows < 1) rows = 1;
    if (start < 0) start = 0;
    // Blanked before filling, because a short page returns early and would leave old rows
    // standing.
    for (int r = 1; r <= rows; ++r) form_blank_fields(LIST_SCREEN, r);
    FormValue* number = value_of(LIST_SCREEN, 1);
    FormValue* text = text_value(LIST_SCREEN, 2, list_text, sizeof list_text);
    page_low = start + 1;
    page_high = start;
    next_start = 0;
    int n = start + 1;
    for (int r = 1; r <= rows; ++r, ++n) {
        char description[RPT_DESC_SIZE];
        // The list ends at the first number without a layout; the next page starts again at 1.
        if (n > 255 || rpt_find_layout(prog_ctx.module, prog_ctx.company, n, description, 0) != 0) return;
        // One pair of bindings serves all rows: values are stored, then shown in row r before the
        // next row overwrites them.
        put_value(number, n, nullptr);
        put_value(text, 0, description);
        form_show_fields(LIST_SCREEN, r);
        page_high = n;
    }
    next_start = page_high < 255 ? page_high : 0;
}

// Returns 0 with the choice in rpt_state.layout, or E_BACK with the old layout unchanged. Both
// ways out go through done, which closes the file.
int rpt_choose_layout(int start) {
    char name[32];
    if (rpt_open_layout_file(prog_ctx.module, prog_ctx.company, &choose_slot, name, sizeof name) != 0) choose_slot = -1;
    auto done = [](int code) {
        if (choose_slot >= 0) db_close(choose_slot);
        choose_slot = -1;
        return code;
    };
    if (form_find_item(LIST_SCREEN, FK_HEADER)) form_draw(LIST_SCREEN);
    if (form_find_item(ANSWER_SCREEN, FK_HEADER)) form_draw(ANSWER_SCREEN);
    // A negative start forces the first page; otherwise a page listed earlier still sets the valid
    // numbers.
    if (start < 0 || page_high < page_low) rpt_list_layouts(start < 0 ? -1 : start);
    FormValue* answer = text_value(ANSWER_SCREEN, 1, answer_buffer, sizeof answer_buffer);
    for (;;) {
        put_value(answer, page_low, nullptr);
        int16_t state = 0;
        int rc = entry_run(ANSWER_SCREEN, 0, &state);
        if (rc == E_BACK || rc == E_NOT_LOADED) return done(E_BACK);
        if (rc != 0) continue;
        char text[16];
        answer_text(answer, text, sizeof text);
        const char* t = text;
        while (*t == ' ') ++t;
        // R alone turns the page; R1 falls through to the number check and is refused.
        if ((t[0] == 'R' || t[0] == 'r') && (t[1] == 0 || t[1] == ' ')) {
            rpt_list_layouts(next_start);
            continue;
        }
        int32_t n = 0;
        // A sign or letter before the first blank makes the answer invalid, and so does no text at
        // all.
        bool digits = *t != 0;
        for (const char* p = t; *p && *p != ' '; ++p) digits = digits && text_is_digit(*p);
        // Numbers off the page shown are refused too: with 11 to 20 listed, 5 is not accepted.
        if (!digits || num_parse_int32(t, &n) != 0 || n < page_low || n > page_high) {
            msg_show(W_CHOOSE, E_INVALID, "");
            continue;
        }
        if (rpt_find_layout(prog_ctx.module, prog_ctx.company, n, nullptr, 1) != 1) {
            msg_show(W_CHOOSE, E_NO_SECTION1, "");
            continue;
        }
        rpt_state.layout = static_cast<int16_t>(n);
        return done(0);
    }
}
