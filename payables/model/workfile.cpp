// This station's report work file in record order, many records a transfer.
#include "payables/model/workfile.h"

#include <cstring>

#include "runtime/data/slots.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/programs/sort.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

// Moves fixed-length records through one memory block, so a file transfer carries many, and hands
// the finished file to the sort. Writing runs begin, put per record, then a final flush, as put
// writes only when the next record won't fit. Reading runs rewind, then get until nonzero. Both
// directions share the block and its position.
void ap_work_begin(WorkStream* w, int slot, int reclen) {
    w->slot = slot;
    w->reclen = reclen;
    w->records = 0;
    w->used = w->filled = 0;
}

int ap_work_flush(WorkStream* w) {
    if (w->used == 0) return 0;
    const int e = db_write(w->block, -1, w->used, w->slot);
    // Emptied even after a failed write, so those records are not written again.
    w->used = 0;
    return e;
}

int ap_work_put(WorkStream* w, const void* record) {
    if (w->used + w->reclen > static_cast<int>(sizeof w->block))
        if (int e = ap_work_flush(w)) return e;
    std::memcpy(w->block + w->used, record, static_cast<size_t>(w->reclen));
    w->used += w->reclen;
    ++w->records;
    return 0;
}

void ap_work_rewind(WorkStream* w, int slot, int reclen) {
    ap_work_begin(w, slot, reclen);
    // Byte offset reclen is where record 1 starts.
    db_seek(slot, reclen);
}

int ap_work_get(WorkStream* w, void* out) {
    if (w->used >= w->filled) {
        const int want = static_cast<int>(sizeof w->block) / w->reclen * w->reclen;
        int e = db_read(w->block, -1, want, w->slot);
        // Only whole records count: 250 bytes moved at reclen 100 leave filled at 200, and a read
        // error waits until none arrive.
        w->filled = static_cast<int>(db_last_moved()) / w->reclen * w->reclen;
        w->used = 0;
        if (w->filled == 0) return e ? e : E_SHORT;
    }
    std::memcpy(out, w->block + w->used, static_cast<size_t>(w->reclen));
    w->used += w->reclen;
    ++w->records;
    return 0;
}

void ap_sort_and_chain(const char* next, int32_t end, int reclen, int keyoff, int keylen, int row) {
    constexpr int W_SORT = 90;
    SortJob job{};
    db_work_name(job.path, sizeof job.path);
    text_sprintf(job.next, "%s", next);
    job.first = 1;
    // Exclusive: ten records after the header give end 11.
    job.end = end;
    job.reclen = static_cast<uint16_t>(reclen);
    job.keylen = static_cast<uint16_t>(keylen);
    job.keyoff = static_cast<int16_t>(keyoff);
    const SortJob* jobs[] = {&job, nullptr};
    scr_goto(row, 0);
    scr_use_attr(0);
    scr_flush();
    const int rc = sort_submit(jobs);
    msg_show(W_SORT, rc, "");
    db_work_delete();
}
