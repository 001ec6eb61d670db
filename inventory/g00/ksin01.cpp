// KSIN01 "Inventory Items": adds, changes and views the items of the item
// file. Holds the rule that links cost, percent and price, the entry limits of
// those three, the check of the sales conversion code, the creation of an
// item's history record, and the audit pair written when a change alters the
// average cost or the price. Its first run in a company sets up the module's
// options.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "inventory/model/audit.h"
#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "inventory/model/lookup_item.h"
#include "inventory/model/program.h"
#include "inventory/model/programs.h"
#include "runtime/data/btree.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

// Screens of the program's screen format.
enum : int {
    S_FRAME = 1,          // labels; values 1, 2 (range highs) and 3 (percent caption)
    S_KEY_NUMBER = 2,     // look-up by item number
    S_KEY_GROUP = 3,      // look-up by group and item number
    S_HEADER = 4,         // the item found
    S_DESCRIPTIVE = 5,    // description, group, codes, location, taxable (value 1)
    S_AMOUNTS = 6,        // cost (value 100), percent (value 2), price (value 120)
    S_CONVERSION = 7,     // sales conversion and the quantities kept by hand
    S_FURTHER = 9,        // weight, quantity on order
    S_ON_HAND = 10,       // on hand
    S_EXPLOSION = 11,     // explosion level, affect children (value 1)
    S_AMOUNTS_SHOWN = 12, // cost, percent and price as stored
    S_NEW_NUMBER = 13,    // the number of a new item (value 1)
    S_PARENT = 14,        // the parent's value
    S_AVERAGE = 15,       // average cost (average cost method)
    S_ALLOCATION = 16,    // quantity allocated (allocations on)
    S_TOTALS = 17,        // sales and cost totals
};
enum : int { V_CATEGORY_HIGH = 1, V_CONVERSION_HIGH = 2, V_PERCENT_CAPTION = 3 };
enum : int { V_NEW_NUMBER = 1, V_TAXABLE = 1, V_AFFECT = 1, V_COST = 100, V_PERCENT = 2, V_PRICE = 120 };

// Call sites shown with the messages.
enum : int {
    W_NEW_NUMBER = 2, W_AMOUNTS = 3, W_CONVERSION = 4, W_ADD = 5, W_AUDIT = 6, W_PUT = 7,
};

// Messages of the program.
enum : int { M_OUT_OF_RANGE = 81, M_EXISTS = 100, M_PERCENT_CHANGE = 226 };

constexpr double AMOUNT_LIMIT = 999999999.99;
constexpr double PERCENT_LIMIT_ADD = 53687;
constexpr double PERCENT_LIMIT_CHANGE = 214748;

struct Files {
    int items, history, by_number, by_group, by_sequence, categories, audit, conversions;
};

Files f;
ItemControlRecord ctl;
ItemLookup lk;
int32_t today;   // the working date's day number, taken at start
char sure = 'Y';
const char* entries[] = {"", "Add", "Change", "View", "Turn Sure Off"};
constexpr int ENTRY_COUNT = 4;
SureSwitch sure_switch = {&sure, &entries[4]};

// Program values bound to the screens.
double cost, percent, price;
char taxable[2], affect[2];
char category_high[12], conversion_high[12], percent_caption[24];
char new_number[IW_ITEM_NUMBER + 5];

bool explosion_on() { return ctl.explosion != 0; }
bool allocations_on() { return ctl.allocations != 0; }
bool average_method() { return ctl.cost_method == INV_COST_AVERAGE; }

// Whether a screen is on the form at all (some only with their feature).
bool drawn(int screen) {
    switch (screen) {
    case S_EXPLOSION:
    case S_PARENT: return explosion_on();
    case S_AVERAGE: return average_method();
    case S_ALLOCATION: return allocations_on();
    default: return true;
    }
}

void blank(std::initializer_list<int> screens) {
    for (int s : screens)
        if (drawn(s)) form_blank_fields(s, 0);
}

void show(std::initializer_list<int> screens) {
    for (int s : screens)
        if (drawn(s)) form_show_fields(s, 0);
}

bool has_input(int screen) {
    FormItem* it = form_find_item(screen, FK_FIELD);
    for (; it && it->b[FI_SCREEN] == screen && it->b[FI_KIND] == FK_FIELD; ++it) {
        const uint8_t m = it->b[FF_ENTRY];
        if (m == 'I' || m == 'M' || m == 'V') return true;
    }
    return false;
}

double get_amount(int element) {
    double v = 0;
    fld_get_data(element, &v, f.items);
    return v;
}
void put_amount(int element, double v) { fld_put_data(element, &v, f.items); }
uint8_t get_byte(int element) {
    uint8_t v = 0;
    fld_get_data(element, &v, f.items);
    return v;
}
void put_byte(int element, uint8_t v) { fld_put_data(element, &v, f.items); }

// The flags shown as letters, and the three amounts, from the record buffer.
void load_values() {
    cost = get_amount(IE_LAST_COST);
    percent = get_amount(IE_PERCENT);
    price = get_amount(IE_PRICE);
    const uint8_t t = get_byte(IE_TAXABLE), a = get_byte(IE_AFFECT_CHILDREN);
    taxable[0] = t >= ' ' && t < 127 ? static_cast<char>(t) : ' ';
    affect[0] = a >= ' ' && a < 127 ? static_cast<char>(a) : ' ';
    taxable[1] = affect[1] = '\0';
}

// Every screen of an item, as stored.
void show_item() {
    load_values();
    show({S_DESCRIPTIVE, S_AMOUNTS_SHOWN, S_CONVERSION, S_FURTHER, S_ON_HAND, S_ALLOCATION, S_TOTALS, S_PARENT,
          S_EXPLOSION, S_AVERAGE});
}

void blank_item() {
    blank({S_DESCRIPTIVE, S_AMOUNTS, S_CONVERSION, S_FURTHER, S_ON_HAND, S_EXPLOSION, S_PARENT, S_AVERAGE,
           S_ALLOCATION, S_TOTALS});
}

// The rule that links cost, percent and price when one of them is 0: 0, or
// 62 (a gross-profit percent of 100 or more with a cost).
int three_way_rule() {
    if (cost != 0 && percent != 0 && price != 0) return 0;
    if (ctl.price_basis != 0) {
        if (cost != 0 && percent >= 100) return E_INVALID;
        if (percent == 0 && cost != 0 && price != 0) percent = 100 * (1 - cost / price);
        else if (price == 0 && percent != 0 && cost != 0) price = cost / (1 - percent / 100);
        else if (cost == 0 && percent != 0 && price != 0) cost = price * (1 - percent / 100);
    } else {
        if (percent == 0 && cost != 0 && price != 0) percent = 100 * price / cost - 100;
        else if (cost == 0 && price != 0 && percent != 0 && percent != -100) cost = price * 100 / (percent + 100);
        else if (price == 0 && cost != 0) price = cost + cost * percent / 100;
    }
    return 0;
}

void round_amounts() {
    price = inv_round_price(ctl, price);
    percent = inv_round_percent(percent);
    cost = inv_round_cost(ctl, cost);
}

// Screen 6. Adding, the entry limits of the three apply. 0 or 45.
int amounts_screen(bool adding, int16_t* state) {
    for (;;) {
        const int r = entry_run(S_AMOUNTS, 0, state);
        if (r == E_BACK) return E_BACK;
        *state = 0;
        if (r != 0) continue;
        if (adding && std::fabs(percent) > PERCENT_LIMIT_ADD) {
            msg_show(W_AMOUNTS, M_OUT_OF_RANGE, "");
            *state = 1;
            continue;
        }
        if (adding && std::fabs(cost) > AMOUNT_LIMIT) {
            msg_show(W_AMOUNTS, M_OUT_OF_RANGE, "");
            continue;
        }
        if (three_way_rule() != 0) {
            msg_show(W_AMOUNTS, E_INVALID, "");
            continue;
        }
        if (adding) {
            if (std::fabs(price) > AMOUNT_LIMIT) {
                msg_show(W_AMOUNTS, M_OUT_OF_RANGE, "");
                price = cost;
                form_show_fields(S_AMOUNTS_SHOWN, 0);
                *state = 2;
                continue;
            }
            if (std::fabs(percent) > PERCENT_LIMIT_ADD) {
                msg_show(W_AMOUNTS, M_OUT_OF_RANGE, "");
                *state = 1;
                continue;
            }
            if (std::fabs(cost) > AMOUNT_LIMIT) {
                msg_show(W_AMOUNTS, M_OUT_OF_RANGE, "");
                continue;
            }
        }
        round_amounts();
        if (adding) {
            // A new item's average cost follows its last cost, also when the
            // cost is entered again; one typed on its own screen is kept.
            const double average = get_amount(IE_AVERAGE_COST);
            if (!(average > 0) || average == get_amount(IE_LAST_COST)) put_amount(IE_AVERAGE_COST, cost);
            put_amount(IE_LAST_COST, cost);
            put_amount(IE_PERCENT, percent);
            put_amount(IE_PRICE, price);
            form_show_fields(S_AMOUNTS_SHOWN, 0);
            if (average_method()) form_show_fields(S_AVERAGE, 0);
            return 0;
        }
        put_amount(IE_LAST_COST, cost);
        if (std::fabs(percent) > PERCENT_LIMIT_CHANGE) {
            msg_show(W_AMOUNTS, M_PERCENT_CHANGE, "");
            continue;
        }
        put_amount(IE_PERCENT, percent);
        put_amount(IE_PRICE, price);
        form_show_fields(S_AMOUNTS, 0);
        return 0;
    }
}

// Screen 7: the sales conversion code must name a conversion in use (0 none).
int conversion_screen(int16_t* state) {
    for (;;) {
        form_show_fields(S_CONVERSION, 0);
        const int r = entry_run(S_CONVERSION, 0, state);
        if (r == E_BACK) return E_BACK;
        *state = 0;
        if (r != 0) continue;
        const uint8_t code = get_byte(IE_SALES_CONVERSION);
        if (code != 0 && db_is_free(code, f.conversions) != E_IN_USE) {
            msg_show(W_CONVERSION, E_INVALID, "");
            continue;
        }
        return 0;
    }
}

// Screen 5 with the taxable letter.
int descriptive_screen(int16_t* state) {
    load_values();
    form_show_fields(S_DESCRIPTIVE, 0);
    const int r = entry_run(S_DESCRIPTIVE, 0, state);
    put_byte(IE_TAXABLE, static_cast<uint8_t>(taxable[0]));
    return r;
}

// Screens 11 and 14: the parent's fields only for a level above 0.
int explosion_screens(bool adding, int16_t* state) {
    if (adding && *state != -2) put_byte(IE_AFFECT_CHILDREN, 'N');
    for (;;) {
        load_values();
        form_show_fields(S_EXPLOSION, 0);
        const int r = entry_run(S_EXPLOSION, 0, state);
        put_byte(IE_AFFECT_CHILDREN, static_cast<uint8_t>(affect[0]));
        if (r == E_BACK) return E_BACK;
        *state = 0;
        if (r != 0) continue;
        if (get_byte(IE_EXPLOSION_LEVEL) == 0) {
            put_byte(IE_AFFECT_CHILDREN, 'N');
            put_amount(IE_PARENT_VALUE, 0);
            load_values();
            form_show_fields(S_EXPLOSION, 0);
            form_show_fields(S_PARENT, 0);
            return 0;
        }
        form_show_fields(S_PARENT, 0);
        int16_t parent_state = 0;
        if (entry_run(S_PARENT, 0, &parent_state) == E_BACK) {
            *state = -2;
            continue;
        }
        return 0;
    }
}

int plain_screen(int screen, int16_t* state) {
    form_show_fields(screen, 0);
    return entry_run(screen, 0, state);
}

// The item's screens in order from screen 5, backing out one screen at a
// time: 0 past the last one, 45 backed out of screen 5.
int edit_item(bool adding) {
    int list[12];
    int n = 0;
    for (int s : {S_DESCRIPTIVE, S_AMOUNTS, S_CONVERSION, S_FURTHER, S_ALLOCATION, S_TOTALS, S_ON_HAND, S_AVERAGE,
                  S_EXPLOSION})
        if (drawn(s)) list[n++] = s;
    int i = 0;
    int16_t state = 0;
    bool backwards = false;
    while (i < n) {
        const int s = list[i];
        if (s != S_EXPLOSION && !has_input(s)) {
            form_show_fields(s, 0);
            if (backwards && i == 0) return E_BACK;
            i += backwards ? -1 : 1;
            continue;
        }
        int r;
        switch (s) {
        case S_DESCRIPTIVE: r = descriptive_screen(&state); break;
        case S_AMOUNTS: r = amounts_screen(adding, &state); break;
        case S_CONVERSION: r = conversion_screen(&state); break;
        case S_EXPLOSION: r = explosion_screens(adding, &state); break;
        default: r = plain_screen(s, &state); break;
        }
        if (r == E_BACK) {
            if (i == 0) return E_BACK;
            --i;
            state = -2;
            backwards = true;
            continue;
        }
        if (r != 0) {
            state = 0;
            continue;
        }
        backwards = false;
        state = 0;
        ++i;
    }
    return 0;
}

// Holds record 0 of a file, waiting while another station holds it.
void hold_header(int slot) {
    while (lock_acquire(0, slot) == E_LOCKED) db_wait();
}

// Looks for the item number of the record buffer in index 03: the record
// found, 0 none, or minus the error (shown).
int32_t find_number() {
    uint8_t key[INV_KEY_BY_NUMBER] = {};
    char number[IW_ITEM_NUMBER + 1] = {};
    fld_get_data(IE_ITEM_NUMBER, number, f.items);
    std::memcpy(key, number, IW_ITEM_NUMBER);
    const int32_t r = key_find(key, IW_ITEM_NUMBER, 0, f.by_number);
    if (r > 0) return r;
    if (r == -E_NO_KEY) return 0;
    const int e = r == 0 ? E_DAMAGED : -r;
    msg_show(W_NEW_NUMBER, e, lk.file_text);
    return -e;
}

void add() {
    if (!inv_allowed(ACC_ADD)) return;
    blank({S_KEY_NUMBER, S_KEY_GROUP, S_HEADER});
    for (;;) {
        fld_clear_group(INV_DATA, f.items);
        std::memset(new_number, 0, sizeof new_number);
        int16_t state = 0;
        if (entry_run(S_NEW_NUMBER, 0, &state) == E_BACK) {
            blank({S_HEADER, S_NEW_NUMBER, S_DESCRIPTIVE, S_AMOUNTS, S_CONVERSION, S_FURTHER, S_ON_HAND,
                   S_EXPLOSION, S_PARENT, S_AVERAGE, S_ALLOCATION, S_TOTALS});
            return;
        }
        if (text_is_blank(new_number)) {
            msg_show(W_NEW_NUMBER, E_INVALID, "");
            continue;
        }
        fld_put_data(IE_ITEM_NUMBER, new_number, f.items);
        const int32_t found = find_number();
        if (found > 0) msg_show(W_NEW_NUMBER, M_EXISTS, "");
        if (found != 0) continue;
        put_byte(IE_TAXABLE, 'Y');

        for (;;) {
            if (edit_item(true) == E_BACK) {
                blank_item();
                break;
            }
            if (sure == 'Y' && !msg_ask_sure()) continue;

            // One add at a time across the stations: the number is searched
            // again under the locks, then the item added.
            hold_header(f.conversions);
            hold_header(f.items);
            auto release = [] {
                lock_release(0, f.items);
                lock_release(0, f.conversions);
            };
            const int32_t again = find_number();
            if (again != 0) {
                release();
                if (again > 0) msg_show(W_ADD, M_EXISTS, "");
                continue;
            }
            int32_t recno = 0;
            const int rc = db_data_op(&recno, f.items, 'A');
            if (rc != 0 && rc != E_DAMAGED) {
                release();
                blank_item();
                blank({S_NEW_NUMBER});
                return;
            }
            if (ctl.history) {
                fld_clear_group(INV_DATA, f.history);
                inv_put_numbered(f.history, recno);
            }
            release();
            blank_item();
            break;
        }
    }
}

void end_change() {
    inv_lookup_release(&lk);
    blank_item();
}

void change() {
    if (!inv_allowed(ACC_CHANGE)) return;
    blank({S_NEW_NUMBER});
    inv_lookup_clear_key(&lk, 2);
    for (;;) {
        fld_clear_group(INV_DATA, f.items);
        if (inv_lookup_item(&lk, 1) != 0) {
            blank({S_HEADER});
            blank_item();
            return;
        }
        show_item();
        const double old_price = get_amount(IE_PRICE), old_average = get_amount(IE_AVERAGE_COST);
        for (;;) {
            if (edit_item(false) == E_BACK) {
                end_change();
                break;
            }
            if (sure == 'Y' && !msg_ask_sure()) continue;
            const double new_price = get_amount(IE_PRICE), new_average = get_amount(IE_AVERAGE_COST);
            const double on_hand = get_amount(IE_ON_HAND);
            if (ctl.audit && (new_price != old_price || new_average != old_average)) {
                int32_t room = 0;
                if (inv_audit_room(f.audit, &room) != 0) {
                    end_change();
                    return;
                }
                if (room <= 2) {
                    char name[16];
                    text_sprintf(name, "%s%s12.DAT", prog_ctx.module, prog_ctx.company);
                    msg_show(W_AUDIT, E_FULL, name);
                    end_change();
                    return;
                }
                const AuditContext a = {f.audit, f.items, lk.recno, ctl.cost_decimals, ctl.price_decimals, today};
                if (inv_audit_pair(a, on_hand, old_average, old_price, new_average, new_price) != 0) {
                    end_change();
                    return;
                }
            }
            int32_t recno = lk.recno;
            const int rc = db_data_op(&recno, f.items, 'P');
            end_change();
            if (rc != 0) return;
            break;
        }
    }
}

void view() {
    blank({S_NEW_NUMBER});
    inv_lookup_clear_key(&lk, 2);
    while (inv_lookup_item(&lk, 0) == 0) show_item();
    blank({S_HEADER});
    blank_item();
}

void copy_text(char* out, size_t cap, const char* s) {
    const size_t n = strnlen(s, cap - 1);
    std::memcpy(out, s, n);
    out[n] = '\0';
}

}  // namespace

int ksin01_main() {
    inv_program_start("03.00", "Inventory Items", 1);
    form_draw(S_TOTALS);

    f = Files{-1, -1, -1, -1, -1, -1, -1, -1};
    FileRequest files[] = {
        {INV_FILE_ITEMS, 0, 0, &f.items},
        {INV_FILE_HISTORY, 0, 0, &f.history},
        {INV_FILE_BY_NUMBER, 0, 0, &f.by_number},
        {INV_FILE_BY_GROUP, 0, 0, &f.by_group},
        {INV_FILE_BY_SEQUENCE, 0, 0, &f.by_sequence},
        {INV_FILE_CATEGORIES, 0, 0, &f.categories},
        {INV_FILE_AUDIT, 0, 0, &f.audit},
        {INV_FILE_CONVERSIONS, 0, 0, &f.conversions},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    today = dt_working_day();
    inv_item_setup();

    char low[] = "0", high[12];
    // Both codes are single bytes: at most 255 whatever the files' capacity.
    const int32_t categories = inv_code_capacity(f.categories);
    text_sprintf(high, "%ld", static_cast<long>(categories));
    form_set_range(S_DESCRIPTIVE, IE_CATEGORY, low, high);
    text_sprintf(category_high, "%ld)", static_cast<long>(categories));
    const int32_t conversions = inv_code_capacity(f.conversions);
    text_sprintf(high, "%ld", static_cast<long>(conversions));
    form_set_range(S_CONVERSION, IE_SALES_CONVERSION, low, high);
    text_sprintf(conversion_high, "%ld)", static_cast<long>(conversions));

    sure = 'N';
    entries[4] = "Turn Sure On";
    menu_toggle_sure(&sure_switch);

    inv_control_read(f.items, &ctl);
    if (allocations_on()) form_draw(S_ALLOCATION);
    inv_form_decimals(ctl);
    copy_text(percent_caption, sizeof percent_caption,
              ctl.price_basis != 0 ? "Gross Profit Percent" : "Mark-Up Percent");
    form_bind('S', S_FRAME, V_CATEGORY_HIGH, category_high);
    form_bind('S', S_FRAME, V_CONVERSION_HIGH, conversion_high);
    form_bind('S', S_FRAME, V_PERCENT_CAPTION, percent_caption);
    form_show_fields(S_FRAME, 0);
    if (explosion_on()) form_draw(S_EXPLOSION);
    if (average_method()) form_draw(S_AVERAGE);

    form_bind('S', S_NEW_NUMBER, V_NEW_NUMBER, new_number);
    form_bind('S', S_DESCRIPTIVE, V_TAXABLE, taxable);
    form_bind('S', S_EXPLOSION, V_AFFECT, affect);
    for (int s : {S_AMOUNTS, S_AMOUNTS_SHOWN}) {
        form_bind('S', s, V_COST, &cost);
        form_bind('S', s, V_PERCENT, &percent);
        form_bind('S', s, V_PRICE, &price);
    }
    inv_lookup_init(&lk, f.items, f.by_number, f.by_group);
    cost = percent = price = 0;
    taxable[0] = affect[0] = ' ';
    taxable[1] = affect[1] = '\0';
    blank({S_KEY_NUMBER, S_KEY_GROUP, S_HEADER});
    blank_item();

    for (;;) {
        switch (menu_select(entries, ENTRY_COUNT, MENU_QUIT_TO_MODULE)) {
        case 1: add(); break;
        case 2: change(); break;
        case 3: view(); break;
        case 4: menu_toggle_sure(&sure_switch); break;
        default: break;
        }
    }
}
