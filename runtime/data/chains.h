#pragma once
#include <cstdint>

// Doubly linked chains of detail records under an owner record, in any data
// file: the owner keeps its first and last member, every member its next and
// its previous member (the link elements are the caller's); 0 ends the chain
// at either side.
//
// Calling order for every chain change: the caller holds the owner (its lock,
// or the file exclusively), reads it, copies its first and last into a
// ChainLink, sets the file, the link elements and (for an insert) the member
// to insert after, fills the new member's fields in the member file's record
// buffer (links cleared), calls the routine, puts first and last back into
// the owner, rewrites it and releases it. Only the station that holds the
// owner changes its chain; a neighbour is locked (waiting while another
// station holds it) before it is read for change, and released afterwards.

struct ChainLink {
    int32_t after;         // member after which the new one is linked; 0 = in front of the first
    int32_t first;         // the owner's first member (updated by the routine)
    int32_t last;          // the owner's last member (updated by the routine)
    int32_t rec;           // the member inserted (set by an add) or removed
    int16_t file;          // open-file slot of the member file
    int16_t next_element;  // element of the member's next link
    int16_t prev_element;  // element of the member's previous link
};

// Links member rec in after link->after. With add_first non-zero the member
// is first added from the file's record buffer ('A') and rec set to its
// number; with 0, rec names an existing member that is only linked in (a
// member moved inside its chain). 0, or -1 when the add or a link failed (the
// record layer has shown the message). A failure leaves the chain as it was:
// a member added for the link is deleted again (rec becomes 0).
//
// The member's own links are written first, then after's next (or the
// owner's first), then the previous link of the member behind it. Called
// again with add_first 0 for a member whose insert was stopped part way
// (after and the owner's first and last as they stand), it recognises the
// writes already made and makes the rest.
int chain_insert(ChainLink* link, int add_first);

// Deletes member rec ('D') and joins its neighbours; first and last follow.
// 0, or the error of a lock, a read or the delete (nothing is changed when
// the member or a neighbour cannot be read or locked).
int chain_unlink(ChainLink* link);

// Joins the neighbours of member rec in place without deleting it (its own
// links are cleared), so that it can be linked in again elsewhere with
// chain_insert(link, 0). 0 or the error.
int chain_detach(ChainLink* link);
