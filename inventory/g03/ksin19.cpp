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

int32_t capacity = 0;
double from = 1, to = 1;

void start() {
    capacity = inv_capacity(categories);
    char low[] = "1", high[12];
    text_sprintf(high, "%ld", static_cast<long>(capacity > 0 ? capacity : 1));
    form_set_range(S_OPTIONS, 1, low, high);
    form_set_range(S_OPTIONS, 2, low, high);
}

void defaults() {
    from = 1;
    to = capacity > 0 ? capacity : 1;
}

void bind() {
    form_bind('S', S_OPTIONS, 1, &from);
    form_bind('S', S_OPTIONS, 2, &to);
}

const ListScreen screens[] = {{S_OPTIONS, nullptr, nullptr, nullptr}};

void print(ReportPage* page) {
    ReportHeading heading;
    inv_bind_heading(&heading, page, 1, 2, 3, 4);
    double number = 0, count = 0;
    inv_report_bind(2, 1, &number);
    inv_report_bind(3, 1, &count);
    page->limit = PAGE_LINES;
    // Records 1 to the capacity only: a number beyond it is no category.
    const int32_t first = from < 1 ? 1 : static_cast<int32_t>(from);
    const int32_t last = to > capacity ? capacity : static_cast<int32_t>(to);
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
