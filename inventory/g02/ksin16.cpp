// KSIN16 "Reference Information": lists the references of a range of items
// whose text and type lie in their ranges.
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

// Goes through the selected items and follows each one's chain of reference records, printing
// those whose text and type fit the options. The functions defaults and bind set up the file-level
// options that print later reads, and the program table hands all three to the list frame. An item
// heading is held back until the first reference that qualifies, so items with nothing to show
// leave no trace on the report. The closing count covers printed references only.
enum : int { S_SORT = 4, S_RANGES = 5 };
enum : int { SEC_ITEM = 2, SEC_REFERENCE = 3, SEC_END = 4 };

ItemSelection sel{};
int references = -1;
FileRequest files[] = {
    {INV_FILE_ITEMS, 1, 0, &sel.items},
    {INV_FILE_BY_NUMBER, 1, 0, &sel.by_number},
    {INV_FILE_BY_GROUP, 1, 0, &sel.by_group},
    {INV_FILE_BY_SEQUENCE, 1, 0, &sel.by_sequence},
    {INV_FILE_REFERENCES, 1, 0, &references},
    {0, 0, 0, nullptr},
};

char text_from[IW_REFERENCE_TEXT + 1], text_to[IW_REFERENCE_TEXT + 1];
// Both ends are included when print compares a reference's type with them, so 2 to 3 lists types 2
// and 3 and drops 1 and 4.
double type_from = 1, type_to = 4;

void defaults() {
    inv_selection_defaults(&sel, 1);
    text_sprintf(text_from, "%21r", ' ');
    text_sprintf(text_to, "%21r", 'z');
    type_from = 1;
    type_to = 4;
}

void bind() {
    inv_selection_bind(&sel, S_SORT, S_RANGES, 1);
    form_bind('S', S_RANGES, 5, text_from);
    form_bind('S', S_RANGES, 6, text_to);
    form_bind('S', S_RANGES, 7, &type_from);
    form_bind('S', S_RANGES, 8, &type_to);
}

const ListScreen screens[] = {
    {S_SORT, nullptr, nullptr, nullptr},
    {S_RANGES, nullptr, nullptr, nullptr},
};

// The caption of a reference type; another type keeps the caption before.
void caption_of(int type, char* caption, size_t cap) {
    const char* t = nullptr;
    switch (type) {
    case INV_REF_SUPERSEDED: t = "superceded "; break;
    case INV_REF_SUBSTITUTE: t = "substitute "; break;
    case INV_REF_PRECEDED: t = "preceded  "; break;
    case INV_REF_DESCRIPTION: t = "addnl.desc "; break;
    default: return;
    }
    text_sprintf(caption, cap, "%s", t);
}

struct ItemTexts {
    char number[IW_ITEM_NUMBER + 1], group[IW_GROUP + 1], description[IW_DESCRIPTION + 1];
};

void print(ReportPage* page) {
    ReportHeading heading;
    inv_bind_heading(&heading, page, 1, 2, 3, 4);
    ItemTexts it{};
    char caption[12] = {}, last_item[IW_ITEM_NUMBER + 1] = {};
    int16_t type_shown = 0;
    double count = 0;
    inv_report_bind(SEC_ITEM, 1, it.number);
    inv_report_bind(SEC_ITEM, 2, it.group);
    inv_report_bind(SEC_ITEM, 3, it.description);
    inv_report_bind(SEC_REFERENCE, 1, caption);
    inv_report_bind(SEC_REFERENCE, 2, &type_shown);
    inv_report_bind(SEC_END, 1, &count);
    const int item_lines = inv_section_lines(SEC_ITEM), line_lines = inv_section_lines(SEC_REFERENCE);
    const int32_t capacity = inv_capacity(references);

    if (inv_selection_keys(&sel) != 0) return;
    int32_t rec;
    while ((rec = inv_walk_item(&sel.range)) > 0) {
        int32_t line = 0;
        fld_get_data(IE_FIRST_REFERENCE, &line, sel.items);
        if (line == 0) continue;
        fld_get_data(IE_ITEM_NUMBER, it.number, sel.items);
        fld_get_data(IE_GROUP, it.group, sel.items);
        fld_get_data(IE_DESCRIPTION, it.description, sel.items);
        for (int32_t steps = 0; steps < capacity && inv_chain_read(references, line, rec, capacity); ++steps) {
            // The link to the next reference is read before the filters, since their continue
            // would otherwise leave the loop on the same record.
            fld_get_data(IE_NEXT, &line, references);
            uint8_t type = 0;
            fld_get_data(IE_REFERENCE_TYPE, &type, references);
            // The caption is set before the filters, so a reference that is then left out still
            // decides the caption an unknown type keeps.
            caption_of(type, caption, sizeof caption);
            if (!inv_text_in_range(references, IE_REFERENCE_TEXT, IW_REFERENCE_TEXT, text_from, text_to) ||
                type < type_from || type > type_to)
                continue;
            type_shown = type;
            // last_item holds the number last printed as a heading and changes only together with
            // one. The first qualifying reference of an item with another number prints the
            // heading, and the page check asks for room for both sections, so that the heading is
            // not parted from its first reference.
            if (std::strcmp(it.number, last_item) != 0) {
                inv_report_page_check(page, SEC_ITEM, item_lines + line_lines);
                rpt_print_section(SEC_ITEM, 0, 'N');
                std::memcpy(last_item, it.number, sizeof last_item);
            }
            if (inv_report_page_check(page, SEC_REFERENCE)) rpt_print_section(SEC_ITEM, 0, 'N');
            rpt_print_section(SEC_REFERENCE, 0, 'N');
            count += 1;
        }
    }
    if (count > 0) inv_report_line(page, SEC_END);
}

const char* menu[] = {"", "Print"};

const ListProgram program = {
    "03.01", "Reference Information", 16, files, 0, menu, 1, nullptr, defaults, bind, screens, 2, print,
    nullptr, true,
};

}  // namespace

int ksin16_main() { inv_list_run(program); }
