// KSIN26 "Quantity Sold": posts a sale (a negative quantity: a return) of an
// item, priced from the item, a serial or a discount level, in the item's
// selling unit. An Affect=Y parent is sold through its components.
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

// Runs the sale dialogue from item lookup through quantity and references to the posting passes.
// The item check sets the selling unit and whether components are involved, so it must run before
// quantity or price is converted. Quantities and prices are kept in stock units and converted only
// for the screen. All steps share the posting context inside the dialogue object, and the main
// function binds the screen fields and hooks before the menu can start a sale.
enum : int { W_PRICE = 1, W_PASS = 2 };
constexpr int PRICE_WIDTH = 13;

// A reference, not a copy: the dialogue functions and the code here must see the same posting
// state.
PostingContext& p = dlg.p;
double quantity, on_hand_shown, reference_date;
char price_text[PRICE_WIDTH + 1];
// Exactly room for "Yes" and its terminator.
char affect_text[4];
bool affect;
char sure = 'Y';
const char* entries[] = {"", "Post", "Turn Sure On"};
SureSwitch sure_switch = {&sure, &entries[2]};

double item_d(int element) {
    double v = 0;
    fld_get_data(element, &v, p.f.items);
    return v;
}

// The item found: its selling unit and its screens.
int item_found(ItemLookup* l, void*) {
    uint8_t code = 0;
    fld_get_data(IE_SALES_CONVERSION, &code, l->items_slot);
    // The conversion has to be loaded before any inv_convert_units call for this item; the on
    // hand, quantity and price conversions all rely on it.
    inv_conversion_load(p.f.conversions, code);
    on_hand_shown = item_d(IE_ON_HAND);
    inv_convert_units(&on_hand_shown, INV_CONVERT_QUANTITY, 0);
    affect = inv_affect_children(&p);
    if (p.ctl.explosion) {
        text_sprintf(affect_text, "%s", affect ? "Yes" : "No");
        form_show_fields(S_FLAG, 0);
        form_show_fields(S_EXPLOSION, 0);
    }
    form_show_fields(S_VENDOR, 0);
    return 0;
}

// Converts a copy, so the caller's price stays in stock units and can be shown again without being
// converted twice.
void show_price(double stock_price) {
    double shown = stock_price;
    inv_convert_units(&shown, INV_CONVERT_PRICE, 0);
    num_format_double(shown, price_text, PRICE_WIDTH, p.ctl.price_decimals, 'N');
    form_show_fields(S_AMOUNT, 0);
}

// The sale price of the pass, in the selling unit on the screen: "D" and a
// level takes the discount line's price. 0 or 45.
int enter_price(PostingDialogue*, bool serial_chosen) {
    double price = 0;
    if (serial_chosen && p.serial_text[0]) {
        double s = 0;
        fld_get_data(IE_PRICE, &s, p.f.serials);
        price = s;
    }
    // A serial with no price of its own, or a price of zero, falls back to the item's price.
    if (price == 0) price = item_d(IE_PRICE);
    for (;;) {
        // Runs on every turn, so after a refused entry the last good price replaces the bad text.
        show_price(price);
        if (dialogue_entry(S_AMOUNT) == E_BACK) return E_BACK;
        char t[PRICE_WIDTH + 1];
        text_sprintf(t, "%s", price_text);
        const char* s = t;
        while (*s == ' ') ++s;
        // "D 3" skips the blank, reads level 3 and loops with that level's price on screen; the
        // user still has to accept or change it. Levels outside 1 to 255 are refused and the price
        // stays as it was.
        if (*s == 'D' || *s == 'd') {
            int32_t level = 0;
            const char* digits = s + 1;
            while (*digits == ' ') ++digits;
            if (num_parse_int32(digits, &level) != 0 || text_is_blank(digits)) {
                msg_show(W_PRICE, E_NOT_NUMBER, "");
                continue;
            }
            if (level < 1 || level > 255) {
                msg_show(W_PRICE, E_INVALID, "");
                continue;
            }
            price = inv_discount_level_price(&p, level, p.portion);
            continue;
        }
        double v = 0;
        if (text_is_blank(s) || num_parse_double(s, &v) != 0) {
            msg_show(W_PRICE, E_NOT_NUMBER, "");
            continue;
        }
        num_format_double(v, price_text, PRICE_WIDTH, p.ctl.price_decimals, 'N');
        form_show_fields(S_AMOUNT, 0);
        // The typed price is in the selling unit. It goes back to stock units first and is rounded
        // afterwards, so the rounding applies to the stored price, not to the displayed one.
        inv_convert_units(&v, INV_CONVERT_PRICE, 1);
        p.sale_price = inv_round_price(p.ctl, v);
        return 0;
    }
}

// The passes of the sale. 0 all posted, 1 the audit file ran out with
// quantity left, 45 backed out before any pass.
int post_passes() {
    for (;;) {
        inv_posting_read_item(&p);
        // For a parent sold through components, the extended cost set from the explosion in sale()
        // must survive; for other items it starts each pass at zero.
        if (!affect) p.extended = 0;
        p.serial_text[0] = '\0';
        p.component_warehouse = 0;
        p.portion = p.remaining;
        p.remaining = inv_round_quantity(p.ctl, p.remaining);
        PassTarget t{};
        // A parent skips the serial step. With serials the price is not asked here, because
        // enter_price is handed to the dialogue as its before_warehouse hook.
        const bool ask_serial = p.ctl.serials && !affect;
        if (ask_serial) {
            if (dialogue_choose_item_target(&t, true) == E_BACK) {
                // Nothing has been posted while the remaining quantity still equals the whole, so
                // backing out is allowed; after a partial posting the user is told and the pass is
                // asked again.
                if (p.remaining == p.quantity) return E_BACK;
                msg_show(W_PASS, M_PART_POSTED, "");
                continue;
            }
        } else {
            if (enter_price(&dlg, false) == E_BACK) return E_BACK;
            // Backing out of the warehouse asks the price again.
            if (dialogue_choose_item_target(&t, false) == E_BACK) continue;
        }
        if (inv_check_pass_room(&p, POST_ITEM, t) != 0) continue;
        int e = inv_post_pass_target(&p, POST_ITEM, t);
        if (!e) e = inv_posting_read_item(&p);
        if (e) return e;
        // The target is posted before the question, so a No has to undo it. The remaining quantity
        // is not yet reduced, and the repeated pass offers the same amount.
        if (sure == 'Y' && !msg_ask_sure()) {
            inv_undo_pass(&p);
            continue;
        }
        if ((e = inv_post_sale_pass_item(&p)) != 0) return e;
        dialogue_blank({S_SERIAL, S_WAREHOUSE, S_REFERENCES});
        // With 10 to sell and a portion of 4, 6 remain and the loop runs again; rounding lets the
        // zero test below end it despite floating point residue.
        p.remaining = inv_round_quantity(p.ctl, p.remaining - p.portion);
        if (p.remaining == 0) return 0;
        if (dialogue_audit_ran_out()) return 1;
        p.unit_cost = 0;
    }
}

int references() {
    if (!p.ctl.allocations) return 0;
    // The screen field is bound to a double while the context holds an integer date, hence the
    // copy in and the cast back.
    reference_date = p.allocation_date;
    form_draw(S_REFERENCES);
    form_show_fields(S_REFERENCES, 0);
    const int r = dialogue_entry(S_REFERENCES);
    p.allocation_date = static_cast<int32_t>(reference_date);
    return r;
}

void sale() {
    dialogue_show_audit();
    for (;;) {
        inv_lookup_release(&dlg.lk);
        if (inv_lookup_item(&dlg.lk, 1) != 0) {
            dialogue_blank_posting();
            return;
        }
        quantity = 0;
        int state = 2;
        while (state >= 2) {
            if (state == 2) {
                p.unit_cost = p.ctl.cost_method == INV_COST_AVERAGE ? item_d(IE_AVERAGE_COST) : 0;
                double shown = quantity;
                inv_convert_units(&shown, INV_CONVERT_QUANTITY, 0);
                quantity = shown;
                form_show_fields(S_QUANTITY, 0);
                const int r = dialogue_entry(S_QUANTITY);
                // Converted back even when the user backs out, since the screen field and the
                // stock quantity are the same variable.
                inv_convert_units(&quantity, INV_CONVERT_QUANTITY, 1);
                quantity = inv_round_quantity(p.ctl, quantity);
                if (r == E_BACK) break;
                const double unit = p.unit_cost;
                inv_posting_begin(&p, dlg.lk.recno, quantity);
                // Restores the cost chosen above, whatever inv_posting_begin leaves in that field.
                p.unit_cost = unit;
                if (dialogue_precheck(quantity) != 0) break;
                p.extended = 0;
                if (affect) {
                    inv_explode(&p, quantity, true);
                    p.extended = inv_round_cost(p.ctl, p.cost_only_sum);
                }
                inv_posting_read_item(&p);
                state = 3;
            } else if (state == 3) {
                if (references() == E_BACK) {
                    state = 2;
                    continue;
                }
                state = 4;
            } else {
                const int r = post_passes();
                if (r == E_BACK) {
                    // Without allocations, references() returns 0 at once, so going back to state
                    // 3 would bounce straight into the passes again.
                    state = p.ctl.allocations ? 3 : 2;
                    continue;
                }
                if ((r == 0 || r == 1) && affect)
                    inv_explode(&p, inv_round_quantity(p.ctl, p.quantity - p.remaining), false);
                dialogue_blank_posting();
                // Once the audit file has run out, control returns to the menu instead of asking
                // for another item.
                if (r == 1) {
                    inv_lookup_release(&dlg.lk);
                    return;
                }
                break;
            }
        }
        dialogue_blank_posting();
    }
}

}  // namespace

int ksin26_main() {
    dialogue_start("Quantity Sold", "03.00", 26, POSTING_SOLD, 1);

    form_bind('S', S_ITEM, 1, &on_hand_shown);
    form_bind('S', S_QUANTITY, 1, &quantity);
    form_bind('S', S_AMOUNT, 1, price_text);
    form_bind('S', S_SERIAL, 2, p.serial_text_3);
    form_bind('S', S_SERIAL, 3, p.serial_text_4);
    form_bind('S', S_COMPONENT_SERIAL, 2, p.serial_text_3);
    form_bind('S', S_COMPONENT_SERIAL, 3, p.serial_text_4);
    form_bind('S', S_FLAG, 1, affect_text);
    form_bind('S', S_REFERENCES, 1, p.reference_6);
    form_bind('S', S_REFERENCES, 2, p.reference_8);
    form_bind('S', S_REFERENCES, 3, &reference_date);
    dlg.convert_portion = true;
    dlg.before_warehouse = enter_price;
    dlg.lk.check = item_found;
    if (p.ctl.explosion) {
        form_draw(S_FLAG);
        form_draw(S_EXPLOSION);
    }
    dialogue_show_audit();

    // The confirmation starts on and flips only when its word is chosen.
    sure = 'N';
    // Toggling from N, rather than assigning Y, sends the starting state through the same call
    // that the menu choice uses.
    menu_toggle_sure(&sure_switch);
    p.sure = sure;
    for (;;) {
        const int choice = menu_select(entries, 2, MENU_QUIT_TO_MODULE);
        if (choice == 1) sale();
        else if (choice == 2) menu_toggle_sure(&sure_switch);
        // The posting context has its own copy of the switch, refreshed after each choice.
        p.sure = sure;
        inv_lookup_release(&dlg.lk);
    }
}
