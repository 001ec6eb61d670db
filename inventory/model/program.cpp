// What every inventory program does the same way.
#include "inventory/model/program.h"

#include <cstring>

#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/screen/form.h"
#include "runtime/screen/screen.h"

namespace {

template <size_t N>
void copy_text(char (&out)[N], const char* s) {
    const size_t n = strnlen(s, N - 1);
    std::memcpy(out, s, n);
    out[n] = '\0';
}

}  // namespace

void inv_program_start(const char* version, const char* title, int number) {
    copy_text(prog_ctx.module, "KSIN");
    copy_text(prog_ctx.version, version);
    copy_text(prog_ctx.title, title);
    prog_ctx.program = static_cast<uint8_t>(number);
    prog_startup();
    form_load();
    scr_reset(0);
    form_draw(1);
}

void inv_file_name(char (&out)[16], int fileno) {
    text_sprintf(out, "KSIN%s%02d.DAT", prog_ctx.company, fileno);
}

int32_t inv_capacity(int slot) {
    DataFileHeader h;
    return db_read_header(&h, slot) == 0 ? h.capacity : 0;
}

int inv_hold(int32_t recno, int slot) {
    int e;
    while ((e = lock_acquire(recno, slot)) == E_LOCKED) db_wait();
    return e ? db_report_error(e, slot) : 0;
}

int inv_record_state(int32_t recno, int slot) {
    int e;
    while ((e = db_is_free(recno, slot)) == E_LOCKED) db_wait();
    return e;
}
