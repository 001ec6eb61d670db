#pragma once
#include <cstdint>

#include "inventory/model/items.h"

// The process sequence: the item fields, in order, whose bytes make up the
// key of the item file's third index (file 05), as the company's data
// dictionary holds it. Change Process Sequence reads and rewrites it there and
// marks index 05 damaged, so that the file set-up utility's rebuild runs
// before the index is used again.

constexpr int INV_SEQUENCE_POSITIONS = 10;   // segments in one sequence
constexpr int INV_SEQUENCE_MAX_LENGTH = 75;  // key bytes, the record number not counted

// Segment numbers of the catalogue (inv_sequence_segments) that the rules name.
enum : int { INV_SEGMENT_ITEM_NUMBER = 1, INV_SEGMENT_LOCATION = 6, INV_SEGMENT_EXPLOSION_LEVEL = 7,
             INV_SEGMENT_AFFECT_CHILDREN = 8, INV_SEGMENT_TAXABLE = 11 };

struct ProcessSequence {
    uint8_t segment[INV_SEQUENCE_POSITIONS];   // 0 = empty; the filled positions come first
    int count;                                 // filled positions (as stored: may pass 10)
    int total;                                 // key bytes of the filled positions
};

// The segment of an item field, 0 when it is none.
int inv_segment_of_field(int element);
// The lengths of the filled positions added up.
int inv_sequence_total(const ProcessSequence& seq);
// Location/Alt. No. alone: what a stored sequence that cannot be used is reset to.
ProcessSequence inv_sequence_reset();

// Reads the stored sequence from the dictionary: 0, or the error (shown).
// *usable is false when it cannot serve as a key (no field, more than 10, a
// field that is no segment, longer than 75 bytes). When the dictionary has no
// key fields of index 05, *seq stays as it was (and is not usable).
int inv_read_process_sequence(ProcessSequence* seq, bool* usable);

// Where index 05's header lies: at byte `offset` of slot's records (the
// index's own region slot, offset 0, or the item file held directly); offset
// -1: it cannot be found (the programs refuse the item file already).
struct SequenceTarget {
    int slot;
    int32_t offset;
};

// Holds the item file exclusively without opening it through the dictionary
// (whose index 05 entry the programs may refuse) and finds index 05's header
// behind the data records and the regions before it. 0, or the error (shown:
// 7 when another station has the file open). The caller closes t->slot.
int inv_hold_item_file(SequenceTarget* t);

// Rewrites the item file's and index 05's dictionary records for the sequence
// while holding the dictionary exclusively (the item file must be held
// exclusively too): index 05 is marked damaged first, then a copy of the
// dictionary with the new records takes its place in one step, so that a stop
// leaves the old dictionary or the new one. An unchanged sequence writes
// nothing (*written false). 0, or the error (shown); after a failure the
// dictionary is the old one.
int inv_write_process_sequence(const ProcessSequence& seq, const SequenceTarget& index05, bool* written);
