// Allocation lines and their explosion, without screens: what the free stock
// does not cover goes down a bill of three levels, Change and Delete take it
// back, a bill that loops or lines that would not fit are refused before
// anything is written, and two stations allocating parents that share a
// component leave it allocated by the sum of its lines.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "inventory/model/allocations.h"
#include "inventory/model/items.h"
#include "inventory/model/standins.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "tests/support/invcheck.h"
#include "tests/support/invstock.h"
#include "tests/support/ksin_company.h"

namespace {

// A line of an item's allocation chain.
struct Line {
    char kind;
    int32_t parent;
    double quantity;
    bool operator==(const Line& o) const { return kind == o.kind && parent == o.parent && quantity == o.quantity; }
};
std::ostream& operator<<(std::ostream& os, const Line& l) {
    return os << "{" << l.kind << " #" << l.parent << " " << l.quantity << "}";
}
using Lines = std::vector<Line>;

class Allocations : public ::testing::Test {
protected:
    KsinCompany co;
    InvFiles f{};
    AllocationContext a{};
    int32_t p = 0, c = 0, g = 0;

    void SetUp() override { install("--capacity 60"); }
    void TearDown() override { DataFix::close_all(); }

    void install(const std::string& capacities) {
        DataFix::close_all();
        for (int n = 1; n <= 14; ++n) std::remove(co.fix.data_path(n).c_str());
        ASSERT_TRUE(co.install(capacities));
        ASSERT_TRUE(inv_open(&f));
        inv_set_options(f, {INV_COST_AVERAGE, false});
    }
    // Parent P (level 2) of C (level 1) of G, one of each per parent, with
    // their on hand.
    void bill(double p_on_hand, double c_on_hand, double g_on_hand = 0) {
        p = inv_make_item(f, {"P", 1, 1, 2, p_on_hand, 0, 2});
        c = inv_make_item(f, {"C", 1, 1, 2, c_on_hand, 0, 1});
        g = inv_make_item(f, {"G", 1, 1, 2, g_on_hand});
        ASSERT_EQ(inv_add_relation(f.items, f.relations, p, c, 1), 0);
        ASSERT_EQ(inv_add_relation(f.items, f.relations, c, g, 1), 0);
        ASSERT_EQ(inv_allocation_init(&a, {f.items, f.relations, f.allocations}), 0);
    }
    static AllocationLine line(double q, const char* ref = "ORD1") {
        AllocationLine l{};
        l.key.kind = 'I';
        std::snprintf(l.key.reference_6, sizeof l.key.reference_6, "%s", ref);
        l.key.date = 1000;
        inv_allocation_key_pad(&l.key);
        l.quantity = q;
        return l;
    }
    // An allocation already there, without its explosion.
    void had(int32_t item, double q) {
        AllocationFields x{'I', 0, "OLD", "", 1000, 0, q};
        ASSERT_EQ(inv_add_allocation(f.items, f.allocations, item, x), 0);
    }
    int32_t add(int32_t item, double q, const char* ref = "ORD1") {
        int32_t rec = 0;
        EXPECT_EQ(inv_allocation_add(&a, item, line(q, ref), &rec), 0);
        return rec;
    }
    // Fields read and written here, without waiting.
    template <class T>
    T get(int slot, int32_t rec, int element) {
        T v{};
        int32_t n = rec;
        EXPECT_EQ(db_data_op(&n, slot, 'g'), 0);
        fld_get_data(element, &v, slot);
        return v;
    }
    void put(int slot, int32_t rec, int element, double v) {
        int32_t n = rec;
        ASSERT_EQ(db_data_op(&n, slot, 'G'), 0);
        ASSERT_EQ(fld_put_data(element, &v, slot), 0);
        n = rec;
        ASSERT_EQ(db_data_op(&n, slot, 'P'), 0);
    }
    double allocated(int32_t item) { return get<double>(f.items, item, IE_ALLOCATED); }
    Lines lines(int32_t item) {
        Lines out;
        int32_t r = get<int32_t>(f.items, item, IE_FIRST_ALLOCATION);
        for (int i = 0; r != 0 && i < 100; ++i) {
            Line l{};
            uint8_t kind = 0;
            int32_t n = r;
            if (db_data_op(&n, f.allocations, 'g') != 0) break;
            fld_get_data(IE_ALLOCATION_KIND, &kind, f.allocations);
            l.kind = char(kind);
            fld_get_data(IE_EXPLODING_PARENT, &l.parent, f.allocations);
            fld_get_data(IE_ALLOCATED, &l.quantity, f.allocations);
            out.push_back(l);
            fld_get_data(IE_NEXT, &r, f.allocations);
        }
        return out;
    }
    // The component lines of C and G.
    Lines below() {
        Lines out = lines(c);
        for (const Line& l : lines(g)) out.push_back(l);
        return out;
    }
    void whole() {
        inv_check_items(f);
        DataFix::close_all();
        inv_check_files_whole(co.fix, {1, 9, 10});
        ASSERT_TRUE(inv_open(&f));
    }
};

// What an Add explodes is what the free stock does not cover, and each child
// passes on only what its own free stock does not cover.
TEST_F(Allocations, AddExplodesWhatFreeStockDoesNotCover) {
    struct Case {
        const char* what;
        double p_on_hand, p_had, c_on_hand, add;
        double c_line, g_line;   // 0: no line
    } cases[] = {
        {"on hand 10, allocated 4, add 8: the shortfall 2", 10, 4, 0, 8, 2, 2},
        {"on hand 10, allocated 12, add 3: all of it", 10, 12, 0, 3, 3, 3},
        {"a child with 5 on hand gets 8 and passes on 3", 0, 0, 5, 8, 8, 3},
        {"a child with -2 on hand passes on its need, not more", 0, 0, -2, 3, 3, 3},
        {"covered by free stock: nothing", 10, 0, 0, 5, 0, 0},
        {"a child that covers its need passes on nothing", 0, 0, 9, 4, 4, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        install("--capacity 60");
        bill(k.p_on_hand, k.c_on_hand);
        if (k.p_had) had(p, k.p_had);
        add(p, k.add);
        EXPECT_EQ(allocated(p), k.p_had + k.add);
        Lines want;
        if (k.c_line) want.push_back({'i', p, k.c_line});
        if (k.g_line) want.push_back({'i', c, k.g_line});
        EXPECT_EQ(below(), want);
        EXPECT_EQ(allocated(c), k.c_line);
        EXPECT_EQ(allocated(g), k.g_line);
        whole();
    }
}

// Two allocations of one order share a component line per child; another
// order gets lines of its own; releasing them, one and all, gives each child
// its allocated back, and more released than a line holds stops at 0.
TEST_F(Allocations, SharedLinesAndTheirRelease) {
    bill(0, 0);
    const int32_t first = add(p, 2);
    add(p, 3);
    const int32_t other = add(p, 1, "ORD2");
    EXPECT_EQ(below(), (Lines{{'i', p, 5}, {'i', p, 1}, {'i', c, 5}, {'i', c, 1}}));
    EXPECT_EQ(allocated(c), 6);
    ASSERT_EQ(inv_allocation_delete(&a, p, first), 0);
    EXPECT_EQ(below(), (Lines{{'i', p, 3}, {'i', p, 1}, {'i', c, 3}, {'i', c, 1}}));
    EXPECT_EQ(allocated(g), 4);
    whole();

    // The child's line shrank elsewhere: the release stops at what it holds.
    const int32_t c_line = get<int32_t>(f.items, c, IE_FIRST_ALLOCATION);
    put(f.allocations, c_line, IE_ALLOCATED, 1);
    put(f.items, c, IE_ALLOCATED, 2);
    ASSERT_EQ(inv_allocation_delete_all(&a, p), 0);
    EXPECT_EQ(lines(p), Lines{});
    EXPECT_EQ(allocated(p), 0);
    EXPECT_EQ(lines(c), Lines{});
    EXPECT_EQ(allocated(c), 0);
    // Only what C gave back goes on down.
    EXPECT_EQ(lines(g), (Lines{{'i', c, 2}}));
    EXPECT_EQ(allocated(g), 2);
    (void)other;
    whole();
}

// A raise explodes only what the free stock does not cover; a cut releases
// what lies above the on hand, also a cut to exactly the on hand; a new
// order moves the component lines with it.
TEST_F(Allocations, ChangeExplodesAndReleasesTheDifference) {
    bill(10, 0);
    const int32_t rec = add(p, 8);
    EXPECT_EQ(below(), Lines{});
    struct Step {
        const char* what;
        double to;
        Lines below;
    } steps[] = {
        {"raised within the on hand", 10, {}},
        {"raised past it", 13, {{'i', 0, 3}, {'i', 0, 3}}},
        {"lowered, still above", 12, {{'i', 0, 2}, {'i', 0, 2}}},
        {"lowered to the on hand", 10, {}},
        {"raised again", 11, {{'i', 0, 1}, {'i', 0, 1}}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_EQ(inv_allocation_change(&a, p, rec, line(s.to)), 0);
        EXPECT_EQ(allocated(p), s.to);
        Lines want = s.below;
        if (want.size() == 2) want[0].parent = p, want[1].parent = c;
        EXPECT_EQ(below(), want);
        whole();
    }
    // Another order: the old one's lines go, the new one's come.
    ASSERT_EQ(inv_allocation_change(&a, p, rec, line(11, "ORD9")), 0);
    EXPECT_EQ(below(), (Lines{{'i', p, 1}, {'i', c, 1}}));
    AllocationKey k = line(0, "ORD9").key;
    get<double>(f.allocations, get<int32_t>(f.items, c, IE_FIRST_ALLOCATION), IE_ALLOCATED);
    AllocationKey got{};
    inv_allocation_key_get(&a, &got);
    EXPECT_EQ(std::string(got.reference_6, IW_REFERENCE_6), std::string(k.reference_6, IW_REFERENCE_6));
    whole();
}

// Refusals before the first write: a bill that loops (449), and a file 10
// without room for the line and the component lines it would make (106).
TEST_F(Allocations, RefusedBeforeAnythingIsWritten) {
    install("--capacity 60 --capacity 10=2");
    bill(0, 0);
    int32_t rec = 0;
    EXPECT_EQ(inv_allocation_add(&a, p, line(4), &rec), M_ALLOCATION_ROOM);
    EXPECT_EQ(rec, 0);
    EXPECT_EQ(lines(p), Lines{});
    EXPECT_EQ(below(), Lines{});
    EXPECT_EQ(allocated(p), 0);
    // Covered by free stock the line alone fits.
    put(f.items, p, IE_ON_HAND, 4);
    EXPECT_EQ(inv_allocation_add(&a, p, line(4), &rec), 0);
    whole();

    install("--capacity 60");
    bill(0, 0);
    ASSERT_EQ(inv_add_relation(f.items, f.relations, g, p, 1), 0);
    EXPECT_NE(inv_allocation_add(&a, p, line(4), &rec), 0);
    EXPECT_EQ(lines(p), Lines{});
    EXPECT_EQ(below(), Lines{});
    EXPECT_EQ(allocated(p), 0);
}

// A relation whose child went (a free record) is passed over; the other
// children get their shares.
TEST_F(Allocations, RelationToAFreeItemIsPassedOver) {
    bill(0, 0);
    const int32_t gone = inv_make_item(f, {"GONE", 1, 1, 2, 0, 0, 1});
    ASSERT_EQ(inv_add_relation(f.items, f.relations, p, gone, 1), 0);
    int32_t n = gone;
    ASSERT_EQ(db_data_op(&n, f.items, 'D'), 0);
    const int32_t rec = add(p, 2);
    EXPECT_EQ(below(), (Lines{{'i', p, 2}, {'i', c, 2}}));
    ASSERT_EQ(inv_allocation_delete(&a, p, rec), 0);
    EXPECT_EQ(below(), Lines{});
    inv_check_item(f, p);
    inv_check_item(f, c);
}

// Two stations allocate two parents sharing a component, again and again:
// the component's allocated is the sum of its lines.
TEST_F(Allocations, TwoStationsSharingAComponent) {
    bill(0, 0);
    const int32_t q = inv_make_item(f, {"Q", 1, 1, 2, 0, 0, 2});
    ASSERT_EQ(inv_add_relation(f.items, f.relations, q, c, 2), 0);
    constexpr int ROUNDS = 10;
    pid_t kids[2];
    for (int k = 0; k < 2; ++k) {
        kids[k] = fork();
        if (kids[k] == 0) {
            DataFix::forget_inherited();
            InvFiles mine{};
            if (!inv_open(&mine)) _exit(3);
            AllocationContext x{};
            if (inv_allocation_init(&x, {mine.items, mine.relations, mine.allocations}) != 0) _exit(4);
            const int32_t item = k == 0 ? p : q;
            int bad = 0;
            for (int i = 0; i < ROUNDS; ++i) {
                while (lock_acquire(item, mine.items) == E_LOCKED) db_wait();
                int32_t rec = 0;
                bad += inv_allocation_add(&x, item, line(1, i % 2 ? "ODD" : "EVEN"), &rec) != 0;
                lock_release(item, mine.items);
            }
            _exit(bad);
        }
    }
    for (pid_t k : kids) {
        int st = 0;
        waitpid(k, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    EXPECT_EQ(allocated(c), ROUNDS * 1.0 + ROUNDS * 2.0);
    EXPECT_EQ(allocated(g), ROUNDS * 3.0);
    EXPECT_EQ(lines(c).size(), 4u);
    whole();
}

}  // namespace
