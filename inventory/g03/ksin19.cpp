// KSIN19 "Product Categories": lists the categories of a range of numbers.
// A page takes at most 66 lines, whatever the layout's page length.
#include "inventory/model/items.h"
#include "inventory/model/listframe.h"
#include "inventory/model/lists.h"
#include "inventory/model/programs.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/report/report.h"
#include "runtime/screen/form.h"

namespace {

enum : int { S_OPTIONS = 4 };
constexpr int PAGE_LINES = 66;

int categories = -1;
FileRequest files[] = {
    {INV_FILE_CATEGORIES, 1, 0, &categories},
    {0, 0, 0, nullptr},
};

NumberRange numbers{-1, S_OPTIONS, 0, 1, 1};

void start() {
    numbers.slot = categories;
    inv_number_range_start(&numbers);
}
void defaults() { inv_number_range_defaults(&numbers); }
void bind() { inv_number_range_bind(&numbers); }

const ListScreen screens[] = {{S_OPTIONS, nullptr, nullptr, nullptr}};

void print(ReportPage* page) {
    ReportHeading heading;
    inv_bind_heading(&heading, page, 1, 2, 3, 4);
    double number = 0, count = 0;
    inv_report_bind(2, 1, &number);
    inv_report_bind(3, 1, &count);
    page->limit = PAGE_LINES;
    // Records 1 to the capacity only: a number beyond it is no category.
    int32_t first, last;
    inv_number_range_bounds(&numbers, &first, &last);
    for (int32_t n = first; n <= last; ++n) {
        if (db_get_in_use(n, categories) != 0) continue;
        number = n;
        inv_report_line(page, 2);
        count += 1;
    }
    if (page->page > 0) inv_report_line(page, 3);
}

const char* menu[] = {"", "Print"};

const ListProgram program = {
    "03.00", "Product Categories", 19, files, 0, menu, 1, start, defaults, bind, screens, 1, print, nullptr, false,
};

}  // namespace

int ksin19_main() { inv_list_run(program); }
