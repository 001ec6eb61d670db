// KSTRM.EXE: a stand-in for the product menu, which lies outside the system.
// It lets the operator choose the inventory or the payables module, or leave.
// A module is started as a module's program leaving for its module menu
// would: the next-program text is the menu's directory (company file, path
// table, KPROGS) followed by the module's menu text, and the dispatcher hands
// it to the product loader.
#include <cstring>

#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/dispatch.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/programs/start.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

struct Module {
    const char* code;
    const char* name;
};
const Module modules[] = {{"KSIN", "Inventory Control"}, {"KSAP", "Accounts Payable"}};
constexpr int MODULE_COUNT = 2;

void copy_text(char* out, size_t cap, const char* s) {
    size_t n = strnlen(s, cap - 1);
    std::memcpy(out, s, n);
    out[n] = 0;
}

void draw() {
    scr_reset(0);
    scr_print_at(5, 28, ATTR_REVERSE, "%s", "Choose a module");
    for (int i = 0; i < MODULE_COUNT; ++i)
        scr_print_at(7 + i, 28, ATTR_NORMAL, "%d  %s", i + 1, modules[i].name);
    scr_print_at(7 + MODULE_COUNT + 1, 28, ATTR_NORMAL, "%s", "0  Leave the system");
}

// Starts the module's menu; returns when it is not installed for the
// station's company.
void start(const Module& m) {
    char dir[256];
    if (prog_find_program_dir(m.code, 0, dir, sizeof dir) == 1) {
        scr_clear_line(23);
        scr_print_at(23, 0, ATTR_MESSAGE, "\a%s is not installed for this station's company.", m.name);
        msg_up = 1;
        return;
    }
    prog_goto_program(dir, m.code, 0);
}

[[noreturn]] void leave() {
    scr_reset(-1);
    prog_exit(0);
}

int product_menu() {
    copy_text(prog_ctx.module, sizeof prog_ctx.module, "KSTR");
    copy_text(prog_ctx.company, sizeof prog_ctx.company, "00");
    copy_text(prog_ctx.version, sizeof prog_ctx.version, "03.00");
    copy_text(prog_ctx.title, sizeof prog_ctx.title, "Product Menu");
    prog_ctx.program = 0;
    std::memset(prog_ctx.company_rec, 0, sizeof prog_ctx.company_rec);
    copy_text(reinterpret_cast<char*>(prog_ctx.company_rec + CO_TITLE), CO_RECORD_SIZE - CO_TITLE, "Kestrom Vardo");

    // A station that is not set up goes to the station set-up program.
    cfg_load_station();
    if (!cfg_station_set_up) prog_exit(0);
    msg_load_cache();
    std::memcpy(prog_line_buffer, cfg_station + ST_WORK_DATE, 9);
    prog_line_buffer[8] = 0;
    dt_complete();
    if (std::strcmp(prog_line_buffer, "00/00/00") == 0) cfg_stamp_station_date(1);
    dt_station_date_text();

    draw();
    static const char* const entries[] = {"", "Inventory", "Payables", "#"};
    constexpr int count = 3;
    for (;;) {
        const int r = menu_select(entries, count, MENU_NO_JUMPS);
        if (r == 0 || r == count) leave();   // Quit, or 0
        if (r == 1 || r == 2) start(modules[r - 1]);
        else if (r > count && r - count <= MODULE_COUNT) start(modules[r - count - 1]);
        else msg_show(0, E_INVALID, "");
    }
}

// The product menu's text is its own program name; its group is the text's
// characters 5 and 6, as for every executable.
const ProgramTableEntry table[] = {
    {PROG_PRODUCT_MENU, product_menu, "M."},
    {nullptr, nullptr, nullptr},
};

}  // namespace

int main(int argc, char** argv) { prog_start(argc, argv, PROG_PRODUCT_MENU, table); }
