// KSIN54 "System Defaults": keeps the inventory module's options in the
// control record (record 0 of the item file) and the aging limits in record 0
// of the serial file. Change Defaults takes the receivable company, the import
// directories, the further control fields and the feature switches; Set
// Decimals takes the four decimal counts and gives the numeric fields of the
// module's print layouts the new decimals. Every start runs the first-run
// set-up of the options.
#include <cctype>
#include <cstring>
#include <initializer_list>

#include "inventory/model/items.h"
#include "inventory/model/program.h"
#include "inventory/model/programs.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/frame/startup.h"
#include "runtime/platform/platform.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/help.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

// Screens of the program's screen format.
enum : int {
    S_FRAME = 1,
    S_CONTROL = 2,      // further control fields of records 0 of files 01 and 08
    S_DECIMALS = 3,     // the four decimal counts
    S_WORKING = 4,      // shown while the print layouts are rewritten
    S_FIRST_SWITCH = 5, // the switches, screens 5 to 11 (value 1 each)
    S_TEMPLATES = 12,   // value 1
    S_IMPORT = 13,      // value 1
    S_COMPANY = 14,     // value 1
    S_COMPANY_NAME = 15 // value 1
};

// Call sites shown with the messages.
enum : int { W_COMPANY = 1, W_DIRECTORY = 2, W_LIMITS = 3, W_LAYOUT = 4, W_ANSWER = 5 };

enum : int { M_DIRECTORY = 40 };

constexpr int SWITCHES = 7;
// The feature switches in the order they are asked, screen 5 + index.
const int switch_element[SWITCHES] = {IE_EXPLOSION_ON, IE_SERIALS_ON, IE_ALLOCATIONS_ON, IE_HISTORY_ON,
                                      IE_VENDOR_COSTS_ON, IE_WAREHOUSES_ON, IE_AUDIT_ON};
constexpr int HISTORY_SWITCH = 3;

// Width of the company name shown (screen 15).
constexpr int NAME_WIDTH = 40;

// Print layout items (36-byte records): the kind, the decimals (with the
// no-sign bit) and the index into the decimals table.
constexpr int LAYOUT_ITEM = 36;
constexpr int LI_KIND = 4, LI_DECIMALS = 20, LI_DECTAB = 26;
constexpr uint8_t NO_SIGN = 0x80;

struct Files {
    int items, history, details, references, serials, relations, allocations, categories, audit, conversions;
};
Files f;

const char* entries[] = {"", "Change Defaults", "Set Decimals"};

// Program values bound to the screens.
char template_dir[IW_DIRECTORY + 1], import_dir[IW_DIRECTORY + 1];
char company[IW_COMPANY + 1], company_name[NAME_WIDTH + 1];
char switch_text[SWITCHES][2];

int read_header(int slot) {
    int32_t zero = 0;
    return db_access_record(INV_HEADER, &zero, slot, 'G');
}

int write_header(int slot) {
    int32_t zero = 0;
    return db_access_record(INV_HEADER, &zero, slot, 'P');
}

uint8_t header_byte(int slot, int element) {
    uint8_t v = 0;
    fld_get(INV_HEADER, element, &v, slot);
    return v;
}

void header_text(int slot, int element, char* out, int width) {
    char t[IW_DIRECTORY + 1] = {};
    fld_get(INV_HEADER, element, t, slot);
    t[width] = '\0';
    size_t n = std::strlen(t);
    while (n > 0 && t[n - 1] == ' ') t[--n] = '\0';
    std::memcpy(out, t, n + 1);
}

const char* kuser() {
    const char* d = pl_getenv("KUSER");
    return d ? d : "";
}

void upper_company(char* code) {
    for (int i = 0; i < IW_COMPANY && code[i]; ++i) code[i] = static_cast<char>(text_upper_char(code[i]));
}

bool company_code_valid(const char* code) {
    return std::strlen(code) == IW_COMPANY && std::isalnum(static_cast<unsigned char>(code[0])) &&
           std::isalnum(static_cast<unsigned char>(code[1]));
}

// The receivable company's name from record 0 of its company file: 0, or
// the error (shown, with the dictionary checked, when check_dictionary).
int read_receivable_name(const char* code, bool check_dictionary) {
    return co_read_other_name("KSAR", code, company_name, sizeof company_name, check_dictionary, W_COMPANY);
}

void show_name(bool shown) {
    if (shown) form_show_fields(S_COMPANY_NAME, 0);
    else form_blank_fields(S_COMPANY_NAME, 0);
}

// Step 1: the receivable company. 0 taken, 45 backed out.
int company_step() {
    for (;;) {
        int16_t state = 0;
        const int rc = entry_run(S_COMPANY, 0, &state);
        if (rc == E_BACK) return E_BACK;
        if (rc != 0) continue;
        upper_company(company);
        form_show_fields(S_COMPANY, 0);
        if (std::strcmp(company, "00") == 0) {
            show_name(false);
            return 0;
        }
        if (!company_code_valid(company)) {
            msg_show(W_COMPANY, E_INVALID, "");
            continue;
        }
        if (read_receivable_name(company, true) != 0) continue;
        show_name(true);
        return 0;
    }
}

// Step 2: the further control fields; the aging limits must not descend.
// 0, or the entry's own result.
int control_step(int16_t* state) {
    for (;;) {
        const int rc = entry_run(S_CONTROL, 0, state);
        if (rc != 0) return rc;
        int16_t prev = 0;
        int bad = 0;
        for (int e = IE_AGING_LIMIT_1; e <= IE_AGING_LIMIT_4 && !bad; ++e) {
            int16_t v = 0;
            fld_get(INV_HEADER, e, &v, f.serials);
            if (v < prev) bad = e;
            prev = v;
        }
        if (!bad) return 0;
        msg_show(W_LIMITS, E_INVALID, "");
        // The limit that is below the one before it: the fourth input field is
        // the first limit.
        *state = static_cast<int16_t>(3 + bad - IE_AGING_LIMIT_1);
    }
}

// Steps 3 and 4: a directory, expanded and tested before it is stored.
// 0 taken, 45 backed out.
int directory_step(int screen, char* text, int element) {
    for (;;) {
        int16_t state = 0;
        const int rc = entry_run(screen, 0, &state);
        if (rc == E_BACK) return E_BACK;
        if (rc != 0) continue;
        char expanded[256];
        text_sprintf(expanded, "%s", text);
        sys_expand_path(expanded, sizeof expanded, 1);
        // A longer expansion would be stored cut: refused like a directory that
        // cannot be written.
        if (std::strlen(expanded) > IW_DIRECTORY || sys_test_dir_writable(expanded) != 0) {
            msg_show(W_DIRECTORY, M_DIRECTORY, "");
            continue;
        }
        std::memcpy(text, expanded, std::strlen(expanded) + 1);
        form_show_fields(screen, 0);
        fld_put(INV_HEADER, element, text, f.items);
        return 0;
    }
}

void load_switch(int k) {
    switch_text[k][0] = header_byte(f.items, switch_element[k]) ? 'Y' : 'N';
    switch_text[k][1] = '\0';
}

// Step 5: the switches from switch `first`. 0 past the last one, 45 backed
// out of the first one asked.
int switch_step(int first, bool history) {
    int k = first;
    while (k < SWITCHES) {
        if (k == HISTORY_SWITCH && !history) {
            ++k;
            continue;
        }
        load_switch(k);
        form_show_fields(S_FIRST_SWITCH + k, 0);
        int16_t state = 0;
        const int rc = entry_run(S_FIRST_SWITCH + k, 0, &state);
        if (rc == E_BACK) {
            int j = k - 1;
            if (j == HISTORY_SWITCH && !history) --j;
            if (j < 0) return E_BACK;
            k = j;
            continue;
        }
        if (rc != 0) continue;
        const uint8_t on = switch_text[k][0] == 'Y' ? 1 : 0;
        fld_put(INV_HEADER, switch_element[k], &on, f.items);
        ++k;
    }
    return 0;
}

void blank_screens() {
    for (int s : {S_CONTROL, S_DECIMALS, S_TEMPLATES, S_IMPORT, S_COMPANY, S_COMPANY_NAME}) form_blank_fields(s, 0);
    for (int k = 0; k < SWITCHES; ++k) form_blank_fields(S_FIRST_SWITCH + k, 0);
    scr_reset(S_WORKING);
}

int inv_change_defaults() {
    int rc = read_header(f.items);
    if (!rc) rc = read_header(f.history);
    if (!rc) rc = read_header(f.serials);
    if (rc) return 0;
    int32_t history_capacity = 0;
    fld_get(INV_HEADER, IE_CAPACITY, &history_capacity, f.history);

    header_text(f.items, IE_TEMPLATE_DIRECTORY, template_dir, IW_DIRECTORY);
    header_text(f.items, IE_IMPORT_DIRECTORY, import_dir, IW_DIRECTORY);
    header_text(f.items, IE_RECEIVABLE_COMPANY, company, IW_COMPANY);
    upper_company(company);
    company_name[0] = '\0';
    const bool linked = company_code_valid(company) && inv_receivable_linked(company);
    if (!linked) {
        text_sprintf(company, "00");
        fld_put(INV_HEADER, IE_RECEIVABLE_COMPANY, company, f.items);
    }
    form_show_fields(S_COMPANY, 0);
    show_name(linked && read_receivable_name(company, false) == 0);
    for (int s : {S_TEMPLATES, S_IMPORT, S_CONTROL}) form_show_fields(s, 0);
    for (int k = 0; k < SWITCHES; ++k) {
        load_switch(k);
        form_show_fields(S_FIRST_SWITCH + k, 0);
    }

    int result = 0;
    int step = 1, first_switch = 0;
    int16_t control_state = 0;
    while (step != 0) {
        switch (step) {
        case 1:
            if (company_step() == E_BACK) {
                result = E_BACK;
                step = 0;
            } else {
                step = 2;
                control_state = 0;
            }
            break;
        case 2:
            step = control_step(&control_state) == 0 ? 3 : 1;
            break;
        case 3:
            if (directory_step(S_TEMPLATES, template_dir, IE_TEMPLATE_DIRECTORY) == E_BACK) {
                step = 2;
                control_state = -2;
            } else {
                step = 4;
            }
            break;
        case 4:
            if (directory_step(S_IMPORT, import_dir, IE_IMPORT_DIRECTORY) == E_BACK) {
                step = 3;
            } else {
                step = 5;
                first_switch = 0;
            }
            break;
        case 5:
            step = switch_step(first_switch, history_capacity != 0) == E_BACK ? 4 : 6;
            break;
        default:
            if (!msg_ask_sure()) {
                step = 5;
                first_switch = SWITCHES - 1;
                break;
            }
            fld_put(INV_HEADER, IE_RECEIVABLE_COMPANY, company, f.items);
            if (write_header(f.items) == 0) write_header(f.serials);
            step = 0;
            break;
        }
    }
    blank_screens();
    return result;
}

// The question when the company has no layout file of its own: 1 for Y,
// 0 for N or Esc.
bool affect_standard(const char* name) {
    for (;;) {
        scr_print_at(22, 0, ATTR_REVERSE, "%12s Not Found. Affect %4s00PL.DAT   (Y/N)", name, prog_ctx.module);
        char answer[4] = {0};
        const int key = kbd_input(22, 44, ATTR_REVERSE | 0x40, -1, answer);
        if (key == KEY_F1) {
            help_show(0, 0, 'G', 0);
            continue;
        }
        if (key == E_BACK) {
            scr_clear_line(22);
            return false;
        }
        if (answer[0] == 'Y' || answer[0] == 'N') {
            scr_clear_line(22);
            return answer[0] == 'Y';
        }
        msg_show(W_ANSWER, E_INVALID, "");
    }
}

// Gives every numeric field of the module's print layouts that takes its
// decimals from the decimals table the new count: the company's layout file,
// or, when it has none and the operator agrees, the standard one. 0 or the
// error (shown with the file's name).
int inv_layouts_set_decimals(const uint8_t counts[4]) {
    char name[24], path[200];
    text_sprintf(name, "%s%sPL.DAT", prog_ctx.module, prog_ctx.company);
    text_sprintf(path, "%s%s", kuser(), name);
    int slot = -1;
    int rc = db_open(path, 1, &slot);
    if (rc == E_NOT_FOUND) {
        if (!affect_standard(name)) return 0;
        const char* kfiles = pl_getenv("KFILES");
        text_sprintf(name, "%s00PL.DAT", prog_ctx.module);
        text_sprintf(path, "%s%s", kfiles ? kfiles : "", name);
        rc = db_open(path, 1, &slot);
    }
    if (rc) return msg_show(W_LAYOUT, rc, name);

    DataFileHeader h{};
    rc = db_read_header(&h, slot);
    for (int32_t n = 1; rc == 0 && n <= h.highest; ++n) {
        uint8_t item[LAYOUT_ITEM];
        rc = db_read(item, n, LAYOUT_ITEM, slot);
        if (rc || item[LI_KIND] != 3 || item[LI_DECTAB] < 1 || item[LI_DECTAB] > 4) continue;
        const uint8_t dec = static_cast<uint8_t>((item[LI_DECIMALS] & NO_SIGN) | counts[item[LI_DECTAB] - 1]);
        if (dec == item[LI_DECIMALS]) continue;
        item[LI_DECIMALS] = dec;
        rc = db_write(item, n, LAYOUT_ITEM, slot);
    }
    db_close(slot);
    if (rc) msg_show(W_LAYOUT, rc, name);
    return rc;
}

void inv_set_decimals() {
    if (read_header(f.items) != 0) return;
    // The counts as stored: the buffer may hold counts entered and backed out of.
    const int elements[4] = {IE_COST_DECIMALS, IE_PRICE_DECIMALS, IE_QUANTITY_DECIMALS, IE_WEIGHT_DECIMALS};
    uint8_t kept[4], now[4];
    for (int i = 0; i < 4; ++i) kept[i] = header_byte(f.items, elements[i]);
    form_show_fields(S_DECIMALS, 0);
    int16_t state = 0;
    if (entry_run(S_DECIMALS, 0, &state) != 0 || !msg_ask_sure()) {
        blank_screens();
        return;
    }
    if (write_header(f.items) == 0) {
        for (int i = 0; i < 4; ++i) now[i] = header_byte(f.items, elements[i]);
        if (std::memcmp(kept, now, sizeof kept) != 0) {
            form_draw(S_WORKING);
            inv_layouts_set_decimals(now);
        }
    }
    blank_screens();
}

}  // namespace

int ksin54_main() {
    inv_program_start("03.01", "System Defaults", 54);

    f = Files{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    FileRequest files[] = {
        {INV_FILE_ITEMS, 0, 1, &f.items},
        {INV_FILE_HISTORY, 0, 1, &f.history},
        {INV_FILE_DETAILS, 0, 1, &f.details},
        {INV_FILE_REFERENCES, 0, 1, &f.references},
        {INV_FILE_SERIALS, 0, 1, &f.serials},
        {INV_FILE_RELATIONS, 0, 1, &f.relations},
        {INV_FILE_ALLOCATIONS, 0, 1, &f.allocations},
        {INV_FILE_CATEGORIES, 0, 1, &f.categories},
        {INV_FILE_AUDIT, 0, 1, &f.audit},
        {INV_FILE_CONVERSIONS, 0, 1, &f.conversions},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    inv_item_setup_defaults();
    read_header(f.items);

    form_bind('S', S_TEMPLATES, 1, template_dir);
    form_bind('S', S_IMPORT, 1, import_dir);
    form_bind('S', S_COMPANY, 1, company);
    form_bind('S', S_COMPANY_NAME, 1, company_name);
    for (int k = 0; k < SWITCHES; ++k) form_bind('S', S_FIRST_SWITCH + k, 1, switch_text[k]);

    for (;;) {
        switch (menu_select(entries, 2, MENU_QUIT_TO_MODULE)) {
        case 1: inv_change_defaults(); break;
        case 2: inv_set_decimals(); break;
        default: break;
        }
    }
}
