#pragma once
#include "runtime/data/slots.h"

// Fields of open files, addressed by record type and element number.
FieldDescriptor* fld_find_descriptor(int rectype, int element, int slot);
int fld_get(int rectype, int element, void* out, int slot);
int fld_put(int rectype, int element, const void* value, int slot);
int fld_clear_group(int rectype, int slot);

inline int fld_get_data(int element, void* out, int slot) { return fld_get(2, element, out, slot); }
inline int fld_put_data(int element, const void* value, int slot) { return fld_put(2, element, value, slot); }

// A data record's field of the slot's buffer as a value of its own type (T{}
// when it cannot be read), and a value put into one.
template <typename T>
T fld_value(int slot, int element) {
    T v{};
    fld_get_data(element, &v, slot);
    return v;
}
template <typename T>
int fld_put_value(int slot, int element, T v) {
    return fld_put_data(element, &v, slot);
}
