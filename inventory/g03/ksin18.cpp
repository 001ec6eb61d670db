// KSIN18 "Explosion Relationships": lists the bills of materials of a range
// of parent items, each child under its parent, level by level below it
// unless only the children directly under the parent are asked for.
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

enum : int { S_OPTIONS = 4 };
enum : int { SEC_PARENT = 2, SEC_DEEPER = 3, SEC_COUNT = 4, SEC_DIRECT = 5 };

// Levels the walk goes down: a child on the deepest level is listed, its own
// children are not.
constexpr int MAX_DEPTH = 255;

ItemSelection sel{};
int relations = -1;
FileRequest files[] = {
    {INV_FILE_ITEMS, 1, 0, &sel.items},
    {INV_FILE_BY_NUMBER, 1, 0, &sel.by_number},
    {INV_FILE_BY_GROUP, 1, 0, &sel.by_group},
    {INV_FILE_BY_SEQUENCE, 1, 0, &sel.by_sequence},
    {INV_FILE_RELATIONS, 1, 0, &relations},
    {0, 0, 0, nullptr},
};

double level_from = 0, level_to = 255;
char child_from[IW_ITEM_NUMBER + 1], child_to[IW_ITEM_NUMBER + 1];
char single[2];

void defaults() {
    inv_selection_defaults(&sel, 1);
    level_from = 0;
    level_to = 255;
    text_sprintf(child_from, "%21r", ' ');
    text_sprintf(child_to, "%21r", 'z');
    text_sprintf(single, "Y");
}

void bind() {
    inv_selection_bind(&sel, S_OPTIONS, S_OPTIONS, 2);
    form_bind('S', S_OPTIONS, 6, &level_from);
    form_bind('S', S_OPTIONS, 7, &level_to);
    form_bind('S', S_OPTIONS, 8, child_from);
    form_bind('S', S_OPTIONS, 9, child_to);
    form_bind('S', S_OPTIONS, 10, single);
}

const ListScreen screens[] = {{S_OPTIONS, nullptr, nullptr, nullptr}};

bool read_item(int32_t rec) {
    int32_t n = rec;
    return db_data_op(&n, sel.items, 'G') == 0;
}

// One parent's bill: a stack of relation records, one per level, walked
// depth first; path[d] is the item whose relations level d + 1 walks.
struct BillWalk {
    int32_t stack[MAX_DEPTH];
    int32_t steps[MAX_DEPTH];   // relations taken on each level: a chain that loops ends
    int32_t path[MAX_DEPTH + 1];
    int depth;
};

void print(ReportPage* page) {
    ReportHeading heading;
    inv_bind_heading(&heading, page, 1, 2, 3, 4);
    double count = 0;
    int16_t depth_shown = 0;
    inv_report_bind(SEC_DEEPER, 1, &depth_shown);
    inv_report_bind(SEC_DIRECT, 1, &depth_shown);
    inv_report_bind(SEC_COUNT, 1, &count);
    const int parent_lines = inv_section_lines(SEC_PARENT), child_lines = inv_section_lines(SEC_DIRECT);
    const int32_t item_capacity = inv_capacity(sel.items), relation_capacity = inv_capacity(relations);
    const bool all_levels = single[0] != 'Y';

    if (inv_selection_keys(&sel) != 0) return;
    static BillWalk w;
    int32_t parent;
    while ((parent = inv_walk_item(&sel.range)) > 0) {
        uint8_t level = 0;
        int32_t first = 0;
        fld_get_data(IE_EXPLOSION_LEVEL, &level, sel.items);
        fld_get_data(IE_FIRST_RELATION, &first, sel.items);
        if (level < level_from || level > level_to || first == 0) continue;
        w.depth = 1;
        w.stack[0] = first;
        w.steps[0] = 0;
        w.path[0] = parent;
        bool parent_shown = false;
        while (w.depth > 0) {
            const int d = w.depth;
            if (++w.steps[d - 1] > relation_capacity ||
                !inv_chain_read(relations, w.stack[d - 1], w.path[d - 1], relation_capacity)) {
                --w.depth;
                continue;
            }
            int32_t child = 0, next = 0;
            fld_get_data(IE_CHILD, &child, relations);
            fld_get_data(IE_NEXT, &next, relations);
            w.stack[d - 1] = next;
            if (child < 1 || child > item_capacity || !read_item(child)) continue;
            if (!inv_text_in_range(sel.items, IE_ITEM_NUMBER, IW_ITEM_NUMBER, child_from, child_to)) continue;
            const int section = d == 1 ? SEC_DIRECT : SEC_DEEPER;
            // The parent, read again for its line, then the child again.
            auto parent_line = [&] {
                if (read_item(parent)) rpt_print_section(SEC_PARENT, 0, 'N');
                read_item(child);
            };
            if (!parent_shown) {
                inv_report_page_check(page, SEC_PARENT, parent_lines + child_lines);
                parent_line();
                parent_shown = true;
            }
            if (inv_report_page_check(page, section)) parent_line();
            depth_shown = static_cast<int16_t>(d);
            rpt_print_section(section, 0, 'N');
            count += 1;
            if (!all_levels || d >= MAX_DEPTH) continue;
            int32_t below = 0;
            fld_get_data(IE_FIRST_RELATION, &below, sel.items);
            bool on_path = false;
            for (int k = 0; k < d && !on_path; ++k) on_path = w.path[k] == child;
            if (below == 0 || on_path) continue;
            w.path[d] = child;
            w.stack[d] = below;
            w.steps[d] = 0;
            ++w.depth;
        }
    }
    if (page->page > 0) inv_report_line(page, SEC_COUNT);
}

const char* menu[] = {"", "Print"};

const ListProgram program = {
    "03.01", "Explosion Relationships", 18, files, IE_EXPLOSION_ON, menu, 1, nullptr, defaults, bind,
    screens, 1, print, nullptr, false,
};

}  // namespace

int ksin18_main() { inv_list_run(program); }
