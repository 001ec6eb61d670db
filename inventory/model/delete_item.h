#pragma once
#include <cstdint>

#include "inventory/model/items.h"

// Deleting an item with everything that hangs under it: its warehouse lines,
// discount and vendor lines, references, allocations, its own explosion
// relations, its serials with their warehouse lines and its cost layers, and
// the relations that make it a child of other items. With the audit switch on
// a record of type 3 ("Deleted") carries the stock value that leaves the
// books.
//
// The caller holds the item's lock. Taking the item out of a parent's chain
// needs the parent's lock too, while other stations (the allocations, the
// postings) hold a parent and wait for its children: a parent that stays held
// for a while makes this station let the item go, wait and take it again, so
// that two stations never wait on each other for ever.

struct DeletionFiles {
    int items, details, references, serials, relations, allocations, audit;
};

struct ItemDeletion {
    DeletionFiles f;
    ItemControlRecord ctl;
    int32_t today;   // day number of the audit record
    // Called with each parent the item leaves, the parent in the item buffer,
    // before the parent is rewritten (the deletion prints it there).
    void (*left_parent)(void* context, double per_parent);
    void* context;
};

// Sets the files and the options (read from the control record): 0 or the
// error of the read.
int inv_deletion_init(ItemDeletion* d, const DeletionFiles& files);

// Whether the audit file has room for the deletion's record (always when the
// audit trail is off): 0, or 31 after its message naming the file.
int inv_deletion_room(ItemDeletion* d);

// Takes item out of every parent's chain of relations: file 09 is scanned
// from record 1 to its highest record in use (read now); each relation whose
// child is the item is unlinked under its parent's lock. When the item's
// Affect Children is Y, each parent loses the item's last cost and weight
// times the quantity per parent (rounded). 0, 1 when the item is no longer
// in use (deleted by another station while it was let go), or the error.
int inv_deletion_leave_parents(ItemDeletion* d, int32_t item);

// Deletes the item's chains, writes its audit record (audit switch on),
// deletes its layers and the item itself, and releases its lock. 0; 31 (shown)
// when the audit record cannot be added: the item then stays, without its
// chains; or the error of a write.
int inv_deletion_finish(ItemDeletion* d, int32_t item);

// The locks of two items at once: a station that holds `held` and waits for
// `wanted` while another holds `wanted` and waits for `held` would wait for
// ever. This takes wanted's lock within a bounded wait; when another station
// keeps it, held is let go for a moment and taken again (waiting), and the
// bounded wait starts over. 0 with both held; 1 when held is no record in use
// any more once taken again (wanted is then not held); or a lock's error.
int inv_hold_second(int slot, int32_t held, int32_t wanted);

// Message call site of the deletion routines.
enum : int { W_DELETION = 63 };
