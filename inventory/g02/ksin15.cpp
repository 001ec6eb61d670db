// KSIN15 "Serial Items": lists the serials of a range of items whose serial
// number lies in a range and whose code matches a mask, with their cost and,
// when asked, their warehouse lines.
#include <cstring>

#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "inventory/model/listframe.h"
#include "inventory/model/lists.h"
#include "inventory/model/programs.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/numtext.h"
#include "runtime/report/report.h"
#include "runtime/screen/form.h"

namespace {

// Walks the selected items and, under each, its chain of serial records, printing a serial only
// when both its number and its code pass the options. The program table at the end hands the
// files, defaults, screens and print to the list frame. The slots and option texts are file-level
// variables that the table's functions share: defaults fills the options, bind ties them to screen
// fields and print reads them. Print stays on one item record while the serials and details slots
// move through that item's chains.
enum : int { S_SORT = 4, S_RANGES = 5, S_DETAIL = 6 };
enum : int { SEC_ITEM = 2, SEC_SERIAL = 3, SEC_WAREHOUSE = 4, SEC_TOTALS = 5 };

ItemSelection sel{};
int details = -1, serials = -1;
FileRequest files[] = {
    {INV_FILE_ITEMS, 1, 0, &sel.items},
    {INV_FILE_BY_NUMBER, 1, 0, &sel.by_number},
    {INV_FILE_BY_GROUP, 1, 0, &sel.by_group},
    {INV_FILE_BY_SEQUENCE, 1, 0, &sel.by_sequence},
    {INV_FILE_DETAILS, 1, 0, &details},
    {INV_FILE_SERIALS, 1, 0, &serials},
    {0, 0, 0, nullptr},
};

char serial_from[IW_SERIAL_NUMBER + 1], serial_to[IW_SERIAL_NUMBER + 1];
char mask[INV_MASK_SIZE];
char detail[2];

void defaults() {
    inv_selection_defaults(&sel, 1);
    text_sprintf(serial_from, "%21r", ' ');
    text_sprintf(serial_to, "%21r", 'z');
    text_sprintf(mask, "%15r", '?');
    text_sprintf(detail, "N");
}

void bind() {
    inv_selection_bind(&sel, S_SORT, S_RANGES, 1);
    form_bind('S', S_RANGES, 5, serial_from);
    form_bind('S', S_RANGES, 6, serial_to);
    form_bind('S', S_RANGES, 7, mask);
    form_bind('S', S_DETAIL, 1, detail);
}

// A mask typed shorter than its width matches any character beyond.
int pad_mask() {
    // inv_mask_from_entry reworks the mask in place, so the fields are shown again to let the user
    // see the mask that print will match.
    inv_mask_from_entry(mask);
    form_show_fields(S_RANGES, 0);
    return 0;
}

bool warehouses_on() { return inv_feature_on(inv_list_state.control, IE_WAREHOUSES_ON); }
void no_detail() { text_sprintf(detail, "N"); }

const ListScreen screens[] = {
    {S_SORT, nullptr, nullptr, nullptr},
    {S_RANGES, nullptr, nullptr, pad_mask},
    {S_DETAIL, warehouses_on, no_detail, nullptr},
};

// The cost a serial without one of its own is listed at: the item's average
// cost, or under FIFO and LIFO the average of its cost layers (0 without
// layers, or when their quantities come to 0).
double layer_cost(int32_t item, int32_t capacity) {
    if (inv_list_state.control.cost_method == INV_COST_AVERAGE) {
        double average = 0;
        fld_get_data(IE_AVERAGE_COST, &average, sel.items);
        return average;
    }
    double value = 0, quantity = 0;
    int32_t line = 0;
    fld_get_data(IE_FIRST_LAYER, &line, sel.items);
    for (int32_t steps = 0; steps < capacity && inv_chain_read(details, line, item, capacity); ++steps) {
        double cost = 0, q = 0;
        fld_get_data(IE_LINE_COST, &cost, details);
        fld_get_data(IE_LINE_QUANTITY, &q, details);
        value = inv_round(value + inv_round(cost * q, 4), 4);
        quantity = inv_round(quantity + q, 4);
        fld_get_data(IE_NEXT, &line, details);
    }
    return quantity == 0 ? 0 : inv_round(value / quantity, 4);
}

struct ItemTexts {
    char number[IW_ITEM_NUMBER + 1], group[IW_GROUP + 1], description[IW_DESCRIPTION + 1];
    double on_hand;
};

void print(ReportPage* page) {
    ReportHeading heading;
    inv_bind_heading(&heading, page, 1, 2, 3, 4);
    ItemTexts it{};
    double cost = 0, count = 0, total = 0;
    char label[16] = {};
    // Sections are printed without passing values: they take them through these bound addresses,
    // so each variable has to be set before its section is printed.
    inv_report_bind(SEC_ITEM, 1, it.number);
    inv_report_bind(SEC_ITEM, 2, it.group);
    inv_report_bind(SEC_ITEM, 3, it.description);
    inv_report_bind(SEC_ITEM, 4, &it.on_hand);
    inv_report_bind(SEC_SERIAL, 3, &cost);
    inv_report_bind(SEC_TOTALS, 1, &count);
    inv_report_bind(SEC_TOTALS, 2, &total);
    inv_report_bind(SEC_TOTALS, 3, label);
    const bool with_lines = detail[0] == 'Y';
    const int item_lines = inv_section_lines(SEC_ITEM), serial_lines = inv_section_lines(SEC_SERIAL),
              line_lines = inv_section_lines(SEC_WAREHOUSE);
    const int32_t serial_capacity = inv_capacity(serials), detail_capacity = inv_capacity(details);
    const ItemControlRecord& c = inv_list_state.control;

    if (inv_selection_keys(&sel) != 0) return;
    int32_t rec;
    while ((rec = inv_walk_item(&sel.range)) > 0) {
        int32_t serial = 0;
        fld_get_data(IE_FIRST_SERIAL, &serial, sel.items);
        if (serial == 0) continue;
        fld_get_data(IE_ITEM_NUMBER, it.number, sel.items);
        fld_get_data(IE_GROUP, it.group, sel.items);
        fld_get_data(IE_DESCRIPTION, it.description, sel.items);
        fld_get_data(IE_ON_HAND, &it.on_hand, sel.items);
        bool item_shown = false, have_item_cost = false;
        double item_cost = 0;
        for (int32_t steps = 0; steps < serial_capacity && inv_chain_read(serials, serial, rec, serial_capacity);
             ++steps) {
            // The serial's own record number is kept as the owner of its warehouse chain, and the
            // next link is taken at once, so that the continue below still moves the walk on.
            const int32_t this_serial = serial;
            fld_get_data(IE_NEXT, &serial, serials);
            char code[IW_SERIAL_CODE + 1] = {};
            fld_get_data(IE_SERIAL_CODE, code, serials);
            if (!inv_text_in_range(serials, IE_SERIAL_NUMBER, IW_SERIAL_NUMBER, serial_from, serial_to) ||
                !inv_match_mask(mask, code))
                continue;
            fld_get_data(IE_LAST_COST, &cost, serials);
            // A stored cost of 0 counts as none. The item's cost is worked out at the first such
            // serial and reused for the item's others, so its layers are walked at most once;
            // have_item_cost is needed because the result itself may be 0.
            if (cost == 0) {
                if (!have_item_cost) {
                    item_cost = layer_cost(rec, detail_capacity);
                    have_item_cost = true;
                }
                cost = item_cost;
            }
            int32_t first_line = 0;
            fld_get_data(IE_FIRST_WAREHOUSE, &first_line, serials);
            // The serial's line and, with detail, its first warehouse line together.
            const int need = serial_lines + (with_lines && first_line != 0 ? line_lines : 0);
            if (!item_shown) {
                // With an item section of 2 lines, a serial of 1 and a warehouse line of 1, need
                // is 2 and the check asks for 4, so the item is not left alone at the foot of a
                // page.
                inv_report_page_check(page, SEC_ITEM, item_lines + need);
                rpt_print_section(SEC_ITEM, 0, 'N');
                item_shown = true;
            }
            // When the check reports a new page, the item is printed again so that the serial does
            // not stand there without it.
            if (inv_report_page_check(page, SEC_SERIAL, need)) rpt_print_section(SEC_ITEM, 0, 'N');
            rpt_print_section(SEC_SERIAL, 0, 'N');
            if (with_lines) {
                int32_t line = first_line;
                for (int32_t k = 0; k < detail_capacity && inv_chain_read(details, line, this_serial, detail_capacity);
                     ++k) {
                    fld_get_data(IE_NEXT, &line, details);
                    double q = 0;
                    fld_get_data(IE_LINE_QUANTITY, &q, details);
                    total = inv_round_quantity(c, total + q);
                    if (inv_report_page_check(page, SEC_WAREHOUSE)) rpt_print_section(SEC_SERIAL, 0, 'N');
                    rpt_print_section(SEC_WAREHOUSE, 0, 'N');
                }
            }
            count += 1;
        }
    }
    // The total grows only from the warehouse lines walked above, so without detail it stays 0 and
    // its label is blanked to match.
    if (with_lines) {
        text_sprintf(label, "Total Quantity:");
    } else {
        text_sprintf(label, "%15r", ' ');
        total = 0;
    }
    if (page->page > 0) inv_report_line(page, SEC_TOTALS);
}

const char* menu[] = {"", "Print"};

const ListProgram program = {
    "03.01", "Serial Items", 15, files, IE_SERIALS_ON, menu, 1, nullptr, defaults, bind, screens, 3, print,
    nullptr, true,
};

}  // namespace

int ksin15_main() { inv_list_run(program); }
