// The inventory data model: control record options, rounding rules and the
// first-run set-up of the options.
#include "inventory/model/items.h"

#include <cctype>
#include <cstring>
#include <initializer_list>

#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/screen/msg.h"

// Segments are numbered from 1 in the order given here, so segment 1 is entry 0. The array bound
// is fixed by INV_SEGMENT_COUNT: an entry left out would still compile and leave a null caption at
// the end.
const SequenceSegment inv_sequence_segments[INV_SEGMENT_COUNT] = {
    {"Item Number", 21, IE_ITEM_NUMBER},
    {"Group Number", 15, IE_GROUP},
    {"Description", 21, IE_DESCRIPTION},
    {"Movement Code", 1, IE_MOVEMENT_CODE},
    {"Product Category", 1, IE_CATEGORY},
    {"Location/Alt. No.", 6, IE_LOCATION},
    {"Explosion Level", 1, IE_EXPLOSION_LEVEL},
    {"Affect Children", 1, IE_AFFECT_CHILDREN},
    {"Mark-Up/Gross Profit", 4, IE_PERCENT},
    {"Sales Conv. Code", 1, IE_SALES_CONVERSION},
    {"Taxable", 1, IE_TAXABLE},
};

namespace {

// One byte option of the header record.
int get_byte(int slot, int element, uint8_t* out) { return fld_get(INV_HEADER, element, out, slot); }

// out must have room for the field's stored width plus one byte for the end of the text.
int get_text(int slot, int element, char* out) { return fld_get(INV_HEADER, element, out, slot); }

struct Switch {
    int element;
    int message;
    uint8_t ItemControlRecord::*field;
};

// One table serves both the state of a switch and its message, so the two cannot name different
// elements. Message 0 means the switch has nothing to show while it is off.
const Switch switches[] = {
    {IE_EXPLOSION_ON, 136, &ItemControlRecord::explosion},
    {IE_SERIALS_ON, 145, &ItemControlRecord::serials},
    {IE_ALLOCATIONS_ON, 146, &ItemControlRecord::allocations},
    {IE_HISTORY_ON, 126, &ItemControlRecord::history},
    {IE_DETAIL_ON, 0, &ItemControlRecord::detail},   // no program decides on it
    {IE_VENDOR_COSTS_ON, 147, &ItemControlRecord::vendor_costs},
    {IE_WAREHOUSES_ON, 127, &ItemControlRecord::warehouses},
    {IE_AUDIT_ON, 152, &ItemControlRecord::audit},
};

// Null for an element that is no switch; the callers turn that into "off" and message 0.
const Switch* find_switch(int element) {
    for (const Switch& s : switches)
        if (s.element == element) return &s;
    return nullptr;
}

// Opens one file of the program's company on its own, keeping no old values;
// a file the program holds already only gains a use. 0, or the failure (its
// message has been shown by the open).
int open_one(int fileno, int* slot) {
    FileRequest list[2] = {{int16_t(-fileno), 1, 0, slot}, {0, 0, 0, nullptr}};
    int r = db_open_files(prog_ctx.module, prog_ctx.company, list);
    // An open that reports success but leaves the slot negative becomes E_CLOSED, so 0 from here
    // means a usable slot. This relies on the callers setting the slot to -1 beforehand.
    return r == 0 && *slot >= 0 ? 0 : (r ? r : E_CLOSED);
}

// Brings record 0 into the slot's buffer, where the INV_HEADER field reads then find it, so it has
// to come before them.
int read_header(int slot) {
    int32_t zero = 0;
    return db_access_record(INV_HEADER, &zero, slot, 'G');
}

// The two callers differ for values other than 0 and 1: with 206 at 2 the first-run set-up leaves
// the options alone, while System Defaults sets them up again.
bool needs_set_up(uint8_t done, bool defaults) { return defaults ? done != 1 : done == 0; }

// Looks at 206 without a lock, collects the capacities, then locks record 0, looks again and
// writes. Errors travel in r: once it is non-zero the remaining steps are skipped, down to the
// release and the closes.
int run_set_up(bool defaults) {
    // The files whose capacity decides a switch, and the switches each decides.
    struct Feature {
        int fileno;
        int elements[3];
    };
    // Unused places in elements are 0 and are skipped when the switches are set. A details file
    // with a capacity of 500, for example, turns on 83, 84 and 85 together.
    static const Feature features[] = {
        {INV_FILE_HISTORY, {IE_HISTORY_ON, 0, 0}},
        {INV_FILE_DETAILS, {IE_DETAIL_ON, IE_VENDOR_COSTS_ON, IE_WAREHOUSES_ON}},
        {INV_FILE_SERIALS, {IE_SERIALS_ON, 0, 0}},
        {INV_FILE_RELATIONS, {IE_EXPLOSION_ON, 0, 0}},
        {INV_FILE_ALLOCATIONS, {IE_ALLOCATIONS_ON, 0, 0}},
    };
    constexpr int N = sizeof features / sizeof features[0];

    int items = -1;
    int r = open_one(INV_FILE_ITEMS, &items);
    if (r) return r;
    int slots[N];
    // -1 marks a file not opened yet, so close_all can run after a failure at any point of the
    // opening loop.
    for (int& s : slots) s = -1;
    auto close_all = [&]() {
        for (int s : slots)
            if (s >= 0) db_close(s);
        db_close(items);
    };

    uint8_t done = 0;
    r = read_header(items);
    if (!r) r = get_byte(items, IE_SET_UP_DONE, &done);
    // An item file already set up ends here with 0, without opening the other files or taking the
    // lock.
    if (r || !needs_set_up(done, defaults)) {
        close_all();
        return r;
    }

    // Collected before the lock is taken, so other stations are not held up while five files are
    // opened. A failure here leaves the options untouched.
    int32_t capacity[N] = {};
    for (int i = 0; i < N && !r; ++i) {
        r = open_one(features[i].fileno, &slots[i]);
        if (!r) r = read_header(slots[i]);
        if (!r) r = fld_get(INV_HEADER, IE_CAPACITY, &capacity[i], slots[i]);
    }
    if (r) {
        close_all();
        return r;
    }

    // Record 0 also holds the file's counters: it is rewritten whole, so it is
    // held against adds and deletes of other stations and read again under
    // the lock; another station may have set up meanwhile.
    while ((r = lock_acquire(0, items)) == E_LOCKED) db_wait();
    // Kept apart from r, which later steps overwrite: the lock must be released after a failed
    // write too, but not when it was never acquired.
    bool locked = r == 0;
    if (!r) r = read_header(items);
    if (!r) r = get_byte(items, IE_SET_UP_DONE, &done);
    if (!r && needs_set_up(done, defaults)) {
        // fld_put takes the address of a value, so the constants need variables of the field's
        // one-byte size.
        const uint8_t two = 2, zero = 0, one = 1;
        for (int e : {IE_COST_DECIMALS, IE_PRICE_DECIMALS, IE_QUANTITY_DECIMALS, IE_WEIGHT_DECIMALS})
            if (!r) r = fld_put(INV_HEADER, e, &two, items);
        for (int e : {IE_COST_METHOD, IE_SUBTOTAL_KEY_LENGTH, IE_PRICE_BASIS})
            if (!r) r = fld_put(INV_HEADER, e, &zero, items);
        for (int i = 0; i < N && !r; ++i) {
            if (capacity[i] == 0) continue;
            for (int e : features[i].elements)
                if (e && !r) r = fld_put(INV_HEADER, e, &one, items);
        }
        // Set in the same buffer as the options, so the mark and the options reach the file in one
        // write.
        if (!r) r = fld_put(INV_HEADER, IE_SET_UP_DONE, &one, items);
        if (!r) r = fld_put(INV_HEADER, IE_AUDIT_ON, &one, items);
        if (!r && defaults) r = fld_put(INV_HEADER, IE_RECEIVABLE_COMPANY, "00", items);
        int32_t zero_rec = 0;
        // The puts above change only the buffer; this is the single write, skipped if any of them
        // failed.
        if (!r) r = db_access_record(INV_HEADER, &zero_rec, items, 'P');
    }
    if (locked) lock_release(0, items);
    close_all();
    return r;
}

}  // namespace

int inv_control_get(int s, ItemControlRecord* c) {
    // After an error the fields not yet read stay 0, which for a switch means off.
    std::memset(c, 0, sizeof *c);
    struct Byte {
        int element;
        uint8_t ItemControlRecord::*field;
    };
    static const Byte bytes[] = {
        {IE_COST_DECIMALS, &ItemControlRecord::cost_decimals},
        {IE_PRICE_DECIMALS, &ItemControlRecord::price_decimals},
        {IE_QUANTITY_DECIMALS, &ItemControlRecord::quantity_decimals},
        {IE_WEIGHT_DECIMALS, &ItemControlRecord::weight_decimals},
        {IE_SUBTOTAL_KEY_LENGTH, &ItemControlRecord::subtotal_key_length},
        {IE_EXPLOSION_ON, &ItemControlRecord::explosion},
        {IE_SERIALS_ON, &ItemControlRecord::serials},
        {IE_ALLOCATIONS_ON, &ItemControlRecord::allocations},
        {IE_HISTORY_ON, &ItemControlRecord::history},
        {IE_DETAIL_ON, &ItemControlRecord::detail},
        {IE_VENDOR_COSTS_ON, &ItemControlRecord::vendor_costs},
        {IE_WAREHOUSES_ON, &ItemControlRecord::warehouses},
        {IE_COST_METHOD, &ItemControlRecord::cost_method},
        {IE_PRICE_BASIS, &ItemControlRecord::price_basis},
        {IE_SET_UP_DONE, &ItemControlRecord::set_up},
        {IE_AUDIT_ON, &ItemControlRecord::audit},
    };
    // The loop works through member pointers, so a new one-byte option needs only a row in the
    // table; the texts are read separately below.
    for (const Byte& b : bytes) {
        int r = get_byte(s, b.element, &(c->*b.field));
        if (r) return r;
    }
    int r = get_text(s, IE_TEMPLATE_DIRECTORY, c->template_directory);
    if (!r) r = get_text(s, IE_IMPORT_DIRECTORY, c->import_directory);
    if (!r) r = get_text(s, IE_RECEIVABLE_COMPANY, c->receivable_company);
    return r;
}

// Replaces whatever record the slot's buffer held, so an item being worked on there must be read
// again afterwards.
int inv_control_read(int s, ItemControlRecord* c) {
    int r = read_header(s);
    return r ? r : inv_control_get(s, c);
}

double inv_round(double value, int decimals) {
    num_round(&value, decimals, 'N');
    return value;
}
double inv_round_cost(const ItemControlRecord& c, double v) { return inv_round(v, c.cost_decimals); }
double inv_round_price(const ItemControlRecord& c, double v) { return inv_round(v, c.price_decimals); }
double inv_round_quantity(const ItemControlRecord& c, double v) { return inv_round(v, c.quantity_decimals); }
double inv_round_weight(const ItemControlRecord& c, double v) { return inv_round(v, c.weight_decimals); }
double inv_round_percent(double v) { return inv_round(v, 4); }
double inv_round_sales(double v) { return inv_round(v, 2); }

// 10 on hand at 2.00 and 5 more at 3.50 give (20 + 17.50) / 15 = 2.50. Taking out all 10 makes the
// sum 0, and when_empty avoids the division.
double inv_weighted_average(double on_hand, double average, double unit_cost, double quantity, double when_empty) {
    const double sum = on_hand + quantity;
    return sum == 0 ? when_empty : (average * on_hand + unit_cost * quantity) / sum;
}

int inv_average_cost(int s, const ItemControlRecord& c, double unit_cost, double quantity) {
    double on_hand = 0, average = 0;
    int e = fld_get_data(IE_ON_HAND, &on_hand, s);
    if (!e) e = fld_get_data(IE_AVERAGE_COST, &average, s);
    if (e) return e;
    // The old average is passed as when_empty, and rounding comes last, on the finished average.
    const double next = inv_round_cost(c, inv_weighted_average(on_hand, average, unit_cost, quantity, average));
    return fld_put_data(IE_AVERAGE_COST, &next, s);
}

bool inv_feature_on(const ItemControlRecord& c, int element) {
    const Switch* s = find_switch(element);
    return s && c.*(s->field) != 0;
}

int inv_feature_message(int element) {
    const Switch* s = find_switch(element);
    return s ? s->message : 0;
}

// 0 does not prove the feature is on: the detail switch gives 0 even when off, having no message.
// With explosion off, message 136 is shown and returned.
int inv_feature_check(const ItemControlRecord& c, int element, int where) {
    if (inv_feature_on(c, element)) return 0;
    int m = inv_feature_message(element);
    if (m) msg_show(where, m, "");
    return m;
}

bool inv_receivable_linked(const char* company) {
    // "00" needs its own test because digits pass the loop below; "01" counts as linked.
    if (!company || std::strncmp(company, "00", 2) == 0) return false;
    for (int i = 0; i < 2; ++i)
        if (!std::isalnum(static_cast<unsigned char>(company[i]))) return false;
    return true;
}

int32_t inv_code_capacity(int slot) {
    // Never waits: another station may hold record 0 for a whole Add.
    int32_t capacity = 0;
    // A failed read and a negative capacity both give 0, so no code is accepted. Otherwise a
    // capacity of 40 gives 40 and one of 1000 gives 255.
    if (db_capacity(slot, &capacity) != 0 || capacity < 0) return 0;
    return capacity < INV_CODE_MAX ? capacity : INV_CODE_MAX;
}

// Station 5 uses record 6; stations 0 and 99 both use record 1, so each sees the other's layout.
int32_t inv_quick_edit_record(int station) { return station == 99 ? 1 : station + 1; }

// Can be called at every start: once 206 is set, a further call only reads record 0 and returns 0.
int inv_item_setup() { return run_set_up(false); }

int inv_item_setup_defaults() { return run_set_up(true); }
