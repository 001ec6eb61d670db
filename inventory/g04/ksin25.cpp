// KSIN25 "Qty Produced/Received": posts quantities into stock. Produced adds
// a made quantity of an explosion parent and consumes its components;
// Received adds a purchased quantity, entered in the purchase unit of a
// vendor-cost line when one is chosen.
#include <cstring>

#include "inventory/g04/dialogue.h"
#include "inventory/model/convert.h"
#include "inventory/model/items.h"
#include "inventory/model/programs.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"

namespace {

enum : int { W_ITEM = 1, W_PASS = 2, W_VENDOR = 3 };

// The same posting state that the shared dialogue works on. The variables below are bound to
// screens in ksin25_main, so assigning one takes effect on the screen at the next
// form_show_fields.
PostingContext& p = dlg.p;
char mode_text[12];
char has_serials[4];
double quantity, unit_cost;
char vendor[IW_VENDOR + 1];
char sure = 'Y';
const char* entries[4];
int entry_count;
SureSwitch sure_switch = {&sure, nullptr};

// The item found: its screens.
int item_found(ItemLookup* l, void*) {
    // Runs as the look-up's check once an item is found; returning 0 accepts it.
    int32_t first = 0;
    fld_get_data(IE_FIRST_SERIAL, &first, l->items_slot);
    text_sprintf(has_serials, "%s", first ? "Yes" : "No");
    if (p.ctl.serials) form_show_fields(S_FLAG, 0);
    if (p.ctl.explosion) form_show_fields(S_EXPLOSION, 0);
    return 0;
}

// Looks up and locks an item: 0 or 45.
int look_up() {
    // The record number is kept in p because the serial choice writes it as the owner of a new
    // serial. The item stays locked until release_item.
    const int r = inv_lookup_item(&dlg.lk, 1);
    if (r == 0) p.item_record = dlg.lk.recno;
    return r;
}

void release_item() { inv_lookup_release(&dlg.lk); }

// Reads from the item buffer, so the answer belongs to the record read last.
double get_d(int element) {
    double v = 0;
    fld_get_data(element, &v, p.f.items);
    return v;
}
uint8_t get_y(int element) {
    uint8_t v = 0;
    fld_get_data(element, &v, p.f.items);
    return v;
}

// The allocation references of the transaction: 0 or 45.
double reference_date;
// The screen edits a double while the posting state holds a 32-bit date, so the value is copied
// out and back. It is copied back even when the operator backs out, which keeps what was typed for
// the next try.
int references() {
    if (!p.ctl.allocations) return 0;
    reference_date = p.allocation_date;
    form_draw(S_REFERENCES);
    form_show_fields(S_REFERENCES, 0);
    const int r = dialogue_entry(S_REFERENCES);
    p.allocation_date = static_cast<int32_t>(reference_date);
    form_blank_fields(S_REFERENCES, 0);
    return r;
}

// The passes of the posted item. 0 when everything was posted, 1 when the
// audit file ran out with quantity left (what was posted stays), 45 backed
// out before any pass, another error when a write failed.
int post_passes() {
    const bool serials_on = p.ctl.serials != 0;
    for (;;) {
        inv_posting_read_item(&p);
        // A pass offers the whole remainder, and the serial choice may reduce it. For 10, a first
        // pass of 4 leaves 6, the second offers 6, and posting that ends the loop with 0.
        p.portion = p.remaining;
        p.serial_text[0] = '\0';
        p.component_warehouse = 0;
        // Serials only for an item that has no quantity without them.
        int32_t first = 0;
        fld_get_data(IE_FIRST_SERIAL, &first, p.f.items);
        // A made item is asked for serials whenever they are on. A received one is asked if it has
        // serials or nothing on hand: with 5 on hand and no serial it goes in at item level.
        const bool ask_serial = serials_on && (p.program == POSTING_PRODUCED || get_d(IE_ON_HAND) == 0 || first != 0);
        PassTarget t;
        const int r = dialogue_choose_item_target(&t, ask_serial);
        if (r == E_BACK) {
            // After a pass has been written the posting can no longer be abandoned: with 6 of 10
            // remaining, backing out gives a message and the choice starts again.
            if (p.remaining != p.quantity) {
                msg_show(W_PASS, M_PART_POSTED, "");
                continue;
            }
            return E_BACK;
        }
        if (r != 0) return r;
        // A lack of room has written nothing, so the remainder is unchanged and another target can
        // be chosen.
        if (inv_check_pass_room(&p, POST_ITEM, t) != 0) continue;
        // The target is written first, then the item is read again so that the receipt works on
        // its current record. The first error skips the later steps and is returned.
        int e = inv_post_pass_target(&p, POST_ITEM, t);
        if (!e) e = inv_posting_read_item(&p);
        if (!e) e = inv_post_receipt_pass_item(&p);
        if (e) return e;
        // Rounding lets the remainder reach exactly 0. In doubles 0.3 - 0.1 - 0.2 leaves a tiny
        // negative number, which would start another pass.
        p.remaining = inv_round_quantity(p.ctl, p.remaining - p.portion);
        if (p.remaining == 0) return 0;
        if (dialogue_audit_ran_out()) return 1;
    }
}

// "Produced": an explosion parent is made, its components consumed.
void produced() {
    text_sprintf(mode_text, "Produced");
    form_show_fields(S_TITLE, 0);
    p.program = POSTING_PRODUCED;
    dialogue_show_audit();
    // The outer loop takes one item a turn and releases the last one first. The inner loop steps
    // through 2 quantity, 3 cost, 4 references and 5 posting; a break gives the item up or
    // finishes it, then the screens are blanked for the next.
    for (;;) {
        release_item();
        if (look_up() != 0) {
            dialogue_blank_posting();
            return;
        }
        if (get_y(IE_EXPLOSION_LEVEL) == 0 || get_y(IE_AFFECT_CHILDREN) == 'Y') {
            msg_show(W_ITEM, M_NOT_PRODUCIBLE, "");
            continue;
        }
        quantity = 0;
        // With average costing the last cost is proposed. Otherwise the proposal is 0, which, if
        // left, hands the cost to inv_component_cost below.
        unit_cost = p.ctl.cost_method == INV_COST_AVERAGE ? get_d(IE_LAST_COST) : 0;
        // Clears what an earlier receipt may have loaded here, since a made quantity is entered in
        // the stocking unit.
        fld_clear_group(INV_DATA, p.f.conversions);
        form_show_fields(S_AMOUNT, 0);
        int state = 2;
        while (state >= 2) {
            if (state == 2) {
                form_show_fields(S_QUANTITY, 0);
                if (dialogue_entry(S_QUANTITY) == E_BACK) break;
                quantity = inv_round_quantity(p.ctl, quantity);
                form_show_fields(S_QUANTITY, 0);
                // Starts the posting before the pre-check, which reads p.
                inv_posting_begin(&p, dlg.lk.recno, quantity);
                if (dialogue_precheck(quantity) != 0) break;
                state = 3;
            } else if (state == 3) {
                form_show_fields(S_AMOUNT, 0);
                if (dialogue_entry(S_AMOUNT) == E_BACK) {
                    state = 2;
                    continue;
                }
                unit_cost = inv_round_cost(p.ctl, unit_cost);
                form_show_fields(S_AMOUNT, 0);
                if (sure == 'Y' && !msg_ask_sure()) {
                    state = 2;
                    continue;
                }
                // The posting is begun again with the confirmed quantity. The audit_kept_back
                // reached by the pre-check is carried over the new start, and the cost is set
                // after it.
                const int64_t kept = p.audit_kept_back;
                inv_posting_begin(&p, dlg.lk.recno, quantity);
                p.audit_kept_back = kept;
                p.unit_cost = unit_cost;
                if (p.ctl.cost_method != INV_COST_AVERAGE && unit_cost == 0) inv_component_cost(&p);
                inv_posting_read_item(&p);
                state = 4;
            } else if (state == 4) {
                if (references() == E_BACK) {
                    state = 3;
                    continue;
                }
                state = 5;
            } else {
                // Results 0 and 1 consume components for what was really made: of 10 with 4
                // remaining, for 6. Another error skips the explosion.
                const int r = post_passes();
                if (r == E_BACK) {
                    // With allocations off, step 4 asks nothing and would lead straight back into
                    // the passes, so backing out must go to the cost instead.
                    state = p.ctl.allocations ? 4 : 3;
                    continue;
                }
                // The components go with what was made, also when the audit
                // file stopped the passes early.
                if (r == 0 || r == 1) inv_explode(&p, inv_round_quantity(p.ctl, p.quantity - p.remaining), false);
                dialogue_blank_posting();
                // The audit file is full, so no further item is offered and control goes back to
                // the menu.
                if (r == 1) {
                    release_item();
                    return;
                }
                break;
            }
        }
        dialogue_blank_posting();
    }
}

// The vendor line of a receipt: 0 or 45.
int select_vendor_line() {
    const int it = p.f.items, d = p.f.details;
    // Starts with no conversion and the last cost, which both stay in force if the item has no
    // vendor line or the vendor typed has none.
    fld_clear_group(INV_DATA, p.f.conversions);
    unit_cost = get_d(IE_LAST_COST);
    int32_t first = 0;
    fld_get_data(IE_FIRST_VENDOR_LINE, &first, it);
    if (first == 0) {
        form_blank_fields(S_VENDOR, 0);
        p.vendor_line = 0;
        return 0;
    }
    // The vendor of the first line is the proposal.
    int32_t n = first;
    db_data_op(&n, d, 'G');
    fld_get_data(IE_LINE_VENDOR, vendor, d);
    form_draw(S_VENDOR);
    form_show_fields(S_VENDOR, 0);
    if (dialogue_entry(S_VENDOR) == E_BACK) {
        form_blank_fields(S_VENDOR, 0);
        return E_BACK;
    }
    char want[IW_VENDOR + 1];
    // Stored vendor numbers have a fixed width, so the entry is padded before comparing: "AB1"
    // becomes "AB1" and three spaces.
    text_sprintf(want, "%-6.6s", vendor);
    // Follows the item's chain of vendor lines until a match, link 0 or a failed read. The match
    // supplies the cost and the conversion, which must be loaded before received converts its
    // amounts.
    for (int32_t rec = first; rec != 0;) {
        int32_t r = rec;
        if (db_data_op(&r, d, 'G') != 0) break;
        char have[IW_VENDOR + 1] = {};
        fld_get_data(IE_LINE_VENDOR, have, d);
        if (std::memcmp(have, want, IW_VENDOR) == 0) {
            p.vendor_line = rec;
            uint8_t code = 0;
            fld_get_data(IE_LINE_CONVERSION, &code, d);
            fld_get_data(IE_LINE_COST, &unit_cost, d);
            inv_conversion_load(p.f.conversions, code);
            return 0;
        }
        fld_get_data(IE_NEXT, &rec, d);
    }
    // An unknown vendor does not stop the receipt: it goes on in the stocking unit at the last
    // cost, and vendor_line 0 keeps the posting from updating a line.
    msg_show(W_VENDOR, M_NO_VENDOR_LINE, "");
    vendor[0] = '\0';
    form_show_fields(S_VENDOR, 0);
    p.vendor_line = 0;
    return 0;
}

// "Received": a purchased quantity into stock.
void received() {
    text_sprintf(mode_text, "Received");
    form_show_fields(S_TITLE, 0);
    form_blank_fields(S_AMOUNT, 0);
    p.program = POSTING_RECEIVED;
    dialogue_show_audit();
    for (;;) {
        release_item();
        if (look_up() != 0) {
            dialogue_blank_posting();
            return;
        }
        // An explosion parent can be received if its affect-children flag is 'N', and then with a
        // notice; another value refuses it.
        if (p.ctl.explosion && get_y(IE_EXPLOSION_LEVEL) != 0) {
            if (get_y(IE_AFFECT_CHILDREN) != 'N') {
                msg_show(W_ITEM, M_NOT_RECEIVABLE, "");
                continue;
            }
            msg_show(W_ITEM, M_PARENT_RECEIVED, "");
        }
        quantity = 0;
        p.vendor_line = 0;
        int32_t vendor_first = 0;
        fld_get_data(IE_FIRST_VENDOR_LINE, &vendor_first, p.f.items);
        if (!p.ctl.vendor_costs || vendor_first == 0) {
            unit_cost = get_d(IE_LAST_COST);
            fld_clear_group(INV_DATA, p.f.conversions);
        } else if (select_vendor_line() == E_BACK) {
            dialogue_blank_posting();
            continue;
        }
        // Quantity and cost are entered in the purchase unit, posted in the
        // stocking unit: rounded once after converting back.
        double stock_cost = inv_round_cost(p.ctl, unit_cost);
        int state = 2;
        while (state >= 2) {
            if (state == 2) {
                // Between the steps quantity and stock_cost are in the stocking unit, and are
                // converted just for showing. With a purchase unit of 12, quantity 24 shows as 2
                // and cost 0.5 as 6; entering 3 gives 36 after converting back.
                double shown_q = quantity, shown_c = stock_cost;
                inv_convert_units(&shown_q, INV_CONVERT_QUANTITY, 0);
                inv_convert_units(&shown_c, INV_CONVERT_COST, 0);
                quantity = shown_q;
                unit_cost = shown_c;
                form_show_fields(S_QUANTITY, 0);
                form_show_fields(S_AMOUNT, 0);
                const int r = dialogue_entry(S_QUANTITY);
                // Converted back before the result is tested, so quantity does not stay in the
                // purchase unit when the operator backs out.
                inv_convert_units(&quantity, INV_CONVERT_QUANTITY, 1);
                quantity = inv_round_quantity(p.ctl, quantity);
                if (r == E_BACK) break;
                inv_posting_begin(&p, dlg.lk.recno, quantity);
                if (dialogue_precheck(quantity) != 0) break;
                state = 3;
            } else if (state == 3) {
                double shown_c = stock_cost;
                inv_convert_units(&shown_c, INV_CONVERT_COST, 0);
                unit_cost = shown_c;
                form_show_fields(S_AMOUNT, 0);
                const int r = dialogue_entry(S_AMOUNT);
                double c = unit_cost;
                inv_convert_units(&c, INV_CONVERT_COST, 1);
                // Also taken over before the back-out test, so a cost already typed is shown again
                // at the quantity step.
                stock_cost = inv_round_cost(p.ctl, c);
                if (r == E_BACK) {
                    state = 2;
                    continue;
                }
                if (sure == 'Y' && !msg_ask_sure()) {
                    state = 2;
                    continue;
                }
                const int64_t kept = p.audit_kept_back;
                // Begins the posting afresh with the confirmed quantity. The audit_kept_back
                // reached by the pre-check is put back after it, and the cost is set in the
                // stocking unit.
                inv_posting_begin(&p, dlg.lk.recno, quantity);
                p.audit_kept_back = kept;
                p.unit_cost = stock_cost;
                // The serial choice copies these into new serial records, so the texts of an
                // earlier posting must not remain.
                p.new_serial_text_1[0] = p.new_serial_code[0] = '\0';
                state = 5;
            } else {
                const int r = post_passes();
                if (r == E_BACK) {
                    state = 3;
                    continue;
                }
                // The vendor line gets the new cost only when the whole quantity was posted. It is
                // read again first so that the other fields written back are its own, and n is
                // reloaded because db_data_op takes a pointer.
                if (r == 0 && p.vendor_line != 0) {
                    int32_t n = p.vendor_line;
                    if (db_data_op(&n, p.f.details, 'G') == 0) {
                        fld_put_data(IE_LINE_COST, &p.unit_cost, p.f.details);
                        n = p.vendor_line;
                        db_data_op(&n, p.f.details, 'P');
                    }
                }
                p.vendor_line = 0;
                dialogue_blank_posting();
                if (r == 1) {
                    release_item();
                    return;
                }
                break;
            }
        }
        dialogue_blank_posting();
    }
}

}  // namespace

int ksin25_main() {
    dialogue_start("Qty Produced/Received", "03.02", 25, POSTING_RECEIVED, 0);

    form_bind('S', S_TITLE, 1, mode_text);
    form_bind('S', S_QUANTITY, 1, &quantity);
    form_bind('S', S_AMOUNT, 1, &unit_cost);
    form_bind('S', S_FLAG, 1, has_serials);
    form_bind('S', S_VENDOR, 1, vendor);
    form_bind('S', S_REFERENCES, 1, p.reference_8);
    form_bind('S', S_REFERENCES, 2, p.reference_6);
    form_bind('S', S_REFERENCES, 3, &reference_date);
    // Set after dialogue_start, which sets up the look-up that holds this pointer.
    dlg.lk.check = item_found;
    if (p.ctl.serials) form_draw(S_FLAG);
    if (p.ctl.explosion) form_draw(S_EXPLOSION);
    dialogue_show_audit();

    // The words of the menu; the confirmation starts on and flips only when
    // its word is chosen.
    entry_count = 0;
    // Choices count from 1, so entry 0 is a filler. With explosions on the words are 1 Produced, 2
    // Received and 3 the confirmation, which fills the array; without them Received is 1 and the
    // confirmation 2.
    entries[entry_count++] = "";
    if (p.ctl.explosion) entries[entry_count++] = "Produced";
    entries[entry_count++] = "Received";
    entries[entry_count] = "Turn Sure On";
    sure_switch.entry = &entries[entry_count];
    // Starting from 'N', the toggle turns confirmation on and brings the menu word into line with
    // it.
    sure = 'N';
    menu_toggle_sure(&sure_switch);
    p.sure = sure;
    const int count = entry_count;
    for (;;) {
        const int choice = menu_select(entries, count, MENU_QUIT_TO_MODULE);
        // A choice outside the list becomes an empty word, which matches neither mode.
        const char* word = choice >= 1 && choice <= count ? entries[choice] : "";
        if (choice == count) menu_toggle_sure(&sure_switch);
        else if (std::strcmp(word, "Produced") == 0) produced();
        else if (std::strcmp(word, "Received") == 0) received();
        // This program tests sure, while the shared dialogue tests p.sure, so the copy is renewed
        // after a possible toggle. The release covers an item still held when a mode returns.
        p.sure = sure;
        release_item();
    }
}
