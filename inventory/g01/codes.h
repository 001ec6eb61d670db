#pragma once
#include <cstdint>

// The code tables whose codes are record numbers (product categories, unit
// conversions): finding a code by its number, as their master programs do.
//
// The operator types the number on the program's number screen (field 1, a
// text bound to CodeLookup::text); Enter alone takes the next code in use after
// the last one shown, F6 lists the codes. A code found is read into the file's
// record buffer and, when asked, locked first.

struct CodeLookup {
    int slot;                 // the code file
    int32_t largest;          // codes run from 1 to this
    int screen;               // the number screen
    char text[4];             // the number as typed or shown (3 digits)
    char file_text[16];       // the file's name in messages ("KSIN0111.DAT")
    int not_in_use;           // the message for a typed code that is not in use
    bool clear_not_in_use;    // and whether the number is then cleared
    int32_t last;             // the last code shown; 0 none (a blank entry starts at 1)
    int32_t recno;            // the code found, 0 none
    bool locked;              // the look-up holds the lock of recno
};

// Sets the look-up up for a code file (not_in_use: the message for a typed
// code that is not in use).
void code_lookup_init(CodeLookup* l, int slot, int32_t largest, int screen, int not_in_use);

// Asks for a code until one is found and read (0; l->recno locked when lock
// is non-zero) or the operator backs out of the number (45).
int code_lookup(CodeLookup* l, int lock);

// Releases the lock the look-up holds (nothing when it holds none).
void code_lookup_release(CodeLookup* l);

// The number typed: 1 with *out set, 0 for a blank text, -1 when it is not a
// number of digits.
int code_number(const char* text, int32_t* out);

// Whether a record holds a code: in use, or locked by another station (which
// locks the codes it changes). An error is shown (where, naming the file) and
// counts as not in use.
bool code_in_use(int slot, int32_t recno, int where);
