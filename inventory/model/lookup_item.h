#pragma once
#include <cstdint>

#include "inventory/model/items.h"

// The item look-up of every item-keyed program: the operator finds an item by
// item number (index 03) or by group and item number (index 04), typed as the
// beginning of the key on the program's key screens; Enter with the cursor at
// the start of the field (the field cleared) takes the next item after the
// last one found, ';' switches between the two keys (unless the program
// fixes the key), F6 picks from the look-up window. The item found is read
// into the item file's record buffer and, when asked, locked first.
//
// A program keeps one ItemLookup for its run (the keys of the last item found
// live in it), sets it up with inv_lookup_init, adjusts the options and calls
// inv_lookup_item for every item. Whatever way the program leaves the item
// afterwards, it releases the look-up's lock with inv_lookup_release.

struct ItemLookup;

// Called after the item was read: 0 takes it, -1 asks for another item (the
// look-up releases its lock), any other value ends the look-up with that
// result (the lock released). The hook shows its own messages.
using ItemLookupCheck = int (*)(ItemLookup* lookup, void* context);

struct ItemLookup {
    // Files (set by inv_lookup_init).
    int items_slot;          // file 01
    int number_slot;         // index 03
    int group_slot;          // index 04

    // Options (inv_lookup_init sets the defaults noted).
    int key_screens[2];      // screens of key 1 and key 2, field 1 each (2, 3)
    int header_screen;       // shown after an item was found (4); 0 none
    int lock_slot;           // file whose record (the item's number) is locked; -1 the item file
    char lock_text[16];      // shown with a refused lock or a failed read (the item file's name)
    char read_op;            // 'g' without waiting (default) or 'G' waiting
    bool return_on_refusal;  // a refused lock ends the look-up with its code instead of asking again
    bool back_to_first_key;  // backing out of key 2 goes to key 1 instead of ending the look-up
    bool fixed_key;          // ';' does not switch keys: the entry is asked again
    ItemLookupCheck check;   // null: every item found is taken
    void* check_context;

    // Kept by the look-up.
    int key;                              // 1 item number, 2 group and item number
    uint8_t key_number[INV_KEY_BY_NUMBER];  // the last key found in index 03
    uint8_t key_group[INV_KEY_BY_GROUP];    // and in index 04
    char text[INV_KEY_BY_GROUP];          // the key text being entered
    char file_text[16];                   // "KSIN%s01.DAT" with the company
    int32_t recno;                        // the item found, 0 none
    bool locked;                          // the look-up holds the lock of recno
};

// Sets the files and the defaults; both keys empty (the first blank entry
// takes the first item), key 1 in use.
void inv_lookup_init(ItemLookup* lookup, int items_slot, int number_slot, int group_slot);

// Asks for an item until one is found and read (0; lookup->recno is the
// current item, locked when lock is non-zero), or the operator backs out of
// the key (45). With return_on_refusal, a lock refused by another station
// ends it with 6 after the message. A check's own result ends it too.
int inv_lookup_item(ItemLookup* lookup, int lock);

// Releases the lock the look-up took on the current item (nothing when it
// holds none).
void inv_lookup_release(ItemLookup* lookup);

// Empties one saved key (1 or 2): a blank entry then starts at the first item.
void inv_lookup_clear_key(ItemLookup* lookup, int key);

// Both saved keys from the item in the record buffer (recno its record
// number), so that a blank entry continues after it in either index.
void inv_lookup_set_keys(ItemLookup* lookup, int32_t recno);
