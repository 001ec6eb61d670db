// KSAP17 "Update History": copies the journal entries of a vendor and date
// range into the vendor history, merging an invoice into the history line of
// the same vendor, date and invoice number. The journal and the history are
// held exclusively for the run; an entry a stopped run had in flight is
// finished first.
#include <cstring>

#include "payables/model/history.h"
#include "payables/model/payables.h"
#include "payables/model/programs.h"
#include "payables/model/summary.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

enum : int { S_RANGES = 2 };
enum : int { W_STOPPED = 1 };
enum : int { M_STOPPED = 223 };

HistoryFiles f;
int vendors = -1, by_number = -1;
HistoryRange range;
double from_date, to_date;   // day numbers (dates bind as doubles)

void trim(char* t) {
    for (size_t n = std::strlen(t); n > 0 && t[n - 1] == ' '; --n) t[n - 1] = '\0';
}

// The entry a stopped run was copying, named and finished.
void finish_stopped() {
    int32_t entry = 0;
    if (ap_history_in_flight(f.journal, &entry) != 0 || entry == 0) return;
    char text[64];
    text_sprintf(text, "journal entry %d", static_cast<int>(entry));
    if (db_get_in_use(entry, f.journal) == 0) {
        char vendor[AW_VENDOR + 1] = {}, invoice[AW_INVOICE + 1] = {};
        fld_get_data(AE_VENDOR, vendor, f.journal);
        fld_get_data(AE_INVOICE, invoice, f.journal);
        trim(vendor);
        trim(invoice);
        text_sprintf(text, "vendor %s, invoice %s (entry %d)", vendor, invoice, static_cast<int>(entry));
    }
    msg_show(W_STOPPED, M_STOPPED, text);
    HistoryResult result;
    ap_history_finish(f, &result);
}

void update() {
    finish_stopped();
    text_sprintf(range.from_vendor, "%6s", "");
    text_sprintf(range.to_vendor, "%s", text_repeat('z', AW_VENDOR));
    from_date = 0;
    to_date = AP_LAST_DAY;
    form_show_fields(S_RANGES, 0);
    int16_t state = 0;
    if (entry_run(S_RANGES, 0, &state) != E_BACK && msg_ask_sure()) {
        range.from = static_cast<int32_t>(from_date);
        range.to = static_cast<int32_t>(to_date);
        HistoryResult result;
        // A failed history write has shown its message: read before going on.
        if (ap_history_update(f, range, &result) != 0) msg_wait_enter();
    }
    scr_reset(0);
    form_draw(1);
}

}  // namespace

int ksap17_main() {
    ap_program_start(17, "03.00", "Update History");
    f = HistoryFiles{-1, -1, -1};
    FileRequest files[] = {
        {AP_FILE_VENDORS, 0, 0, &vendors},
        {AP_FILE_BY_NUMBER, 0, 0, &by_number},
        {AP_FILE_JOURNAL, 1, 1, &f.journal},
        {AP_FILE_HISTORY, 0, 1, &f.history},
        {AP_FILE_HISTORY_BY_DATE, 0, 1, &f.by_date},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    form_bind('S', S_RANGES, 1, range.from_vendor);
    form_bind('S', S_RANGES, 2, range.to_vendor);
    form_bind('S', S_RANGES, 3, &from_date);
    form_bind('S', S_RANGES, 4, &to_date);

    const char* entries[] = {"", "Update"};
    for (;;) {
        if (menu_select(entries, 1, MENU_QUIT_TO_MODULE) == 1) update();
    }
}
