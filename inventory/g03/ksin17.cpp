// KSIN17 "Allocations": lists the allocation lines of a range of items,
// selected by their references, date and kind; Clear removes the lines so
// selected and lowers the items' allocated quantities.
#include <cstring>
#include <initializer_list>

#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "inventory/model/listframe.h"
#include "inventory/model/lists.h"
#include "inventory/model/program.h"
#include "inventory/model/programs.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/report/report.h"
#include "runtime/screen/form.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

// Prints or removes allocation lines, with both jobs sharing one set of options and one test,
// selected, which judges the record currently in the allocations buffer. Print walks the items and
// lists the lines that pass. Clear asks for the options anew, has the user confirm, then walks the
// items and gives those with a chain to clear_item, which locks the item, unlinks the lines that
// pass and writes the item back. The choice function routes the second menu entry to Clear, while
// Print is reached through the program table.
enum : int { S_LAYOUT = 3, S_OPTIONS = 4, S_CLEARING = 5 };
enum : int { W_CLEAR = 1 };

// Day numbers of the default "to" dates: 12.31.99 (2099) for Print, 12/31/99
// (1999) for Clear.
constexpr double PRINT_TO_DAY = 73049, CLEAR_TO_DAY = 36525;

ItemSelection sel{};
int allocations = -1;
FileRequest files[] = {
    {INV_FILE_ITEMS, 1, 0, &sel.items},
    {INV_FILE_BY_NUMBER, 1, 0, &sel.by_number},
    {INV_FILE_BY_GROUP, 1, 0, &sel.by_group},
    {INV_FILE_BY_SEQUENCE, 1, 0, &sel.by_sequence},
    {INV_FILE_ALLOCATIONS, 1, 0, &allocations},
    {0, 0, 0, nullptr},
};

// The options.
char ref6_from[IW_REFERENCE_6 + 1], ref6_to[IW_REFERENCE_6 + 1];
char ref8_from[IW_REFERENCE_8 + 1], ref8_to[IW_REFERENCE_8 + 1];
double date_from = 0, date_to = PRINT_TO_DAY;
char kind_o[2], kind_i[2], kind_b[2], kind_p[2];

void defaults() {
    inv_selection_defaults(&sel, 1);
    text_sprintf(ref6_from, "%6r", ' ');
    text_sprintf(ref6_to, "%6r", 'z');
    text_sprintf(ref8_from, "%8r", ' ');
    text_sprintf(ref8_to, "%8r", 'z');
    date_from = 0;
    date_to = PRINT_TO_DAY;
    for (char* k : {kind_o, kind_i, kind_b, kind_p}) text_sprintf(k, 2, "Y");
}

void bind() {
    inv_selection_bind(&sel, S_OPTIONS, S_OPTIONS, 2);
    form_bind('S', S_OPTIONS, 6, ref6_from);
    form_bind('S', S_OPTIONS, 7, ref6_to);
    form_bind('S', S_OPTIONS, 8, ref8_from);
    form_bind('S', S_OPTIONS, 9, ref8_to);
    form_bind('S', S_OPTIONS, 10, &date_from);
    form_bind('S', S_OPTIONS, 11, &date_to);
    form_bind('S', S_OPTIONS, 12, kind_b);
    form_bind('S', S_OPTIONS, 14, kind_o);
    form_bind('S', S_OPTIONS, 15, kind_i);
    form_bind('S', S_OPTIONS, 16, kind_p);
}

const ListScreen screens[] = {{S_OPTIONS, nullptr, nullptr, nullptr}};

// Whether the allocation line in the buffer is selected by the options.
bool selected(char* kind_text) {
    if (!inv_text_in_range(allocations, IE_REFERENCE_6, IW_REFERENCE_6, ref6_from, ref6_to)) return false;
    if (!inv_text_in_range(allocations, IE_REFERENCE_8, IW_REFERENCE_8, ref8_from, ref8_to)) return false;
    int32_t day = 0;
    fld_get_data(IE_ALLOCATION_DATE, &day, allocations);
    if (day < date_from || day > date_to) return false;
    uint8_t stored = 0;
    fld_get_data(IE_ALLOCATION_KIND, &stored, allocations);
    // Lower and upper case answer to the same flag: a stored 'b' becomes 'B' and is judged by
    // kind_b. A kind outside the four gets "N" and is not selected.
    const uint8_t kind = stored >= 'a' && stored <= 'z' ? static_cast<uint8_t>(stored - 'a' + 'A') : stored;
    const char* flag = kind == 'O' ? kind_o : kind == 'I' ? kind_i : kind == 'B' ? kind_b : kind == 'P' ? kind_p : "N";
    if (flag[0] != 'Y') return false;
    kind_text[0] = static_cast<char>(stored);   // shown as stored: lower case on component lines
    kind_text[1] = '\0';
    return true;
}

void print(ReportPage* page) {
    ReportHeading heading;
    inv_bind_heading(&heading, page, 1, 2, 3, 4);
    double count = 0;
    char kind[2] = {};
    inv_report_bind(3, 1, kind);
    inv_report_bind(4, 1, &count);
    const int item_lines = inv_section_lines(2), line_lines = inv_section_lines(3);
    const int32_t capacity = inv_capacity(allocations);

    if (inv_selection_keys(&sel) != 0) return;
    int32_t rec;
    while ((rec = inv_walk_item(&sel.range)) > 0) {
        int32_t line = 0;
        fld_get_data(IE_FIRST_ALLOCATION, &line, sel.items);
        bool item_shown = false;
        for (int32_t steps = 0; steps < capacity && inv_chain_read(allocations, line, rec, capacity); ++steps) {
            int32_t next = 0;
            fld_get_data(IE_NEXT, &next, allocations);
            if (selected(kind)) {
                if (!item_shown) {
                    // The item and its first line together.
                    inv_report_page_check(page, 2, item_lines + line_lines);
                    rpt_print_section(2, 0, 'N');
                    item_shown = true;
                }
                // After a page change the item is printed again, so that its remaining lines do
                // not stand there without it.
                if (inv_report_page_check(page, 3)) rpt_print_section(2, 0, 'N');
                rpt_print_section(3, 0, 'N');
                count += 1;
            }
            line = next;
        }
    }
    if (page->page > 0) inv_report_line(page, 4);
}

// ---- Clear

// Removes the selected lines of the item rec, held while its lines go.
void clear_item(int32_t rec, int32_t capacity) {
    // An item that cannot be held is left as it is, and the walk in clear goes on with the next.
    if (inv_hold(rec, sel.items) != 0) return;
    int32_t n = rec;
    // The record is read again under the lock, because the copy read by clear may have gone stale
    // before the hold was gained; the range is tested again for the same reason.
    if (db_data_op(&n, sel.items, 'G') != 0 || !inv_in_item_range(&sel.range)) {
        lock_release(rec, sel.items);
        return;
    }
    ChainLink link{0, 0, 0, 0, static_cast<int16_t>(allocations), IE_NEXT, IE_PREVIOUS};
    double allocated = 0;
    fld_get_data(IE_FIRST_ALLOCATION, &link.first, sel.items);
    fld_get_data(IE_LAST_ALLOCATION, &link.last, sel.items);
    fld_get_data(IE_ALLOCATED, &allocated, sel.items);
    int32_t line = link.first;
    char kind[2];
    for (int32_t steps = 0; steps < capacity && inv_chain_read(allocations, line, rec, capacity); ++steps) {
        int32_t next = 0;
        double quantity = 0;
        // The next link is taken while the line is still in the buffer and in the chain; after the
        // unlink the record cannot be relied on to lead further.
        fld_get_data(IE_NEXT, &next, allocations);
        if (selected(kind)) {
            fld_get_data(IE_ALLOCATED, &quantity, allocations);
            link.rec = line;
            if (inv_chain_unlink(&link) != 0) break;
            allocated -= quantity;
            // The quantity does not go below zero: with 5 allocated, removing lines of 3 and 4
            // leaves 2, then 0 instead of -2.
            if (allocated < 0) allocated = 0;
            allocated = inv_round_quantity(inv_list_state.control, allocated);
            // inv_chain_unlink is given the link by address and may change its ends, so both are
            // put back along with the quantity. The item is written after each line removed, which
            // keeps it in step with the chain if a later removal fails.
            fld_put_data(IE_FIRST_ALLOCATION, &link.first, sel.items);
            fld_put_data(IE_LAST_ALLOCATION, &link.last, sel.items);
            fld_put_data(IE_ALLOCATED, &allocated, sel.items);
            n = rec;
            if (db_data_op(&n, sel.items, 'P') != 0) break;
        }
        line = next;
    }
    lock_release(rec, sel.items);
}

void clear() {
    if (!inv_allowed(ACC_CLEAR)) return;
    const ListProgram options = {nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr,
                                 screens, 1, nullptr, nullptr, false};
    defaults();
    // This has to follow defaults, which sets the later date meant for Print.
    date_to = CLEAR_TO_DAY;
    scr_reset(S_LAYOUT);
    inv_list_show(S_OPTIONS);
    bool from_last = false;
    for (;;) {
        // Only a confirmed answer leads on to the clearing; going back ends Clear with nothing
        // removed, and a refusal returns to the options.
        if (inv_list_options(options, from_last) == E_BACK) return;
        if (msg_ask_sure()) break;
        from_last = true;
    }
    form_draw(S_CLEARING);
    const int32_t capacity = inv_capacity(allocations);
    if (inv_selection_keys(&sel) == 0) {
        int32_t rec;
        while ((rec = inv_walk_next(&sel.range)) > 0) {
            int32_t n = rec, first = 0;
            // This first look is taken before the item is held, so that only items with a first
            // allocation are locked.
            if (db_data_op(&n, sel.items, 'G') != 0 || !inv_in_item_range(&sel.range)) continue;
            fld_get_data(IE_FIRST_ALLOCATION, &first, sel.items);
            if (first != 0) clear_item(rec, capacity);
        }
    }
    scr_reset(S_CLEARING);
    form_blank_fields(S_OPTIONS, 0);
}

const char* menu[] = {"", "Print", "Clear"};

void choice(int n) {
    // Entry 0 of the menu is empty, so n is the index of the chosen text and 2 is Clear.
    if (n == 2) clear();
}

const ListProgram program = {
    "03.01", "Allocations", 17, files, IE_ALLOCATIONS_ON, menu, 2, nullptr, defaults, bind,
    screens, 1, print, choice, false,
};

}  // namespace

int ksin17_main() { inv_list_run(program); }
