// KSAP99, the print stage of the journal summaries: started by the sort, it
// prints this station's sorted work file with the layout its header names,
// group totals (vendor, account, work order or function) and a grand total,
// and returns to the summary that wrote it.
#include <cstring>

#include "payables/model/payables.h"
#include "payables/model/programs.h"
#include "payables/model/reports.h"
#include "payables/model/summary.h"
#include "runtime/data/btree.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/dispatch.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/frame/startup.h"
#include "runtime/report/report.h"
#include "runtime/screen/form.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

enum : int { R_HEADING = 1, R_VENDOR = 2, R_DETAIL = 3, R_GROUP = 4, R_GRAND = 5 };
enum : int { W_WORK = 1 };

struct Files {
    int vendors, by_number, journal;
};

Files f;
int work = -1;

// Report values.
char today[9], company[3], company_name[31];
int16_t page;
char group_key[AW_WORK_ORDER + 1];   // vendor, account, work order or function
char group_word[9];                  // 14: "Function" or " W.O. "
char vendor_key[AW_VENDOR + 1];
char account[AW_ACCOUNT + 1];
double amount, group_total, grand_total;

[[noreturn]] void leave(int program) {
    if (work >= 0) db_close(work);
    work = -1;
    db_work_delete();
    char next[8];
    text_sprintf(next, "P%02d", program);
    prog_set_next(next);
}

void text_of(int slot, int element, char* out, int width) {
    fld_get_data(element, out, slot);
    out[width] = '\0';
}

// The vendor of the group into the vendor buffer (index 02 by its number),
// or the buffer cleared with the number and "Vendor Not Found".
void find_vendor(const char* number) {
    uint8_t key[AP_KEY_BY_NUMBER] = {};
    char padded[AW_VENDOR + 1];
    text_sprintf(padded, "%-6.6s", number);
    std::memcpy(key, padded, AW_VENDOR);
    int32_t n = key_find(key, AW_VENDOR, 0, f.by_number);
    if (n > 0 && db_data_op(&n, f.vendors, 'G') == 0) return;
    fld_clear_group(AP_DATA, f.vendors);
    fld_put_data(AE_VENDOR, padded, f.vendors);
    fld_put_data(AE_NAME, "****** Vendor Not Found ******", f.vendors);
}

void section(int s) {
    ap_report_page_check(s, &page);
    rpt_print_section(s, 0, 'N');
}

void print_group_total(int program) {
    form_bind('R', R_GROUP, 2, group_key);
    if (program == 14) form_bind('R', R_GROUP, 3, group_word);
    form_bind('R', R_GROUP, 1, &group_total);
    section(R_GROUP);
    grand_total = ap_round(grand_total + group_total);
    group_total = 0;
}

void print_grand_total(int program) {
    form_bind('R', R_GRAND, program == 14 ? 3 : 1, &grand_total);
    section(R_GRAND);
}

// The work records in order; false when a journal record could not be read.
bool print_records(int program, const SummaryHeader& head) {
    const bool by_function = program == 14 && head.by_function;
    text_sprintf(group_word, "%s", by_function ? "Function" : " W.O. ");
    bool first = true;
    for (int32_t i = 1; i <= head.count; ++i) {
        uint8_t rec[SUMMARY_RECLEN];
        if (int e = db_read(rec, i, SUMMARY_RECLEN, work)) {
            db_work_error(3, e);
            return false;
        }
        const int32_t entry = static_cast<int32_t>(be_get32(rec + (program == 14 ? 16 : 12)));
        // The journal is shared while the sort runs: an entry cleared since
        // is passed over.
        if (db_is_free(entry, f.journal) != E_IN_USE) continue;
        int32_t n = entry;
        if (db_data_op(&n, f.journal, 'G') != 0) return false;
        fld_get_data(AE_AMOUNT, &amount, f.journal);
        amount = ap_round(amount);

        char key[AW_WORK_ORDER + 1];
        if (program == 13) {
            if (rec[16] == 'D') amount = ap_round(-amount);
            std::memcpy(key, rec, AW_ACCOUNT);
            key[AW_ACCOUNT] = '\0';
        } else if (program == 14) {
            if (by_function) text_of(f.journal, AE_FUNCTION, key, AW_FUNCTION);
            else text_of(f.journal, AE_WORK_ORDER, key, AW_WORK_ORDER);
        } else {
            text_of(f.journal, AE_VENDOR, key, AW_VENDOR);
        }
        const bool change = first || std::strcmp(key, group_key) != 0;
        if (change && !first) print_group_total(program);
        if (change) text_sprintf(group_key, "%s", key);
        first = false;

        if (program == 11 || program == 12) {
            if (change) {
                text_sprintf(vendor_key, "%s", key);
                find_vendor(key);
                form_bind('R', R_VENDOR, 1, vendor_key);
                section(R_VENDOR);
            }
        } else if (program == 13) {
            text_sprintf(account, "%s", key);
            form_bind('R', R_DETAIL, 1, account);
            form_bind('R', R_DETAIL, 2, &amount);
        } else {
            form_bind('R', R_DETAIL, 1, &amount);
        }
        group_total = ap_round(group_total + amount);
        section(R_DETAIL);
    }
    if (!first) print_group_total(program);
    print_grand_total(program);
    return true;
}

}  // namespace

int ksap99_main() {
    // Title lines only: the program has no screens of its own.
    text_sprintf(prog_ctx.module, "KSAP");
    text_sprintf(prog_ctx.version, "03.01");
    text_sprintf(prog_ctx.title, "Journal Summary");
    prog_ctx.program = 99;
    prog_startup();
    scr_reset(0);
    f = Files{-1, -1, -1};
    work = -1;
    FileRequest files[] = {
        {AP_FILE_VENDORS, 1, 0, &f.vendors},
        {AP_FILE_BY_NUMBER, 1, 0, &f.by_number},
        {AP_FILE_JOURNAL, 1, 0, &f.journal},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    prog_ctx.program = 0;

    char name[160];
    db_work_name(name, sizeof name);
    if (int e = db_open(name, 1, &work)) {
        work = -1;
        char file[16];
        text_sprintf(file, "%s%02dWK.DAT", prog_ctx.module, static_cast<int>(sys_get_station()));
        // Started without a summary before it: read before the menu returns.
        msg_show(W_WORK, e, file);
        msg_read_row23();
        leave(0);
    }
    uint8_t rec[SUMMARY_RECLEN];
    if (int e = db_read(rec, 0, SUMMARY_RECLEN, work)) {
        db_work_error(3, e);
        leave(0);
    }
    SummaryHeader head{};
    ap_summary_header_unpack(rec, &head);
    // Nothing selected, or the work file of another program: nothing to print.
    if (head.count <= 0 || head.program < 11 || head.program > 14) leave(0);
    const int program = head.program;
    prog_ctx.program = head.program;
    rpt_state.layout = head.layout;

    if (rpt_open() == 0) {
        if (rpt_choose_destination() != E_BACK) {
            rpt_begin();
            std::memcpy(today, dt_today_text, sizeof today);
            text_sprintf(company, "%s", prog_ctx.company);
            text_sprintf(company_name, "%.30s", reinterpret_cast<const char*>(prog_ctx.company_rec + CO_NAME));
            form_bind('R', R_HEADING, 1, today);
            form_bind('R', R_HEADING, 3, company);
            form_bind('R', R_HEADING, 4, company_name);
            page = 0;
            group_total = grand_total = 0;
            print_records(program, head);
            rpt_finish();
            rpt_close();
        }
        rpt_close_layout();
    }
    leave(program);
}
