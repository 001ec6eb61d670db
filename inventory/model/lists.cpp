// Walking the items of a selection between two keys of an item index, and
// what the lists and reports print with.
#include "inventory/model/lists.h"

#include <cstring>

#include "inventory/model/chains.h"
#include "inventory/model/program.h"
#include "runtime/data/btree.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/report/report.h"
#include "runtime/screen/form.h"
#include "runtime/screen/msg.h"

namespace {

enum : int { WHERE_WALK = 31 };

// A bound padded with blanks to the field's width.
void padded(char* out, const char* bound, int width) {
    // The copy stops at the first NUL and blanks follow from there, so out may be the same buffer
    // as bound, as inv_text_in_range uses it. "AB" at width 4 becomes "AB" and two blanks, and a
    // longer text is cut at width. out must hold width + 1 bytes.
    int i = 0;
    for (; i < width && bound[i]; ++i) out[i] = bound[i];
    for (; i < width; ++i) out[i] = ' ';
    out[width] = '\0';
}

// In the process-sequence index, the bytes of every segment but the item
// number, the group and (when it is bounded) the location become fill.
void fill_other_segments(const ItemRange* r, uint8_t* key, uint8_t fill, bool located) {
    const FileSlot& x = db_slots[r->index_slot];
    if (x.fileno != INV_FILE_BY_SEQUENCE || !x.fields) return;
    int at = 0;
    // The descriptors are walked in step with the key bytes: at is the offset of the current
    // segment and moves on past bounded segments too. Stopping at key_length - 4 keeps the record
    // number at the end of the key out of the fill.
    for (const FieldDescriptor* f = x.fields; f->rectype != 0xFF; ++f) {
        if (f->rectype != 1) continue;
        if (at + f->length > r->key_length - 4) break;
        const bool bounded =
            f->element == IE_ITEM_NUMBER || f->element == IE_GROUP || (located && f->element == IE_LOCATION);
        if (!bounded) std::memset(key + at, fill, f->length);
        at += f->length;
    }
}

// The key of the index in use from a cleared item buffer holding the
// bounds given (location null: none).
int build_key(ItemRange* r, const char* item, const char* group, const char* location, int32_t recno,
              uint8_t* out) {
    char t[IW_ITEM_NUMBER + 1];
    // Clearing first keeps the fields of an earlier item out of the key, because key_build takes
    // its segments from this buffer.
    fld_clear_group(INV_DATA, r->items_slot);
    padded(t, item, IW_ITEM_NUMBER);
    int e = fld_put_data(IE_ITEM_NUMBER, t, r->items_slot);
    padded(t, group, IW_GROUP);
    if (!e) e = fld_put_data(IE_GROUP, t, r->items_slot);
    if (!e && location) {
        padded(t, location, IW_LOCATION);
        e = fld_put_data(IE_LOCATION, t, r->items_slot);
    }
    if (!e) e = key_build(out, recno, r->items_slot, r->index_slot, &r->key_length);
    return e;
}

int build_range_keys(ItemRange* r, const char* location_from, const char* location_to) {
    // Record number 0x7FFFFFFF sorts after the real ones and 0 before them, so entries whose text
    // equals a bound stay inside the walk. Both calls work in the item buffer, which is cleared
    // afterwards so that the bounds are not taken for an item.
    int e = build_key(r, r->item_to, r->group_to, location_to, 0x7FFFFFFF, r->to_key);
    if (!e) e = build_key(r, r->item_from, r->group_from, location_from, 0, r->from_key);
    fld_clear_group(INV_DATA, r->items_slot);
    if (e) return e;
    const bool located = location_from != nullptr;
    fill_other_segments(r, r->from_key, 0x00, located);
    fill_other_segments(r, r->to_key, 0xFF, located);
    std::memcpy(r->key, r->from_key, sizeof r->key);
    return 0;
}

// The section's value field with that number, when the layout holds one.
bool holds_value(int section, int field) {
    FormItem it;
    for (int rc = rpt_read_item(0, section, &it); rc == 0; rc = rpt_read_item(1, section, &it))
        if (it.b[FI_KIND] == FK_FIELD && it.b[FF_SOURCE] == 'V' && form_item_number(&it, FF_NUMBER) == field)
            return true;
    return false;
}

}  // namespace

void inv_range_defaults(ItemRange* r, int items_slot, int index_slot) {
    // The keys and key_length are zero after this, so the keys must be built before the walk
    // starts, and again when a bound or the index is changed.
    std::memset(r, 0, sizeof *r);
    text_sprintf(r->item_from, "%21r", ' ');
    text_sprintf(r->item_to, "%21r", 'z');
    text_sprintf(r->group_from, "%15r", ' ');
    text_sprintf(r->group_to, "%15r", 'z');
    r->items_slot = items_slot;
    r->index_slot = index_slot;
}

int inv_build_range_keys(ItemRange* r) { return build_range_keys(r, nullptr, nullptr); }

int inv_build_located_keys(ItemRange* r, const char* location_from, const char* location_to) {
    return build_range_keys(r, location_from, location_to);
}

int inv_select_index_keys(ItemRange* r, int sort, int by_number, int by_group, int by_sequence) {
    r->index_slot = sort == 2 ? by_group : sort == 3 ? by_sequence : by_number;
    return inv_build_range_keys(r);
}

int32_t inv_walk_next(ItemRange* r) {
    // The search starts from r->key and leaves the key it found there, so the next call goes on
    // behind it. The comparison with to_key covers the record number as well.
    const int32_t found = key_find(r->key, r->key_length, 1, r->index_slot);
    if (found > 0) return std::memcmp(r->key, r->to_key, static_cast<size_t>(r->key_length)) <= 0 ? found : 0;
    if (found == -E_NO_KEY || found == -E_SHORT) return 0;
    const int e = found == 0 ? E_DAMAGED : -found;
    char name[16];
    inv_file_name(name, INV_FILE_ITEMS);
    msg_show(WHERE_WALK, e, name);
    return -e;
}

int32_t inv_walk_item(ItemRange* r) {
    for (;;) {
        const int32_t found = inv_walk_next(r);
        if (found <= 0) return found;
        int32_t n = found;
        if (db_data_op(&n, r->items_slot, 'G') != 0) continue;
        // The keys bound the walk by their combined bytes, not field by field. With groups A to B
        // and items 5 to 7 in the group index, item 9 of group A lies between the keys A5 and B7
        // and is dropped here.
        if (inv_in_item_range(r)) return found;
    }
}

int inv_text_in_range(int slot, int element, int width, const char* from, const char* to) {
    char value[65] = {}, low[65], high[65];
    // The buffers hold 64 characters and a terminator, hence the limit. A wider field, or one that
    // cannot be read, counts as outside the range.
    if (width > 64 || fld_get_data(element, value, slot) != 0) return 0;
    padded(value, value, width);
    padded(low, from, width);
    padded(high, to, width);
    // This is text order, not numeric order: between "10" and "20" lies "150", but not "9".
    return std::memcmp(value, low, static_cast<size_t>(width)) >= 0 &&
           std::memcmp(value, high, static_cast<size_t>(width)) <= 0;
}

int inv_in_item_range(const ItemRange* r) {
    return inv_text_in_range(r->items_slot, IE_ITEM_NUMBER, IW_ITEM_NUMBER, r->item_from, r->item_to) &&
           inv_text_in_range(r->items_slot, IE_GROUP, IW_GROUP, r->group_from, r->group_to);
}

void inv_mask_pad(char* mask) {
    size_t n = strnlen(mask, IW_SERIAL_CODE);
    for (; n < IW_SERIAL_CODE; ++n) mask[n] = '?';
    mask[IW_SERIAL_CODE] = '\0';
}

void inv_mask_from_entry(char* mask) {
    // An entry of blanks shrinks to nothing and becomes a mask of "?" throughout, which matches
    // any code. Blanks inside the text stay and must match as blanks.
    size_t n = strnlen(mask, IW_SERIAL_CODE);
    while (n > 0 && mask[n - 1] == ' ') mask[--n] = '\0';
    inv_mask_pad(mask);
}

int inv_match_mask(const char* mask, const char* code) {
    for (int i = 0; i < INV_MASK_SIZE; ++i)
        if (mask[i] != '?' && mask[i] != code[i]) return 0;
    return 1;
}

int inv_section_lines(int section) {
    FormItem header;
    return rpt_read_item(0, section, &header) == 0 ? header.b[RS_LINES] : 0;
}

int inv_usable_lines() { return rpt_state.page_length - rpt_state.reserve; }

int inv_report_page_check(ReportPage* p, int section, int lines) {
    if (lines <= 0) lines = inv_section_lines(section);
    int room = inv_usable_lines();
    if (p->limit > 0 && p->limit < room) room = p->limit;
    // The section may fill the page exactly: with room for 60 lines and 58 printed, a section of 2
    // stays and one of 3 begins a new page. Page number 0 begins a page whatever the count.
    if (p->page != 0 && rpt_state.lines + lines <= room) return 0;
    if (p->page > 0) rpt_new_page();
    // The number must grow before the heading is printed, because the heading shows it. The
    // heading goes straight to rpt_print_section, since inv_report_line would come back into this
    // check.
    p->page += 1;
    num_round(&p->page, 0, 'N');
    rpt_print_section(p->heading > 0 ? p->heading : 1, 0, 'N');
    return 1;
}

int inv_report_line(ReportPage* p, int section) {
    // Whether a page was begun is not passed on; the caller gets the result of printing the
    // section.
    inv_report_page_check(p, section);
    return rpt_print_section(section, 0, 'N');
}

bool inv_report_has_value(int section, int field) { return holds_value(section, field); }

bool inv_report_uses_file(int fileno, int last_section) {
    FormItem it;
    for (int section = 1; section <= last_section; ++section)
        for (int rc = rpt_read_item(0, section, &it); rc == 0; rc = rpt_read_item(1, section, &it))
            if (it.b[FI_KIND] == FK_FIELD && it.b[FF_SOURCE] == 'D' && it.b[FF_FILE] == fileno) return true;
    return false;
}

int inv_report_bind(int section, int field, double* v) {
    return holds_value(section, field) ? form_bind('R', section, field, v) : 0;
}

int inv_report_bind(int section, int field, int16_t* v) {
    return holds_value(section, field) ? form_bind('R', section, field, v) : 0;
}

int inv_report_bind(int section, int field, char* text, size_t cap) {
    return holds_value(section, field) ? form_bind('R', section, field, text, cap) : 0;
}

void inv_heading_texts(ReportHeading* h) {
    text_sprintf(h->company, "%s", prog_ctx.company);
    const char* name = reinterpret_cast<const char*>(prog_ctx.company_rec + CO_NAME);
    // The length is limited to the room in h->name, so a name that fills its field without a
    // terminator is cut there and terminated below.
    const size_t n = strnlen(name, sizeof h->name - 1);
    std::memcpy(h->name, name, n);
    h->name[n] = '\0';
    std::memcpy(h->date, dt_today_text, sizeof h->date);
    h->date[sizeof h->date - 1] = '\0';
}

void inv_bind_heading(ReportHeading* h, ReportPage* p, int company, int name, int date, int page) {
    inv_heading_texts(h);
    // The same default as in inv_report_page_check, so the values are bound to the section that is
    // printed as the heading. A field the layout lacks is passed over.
    const int s = p->heading > 0 ? p->heading : 1;
    inv_report_bind(s, company, h->company);
    inv_report_bind(s, name, h->name);
    inv_report_bind(s, date, h->date);
    inv_report_bind(s, page, &p->page);
}

int inv_code_read(int slot, int code, int32_t capacity) {
    // The range is tested before the read, so a code of 0 or beyond the capacity does not reach
    // the file. The clearing below keeps the values of the code read before from being printed for
    // this one.
    if (code >= 1 && code <= capacity && db_get_in_use(code, slot) == 0) return 1;
    fld_clear_group(INV_DATA, slot);
    return 0;
}

int inv_find_vendor_reference(int items, int references, int32_t item, const char* vendor, char* text,
                              int32_t* rec) {
    text[0] = '\0';
    *rec = 0;
    char want[IW_VENDOR + 1];
    padded(want, vendor, IW_VENDOR);
    int32_t line = 0;
    if (fld_get_data(IE_FIRST_REFERENCE, &line, items) != 0) return 0;
    const int32_t capacity = inv_capacity(references);
    // Counting the steps against the capacity ends the walk even if the links run in a circle.
    for (int32_t steps = 0; steps < capacity && inv_chain_read(references, line, item, capacity); ++steps) {
        uint8_t type = 0;
        char v[IW_VENDOR + 1] = {};
        fld_get_data(IE_REFERENCE_TYPE, &type, references);
        fld_get_data(IE_REFERENCE_VENDOR, v, references);
        // Both vendors are padded to the same width before the comparison, so a short vendor does
        // not match a longer one that begins with it.
        padded(v, v, IW_VENDOR);
        if (type == INV_REF_VENDOR_ITEM && std::memcmp(v, want, IW_VENDOR) == 0) {
            fld_get_data(IE_REFERENCE_TEXT, text, references);
            *rec = line;
            return 1;
        }
        if (fld_get_data(IE_NEXT, &line, references) != 0) break;
    }
    return 0;
}
