// The vendor search shared by the vendor-keyed payables programs.
#include "payables/model/vendors.h"

#include <cstring>

#include "runtime/data/btree.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/lookup.h"
#include "runtime/screen/msg.h"

namespace {

// Runs the operator's search for a vendor by number or by name, with one state struct kept between
// calls. The entry loop turns typed text, an empty entry or a look-up pick into a record number,
// locks that record if asked, reads it and then saves its keys for both orders. Those saved keys
// are where the next empty entry continues. A failed step returns to the entry screen without a
// lock held.
enum : int { WHERE_SEARCH = 20, WHERE_LOCK = 21, WHERE_READ = 22 };

// Both lengths include the four-byte record number that follows the text in a key.
int key_length(int mode) { return mode == 1 ? AP_KEY_BY_NUMBER : AP_KEY_BY_NAME; }
uint8_t* saved_key(VendorFind* v, int mode) { return mode == 1 ? v->key_number : v->key_name; }
char* key_text(VendorFind* v, int mode) { return mode == 1 ? v->number_text : v->name_text; }
int key_slot(const VendorFind* v, int mode) { return mode == 1 ? v->number_slot : v->name_slot; }

// A text field of the vendor in the record buffer, in its stored width.
void stored_text(const VendorFind* v, int element, int width, char* out) {
    // A field that can't be read is shown as blanks, not as whatever the buffer held.
    if (fld_get_data(element, out, v->vendors_slot) != 0) std::memset(out, ' ', static_cast<size_t>(width));
    out[width] = '\0';
}

// Finds the vendor of the key entered: its record number, or 0 after the
// message.
int32_t search(VendorFind* v) {
    const int mode = v->mode, len = key_length(mode);
    const char* text = key_text(v, mode);
    uint8_t buf[AP_KEY_BY_NAME] = {};
    const bool blank = text_is_blank(text) != 0;
    int32_t r;
    if (blank) {
        // The next vendor after the last one found in this order.
        std::memcpy(buf, saved_key(v, mode), static_cast<size_t>(len));
        // Works on a copy, so the saved key moves on only after a successful read. If the lock is
        // refused, another empty entry finds the same vendor again.
        r = key_find(buf, len, 1, key_slot(v, mode));
        // At the end of the index the next empty entry starts at the first vendor.
        if (r == -E_NO_KEY) std::memset(saved_key(v, mode), 0, static_cast<size_t>(len));
    } else {
        // The typed beginning, without the blanks that pad the field.
        size_t n = strnlen(text, static_cast<size_t>(len - 4));
        while (n > 0 && text[n - 1] == ' ') --n;
        std::memcpy(buf, text, n);
        // Searching over the stripped length makes the entry a prefix: "BEL" padded with blanks
        // can find "BELL".
        r = key_find(buf, static_cast<int>(n), 0, key_slot(v, mode));
    }
    if (r > 0) return r;
    // Running off the end of the index and finding no match for a typed text give different
    // messages.
    if (r == -E_NO_KEY) msg_show(WHERE_SEARCH, blank ? E_SHORT : E_NO_KEY, v->file_text);
    else msg_show(WHERE_SEARCH, r == 0 ? E_DAMAGED : -r, v->file_text);
    return 0;
}

void show_found(const VendorFind* v) {
    for (int s : v->key_screens) form_show_fields(s, 0);
    for (int s : v->show_screens) {
        if (s == 0) break;
        form_show_fields(s, 0);
    }
}

}  // namespace

void ap_vendor_find_init(VendorFind* v, int vendors_slot, int number_slot, int name_slot) {
    // Zeroed keys sort before the stored ones, which makes the first empty entry start at the
    // first vendor.
    std::memset(v, 0, sizeof *v);
    v->vendors_slot = vendors_slot;
    v->number_slot = number_slot;
    v->name_slot = name_slot;
    v->key_screens[0] = 3;
    v->key_screens[1] = 4;
    v->read_op = 'G';
    v->mode = 1;
    ap_file_text(v->file_text, sizeof v->file_text, AP_FILE_VENDORS);
}

void ap_vendor_release(VendorFind* v) {
    if (v->locked && v->recno > 0) lock_release(v->recno, v->vendors_slot);
    // Cleared so that a second release does nothing.
    v->locked = false;
}

void ap_vendor_set_keys(VendorFind* v, int32_t recno) {
    stored_text(v, AE_VENDOR, AW_VENDOR, v->number_text);
    stored_text(v, AE_NAME, AW_NAME, v->name_text);
    std::memcpy(v->key_number, v->number_text, AW_VENDOR);
    // Big-endian, as the index orders its keys; vendors of equal name are then stepped through by
    // record number.
    be_put32(v->key_number + AW_VENDOR, static_cast<uint32_t>(recno));
    std::memcpy(v->key_name, v->name_text, AW_NAME);
    be_put32(v->key_name + AW_NAME, static_cast<uint32_t>(recno));
}

void ap_vendor_blank(const VendorFind* v) {
    for (int s : v->key_screens) form_blank_fields(s, 0);
    for (int s : v->show_screens) {
        if (s == 0) break;
        form_blank_fields(s, 0);
    }
}

int ap_vendor_find(VendorFind* v, int lock) {
    // Gives up the previous vendor before asking, so its lock isn't held while the operator types.
    ap_vendor_release(v);
    v->recno = 0;
    form_bind('S', v->key_screens[0], 1, v->number_text, sizeof v->number_text);
    form_bind('S', v->key_screens[1], 1, v->name_text, sizeof v->name_text);
    for (;;) {
        const int screen = v->key_screens[v->mode - 1];
        // Cleared before the entry so that a pick from an earlier look-up isn't taken as this
        // one's answer.
        lookup_recno = 0;
        int16_t state = 0;
        // A negative screen number passes on the cut option.
        const int rc = entry_run(v->cut ? -screen : screen, 0, &state);
        if (rc == E_BACK) {
            if (v->mode == 2) {
                // Backing out of the name goes to the number.
                v->mode = 1;
                continue;
            }
            return E_BACK;
        }
        if (rc != 0) continue;
        if (state == -1) {
            v->mode = v->mode == 1 ? 2 : 1;
            continue;
        }

        int32_t recno = lookup_recno;
        lookup_recno = 0;
        // A picked record needs no key search; typed text is used only without a pick.
        if (recno <= 0) recno = search(v);
        if (recno <= 0) continue;

        if (lock) {
            // Locked before the read, so the buffer holds the record as it stands under the lock.
            const int e = lock_acquire(recno, v->vendors_slot);
            if (e) {
                msg_show(WHERE_LOCK, e, v->file_text);
                continue;
            }
        }
        v->recno = recno;
        // Set before the read because ap_vendor_release relies on both fields to drop the lock if
        // the read fails.
        v->locked = lock != 0;
        int32_t n = recno;
        const int e = db_data_op(&n, v->vendors_slot, v->read_op);
        if (e) {
            // The read fails: the lock just taken goes with it.
            msg_show(WHERE_READ, e, v->file_text);
            ap_vendor_release(v);
            v->recno = 0;
            continue;
        }
        // Taken from the record just read, so a vendor found by number or by pick also sets the
        // place in name order.
        ap_vendor_set_keys(v, recno);
        show_found(v);
        return 0;
    }
}
