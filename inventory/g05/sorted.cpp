// The station's work file of a sorted report.
#include "inventory/g05/sorted.h"

#include "inventory/model/reports.h"

#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/dispatch.h"
#include "runtime/frame/numtext.h"
#include "runtime/report/report.h"
#include "runtime/screen/screen.h"

int sorted_open() {
    char name[NEXT_TEXT_SIZE + 80];
    int slot = -1;
    if (db_work_name(name, sizeof name) != 0 || db_open(name, 1, &slot) != 0) return -1;
    return slot;
}

int sorted_print(int slot, int32_t count, const uint8_t* header, int layout,
                 void (*list)(int slot, int32_t count, const uint8_t* header), void (*on_back)()) {
    rpt_state.layout = static_cast<int16_t>(layout);
    int result = 0;
    if (rpt_open() == 0) {
        if (rpt_choose_destination() == E_BACK) {
            rpt_close_layout();
            on_back();
            result = E_BACK;
        } else {
            list(slot, count, header);
        }
    }
    // The listing gets the slot by value, so this copy still names the file here. One drop covers
    // a failed rpt_open, an abandoned destination and a finished listing; only the abandoned one
    // changes the result from 0.
    inv_work_drop(&slot);
    return result;
}

int sorted_submit(int* slot, int32_t count, int length) {
    // The file is closed before the sort is asked for, and the caller's slot becomes -1 so that no
    // closed slot number stays in use.
    db_close(*slot);
    *slot = -1;
    scr_goto(19, 0);
    return inv_work_submit(count, length);
}
