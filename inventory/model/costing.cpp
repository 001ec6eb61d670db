// Costs and prices changed in bulk: the three-way rule, the change of a range
// of items by percentages, the roll-up of explosion costs.
#include "inventory/model/costing.h"

#include <cmath>

#include "inventory/model/access.h"
#include "inventory/model/audit.h"
#include "inventory/model/discounts.h"
#include "inventory/model/program.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/errors.h"
#include "runtime/screen/msg.h"

namespace {

// Call sites shown with the messages.
enum : int { W_AUDIT = 80, W_PERCENT = 81 };
// Messages.
enum : int { M_PERCENT_TOO_LARGE = 226 };

}  // namespace

// A zero marks the value to compute. With cost 80 and price 100 the percent is 25 as a mark-up and
// 20 as a gross profit; going back, 80 with 25 or with 20 gives 100 again. The outputs are written
// only after the checks, so a refusal leaves all three values as they came.
int inv_three_way(const ItemControlRecord& c, double* cost, double* percent, double* price, ThreeWay* computed) {
    *computed = THREE_WAY_NONE;
    const double k = *cost, m = *percent, p = *price;
    const bool markup = c.price_basis == 0;
    if (k == 0 && m != 0 && p != 0) {
        if (markup && m == -100) return msg_show(W_PERCENT, E_INVALID, "");
        *cost = inv_round_cost(c, markup ? 100 * p / (m + 100) : p * (1 - m / 100));
        *computed = THREE_WAY_COST;
    } else if (m == 0 && k != 0 && p != 0) {
        const double v = inv_round_percent(markup ? 100 * p / k - 100 : 100 * (1 - k / p));
        // The comparison is negated so that a NaN is refused too, not only a value that is too
        // large.
        if (!(std::fabs(v) <= INV_PERCENT_MAX)) return msg_show(W_PERCENT, M_PERCENT_TOO_LARGE, "");
        *percent = v;
        *computed = THREE_WAY_PERCENT;
    } else if (p == 0 && k != 0 && m != 0) {
        if (!markup && m == 100) return msg_show(W_PERCENT, E_INVALID, "");
        *price = inv_round_price(c, markup ? k + k * m / 100 : k / (1 - m / 100));
        *computed = THREE_WAY_PRICE;
    }
    return 0;
}

// ---- the change of a range of items

int inv_cost_change_item(CostChangeRun* r, int32_t item) {
    const int s = r->f.items;
    const ItemControlRecord& c = r->ctl;
    const CostChangeOptions& o = r->o;
    const bool markup = c.price_basis == 0;
    // The old price is kept for the audit test and the audit pair below, since the buffer is
    // overwritten before them.
    const double old_price = inv_field<double>(s, IE_PRICE), average = inv_field<double>(s, IE_AVERAGE_COST);
    double cost = inv_field<double>(s, IE_LAST_COST), price = old_price, percent = inv_field<double>(s, IE_PERCENT);

    if (o.change_cost != 'N') cost = inv_round_cost(c, cost + cost * o.cost_percent * 0.01);
    if (o.change_price == 'Y') {
        // A price percent moves the old price by itself; with 0 the price follows from the cost,
        // which by now includes the cost change. A cost of 50 raised by 10 gives 55, and a mark-up
        // of 20 then gives 66.
        if (o.price_percent != 0) {
            price = price + o.price_percent * price * 0.01;
        } else if (markup) {
            price = cost + cost * percent * 0.01;
        } else {
            if (percent == 100) return msg_show(W_PERCENT, E_INVALID, "");
            price = cost / (1 - percent * 0.01);
        }
        price = inv_round_price(c, price);
    }
    // A price just derived from the percent already agrees with it, so the percent is computed
    // again only when the price was left alone or moved by its own percentage.
    if (o.recompute_percent == 'Y' && (o.change_price != 'Y' || o.price_percent != 0)) {
        // A zero divisor, the cost under mark-up or the price under gross profit, gives a percent
        // of 0.
        if (markup) percent = cost == 0 ? 0 : (price / cost - 1) * 100;
        else percent = price == 0 ? 0 : (price - cost) / price * 100;
        percent = inv_round_percent(percent);
        if (!(std::fabs(percent) <= INV_PERCENT_MAX)) return msg_show(W_PERCENT, M_PERCENT_TOO_LARGE, "");
    }
    // The buffer is first changed here, after the refusals above, so an item refused for its
    // percent still has its old fields.
    int e = inv_put_field(s, IE_LAST_COST, cost);
    if (!e) e = inv_put_field(s, IE_PRICE, price);
    if (!e) e = inv_put_field(s, IE_PERCENT, percent);
    if (e) return e;

    // The average cost never changes here: a pair is due when the price did.
    if (c.audit && price != old_price) {
        // Room for the pair is checked before either record is written, and before the caller
        // rewrites the item.
        e = inv_audit_pair_room(r->f.audit, W_AUDIT);
        if (e) return e;
        const AuditContext a = {r->f.audit, s, item, c.cost_decimals, c.price_decimals, r->day};
        e = inv_audit_pair(a, inv_field<double>(s, IE_ON_HAND), average, old_price, average, price);
        if (e) return e;
    }
    if (o.update_discounts == 'Y') return inv_update_discount_prices(s, r->f.details, item, c.price_decimals, true);
    return 0;
}

int inv_cost_change_run(CostChangeRun* r) {
    r->read = r->changed = r->left = 0;
    r->range.items_slot = r->f.items;
    r->range.index_slot = r->f.by_number;
    int e = inv_build_range_keys(&r->range);
    if (e) return e;
    for (;;) {
        const int32_t item = inv_walk_next(&r->range);
        if (item == 0) return 0;
        // A negative result of the walk is an error code with its sign turned; 0 is the end.
        if (item < 0) return -item;
        // The item is locked before it is read, so that what is changed is
        // what another station wrote last.
        e = inv_hold(item, r->f.items);
        if (e) return e;
        e = inv_read(r->f.items, item);
        // The range is tested on the record as read under the lock. An item outside it is not
        // counted, only released.
        if (!e && inv_in_item_range(&r->range)) {
            ++r->read;
            e = inv_cost_change_item(r, item);
            // These two codes concern this item alone: it is counted as left, it is not written,
            // and the run goes on. Any other error ends the run.
            if (e == E_INVALID || e == M_PERCENT_TOO_LARGE) {
                ++r->left;
                e = 0;
            } else if (!e) {
                e = inv_write(r->f.items, item);
                if (!e) ++r->changed;
            }
            if (r->progress) r->progress(r);
        }
        // Reached with or without an error, so the item's lock is released before the run can
        // return.
        lock_release(item, r->f.items);
        if (e) return e;
    }
}

// ---- the roll-up

int inv_rollup_begin(RollupRun* r) {
    for (int i = 0; i < 256; ++i) r->levels[i] = 0;
    r->levels[1] = 1;
    r->level = 1;
    r->rec = 0;
    r->parents = 0;
    if (r->level_shown) r->level_shown(r->level);
    DataFileHeader h{};
    const int e = db_read_header(&h, r->f.items);
    // The scan limit is the smaller of highest and capacity, and 0 when the header could not be
    // read.
    r->highest = e ? 0 : h.highest < h.capacity ? h.highest : h.capacity;
    return e;
}

int inv_rollup_next_parent(RollupRun* r) {
    for (;;) {
        // rec is kept in the run between calls, so each call goes on after the parent returned
        // last; starting from 0, the first record tried is 1.
        if (++r->rec > r->highest) {
            // The level is done. Only levels that the first pass found are
            // scanned again, in ascending order.
            r->rec = 0;
            r->levels[r->level] = 0;
            // Skips levels that were not marked. If the first pass met levels 2 and 5, the run
            // scans 1, 2 and 5, then reaches 256 and returns -1. The bound is tested before
            // levels[] is indexed.
            do ++r->level;
            while (r->level <= 255 && r->levels[r->level] == 0);
            if (r->level > 255) return -1;
            if (r->level_shown) r->level_shown(r->level);
            continue;
        }
        if (inv_record_state(r->rec, r->f.items) != E_IN_USE) continue;
        const int e = inv_read(r->f.items, r->rec);
        if (e) return e;
        const uint8_t v = inv_field<uint8_t>(r->f.items, IE_EXPLOSION_LEVEL);
        if (v == 0) continue;
        if (v == r->level) return 0;
        // Marks are made only in the first pass, which reads every record in use. A level-1 item
        // has already returned above, so v is 2 or more here.
        if (r->level == 1) r->levels[v] = 1;
    }
}

// The children are read into the same item buffer that holds the parent. The parent's chain start
// and flag are therefore taken first, and the parent is read again before its new values are put.
// inv_rollup_next_parent must have just read the parent.
int inv_rollup_parent(RollupRun* r) {
    const int items = r->f.items, relations = r->f.relations;
    const ItemControlRecord& c = r->ctl;
    const int32_t parent = r->rec;
    const bool discounts = r->compute_prices && r->update_discounts;
    int32_t rel = inv_field<int32_t>(items, IE_FIRST_RELATION);
    // Without relations the item keeps its cost, weight and price and is not counted in parents;
    // at most its discount lines are updated.
    if (rel == 0) return discounts ? inv_update_discount_prices(items, r->f.details, parent, c.price_decimals, false) : 0;

    const char affect = static_cast<char>(inv_field<uint8_t>(items, IE_AFFECT_CHILDREN));
    const bool averages = affect == 'N' && r->basis == 'A';
    const int32_t relation_capacity = inv_capacity(relations), item_capacity = inv_capacity(items);
    double cost_sum = 0, weight_sum = 0;
    // The step limit ends a chain that loops back on itself, since a sound chain cannot have more
    // members than the file has records.
    for (int32_t steps = 0; rel != 0 && steps < relation_capacity; ++steps) {
        // The chain ends at a link beyond the file, to a free record or to a
        // relation of another parent; a relation that cannot be read ends the run.
        if (rel < 1 || rel > relation_capacity || inv_record_state(rel, relations) != E_IN_USE) break;
        int e = inv_read(relations, rel);
        if (e) return e;
        if (inv_field<int32_t>(relations, IE_OWNER) != parent) break;
        const int32_t next = inv_field<int32_t>(relations, IE_NEXT), child = inv_field<int32_t>(relations, IE_CHILD);
        const double per = inv_field<double>(relations, IE_QUANTITY_PER_PARENT);
        // Advanced before the child is checked, so that passing over a child still moves along the
        // chain.
        rel = next;
        if (child < 1 || child > item_capacity || inv_record_state(child, items) != E_IN_USE) continue;
        e = inv_read(items, child);
        if (e) return e;
        // Two children costing 3.00 and 1.50, with 2 and 4 per parent, add up to 12.00. The cost
        // is rounded once after the loop, the weight at every step.
        cost_sum += inv_field<double>(items, averages ? IE_AVERAGE_COST : IE_LAST_COST) * per;
        weight_sum = inv_round_weight(c, weight_sum + inv_field<double>(items, IE_WEIGHT) * per);
    }
    const double cost = inv_round_cost(c, cost_sum);

    // Brings the parent back into the buffer, which holds the last child read; the puts below
    // would otherwise change that child's data.
    int e = inv_read(items, parent);
    if (e) return e;
    const double old_price = inv_field<double>(items, IE_PRICE), old_average = inv_field<double>(items, IE_AVERAGE_COST);
    e = inv_put_field(items, IE_LAST_COST, cost);
    if (!e && affect != 'N') e = inv_put_field(items, IE_AVERAGE_COST, cost);
    if (!e) e = inv_put_field(items, IE_WEIGHT, weight_sum);
    if (!e && r->compute_prices) {
        // A gross profit above 100 gives a negative price, as the percent says.
        const double m = inv_field<double>(items, IE_PERCENT);
        // This start value stands when the gross profit is 100, where the formula would divide by
        // zero: the price then equals the cost.
        double price = cost;
        if (c.price_basis == 0) price = cost + cost * m * 0.01;
        else if (m != 100) price = cost / (1 - m * 0.01);
        e = inv_put_field(items, IE_PRICE, inv_round_price(c, price));
    }
    if (e) return e;
    // Read back from the buffer, so the audit test compares the stored, rounded values with the
    // old ones. Without compute_prices the price is unchanged and only the average can differ.
    const double price = inv_field<double>(items, IE_PRICE), average = inv_field<double>(items, IE_AVERAGE_COST);
    if (c.audit && (price != old_price || average != old_average)) {
        // Checked before the parent is written: when room is short, the new values exist only in
        // the buffer and the parent's record stays as it was.
        e = inv_audit_pair_room(r->f.audit, W_AUDIT);
        if (e) return e;
        const AuditContext a = {r->f.audit, items, parent, c.cost_decimals, c.price_decimals, r->day};
        e = inv_audit_pair(a, inv_field<double>(items, IE_ON_HAND), old_average, old_price, average, price);
        if (e) return e;
    }
    if (discounts) {
        e = inv_update_discount_prices(items, r->f.details, parent, c.price_decimals, false);
        if (e) return e;
    }
    e = inv_write(items, parent);
    if (!e) ++r->parents;
    return e;
}

int inv_rollup_run(RollupRun* r) {
    int e = inv_rollup_begin(r);
    while (!e) {
        const int next = inv_rollup_next_parent(r);
        // -1 is the normal end and must be told apart before other nonzero results are taken as
        // errors.
        if (next == -1) return 0;
        e = next ? next : inv_rollup_parent(r);
    }
    return e;
}
