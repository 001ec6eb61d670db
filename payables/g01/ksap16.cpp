// KSAP16 "Update General Ledger": selects the journal sides of a date range
// not yet posted into this station's work file and hands it to the sort,
// which starts the posting stage KSAP97. An update that was stopped before
// its end is finished first, from its own work file.
#include <cstring>

#include "payables/model/ledger.h"
#include "payables/model/payables.h"
#include "payables/model/programs.h"
#include "payables/model/summary.h"
#include "payables/model/workfile.h"
#include "runtime/data/dict.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/dispatch.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

enum : int { S_OPTIONS = 2, S_SELECTING = 3 };
enum : int { W_LINK = 1, W_COMPANY = 2, W_STOPPED = 3 };
enum : int { M_COMPANY_FILE = 28, M_NOT_LINKED = 220, M_STOPPED = 221 };

int journal = -1;

// The options of screen 2.
double from_date, to_date, posting_date;   // day numbers (dates bind as doubles)
char reference[9], description[22];

// The stopped update is finished by the posting stage from its work file.
void finish_stopped(const LedgerInFlight& note) {
    char text[64];
    if (text_is_blank(note.account)) text_sprintf(text, "the end of an account (station %02d)", note.station);
    else text_sprintf(text, "account %s (station %02d)", note.account, note.station);
    msg_show(W_STOPPED, M_STOPPED, text);
    prog_set_next("P97");
}

// The ledger company's company file is there: 0, or its message shown.
int prove_company(const char* company) {
    char name[160];
    co_file_name("KSGL", company, name, sizeof name);
    int slot = -1;
    const int e = db_open(name, 0, &slot);
    if (e == 0) {
        db_close(slot);
        return 0;
    }
    if (e == E_NOT_FOUND) return msg_show(W_COMPANY, M_COMPANY_FILE, "");
    char file[16];
    text_sprintf(file, "KSGL%sDS.DAT", company);
    return msg_show(W_COMPANY, e, file);
}

void update() {
    ApControlRecord ctl;
    if (ap_control_read(journal, &ctl) != 0) return;
    LedgerInFlight note;
    if (ap_ledger_in_flight(journal, &note) == 0 && note.running) finish_stopped(note);
    if (!ap_company_linked(ctl.ledger_company)) {
        msg_show(W_LINK, M_NOT_LINKED, "");
        return;
    }
    if (prove_company(ctl.ledger_company) != 0) return;

    from_date = 0;
    to_date = AP_LAST_DAY;
    posting_date = dt_working_day();
    reference[0] = description[0] = '\0';
    form_show_fields(S_OPTIONS, 0);
    int16_t state = 0;
    if (entry_run(S_OPTIONS, 0, &state) == E_BACK || !msg_ask_sure()) {
        form_blank_fields(S_OPTIONS, 0);
        return;
    }
    form_draw(S_SELECTING);
    LedgerWorkHeader head{};
    text_sprintf(head.company, "%s", ctl.ledger_company);
    text_sprintf(head.reference, "%s", reference);
    head.posting_date = static_cast<int32_t>(posting_date);
    text_sprintf(head.description, "%s", description);
    DataFileHeader h{};
    const bool empty = db_read_header(&h, journal) == 0 && h.highest == 0;
    if (empty || ap_ledger_select(journal, static_cast<int32_t>(from_date), static_cast<int32_t>(to_date), &head) != 0) {
        if (empty) db_work_delete();
        scr_reset(0);
        form_draw(1);
        return;
    }
    ap_sort_and_chain("PKSAP97", head.count + 1, GL_WORK_RECLEN, 0, GL_WORK_RECLEN, 13);
    scr_reset(0);
    form_draw(1);
}

}  // namespace

int ksap16_main() {
    ap_program_start(16, "03.01", "Update General Ledger");
    journal = -1;
    FileRequest files[] = {
        {AP_FILE_JOURNAL, 1, 1, &journal},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    form_bind('S', S_OPTIONS, 1, &from_date);
    form_bind('S', S_OPTIONS, 2, &to_date);
    form_bind('S', S_OPTIONS, 3, reference);
    form_bind('S', S_OPTIONS, 4, &posting_date);
    form_bind('S', S_OPTIONS, 5, description);

    const char* entries[] = {"", "Update"};
    for (;;) {
        if (menu_select(entries, 1, MENU_QUIT_TO_MODULE) == 1) update();
    }
}
