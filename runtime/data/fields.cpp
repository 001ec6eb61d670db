// Fields of open files: conversion between program values and the stored form
// in the record buffer, and the changed flags of key fields.
#include "runtime/data/fields.h"

#include <cmath>
#include <cstring>

#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/ui.h"

namespace {

// 'D' fields: IEEE 754 double, least significant byte first, whatever the host.
void put_double_le(uint8_t* p, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(bits >> (8 * i));
}

// Shifts build the value from p[0] as the lowest byte, and memcpy moves the bits, so neither host
// byte order nor the alignment of p matters.
double get_double_le(const uint8_t* p) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= uint64_t(p[i]) << (8 * i);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

double round4(double v) {
    num_round(&v, 4, 'N');
    return v;
}

// Cut towards zero to 32 bits; values beyond the range keep the nearest limit.
int32_t cut32(double w) {
    // NaN fails both comparisons below and would reach the cast, where its conversion is
    // undefined.
    if (std::isnan(w)) return 0;
    if (w >= 2147483647.0) return INT32_MAX;
    if (w <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(w);
}

void report_missing(int where, int rectype, int element, int slot) {
    char text[64];
    text_sprintf(text, "%s (%d-%d)", db_slot_name(slot), rectype, element);
    msg_show(where, E_NO_FIELD, text);
}

}  // namespace

// A rectype or element of 0 matches anything, so the first fitting entry in table order wins. The
// result points into the slot's own table, which lets fld_put change the flag through it.
FieldDescriptor* fld_find_descriptor(int rectype, int element, int slot) {
    if (slot < 0 || slot >= DB_SLOT_COUNT) return nullptr;
    FieldDescriptor* d = db_slots[slot].fields;
    if (!d) return nullptr;
    for (; d->rectype != 0xFF; ++d)
        if ((rectype == 0 || d->rectype == rectype) && (element == 0 || d->element == element)) return d;
    return nullptr;
}

// The type decides how much is written to out: 8 bytes for D and F, 2 for I, 4 for J and L, length
// + 1 for T, else length. On failure out stays untouched, so fld_value then returns its T{}.
int fld_get(int rectype, int element, void* out, int slot) {
    FieldDescriptor* d = fld_find_descriptor(rectype, element, slot);
    if (!d || !d->pos) {
        report_missing(51, rectype, element, slot);
        return E_NO_FIELD;
    }
    const uint8_t* p = d->pos;
    switch (d->type) {
    case 'D': {
        double v = get_double_le(p);
        std::memcpy(out, &v, 8);
        break;
    }
    case 'F': {
        // Stored as a big-endian count of ten-thousandths: 123456 becomes 1234.56, then 12.3456.
        int32_t n = int32_t(be_get32(p));
        double v = round4(n * 0.01);
        v = round4(v * 0.01);
        std::memcpy(out, &v, 8);
        break;
    }
    case 'I': {
        int16_t v = int16_t(be_get16(p));
        std::memcpy(out, &v, 2);
        break;
    }
    case 'J':
    case 'L': {
        int32_t v = int32_t(be_get32(p));
        std::memcpy(out, &v, 4);
        break;
    }
    case 'T':
        // Padding blanks are kept: "AB" in a field of length 5 comes back as "AB" and three
        // blanks.
        std::memcpy(out, p, d->length);
        static_cast<char*>(out)[d->length] = 0;
        break;
    default:
        std::memcpy(out, p, d->length);
        break;
    }
    return 0;
}

int fld_put(int rectype, int element, const void* value, int slot) {
    FieldDescriptor* d = fld_find_descriptor(rectype, element, slot);
    if (!d || !d->pos) {
        report_missing(70, rectype, element, slot);
        return E_NO_FIELD;
    }
    uint8_t stored[256];
    int n = d->length;
    switch (d->type) {
    case 'D': {
        double v;
        std::memcpy(&v, value, 8);
        put_double_le(stored, round4(v));
        break;
    }
    case 'F': {
        double w;
        std::memcpy(&w, value, 8);
        w = round4(w);
        // 12.3456 becomes 1234.56, then 123456. Rounding after each step matters because cut32
        // drops the fraction: a product just under 123456 would be stored as 123455.
        w = round4(w * 100);
        w = round4(w * 100);
        be_put32(stored, uint32_t(cut32(w)));
        break;
    }
    case 'I': {
        int16_t v;
        std::memcpy(&v, value, 2);
        be_put16(stored, uint16_t(v));
        break;
    }
    case 'J':
    case 'L': {
        int32_t v;
        std::memcpy(&v, value, 4);
        be_put32(stored, uint32_t(v));
        break;
    }
    case 'T': {
        const char* t = static_cast<const char*>(value);
        int i = 0;
        // Text longer than the field is cut, shorter text is filled with blanks, and no terminator
        // is stored.
        for (; i < n && t[i]; ++i) stored[i] = uint8_t(t[i]);
        for (; i < n; ++i) stored[i] = ' ';
        break;
    }
    default:
        std::memcpy(stored, value, n);
        break;
    }
    // The comparison is with the old value, not the buffer's present content, so putting the
    // original value back returns the flag to N. Other flag values are left alone.
    if (d->old && (d->flag == 'N' || d->flag == 'Y'))
        d->flag = std::memcmp(stored, d->old, n) != 0 ? 'Y' : 'N';
    std::memcpy(d->pos, stored, n);
    return 0;
}

int fld_clear_group(int rectype, int slot) {
    FieldDescriptor* d = fld_find_descriptor(rectype, 0, slot);
    if (!d) {
        msg_show(13, E_NO_RECTYPE, "");
        return E_NO_RECTYPE;
    }
    // The walk stops at the first entry of another type, so a record type's entries must stand
    // together in the table.
    for (; d->rectype == rectype; ++d) {
        if (d->pos) std::memset(d->pos, d->type == 'T' ? ' ' : 0, d->length);
        if (d->flag == 'Y') d->flag = 'N';
    }
    return 0;
}
