// KSAP08 "Auto Disburse Invoices": pays, in one run, every open invoice part
// that meets the operator's selection, one check per vendor. A preview
// counts what the run writes and pays; after the operator's confirmation the
// run pays. The payables files are held exclusively for the whole program.
#include <cstring>
#include <initializer_list>

#include "payables/model/autopay.h"
#include "payables/model/payables.h"
#include "payables/model/payments.h"
#include "payables/model/programs.h"
#include "runtime/data/dict.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

// Screens of the program's screen format.
enum : int { S_FRAME = 1, S_SELECTION = 2, S_DISCOUNT = 3, S_TOTALS = 4 };

// Call sites shown with the messages.
enum : int { W_ROOM = 1, W_STOPPED = 2 };

// Messages of the program: too few free checks, check lines, journal records.
enum : int { M_CHECKS = 120, M_LINES = 121, M_ENTRIES = 122, M_STOPPED = 133 };

constexpr int32_t LAST_DAY = 73049;   // 12/31/2099, the last day the system holds

// Slots of the open files. ksap08_main sets them all to -1 and db_open_files then fills them
// through the pointers in its request list.
struct Files {
    int vendors, by_number, invoices, checks, lines, journal, invoice_keys, checks_by_vendor;
    int accounts, by_account;   // the ledger's, -1 when not linked
};

// State shared by the whole program: ksap08_main fills f, ctl and the files and day of pay once,
// and auto_post sets the rules and accounts of pay anew for each run.
Files f;
ApControlRecord ctl;
ApPayment pay;
// Menu choices count from 1, so element 0 is a filler that ENTRY_COUNT leaves out.
const char* entries[] = {"", "Auto-Post"};
constexpr int ENTRY_COUNT = 1;

// The selection as bound to screen 2 (dates as day numbers in doubles).
struct Selection {
    char vendor_from[AW_VENDOR + 1], vendor_to[AW_VENDOR + 1];
    char code_from[AW_VENDOR_CODE + 1], code_to[AW_VENDOR_CODE + 1];
    // From/to pairs, even index from and odd index to: invoice date, discount date, due date.
    // selection() relies on this order.
    double dates[6];
    double open_from, open_to;
    char first_check[AW_CHECK_NUMBER + 1];
    char discounts[2], selected_only[2];
    char cash[AW_ACCOUNT + 1];
};
// Bound to the screen by address, so it has to stay one static object that defaults() overwrites
// in place.
Selection sel;
char discount_account[AW_ACCOUNT + 1];
double change, payments, discounts;

// Needs ctl to be read already, as both accounts come from it. It runs at the start of each
// auto_post, so nothing typed for an earlier run carries over.
void defaults() {
    sel = Selection{};
    text_sprintf(sel.vendor_to, "zzzzzz");
    text_sprintf(sel.code_to, "zzzzzz");
    // Each pair opens to the full range: i = 2 sets dates[2] to 0 and dates[3] to 73049.
    for (int i = 0; i < 6; i += 2) {
        sel.dates[i] = 0;
        sel.dates[i + 1] = LAST_DAY;
    }
    // Starting at one cent keeps zero and negative open amounts outside the range unless the
    // operator lowers it.
    sel.open_from = 0.01;
    sel.open_to = 999999999.99;
    text_sprintf(sel.first_check, "%8s", "");
    text_sprintf(sel.discounts, "Y");
    text_sprintf(sel.selected_only, "N");
    std::memcpy(sel.cash, ctl.cash_account, sizeof sel.cash);
    std::memcpy(discount_account, ctl.discount_account, sizeof discount_account);
}

// Turns the screen values into the form ap_auto_pass takes; called only after the entry steps are
// finished, so it reads settled values.
ApAutoSelection selection() {
    ApAutoSelection a{};
    std::memcpy(a.vendor_from, sel.vendor_from, sizeof a.vendor_from);
    std::memcpy(a.vendor_to, sel.vendor_to, sizeof a.vendor_to);
    std::memcpy(a.code_from, sel.code_from, sizeof a.code_from);
    std::memcpy(a.code_to, sel.code_to, sizeof a.code_to);
    // The targets stand in the order of sel.dates, so index 3, for example, is the end of the
    // discount dates. Reordering one list means reordering the other.
    int32_t* bounds[] = {&a.date_from, &a.date_to, &a.discount_from, &a.discount_to, &a.due_from, &a.due_to};
    for (int i = 0; i < 6; ++i) *bounds[i] = static_cast<int32_t>(sel.dates[i]);
    a.open_from = ap_round(sel.open_from);
    a.open_to = ap_round(sel.open_to);
    std::memcpy(a.first_check, sel.first_check, sizeof a.first_check);
    a.selected_only = sel.selected_only[0];
    return a;
}

void blank_all() {
    for (int s : {S_SELECTION, S_DISCOUNT, S_TOTALS}) form_blank_fields(s, 0);
}

// The form shows the bound variables, not t, so the figures are copied into them before the fields
// are drawn.
void show_totals(const ApAutoTotals& t) {
    change = t.change;
    payments = t.payments;
    discounts = t.discounts;
    form_show_fields(S_TOTALS, 0);
}

// Room for what the preview counted: true, or false after the message.
bool room_for(const ApAutoTotals& t) {
    const struct {
        int fileno, slot, message;
        int32_t needed;
    } need[] = {
        {AP_FILE_CHECKS, f.checks, M_CHECKS, t.checks},
        {AP_FILE_CHECK_LINES, f.lines, M_LINES, t.lines},
        {AP_FILE_JOURNAL, f.journal, M_ENTRIES, t.entries},
    };
    // Checked in the order of the table, and only the first shortage is reported. With 12 lines
    // needed, 12 free pass, while 11 free show M_LINES and stop the run.
    for (const auto& n : need) {
        int32_t free_records = 0;
        // A count that cannot be read is treated like a lack of room, so the run does not start on
        // an unknown figure.
        if (db_free_count(&free_records, n.slot) == 0 && free_records >= n.needed) continue;
        char file[16];
        ap_file_text(file, sizeof file, n.fileno);
        msg_show(W_ROOM, n.message, file);
        return false;
    }
    return true;
}

// Steps 1 and 2 gather the entries, then one pass previews and, once room and confirmation are
// given, a second pass pays. Leaving before that second pass blanks the screens and returns to the
// menu.
void auto_post() {
    defaults();
    int step = 1;
    int16_t state = 0;
    for (;;) {
        if (step == 1) {
            form_show_fields(S_SELECTION, 0);
            const int r = entry_run(S_SELECTION, 0, &state);
            // Cleared after each entry, so the -2 set on backing out of step 2 serves for one
            // entry only.
            state = 0;
            if (r == E_BACK) {
                blank_all();
                return;
            }
            if (r != 0) continue;
            // Without discounts no discount account is needed: step 3 has no block of its own and
            // falls through to the break.
            step = sel.discounts[0] == 'N' ? 3 : 2;
            if (step == 2) form_show_fields(S_DISCOUNT, 0);
            else form_blank_fields(S_DISCOUNT, 0);
            continue;
        }
        if (step == 2) {
            const int r = entry_run(S_DISCOUNT, 0, &state);
            state = 0;
            if (r == E_BACK) {
                step = 1;
                state = -2;
                continue;
            }
            if (r != 0) continue;
        }
        break;
    }

    pay.rules = ap_auto_rules(sel.discounts[0] == 'Y');
    std::memcpy(pay.cash_account, sel.cash, sizeof pay.cash_account);
    std::memcpy(pay.discount_account, discount_account, sizeof pay.discount_account);
    // Built once and handed to both passes, so the paying pass works with the same selection the
    // operator saw counted.
    const ApAutoSelection a = selection();
    ApAutoTotals t{};
    // The false argument makes this the counting pass. It must come before room_for, which
    // compares the counts in t with the free records.
    if (ap_auto_pass(&pay, f.by_number, a, false, &t) != 0 || !room_for(t)) {
        blank_all();
        return;
    }
    show_totals(t);
    if (!msg_ask_sure()) {
        blank_all();
        return;
    }
    show_totals(ApAutoTotals{});
    ap_auto_pass(&pay, f.by_number, a, true, &t);
    scr_reset(0);
    form_draw(S_FRAME);
}

}  // namespace

int ksap08_main() {
    ap_program_start(8, "03.00", "Auto Disburse Invoices");

    f = Files{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    // Held exclusively: no other station works on these files during a run.
    FileRequest files[] = {
        {AP_FILE_VENDORS, 0, 1, &f.vendors},
        {AP_FILE_BY_NUMBER, 0, 1, &f.by_number},
        {AP_FILE_INVOICES, 0, 1, &f.invoices},
        {AP_FILE_CHECKS, 0, 1, &f.checks},
        {AP_FILE_CHECK_LINES, 0, 1, &f.lines},
        {AP_FILE_JOURNAL, 0, 1, &f.journal},
        {AP_FILE_INVOICE_KEYS, 0, 1, &f.invoice_keys},
        {AP_FILE_CHECKS_BY_VENDOR, 0, 1, &f.checks_by_vendor},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    // The control record is reached through the journal's slot, so this follows the opening. The
    // ledger link below and defaults() both depend on it.
    ap_control_read(f.journal, &ctl);
    if (ap_company_linked(ctl.ledger_company))
        ap_open_linked("KSGL", ctl.ledger_company, GL_FILE_ACCOUNTS, &f.accounts, GL_FILE_BY_ACCOUNT, &f.by_account);

    pay = ApPayment{};
    pay.f = ApPayFiles{f.vendors, f.invoices, f.checks, f.lines, f.journal};
    // Taken once at the start, so all runs made before the program is left carry the same day.
    pay.run_date = dt_working_day();
    // A payment another run was writing when it stopped is finished first.
    pay.rules = ap_auto_rules(false);
    char stopped[80];
    // An empty text after a successful call means nothing was pending, and the operator is told
    // only when something was finished.
    if (ap_payment_take_up(&pay, stopped, sizeof stopped) == 0 && stopped[0]) msg_show(W_STOPPED, M_STOPPED, stopped);

    form_bind('S', S_SELECTION, 1, sel.vendor_from);
    form_bind('S', S_SELECTION, 2, sel.vendor_to);
    form_bind('S', S_SELECTION, 3, sel.code_from);
    form_bind('S', S_SELECTION, 4, sel.code_to);
    // The six dates take fields 5 to 10, which is why the open amounts go on at 11.
    for (int i = 0; i < 6; ++i) form_bind('S', S_SELECTION, 5 + i, &sel.dates[i]);
    form_bind('S', S_SELECTION, 11, &sel.open_from);
    form_bind('S', S_SELECTION, 12, &sel.open_to);
    form_bind('S', S_SELECTION, 13, sel.first_check);
    form_bind('S', S_SELECTION, 14, sel.discounts);
    form_bind('S', S_SELECTION, 15, sel.selected_only);
    form_bind('S', S_SELECTION, 16, sel.cash);
    form_bind('S', S_DISCOUNT, 1, discount_account);
    form_bind('S', S_TOTALS, 1, &change);
    form_bind('S', S_TOTALS, 2, &payments);
    form_bind('S', S_TOTALS, 3, &discounts);

    // The loop has no exit of its own; after each run, paid or abandoned, the menu is offered
    // again.
    for (;;) {
        if (menu_select(entries, ENTRY_COUNT, MENU_QUIT_TO_MODULE) == 1) auto_post();
    }
}
