#pragma once
#include <cstdint>

// The shape of a bill of materials below an item: whether the explosion
// relations (file 09) reached from it can be walked with a table of 255
// levels. A walk goes from a parent to each child that is an item in use; it
// goes on into a child's own relations when `follow` says so (the child is
// then in the item file's buffer). The bill cannot be walked when a child is
// an item on its own path (the bill loops), when a parent's chain of
// relations loops, or when it is deeper than 255 levels.

struct BillWalk {
    int items;               // file 01
    int relations;           // file 09
    int32_t item_capacity;   // a child beyond it is no item
    int32_t relation_capacity;
    bool (*follow)(int items_slot, const void* context);   // null: every child with relations
    const void* context;
};

// 0 when the bill below root can be walked, else 449 (nothing shown). The
// item buffer holds whatever was read last. Each item is looked into once,
// however often it occurs in the bill.
int inv_bill_check(const BillWalk& w, int32_t root);

// Whether rec is an item in use of the open item file (1 to capacity); a
// record another station holds is waited for, not passed over.
bool inv_item_in_use(int items_slot, int32_t item_capacity, int32_t rec);
