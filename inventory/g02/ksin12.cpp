// KSIN12 "Delete Items": deletes an item with everything that hangs under it
// (inventory/model/delete_item.h). With explosion in use, Parent Delete also
// takes the item out of every bill it is a part of, and Child Delete does so
// printing the parents it leaves. What makes a deletion questionable (stock
// on hand or on order, allocations, children, unsold serials) is shown
// before the operator confirms it; it never refuses the deletion.
#include <cstring>

#include "inventory/model/chains.h"
#include "inventory/model/delete_item.h"
#include "inventory/model/items.h"
#include "inventory/model/lists.h"
#include "inventory/model/lookup_item.h"
#include "inventory/model/program.h"
#include "inventory/model/programs.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/report/report.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

enum : int {
    S_FRAME = 1,
    S_HEADER = 4,
    S_PRINT = 5,       // value 1: print the parents Y/N
    S_NOTICES = 6,     // value 1, one notice a row
    S_KEY_NUMBER = 7,
    S_KEY_GROUP = 8,
    S_EXPLOSION = 9,
};
// Sections of the Child Delete layout.
enum : int { R_HEADING = 1, R_PARENT = 2, R_ITEM = 3 };

constexpr int NOTICE_ROWS = 5;

enum Kind { DELETE_ITEM, PARENT_DELETE, CHILD_DELETE };

struct Files {
    int items, by_number, by_group, by_sequence, details, references, serials, relations, allocations, audit;
};

Files f;
ItemControlRecord ctl;
ItemDeletion deletion;
ItemLookup lk;

const char* with_explosion[] = {"", "Parent Delete", "Child Delete"};
const char* without_explosion[] = {"", "Delete Item"};

char print_flag[2];
char notice[31];

// What the Child Delete report prints.
struct Report {
    ReportPage page;
    ReportHeading heading;
    char title[31];
    char item_number[IW_ITEM_NUMBER + 1], item_description[IW_DESCRIPTION + 1];
    char parent_number[IW_ITEM_NUMBER + 1], parent_description[IW_DESCRIPTION + 1];
    char per_parent[15];   // the quantity per parent, to the quantity decimals
};
Report report;


void redraw() {
    scr_reset(0);
    form_draw(S_FRAME);
    if (ctl.explosion) form_draw(S_EXPLOSION);
}

void blank_item() {
    form_blank_fields(S_HEADER, 0);
    scr_reset(S_PRINT);
    for (int r = 1; r <= NOTICE_ROWS; ++r) form_blank_fields(S_NOTICES, r);
}

// ---- notices

// Whether one of the item's serials (in the item buffer) is unsold.
bool unsold_serial() {
    const int s = f.serials;
    const int32_t capacity = inv_capacity(s);
    int32_t rec = fld_value<int32_t>(f.items, IE_FIRST_SERIAL);
    for (int32_t steps = 0; steps < capacity && inv_chain_read(s, rec, lk.recno, capacity); ++steps) {
        if (fld_value<int32_t>(s, IE_SOLD) == 0) return true;
        rec = fld_value<int32_t>(s, IE_NEXT);
    }
    return false;
}

void show_notices() {
    const char* texts[NOTICE_ROWS];
    int n = 0;
    if (fld_value<double>(f.items, IE_ON_HAND) > 0) texts[n++] = "Quantity On Hand Not Zero";
    if (fld_value<double>(f.items, IE_ON_ORDER) > 0) texts[n++] = "Item On Order";
    if (fld_value<double>(f.items, IE_ALLOCATED) > 0) texts[n++] = "Allocations Exist";
    if (fld_value<int32_t>(f.items, IE_FIRST_RELATION) != 0) texts[n++] = "Parent Has Children";
    if (unsold_serial()) texts[n++] = "Unsold Serial Items Exist";
    for (int r = 1; r <= NOTICE_ROWS; ++r) {
        text_sprintf(notice, "%s", r <= n ? texts[r - 1] : "");
        form_show_fields(S_NOTICES, r);
    }
}

// ---- the Child Delete report

void print_parent(void*, double per_parent) {
    fld_get_data(IE_ITEM_NUMBER, report.parent_number, f.items);
    fld_get_data(IE_DESCRIPTION, report.parent_description, f.items);
    num_format_double(per_parent, report.per_parent, 14, ctl.quantity_decimals, 'N');
    // Each page begins with the heading and the item deleted.
    if (inv_report_page_check(&report.page, R_PARENT, inv_section_lines(R_ITEM) + inv_section_lines(R_PARENT)))
        rpt_print_section(R_ITEM, 0, 'N');
    rpt_print_section(R_PARENT, 0, 'N');
}

// The destination and the report begun: false when the operator backs out.
bool begin_report() {
    if (rpt_open() != 0) return false;
    if (rpt_choose_destination() == E_BACK) {
        rpt_close_layout();
        redraw();
        return false;
    }
    rpt_begin();
    report = Report{};
    report.page.heading = R_HEADING;
    text_sprintf(report.title, "%.30s", prog_ctx.title);
    fld_get_data(IE_ITEM_NUMBER, report.item_number, f.items);
    fld_get_data(IE_DESCRIPTION, report.item_description, f.items);
    inv_heading_texts(&report.heading);
    form_bind('R', R_HEADING, 1, report.heading.name);
    form_bind('R', R_HEADING, 2, report.heading.date);
    form_bind('R', R_HEADING, 3, report.title);
    form_bind('R', R_HEADING, 4, &report.page.page);
    form_bind('R', R_ITEM, 1, report.item_number);
    form_bind('R', R_ITEM, 2, report.item_description);
    form_bind('R', R_PARENT, 1, report.parent_number);
    form_bind('R', R_PARENT, 2, report.parent_description);
    form_bind('R', R_PARENT, 3, report.per_parent);
    return true;
}

void end_report() {
    // The screen pauses by itself at the end of the report.
    if (rpt_state.dest != 'S') msg_wait_enter();
    rpt_finish();
    rpt_close();
    rpt_close_layout();
    redraw();
}

// ---- the deletion

// The item found and locked is deleted once the operator confirms it:
// false when the operator backed out of it (it is released).
bool delete_found(Kind kind) {
    print_flag[0] = 'N';
    print_flag[1] = '\0';
    if (kind == CHILD_DELETE) {
        form_draw(S_PRINT);
        form_show_fields(S_PRINT, 0);
        int16_t state = 0;
        int r;
        while ((r = entry_run(S_PRINT, 0, &state)) != 0 && r != E_BACK) state = 0;
        if (r == E_BACK) return false;
    }
    show_notices();
    if (!msg_ask_sure()) return false;
    if (inv_deletion_room(&deletion) != 0) return false;
    const bool printing = print_flag[0] == 'Y';
    if (printing && !begin_report()) return false;
    const bool from_parents = kind == CHILD_DELETE || (kind == PARENT_DELETE && ctl.explosion);
    deletion.left_parent = printing ? print_parent : nullptr;
    if ((from_parents ? inv_deletion_leave_parents(&deletion, lk.recno) : 0) == 0) {
        inv_deletion_finish(&deletion, lk.recno);
        lk.locked = false;   // released by the deletion
    }
    inv_lookup_release(&lk);
    if (printing) end_report();
    return true;
}

void delete_items(Kind kind) {
    if (!inv_allowed(ACC_DELETE)) return;
    for (;;) {
        if (kind == CHILD_DELETE) {
            const int r = rpt_choose_layout(-1);
            redraw();
            if (r == E_BACK) return;
        }
        while (inv_lookup_item(&lk, 1) == 0) {
            if (!delete_found(kind)) inv_lookup_release(&lk);
            blank_item();
        }
        blank_item();
        if (kind != CHILD_DELETE) return;
    }
}

}  // namespace

int ksin12_main() {
    inv_program_start("03.01", "Delete Items", 12);
    f = Files{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    FileRequest files[] = {
        {INV_FILE_ITEMS, 0, 0, &f.items},
        {INV_FILE_BY_NUMBER, 0, 0, &f.by_number},
        {INV_FILE_BY_GROUP, 0, 0, &f.by_group},
        {INV_FILE_BY_SEQUENCE, 0, 0, &f.by_sequence},
        {INV_FILE_DETAILS, 0, 0, &f.details},
        {INV_FILE_REFERENCES, 0, 0, &f.references},
        {INV_FILE_SERIALS, 0, 0, &f.serials},
        {INV_FILE_RELATIONS, 0, 0, &f.relations},
        {INV_FILE_ALLOCATIONS, 0, 0, &f.allocations},
        {INV_FILE_AUDIT, 0, 0, &f.audit},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    inv_deletion_init(&deletion, DeletionFiles{f.items, f.details, f.references, f.serials, f.relations,
                                               f.allocations, f.audit});
    ctl = deletion.ctl;
    inv_form_decimals(ctl);

    form_bind('S', S_PRINT, 1, print_flag);
    form_bind('S', S_NOTICES, 1, notice);
    inv_lookup_init(&lk, f.items, f.by_number, f.by_group);
    lk.key_screens[0] = S_KEY_NUMBER;
    lk.key_screens[1] = S_KEY_GROUP;
    redraw();
    form_blank_fields(S_KEY_NUMBER, 0);
    form_blank_fields(S_KEY_GROUP, 0);
    blank_item();

    for (;;) {
        if (ctl.explosion) {
            switch (menu_select(with_explosion, 2, MENU_QUIT_TO_MODULE)) {
            case 1: delete_items(PARENT_DELETE); break;
            case 2: delete_items(CHILD_DELETE); break;
            default: break;
            }
        } else if (menu_select(without_explosion, 1, MENU_QUIT_TO_MODULE) == 1) {
            delete_items(DELETE_ITEM);
        }
    }
}
