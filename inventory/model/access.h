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
    T v{};
    fld_get_data(element, &v, slot);
    return v;
}

template <typename T>
int inv_put_field(int slot, int element, T v) {
    return fld_put_data(element, &v, slot);
}

inline int inv_read(int slot, int32_t rec) {
    int32_t n = rec;
    return db_data_op(&n, slot, 'G');
}

inline int inv_write(int slot, int32_t rec) {
    int32_t n = rec;
    return db_data_op(&n, slot, 'P');
}
