// KSAP18 "Checks": prints the checks the disbursements made, in the order of
// the vendors' numbers, each on a form of the check layout: the stub form
// with up to 10 lines in detail, the list form with up to 90 invoice numbers
// (further lines go on void continuation forms). Checks numbers and dates the
// checks and marks them printed; Manual prints the manual checks and the
// debit memos as vouchers with their own numbers; Reprint prints checks again
// under new numbers.
#include <cstring>
#include <initializer_list>

#include "payables/model/checks.h"
#include "payables/model/payables.h"
#include "payables/model/programs.h"
#include "runtime/data/btree.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/frame/ui.h"
#include "runtime/report/report.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

// Screens of the program's screen format.
enum : int { S_FRAME = 1, S_RANGES = 4, S_FIRST_NUMBER = 5, S_DATES = 6, S_NUMBERS = 7, S_OPTION = 8 };
// Sections of the check layout.
enum : int { R_LIST = 1, R_STUB = 2 };

// Call sites shown with the messages.
enum : int { W_ACCESS = 1, W_NUMBER = 2, W_INDEX = 3, W_AMOUNT = 4, W_WRITE = 5 };

// Messages of the program.
enum : int { M_MANUAL_NUMBER = 60, M_OVER_LIMIT = 81 };

enum : int { CHECKS = 1, MANUAL = 2, REPRINT = 3 };

constexpr int LIST_SLOTS = 90;
constexpr int STUB_SLOTS = 10;
constexpr int WORDS_WIDTH = 74;
constexpr int AMOUNT_WIDTH = 12;
constexpr int32_t LAST_DAY = 73049;   // 12/31/2099, the last day the system holds

const char VOID_WORDS[] = "void void void void void void void void void void void void void void";
const char MEMO_WORDS[] = "REIMBURSEMENT - NOT A CHECK";

struct Files {
    int vendors, by_number, checks, lines, by_name, by_vendor;
};

Files f;
const char* entries[] = {"", "Checks", "Manual", "Reprint Checks"};
constexpr int ENTRY_COUNT = 3;

// The selection, bound to screens 4 to 8.
char from_vendor[AW_VENDOR + 1], to_vendor[AW_VENDOR + 1];
double check_date;
char current_number[AW_CHECK_NUMBER + 1];    // the number the next check takes
double from_date, to_date;
char from_number[AW_CHECK_NUMBER + 1], to_number[AW_CHECK_NUMBER + 1];
char debit_memos[2];

// The values of the check forms.
struct StubLine {
    char number[AW_INVOICE + 1];
    double date;
    char text[AW_INVOICE_TEXT + 1];
    char description[AW_DESCRIPTION + 1];
    double applied, discount, net;
};
struct Form {
    char words[WORDS_WIDTH + 1];
    double date;
    char number[AW_CHECK_NUMBER + 1];
    char amount[AMOUNT_WIDTH + 1];
    char program[sizeof prog_ctx.title];
    char company[AW_COMPANY + 1];
    char company_name[31];
    char title[31];
    char list[LIST_SLOTS][AW_INVOICE + 1];
    StubLine stub[STUB_SLOTS];
};
Form form;

char check_file[16];

// A stored text within from and to, each taken padded to the text's width.
bool within(const char* value, int width, const char* from, const char* to) {
    char low[AW_NAME + 1], high[AW_NAME + 1];
    text_sprintf(low, "%-*.*s", width, width, from);
    text_sprintf(high, "%-*.*s", width, width, to);
    return std::memcmp(value, low, static_cast<size_t>(width)) >= 0 &&
           std::memcmp(value, high, static_cast<size_t>(width)) <= 0;
}

// The first character that is not a blank.
char first_mark(const char* text) {
    while (*text == ' ') ++text;
    return *text;
}

void defaults(int choice) {
    text_sprintf(from_vendor, "%6s", "");
    text_sprintf(to_vendor, "%s", text_repeat('z', AW_VENDOR));
    check_date = dt_working_day();
    from_date = 0;
    to_date = LAST_DAY;
    text_sprintf(from_number, "%8s", "");
    text_sprintf(to_number, "%s", text_repeat('z', AW_CHECK_NUMBER));
    text_sprintf(debit_memos, "%s", choice == MANUAL ? "Y" : "N");
}

// ---- the values of the forms

void bind_form() {
    for (int s : {R_LIST, R_STUB}) {
        form_bind('R', s, 1, form.words);
        form_bind('R', s, 2, &form.date);
        form_bind('R', s, 3, form.number);
        form_bind('R', s, 4, form.amount);
        form_bind('R', s, 105, form.program);
        form_bind('R', s, 106, form.company);
        form_bind('R', s, 107, form.company_name);
        form_bind('R', s, 110, form.title);
    }
    for (int i = 0; i < LIST_SLOTS; ++i) form_bind('R', R_LIST, 5 + i, form.list[i]);
    for (int i = 0; i < STUB_SLOTS; ++i) {
        StubLine& l = form.stub[i];
        const int b = 5 + 7 * i;
        form_bind('R', R_STUB, b, l.number);
        form_bind('R', R_STUB, b + 1, &l.date);
        form_bind('R', R_STUB, b + 2, l.text);
        form_bind('R', R_STUB, b + 3, l.description);
        form_bind('R', R_STUB, b + 4, &l.applied);
        form_bind('R', R_STUB, b + 5, &l.discount);
        form_bind('R', R_STUB, b + 6, &l.net);
    }
}

void clear_slots() {
    std::memset(form.list, 0, sizeof form.list);
    std::memset(form.stub, 0, sizeof form.stub);
}

// Reads the lines of a check from line m on into the slots (cleared first):
// the invoice numbers of up to 90 lines, the first 10 also into the stub.
// The count read; *next the line after them (0 none).
int fill_slots(int32_t m, int32_t* next, int32_t* steps, int32_t limit) {
    clear_slots();
    int n = 0;
    for (; m > 0 && n < LIST_SLOTS && *steps < limit; ++*steps) {
        int32_t r = m;
        if (db_data_op(&r, f.lines, 'G') != 0) break;
        fld_get_data(AE_INVOICE, form.list[n], f.lines);
        if (n < STUB_SLOTS) {
            StubLine& l = form.stub[n];
            fld_get_data(AE_INVOICE, l.number, f.lines);
            l.date = ap_get_link(f.lines, AE_INVOICE_DATE);
            fld_get_data(AE_INVOICE_TEXT, l.text, f.lines);
            fld_get_data(AE_DESCRIPTION, l.description, f.lines);
            l.applied = ap_round(ap_get_amount(f.lines, AE_AMOUNT));
            l.discount = ap_round(ap_get_amount(f.lines, AE_LINE_DISCOUNT));
            l.net = ap_round(l.applied - l.discount);
        }
        ++n;
        m = ap_get_link(f.lines, AE_NEXT_LINE);
    }
    *next = m;
    return n;
}

// The amount as the form prints it: 12 characters, '*' in front of the total
// with two decimals. False when the total is too wide for it.
bool amount_text(double total) {
    char digits[40];
    const int n = text_sprintf(digits, "%.2f", total);
    if (n > AMOUNT_WIDTH) return false;
    text_sprintf(form.amount, "%s%s", text_repeat('*', AMOUNT_WIDTH - n), digits);
    return true;
}

// Prints one form: the list form for a continuation or more than 10 lines.
void print_form(bool list) {
    rpt_print_section(list ? R_LIST : R_STUB, 0, 'N');
    rpt_new_page();
}

// The vendor of the check in the buffer, found through index 02: its record
// number, read into the vendor buffer, or 0.
int32_t find_vendor(const char* vendor) {
    uint8_t key[AP_KEY_BY_NUMBER] = {};
    std::memcpy(key, vendor, AW_VENDOR);
    const int32_t rec = key_find(key, AW_VENDOR, 0, f.by_number);
    if (rec <= 0 || std::memcmp(key, vendor, AW_VENDOR) != 0) return 0;
    int32_t n = rec;
    return db_data_op(&n, f.vendors, 'G') == 0 ? rec : 0;
}

// Whether the check in the buffer is one the run prints (or, for Checks, one
// of total 0 that is only marked printed).
bool eligible(int choice, bool printed, int32_t date) {
    const bool dated = date >= from_date && date <= to_date;
    switch (choice) {
    case CHECKS: return !printed;
    case MANUAL: return !printed || dated;
    default: return printed && dated;
    }
}

// One check of the run, read into the check buffer (rec its record).
void print_check(int choice, int32_t rec) {
    char vendor[AW_VENDOR + 1] = {}, number[AW_CHECK_NUMBER + 1] = {}, printed[AW_FLAG + 1] = {};
    fld_get_data(AE_VENDOR, vendor, f.checks);
    fld_get_data(AE_CHECK_NUMBER, number, f.checks);
    fld_get_data(AE_PRINTED, printed, f.checks);
    const int32_t stored_date = ap_get_link(f.checks, AE_CHECK_DATE);
    const double total = ap_round(ap_get_amount(f.checks, AE_CHECK_TOTAL));
    if (!within(vendor, AW_VENDOR, from_vendor, to_vendor) || !within(number, AW_CHECK_NUMBER, from_number, to_number))
        return;
    if (!eligible(choice, printed[0] == 'Y', stored_date)) return;
    const bool memos = choice == MANUAL && debit_memos[0] == 'Y';
    if (total < 0 && !memos) return;
    int32_t n = rec;
    if (choice == CHECKS && total == 0) {
        // Nothing to pay: marked printed without a form or a number.
        int e = fld_put_data(AE_PRINTED, "Y", f.checks);
        if (!e) e = db_data_op(&n, f.checks, 'P');
        if (e) msg_show(W_WRITE, e, check_file);
        return;
    }
    // A voided check keeps its number.
    if (choice == REPRINT && total == 0) return;
    const char mark = first_mark(number);
    const bool manual = mark == 'M' || mark == 'm' || (total < 0 && memos);
    if (manual != (choice == MANUAL)) return;

    // What the form carries.
    if (manual) {
        if (total < 0 && mark != 'M' && mark != 'm') text_sprintf(form.number, "DBT MEMO");
        else text_sprintf(form.number, "%s", number);
        form.date = stored_date ? stored_date : check_date;
    } else {
        text_sprintf(form.number, "%s", current_number);
        form.date = check_date;
    }
    if (!amount_text(total)) {
        msg_show(W_AMOUNT, M_OVER_LIMIT, "");
        return;
    }
    if (total < 0) {
        text_sprintf(form.words, "%s", MEMO_WORDS);
    } else if (const int e = ap_amount_in_words(total, form.words, WORDS_WIDTH)) {
        msg_show(W_AMOUNT, e, "");
        return;
    }
    const int32_t vendor_rec = find_vendor(vendor);
    if (vendor_rec == 0) return;

    // The forms: the first with every value, continuations of more than 90
    // lines on list forms of the following numbers, their words void.
    DataFileHeader h{};
    const int32_t limit = db_read_header_wait(&h, f.lines) == 0 ? h.capacity + 1 : 0;
    int32_t steps = 0, next = 0;
    char printed_number[AW_CHECK_NUMBER + 1];
    text_sprintf(printed_number, "%s", form.number);
    const int count = fill_slots(ap_get_link(f.checks, AE_FIRST_LINE), &next, &steps, limit);
    print_form(count > STUB_SLOTS);
    if (!manual) num_increment_text(current_number, AW_CHECK_NUMBER);
    while (next > 0 && steps < limit) {
        fill_slots(next, &next, &steps, limit);
        if (!manual) {
            text_sprintf(form.number, "%s", current_number);
            num_increment_text(current_number, AW_CHECK_NUMBER);
        }
        text_sprintf(form.words, "%s", VOID_WORDS);
        print_form(true);
    }

    // Printed: the check numbered, dated and marked, then its vendor.
    const int32_t date = static_cast<int32_t>(form.date);
    int e = fld_put_data(AE_CHECK_NUMBER, printed_number, f.checks);
    if (!e) e = fld_put_data(AE_CHECK_DATE, &date, f.checks);
    if (!e) e = fld_put_data(AE_PRINTED, "Y", f.checks);
    if (!e) e = db_data_op(&n, f.checks, 'P');
    n = vendor_rec;
    if (!e) e = fld_put_data(AE_LAST_CHECK_DATE, &date, f.vendors);
    if (!e) e = fld_put_data(AE_LAST_CHECK_NUMBER, printed_number, f.vendors);
    if (!e) e = fld_put_data(AE_LAST_CHECK_AMOUNT, &total, f.vendors);
    if (!e) e = db_data_op(&n, f.vendors, 'P');
    if (e) msg_show(W_WRITE, e, check_file);
}

// The checks of the vendor range through index 12, vendor by vendor.
void run(int choice) {
    uint8_t key[AP_KEY_BY_NUMBER], end[AP_KEY_BY_NUMBER];
    text_sprintf(reinterpret_cast<char*>(key), sizeof key, "%-6.6s", from_vendor);
    text_sprintf(reinterpret_cast<char*>(end), sizeof end, "%-6.6s", to_vendor);
    be_put32(key + AW_VENDOR, 0);
    be_put32(end + AW_VENDOR, 0x7fffffff);
    for (;;) {
        const int32_t rec = key_find(key, AP_KEY_BY_NUMBER, 1, f.by_vendor);
        if (rec == -E_NO_KEY || rec == -E_SHORT) return;
        if (rec <= 0) {
            msg_show(W_INDEX, rec == 0 ? E_DAMAGED : -rec, check_file);
            return;
        }
        if (std::memcmp(key, end, sizeof key) > 0) return;
        int32_t n = rec;
        if (db_data_op(&n, f.checks, 'G') == 0) print_check(choice, rec);
    }
}

// ---- the questions

// The starting number: not blank (62), not a manual check's (60).
bool first_number_valid() {
    if (text_is_blank(current_number)) {
        msg_show(W_NUMBER, E_INVALID, "");
        return false;
    }
    const char mark = first_mark(current_number);
    if (mark == 'M' || mark == 'm') {
        msg_show(W_NUMBER, M_MANUAL_NUMBER, "");
        return false;
    }
    return true;
}

// One screen of questions drawn and entered: 0, or 45 backed out.
int ask(int screen) {
    form_draw(screen);
    form_show_fields(screen, 0);
    for (;;) {
        int16_t state = 0;
        const int r = entry_run(screen, 0, &state);
        if (r == E_BACK) return E_BACK;
        if (r != 0) continue;
        if (screen != S_FIRST_NUMBER || first_number_valid()) return 0;
    }
}

// The destination, the values of the forms and, for Checks and Reprint, the
// alignment forms (each advancing the starting number): 0, or 45 backed out
// of the destination.
int choose_output(int choice) {
    for (;;) {
        if (rpt_choose_destination() == E_BACK) return E_BACK;
        bind_form();
        rpt_begin();
        if (choice == MANUAL) return 0;
        // A plain section prints whole: one row of one form.
        const int patterns = rpt_alignment_test(R_LIST, 1, 1);
        if (patterns == E_BACK) {
            rpt_abandon();
            continue;
        }
        for (int i = 0; i < patterns; ++i) num_increment_text(current_number, AW_CHECK_NUMBER);
        form_show_fields(S_FIRST_NUMBER, 0);
        return 0;
    }
}

void report(int choice) {
    if (choice == REPRINT) {
        const int r = acc_check(prog_ctx.module, prog_ctx.company, ACC_REPRINT);
        if (r != 0) {
            msg_show(W_ACCESS, r, "");
            return;
        }
    }
    defaults(choice);
    text_sprintf(form.title, "%s", choice == MANUAL ? "Voucher/Reimbursement Report" : "Check Report");
    text_sprintf(form.program, "%s", prog_ctx.title);
    text_sprintf(form.company, "%s", prog_ctx.company);
    text_sprintf(form.company_name, "%.30s", reinterpret_cast<const char*>(prog_ctx.company_rec + CO_NAME));

    // The questions in turn; backing out of one goes to the one before.
    int steps[6], count = 0;
    steps[count++] = S_RANGES;
    if (choice != MANUAL) steps[count++] = S_FIRST_NUMBER;
    if (choice != CHECKS) steps[count++] = S_DATES;
    if (choice == REPRINT) steps[count++] = S_NUMBERS;
    if (choice == MANUAL) steps[count++] = S_OPTION;
    while (rpt_choose_layout(-1) != E_BACK) {
        int at = 0;
        while (at >= 0 && at <= count) {
            if (at < count) {
                at += ask(steps[at]) == E_BACK ? -1 : 1;
                continue;
            }
            // Every question answered: the layout with both forms, the output.
            int usable = 0, printed = 0, lines = 0, repeats = 0;
            if (rpt_open() != 0 || rpt_page_status(R_LIST, &usable, &printed, &lines, &repeats) != 0 ||
                rpt_page_status(R_STUB, &usable, &printed, &lines, &repeats) != 0) {
                rpt_close_layout();
                at = -1;
                break;
            }
            if (choose_output(choice) == E_BACK) {
                rpt_close_layout();
                --at;
                continue;
            }
            run(choice);
            rpt_finish();
            rpt_close();
            rpt_close_layout();
            if (!msg_up) {
                scr_reset(0);
                form_draw(S_FRAME);
            }
            return;
        }
        scr_reset(0);
        form_draw(S_FRAME);
    }
    scr_reset(0);
    form_draw(S_FRAME);
}

}  // namespace

int ksap18_main() {
    ap_program_start(18, "03.02", "Checks");

    f = Files{-1, -1, -1, -1, -1, -1};
    FileRequest files[] = {
        {AP_FILE_VENDORS, 0, 1, &f.vendors},
        {AP_FILE_BY_NUMBER, 0, 1, &f.by_number},
        {AP_FILE_CHECKS, 0, 1, &f.checks},
        {AP_FILE_CHECK_LINES, 0, 1, &f.lines},
        {AP_FILE_BY_NAME, 0, 1, &f.by_name},
        {AP_FILE_CHECKS_BY_VENDOR, 0, 1, &f.by_vendor},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    ap_file_text(check_file, sizeof check_file, AP_FILE_CHECKS);

    form_bind('S', S_RANGES, 1, from_vendor);
    form_bind('S', S_RANGES, 2, to_vendor);
    form_bind('S', S_RANGES, 3, &check_date);
    form_bind('S', S_FIRST_NUMBER, 1, current_number);
    form_bind('S', S_DATES, 1, &from_date);
    form_bind('S', S_DATES, 2, &to_date);
    form_bind('S', S_NUMBERS, 1, from_number);
    form_bind('S', S_NUMBERS, 2, to_number);
    form_bind('S', S_OPTION, 1, debit_memos);

    for (;;) {
        const int choice = menu_select(entries, ENTRY_COUNT, MENU_QUIT_TO_MODULE);
        if (choice >= CHECKS && choice <= REPRINT) report(choice);
    }
}
