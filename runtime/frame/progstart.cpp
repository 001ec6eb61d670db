// Program start-up: station configuration, message cache, working date, the
// station's company, the operator's access code and the company record.
#include "runtime/frame/progstart.h"

#include <cstring>

#include "runtime/data/slots.h"
#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/dispatch.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/platform/platform.h"
#include "runtime/screen/form.h"
#include "runtime/screen/help.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

char prog_build_text[3] = "02";

namespace {

constexpr int CODE_DIGITS = 5;

const char* const function_names[8] = {
    "Clear", "Purge", "Delete", "Reprint", "System Manager", "Add", "Change/Edit", "Price Change",
};

// Modules whose programs carry no company: their third and fourth letters.
bool companyless(const char* module) {
    const char* t = module + 2;
    return std::strncmp(t, "RG", 2) == 0 || std::strncmp(t, "FX", 2) == 0 ||
           std::strncmp(t, "IM", 2) == 0 || std::strncmp(t, "MM", 2) == 0;
}

bool has_company_rights(const char* module) {
    return module[0] == 'K' && std::strlen(module) >= 4 && !companyless(module);
}

// Reads one record of the company file; 66 when the file is missing.
int read_company_record(const char* module, const char* company, int recno, uint8_t* rec,
                        bool missing_is_66) {
    char name[160];
    co_file_name(module, company, name, sizeof name);
    int slot = -1;
    int rc = db_open(name, 0, &slot);
    if (rc != 0) return (rc == E_NOT_FOUND && missing_is_66) ? E_NO_COMPANY_FILE : rc;
    rc = db_read(rec, recno, CO_RECORD_SIZE, slot);
    db_close(slot);
    return rc;
}

}  // namespace

void co_file_name(const char* module, const char* company, char* out, int cap) {
    const char* dir = pl_getenv("KUSER");
    text_sprintf(out, static_cast<size_t>(cap), "%s%4s%2sDS.DAT", dir ? dir : "", module, company);
}

int co_load_record(const char* module, const char* company) {
    std::memset(prog_ctx.company_rec, 0, sizeof prog_ctx.company_rec);
    if (std::strlen(module) >= 4 && std::strncmp(module + 2, "IL", 2) == 0) {
        std::memcpy(prog_ctx.company_rec, "00", 3);
        text_sprintf(reinterpret_cast<char*>(prog_ctx.company_rec + CO_NAME),
                     CO_TITLE - CO_NAME, "Utilities");
        return 0;
    }
    if (std::strcmp(company, "00") == 0) return 0;
    uint8_t rec[CO_RECORD_SIZE];
    int rc = read_company_record(module, company, 0, rec, false);
    if (rc == 0) std::memcpy(prog_ctx.company_rec, rec, CO_RECORD_SIZE);
    return rc;
}

int acc_check(const char* module, const char* company, int n) {
    if (!has_company_rights(module)) return 0;
    if (n < 0 || n > ACC_HIGHEST) return E_ACCESS;
    uint8_t rec[CO_RECORD_SIZE];
    int rc = read_company_record(module, company, 2, rec, true);
    if (rc != 0) return rc;
    const uint16_t code = be_get16(rec + 2 * n);
    if (code == 0) return 0;

    char label[24];
    if (n < 100) text_sprintf(label, "Program %4s%02d", module, n);
    else text_sprintf(label, "%s", function_names[n - 100]);
    char prompt[100];
    const int L = text_sprintf(prompt, "Enter %4s Company %2s's Authorization For %s:", module,
                               company, label);
    scr_clear_line(22);
    scr_print_at(22, 0, ATTR_REVERSE, "%s", prompt);

    // The code is never echoed: each key taken shows as X.
    char typed[CODE_DIGITS + 1] = {0};
    int i = 0;
    for (;;) {
        char none[2] = {0, 0};
        int key = kbd_input(22, L + i, ATTR_REVERSE, 0, none);
        if (key == KEY_ENTER) break;
        if (key == KEY_F1 && i == 0) {
            help_show(0, 0, 'Z', 0);
            continue;
        }
        if (i >= CODE_DIGITS) {
            scr_bell();
            continue;
        }
        typed[i] = (key >= '0' && key <= '9') ? static_cast<char>(key) : '?';
        scr_print_at(22, L + i + 1, ATTR_REVERSE, "X");
        ++i;
    }
    typed[i] = 0;
    scr_goto(22, 79);

    // Only a text of digits can match.
    long value = i > 0 ? 0 : -1;
    for (int k = 0; k < i; ++k) {
        if (typed[k] < '0' || typed[k] > '9') { value = -1; break; }
        value = value * 10 + (typed[k] - '0');
    }
    std::memset(typed, 0, sizeof typed);
    scr_clear_line(22);
    if (value != code) return E_ACCESS;
    if ((n >= ACC_CLEAR && n <= ACC_REPRINT) || n == ACC_ADD || n == ACC_CHANGE)
        scr_print_at(22, 0, ATTR_REVERSE, "%s Selected.", function_names[n - 100]);
    return 0;
}

int prog_startup() {
    cfg_load_station();
    // The product-menu designator of this system begins with KSTRM, so the
    // station set-up program is the utilities module's.
    if (!cfg_station_set_up) prog_set_next("PUTIL02");

    scr_set_attr(ATTR_NORMAL);
    text_sprintf(prog_build_text, "%02d", BUILD_CODE);
    form_forget_contexts();

    msg_load_cache();

    std::memcpy(prog_line_buffer, cfg_station + ST_WORK_DATE, 9);
    prog_line_buffer[8] = 0;
    dt_complete();
    if (std::strcmp(prog_line_buffer, "00/00/00") == 0) cfg_stamp_station_date(1);

    int company_rc = 0;
    if (has_company_rights(prog_ctx.module)) {
        char company[3] = {0};
        company_rc = cfg_station_company(prog_ctx.module, company);
        if (company_rc == 0) std::memcpy(prog_ctx.company, company, 3);
        else std::memcpy(prog_ctx.company, "00", 3);
        prog_ctx.company[2] = 0;
        // A program other than the module menu does not run without its
        // company (it would also run without the access check): the look-up
        // has shown its message; the module menu asks for a company.
        if (company_rc != 0 && prog_ctx.program != 0) prog_set_next("P00");
    } else {
        std::memcpy(prog_ctx.company, "00", 3);
    }

    if (prog_ctx.program != 0 && std::strcmp(prog_ctx.company, "00") != 0) {
        int rc = acc_check(prog_ctx.module, prog_ctx.company, prog_ctx.program);
        if (rc != 0) {
            char name[16];
            text_sprintf(name, "%4s%2sDS.DAT", prog_ctx.module, prog_ctx.company);
            msg_show(0, rc, rc == E_ACCESS ? "" : name);
            msg_end_program();
        }
    }

    if (company_rc != 0) return company_rc;
    return co_load_record(prog_ctx.module, prog_ctx.company);
}
