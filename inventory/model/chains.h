#pragma once
#include <cstdint>

#include "runtime/data/chains.h"

// Detail records hang under an owner record in doubly linked chains (the
// run-time library's chain routines, runtime/data/chains.h): the owner keeps
// its first and last member, every member its owner (33), its next (34) and
// its previous member (35); 0 ends the chain at either side. The calling
// order is the library's.

// The inventory's names of the library's chain routines.
inline int inv_chain_insert(ChainLink* link, int add_first) { return chain_insert(link, add_first); }
// The form that always adds first: 0, or 1 when it failed.
inline int inv_chain_insert_added(ChainLink* link) { return chain_insert(link, 1) == 0 ? 0 : 1; }
inline int inv_chain_unlink(ChainLink* link) { return chain_unlink(link); }
inline int inv_chain_detach(ChainLink* link) { return chain_detach(link); }

// Writes the record buffer of a data file at record number recno, keeping
// the file's header counters in step when the record was free (codes and
// records whose number is their owner's, such as the item history): the
// header is locked while the counters change, as an add does it; a header
// lock the caller holds already stays held. 0, 34 when recno lies outside 1
// to the capacity, or the error of the lock, read or write.
int inv_put_numbered(int slot, int32_t recno);

// Counts the records in use of such a file again and puts the header's
// counters right where a run stopped between a record and its header left
// them short: for a program that holds the file alone and takes up a stopped
// run. 0, or the error of a read or of the header's write.
int inv_mend_numbered(int slot);

// One step of a walk along a chain: reads member rec ('G') when it lies in 1
// to capacity (the member file's), is in use and belongs to owner (33). 1 when
// read; 0 where the walk ends: a link of 0, a record beyond the capacity, a
// free record, one of another owner or one that cannot be read. A walk takes
// at most capacity steps, so a chain that loops ends too.
int inv_chain_read(int slot, int32_t rec, int32_t owner, int32_t capacity);
