// The look-up window: entries of a data file listed seven to a page by one of
// its indexes or by record number, narrowed by typing the beginning of a key.
#include "runtime/screen/lookup.h"

#include <cstring>

#include "runtime/data/btree.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dispatch.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/heap.h"
#include "runtime/frame/numtext.h"
#include "runtime/screen/help.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/window.h"

// Record number of the last choice, 0 when there is none. lookup_run clears it before a new
// look-up, and lookup_check_choice clears it once the field's text no longer matches the choice.
int32_t lookup_recno = 0;
// The one state shared by all functions here. lookup_run wipes it at the start, so a second
// look-up must not begin while one is open.
LookupState lookup_state;

namespace {

// The field the last choice was made for and the key text put into it.
const FormItem* chosen_field = nullptr;
char chosen_text[LOOKUP_MAX_WIDTH + 1];

// The text without the blanks around it.
void trimmed(char* out, const char* text) {
    while (*text == ' ') ++text;
    // The limit keeps the copy within buffers of LOOKUP_MAX_WIDTH + 1 characters, the size out
    // must have.
    size_t n = strnlen(text, LOOKUP_MAX_WIDTH);
    while (n > 0 && text[n - 1] == ' ') --n;
    std::memcpy(out, text, n);
    out[n] = 0;
}

constexpr int WHERE = 152;
// TOP and LAST_ROW place the window on the screen; the other rows and the column count inside it.
// Rows 1 to 7 hold the entries.
constexpr int TOP = 5, LAST_ROW = 11, RULE_ROW = 8, HINT_ROW = 9, SEARCH_ROW = 10, SEARCH_COL = 9;
// An index entry is the key's bytes followed by a record number of 4 bytes, high byte first.
constexpr int MAX_KEYLEN = 4 + 255;
constexpr int MSG_NO_LINK = 36;

LookupState& st = lookup_state;

// What a link item resolves to; to be used only after check_link has returned 0. In record mode
// there is no index, and index_slot is -1.
struct Link {
    char module[6];
    int data_slot, index_slot;
    int key_field, desc_field;
    bool record_mode;
};

int vline() { return cfg_station[ST_LINES]; }

// The look-up link item at the field's screen, row and column.
const FormItem* find_link(const FormItem* field) {
    // The walk ends at the first item of another screen or kind, so it relies on the look-up items
    // of a screen lying together.
    FormItem* it = form_find_item(field->b[FI_SCREEN], FK_LOOKUP);
    for (; it && it->b[FI_SCREEN] == field->b[FI_SCREEN] && it->b[FI_KIND] == FK_LOOKUP; ++it)
        if (it->b[FI_ROW] == field->b[FI_ROW] && it->b[FI_COL] == field->b[FI_COL]) return it;
    return nullptr;
}

// The item's text fills a fixed number of bytes and may lack a NUL, hence the bounded length; out
// needs n + 1 characters.
void item_text(char* out, const FormItem* it, int offset, int n) {
    size_t len = strnlen(reinterpret_cast<const char*>(it->b + offset), static_cast<size_t>(n));
    std::memcpy(out, it->b + offset, len);
    out[len] = 0;
}

int not_open(bool show, const char* module, int fileno) {
    if (show) {
        char name[32];
        text_sprintf(name, "%s%s%02d.DAT", module, prog_ctx.company, fileno);
        msg_show(WHERE, E_HANDLE, name);
    }
    return E_HANDLE;
}

int no_field(bool show, int number) {
    if (show) {
        char text[8];
        text_sprintf(text, "%d", number);
        msg_show(WHERE, E_NO_FIELD, text);
    }
    return E_NO_FIELD;
}

// 0 when the field has a usable link (files open, fields defined); else the
// error, shown when asked to.
int check_link(const FormItem* field, bool show, Link* out) {
    const FormItem* link = find_link(field);
    if (!link) return show ? msg_show(WHERE, MSG_NO_LINK, "") : MSG_NO_LINK;
    item_text(out->module, link, FU_MODULE, 5);
    // A link without a module code of its own takes the field's module.
    if (text_is_blank(out->module)) item_text(out->module, field, FF_MODULE, 5);
    const int data_no = link->b[FU_DATA], index_no = link->b[FU_INDEX];
    out->data_slot = db_find_slot(out->module, "00", data_no);
    // The descriptors and the buffer are needed later to read descriptions and to save the slot's
    // state, so an open slot without them is refused here.
    if (out->data_slot < 0 || db_slots[out->data_slot].kind != 'M' || !db_slots[out->data_slot].fields ||
        !db_slots[out->data_slot].buffer)
        return not_open(show, out->module, data_no);
    int key = form_item_number(link, FU_KEY_FIELD);
    out->key_field = key < 0 ? -key : key;
    out->desc_field = form_item_number(link, FU_DESC_FIELD);
    if (out->desc_field < 0) out->desc_field = -out->desc_field;
    // Without a key field or an index the list runs by record number.
    out->record_mode = out->key_field == 0 || index_no == 0;
    out->index_slot = -1;
    if (!out->record_mode) {
        // The index is sought under the company of the data slot that was found, so both belong
        // together.
        out->index_slot = db_find_slot(out->module, db_slots[out->data_slot].company, index_no);
        if (out->index_slot < 0 || db_slots[out->index_slot].kind != 'K') {
            out->index_slot = -1;
            return not_open(show, out->module, index_no);
        }
    }
    // Number 0 means that the link names no such field and passes without a check.
    if (out->key_field && !fld_find_descriptor(2, out->key_field, out->data_slot))
        return no_field(show, out->key_field);
    if (out->desc_field && !fld_find_descriptor(2, out->desc_field, out->data_slot))
        return no_field(show, out->desc_field);
    return 0;
}

// The look at the keyboard does not use the key up: kbd_get_key(-1) holds it for the next read.
// Bytes waiting for replay count as well.
bool key_waiting() { return kbd_state.replay || kbd_get_key(-1) != 0; }

// ---- the page ---------------------------------------------------------

uint8_t* row_key(int i) { return st.keys + static_cast<size_t>(i) * static_cast<size_t>(st.keylen); }

// Fills exactly st.width characters: a longer key is cut, a shorter one padded, and NUL bytes
// become blanks so that they don't end the text early.
void set_key_text(LookupRow& row, const uint8_t* bytes, int n) {
    int w = st.width;
    for (int c = 0; c < w; ++c) {
        uint8_t b = c < n ? bytes[c] : ' ';
        row.key[c] = b ? static_cast<char>(b) : ' ';
    }
    row.key[w] = 0;
}

// Index mode: the page becomes the keys after pos (its first len bytes);
// nothing changes when none follow. Returns the rows taken.
int fetch_after(const uint8_t* pos, int len) {
    const int L = st.keylen;
    // Cleared first, so that entries the search does not fill have record number 0 and end the
    // count below.
    std::memset(st.fetch, 0, static_cast<size_t>(L) * (LOOKUP_ROWS + 1));
    if (len > 0) std::memmove(st.fetch, pos, static_cast<size_t>(len));
    int32_t got = key_find(st.fetch, len, LOOKUP_ROWS, st.index_slot);
    int n = 0;
    for (int k = 0; k < got && k < LOOKUP_ROWS; ++k) {
        const uint8_t* key = st.fetch + static_cast<size_t>(k) * static_cast<size_t>(L);
        // The record number is in the last 4 bytes: with L = 14 the key is in bytes 0 to 9 and the
        // number in bytes 10 to 13.
        int32_t recno = static_cast<int32_t>(be_get32(key + L - 4));
        if (recno <= 0) break;
        ++n;
    }
    // The page is overwritten only after at least one entry was found; callers rely on the old
    // page surviving a 0.
    if (n == 0) return 0;
    for (int k = 0; k < n; ++k) {
        const uint8_t* key = st.fetch + static_cast<size_t>(k) * static_cast<size_t>(L);
        std::memcpy(row_key(k), key, static_cast<size_t>(L));
        set_key_text(st.rows[k], key, L - 4);
        st.rows[k].recno = static_cast<int32_t>(be_get32(key + L - 4));
    }
    st.filled = n;
    return n;
}

bool in_use(int32_t recno) { return db_is_free(recno, st.data_slot) == E_IN_USE; }

// Record mode: the page becomes the records in use after record `after`;
// nothing changes when none follow. Returns the rows taken.
int records_after(int32_t after) {
    // Collected apart from st.rows, so that the current page stays whole when no record follows.
    LookupRow found[LOOKUP_ROWS];
    int n = 0;
    for (int32_t r = after < 0 ? 1 : after + 1; r <= st.capacity && n < LOOKUP_ROWS; ++r) {
        if (!in_use(r)) continue;
        found[n].recno = r;
        char text[16];
        text_sprintf(text, "%-*ld", st.width, static_cast<long>(r));
        set_key_text(found[n], reinterpret_cast<const uint8_t*>(text), static_cast<int>(std::strlen(text)));
        ++n;
    }
    if (n == 0) return 0;
    for (int k = 0; k < n; ++k) st.rows[k] = found[k];
    st.filled = n;
    st.last_listed = found[n - 1].recno;
    return n;
}

void empty_page() { st.filled = 0; }

// Also the fallback when a search or a page turn finds nothing. If even the start of the list
// gives no entry, filled becomes 0, which lookup_run takes as no data.
void first_page() {
    if (st.record_mode ? records_after(0) : fetch_after(nullptr, 0)) return;
    empty_page();
}

// The page from a text: index mode the first key not below it (right-aligned
// in the width for 'R' links), record mode that record number (only when it
// is in use, for the field's own text). Nothing there: the first page.
void search_from(const char* text, bool field_text) {
    char t[LOOKUP_MAX_WIDTH + 1];
    text_sprintf(t, "%.*s", st.width, text);
    if (st.record_mode) {
        int64_t n = 0;
        const char* p = t;
        while (*p == ' ') ++p;
        for (; *p >= '0' && *p <= '9'; ++p)
            if (n <= st.capacity) n = n * 10 + (*p - '0');
        // The field's own text counts only as the number of a record in use. A typed number may
        // fall in a gap; the list then starts at the next record in use.
        if (field_text && (n < 1 || n > st.capacity || !in_use(static_cast<int32_t>(n)))) n = 0;
        // records_after excludes its argument, so a search for 12 passes 11 to let record 12 be
        // the first row.
        if (n > st.capacity || !records_after(n > 0 ? static_cast<int32_t>(n - 1) : 0)) first_page();
        return;
    }
    size_t len = std::strlen(t);
    // Blanks typed at the end of a search stay for left-aligned keys, where they are part of the
    // key's beginning.
    if (field_text || st.right)
        while (len > 0 && t[len - 1] == ' ') t[--len] = 0;
    const char* from = t;
    if (st.right)
        while (*from == ' ') ++from;
    const int key_bytes = st.keylen - 4;
    uint8_t pos[MAX_KEYLEN];
    int n;
    if (st.right) {
        // Right-aligned keys are stored with leading blanks, so the search text is brought to the
        // same form: with a width of 6, "42" becomes four blanks and "42".
        int aw = st.width < key_bytes ? st.width : key_bytes;
        char aligned[LOOKUP_MAX_WIDTH + 1];
        text_sprintf(aligned, "%*.*s", aw, aw, from);
        n = static_cast<int>(std::strlen(aligned));
        std::memcpy(pos, aligned, static_cast<size_t>(n));
    } else {
        n = static_cast<int>(std::strlen(from));
        if (n > key_bytes) n = key_bytes;
        std::memcpy(pos, from, static_cast<size_t>(n));
    }
    // An empty text and a text beyond the last key both end at the first page.
    if (n == 0 || !fetch_after(pos, n)) first_page();
}

void draw_row(int i) {
    // Row i of the page, counted from 0, is on window row i + 1, and st.selected counts from 1 in
    // the same way.
    const int r = i + 1;
    if (i >= st.filled) {
        // Rows behind the last entry are blanked, or entries of a fuller page would stay visible.
        scr_print_at(r, 2, ATTR_POPUP, "%*r%c%*r", st.key_cols, ' ', vline(), st.desc_len, ' ');
        return;
    }
    char desc[260] = {};
    if (st.desc_field) {
        int32_t recno = st.rows[i].recno;
        alignas(8) uint8_t value[260] = {};
        const FieldDescriptor* d = fld_find_descriptor(2, st.desc_field, st.data_slot);
        // This reads through the data slot the caller may be using, which is why lookup_run calls
        // save_buffer beforehand. When the read fails, the row still shows its key, with a blank
        // description.
        if (d && db_access_record(2, &recno, st.data_slot, 'g') == 0 &&
            fld_get(2, st.desc_field, value, st.data_slot) == 0) {
            // Numbers are copied out of the raw bytes by type: 'I' has 16 bits, 'J' and 'L' have
            // 32, and 'D' and 'F' are both taken as an 8-byte double, so 12.5 shows as 12.5000.
            switch (d->type) {
            case 'I': {
                int16_t v;
                std::memcpy(&v, value, 2);
                text_sprintf(desc, "%d", v);
                break;
            }
            case 'J': case 'L': {
                int32_t v;
                std::memcpy(&v, value, 4);
                text_sprintf(desc, "%ld", static_cast<long>(v));
                break;
            }
            case 'D': case 'F': {
                double v;
                std::memcpy(&v, value, 8);
                text_sprintf(desc, "%.4f", v);
                break;
            }
            default:
                text_sprintf(desc, "%.*s", static_cast<int>(d->length), reinterpret_cast<const char*>(value));
                break;
            }
        }
    }
    scr_print_at(r, 2, ATTR_POPUP, "%-*.*s%c%-*.*s", st.key_cols, st.key_cols, st.rows[i].key, vline(),
                 st.desc_len, st.desc_len, desc);
}

// Draws the rows; with may_stop, drawing ends as soon as a key is waiting.
void show_rows(bool may_stop) {
    // Stays 0 when a waiting key stops the drawing; lookup_run then finishes the page or lets the
    // key replace it.
    st.complete = 0;
    for (int i = 0; i < LOOKUP_ROWS; ++i) {
        // The first row is drawn before any key is looked for, so even fast typing shows some
        // progress.
        if (may_stop && i > 0 && key_waiting()) return;
        draw_row(i);
    }
    st.complete = 1;
}

void show_search_line() {
    // The line shows the selected entry's key, not the typed text; how much has been typed is seen
    // from the cursor, which read_key places.
    const char* key = st.filled > 0 && st.selected >= 1 ? st.rows[st.selected - 1].key : "";
    scr_print_at(SEARCH_ROW, SEARCH_COL, ATTR_POPUP, "%-*.*s", st.key_cols, st.key_cols, key);
}

void redraw_row(int row, int set) {
    if (row < 1 || row > LOOKUP_ROWS) return;
    // The key and the description are repainted separately to leave the line between them alone:
    // with key_cols = 10 the key covers columns 2 to 11, the line is column 12, and the
    // description starts at 13.
    scr_redraw_rect(row, 2, row, st.key_cols + 1, set);
    if (st.desc_len > 0) scr_redraw_rect(row, st.key_cols + 3, row, st.key_cols + 2 + st.desc_len, set);
}

// Sets aside the slot's record buffer and the flag of each field descriptor, since drawing
// descriptions reads other records through the same slot. Each way out of lookup_run after this
// call has to go through restore_buffer.
void save_buffer() {
    FileSlot& s = db_slots[st.data_slot];
    uint16_t size = mem_block_size(s.buffer);
    // Where no block size is known, the record length is used.
    if (size == 0) size = s.reclen;
    st.saved_size = size;
    st.saved_buffer = static_cast<uint8_t*>(mem_alloc_or_die(size, WHERE));
    std::memcpy(st.saved_buffer, s.buffer, size);
    int n = 0;
    while (s.fields[n].rectype != 0xFF) ++n;
    st.field_count = n;
    // One byte more than there are fields, so the request is never for 0 bytes.
    st.saved_flags = static_cast<char*>(mem_alloc_or_die(static_cast<uint16_t>(n + 1), WHERE));
    for (int i = 0; i < n; ++i) st.saved_flags[i] = s.fields[i].flag;
}

// Copies back and frees what save_buffer set aside. The pointers are cleared afterwards, so a
// second call does nothing.
void restore_buffer() {
    FileSlot& s = db_slots[st.data_slot];
    if (st.saved_buffer) {
        std::memcpy(s.buffer, st.saved_buffer, st.saved_size);
        mem_free(st.saved_buffer);
        st.saved_buffer = nullptr;
    }
    if (st.saved_flags) {
        for (int i = 0; i < st.field_count; ++i) s.fields[i].flag = st.saved_flags[i];
        mem_free(st.saved_flags);
        st.saved_flags = nullptr;
    }
}

// In record mode neither block is allocated, and both pointers are still null from the start of
// lookup_run.
void free_rows() {
    if (st.fetch) mem_free(st.fetch);
    if (st.keys) mem_free(st.keys);
    st.fetch = nullptr;
    st.keys = nullptr;
}

int field_width(const FormItem* field) {
    int w = field->b[FF_WIDTH];
    return w > LOOKUP_MAX_WIDTH ? LOOKUP_MAX_WIDTH : w;
}

// Copies the chosen key into the field's text: without the blanks that pad
// it (leading ones too for right-aligned keys).
void take_key(char* text, const LookupRow& row) {
    const char* p = row.key;
    if (st.right)
        while (*p == ' ') ++p;
    size_t n = std::strlen(p);
    while (n > 0 && p[n - 1] == ' ') --n;
    std::memcpy(text, p, n);
    text[n] = 0;
}

// True when the key gives the page new rows (which are then drawn anew).
bool refills(int key) {
    switch (key) {
    case KEY_DOWN: return st.selected >= LOOKUP_ROWS || st.selected >= st.filled;
    case KEY_UP: return st.selected <= 1;
    case KEY_BACKSPACE: case KEY_DELETE: return st.typed > 0;
    default:
        if (key < 32 || key > 126 || st.typed >= st.width) return false;
        // A letter in record mode only rings the bell, so the page stays.
        return !st.record_mode || (key >= '0' && key <= '9');
    }
}

int read_key() {
    char none[2] = {};
    // The cursor stands behind the typed characters but never beyond the last key column.
    int col = SEARCH_COL + (st.typed < st.key_cols ? st.typed : st.key_cols > 0 ? st.key_cols - 1 : 0);
    return kbd_input(SEARCH_ROW, col, ATTR_POPUP, 0, none);
}

// Starts over from the whole typed text after each change. The drawing may be interrupted, so
// quick typing does not wait for every page.
void search_again() {
    search_from(st.search, false);
    st.selected = 1;
    show_rows(true);
}

}  // namespace

// Turns the page: forward from the last row, with the mark on the first new entry, or back from
// the first row, with the mark on the last, so that the mark seems to move on by one entry.
void lookup_fill_page(int direction) {
    if (direction >= 0) {
        bool got = false;
        if (st.filled > 0)
            got = st.record_mode ? records_after(st.rows[st.filled - 1].recno) != 0
                                 : fetch_after(row_key(st.filled - 1), st.keylen) != 0;
        if (!got) first_page();   // nothing follows: the list starts again
        st.selected = 1;
    } else if (st.filled > 0) {
        bool before = false;
        if (st.record_mode) {
            int seen = 0;
            int32_t r = st.rows[0].recno - 1;
            for (; r >= 1; --r)
                if (in_use(r) && ++seen == LOOKUP_ROWS + 1) break;
            before = seen == LOOKUP_ROWS + 1 && records_after(r) != 0;
        } else {
            const int L = st.keylen;
            std::memset(st.fetch, 0, static_cast<size_t>(L) * (LOOKUP_ROWS + 1));
            std::memcpy(st.fetch, row_key(0), static_cast<size_t>(L));
            // The negative count searches backwards from the top entry. Entry 0 is the nearest
            // one, and entry LOOKUP_ROWS, the farthest, becomes the start that fetch_after leaves
            // out.
            int32_t got = key_find(st.fetch, L, -(LOOKUP_ROWS + 1), st.index_slot);
            int n = 0;
            for (int k = 0; k < got && k <= LOOKUP_ROWS; ++k) {
                if (static_cast<int32_t>(be_get32(st.fetch + static_cast<size_t>(k) * L + L - 4)) <= 0) break;
                ++n;
            }
            if (n == LOOKUP_ROWS + 1) {
                // Copied out first, because fetch_after clears st.fetch before it uses the
                // position.
                uint8_t pos[MAX_KEYLEN];
                std::memcpy(pos, st.fetch + static_cast<size_t>(LOOKUP_ROWS) * L, static_cast<size_t>(L));
                before = fetch_after(pos, L) != 0;
            }
        }
        // Also taken when exactly seven entries precede the top one: they are the first page.
        if (!before) first_page();   // at the start: the first page
        st.selected = st.filled > 0 ? st.filled : 1;
    }
    show_rows(true);
}

void lookup_show_page(int cursor_col) {
    show_rows(true);
    scr_goto(SEARCH_ROW, cursor_col);
}

void lookup_mark_row(int row) { redraw_row(row, ATTR_SELECT); }
void lookup_unmark_row(int row) { redraw_row(row, ATTR_POPUP); }

// Takes the window down and undoes what lookup_run set up: frees the key blocks and restores the
// slot's buffer and flags. A code other than 0 is shown first and handed back unchanged.
int lookup_close(int code) {
    free_rows();
    if (code) msg_show(WHERE, code, "");
    restore_buffer();
    win_close();
    return code;
}

// Drops the remembered record once the field it was chosen for holds another text. Blanks around
// the text don't count as a change, and calls for other fields leave the choice alone.
void lookup_check_choice(const FormItem* field, const char* text) {
    if (lookup_recno == 0 || field != chosen_field) return;
    char now[LOOKUP_MAX_WIDTH + 1];
    trimmed(now, text);
    if (std::strcmp(now, chosen_text) != 0) lookup_recno = 0;
}

// Mode 0 only tests whether the field has a usable link. Otherwise the window opens on the entries
// from the field's text onward and keys are handled until one is chosen (0, with text and
// lookup_recno set) or the user quits (E_BACK, with text unchanged and lookup_recno 0).
int lookup_run(FormItem* field, char* text, int mode) {
    if (!field || !text) return E_BACK;
    Link link;
    if (mode == 0) return check_link(field, false, &link) == 0 ? 0 : E_BACK;
    lookup_recno = 0;
    if (check_link(field, true, &link)) return E_BACK;

    // Also sets the block pointers to null, on which free_rows and restore_buffer rely.
    std::memset(&st, 0, sizeof st);
    st.data_slot = link.data_slot;
    st.index_slot = link.index_slot;
    st.record_mode = link.record_mode;
    st.width = field_width(field);
    st.desc_field = link.desc_field;
    const FormItem* item = find_link(field);
    st.right = item->b[FU_RIGHT] == 'R';
    st.upper = field->b[FF_STYLE] == 'H' || field->b[FF_STYLE] == 'L';
    if (st.record_mode) {
        st.keylen = st.width;
    } else {
        IndexHeader h;
        int rc = key_read_header(st.index_slot, &h);
        // A usable entry has at least one key byte before its 4-byte record number, and the upper
        // limit keeps positions within the local arrays of MAX_KEYLEN bytes.
        if (rc == 0 && (h.keylen < 5 || h.keylen > MAX_KEYLEN)) rc = E_DAMAGED;
        if (rc) {
            msg_show(WHERE, rc, db_slot_name(st.index_slot));
            return E_BACK;
        }
        st.keylen = h.keylen;
    }
    save_buffer();
    if (st.record_mode) {
        int32_t capacity = 0;
        if (int rc = db_capacity(st.data_slot, &capacity)) {
            msg_show(WHERE, rc, db_slot_name(st.data_slot));
            restore_buffer();
            return E_BACK;
        }
        st.capacity = capacity;
    } else {
        const size_t L = static_cast<size_t>(st.keylen);
        // The sizes fit in 16 bits: at the longest entry of 259 bytes, 7 rows take 1813 bytes and
        // the 8 of the fetch block 2072. The eighth is for paging back.
        st.keys = static_cast<uint8_t*>(mem_alloc_or_die(static_cast<uint16_t>(L * LOOKUP_ROWS), WHERE));
        st.fetch = static_cast<uint8_t*>(mem_alloc_or_die(static_cast<uint16_t>(L * (LOOKUP_ROWS + 1)), WHERE));
    }

    // The window: wide enough for key, line and description, and for the
    // hints; never wider than the screen.
    const FieldDescriptor* d = st.desc_field ? fld_find_descriptor(2, st.desc_field, st.data_slot) : nullptr;
    const int desc_len = d ? d->length : 0;
    int w = LOOKUP_MIN_WIDTH;
    // A key of 10 and a description of 30 ask for 44 columns here and 19 for the search line. If
    // the limits leave w at 44, both are shown in full; in a narrower window the description gets
    // what the key leaves.
    if (st.width + desc_len + 4 > w) w = st.width + desc_len + 4;
    if (st.width + 9 > w) w = st.width + 9;
    if (w > LOOKUP_MAX_WINDOW) w = LOOKUP_MAX_WINDOW;
    st.w = w;
    st.key_cols = st.width < w - 9 ? st.width : w - 9;
    st.desc_len = desc_len < w - st.key_cols - 4 ? desc_len : w - st.key_cols - 4;
    // Centred on column 40: a width of 44 starts at column 18.
    if (win_open(TOP, 40 - w / 2, LAST_ROW, w, ATTR_POPUP) != 0) {
        free_rows();
        msg_show(WHERE, E_NO_POPUP, "");
        restore_buffer();
        return E_BACK;
    }
    scr_print_at(RULE_ROW, 1, ATTR_POPUP, "%*r", w - 1, cfg_station[ST_LINES + 1]);
    scr_print_at(HINT_ROW, 2, ATTR_POPUP, "UP/DN");
    scr_print_at(HINT_ROW, w / 2 - 7, ATTR_POPUP, "<RTN>=Select");
    scr_print_at(HINT_ROW, w - 11, ATTR_POPUP, "<ESC>=Quit");
    scr_print_at(SEARCH_ROW, 2, ATTR_POPUP, "Select:");

    if (text_is_blank(text)) first_page();
    else search_from(text, true);
    // Even the first page is empty: the message stays until any key is pressed, and the look-up
    // ends without a choice.
    if (st.filled == 0) {
        scr_print_at(4, w / 2 - 9, ATTR_MESSAGE, "No Data To Display");
        char none[2] = {};
        kbd_input(SEARCH_ROW, SEARCH_COL, ATTR_POPUP, 0, none);
        lookup_close(0);
        return E_BACK;
    }
    st.selected = 1;
    show_rows(true);

    for (;;) {
        // An interrupted page is not marked yet, since the selected row may not have been drawn.
        if (st.complete) lookup_mark_row(st.selected);
        show_search_line();
        int key = read_key();
        // The key came before the page was finished. If it will bring new rows, drawing the old
        // ones is wasted; otherwise the page is completed and marked before the key acts on it.
        if (!st.complete && !refills(key)) {
            show_rows(false);
            lookup_mark_row(st.selected);
        }
        switch (key) {
        case KEY_TAB: case KEY_ESC:
            lookup_close(0);
            return E_BACK;
        case KEY_ENTER: case '\n':
            if (st.filled == 0) {
                scr_bell();
                break;
            }
            take_key(text, st.rows[st.selected - 1]);
            lookup_recno = st.rows[st.selected - 1].recno;
            chosen_field = field;
            // Remembered in trimmed form, as lookup_check_choice will compare it.
            trimmed(chosen_text, text);
            lookup_close(0);
            return 0;
        case KEY_DOWN:
            if (refills(key)) {
                lookup_fill_page(1);
            } else {
                // Only the old mark is removed here; the top of the loop sets the new one.
                lookup_unmark_row(st.selected);
                ++st.selected;
            }
            break;
        case KEY_UP:
            if (refills(key)) {
                lookup_fill_page(-1);
            } else {
                lookup_unmark_row(st.selected);
                --st.selected;
            }
            break;
        case KEY_F1:
            help_show(0, 0, 'W', 0);
            break;
        case KEY_CTRL_Z:
            kbd_abort_menu(1);
            break;
        case KEY_BACKSPACE: case KEY_DELETE:
            if (st.typed > 0) {
                // Widens the search by one character; with none left, the list begins at the first
                // page again.
                st.search[--st.typed] = 0;
                search_again();
            }
            break;
        default:
            if (key < 32 || key > 126) break;
            if ((st.record_mode && (key < '0' || key > '9')) || st.typed >= st.width) {
                scr_bell();
                break;
            }
            if (st.upper) key = text_upper_char(key);
            st.search[st.typed++] = static_cast<char>(key);
            st.search[st.typed] = 0;
            search_again();
            break;
        }
    }
}
