// Walking the items of a selection between two keys of an item index.
#include "inventory/model/lists.h"

#include <cstring>

#include "inventory/model/program.h"
#include "runtime/data/btree.h"
#include "runtime/data/fields.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/screen/msg.h"

namespace {

enum : int { WHERE_WALK = 31 };

// A bound padded with blanks to the field's width.
void padded(char* out, const char* bound, int width) {
    int i = 0;
    for (; i < width && bound[i]; ++i) out[i] = bound[i];
    for (; i < width; ++i) out[i] = ' ';
    out[width] = '\0';
}

int build_key(ItemRange* r, const char* item, const char* group, int32_t recno, uint8_t* out) {
    fld_clear_group(INV_DATA, r->items_slot);
    int e = fld_put_data(IE_ITEM_NUMBER, item, r->items_slot);
    if (!e) e = fld_put_data(IE_GROUP, group, r->items_slot);
    if (!e) e = key_build(out, recno, r->items_slot, r->index_slot, &r->key_length);
    return e;
}

// The stored field between the two bounds, ends included.
bool within(int slot, int element, int width, const char* from, const char* to) {
    char value[IW_ITEM_NUMBER + 1] = {}, low[IW_ITEM_NUMBER + 1], high[IW_ITEM_NUMBER + 1];
    if (fld_get_data(element, value, slot) != 0) return false;
    padded(low, from, width);
    padded(high, to, width);
    return std::memcmp(value, low, static_cast<size_t>(width)) >= 0 &&
           std::memcmp(value, high, static_cast<size_t>(width)) <= 0;
}

}  // namespace

void inv_range_defaults(ItemRange* r, int items_slot, int index_slot) {
    std::memset(r, 0, sizeof *r);
    text_sprintf(r->item_from, "%21r", ' ');
    text_sprintf(r->item_to, "%21r", 'z');
    text_sprintf(r->group_from, "%15r", ' ');
    text_sprintf(r->group_to, "%15r", 'z');
    r->items_slot = items_slot;
    r->index_slot = index_slot;
}

int inv_build_range_keys(ItemRange* r) {
    int e = build_key(r, r->item_to, r->group_to, 0x7FFFFFFF, r->to_key);
    if (!e) e = build_key(r, r->item_from, r->group_from, 0, r->from_key);
    fld_clear_group(INV_DATA, r->items_slot);
    if (e) return e;
    std::memcpy(r->key, r->from_key, sizeof r->key);
    return 0;
}

int32_t inv_walk_next(ItemRange* r) {
    const int32_t found = key_find(r->key, r->key_length, 1, r->index_slot);
    if (found > 0) return std::memcmp(r->key, r->to_key, static_cast<size_t>(r->key_length)) <= 0 ? found : 0;
    if (found == -E_NO_KEY || found == -E_SHORT) return 0;
    const int e = found == 0 ? E_DAMAGED : -found;
    char name[16];
    inv_file_name(name, INV_FILE_ITEMS);
    msg_show(WHERE_WALK, e, name);
    return -e;
}

int inv_in_item_range(const ItemRange* r) {
    return within(r->items_slot, IE_ITEM_NUMBER, IW_ITEM_NUMBER, r->item_from, r->item_to) &&
           within(r->items_slot, IE_GROUP, IW_GROUP, r->group_from, r->group_to);
}
