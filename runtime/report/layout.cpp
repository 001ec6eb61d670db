// Print layouts: loading a program's layout, its sections and value fields,
// placing items into the line buffer and printing sections.
#include "runtime/report/report.h"

#include <cstring>

#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/heap.h"
#include "runtime/frame/numtext.h"
#include "runtime/platform/platform.h"
#include "runtime/report/printer.h"
#include "runtime/report/report_int.h"
#include "runtime/screen/msg.h"

namespace {

// Call sites shown with the messages of this layer.
enum : int { W_OPEN = 62, W_FIND = 52, W_VALUE = 47, W_STATUS = 67 };

// Doubles as the end mark of both tables: they are filled with 0xFF before loading, so the entry
// behind the last one stops a walk. An item of section 255 would read as the end.
constexpr uint8_t END = 0xFF;

ReportValueEntry* disk_values;       // the value table of a layout read from the file
int32_t cursor;                      // rpt_read_item: record (on disk) or table index of the last item
const FormItem* cursor_table;        // the item table the index belongs to (none after a reset)

// A pointer can outlast its block when the heap of an earlier program is gone, so the heap is
// asked for the block's size as well.
bool heap_live(const void* p) { return p && mem_block_size(p) != 0; }

bool is_end(const FormItem* it) { return it->b[FI_SCREEN] == END; }

// File order (program, layout, section, row, kind, column) to memory order
// (section, kind, row, column, value index 0).
void to_memory(FormItem* it) {
    // The four bytes are read out before the first store because the new order is written into the
    // same record.
    const uint8_t section = it->b[2], row = it->b[3], kind = it->b[4], col = it->b[5];
    it->b[FI_SCREEN] = section;
    it->b[FI_KIND] = kind;
    it->b[FI_ROW] = row;
    it->b[FI_COL] = col;
    std::memset(it->b + 4, 0, 4);
}

// Reads bytes 0 and 1 in file order, so it must run before to_memory rearranges the record.
bool ours(const uint8_t* rec) { return rec[0] == prog_ctx.program && rec[1] == static_cast<uint8_t>(rpt_state.layout); }

// A value entry keeps its field number in one byte, so numbers above 255 share one slot: 300 and
// 400 both become 255 within a section.
int slot_field(int field) { return field > 255 ? 255 : field; }

FormValue* disk_value(int section, int field) {
    if (!heap_live(disk_values)) return nullptr;
    for (ReportValueEntry* e = disk_values; static_cast<uint8_t>(e->tag) != END; ++e)
        if (e->section == section && e->field == slot_field(field)) return &e->value;
    return nullptr;
}

// Forgets pointers without freeing, so live tables must be released first, as rpt_close_layout
// does. Clearing cursor_table makes a next-item read in memory fail until a section is looked up
// again.
void reset_context() {
    form_report_ctx = FormContext{-1, 0, nullptr, 0, nullptr, 0, nullptr};
    disk_values = nullptr;
    cursor_table = nullptr;
    rpt_state.on_disk = 0;
    rpt_state.header_rec = 0;
    rpt_state.item_count = 0;
}

// Page length, line width and bottom reserve from the layout header.
void take_page(const uint8_t* header) {
    rpt_state.page_length = header[RL_PAGE];
    // A width of 0 becomes 1 so that the line has at least one column. It has to be set before
    // rpt_line_clear, which fills the buffer to this width.
    rpt_state.line_width = header[RL_WIDTH] ? header[RL_WIDTH] : 1;
    rpt_state.reserve = header[RL_RESERVE];
    rpt_state.lines = 0;
    rpt_state.repetition = 0;
    rpt_line_clear();
}

// The section's header, first of its items.
int section_header(int section, FormItem* out) { return rpt_read_item(0, section, out); }

}  // namespace

void rpt_line_clear() {
    const int w = rpt_state.line_width > 0 && rpt_state.line_width <= RPT_LINE_MAX ? rpt_state.line_width : 1;
    std::memset(rpt_state.line, ' ', static_cast<size_t>(w));
    rpt_state.line[w] = 0;
}

bool rpt_layout_loaded() { return heap_live(form_report_ctx.items) || heap_live(disk_values); }

// Tries the company's own file first and the shared company 00 file only when that one is not
// found; another error is returned at once. Module ABCD and company 01 give ABCD01PL.DAT, then
// ABCD00PL.DAT. On return name holds the file tried last, for the caller's message.
int rpt_open_layout_file(const char* module_code, const char* company_code, int* slot, char* name, int cap) {
    *slot = -1;
    char module[5] = {}, company[3] = {};
    std::memcpy(module, module_code, strnlen(module_code, 4));
    std::memcpy(company, company_code, strnlen(company_code, 2));
    const char* user = pl_getenv("KUSER");
    char path[300];
    text_sprintf(path, "%s%4s%2sPL.DAT", user ? user : "", module, company);
    text_sprintf(name, static_cast<size_t>(cap), "%4s%2sPL.DAT", module, company);
    int rc = db_open(path, 0, slot);
    if (rc != E_NOT_FOUND) return rc;
    const char* files = pl_getenv("KFILES");
    text_sprintf(path, "%s%4s00PL.DAT", files ? files : "", module);
    text_sprintf(name, static_cast<size_t>(cap), "%4s00PL.DAT", module);
    return db_open(path, 0, slot);
}

// Finds the layout's header record, then loads its items in one read and closes the file. If the
// item table is over 65535 bytes or gets no memory, rpt_open_on_disk takes over with the file left
// open. rpt_state.layout must be set beforehand.
int rpt_open() {
    if (rpt_layout_loaded()) rpt_close_layout();
    reset_context();
    char name[32];
    int slot = -1;
    int rc = rpt_open_layout_file(prog_ctx.module, prog_ctx.company, &slot, name, sizeof name);
    if (rc) return msg_show(W_OPEN, rc, name);
    auto fail = [&](int code) {
        db_close(slot);
        form_report_ctx.slot = -1;
        return code;
    };
    DataFileHeader h{};
    if ((rc = db_read_header(&h, slot)) != 0) return fail(rc);
    form_report_ctx.highest = h.highest;
    if (rpt_state.layout <= 0) return fail(msg_show(W_OPEN, E_NO_LAYOUT, ""));

    const uint8_t key[5] = {prog_ctx.program, static_cast<uint8_t>(rpt_state.layout), 0, 0, 0};
    uint8_t rec[FORM_ITEM_SIZE];
    int32_t r = h.highest >= 1 ? db_search(1, h.highest, key, 5, rec, FORM_ITEM_SIZE, 0, slot, W_OPEN, E_NO_LAYOUT)
                               : (msg_show(W_OPEN, E_NO_LAYOUT, ""), 0);
    if (r <= 0) return fail(r < 0 ? static_cast<int>(-r) : E_NO_LAYOUT);

    // The count includes the header itself: with the header at record 40, a count of 25 and 50 as
    // the highest record, 64 is past the end and 11 items remain, records 40 to 50.
    int32_t count = be_get16(rec + RL_ITEMS);
    if (count < 1) count = 1;
    if (r + count - 1 > h.highest) count = h.highest - r + 1;   // a layout cut short by its file
    const int values = be_get16(rec + RL_VALUES);
    take_page(rec);
    rpt_state.header_rec = r;
    rpt_state.item_count = static_cast<int>(count);

    const int32_t values_size = values * static_cast<int32_t>(sizeof(FormValue)) + 16;
    // Block sizes are 16 bits wide, so the check must come before the cast, which would wrap a
    // larger size to a small block.
    if (values_size > 0xFFFF) mem_out_of_memory(W_OPEN, values_size);
    auto* vals = static_cast<FormValue*>(mem_alloc_or_die(static_cast<uint16_t>(values_size), W_OPEN));
    const int32_t table_size = count * FORM_ITEM_SIZE + 2 * FORM_ITEM_SIZE;
    FormItem* items = table_size <= 0xFFFF ? static_cast<FormItem*>(mem_alloc(static_cast<uint16_t>(table_size))) : nullptr;
    if (!items) {
        // The on-disk form builds its own value table, so these slots are given back. The open
        // slot passes to form_report_ctx, where rpt_open_on_disk picks it up and keeps it.
        mem_free(vals);
        form_report_ctx.slot = slot;
        return rpt_open_on_disk(r);
    }
    std::memset(items, END, static_cast<size_t>(table_size));
    rc = db_seek(slot, r * FORM_ITEM_SIZE);
    if (!rc) rc = db_read(items, -1, static_cast<int>(count * FORM_ITEM_SIZE), slot);
    if (rc) {
        mem_free(items);
        mem_free(vals);
        return fail(msg_show(W_OPEN, rc, name));
    }

    int n = 0, used = 0;
    for (; n < count; ++n) {
        FormItem& it = items[n];
        // The header's count is only an upper limit; the first record of another program or layout
        // ends the load. to_memory comes next because the FI_ offsets hold for the memory order.
        if (!ours(it.b)) break;
        to_memory(&it);
        if (it.b[FI_KIND] != FK_FIELD || it.b[FF_SOURCE] != 'V') continue;
        // One slot per field number and section.
        const int field = slot_field(form_item_number(&it, FF_NUMBER));
        uint16_t index = 0;
        // Earlier items already carry their index, so a field printed on rows 1 and 3 of a section
        // gets one slot and both items show the same value.
        for (int j = 0; j < n && !index; ++j) {
            const FormItem& o = items[j];
            if (o.b[FI_SCREEN] == it.b[FI_SCREEN] && o.b[FI_KIND] == FK_FIELD && o.b[FF_SOURCE] == 'V' &&
                slot_field(form_item_number(&o, FF_NUMBER)) == field)
                index = form_item_value_index(&o);
        }
        // Slots are numbered from 1, so vals[0] is index 1. Once the header's number of slots is
        // used up, further fields keep index 0. The first item of a field decides the slot's type.
        if (!index && used < values) {
            form_value_init(&vals[used], static_cast<char>(it.b[FF_TYPE]));
            index = static_cast<uint16_t>(++used);
        }
        form_item_set_value_index(&it, index);
    }
    // A record of another layout may have been read into this place, so the end mark is written
    // again.
    std::memset(&items[n], END, FORM_ITEM_SIZE);
    db_close(slot);
    form_report_ctx.slot = -1;
    form_report_ctx.items = items;
    form_report_ctx.item_count = n;
    form_report_ctx.values = vals;
    form_report_ctx.value_count = used;
    rpt_state.item_count = n;
    return 0;
}

// Expects form_report_ctx.slot to be open and highest to be set. Builds just the value table;
// items are read from the file one at a time by rpt_read_item, so on success the slot stays open
// until rpt_close_layout.
int rpt_open_on_disk(int32_t header_record) {
    const int slot = form_report_ctx.slot;
    uint8_t rec[FORM_ITEM_SIZE];
    int rc = db_read(rec, header_record, FORM_ITEM_SIZE, slot);
    if (rc) {
        db_close(slot);
        form_report_ctx.slot = -1;
        return msg_show(W_OPEN, rc, "");
    }
    int32_t count = be_get16(rec + RL_ITEMS);
    if (count < 1) count = 1;
    if (header_record + count - 1 > form_report_ctx.highest) count = form_report_ctx.highest - header_record + 1;
    take_page(rec);
    const int32_t size = count * static_cast<int32_t>(sizeof(ReportValueEntry)) + 2 * static_cast<int32_t>(sizeof(ReportValueEntry));
    if (size > 0xFFFF) mem_out_of_memory(W_OPEN, size);
    auto* table = static_cast<ReportValueEntry*>(mem_alloc_or_die(static_cast<uint16_t>(size), W_OPEN));
    std::memset(table, END, static_cast<size_t>(size));
    int n = 0;
    int32_t items = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (db_read(rec, header_record + i, FORM_ITEM_SIZE, slot) != 0 || !ours(rec)) break;
        ++items;
        if (rec[4] != FK_FIELD || rec[FF_SOURCE] != 'V') continue;
        const int field = slot_field(form_item_number(reinterpret_cast<const FormItem*>(rec), FF_NUMBER));
        bool known = false;
        for (int j = 0; j < n && !known; ++j) known = table[j].section == rec[2] && table[j].field == field;
        if (known) continue;
        ReportValueEntry& e = table[n++];
        e.tag = 'V';
        e.section = rec[2];
        e.field = static_cast<uint8_t>(field);
        e.width = rec[FF_WIDTH];
        e.decimals = rec[FF_DECIMALS];
        const char type = static_cast<char>(rec[FF_TYPE]);
        // 'S' marks a text value, which rpt_find_value refuses where a number is wanted; other
        // types keep the item's rounding byte here.
        e.form = (type == 'T' || type == 'C') ? 'S' : static_cast<char>(rec[FF_ROUND]);
        form_value_init(&e.value, type);
    }
    disk_values = table;
    form_report_ctx.items = nullptr;
    form_report_ctx.values = nullptr;
    form_report_ctx.disk_value = disk_value;
    rpt_state.on_disk = 1;
    rpt_state.header_rec = header_record;
    rpt_state.item_count = static_cast<int>(items);
    return 0;
}

FormItem* rpt_first_item(int section) {
    if (!heap_live(form_report_ctx.items)) return nullptr;
    for (FormItem* it = form_report_ctx.items; !is_end(it); ++it)
        if (it->b[FI_SCREEN] == section) return it;
    return nullptr;
}

// Reads one item into out. how 0 finds the section's first item and sets the cursor, 1 steps to
// the next item of that section, 2 finds its group item and leaves the cursor alone. There is one
// cursor, so two walks can't be nested. After a result other than 0 out is not to be used, since
// the on-disk path may have read a foreign record into it.
int rpt_read_item(int how, int section, FormItem* out) {
    if (!rpt_state.on_disk) {
        FormItem* items = form_report_ctx.items;
        if (how == 1) {
            // The next item after the cursor that how 0 set in this table
            // (the layout still loaded): no search.
            if (!items || items != cursor_table) return E_NO_SECTION;
            if (cursor < 0 || cursor >= form_report_ctx.item_count) return E_SHORT;
            FormItem* next = items + cursor + 1;
            if (is_end(next) || next->b[FI_SCREEN] != section) return E_SHORT;
            ++cursor;
            *out = *next;
            return 0;
        }
        FormItem* first = rpt_first_item(section);
        if (!first) return E_NO_SECTION;
        if (how == 0) {
            cursor = static_cast<int32_t>(first - items);
            cursor_table = items;
            *out = *first;
            return 0;
        }
        if (how == 2) {
            for (FormItem* it = first; !is_end(it) && it->b[FI_SCREEN] == section; ++it) {
                if (it->b[FI_KIND] == FK_GROUP) {
                    *out = *it;
                    return 0;
                }
            }
        }
        return E_SHORT;
    }

    const int slot = form_report_ctx.slot;
    const int32_t first = rpt_state.header_rec, last = first + rpt_state.item_count - 1;
    if (slot < 0) return E_NO_SECTION;
    const uint8_t key[5] = {prog_ctx.program, static_cast<uint8_t>(rpt_state.layout), static_cast<uint8_t>(section), 0,
                            FK_GROUP};
    if (how == 1) {
        if (cursor < first || cursor >= last) return E_SHORT;
        if (db_read(out->b, cursor + 1, FORM_ITEM_SIZE, slot) != 0) return E_SHORT;
        if (std::memcmp(out->b, key, 3) != 0) return E_SHORT;
        ++cursor;
        to_memory(out);
        return 0;
    }
    int32_t r = db_search_first(first, last, key, 3, out->b, FORM_ITEM_SIZE, 0, slot, W_FIND, 0);
    if (r <= 0) return E_NO_SECTION;
    if (how == 0) {
        cursor = r;
        to_memory(out);
        return 0;
    }
    r = db_search(r, last, key, 5, out->b, FORM_ITEM_SIZE, 0, slot, W_FIND, 0);
    if (r <= 0) return E_SHORT;
    to_memory(out);
    return 0;
}

ReportValueEntry* rpt_find_value(int section, int field, int text_allowed) {
    FormItem h;
    if (section_header(section, &h) != 0) {
        msg_show(W_VALUE, E_NO_SECTION, "");
        return nullptr;
    }
    ReportValueEntry* e = nullptr;
    if (heap_live(disk_values))
        for (ReportValueEntry* p = disk_values; static_cast<uint8_t>(p->tag) != END && !e; ++p)
            if (p->section == section && p->field == slot_field(field)) e = p;
    if (!e) {
        msg_show(W_VALUE, 56, "");
        return nullptr;
    }
    if (e->form == 'S' && !text_allowed) {
        msg_show(W_VALUE, E_TEXT_FOR_NUMBER, "");
        return nullptr;
    }
    return e;
}

// The usable lines are the page length less the bottom reserve, 66 and 6 giving 60. Repetitions
// stay 0 for a plain section; a repeating one reports at least 1, even with no group item or a
// count of 0.
int rpt_page_status(int section, int* usable, int* printed, int* section_lines, int* repetitions) {
    FormItem h;
    if (section_header(section, &h) != 0) return msg_show(W_STATUS, E_NO_SECTION, "");
    *usable = rpt_state.page_length - rpt_state.reserve;
    *printed = rpt_state.lines;
    *section_lines = h.b[RS_LINES];
    *repetitions = 0;
    if (h.b[RS_TYPE] == 'R') {
        FormItem rr;
        *repetitions = rpt_read_item(2, section, &rr) == 0 && rr.b[RR_COUNT] ? rr.b[RR_COUNT] : 1;
    }
    return 0;
}

// Writes one item into the line buffer without a terminator, so text placed earlier to its right
// stays. Items that start outside the line are dropped, and longer ones are cut at the line width.
// Mode 'Y' places nothing.
void rpt_place_item(FormItem* it, int offset, int mode) {
    if (mode == 'Y') return;
    const int width = rpt_state.line_width;
    // Offset 40 and column 5 give position 45, which is line[44]; with a width of 80 there is room
    // for 36 characters.
    const int pos = offset + it->b[FI_COL];   // 1-based
    if (pos < 1 || pos > width) return;
    char* at = rpt_state.line + pos - 1;
    const int room = width - pos + 1;
    switch (it->b[FI_KIND]) {
    case FK_LABEL: {
        int n = static_cast<int>(strnlen(reinterpret_cast<const char*>(it->b + RT_TEXT), RPT_TEXT_CHARS));
        std::memcpy(at, it->b + RT_TEXT, static_cast<size_t>(n < room ? n : room));
        break;
    }
    case FK_LINE: {
        int last = offset + it->b[RF_LAST];
        if (last > width) last = width;
        for (int c = pos; c <= last; ++c) rpt_state.line[c - 1] = static_cast<char>(it->b[RF_CHAR]);
        break;
    }
    case FK_FIELD: {
        const int format = mode == 'X' ? -2 : -mode - 3;
        if (form_format_item(it, format, 0) != 0) return;
        int n = static_cast<int>(strnlen(form_text, sizeof form_text));
        if (n > it->b[FF_WIDTH]) n = it->b[FF_WIDTH];
        if (n > room) n = room;
        std::memcpy(at, form_text, static_cast<size_t>(n));
        break;
    }
    default: break;
    }
}

// A negative section number prints the same section with polling off. Mode 'A' sends one blank
// line and looks at no section. row picks the items of a repeating section; a plain one goes
// through its lines in turn and ignores it.
int rpt_print_section(int section, int row, int mode) {
    const bool poll = section >= 0;
    if (section < 0) section = -section;
    if (mode == 'A') {
        rpt_line_clear();
        rpt_send_line(poll);
        return 0;
    }
    FormItem h;
    if (section_header(section, &h) != 0) return msg_show(W_STATUS, E_NO_SECTION, "");
    FormItem it;
    if (h.b[RS_TYPE] == 'R') {
        if (rpt_state.repetition == 0) rpt_line_clear();
        FormItem rr;
        const bool repeat = rpt_read_item(2, section, &rr) == 0;
        int per = repeat ? rr.b[RR_COUNT] : 1;
        if (per < 1) per = 1;
        const int offset = repeat && rpt_state.repetition < RPT_MAX_REPEATS ? rr.b[RR_OFFSETS + rpt_state.repetition] : 0;
        section_header(section, &it);
        while (rpt_read_item(1, section, &it) == 0)
            if (it.b[FI_KIND] >= FK_LABEL && it.b[FI_KIND] <= FK_FIELD && it.b[FI_ROW] == row)
                rpt_place_item(&it, offset, mode);
        // With a count of 3 the first two calls just fill the buffer and the third sends it. The
        // state between calls lives in rpt_state.repetition.
        if (++rpt_state.repetition >= per) {
            rpt_send_line(poll);
            rpt_state.repetition = 0;
        }
        return 0;
    }
    // Plain lines: a section of nothing but its header prints nothing.
    bool any = false;
    section_header(section, &it);
    while (!any && rpt_read_item(1, section, &it) == 0) any = it.b[FI_KIND] >= FK_LABEL && it.b[FI_KIND] <= FK_FIELD;
    if (!any) return 0;
    const int lines = h.b[RS_LINES];
    for (int line = 1; line <= lines; ++line) {
        rpt_line_clear();
        section_header(section, &it);
        while (rpt_read_item(1, section, &it) == 0)
            if (it.b[FI_KIND] >= FK_LABEL && it.b[FI_KIND] <= FK_FIELD && it.b[FI_ROW] == line)
                rpt_place_item(&it, 0, mode);
        rpt_send_line(poll);
    }
    return 0;
}

void rpt_close_layout() {
    // Tables of an earlier program went with its heap, and its slot with its files.
    if (heap_live(form_report_ctx.items)) {
        form_close_context('R');
    } else if (heap_live(disk_values)) {
        if (form_report_ctx.slot >= 0) db_close(form_report_ctx.slot);
        mem_free(disk_values);
    }
    reset_context();
    // reset_context leaves the repetition alone, so a half-filled repeating line is given up here.
    rpt_state.repetition = 0;
}
