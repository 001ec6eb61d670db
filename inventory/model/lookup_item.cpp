// The item look-up shared by the item-keyed programs.
#include "inventory/model/lookup_item.h"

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
#include "runtime/screen/keyboard.h"
#include "runtime/screen/lookup.h"
#include "runtime/screen/msg.h"

namespace {

enum : int { WHERE_SEARCH = 20, WHERE_LOCK = 21, WHERE_READ = 22 };

int key_length(int key) { return key == 1 ? INV_KEY_BY_NUMBER : INV_KEY_BY_GROUP; }

uint8_t* saved_key(ItemLookup* l, int key) { return key == 1 ? l->key_number : l->key_group; }

// The entry text: the key bytes of the saved key (its record number left
// out), up to the first NUL.
void text_from_key(ItemLookup* l) {
    const uint8_t* k = saved_key(l, l->key);
    const int n = key_length(l->key) - 4;
    int i = 0;
    for (; i < n && k[i]; ++i) l->text[i] = static_cast<char>(k[i]);
    l->text[i] = '\0';
}

// The item's stored key bytes: item number, or group and item number.
void stored_text(ItemLookup* l, int element, int width, uint8_t* out) {
    char t[IW_ITEM_NUMBER + 1] = {};
    if (fld_get_data(element, t, l->items_slot) != 0) std::memset(t, ' ', sizeof t - 1);
    for (int i = 0; i < width; ++i) out[i] = t[i] ? static_cast<uint8_t>(t[i]) : ' ';
}

void show_keys(ItemLookup* l) {
    const int other = l->key_screens[l->key == 1 ? 1 : 0];
    form_blank_fields(other, 0);
    form_show_fields(l->key_screens[l->key - 1], 0);
}

// Finds the record of the key entered: its number, or 0 after the message.
int32_t search(ItemLookup* l) {
    const int slot = l->key == 1 ? l->number_slot : l->group_slot;
    uint8_t buf[INV_KEY_BY_GROUP] = {};
    const bool blank = text_is_blank(l->text) != 0;
    int32_t r;
    if (blank) {
        std::memcpy(buf, saved_key(l, l->key), static_cast<size_t>(key_length(l->key)));
        r = key_find(buf, key_length(l->key), 1, slot);
        // At the end of the index the next blank entry starts at the first item.
        if (r == -E_NO_KEY) std::memset(saved_key(l, l->key), 0, static_cast<size_t>(key_length(l->key)));
    } else {
        // The typed beginning: the blanks the field pads it with are not part of it.
        size_t n = strnlen(l->text, static_cast<size_t>(key_length(l->key) - 4));
        while (n > 0 && l->text[n - 1] == ' ') --n;
        std::memcpy(buf, l->text, n);
        r = key_find(buf, static_cast<int>(n), 0, slot);
    }
    if (r > 0) return r;
    if (r == -E_NO_KEY) msg_show(WHERE_SEARCH, blank ? E_SHORT : E_NO_KEY, l->file_text);
    else msg_show(WHERE_SEARCH, r == 0 ? E_DAMAGED : -r, l->file_text);
    return 0;
}

int lock_slot(const ItemLookup* l) { return l->lock_slot >= 0 ? l->lock_slot : l->items_slot; }

}  // namespace

void inv_lookup_init(ItemLookup* l, int items_slot, int number_slot, int group_slot) {
    std::memset(l, 0, sizeof *l);
    l->items_slot = items_slot;
    l->number_slot = number_slot;
    l->group_slot = group_slot;
    l->key_screens[0] = 2;
    l->key_screens[1] = 3;
    l->header_screen = 4;
    l->lock_slot = -1;
    l->read_op = 'g';
    l->key = 1;
    text_sprintf(l->file_text, "KSIN%s01.DAT", prog_ctx.company);
    std::memcpy(l->lock_text, l->file_text, sizeof l->lock_text);
}

void inv_lookup_release(ItemLookup* l) {
    if (l->locked && l->recno > 0) lock_release(l->recno, lock_slot(l));
    l->locked = false;
}

void inv_lookup_clear_key(ItemLookup* l, int key) {
    std::memset(saved_key(l, key), 0, static_cast<size_t>(key_length(key)));
}

void inv_lookup_set_keys(ItemLookup* l, int32_t recno) {
    stored_text(l, IE_ITEM_NUMBER, IW_ITEM_NUMBER, l->key_number);
    be_put32(l->key_number + IW_ITEM_NUMBER, static_cast<uint32_t>(recno));
    stored_text(l, IE_GROUP, IW_GROUP, l->key_group);
    stored_text(l, IE_ITEM_NUMBER, IW_ITEM_NUMBER, l->key_group + IW_GROUP);
    be_put32(l->key_group + IW_GROUP + IW_ITEM_NUMBER, static_cast<uint32_t>(recno));
}

int inv_lookup_item(ItemLookup* l, int lock) {
    inv_lookup_release(l);
    l->recno = 0;
    text_from_key(l);
    for (;;) {
        const int screen = l->key_screens[l->key - 1];
        form_bind('S', screen, 1, l->text, sizeof l->text);
        lookup_recno = 0;
        int16_t state = 0;
        const int rc = entry_run(-screen, 0, &state);
        if (rc == E_BACK) {
            if (l->key == 2 && l->back_to_first_key) {
                form_blank_fields(screen, 0);
                l->key = 1;
                text_from_key(l);
                continue;
            }
            return E_BACK;
        }
        // The key screen cannot be entered (its screens are not loaded): asking
        // again would only fail again.
        if (rc != 0) msg_end_program();
        if (state == -1) {
            if (l->fixed_key) continue;
            form_blank_fields(screen, 0);
            l->key = l->key == 1 ? 2 : 1;
            text_from_key(l);
            continue;
        }

        int32_t recno = lookup_recno;
        lookup_recno = 0;
        if (recno <= 0) recno = search(l);
        // After a refusal the field keeps the key with the cursor behind it,
        // so that Enter tries the same item again.
        if (recno <= 0) {
            kbd_next_input_at_end();
            continue;
        }

        const int ls = lock_slot(l);
        if (lock) {
            const int e = lock_acquire(recno, ls);
            if (e) {
                msg_show(WHERE_LOCK, e, l->lock_text);
                if (l->return_on_refusal && e == E_LOCKED) return e;
                kbd_next_input_at_end();
                continue;
            }
        }
        l->recno = recno;
        l->locked = lock != 0;
        int32_t n = recno;
        const int e = db_data_op(&n, l->items_slot, l->read_op);
        if (e) {
            // The read fails: the lock just taken goes with it.
            msg_show(WHERE_READ, e, l->file_text);
            inv_lookup_release(l);
            l->recno = 0;
            kbd_next_input_at_end();
            continue;
        }
        inv_lookup_set_keys(l, recno);
        if (l->check) {
            const int c = l->check(l, l->check_context);
            if (c != 0) {
                inv_lookup_release(l);
                l->recno = 0;
                if (c == -1) {
                    kbd_next_input_at_end();
                    continue;
                }
                return c;
            }
        }
        text_from_key(l);
        show_keys(l);
        if (l->header_screen) form_show_fields(l->header_screen, 0);
        return 0;
    }
}
