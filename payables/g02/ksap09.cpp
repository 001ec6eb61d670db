// KSAP09 "Edit Checks/Vouchers": corrects the checks the disbursements made.
// Change types the payee over; Delete takes a check back: every amount its
// lines applied goes back to the invoice parts they paid, to the vendor's
// balance and to the open payables total, with "D" journal entries of the
// negated amounts. An unprinted check is deleted with its lines, a printed
// one is kept as a void (total 0, its lines "VOID").
#include <cstring>
#include <initializer_list>

#include "payables/model/chains.h"
#include "payables/model/checks.h"
#include "payables/model/payables.h"
#include "payables/model/payments.h"
#include "payables/model/programs.h"
#include "payables/model/vendors.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

// Screens of the program's screen format.
enum : int {
    S_FRAME = 1, S_KEY_NUMBER = 3, S_KEY_NAME = 4, S_NUMBER = 5, S_ANSWER = 6, S_PAYEE = 7, S_VENDOR = 8,
    S_WORKING = 9, S_CHECK = 10,
};
constexpr int WORKING_ROW = 17;   // the row of screen 9

// Call sites shown with the messages.
enum : int { W_ACCESS = 1, W_CHECK = 2, W_TAKE_BACK = 3, W_WRITE = 4, W_STOPPED = 5 };

// Messages of the program.
enum : int { M_NO_CHECKS = 38, M_NO_INVOICE = 116, M_NO_SUCH_CHECK = 128, M_JOURNAL_ROOM = 131,
             M_STOPPED = 133 };

enum : int { CHANGE = 1, DELETE = 2 };

struct Files {
    int vendors, by_number, invoices, checks, lines, journal, by_name, invoice_keys, by_vendor;
};

Files f;
VendorFind vf;
const char* entries[] = {"", "Change", "Delete"};
constexpr int ENTRY_COUNT = 2;

// Bound to the screens.
char typed_number[AW_CHECK_NUMBER + 1];
char answer[2];

char journal_file[16], check_file[16];
int32_t run_date;

// The check chosen: its record and the check in front of it in the vendor's
// chain (0 when it is the first).
struct Chosen {
    int32_t rec, prev;
};

int read(int slot, int32_t rec) { return db_get_data(slot, rec); }
int write(int slot, int32_t rec) { return db_put_data(slot, rec); }

// Steps a chain walk may take: one more than the file holds.
int32_t walk_limit(int slot) {
    DataFileHeader h{};
    return db_read_header_wait(&h, slot) == 0 ? h.capacity + 1 : 0;
}

void blank_check() {
    for (int s : {S_NUMBER, S_ANSWER, S_PAYEE, S_CHECK}) form_blank_fields(s, 0);
}

// Leaves the vendor: released, its screens and the check's blanked.
void leave_vendor() {
    ap_vendor_release(&vf);
    blank_check();
    ap_vendor_blank(&vf);
    scr_clear_line(WORKING_ROW);
}

void show_check() {
    form_show_fields(S_CHECK, 0);
    form_show_fields(S_PAYEE, 0);
}

// The answer that takes the check shown: 1 taken, 0 the next one, 45 back.
int take_this() {
    for (;;) {
        answer[0] = 'Y';
        answer[1] = '\0';
        int16_t state = 0;
        const int r = entry_run(S_ANSWER, 0, &state);
        if (r == E_BACK) return E_BACK;
        if (r == 0) return answer[0] == 'N' ? 0 : 1;
    }
}

// The vendor's checks one after the other from the first (after the last the
// first again): 0 with *out the check taken, or 45 back to the number.
int browse(Chosen* out) {
    const int32_t first = ap_get_link(f.vendors, AE_FIRST_CHECK);
    const int32_t limit = walk_limit(f.checks);
    int32_t prev = 0, m = first;
    for (int32_t steps = 0; m > 0; ++steps) {
        if (steps > limit || read(f.checks, m) != 0) {
            msg_show(W_CHECK, E_DAMAGED, check_file);
            return E_BACK;
        }
        show_check();
        const int r = take_this();
        if (r == E_BACK) return E_BACK;
        if (r == 1) {
            *out = Chosen{m, prev};
            return 0;
        }
        const int32_t next = ap_get_link(f.checks, AE_NEXT_CHECK);
        prev = next ? m : 0;
        m = next ? next : first;
    }
    return E_BACK;
}

// A check number without the blanks around it (numbers are kept aligned
// either way).
void trimmed(const char* text, char* out) {
    while (*text == ' ') ++text;
    text_sprintf(out, AW_CHECK_NUMBER + 1, "%.8s", text);
    for (size_t n = std::strlen(out); n > 0 && out[n - 1] == ' ';) out[--n] = '\0';
}

// The vendor's check of the typed number: 0 with *out found and read, or 1
// when the vendor has none of that number.
int find_typed(Chosen* out) {
    char want[AW_CHECK_NUMBER + 1];
    trimmed(typed_number, want);
    const int32_t limit = walk_limit(f.checks);
    int32_t prev = 0, steps = 0;
    for (int32_t m = ap_get_link(f.vendors, AE_FIRST_CHECK); m > 0 && steps < limit; ++steps) {
        if (read(f.checks, m) != 0) return 1;
        char number[AW_CHECK_NUMBER + 1] = {}, stored[AW_CHECK_NUMBER + 1];
        fld_get_data(AE_CHECK_NUMBER, number, f.checks);
        trimmed(number, stored);
        if (std::strcmp(stored, want) == 0) {
            *out = Chosen{m, prev};
            return 0;
        }
        prev = m;
        m = ap_get_link(f.checks, AE_NEXT_CHECK);
    }
    return 1;
}

// The check step: 0 with *out the check chosen (read into the check buffer),
// or 45 when the operator backs out of the number.
int choose_check(Chosen* out) {
    for (;;) {
        int16_t state = 0;
        const int r = entry_run(S_NUMBER, 0, &state);
        if (r == E_BACK) return E_BACK;
        if (r != 0) continue;
        if (text_is_blank(typed_number)) {
            if (browse(out) == 0) return 0;
            form_blank_fields(S_ANSWER, 0);
            continue;
        }
        if (find_typed(out) != 0) {
            msg_show(W_CHECK, M_NO_SUCH_CHECK, "");
            continue;
        }
        show_check();
        if (take_this() == 1) return 0;
        form_blank_fields(S_ANSWER, 0);
    }
}

// Change: the payee typed over, confirmed and written (61 := "Y"). 0 written,
// 45 backed out (the check shown as stored).
int change(const Chosen& c) {
    int16_t state = 0;
    for (;;) {
        const int r = entry_run(S_PAYEE, 0, &state);
        if (r == E_BACK) {
            read(f.checks, c.rec);
            show_check();
            return E_BACK;
        }
        if (r != 0) {
            state = 0;
            continue;
        }
        if (msg_ask_sure()) break;
        state = -2;
    }
    int e = fld_put_data(AE_PAYEE_TYPED, "Y", f.checks);
    if (!e) e = write(f.checks, c.rec);
    if (e) msg_show(W_WRITE, e, check_file);
    return 0;
}

// ---- taking a check back

// The payment files and the day of a take-back of the vendor's lines.
ApPayment give_back_files() {
    ApPayment p{};
    p.f = ApPayFiles{f.vendors, f.invoices, f.checks, f.lines, f.journal};
    p.rules = ap_hand_rules();
    p.run_date = run_date;
    p.vendor = vf.recno;
    return p;
}

// Checks what a take-back needs before anything is written: every line has
// its part, and the journal has a record for each entry. 0, or the message
// shown (nothing written).
int take_back_possible(int32_t first_line) {
    ApPayment p = give_back_files();
    const int32_t limit = walk_limit(f.lines);
    int32_t entries_needed = 0, steps = 0;
    for (int32_t m = first_line; m > 0; ++steps) {
        int32_t entries = 0, next = 0;
        if (steps >= limit || read(f.lines, m) != 0 || fld_get_data(AE_NEXT_LINE, &next, f.lines) != 0)
            return msg_show(W_TAKE_BACK, E_DAMAGED, check_file);
        const int e = ap_give_back_needs(&p, m, &entries);
        if (e == E_NOT_FOUND) return msg_show(W_TAKE_BACK, M_NO_INVOICE, "");
        if (e) return msg_show(W_TAKE_BACK, e, check_file);
        entries_needed += entries;
        m = next;
    }
    int32_t free_records = 0;
    if (db_free_count(&free_records, f.journal) != 0 || free_records < entries_needed)
        return msg_show(W_TAKE_BACK, M_JOURNAL_ROOM, journal_file);
    return 0;
}

// Delete: the chosen check voided (printed) or deleted with its lines, after
// the confirmation and the checks that nothing stops it half way.
void take_back(const Chosen& c) {
    if (!msg_ask_sure()) return;
    int e = read(f.vendors, vf.recno);
    if (!e) e = read(f.checks, c.rec);
    if (e) {
        msg_show(W_TAKE_BACK, e, check_file);
        return;
    }
    char printed[AW_FLAG + 1] = {};
    fld_get_data(AE_PRINTED, printed, f.checks);
    const bool voiding = printed[0] == 'Y';
    const double former_total = ap_round(ap_get_amount(f.checks, AE_CHECK_TOTAL));
    if (take_back_possible(ap_get_link(f.checks, AE_FIRST_LINE)) != 0) return;

    form_draw(S_WORKING);
    const int32_t limit = walk_limit(f.lines);
    int32_t m = ap_get_link(f.checks, AE_FIRST_LINE);
    for (int32_t steps = 0; !e && m > 0 && steps < limit; ++steps) {
        int32_t next = 0;
        e = read(f.lines, m);
        if (!e) e = fld_get_data(AE_NEXT_LINE, &next, f.lines);
        ApPayment p = give_back_files();
        if (!e) e = ap_give_back_line(&p, c.rec, m);
        m = next;
    }
    if (!e) e = read(f.vendors, vf.recno);
    if (!e) e = read(f.checks, c.rec);
    if (!e && voiding) {
        const double zero = 0;
        e = fld_put_data(AE_CHECK_TOTAL, &zero, f.checks);
        if (!e) e = write(f.checks, c.rec);
    } else if (!e) {
        ApChain chain{f.checks, AE_NEXT_CHECK, ap_get_link(f.vendors, AE_FIRST_CHECK),
                      ap_get_link(f.vendors, AE_LAST_CHECK), false};
        e = ap_chain_unlink(&chain, c.rec, c.prev);
        if (!e) e = fld_put_data(AE_FIRST_CHECK, &chain.first, f.vendors);
        if (!e) e = fld_put_data(AE_LAST_CHECK, &chain.last, f.vendors);
        if (!e) e = write(f.vendors, vf.recno);
        int32_t n = c.rec;
        if (!e) e = db_data_op(&n, f.checks, 'D');
    }
    if (!e) {
        e = fld_put_data(AE_LAST_CHECK_NUMBER, "voided", f.vendors);
        if (!e) e = fld_put_data(AE_LAST_CHECK_AMOUNT, &former_total, f.vendors);
        if (!e) e = fld_put_data(AE_LAST_CHECK_DATE, &run_date, f.vendors);
        if (!e) e = write(f.vendors, vf.recno);
    }
    scr_clear_line(WORKING_ROW);
    typed_number[0] = '\0';
    if (e) msg_show(W_WRITE, e, check_file);
    form_show_fields(S_VENDOR, 0);
    blank_check();
}

// A choice of the menu: vendor after vendor, check after check, until the
// operator backs out of the vendor (or Change has written its check).
void run(int choice) {
    const int r = acc_check(prog_ctx.module, prog_ctx.company, choice == DELETE ? ACC_DELETE : ACC_CHANGE);
    if (r != 0) {
        msg_show(W_ACCESS, r, "");
        return;
    }
    for (;;) {
        if (ap_vendor_find(&vf, 1) != 0) break;
        for (;;) {
            if (ap_get_link(f.vendors, AE_FIRST_CHECK) == 0) {
                msg_show(W_CHECK, M_NO_CHECKS, "");
                break;
            }
            Chosen c{};
            if (choose_check(&c) != 0) break;
            if (choice == CHANGE) {
                if (change(c) == E_BACK) continue;
                leave_vendor();
                return;
            }
            take_back(c);
        }
        leave_vendor();
    }
    leave_vendor();
}

}  // namespace

int ksap09_main() {
    ap_program_start(9, "03.00", "Edit Checks/Vouchers");

    f = Files{-1, -1, -1, -1, -1, -1, -1, -1, -1};
    FileRequest files[] = {
        {AP_FILE_VENDORS, 0, 0, &f.vendors},
        {AP_FILE_BY_NUMBER, 0, 0, &f.by_number},
        {AP_FILE_INVOICES, 0, 0, &f.invoices},
        {AP_FILE_CHECKS, 0, 0, &f.checks},
        {AP_FILE_CHECK_LINES, 0, 0, &f.lines},
        {AP_FILE_JOURNAL, 0, 0, &f.journal},
        {AP_FILE_BY_NAME, 0, 0, &f.by_name},
        {AP_FILE_INVOICE_KEYS, 0, 0, &f.invoice_keys},
        {AP_FILE_CHECKS_BY_VENDOR, 0, 0, &f.by_vendor},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    ap_file_text(journal_file, sizeof journal_file, AP_FILE_JOURNAL);
    ap_file_text(check_file, sizeof check_file, AP_FILE_CHECKS);
    run_date = dt_working_day();
    {
        // A payment or a take-back a program was writing when it stopped is
        // finished before a check is taken back.
        ApPayment pay = give_back_files();
        char stopped[80];
        if (ap_payment_take_up(&pay, stopped, sizeof stopped) == 0 && stopped[0])
            msg_show(W_STOPPED, M_STOPPED, stopped);
    }

    ap_vendor_find_init(&vf, f.vendors, f.by_number, f.by_name);
    vf.show_screens[0] = S_VENDOR;
    form_bind('S', S_NUMBER, 2, typed_number);
    form_bind('S', S_ANSWER, 1, answer);

    for (;;) {
        const int choice = menu_select(entries, ENTRY_COUNT, MENU_QUIT_TO_MODULE);
        if (choice == CHANGE || choice == DELETE) run(choice);
    }
}
