// The program heap: sizes, first fit with splitting, merging, reset, alignment
// and the two ways it ends the process.
#include "runtime/frame/heap.h"

#include "runtime/frame/context.h"
#include "runtime/platform/platform.h"
#include "runtime/screen/screen.h"
#include "tests/support/child_run.h"
#include "tests/support/datafix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Heap : ::testing::Test {
    void SetUp() override { mem_reset(); }
    void TearDown() override { mem_reset(); }
};

// The largest request a fresh heap serves after the given allocations.
int largest_after(const std::vector<uint16_t>& first) {
    int lo = 0, hi = 65535;
    while (lo < hi) {
        int mid = (lo + hi + 1) / 2;
        mem_reset();
        for (uint16_t n : first)
            if (!mem_alloc(n)) return -1;
        if (mem_alloc(static_cast<uint16_t>(mid)))
            lo = mid;
        else
            hi = mid - 1;
    }
    mem_reset();
    return lo;
}

// Runs fn in a child with its console output captured; the child's text and
// exit status.
template <class F>
std::pair<std::string, int> captured(F fn) {
    int out[2];
    if (pipe(out) != 0) return {"", -1};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        fn();
        _exit(99);
    }
    close(out[1]);
    std::string text;
    char b[256];
    ssize_t n;
    while ((n = read(out[0], b, sizeof b)) > 0) text.append(b, static_cast<size_t>(n));
    close(out[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    return {text, WIFEXITED(st) ? WEXITSTATUS(st) : -1};
}

}  // namespace

TEST_F(Heap, SizesAndTheArenaLimit) {
    // A fresh arena: 64,506 bytes less one header and the 12 bytes a split needs.
    EXPECT_EQ(largest_after({}), 64488);
    // 1 and 6 both take 6 bytes and a header, 0 a header only.
    EXPECT_EQ(largest_after({1}), 64488 - 12);
    EXPECT_EQ(largest_after({6}), 64488 - 12);
    EXPECT_EQ(largest_after({7}), 64488 - 18);
    EXPECT_EQ(largest_after({0}), 64488 - 6);
    EXPECT_EQ(mem_alloc(65535), nullptr);   // no wrap round to a small block
    EXPECT_EQ(mem_alloc(65531), nullptr);

    void* a = mem_alloc(1);
    EXPECT_EQ(mem_block_size(a), 6);
    void* z = mem_alloc(0);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(mem_block_size(z), 0);

    // A size 0 block needs a free span above 12: exactly 12 left is not enough.
    mem_reset();
    ASSERT_NE(mem_alloc(64488), nullptr);
    EXPECT_EQ(mem_alloc(0), nullptr);
    mem_reset();
    ASSERT_NE(mem_alloc(64482), nullptr);
    EXPECT_NE(mem_alloc(0), nullptr);
}

TEST_F(Heap, FirstFitMergeAndReset) {
    char* a = static_cast<char*>(mem_alloc(30));
    char* b = static_cast<char*>(mem_alloc(18));
    char* c = static_cast<char*>(mem_alloc(12));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(mem_free(a), 0);
    EXPECT_EQ(mem_block_size(a), 0);
    // A's span is 36: a request must leave more than 12 of it.
    EXPECT_NE(mem_alloc(24), a);
    void* small = mem_alloc(18);
    EXPECT_EQ(small, a);
    mem_free(small);
    EXPECT_EQ(mem_free(b), 0);
    // A and B merged: span 30 + 6 + 18 + 6 = 60; 42 fits (60 > 42 + 12), 48 does not.
    EXPECT_NE(mem_alloc(48), a);
    void* ab = mem_alloc(42);
    EXPECT_EQ(ab, a);
    EXPECT_EQ(mem_block_size(ab), 42);
    std::memset(ab, 0x5A, 42);
    EXPECT_EQ(mem_block_size(c), 12);        // the neighbour is untouched

    // After a reset the first allocation starts at the arena's first byte again.
    mem_reset();
    EXPECT_EQ(mem_alloc(100), a);
}

TEST_F(Heap, FreeingEverythingGivesBackTheArena) {
    std::vector<void*> v;
    while (void* p = mem_alloc(594)) v.push_back(p);
    ASSERT_GT(v.size(), 100u);
    for (void* p : v) mem_free(p);
    EXPECT_EQ(mem_alloc(64488), v[0]);
}

TEST_F(Heap, BlocksHoldAnyStruct) {
    struct Rec { double d; int64_t n; void* p; };
    for (uint16_t n : {1, 5, 6, 7, 13, 24, 0, 100}) {
        void* p = mem_alloc(n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(Rec), 0u) << n;
    }
    auto* r = static_cast<Rec*>(mem_alloc(sizeof(Rec)));
    r->d = 1.5;
    r->n = -1;
    r->p = r;
    EXPECT_EQ(r->d, 1.5);
    EXPECT_GE(mem_block_size(r), sizeof(Rec));
}

TEST_F(Heap, FreeingABlockNotInUseEndsTheProcess) {
    auto twice = captured([] {
        mem_alloc(10);
        void* b = mem_alloc(10);
        mem_free(b);
        mem_free(b);
    });
    EXPECT_NE(twice.first.find("\nAllocation Error. 0018\n"), std::string::npos) << twice.first;
    EXPECT_EQ(twice.second, 0);
    int local = 0;
    auto foreign = captured([&] { mem_free(&local); });
    EXPECT_NE(foreign.first.find("\nAllocation Error."), std::string::npos);
    EXPECT_EQ(foreign.second, 0);
}

TEST_F(Heap, OutOfMemoryEndsTheProcess) {
    auto r = captured([] {
        std::memcpy(prog_ctx.module, "KSIN", 5);
        std::memcpy(prog_ctx.version, "03.00", 6);
        prog_ctx.program = 7;
        mem_alloc_or_die(65000, 12);
    });
    EXPECT_NE(r.first.find("\n\aKSIN07:03.00:12/26R Out Of Memory. Size Needed - 65000\n"),
              std::string::npos)
        << r.first;
    EXPECT_EQ(r.second, 0);

    // Once the station is set up the line is row 23 of the screen, in reverse.
    DataFix fix;
    child_install(fix.dir, {}, std::string(KS_BUILD_DIR) + "/files");
    ChildResult c = child_run(
        [] {
            child_station_up();
            std::memcpy(prog_ctx.module, "KSIN", 5);
            std::memcpy(prog_ctx.version, "03.00", 6);
            prog_ctx.program = 7;
            scr_print_at(23, 0, ATTR_NORMAL, "%s", "an older message on row 23 that is longer than the new one....");
            mem_alloc_or_die(65000, 12);
            return 0;
        },
        {});
    EXPECT_FALSE(c.returned) << c.output;
    EXPECT_EQ(c.row(23), std::string("KSIN07:03.00:12/26R Out Of Memory. Size Needed - 65000") + std::string(26, ' '));
    EXPECT_EQ(c.attr(23, 0), ATTR_REVERSE);
    EXPECT_EQ(c.output.find("\nKSIN07"), std::string::npos);   // not as a console line
}
