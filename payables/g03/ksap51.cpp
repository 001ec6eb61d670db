// KSAP51 "Purge Paid Invoices": removes the paid invoice parts of a range of
// vendors and invoice dates from the invoice file. Its files are held
// exclusively.
#include <cstring>

#include "payables/model/payables.h"
#include "payables/model/programs.h"
#include "payables/model/purge.h"
#include "runtime/data/dict.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"

namespace {

enum : int { S_RANGES = 2 };
enum : int { W_ACCESS = 1 };

ApPurge purge_files;
const char* entries[] = {"", "Purge"};

// Bound to the screen.
char from_vendor[AW_VENDOR + 1], to_vendor[AW_VENDOR + 1];
double from_date, to_date;

void purge() {
    const int a = acc_check(prog_ctx.module, prog_ctx.company, ACC_PURGE);
    if (a != 0) {
        msg_show(W_ACCESS, a, "");
        return;
    }
    // The last date stays 12/31/1999: a wider default purges more.
    text_sprintf(from_vendor, "%6s", "");
    text_sprintf(to_vendor, "%s", text_repeat('z', AW_VENDOR));
    from_date = 0;
    to_date = dt_parse("12/31/99");
    for (;;) {
        form_show_fields(S_RANGES, 0);
        int16_t state = 0;
        if (entry_run(S_RANGES, 0, &state) == E_BACK) break;
        if (!msg_ask_sure()) {
            form_blank_fields(S_RANGES, 0);
            continue;
        }
        ApPurge p = purge_files;
        text_sprintf(p.from_vendor, "%-6.6s", from_vendor);
        // The to number as typed, without the blanks that pad it: a prefix.
        text_sprintf(p.to_vendor, "%s", to_vendor);
        for (size_t n = std::strlen(p.to_vendor); n > 0 && p.to_vendor[n - 1] == ' ';) p.to_vendor[--n] = '\0';
        p.from_date = static_cast<int32_t>(from_date);
        p.to_date = static_cast<int32_t>(to_date);
        int32_t purged = 0;
        ap_purge_settled(&p, &purged);
        break;
    }
    form_blank_fields(S_RANGES, 0);
}

}  // namespace

int ksap51_main() {
    ap_program_start(51, "03.00", "Purge Paid Invoices");

    int by_name = -1, invoice_keys = -1;
    purge_files = ApPurge{};
    purge_files.vendors = purge_files.by_number = purge_files.invoices = -1;
    FileRequest files[] = {
        {AP_FILE_VENDORS, 0, 1, &purge_files.vendors},
        {AP_FILE_BY_NUMBER, 0, 1, &purge_files.by_number},
        {AP_FILE_INVOICES, 0, 1, &purge_files.invoices},
        {AP_FILE_BY_NAME, 0, 1, &by_name},
        {AP_FILE_INVOICE_KEYS, 0, 1, &invoice_keys},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);

    form_bind('S', S_RANGES, 1, from_vendor);
    form_bind('S', S_RANGES, 2, to_vendor);
    form_bind('S', S_RANGES, 3, &from_date);
    form_bind('S', S_RANGES, 4, &to_date);

    for (;;)
        if (menu_select(entries, 1, MENU_QUIT_TO_MODULE) == 1) purge();
}
