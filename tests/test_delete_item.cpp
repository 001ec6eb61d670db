// The deletion of an item without screens: everything under it goes and its
// parents let it go, the audit record carries the stock value, a full audit
// file deletes nothing, a parent held by another station is waited for, and
// a station deleting a child never waits for ever on one that allocates its
// parent.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "inventory/model/allocations.h"
#include "inventory/model/delete_item.h"
#include "inventory/model/discounts.h"
#include "inventory/model/items.h"
#include "inventory/model/standins.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/frame/errors.h"
#include "runtime/platform/platform.h"
#include "tests/support/invcheck.h"
#include "tests/support/invstock.h"
#include "tests/support/ksin_company.h"

namespace {

class DeleteItem : public ::testing::Test {
protected:
    KsinCompany co;
    InvFiles f{};
    int references = -1;
    ItemDeletion d{};

    void SetUp() override { install("--capacity 60"); }
    void TearDown() override { DataFix::close_all(); }

    void install(const std::string& capacities, int method = INV_COST_FIFO) {
        DataFix::close_all();
        for (int n = 1; n <= 14; ++n) std::remove(co.fix.data_path(n).c_str());
        ASSERT_TRUE(co.install(capacities));
        open();
        inv_set_options(f, {method, false});
    }
    void open() {
        ASSERT_TRUE(inv_open(&f));
        references = co.open(INV_FILE_REFERENCES);
    }
    // Records in use of the files, read from their headers with the files
    // closed.
    std::map<int, int32_t> in_use() {
        DataFix::close_all();
        std::map<int, int32_t> out;
        for (int n : {1, 6, 7, 8, 9, 10, 12}) out[n] = co.in_use(n);
        open();
        return out;
    }
    double get_d(int32_t rec, int element) {
        int32_t n = rec;
        EXPECT_EQ(db_data_op(&n, f.items, 'g'), 0);
        double v = 0;
        fld_get_data(element, &v, f.items);
        return v;
    }
    int32_t get_l(int slot, int32_t rec, int element) {
        int32_t n = rec;
        EXPECT_EQ(db_data_op(&n, slot, 'g'), 0);
        int32_t v = 0;
        fld_get_data(element, &v, slot);
        return v;
    }
    // Deletes item as the program does once the operator has confirmed it.
    int remove(int32_t item) {
        EXPECT_EQ(inv_deletion_init(&d, {f.items, f.details, references, f.serials, f.relations, f.allocations,
                                         f.audit}),
                  0);
        EXPECT_EQ(lock_acquire(item, f.items), 0);
        int e = inv_deletion_room(&d);
        if (!e) e = inv_deletion_leave_parents(&d, item);
        if (!e) return inv_deletion_finish(&d, item);
        lock_release(item, f.items);
        return e;
    }
    void whole() {
        inv_check_items(f);
        DataFix::close_all();
        inv_check_files_whole(co.fix, {1, 6, 7, 8, 9, 10, 12});
        open();
    }
};

// An item with every kind of line, a child twice under one parent that
// affects its children: each file loses the item's records, file 12 gains
// the deletion's record, the parent loses both relations and the item's cost
// and weight times each quantity, rounded.
TEST_F(DeleteItem, EverythingUnderTheItemGoes) {
    const int32_t parent = inv_make_item(f, {"PARENT", 10, 10, 20, 0, 5, 2, 'N'});
    const int32_t other = inv_make_item(f, {"OTHER", 1, 1, 2});
    const int32_t item = inv_make_item(f, {"ITEM", 1.333, 1, 4, 0, 0.125, 1, 'Y'});
    ASSERT_EQ(inv_add_relation(f.items, f.relations, parent, item, 1.5), 0);
    ASSERT_EQ(inv_add_relation(f.items, f.relations, parent, other, 1), 0);
    ASSERT_EQ(inv_add_relation(f.items, f.relations, parent, item, 2), 0);
    ASSERT_EQ(inv_add_relation(f.items, f.relations, item, other, 3), 0);
    ASSERT_EQ(inv_add_warehouse_line(f.items, f.details, item, 1, 2), 0);
    int32_t n = item;
    ASSERT_EQ(db_data_op(&n, f.items, 'G'), 0);
    ASSERT_EQ(inv_discount_link(f.items, f.details, item, DiscountLine{1, 0, 3.5, 10}), 0);
    ASSERT_EQ(inv_add_vendor_line(f.items, f.details, item, "V1", 1.25, 0, 1), 0);
    ASSERT_EQ(inv_add_reference(f.items, references, item, 1, "DRAWING 7", ""), 0);
    ASSERT_EQ(inv_add_reference(f.items, references, item, 5, "V1-ITEM", "V1"), 0);
    ASSERT_EQ(inv_add_allocation(f.items, f.allocations, item, {'I', 0, "ORD", "", 1000, 0, 1}), 0);
    int32_t serial = 0;
    ASSERT_EQ(inv_add_serial(f.items, f.serials, item, {"S1", "", 1000, 1, 4, 1}, &serial), 0);
    ASSERT_EQ(inv_add_serial_line(f.serials, f.details, serial, 1, 1), 0);
    const std::map<int, int32_t> before = in_use();

    ASSERT_EQ(remove(item), 0);
    const std::map<int, int32_t> after = in_use();
    // 06: warehouse, discount, vendor and the serial's warehouse line.
    const std::map<int, int32_t> gone{{1, 1}, {6, 4}, {7, 2}, {8, 1}, {9, 3}, {10, 1}, {12, -1}};
    for (const auto& [n, g] : gone) EXPECT_EQ(before.at(n) - after.at(n), g) << "file " << n;
    EXPECT_EQ(inv_item_recno(co.open(INV_FILE_BY_NUMBER), "ITEM"), 0);
    // Only OTHER is left under PARENT, whose cost and weight lost the item's
    // share: 10 - 1.333 x 3.5 and 5 - 0.125 x 3.5, rounded.
    const int32_t first = get_l(f.items, parent, IE_FIRST_RELATION);
    EXPECT_EQ(first, get_l(f.items, parent, IE_LAST_RELATION));
    EXPECT_EQ(get_l(f.relations, first, IE_CHILD), other);
    EXPECT_EQ(get_d(parent, IE_LAST_COST), inv_round(10 - 1.333 * 3.5, 2));
    EXPECT_EQ(get_d(parent, IE_WEIGHT), inv_round(5 - 0.125 * 3.5, 2));
    whole();
}

// The audit value: the layers under FIFO, on hand at average cost under the
// average method; the quantity leaves the books.
TEST_F(DeleteItem, AuditValueOfTheStockThatLeaves) {
    struct Case {
        int method;
        double value;
    } cases[] = {{INV_COST_FIFO, 10}, {INV_COST_AVERAGE, 15}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.method);
        install("--capacity 60", k.method);
        ItemStart s{"ITEM", 2, 3, 4, 5};
        s.layer = k.method == INV_COST_FIFO;
        const int32_t item = inv_make_item(f, s);
        ASSERT_EQ(remove(item), 0);
        const std::vector<AuditFigure> a = inv_audit(f);
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0], (AuditFigure{INV_AUDIT_DELETED, 'P', 0, -5, k.value, "", item}));
    }
}

// A full audit file: 31 and nothing deleted, the item keeps its chains.
TEST_F(DeleteItem, FullAuditFileDeletesNothing) {
    install("--capacity 60 --capacity 12=1");
    const int32_t parent = inv_make_item(f, {"PARENT", 1, 1, 2, 0, 0, 2});
    const int32_t item = inv_make_item(f, {"ITEM", 2, 3, 4, 5, 0, 1});
    ASSERT_EQ(inv_add_relation(f.items, f.relations, parent, item, 1), 0);
    ASSERT_EQ(inv_add_warehouse_line(f.items, f.details, item, 1, 2), 0);
    inv_make_item(f, {"FILLER", 2, 3, 4, 5});
    ASSERT_EQ(remove(inv_make_item(f, {"FILLER2", 1, 1, 1})), 0);   // the audit file's one record
    const std::map<int, int32_t> before = in_use();
    EXPECT_EQ(remove(item), E_FULL);
    EXPECT_EQ(in_use(), before);
    EXPECT_NE(get_l(f.items, parent, IE_FIRST_RELATION), 0);
    EXPECT_NE(get_l(f.items, item, IE_FIRST_WAREHOUSE), 0);
    EXPECT_EQ(lock_acquire(item, f.items), 0);   // released
    lock_release(item, f.items);
}

// Runs body as another station in a child process, ended after 20 seconds
// (two stations waiting on each other).
template <typename Body>
pid_t station(Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(20);
        DataFix::forget_inherited();
        InvFiles mine{};
        if (!inv_open(&mine)) _exit(3);
        _exit(body(mine));
    }
    return pid;
}
bool ended_well(pid_t pid) {
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// A parent another station holds and changes is waited for: both changes
// are kept.
TEST_F(DeleteItem, ParentHeldElsewhereIsWaitedFor) {
    const int32_t parent = inv_make_item(f, {"PARENT", 1, 1, 2, 0, 0, 2});
    const int32_t item = inv_make_item(f, {"ITEM", 2, 3, 4, 0, 0, 1});
    ASSERT_EQ(inv_add_relation(f.items, f.relations, parent, item, 1), 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t other = station([&](InvFiles& m) {
        if (lock_acquire(parent, m.items) != 0) return 4;
        if (::write(ready[1], "L", 1) != 1) return 5;
        pl_sleep_ms(300);
        int32_t n = parent;
        double price = 99;
        int e = db_data_op(&n, m.items, 'G');
        if (!e) e = fld_put_data(IE_PRICE, &price, m.items);
        if (!e) e = db_data_op(&n, m.items, 'P');
        lock_release(parent, m.items);
        return e ? 6 : 0;
    });
    char got = 0;
    ASSERT_EQ(::read(ready[0], &got, 1), 1);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(remove(item), 0);
    EXPECT_TRUE(ended_well(other));
    EXPECT_EQ(get_d(parent, IE_PRICE), 99);
    EXPECT_EQ(get_l(f.items, parent, IE_FIRST_RELATION), 0);
    whole();
}

// One station takes a child out of its parent again and again (and puts it
// back) while another allocates the parent, which waits for the child: both
// get through every round.
TEST_F(DeleteItem, ChildLeavesWhileItsParentIsAllocated) {
    inv_set_options(f, {INV_COST_AVERAGE, false});
    const int32_t parent = inv_make_item(f, {"PARENT", 1, 1, 2, 0, 0, 2});
    const int32_t child = inv_make_item(f, {"CHILD", 1, 1, 2, 0, 0, 1});
    ASSERT_EQ(inv_add_relation(f.items, f.relations, parent, child, 1), 0);
    constexpr int ROUNDS = 15;
    const pid_t deleting = station([&](InvFiles& m) {
        ItemDeletion x{};
        if (inv_deletion_init(&x, {m.items, m.details, -1, m.serials, m.relations, m.allocations, m.audit}) != 0)
            return 4;
        for (int i = 0; i < ROUNDS; ++i) {
            while (lock_acquire(child, m.items) == E_LOCKED) db_wait();
            // Another station in the middle of an allocation may hold the
            // parent and wait for this child.
            pl_sleep_ms(5);
            if (inv_deletion_leave_parents(&x, child) != 0) return 5;
            lock_release(child, m.items);
            if (inv_add_relation(m.items, m.relations, parent, child, 1) != 0) return 6;
        }
        return 0;
    });
    const pid_t allocating = station([&](InvFiles& m) {
        AllocationContext a{};
        if (inv_allocation_init(&a, {m.items, m.relations, m.allocations}) != 0) return 4;
        for (int i = 0; i < ROUNDS; ++i) {
            while (lock_acquire(parent, m.items) == E_LOCKED) db_wait();
            AllocationLine l{};
            l.key.kind = 'I';
            inv_allocation_key_pad(&l.key);
            l.quantity = 1;
            int32_t rec = 0;
            const int e = inv_allocation_add(&a, parent, l, &rec);
            lock_release(parent, m.items);
            if (e) return 5;
        }
        return 0;
    });
    EXPECT_TRUE(ended_well(deleting));
    EXPECT_TRUE(ended_well(allocating));
    EXPECT_EQ(get_d(parent, IE_ALLOCATED), ROUNDS);
    whole();
}

}  // namespace
