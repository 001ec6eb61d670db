// What every inventory program does the same way.
#include "inventory/model/program.h"

#include "inventory/model/items.h"

#include <cstring>

#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/programs/start.h"
#include "runtime/screen/form.h"
#include "runtime/screen/screen.h"

// Thin helpers over the runtime, two of which wait out another station's lock by calling db_wait
// and trying again for as long as the answer is E_LOCKED, with no limit of their own.
void inv_program_start(const char* version, const char* title, int number) {
    prog_begin_screen("KSIN", number, version, title);
}

void inv_form_decimals(const ItemControlRecord& ctl) {
    const uint8_t decimals[] = {ctl.cost_decimals, ctl.price_decimals, ctl.quantity_decimals, ctl.weight_decimals};
    form_set_decimals(decimals, 4);
}

void inv_file_name(char (&out)[16], int fileno) {
    // Company 01 and file 5 give KSIN0105.DAT; the number is padded to two digits.
    text_sprintf(out, "KSIN%s%02d.DAT", prog_ctx.company, fileno);
}

int32_t inv_capacity(int slot) {
    DataFileHeader h;
    // h is not initialised, so its capacity may be used only after a successful header read.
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
    // Unlike in inv_hold, an error goes back to the caller without a message.
    return e;
}
