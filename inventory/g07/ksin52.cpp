// KSIN52 "Clear Sales Totals": at period end zeroes the period totals of
// every item (146, 101, 121, 232), at year end the year totals too (147, 102,
// 122, 233), and can first copy each item's period quantity into one month of
// its history record. Files 01 and 02 are held exclusively for the run.
//
// A Clear that copies notes in file 02's header the month and the last item
// record whose month it wrote, before it clears that item's totals. A Clear
// stopped part-way (killed, or ended by a read or write error) is taken up by
// the next one from there: the item noted is only cleared, the items after it
// are copied and cleared, so no month is ever overwritten by the 0 a cleared
// period quantity would give.
#include <cstring>
#include <initializer_list>

#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "inventory/model/program.h"
#include "inventory/model/programs.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

enum : int { S_COPY = 2, S_TOTALS = 3, S_MONTH = 4, S_WORKING = 5 };

// Call sites shown with the messages.
enum : int { W_ACCESS = 4, W_OPTIONS = 5, W_ROOM = 6, W_STOPPED = 7 };

// Messages of the program.
enum : int { M_STOPPED = 472 };

struct Files {
    int items, history;
};

Files f;
ItemControlRecord ctl;

// The options, bound to the screens.
char copy_answer[2];
double history_month, totals_choice;

// A Clear that was stopped: the month it copied into (0 none) and the last
// item record whose month it wrote.
struct Progress {
    int32_t reached;
    uint8_t month;
};

int read_progress(Progress* p) {
    int32_t zero = 0;
    int e = db_access_record(INV_HEADER, &zero, f.history, 'G');
    if (!e) e = fld_get(INV_HEADER, IE_CLEAR_REACHED, &p->reached, f.history);
    if (!e) e = fld_get(INV_HEADER, IE_CLEAR_MONTH, &p->month, f.history);
    return e;
}

// Notes the progress in file 02's header (its counters as they stand).
int write_progress(const Progress& p) {
    int32_t zero = 0;
    int e = db_access_record(INV_HEADER, &zero, f.history, 'G');
    if (!e) e = fld_put(INV_HEADER, IE_CLEAR_REACHED, &p.reached, f.history);
    if (!e) e = fld_put(INV_HEADER, IE_CLEAR_MONTH, &p.month, f.history);
    if (!e) e = db_access_record(INV_HEADER, &zero, f.history, 'P');
    return e;
}

// Tells the operator where the stopped Clear got to.
void show_stopped(const Progress& p) {
    char where[64];
    int32_t n = p.reached;
    char number[IW_ITEM_NUMBER + 1] = {};
    if (n > 0 && inv_record_state(n, f.items) == E_IN_USE && db_data_op(&n, f.items, 'G') == 0)
        fld_get_data(IE_ITEM_NUMBER, number, f.items);
    size_t len = std::strlen(number);
    while (len > 0 && number[len - 1] == ' ') number[--len] = '\0';
    if (p.reached < 1) text_sprintf(where, "month %d, before the first item", p.month);
    else if (len > 0) text_sprintf(where, "month %d, after item %s", p.month, number);
    else text_sprintf(where, "month %d, after item record %ld", p.month, static_cast<long>(p.reached));
    msg_show(W_STOPPED, M_STOPPED, where);
}

// The option screens, Esc stepping back one: true to run.
bool options() {
    int step = ctl.history ? 1 : 3;
    int16_t state = 0;
    for (;;) {
        int r = 0;
        switch (step) {
        case 1:
            r = entry_run(S_COPY, 0, &state);
            if (r == E_BACK) return false;
            if (r == 0) step = copy_answer[0] == 'Y' ? 2 : 3;
            break;
        case 2:
            form_show_fields(S_MONTH, 0);
            r = entry_run(S_MONTH, 0, &state);
            if (r == E_BACK) step = 1;
            else if (r == 0 && history_month >= 1 && history_month <= 12) step = 3;
            else if (r == 0) msg_show(W_OPTIONS, E_INVALID, "");
            break;
        case 3:
            form_show_fields(S_TOTALS, 0);
            r = entry_run(S_TOTALS, 0, &state);
            if (r == E_BACK) {
                if (!ctl.history) return false;
                step = copy_answer[0] == 'Y' ? 2 : 1;
            } else if (r == 0 && (totals_choice == 1 || totals_choice == 2)) {
                step = 4;
            } else if (r == 0) {
                msg_show(W_OPTIONS, E_INVALID, "");
            }
            break;
        default:
            return msg_ask_sure() != 0;
        }
        state = 0;
    }
}

void put_zero(int element) {
    const double zero = 0;
    fld_put_data(element, &zero, f.items);
}

// Copies the period quantity of the item in the buffer into the month of its
// history record: 0 or the error (shown by the record layer).
int copy_quantity(int32_t recno, int month) {
    double quantity = 0;
    fld_get_data(IE_PERIOD_QUANTITY, &quantity, f.items);
    int e = 0;
    const int in_use = inv_record_state(recno, f.history);
    if (in_use == 0) {
        e = fld_clear_group(INV_DATA, f.history);
    } else if (in_use == E_IN_USE) {
        int32_t n = recno;
        e = db_data_op(&n, f.history, 'G');
    } else {
        e = in_use;
    }
    if (!e) e = fld_put_data(IE_MONTH_1 + month - 1, &quantity, f.history);
    // A record written for the first time counts in file 02's header.
    if (!e) e = inv_put_numbered(f.history, recno);
    return e;
}

// One item: its month copied (unless already done), its totals cleared.
// 0, or the error that stops the run.
int clear_item(int32_t recno, bool copy, int month, bool year) {
    int32_t n = recno;
    int e = db_data_op(&n, f.items, 'G');
    if (!e && copy) e = copy_quantity(recno, month);
    if (!e && copy) e = write_progress(Progress{recno, static_cast<uint8_t>(month)});
    if (e) return e;
    for (int element : {IE_PERIOD_QUANTITY, IE_PERIOD_COST_OF_SALES, IE_PERIOD_SALES, IE_PERIOD_FOURTH_TOTAL})
        put_zero(element);
    if (year)
        for (int element : {IE_YEAR_QUANTITY, IE_YEAR_COST_OF_SALES, IE_YEAR_SALES, IE_YEAR_FOURTH_TOTAL})
            put_zero(element);
    return db_data_op(&n, f.items, 'P');
}

void inv_clear_sales_totals() {
    totals_choice = 0;
    history_month = 0;
    text_sprintf(copy_answer, "N");
    Progress stopped{0, 0};
    if (read_progress(&stopped) != 0) return;
    if (stopped.month != 0) {
        show_stopped(stopped);
        if (ctl.history && stopped.month <= 12) {
            text_sprintf(copy_answer, "Y");
            history_month = stopped.month;
        }
    }
    if (ctl.history) form_show_fields(S_COPY, 0);
    if (history_month != 0) form_show_fields(S_MONTH, 0);
    if (options()) {
        form_draw(S_WORKING);
        const bool copy = ctl.history && copy_answer[0] == 'Y';
        const int month = static_cast<int>(history_month);
        const bool year = totals_choice == 2;
        DataFileHeader items{}, history{};
        int e = db_read_header(&items, f.items);
        if (!e) e = db_read_header(&history, f.history);
        // Every item's history record must lie within file 02.
        if (!e && copy && items.highest > history.capacity) {
            char name[16];
            inv_file_name(name, INV_FILE_HISTORY);
            e = msg_show(W_ROOM, E_FULL, name);
        }
        // A stopped Clear goes on from the item it noted, which is only
        // cleared: its month holds its period quantity already.
        const int32_t resume = stopped.month != 0 ? stopped.reached : 0;
        // A stop between a new history record and its header's count is mended.
        if (!e && stopped.month != 0) e = inv_mend_numbered(f.history);
        if (!e && copy && stopped.month == 0) e = write_progress(Progress{0, static_cast<uint8_t>(month)});
        for (int32_t recno = resume > 0 ? resume : 1; !e && recno <= items.highest; ++recno) {
            const int in_use = inv_record_state(recno, f.items);
            if (in_use == 0) continue;
            e = in_use == E_IN_USE ? clear_item(recno, copy && recno != resume, month, year) : in_use;
        }
        // Done: nothing is left to go on with.
        if (!e && (copy || stopped.month != 0)) write_progress(Progress{0, 0});
    }
    for (int s : {S_COPY, S_MONTH, S_TOTALS}) form_blank_fields(s, 0);
    scr_reset(S_WORKING);
}

}  // namespace

int ksin52_main() {
    inv_program_start("03.00", "Clear Sales Totals", 52);
    f = Files{-1, -1};
    FileRequest files[] = {
        {INV_FILE_ITEMS, 0, 1, &f.items},
        {INV_FILE_HISTORY, 0, 1, &f.history},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    inv_control_read(f.items, &ctl);
    if (ctl.history) form_draw(S_COPY);

    form_bind('S', S_COPY, 1, copy_answer);
    form_bind('S', S_MONTH, 1, &history_month);
    form_bind('S', S_TOTALS, 1, &totals_choice);

    const char* entries[] = {"", "Clear"};
    for (;;) {
        if (menu_select(entries, 1, MENU_QUIT_TO_MODULE) != 1) continue;
        const int r = acc_check(prog_ctx.module, prog_ctx.company, ACC_CLEAR);
        if (r != 0) msg_show(W_ACCESS, r, "");
        else inv_clear_sales_totals();
    }
}
