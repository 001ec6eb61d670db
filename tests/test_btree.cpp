// B-tree indexes: a model-based run of inserts and deletes checked against a
// std::set after every step, the searches in every mode, the node-level cases
// of rotation, split, successor replacement and merge, and damaged regions.
#include "runtime/data/btree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/slots.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/startup.h"
#include "runtime/screen/msg.h"
#include "tests/support/datafix.h"
#include "tools/setup/lib/create.h"

namespace {

using Key = std::vector<uint8_t>;

// One index region of a fresh data file, opened through its own region slot.
// Keys are a 2-byte big-endian key field followed by the record number.
struct Tree {
    DataFix fx;
    std::string path;
    int M, L, node;
    int32_t cap;
    int data = -1, x = -1, rfd = -1;
    int64_t base = 0;

    Tree(int keys, int32_t nodes, int max_height = 9, int field_bytes = 2)
        : M(keys), L(field_bytes + 4), node(crt_node_size(field_bytes + 4, keys)), cap(nodes) {
        path = fx.dir + "KSTS0120.DAT";
        std::vector<CrtIndexSpec> shape = {{node, L, cap, M, max_height}};
        std::string error;
        EXPECT_EQ(crt_data_file(path, 16, 1, shape, true, &error), 0) << error;
        base = crt_region_bases(16, 1, shape)[1];
        x = open_region();
        data = db_slots[x].use;
        rfd = ::open(path.c_str(), O_RDONLY);
        msg_up = 0;
    }
    // The file opened shared and its region slot (another station's, in a child).
    int open_region() const {
        int d = -1;
        EXPECT_EQ(db_open(path.c_str(), 0, &d), 0);
        int r = db_alloc_slot();
        FileSlot& f = db_slots[r];
        f.handle = SLOT_REGION;
        f.use = int16_t(d);
        f.base = int32_t(base);
        f.reclen = uint16_t(node);
        f.kind = 'K';
        f.fileno = 21;
        std::memcpy(f.module, "KSTS", 5);
        std::memcpy(f.company, "01", 3);
        return r;
    }
    ~Tree() {
        if (rfd >= 0) ::close(rfd);
    }

    Key key(int field, uint32_t recno) const {
        Key k(size_t(L), 0);
        be_put16(&k[size_t(L) - 6], uint16_t(field));
        be_put32(&k[size_t(L) - 4], recno);
        return k;
    }
    int insert(const Key& k) { return key_insert(k.data(), x); }
    int erase(Key k) { return key_delete(k.data(), x); }
    IndexHeader header() const {
        IndexHeader h{};
        key_read_header(x, &h);
        return h;
    }
    std::vector<uint8_t> region() const {
        std::vector<uint8_t> img(size_t(cap + 3) * size_t(node));
        ssize_t got = ::pread(rfd, img.data(), img.size(), base);
        EXPECT_EQ(size_t(got), img.size());
        return img;
    }
    void patch(int64_t offset, const std::vector<uint8_t>& bytes) const {
        int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), base + offset), ssize_t(bytes.size()));
        ::close(fd);
    }
    int64_t node_offset(int32_t n) const { return int64_t(n) * node; }
};

std::vector<uint8_t> be16v(int v) { return {uint8_t(v >> 8), uint8_t(v)}; }
std::vector<uint8_t> be32v(int64_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// The structure of a region image checked against the model: key order, key
// counts, equal leaf depth, header counts, zero entries behind the count and
// free nodes 0xFF throughout.
struct Checker {
    const Tree& t;
    std::vector<uint8_t> img;
    IndexHeader h{};
    std::vector<char> seen;
    std::vector<Key> order;
    std::string fault;
    int reached = 0;

    explicit Checker(const Tree& tree) : t(tree), img(tree.region()) {
        key_header_from_file(img.data(), &h);
        seen.assign(size_t(t.cap) + 1, 0);
    }
    const uint8_t* at(int32_t n) const { return img.data() + size_t(n) * size_t(t.node); }
    int32_t child(const uint8_t* p, int k) const {
        return int32_t(be_get32(k == 0 ? p + 2 : p + 6 + (k - 1) * (t.L + 4) + t.L));
    }
    bool walk(int32_t n, int depth, const Key* lo, const Key* hi) {
        auto bad = [&](const std::string& why) {
            fault = "node " + std::to_string(n) + ": " + why;
            return false;
        };
        if (n < 1 || n > t.cap) return bad("number out of range");
        if (seen[size_t(n)]) return bad("reached twice");
        seen[size_t(n)] = 1;
        ++reached;
        const uint8_t* p = at(n);
        int c = be_get16(p);
        if (c > t.M) return bad("count above M");
        if (n == h.root ? c < 1 : c < t.M / 2) return bad("count " + std::to_string(c) + " too low");
        bool leaf = depth == h.height;
        for (int k = 0; k <= c; ++k)
            if ((child(p, k) == 0) != leaf) return bad(leaf ? "leaf with a child" : "internal node without a child");
        for (size_t i = 6 + size_t(c) * (t.L + 4); i < size_t(t.node); ++i)
            if (p[i] != 0) return bad("entries behind the count are not zero");
        const Key* low = lo;
        Key low_copy;
        for (int k = 1; k <= c + 1; ++k) {
            Key sep;
            const Key* high = hi;
            if (k <= c) {
                const uint8_t* kp = p + 6 + (k - 1) * (t.L + 4);
                sep.assign(kp, kp + t.L);
                high = &sep;
                if ((low && !(*low < sep)) || (hi && !(sep < *hi))) return bad("key out of order");
            }
            if (!leaf && !walk(child(p, k - 1), depth + 1, low, high)) return false;
            if (k <= c) {
                order.push_back(sep);
                low_copy = sep;
                low = &low_copy;
            }
        }
        return true;
    }
    ::testing::AssertionResult verify(const std::set<Key>& model) {
        if (h.damaged != 'N') return ::testing::AssertionFailure() << "flagged damaged";
        if (model.empty()) {
            if (h.height != 0 || h.root != 0 || h.in_use != 0)
                return ::testing::AssertionFailure() << "empty index with height " << h.height;
        } else if (!walk(h.root, 1, nullptr, nullptr)) {
            return ::testing::AssertionFailure() << fault;
        }
        if (reached != h.in_use)
            return ::testing::AssertionFailure() << "in use " << h.in_use << ", reachable " << reached;
        for (int32_t n = 1; n <= t.cap; ++n) {
            if (seen[size_t(n)]) continue;
            const uint8_t* p = at(n);
            if (!std::all_of(p, p + t.node, [](uint8_t b) { return b == 0xFF; }))
                return ::testing::AssertionFailure() << "unreachable node " << n << " is not free";
        }
        if (!std::equal(order.begin(), order.end(), model.begin(), model.end()))
            return ::testing::AssertionFailure() << "keys differ from the model (" << order.size() << " vs "
                                                 << model.size() << ")";
        return ::testing::AssertionSuccess();
    }
};

// Every key through multi-key fetches, forwards (how 7) or backwards (how -7).
std::vector<Key> fetch_all(const Tree& t, bool backwards) {
    std::vector<Key> out;
    const int n = 7;
    std::vector<uint8_t> buf(size_t(n) * t.L, 0);
    int len = 0;
    if (backwards) {
        std::fill(buf.begin(), buf.begin() + t.L, 0xFF);
        len = t.L;
    }
    for (;;) {
        int32_t got = key_find(buf.data(), len, backwards ? -n : n, t.x);
        if (got < 1) break;
        bool end = false;
        for (int i = 0; i < got; ++i) {
            const uint8_t* s = &buf[size_t(i) * t.L];
            if (int32_t(be_get32(s + t.L - 4)) == -E_NO_KEY) {
                end = true;
                break;
            }
            out.emplace_back(s, s + t.L);
        }
        if (end) break;
        std::memcpy(buf.data(), &buf[size_t(got - 1) * t.L], size_t(t.L));
        len = t.L;
    }
    return out;
}

int32_t recno_of(const Key& k) { return int32_t(be_get32(&k[k.size() - 4])); }

// Random probes of how 0, 1 and -1 against the model.
void probe(const Tree& t, const std::set<Key>& model, std::mt19937& rng, int fields) {
    for (int i = 0; i < 5; ++i) {
        int field = int(rng() % uint32_t(fields + 2));
        Key prefix = t.key(field, 0);
        // how 0: the first key with these key-field bytes.
        Key buf = prefix;
        int32_t r = key_find(buf.data(), t.L - 4, 0, t.x);
        auto lb = model.lower_bound(prefix);
        bool match = lb != model.end() && std::equal(prefix.begin(), prefix.end() - 4, lb->begin());
        EXPECT_EQ(r, match ? recno_of(*lb) : -E_NO_KEY);
        EXPECT_EQ(buf, lb != model.end() ? *lb : Key(size_t(t.L), 0));
        // how 1 and -1 around a full key.
        Key probe_key = t.key(field, rng() % 4000);
        buf = probe_key;
        r = key_find(buf.data(), t.L, 1, t.x);
        auto ub = model.upper_bound(probe_key);
        EXPECT_EQ(r, ub != model.end() ? recno_of(*ub) : -E_NO_KEY);
        buf = probe_key;
        r = key_find(buf.data(), t.L, -1, t.x);
        auto before = model.lower_bound(probe_key);
        EXPECT_EQ(r, before != model.begin() ? recno_of(*std::prev(before)) : -E_NO_KEY);
    }
}

struct ModelCase {
    int M;
    int steps;
    int fields;   // distinct key-field values: many duplicates differing in the record number
};

class BtreeModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(BtreeModel, RandomInsertsAndDeletesKeepEveryInvariant) {
    const ModelCase c = GetParam();
    Tree t(c.M, 1500);
    std::mt19937 rng(20261221u + unsigned(c.M));
    std::set<Key> model;
    std::vector<uint32_t> recnos(20000);
    for (size_t i = 0; i < recnos.size(); ++i) recnos[i] = uint32_t(i + 1);
    std::shuffle(recnos.begin(), recnos.end(), rng);
    size_t next = 0;
    int tallest = 0;

    for (int step = 0; step < c.steps || !model.empty(); ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        bool growing = step < c.steps / 2;
        bool draining = step >= c.steps;
        uint32_t dice = rng() % 100;
        if (!draining && (model.empty() || dice < (growing ? 70u : 35u))) {
            Key k = t.key(int(rng() % uint32_t(c.fields)), recnos[next++]);
            ASSERT_EQ(t.insert(k), 0);
            model.insert(k);
        } else if (!draining && dice >= 90) {
            Key missing = t.key(int(rng() % uint32_t(c.fields)), recnos[next++]);
            ASSERT_EQ(t.erase(missing), E_NO_KEY);
        } else {
            auto it = model.begin();
            std::advance(it, long(rng() % model.size()));
            ASSERT_EQ(t.erase(*it), 0);
            model.erase(it);
        }
        Checker check(t);
        ASSERT_TRUE(check.verify(model));
        tallest = std::max<int>(tallest, check.h.height);
        if (step % 97 == 0) {
            ASSERT_EQ(fetch_all(t, false), std::vector<Key>(model.begin(), model.end()));
            ASSERT_EQ(fetch_all(t, true), std::vector<Key>(model.rbegin(), model.rend()));
            probe(t, model, rng, c.fields);
        }
    }
    EXPECT_GE(tallest, 3);
    EXPECT_EQ(key_find(t.key(0, 0).data(), 0, 1, t.x), -E_NO_KEY);
}

INSTANTIATE_TEST_SUITE_P(Orders, BtreeModel,
                         ::testing::Values(ModelCase{4, 5000, 40}, ModelCase{10, 6000, 25}, ModelCase{6, 3000, 3}),
                         [](const ::testing::TestParamInfo<ModelCase>& i) {
                             return "M" + std::to_string(i.param.M) + "_fields" + std::to_string(i.param.fields);
                         });

// Keys with key field f x 10 and record number 1.
Key k10(const Tree& t, int f) { return t.key(f * 10, 1); }

TEST(Btree, FirstKeyAndLastKeyOfAnIndex) {
    Tree t(10, 50);
    ASSERT_EQ(t.insert(k10(t, 1)), 0);
    IndexHeader h = t.header();
    EXPECT_EQ(h.height, 1);
    EXPECT_EQ(h.in_use, 1);
    EXPECT_GE(h.root, 1);
    EXPECT_EQ(h.free_hint, h.root + 1);
    int32_t root = h.root;

    ASSERT_EQ(t.erase(k10(t, 1)), 0);
    h = t.header();
    EXPECT_EQ(h.height, 0);
    EXPECT_EQ(h.root, 0);
    EXPECT_EQ(h.in_use, 0);
    std::vector<uint8_t> img = t.region();
    EXPECT_TRUE(std::all_of(img.begin() + t.node_offset(root), img.begin() + t.node_offset(root + 1),
                            [](uint8_t b) { return b == 0xFF; }));
    Key buf = k10(t, 1);
    EXPECT_EQ(key_find(buf.data(), t.L, 0, t.x), -E_NO_KEY);
    EXPECT_EQ(t.erase(k10(t, 1)), E_NO_KEY);
}

// Root split, successor replacement and the merge that lowers the height.
TEST(Btree, SplitReplaceAndMerge) {
    Tree t(10, 50);
    for (int f = 1; f <= 11; ++f) ASSERT_EQ(t.insert(k10(t, f)), 0);
    IndexHeader h = t.header();
    EXPECT_EQ(h.height, 2);
    EXPECT_EQ(h.in_use, 3);
    std::vector<uint8_t> img = t.region();
    const uint8_t* root = img.data() + t.node_offset(h.root);
    ASSERT_EQ(be_get16(root), 1);
    EXPECT_EQ(Key(root + 6, root + 6 + t.L), k10(t, 6));
    for (int k = 0; k <= 1; ++k) {
        int32_t c = int32_t(be_get32(k == 0 ? root + 2 : root + 6 + t.L));
        EXPECT_EQ(be_get16(img.data() + t.node_offset(c)), 5);
    }

    // The root's key goes: the first key of the right leaf takes its place.
    ASSERT_EQ(t.insert(k10(t, 12)), 0);
    ASSERT_EQ(t.erase(k10(t, 6)), 0);
    img = t.region();
    root = img.data() + t.node_offset(t.header().root);
    EXPECT_EQ(Key(root + 6, root + 6 + t.L), k10(t, 7));

    // Two leaves of 5 under a root of one key: one delete merges them.
    ASSERT_EQ(t.header().height, 2);
    ASSERT_EQ(t.erase(k10(t, 2)), 0);
    h = t.header();
    EXPECT_EQ(h.height, 1);
    EXPECT_EQ(h.in_use, 1);
    std::set<Key> model;
    for (int f : {1, 3, 4, 5, 7, 8, 9, 10, 11, 12}) model.insert(k10(t, f));
    EXPECT_TRUE(Checker(t).verify(model));
}

TEST(Btree, OverflowIntoLeftNeighbourLeavesHeaderAlone) {
    Tree t(10, 50);
    for (int f = 1; f <= 11; ++f) ASSERT_EQ(t.insert(t.key(f * 10, 1)), 0);
    for (int f : {1, 2, 3, 4}) ASSERT_EQ(t.insert(t.key(f, 1)), 0);          // left leaf: 9 keys
    for (int f : {71, 72, 73, 74, 75}) ASSERT_EQ(t.insert(t.key(f, 1)), 0);  // right leaf: 10 keys
    std::vector<uint8_t> before = t.region();
    ASSERT_EQ(t.insert(t.key(76, 1)), 0);
    std::vector<uint8_t> after = t.region();
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + INDEX_HEADER_SIZE, after.begin()));
    IndexHeader h = t.header();
    const uint8_t* root = after.data() + t.node_offset(h.root);
    EXPECT_EQ(Key(root + 6, root + 6 + t.L), t.key(70, 1));   // the right leaf's first key went up
    EXPECT_EQ(be_get16(after.data() + t.node_offset(int32_t(be_get32(root + 2)))), 10);
}

TEST(Btree, SearchModesAndMultiKeyFetch) {
    Tree t(10, 50);
    for (int f = 1; f <= 20; ++f) ASSERT_EQ(t.insert(t.key(f * 10, uint32_t(100 + f))), 0);

    // how 0 with a prefix that no key starts with: the first key above it.
    Key buf = t.key(55, 0);
    EXPECT_EQ(key_find(buf.data(), 2, 0, t.x), -E_NO_KEY);
    EXPECT_EQ(buf, t.key(60, 106));
    buf = t.key(60, 0);
    EXPECT_EQ(key_find(buf.data(), 2, 0, t.x), 106);
    buf = t.key(900, 0);
    EXPECT_EQ(key_find(buf.data(), 2, 0, t.x), -E_NO_KEY);
    EXPECT_EQ(buf, Key(size_t(t.L), 0));

    // A fetch of 7 with 3 keys left: 3 keys and a slot ending in -33.
    std::vector<uint8_t> many(size_t(7) * t.L, 0xAA);
    std::memcpy(many.data(), t.key(170, 117).data(), size_t(t.L));
    ASSERT_EQ(key_find(many.data(), t.L, 7, t.x), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Key(&many[size_t(i) * t.L], &many[size_t(i + 1) * t.L]), t.key((18 + i) * 10, uint32_t(118 + i)));
    EXPECT_EQ(int32_t(be_get32(&many[size_t(4) * t.L - 4])), -E_NO_KEY);
    // Backwards from the start's neighbour: one key, then the end.
    std::memcpy(many.data(), t.key(20, 102).data(), size_t(t.L));
    ASSERT_EQ(key_find(many.data(), t.L, -7, t.x), 2);
    EXPECT_EQ(Key(many.begin(), many.begin() + t.L), t.key(10, 101));
}

// A search takes the lock of record 0 for its descent, but a lock that cannot
// be had for another reason than another station's hold (a full lock table)
// does not stop it: it searches without the lock.
TEST(Btree, ASearchWithTheLockTableFullRunsWithoutTheLock) {
    Tree t(10, 20);
    for (int f = 1; f <= 3; ++f) ASSERT_EQ(t.insert(t.key(f * 10, uint32_t(f))), 0);
    const int16_t os = sys_os_type;
    sys_os_type = 6;   // a system whose locks are remembered in the table
    for (int32_t r = 1; r <= LOCK_TABLE_SIZE; ++r) ASSERT_EQ(lock_acquire_sized(r, 16, t.data), 0) << r;
    ASSERT_EQ(lock_acquire_sized(0, t.node, t.x), E_LOCK_TABLE_FULL);
    Key buf = t.key(20, 0);
    EXPECT_EQ(key_find(buf.data(), 2, 0, t.x), 2);
    std::vector<uint8_t> many(size_t(4) * t.L, 0);
    EXPECT_EQ(key_find(many.data(), 0, 4, t.x), 4);
    EXPECT_EQ(Key(&many[size_t(2) * t.L], &many[size_t(3) * t.L]), t.key(30, 3));
    lock_release_all();
    sys_os_type = os;
}

// Each descent of a multi-key fetch starts from the header as it is then:
// while another station splits the full root leaf and merges it back, over
// and over, every fetch still yields every key in order, none skipped and no
// freed node read.
TEST(Btree, MultiKeyFetchFollowsTheRootThroughAnotherStationsSplitsAndMerges) {
    constexpr int M = 40;   // a wide root leaf: a fetch of all its keys takes many descents
    Tree t(M, 20);
    std::vector<int> all;
    for (int f = 1; f <= M; ++f) {
        ASSERT_EQ(t.insert(t.key(f * 10, uint32_t(f))), 0);
        all.push_back(f * 10);
    }
    pid_t pid = fork();
    if (pid == 0) {
        DataFix::forget_inherited();
        const int x = t.open_region();
        for (;;) {   // one more key splits the full root leaf; taking it out merges it back
            Key k = t.key(205, 99);
            if (key_insert(k.data(), x) || key_delete(k.data(), x)) _exit(1);
        }
    }
    int bad = 0, fetches = 0;
    std::string seen;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
         std::chrono::steady_clock::now() < end && bad == 0; ++fetches) {
        msg_up = 1;   // a damaged-node message would wait for nothing here
        std::vector<uint8_t> many(size_t(M + 2) * t.L, 0);
        int got = key_find(many.data(), 0, M + 2, t.x);
        std::vector<int> fields;
        for (int i = 0; i < got; ++i) {
            const uint8_t* k = &many[size_t(i) * t.L];
            if (int32_t(be_get32(k + t.L - 4)) == -E_NO_KEY) break;
            if (be_get16(k) != 205) fields.push_back(be_get16(k));
        }
        if (got < 0 || fields != all) {
            ++bad;
            seen = std::to_string(got) + " slots, " + std::to_string(fields.size()) + " keys";
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(bad, 0) << "after " << fetches << " fetches: " << seen;
    EXPECT_GT(fetches, 50);
}

// A region whose header or nodes do not add up is refused, never followed.
TEST(Btree, DamagedRegionsAreRefused) {
    enum Where { HEADER, ROOT_CHILD_1, RIGHT_LEAF };
    struct Case {
        const char* what;
        Where where;
        int64_t offset;   // within the header or the node
        std::vector<uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"keys per node odd", HEADER, 24, be16v(9)},
        {"keys per node below 4", HEADER, 24, be16v(2)},
        {"key length not matching the node size", HEADER, 22, be16v(7)},
        {"height above the maximum", HEADER, 20, be16v(10)},
        {"maximum height above 9", HEADER, 26, be16v(12)},
        {"root beyond the capacity", HEADER, 16, be32v(51)},
        {"height without a root", HEADER, 16, be32v(0)},
        {"in use above the capacity", HEADER, 4, be32v(60)},
        {"child beyond the capacity", ROOT_CHILD_1, 6 + 6, be32v(9999)},
        {"key count above M", RIGHT_LEAF, 0, be16v(11)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t(10, 50);
        for (int f = 1; f <= 11; ++f) ASSERT_EQ(t.insert(k10(t, f)), 0);   // root 60 over two leaves
        IndexHeader h = t.header();
        std::vector<uint8_t> img = t.region();
        const uint8_t* root = img.data() + t.node_offset(h.root);
        int64_t at = c.offset;
        if (c.where == ROOT_CHILD_1) at += t.node_offset(h.root);
        if (c.where == RIGHT_LEAF) at += t.node_offset(int32_t(be_get32(root + 6 + t.L)));
        t.patch(at, c.bytes);
        std::vector<uint8_t> patched = t.region();

        msg_up = 0;
        Key buf = k10(t, 10);
        EXPECT_EQ(key_find(buf.data(), t.L, 0, t.x), -E_DAMAGED);
        EXPECT_TRUE(msg_up);
        msg_up = 0;
        EXPECT_EQ(t.insert(t.key(105, 1)), E_DAMAGED);
        EXPECT_TRUE(msg_up);
        msg_up = 0;
        EXPECT_EQ(t.erase(k10(t, 9)), E_DAMAGED);
        EXPECT_TRUE(msg_up);
        if (c.where == HEADER)
            EXPECT_EQ(t.region(), patched);   // nothing written on the strength of a bad header
        else
            EXPECT_EQ(t.header().damaged, 'Y');   // damage met inside a change marks the index
    }
}

TEST(Btree, FlaggedDamagedIndexRefusesEverything) {
    Tree t(10, 50);
    ASSERT_EQ(t.insert(k10(t, 1)), 0);
    t.patch(28, {'Y'});
    Key buf = k10(t, 1);
    EXPECT_EQ(key_find(buf.data(), t.L, 0, t.x), -E_DAMAGED);
    msg_up = 0;
    EXPECT_EQ(t.insert(k10(t, 2)), E_DAMAGED);
    EXPECT_FALSE(msg_up);   // refused silently
    EXPECT_EQ(t.erase(k10(t, 1)), E_DAMAGED);
    EXPECT_TRUE(msg_up);    // shown
}

TEST(Btree, FullRegionMarksIndexDamaged) {
    Tree t(4, 3);   // 3 nodes: a root over two leaves, then no room
    int f = 0;
    int rc = 0;
    while (rc == 0 && f < 100) rc = t.insert(t.key(++f, 1));
    EXPECT_EQ(rc, E_FULL);
    EXPECT_EQ(t.header().damaged, 'Y');
}

TEST(Btree, HeightLimit) {
    Tree t(4, 200, 2);   // at most a root over leaves
    int rc = 0, f = 0;
    while (rc == 0 && f < 1000) rc = t.insert(t.key(++f, 1));
    EXPECT_EQ(rc, E_DAMAGED);
    EXPECT_EQ(t.header().height, 2);
    EXPECT_EQ(t.header().damaged, 'Y');
}

// The first free node from the hint to the capacity, then from node 1, tested
// one node at a time; node `taken` counts as in use. -1 none, or minus the error.
int32_t scan_by_node(const Tree& t, int32_t hint, int32_t taken) {
    int32_t start = (hint < 1 || hint > t.cap) ? 1 : hint;
    for (int pass = 0; pass < 2; ++pass) {
        int32_t from = pass == 0 ? start : 1, to = pass == 0 ? t.cap : start - 1;
        for (int32_t n = from; n <= to; ++n) {
            if (n == taken) continue;
            int rc = db_test_free(n, t.node, t.x);
            if (rc == 0) return n;
            if (rc != E_IN_USE) return -rc;
        }
    }
    return -1;
}

// The free-node search reads runs of nodes at a time. A root split takes two
// nodes (the sibling from the hint, the new root from the hint + 1): both must
// be what the node-by-node scan gives, at run boundaries, at the capacity,
// round the wrap to node 1, and in a region cut short, where the failure met
// is reported instead of a node beyond it.
TEST(Btree, FreeNodeSearchMatchesANodeByNodeScan) {
    struct Case {
        const char* what;
        int M;
        int32_t cap, hint;
        std::vector<int32_t> free;   // every other node from 2 on is in use
        int32_t decoy = 0;           // a node starting with only five 0xFF bytes
        int64_t keep = 0;            // region bytes left in the file, 0 all
    };
    const int64_t small = crt_node_size(6, 4);   // M 4: runs of 4, 8, 16 ... 178 nodes
    const std::vector<Case> cases = {
        {"the hint itself", 4, 700, 300, {300, 301}},
        {"first run's end, second run's start", 4, 700, 300, {303, 304}},
        {"second run's end, third run's start", 4, 700, 300, {311, 312}},
        {"runs growing to the buffer size", 4, 700, 2, {253, 254}},
        {"runs of a whole buffer", 4, 700, 2, {431, 610}},
        {"the capacity, then round to node 1", 4, 700, 300, {700, 250}},
        {"both below the hint", 4, 700, 300, {260, 250}},
        {"just below the hint, none left for the root", 4, 700, 300, {299}},
        {"no free node at all", 4, 700, 300, {}},
        {"hint 0", 4, 700, 0, {5, 6}},
        {"hint beyond the capacity", 4, 700, 9999, {700, 5}},
        {"five 0xFF bytes are not a free node", 4, 700, 300, {306, 2}, 305},
        {"cut short: a free node before the cut", 4, 700, 300, {329, 250}, 0, 330 * small + 3},
        {"cut short: the failure, not the node past the wrap", 4, 700, 300, {250}, 0, 330 * small + 3},
        {"cut inside a node whose free mark is whole", 4, 700, 300, {330, 250}, 0, 330 * small + 10},
        {"nodes of which two fill the buffer", 300, 20, 5, {6, 7}},
        {"nodes larger than the buffer", 410, 10, 3, {4, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t(c.M, c.cap);
        for (int f = 1; f <= c.M; ++f) ASSERT_EQ(t.insert(t.key(f, 1)), 0);
        ASSERT_EQ(t.header().root, 1);
        std::vector<uint8_t> nodes(size_t(c.cap - 1) * size_t(t.node), 0);
        auto at = [&](int32_t n) { return &nodes[size_t(n - 2) * size_t(t.node)]; };
        for (int32_t n : c.free) std::memset(at(n), 0xFF, size_t(t.node));
        if (c.decoy) std::memset(at(c.decoy), 0xFF, 5);
        t.patch(t.node_offset(2), nodes);
        t.patch(0, be32v(c.hint));
        if (c.keep) {
            ASSERT_EQ(::truncate(t.path.c_str(), t.base + c.keep), 0);
        }

        int32_t sibling = scan_by_node(t, c.hint, 0);
        int32_t root = sibling < 1 ? sibling : scan_by_node(t, c.hint + 1, sibling);
        int want = root >= 1 ? 0 : root == -1 ? E_FULL : int(-root);
        int rc = t.insert(t.key(c.M + 1, 1));
        EXPECT_EQ(rc, want) << "sibling " << sibling << ", root " << root;
        if (rc != want) continue;
        IndexHeader h = t.header();
        if (sibling >= 1) {   // an insert that fails writes none of its nodes
            EXPECT_EQ(db_test_free(sibling, t.node, t.x), want ? 0 : E_IN_USE);
        }
        if (want) {
            EXPECT_EQ(h.damaged, 'Y');
            continue;
        }
        EXPECT_EQ(h.root, root);
        EXPECT_EQ(h.free_hint, root + 1);
        EXPECT_EQ(h.in_use, 3);
        std::vector<uint8_t> r(size_t(t.node));
        ASSERT_EQ(::pread(t.rfd, r.data(), r.size(), t.base + t.node_offset(root)), ssize_t(r.size()));
        EXPECT_EQ(be_get16(r.data()), 1);
        EXPECT_EQ(int32_t(be_get32(r.data() + 2)), 1);
        EXPECT_EQ(int32_t(be_get32(r.data() + 6 + t.L)), sibling);
    }
}

// Keys built from a record's fields: current values, or old values for a
// negative record number; key_update inserts and deletes them per index.
TEST(Btree, KeysOfARecordFollowItsFields) {
    DataFix fx;
    fx.install();
    int slot = -1;
    ASSERT_EQ(fx.open(DataFix::ITEMS, &slot), 0);
    int by_name = db_slots[slot].index_slots[1];
    ASSERT_GE(by_name, 0);
    int32_t n = 0;
    ASSERT_EQ(datafix_add_item(slot, "A1", "ALPHA", 3, 100, &n), 0);
    ASSERT_EQ(fld_put_data(DataFix::NAME, "BETA", slot), 0);

    auto padded = [&](const char* name) {
        Key k(20, ' ');
        std::memcpy(k.data(), name, std::strlen(name));
        k.resize(24);
        be_put32(&k[20], uint32_t(n));
        return k;
    };
    Key out(24, 0);
    int len = 0;
    ASSERT_EQ(key_build(out.data(), -n, slot, by_name, &len), 0);
    EXPECT_EQ(len, 24);
    EXPECT_EQ(out, padded("ALPHA"));
    ASSERT_EQ(key_build(out.data(), n, slot, by_name, &len), 0);
    EXPECT_EQ(out, padded("BETA"));

    auto find = [&](const char* name) {
        Key buf = padded(name);
        return key_find(buf.data(), 20, 0, by_name);
    };
    EXPECT_EQ(find("ALPHA"), n);
    ASSERT_EQ(key_update(n, slot, 1, -1), 0);   // the entry of the old values goes
    EXPECT_EQ(find("ALPHA"), -E_NO_KEY);
    ASSERT_EQ(key_update(n, slot, 1, 1), 0);
    EXPECT_EQ(find("BETA"), n);
    ASSERT_EQ(key_update(n, slot, -1, 0), 0);   // every index of kind P or S
    EXPECT_EQ(find("BETA"), -E_NO_KEY);
    Key number(12, ' ');
    number[0] = 'A', number[1] = '1';
    number.resize(16);
    EXPECT_EQ(key_find(number.data(), 12, 0, db_slots[slot].index_slots[0]), -E_NO_KEY);

    // An index that is not open, and a key field the data file lacks.
    db_slots[slot].index_pairs[3][0] = 9;
    db_slots[slot].index_pairs[3][1] = 'S';
    msg_up = 0;
    EXPECT_EQ(key_update(n, slot, 3, 1), E_HANDLE);
    EXPECT_TRUE(msg_up);
    db_slots[by_name].fields[0].element = 999;
    msg_up = 0;
    EXPECT_EQ(key_build(out.data(), n, slot, by_name, &len), E_NO_FIELD);
    EXPECT_TRUE(msg_up);
    db_slots[by_name].fields[0].element = DataFix::NAME;
}

}  // namespace

// A search or update of another station holds an index's header for a
// moment; reading the header waits for it instead of failing, so that a
// screen's key rule does not refuse a good key meanwhile.
TEST(Btree, HeaderHeldByAnotherStationIsWaitedFor) {
    DataFix fx;
    fx.install();
    int slot = -1;
    ASSERT_EQ(fx.open(DataFix::ITEMS, &slot), 0);
    const int by_name = db_slots[slot].index_slots[1];
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        DataFix::forget_inherited();
        int s = -1;
        if (fx.open(DataFix::ITEMS, &s)) _exit(1);
        const int x = db_slots[s].index_slots[1];
        if (lock_acquire_sized(0, db_slots[x].reclen, x)) _exit(2);
        char ok = 'L';
        if (write(p[1], &ok, 1) != 1) _exit(3);
        usleep(300 * 1000);
        lock_release_sized(0, db_slots[x].reclen, x);
        _exit(0);
    }
    char got = 0;
    ASSERT_EQ(read(p[0], &got, 1), 1);
    const auto t0 = std::chrono::steady_clock::now();
    IndexHeader h{};
    EXPECT_EQ(key_read_header(by_name, &h), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
    EXPECT_EQ(h.keylen, 24);
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    close(p[0]);
    close(p[1]);
}
