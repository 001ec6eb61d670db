// KSIN50 "Compute Explosion Costs": rolls the children's costs up the
// explosion relations into their parents, level by level, lowest first, and
// optionally computes the parents' prices and discount lines again. Every
// file is held exclusively for the program, so no other station works on
// the items meanwhile.
#include <initializer_list>

#include "inventory/model/costing.h"
#include "inventory/model/items.h"
#include "inventory/model/program.h"
#include "inventory/model/programs.h"
#include "runtime/data/dict.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/heap.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

// Screens of the program's screen format.
enum : int { S_FRAME = 1, S_PRICES = 2, S_DISCOUNTS = 3, S_LEVEL = 4, S_BASIS = 5 };

// Call sites shown with the messages.
enum : int { W_SWITCH = 2 };

RollupRun run;
char prices[2], discounts[2], basis[2];

void blank_options() {
    for (int s : {S_PRICES, S_DISCOUNTS, S_LEVEL, S_BASIS}) form_blank_fields(s, 0);
}

void show_level(int level) {
    form_set_value('S', S_LEVEL, 1, level);
    form_show_fields(S_LEVEL, 0);
}

// The three options: 0, or 45 when the operator backs out of the first.
int ask_options() {
    text_sprintf(prices, "N");
    text_sprintf(discounts, "N");
    text_sprintf(basis, "A");
    form_show_fields(S_PRICES, 0);
    form_show_fields(S_DISCOUNTS, 0);
    form_show_fields(S_BASIS, 0);
    int step = 1;
    for (;;) {
        int16_t state = 0;
        if (step == 1) {
            const int r = entry_run(S_PRICES, 0, &state);
            if (r == E_BACK) {
                blank_options();
                return E_BACK;
            }
            if (r != 0) continue;
            if (prices[0] == 'N') {
                // Discount prices follow the prices only.
                text_sprintf(discounts, "N");
                form_show_fields(S_DISCOUNTS, 0);
                step = 3;
            } else {
                step = 2;
            }
        } else if (step == 2) {
            const int r = entry_run(S_DISCOUNTS, 0, &state);
            if (r == E_BACK) {
                text_sprintf(discounts, "N");
                form_show_fields(S_DISCOUNTS, 0);
                step = 1;
            } else if (r == 0) {
                step = 3;
            }
        } else {
            const int r = entry_run(S_BASIS, 0, &state);
            if (r == 0) return 0;
            if (r == E_BACK) step = prices[0] == 'N' ? 1 : 2;
        }
    }
}

// One run: the options, the confirmation, every level.
void compute() {
    if (ask_options() != 0) return;
    if (!msg_ask_sure()) {
        blank_options();
        return;
    }
    run.compute_prices = prices[0] == 'Y';
    run.update_discounts = run.compute_prices && discounts[0] == 'Y';
    run.basis = basis[0];
    run.day = dt_working_day();
    inv_rollup_run(&run);
    blank_options();
}

}  // namespace

int ksin50_main() {
    // The level table comes first: without it the program cannot run.
    run.levels = static_cast<uint8_t*>(mem_alloc(256));
    inv_program_start("03.00", "Compute Explosion Costs", 50);
    form_draw(S_DISCOUNTS);
    form_draw(S_BASIS);
    run.f = RollupFiles{-1, -1, -1, -1};
    int by_number = -1, by_group = -1, by_sequence = -1;
    FileRequest files[] = {
        {INV_FILE_ITEMS, 0, 1, &run.f.items},
        {INV_FILE_BY_NUMBER, 0, 1, &by_number},
        {INV_FILE_BY_GROUP, 0, 1, &by_group},
        {INV_FILE_BY_SEQUENCE, 0, 1, &by_sequence},
        {INV_FILE_DETAILS, 0, 1, &run.f.details},
        {INV_FILE_RELATIONS, 0, 1, &run.f.relations},
        {INV_FILE_AUDIT, 0, 1, &run.f.audit},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    inv_control_read(run.f.items, &run.ctl);
    run.level_shown = show_level;

    form_bind('S', S_PRICES, 1, prices);
    form_bind('S', S_DISCOUNTS, 1, discounts);
    form_bind('S', S_BASIS, 1, basis);
    blank_options();

    const char* entries[] = {"", "Compute"};
    for (;;) {
        if (!run.ctl.explosion) msg_show(W_SWITCH, inv_feature_message(IE_EXPLOSION_ON), "");
        if (menu_select(entries, 1, MENU_QUIT_TO_MODULE) != 1) continue;
        if (inv_feature_check(run.ctl, IE_EXPLOSION_ON, W_SWITCH) == 0) compute();
    }
}
