// KSAP21 "Display A/P Balance": shows the invoice file's header and lets the
// open payables total be corrected. The invoice file is held exclusively.
#include "payables/model/payables.h"
#include "payables/model/programs.h"
#include "runtime/data/dict.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/progstart.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"

namespace {

enum : int { S_HEADER = 2 };
enum : int { W_ACCESS = 1, W_HEADER = 2 };

int invoices = -1;
char invoice_file[16];
const char* entries[] = {"", "Change"};

// One call for both directions: G fills the file's buffer from record 0, P writes that buffer
// back. A failure is shown here, so callers only test the result.
int header(char op) {
    int32_t zero = 0;
    const int e = db_access_record(AP_HEADER, &zero, invoices, op);
    if (e) msg_show(W_HEADER, e, invoice_file);
    return e;
}

void change() {
    const int a = acc_check(prog_ctx.module, prog_ctx.company, ACC_CHANGE);
    if (a != 0) {
        msg_show(W_ACCESS, a, "");
        return;
    }
    // Read afresh, so the entry starts from the stored header and not from what an earlier change
    // left in the buffer.
    if (header('G') != 0) return;
    form_show_fields(S_HEADER, 0);
    int16_t state = 0;
    if (entry_run(S_HEADER, 0, &state) != 0) {
        // The entry may already have altered the buffer; reading again drops those values before
        // the fields are blanked.
        header('G');
        form_blank_fields(S_HEADER, 0);
        return;
    }
    // A refused confirmation also goes on to the read below, which puts the stored values back on
    // the screen.
    if (msg_ask_sure()) header('P');
    // The header as stored.
    if (header('G') == 0) form_show_fields(S_HEADER, 0);
}

}  // namespace

int ksap21_main() {
    ap_program_start(21, "03.00", "Display A/P Balance");
    FileRequest files[] = {
        {AP_FILE_INVOICES, 0, 1, &invoices},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    ap_file_text(invoice_file, sizeof invoice_file, AP_FILE_INVOICES);
    if (header('G') == 0) form_show_fields(S_HEADER, 0);

    for (;;)
        if (menu_select(entries, 1, MENU_QUIT_TO_MODULE) == 1) change();
}
