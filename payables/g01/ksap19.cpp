// KSAP19 "Check Register": prints the checks of a date range in check-number
// order through the sort, which starts the program again to print, and
// clears printed checks of a date range with their lines.
#include <cstring>

#include "payables/model/chains.h"
#include "payables/model/payables.h"
#include "payables/model/programs.h"
#include "payables/model/reports.h"
#include "payables/model/summary.h"
#include "payables/model/workfile.h"
#include "runtime/data/btree.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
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

enum : int { S_LIST = 2, S_LAYOUT = 3, S_DATES = 4, S_SELECTING = 5 };
// The three sections a register prints: one for a check, one for each of its lines, and one with
// the totals at the end.
enum : int { R_CHECK = 2, R_LINE = 3, R_TOTALS = 4 };
enum : int { W_ACCESS = 1, W_HELD = 3 };
enum : int { M_VENDOR_HELD = 224 };

// Sorted records hold the check number from byte 0 and the check's record number in bytes 8 to 11.
// Record 0 is a header instead: count in bytes 0 to 3, layout in byte 4, program in bytes 6 and 7.
constexpr int RECLEN = 12;
constexpr int PROGRAM = 19;

struct Files {
    int vendors, by_number, checks, lines, by_name, by_vendor;
};

Files f;
// Print and Clear share these through one screen binding, so each sets its own defaults before
// showing the dates.
double from_date, to_date;   // day numbers (dates bind as doubles)

// Report values.
int16_t page;
double net, total_amount, total_discount, total_net;

// On success the record is in its file's buffer, where the field and link getters look. The next
// read of the same file replaces it.
bool read(int slot, int32_t rec) { return db_get_data(slot, rec) == 0; }

// Both ends count as inside the range.
bool dated(int32_t d) { return d >= from_date && d <= to_date; }

void drop_work(int slot) {
    if (slot >= 0) db_close(slot);
    db_work_delete();
}

// ---- printing from the sorted work file

void section(int s) {
    // The page check runs before the section is printed and gets page by address; print_register
    // later takes a page above 0 as proof that something was printed.
    ap_report_page_check(s, &page);
    rpt_print_section(s, 0, 'N');
}

void print_register(int work, int32_t count) {
    ap_report_bind_heading();
    form_bind('R', R_LINE, 1, &net);
    form_bind('R', R_TOTALS, 1, &total_amount);
    form_bind('R', R_TOTALS, 2, &total_discount);
    form_bind('R', R_TOTALS, 3, &total_net);
    page = 0;
    total_amount = total_discount = total_net = 0;
    DataFileHeader h{};
    // No check can have more lines than the file has room for, so this bound ends a chain that
    // loops. If the header can't be read it is 0, and checks print without lines.
    const int32_t limit = db_read_header(&h, f.lines) == 0 ? h.capacity : 0;
    for (int32_t i = 1; i <= count; ++i) {
        uint8_t rec[RECLEN];
        // A failed read ends the list, but the totals of what was printed still follow.
        if (int e = db_read(rec, i, RECLEN, work)) {
            db_work_error(3, e);
            break;
        }
        const int32_t check = static_cast<int32_t>(be_get32(rec + 8));
        if (!read(f.checks, check)) continue;
        section(R_CHECK);
        for (int32_t l = ap_get_link(f.checks, AE_FIRST_LINE), steps = 0; l > 0 && steps < limit; ++steps) {
            if (!read(f.lines, l)) break;
            const double amount = ap_get_amount(f.lines, AE_AMOUNT), discount = ap_get_amount(f.lines, AE_LINE_DISCOUNT);
            // The report fields are bound to these variables, so they must be set before the
            // section prints. An amount of 100.00 with a discount of 2.00 shows 98.00 net.
            net = amount - discount;
            total_amount += amount;
            total_discount += discount;
            total_net += net;
            section(R_LINE);
            l = ap_get_link(f.lines, AE_NEXT_LINE);
        }
    }
    if (page > 0) section(R_TOTALS);
}

// At every start: a work file this program left for the sort is printed
// (when it holds checks), then deleted whatever it held.
void print_sorted() {
    char name[160];
    int work = -1;
    if (db_work_name(name, sizeof name) != 0 || db_open(name, 1, &work) != 0) return;
    // Zeroed so that a failed header read leaves count at 0, and nothing is printed.
    uint8_t head[RECLEN] = {};
    int32_t count = 0;
    int16_t program = 0;
    if (db_read(head, 0, RECLEN, work) == 0) {
        std::memcpy(&count, head, 4);
        std::memcpy(&program, head + 6, 2);
    }
    if (count > 0 && program == PROGRAM) {
        // The layout was chosen before the sort, in an earlier start of the program, so it comes
        // back from the header before the report is opened.
        rpt_state.layout = head[4];
        if (rpt_open() == 0) {
            // Backing out here skips the printing only: the layout is still closed and the work
            // file still deleted.
            if (rpt_choose_destination() != E_BACK) {
                rpt_begin();
                print_register(work, count);
                rpt_finish();
                rpt_close();
            }
            rpt_close_layout();
        }
        scr_reset(0);
        form_draw(1);
    }
    drop_work(work);
}

// ---- Print

void blank_screens() {
    scr_reset(0);
    form_draw(1);
}

// The work record of the check in the buffer: its number without the M of
// a manual check, and its record number.
void work_record(int32_t check, uint8_t out[RECLEN]) {
    std::memset(out, 0, RECLEN);
    char number[AW_CHECK_NUMBER + 1];
    fld_get_data(AE_CHECK_NUMBER, number, f.checks);
    const size_t lead = std::strspn(number, " ");
    // Blanking the M puts manual checks in one sequence with the others: "M123" is sorted as "
    // 123". A blank number has only its terminator here and stays as it is.
    if (number[lead] == 'M') number[lead] = ' ';
    std::memcpy(out, number, AW_CHECK_NUMBER);
    // Stored high byte first, the form print_register reads back with be_get32.
    be_put32(out + 8, static_cast<uint32_t>(check));
}

void select_and_sort() {
    uint8_t rec[RECLEN] = {};
    int work = -1;
    if (db_work_create(rec, RECLEN, &work) != 0) return;
    form_draw(S_SELECTING);
    DataFileHeader h{};
    int32_t count = 0;
    if (db_read_header(&h, f.checks) == 0) {
        for (int32_t n = 1; n <= h.highest; ++n) {
            // The scan goes by record number, so free records turn up too and are passed over
            // before any read.
            if (db_is_free(n, f.checks) != E_IN_USE || !read(f.checks, n)) continue;
            if (!dated(ap_get_link(f.checks, AE_CHECK_DATE))) continue;
            work_record(n, rec);
            // count rises only after a good write, so the records run from 1 to count without
            // gaps. On failure the whole file is dropped, leaving no partial list for the next
            // start to print.
            if (int e = db_write(rec, count + 1, RECLEN, work)) {
                db_work_error(3, e);
                drop_work(work);
                return;
            }
            ++count;
        }
    }
    // The header is written last because count is known only after the scan.
    std::memset(rec, 0, RECLEN);
    std::memcpy(rec, &count, 4);
    rec[4] = static_cast<uint8_t>(rpt_state.layout);
    const int16_t program = PROGRAM;
    std::memcpy(rec + 6, &program, 2);
    if (int e = db_write(rec, 0, RECLEN, work)) {
        db_work_error(3, e);
        drop_work(work);
        return;
    }
    db_close(work);

    // Ordered by the check number without its first character.
    ap_sort_and_chain("PKSAP19", count + 1, RECLEN, 1, RECLEN - 1, 8);
}

void print() {
    // Back from the dates returns to the layout choice, which resets the dates. Answering No to
    // the question shows the dates again as entered.
    while (rpt_choose_layout(-1) != E_BACK) {
        from_date = 0;
        to_date = AP_LAST_DAY;
        for (;;) {
            form_show_fields(S_DATES, 0);
            int16_t state = 0;
            if (entry_run(S_DATES, 0, &state) == E_BACK) break;
            if (!msg_ask_sure()) continue;
            select_and_sort();
            blank_screens();
            return;
        }
    }
    blank_screens();
}

// ---- Clear

// Deletes a check's lines, then the check.
void delete_check(int32_t check) {
    // The first line is taken from the checks buffer, not by the argument, so that buffer must
    // hold this check on entry.
    for (int32_t l = ap_get_link(f.checks, AE_FIRST_LINE); l > 0;) {
        if (!read(f.lines, l)) break;
        // Taken before the delete, while the line is still there to be read.
        const int32_t next = ap_get_link(f.lines, AE_NEXT_LINE);
        int32_t n = l;
        if (db_data_op(&n, f.lines, 'D') != 0) break;
        l = next;
    }
    int32_t n = check;
    db_data_op(&n, f.checks, 'D');
}

// The vendor in the buffer, held by this station: its printed checks of the
// range taken out of its chain, each unlinked before its lines and itself
// are deleted; the vendor's first and last put back as they change.
void clear_vendor(int32_t vendor) {
    // A copy of the chain's ends in memory: unlinking changes the copy, and the vendor record is
    // written only when an end has moved.
    ApChain chain{f.checks, AE_NEXT_CHECK, ap_get_link(f.vendors, AE_FIRST_CHECK), ap_get_link(f.vendors, AE_LAST_CHECK),
                  false};
    DataFileHeader h{};
    const int32_t limit = db_read_header(&h, f.checks) == 0 ? h.capacity + 1 : 0;
    // The last check kept, 0 while there is none. With checks 5, 8 and 9, where 5 is kept and 8
    // cleared, prev is still 5 when 9 is reached.
    int32_t prev = 0;
    for (int32_t c = chain.first, steps = 0; c > 0 && steps < limit; ++steps) {
        if (!read(f.checks, c)) break;
        const int32_t next = ap_get_link(f.checks, AE_NEXT_CHECK);
        char printed[AW_FLAG + 1];
        fld_get_data(AE_PRINTED, printed, f.checks);
        // An unprinted check stays whatever its date.
        if (!dated(ap_get_link(f.checks, AE_CHECK_DATE)) || printed[0] != 'Y') {
            prev = c;
            c = next;
            continue;
        }
        const int32_t first = chain.first, last = chain.last;
        if (ap_chain_unlink(&chain, c, prev) != 0) break;
        // Taking out a middle check moves neither end. The vendor is written before the check is
        // deleted, and a failure stops the walk first, so the vendor is not left pointing to a
        // deleted check.
        if (chain.first != first || chain.last != last) {
            if (!read(f.vendors, vendor)) break;
            fld_put_data(AE_FIRST_CHECK, &chain.first, f.vendors);
            fld_put_data(AE_LAST_CHECK, &chain.last, f.vendors);
            if (db_put_data(f.vendors, vendor) != 0) break;
        }
        delete_check(c);
        c = next;
    }
}

void clear() {
    const int r = acc_check(prog_ctx.module, prog_ctx.company, ACC_CLEAR);
    if (r != 0) {
        msg_show(W_ACCESS, r, "");
        return;
    }
    from_date = 0;
    to_date = AP_DAY_1999_12_31;
    form_show_fields(S_DATES, 0);
    int16_t state = 0;
    if (entry_run(S_DATES, 0, &state) != E_BACK && msg_ask_sure()) {
        uint8_t key[AP_KEY_BY_NUMBER] = {};
        // key_find leaves the key it found in key and goes on from there at the next call, so the
        // loop body must not change key.
        for (int32_t v; (v = key_find(key, AP_KEY_BY_NUMBER, 1, f.by_number)) > 0;) {
            // A vendor another station works on keeps its checks this time.
            if (lock_acquire(v, f.vendors) != 0) {
                char number[AW_VENDOR + 1] = {};
                // The vendor number leads the key; it is trimmed in a copy to keep key intact for
                // the search.
                std::memcpy(number, key, AW_VENDOR);
                for (int i = AW_VENDOR - 1; i >= 0 && number[i] == ' '; --i) number[i] = '\0';
                msg_show(W_HELD, M_VENDOR_HELD, number);
                continue;
            }
            // Read only once the lock is held, so the chain's ends are current. clear_vendor
            // returns normally even when it stops early, so the lock is released either way.
            if (read(f.vendors, v)) clear_vendor(v);
            lock_release(v, f.vendors);
        }
    }
    form_blank_fields(S_DATES, 0);
}

}  // namespace

int ksap19_main() {
    ap_program_start(PROGRAM, "03.01", "Check Register");
    f = Files{-1, -1, -1, -1, -1, -1};
    FileRequest files[] = {
        {AP_FILE_VENDORS, 0, 0, &f.vendors},
        {AP_FILE_BY_NUMBER, 0, 0, &f.by_number},
        {AP_FILE_CHECKS, 0, 0, &f.checks},
        {AP_FILE_CHECK_LINES, 0, 0, &f.lines},
        {AP_FILE_BY_NAME, 0, 0, &f.by_name},
        {AP_FILE_CHECKS_BY_VENDOR, 0, 0, &f.by_vendor},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    form_bind('S', S_DATES, 1, &from_date);
    form_bind('S', S_DATES, 2, &to_date);
    // Needs the check and line files open, and comes before the menu: when the sort starts the
    // program again, the register is printed here.
    print_sorted();

    const char* entries[] = {"", "Print", "Clear"};
    // The loop has no exit of its own; quitting happens inside menu_select.
    for (;;) {
        switch (menu_select(entries, 2, MENU_QUIT_TO_MODULE)) {
        case 1: print(); break;
        case 2: clear(); break;
        default: break;
        }
    }
}
