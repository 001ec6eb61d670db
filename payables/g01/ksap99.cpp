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

enum : int { W_WORK = 1 };

int work = -1;

[[noreturn]] void leave(int program) {
    if (work >= 0) db_close(work);
    work = -1;
    db_work_delete();
    char next[8];
    text_sprintf(next, "P%02d", program);
    prog_set_next(next);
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
    SummaryFiles f{-1, -1, -1};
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
            ap_report_bind_heading();
            ap_summary_print(f, work, head);
            rpt_finish();
            rpt_close();
        }
        rpt_close_layout();
    }
    leave(program);
}
