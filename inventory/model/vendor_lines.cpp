// Vendor-cost lines in class order, and the vendors' item numbers beside
// them.
#include "inventory/model/vendor_lines.h"

#include <cstring>

#include "inventory/model/chains.h"
#include "inventory/model/lists.h"
#include "inventory/model/program.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/screen/msg.h"

namespace {


// Maintains an item's vendor-cost lines in ascending class order, together with the references
// that hold the vendors' own item numbers. The item must already be in the items slot's buffer,
// because the chain ends are taken from there and written back with it. Nothing here locks the
// item; that is up to the caller. A change finds the place, links or unlinks the member, then
// rewrites the item. Deleting a line also removes that vendor's reference by updating it with an
// empty text.
void padded(char (&out)[IW_VENDOR + 1], const char* text) {
    text_sprintf(out, "%-6.6s", text ? text : "");
}

// A stored vendor number (97 or 237) of the slot's buffer, padded.
void stored_vendor(int slot, int element, char (&out)[IW_VENDOR + 1]) {
    // Stored and given numbers pass through the same padding, so a memcmp over IW_VENDOR bytes
    // compares like with like.
    char v[IW_VENDOR + 1] = {};
    fld_get_data(element, v, slot);
    padded(out, v);
}

// Reads no record: the ends come from the item buffer as it stands, so a chain description must be
// taken before other work replaces that buffer.
ChainLink chain_of(const VendorFiles& f, int members, int first, int last) {
    return ChainLink{0, fld_value<int32_t>(f.items, first), fld_value<int32_t>(f.items, last), 0, static_cast<int16_t>(members), IE_NEXT,
                     IE_PREVIOUS};
}

// The chain's first and last into the item, and the item rewritten.
int write_item(const VendorFiles& f, int32_t item, const ChainLink& l, int first, int last) {
    // The whole item buffer is written, so other fields changed in it beforehand go to the file
    // too.
    int e = fld_put_value<int32_t>(f.items, first, l.first);
    if (!e) e = fld_put_value<int32_t>(f.items, last, l.last);
    if (!e) e = db_put_data(f.items, item);
    return e;
}

// Fills the buffer only; the caller stores it by inserting or rewriting the record. The link
// fields are not touched, which lets a changed line keep them.
int put_fields(const VendorFiles& f, int32_t item, const VendorLine& v) {
    const int s = f.details;
    const uint8_t kind = INV_LINE_VENDOR_COST;
    char vendor[IW_VENDOR + 1];
    padded(vendor, v.vendor);
    int e = fld_put_data(IE_LINE_KIND, &kind, s);
    if (!e) e = fld_put_data(IE_LINE_VENDOR, vendor, s);
    if (!e) e = fld_put_data(IE_LINE_COST, &v.cost, s);
    if (!e) e = fld_put_data(IE_LINE_CONVERSION, &v.conversion, s);
    if (!e) e = fld_put_data(IE_LINE_LEAD_TIME, &v.lead_time, s);
    if (!e) e = fld_put_data(IE_LINE_CLASS, &v.vendor_class, s);
    if (!e) e = fld_put_data(IE_LINE_QUANTITY, &v.quantity, s);
    if (!e) e = fld_put_value<int32_t>(s, IE_OWNER, item);
    return e;
}

// Where a line of class goes in chain l: walking from the last line back,
// after the first whose class is not above it; 0 in front.
int32_t class_position(const VendorFiles& f, int32_t item, const ChainLink& l, double vendor_class) {
    // The step limit ends the walk even if damaged links form a loop, since a chain cannot hold
    // more lines than the file has records.
    const int32_t capacity = inv_capacity(f.details);
    int32_t rec = l.last;
    for (int32_t steps = 0; steps < capacity && inv_chain_read(f.details, rec, item, capacity); ++steps) {
        // With classes 1, 2, 2, 3 a new 2 lands after the second 2, so equal classes stay in order
        // of entry. A class below 1 passes every line and gets 0.
        if (fld_value<double>(f.details, IE_LINE_CLASS) <= vendor_class) return rec;
        rec = fld_value<int32_t>(f.details, IE_PREVIOUS);
    }
    return 0;
}

// Where the type-5 reference of vendor goes in chain l: after the line in
// front of the first type-5 line of a higher vendor number, else at the end.
int32_t reference_position(const VendorFiles& f, int32_t item, const ChainLink& l, const char* vendor) {
    const int s = f.references;
    const int32_t capacity = inv_capacity(s);
    char want[IW_VENDOR + 1];
    padded(want, vendor);
    int32_t rec = l.first, before = 0;
    for (int32_t steps = 0; steps < capacity && inv_chain_read(s, rec, item, capacity); ++steps) {
        uint8_t type = 0;
        fld_get_data(IE_REFERENCE_TYPE, &type, s);
        char have[IW_VENDOR + 1];
        stored_vendor(s, IE_REFERENCE_VENDOR, have);
        // Returns the line in front of the higher vendor, or 0 when that is the first line. Other
        // reference types are stepped over without comparing vendors.
        if (type == INV_REF_VENDOR_ITEM && std::memcmp(have, want, IW_VENDOR) > 0) return before;
        before = rec;
        rec = fld_value<int32_t>(s, IE_NEXT);
    }
    return l.last;
}

int put_reference(const VendorFiles& f, int32_t item, const char* vendor, const char* text) {
    const int s = f.references;
    const uint8_t type = INV_REF_VENDOR_ITEM;
    char v[IW_VENDOR + 1];
    padded(v, vendor);
    int e = fld_put_data(IE_REFERENCE_TEXT, text, s);
    if (!e) e = fld_put_data(IE_REFERENCE_VENDOR, v, s);
    if (!e) e = fld_put_data(IE_REFERENCE_TYPE, &type, s);
    if (!e) e = fld_put_value<int32_t>(s, IE_OWNER, item);
    return e;
}

}  // namespace

// Reads the current buffer, so the line must have been read into the details slot first.
void inv_vendor_line_get(int details, VendorLine* v) {
    *v = VendorLine{};
    fld_get_data(IE_LINE_VENDOR, v->vendor, details);
    fld_get_data(IE_LINE_COST, &v->cost, details);
    fld_get_data(IE_LINE_QUANTITY, &v->quantity, details);
    fld_get_data(IE_LINE_CONVERSION, &v->conversion, details);
    fld_get_data(IE_LINE_LEAD_TIME, &v->lead_time, details);
    fld_get_data(IE_LINE_CLASS, &v->vendor_class, details);
}

int32_t inv_vendor_line_find(const VendorFiles& f, int32_t item, const char* vendor) {
    const int s = f.details;
    const int32_t capacity = inv_capacity(s);
    char want[IW_VENDOR + 1];
    padded(want, vendor);
    int32_t rec = fld_value<int32_t>(f.items, IE_FIRST_VENDOR_LINE);
    for (int32_t steps = 0; steps < capacity && inv_chain_read(s, rec, item, capacity); ++steps) {
        char have[IW_VENDOR + 1];
        stored_vendor(s, IE_LINE_VENDOR, have);
        // On a match the line is still in the details buffer, ready for inv_vendor_line_get. If a
        // vendor has several lines, the one earliest in the chain is found.
        if (std::memcmp(have, want, IW_VENDOR) == 0) return rec;
        rec = fld_value<int32_t>(s, IE_NEXT);
    }
    return 0;
}

int inv_vendor_line_add(const VendorFiles& f, int32_t item, const VendorLine& v, int32_t* rec) {
    *rec = 0;
    ChainLink l = chain_of(f, f.details, IE_FIRST_VENDOR_LINE, IE_LAST_VENDOR_LINE);
    // The search reads lines into the details buffer, so it must come before the buffer is cleared
    // and filled.
    l.after = class_position(f, item, l, v.vendor_class);
    fld_clear_group(INV_DATA, f.details);
    int e = put_fields(f, item, v);
    if (e) return e;
    if (inv_chain_insert_added(&l) != 0) return E_FULL;
    *rec = l.rec;
    // *rec is already set here, so it names the new line even when writing the item fails.
    return write_item(f, item, l, IE_FIRST_VENDOR_LINE, IE_LAST_VENDOR_LINE);
}

int inv_vendor_line_change(const VendorFiles& f, int32_t item, int32_t rec, const VendorLine& v) {
    ChainLink l = chain_of(f, f.details, IE_FIRST_VENDOR_LINE, IE_LAST_VENDOR_LINE);
    l.rec = rec;
    // The line is taken out first, so that the search for its new place cannot choose the line
    // itself as predecessor.
    int e = inv_chain_detach(&l);
    // The record is read again so that put_fields changes its data on top of what is stored, not
    // on whatever the detach left in the buffer.
    if (!e) e = db_get_data(f.details, rec);
    if (!e) e = put_fields(f, item, v);
    if (!e) e = db_put_data(f.details, rec);
    // The chain without it: the line goes after the last of its class.
    if (!e) {
        l.after = class_position(f, item, l, v.vendor_class);
        l.rec = rec;
        if (inv_chain_insert(&l, 0) != 0) e = E_FULL;
    }
    // Written after a failure as well, because the detach may already have moved the chain ends.
    // The first error is the one returned.
    const int w = write_item(f, item, l, IE_FIRST_VENDOR_LINE, IE_LAST_VENDOR_LINE);
    return e ? e : w;
}

int inv_vendor_line_delete(const VendorFiles& f, int32_t item, int32_t rec) {
    int e = db_get_data(f.details, rec);
    if (e) return e;
    char vendor[IW_VENDOR + 1];
    // The vendor is saved before the unlink, since the reference update still needs it once the
    // line is gone.
    stored_vendor(f.details, IE_LINE_VENDOR, vendor);
    ChainLink l = chain_of(f, f.details, IE_FIRST_VENDOR_LINE, IE_LAST_VENDOR_LINE);
    l.rec = rec;
    e = inv_chain_unlink(&l);
    if (!e) e = write_item(f, item, l, IE_FIRST_VENDOR_LINE, IE_LAST_VENDOR_LINE);
    if (!e) e = inv_vendor_reference_update(f, item, vendor, vendor, "");
    return e;
}

int inv_vendor_line_delete_all(const VendorFiles& f, int32_t item) {
    const int s = f.details;
    const int32_t capacity = inv_capacity(s);
    int32_t rec = fld_value<int32_t>(f.items, IE_FIRST_VENDOR_LINE);
    int e = 0;
    for (int32_t steps = 0; !e && steps < capacity && inv_chain_read(s, rec, item, capacity); ++steps) {
        // The successor and the vendor are taken from the buffer before the record is deleted.
        const int32_t next = fld_value<int32_t>(s, IE_NEXT);
        char vendor[IW_VENDOR + 1];
        stored_vendor(s, IE_LINE_VENDOR, vendor);
        int32_t n = rec;
        e = db_data_op(&n, s, 'D');
        if (!e) e = inv_vendor_reference_update(f, item, vendor, vendor, "");
        rec = next;
    }
    // The whole chain goes, so the lines are deleted without relinking their neighbours, and
    // clearing both ends finishes the job.
    if (!e) e = fld_put_value<int32_t>(f.items, IE_FIRST_VENDOR_LINE, 0);
    if (!e) e = fld_put_value<int32_t>(f.items, IE_LAST_VENDOR_LINE, 0);
    if (!e) e = db_put_data(f.items, item);
    return e;
}

int inv_vendor_reference_room(const VendorFiles& f) {
    int32_t free = 0;
    // A failed count is returned as it is; only a full file brings up the message.
    if (const int e = db_free_count(&free, f.references)) return e;
    if (free > 0) return 0;
    char name[16];
    inv_file_name(name, INV_FILE_REFERENCES);
    return msg_show(W_VENDOR_LINES, E_FULL, name);
}

int inv_vendor_reference_update(const VendorFiles& f, int32_t item, const char* from, const char* to,
                                const char* text) {
    char have[IW_REFERENCE_TEXT + 1] = {};
    int32_t rec = 0;
    // The lookup goes by the old vendor, from. Together with blank, rec decides the case: add,
    // remove, rewrite in place, or move.
    inv_find_vendor_reference(f.items, f.references, item, from, have, &rec);
    const bool blank = text == nullptr || text_is_blank(text);
    ChainLink l = chain_of(f, f.references, IE_FIRST_REFERENCE, IE_LAST_REFERENCE);
    int e = 0;
    if (rec == 0) {
        // No reference and no text: there is nothing to write, not even the item.
        if (blank) return 0;
        // Room is checked before any buffer or chain is changed, so a full file leaves everything
        // as it was.
        if ((e = inv_vendor_reference_room(f)) != 0) return e;
        l.after = reference_position(f, item, l, to);
        fld_clear_group(INV_DATA, f.references);
        if ((e = put_reference(f, item, to, text)) != 0) return e;
        if (inv_chain_insert_added(&l) != 0) return E_FULL;
    } else if (blank) {
        l.rec = rec;
        e = inv_chain_unlink(&l);
    } else {
        char a[IW_VENDOR + 1], b[IW_VENDOR + 1];
        padded(a, from);
        padded(b, to);
        if (std::memcmp(a, b, IW_VENDOR) == 0) {
            // The same vendor: only the text changes, in place.
            e = db_get_data(f.references, rec);
            if (!e) e = put_reference(f, item, to, text);
            // The line keeps its place, so the chain ends are unchanged and the item need not be
            // rewritten.
            return e ? e : db_put_data(f.references, rec);
        }
        // Another vendor: the reference goes along to that vendor's place.
        l.rec = rec;
        // With vendors A, C and E, moving A to D first leaves C and E, and the line is then
        // inserted after C. The record number stays the same.
        e = inv_chain_detach(&l);
        if (!e) e = db_get_data(f.references, rec);
        if (!e) e = put_reference(f, item, to, text);
        if (!e) e = db_put_data(f.references, rec);
        if (!e) {
            l.after = reference_position(f, item, l, to);
            l.rec = rec;
            if (inv_chain_insert(&l, 0) != 0) e = E_FULL;
        }
    }
    // Reached by adding, removing and moving. It also runs after a failed chain step, so that the
    // item records the ends as far as they were changed.
    const int w = write_item(f, item, l, IE_FIRST_REFERENCE, IE_LAST_REFERENCE);
    return e ? e : w;
}
