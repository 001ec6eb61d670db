#pragma once
#include <cstdint>

#include "inventory/model/items.h"

// Walking the items of a selection: the item-number and group ranges an
// operator entered, the index walked (03 by item number or 04 by group and
// item number) and the two keys between which it is walked.

constexpr int INV_RANGE_KEY_MAX = 80;

struct ItemRange {
    // The bounds as entered (NUL-terminated texts; shorter ones count as
    // padded with blanks to the field's width). Defaults: blanks and "z"s.
    char item_from[IW_ITEM_NUMBER + 1], item_to[IW_ITEM_NUMBER + 1];
    char group_from[IW_GROUP + 1], group_to[IW_GROUP + 1];
    int items_slot;   // file 01
    int index_slot;   // the index walked

    // Set by inv_build_range_keys and kept by the walk.
    uint8_t from_key[INV_RANGE_KEY_MAX], to_key[INV_RANGE_KEY_MAX];
    uint8_t key[INV_RANGE_KEY_MAX];   // the last key found
    int key_length;
};

// The default bounds (21 and 15 blanks, 21 and 15 "z"), the files given.
void inv_range_defaults(ItemRange* r, int items_slot, int index_slot);

// Builds the keys of the index in use from the bounds in the cleared item
// record buffer: the to-key with the largest positive record number, the
// from-key with record number 0; the walk starts at the from-key. 0 or the
// error of key_build (shown).
int inv_build_range_keys(ItemRange* r);

// The next item of the walk: its record number, 0 at the end of the index or
// past the to-key, or minus the error of the search after its message with
// "KSIN%s01.DAT" (a node that cannot be read counts as 32). The item itself
// is not read.
int32_t inv_walk_next(ItemRange* r);

// 1 when the item in the record buffer lies in both ranges (its number and
// group compared with the bounds padded to the fields' widths, byte by
// byte, both ends included), else 0.
int inv_in_item_range(const ItemRange* r);
