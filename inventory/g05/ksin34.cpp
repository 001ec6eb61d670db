// KSIN34 "Child Item Usage": for each child item of an item and group range,
// the parent items whose explosions use it. Print writes one work record per
// explosion relation of a child in the ranges, the child's key in the chosen
// index with the relation's number in place of the item's, and hands the
// file to the sort; started again by the sort, the program lists the
// children in index order and under each its parents.
#include <cstring>

#include "inventory/g05/sorted.h"
#include "inventory/model/reports.h"
#include "inventory/model/items.h"
#include "inventory/model/listframe.h"
#include "inventory/model/lists.h"
#include "inventory/model/program.h"
#include "inventory/model/programs.h"
#include "runtime/data/btree.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/report/report.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

enum : int { S_LAYOUT_LIST = 2, S_LAYOUT = 3, S_OPTIONS = 4 };
enum : int { SEC_HEADING = 1, SEC_CHILD = 2, SEC_PARENT = 3 };
enum : int { W_SWITCH = 1 };

constexpr int PROGRAM = 34;
constexpr int HEADER_SIZE = 6;
// A work record is the key and the relation's number; at least the header's
// length, so that record 1 never overlaps it.
constexpr int RECORD_MIN = HEADER_SIZE, RECORD_MAX = INV_SEQUENCE_MAX_BYTES + 4;

ItemSelection sel{};
int history = -1, relations = -1;
FileRequest files[] = {
    {INV_FILE_ITEMS, 1, 0, &sel.items},
    {INV_FILE_HISTORY, 1, 0, &history},
    {INV_FILE_BY_NUMBER, 1, 0, &sel.by_number},
    {INV_FILE_BY_GROUP, 1, 0, &sel.by_group},
    {INV_FILE_BY_SEQUENCE, 1, 0, &sel.by_sequence},
    {INV_FILE_RELATIONS, 1, 0, &relations},
    {0, 0, 0, nullptr},
};

ItemControlRecord control;

const ListScreen option_screens[] = {{S_OPTIONS, nullptr, nullptr, nullptr}};

void blank_screens() {
    form_blank_fields(S_LAYOUT, 0);
    for (int r = 0; r < 20; ++r) form_blank_fields(S_LAYOUT_LIST, r);
    form_blank_fields(S_OPTIONS, 0);
}

// The item of record rec read into the item buffer when it lies in 1 to the
// capacity and is in use.
bool read_item(int32_t rec, int32_t capacity) {
    return rec >= 1 && rec <= capacity && db_get_in_use(rec, sel.items) == 0;
}

// The relation r read when it lies in 1 to the capacity and is in use and
// names a child and a parent within the item file: its child and parent.
bool read_relation(int32_t r, int32_t capacity, int32_t item_capacity, int32_t* child, int32_t* parent) {
    if (r < 1 || r > capacity || db_get_in_use(r, relations) != 0) return false;
    *child = *parent = 0;
    fld_get_data(IE_CHILD, child, relations);
    fld_get_data(IE_OWNER, parent, relations);
    return *child >= 1 && *child <= item_capacity && *parent >= 1 && *parent <= item_capacity;
}

// The work record of the child in the item buffer and relation r: its key
// in the chosen index with r as the record number. A key shorter than the
// header is padded with zero bytes before the number. Its length, or 0
// after a key that cannot be built.
int work_key(int32_t r, uint8_t* out) {
    uint8_t key[INV_RANGE_KEY_MAX + 8] = {};
    int length = 0;
    if (key_build(key, r, sel.items, sel.range.index_slot, &length) != 0 || length < 4 || length > RECORD_MAX)
        return 0;
    std::memset(out, 0, RECORD_MAX);
    if (length >= RECORD_MIN) {
        std::memcpy(out, key, static_cast<size_t>(length));
        return length;
    }
    std::memcpy(out, key, static_cast<size_t>(length - 4));
    std::memcpy(out + RECORD_MIN - 4, key + length - 4, 4);
    return RECORD_MIN;
}

// Whether the child in the item buffer and relation r still make the work
// record w of that length: in the index of the sort chosen, or in another
// (the header does not name the index; keys of different indexes that are
// alike byte for byte name the same child).
bool same_key(int32_t r, const uint8_t* w, int length) {
    const int sorts[] = {static_cast<int>(sel.sort), 1, 2, 3};
    for (int sort : sorts) {
        sel.range.index_slot = sort == 2 ? sel.by_group : sort == 3 ? sel.by_sequence : sel.by_number;
        uint8_t again[RECORD_MAX];
        if (work_key(r, again) == length && std::memcmp(again, w, static_cast<size_t>(length)) == 0) return true;
    }
    return false;
}

// inv_child_usage_build: one work record for each relation whose child lies
// in the ranges, the file handed to the sort (which starts this program
// again). 0 or an error.
int build() {
    if (int rc = inv_selection_keys(&sel)) return rc;
    DataFileHeader h{};
    if (int rc = db_read_header(&h, relations)) return rc;
    const int32_t capacity = h.capacity, highest = h.highest < h.capacity ? h.highest : h.capacity;
    const int32_t item_capacity = inv_capacity(sel.items);
    uint8_t header[HEADER_SIZE] = {};
    int slot = -1;
    if (int rc = db_work_create(header, HEADER_SIZE, &slot)) return rc;
    int32_t count = 0;
    int length = 0, rc = 0;
    for (int32_t r = 1; rc == 0 && r <= highest; ++r) {
        int32_t child = 0, parent = 0;
        if (!read_relation(r, capacity, item_capacity, &child, &parent)) continue;
        if (!read_item(parent, item_capacity) || !read_item(child, item_capacity)) continue;
        if (!inv_in_item_range(&sel.range)) continue;
        uint8_t w[RECORD_MAX];
        const int l = work_key(r, w);
        if (l == 0) continue;
        length = l;
        rc = db_write(w, count + 1, length, slot);
        if (rc == 0) ++count;
    }
    if (rc == 0) {
        std::memcpy(header, &count, 4);
        header[4] = static_cast<uint8_t>(count > 0 ? length : 0);
        header[5] = static_cast<uint8_t>(rpt_state.layout);
        rc = db_write(header, 0, HEADER_SIZE, slot);
    }
    if (rc != 0) {
        db_work_error(3, rc);
        inv_work_drop(&slot);
        return rc;
    }
    return sorted_submit(&slot, count, length > 0 ? length : RECORD_MIN);
}

// The work file of this station when it is this program's: a record length
// of 6 to 79 and a size of exactly its count of records. Any other file is
// deleted unread.
bool take_work_file(int* slot, int32_t* count, uint8_t* header) {
    *slot = sorted_open();
    if (*slot < 0) return false;
    bool ok = db_read(header, 0, HEADER_SIZE, *slot) == 0;
    if (ok) std::memcpy(count, header, 4);
    ok = ok && *count > 0 && header[4] >= RECORD_MIN && header[4] <= RECORD_MAX &&
         inv_work_holds(*slot, *count, header[4]);
    if (!ok) inv_work_drop(slot);
    return ok;
}

// ---- the listing

ReportHeading heading;
ReportPage page{0, SEC_HEADING, 0};

// inv_child_usage_print, once the destination is chosen: the sorted work
// file listed.
void list_records(int slot, int32_t count, const uint8_t* header) {
    const int length = header[4];
    page = {0, SEC_HEADING, 0};
    inv_bind_heading(&heading, &page, 1, 2, 3, 4);
    rpt_begin();
    fld_clear_group(INV_DATA, sel.items);
    inv_report_page_check(&page, SEC_HEADING);
    const int child_lines = inv_section_lines(SEC_CHILD), parent_lines = inv_section_lines(SEC_PARENT);
    const int32_t capacity = inv_capacity(relations), item_capacity = inv_capacity(sel.items);
    char remembered[IW_ITEM_NUMBER + 1] = {};
    bool first = true;
    uint8_t w[RECORD_MAX];
    for (int32_t n = 1; n <= count; ++n) {
        if (int rc = db_read(w, n, length, slot)) {
            db_work_error(3, rc);
            break;
        }
        const int32_t r = static_cast<int32_t>(be_get32(w + length - 4));
        int32_t child = 0, parent = 0;
        // A parent deleted since passes its line over, and a child without
        // another parent its heading.
        if (!read_relation(r, capacity, item_capacity, &child, &parent) || !read_item(parent, item_capacity) ||
            !read_item(child, item_capacity))
            continue;
        if (!same_key(r, w, length)) continue;
        char number[IW_ITEM_NUMBER + 1] = {};
        fld_get_data(IE_ITEM_NUMBER, number, sel.items);
        if (first || std::strcmp(number, remembered) != 0) {
            // The child's heading and its first parent on one page.
            inv_report_page_check(&page, SEC_CHILD, child_lines + parent_lines);
            rpt_print_section(SEC_CHILD, 0, 'N');
            text_sprintf(remembered, "%s", number);
            first = false;
        }
        if (!read_item(parent, item_capacity)) continue;
        inv_report_line(&page, SEC_PARENT);
    }
    rpt_finish();
    rpt_close();
    rpt_close_layout();
}

// inv_child_usage_options: layout, options, then the build (which leaves
// for the sort).
void print_choice() {
    inv_selection_defaults(&sel, 1);
    ListProgram frame{};
    frame.screens = option_screens;
    frame.screen_count = 1;
    for (;;) {
        if (rpt_choose_layout(-1) == E_BACK) break;
        inv_list_show(S_OPTIONS);
        if (inv_list_options(frame, false) == E_BACK) continue;
        build();   // back here only when the sort job could not be stored
        break;
    }
    blank_screens();
}

}  // namespace

int ksin34_main() {
    inv_program_start("03.01", "Child Item Usage", PROGRAM);
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    inv_selection_defaults(&sel, 1);
    inv_selection_bind(&sel, S_OPTIONS, S_OPTIONS, 2);

    int slot = -1;
    int32_t count = 0;
    uint8_t header[HEADER_SIZE] = {};
    if (take_work_file(&slot, &count, header)) sorted_print(slot, count, header, header[5], list_records, blank_screens);
    scr_reset(0);
    form_draw(1);
    inv_control_read(sel.items, &control);
    const bool on = control.explosion != 0;
    const char* menu[] = {"", "Print"};
    for (;;) {
        if (!on) inv_feature_check(control, IE_EXPLOSION_ON, W_SWITCH);
        const int n = menu_select(menu, 1, MENU_QUIT_TO_MODULE);
        if (on && n == 1) print_choice();
        scr_reset(0);
        form_redraw_screen();
    }
}
