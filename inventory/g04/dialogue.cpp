// Serial and warehouse choices of the quantity programs, for the posted item
// and for the components an explosion consumes.
#include "inventory/g04/dialogue.h"

#include <cstring>

#include "inventory/model/convert.h"
#include "inventory/model/program.h"
#include "runtime/data/fields.h"
#include "runtime/data/dict.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

// The one state shared by these routines, the posting routines' hooks and the program. Screens are
// bound to its fields, so a field must be set before its screen is shown and read after
// dialogue_entry returns.
PostingDialogue dlg;

namespace {

enum : int { W_SERIAL = 61, W_WAREHOUSE = 62 };

// Reads a record link from the item buffer, where 0 means none. The answer belongs to the record
// the buffer holds now, which in a component pass is the component.
int32_t item_link(int element) {
    int32_t v = 0;
    fld_get_data(element, &v, dlg.p.f.items);
    return v;
}

void show_audit_hook(PostingContext*) { dialogue_show_audit(); }

// Called by the posting routines through p->choose_component; gives 0 or E_BACK. With serials on,
// the serial choice asks the warehouse itself, so the two branches exclude each other. The
// component screens are blanked on both results.
int choose_component_hook(PostingContext* p, PassTarget* t) {
    form_show_fields(S_COMPONENT, 0);
    int r;
    if (p->ctl.serials) r = dialogue_select_serial(POST_COMPONENT, t);
    else if (p->ctl.warehouses && !(p->program == POSTING_SOLD && inv_affect_children(p)))
        r = dialogue_select_warehouse(POST_COMPONENT, p->f.items, t);
    else r = 0;
    dialogue_blank({S_COMPONENT, S_COMPONENT_SERIAL, S_COMPONENT_QUANTITY, S_COMPONENT_WAREHOUSE});
    return r;
}


}  // namespace

void dialogue_start(const char* title, const char* version, int program, PostingProgram kind,
                    uint8_t item_tracking) {
    inv_program_start(version, title, program);
    // The slots start at -1 and db_open_files fills them through the pointers in the list, which
    // the null entry ends. They must be filled before inv_posting_init and inv_lookup_init are
    // given them.
    PostingFiles f{-1, -1, -1, -1, -1, -1, -1, -1, -1};
    FileRequest files[] = {
        {INV_FILE_ITEMS, item_tracking, 0, &f.items},
        {INV_FILE_BY_NUMBER, 1, 0, &f.by_number},
        {INV_FILE_BY_GROUP, 1, 0, &f.by_group},
        {INV_FILE_DETAILS, 0, 0, &f.details},
        {INV_FILE_SERIALS, 0, 0, &f.serials},
        {INV_FILE_RELATIONS, 1, 0, &f.relations},
        {INV_FILE_ALLOCATIONS, 0, 0, &f.allocations},
        {INV_FILE_AUDIT, 0, 0, &f.audit},
        {INV_FILE_CONVERSIONS, 0, 0, &f.conversions},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    PostingContext* p = &dlg.p;
    inv_posting_init(p, kind, f);
    inv_form_decimals(p->ctl);
    dialogue_bind();
    inv_lookup_init(&dlg.lk, f.items, f.by_number, f.by_group);
    if (p->ctl.audit) form_draw(S_AUDIT_FREE);
}

void dialogue_blank_posting() {
    dialogue_blank({S_ITEM, S_QUANTITY, S_AMOUNT, S_SERIAL, S_SERIAL_QUANTITY, S_WAREHOUSE, S_COMPONENT,
                    S_COMPONENT_SERIAL, S_COMPONENT_QUANTITY, S_COMPONENT_WAREHOUSE, S_FLAG, S_EXPLOSION,
                    S_NEW_SERIAL, S_REFERENCES, S_VENDOR});
}

// Called between passes. With the audit switch off there is no limit to run out of, so the answer
// is false.
bool dialogue_audit_ran_out() {
    if (!dlg.p.ctl.audit || inv_audit_free(&dlg.p) > 0) return false;
    // The name is module, company and "12.DAT": module "AB" and company "01" give "AB0112.DAT".
    // The buffer leaves 9 characters for module and company together.
    char name[16];
    text_sprintf(name, "%s%s12.DAT", prog_ctx.module, prog_ctx.company);
    msg_show(W_SERIAL, E_FULL, name);
    return true;
}

// Item and component screens share one variable for the warehouse, the serial and the quantity. A
// component choice therefore overwrites what the item choice showed; the lasting results are in
// the PassTarget and p->portion.
void dialogue_bind() {
    form_bind('S', S_WAREHOUSE, 1, &dlg.warehouse);
    form_bind('S', S_COMPONENT_WAREHOUSE, 1, &dlg.warehouse);
    form_bind('S', S_SERIAL, 1, dlg.serial);
    form_bind('S', S_COMPONENT_SERIAL, 1, dlg.serial);
    form_bind('S', S_SERIAL_QUANTITY, 1, &dlg.serial_quantity);
    form_bind('S', S_COMPONENT_QUANTITY, 1, &dlg.serial_quantity);
    form_bind('S', S_AUDIT_FREE, 1, &dlg.audit_free);
    form_bind('S', S_CHECKING, 1, dlg.checking);
    dlg.p.choose_component = choose_component_hook;
    dlg.p.audit_written = show_audit_hook;
}

// A result other than 0 or E_BACK starts the entry again with a fresh state, so callers need to
// test for E_BACK alone.
int dialogue_entry(int screen) {
    int16_t state = 0;
    for (;;) {
        const int r = entry_run(screen, 0, &state);
        if (r == 0 || r == E_BACK) return r;
        state = 0;
    }
}

void dialogue_show_audit() {
    if (!dlg.p.ctl.audit) return;
    int32_t n = 0;
    db_free_count(&n, dlg.p.f.audit);
    dlg.audit_free = n;
    form_show_fields(S_AUDIT_FREE, 0);
}

void dialogue_blank(std::initializer_list<int> screens) {
    for (int s : screens) form_blank_fields(s, 0);
}

// The notice is shown before the count and removed whatever its result. The check works on dlg.p,
// so inv_posting_begin has to come first.
int dialogue_precheck(double quantity) {
    text_sprintf(dlg.checking, "Checking the free records ...");
    form_show_fields(S_CHECKING, 0);
    const int r = inv_check_free_records(&dlg.p, quantity);
    form_blank_fields(S_CHECKING, 0);
    dlg.checking[0] = '\0';
    return r;
}

// Fills t with the owner's line for the chosen warehouse. The owner's record must already be in
// owner_slot's buffer, since the lines are looked up from there.
int dialogue_select_warehouse(char mode, int owner_slot, PassTarget* t) {
    PostingContext* p = &dlg.p;
    const int screen = mode == POST_ITEM ? S_WAREHOUSE : S_COMPONENT_WAREHOUSE;
    // A component follows the posting warehouse without a question if it has a line there. With
    // posting warehouse 5 and a line for 5 no screen appears; without that line its first
    // warehouse is proposed and the operator decides.
    if (mode == POST_COMPONENT) {
        inv_find_warehouse_line(p, owner_slot, p->posting_warehouse, t);
        if (t->line != 0) return 0;
        dlg.warehouse = inv_first_warehouse(p, owner_slot);
        form_show_fields(S_COMPONENT, 0);
    } else {
        dlg.warehouse = p->posting_warehouse;
    }
    for (;;) {
        form_show_fields(screen, 0);
        if (dialogue_entry(screen) == E_BACK) {
            form_blank_fields(screen, 0);
            return E_BACK;
        }
        inv_find_warehouse_line(p, owner_slot, dlg.warehouse, t);
        if (t->line == 0 && p->sure == 'Y') {
            msg_show(W_WAREHOUSE, M_NEW_WAREHOUSE, "");
            if (!msg_ask_sure()) continue;
        }
        form_blank_fields(screen, 0);
        return 0;
    }
}

// Runs as steps: 3 asks the serial, 6 its quantity, 7 the optional hook and the warehouse. Backing
// out goes from 7 to 6 and from 6 to 3, and from 3 leaves with E_BACK. The result is t together
// with p->portion.
int dialogue_select_serial(char mode, PassTarget* t) {
    PostingContext* p = &dlg.p;
    const int items = p->f.items, serials = p->f.serials;
    const bool item_mode = mode == POST_ITEM;
    const int serial_screen = item_mode ? S_SERIAL : S_COMPONENT_SERIAL;
    const int quantity_screen = item_mode ? S_SERIAL_QUANTITY : S_COMPONENT_QUANTITY;
    const int32_t owner = item_mode ? p->item_record : p->component_record;
    // What the pass may take: the item's remaining quantity, or what is left
    // of the component's.
    const double left = p->portion;
    *t = PassTarget{};
    bool chosen = false;
    // An item kept at item level has no serial to ask for, so it starts at the last step with
    // chosen still false.
    int step = inv_item_level_only(p) ? 7 : 3;
    for (;;) {
        switch (step) {
        case 3: {
            dlg.serial_quantity = left;
            if (item_mode && dlg.convert_portion) inv_convert_units(&dlg.serial_quantity, INV_CONVERT_QUANTITY, 0);
            if (item_link(IE_FIRST_SERIAL) != 0) form_show_fields(quantity_screen, 0);
            std::memset(dlg.serial, 0, sizeof dlg.serial);
            form_show_fields(serial_screen, 0);
            if (dialogue_entry(serial_screen) == E_BACK) {
                dialogue_blank({serial_screen, quantity_screen});
                return E_BACK;
            }
            *t = PassTarget{};
            chosen = false;
            // A blank serial is accepted only while the item has no serials. The pass then goes on
            // at item level, without the quantity step; otherwise the serial is asked again.
            if (text_is_blank(dlg.serial)) {
                if (item_link(IE_FIRST_SERIAL) == 0) {
                    step = 7;
                    break;
                }
                msg_show(W_SERIAL, E_INVALID, "");
                break;
            }
            // Pads or cuts the number to 21 characters, the form a new record stores: "A12" gets
            // 18 trailing spaces.
            text_sprintf(p->serial_text, "%-21.21s", dlg.serial);
            if (inv_find_serial(p, dlg.serial, t)) {
                chosen = true;
                step = 6;
                break;
            }
            int32_t room = 0;
            db_free_count(&room, serials);
            // Tested before a new record is built, so the operator does not type details that
            // cannot be stored.
            if (room <= 0) {
                char name[16];
                text_sprintf(name, "%s%s08.DAT", prog_ctx.module, prog_ctx.company);
                msg_show(W_SERIAL, M_NO_SERIAL_ROOM, name);
                *t = PassTarget{};
                break;
            }
            if (p->sure == 'Y') msg_show(W_SERIAL, M_NEW_SERIAL, "");
            // The new record is put together in the serial buffer, where S_NEW_SERIAL can edit it.
            // Except when selling, it is first filled with the text and code held in the posting
            // state.
            fld_clear_group(INV_DATA, serials);
            fld_put_data(IE_SERIAL_NUMBER, p->serial_text, serials);
            if (p->program != POSTING_SOLD) {
                fld_put_data(IE_SERIAL_TEXT_1, p->new_serial_text_1, serials);
                fld_put_data(IE_SERIAL_CODE, p->new_serial_code, serials);
            }
            form_draw(S_NEW_SERIAL);
            form_show_fields(S_NEW_SERIAL, 0);
            const bool backed = dialogue_entry(S_NEW_SERIAL) == E_BACK;
            // Backing out skips the question. Either way of declining leaves step at 3, so the
            // serial is asked again.
            if (backed || (p->sure == 'Y' && !msg_ask_sure())) {
                form_blank_fields(S_NEW_SERIAL, 0);
                *t = PassTarget{};
                break;
            }
            form_blank_fields(S_NEW_SERIAL, 0);
            fld_put_data(IE_OWNER, &owner, serials);
            // The record must be taken from the buffer here, because step 7 may clear that buffer
            // for the warehouse search.
            inv_take_new_serial(p);
            chosen = true;
            step = 6;
            break;
        }
        case 6: {
            double shown = p->portion;
            if (item_mode && dlg.convert_portion) inv_convert_units(&shown, INV_CONVERT_QUANTITY, 0);
            dlg.serial_quantity = shown;
            form_show_fields(quantity_screen, 0);
            if (dialogue_entry(quantity_screen) == E_BACK) {
                step = 3;
                break;
            }
            double q = dlg.serial_quantity;
            if (item_mode && dlg.convert_portion) inv_convert_units(&q, INV_CONVERT_QUANTITY, 1);
            // The check runs in the stocking unit, after rounding, and against the quantity left
            // at the start, not the last portion. With 10 left, 4 passes while 0, -3 and 12 are
            // refused; with -5 left, -2 passes and -6 is refused. After 4 was entered and the
            // warehouse backed out of, up to 10 is still allowed.
            q = inv_round_quantity(p->ctl, q);
            // A portion takes part of what remains: not 0, of its sign, not beyond it.
            if (q == 0 || (q > 0) != (left > 0) || (q > 0 ? q > left : q < left)) {
                msg_show(W_SERIAL, E_INVALID, "");
                break;
            }
            p->portion = q;
            step = 7;
            break;
        }
        case 7: {
            if (item_mode && dlg.before_warehouse) {
                if (dlg.before_warehouse(&dlg, chosen) == E_BACK) {
                    // Without a chosen serial there is no quantity step to return to, so the whole
                    // choice is left.
                    if (!chosen) return E_BACK;
                    step = 6;
                    break;
                }
            }
            const bool warehouses =
                p->ctl.warehouses && !(p->program == POSTING_SOLD && !item_mode && inv_affect_children(p));
            if (warehouses) {
                int owner_slot = items;
                // The lines of a chosen serial hang on the serial, not on the item. Its record is
                // read into the buffer first, using a copy of the number because db_data_op takes
                // a pointer.
                if (chosen && !t->new_serial) {
                    int32_t n = t->serial;
                    db_data_op(&n, serials, 'G');
                    owner_slot = serials;
                } else if (chosen) {
                    fld_clear_group(INV_DATA, serials);   // a new serial has no lines yet
                    owner_slot = serials;
                }
                // A separate target keeps the warehouse search from overwriting the serial already
                // in t; just the warehouse fields are copied over.
                PassTarget w{};
                if (dialogue_select_warehouse(mode, owner_slot, &w) == E_BACK) {
                    if (!chosen) return E_BACK;
                    step = 6;
                    break;
                }
                t->use_warehouse = w.use_warehouse;
                t->warehouse = w.warehouse;
                t->line = w.line;
                t->line_after = w.line_after;
            }
            dialogue_blank({serial_screen, quantity_screen});
            return 0;
        }
        default: step = 3; break;
        }
    }
}

// With neither serials asked nor warehouses on, t stays empty and the pass goes to the item itself
// without a question.
int dialogue_choose_item_target(PassTarget* t, bool serials_asked) {
    PostingContext* p = &dlg.p;
    *t = PassTarget{};
    if (serials_asked) return dialogue_select_serial(POST_ITEM, t);
    if (!p->ctl.warehouses) return 0;
    return dialogue_select_warehouse(POST_ITEM, p->f.items, t);
}
