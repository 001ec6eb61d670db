#pragma once
#include <cstdint>

#include "runtime/data/fields.h"
#include "runtime/data/records.h"

// Short forms of the field and record calls the inventory programs make all
// the time: a data record's field of the slot's buffer by element (0 when it
// cannot be read), and a data record read ('G', waiting while another station
// holds it) or rewritten ('P') by number.

template <typename T>
T inv_field(int slot, int element) {
    return fld_value<T>(slot, element);
}

template <typename T>
int inv_put_field(int slot, int element, T v) {
    return fld_put_value(slot, element, v);
}

inline int inv_read(int slot, int32_t rec) { return db_get_data(slot, rec); }

inline int inv_write(int slot, int32_t rec) { return db_put_data(slot, rec); }
