#pragma once
#include <cstdint>

// Unit conversions (file 13): a record holds a factor (72) and a direction
// (208): 0 when the factor was entered from the first unit, 1 from the second.

enum : int16_t {
    INV_CONVERT_COST = 0,      // amounts per unit: costs
    INV_CONVERT_PRICE = 1,     // and prices
    INV_CONVERT_QUANTITY = 2,  // quantities
};

// Converts *value through the conversion in the buffer of the program's file
// 13 (the caller has read it; a cleared buffer, factor 0, converts nothing):
// reverse 0 into the conversion's units, 1 back. A quantity is multiplied by
// the factor for direction 0 and divided for direction 1; a cost or price the
// other way round. Nothing is rounded. 0, or 12 (shown) when file 13 is not
// open in the program.
int inv_convert_units(double* value, int16_t mode, int16_t reverse);

// Reads conversion code into the program's file-13 buffer when the code is
// not 0, within the file's capacity and its record is in use; otherwise
// clears the buffer (nothing is converted then; nothing beyond the capacity
// is read). 1 when a conversion was read, else 0.
int inv_conversion_load(int conversions_slot, int code);
