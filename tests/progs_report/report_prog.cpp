// The test report program: program 01 of the test module KSTS, hosted with
// the sort program by the executable KSTS0102. It asks how many items to
// list and the print layout, writes this station's work file with the items
// in reverse order, hands it to the sort and leaves. Started again by the
// sort, it finds its work file, restores the layout kept in its header, asks
// only for the destination and prints the items, now in order: layout 1 as a
// list with page headings and a total, layout 2 as labels three across. Then
// it starts afresh; backing out of the first question ends the process.
#include <cstring>

#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/dispatch.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/platform/platform.h"
#include "runtime/programs/sort.h"
#include "runtime/programs/start.h"
#include "runtime/report/report.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

constexpr int RECLEN = 32;       // work record: name 20 (the sort key), number 4 (big-endian), amount 8
constexpr int NAME = 20;

// Kept from the options to the printing after the sort.
int16_t item_count = 10;

[[noreturn]] void start_again() { prog_set_next("PKSTS01"); }

void work_delete(int slot) {
    if (slot >= 0) db_close(slot);
    db_work_delete();
}

[[noreturn]] void ask_options() {
    scr_reset(0);
    form_draw(1);
    form_bind('S', 1, 1, &item_count);
    int16_t state = 0;
    if (entry_run(1, 0, &state) == E_BACK) {
        scr_reset(-1);
        prog_exit(0);
    }
    if (item_count < 1) start_again();
    if (rpt_choose_layout(-1) == E_BACK) start_again();

    uint8_t rec[RECLEN] = {};
    rec[0] = prog_ctx.program;
    rec[1] = static_cast<uint8_t>(rpt_state.layout);
    be_put16(rec + 2, static_cast<uint16_t>(item_count));
    int slot = -1;
    if (db_work_create(rec, RECLEN, &slot) != 0) start_again();
    // Written in reverse order of their names, so that only the sort puts them right.
    for (int i = 1; i <= item_count; ++i) {
        std::memset(rec, 0, sizeof rec);
        const int n = item_count - i + 1;
        text_sprintf(reinterpret_cast<char*>(rec), NAME, "Item %03d", n);
        be_put32(rec + NAME, static_cast<uint32_t>(n));
        const double amount = n * 1.25;
        std::memcpy(rec + NAME + 4, &amount, sizeof amount);
        if (db_write(rec, i, RECLEN, slot) != 0) {
            work_delete(slot);
            start_again();
        }
    }
    db_close(slot);

    SortJob job{};
    db_work_name(job.path, sizeof job.path);
    text_sprintf(job.next, "PKSTS01");
    job.first = 1;
    job.end = item_count + 1;
    job.reclen = RECLEN;
    job.keylen = NAME;
    job.keyoff = 0;
    const SortJob* jobs[] = {&job, nullptr};
    int rc = sort_submit(jobs);
    msg_show(1, rc, "");
    work_delete(-1);
    start_again();
}

struct Item {
    char name[NAME + 1];
    int32_t number;
    double amount;
};

bool read_item(int slot, int i, Item* out) {
    uint8_t rec[RECLEN];
    if (db_read(rec, i, RECLEN, slot) != 0) return false;
    std::memcpy(out->name, rec, NAME);
    out->name[NAME] = 0;
    out->number = static_cast<int32_t>(be_get32(rec + NAME));
    std::memcpy(&out->amount, rec + NAME + 4, sizeof out->amount);
    return true;
}

void print_list(int slot, int count) {
    char today[9] = {};
    int16_t page = 0;
    Item it{};
    double total = 0;
    form_bind('R', 1, 1, today);
    form_bind('R', 1, 2, &page);
    form_bind('R', 2, 1, it.name, sizeof it.name);
    form_bind('R', 2, 2, &it.number);
    form_bind('R', 2, 3, &it.amount);
    form_bind('R', 3, 1, &total);
    std::memcpy(today, dt_today_text, 8);
    int usable, printed, item_lines, total_lines, reps;
    rpt_page_status(2, &usable, &printed, &item_lines, &reps);
    rpt_page_status(3, &usable, &printed, &total_lines, &reps);
    auto fit = [&](int lines) {
        if (page != 0 && rpt_state.lines + lines <= usable) return;
        if (page != 0) rpt_new_page();
        ++page;
        rpt_print_section(1, 0, 'N');
    };
    for (int i = 1; i <= count && read_item(slot, i, &it); ++i) {
        fit(item_lines);
        rpt_print_section(2, 0, 'N');
        total += it.amount;
    }
    fit(total_lines);
    rpt_print_section(3, 0, 'N');
}

void print_labels(int slot, int count) {
    Item it{};
    form_bind('R', 1, 1, it.name, sizeof it.name);
    form_bind('R', 1, 2, &it.number);
    int usable, printed, lines, across;
    rpt_page_status(1, &usable, &printed, &lines, &across);
    for (int first = 1; first <= count; first += across) {
        if (rpt_state.lines + lines > usable) rpt_new_page();
        for (int row = 1; row <= lines; ++row) {
            for (int k = 0; k < across; ++k) {
                if (first + k <= count && read_item(slot, first + k, &it)) rpt_print_section(1, row, 'N');
                else rpt_print_section(1, row, 'Y');
            }
        }
    }
}

int report_main() {
    std::memcpy(prog_ctx.module, "KSTS", 5);
    std::memcpy(prog_ctx.version, "03.00", 6);
    prog_ctx.program = 1;
    text_sprintf(prog_ctx.title, "Test Report");
    if (prog_startup() != 0 || form_load() != 0) prog_exit(0);

    char work[NEXT_TEXT_SIZE + 80];
    int slot = -1;
    if (db_work_name(work, sizeof work) != 0 || db_open(work, 1, &slot) != 0) ask_options();

    // Started again by the sort: the work file's header names the layout.
    uint8_t head[RECLEN];
    if (db_read(head, 0, RECLEN, slot) != 0 || head[0] != prog_ctx.program) {
        work_delete(slot);
        ask_options();
    }
    rpt_state.layout = head[1];
    const int count = be_get16(head + 2);
    scr_reset(0);
    form_draw(1);
    if (rpt_open() != 0 || rpt_choose_destination() == E_BACK) {
        work_delete(slot);
        start_again();
    }
    rpt_begin();
    if (rpt_state.layout == 2) print_labels(slot, count);
    else print_list(slot, count);
    rpt_finish();
    rpt_close();
    rpt_close_layout();
    work_delete(slot);
    start_again();
}

const ProgramTableEntry module_table[] = {
    {"KSTS01", nullptr, "01"},
    {nullptr, nullptr, nullptr},
};

const HostedProgram hosted[] = {
    {"KSTS01", report_main},
    {"SORT00", sort00_main},
    {nullptr, nullptr},
};

}  // namespace

int main(int argc, char** argv) {
    static ProgramTableEntry table[4];
    prog_build_table(module_table, "01", hosted, table, 4);
    prog_start(argc, argv, "KSTS0102.OVR", table);
}
