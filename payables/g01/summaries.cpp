// The journal summaries KSAP11 "Invoice Summary", KSAP12 "Disbursement
// Summary", KSAP13 "General Ledger Summary" and KSAP14 "Job Cost Summary":
// one implementation, a table entry per program. Print selects the journal
// entries of the ranges into this station's work file and hands it to the
// sort, which starts the print stage KSAP99; Clear (11 and 12) deletes the
// entries that have reached the ledger, the history and job cost.
#include <cstring>
#include <initializer_list>

#include "payables/model/payables.h"
#include "payables/model/programs.h"
#include "payables/model/reports.h"
#include "payables/model/summary.h"
#include "payables/model/workfile.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/report/report.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

// Screens: 1 the labels, 2 and 3 the layout list and choice, 4 the ranges;
// the Clear answers (5 history, 7 ledger, 8 job cost, 10 the work-order and
// function ranges of 11); the screen shown while the entries are selected.
enum : int { S_LAYOUT = 3, S_RANGES = 4, S_HISTORY = 5, S_LEDGER = 7, S_JOB_COST = 8, S_ORDERS = 10 };

// Call sites shown with the messages.
enum : int { W_ACCESS = 1 };

struct Summary {
    int program;
    const char* title;
    bool clears;             // offers Clear
    int selecting_screen;    // drawn while the work file is written
    int cursor_row;          // where the sort begins to show its progress
    int others[6];           // the program's screens besides 1 to 4, 0 ending them
};

struct Files {
    int vendors, by_number, journal;
};

// The ranges and answers, bound to the screens.
struct Ranges {
    char from_vendor[AW_VENDOR + 1], to_vendor[AW_VENDOR + 1];
    double from_date, to_date;   // day numbers (dates bind as doubles)
    char from_order[AW_WORK_ORDER + 1], to_order[AW_WORK_ORDER + 1];
    char from_function[AW_FUNCTION + 1], to_function[AW_FUNCTION + 1];
    char from_account[AW_ACCOUNT + 1], to_account[AW_ACCOUNT + 1];
    char include[2], by_function[2];
    char history[2], ledger[2], job_cost[2];
};

const Summary* sum;
Files f;
ApControlRecord ctl;
bool ledger_linked, job_cost_linked;
Ranges rg;

void defaults(int32_t to_date) {
    rg = Ranges{};
    text_sprintf(rg.from_vendor, "%6s", "");
    text_sprintf(rg.to_vendor, "%s", text_repeat('z', AW_VENDOR));
    text_sprintf(rg.from_order, "%8s", "");
    text_sprintf(rg.to_order, "%s", text_repeat('z', AW_WORK_ORDER));
    text_sprintf(rg.from_function, "%6s", "");
    text_sprintf(rg.to_function, "%s", text_repeat('z', AW_FUNCTION));
    text_sprintf(rg.from_account, "%7s", "");
    text_sprintf(rg.to_account, "%s", text_repeat('z', AW_ACCOUNT));
    rg.from_date = 0;
    rg.to_date = to_date;
    text_sprintf(rg.include, "N");
    text_sprintf(rg.by_function, "N");
    text_sprintf(rg.history, "N");
    text_sprintf(rg.ledger, "N");
    text_sprintf(rg.job_cost, "N");
}

const Summary summaries[] = {
    {11, "Invoice Summary", true, 6, 12, {5, 6, 7, 8, 10, 0}},
    {12, "Disbursement Summary", true, 6, 12, {5, 6, 7, 0}},
    {13, "General Ledger Summary", false, 5, 12, {5, 0}},
    {14, "Job Cost Summary", false, 5, 20, {5, 0}},
};

// ---- Print

// Blanks what a report choice showed: the layout choice, the ranges and the
// program's other screens.
void blank_screens() {
    form_blank_fields(S_LAYOUT, 0);
    form_blank_fields(S_RANGES, 0);
    for (const int* s = sum->others; *s; ++s) scr_reset(*s);
}

// The ranges as the selection takes them.
SummaryRanges selection() {
    SummaryRanges r{};
    text_sprintf(r.from_vendor, "%s", rg.from_vendor);
    text_sprintf(r.to_vendor, "%s", rg.to_vendor);
    r.from_date = static_cast<int32_t>(rg.from_date);
    r.to_date = static_cast<int32_t>(rg.to_date);
    text_sprintf(r.from_order, "%s", rg.from_order);
    text_sprintf(r.to_order, "%s", rg.to_order);
    text_sprintf(r.from_function, "%s", rg.from_function);
    text_sprintf(r.to_function, "%s", rg.to_function);
    ap_account_bound(r.from_account, rg.from_account);
    ap_account_bound(r.to_account, rg.to_account);
    r.include_posted = rg.include[0] == 'Y';
    r.by_function = rg.by_function[0] == 'Y';
    return r;
}

// The work file of the journal entries selected, handed to the sort (which
// does not return then); else the menu returns.
void select_and_sort() {
    form_draw(sum->selecting_screen);
    SummaryHeader head{};
    head.program = static_cast<uint8_t>(sum->program);
    head.layout = static_cast<uint8_t>(rpt_state.layout);
    head.by_function = sum->program == 14 && rg.by_function[0] == 'Y';
    if (ap_summary_select(selection(), f.journal, &head) == 0)
        ap_sort_and_chain("PKSAP99", head.count + 1, SUMMARY_RECLEN, 0, SUMMARY_RECLEN, sum->cursor_row);
}

void print() {
    defaults(AP_LAST_DAY);
    for (;;) {
        if (rpt_choose_layout(-1) == E_BACK) break;
        bool back_to_layout = false;
        while (!back_to_layout) {
            form_show_fields(S_RANGES, 0);
            int16_t state = 0;
            if (entry_run(S_RANGES, 0, &state) == E_BACK) {
                back_to_layout = true;
                break;
            }
            if (!msg_ask_sure()) continue;
            select_and_sort();
            blank_screens();
            return;
        }
    }
    blank_screens();
}

// ---- Clear

// Whether Clear deletes the journal entry n: of the program's kind, in the
// ranges, taken by the ledger, the history and (invoices with a work order
// and function) job cost, or the answers clear it all the same.
bool cleared(int32_t n) {
    if (db_get_in_use(n, f.journal) != 0) return false;
    uint8_t rec[2][SUMMARY_RECLEN];
    SummaryRanges within = selection();
    if (ap_summary_pick(sum->program, within, f.journal, n, rec) == 0) return false;
    char order[AW_WORK_ORDER + 1] = {}, function[AW_FUNCTION + 1] = {}, ledger[AW_FLAG + 1] = {},
         history[AW_FLAG + 1] = {}, job_cost[AW_FLAG + 1] = {};
    fld_get_data(AE_WORK_ORDER, order, f.journal);
    fld_get_data(AE_FUNCTION, function, f.journal);
    fld_get_data(AE_LEDGER_STATE, ledger, f.journal);
    fld_get_data(AE_IN_HISTORY, history, f.journal);
    fld_get_data(AE_IN_JOB_COST, job_cost, f.journal);
    if (sum->program == 11 &&
        (!ap_text_within_prefix(f.journal, AE_WORK_ORDER, AW_WORK_ORDER, rg.from_order, rg.to_order) ||
         !ap_text_within_prefix(f.journal, AE_FUNCTION, AW_FUNCTION, rg.from_function, rg.to_function)))
        return false;
    if (ledger[0] != 'Y' && rg.ledger[0] != 'Y') return false;
    if (history[0] != 'Y' && rg.history[0] != 'Y') return false;
    if (sum->program == 11 && !text_is_blank(order) && !text_is_blank(function) && job_cost[0] != 'Y' &&
        rg.job_cost[0] == 'N')
        return false;
    return true;
}

// The Clear answers, screen by screen (Up goes back one screen); false when
// the operator backs out of the first or answers No to ARE YOU SURE... and
// then backs out.
bool clear_answers() {
    int screens[5], count = 0;
    screens[count++] = S_RANGES;
    if (sum->program == 11) screens[count++] = S_ORDERS;
    screens[count++] = S_HISTORY;
    if (ledger_linked) screens[count++] = S_LEDGER;
    if (sum->program == 11 && job_cost_linked) screens[count++] = S_JOB_COST;
    if (!ledger_linked) text_sprintf(rg.ledger, "Y");
    if (!job_cost_linked) text_sprintf(rg.job_cost, "Y");
    int i = 0;
    for (;;) {
        if (i == count) {
            if (msg_ask_sure()) return true;
            i = count - 1;
        }
        const int s = screens[i];
        if (s != S_RANGES) form_draw(s);
        form_show_fields(s, 0);
        int16_t state = 0;
        if (entry_run(s, 0, &state) == E_BACK) {
            if (i == 0) return false;
            --i;
            continue;
        }
        ++i;
    }
}

void clear() {
    const int r = acc_check(prog_ctx.module, prog_ctx.company, ACC_CLEAR);
    if (r != 0) {
        msg_show(W_ACCESS, r, "");
        return;
    }
    defaults(AP_DAY_1999_12_31);
    if (clear_answers()) {
        DataFileHeader h{};
        const int32_t capacity = db_read_header(&h, f.journal) == 0 ? h.capacity : 0;
        for (int32_t n = 1; n <= capacity; ++n) {
            if (!cleared(n)) continue;
            int32_t d = n;
            db_data_op(&d, f.journal, 'D');
        }
    }
    blank_screens();
}

// Opens files of another module quietly: a layout may show their fields.
void open_linked(const char* module, const char* company, std::initializer_list<int> files) {
    int slots[4];
    FileRequest list[5];
    int k = 0;
    for (int n : files) {
        list[k] = FileRequest{int16_t(-n), 1, 0, &slots[k]};
        ++k;
    }
    list[k] = FileRequest{0, 0, 0, nullptr};
    db_open_files(module, company, list);
}

int run(int program) {
    for (const Summary& s : summaries)
        if (s.program == program) sum = &s;
    ap_program_start(program, "03.00", sum->title);

    f = Files{-1, -1, -1};
    FileRequest files[] = {
        {AP_FILE_VENDORS, 1, 0, &f.vendors},
        {AP_FILE_BY_NUMBER, 1, 0, &f.by_number},
        {AP_FILE_JOURNAL, 1, 0, &f.journal},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, program == 13 ? files + 2 : files);
    ap_control_read(f.journal, &ctl);
    ledger_linked = ap_company_linked(ctl.ledger_company);
    job_cost_linked = ap_company_linked(ctl.job_cost_company);
    if (program == 13 && ledger_linked) open_linked("KSGL", ctl.ledger_company, {GL_FILE_ACCOUNTS, GL_FILE_BY_ACCOUNT});
    if ((program == 11 || program == 14) && job_cost_linked)
        open_linked("KSJC", ctl.job_cost_company,
                    {JC_FILE_WORK_ORDERS, JC_FILE_BY_WORK_ORDER, JC_FILE_STANDARD, JC_FILE_STANDARD_BY_CODE});

    // The range fields of screen 4, as each program has them.
    if (program == 13) {
        form_bind('S', S_RANGES, 1, rg.from_account);
        form_bind('S', S_RANGES, 2, rg.to_account);
    } else {
        form_bind('S', S_RANGES, 1, rg.from_vendor);
        form_bind('S', S_RANGES, 2, rg.to_vendor);
    }
    if (program == 14) {
        form_bind('S', S_RANGES, 3, rg.from_order);
        form_bind('S', S_RANGES, 4, rg.to_order);
        form_bind('S', S_RANGES, 5, rg.from_function);
        form_bind('S', S_RANGES, 6, rg.to_function);
        form_bind('S', S_RANGES, 7, rg.include);
        form_bind('S', S_RANGES, 8, rg.by_function);
        form_bind('S', S_RANGES, 9, &rg.from_date);
        form_bind('S', S_RANGES, 10, &rg.to_date);
    } else {
        form_bind('S', S_RANGES, 3, &rg.from_date);
        form_bind('S', S_RANGES, 4, &rg.to_date);
    }
    if (sum->clears) {
        form_bind('S', S_HISTORY, 1, rg.history);
        form_bind('S', S_LEDGER, 1, rg.ledger);
    }
    if (program == 11) {
        form_bind('S', S_JOB_COST, 1, rg.job_cost);
        form_bind('S', S_ORDERS, 1, rg.from_order);
        form_bind('S', S_ORDERS, 2, rg.to_order);
        form_bind('S', S_ORDERS, 3, rg.from_function);
        form_bind('S', S_ORDERS, 4, rg.to_function);
    }

    const char* print_only[] = {"", "Print"};
    const char* print_clear[] = {"", "Print", "Clear"};
    for (;;) {
        const int choice = sum->clears ? menu_select(print_clear, 2, MENU_QUIT_TO_MODULE)
                                       : menu_select(print_only, 1, MENU_QUIT_TO_MODULE);
        if (choice == 1) print();
        else if (choice == 2 && sum->clears) clear();
    }
}

}  // namespace

int ksap11_main() { return run(11); }
int ksap12_main() { return run(12); }
int ksap13_main() { return run(13); }
int ksap14_main() { return run(14); }
