// The station's work file of a sorted report.
#include "inventory/g05/sorted.h"

#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/dispatch.h"
#include "runtime/frame/numtext.h"
#include "runtime/programs/sort.h"
#include "runtime/report/report.h"
#include "runtime/screen/screen.h"

int sorted_open() {
    char name[NEXT_TEXT_SIZE + 80];
    int slot = -1;
    if (db_work_name(name, sizeof name) != 0 || db_open(name, 1, &slot) != 0) return -1;
    return slot;
}

bool sorted_size_is(int slot, int32_t count, int length) {
    if (count < 0 || length < 1) return false;
    uint8_t probe[256];
    if (length > static_cast<int>(sizeof probe)) return false;
    // The last record reads whole and the file ends right after it.
    if (count > 0 && db_read(probe, count, length, slot) != 0) return false;
    db_read(probe, count + 1, length, slot);
    return db_last_moved() == 0;
}

void sorted_drop(int* slot) {
    if (*slot >= 0) db_close(*slot);
    *slot = -1;
    db_work_delete();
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
    sorted_drop(&slot);
    return result;
}

int sorted_submit(int* slot, int32_t count, int length, int program) {
    db_close(*slot);
    *slot = -1;
    SortJob job{};
    db_work_name(job.path, sizeof job.path);
    text_sprintf(job.next, "P%s%d", prog_ctx.module, program);
    job.first = 1;
    job.end = count + 1;
    job.reclen = static_cast<uint16_t>(length);
    job.keylen = static_cast<uint16_t>(length);
    job.keyoff = 0;
    const SortJob* jobs[] = {&job, nullptr};
    scr_goto(19, 0);
    return sort_submit(jobs);
}
