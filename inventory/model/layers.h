#pragma once
#include <cstdint>

// Cost layers (file 06 kind 3) of an item, chained under it in 28/29: each
// layer holds a quantity (94) at one unit cost (93). Every issue takes the
// layers from the head of the chain; the cost methods and the programs differ
// in where a receipt puts its layer, which layer it may grow instead of adding
// one, and whether an issue changes the layers or only prices from them. Those
// differences are the parameters of the operations here.

// The chain worked on: the detail file and the item whose 28/29 hold it. The
// item is in the item file's record buffer; every change of its first or last
// layer is put into that buffer and, with rewrite_item, the item is rewritten
// at once, so that the item never names a layer that is gone.
struct LayerChain {
    int details;          // slot of file 06
    int items;            // slot of file 01, the item in its buffer
    int32_t item_recno;
    bool rewrite_item;
};

enum LayerEnd : uint8_t { LAYER_FIRST, LAYER_LAST };

// Whether a receipt may grow the layer it looks at instead of adding one.
enum LayerMerge : uint8_t {
    LAYER_NEVER_MERGE,   // always a new layer
    LAYER_EQUAL_COST,    // when that layer's unit cost equals the receipt's exactly
    LAYER_ALWAYS_MERGE,  // into that layer whatever its cost (a new one only into an empty chain)
};

// Where a receipt goes: the layer it looks at, and the end a new layer is
// linked in at.
struct LayerReceipt {
    LayerEnd look_at;
    LayerEnd insert_at;
    LayerMerge merge;
};

// A receipt under a cost method: FIFO looks at the last layer and appends,
// LIFO looks at the first and puts the new layer in front.
LayerReceipt inv_layer_receipt_rule(int cost_method, LayerMerge merge);
// A quantity put back by a return: the layer an issue would take next
// (FIFO the first, LIFO the last) at the end where it lies.
LayerReceipt inv_layer_return_rule(int cost_method);

// The part of a receipt q that is layered when the item had on_hand before:
// only what lifts the on hand above zero; 0 or less means nothing.
double inv_layer_receipt_quantity(double on_hand, double q);

// Puts quantity at unit_cost into the chain by the rule. Nothing for a
// quantity of 0 or less. 0, the error of a read or write, or 31 when the
// new layer could not be added (shown by the record layer; the chain stays).
int inv_layer_receive(const LayerChain& c, double quantity, double unit_cost, const LayerReceipt& rule);

// How an issue walks the layers.
struct LayerIssue {
    bool change_layers;   // false: only price from them (nothing written)
    int8_t round_layer;   // decimals of a partly issued layer's new quantity; -1 not rounded
    int8_t quantity_decimals;  // the quantity still to issue is kept at these decimals
    bool price_rest;      // what the layers do not cover is priced at rest_cost
    double rest_cost;
};

// Issues q from the head: a layer of q or less is taken whole (unlinked and
// deleted), a larger one lowered by q; a negative q enlarges the first layer
// by its magnitude at that layer's cost. *total is the cost of what the
// layers gave, plus the rest at rest_cost when asked. 0 or the error.
int inv_layer_issue(const LayerChain& c, double q, const LayerIssue& how, double* total);

// ---- a change of the on hand posted to the layers

// The on hand at or under which a change reaches the layers only with the
// part that lifts the on hand above zero (nothing when it stays at or under).
enum LayerFloor : uint8_t {
    LAYER_FLOOR_BELOW_ZERO,  // an on hand below 0
    LAYER_FLOOR_ZERO,        // an on hand of 0 or below
};

// How a program posts a signed change of an item's on hand to its layers.
struct LayerChange {
    LayerFloor floor;
    int8_t quantity_decimals;  // the change is rounded to these first
    LayerReceipt receipt;      // where a rise goes
};

// Posts the change q of an item whose on hand was on_hand before it: q
// rounded, cut at the floor, then a rise received at unit_cost by the rule, a
// fall issued from the head (a layer of the rest or less unlinked and
// deleted, a larger one lowered). For FIFO and LIFO items only. 0, the error
// of a read or write, or 31 when a new layer could not be added.
int inv_layer_change(const LayerChain& c, double on_hand, double q, double unit_cost, const LayerChange& rule);

// The serial master's rule: the floor below zero, every rise a new layer at
// the serial's cost (FIFO at the end, LIFO in front), never merged.
LayerChange inv_serial_layer_rule(int cost_method, int quantity_decimals);

// The warehouse quantities' rule: the floor below zero, a rise grows the
// newest layer (FIFO the last, LIFO the first) when its cost is the rise's,
// else a new layer goes at that end.
LayerChange inv_warehouse_layer_rule(int cost_method, int quantity_decimals);

// The quantity corrections' rule (a replaced warehouse quantity, a changed on
// hand): the floor at zero, a rise grows the first layer whatever its cost
// and is the only layer of an empty chain.
LayerChange inv_correction_layer_rule(int quantity_decimals);

// A warehouse line's quantity change and a correction of the item in the
// buffer (on_hand before the change) posted by those rules, a rise at the
// item's last cost (100); nothing under the average method. 0 or the error.
struct ItemControlRecord;
int inv_layers_post(const LayerChain& c, const ItemControlRecord& ctl, double on_hand, double q);
int inv_adjust_layers(const LayerChain& c, const ItemControlRecord& ctl, double on_hand, double change);
