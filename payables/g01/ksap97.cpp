// KSAP97, the posting stage of the ledger update: started by the sort (or by
// Update General Ledger to finish a stopped update), it posts the sorted work
// file into the ledger and returns to KSAP16.
#include "payables/model/ledger.h"
#include "payables/model/payables.h"
#include "payables/model/programs.h"
#include "runtime/data/dict.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dispatch.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/programs/start.h"
#include "runtime/screen/form.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

enum : int { S_MISSING = 1 };

char missing_account[AW_ACCOUNT + 1];

// An account the ledger does not have: shown until the operator presses
// Enter; its sides stay unposted.
void show_missing(const char* account) {
    text_sprintf(missing_account, "%s", account);
    form_draw(S_MISSING);
    form_show_fields(S_MISSING, 0);
    msg_wait_enter();
    scr_reset(S_MISSING);
}

}  // namespace

int ksap97_main() {
    prog_begin("KSAP", 97, "03.00", "Update General Ledger");
    scr_reset(0);

    int journal = -1;
    FileRequest files[] = {
        {AP_FILE_JOURNAL, 1, 1, &journal},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    form_bind('S', S_MISSING, 1, missing_account);
    LedgerPostResult result;
    // A refusal or failure is read before the update's menu comes back.
    if (ap_ledger_post(journal, show_missing, &result) != 0) msg_read_row23();
    prog_set_next("P16");
}
