// KSIN21 "Price Discounts": lists the items of a range with their price
// discount lines and references, costs, prices and quantities converted
// into the item's selling units when asked (in the record buffers only).
#include "inventory/model/chains.h"
#include "inventory/model/convert.h"
#include "inventory/model/items.h"
#include "inventory/model/listframe.h"
#include "inventory/model/lists.h"
#include "inventory/model/programs.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/numtext.h"
#include "runtime/report/report.h"
#include "runtime/screen/form.h"
#include "runtime/screen/screen.h"

namespace {

// Walks the selected items and prints an item section for each, then its discount lines and its
// references when these are wanted. defaults and bind tie the file-scope options to the form,
// screens decides which of them are asked, and print reads them to filter and convert. Lines and
// references hang off the item as chains of record numbers, each read into the record buffer of
// its file, where the level test and the conversions work on it. The sections show that buffer, so
// reading, converting and printing must keep this order.
enum : int { S_OPTIONS = 4, S_LEVELS = 5, S_CONVERTED = 6, S_DISCOUNTS = 7, S_TYPES = 8 };
enum : int { SEC_ITEM = 2, SEC_LINE = 3, SEC_COUNT = 4, SEC_REFERENCES = 5, SEC_REFERENCE = 6 };
constexpr int LEVEL_UNCONVERTED = 255;   // its price is not converted

ItemSelection sel{};
int details = -1, references = -1, categories = -1, conversions = -1;
FileRequest files[] = {
    {INV_FILE_ITEMS, 1, 0, &sel.items},
    {INV_FILE_BY_NUMBER, 1, 0, &sel.by_number},
    {INV_FILE_BY_GROUP, 1, 0, &sel.by_group},
    {INV_FILE_BY_SEQUENCE, 1, 0, &sel.by_sequence},
    {INV_FILE_DETAILS, 1, 0, &details},
    {INV_FILE_REFERENCES, 1, 0, &references},
    {INV_FILE_CATEGORIES, 1, 0, &categories},
    {INV_FILE_CONVERSIONS, 1, 0, &conversions},
    {0, 0, 0, nullptr},
};

char with_references[2], with_discounts[2], converted[2];
double type_from = 1, type_to = 4, level_from = 0, level_to = 255;

void defaults() {
    inv_selection_defaults(&sel, 0);
    text_sprintf(with_references, "N");
    text_sprintf(with_discounts, "Y");
    text_sprintf(converted, "N");
    type_from = 1;
    type_to = 4;
    level_from = 0;
    level_to = 255;
}

void bind() {
    inv_selection_bind(&sel, S_OPTIONS, S_OPTIONS, 2);
    form_bind('S', S_OPTIONS, 6, with_references);
    form_bind('S', S_TYPES, 1, &type_from);
    form_bind('S', S_TYPES, 2, &type_to);
    form_bind('S', S_DISCOUNTS, 1, with_discounts);
    form_bind('S', S_LEVELS, 1, &level_from);
    form_bind('S', S_LEVELS, 2, &level_to);
    form_bind('S', S_CONVERTED, 1, converted);
}

bool references_wanted() { return with_references[0] == 'Y'; }
bool levels_wanted() { return with_discounts[0] == 'Y'; }
// A lower bound of 0 also switches off the item filter in print, so items without discount lines
// are still listed.
void no_levels() {
    level_from = level_to = 0;
    form_blank_fields(S_LEVELS, 0);
}
void no_types() { scr_reset(S_TYPES); }

const ListScreen screens[] = {
    {S_OPTIONS, nullptr, nullptr, nullptr},
    {S_TYPES, references_wanted, no_types, nullptr},
    {S_DISCOUNTS, nullptr, nullptr, nullptr},
    {S_LEVELS, levels_wanted, no_levels, nullptr},
    {S_CONVERTED, nullptr, nullptr, nullptr},
};

// Converts a field of a record buffer (nothing is written).
void convert_field(int slot, int element, int16_t mode) {
    // The value passes through a double, so element must be a field stored as one. A second call
    // on the same buffer would convert the converted value again.
    double v = 0;
    fld_get_data(element, &v, slot);
    inv_convert_units(&v, mode, 0);
    fld_put_data(element, &v, slot);
}

// Tests the line now in the buffer of details, so inv_chain_read must have succeeded just before.
bool level_in_range() {
    uint8_t level = 0;
    fld_get_data(IE_LINE_LEVEL, &level, details);
    return level >= level_from && level <= level_to;
}

// Whether one of the item's discount lines lies in the level range.
bool has_level(int32_t item, int32_t first, int32_t capacity) {
    int32_t line = first;
    // A chain of distinct records cannot be longer than the capacity, so the step limit ends the
    // walk even if the links form a loop.
    for (int32_t steps = 0; steps < capacity && inv_chain_read(details, line, item, capacity); ++steps) {
        if (level_in_range()) return true;
        fld_get_data(IE_NEXT, &line, details);
    }
    return false;
}

const char* type_text(int type) {
    switch (type) {
    case INV_REF_SUPERSEDED: return "Superceded";
    case INV_REF_SUBSTITUTE: return "Substitute";
    case INV_REF_PRECEDED: return "Preceded";
    case INV_REF_DESCRIPTION: return "Addnl.Desc";
    default: return "";
    }
}

void print(ReportPage* page) {
    ReportHeading heading;
    inv_bind_heading(&heading, page, 1, 2, 3, 4);
    const bool converting = converted[0] == 'Y';
    char converted_text[31] = {};
    if (converting) text_sprintf(converted_text, "Printed Using Conversion Codes");
    inv_report_bind(1, 5, converted_text);
    double count = 0;
    char type[11] = {};
    inv_report_bind(SEC_COUNT, 1, &count);
    inv_report_bind(SEC_REFERENCE, 1, type);
    const int32_t detail_capacity = inv_capacity(details), reference_capacity = inv_capacity(references);
    const int32_t category_capacity = inv_code_capacity(categories), conversion_capacity = inv_code_capacity(conversions);

    if (inv_selection_keys(&sel) != 0) return;
    int32_t rec;
    while ((rec = inv_walk_item(&sel.range)) > 0) {
        int32_t first_line = 0, first_reference = 0;
        uint8_t category = 0, conversion = 0;
        fld_get_data(IE_FIRST_DISCOUNT, &first_line, sel.items);
        fld_get_data(IE_FIRST_REFERENCE, &first_reference, sel.items);
        fld_get_data(IE_CATEGORY, &category, sel.items);
        fld_get_data(IE_SALES_CONVERSION, &conversion, sel.items);
        // Only a lower bound above 0 drops items: with levels 5 to 10, an item whose lines have
        // levels 2 and 12 is skipped, while with levels 0 to 1 it is listed without lines.
        if (level_from > 0 && !has_level(rec, first_line, detail_capacity)) continue;
        inv_code_read(categories, category, category_capacity);
        // inv_convert_units is given only a value and a mode, so the item's conversion record is
        // read before the first field is converted.
        if (converting) {
            inv_code_read(conversions, conversion, conversion_capacity);
            convert_field(sel.items, IE_LAST_COST, INV_CONVERT_COST);
            convert_field(sel.items, IE_PRICE, INV_CONVERT_PRICE);
        } else {
            fld_clear_group(INV_DATA, conversions);
        }
        inv_report_line(page, SEC_ITEM);
        if (with_discounts[0] == 'Y') {
            // The walk starts again from the saved first line, since has_level may have left
            // another line in the buffer.
            int32_t line = first_line;
            for (int32_t steps = 0; steps < detail_capacity && inv_chain_read(details, line, rec, detail_capacity);
                 ++steps) {
                // The link is taken before the level test, because continue would otherwise read
                // the same line again until the step limit.
                fld_get_data(IE_NEXT, &line, details);
                if (!level_in_range()) continue;
                if (converting) {
                    uint8_t level = 0;
                    fld_get_data(IE_LINE_LEVEL, &level, details);
                    // A line of level 255 keeps its price, but its quantity is still converted
                    // below.
                    if (level != LEVEL_UNCONVERTED) convert_field(details, IE_LINE_PRICE, INV_CONVERT_COST);
                    convert_field(details, IE_LINE_QUANTITY, INV_CONVERT_QUANTITY);
                }
                // A true result makes the item section print again, so lines carried to a new page
                // stay under their item.
                if (inv_report_page_check(page, SEC_LINE)) rpt_print_section(SEC_ITEM, 0, 'N');
                rpt_print_section(SEC_LINE, 0, 'N');
                count += 1;
            }
        }
        if (with_references[0] == 'Y' && first_reference != 0) {
            // The heading before the first reference of the type range.
            bool heading_shown = false;
            int32_t line = first_reference;
            for (int32_t steps = 0;
                 steps < reference_capacity && inv_chain_read(references, line, rec, reference_capacity); ++steps) {
                fld_get_data(IE_NEXT, &line, references);
                uint8_t t = 0;
                fld_get_data(IE_REFERENCE_TYPE, &t, references);
                if (t < type_from || t > type_to) continue;
                // type has room for ten characters and the terminator, which the longest texts,
                // such as Substitute, fill exactly.
                text_sprintf(type, "%s", type_text(t));
                // Waiting for the first match keeps the heading off items whose references all lie
                // outside the type range.
                if (!heading_shown) {
                    inv_report_line(page, SEC_REFERENCES);
                    heading_shown = true;
                }
                if (inv_report_page_check(page, SEC_REFERENCE)) rpt_print_section(SEC_REFERENCES, 0, 'N');
                rpt_print_section(SEC_REFERENCE, 0, 'N');
            }
        }
    }
    // count holds the discount lines printed, not the items, and is left out when no page was
    // begun.
    if (page->page > 0) inv_report_line(page, SEC_COUNT);
}

const char* menu[] = {"", "Print"};

const ListProgram program = {
    "03.01", "Price Discounts", 21, files, 0, menu, 1, nullptr, defaults, bind, screens, 5, print, nullptr, false,
};

}  // namespace

int ksin21_main() { inv_list_run(program); }
