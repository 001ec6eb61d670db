// Record access: adds, deletes, gets and puts with their header counters,
// indexes and locks, in one process and across processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

#include "runtime/data/btree.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/startup.h"
#include "runtime/platform/platform.h"
#include "runtime/screen/msg.h"
#include "tests/support/datafix.h"
#include "tools/setup/lib/create.h"

namespace {

std::string whole(const DataFix& fx, int fileno = DataFix::ITEMS) {
    return datafix_file_bytes(fx.data_path(fileno), 0, 1 << 24);
}

std::vector<CrtIndexSpec> item_specs(int32_t capacity, int32_t group_nodes = 0) {
    std::vector<CrtIndexSpec> specs;
    int keys[] = {12, 20, 6};
    for (int i = 0; i < 3; ++i) {
        CrtIndexSpec s;
        s.keylen = keys[i] + 4;
        s.node_reclen = crt_node_size(s.keylen);
        s.capacity = (i == 2 && group_nodes) ? group_nodes : capacity / 4 + 8;
        specs.push_back(s);
    }
    return specs;
}

// Bytes of index region k (0..2) of the item file.
std::string region(const DataFix& fx, int k, int32_t capacity) {
    std::vector<int64_t> b = crt_region_bases(DataFix::ITEM_RECLEN, capacity, item_specs(capacity));
    int64_t end = k + 2 < int(b.size()) ? b[k + 2] : b[k + 1] + 1000000;
    return datafix_file_bytes(fx.data_path(DataFix::ITEMS), b[k + 1], end - b[k + 1]);
}

// 1 when a range of the file is locked through another open description.
int locked(const DataFix& fx, int64_t offset, int64_t length, int fileno = DataFix::ITEMS) {
    int fd = -1;
    if (pl_open(fx.data_path(fileno).c_str(), 0, &fd)) return -1;
    int r = pl_locked_by_other(fd, offset, length);
    pl_close(fd);
    return r;
}

int32_t find(int index_slot, const char* text, int len) {
    uint8_t key[64] = {};
    std::memcpy(key, text, size_t(len));
    return key_find(key, len, 0, index_slot);
}

std::string padded(const char* s, size_t n) {
    std::string t(s);
    t.resize(n, ' ');
    return t;
}

void expect_counters(const DataFix& fx, DataCounters want) {
    DataCounters c = datafix_counters(fx.data_path(DataFix::ITEMS));
    EXPECT_EQ(c.lowest_free, want.lowest_free);
    EXPECT_EQ(c.in_use, want.in_use);
    EXPECT_EQ(c.capacity, want.capacity);
    EXPECT_EQ(c.highest, want.highest);
}

TEST(Records, AddAndDeleteKeepTheHeaderAndTakeTheLowestFree) {
    DataFix fx;
    fx.install("01", 10);
    int s = -1;
    ASSERT_EQ(fx.open(DataFix::ITEMS, &s), 0);
    for (int i = 1; i <= 5; ++i) {
        char no[8];
        std::snprintf(no, sizeof no, "N%03d", i);
        int32_t n = 0;
        ASSERT_EQ(datafix_add_item(s, no, "NAME", int16_t(i), i * 10, &n), 0);
        EXPECT_EQ(n, i);
    }
    expect_counters(fx, {6, 5, 10, 5});
    int by_number = db_slots[s].index_slots[0];

    int32_t n = 3;
    ASSERT_EQ(db_data_op(&n, s, 'D'), 0);
    expect_counters(fx, {3, 4, 10, 5});
    EXPECT_EQ(find(by_number, padded("N003", 12).c_str(), 12), -33);
    ASSERT_EQ(datafix_add_item(s, "N003B", "NAME", 3, 30, &n), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(find(by_number, padded("N003B", 12).c_str(), 12), 3);
    expect_counters(fx, {4, 5, 10, 5});

    // Deleting the highest steps it down over the free records below it.
    n = 4;
    ASSERT_EQ(db_data_op(&n, s, 'D'), 0);
    n = 5;
    ASSERT_EQ(db_data_op(&n, s, 'D'), 0);
    expect_counters(fx, {4, 3, 10, 3});
    // Deleting a free record changes nothing.
    std::string before = whole(fx);
    n = 5;
    EXPECT_EQ(db_data_op(&n, s, 'D'), 0);
    EXPECT_EQ(whole(fx), before);

    EXPECT_EQ(locked(fx, 0, DataFix::ITEM_RECLEN), 0);
    EXPECT_EQ(locked(fx, 0, 11 * DataFix::ITEM_RECLEN), 0);

    // One transfer tells a record in use (read into the buffer) from a free one.
    EXPECT_EQ(db_get_in_use(3, s), 0);
    char number[13] = {};
    fld_get_data(DataFix::NUMBER, number, s);
    EXPECT_EQ(std::string(number), padded("N003B", 12));
    EXPECT_EQ(db_get_in_use(4, s), 1);
    EXPECT_EQ(db_get_in_use(9, s), 1);   // never written: free as the file was made
}

TEST(Records, PutReKeysExactlyTheIndexesWhoseKeyFieldsChanged) {
    DataFix fx;
    fx.install("01", 10);
    int s = -1;
    ASSERT_EQ(fx.open(DataFix::ITEMS, &s), 0);
    for (int i = 1; i <= 3; ++i) {
        char no[8], name[8];
        std::snprintf(no, sizeof no, "N%d", i);
        std::snprintf(name, sizeof name, "NAME%d", i);
        ASSERT_EQ(datafix_add_item(s, no, name, 1, i, nullptr), 0);
    }
    int by_name = db_slots[s].index_slots[1], by_group = db_slots[s].index_slots[2];

    // A put without changed key fields touches no index.
    std::string before = whole(fx);
    int32_t n = 2;
    ASSERT_EQ(db_data_op(&n, s, 'G'), 0);
    double price = 9.5;
    fld_put_data(DataFix::PRICE, &price, s);
    ASSERT_EQ(db_data_op(&n, s, 'P'), 0);
    std::string after = whole(fx);
    std::vector<int64_t> b = crt_region_bases(DataFix::ITEM_RECLEN, 10, item_specs(10));
    EXPECT_EQ(after.substr(size_t(b[1])), before.substr(size_t(b[1])));

    // A new name re-keys the name index only.
    std::string r0 = region(fx, 0, 10), r2 = region(fx, 2, 10);
    ASSERT_EQ(db_data_op(&n, s, 'G'), 0);
    fld_put_data(DataFix::NAME, "RENAMED", s);
    ASSERT_EQ(db_data_op(&n, s, 'P'), 0);
    EXPECT_EQ(find(by_name, padded("RENAMED", 20).c_str(), 20), 2);
    EXPECT_EQ(find(by_name, padded("NAME2", 20).c_str(), 20), -33);
    EXPECT_EQ(region(fx, 0, 10), r0);
    EXPECT_EQ(region(fx, 2, 10), r2);

    // The old values were refreshed: a second change re-keys from the new name.
    fld_put_data(DataFix::NAME, "AGAIN", s);
    int16_t group = 7;
    fld_put_data(DataFix::GROUP, &group, s);
    ASSERT_EQ(db_data_op(&n, s, 'P'), 0);
    EXPECT_EQ(find(by_name, padded("AGAIN", 20).c_str(), 20), 2);
    EXPECT_EQ(find(by_name, padded("RENAMED", 20).c_str(), 20), -33);
    uint8_t gkey[6];
    be_put16(gkey, 7);
    be_put32(gkey + 2, 2);
    EXPECT_EQ(find(by_group, reinterpret_cast<char*>(gkey), 6), 2);
    EXPECT_EQ(region(fx, 0, 10), r0);
}

TEST(Records, FullFileAndRecordNumbersOutsideTheFile) {
    DataFix fx;
    fx.install("01", 10);
    int s = -1, plain = -1;
    ASSERT_EQ(fx.open(DataFix::ITEMS, &s), 0);
    ASSERT_EQ(fx.open(DataFix::PLAIN, &plain), 0);
    for (int i = 1; i <= 10; ++i) {
        char no[8];
        std::snprintf(no, sizeof no, "F%02d", i);
        ASSERT_EQ(datafix_add_item(s, no, "X", 1, i, nullptr), 0);
    }
    std::string before = whole(fx);
    int32_t n = 0;
    EXPECT_EQ(datafix_add_item(s, "F11", "X", 1, 11, &n), E_FULL);
    EXPECT_EQ(whole(fx), before);
    EXPECT_EQ(locked(fx, 0, DataFix::ITEM_RECLEN), 0);

    // Never a read or write into the index regions behind the data.
    for (int32_t bad : {11, 12, 13, 0, -1}) {
        for (char op : {'G', 'g', 'P', 'p', 'D'}) {
            n = bad;
            EXPECT_EQ(db_data_op(&n, s, op), E_RECNO) << bad << op;
            n = bad;
            EXPECT_EQ(db_data_op(&n, plain, op), E_RECNO) << bad << op;
        }
    }
    EXPECT_EQ(whole(fx), before);
    n = 10;
    EXPECT_EQ(db_data_op(&n, s, 'G'), 0);
}

TEST(Records, AddFailuresWriteNothingAndLeaveNothingLocked) {
    DataFix fx;
    DictDefinition def = DataFix::sample();
    fx.write_dict(def);
    std::string error;
    // Index 04 has room for one node: the eleventh key needs a split.
    ASSERT_EQ(crt_data_file(fx.data_path(DataFix::ITEMS), DataFix::ITEM_RECLEN, 20, item_specs(20, 1), true, &error),
              0) << error;
    int s = -1;
    ASSERT_EQ(fx.open(DataFix::ITEMS, &s), 0);
    for (int i = 1; i <= 10; ++i) {
        char no[8];
        std::snprintf(no, sizeof no, "A%02d", i);
        ASSERT_EQ(datafix_add_item(s, no, "X", 1, i, nullptr), 0);
    }
    int by_number = db_slots[s].index_slots[0], by_group = db_slots[s].index_slots[2];
    std::string before = whole(fx);
    auto unchanged = [&](const char* what) {
        EXPECT_EQ(whole(fx), before) << what;
        expect_counters(fx, {11, 10, 20, 10});
        EXPECT_EQ(locked(fx, 0, 21 * DataFix::ITEM_RECLEN), 0) << what;
    };

    // An index that is not open: refused before anything is written.
    db_slots[by_group].fileno = 0xEE;
    EXPECT_EQ(datafix_add_item(s, "B01", "X", 1, 1, nullptr), E_HANDLE);
    db_slots[by_group].fileno = DataFix::BY_GROUP;
    unchanged("index not open");

    // A key field the data file does not have.
    FieldDescriptor* key = db_slots[by_group].fields;
    key->element = 999;
    EXPECT_EQ(datafix_add_item(s, "B01", "X", 1, 1, nullptr), E_NO_FIELD);
    key->element = DataFix::GROUP;
    unchanged("key field missing");

    // Header numbers that do not add up.
    {
        std::fstream f(fx.data_path(DataFix::ITEMS), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(12);
        f.write("\0\0\0\x63", 4);   // highest 99 of 20
    }
    EXPECT_EQ(datafix_add_item(s, "B01", "X", 1, 1, nullptr), E_DAMAGED);
    EXPECT_EQ(locked(fx, 0, 21 * DataFix::ITEM_RECLEN), 0);
    {
        std::fstream f(fx.data_path(DataFix::ITEMS), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(12);
        f.write("\0\0\0\x0a", 4);
    }
    unchanged("damaged header");

    // The third index fails mid-way: the first two lose their new key again,
    // the record stays free and the counters stay as they were.
    EXPECT_EQ(datafix_add_item(s, "B01", "X", 1, 1, nullptr), E_FULL);
    EXPECT_EQ(find(by_number, padded("B01", 12).c_str(), 12), -33);
    expect_counters(fx, {11, 10, 20, 10});
    EXPECT_EQ(db_is_free(11, s), 0);
    EXPECT_EQ(locked(fx, 0, 21 * DataFix::ITEM_RECLEN), 0);
    IndexHeader h;
    ASSERT_EQ(key_read_header(by_group, &h), 0);
    EXPECT_EQ(h.damaged, 'Y');   // the index layer marks what it could not finish
}

// A write that fails inside an add: for want of space (4) the add is undone
// and the file stays sound; a disk that fails from then on (8, a read or write
// fault naming the file) leaves the file marked, refused until it is rebuilt.
TEST(Records, AFailedWriteUndoesTheAddOrLeavesTheFileMarked) {
    DataFix fx;
    fx.install("01", 10);
    int s = -1;
    ASSERT_EQ(fx.open(DataFix::ITEMS, &s), 0);
    ASSERT_EQ(datafix_add_item(s, "F1", "X", 1, 1, nullptr), 0);
    // The writes of an add: the header marked, the record, a key in each of
    // three indexes, the header.
    for (long n = 1; n <= 6; ++n) {
        SCOPED_TRACE("no space at write " + std::to_string(n));
        pl_fault_set(PL_FAULT_NO_SPACE, n);
        EXPECT_EQ(datafix_add_item(s, "F2", "Y", 2, 2, nullptr), E_DISK_FULL);
        pl_fault_set(PL_FAULT_OFF, 0);
        expect_counters(fx, {2, 1, 10, 1});
        EXPECT_EQ(db_is_free(2, s), 0);
        EXPECT_EQ(find(db_slots[s].index_slots[0], padded("F2", 12).c_str(), 12), -33);
        EXPECT_EQ(locked(fx, 0, 11 * DataFix::ITEM_RECLEN), 0);
    }
    pl_fault_set(PL_FAULT_IO_FROM, 3);
    EXPECT_EQ(datafix_add_item(s, "F2", "Y", 2, 2, nullptr), E_IO_FAULT);
    pl_fault_set(PL_FAULT_OFF, 0);
    EXPECT_EQ(datafix_counters(fx.data_path(DataFix::ITEMS)).highest, -2);   // marked: record 2
    EXPECT_EQ(locked(fx, 0, 11 * DataFix::ITEM_RECLEN), 0);
    DataFix::close_all();
    EXPECT_NE(fx.open(DataFix::ITEMS, &s), 0);
}

TEST(Records, DeleteFailuresChangeNothing) {
    DataFix fx;
    fx.install("01", 10);
    int s = -1;
    ASSERT_EQ(fx.open(DataFix::ITEMS, &s), 0);
    ASSERT_EQ(datafix_add_item(s, "D1", "X", 1, 1, nullptr), 0);
    ASSERT_EQ(datafix_add_item(s, "D2", "X", 1, 2, nullptr), 0);
    std::string before = whole(fx);
    int by_name = db_slots[s].index_slots[1];
    db_slots[by_name].fileno = 0xEE;
    int32_t n = 2;
    EXPECT_EQ(db_data_op(&n, s, 'D'), E_HANDLE);
    db_slots[by_name].fileno = DataFix::BY_NAME;
    EXPECT_EQ(whole(fx), before);
    EXPECT_EQ(locked(fx, 0, 11 * DataFix::ITEM_RECLEN), 0);
    EXPECT_EQ(db_data_op(&n, s, 'D'), 0);
    expect_counters(fx, {2, 1, 10, 1});
}

TEST(Records, AFullLockTableEndsAnAddInsteadOfRetrying) {
    DataFix fx;
    fx.install("01", 120);
    int s = -1;
    ASSERT_EQ(fx.open(DataFix::ITEMS, &s), 0);
    int16_t os = sys_os_type;
    sys_os_type = 6;   // a system whose locks are remembered in the table
    for (int32_t r = 1; r <= LOCK_TABLE_SIZE; ++r) ASSERT_EQ(lock_acquire(r, s), 0) << r;
    std::string before = whole(fx);
    EXPECT_EQ(datafix_add_item(s, "T1", "X", 1, 1, nullptr), E_LOCK_TABLE_FULL);
    EXPECT_EQ(whole(fx), before);
    lock_release_all();
    EXPECT_EQ(datafix_add_item(s, "T1", "X", 1, 1, nullptr), 0);
    sys_os_type = os;
}

// ---- across processes ------------------------------------------------------

int wait_child(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// A header another station has marked or flagged for the few writes of its
// update (holding its lock) is no damage. An open meanwhile waits for a
// flagged index header; a data header held elsewhere is not waited for (a
// station may hold it for as long as its operator adds) and is judged by the
// adds and deletes that take its lock.
TEST(Records, AnOpenWaitsForAnUpdateInProgressElsewhere) {
    DataFix fx;
    fx.install("01", 10);
    int s = -1;
    ASSERT_EQ(fx.open(DataFix::ITEMS, &s), 0);
    ASSERT_EQ(datafix_add_item(s, "W1", "X", 1, 1, nullptr), 0);
    const int by_name = db_slots[s].index_slots[1];
    for (int what = 0; what < 2; ++what) {
        SCOPED_TRACE(what ? "index flagged by a put" : "data header marked by an add");
        std::string good = datafix_file_bytes(fx.data_path(DataFix::ITEMS), 0, 16);
        if (what) {
            ASSERT_EQ(key_hold(by_name), 0);
        } else {
            ASSERT_EQ(lock_acquire(0, s), 0);
            std::string marked = good;
            marked.replace(12, 4, "\xff\xff\xff\xfe");   // highest -2: record 2 being added
            ASSERT_EQ(db_write(marked.data(), 0, 16, s), 0);
        }
        pid_t pid = fork();
        if (pid == 0) {
            DataFix::forget_inherited();
            int t = -1;
            _exit(fx.open(DataFix::ITEMS, &t) == 0 ? 0 : 1);
        }
        if (!what) {
            EXPECT_EQ(wait_child(pid), 0) << "the open refused a header held elsewhere";
            ASSERT_EQ(db_write(good.data(), 0, 16, s), 0);
            lock_release(0, s);
            continue;
        }
        usleep(100 * 1000);
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the open did not wait";
        EXPECT_EQ(key_unhold(by_name), 0);
        EXPECT_EQ(wait_child(pid), 0);
    }
}

// Another station (a child process) that holds item record rec for ms
// milliseconds: its pid, once it holds the record; -1 when it could not.
pid_t hold_item_elsewhere(DataFix& fx, int32_t rec, int ms) {
    int p[2];
    if (pipe(p) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        DataFix::forget_inherited();
        int c = -1;
        if (fx.open(DataFix::ITEMS, &c) || lock_acquire(rec, c)) _exit(1);
        char ok = 'L';
        if (write(p[1], &ok, 1) != 1) _exit(2);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        lock_release(rec, c);
        _exit(0);
    }
    char got = 0;
    const bool held = pid > 0 && read(p[0], &got, 1) == 1;
    close(p[0]);
    close(p[1]);
    return held ? pid : -1;
}

TEST(Records, GetWaitsForAndLowerGRefusesARecordLockedElsewhere) {
    DataFix fx;
    fx.install("01", 10);
    int s = -1;
    ASSERT_EQ(fx.open(DataFix::ITEMS, &s), 0);
    ASSERT_EQ(datafix_add_item(s, "L1", "LOCKED", 1, 1, nullptr), 0);
    const pid_t pid = hold_item_elsewhere(fx, 1, 300);
    ASSERT_GT(pid, 0);
    int32_t n = 1;
    msg_up = 0;
    EXPECT_EQ(db_data_op(&n, s, 'g'), E_LOCKED);
    EXPECT_FALSE(msg_up);   // 'g' shows nothing
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(db_data_op(&n, s, 'G'), 0);
    auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    char name[21];
    fld_get_data(DataFix::NAME, name, s);
    EXPECT_EQ(std::string(name), padded("LOCKED", 20));
    EXPECT_EQ(wait_child(pid), 0);
}

// A block read hands out the records in use in order, skips the free ones,
// stops at the last asked for, and takes records in any order; a block in
// which another station holds a record is read record by record, waiting
// for the held one as a get does.
TEST(Records, BlockReadsHandOutEveryRecordInUseAndWaitForAHeldOne) {
    DataFix fx;
    fx.install("01", 40);
    int s = -1;
    ASSERT_EQ(fx.open(DataFix::ITEMS, &s), 0);
    for (int i = 1; i <= 30; ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "N%02d", i);
        ASSERT_EQ(datafix_add_item(s, number, "SCANNED", 1, i, nullptr), 0);
    }
    for (int32_t gone : {1, 7, 8, 30}) {
        int32_t n = gone;
        ASSERT_EQ(db_data_op(&n, s, 'D'), 0);
    }
    auto amount_of = [&] {
        int32_t a = 0;
        fld_get_data(DataFix::AMOUNT, &a, s);
        return a;
    };
    const pid_t pid = hold_item_elsewhere(fx, 12, 200);
    ASSERT_GT(pid, 0);
    DbScan scan{};
    ASSERT_EQ(db_scan_begin(&scan, s, 29), 0);
    std::vector<int32_t> seen;
    for (int32_t n; (n = db_scan_next(&scan)) > 0;) {
        EXPECT_EQ(amount_of(), n);
        seen.push_back(n);
    }
    std::vector<int32_t> want;
    for (int32_t n = 2; n <= 29; ++n)
        if (n != 7 && n != 8) want.push_back(n);
    EXPECT_EQ(seen, want);
    EXPECT_EQ(wait_child(pid), 0);
    for (int32_t n : {20, 3, 8, 29, 2}) {
        SCOPED_TRACE(n);
        const int e = db_scan_get(&scan, n);
        EXPECT_EQ(e, n == 8 ? 1 : 0);
        if (e == 0) {
            EXPECT_EQ(amount_of(), n);
        }
    }
    db_scan_end(&scan);
}

// Reads of a file without indexes never wait for record 0, which an add or a
// program such as an add session holds: a 'g' of an unlocked record returns
// at once, and two stations that each hold a record and read the other's do
// not deadlock (A holds record 2 and reads 1, B holds record 0 and reads 2).
TEST(Records, ReadsNeverWaitForTheHeaderOfAFileWithoutIndexes) {
    DataFix fx;
    fx.install("01", 10);
    int s = -1;
    ASSERT_EQ(fx.open(DataFix::PLAIN, &s), 0);
    for (int i = 0; i < 2; ++i) {
        int32_t n = 0;
        ASSERT_EQ(db_data_op(&n, s, 'A'), 0);
    }
    DataFix::close_all();
    int a_ready[2], b_ready[2];
    ASSERT_EQ(pipe(a_ready), 0);
    ASSERT_EQ(pipe(b_ready), 0);
    // Station A: holds record 2, then reads record 1 while B holds record 0.
    pid_t a = fork();
    if (a == 0) {
        alarm(3);
        DataFix::forget_inherited();
        int c = -1;
        char got = 'A';
        if (fx.open(DataFix::PLAIN, &c) || lock_acquire(2, c)) _exit(1);
        if (write(a_ready[1], &got, 1) != 1 || read(b_ready[0], &got, 1) != 1) _exit(2);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));   // B is waiting for 2
        auto t0 = std::chrono::steady_clock::now();
        int32_t n = 1;
        if (db_data_op(&n, c, 'g') != 0) _exit(3);
        if (db_data_op(&n, c, 'G') != 0) _exit(4);
        if (std::chrono::steady_clock::now() - t0 > std::chrono::milliseconds(500)) _exit(5);
        lock_release(2, c);
        _exit(0);
    }
    // Station B: holds record 0, then reads record 2 and waits for A.
    pid_t b = fork();
    if (b == 0) {
        alarm(3);
        DataFix::forget_inherited();
        int c = -1;
        char got = 'B';
        if (read(a_ready[0], &got, 1) != 1) _exit(2);
        if (fx.open(DataFix::PLAIN, &c) || lock_acquire(0, c)) _exit(1);
        if (write(b_ready[1], &got, 1) != 1) _exit(2);
        int32_t n = 2;
        if (db_data_op(&n, c, 'G') != 0) _exit(3);
        _exit(0);
    }
    EXPECT_EQ(wait_child(a), 0);
    EXPECT_EQ(wait_child(b), 0);   // B got record 2 once A let it go
    for (int fd : {a_ready[0], a_ready[1], b_ready[0], b_ready[1]}) close(fd);
}

// A read never returns half of another station's write: one station rewrites
// a record (spanning page boundaries) with alternating patterns under its
// lock, another reads it with 'g' all the while; every record read is one
// pattern whole, and some reads meet the lock (6) instead.
TEST(Records, AReadNeverSeesHalfOfAnotherStationsWrite) {
    DataFix fx;
    constexpr int RECLEN = 9000;
    DictDefinition def;
    DictFile big;
    big.fileno = 7;
    big.reclen = RECLEN;
    big.records.push_back({1, {{1, ' ', 'L', 4}, {2, ' ', 'L', 4}, {3, ' ', 'L', 4}, {4, ' ', 'L', 4}}});
    big.records.push_back({2, {}});
    for (int16_t e = 40; e < 40 + RECLEN / 250; ++e) big.records[1].fields.push_back({e, ' ', 'T', 250});
    def.files.push_back(big);
    fx.write_dict(def);
    fx.create(def, "01", 4);
    int s = -1;
    ASSERT_EQ(fx.open(7, &s), 0);
    int32_t n = 0;
    std::memset(db_slots[s].buffer, 'A', RECLEN);
    ASSERT_EQ(db_data_op(&n, s, 'A'), 0);
    DataFix::close_all();
    pid_t writer = fork();
    if (writer == 0) {
        DataFix::forget_inherited();
        int c = -1;
        if (fx.open(7, &c)) _exit(1);
        for (uint32_t i = 0;; ++i) {
            int32_t r = 1;
            while (lock_acquire(1, c) != 0) {
            }
            std::memset(db_slots[c].buffer, i % 2 ? 'B' : 'A', RECLEN);
            if (db_data_op(&r, c, 'P') != 0) _exit(2);
            lock_release(1, c);
        }
    }
    ASSERT_EQ(fx.open(7, &s), 0);
    int whole = 0, mixed = 0, locked_out = 0;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
         std::chrono::steady_clock::now() < end;) {
        int32_t r = 1;
        int e = db_data_op(&r, s, 'g');
        if (e == E_LOCKED) {
            ++locked_out;
            continue;
        }
        ASSERT_EQ(e, 0);
        const uint8_t* b = db_slots[s].buffer;
        bool same = std::all_of(b, b + RECLEN, [&](uint8_t c) { return c == b[0]; });
        ++(same ? whole : mixed);
    }
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(mixed, 0) << whole << " whole, " << locked_out << " locked";
    EXPECT_GT(whole, 0);
    EXPECT_GT(locked_out, 0);
}

// A delete reads its record once, under the header lock. Another station
// (a child process) may hold the record from the start, or hold the header
// while it deletes or locks the record. A delete of a free record succeeds and
// changes nothing, the caller's buffer included; one of a locked record fails
// and leaves the file, the other station's lock and no lock of its own.
TEST(Records, DeleteAgainstAnotherStation) {
    enum Other { NONE, HOLDS_RECORD, DELETES_WHILE_HEADER_HELD, LOCKS_WHILE_HEADER_HELD };
    struct Case {
        const char* what;
        Other other;
        int32_t recno;
        int want;
    };
    const std::vector<Case> cases = {
        {"a record in use", NONE, 1, 0},
        {"a record never used", NONE, 5, 0},
        {"a record held by another station", HOLDS_RECORD, 1, E_LOCKED},
        {"a record deleted while waiting for the header", DELETES_WHILE_HEADER_HELD, 1, 0},
        {"a record locked while waiting for the header", LOCKS_WHILE_HEADER_HELD, 1, E_LOCKED},
    };
    const int64_t R = DataFix::ITEM_RECLEN;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataFix fx;
        fx.install("01", 10);
        int s = -1;
        ASSERT_EQ(fx.open(DataFix::ITEMS, &s), 0);
        ASSERT_EQ(datafix_add_item(s, "K1", "FIRST", 1, 1, nullptr), 0);
        ASSERT_EQ(datafix_add_item(s, "K2", "SECOND", 1, 2, nullptr), 0);
        int32_t n = 2;
        ASSERT_EQ(db_data_op(&n, s, 'G'), 0);   // the buffer holds record 2
        std::string before = whole(fx);

        int ready[2], done[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(done), 0);
        pid_t pid = -1;
        if (c.other != NONE) {
            pid = fork();
            if (pid == 0) {
                close(done[1]);
                DataFix::forget_inherited();
                int o = -1;
                if (fx.open(DataFix::ITEMS, &o)) _exit(1);
                if (lock_acquire(c.other == HOLDS_RECORD ? 1 : 0, o)) _exit(2);
                char ok = 'L';
                if (write(ready[1], &ok, 1) != 1) _exit(3);
                if (c.other != HOLDS_RECORD) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));   // the delete waits meanwhile
                    if (c.other == LOCKS_WHILE_HEADER_HELD && lock_acquire(1, o)) _exit(4);
                    if (c.other == DELETES_WHILE_HEADER_HELD) {
                        const uint8_t mark[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
                        int fd = ::open(fx.data_path(DataFix::ITEMS).c_str(), O_WRONLY);
                        if (fd < 0 || ::pwrite(fd, mark, 6, R) != 6) _exit(5);
                        ::close(fd);
                    }
                    lock_release(0, o);
                }
                if (read(done[0], &ok, 1) != 0) _exit(6);   // holds on until the parent is done
                _exit(0);
            }
            char got = 0;
            ASSERT_EQ(read(ready[0], &got, 1), 1);
        }

        n = c.recno;
        msg_up = 0;
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(db_data_op(&n, s, 'D'), c.want);
        if (c.other == DELETES_WHILE_HEADER_HELD || c.other == LOCKS_WHILE_HEADER_HELD) {
            EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(150));   // it did wait
        }
        EXPECT_EQ(bool(msg_up), c.want != 0);
        char name[21];
        fld_get_data(DataFix::NAME, name, s);
        bool deleted = c.want == 0 && c.other == NONE && c.recno == 1;
        EXPECT_EQ(std::string(name), padded(deleted ? "FIRST" : "SECOND", 20));   // the record deleted, or as it was
        std::string after = whole(fx);
        if (deleted) {
            expect_counters(fx, {1, 1, 10, 2});
            EXPECT_EQ(find(db_slots[s].index_slots[1], padded("FIRST", 20).c_str(), 20), -33);
            EXPECT_EQ(find(db_slots[s].index_slots[1], padded("SECOND", 20).c_str(), 20), 2);
        } else {
            std::string want = before;
            if (c.other == DELETES_WHILE_HEADER_HELD) want.replace(size_t(R), 6, 6, '\xFF');
            EXPECT_EQ(after, want);
        }
        if (c.other == HOLDS_RECORD || c.other == LOCKS_WHILE_HEADER_HELD) {
            EXPECT_EQ(locked(fx, R, R), 1);   // the other station's lock stays
        }
        close(done[1]);
        if (pid > 0) {
            EXPECT_EQ(wait_child(pid), 0);
        }
        EXPECT_EQ(locked(fx, 0, 11 * R), 0);   // nothing left locked by this station
        close(done[0]);
        close(ready[0]);
        close(ready[1]);
    }
}

TEST(Records, AddsFromTwoProcessesNeverTakeTheSameRecord) {
    DataFix fx;
    fx.install("01", 400);
    const int per_child = 150;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t pids[2];
    for (int c = 0; c < 2; ++c) {
        pids[c] = fork();
        if (pids[c] == 0) {
            close(go[1]);
            DataFix::forget_inherited();
            int s = -1;
            if (fx.open(DataFix::ITEMS, &s)) _exit(1);
            char start;
            if (read(go[0], &start, 1) != 0) _exit(2);   // released when the parent closes the pipe
            for (int i = 0; i < per_child; ++i) {
                char no[8];
                std::snprintf(no, sizeof no, "%c%03d", 'A' + c, i);
                if (datafix_add_item(s, no, no, int16_t(c), i, nullptr)) _exit(3);
            }
            _exit(0);
        }
    }
    close(go[0]);
    close(go[1]);
    for (pid_t pid : pids) EXPECT_EQ(wait_child(pid), 0);

    expect_counters(fx, {301, 300, 400, 300});
    int s = -1;
    ASSERT_EQ(fx.open(DataFix::ITEMS, &s), 0);
    std::set<std::string> numbers;
    for (int32_t n = 1; n <= 2 * per_child; ++n) {
        ASSERT_EQ(db_data_op(&n, s, 'G'), 0);
        char no[13];
        fld_get_data(DataFix::NUMBER, no, s);
        numbers.insert(no);
        int32_t at = find(db_slots[s].index_slots[0], no, 12);
        EXPECT_EQ(at, n) << no;
    }
    EXPECT_EQ(numbers.size(), size_t(2 * per_child));
    std::vector<uint8_t> all(400 * 20);
    EXPECT_EQ(key_find(all.data(), 0, 400, db_slots[s].index_slots[0]), 2 * per_child + 1);   // and the end slot
}

}  // namespace
