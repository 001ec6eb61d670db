// The job-cost update: one run over the journal, the resolution of an entry's
// function and the posting of its cost.
//
// An entry is worked in two halves. Its plan is made first, writing nothing:
// the function found or to be created and where it goes in the order's
// chain, the function list to copy, the cost type found or to be added, the
// amounts, and the record numbers every new record will take (the lowest free
// ones, as an add takes them: the files are held exclusively). Whatever can
// refuse the entry refuses it then. The plan is noted in the job-cost control
// record, and the entry is carried out from the note: first its new records
// and links, each recognised when it is there already, then the totals, one
// record at a time, each preceded by a note of the step and a check of the
// record as it is to be written, so that a record already written is known by
// its check. A run that finds a note carries out that entry again from it:
// what was written stays, the rest is written once.
#include "payables/model/jobcost.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "runtime/data/btree.h"
#include "runtime/data/chains.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"

namespace {

constexpr int CODE_WIDTH = 12;       // cost-type codes of types 2, 4 and 5
constexpr int LABOUR_WIDTH = 6;      // of type 1, and of the code totals
constexpr int OTHER_CODE_WIDTH = 21;
const char* const UPDATED_TEXT = "Updated From A.P.    ";

double round_to(double v, int decimals) {
    num_round(&v, decimals, 'N');
    return v == 0 ? 0 : v;
}
double round2(double v) { return round_to(v, 2); }
double round4(double v) { return round_to(v, 4); }

// ---- fields and records

uint8_t get_y(int slot, int element) { return fld_value<uint8_t>(slot, element); }
char get_c(int slot, int element) {
    char t[2] = {};
    fld_get_data(element, t, slot);
    return t[0];
}
int put_d(int slot, int element, double v) { return fld_put_data(element, &v, slot); }
int put_l(int slot, int element, int32_t v) { return fld_put_data(element, &v, slot); }


// Whether a record lies within the file and is in use; an error of the test
// is shown and counts as not in use.
bool in_use(int slot, int32_t rec) {
    int32_t cap = 0;
    if (rec < 1 || db_capacity(slot, &cap) != 0 || rec > cap) return false;
    return db_is_free(rec, slot) == E_IN_USE;
}

// A text blank-padded (or cut) to width.
void padded(char* out, const char* text, int width) {
    text_sprintf(out, static_cast<size_t>(width) + 1, "%-*.*s", width, width, text);
}

// The record of the first key of the index that begins with the len bytes: 0
// when there is none, minus the error when the index cannot be searched (the
// index layer has shown it).
int32_t find_key(int index, const void* key, int len) {
    uint8_t k[64] = {};
    std::memcpy(k, key, static_cast<size_t>(len));
    const int32_t r = key_find(k, len, 0, index);
    if (r > 0) return r;
    if (r == -E_NO_KEY) return 0;
    return r < 0 ? r : -E_DAMAGED;
}

// The lowest free record from start (wrapping round to 1), as an add finds
// it: 0 when the file has none.
int32_t free_from(int slot, int32_t start) {
    int32_t cap = 0;
    if (db_capacity(slot, &cap) != 0) return 0;
    if (start < 1 || start > cap) start = 1;
    for (int32_t r = start; r <= cap; ++r)
        if (db_is_free(r, slot) == 0) return r;
    for (int32_t r = 1; r < start; ++r)
        if (db_is_free(r, slot) == 0) return r;
    return 0;
}
// The lowest free record after rec (wrapping round to 1, rec itself not
// counted): the one the add after the add of rec takes.
int32_t free_after(int slot, int32_t rec) {
    int32_t cap = 0;
    if (db_capacity(slot, &cap) != 0) return 0;
    for (int32_t r = rec + 1; r <= cap; ++r)
        if (db_is_free(r, slot) == 0) return r;
    for (int32_t r = 1; r < rec; ++r)
        if (db_is_free(r, slot) == 0) return r;
    return 0;
}
// The record the next add of the file takes.
int32_t next_free(int slot) {
    DataFileHeader h{};
    return db_read_header(&h, slot) == 0 ? free_from(slot, h.lowest_free) : 0;
}

// Steps a chain walk may take: the file's capacity.
int32_t walk_limit(int slot) {
    int32_t cap = 0;
    return db_capacity(slot, &cap) == 0 ? cap : 0;
}

// A check of the record in the slot's buffer: FNV-1a over its bytes.
int32_t record_check(int slot) {
    const uint8_t* p = db_slots[slot].buffer;
    uint32_t h = 2166136261u;
    for (int i = 0; i < db_slots[slot].reclen; ++i) h = (h ^ p[i]) * 16777619u;
    return static_cast<int32_t>(h);
}

// ---- the entry's plan, as the control record notes it

struct Plan {
    int32_t function = 0, after = 0;    // the function; created: the one it follows
    bool created = false;
    int32_t list_first = 0;             // created: the first copy of the list
    int16_t list_count = 0;
    int32_t cost_type = 0, type_after = 0;
    bool type_new = false;
    int32_t transaction = 0, second = 0;
    uint8_t type = 0;
    char category = 'D';
    double hours = 0, quantity = 0, unit_cost = 0, rate = 0, billing = 0;
};

// Steps of an entry's writes, as the note gives the one reached: its new
// records and links first (each recognised when there), then each record of
// the totals.
enum : uint8_t {
    STEP_RECORDS = 0, STEP_COST_TYPE = 1, STEP_CODES = 2, STEP_FUNCTION = 3, STEP_STANDARD = 4, STEP_ORDER = 5,
};

enum : uint8_t { NEW_FUNCTION = 1, NEW_COST_TYPE = 2 };

struct Note {
    char company[AW_COMPANY + 1];
    int32_t entry;
    uint8_t step;
    int32_t check;
    Plan plan;
};

int read_note(int orders, Note* n) {
    *n = Note{};
    int32_t zero = 0;
    int e = db_access_record(AP_HEADER, &zero, orders, 'G');
    if (e) return e;
    Plan& p = n->plan;
    uint8_t flags = 0;
    char category[2] = {};
    fld_get(AP_HEADER, JE_POSTING_COMPANY, n->company, orders);
    fld_get(AP_HEADER, JE_POSTING_ENTRY, &n->entry, orders);
    fld_get(AP_HEADER, JE_POSTING_STEP, &n->step, orders);
    fld_get(AP_HEADER, JE_POSTING_CHECK, &n->check, orders);
    fld_get(AP_HEADER, JE_POSTING_FUNCTION, &p.function, orders);
    fld_get(AP_HEADER, JE_POSTING_AFTER, &p.after, orders);
    fld_get(AP_HEADER, JE_POSTING_NEW, &flags, orders);
    fld_get(AP_HEADER, JE_POSTING_LIST_FIRST, &p.list_first, orders);
    fld_get(AP_HEADER, JE_POSTING_LIST_COUNT, &p.list_count, orders);
    fld_get(AP_HEADER, JE_POSTING_COST_TYPE, &p.cost_type, orders);
    fld_get(AP_HEADER, JE_POSTING_TYPE_AFTER, &p.type_after, orders);
    fld_get(AP_HEADER, JE_POSTING_TRANSACTION, &p.transaction, orders);
    fld_get(AP_HEADER, JE_POSTING_SECOND, &p.second, orders);
    fld_get(AP_HEADER, JE_POSTING_TYPE, &p.type, orders);
    fld_get(AP_HEADER, JE_POSTING_CATEGORY, category, orders);
    fld_get(AP_HEADER, JE_POSTING_HOURS, &p.hours, orders);
    fld_get(AP_HEADER, JE_POSTING_QUANTITY, &p.quantity, orders);
    fld_get(AP_HEADER, JE_POSTING_UNIT_COST, &p.unit_cost, orders);
    fld_get(AP_HEADER, JE_POSTING_RATE, &p.rate, orders);
    fld_get(AP_HEADER, JE_POSTING_BILLING, &p.billing, orders);
    p.created = (flags & NEW_FUNCTION) != 0;
    p.type_new = (flags & NEW_COST_TYPE) != 0;
    p.category = category[0];
    // A record never written holds zero bytes: no note.
    if (static_cast<unsigned char>(n->company[0]) <= ' ') n->company[0] = '\0';
    return 0;
}

// Writes the note (company empty: none) into the control record. The
// work-order buffer is used for it.
int write_note(int orders, const Note& n) {
    int32_t zero = 0;
    int e = db_access_record(AP_HEADER, &zero, orders, 'G');
    if (e) return e;
    const Plan& p = n.plan;
    const uint8_t flags = static_cast<uint8_t>((p.created ? NEW_FUNCTION : 0) | (p.type_new ? NEW_COST_TYPE : 0));
    const char category[2] = {n.company[0] ? p.category : ' ', '\0'};
    auto put = [&](int element, const void* v) {
        if (!e) e = fld_put(AP_HEADER, element, v, orders);
    };
    put(JE_POSTING_COMPANY, n.company);
    put(JE_POSTING_ENTRY, &n.entry);
    put(JE_POSTING_STEP, &n.step);
    put(JE_POSTING_CHECK, &n.check);
    put(JE_POSTING_FUNCTION, &p.function);
    put(JE_POSTING_AFTER, &p.after);
    put(JE_POSTING_NEW, &flags);
    put(JE_POSTING_LIST_FIRST, &p.list_first);
    put(JE_POSTING_LIST_COUNT, &p.list_count);
    put(JE_POSTING_COST_TYPE, &p.cost_type);
    put(JE_POSTING_TYPE_AFTER, &p.type_after);
    put(JE_POSTING_TRANSACTION, &p.transaction);
    put(JE_POSTING_SECOND, &p.second);
    put(JE_POSTING_TYPE, &p.type);
    put(JE_POSTING_CATEGORY, category);
    put(JE_POSTING_HOURS, &p.hours);
    put(JE_POSTING_QUANTITY, &p.quantity);
    put(JE_POSTING_UNIT_COST, &p.unit_cost);
    put(JE_POSTING_RATE, &p.rate);
    put(JE_POSTING_BILLING, &p.billing);
    if (!e) e = db_access_record(AP_HEADER, &zero, orders, 'P');
    return e;
}

// ---- what an entry posts through, found from the entry and the plan

struct Context {
    int32_t order = 0, standard = 0;   // records (standard 0: none)
    char flag = 'N';                   // the order flag 371
    char customer[AW_WORK_ORDER + 1] = {};
};

// The standard function of the entry's function code: its record, 0 none,
// or minus the error.
int32_t find_standard(const JobCostRun& r, const JobCostEntry& e) {
    return find_key(r.f.by_standard, e.function, AW_FUNCTION);
}

// The work order of the entry by its number: its record, 0 none, or minus
// the error.
int32_t find_order(const JobCostRun& r, const JobCostEntry& e) {
    return find_key(r.f.by_order, e.work_order, AW_WORK_ORDER);
}

// The order's customer 35 for the transactions (empty when the order is not
// on file), its flag, and the standard function.
int find_context(const JobCostRun& r, const JobCostEntry& e, int32_t order, Context* c) {
    *c = Context{};
    c->order = order;
    c->standard = find_standard(r, e);
    if (c->standard < 0) return -c->standard;
    const int32_t by_number = find_order(r, e);
    if (by_number < 0) return -by_number;
    if (by_number > 0 && in_use(r.f.orders, by_number)) {
        int x = db_get_data(r.f.orders, by_number);
        if (x) return x;
        fld_get_data(JE_CUSTOMER, c->customer, r.f.orders);
    }
    if (!in_use(r.f.orders, order)) return db_report_error(E_NOT_FOUND, r.f.orders);
    int x = db_get_data(r.f.orders, order);
    if (x) return x;
    c->flag = get_c(r.f.orders, JE_ORDER_FLAG);
    return 0;
}

// ---- cost types

struct TypeKey {
    uint8_t type;
    int16_t element;
    int len;
};

const TypeKey* code_key(uint8_t type) {
    static const TypeKey keys[] = {
        {1, JE_LABOUR_CODE, LABOUR_WIDTH},
        {2, JE_CODE, CODE_WIDTH},
        {4, JE_CODE, CODE_WIDTH},
        {5, JE_OTHER_CODE, CODE_WIDTH},
    };
    for (const TypeKey& k : keys)
        if (k.type == type) return &k;
    return &keys[1];
}

// The four tries of the category (type 0: no try).
void tries_of(char category, uint8_t out[4]) {
    static const uint8_t d[4] = {2, 5, 4, 4}, n[4] = {5, 2, 4, 4}, s[4] = {5, 1, 0, 5};
    std::memcpy(out, category == 'S' ? s : category == 'N' ? n : d, 4);
}

// The record in the buffer compared with [type][code] over 1 + len bytes,
// unsigned: below 0, 0 or above 0.
int compare_cost_type(int slot, const TypeKey& k, const char* code) {
    const uint8_t t = get_y(slot, JE_TYPE);
    if (t != k.type) return t < k.type ? -1 : 1;
    char field[OTHER_CODE_WIDTH + 1] = {};
    fld_get_data(k.element, field, slot);
    return std::memcmp(field, code, static_cast<size_t>(k.len));
}

// Reads member rec of an owner's chain (a function's cost types and list, an
// order's functions); 0, or 32 when it is free, beyond the file or another
// owner's (shown naming the file).
int read_member(int slot, int32_t rec, int32_t owner) {
    int32_t cap = 0;
    if (rec < 1 || db_capacity(slot, &cap) != 0 || rec > cap) return db_report_error(E_DAMAGED, slot);
    const int e = db_get_in_use(rec, slot);
    if (e == 1 || (e == 0 && ap_get_link(slot, JE_OWNER) != owner)) return db_report_error(E_DAMAGED, slot);
    return e;
}

// The entry's cost-type code: its description blank-padded to 12.
void entry_code(const JobCostEntry& e, char out[CODE_WIDTH + 1]) { padded(out, e.description, CODE_WIDTH); }

// ap_jobcost_find_cost_type: the function's cost type of the category's
// tries that the entry posts to (*found), else the type and the point of the
// last try where a new one goes (*found 0). 0 or the error.
int ap_jobcost_find_cost_type(const JobCostRun& r, const JobCostEntry& e, int32_t function, int32_t first,
                              char category, int32_t* found, uint8_t* type, int32_t* after) {
    char code[CODE_WIDTH + 1];
    entry_code(e, code);
    uint8_t tries[4];
    tries_of(category, tries);
    const int slot = r.f.cost_types;
    const int32_t limit = walk_limit(slot);
    *found = 0;
    for (uint8_t t : tries) {
        if (t == 0) continue;
        const TypeKey& k = *code_key(t);
        int32_t point = 0, steps = 0;
        for (int32_t m = first; m > 0; ++steps) {
            if (steps >= limit) return db_report_error(E_DAMAGED, slot);
            const int x = read_member(slot, m, function);
            if (x) return x;
            const int c = compare_cost_type(slot, k, code);
            if (c == 0) {
                *found = m;
                *type = t;
                return 0;
            }
            if (c > 0) break;
            point = m;
            m = ap_get_link(slot, JE_NEXT);
        }
        *type = t;
        *after = point;
    }
    return 0;
}

bool same4(double a, double b) { return round4(a) == round4(b); }

// ap_jobcost_split_cost_type: for a unit cost that differs from the cost
// type's own, the records that follow it with the same type and code are
// looked at in order; the first whose unit cost 200 is that one or 0 is
// taken, else a new record goes after the last of them. 0 or the error.
int ap_jobcost_split_cost_type(const JobCostRun& r, int32_t function, double unit_cost, Plan* p) {
    const int slot = r.f.cost_types;
    const TypeKey& k = *code_key(p->type);
    int e = read_member(slot, p->cost_type, function);
    if (e) return e;
    char code[OTHER_CODE_WIDTH + 1] = {};
    fld_get_data(k.element, code, slot);
    int32_t last = p->cost_type, m = ap_get_link(slot, JE_NEXT);
    const int32_t limit = walk_limit(slot);
    for (int32_t steps = 0; m > 0; ++steps) {
        if (steps >= limit) return db_report_error(E_DAMAGED, slot);
        if ((e = read_member(slot, m, function)) != 0) return e;
        if (compare_cost_type(slot, k, code) != 0) break;
        const double own = ap_get_amount(slot, JE_UNIT_COST);
        if (own == 0 || same4(own, unit_cost)) {
            p->cost_type = m;
            return 0;
        }
        last = m;
        m = ap_get_link(slot, JE_NEXT);
    }
    p->type_new = true;
    p->cost_type = 0;
    p->type_after = last;
    return 0;
}

// The cost type's fields the amounts are worked out from (a new one's are 0).
struct TypeFields {
    double standard_unit_cost = 0, standard_rate = 0, unit_cost = 0, rate = 0;
};

int type_fields(const JobCostRun& r, int32_t function, const Plan& p, TypeFields* t) {
    *t = TypeFields{};
    if (p.type_new) return 0;
    const int slot = r.f.cost_types;
    const int e = read_member(slot, p.cost_type, function);
    if (e) return e;
    t->standard_unit_cost = ap_get_amount(slot, JE_STANDARD_UNIT_COST);
    t->standard_rate = ap_get_amount(slot, JE_STANDARD_RATE);
    t->unit_cost = ap_get_amount(slot, JE_UNIT_COST);
    t->rate = ap_get_amount(slot, JE_RATE);
    return 0;
}

// Types 2 and 5 outside category 'S' post quantities at a unit cost.
bool at_unit_cost(const Plan& p) { return p.type == 2 || (p.type == 5 && p.category != 'S'); }

// What the work order and the function bring to the amounts.
struct Rates {
    uint8_t method = 0;
    double percent = 0;            // the order's 224
    double complete = 0;           // the function's 89
    double default_rate = 0;       // the standard function's 227
};

// ap_jobcost_compute_amounts: the quantity, hours, unit cost, rate and
// billing of the entry into the plan (the cost is the entry's amount); a
// unit cost that differs from the cost type's own moves the posting to
// another record of the type (split). 0 or the error.
int ap_jobcost_compute_amounts(const JobCostRun& r, const JobCostEntry& e, int32_t function, const Rates& w,
                               Plan* p) {
    const double amount = e.amount;
    const bool s = p->category == 'S';
    TypeFields t;
    int x = type_fields(r, function, *p, &t);
    if (x) return x;
    p->hours = p->quantity = 0;
    if (p->type == 1) {
        p->hours = 1.0;
        p->unit_cost = amount;
    } else if (p->type == 4) {
        p->unit_cost = amount;
    } else if (p->type == 5 && s) {
        p->quantity = 1.0;
        p->unit_cost = amount;
    } else {
        double unit = t.standard_unit_cost != 0 ? t.standard_unit_cost : t.unit_cost;
        if (unit == 0) {
            p->quantity = 1;
            unit = amount;
        } else {
            p->quantity = amount / unit;
        }
        if (!p->type_new && t.unit_cost != 0 && !same4(t.unit_cost, unit)) {
            if ((x = ap_jobcost_split_cost_type(r, function, unit, p)) != 0) return x;
            if ((x = type_fields(r, function, *p, &t)) != 0) return x;
        }
        p->unit_cost = unit;
        p->quantity = round_to(p->quantity, r.ctl.quantity_decimals);
    }
    const double cost = amount;
    if (w.method == 2) {
        const double pc = w.percent * 0.01;
        p->rate = round_to(p->unit_cost + p->unit_cost * pc, r.ctl.rate_decimals);
        p->billing = round2(cost + cost * pc);
        return 0;
    }
    double rate = t.rate != 0 ? t.rate : t.standard_rate;
    if (rate == 0 && p->type == 1) rate = w.default_rate;
    const bool scaled = t.standard_rate != 0 && t.standard_unit_cost != 0 && w.complete != 100;
    if (p->type == 1) {
        if (scaled) {
            rate = t.standard_rate * (p->unit_cost / t.standard_unit_cost);
            if (rate > t.standard_rate) rate = t.standard_rate;
        }
        const double old = t.rate;
        if (rate < 0) {
            p->hours = 0;
            rate = -rate;
        }
        rate -= old;
        if (rate < 0) rate = 0;
        p->rate = p->billing = round2(rate);
    } else if (p->type == 4) {
        p->rate = p->billing = 0;
    } else if (s) {
        if (scaled) rate = t.standard_rate * (p->unit_cost / t.standard_unit_cost);
        if (rate < 0) rate = 0;
        p->rate = p->billing = round2(rate);
    } else {
        if (rate < 0) rate = 0;
        p->rate = rate;
        p->billing = round2(rate * p->quantity);
    }
    return 0;
}

// ---- resolving the entry

struct Resolved {
    int reason = 0;                // a refusal, 0 none
    int32_t function = 0, order = 0, standard = 0;
    bool created = false;
    char category = 'D';
};

// The function code of the record in the function buffer, blank-padded.
void function_code(int slot, char out[AW_FUNCTION + 1]) { fld_get_data(JE_FUNCTION, out, slot); }

// The function a new one follows in the order's chain: after the last when
// the order keeps no order (88 'N'), else after the last function whose
// code is below the new one's (walking back from the last), in front (0)
// when every one is above it. The order is in its buffer. 0 or the error.
int place_function(const JobCostRun& r, const JobCostEntry& e, int32_t order, int32_t* after) {
    const int orders = r.f.orders, functions = r.f.functions;
    const bool appended = get_c(orders, JE_KEEP_ORDER) == 'N';
    int32_t m = ap_get_link(orders, JE_LAST_FUNCTION);
    *after = 0;
    if (appended) {
        *after = m;
        return 0;
    }
    const int32_t limit = walk_limit(functions);
    for (int32_t steps = 0; m > 0; ++steps) {
        if (steps >= limit) return db_report_error(E_DAMAGED, functions);
        const int x = read_member(functions, m, order);
        if (x) return x;
        char code[AW_FUNCTION + 1];
        function_code(functions, code);
        if (std::memcmp(code, e.function, AW_FUNCTION) < 0) {
            *after = m;
            return 0;
        }
        m = ap_get_link(functions, JE_PREVIOUS);
    }
    return 0;
}

// The checks of the work order in its buffer, in their order: a reason or 0.
int order_refusal(int orders) {
    if (get_c(orders, JE_INVOICE_PRINTED) == 'Y') return JC_REFUSED_PRINTED;
    if (get_c(orders, JE_REINSTATED) == 'N') return JC_REFUSED_REINSTATE;
    return get_y(orders, JE_WORK_ORDER_STATUS) == 3 ? 0 : JC_REFUSED_WORK_ORDER;
}

// The function of the entry, found for its work order or to be created from
// the standard function: *out with a reason when refused. 0 or the error.
int resolve(const JobCostRun& r, const JobCostEntry& e, Resolved* out) {
    *out = Resolved{};
    char key[AW_FUNCTION + AW_WORK_ORDER + 1];
    text_sprintf(key, sizeof key, "%-6.6s%-8.8s", e.function, e.work_order);
    const int32_t existing = find_key(r.f.by_function, key, AW_FUNCTION + AW_WORK_ORDER);
    if (existing < 0) return -existing;
    const int32_t standard = find_standard(r, e);
    if (standard < 0) return -standard;
    out->standard = standard;
    if (existing > 0) {
        // The function exists for the order: it is posted even when its
        // standard function has gone since.
        if (!in_use(r.f.functions, existing)) return db_report_error(E_DAMAGED, r.f.functions);
        int x = db_get_data(r.f.functions, existing);
        if (x) return x;
        out->function = existing;
        out->category = get_c(r.f.functions, JE_CATEGORY);
        out->order = ap_get_link(r.f.functions, JE_OWNER);
        if (!in_use(r.f.orders, out->order)) {
            out->reason = JC_REFUSED_WORK_ORDER;
            return 0;
        }
        if ((x = db_get_data(r.f.orders, out->order)) != 0) return x;
        out->reason = order_refusal(r.f.orders);
        return 0;
    }
    const int32_t order = find_order(r, e);
    if (order < 0) return -order;
    if (order == 0 || !in_use(r.f.orders, order)) {
        out->reason = JC_REFUSED_WORK_ORDER;
        return 0;
    }
    if (standard == 0 || !in_use(r.f.standard, standard)) {
        out->reason = JC_REFUSED_FUNCTION;
        return 0;
    }
    int x = db_get_data(r.f.standard, standard);
    if (!x) x = db_get_data(r.f.orders, order);
    if (x) return x;
    out->order = order;
    out->created = true;
    out->category = get_c(r.f.standard, JE_CATEGORY);
    if (ap_get_link(r.f.standard, JE_FIRST_COST_TYPE) != 0) {
        out->reason = JC_REFUSED_STANDARD;
        return 0;
    }
    out->reason = order_refusal(r.f.orders);
    return 0;
}

// The standard function's list: its length, each line in use and the
// standard's. 0 or the error.
int count_list(const JobCostRun& r, int32_t standard, int16_t* count) {
    *count = 0;
    int x = db_get_data(r.f.standard, standard);
    if (x) return x;
    const int slot = r.f.lists;
    const int32_t limit = walk_limit(slot);
    for (int32_t m = ap_get_link(r.f.standard, JE_FIRST_LIST); m > 0;) {
        if (*count >= limit || *count >= INT16_MAX) return db_report_error(E_DAMAGED, slot);
        if ((x = read_member(slot, m, standard)) != 0) return x;
        ++*count;
        m = ap_get_link(slot, JE_NEXT);
    }
    return 0;
}

// The free records the entry adds, file by file: the file text of the first
// that has too few, or none.
bool room_short(const JobCostRun& r, const Plan& p, bool second, char* file, int cap) {
    struct Need {
        int slot, fileno;
        int32_t count;
    } needs[] = {
        {r.f.functions, JC_FILE_FUNCTIONS, p.created ? 1 : 0},
        {r.f.lists, JC_FILE_LISTS, p.created ? p.list_count : 0},
        {r.f.cost_types, JC_FILE_COST_TYPES, p.type_new ? 1 : 0},
        {r.f.transactions, JC_FILE_TRANSACTIONS, second ? 2 : 1},
    };
    for (const Need& n : needs) {
        int32_t free_records = 0;
        if (n.count == 0) continue;
        if (db_free_count(&free_records, n.slot) == 0 && free_records >= n.count) continue;
        text_sprintf(file, static_cast<size_t>(cap), "KSJC%s%02d.DAT", db_slots[n.slot].company, n.fileno);
        return true;
    }
    return false;
}

// ---- carrying out an entry from its plan

struct Work {
    JobCostRun* run;
    const JobCostEntry* entry;
    Note note;
    Context c;
    double cost;
    char non_billable;   // the function's 98: the order's billing goes to 68
};

// The function's image of a new one (its links cleared), in the function
// buffer; the order, the standard function and the function it follows are
// read for it.
int fill_function(Work& w) {
    const JobCostRun& r = *w.run;
    const Plan& p = w.note.plan;
    const int fs = r.f.functions;
    int16_t sequence = 0;
    int x = 0;
    if (p.after > 0) {
        if ((x = db_get_data(fs, p.after)) != 0) return x;
        fld_get_data(JE_SEQUENCE, &sequence, fs);
    }
    if ((x = db_get_data(r.f.orders, w.c.order)) != 0) return x;
    char group[AW_WORK_ORDER + 1] = {};
    fld_get_data(JE_BILLING_GROUP, group, r.f.orders);
    if ((x = db_get_data(r.f.standard, w.c.standard)) != 0) return x;
    char description[31] = {}, unit[5] = {}, billable[2] = {};
    fld_get_data(JE_FUNCTION_DESCRIPTION, description, r.f.standard);
    fld_get_data(JE_UNIT, unit, r.f.standard);
    fld_get_data(JE_NON_BILLABLE, billable, r.f.standard);
    if (!text_is_blank(group)) text_sprintf(billable, sizeof billable, "N");
    const char category[2] = {p.category, '\0'};
    fld_clear_group(AP_DATA, fs);
    x = put_l(fs, JE_OWNER, w.c.order);
    if (!x) x = fld_put_data(JE_FUNCTION, w.entry->function, fs);
    if (!x) x = fld_put_data(JE_WORK_ORDER, w.entry->work_order, fs);
    if (!x) x = fld_put_data(JE_CATEGORY, category, fs);
    if (!x) x = fld_put_data(JE_FUNCTION_DESCRIPTION, description, fs);
    if (!x) x = fld_put_data(JE_UNIT, unit, fs);
    if (!x) x = fld_put_data(JE_NON_BILLABLE, billable, fs);
    if (!x) x = fld_put_data(JE_SEQUENCE, &sequence, fs);
    return x;
}

// Adds (or finds added) the new member rec of a chain and links it in after
// `after`; first and last as the owner holds them, updated. fill makes the
// member's image in the file's buffer. 0 or the error.
template <class Fill>
int add_linked(int slot, int32_t rec, int32_t after, int32_t* first, int32_t* last, Fill fill) {
    ChainLink l{after, *first, *last, rec, static_cast<int16_t>(slot), JE_NEXT, JE_PREVIOUS};
    int add = 0;
    if (!in_use(slot, rec)) {
        const int x = fill();
        if (x) return x;
        add = 1;
    }
    if (chain_insert(&l, add) != 0) return E_INVALID;
    if (l.rec != rec) return db_report_error(E_DAMAGED, slot);   // another record than the plan's
    *first = l.first;
    *last = l.last;
    return 0;
}

// Reads a record, sets two of its links and writes it. 0 or the error.
int put_links(int slot, int32_t rec, int first_element, int32_t first, int last_element, int32_t last) {
    int x = db_get_data(slot, rec);
    if (!x) x = put_l(slot, first_element, first);
    if (!x) x = put_l(slot, last_element, last);
    if (!x) x = db_put_data(slot, rec);
    return x;
}

// ap_jobcost_renumber_functions: the function's sequence 211 := its previous
// function's + 1 (or 1), and each following function along 6 the next
// number; each is put back. 0 or the error.
int ap_jobcost_renumber_functions(const JobCostRun& r, int32_t function) {
    const int fs = r.f.functions;
    int x = db_get_data(fs, function);
    if (x) return x;
    int16_t sequence = 0;
    const int32_t prev = ap_get_link(fs, JE_PREVIOUS);
    if (prev > 0) {
        if ((x = db_get_data(fs, prev)) != 0) return x;
        fld_get_data(JE_SEQUENCE, &sequence, fs);
    }
    const int32_t limit = walk_limit(fs);
    int32_t steps = 0;
    for (int32_t m = function; m > 0; ++steps) {
        if (steps >= limit) return db_report_error(E_DAMAGED, fs);
        if ((x = db_get_data(fs, m)) != 0) return x;
        ++sequence;
        if ((x = fld_put_data(JE_SEQUENCE, &sequence, fs)) != 0) return x;
        if ((x = db_put_data(fs, m)) != 0) return x;
        m = ap_get_link(fs, JE_NEXT);
    }
    return 0;
}

// The new function: added and linked into the order's chain, the chain
// renumbered from it, the order's first and last put back.
int add_function(Work& w) {
    const JobCostRun& r = *w.run;
    const Plan& p = w.note.plan;
    int x = db_get_data(r.f.orders, w.c.order);
    if (x) return x;
    int32_t first = ap_get_link(r.f.orders, JE_FIRST_FUNCTION), last = ap_get_link(r.f.orders, JE_LAST_FUNCTION);
    x = add_linked(r.f.functions, p.function, p.after, &first, &last, [&] { return fill_function(w); });
    if (!x) x = ap_jobcost_renumber_functions(r, p.function);
    if (!x) x = put_links(r.f.orders, w.c.order, JE_FIRST_FUNCTION, first, JE_LAST_FUNCTION, last);
    return x;
}

// ap_jobcost_copy_function_list: a copy of each line of the standard
// function's list, owned by the new function, numbered 1, 2, 3 ... and
// chained; each copy is added with its next link naming the record the next
// copy takes, so that the copies already added show where a stopped copy got
// to. The function's first and last line are put back. 0 or the error.
int ap_jobcost_copy_function_list(Work& w) {
    const JobCostRun& r = *w.run;
    const Plan& p = w.note.plan;
    const int ls = r.f.lists;
    int x = db_get_data(r.f.standard, w.c.standard);
    if (x) return x;
    int32_t source = ap_get_link(r.f.standard, JE_FIRST_LIST), copy = p.list_first, prev = 0;
    for (int16_t i = 1; i <= p.list_count; ++i) {
        if (copy <= 0 || source <= 0) return db_report_error(E_DAMAGED, ls);
        if ((x = read_member(ls, source, w.c.standard)) != 0) return x;
        const int32_t next_source = ap_get_link(ls, JE_NEXT);
        int32_t next = 0;
        if (in_use(ls, copy)) {
            if ((x = read_member(ls, copy, p.function)) != 0) return x;
            next = ap_get_link(ls, JE_NEXT);
        } else {
            next = i < p.list_count ? free_after(ls, copy) : 0;
            const int32_t owner_file = JC_FILE_FUNCTIONS;
            x = put_l(ls, JE_OWNER, p.function);
            if (!x) x = put_l(ls, JE_NEXT, next);
            if (!x) x = put_l(ls, JE_PREVIOUS, prev);
            if (!x) x = put_l(ls, JE_OWNER_FILE, owner_file);
            if (!x) x = fld_put_data(JE_SEQUENCE, &i, ls);
            int32_t added = 0;
            if (!x) x = db_data_op(&added, ls, 'A');
            if (!x && added != copy) x = db_report_error(E_DAMAGED, ls);
            if (x) return x;
        }
        prev = copy;
        copy = next;
        source = next_source;
    }
    if (p.list_count == 0) return 0;
    return put_links(r.f.functions, p.function, JE_FIRST_LIST, p.list_first, JE_LAST_LIST, prev);
}

// ap_jobcost_add_cost_type: the new cost type, added and linked into the
// function's chain in the order of its key; the function's first and last
// put back. 0 or the error.
int ap_jobcost_add_cost_type(Work& w) {
    const JobCostRun& r = *w.run;
    const Plan& p = w.note.plan;
    const int cs = r.f.cost_types;
    int x = db_get_data(r.f.functions, p.function);
    if (x) return x;
    int32_t first = ap_get_link(r.f.functions, JE_FIRST_COST_TYPE);
    int32_t last = ap_get_link(r.f.functions, JE_LAST_COST_TYPE);
    x = add_linked(cs, p.cost_type, p.type_after, &first, &last, [&] {
        char code[CODE_WIDTH + 1];
        entry_code(*w.entry, code);
        const int32_t owner_file = JC_FILE_FUNCTIONS;
        fld_clear_group(AP_DATA, cs);
        int y = put_l(cs, JE_OWNER, p.function);
        if (!y) y = put_l(cs, JE_OWNER_FILE, owner_file);
        if (!y) y = fld_put_data(JE_TYPE, &p.type, cs);
        if (!y && p.type == 1) y = fld_put_data(JE_LABOUR_CODE, code, cs);
        if (!y && (p.type == 2 || p.type == 4)) y = fld_put_data(JE_CODE, code, cs);
        if (!y && p.type == 4) y = fld_put_data(JE_OTHER_CODE, UPDATED_TEXT, cs);
        if (!y && p.type == 5) y = fld_put_data(JE_OTHER_CODE, code, cs);
        return y;
    });
    if (!x) x = put_links(r.f.functions, p.function, JE_FIRST_COST_TYPE, first, JE_LAST_COST_TYPE, last);
    return x;
}

// The cost type's totals (and the unit cost and rate the amounts set) into
// its record in the buffer.
int post_cost_type_totals(Work& w) {
    const JobCostRun& r = *w.run;
    const Plan& p = w.note.plan;
    const int cs = r.f.cost_types;
    const JobCostControl& ctl = r.ctl;
    int x = 0;
    auto add = [&](int element, int mode, double v) {
        if (!x) x = ap_jobcost_add_field(element, cs, mode, v, ctl);
    };
    auto set = [&](int element, double v) {
        if (!x) x = put_d(cs, element, v);
    };
    if (at_unit_cost(p)) {
        set(JE_UNIT_COST, p.unit_cost);
        set(JE_RATE, p.rate);
    }
    const bool s = p.category == 'S';
    switch (p.type) {
    case 1:
        set(JE_HOURS, p.hours);
        add(JE_UNIT_COST, JC_ADD_COST, w.cost);
        add(JE_RATE, JC_ADD_BILLING, p.billing);
        break;
    case 2:
        if (w.c.flag == 'Y') {
            add(JE_ORDERED_QUANTITY, JC_ADD_QUANTITY, p.quantity);
            add(JE_QUANTITY, JC_ADD_PLAIN, p.quantity);
        } else {
            add(JE_OTHER_QUANTITY, JC_ADD_QUANTITY, p.quantity);
        }
        break;
    case 4:
        add(JE_UNIT_COST, JC_ADD_COST, w.cost);
        add(JE_RATE, JC_ADD_BILLING, p.billing);
        break;
    default:
        if (s) {
            set(JE_QUANTITY, p.quantity);
            add(JE_UNIT_COST, JC_ADD_COST, w.cost);
            add(JE_RATE, JC_ADD_BILLING, p.billing);
        } else {
            add(JE_QUANTITY, JC_ADD_QUANTITY, p.quantity);
        }
        break;
    }
    return x;
}

// ap_jobcost_write_transaction: transaction rec, unless it is there already;
// second: the one with the rate that follows an "R" one. 0 or the error.
int ap_jobcost_write_transaction(Work& w, int32_t rec, bool second) {
    const JobCostRun& r = *w.run;
    const Plan& p = w.note.plan;
    const JobCostEntry& e = *w.entry;
    const int ts = r.f.transactions;
    if (in_use(ts, rec)) return 0;
    char labour[LABOUR_WIDTH + 1] = {}, other[OTHER_CODE_WIDTH + 1] = {};
    int x = 0;
    if (p.type == 1) {
        if ((x = db_get_data(r.f.cost_types, p.cost_type)) != 0) return x;
        fld_get_data(JE_LABOUR_CODE, labour, r.f.cost_types);
        fld_get_data(JE_OTHER_CODE, other, r.f.cost_types);
    }
    const char* status = second ? " " : p.type == 2 ? "R" : "";
    const char category[2] = {p.category, '\0'};
    const double zero = 0;
    char code[CODE_WIDTH + 1];
    entry_code(e, code);
    fld_clear_group(AP_DATA, ts);
    x = fld_put_data(JE_STATUS, status, ts);
    if (!x) x = fld_put_data(JE_WORK_ORDER, e.work_order, ts);
    if (!x) x = fld_put_data(JE_CUSTOMER, w.c.customer, ts);
    if (!x) x = fld_put_data(JE_FUNCTION, e.function, ts);
    if (!x) x = fld_put_data(JE_DATE, &e.date, ts);
    if (!x) x = fld_put_data(JE_SOURCE, "AP", ts);
    if (!x) x = fld_put_data(JE_CATEGORY, category, ts);
    if (!x) x = fld_put_data(JE_CODE, code, ts);
    if (!x) x = put_d(ts, JE_ADJUSTMENT, zero);
    if (!x) x = fld_put_data(JE_TYPE, &p.type, ts);
    if (!x) x = put_d(ts, JE_TRANSACTION_UNIT_COST, p.unit_cost);
    if (!x && status[0] != 'R') x = put_d(ts, JE_TRANSACTION_RATE, p.rate);
    if (!x) x = put_d(ts, JE_TRANSACTION_QUANTITY, p.quantity);
    if (!x && p.type == 1) {
        x = put_d(ts, JE_TRANSACTION_HOURS, 1.0);
        if (!x) x = fld_put_data(JE_LABOUR_CODE, labour, ts);
        if (!x) x = fld_put_data(JE_COST_CODE, other, ts);
    }
    if (!x) x = fld_put_data(JE_ENTRY_KIND, "i", ts);
    int32_t added = 0;
    if (!x) x = db_data_op(&added, ts, 'A');
    if (!x && added != rec) x = db_report_error(E_DAMAGED, ts);
    return x;
}

// The code totals of a type-1 posting: the record whose code is the
// description's first 6 characters (0 none, minus an error).
int32_t code_record(const Work& w) {
    if (w.note.plan.type != 1) return 0;
    char code[LABOUR_WIDTH + 1];
    padded(code, w.entry->description, LABOUR_WIDTH);
    return find_key(w.run->f.by_code, code, LABOUR_WIDTH);
}

// ap_jobcost_post_code_totals: hours (not for 'S'), cost and billing into the
// three sets of the code totals in the buffer.
int ap_jobcost_post_code_totals(Work& w) {
    const Plan& p = w.note.plan;
    const int s = w.run->f.codes;
    int x = 0;
    for (int offset : {0, 15, 30}) {
        if (!x && p.category != 'S') x = ap_jobcost_add_field(144 + offset, s, JC_ADD_HOURS, p.hours, w.run->ctl);
        if (!x) x = ap_jobcost_add_field(145 + offset, s, JC_ADD_COST, w.cost, w.run->ctl);
        if (!x) x = ap_jobcost_add_field(146 + offset, s, JC_ADD_BILLING, p.billing, w.run->ctl);
    }
    return x;
}

// A ratio in percent rounded to 4 (the caller has made sure b is not 0).
double percent_of(double a, double b) { return round4(a / b * 100); }

// ap_jobcost_post_function_totals: the posting into the function in the
// buffer, its percentage complete by the order's basis and its first cost
// date.
int ap_jobcost_post_function_totals(Work& w) {
    const JobCostRun& r = *w.run;
    const Plan& p = w.note.plan;
    const int fs = r.f.functions;
    int x = 0;
    auto add = [&](int element, int mode, double v) {
        if (!x) x = ap_jobcost_add_field(element, fs, mode, v, r.ctl);
    };
    switch (p.type) {
    case 1:
        if (p.category != 'S') add(116, JC_ADD_HOURS, p.hours);
        add(117, JC_ADD_COST, w.cost);
        add(118, JC_ADD_BILLING, p.billing);
        break;
    case 2:
        add(JE_ORDERED_COST, JC_ADD_COST, w.cost);
        add(JE_ORDERED_BILLING, JC_ADD_BILLING, p.billing);
        add(119, JC_ADD_QUANTITY, p.quantity);
        add(120, JC_ADD_COST, w.cost);
        add(121, JC_ADD_BILLING, p.billing);
        break;
    case 4:
        add(141, JC_ADD_COST, w.cost);
        add(123, JC_ADD_BILLING, p.billing);
        break;
    default:
        add(124, JC_ADD_QUANTITY, p.quantity);
        add(126, JC_ADD_COST, w.cost);
        add(127, JC_ADD_BILLING, p.billing);
        break;
    }
    if (x) return x;
    if ((x = db_get_data(r.f.orders, w.c.order)) != 0) return x;
    const int k = get_y(r.f.orders, JE_PERCENT_BASIS);
    if (k == 1 || k == 2) {
        double s1 = 0, s2 = 0;
        for (int base : {101, 104, 106, 110}) {
            s1 += ap_get_amount(fs, base + k);
            s2 += ap_get_amount(fs, base + 15 + k);
        }
        if (k == 1) {
            s1 += ap_get_amount(fs, w.c.flag == 'Y' ? JE_ORDERED_COST : 140);
            s2 += ap_get_amount(fs, w.c.flag == 'Y' ? JE_ORDERED_BILLING : 141);
        }
        if (s1 != 0) x = put_d(fs, JE_PERCENT_COMPLETE, percent_of(s2, s1));
    }
    if (!x && ap_get_link(fs, JE_FIRST_COST_DATE) == 0) x = fld_put_data(JE_FIRST_COST_DATE, &w.entry->date, fs);
    return x;
}

// ap_jobcost_post_standard_totals: the three fields of each kind the type
// posts into the standard function in the buffer.
int ap_jobcost_post_standard_totals(Work& w) {
    const Plan& p = w.note.plan;
    const int ss = w.run->f.standard;
    // Per type: the first of the three quantity, hours, cost and billing
    // fields (0 none); the other two lie 15 and 30 above.
    struct Row {
        uint8_t type;
        int quantity, hours, cost, billing;
    };
    static const Row rows[] = {
        {1, 0, 144, 145, 146},
        {2, 147, 0, 148, 149},
        {4, 0, 0, 152, 151},
        {5, 155, 0, 157, 158},
    };
    int x = 0;
    for (const Row& row : rows) {
        if (row.type != p.type) continue;
        for (int offset : {0, 15, 30}) {
            if (!x && row.quantity)
                x = ap_jobcost_add_field(row.quantity + offset, ss, JC_ADD_QUANTITY, p.quantity, w.run->ctl);
            if (!x && row.hours && p.category != 'S')
                x = ap_jobcost_add_field(row.hours + offset, ss, JC_ADD_HOURS, p.hours, w.run->ctl);
            if (!x) x = ap_jobcost_add_field(row.cost + offset, ss, JC_ADD_COST, w.cost, w.run->ctl);
            if (!x) x = ap_jobcost_add_field(row.billing + offset, ss, JC_ADD_BILLING, p.billing, w.run->ctl);
        }
    }
    return x;
}

// ap_jobcost_post_order_totals: the posting into the work order in the
// buffer (the function's non-billable flag is read first), its percentages
// complete and its first cost date.
int ap_jobcost_post_order_totals(Work& w) {
    const JobCostRun& r = *w.run;
    const Plan& p = w.note.plan;
    const int os = r.f.orders;
    int x = 0;
    auto add = [&](int element, int mode, double v) {
        if (!x) x = ap_jobcost_add_field(element, os, mode, v, r.ctl);
    };
    if (p.type == 2) {
        add(JE_ORDERED_COST, JC_ADD_COST, w.cost);
        add(JE_ORDERED_BILLING, JC_ADD_BILLING, p.billing);
    }
    add(JE_ACTUAL_COST, JC_ADD_COST, w.cost);
    add(w.non_billable == 'Y' ? JE_BILLED_FIXED : JE_BILLED, JC_ADD_BILLING, p.billing);
    if (x) return x;
    const int k = get_y(os, JE_PERCENT_BASIS), m = get_y(os, JE_SECOND_BASIS);
    const double a = ap_get_amount(os, JE_ESTIMATE_COST) + ap_get_amount(os, JE_ESTIMATE_OTHER);
    const double b = ap_get_amount(os, JE_BILLED_FIXED) + ap_get_amount(os, JE_BILLED);
    const double budget = ap_get_amount(os, JE_BUDGET_COST), actual = ap_get_amount(os, JE_ACTUAL_COST);
    auto basis = [&](int which, int element) {
        if (x) return;
        if (which == 1 && budget != 0) x = put_d(os, element, percent_of(actual, budget));
        if (which == 2 && a != 0) x = put_d(os, element, percent_of(b, a));
    };
    basis(k, JE_PERCENT_COMPLETE);
    basis(m, JE_SECOND_PERCENT);
    if (!x && ap_get_link(os, JE_FIRST_COST_DATE) == 0) x = fld_put_data(JE_FIRST_COST_DATE, &w.entry->date, os);
    return x;
}

// One record of the totals at its step: read, posted into, checked and
// written, with the note of the step written first. A step below the one
// the note gives was written; at that step the record's check tells.
template <class Post>
int total_step(Work& w, uint8_t step, int slot, int32_t rec, Post post) {
    Note& n = w.note;
    if (n.step > step) return 0;
    int x = db_get_data(slot, rec);
    if (x) return x;
    if (n.step == step && record_check(slot) == n.check) return 0;
    auto image = [&] {
        int y = db_get_data(slot, rec);
        if (!y) y = post();
        return y;
    };
    if ((x = image()) != 0) return x;
    if (n.step < step) {
        const int32_t check = record_check(slot);
        n.step = step;
        n.check = check;
        if ((x = write_note(w.run->f.orders, n)) != 0) return x;
        // The note shares the work-order buffer.
        if (slot == w.run->f.orders && (x = image()) != 0) return x;
    }
    return db_put_data(slot, rec);
}

// ap_jobcost_post_costs: the totals of the entry, record by record.
int ap_jobcost_post_costs(Work& w) {
    const JobCostRun& r = *w.run;
    const Plan& p = w.note.plan;
    int x = total_step(w, STEP_COST_TYPE, r.f.cost_types, p.cost_type, [&] { return post_cost_type_totals(w); });
    if (!x) x = ap_jobcost_write_transaction(w, p.transaction, false);
    if (!x && p.second) x = ap_jobcost_write_transaction(w, p.second, true);
    if (x) return x;
    const int32_t code = code_record(w);
    if (code < 0) return -code;
    if (code > 0 && (x = total_step(w, STEP_CODES, r.f.codes, code, [&] { return ap_jobcost_post_code_totals(w); })))
        return x;
    // A type-2 posting outside an order flag 'Y' posts no further.
    if (p.type == 2 && w.c.flag != 'Y') return 0;
    x = total_step(w, STEP_FUNCTION, r.f.functions, p.function, [&] { return ap_jobcost_post_function_totals(w); });
    if (!x && w.c.standard > 0)
        x = total_step(w, STEP_STANDARD, r.f.standard, w.c.standard,
                       [&] { return ap_jobcost_post_standard_totals(w); });
    if (x) return x;
    if ((x = db_get_data(r.f.functions, p.function)) != 0) return x;
    w.non_billable = get_c(r.f.functions, JE_NON_BILLABLE);
    return total_step(w, STEP_ORDER, r.f.orders, w.c.order, [&] { return ap_jobcost_post_order_totals(w); });
}

// The entry from its journal record in the buffer.
void take_entry(int journal, int32_t recno, JobCostEntry* e) {
    *e = JobCostEntry{};
    e->recno = recno;
    fld_get_data(AE_VENDOR, e->vendor, journal);
    fld_get_data(AE_INVOICE, e->invoice, journal);
    fld_get_data(AE_WORK_ORDER, e->work_order, journal);
    fld_get_data(AE_FUNCTION, e->function, journal);
    fld_get_data(AE_DESCRIPTION, e->description, journal);
    fld_get_data(AE_INVOICE_DATE, &e->date, journal);
    fld_get_data(AE_AMOUNT, &e->amount, journal);
    e->amount = ap_round(e->amount);
}

// Carries the entry out from its note: its new records, its totals, the
// journal's mark, the note cleared. 0 or the error (the note then stays).
int carry_out(JobCostRun* run, const JobCostEntry& e, const Note& note) {
    Work w{run, &e, note, {}, e.amount, 'N'};
    const Plan& p = w.note.plan;
    int x = 0;
    if (p.created) {
        const int32_t order = find_order(*run, e);
        if (order <= 0) return order < 0 ? -order : db_report_error(E_NOT_FOUND, run->f.orders);
        x = find_context(*run, e, order, &w.c);
    } else {
        x = db_get_data(run->f.functions, p.function);
        if (!x) x = find_context(*run, e, ap_get_link(run->f.functions, JE_OWNER), &w.c);
    }
    if (x) return x;
    if (w.note.step == STEP_RECORDS) {
        if (p.created && (x = add_function(w)) != 0) return x;
        if (p.created && (x = ap_jobcost_copy_function_list(w)) != 0) return x;
        if (p.type_new && (x = ap_jobcost_add_cost_type(w)) != 0) return x;
    }
    if ((x = ap_jobcost_post_costs(w)) != 0) return x;
    const int j = run->f.journal;
    if ((x = db_get_data(j, e.recno)) != 0) return x;
    if (get_c(j, AE_IN_JOB_COST) != 'Y') {
        if ((x = fld_put_data(AE_IN_JOB_COST, "Y", j)) != 0) return x;
        if ((x = db_put_data(j, e.recno)) != 0) return x;
    }
    return write_note(run->f.orders, Note{});
}

int stop_with(JobCostRun* run, int message, const char* text) {
    run->stop = message;
    text_sprintf(run->stop_text, sizeof run->stop_text, "%s", text);
    return -1;
}

// The entry a stopped run left, finished. 0, or -1 when the run stops.
int finish_stopped(JobCostRun* run) {
    Note n;
    int x = read_note(run->f.orders, &n);
    if (x) return stop_with(run, x, "");
    if (n.company[0] == '\0') return 0;
    if (std::strcmp(n.company, prog_ctx.company) != 0) return stop_with(run, M_JC_OTHER_COMPANY, n.company);
    const int j = run->f.journal;
    JobCostEntry e{};
    if (in_use(j, n.entry) && db_get_data(j, n.entry) == 0 && get_c(j, AE_KIND) == 'P') {
        take_entry(j, n.entry, &e);
    } else {
        // The entry is gone from the journal: what it wrote stays, nothing
        // more can be posted for it.
        char text[32];
        text_sprintf(text, sizeof text, "journal record %ld", static_cast<long>(n.entry));
        write_note(run->f.orders, Note{});
        return stop_with(run, M_JC_ENTRY_GONE, text);
    }
    if (run->finishing) run->finishing(run->ctx, e);
    if ((x = carry_out(run, e, n)) != 0) return stop_with(run, x, "");
    run->finished = n.entry;
    ++run->posted;
    return 0;
}

bool selected(const JobCostRun& r, int journal) {
    char kind[2] = {}, order[AW_WORK_ORDER + 1] = {}, function[AW_FUNCTION + 1] = {};
    fld_get_data(AE_KIND, kind, journal);
    fld_get_data(AE_WORK_ORDER, order, journal);
    fld_get_data(AE_FUNCTION, function, journal);
    const int32_t date = ap_get_link(journal, AE_INVOICE_DATE);
    return kind[0] == 'P' && date >= r.from && date <= r.to && !text_is_blank(order) && !text_is_blank(function) &&
           get_c(journal, AE_IN_JOB_COST) != 'Y';
}

}  // namespace

int ap_jobcost_control_read(int orders, JobCostControl* out) {
    *out = JobCostControl{};
    int32_t zero = 0;
    int e = db_access_record(AP_HEADER, &zero, orders, 'G');
    if (!e) e = fld_get(AP_HEADER, JE_COST_DECIMALS, &out->cost_decimals, orders);
    if (!e) e = fld_get(AP_HEADER, JE_RATE_DECIMALS, &out->rate_decimals, orders);
    if (!e) e = fld_get(AP_HEADER, JE_QUANTITY_DECIMALS, &out->quantity_decimals, orders);
    if (!e) e = fld_get(AP_HEADER, JE_HOURS_SWITCH, &out->hours_switch, orders);
    return e;
}

double ap_hours_to_decimal(double hours) {
    const double whole = static_cast<double>(static_cast<long long>(hours));
    return whole + (hours - whole) * 100 / 60;
}

double ap_hours_from_decimal(double decimal) {
    const double whole = static_cast<double>(static_cast<long long>(decimal));
    return round2(whole + (decimal - whole) * 60 / 100);
}

double ap_hours_add(double a, double b, int hours_switch) {
    if (hours_switch == 0) return round4(a + b);
    return ap_hours_from_decimal(round4(ap_hours_to_decimal(a) + ap_hours_to_decimal(b)));
}

int ap_jobcost_add_field(int element, int slot, int mode, double value, const JobCostControl& ctl) {
    double v = 0;
    int e = fld_get_data(element, &v, slot);
    if (e) return e;
    switch (mode) {
    case JC_ADD_HOURS: v = ap_hours_add(v, value, ctl.hours_switch); break;
    case JC_ADD_QUANTITY: v = round_to(v + value, ctl.quantity_decimals); break;
    case JC_ADD_COST:
    case JC_ADD_BILLING: v = round2(v + value); break;
    default: v += value; break;
    }
    return put_d(slot, element, v);
}

int ap_jobcost_open(const char* company, JobCostFiles* f) {
    FileRequest list[] = {
        {JC_FILE_WORK_ORDERS, 0, 1, &f->orders},
        {JC_FILE_BY_WORK_ORDER, 0, 1, &f->by_order},
        {JC_FILE_FUNCTIONS, 0, 1, &f->functions},
        {JC_FILE_BY_FUNCTION, 0, 1, &f->by_function},
        {JC_FILE_STANDARD, 0, 1, &f->standard},
        {JC_FILE_STANDARD_BY_CODE, 0, 1, &f->by_standard},
        {JC_FILE_COST_TYPES, 0, 1, &f->cost_types},
        {JC_FILE_CODES, 0, 1, &f->codes},
        {JC_FILE_CODES_BY_CODE, 0, 1, &f->by_code},
        {JC_FILE_TRANSACTIONS, 0, 1, &f->transactions},
        {JC_FILE_TRANSACTIONS_BY_ORDER, 0, 1, &f->by_transaction},
        {JC_FILE_LISTS, 0, 1, &f->lists},
        {JC_FILE_LISTS_BY_OWNER, 0, 1, &f->by_list},
        {0, 0, 0, nullptr},
    };
    const int e = db_open_files("KSJC", company, list);
    if (e) return e;
    for (const FileRequest& r : list)
        if (r.slot && *r.slot < 0) return E_NOT_FOUND;
    return 0;
}

void ap_jobcost_entry_text(const JobCostEntry& e, char* out, int cap) {
    auto trimmed = [](const char* s, char* t, size_t n) {
        text_sprintf(t, n, "%s", s);
        for (size_t len = std::strlen(t); len > 0 && t[len - 1] == ' ';) t[--len] = '\0';
    };
    char v[AW_VENDOR + 1], i[AW_INVOICE + 1], w[AW_WORK_ORDER + 1], f[AW_FUNCTION + 1];
    trimmed(e.vendor, v, sizeof v);
    trimmed(e.invoice, i, sizeof i);
    trimmed(e.work_order, w, sizeof w);
    trimmed(e.function, f, sizeof f);
    text_sprintf(out, static_cast<size_t>(cap), "vendor %s invoice %s W.O. %s function %s", v, i, w, f);
}

const char* ap_jobcost_reason_text(int reason) {
    switch (reason) {
    case JC_REFUSED_WORK_ORDER: return "Invalid W.O.";
    case JC_REFUSED_FUNCTION: return "Invalid Func";
    case JC_REFUSED_STANDARD: return "Stnd. Func. ";
    case JC_REFUSED_REINSTATE: return "Reinstate   ";
    case JC_REFUSED_PRINTED: return "Inv. Printed";
    default: return "            ";
    }
}

int ap_jobcost_list_refusal(JobCostRefusalList* list, int reason, const JobCostEntry& e, bool* restart) {
    *restart = false;
    JobCostRefusalRow n{reason, {}, {}, {}};
    text_sprintf(n.function, sizeof n.function, "%s", e.function);
    text_sprintf(n.work_order, sizeof n.work_order, "%s", e.work_order);
    text_sprintf(n.vendor, sizeof n.vendor, "%s", e.vendor);
    for (int i = 0; i < list->count; ++i) {
        const JobCostRefusalRow& r = list->row[i];
        if (!std::strcmp(r.function, n.function) && !std::strcmp(r.work_order, n.work_order) &&
            !std::strcmp(r.vendor, n.vendor))
            return 0;
    }
    const int rows = list->rows < 1 ? 1 : list->rows > JC_REFUSAL_ROWS_MOST ? JC_REFUSAL_ROWS_MOST : list->rows;
    if (list->count >= rows) {
        *restart = true;
        list->count = 0;
    }
    list->row[list->count] = n;
    return ++list->count;
}

int ap_jobcost_post_entry(JobCostRun* run, const JobCostEntry& e) {
    if (run->posting) run->posting(run->ctx, e, nullptr);
    Resolved res;
    int x = resolve(*run, e, &res);
    if (x) return stop_with(run, x, "");
    if (res.reason) return res.reason;

    Note n{};
    Plan& p = n.plan;
    p.category = res.category;
    p.created = res.created;
    p.function = res.function;
    if (res.created) {
        if ((x = place_function(*run, e, res.order, &p.after)) != 0) return stop_with(run, x, "");
        if ((x = count_list(*run, res.standard, &p.list_count)) != 0) return stop_with(run, x, "");
    }

    // The cost type and the amounts, from the work order and the function.
    if ((x = db_get_data(run->f.orders, res.order)) != 0) return stop_with(run, x, "");
    Rates rates;
    rates.method = get_y(run->f.orders, JE_BILLING_METHOD);
    rates.percent = ap_get_amount(run->f.orders, JE_BILLING_PERCENT);
    const char flag = get_c(run->f.orders, JE_ORDER_FLAG);
    int32_t first_type = 0;
    if (!res.created) {
        if ((x = db_get_data(run->f.functions, res.function)) != 0) return stop_with(run, x, "");
        rates.complete = ap_get_amount(run->f.functions, JE_PERCENT_COMPLETE);
        first_type = ap_get_link(run->f.functions, JE_FIRST_COST_TYPE);
    }
    if (res.standard > 0 && in_use(run->f.standard, res.standard)) {
        if ((x = db_get_data(run->f.standard, res.standard)) != 0) return stop_with(run, x, "");
        rates.default_rate = ap_get_amount(run->f.standard, JE_DEFAULT_RATE);
    }
    int32_t found = 0;
    x = ap_jobcost_find_cost_type(*run, e, res.function, first_type, p.category, &found, &p.type, &p.type_after);
    if (x) return stop_with(run, x, "");
    p.cost_type = found;
    p.type_new = found == 0;
    if (found) p.type_after = 0;
    if ((x = ap_jobcost_compute_amounts(*run, e, res.function, rates, &p)) != 0) return stop_with(run, x, "");
    // Room in every file the entry adds to, before its first write; then the
    // records its new ones take.
    const bool second = p.type == 2 && flag == 'Y';
    char file[16];
    if (room_short(*run, p, second, file, sizeof file)) {
        run->stop_entry = e.recno;
        return stop_with(run, M_JC_NO_ROOM, file);
    }
    if (res.created) {
        p.function = next_free(run->f.functions);
        p.list_first = p.list_count > 0 ? next_free(run->f.lists) : 0;
    }
    if (p.type_new) p.cost_type = next_free(run->f.cost_types);
    p.transaction = next_free(run->f.transactions);
    if (second) p.second = free_after(run->f.transactions, p.transaction);

    if (run->posting) {
        const JobCostPosting shown{p.type, p.category, p.hours, p.quantity, p.unit_cost, e.amount, p.rate, p.billing};
        run->posting(run->ctx, e, &shown);
    }
    text_sprintf(n.company, sizeof n.company, "%s", prog_ctx.company);
    n.entry = e.recno;
    n.step = STEP_RECORDS;
    if ((x = write_note(run->f.orders, n)) != 0) return stop_with(run, x, "");
    if ((x = carry_out(run, e, n)) != 0) return stop_with(run, x, "");
    return 0;
}

int ap_jobcost_run(JobCostRun* run) {
    run->posted = run->refused_count = run->stop = 0;
    run->stop_text[0] = '\0';
    run->stop_entry = run->finished = 0;
    if (finish_stopped(run) != 0) return run->stop;
    const int j = run->f.journal;
    DataFileHeader h{};
    int x = db_read_header(&h, j);
    if (x) {
        stop_with(run, x, "");
        return run->stop;
    }
    for (int32_t rec = 1; rec <= h.highest; ++rec) {
        const int state = db_is_free(rec, j);
        if (state == 0) continue;
        if (state != E_IN_USE || (x = db_get_data(j, rec)) != 0) {
            stop_with(run, state != E_IN_USE ? state : x, "");
            return run->stop;
        }
        if (!selected(*run, j)) continue;
        JobCostEntry e;
        take_entry(j, rec, &e);
        const int r = ap_jobcost_post_entry(run, e);
        if (r < 0) return run->stop;
        if (r > 0) {
            ++run->refused_count;
            if (run->refused) run->refused(run->ctx, r, e);
        } else {
            ++run->posted;
        }
    }
    return 0;
}
