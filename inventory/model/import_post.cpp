// Import Data: tests and posting of one imported record.
#include "inventory/model/import_post.h"

#include <cmath>
#include <cstring>

#include "inventory/model/access.h"
#include "inventory/model/audit.h"
#include "inventory/model/convert.h"
#include "inventory/model/layers.h"
#include "inventory/model/standins.h"
#include "inventory/model/warehouses.h"
#include "runtime/data/btree.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/screen/msg.h"

namespace {

// Gives a field of the record that lies in the slot's buffer at that moment, so the result depends
// on the last read into the slot. The tests, the plan and the posting share the item, detail and
// serial buffers through the context's slots. A step therefore reads its record again when a
// helper called before it may have moved the buffer to another one.
double get_d(int slot, int element) { return inv_field<double>(slot, element); }
int32_t get_l(int slot, int element) { return inv_field<int32_t>(slot, element); }
int put_d(int slot, int element, double v) { return inv_put_field(slot, element, v); }

// An empty text counts as blank too, the same as one of spaces only.
bool blank(const char* s) {
    for (; *s; ++s)
        if (*s != ' ') return false;
    return true;
}

// Keeps the list ended by IMPORT_CODE_END while there is room for the mark; a full list has no
// mark, so readers must also stop at ncodes or IMPORT_CODES. Codes beyond the limit are dropped.
void add_code(ImportContext* c, int16_t code) {
    if (c->ncodes < IMPORT_CODES) c->codes[c->ncodes++] = code;
    if (c->ncodes < IMPORT_CODES) c->codes[c->ncodes] = IMPORT_CODE_END;
}

bool receipts(const ImportContext* c) { return c->tpl.type == TPL_RECEIPTS; }
int basis(const ImportContext* c) {
    return c->tpl.format == TPL_FORMAT_FIXED ? c->tpl.fixed.basis : c->tpl.delimited.basis;
}
bool converts(const ImportContext* c) {
    const char* a = c->tpl.format == TPL_FORMAT_FIXED ? c->tpl.fixed.conversion_answer : c->tpl.delimited.conversion_answer;
    return a[0] == 'Y';
}
// Decides whether a vendor line takes part at all. inv_import_plan sets the vendor line fields
// under this test and inv_import_post uses them under the same test, so template, values and
// control must stay unchanged between the two calls.
bool by_vendor(const ImportContext* c) {
    return receipts(c) && inv_basis_reads_vendor(basis(c)) && !blank(c->v.vendor) && c->ctl.vendor_costs;
}
bool layered(const ImportContext* c) { return c->ctl.cost_method != INV_COST_AVERAGE; }
double rq(const ImportContext* c, double v) { return inv_round_quantity(c->ctl, v); }
double rc(const ImportContext* c, double v) { return inv_round_cost(c->ctl, v); }

// The result lies in one static buffer and holds until the next call. The file number is padded to
// two digits, 7 giving 07.
const char* file_text(int fileno) {
    static char name[16];
    text_sprintf(name, "%s%s%02d.DAT", prog_ctx.module, prog_ctx.company, fileno);
    return name;
}

// A count that cannot be read is taken as no room, so inv_import_check_room refuses the record
// instead of letting the posting start.
int64_t free_of(int slot) {
    int32_t n = 0;
    return db_free_count(&n, slot) == 0 ? n : 0;
}

// The vendor line of the vendor among the item's lines (the whole chain: the
// lines are kept in order of their class, not of the vendor). The line is in
// the detail buffer when found.
int32_t find_vendor_line(const ImportContext* c, int32_t capacity) {
    // The steps are capped by the file's capacity, so a chain that loops back on itself still
    // ends. The item's record must be in the item buffer, since the chain starts from its first
    // vendor line.
    const int d = c->f.details;
    int32_t rec = get_l(c->f.items, IE_FIRST_VENDOR_LINE);
    for (int32_t steps = 0; rec != 0 && steps < capacity; ++steps) {
        if (inv_read(d, rec) != 0) return 0;
        char vendor[IW_IMPORT_VENDOR + 1] = {};
        fld_get_data(IE_LINE_VENDOR, vendor, d);
        if (std::memcmp(vendor, c->v.vendor, IW_IMPORT_VENDOR) == 0) return rec;
        rec = get_l(d, IE_NEXT);
    }
    return 0;
}

// A header that cannot be read gives 0, and a search capped by 0 steps finds nothing.
int32_t capacity_of(int slot) {
    int32_t n = 0;
    DataFileHeader h{};
    if (db_read_header(&h, slot) == 0) n = h.capacity;
    return n;
}

// The serial of the item whose number is the record's (the serial buffer
// holds it): its record, or 0.
int32_t find_serial(const ImportContext* c) {
    const int s = c->f.serials;
    const int32_t capacity = capacity_of(s);
    int32_t rec = get_l(c->f.items, IE_FIRST_SERIAL);
    for (int32_t steps = 0; rec != 0 && steps < capacity; ++steps) {
        if (inv_read(s, rec) != 0) return 0;
        char have[IW_SERIAL_NUMBER + 1] = {};
        fld_get_data(IE_SERIAL_NUMBER, have, s);
        const int cmp = std::memcmp(have, c->v.serial, IW_SERIAL_NUMBER);
        if (cmp == 0) return rec;
        // The chain is taken to be in ascending byte order of the serial numbers: once a greater
        // one is met, the wanted one cannot follow. A serial linked out of order would be missed
        // here.
        if (cmp > 0) return 0;
        rec = get_l(s, IE_NEXT);
    }
    return 0;
}

// The owner's record, item or serial, must be in the buffer of owner_slot, because the chain
// starts from its first warehouse line. inv_import_plan takes the line's quantity from the detail
// buffer straight after this call.
int32_t warehouse_line(int details, int owner_slot, int16_t w) {
    WarehousePlace p{};
    if (inv_warehouse_place(details, get_l(owner_slot, IE_FIRST_WAREHOUSE), w, &p) != 0) return 0;
    return p.line;
}

LayerChain layer_chain(const ImportContext* c) { return LayerChain{c->f.details, c->f.items, c->item_record, true}; }

// What the layers give for q units (nothing changed), the rest at the last
// cost; per unit, cut to the cost decimals.
double issue_cost(const ImportContext* c, double q) {
    const double m = std::fabs(q);
    if (m == 0) return 0;
    LayerIssue how{false, -1, static_cast<int8_t>(c->ctl.quantity_decimals), true, get_d(c->f.items, IE_LAST_COST)};
    double total = 0;
    if (inv_layer_issue(layer_chain(c), m, how, &total) != 0) return get_d(c->f.items, IE_LAST_COST);
    double unit = total / m;
    // Cuts instead of rounding: 20.00 for 3 units is 6.666..., which gives 6.66 at two decimals
    // and not 6.67.
    num_round(&unit, c->ctl.cost_decimals, 'T');
    return unit;
}

}  // namespace

// The code is the index into the table, so the order of the texts must follow the values of the
// codes, with IMPORT_BAD_SERIAL as the last one. Another code gives an empty text.
const char* inv_import_code_text(int code) {
    static const char* const texts[] = {
        "Error : Invalid Item Number",
        "Error : Invalid Quantity",
        "Error : Invalid Cost",
        "Error : Inventory Item Is Serialized",
        "Error : Invalid Vendor Number",
        "Error : Inventory Item Is Non-Serialized",
        "Error : Invalid Warehouse Number",
        "Error : Item Is Affect=Y Parent",
        "Warning : Item Is Affect=N Parent",
        "Warning : Item Is Currently Non-Serialized",
        "Warning : Vendor Not Found For This Item",
        "Warning : Warehouse Does Not Exist",
        "Warning : Serial Number Does Not Exist",
        "Error : Invalid Serial Number",
    };
    return code >= 0 && code <= IMPORT_BAD_SERIAL ? texts[code] : "";
}

// Codes 0 to 7 and IMPORT_BAD_SERIAL stop a posting; 8 to 12 are warnings and let the record
// through. A new code must be placed with this split in mind.
bool inv_import_code_is_error(int code) { return (code >= 0 && code <= 7) || code == IMPORT_BAD_SERIAL; }

bool inv_import_has_error(const ImportContext* c) {
    for (int i = 0; i < c->ncodes; ++i)
        if (inv_import_code_is_error(c->codes[i])) return true;
    return false;
}

// Must succeed before a record is tested, since the decimals, the cost method and the switches for
// serials, warehouses and audit come from the control read here. The working day is taken once, so
// all records of a run carry the same date.
int inv_import_init(ImportContext* c, const ImportFiles& f, const ImportTemplate& t) {
    std::memset(c, 0, sizeof *c);
    c->f = f;
    c->tpl = t;
    c->today = dt_working_day();
    return inv_control_read(f.items, &c->ctl);
}

// Reads the record's values and collects its codes without writing to the files. Faults of the
// values are listed before the item is looked up, so a record with an unknown item still shows its
// bad cost or quantity. With a bad item the test ends there and item_record stays 0.
void inv_import_test_record(ImportContext* c, const ImportRecord& r) {
    inv_import_values(c->tpl, r, c->ctl.quantity_decimals, c->ctl.cost_decimals, &c->v);
    ImportValues& v = c->v;
    c->item_record = 0;
    c->ncodes = 0;
    for (int16_t& k : c->codes) k = IMPORT_CODE_END;
    if (v.cost_bad) add_code(c, IMPORT_BAD_COST);
    if (v.quantity_bad) add_code(c, IMPORT_BAD_QUANTITY);
    if (v.warehouse_bad) add_code(c, IMPORT_BAD_WAREHOUSE);
    if (v.serial_bad) add_code(c, IMPORT_BAD_SERIAL);
    if (v.vendor_bad) add_code(c, IMPORT_BAD_VENDOR);

    // Starts as not found, so that a bad or blank item number skips the key search and ends in the
    // same IMPORT_BAD_ITEM as a number without a key.
    int32_t found = -E_NO_KEY;
    if (!v.item_bad && !blank(v.item)) {
        uint8_t key[IW_ITEM_NUMBER + 4] = {};
        std::memcpy(key, v.item, IW_ITEM_NUMBER);
        found = key_find(key, IW_ITEM_NUMBER, 0, c->f.by_number);
    }
    if (found <= 0 || inv_read(c->f.items, found) != 0) {
        add_code(c, IMPORT_BAD_ITEM);
        return;
    }
    c->item_record = found;
    const int it = c->f.items;
    const bool has_serials = get_l(it, IE_FIRST_SERIAL) != 0;
    const double on_hand = get_d(it, IE_ON_HAND);

    // A delimited record's serial is taken only where it can name a serial:
    // the item has serials, or it has none yet and nothing on hand or in
    // warehouse lines, and the serial is not just the record's last field.
    bool serial_given = !blank(v.serial);
    // Blanking the serial in the values, and not just in the local flag, makes inv_import_plan
    // treat the record as one without a serial. A fixed record keeps its serial, because its
    // columns were named for it.
    if (serial_given && c->tpl.format == TPL_FORMAT_DELIMITED && !has_serials &&
        (on_hand != 0 || get_l(it, IE_FIRST_WAREHOUSE) != 0 || v.serial_is_last)) {
        std::memset(v.serial, ' ', IW_IMPORT_SERIAL);
        serial_given = false;
    }

    if (!serial_given && has_serials) add_code(c, IMPORT_ITEM_SERIALIZED);
    // A level other than 0 marks a parent. Affect=Y is an error for counts and receipts alike;
    // otherwise a receipt gets a warning and a count gets no code.
    if (inv_field<uint8_t>(it, IE_EXPLOSION_LEVEL) != 0) {
        if (inv_field<char>(it, IE_AFFECT_CHILDREN) == 'Y') add_code(c, IMPORT_AFFECT_Y_PARENT);
        else if (receipts(c)) add_code(c, IMPORT_AFFECT_N_PARENT);
    }
    if (receipts(c) && inv_basis_reads_vendor(basis(c)) && !v.vendor_bad) {
        if (blank(v.vendor)) {
            add_code(c, IMPORT_BAD_VENDOR);
        } else if (find_vendor_line(c, capacity_of(c->f.details)) == 0) {
            // With BASIS_VENDOR the cost can come from nowhere but the vendor's line, so a missing
            // line is an error. The other two vendor bases bring a cost in the record, and a
            // missing line is a warning.
            add_code(c, basis(c) == BASIS_VENDOR ? IMPORT_BAD_VENDOR : IMPORT_NO_VENDOR_LINE);
        }
    }
    // For a delimited record on hand is 0 here, as its serial was blanked above otherwise. The
    // error thus arises for fixed records alone: with 5 on hand the serial is refused, with 0 it
    // passes with a warning.
    if (serial_given && !has_serials) add_code(c, on_hand != 0 ? IMPORT_ITEM_NOT_SERIALIZED : IMPORT_NOW_NOT_SERIALIZED);
    const bool counts = !receipts(c);
    const bool warehouse_given = v.warehouse > 0 && !v.warehouse_bad;
    if (serial_given && has_serials && counts) {
        // Leaves the found serial in the serial buffer, which the warehouse lookup below needs as
        // its owner. A missing serial gives one warning and its warehouse is not looked at.
        const int32_t s = find_serial(c);
        if (s == 0) add_code(c, IMPORT_NO_SERIAL);
        else if (warehouse_given && warehouse_line(c->f.details, c->f.serials, v.warehouse) == 0)
            add_code(c, IMPORT_NO_WAREHOUSE_LINE);
    } else if (counts && warehouse_given && !serial_given &&
               warehouse_line(c->f.details, it, v.warehouse) == 0) {
        add_code(c, IMPORT_NO_WAREHOUSE_LINE);
    }
    // Puts the item's record back into its buffer for the caller, whatever the lookups left there.
    inv_read(it, c->item_record);
}

// Works out where the record goes, how much and at what cost, and keeps it in the context for
// inv_import_check_room and inv_import_post. It writes nothing to the files. The record must have
// passed inv_import_test_record, which sets item_record and the values.
int inv_import_plan(ImportContext* c, int16_t w_all) {
    const int it = c->f.items, d = c->f.details;
    int e = inv_read(it, c->item_record);
    if (e) return e;
    c->warehouse = 0;
    // The run's warehouse goes before the record's, and 1 stands in when neither is given: w_all 5
    // with record 3 gives 5, w_all 0 gives 3, both 0 give 1. With warehouses switched off it stays
    // 0, and later steps skip the line.
    if (c->ctl.warehouses) c->warehouse = w_all > 0 ? w_all : c->v.warehouse > 0 ? c->v.warehouse : 1;
    c->use_serial = !blank(c->v.serial) && c->ctl.serials;
    c->serial = c->line = 0;
    c->vendor_line = 0;
    c->new_vendor_line = false;

    // Where the quantity goes, and what it is there now: a warehouse without
    // its line holds nothing yet (the owner's on hand is that of its other
    // warehouses).
    double current = get_d(it, IE_ON_HAND);
    if (c->use_serial) {
        c->serial = find_serial(c);
        current = c->serial ? get_d(c->f.serials, IE_ON_HAND) : 0;
        if (c->serial && c->warehouse) {
            c->line = warehouse_line(d, c->f.serials, c->warehouse);
            current = c->line ? get_d(d, IE_LINE_QUANTITY) : 0;
        }
    } else if (c->warehouse) {
        c->line = warehouse_line(d, it, c->warehouse);
        current = c->line ? get_d(d, IE_LINE_QUANTITY) : 0;
    }
    double q = c->v.quantity;
    // A count becomes the difference to what is there: 12 counted with 15 there posts -3. A
    // receipt's quantity is posted as it stands and may be negative.
    if (!receipts(c)) q = rq(c, q - current);

    // The unit cost.
    const int b = basis(c);
    const double last = get_d(it, IE_LAST_COST);
    // A count starts from the average cost, which holds unless a layered method has to issue stock
    // below.
    double unit = get_d(it, IE_AVERAGE_COST);
    if (receipts(c)) {
        const double cost = c->v.cost;
        // An extended cost is for the whole quantity: 50.00 for 4 gives 12.50 each. With quantity
        // 0 the cost is taken as it is, which avoids the division.
        const double per_unit = q != 0 ? rc(c, cost / q) : cost;
        if (by_vendor(c)) {
            c->vendor_line = find_vendor_line(c, capacity_of(d));
            c->new_vendor_line = c->vendor_line == 0;
            double line_cost = last;
            uint8_t conversion = 0;
            if (c->vendor_line) {
                line_cost = get_d(d, IE_LINE_COST);
                conversion = inv_field<uint8_t>(d, IE_LINE_CONVERSION);
            } else if (b == BASIS_VENDOR_UNIT && cost != 0) {
                line_cost = cost;
            } else if (b == BASIS_VENDOR_EXTENDED && cost != 0) {
                line_cost = per_unit;
            }
            unit = b == BASIS_VENDOR ? line_cost : b == BASIS_VENDOR_UNIT ? cost : per_unit;
            // The conversion comes from an existing vendor line, so a new one converts nothing. A
            // cost from the record is turned into the item's unit along with the quantity, while
            // the line's own cost under BASIS_VENDOR is left as it is.
            if (conversion != 0 && converts(c) && inv_conversion_load(c->f.conversions, conversion)) {
                if (b != BASIS_VENDOR) inv_convert_units(&unit, INV_CONVERT_COST, 0);
                inv_convert_units(&q, INV_CONVERT_QUANTITY, 0);
                unit = rc(c, unit);
                q = rq(c, q);
            }
            c->vendor_line_cost = unit;
        } else {
            // Without a usable vendor the vendor bases fall back to their plain counterparts:
            // BASIS_VENDOR to the last cost, the extended one to the cost per unit, the unit one
            // to the cost as read.
            unit = b == BASIS_CURRENT || b == BASIS_VENDOR ? last
                   : b == BASIS_EXTENDED || b == BASIS_VENDOR_EXTENDED ? per_unit
                                                                      : cost;
        }
        // Stock going out is valued at what the layers give, not at the cost in the record. The
        // vendor line's cost was set before this and keeps the vendor's figure.
        if (q < 0 && layered(c)) unit = issue_cost(c, q);
    } else if (q < 0 && layered(c)) {
        unit = issue_cost(c, q);
    }
    c->quantity = q;
    c->unit_cost = rc(c, unit);
    return 0;
}

// Runs between plan and posting so that a full file is noticed before the first write of the
// record. It shows the message itself and changes no file.
int inv_import_check_room(ImportContext* c) {
    if (c->ctl.audit && c->quantity != 0 && free_of(c->f.audit) < 1) {
        msg_show(W_IMPORT, E_FULL, file_text(INV_FILE_AUDIT));
        return 1;
    }
    if (c->use_serial && c->serial == 0 && free_of(c->f.serials) < 1) {
        msg_show(W_IMPORT, E_FULL, file_text(INV_FILE_SERIALS));
        return 1;
    }
    // Adds up the detail records that the posting may need: a receipt of 10 under a layered
    // method, into a warehouse without a line and from a new vendor, asks for 3.
    int64_t lines = 0;
    if (c->warehouse && c->line == 0) lines += 1;
    if (layered(c) && c->quantity > 0) lines += 1;
    if (c->new_vendor_line) lines += 1;
    if (lines > 0 && free_of(c->f.details) < lines) {
        msg_show(W_IMPORT, E_FULL, file_text(INV_FILE_DETAILS));
        return 1;
    }
    return 0;
}

// Writes what the plan decided and returns the first error at once. New records come first, then
// the item, the serial and the warehouse line, then the audit and last the layers, because the
// later steps need the record numbers found by the earlier ones.
int inv_import_post(ImportContext* c) {
    const int it = c->f.items, d = c->f.details, s = c->f.serials;
    const int32_t item = c->item_record;
    int e = 0;

    // The vendor line: added when new, its cost made the unit cost.
    if (by_vendor(c)) {
        if (c->new_vendor_line) {
            e = inv_add_vendor_line(it, d, item, c->v.vendor, c->vendor_line_cost, 0, 0);
            if (e) return e;
        } else {
            if ((e = inv_read(d, c->vendor_line)) != 0) return e;
            if (get_d(d, IE_LINE_COST) != c->vendor_line_cost) {
                if ((e = put_d(d, IE_LINE_COST, c->vendor_line_cost)) != 0) return e;
                if ((e = inv_write(d, c->vendor_line)) != 0) return e;
            }
        }
    }

    // A count equal to what is there posts nothing.
    if (c->quantity == 0 && !receipts(c)) return 0;

    // The serial and its line, or the item's line, added where new.
    if (c->use_serial && c->serial == 0) {
        // The item is read again for its price. The serial's quantity is not booked here but
        // further down, in the same step as for a serial that already exists.
        if ((e = inv_read(it, item)) != 0) return e;
        SerialFields sf{c->v.serial, "", c->today, c->unit_cost, get_d(it, IE_PRICE), 0};
        if ((e = inv_add_serial(it, s, item, sf, &c->serial)) != 0) return e;
    }
    const int owner_slot = c->use_serial ? s : it;
    const int32_t owner = c->use_serial ? c->serial : item;
    if (c->warehouse && c->line == 0) {
        e = c->use_serial ? inv_add_serial_line(s, d, owner, c->warehouse, 0)
                          : inv_add_warehouse_line(it, d, item, c->warehouse, 0);
        if (e) return e;
        // The call that added the line gives back no record number, so the owner is read afresh
        // with its changed chain and the line is looked up in it.
        if ((e = inv_read(owner_slot, owner)) != 0) return e;
        c->line = warehouse_line(d, owner_slot, c->warehouse);
    }

    const double q = c->quantity, u = c->unit_cost;
    // Adding a serial or a line can change the item's record, so it is read again before its
    // fields are set; an older copy written back would undo those links.
    if ((e = inv_read(it, item)) != 0) return e;
    const double on_hand = get_d(it, IE_ON_HAND);
    if (receipts(c)) e = put_d(it, IE_LAST_COST, u);
    // Runs while the buffer still holds the old on hand, with the change passed separately. Moving
    // it below the next line would show it a quantity that already includes q.
    if (!e) e = inv_average_cost(it, c->ctl, u, q);
    if (!e) e = put_d(it, IE_ON_HAND, rq(c, on_hand + q));
    if (!e) e = inv_write(it, item);
    if (e) return e;

    // The serial takes the unit cost as its last cost for counts too, whereas the item's last cost
    // is changed by receipts alone.
    if (c->use_serial) {
        if ((e = inv_read(s, c->serial)) != 0) return e;
        e = put_d(s, IE_LAST_COST, u);
        if (!e) e = put_d(s, IE_ON_HAND, rq(c, get_d(s, IE_ON_HAND) + q));
        if (!e) e = inv_write(s, c->serial);
        if (e) return e;
    }
    if (c->line) {
        if ((e = inv_read(d, c->line)) != 0) return e;
        e = put_d(d, IE_LINE_QUANTITY, rq(c, get_d(d, IE_LINE_QUANTITY) + q));
        if (!e) e = inv_write(d, c->line);
        if (e) return e;
    }

    // A receipt of quantity 0 gets this far to set the last cost, but leaves no audit record and
    // no layer.
    if (c->ctl.audit && q != 0) {
        AuditFields a{};
        a.type = receipts(c) ? INV_AUDIT_RECEIVED : INV_AUDIT_ADJUSTMENT;
        a.day = c->today;
        char number[IW_ITEM_NUMBER + 1] = {};
        fld_get_data(IE_ITEM_NUMBER, number, it);
        // Only the pointer is stored, so number must outlive the call of inv_audit_write.
        a.item_number = number;
        a.item_recno = item;
        a.serial = c->use_serial ? c->v.serial : nullptr;
        a.source = 'P';
        a.warehouse = c->ctl.warehouses ? c->warehouse : 0;
        a.quantity = q;
        // The value carries the sign of the quantity: -3 at 2.50 gives -7.50.
        a.value = rc(c, u * q);
        a.price = get_d(it, IE_PRICE);
        if ((e = inv_audit_write(c->f.audit, a)) != 0) return e;
    }

    // Comes after the item has been written and reads it once more, since the layer chain works
    // through the item's slot and must start from the record as it now stands.
    if (layered(c) && q != 0) {
        if ((e = inv_read(it, item)) != 0) return e;
        if (q > 0) {
            e = inv_layer_receive(layer_chain(c), q, u, inv_layer_receipt_rule(c->ctl.cost_method, LAYER_EQUAL_COST));
        } else {
            LayerIssue how{true, static_cast<int8_t>(c->ctl.quantity_decimals),
                           static_cast<int8_t>(c->ctl.quantity_decimals), false, 0};
            double total = 0;
            // The quantity is passed as a positive number. The total is not used, because the plan
            // already took the unit cost from the same layers.
            e = inv_layer_issue(layer_chain(c), -q, how, &total);
        }
    }
    return e;
}

// These texts go into the message of inv_import_records. The 1023 repeats IMPORT_RECORD_MAX and
// has to be changed with it.
const char* inv_import_status_text(int status) {
    switch (status) {
    case IMPORT_BLANK: return "a blank record";
    case IMPORT_TOO_LONG: return "a record over 1023 bytes";
    case IMPORT_UNCLOSED: return "a quote not closed";
    case IMPORT_CTRL_Z: return "a Ctrl-Z before the end";
    case IMPORT_READ_ERROR: return "the file cannot be read";
    default: return "";
    }
}

namespace {

// A fixed record is found by its index, counted from 0, and position is left alone. A delimited
// one is found by position alone, so its records must be asked for in order from the first.
int next_record(const ImportContext* c, const ImportSource& src, int64_t* position, int32_t index, ImportRecord* r) {
    if (c->tpl.format == TPL_FORMAT_FIXED) return inv_import_read_fixed(src, c->tpl.fixed, index, r);
    return inv_import_next_record(src, c->tpl.delimited, position, r);
}

}  // namespace

// Takes each record in turn through test, plan, room check and posting, and stops at the first one
// that fails. Records posted before it stay posted, and out tells the reason, the record number
// and the count. When range.post is not set, records are only tested, and errors do not stop the
// run.
void inv_import_records(ImportContext* c, const ImportSource& src, const ImportRange& range, ImportOutcome* out) {
    *out = ImportOutcome{IMPORT_ENDED_COMPLETE, 0, 0, 0, IMPORT_OK};
    // Static, so one run at a time may use it; a progress callback must not start another.
    static ImportRecord r;
    int64_t position = 0;
    const int32_t first = range.first < 1 ? 1 : range.first;
    // The longest text is 55 characters: two numbers of 10 digits, a status of 24 and 11 of fixed
    // text.
    char text[96];
    for (int32_t n = 1; n <= range.last; ++n) {
        const int status = next_record(c, src, &position, n - 1, &r);
        if (status == IMPORT_END) break;
        if (status != IMPORT_OK) {
            out->end = IMPORT_ENDED_UNREADABLE;
            out->record = n;
            out->status = status;
            text_sprintf(text, "%ld: %s, %ld posted", long(n), inv_import_status_text(status), long(out->imported));
            msg_show(W_IMPORT, M_IMPORT_UNREADABLE, text);
            break;
        }
        // Records before the first wanted one are still read, as a delimited record can be reached
        // in no other way, and an unreadable one among them ends the run. With first 3 and last 5,
        // five records are read and out->read becomes 3.
        if (n < first) continue;
        ++out->read;
        inv_import_test_record(c, r);
        // Called before the error check, so the callback also sees the record that stops the run.
        // The count passed does not yet include the present record.
        if (range.progress) range.progress(range.ctx, c, n, out->imported);
        if (!range.post) continue;
        if (inv_import_has_error(c)) {
            out->end = IMPORT_ENDED_ERROR;
            out->record = n;
            text_sprintf(text, "%ld (%ld posted)", long(n), long(out->imported));
            msg_show(W_IMPORT, M_IMPORT_ERROR, text);
            break;
        }
        if (inv_import_plan(c, range.w_all) != 0) {
            out->end = IMPORT_ENDED_WRITE;
            out->record = n;
            break;
        }
        if (inv_import_check_room(c) != 0) {
            out->end = IMPORT_ENDED_ROOM;
            out->record = n;
            break;
        }
        if (inv_import_post(c) != 0) {
            out->end = IMPORT_ENDED_WRITE;
            out->record = n;
            break;
        }
        ++out->imported;
    }
}
