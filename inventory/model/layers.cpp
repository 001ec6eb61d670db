// Receiving into, issuing from and pricing from an item's cost layers.
#include "inventory/model/layers.h"

#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/errors.h"

namespace {

// Keeps an item's cost layers in step with its on hand and prices issues from them. The two ends
// of the chain are copied from the item's buffer into a link, changed there by the chain routines,
// then put back, so a change to the ends lasts only once it is stored. Posting a signed change
// picks a rule, rounds and cuts the change, then receives a rise or issues a fall. The detail slot
// has one record buffer that reads, quantity writes and new layers share, so the order of these
// calls matters.
ChainLink chain_of(const LayerChain& c) {
    ChainLink l{};
    fld_get_data(IE_FIRST_LAYER, &l.first, c.items);
    fld_get_data(IE_LAST_LAYER, &l.last, c.items);
    l.file = int16_t(c.details);
    l.next_element = IE_NEXT;
    l.prev_element = IE_PREVIOUS;
    return l;
}

// First and last back into the item, and the item rewritten when asked.
int store(const LayerChain& c, const ChainLink& l) {
    // The first error stops the sequence, so the item is not rewritten with only one of its two
    // ends updated. Without rewrite_item the new ends stay in the buffer, and writing the item is
    // left to the caller.
    int e = fld_put_data(IE_FIRST_LAYER, &l.first, c.items);
    if (!e) e = fld_put_data(IE_LAST_LAYER, &l.last, c.items);
    if (!e && c.rewrite_item) {
        int32_t n = c.item_recno;
        e = db_data_op(&n, c.items, 'P');
    }
    return e;
}

// Leaves the layer in the slot's buffer, where the issue still reads its next link and
// write_quantity changes its quantity.
int read_layer(int slot, int32_t rec, double* quantity, double* cost) {
    int32_t n = rec;
    int e = db_data_op(&n, slot, 'G');
    if (!e) e = fld_get_data(IE_LINE_QUANTITY, quantity, slot);
    if (!e) e = fld_get_data(IE_LINE_COST, cost, slot);
    return e;
}

// Sets only the quantity before writing, so the buffer must still hold record rec; both callers
// have just read it with read_layer.
int write_quantity(int slot, int32_t rec, double quantity) {
    int32_t n = rec;
    int e = fld_put_data(IE_LINE_QUANTITY, &quantity, slot);
    if (!e) e = db_data_op(&n, slot, 'P');
    return e;
}

}  // namespace

LayerReceipt inv_layer_receipt_rule(int cost_method, LayerMerge merge) {
    const LayerEnd end = cost_method == INV_COST_LIFO ? LAYER_FIRST : LAYER_LAST;
    return LayerReceipt{end, end, merge};
}

LayerReceipt inv_layer_return_rule(int cost_method) {
    const LayerEnd end = cost_method == INV_COST_LIFO ? LAYER_LAST : LAYER_FIRST;
    return LayerReceipt{end, end, LAYER_EQUAL_COST};
}

// With -3 on hand, a receipt of 5 gives 2 to layer. A receipt of 2 gives -1, which
// inv_layer_receive then ignores.
double inv_layer_receipt_quantity(double on_hand, double q) {
    if (on_hand < 0 && q > 0) return on_hand + q;
    return q;
}

int inv_layer_receive(const LayerChain& c, double quantity, double unit_cost, const LayerReceipt& rule) {
    if (!(quantity > 0)) return 0;
    ChainLink l = chain_of(c);
    const int32_t looked = rule.look_at == LAYER_FIRST ? l.first : l.last;
    // An empty chain has no layer to grow, so even LAYER_ALWAYS_MERGE goes on to add one.
    if (looked != 0 && rule.merge != LAYER_NEVER_MERGE) {
        double q = 0, k = 0;
        int e = read_layer(c.details, looked, &q, &k);
        if (e) return e;
        // The grown layer keeps its own cost: 3 received at 2.50 into a layer of 4 at 2.00 under
        // LAYER_ALWAYS_MERGE leaves 7 at 2.00. No link changes, so the item needs no store.
        if (rule.merge == LAYER_ALWAYS_MERGE || k == unit_cost) return write_quantity(c.details, looked, q + quantity);
    }
    // The buffer may still hold the layer just looked at, and its values must not carry over into
    // the new record.
    fld_clear_group(INV_DATA, c.details);
    const uint8_t kind = INV_LINE_COST_LAYER;
    int e = fld_put_data(IE_LINE_KIND, &kind, c.details);
    if (!e) e = fld_put_data(IE_OWNER, &c.item_recno, c.details);
    if (!e) e = fld_put_data(IE_LINE_COST, &unit_cost, c.details);
    if (!e) e = fld_put_data(IE_LINE_QUANTITY, &quantity, c.details);
    if (e) return e;
    // An after of 0 links the new layer in front; otherwise it follows the present last one.
    l.after = rule.insert_at == LAYER_FIRST ? 0 : l.last;
    if (inv_chain_insert_added(&l) != 0) return E_FULL;   // the record layer has shown why
    return store(c, l);
}

// Issuing 5 from layers of 3 at 2.00 and 4 at 2.50 takes the first whole for 6.00 and 2 of the
// second for 5.00, so the total is 11.00 and the second keeps 2. Each change is written as the
// walk goes, so after an error the layers already passed stay issued.
int inv_layer_issue(const LayerChain& c, double q, const LayerIssue& how, double* total) {
    *total = 0;
    ChainLink l = chain_of(c);
    int32_t rec = l.first;
    int e = 0;
    while (q != 0) {
        if (rec == 0) {
            if (how.price_rest) *total += q * how.rest_cost;
            break;
        }
        double layer = 0, cost = 0;
        if ((e = read_layer(c.details, rec, &layer, &cost)) != 0) break;
        if (q >= layer) {
            *total += layer * cost;
            // The next link is fetched before the unlinking, which deletes this layer.
            int32_t next = 0;
            fld_get_data(IE_NEXT, &next, c.details);
            // Rounding drops the binary remainder of the subtraction, which could otherwise keep q
            // from reaching 0 and draw a sliver from the next layer.
            q = inv_round(q - layer, how.quantity_decimals);
            if (how.change_layers) {
                l.rec = rec;
                if ((e = inv_chain_unlink(&l)) != 0) break;
                // Stored after every unlinked layer, not once at the end, so an error further on
                // cannot leave the item pointing at a deleted one.
                if ((e = store(c, l)) != 0) break;
            }
            rec = next;
            continue;
        }
        *total += q * cost;
        if (how.change_layers) {
            double left = layer - q;
            if (how.round_layer >= 0) left = inv_round(left, how.round_layer);
            e = write_quantity(c.details, rec, left);
        }
        break;
    }
    return e;
}

int inv_layer_change(const LayerChain& c, double on_hand, double q, double unit_cost, const LayerChange& rule) {
    const int qd = rule.quantity_decimals;
    q = inv_round(q, qd);
    // The floors differ only at an on hand of exactly 0: there a fall is issued to the layers
    // under LAYER_FLOOR_BELOW_ZERO but dropped under LAYER_FLOOR_ZERO.
    const bool floored = rule.floor == LAYER_FLOOR_ZERO ? on_hand <= 0 : on_hand < 0;
    if (floored) {
        // From -3, a change of 5 leaves 2 to receive; a change of 2, or any fall, leaves nothing.
        q = inv_round(on_hand + q, qd);
        if (!(q > 0)) return 0;
    }
    if (q > 0) return inv_layer_receive(c, q, unit_cost, rule.receipt);
    if (q == 0) return 0;
    // The walk wants a positive quantity, hence -q below. A fall larger than the layers empties
    // the chain and the rest is let go, since nothing here uses the total.
    const LayerIssue how{true, rule.quantity_decimals, rule.quantity_decimals, false, 0};
    double total = 0;
    return inv_layer_issue(c, -q, how, &total);
}

LayerChange inv_serial_layer_rule(int cost_method, int quantity_decimals) {
    return LayerChange{LAYER_FLOOR_BELOW_ZERO, static_cast<int8_t>(quantity_decimals),
                       inv_layer_receipt_rule(cost_method, LAYER_NEVER_MERGE)};
}

LayerChange inv_warehouse_layer_rule(int cost_method, int quantity_decimals) {
    return LayerChange{LAYER_FLOOR_BELOW_ZERO, static_cast<int8_t>(quantity_decimals),
                       inv_layer_receipt_rule(cost_method, LAYER_EQUAL_COST)};
}

LayerChange inv_correction_layer_rule(int quantity_decimals) {
    return LayerChange{LAYER_FLOOR_ZERO, static_cast<int8_t>(quantity_decimals),
                       LayerReceipt{LAYER_FIRST, LAYER_FIRST, LAYER_ALWAYS_MERGE}};
}

namespace {

double last_cost(const LayerChain& c) {
    double v = 0;
    fld_get_data(IE_LAST_COST, &v, c.items);
    return v;
}

}  // namespace

int inv_layers_post(const LayerChain& c, const ItemControlRecord& ctl, double on_hand, double q) {
    if (ctl.cost_method == INV_COST_AVERAGE) return 0;
    return inv_layer_change(c, on_hand, q, last_cost(c),
                            inv_warehouse_layer_rule(ctl.cost_method, ctl.quantity_decimals));
}

int inv_adjust_layers(const LayerChain& c, const ItemControlRecord& ctl, double on_hand, double change) {
    if (ctl.cost_method == INV_COST_AVERAGE) return 0;
    return inv_layer_change(c, on_hand, change, last_cost(c), inv_correction_layer_rule(ctl.quantity_decimals));
}
