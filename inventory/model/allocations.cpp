// Allocation lines and the explosion of what an item's free stock does not
// cover.
#include "inventory/model/allocations.h"

#include <cstring>
#include <map>
#include <string>

#include "inventory/model/bill.h"
#include "inventory/model/chains.h"
#include "inventory/model/program.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/heap.h"
#include "runtime/screen/msg.h"

namespace {

enum : int { WHERE_TABLE = 62 };



// A record's lock, waiting while another station holds it.
int hold(int slot, int32_t rec) {
    int e;
    while ((e = lock_acquire(rec, slot)) == E_LOCKED) db_wait();
    return e ? db_report_error(e, slot) : 0;
}

double rq(const AllocationContext* a, double v) { return inv_round_quantity(a->ctl, v); }
double pos(double v) { return v > 0 ? v : 0; }

char component_kind(char k) { return k >= 'A' && k <= 'Z' ? static_cast<char>(k - 'A' + 'a') : k; }

void pad(char* text, int width) {
    int i = static_cast<int>(strnlen(text, static_cast<size_t>(width)));
    for (; i < width; ++i) text[i] = ' ';
    text[width] = '\0';
}

bool same_key(const AllocationKey& x, const AllocationKey& y) {
    return x.kind == y.kind && std::memcmp(x.reference_6, y.reference_6, IW_REFERENCE_6) == 0 &&
           x.date == y.date && std::memcmp(x.reference_8, y.reference_8, IW_REFERENCE_8) == 0 &&
           std::memcmp(x.serial, y.serial, IW_SERIAL_NUMBER) == 0 && x.warehouse == y.warehouse;
}

// Whether the line in the buffer is parent's component line of key (the
// kind given already in lower case): kind, parent, then 48, 49, 50, 38 and
// 70, byte for byte.
bool is_component_line(const AllocationContext* a, const AllocationKey& key, char kind, int32_t parent) {
    AllocationKey have{};
    inv_allocation_key_get(a, &have);
    AllocationKey want = key;
    want.kind = kind;
    return fld_value<int32_t>(a->f.allocations, IE_EXPLODING_PARENT) == parent && same_key(have, want);
}

// The child's (in the item buffer) component line of parent and key: its
// record, 0 when it has none. The line is in the allocation buffer.
int32_t find_component_line(const AllocationContext* a, int32_t child, const AllocationKey& key, int32_t parent) {
    const char kind = component_kind(key.kind);
    int32_t rec = fld_value<int32_t>(a->f.items, IE_FIRST_ALLOCATION);
    for (int32_t steps = 0; steps < a->allocation_capacity; ++steps) {
        if (!inv_chain_read(a->f.allocations, rec, child, a->allocation_capacity)) return 0;
        if (is_component_line(a, key, kind, parent)) return rec;
        rec = fld_value<int32_t>(a->f.allocations, IE_NEXT);
    }
    return 0;
}

int put_key(const AllocationContext* a, const AllocationKey& k) {
    const int s = a->f.allocations;
    const uint8_t kind = static_cast<uint8_t>(k.kind);
    int e = fld_put_data(IE_ALLOCATION_KIND, &kind, s);
    if (!e) e = fld_put_data(IE_WAREHOUSE, &k.warehouse, s);
    if (!e) e = fld_put_data(IE_SERIAL_NUMBER, k.serial, s);
    if (!e) e = fld_put_data(IE_REFERENCE_8, k.reference_8, s);
    if (!e) e = fld_put_data(IE_REFERENCE_6, k.reference_6, s);
    if (!e) e = fld_put_data(IE_ALLOCATION_DATE, &k.date, s);
    return e;
}

// Appends a line filled by the caller's fields to the chain of owner (in the
// item buffer), whose first and last it puts into the buffer.
int append_line(const AllocationContext* a, int32_t owner, double price, const AllocationKey& key, char kind,
                int32_t parent, double quantity) {
    const int s = a->f.allocations, it = a->f.items;
    ChainLink l{0, fld_value<int32_t>(it, IE_FIRST_ALLOCATION), fld_value<int32_t>(it, IE_LAST_ALLOCATION), 0, static_cast<int16_t>(s),
                IE_NEXT, IE_PREVIOUS};
    l.after = l.last;
    fld_clear_group(INV_DATA, s);
    AllocationKey k = key;
    k.kind = kind;
    int e = fld_put_value<int32_t>(s, IE_OWNER, owner);
    if (!e) e = fld_put_value<double>(s, IE_PRICE, price);
    if (!e) e = put_key(a, k);
    if (!e) e = fld_put_value<int32_t>(s, IE_EXPLODING_PARENT, parent);
    if (!e) e = fld_put_value<double>(s, IE_ALLOCATED, quantity);
    if (!e) e = fld_put_value<int32_t>(s, IE_NEXT, 0);
    if (!e) e = fld_put_value<int32_t>(s, IE_PREVIOUS, 0);
    if (e) return e;
    if (inv_chain_insert_added(&l) != 0) return E_FULL;
    e = fld_put_value<int32_t>(it, IE_FIRST_ALLOCATION, l.first);
    if (!e) e = fld_put_value<int32_t>(it, IE_LAST_ALLOCATION, l.last);
    return e;
}

// Unlinks and deletes line rec from the chain of the owner in the item
// buffer; its first and last go into the buffer.
int remove_line(const AllocationContext* a, int32_t rec) {
    const int it = a->f.items;
    ChainLink l{0, fld_value<int32_t>(it, IE_FIRST_ALLOCATION), fld_value<int32_t>(it, IE_LAST_ALLOCATION), rec,
                static_cast<int16_t>(a->f.allocations), IE_NEXT, IE_PREVIOUS};
    int e = inv_chain_unlink(&l);
    if (!e) e = fld_put_value<int32_t>(it, IE_FIRST_ALLOCATION, l.first);
    if (!e) e = fld_put_value<int32_t>(it, IE_LAST_ALLOCATION, l.last);
    return e;
}

// What a dry run keeps instead of writing: the children's allocated and
// their component lines as the explosion would leave them, and the lines it
// would create.
struct DryRun {
    struct Line {
        bool exists;
        double quantity;
    };
    std::map<int32_t, double> allocated;
    std::map<std::string, Line> lines;
    int32_t created = 0;

    static std::string name(int32_t child, int32_t parent, const AllocationKey& key) {
        std::string n(reinterpret_cast<const char*>(&child), sizeof child);
        n.append(reinterpret_cast<const char*>(&parent), sizeof parent);
        n.push_back(component_kind(key.kind));
        n.append(key.reference_6, IW_REFERENCE_6);
        n.append(reinterpret_cast<const char*>(&key.date), sizeof key.date);
        n.append(key.reference_8, IW_REFERENCE_8);
        n.append(key.serial, IW_SERIAL_NUMBER);
        n.append(reinterpret_cast<const char*>(&key.warehouse), sizeof key.warehouse);
        return n;
    }
};

// The share that passes below a child from an explosion of s, when the
// child had old allocated and on_hand and gets need more: what its free
// stock does not cover of an allocation, all of a release.
double passed_down(const AllocationContext* a, double s, double old, double need, double on_hand) {
    if (s < 0) return need;
    return rq(a, pos(old + need - on_hand) - pos(old - on_hand));
}

// A child's part of an explosion: need (its share of the level above) on
// its component line of parent, its allocated following; *down is what
// passes below it. The child ends in the item buffer; one that is no item in
// use is passed over (*down 0).
int apply_to_child(AllocationContext* a, int32_t child, int32_t parent, const AllocationKey& key, double s,
                   double need, double* down) {
    const int it = a->f.items, al = a->f.allocations;
    *down = 0;
    if (int e = hold(it, child)) return e;
    if (db_is_free(child, it) != E_IN_USE) {
        lock_release(child, it);
        return 0;
    }
    int e = db_get_data(it, child);
    const double on_hand = fld_value<double>(it, IE_ON_HAND), old = fld_value<double>(it, IE_ALLOCATED);
    const int32_t line = e ? 0 : find_component_line(a, child, key, parent);
    if (!e && line) e = hold(al, line);
    if (!e && line) e = db_get_data(al, line);
    if (!e && need > 0) {
        if (line) {
            e = fld_put_value<double>(al, IE_ALLOCATED, rq(a, fld_value<double>(al, IE_ALLOCATED) + need));
            if (!e) e = db_put_data(al, line);
        } else {
            e = append_line(a, child, fld_value<double>(it, IE_PRICE), key, component_kind(key.kind), parent, need);
        }
    } else if (!e) {
        // A release takes back at most what the line holds; a child without
        // a line for it has nothing to give back.
        if (line) {
            const double held = fld_value<double>(al, IE_ALLOCATED);
            if (need < -held) need = -held;
            const double left = rq(a, held + need);
            if (left > 0) {
                e = fld_put_value<double>(al, IE_ALLOCATED, left);
                if (!e) e = db_put_data(al, line);
            } else {
                e = remove_line(a, line);
            }
        } else {
            need = 0;
        }
    }
    if (line) lock_release(line, al);
    if (!e) e = fld_put_value<double>(it, IE_ALLOCATED, rq(a, pos(old + need)));
    if (!e) e = db_put_data(it, child);
    lock_release(child, it);
    if (!e) *down = passed_down(a, s, old, need, on_hand);
    return e;
}

// The same part counted without writing: the dry run's figures stand in for
// what the explosion has changed so far.
int count_child(AllocationContext* a, DryRun* d, int32_t child, int32_t parent, const AllocationKey& key, double s,
                double need, double* down) {
    const int it = a->f.items, al = a->f.allocations;
    *down = 0;
    if (!inv_item_in_use(it, a->item_capacity, child) || db_get_data(it, child) != 0) return 0;
    const double on_hand = fld_value<double>(it, IE_ON_HAND);
    const auto had = d->allocated.find(child);
    const double old = had != d->allocated.end() ? had->second : fld_value<double>(it, IE_ALLOCATED);
    const std::string name = DryRun::name(child, parent, key);
    auto known = d->lines.find(name);
    if (known == d->lines.end()) {
        const int32_t line = find_component_line(a, child, key, parent);
        known = d->lines.emplace(name, DryRun::Line{line != 0, line ? fld_value<double>(al, IE_ALLOCATED) : 0}).first;
    }
    DryRun::Line& l = known->second;
    if (need > 0) {
        if (!l.exists) d->created += 1;
        l = DryRun::Line{true, rq(a, l.quantity + need)};
    } else if (l.exists) {
        if (need < -l.quantity) need = -l.quantity;
        l.quantity = rq(a, l.quantity + need);
        l.exists = l.quantity > 0;
    } else {
        need = 0;
    }
    d->allocated[child] = rq(a, pos(old + need));
    *down = passed_down(a, s, old, need, on_hand);
    return 0;
}

// The explosion walk of s below item, written, or counted into d.
int walk(AllocationContext* a, int32_t item, const AllocationKey& key, double s, DryRun* d) {
    if (s == 0 || !a->ctl.explosion) return 0;
    AllocationLevel* t = a->table;
    std::memset(t, 0, INV_ALLOCATION_TABLE_BYTES);
    int32_t steps[INV_ALLOCATION_LEVELS + 1] = {};
    int e = db_get_data(a->f.items, item);
    if (e) return e;
    t[0].quantity = s;
    t[1].relation = fld_value<int32_t>(a->f.items, IE_FIRST_RELATION);
    t[1].parent = item;
    for (int n = 1; n >= 1;) {
        const int32_t rel = t[n].relation;
        if (rel == 0) {
            --n;
            continue;
        }
        // A chain ends at a link of 0, beyond the file, to a free record or
        // to a relation of another parent, and after as many steps as the
        // file has records.
        if (++steps[n] > a->relation_capacity ||
            !inv_chain_read(a->f.relations, rel, t[n].parent, a->relation_capacity)) {
            t[n].relation = 0;
            continue;
        }
        t[n].relation = fld_value<int32_t>(a->f.relations, IE_NEXT);
        const int32_t child = fld_value<int32_t>(a->f.relations, IE_CHILD);
        const double need = rq(a, t[n - 1].quantity * fld_value<double>(a->f.relations, IE_QUANTITY_PER_PARENT));
        if (child < 1 || child > a->item_capacity || child == item || need == 0) continue;
        double down = 0;
        e = d ? count_child(a, d, child, t[n].parent, key, s, need, &down)
              : apply_to_child(a, child, t[n].parent, key, s, need, &down);
        if (e) return e;
        t[n].quantity = down;
        if (((down > 0 && s > 0) || (down < 0 && s < 0)) && n < INV_ALLOCATION_LEVELS) {
            ++n;
            t[n].parent = child;
            t[n].relation = fld_value<int32_t>(a->f.items, IE_FIRST_RELATION);
            steps[n] = 0;
        }
    }
    return 0;
}

struct Step {
    AllocationKey key;
    double s;
};

// Refuses before anything is written: a bill the walk cannot take (449), or
// fewer free records in file 10 than own (the line itself) and the component
// lines of the steps need (106). The item is read again afterwards.
int check_room(AllocationContext* a, int32_t item, const Step* steps, int n, int32_t own) {
    bool moves = false, adds = false;
    for (int i = 0; i < n; ++i) {
        moves = moves || steps[i].s != 0;
        adds = adds || steps[i].s > 0;
    }
    int e = 0;
    if (moves && a->ctl.explosion) e = inv_allocation_check_bill(a, item);
    int32_t needed = own;
    if (!e && adds && a->ctl.explosion) {
        DryRun d;
        for (int i = 0; i < n && !e; ++i) e = walk(a, item, steps[i].key, steps[i].s, &d);
        needed += d.created;
    }
    int32_t free = 0;
    if (!e && needed > 0) e = db_free_count(&free, a->f.allocations);
    if (!e && free < needed) {
        char name[16];
        inv_file_name(name, INV_FILE_ALLOCATIONS);
        e = msg_show(W_ALLOCATION, M_ALLOCATION_ROOM, name);
    }
    const int r = db_get_data(a->f.items, item);
    return e ? e : r;
}

// Reads line rec of item: 0, or 1 when it is no line of the item.
int read_line(AllocationContext* a, int32_t item, int32_t rec, AllocationLine* line) {
    if (!inv_chain_read(a->f.allocations, rec, item, a->allocation_capacity)) return E_NOT_FOUND;
    inv_allocation_line_get(a, line);
    return 0;
}

// What deleting a line of quantity q releases when the item has allocated
// on hand: the part of the line above the on hand.
double released_by_delete(const AllocationContext* a, double allocated, double on_hand, double q) {
    if (allocated < on_hand) return 0;
    const double above = allocated - on_hand;
    return rq(a, -(above < q ? above : q));
}

// What adding a line of quantity q explodes: the part the free stock does
// not cover (all of it when there is no free stock).
double exploded_by_add(const AllocationContext* a, double allocated, double on_hand, double q) {
    const double free = on_hand - allocated;
    if (free <= 0) return rq(a, q);
    return q - free > 0 ? rq(a, q - free) : 0;
}

int delete_line(AllocationContext* a, int32_t item, int32_t rec, bool bill_checked) {
    AllocationLine line{};
    int e = read_line(a, item, rec, &line);
    if (!e) e = db_get_data(a->f.items, item);
    if (e) return e;
    const double allocated = fld_value<double>(a->f.items, IE_ALLOCATED), on_hand = fld_value<double>(a->f.items, IE_ON_HAND);
    const Step step{line.key, released_by_delete(a, allocated, on_hand, line.quantity)};
    if (!bill_checked && (e = check_room(a, item, &step, 1, 0)) != 0) return e;
    e = remove_line(a, rec);
    if (!e) e = fld_put_value<double>(a->f.items, IE_ALLOCATED, rq(a, allocated - line.quantity));
    if (!e) e = db_put_data(a->f.items, item);
    if (!e) e = walk(a, item, step.key, step.s, nullptr);
    const int r = db_get_data(a->f.items, item);
    return e ? e : r;
}

}  // namespace

int inv_allocation_init(AllocationContext* a, const AllocationFiles& files) {
    std::memset(a, 0, sizeof *a);
    a->f = files;
    int e = inv_control_read(files.items, &a->ctl);
    if (!e) e = db_capacity(files.items, &a->item_capacity);
    if (!e) e = db_capacity(files.relations, &a->relation_capacity);
    if (!e) e = db_capacity(files.allocations, &a->allocation_capacity);
    a->table = static_cast<AllocationLevel*>(mem_alloc_or_die(INV_ALLOCATION_TABLE_BYTES, WHERE_TABLE));
    return e;
}

void inv_allocation_key_pad(AllocationKey* k) {
    pad(k->reference_6, IW_REFERENCE_6);
    pad(k->reference_8, IW_REFERENCE_8);
    pad(k->serial, IW_SERIAL_NUMBER);
}

void inv_allocation_key_get(const AllocationContext* a, AllocationKey* k) {
    const int s = a->f.allocations;
    *k = AllocationKey{};
    uint8_t kind = 0;
    fld_get_data(IE_ALLOCATION_KIND, &kind, s);
    k->kind = static_cast<char>(kind);
    fld_get_data(IE_REFERENCE_6, k->reference_6, s);
    fld_get_data(IE_ALLOCATION_DATE, &k->date, s);
    fld_get_data(IE_REFERENCE_8, k->reference_8, s);
    fld_get_data(IE_SERIAL_NUMBER, k->serial, s);
    fld_get_data(IE_WAREHOUSE, &k->warehouse, s);
    inv_allocation_key_pad(k);
}

void inv_allocation_line_get(const AllocationContext* a, AllocationLine* line) {
    inv_allocation_key_get(a, &line->key);
    line->price = fld_value<double>(a->f.allocations, IE_PRICE);
    line->quantity = fld_value<double>(a->f.allocations, IE_ALLOCATED);
}

double inv_allocation_shortfall(const AllocationContext* a, double before, double after, double on_hand) {
    if (after > before) return rq(a, pos(after - on_hand) - pos(before - on_hand));
    if (after == before) return 0;
    const double cut = rq(a, after - before);
    if (on_hand >= after && on_hand <= before) return rq(a, on_hand - before);
    return cut;
}

int inv_allocation_check_bill(AllocationContext* a, int32_t item) {
    const BillWalk w{a->f.items, a->f.relations, a->item_capacity, a->relation_capacity, nullptr, nullptr};
    const int e = inv_bill_check(w, item);
    db_get_data(a->f.items, item);
    if (e) {
        char number[IW_ITEM_NUMBER + 1] = {};
        fld_get_data(IE_ITEM_NUMBER, number, a->f.items);
        msg_show(W_ALLOCATION, e, number);
    }
    return e;
}

int inv_allocation_explode(AllocationContext* a, int32_t item, const AllocationKey& key, double s) {
    return walk(a, item, key, s, nullptr);
}

int32_t inv_allocation_count_new(AllocationContext* a, int32_t item, const AllocationKey& key, double s) {
    DryRun d;
    walk(a, item, key, s, &d);
    return d.created;
}

int inv_allocation_add(AllocationContext* a, int32_t item, const AllocationLine& line, int32_t* rec) {
    *rec = 0;
    const int it = a->f.items;
    int e = db_get_data(it, item);
    if (e) return e;
    const double allocated = fld_value<double>(it, IE_ALLOCATED);
    const Step step{line.key, exploded_by_add(a, allocated, fld_value<double>(it, IE_ON_HAND), line.quantity)};
    if ((e = check_room(a, item, &step, 1, 1)) != 0) return e;
    e = append_line(a, item, line.price, line.key, line.key.kind, 0, line.quantity);
    if (e) return e;
    *rec = fld_value<int32_t>(it, IE_LAST_ALLOCATION);
    if (!e) e = fld_put_value<double>(it, IE_ALLOCATED, rq(a, allocated + line.quantity));
    if (!e) e = db_put_data(it, item);
    if (!e) e = walk(a, item, step.key, step.s, nullptr);
    const int r = db_get_data(it, item);
    return e ? e : r;
}

int inv_allocation_change(AllocationContext* a, int32_t item, int32_t rec, const AllocationLine& now) {
    const int it = a->f.items, al = a->f.allocations;
    AllocationLine old{};
    int e = read_line(a, item, rec, &old);
    if (!e) e = db_get_data(it, item);
    if (e) return e;
    const double before = fld_value<double>(it, IE_ALLOCATED), on_hand = fld_value<double>(it, IE_ON_HAND);
    Step steps[2];
    int n = 0;
    double after = before;
    if (same_key(old.key, now.key)) {
        after = rq(a, before + rq(a, now.quantity - old.quantity));
        steps[n++] = Step{now.key, inv_allocation_shortfall(a, before, after, on_hand)};
    } else {
        // Another kind or other references: the old line goes as a Delete
        // takes it back, the new one comes as an Add explodes it.
        steps[n++] = Step{old.key, released_by_delete(a, before, on_hand, old.quantity)};
        const double without = rq(a, before - old.quantity);
        steps[n++] = Step{now.key, exploded_by_add(a, without, on_hand, now.quantity)};
        after = rq(a, without + now.quantity);
    }
    if ((e = check_room(a, item, steps, n, 0)) != 0) return e;
    if ((e = hold(al, rec)) != 0) return e;
    e = db_get_data(al, rec);
    if (!e) e = fld_put_value<int32_t>(al, IE_OWNER, item);
    if (!e) e = fld_put_value<double>(al, IE_PRICE, now.price);
    if (!e) e = put_key(a, now.key);
    if (!e) e = fld_put_value<double>(al, IE_ALLOCATED, now.quantity);
    if (!e) e = db_put_data(al, rec);
    lock_release(rec, al);
    if (!e && after != before) {
        e = db_get_data(it, item);
        if (!e) e = fld_put_value<double>(it, IE_ALLOCATED, after);
        if (!e) e = db_put_data(it, item);
    }
    for (int i = 0; i < n && !e; ++i) e = walk(a, item, steps[i].key, steps[i].s, nullptr);
    const int r = db_get_data(it, item);
    return e ? e : r;
}

int inv_allocation_delete(AllocationContext* a, int32_t item, int32_t rec) { return delete_line(a, item, rec, false); }

int inv_allocation_delete_all(AllocationContext* a, int32_t item) {
    const int it = a->f.items;
    int e = db_get_data(it, item);
    if (e) return e;
    // Whatever the lines release, the bill must take it.
    if (a->ctl.explosion && fld_value<double>(it, IE_ALLOCATED) > fld_value<double>(it, IE_ON_HAND) &&
        (e = inv_allocation_check_bill(a, item)) != 0)
        return e;
    for (int32_t steps = 0; steps < a->allocation_capacity; ++steps) {
        if ((e = db_get_data(it, item)) != 0) return e;
        const int32_t rec = fld_value<int32_t>(it, IE_FIRST_ALLOCATION);
        if (!inv_chain_read(a->f.allocations, rec, item, a->allocation_capacity)) break;
        if ((e = delete_line(a, item, rec, true)) != 0) return e;
    }
    e = db_get_data(it, item);
    if (!e) e = fld_put_value<double>(it, IE_ALLOCATED, 0);
    if (!e) e = fld_put_value<int32_t>(it, IE_FIRST_ALLOCATION, 0);
    if (!e) e = fld_put_value<int32_t>(it, IE_LAST_ALLOCATION, 0);
    if (!e) e = db_put_data(it, item);
    return e;
}
