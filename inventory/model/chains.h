#pragma once
#include <cstdint>

// Detail records hang under an owner record in doubly linked chains: the
// owner keeps its first and last member, every member its owner (33), its
// next (34) and its previous member (35); 0 ends the chain at either side.
//
// Calling order for every chain change: lock the owner record, read it, copy
// its first and last into a ChainLink, set the file, the link elements and
// (for an insert) the member to insert after, fill the new member's fields in
// the member file's record buffer (owner and the kind's elements, links
// cleared), call the routine, put first and last back into the owner, rewrite
// the owner and release it. Only the station that holds the owner changes its
// chain; a neighbour is locked (waiting while another station holds it)
// before it is read for change, and released afterwards.

struct ChainLink {
    int32_t after;         // member after which the new one is linked; 0 = in front of the first
    int32_t first;         // the owner's first member (updated by the routine)
    int32_t last;          // the owner's last member (updated by the routine)
    int32_t rec;           // the member inserted (set by an add) or removed
    int16_t file;          // open-file slot of the member file
    int16_t next_element;  // element of the member's next link (34)
    int16_t prev_element;  // element of the member's previous link (35)
};

// Links member rec in after link->after. With add_first non-zero the member
// is first added from the file's record buffer ('A') and rec set to its
// number; with 0, rec names an existing member that is only linked in (a
// member moved inside its chain). 0, or -1 when the add or a link failed (the
// record layer has shown the message). A failure leaves the chain as it was:
// a member added for the link is deleted again (rec becomes 0).
int inv_chain_insert(ChainLink* link, int add_first);
// The form that always adds first: 0, or 1 when it failed.
int inv_chain_insert_added(ChainLink* link);

// Deletes member rec ('D') and joins its neighbours; first and last follow.
// 0, or the error of a lock, a read or the delete (nothing is changed when
// the member or a neighbour cannot be read or locked).
int inv_chain_unlink(ChainLink* link);

// Joins the neighbours of member rec in place without deleting it (its own
// links are cleared), so that it can be linked in again elsewhere with
// inv_chain_insert(link, 0). 0 or the error.
int inv_chain_detach(ChainLink* link);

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
