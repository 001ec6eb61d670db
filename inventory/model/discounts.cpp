// Quantity-discount lines of an item: their place in the chain, the order of
// their break quantities, their prices.
#include "inventory/model/discounts.h"

#include "inventory/model/access.h"
#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "inventory/model/program.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/errors.h"

namespace {

// The break quantity of a line of the item, 0 when there is none there.
double break_of(int details, int32_t item, int32_t rec, int32_t cap) {
    // Loads the line into file 06's buffer, so whatever record was there is gone afterwards.
    // Record 0 is answered before any read; a neighbour that is missing and one without a break
    // both come back as 0, and neither limits a new break.
    if (rec == 0 || !inv_chain_read(details, rec, item, cap)) return 0;
    return inv_field<double>(details, IE_LINE_QUANTITY);
}

}  // namespace

DiscountLine inv_discount_get(int details) {
    DiscountLine l{};
    l.level = inv_field<uint8_t>(details, IE_LINE_LEVEL);
    l.percent = inv_field<double>(details, IE_LINE_PERCENT);
    l.price = inv_field<double>(details, IE_LINE_PRICE);
    l.break_quantity = inv_field<double>(details, IE_LINE_QUANTITY);
    return l;
}

// Stops at the first field that fails, so the buffer may then be half filled. The owner and the
// chain links are left as they are, and nothing is written to the file.
int inv_discount_put(int details, const DiscountLine& l) {
    const uint8_t kind = INV_LINE_DISCOUNT;
    int e = inv_put_field(details, IE_LINE_KIND, kind);
    if (!e) e = inv_put_field(details, IE_LINE_LEVEL, l.level);
    if (!e) e = inv_put_field(details, IE_LINE_PERCENT, l.percent);
    if (!e) e = inv_put_field(details, IE_LINE_PRICE, l.price);
    if (!e) e = inv_put_field(details, IE_LINE_QUANTITY, l.break_quantity);
    return e;
}

// For example 19.99 less 15 percent: 19.99 x 15 / 100 is 2.9985, which leaves 16.9915, or 16.99 at
// two decimals.
double inv_discount_price(double item_price, double percent, int price_decimals) {
    return inv_round(item_price - item_price * percent / 100, price_decimals);
}

int inv_discount_place(int details, int32_t item, int32_t first, int32_t last, uint8_t level, DiscountPlace* out) {
    *out = DiscountPlace{};
    // The capacity also bounds the number of steps, so a chain whose links run in a circle still
    // ends.
    const int32_t cap = inv_capacity(details);
    int32_t rec = last, behind = 0;
    for (int32_t steps = 0; rec != 0 && steps < cap; ++steps) {
        if (!inv_chain_read(details, rec, item, cap)) break;
        const uint8_t v = inv_field<uint8_t>(details, IE_LINE_LEVEL);
        const int32_t prev = inv_field<int32_t>(details, IE_PREVIOUS);
        // Before and after are here the existing line's own neighbours, the line itself left out.
        if (v == level) {
            out->same = rec;
            out->before = prev;
            out->after = inv_field<int32_t>(details, IE_NEXT);
            return 0;
        }
        if (v < level) {
            out->before = rec;
            out->after = behind;
            return 0;
        }
        behind = rec;
        rec = prev;
    }
    // In front: the line after it is the first one.
    out->before = 0;
    // When every line has a higher level, behind has ended on the first one. In an empty chain
    // behind is still 0 and first is taken.
    out->after = behind != 0 ? behind : first;
    return 0;
}

// Between breaks of 10 and 50 a break of 25 fits, and so does 10 or 50 itself, since equal breaks
// are allowed; 60 does not.
bool inv_discount_break_fits(int details, int32_t item, int32_t before, int32_t after, double break_quantity) {
    if (break_quantity == 0) return true;
    const int32_t cap = inv_capacity(details);
    // Both neighbours pass through the one buffer of file 06, so each break is copied out before
    // the next read replaces it.
    const double p = break_of(details, item, before, cap), n = break_of(details, item, after, cap);
    return !(p != 0 && p > break_quantity) && !(n != 0 && n < break_quantity);
}

bool inv_discount_new_fits(const DiscountPlace& p, int details, int32_t item, double break_quantity) {
    return p.same == 0 && inv_discount_break_fits(details, item, p.before, p.after, break_quantity);
}

int inv_discount_link(int items, int details, int32_t item, const DiscountLine& l, int32_t* rec) {
    ChainLink link{0, inv_field<int32_t>(items, IE_FIRST_DISCOUNT), inv_field<int32_t>(items, IE_LAST_DISCOUNT), 0,
                   int16_t(details), IE_NEXT, IE_PREVIOUS};
    DiscountPlace p;
    // The search reads lines into file 06's buffer, so it has to come before the new line is built
    // there.
    int e = inv_discount_place(details, item, link.first, link.last, l.level, &p);
    if (e) return e;
    if (p.same != 0) return E_EXISTS;
    link.after = p.before;
    const int32_t none = 0;
    // The buffer may still hold the last line the search looked at; it is cleared so that none of
    // its other fields end up in the new line.
    fld_clear_group(INV_DATA, details);
    e = inv_put_field(details, IE_OWNER, item);
    if (!e) e = inv_put_field(details, IE_NEXT, none);
    if (!e) e = inv_put_field(details, IE_PREVIOUS, none);
    if (!e) e = inv_discount_put(details, l);
    if (e) return e;
    if (inv_chain_insert(&link, 1) != 0) return -1;
    if (rec) *rec = link.rec;
    // The insertion has updated first and last in link. The item follows only now, after the line
    // stands in the chain, and its rewrite makes the new ends lasting.
    e = inv_put_field(items, IE_FIRST_DISCOUNT, link.first);
    if (!e) e = inv_put_field(items, IE_LAST_DISCOUNT, link.last);
    if (!e) e = inv_write(items, item);
    return e;
}

int inv_update_discount_prices(int items, int details, int32_t item, int price_decimals, bool lock_lines) {
    const double price = inv_field<double>(items, IE_PRICE);
    const int32_t cap = inv_capacity(details);
    int32_t rec = inv_field<int32_t>(items, IE_FIRST_DISCOUNT);
    for (int32_t steps = 0; rec != 0 && steps < cap; ++steps) {
        // Only a record number within the file is locked; any other is left to inv_chain_read,
        // which ends the walk there.
        if (lock_lines && rec >= 1 && rec <= cap) {
            const int e = inv_hold(rec, details);
            if (e) return e;
        }
        // Takes rec by reference, so it releases the line the walk stands on and must run before
        // rec moves to the next one.
        auto release = [&] {
            if (lock_lines) lock_release(rec, details);
        };
        if (!inv_chain_read(details, rec, item, cap)) {
            release();
            break;
        }
        // Taken while the line is still in the buffer and locked; once it is released another
        // station may change its links.
        const int32_t next = inv_field<int32_t>(details, IE_NEXT);
        const double percent = inv_field<double>(details, IE_LINE_PERCENT);
        // A percent of 0 marks an entered price, which does not follow the item's price.
        if (percent != 0) {
            int e = inv_put_field(details, IE_LINE_PRICE, inv_discount_price(price, percent, price_decimals));
            if (!e) e = inv_write(details, rec);
            if (e) {
                release();
                return e;
            }
        }
        release();
        rec = next;
    }
    return 0;
}

int inv_add_discount_line(int items, int details, int32_t item, uint8_t level, double break_quantity,
                          double price, double percent) {
    // The lock is taken before the item is read and kept until it is rewritten, so no other
    // station can change the chain's ends in between.
    int e = inv_hold(item, items);
    if (e) return e;
    e = inv_read(items, item);
    if (!e) e = inv_discount_link(items, details, item, DiscountLine{level, percent, price, break_quantity});
    lock_release(item, items);
    return e == -1 ? E_FULL : e;
}
