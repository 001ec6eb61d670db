// KSAP15 "Update to Job Cost": posts the invoice entries of the journal that
// carry a work order and a function, dated within the range asked, into the
// job-cost company's files (payables/model/jobcost.h), each once. Refused
// entries are listed on the screen with the reason; they stay unposted and
// are tried again by the next update. The journal and the job-cost files are
// held exclusively for the program.
#include <cstring>

#include "payables/model/jobcost.h"
#include "payables/model/payables.h"
#include "payables/model/programs.h"
#include "runtime/data/dict.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

enum : int { S_FRAME = 1, S_DATES = 2, S_REFUSED = 3, S_POSTING = 4 };

// Call sites shown with the messages.
enum : int { W_LINK = 1, W_STOP = 2, W_FINISHED = 3 };

constexpr int32_t LAST_DAY = 73049;   // 12.31.99, the last day there is

bool linked;
JobCostFiles files;
JobCostControl control;
JobCostRefusalList refusals;

// Values bound to the screens.
int32_t posted_count, refused_count;
double from_date, to_date;
char reason[13], row_function[AW_FUNCTION + 1], row_order[AW_WORK_ORDER + 1], row_vendor[AW_VENDOR + 1];
char vendor[AW_VENDOR + 1], invoice[AW_INVOICE + 1], work_order[AW_WORK_ORDER + 1], function[AW_FUNCTION + 1];
double amount, quantity, rate;

// The dates of the entries to post, Up stepping back; true to run.
bool ask_dates() {
    from_date = 0;
    to_date = LAST_DAY;
    form_show_fields(S_DATES, 0);
    int16_t state = 0;
    for (;;) {
        const int r = entry_run(S_DATES, 0, &state);
        if (r == E_BACK) return false;
        state = 0;
        if (r != 0) continue;
        if (to_date < from_date) {
            msg_show(W_STOP, E_INVALID, "");
            state = 1;
            continue;
        }
        return msg_ask_sure() != 0;
    }
}

void refused(void*, int why, const JobCostEntry& e) {
    bool restart = false;
    const int row = ap_jobcost_list_refusal(&refusals, why, e, &restart);
    ++refused_count;
    form_show_fields(S_FRAME, 0);
    if (row == 0) return;
    if (restart) {
        // The list is full: the operator reads it before it starts again.
        msg_wait_enter();
        for (int r = 0; r < refusals.rows; ++r) form_blank_fields(S_REFUSED, r);
    }
    const JobCostRefusalRow& x = refusals.row[row - 1];
    text_sprintf(reason, sizeof reason, "%s", ap_jobcost_reason_text(x.reason));
    text_sprintf(row_function, sizeof row_function, "%s", x.function);
    text_sprintf(row_order, sizeof row_order, "%s", x.work_order);
    text_sprintf(row_vendor, sizeof row_vendor, "%s", x.vendor);
    form_show_fields(S_REFUSED, row - 1);
}

void posting(void*, const JobCostEntry& e, const JobCostPosting* p) {
    text_sprintf(vendor, sizeof vendor, "%s", e.vendor);
    text_sprintf(invoice, sizeof invoice, "%s", e.invoice);
    text_sprintf(work_order, sizeof work_order, "%s", e.work_order);
    text_sprintf(function, sizeof function, "%s", e.function);
    amount = e.amount;
    quantity = p ? p->quantity : 0;
    rate = p ? p->rate : 0;
    form_show_fields(S_POSTING, 0);
    if (p) {
        ++posted_count;
        form_show_fields(S_FRAME, 0);
    }
}

void finishing(void*, const JobCostEntry& e) {
    char text[64];
    ap_jobcost_entry_text(e, text, sizeof text);
    msg_show(W_FINISHED, M_JC_FINISHED, text);
}

void update() {
    if (!ask_dates()) {
        form_blank_fields(S_DATES, 0);
        return;
    }
    scr_reset(0);
    form_draw(S_FRAME);
    form_show_fields(S_DATES, 0);
    form_draw(S_POSTING);
    posted_count = refused_count = 0;
    form_show_fields(S_FRAME, 0);
    refusals = JobCostRefusalList{};
    int rows = 1;
    form_group_rows(S_REFUSED, &rows);
    refusals.rows = rows;

    JobCostRun run{};
    run.f = files;
    run.ctl = control;
    run.from = static_cast<int32_t>(from_date);
    run.to = static_cast<int32_t>(to_date);
    run.refused = refused;
    run.posting = posting;
    run.finishing = finishing;
    ap_jobcost_run(&run);
    // The counts as the run gives them (an entry a stopped run left counts).
    posted_count = run.posted;
    refused_count = run.refused_count;

    if (run.stop && run.stop_text[0]) {
        msg_show(W_STOP, run.stop, run.stop_text);
    }
    if (run.stop == 0) scr_reset(S_POSTING);
    if (refusals.count == 0 && run.stop == 0) {
        scr_reset(0);
        form_draw(S_FRAME);
    }
    form_show_fields(S_FRAME, 0);
}

}  // namespace

int ksap15_main() {
    ap_program_start(15, "03.00", "Update to Job Cost");
    int journal = -1;
    FileRequest list[] = {{AP_FILE_JOURNAL, 0, 1, &journal}, {0, 0, 0, nullptr}};
    db_open_files(prog_ctx.module, prog_ctx.company, list);
    ApControlRecord ctl;
    ap_control_read(journal, &ctl);
    linked = ap_company_linked(ctl.job_cost_company);
    files = JobCostFiles{};
    files.journal = journal;
    control = JobCostControl{};
    if (linked) {
        ap_jobcost_open(ctl.job_cost_company, &files);
        ap_jobcost_control_read(files.orders, &control);
        const uint8_t decimals[] = {control.cost_decimals, control.rate_decimals, control.quantity_decimals};
        form_set_decimals(decimals, 3);
    } else {
        msg_show(W_LINK, M_JC_NOT_LINKED, "");
    }

    posted_count = refused_count = 0;
    form_bind('S', S_FRAME, 1, &posted_count);
    form_bind('S', S_FRAME, 2, &refused_count);
    form_bind('S', S_DATES, 1, &from_date);
    form_bind('S', S_DATES, 2, &to_date);
    form_bind('S', S_REFUSED, 1, reason);
    form_bind('S', S_REFUSED, 2, row_function);
    form_bind('S', S_REFUSED, 3, row_order);
    form_bind('S', S_REFUSED, 4, row_vendor);
    form_bind('S', S_POSTING, 1, vendor);
    form_bind('S', S_POSTING, 2, invoice);
    form_bind('S', S_POSTING, 3, work_order);
    form_bind('S', S_POSTING, 4, function);
    form_bind('S', S_POSTING, 5, &amount);
    form_bind('S', S_POSTING, 6, &quantity);
    form_bind('S', S_POSTING, 7, &rate);

    const char* entries[] = {"", "Update"};
    for (;;) {
        if (menu_select(entries, 1, MENU_QUIT_TO_MODULE) != 1) continue;
        if (!linked) msg_show(W_LINK, M_JC_NOT_LINKED, "");
        else update();
    }
}
