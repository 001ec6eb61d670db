// Whether a bill of materials can be walked: no loop, no deeper than the
// explosion tables reach.
#include "inventory/model/bill.h"

#include <unordered_map>

#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "inventory/model/posting.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/errors.h"

namespace {

constexpr int BAD = -1;

struct Walker {
    const BillWalk& w;
    int32_t path[INV_EXPLOSION_LEVELS + 1];
    // Items looked into already, with the levels their relations take below
    // them: a bill that shares parts is not walked again for each path.
    std::unordered_map<int32_t, int> height;

    int32_t link(int element) const {
        int32_t v = 0;
        fld_get_data(element, &v, w.relations);
        return v;
    }

    // The levels the walk takes below item (at depth on the path), or BAD.
    int visit(int32_t item, int depth) {
        path[depth] = item;
        int32_t n = item;
        if (db_data_op(&n, w.items, 'G') != 0) return 0;
        int32_t rel = 0;
        fld_get_data(IE_FIRST_RELATION, &rel, w.items);
        int levels = 0;
        for (int32_t steps = 0; rel != 0; ++steps) {
            if (steps >= w.relation_capacity) return BAD;   // the chain loops
            if (!inv_chain_read(w.relations, rel, item, w.relation_capacity)) break;
            const int32_t child = link(IE_CHILD);
            rel = link(IE_NEXT);
            if (!inv_item_in_use(w.items, w.item_capacity, child)) continue;
            for (int i = 0; i <= depth; ++i)
                if (path[i] == child) return BAD;
            int below = 0;
            const auto known = height.find(child);
            if (known != height.end()) {
                below = known->second;
            } else {
                n = child;
                if (db_data_op(&n, w.items, 'G') != 0) continue;
                int32_t first = 0;
                fld_get_data(IE_FIRST_RELATION, &first, w.items);
                const bool follow = w.follow ? w.follow(w.items, w.context) : first != 0;
                if (follow) {
                    if (depth + 1 >= INV_EXPLOSION_LEVELS) return BAD;
                    below = visit(child, depth + 1);
                    if (below == BAD) return BAD;
                }
                height[child] = below;
            }
            if (below + 1 > levels) levels = below + 1;
        }
        return levels;
    }
};

}  // namespace

bool inv_item_in_use(int items_slot, int32_t item_capacity, int32_t rec) {
    return rec > 0 && rec <= item_capacity && db_is_free_wait(rec, items_slot) == E_IN_USE;
}

int inv_bill_check(const BillWalk& w, int32_t root) {
    Walker walker{w, {}, {}};
    const int levels = walker.visit(root, 0);
    return levels == BAD || levels > INV_EXPLOSION_LEVELS ? M_BAD_BILL : 0;
}
