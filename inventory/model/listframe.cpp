// The frame of the inventory list programs.
#include "inventory/model/listframe.h"

#include "inventory/model/program.h"

#include <cstring>

#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/report/report.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

// Runs a list program from its table: start-up, menu, layout choice, option screens, destination
// and print. The program's hooks do the work that differs, and the frame fixes their order: start,
// defaults and bind once, then the dialogue for each print. Backing out moves one stage at a time,
// from destination to options to layout to menu. The state read at the start is shared with the
// hooks, and the list being printed is kept in a file-level pointer because the dialogue's hooks
// take no arguments.
ListState inv_list_state;

namespace {

enum : int { W_FEATURE = 1 };

// Enters one screen from its first field or its last: 0 done, 45 backed out.
int enter_screen(int screen, bool at_last) {
    // A state of -2 enters at the last field and 0 at the first. A screen that is not loaded
    // counts as backed out, so the loop cannot repeat on it forever.
    for (;;) {
        int16_t state = at_last ? -2 : 0;
        const int rc = entry_run(screen, 0, &state);
        if (rc == 0 || rc == E_BACK) return rc;
        if (rc == E_NOT_LOADED) return E_BACK;
        at_last = false;   // a value that could not be stored: the screen again
    }
}

// The list being printed by inv_list_print.
const ListProgram* printing = nullptr;

// Runs after each layout choice, so going back to the layout also returns the options to their
// first values. Screens that are not wanted are drawn here too, and dealt with when
// inv_list_options reaches them.
void show_list_screens() {
    if (printing->defaults) printing->defaults();
    for (int s = 0; s < printing->screen_count; ++s) inv_list_show(printing->screens[s].screen);
}

void print_list() {
    rpt_begin();
    ReportPage page{0, 1, 0};
    printing->print(&page);
    // The operator sees that the list is done (the screen pauses by itself).
    if (printing->wait_enter && rpt_state.dest != 'S') msg_wait_enter();
    rpt_finish();
    rpt_close();
    rpt_close_layout();
}

}  // namespace

void inv_list_print(const ListProgram& p) {
    // Must be set before the dialogue starts, since show_list_screens and print_list read it.
    printing = &p;
    ListDialogue d{};
    d.program = &p;
    d.show = show_list_screens;
    d.print = print_list;
    inv_list_dialogue(d);
}

void inv_selection_defaults(ItemSelection* s, double sort) {
    s->sort = sort;
    inv_range_defaults(&s->range, s->items, s->by_number);
}

void inv_selection_bind(ItemSelection* s, int sort_screen, int range_screen, int first) {
    form_bind('S', sort_screen, 1, &s->sort);
    form_bind('S', range_screen, first, s->range.item_from);
    form_bind('S', range_screen, first + 1, s->range.item_to);
    form_bind('S', range_screen, first + 2, s->range.group_from);
    form_bind('S', range_screen, first + 3, s->range.group_to);
}

int inv_selection_keys(ItemSelection* s) {
    return inv_select_index_keys(&s->range, static_cast<int>(s->sort), s->by_number, s->by_group, s->by_sequence);
}

// Has to run before the defaults and the bounds, which both use the capacity taken here. A
// capacity of 500 allows 1 to 500; an empty file still allows 1, so that the range is not
// reversed.
void inv_number_range_start(NumberRange* r) {
    r->capacity = inv_capacity(r->slot);
    char low[] = "1", high[12];
    text_sprintf(high, "%ld", static_cast<long>(r->capacity > 0 ? r->capacity : 1));
    form_set_range(r->screen, 1, low, high);
    form_set_range(r->screen, 2, low, high);
}

void inv_number_range_defaults(NumberRange* r) {
    r->from = 1;
    r->to = r->capacity > 0 ? r->capacity : 1;
}

void inv_number_range_bind(NumberRange* r) {
    form_bind('S', r->screen, 1, &r->from);
    form_bind('S', r->screen, 2, &r->to);
}

// With a capacity of 0 the default range 1 to 1 becomes first 1 and last 0, so a loop from first
// to last lists nothing. Fractions are cut off by the casts.
void inv_number_range_bounds(const NumberRange* r, int32_t* first, int32_t* last) {
    *first = r->from < 1 ? 1 : static_cast<int32_t>(r->from);
    *last = r->to > r->capacity ? r->capacity : static_cast<int32_t>(r->to);
}

void inv_list_show(int screen) {
    form_draw(screen);
    form_show_fields(screen, 0);
}

// The wanted() test is made on every pass, so an answer changed on an earlier screen can bring a
// later one in or drop it. The index s moves both ways, and at_last records that the operator is
// moving back.
int inv_list_options(const ListProgram& p, bool from_last) {
    int s = from_last ? p.screen_count - 1 : 0;
    bool at_last = from_last;
    while (s < p.screen_count) {
        const ListScreen& ls = p.screens[s];
        // The direction is kept while screens are passed over. With the second of three screens
        // unwanted, Esc on the third goes to the last field of the first.
        const bool back = at_last;
        if (ls.wanted && !ls.wanted()) {
            if (ls.skipped) ls.skipped();
            else scr_reset(ls.screen);
            // Passed over on the way back as on the way forward.
            if (back) {
                // No wanted screen lies before this one, so going back leaves the options
                // altogether.
                if (s == 0) return E_BACK;
                --s;
            } else {
                ++s;
            }
            continue;
        }
        inv_list_show(ls.screen);
        if (enter_screen(ls.screen, at_last) == E_BACK) {
            if (s == 0) return E_BACK;
            --s;
            at_last = true;
            continue;
        }
        if (ls.check && ls.check() != 0) {
            at_last = false;   // refused: the screen again from its first field
            continue;
        }
        at_last = false;
        ++s;
    }
    return 0;
}

// The outer loop repeats the layout choice and the inner one the options and destination. A break
// from the inner loop therefore means the operator backed out of the first screen, and the next
// layout starts again with from_last false.
int inv_list_dialogue(const ListDialogue& d) {
    for (;;) {
        if (rpt_choose_layout(-1) == E_BACK) return E_BACK;
        if (d.layout_fits && !d.layout_fits()) continue;
        if (d.show) {
            d.show();
        } else {
            for (int s = 0; s < d.program->screen_count; ++s) inv_list_show(d.program->screens[s].screen);
        }
        bool from_last = false;
        for (;;) {
            if (inv_list_options(*d.program, from_last) == E_BACK) break;
            // Tested before the report is opened, so a sorted run neither opens it nor asks for a
            // destination here.
            if (d.sorted && d.sorted()) {
                d.collect();
                return 0;
            }
            if (rpt_open() != 0) return 0;
            if (rpt_choose_destination() == E_BACK) {
                // The layout is closed because the next round of the inner loop opens it again
                // with rpt_open.
                rpt_close_layout();
                from_last = true;
                continue;
            }
            d.print();
            return 0;
        }
    }
}

[[noreturn]] void inv_list_run(const ListProgram& p) {
    inv_program_start(p.version, p.title, p.number);
    db_open_files(prog_ctx.module, prog_ctx.company, p.files);

    std::memset(&inv_list_state, 0, sizeof inv_list_state);
    // On unless the control record says otherwise, so a list without the item file, or with no
    // feature to test, is not held back.
    inv_list_state.feature_on = true;
    const int items = db_find_slot(prog_ctx.module, prog_ctx.company, INV_FILE_ITEMS);
    if (items >= 0 && inv_control_read(items, &inv_list_state.control) == 0) {
        inv_list_state.have_control = true;
        if (p.feature) inv_list_state.feature_on = inv_feature_on(inv_list_state.control, p.feature);
    }
    if (p.start) p.start();
    // The defaults come after start, which may set what they depend on, such as the capacity of a
    // number range.
    if (p.defaults) p.defaults();
    if (p.bind) p.bind();
    for (;;) {
        // Repeated before each menu while the feature is off; the menu still appears, but the test
        // below ignores whatever is chosen.
        if (!inv_list_state.feature_on) inv_feature_check(inv_list_state.control, p.feature, W_FEATURE);
        const int n = menu_select(p.menu, p.menu_count, MENU_QUIT_TO_MODULE);
        if (n < 1 || !inv_list_state.feature_on) continue;
        if (n == 1) inv_list_print(p);
        else if (p.choice) p.choice(n);
        // The screen as it was before the run: title lines and screen 1.
        scr_reset(0);
        // Restores the form after any run, including one the operator backed out of, before the
        // menu is offered again.
        form_redraw_screen();
    }
}
