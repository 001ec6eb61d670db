// Program start-up: station configuration, message cache, working date, the
// station's company, the operator's access code and the company record.
#include "runtime/frame/progstart.h"

#include <cstring>

#include "runtime/data/dict.h"
#include "runtime/data/slots.h"
#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/dispatch.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/ui.h"
#include "runtime/platform/platform.h"

// Brings a program from its module and number in prog_ctx to a chosen company, a checked access
// code and a loaded company record. prog_startup drives this: it settles prog_ctx.company first,
// because acc_check and co_load_record both build the company file's name from it. Company "00"
// means no company and skips both the access check and the file read. The company file is opened
// afresh for each record and closed again, so no slot stays held between steps.
char prog_build_text[3] = "02";

namespace {

// Indexed by access code minus 100, so the order must follow ACC_CLEAR to ACC_PRICE_CHANGE: 106
// gives entry 6, "Change/Edit".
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
    // The length test must come before companyless, which looks past the second character without
    // checking.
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
    // No separator is added, so KUSER must end with its own; when unset, the name is relative to
    // the current directory.
    const char* dir = pl_getenv("KUSER");
    text_sprintf(out, static_cast<size_t>(cap), "%s%4s%2sDS.DAT", dir ? dir : "", module, company);
}

int co_read_other_name(const char* module, const char* company, char* name, int cap, bool check, int where) {
    // Closes nothing itself, so each caller closes its open slot first. The code is returned with
    // or without check, which only decides whether a message appears.
    auto failed = [&](int rc, const char* kind) {
        if (check) {
            char shown[20];
            text_sprintf(shown, "%.4s%.2s%s.DAT", module, company, kind);
            msg_show(where, rc, shown);
        }
        return rc;
    };
    char path[160];
    co_file_name(module, company, path, sizeof path);
    int slot = -1;
    int rc = db_open(path, 0, &slot);
    if (rc) return failed(rc == E_NOT_FOUND ? E_NO_COMPANY_FILE : rc, "DS");
    if (check) {
        char dict[160];
        dict_name(module, company, dict, sizeof dict);
        int dslot = -1;
        rc = db_open(dict, 0, &dslot);
        if (rc) {
            db_close(slot);
            return failed(rc, "FR");
        }
        db_close(dslot);
    }
    uint8_t rec[CO_RECORD_SIZE];
    rc = db_read(rec, 0, CO_RECORD_SIZE, slot);
    db_close(slot);
    if (rc) return failed(rc, "DS");
    // The scan is bounded because the stored name may have no NUL; a longer name is cut to cap - 1
    // characters.
    const size_t n = strnlen(reinterpret_cast<const char*>(rec + CO_NAME), static_cast<size_t>(cap - 1));
    std::memcpy(name, rec + CO_NAME, n);
    name[n] = '\0';
    return 0;
}

int co_load_record(const char* module, const char* company) {
    // Cleared first, so company "00" or a failed read leaves an all-zero record, not the previous
    // company's.
    std::memset(prog_ctx.company_rec, 0, sizeof prog_ctx.company_rec);
    if (std::strlen(module) >= 4 && std::strncmp(module + 2, "IL", 2) == 0) {
        std::memcpy(prog_ctx.company_rec, "00", 3);
        text_sprintf(reinterpret_cast<char*>(prog_ctx.company_rec + CO_NAME),
                     CO_TITLE - CO_NAME, "Utilities");
        return 0;
    }
    if (std::strcmp(company, "00") == 0) return 0;
    // Read into a local copy, so that a failing read cannot leave a partial record in prog_ctx.
    uint8_t rec[CO_RECORD_SIZE];
    int rc = read_company_record(module, company, 0, rec, false);
    if (rc == 0) std::memcpy(prog_ctx.company_rec, rec, CO_RECORD_SIZE);
    return rc;
}

int acc_check(const char* module, const char* company, int n) {
    if (!has_company_rights(module)) return 0;
    // Keeps the offset inside the record: the highest code, 107, reads bytes 214 and 215 of 216.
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
    text_sprintf(prompt, "Enter %4s Company %2s's Authorization For %s:", module, company, label);
    // Without a screen no code can be typed: the function is refused.
    const long value = ui_hooks.ask_code ? ui_hooks.ask_code(prompt) : -1;
    if (value != code) return E_ACCESS;
    // System Manager (104), Price Change (107) and plain program numbers pass without a status
    // line.
    if (((n >= ACC_CLEAR && n <= ACC_REPRINT) || n == ACC_ADD || n == ACC_CHANGE) && ui_hooks.show_status) {
        char selected[40];
        text_sprintf(selected, "%s Selected.", function_names[n - 100]);
        ui_hooks.show_status(selected);
    }
    return 0;
}

int prog_startup() {
    // Must run first: the set-up flag and the working date below are read from the station
    // configuration.
    cfg_load_station();
    // The product-menu designator of this system begins with KSTRM, so the
    // station set-up program is the utilities module's.
    if (!cfg_station_set_up) prog_set_next("PUTIL02");

    text_sprintf(prog_build_text, "%02d", BUILD_CODE);
    if (ui_hooks.program_start) ui_hooks.program_start();

    std::memcpy(prog_line_buffer, cfg_station + ST_WORK_DATE, 9);
    // The date takes eight characters, as in "00/00/00"; the ninth place is forced to NUL whatever
    // the station record held.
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

    // After a failed company look-up the company is "00", so no code is asked for.
    if (prog_ctx.program != 0 && std::strcmp(prog_ctx.company, "00") != 0) {
        int rc = acc_check(prog_ctx.module, prog_ctx.company, prog_ctx.program);
        if (rc != 0) {
            char name[16];
            text_sprintf(name, "%4s%2sDS.DAT", prog_ctx.module, prog_ctx.company);
            msg_show(0, rc, rc == E_ACCESS ? "" : name);
            msg_end_program();
        }
    }

    // Returned only now, so the look-up error takes the place of loading, and prog_ctx.company_rec
    // is left untouched.
    if (company_rc != 0) return company_rc;
    return co_load_record(prog_ctx.module, prog_ctx.company);
}
