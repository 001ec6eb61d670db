// KSIN20 "Unit Conversion": lists the unit conversions of a range of
// numbers, each factor under the direction it was entered in.
#include "inventory/model/items.h"
#include "inventory/model/listframe.h"
#include "inventory/model/lists.h"
#include "inventory/model/programs.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/report/report.h"
#include "runtime/screen/form.h"

namespace {

// Prints one line for each conversion record in use within a range of record numbers, with the
// factor in one of two columns. The program table hands start, defaults, bind and print to
// inv_list_run, and they share numbers, which holds the slot and the range. print binds its local
// variables to section 2 once, then refills them for each record before the line goes out.
enum : int { S_OPTIONS = 4 };

int conversions = -1;
FileRequest files[] = {
    {INV_FILE_CONVERSIONS, 1, 0, &conversions},
    {0, 0, 0, nullptr},
};

NumberRange numbers{-1, S_OPTIONS, 0, 1, 1};

void start() {
    // numbers is built with slot -1, so the slot in conversions must be copied in before the range
    // is used.
    numbers.slot = conversions;
    inv_number_range_start(&numbers);
}
void defaults() { inv_number_range_defaults(&numbers); }
void bind() { inv_number_range_bind(&numbers); }

const ListScreen screens[] = {{S_OPTIONS, nullptr, nullptr, nullptr}};

void print(ReportPage* page) {
    ReportHeading heading;
    inv_bind_heading(&heading, page, 3, 4, 1, 2);
    double number = 0, forward = 0, reverse = 0;
    inv_report_bind(2, 1, &number);
    inv_report_bind(2, 2, &forward);
    inv_report_bind(2, 3, &reverse);
    int32_t first, last;
    inv_number_range_bounds(&numbers, &first, &last);
    for (int32_t n = first; n <= last; ++n) {
        if (db_get_in_use(n, conversions) != 0) continue;
        double factor = 0;
        uint8_t direction = 0;
        fld_get_data(IE_FACTOR, &factor, conversions);
        fld_get_data(IE_DIRECTION, &direction, conversions);
        number = n;
        // The column that does not apply is set to 0: a factor of 12 with direction 0 gives
        // forward 12 and reverse 0, any other direction the opposite.
        forward = direction == 0 ? factor : 0;
        reverse = direction == 0 ? 0 : factor;
        inv_report_line(page, 2);
    }
}

const char* menu[] = {"", "Print"};

const ListProgram program = {
    "03.01", "Unit Conversion", 20, files, 0, menu, 1, start, defaults, bind, screens, 1, print, nullptr, false,
};

}  // namespace

int ksin20_main() { inv_list_run(program); }
