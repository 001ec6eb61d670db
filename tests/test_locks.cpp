// Record locks between two real processes: this one and another station, a
// child that opens the same data file itself and locks on command.
#include "runtime/data/locks.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/data/slots.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/startup.h"
#include "tests/support/datafix.h"
#include "tools/setup/lib/create.h"

namespace {

constexpr int RECLEN = 20;
constexpr int NODE = 6 + 10 * (8 + 4);   // index with key length 8

// Another station: a child process with its own open of the file. It runs
// commands ('L' lock, 'U' release, 'B' lock a node's bytes at an offset) and answers
// each with the result.
struct Station {
    pid_t pid = -1;
    int to = -1, from = -1;

    explicit Station(const std::string& path) {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0) ADD_FAILURE() << "pipe";
        pid = fork();
        if (pid == 0) {
            ::close(down[1]);
            ::close(up[0]);
            DataFix::forget_inherited();
            int slot = -1;
            if (db_open(path.c_str(), 0, &slot) != 0) _exit(3);
            db_slots[slot].reclen = RECLEN;
            int32_t cmd[2];
            while (read(down[0], cmd, sizeof cmd) == sizeof cmd) {
                int32_t rc = 0;
                if (cmd[0] == 'L') rc = lock_acquire(cmd[1], slot);
                if (cmd[0] == 'U') rc = lock_release(cmd[1], slot);
                if (cmd[0] == 'B') rc = lock_acquire_bytes(slot, cmd[1], NODE);
                if (write(up[1], &rc, sizeof rc) != sizeof rc) _exit(4);
            }
            _exit(0);   // its locks end with the process
        }
        ::close(down[0]);
        ::close(up[1]);
        to = down[1];
        from = up[0];
    }
    int run(char what, int32_t n) {
        int32_t cmd[2] = {what, n}, rc = -99;
        if (write(to, cmd, sizeof cmd) != sizeof cmd || read(from, &rc, sizeof rc) != sizeof rc) return -99;
        return rc;
    }
    int lock(int32_t n) { return run('L', n); }
    int lock_bytes(int32_t offset) { return run('B', offset); }
    void quit() {
        if (pid <= 0) return;
        ::close(to);
        ::close(from);
        int st = 0;
        waitpid(pid, &st, 0);
        pid = -1;
    }
    ~Station() { quit(); }
};

struct Locks : ::testing::TestWithParam<int> {
    DataFix fx;
    std::string path;
    int slot = -1, region = -1;
    int64_t base = 0;
    int16_t saved_type = 0;

    void SetUp() override {
        path = fx.dir + "KSTS0130.DAT";
        std::vector<CrtIndexSpec> shape = {{NODE, 8, 20}};
        std::string error;
        ASSERT_EQ(crt_data_file(path, RECLEN, 200, shape, true, &error), 0) << error;
        base = crt_region_bases(RECLEN, 200, shape)[1];
        ASSERT_EQ(db_open(path.c_str(), 0, &slot), 0);
        FileSlot& d = db_slots[slot];
        d.reclen = RECLEN;
        d.kind = 'M';
        d.fileno = 30;
        std::memcpy(d.module, "KSTS", 5);
        std::memcpy(d.company, "01", 3);
        region = db_alloc_slot();
        FileSlot& r = db_slots[region];
        r.handle = SLOT_REGION;
        r.use = int16_t(slot);
        r.base = int32_t(base);
        r.reclen = NODE;
        r.kind = 'K';
        r.fileno = 31;
        std::memcpy(r.module, "KSTS", 5);
        std::memcpy(r.company, "01", 3);
        saved_type = sys_os_type;
        sys_os_type = int16_t(GetParam());
        lock_reset_table();
    }
    void TearDown() override {
        lock_release_all();
        sys_os_type = saved_type;
    }
};

TEST_P(Locks, AnotherStationGetsLockedUntilRelease) {
    Station other(path);
    ASSERT_EQ(lock_acquire(3, slot), 0);
    EXPECT_EQ(lock_held_here(slot, 3 * RECLEN, RECLEN), 1);
    EXPECT_EQ(other.lock(3), E_LOCKED);
    EXPECT_EQ(other.lock(4), 0);
    EXPECT_EQ(lock_acquire(4, slot), E_LOCKED);
    EXPECT_EQ(lock_release(3, slot), 0);
    EXPECT_EQ(lock_held_here(slot, 3 * RECLEN, RECLEN), 0);
    EXPECT_EQ(other.lock(3), 0);

    // A region's record 0 is locked in its host's file, base added.
    ASSERT_EQ(lock_acquire(0, region), 0);
    EXPECT_EQ(other.lock_bytes(int32_t(base)), -1);   // held: the byte-level refusal
    lock_release(0, region);
    EXPECT_EQ(other.lock_bytes(int32_t(base)), 0);

    // The other station's locks end with its process.
    other.quit();
    EXPECT_EQ(lock_acquire(4, slot), 0);
    EXPECT_EQ(lock_acquire(0, region), 0);
}

TEST_P(Locks, TakenTwiceIsOneLock) {
    for (int i = 0; i < 2 * LOCK_TABLE_SIZE; ++i) ASSERT_EQ(lock_acquire(5, slot), 0);
    Station other(path);
    EXPECT_EQ(other.lock(5), E_LOCKED);
    lock_release(5, slot);
    EXPECT_EQ(other.lock(5), 0);
}

TEST_P(Locks, ReleaseAllFreesEverything) {
    for (int32_t n = 1; n <= 20; ++n) ASSERT_EQ(lock_acquire(n, slot), 0);
    ASSERT_EQ(lock_acquire(0, region), 0);
    ASSERT_EQ(lock_acquire_bytes(slot, 7, 3), 0);   // a range of no record's size
    lock_release_all();
    EXPECT_EQ(lock_held_here(slot, 0, 200 * RECLEN), 0);
    Station other(path);
    for (int32_t n = 0; n <= 20; ++n) EXPECT_EQ(other.lock(n), 0) << n;
    EXPECT_EQ(other.lock_bytes(int32_t(base)), 0);
}

TEST_P(Locks, FullTableIsRefusedWithItsOwnNumber) {
    const bool remembered = GetParam() != 5;
    for (int32_t n = 1; n <= LOCK_TABLE_SIZE; ++n) ASSERT_EQ(lock_acquire(n, slot), 0);
    int rc = lock_acquire(LOCK_TABLE_SIZE + 1, slot);
    Station other(path);
    if (!remembered) {
        EXPECT_EQ(rc, 0);   // plain locks have no table
        return;
    }
    EXPECT_EQ(rc, E_LOCK_TABLE_FULL);
    EXPECT_EQ(other.lock(LOCK_TABLE_SIZE + 1), 0);   // the refused lock holds nothing
    EXPECT_EQ(lock_acquire(7, slot), 0);              // one already held still is
    lock_release(7, slot);
    lock_release(LOCK_TABLE_SIZE + 1, slot);
    other.run('U', LOCK_TABLE_SIZE + 1);
    EXPECT_EQ(lock_acquire(LOCK_TABLE_SIZE + 1, slot), 0);
}

TEST_P(Locks, ClosedSlot) {
    EXPECT_EQ(lock_acquire(1, DB_SLOT_COUNT - 1), E_CLOSED);
    EXPECT_EQ(lock_acquire(1, -1), E_CLOSED);
    EXPECT_EQ(lock_release(1, DB_SLOT_COUNT - 1), 0);
}

// Plain DOS, and the types that remember their locks by name.
INSTANTIATE_TEST_SUITE_P(Types, Locks, ::testing::Values(5, 6, 7, 8, 9, 23),
                         [](const ::testing::TestParamInfo<int>& i) { return "type" + std::to_string(i.param); });

}  // namespace
