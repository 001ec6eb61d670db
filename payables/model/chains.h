#pragma once
#include <cstdint>

// The singly linked chains of the payables files: an owner keeps the record
// numbers of its first and last member, each member the number of the next
// (0 ends the chain):
//   invoices of a vendor         vendor 30, 31     invoice 54
//   checks of a vendor           vendor 28, 29     check 87
//   budget invoices of a vendor  vendor 36, 37     budget invoice 73
//   lines of a check             check 58, 59      check line 64
//
// Calling order: the owner is locked and read by the caller, who copies its
// first and last into an ApChain, adds the new member (its next 0) or names
// the member to take out, calls the routine, puts first and last back into
// the owner and writes it. Only the station that holds the owner changes its
// chain; a neighbour is locked while it is changed (waiting while another
// station holds it: read 'G', written 'P', released), unless the chain says
// the program holds its files exclusively.
//
// Every routine leaves the member file's record buffer holding the member it
// was called for (read again at the end), since neighbours are read into the
// same buffer; the owner's buffer is not touched. An error means the chain is
// as it was (a change the routine had made is never left half done: a
// member's own link is written before anything points to it).

struct ApChain {
    int slot;              // open-file slot of the member file
    int16_t next_element;  // element of a member's next link (54, 87, 73, 64)
    int32_t first, last;   // the owner's first and last (updated by the routines)
    bool exclusive;        // the files are held exclusively: no record locks
};

// Makes member m the last of the chain: the former last member's next := m.
// 0, or the error of a lock, read or write (the chain is then as it was).
int ap_chain_append(ApChain* chain, int32_t m);

// Links member m in front of member before (which follows prev, 0 when
// before is the first): m's next := before is written first, then prev's
// next := m (or the owner's first), so that a stop between the two writes
// leaves m outside a whole chain, never a cut one. 0 or the error.
int ap_chain_insert_before(ApChain* chain, int32_t m, int32_t prev, int32_t before);

// Links member m by its date: in front of the first member whose date element
// is later than date (after every member of an equal or earlier date), else
// at the end. 0 or the error.
int ap_chain_insert_by_date(ApChain* chain, int32_t m, int16_t date_element, int32_t date);

// Takes member m out of the chain, prev being the member in front of it (0
// when m is the first): prev's next := m's next (or the owner's first), and
// the owner's last := prev when m was the last. m itself is not changed or
// deleted. 0 or the error.
int ap_chain_unlink(ApChain* chain, int32_t m, int32_t prev);

// Steps a walk of a chain in the slot's file may take before it counts the
// chain as looping: one more than the records the file can hold (0 when its
// header cannot be read).
int32_t ap_chain_limit(int slot);

// The member in front of m, found by walking the chain from its first: 0 when
// m is the first, -1 when m is not in the chain (or a read fails).
int32_t ap_chain_previous(ApChain* chain, int32_t m);
