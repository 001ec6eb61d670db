#pragma once
#include <cstdint>

#include "payables/model/payables.h"

// The vendor search of every payables program that works vendor by vendor:
// the operator finds a vendor by number (index 02) or by name (index 10),
// typed as the beginning of the key on the program's two key screens (field 1
// each); an empty entry takes the next vendor after the last one found in that
// order, ';' alone switches between number and name, F6 picks from the
// look-up window. The vendor found is read into the vendor file's record
// buffer and, when asked, locked first.
//
// A program keeps one VendorFind for its run (the keys of the last vendor
// found live in it), sets it up with ap_vendor_find_init, adjusts the options
// and calls ap_vendor_find for every vendor. Whatever way the program leaves
// the vendor afterwards, it releases the lock with ap_vendor_release.

struct VendorFind {
    // Files (set by ap_vendor_find_init).
    int vendors_slot;        // file 01
    int number_slot;         // index 02
    int name_slot;           // index 10

    // Options (ap_vendor_find_init sets the defaults noted).
    int key_screens[2];      // screens of the number and the name (3, 4)
    int show_screens[4];     // shown after a vendor was found, 0 ends the list (none)
    char read_op;            // 'G' waiting (default) or 'g' without waiting
    bool cut;                // Enter cuts the typed text at the cursor (false)

    // Kept by the search.
    int mode;                                   // 1 by number, 2 by name
    uint8_t key_number[AP_KEY_BY_NUMBER];       // the last key found in index 02
    uint8_t key_name[AP_KEY_BY_NAME];           // and in index 10
    char number_text[AW_VENDOR + 1];            // bound to the number screen's field 1
    char name_text[AW_NAME + 1];                // bound to the name screen's field 1
    char file_text[16];                         // "KSAP%s01.DAT" with the company
    int32_t recno;                              // the vendor found, 0 none
    bool locked;                                // the search holds the lock of recno
};

// Sets the files and the defaults; both keys empty (the first empty entry
// takes the first vendor), the search by number.
void ap_vendor_find_init(VendorFind* find, int vendors_slot, int number_slot, int name_slot);

// Asks for a vendor until one is found and read (0: find->recno is the
// current vendor, locked when lock is non-zero, and its number and name are
// shown on the key screens with the show screens), or the operator backs out
// of the number (45). A lock refused by another station (6) or a failed read
// is shown and the search asks again, holding no lock.
int ap_vendor_find(VendorFind* find, int lock);

// Releases the lock the search took on the current vendor (nothing when it
// holds none).
void ap_vendor_release(VendorFind* find);

// Both saved keys from the vendor in the record buffer (recno its record
// number), so that an empty entry continues after it in either order.
void ap_vendor_set_keys(VendorFind* find, int32_t recno);

// Blanks both key screens and the show screens.
void ap_vendor_blank(const VendorFind* find);
