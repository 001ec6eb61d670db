// Finding a code of a code table by its number.
#include "inventory/g01/codes.h"

#include <cstring>

#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/msg.h"

namespace {

// Call-site numbers handed to msg_show along with the message, one for each place where the
// look-up can fail.
enum : int { W_NUMBER = 30, W_NEXT = 31, W_LOCK = 32, W_READ = 33, W_IN_USE = 34 };

// Goes through the bound text, so a typed "007" comes back as "7"; text has room for three digits
// and the terminator.
void show_number(CodeLookup* l, int32_t recno) {
    text_sprintf(l->text, "%ld", static_cast<long>(recno));
    form_show_fields(l->screen, 0);
}

// The next code in use after the last one shown; 0 past the largest (message
// 5, and the next blank entry starts at 1 again) or after an error.
int32_t next_in_use(CodeLookup* l) {
    // A locked record counts as in use, and free ones are passed over: with last 4, 5 free and 6
    // locked, the result is 6.
    for (int32_t r = l->last + 1; r <= l->largest; ++r) {
        const int e = db_is_free(r, l->slot);
        if (e == E_IN_USE || e == E_LOCKED) return r;
        if (e != 0) {
            msg_show(W_NEXT, e, l->file_text);
            return 0;
        }
    }
    l->last = 0;
    msg_show(W_NEXT, E_SHORT, l->file_text);
    return 0;
}

}  // namespace

void code_lookup_init(CodeLookup* l, int slot, int32_t largest, int screen, int not_in_use) {
    // Clears last, recno and locked, and also clear_not_in_use, so a caller wanting that option
    // sets it after this call.
    std::memset(l, 0, sizeof *l);
    l->slot = slot;
    l->largest = largest;
    l->screen = screen;
    l->not_in_use = not_in_use;
    text_sprintf(l->file_text, "%s", db_slot_name(slot));
}

void code_lookup_release(CodeLookup* l) {
    // Needs recno as it was when locked, so callers zero recno only after releasing.
    if (l->locked && l->recno > 0) lock_release(l->recno, l->slot);
    l->locked = false;
}

int code_number(const char* text, int32_t* out) {
    const char* p = text;
    while (*p == ' ') ++p;
    if (*p == '\0') return 0;
    int32_t n = 0;
    int digits = 0;
    // Digits past the cap are counted but not added, so n stays at or below 999999 and cannot
    // overflow.
    for (; *p >= '0' && *p <= '9'; ++p, ++digits)
        if (n < 100000) n = n * 10 + (*p - '0');
    while (*p == ' ') ++p;
    // Blanks are accepted only around the digits: " 12 " gives 12, "1 2" gives -1 and leaves *out
    // alone.
    if (*p != '\0' || digits == 0) return -1;
    *out = n;
    return 1;
}

bool code_in_use(int slot, int32_t recno, int where) {
    const int e = db_is_free(recno, slot);
    if (e == E_IN_USE || e == E_LOCKED) return true;
    if (e != 0) msg_show(where, e, db_slot_name(slot));
    return false;
}

int code_lookup(CodeLookup* l, int lock) {
    // A repeated call first gives up the code found before, so one look-up holds at most one lock.
    code_lookup_release(l);
    l->recno = 0;
    for (;;) {
        form_bind('S', l->screen, 1, l->text, sizeof l->text);
        int16_t state = 0;
        const int rc = entry_run(-l->screen, 0, &state);
        if (rc == E_BACK) return E_BACK;
        if (rc != 0) continue;
        int32_t n = 0;
        const int typed = code_number(l->text, &n);
        if (typed < 0 || (typed > 0 && (n < 1 || n > l->largest))) {
            msg_show(W_NUMBER, E_INVALID, "");
            continue;
        }
        if (typed == 0) {
            n = next_in_use(l);
            if (n == 0) continue;
            show_number(l, n);
            // Set before the lock is tried: if code 5 is refused, the next Enter goes on from 6
            // instead of stopping at 5 again.
            l->last = n;
        }
        if (lock) {
            const int e = lock_acquire(n, l->slot);
            if (e) {
                msg_show(W_LOCK, e, l->file_text);
                continue;
            }
        }
        // Both are set before the tests below, because their failure paths release through them.
        l->recno = n;
        l->locked = lock != 0;
        // Locked, the record cannot change its state any more: it is tested now.
        if (!code_in_use(l->slot, n, W_IN_USE)) {
            code_lookup_release(l);
            l->recno = 0;
            msg_show(W_IN_USE, l->not_in_use, l->file_text);
            if (l->clear_not_in_use) {
                l->text[0] = '\0';
                form_show_fields(l->screen, 0);
            }
            continue;
        }
        int32_t r = n;
        const int e = db_data_op(&r, l->slot, 'g');
        if (e) {
            msg_show(W_READ, e, l->file_text);
            code_lookup_release(l);
            l->recno = 0;
            continue;
        }
        // A typed code moves the position too: after 12, Enter alone searches from 13.
        l->last = n;
        show_number(l, n);
        return 0;
    }
}
