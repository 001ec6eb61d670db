// Item chains (insert, unlink, neighbours held by another station), records
// kept by number, and the audit writer of cost and price changes, on the
// inventory files of a temporary company.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "inventory/model/audit.h"
#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/screen/msg.h"
#include "tests/support/datafix.h"
#include "tools/setup/lib/check.h"
#include "tools/setup/lib/dictread.h"
#include "tools/setup/lib/setup.h"
#include "tools/setup/lib/tables.h"

namespace {

const std::string kDictionary = std::string(KS_BUILD_DIR) + "/files/KSIN00FR.DAT";
constexpr int32_t OWNER = 1;

int wait_child(pid_t pid) {
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

class Chains : public ::testing::Test {
protected:
    DataFix fix;
    int lines = -1;   // file 06: warehouse lines of item OWNER
    ChainLink link{};

    void SetUp() override {
        fix.module = "KSIN";
        std::snprintf(prog_ctx.module, sizeof prog_ctx.module, "KSIN");
        std::snprintf(prog_ctx.company, sizeof prog_ctx.company, "01");
        std::string error;
        ASSERT_EQ(tbl_write_pathtb(fix.dir + "UTPATHTB.DAT", {fix.dir}, &error), 0) << error;
        FilesSetup fs;
        fs.dir = fix.dir;
        fs.module = "KSIN";
        fs.company = "01";
        fs.dictionary = kDictionary;
        fs.default_capacity = 10;
        fs.capacities = {{INV_FILE_DETAILS, 5}};
        ASSERT_EQ(setup_company_files(fs, &error), 0) << error;
        ASSERT_EQ(fix.open(INV_FILE_DETAILS, &lines), 0);
        link.file = int16_t(lines);
        link.next_element = IE_NEXT;
        link.prev_element = IE_PREVIOUS;
    }

    // Fills the buffer with a new warehouse line (links cleared) and inserts it.
    int insert(int32_t after, int16_t warehouse, int add_first = 1) {
        fld_clear_group(INV_DATA, lines);
        const int32_t owner = OWNER;
        const uint8_t kind = INV_LINE_WAREHOUSE;
        fld_put_data(IE_OWNER, &owner, lines);
        fld_put_data(IE_LINE_KIND, &kind, lines);
        fld_put_data(IE_LINE_WAREHOUSE, &warehouse, lines);
        link.after = after;
        return inv_chain_insert(&link, add_first);
    }
    int32_t add(int32_t after, int16_t warehouse) {
        EXPECT_EQ(insert(after, warehouse), 0);
        return link.rec;
    }
    int unlink(int32_t rec) {
        link.rec = rec;
        return inv_chain_unlink(&link);
    }

    int32_t get32(int32_t rec, int element) {
        int32_t n = rec, v = -1;
        EXPECT_EQ(db_data_op(&n, lines, 'G'), 0);
        fld_get_data(element, &v, lines);
        return v;
    }
    int16_t warehouse_of(int32_t rec) {
        int32_t n = rec;
        int16_t w = -1;
        EXPECT_EQ(db_data_op(&n, lines, 'G'), 0);
        fld_get_data(IE_LINE_WAREHOUSE, &w, lines);
        return w;
    }

    // The warehouses of the chain from the first member on; the walk from the
    // last member backwards must give the same members in reverse.
    std::vector<int> walk() {
        std::vector<int> fwd, back;
        int32_t prev = 0;
        for (int32_t r = link.first; r && fwd.size() <= 10; r = get32(r, IE_NEXT)) {
            EXPECT_EQ(get32(r, IE_PREVIOUS), prev) << "member " << r;
            EXPECT_EQ(get32(r, IE_OWNER), OWNER);
            fwd.push_back(warehouse_of(r));
            prev = r;
        }
        EXPECT_EQ(prev, link.last);
        for (int32_t r = link.last; r && back.size() <= 10; r = get32(r, IE_PREVIOUS))
            back.insert(back.begin(), warehouse_of(r));
        EXPECT_EQ(fwd, back);
        return fwd;
    }
};

TEST_F(Chains, InsertIntoEmptyAfterTheLastInFrontAndInTheMiddle) {
    const int32_t ten = add(0, 10);
    EXPECT_EQ(link.first, ten);
    EXPECT_EQ(link.last, ten);
    EXPECT_EQ(walk(), (std::vector<int>{10}));

    const int32_t twenty = add(ten, 20);    // after the last: the new last
    EXPECT_EQ(link.last, twenty);
    EXPECT_EQ(walk(), (std::vector<int>{10, 20}));

    const int32_t five = add(0, 5);         // in front of the first
    EXPECT_EQ(link.first, five);
    EXPECT_EQ(walk(), (std::vector<int>{5, 10, 20}));

    add(ten, 15);                           // between two members
    EXPECT_EQ(link.first, five);
    EXPECT_EQ(link.last, twenty);
    EXPECT_EQ(walk(), (std::vector<int>{5, 10, 15, 20}));
}

TEST_F(Chains, UnlinkTheMiddleFirstLastAndOnlyMember) {
    const int32_t five = add(0, 5);
    const int32_t ten = add(five, 10);
    const int32_t fifteen = add(ten, 15);
    const int32_t twenty = add(fifteen, 20);
    struct Case {
        int32_t rec;
        std::vector<int> left;
        int32_t first, last;
    };
    const Case cases[] = {
        {fifteen, {5, 10, 20}, five, twenty},   // middle
        {five, {10, 20}, ten, twenty},          // first: its next has no previous
        {twenty, {10}, ten, ten},               // last
        {ten, {}, 0, 0},                        // the only one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rec);
        ASSERT_EQ(unlink(c.rec), 0);
        EXPECT_EQ(db_is_free(c.rec, lines), 0);   // deleted
        EXPECT_EQ(link.first, c.first);
        EXPECT_EQ(link.last, c.last);
        EXPECT_EQ(walk(), c.left);
    }
    EXPECT_EQ(datafix_counters(fix.data_path(INV_FILE_DETAILS)).in_use, 0);
}

TEST_F(Chains, AnAddThatFailsLinksNothing) {
    int32_t last = 0;
    for (int16_t w = 1; w <= 5; ++w) last = add(last, w);   // the file is full now
    const ChainLink before = link;
    EXPECT_EQ(insert(last, 6), -1);
    EXPECT_EQ(link.first, before.first);
    EXPECT_EQ(link.last, before.last);
    EXPECT_EQ(walk(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(inv_chain_insert_added(&link), 1);
    EXPECT_EQ(link.last, before.last);
    EXPECT_EQ(get32(last, IE_NEXT), 0);
}

// A neighbour that cannot be read (a link beyond the file's capacity) stops
// the insert before anything is written, and the member added for it goes
// again: the chain, its links and the file's counters stay as they were.
TEST_F(Chains, ALinkThatCannotBeMadeLeavesTheChainAsItWas) {
    const int32_t a = add(0, 1);
    const int32_t b = add(a, 2);
    const int32_t c = add(b, 3);
    auto set_next = [&](int32_t rec, int32_t next) {
        int32_t n = rec;
        ASSERT_EQ(db_data_op(&n, lines, 'G'), 0);
        fld_put_data(IE_NEXT, &next, lines);
        ASSERT_EQ(db_data_op(&n, lines, 'P'), 0);
    };
    struct Case {
        const char* what;
        int32_t after;
    };
    for (const Case& k : {Case{"in the middle, its next unreadable", b}, Case{"in front, the first unreadable", 0}}) {
        SCOPED_TRACE(k.what);
        if (k.after) set_next(k.after, 99);
        else link.first = 99;
        const ChainLink before = link;
        msg_up = 0;
        EXPECT_EQ(insert(k.after, 7), -1);
        EXPECT_EQ(link.rec, 0);
        EXPECT_EQ(link.first, before.first);
        EXPECT_EQ(link.last, before.last);
        EXPECT_EQ(datafix_counters(fix.data_path(INV_FILE_DETAILS)).in_use, 3);
        EXPECT_EQ(db_is_free(4, lines), 0);
        if (k.after) {
            EXPECT_EQ(get32(k.after, IE_NEXT), 99);
        }
        EXPECT_EQ(get32(a, IE_PREVIOUS), 0);
        if (k.after) set_next(k.after, c);
        else link.first = a;
        EXPECT_EQ(walk(), (std::vector<int>{1, 2, 3}));
    }
    const int64_t len = db_slots[lines].reclen;
    for (int32_t r = 1; r <= 5; ++r) EXPECT_FALSE(lock_held_here(lines, r * len, len));
}

TEST_F(Chains, MemberMovedByDetachAndLinkingAgain) {
    const int32_t a = add(0, 1);
    const int32_t b = add(a, 2);
    const int32_t c = add(b, 3);
    link.rec = a;
    ASSERT_EQ(inv_chain_detach(&link), 0);
    EXPECT_EQ(walk(), (std::vector<int>{2, 3}));
    link.rec = a;
    link.after = c;
    ASSERT_EQ(inv_chain_insert(&link, 0), 0);
    EXPECT_EQ(walk(), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(datafix_counters(fix.data_path(INV_FILE_DETAILS)).in_use, 3);
}

// An insert stopped after any of its writes (the member's own links, then
// the link of the member in front of it or the owner's first, then the link
// of the member behind it or the owner's last) is finished by linking the
// member again: the chain comes out as an insert never stopped leaves it.
TEST_F(Chains, AnInsertStoppedPartWayIsFinishedByLinkingAgain) {
    auto put32 = [&](int32_t rec, int element, int32_t v) {
        int32_t n = rec;
        ASSERT_EQ(db_data_op(&n, lines, 'G'), 0);
        fld_put_data(element, &v, lines);
        ASSERT_EQ(db_data_op(&n, lines, 'P'), 0);
    };
    const struct {
        int after;   // 0 in front, else the 1st to 3rd member
        std::vector<int> chain;
    } places[] = {{0, {5, 10, 20, 30}}, {1, {10, 5, 20, 30}}, {3, {10, 20, 30, 5}}};
    for (const auto& place : places) {
        for (int writes = 0; writes <= 3; ++writes) {
            SCOPED_TRACE("after member " + std::to_string(place.after) + ", " + std::to_string(writes) + " writes");
            link.first = link.last = 0;
            int32_t members[4] = {0, 0, 0, 0};
            members[1] = add(0, 10);
            members[2] = add(members[1], 20);
            members[3] = add(members[2], 30);
            const int32_t after = members[place.after];
            const int32_t behind = after ? get32(after, IE_NEXT) : link.first;
            // The new member, added with its links cleared, and the writes
            // its insert had made when it stopped.
            fld_clear_group(INV_DATA, lines);
            const int32_t owner = OWNER;
            const uint8_t kind = INV_LINE_WAREHOUSE;
            const int16_t warehouse = 5;
            fld_put_data(IE_OWNER, &owner, lines);
            fld_put_data(IE_LINE_KIND, &kind, lines);
            fld_put_data(IE_LINE_WAREHOUSE, &warehouse, lines);
            int32_t x = 0;
            ASSERT_EQ(db_data_op(&x, lines, 'A'), 0);
            if (writes >= 1) {
                put32(x, IE_PREVIOUS, after);
                put32(x, IE_NEXT, behind);
            }
            if (writes >= 2) {
                if (after) put32(after, IE_NEXT, x);
                else put32(behind, IE_PREVIOUS, x);
            }
            if (writes >= 3) {
                if (!after) link.first = x;
                else if (behind) put32(behind, IE_PREVIOUS, x);
                else link.last = x;
            }
            link.rec = x;
            link.after = after;
            ASSERT_EQ(inv_chain_insert(&link, 0), 0);
            EXPECT_EQ(walk(), place.chain);
            if (HasFailure()) return;
            for (int i = 0; link.first && i < 4; ++i) ASSERT_EQ(unlink(link.first), 0);
        }
    }
}

// Another station holds the neighbour and changes it meanwhile: the chain
// change waits for it and keeps that station's change, because the neighbour
// is read only once its lock is held.
TEST_F(Chains, NeighbourHeldByAnotherStationIsWaitedForAndItsChangeKept) {
    struct Case {
        const char* what;
        bool unlinking;
        std::vector<int> expected;
    };
    const Case cases[] = {{"unlink", true, {5, 10}}, {"insert", false, {5, 10, 12, 15}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        link.first = link.last = 0;
        const int32_t five = add(0, 5);
        const int32_t ten = add(five, 10);
        const int32_t fifteen = add(ten, 15);
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        pid_t pid = fork();
        if (pid == 0) {
            DataFix::forget_inherited();
            int s = -1;
            if (fix.open(INV_FILE_DETAILS, &s) || lock_acquire(ten, s)) _exit(1);
            char ok = 'L';
            if (write(p[1], &ok, 1) != 1) _exit(2);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            int32_t n = ten;
            const double quantity = 77;
            if (db_data_op(&n, s, 'G') || fld_put_data(IE_LINE_QUANTITY, &quantity, s) || db_data_op(&n, s, 'P'))
                _exit(3);
            lock_release(ten, s);
            _exit(0);
        }
        char got = 0;
        ASSERT_EQ(read(p[0], &got, 1), 1);
        const auto t0 = std::chrono::steady_clock::now();
        if (c.unlinking) ASSERT_EQ(unlink(fifteen), 0);
        else ASSERT_EQ(insert(ten, 12), 0);
        EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
        EXPECT_EQ(wait_child(pid), 0);
        close(p[0]);
        close(p[1]);
        EXPECT_EQ(walk(), c.expected);
        int32_t n = ten;
        double quantity = 0;
        ASSERT_EQ(db_data_op(&n, lines, 'G'), 0);
        fld_get_data(IE_LINE_QUANTITY, &quantity, lines);
        EXPECT_EQ(quantity, 77);
        // Nothing stays locked: another station can take every member.
        const int64_t len = db_slots[lines].reclen;
        for (int32_t r = link.first; r; r = get32(r, IE_NEXT)) EXPECT_FALSE(lock_held_here(lines, r * len, len));
        for (int32_t r = link.first; r;) {
            const int32_t next = get32(r, IE_NEXT);
            ASSERT_EQ(unlink(r), 0);
            r = next;
        }
    }
}

// The history file keeps one record per item at the item's record number;
// writing it keeps the file's counters, so the file checks sound.
TEST_F(Chains, RecordsKeptByNumberKeepTheCountersInStep) {
    int history = -1;
    ASSERT_EQ(fix.open(INV_FILE_HISTORY, &history), 0);
    struct Case {
        int32_t recno;
        int result;
        DataCounters after;   // lowest free, in use, capacity, highest
    };
    const Case cases[] = {
        {3, 0, {1, 1, 10, 3}},
        {3, 0, {1, 1, 10, 3}},    // rewritten: counted once
        {1, 0, {2, 2, 10, 3}},
        {11, E_RECNO, {2, 2, 10, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recno);
        fld_clear_group(INV_DATA, history);
        msg_up = 0;
        EXPECT_EQ(inv_put_numbered(history, c.recno), c.result);
        const DataCounters k = datafix_counters(fix.data_path(INV_FILE_HISTORY));
        EXPECT_EQ(k.lowest_free, c.after.lowest_free);
        EXPECT_EQ(k.in_use, c.after.in_use);
        EXPECT_EQ(k.highest, c.after.highest);
        EXPECT_FALSE(lock_held_here(history, 0, 96));
    }
    // A caller holding the header across several writes keeps it.
    ASSERT_EQ(lock_acquire(0, history), 0);
    fld_clear_group(INV_DATA, history);
    EXPECT_EQ(inv_put_numbered(history, 5), 0);
    EXPECT_TRUE(lock_held_here(history, 0, db_slots[history].reclen));
    EXPECT_EQ(datafix_counters(fix.data_path(INV_FILE_HISTORY)).in_use, 3);
    lock_release(0, history);
    DictDefinition def;
    std::string error;
    ASSERT_EQ(dict_read(kDictionary, &def, &error), 0) << error;
    CheckReport rep;
    EXPECT_EQ(chk_data_file(fix.data_path(INV_FILE_HISTORY), def, INV_FILE_HISTORY, &rep, &error), 0) << error;
    EXPECT_TRUE(rep.sound()) << (rep.lines.empty() ? "" : rep.lines[0]);
}

// The audit pair of a cost or price change: minus the quantity on hand at the
// old values, then the quantity on hand at the new ones, dated the working date.
TEST_F(Chains, AuditPairOfACostAndPriceChange) {
    int items = -1, audit = -1;
    ASSERT_EQ(fix.open(INV_FILE_ITEMS, &items), 0);
    ASSERT_EQ(fix.open(INV_FILE_AUDIT, &audit), 0);
    std::memcpy(cfg_station + ST_WORK_DATE, "03/15/91", 9);
    dt_order = 0;
    const int32_t day = dt_parse("03/15/91");
    fld_clear_group(INV_DATA, items);
    fld_put_data(IE_ITEM_NUMBER, "BOLT-M8", items);
    const AuditContext a = {audit, items, 7, 2, 2, 0};
    struct Case {
        double on_hand, old_cost, old_price, new_cost, new_price;
        double values[2], prices[2];
    };
    const Case cases[] = {
        {5, 2.0, 3.5, 2.5, 4.0, {-10.0, 12.5}, {3.5, 4.0}},
        {0, 1.234, 9.999, 1.0, 2.0, {0, 0}, {10.0, 2.0}},   // nothing on hand: two zero records
        {3, 0.333, 1.0, 0.334, 1.006, {-1.0, 1.0}, {1.0, 1.01}},   // rounded to 2 decimals
    };
    int32_t next = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on_hand);
        ASSERT_EQ(inv_audit_pair(a, c.on_hand, c.old_cost, c.old_price, c.new_cost, c.new_price), 0);
        for (int k = 0; k < 2; ++k, ++next) {
            int32_t n = next, recno = 0, date = 0;
            uint8_t type = 0;
            double quantity = -1, value = -1, price = -1;
            char number[22] = {};
            ASSERT_EQ(db_data_op(&n, audit, 'G'), 0);
            fld_get_data(IE_AUDIT_TYPE, &type, audit);
            fld_get_data(IE_AUDIT_DATE, &date, audit);
            fld_get_data(IE_ITEM_NUMBER, number, audit);
            fld_get_data(IE_AUDIT_ITEM, &recno, audit);
            fld_get_data(IE_AUDIT_QUANTITY, &quantity, audit);
            fld_get_data(IE_LAST_COST, &value, audit);
            fld_get_data(IE_PRICE, &price, audit);
            EXPECT_EQ(type, INV_AUDIT_CHANGED);
            EXPECT_EQ(date, day);
            EXPECT_EQ(std::string(number), "BOLT-M8              ");
            EXPECT_EQ(recno, 7);
            EXPECT_EQ(quantity, k ? c.on_hand : -c.on_hand);
            EXPECT_FALSE(std::signbit(quantity) && quantity == 0);
            EXPECT_NEAR(value, c.values[k], 1e-9);
            EXPECT_FALSE(std::signbit(value) && value == 0);
            EXPECT_NEAR(price, c.prices[k], 1e-9);
        }
    }
    int32_t room = 0;
    ASSERT_EQ(inv_audit_room(audit, &room), 0);
    EXPECT_EQ(room, 10 - 6);
}

}  // namespace
