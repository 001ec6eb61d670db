// KSIN22 "Vendor Costs": lists the vendor-cost lines of a range of items,
// each with the vendor's own item number and the unit of its purchase
// conversion.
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

// Prints the vendor-cost lines of the selected items whose vendor lies between vendor_from and
// vendor_to, with the item section above them. For each item, print follows the chain of lines in
// details, looks up the vendor's reference and the conversion record, and fills the variables
// bound to the line section. defaults and bind set up the vendor range next to the item selection.
// An item with no line in the range does not appear in the report.
enum : int { S_OPTIONS = 4 };
enum : int { SEC_ITEM = 2, SEC_LINE = 3, SEC_COUNT = 4 };

ItemSelection sel{};
int details = -1, references = -1, conversions = -1;
FileRequest files[] = {
    {INV_FILE_ITEMS, 1, 0, &sel.items},
    {INV_FILE_BY_NUMBER, 1, 0, &sel.by_number},
    {INV_FILE_BY_GROUP, 1, 0, &sel.by_group},
    {INV_FILE_BY_SEQUENCE, 1, 0, &sel.by_sequence},
    {INV_FILE_DETAILS, 1, 0, &details},
    {INV_FILE_REFERENCES, 1, 0, &references},
    {INV_FILE_CONVERSIONS, 1, 0, &conversions},
    {0, 0, 0, nullptr},
};

char vendor_from[IW_VENDOR + 1], vendor_to[IW_VENDOR + 1];

void defaults() {
    inv_selection_defaults(&sel, 1);
    text_sprintf(vendor_from, "%6r", ' ');
    text_sprintf(vendor_to, "%6r", 'z');
}

void bind() {
    inv_selection_bind(&sel, S_OPTIONS, S_OPTIONS, 2);
    form_bind('S', S_OPTIONS, 6, vendor_from);
    form_bind('S', S_OPTIONS, 7, vendor_to);
}

const ListScreen screens[] = {{S_OPTIONS, nullptr, nullptr, nullptr}};

void print(ReportPage* page) {
    ReportHeading heading;
    inv_bind_heading(&heading, page, 1, 2, 3, 4);
    double count = 0;
    char vendor[IW_VENDOR + 1] = {}, vendor_item[IW_REFERENCE_TEXT + 1] = {};
    int16_t conversion_shown = 0;
    inv_report_bind(SEC_LINE, 1, vendor);
    inv_report_bind(SEC_LINE, 2, &conversion_shown);
    inv_report_bind(SEC_LINE, 100, vendor_item);
    inv_report_bind(SEC_COUNT, 1, &count);
    const int item_lines = inv_section_lines(SEC_ITEM), line_lines = inv_section_lines(SEC_LINE);
    const int32_t detail_capacity = inv_capacity(details), conversion_capacity = inv_code_capacity(conversions);

    if (inv_selection_keys(&sel) != 0) return;
    int32_t rec;
    while ((rec = inv_walk_item(&sel.range)) > 0) {
        int32_t line = 0;
        fld_get_data(IE_FIRST_VENDOR_LINE, &line, sel.items);
        bool item_shown = false;
        for (int32_t steps = 0; steps < detail_capacity && inv_chain_read(details, line, rec, detail_capacity);
             ++steps) {
            // Taken first, so that the continue below moves on to the next line instead of reading
            // this one again.
            fld_get_data(IE_NEXT, &line, details);
            uint8_t conversion = 0;
            fld_get_data(IE_LINE_VENDOR, vendor, details);
            fld_get_data(IE_LINE_CONVERSION, &conversion, details);
            if (!inv_text_in_range(details, IE_LINE_VENDOR, IW_VENDOR, vendor_from, vendor_to)) continue;
            int32_t reference = 0;
            // Done after the range test, so the look-up and the code read run only for lines that
            // print. vendor must already hold this line's vendor, as it is passed to the look-up.
            inv_find_vendor_reference(sel.items, references, rec, vendor, vendor_item, &reference);
            inv_code_read(conversions, conversion, conversion_capacity);
            // The bound variable is an int16_t while the field is one byte, so the code is read
            // separately and widened here.
            conversion_shown = conversion;
            if (!item_shown) {
                // Asks for room for the item section and one line together, so that the item
                // section does not end a page alone: sections of 2 lines and 1 line ask for 3.
                inv_report_page_check(page, SEC_ITEM, item_lines + line_lines);
                rpt_print_section(SEC_ITEM, 0, 'N');
                item_shown = true;
            }
            if (inv_report_page_check(page, SEC_LINE)) rpt_print_section(SEC_ITEM, 0, 'N');
            rpt_print_section(SEC_LINE, 0, 'N');
            count += 1;
        }
    }
    // The count of printed lines is left out when no page was begun.
    if (page->page > 0) inv_report_line(page, SEC_COUNT);
}

const char* menu[] = {"", "Print"};

const ListProgram program = {
    "03.01", "Vendor Costs", 22, files, IE_VENDOR_COSTS_ON, menu, 1, nullptr, defaults, bind, screens, 1, print,
    nullptr, false,
};

}  // namespace

int ksin22_main() { inv_list_run(program); }
