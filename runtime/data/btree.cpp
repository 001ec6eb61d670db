// B-tree indexes in regions of a data file. A region is a file of fixed-length
// records: record 0 the IndexHeader, records 1..capacity the nodes. Keys live
// in internal nodes as well as in leaves. Changes of one index are serialised
// between stations by the lock on record 0 of its region.
#include "runtime/data/btree.h"

#include <cstring>
#include <vector>

#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/ui.h"
#include "runtime/platform/platform.h"

namespace {

constexpr int WHERE_FIND = 1;
constexpr int WHERE_INSERT = 2;
constexpr int WHERE_DELETE = 36;
constexpr int WHERE_BUILD = 53;
constexpr int MAX_LEVELS = 9;

// Sizes of one index, from its header.
struct Geometry {
    int L;      // key length
    int M;      // keys per node
    int E;      // entry: key + child number
    int node;   // node size in the file
    int room;   // working node: two entries beyond M
};

Geometry geometry(const IndexHeader& h) {
    Geometry g;
    g.L = h.keylen;
    g.M = h.keys;
    g.E = g.L + 4;
    g.node = 6 + g.M * g.E;
    g.room = g.node + 2 * g.E;
    return g;
}

// Node image accessors. Entry k (1-based) is key k followed by child k.
int node_count(const uint8_t* n) { return be_get16(n); }
void set_count(uint8_t* n, int c) { be_put16(n, uint16_t(c)); }
uint8_t* entry(uint8_t* n, int k, const Geometry& g) { return n + 6 + (k - 1) * g.E; }
uint8_t* key_at(uint8_t* n, int k, const Geometry& g) { return entry(n, k, g); }
int32_t child(uint8_t* n, int k, const Geometry& g) {
    return int32_t(be_get32(k == 0 ? n + 2 : entry(n, k, g) + g.L));
}
void set_child(uint8_t* n, int k, int32_t v, const Geometry& g) {
    be_put32(k == 0 ? n + 2 : entry(n, k, g) + g.L, uint32_t(v));
}
int compare(const uint8_t* a, const uint8_t* b, const Geometry& g) { return std::memcmp(a, b, size_t(g.L)); }

// The key bytes an index's own descriptors add up to, or -1 when it has none.
int descriptor_key_bytes(int index_slot) {
    const FieldDescriptor* f = db_slots[index_slot].fields;
    if (!f) return -1;
    int sum = 0, n = 0;
    for (; f->rectype != 0xFF; ++f) {
        if (f->rectype != 1) continue;
        sum += f->length;
        ++n;
    }
    return n ? sum : -1;
}

// A header whose numbers do not add up is never followed.
bool header_sound(const IndexHeader& h, int index_slot) {
    if (h.keys < 4 || h.keys % 2 != 0 || h.keylen < 5) return false;
    if (h.max_height < 1 || h.max_height > MAX_LEVELS) return false;
    if (h.height < 0 || h.height > h.max_height) return false;
    if (h.capacity < 1 || h.in_use < 0 || h.in_use > h.capacity) return false;
    if (h.root < 0 || h.root > h.capacity || (h.height == 0) != (h.root == 0)) return false;
    long node = 6L + long(h.keys) * (h.keylen + 4);
    if (node != db_slots[index_slot].reclen) return false;
    int bytes = descriptor_key_bytes(index_slot);
    if (bytes >= 0 && bytes + 4 != h.keylen) return false;
    return true;
}

bool region_slot(int x) {
    return x >= 0 && x < DB_SLOT_COUNT && db_slots[x].handle != SLOT_FREE && db_slots[x].reclen > 0;
}

// Working memory of one kind of call, kept from call to call as memory only
// (nothing read from a file outlives its call). A call of one kind never runs
// inside another of the same kind.
uint8_t* work_area(std::vector<uint8_t>& area, size_t size) {
    if (area.size() < size) area.resize(size);
    return area.data();
}

std::vector<uint8_t> find_memory, update_memory, key_memory, replace_memory;

// Lock of record 0 of the region: retried while another station holds it.
int lock_header(int x) {
    for (;;) {
        int rc = lock_acquire_sized(0, db_slots[x].reclen, x);
        if (rc != E_LOCKED) return rc;
        pl_sleep_ms(1);
    }
}

void unlock_header(int x) { lock_release_sized(0, db_slots[x].reclen, x); }

// The header locks an add or delete keeps until its own end, to release them
// with its others in one go.
bool keeping = false;
int kept[DB_MAX_INDEXES];
int nkept = 0;

// The end of an update's hold on the header: released, or kept.
void finish_header(int x) {
    if (!keeping) return unlock_header(x);
    for (int i = 0; i < nkept; ++i)
        if (kept[i] == x) return;
    if (nkept < int(sizeof kept / sizeof kept[0])) kept[nkept++] = x;
    else unlock_header(x);
}

// ---- insert and delete --------------------------------------------------
//
// An update reads what it needs and collects its node writes in memory; they
// reach the file when it finishes. An update that writes one record (a single
// node, the header unchanged) writes it as it stands. One that writes more (a
// split, rotation, borrow or merge, a new or emptied root, or a put's data
// record beside its keys) first writes the header flagged damaged, then its
// nodes, then the header sound: a stop between them leaves the index flagged,
// never a tree half changed that reads as sound. The flag sits in the second
// half of the header's 32 bytes, so a header write cut in half changes nothing
// (the first write) or leaves the flag (the last).

struct Level {
    int32_t node;
    int k;          // this node is child k of the node one level up
    int32_t left;   // neighbours under the same parent, 0 none
    int32_t right;
};

constexpr int MAX_PENDING = 64;   // distinct nodes one update can write (a delete and an insert)

struct Pending {
    int32_t node;
    uint8_t* bytes;
};

// The working state of one insert, delete or replacement.
struct Update {
    int x;
    int where;
    IndexHeader h;      // as changed by the update
    IndexHeader read;   // as read
    Geometry g;
    bool changed;
    int error;
    bool held;          // inside a put's hold: lock and flag are the hold's
    bool untouched;     // a write failed before any byte of the update reached the file
    bool strict;        // any failure flags the index, even one that left it untouched
    uint8_t* node[4];   // working nodes (neighbours, new nodes)
    uint8_t* lv[MAX_LEVELS + 1];  // the node of each level, as read on the way down
    uint8_t* key;       // key buffers (two keys, each with a child number)
    Level path[MAX_LEVELS + 1];
    Pending pending[MAX_PENDING];
    int npending;
    uint8_t* pending_area;
};

Update* active_update = nullptr;

// The index a re-keyed put holds: locked, flagged damaged on disk from before
// the data record is written until its keys are changed.
struct Hold {
    int x = -1;
    IndexHeader h;      // the header as the hold's updates leave it
    bool failed = false;
};
Hold hold;

// Takes the lock and reads the header: 0, or the error with the lock released.
int begin_update(Update& u, int x, int where) {
    std::memset(&u, 0, sizeof u);
    u.x = x;
    u.where = where;
    u.held = hold.x == x;
    if (u.held) {
        u.h = hold.h;
        u.h.damaged = 'N';   // the flag on disk is the hold's own
    } else {
        int rc = lock_header(x);
        if (rc) return rc;
        rc = key_read_header(x, &u.h);
        if (rc) {
            unlock_header(x);
            return rc;
        }
    }
    if (!header_sound(u.h, x)) {
        if (!u.held) unlock_header(x);
        msg_show(where, E_DAMAGED, db_slot_name(x));
        return -E_DAMAGED;
    }
    u.read = u.h;
    u.g = geometry(u.h);
    const size_t room = size_t(u.g.room);
    const size_t size = (4 + MAX_LEVELS + 1) * room + 2 * size_t(u.g.E) + MAX_PENDING * size_t(u.g.node);
    uint8_t* block = work_area(update_memory, size);
    std::memset(block, 0, size - MAX_PENDING * size_t(u.g.node));
    for (int i = 0; i < 4; ++i) u.node[i] = block + size_t(i) * room;
    for (int i = 0; i <= MAX_LEVELS; ++i) u.lv[i] = block + size_t(4 + i) * room;
    u.key = block + (4 + MAX_LEVELS + 1) * room;
    u.pending_area = u.key + 2 * size_t(u.g.E);
    active_update = &u;
    return 0;
}

int write_header(int x, IndexHeader h, char flag) {
    h.damaged = flag;
    uint8_t image[INDEX_HEADER_SIZE];
    key_header_to_file(&h, image);
    return db_write(image, 0, INDEX_HEADER_SIZE, x);
}

// The collected node writes. More than one record written (the header
// counting as one when changed) goes between the damaged and the sound
// header. 0, or the first write's error; *flagged tells whether the flag is
// on disk.
int flush(Update& u, bool* flagged) {
    *flagged = u.held;
    int records = u.npending + (u.changed ? 1 : 0);
    bool first = true;
    auto failed = [&](int rc) {
        u.untouched = first && !u.held && !u.strict && db_last_moved() == 0;
        return rc;
    };
    if (records > 1 && !u.held) {
        if (int rc = write_header(u.x, u.read, 'Y')) return failed(rc);
        *flagged = true;
        first = false;
    }
    for (int i = 0; i < u.npending; ++i) {
        if (int rc = db_write(u.pending[i].bytes, u.pending[i].node, u.g.node, u.x)) return failed(rc);
        first = false;
    }
    return 0;
}

// Ends every update: its writes go out; a failure marks the index damaged; a
// changed header is written; the lock of record 0 is released (or kept, or
// left to the put's hold, whose end writes the header).
int key_finish(Update& u) {
    bool flagged = u.held;
    if (u.error == 0 || u.error == E_NO_KEY) {
        int rc = flush(u, &flagged);
        if (rc) u.error = rc;
    }
    if (u.error > 0 && u.error != E_NO_KEY) {
        msg_show(u.where, u.error, db_slot_name(u.x));
        // The header as read, flagged: what the nodes say now is not known
        // (a write that failed before anything reached the file left the
        // index as it was).
        if (u.held) hold.failed = true;
        else if (u.read.damaged != 'Y' && !u.untouched) write_header(u.x, u.read, 'Y');
    } else if (u.held) {
        hold.h = u.h;
    } else if (u.changed || flagged) {
        int rc = write_header(u.x, u.h, 'N');
        if (rc && u.error == 0) {
            u.error = rc;
            msg_show(u.where, rc, db_slot_name(u.x));
        }
    }
    if (!u.held) finish_header(u.x);
    active_update = nullptr;
    return u.error;
}

int fail(Update& u, int error) {
    u.error = error;
    return key_finish(u);
}

Pending* pending_of(Update& u, int32_t n) {
    for (int i = 0; i < u.npending; ++i)
        if (u.pending[i].node == n) return &u.pending[i];
    return nullptr;
}

// Reads node n (as this update has changed it); a number outside 1..capacity
// or a count above M is damage.
int read_node(Update& u, int32_t n, uint8_t* buf) {
    if (n < 1 || n > u.h.capacity) return E_DAMAGED;
    if (const Pending* p = pending_of(u, n)) {
        std::memcpy(buf, p->bytes, size_t(u.g.node));
    } else if (int rc = db_read(buf, n, u.g.node, u.x)) {
        return rc;
    }
    std::memset(buf + u.g.node, 0, size_t(u.g.room - u.g.node));
    if (node_count(buf) > u.g.M) return E_DAMAGED;
    return 0;
}

// Node n is to be written with buf's node bytes (a node written twice in one
// update is written once, as last given).
int write_node(Update& u, int32_t n, const uint8_t* buf) {
    if (n < 1 || n > u.h.capacity) return E_DAMAGED;
    Pending* p = pending_of(u, n);
    if (!p) {
        if (u.npending >= MAX_PENDING) return E_DAMAGED;
        p = &u.pending[u.npending];
        p->node = n;
        p->bytes = u.pending_area + size_t(u.npending) * size_t(u.g.node);
        ++u.npending;
    }
    std::memcpy(p->bytes, buf, size_t(u.g.node));
    return 0;
}

int write_free(Update& u, int32_t n, uint8_t* buf) {
    std::memset(buf, 0xFF, size_t(u.g.node));
    return write_node(u, n, buf);
}

// The first free node of from..to, tested node by node: 0 none, the node, or
// minus a read error.
int32_t test_nodes(Update& u, int32_t from, int32_t to) {
    for (int32_t n = from; n <= to; ++n) {
        int rc = db_test_free(n, u.g.node, u.x);
        if (rc == 0) return n;
        if (rc != E_IN_USE) return -rc;
    }
    return 0;
}

// The same over a run of consecutive nodes read in few calls: the run grows
// from a few nodes to a scan buffer's worth, so a hint that points at a free
// node costs one small read. A read that fails (a short one at the end of
// the file) is done again node by node, which finds what lies before the
// failing node and reports the failure where a node-by-node scan would.
int32_t scan_nodes(Update& u, int32_t from, int32_t to) {
    constexpr int SCAN_BYTES = 8192;
    uint8_t scan[SCAN_BYTES];
    const int size = u.g.node;
    const int32_t most = size >= 6 ? SCAN_BYTES / size : 0;
    if (most < 2) return test_nodes(u, from, to);
    int32_t run = most < 4 ? most : 4;
    for (int32_t n = from; n <= to;) {
        int32_t count = run;
        if (count > to - n + 1) count = to - n + 1;
        int64_t at = int64_t(n) * size;
        if (at + int64_t(count) * size > INT32_MAX) return test_nodes(u, n, to);
        int rc = db_seek(u.x, int32_t(at));
        if (!rc) rc = db_read(scan, -1, count * size, u.x);
        if (rc) {
            int32_t r = test_nodes(u, n, n + count - 1);
            if (r) return r;
        } else {
            for (int32_t i = 0; i < count; ++i) {
                const uint8_t* p = scan + size_t(i) * size_t(size);
                if (p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF && p[3] == 0xFF && p[4] == 0xFF && p[5] == 0xFF)
                    return n + i;
            }
        }
        n += count;
        run = run * 2 < most ? run * 2 : most;
    }
    return 0;
}

// A free node: scanning from the hint to the capacity, then from 1. -1 none,
// or minus a read error.
int32_t find_free_node(Update& u) {
    const IndexHeader& h = u.h;
    if (h.in_use >= h.capacity) return -1;
    int32_t start = (h.free_hint < 1 || h.free_hint > h.capacity) ? 1 : h.free_hint;
    // Nodes this update is about to write are not free, whatever the file says.
    auto first_free = [&](int32_t from, int32_t to) {
        int32_t n = scan_nodes(u, from, to);
        while (n > 0 && pending_of(u, n)) n = n < to ? scan_nodes(u, n + 1, to) : 0;
        return n;
    };
    int32_t n = first_free(start, h.capacity);
    if (n == 0 && start > 1) n = first_free(1, start - 1);
    return n == 0 ? -1 : n;
}

int free_node_error(int32_t n) { return n == -1 ? E_FULL : int(-n); }

// Inserts entry e (key and child) into node n before any key not below it.
void insert_entry(uint8_t* n, const uint8_t* e, const Geometry& g) {
    int c = node_count(n);
    int i = c;
    while (i >= 1 && compare(key_at(n, i, g), e, g) >= 0) --i;
    std::memmove(entry(n, i + 2, g), entry(n, i + 1, g), size_t((c - i) * g.E));
    std::memcpy(entry(n, i + 1, g), e, size_t(g.E));
    set_count(n, c + 1);
}

// Removes entry k (key k and child k); the last entry becomes zeros.
void remove_entry(uint8_t* n, int k, const Geometry& g) {
    int c = node_count(n);
    std::memmove(entry(n, k, g), entry(n, k + 1, g), size_t((c - k) * g.E));
    std::memset(entry(n, c, g), 0, size_t(g.E));
    set_count(n, c - 1);
}

// Node A (M+1 keys, child k of P) gives its first key through P to its left
// neighbour Lf; A's child 0 goes with it and A's child 1 becomes its child 0.
void rotate_left(uint8_t* a, uint8_t* p, int k, uint8_t* lf, const Geometry& g) {
    int l = node_count(lf);
    std::memcpy(key_at(lf, l + 1, g), key_at(p, k, g), size_t(g.L));
    set_child(lf, l + 1, child(a, 0, g), g);
    set_count(lf, l + 1);
    std::memcpy(key_at(p, k, g), key_at(a, 1, g), size_t(g.L));
    set_child(a, 0, child(a, 1, g), g);
    remove_entry(a, 1, g);
}

// Node A (M+1 keys, child k of P) gives its last key through P to its right
// neighbour R; A's last child becomes R's child 0 and R's child 0 its child 1.
void rotate_right(uint8_t* a, uint8_t* p, int k, uint8_t* r, const Geometry& g) {
    int c = node_count(a), rc = node_count(r);
    std::memmove(entry(r, 2, g), entry(r, 1, g), size_t(rc * g.E));
    std::memcpy(key_at(r, 1, g), key_at(p, k + 1, g), size_t(g.L));
    set_child(r, 1, child(r, 0, g), g);
    set_child(r, 0, child(a, c, g), g);
    set_count(r, rc + 1);
    std::memcpy(key_at(p, k + 1, g), key_at(a, c, g), size_t(g.L));
    std::memset(entry(a, c, g), 0, size_t(g.E));
    set_count(a, c - 1);
}

int write_three(Update& u, int32_t pn, uint8_t* p, int32_t an, uint8_t* a, int32_t bn, uint8_t* b) {
    int rc = write_node(u, pn, p);
    if (!rc) rc = write_node(u, an, a);
    if (!rc) rc = write_node(u, bn, b);
    return rc;
}

// The insert proper; returns 0 or the error, the caller finishes.
int insert_into(Update& u, const uint8_t* key) {
    const Geometry& g = u.g;
    IndexHeader& h = u.h;
    uint8_t* nb = u.node[1];
    uint8_t* carried = u.key;   // key followed by the child number at its right
    std::memcpy(carried, key, size_t(g.L));
    be_put32(carried + g.L, 0);

    // Descent to the leaf, remembering each node, its place and its neighbours.
    // Nothing on the path changes before the way back up reaches it, so each
    // node is read once.
    int32_t n = h.root;
    for (int level = 1; level <= h.height; ++level) {
        uint8_t* a = u.lv[level];
        if (int rc = read_node(u, n, a)) return rc;
        u.path[level].node = n;
        if (level == h.height) break;
        int c = node_count(a);
        int pos = c;
        while (pos >= 1 && compare(key_at(a, pos, g), carried, g) >= 0) --pos;
        Level& below = u.path[level + 1];
        below.k = pos;
        below.left = pos > 0 ? child(a, pos - 1, g) : 0;
        below.right = pos < c ? child(a, pos + 1, g) : 0;
        n = child(a, pos, g);
    }

    for (int level = h.height; level >= 1; --level) {
        const Level& at = u.path[level];
        uint8_t* a = u.lv[level];
        insert_entry(a, carried, g);
        if (node_count(a) <= g.M) return write_node(u, at.node, a);

        if (level > 1) {
            int32_t pn = u.path[level - 1].node;
            uint8_t* p = u.lv[level - 1];
            bool split = false;
            if (at.left) {
                if (int rc = read_node(u, at.left, nb)) return rc;
                int l = node_count(nb);
                if (l >= 1 && l < g.M) {
                    if (at.k < 1 || at.k > node_count(p)) return E_DAMAGED;
                    rotate_left(a, p, at.k, nb, g);
                    return write_three(u, pn, p, at.node, a, at.left, nb);
                }
                split = l == 0;
            }
            if (!split && at.right) {
                if (int rc = read_node(u, at.right, nb)) return rc;
                int r = node_count(nb);
                if (r >= 1 && r < g.M) {
                    if (at.k + 1 > node_count(p)) return E_DAMAGED;
                    rotate_right(a, p, at.k, nb, g);
                    return write_three(u, pn, p, at.node, a, at.right, nb);
                }
            }
        }

        // Split: the node keeps keys 1..D, key D+1 goes up with the new node Z,
        // which takes child D+1 and keys D+2..M+1 with their children.
        int32_t z = find_free_node(u);
        if (z < 1) return free_node_error(z);
        int d = (g.M + 1) / 2;
        int moved = node_count(a) - (d + 1);
        std::memset(nb, 0, size_t(g.room));
        set_child(nb, 0, child(a, d + 1, g), g);
        std::memcpy(entry(nb, 1, g), entry(a, d + 2, g), size_t(moved * g.E));
        set_count(nb, moved);
        std::memcpy(carried, key_at(a, d + 1, g), size_t(g.L));
        be_put32(carried + g.L, uint32_t(z));
        std::memset(entry(a, d + 1, g), 0, size_t(g.room - (6 + d * g.E)));
        set_count(a, d);
        if (int rc = write_node(u, at.node, a)) return rc;
        if (int rc = write_node(u, z, nb)) return rc;
        h.free_hint += 1;
        h.in_use += 1;
        u.changed = true;
    }

    // No level left: a new root over the old one (none for an empty index).
    if (h.height + 1 > h.max_height) return E_DAMAGED;
    int32_t r = find_free_node(u);
    if (r < 1) return free_node_error(r);
    uint8_t* a = u.node[0];
    std::memset(a, 0, size_t(g.room));
    set_child(a, 0, h.root, g);
    std::memcpy(entry(a, 1, g), carried, size_t(g.E));
    set_count(a, 1);
    if (int rc = write_node(u, r, a)) return rc;
    h.free_hint = r + 1;
    h.in_use += 1;
    h.root = r;
    h.height += 1;
    u.changed = true;
    return 0;
}

// Merges node B (child j+1 of P) into its left neighbour A (child j) with
// P's key j+1 between them; B becomes free.
int merge_nodes(Update& u, int32_t an, uint8_t* a, int32_t bn, uint8_t* b, uint8_t* p, int j) {
    const Geometry& g = u.g;
    int ac = node_count(a), bc = node_count(b);
    if (ac + 1 + bc > g.M || j + 1 > node_count(p)) return E_DAMAGED;
    std::memcpy(key_at(a, ac + 1, g), key_at(p, j + 1, g), size_t(g.L));
    set_child(a, ac + 1, child(b, 0, g), g);
    std::memcpy(entry(a, ac + 2, g), entry(b, 1, g), size_t(bc * g.E));
    set_count(a, ac + 1 + bc);
    if (int rc = write_node(u, an, a)) return rc;
    if (int rc = write_free(u, bn, b)) return rc;
    u.h.free_hint = bn;
    u.h.in_use -= 1;
    u.changed = true;
    return 0;
}

// The delete proper; returns 0, 33 or the error, the caller finishes.
int delete_from(Update& u, const uint8_t* key) {
    const Geometry& g = u.g;
    IndexHeader& h = u.h;
    if (h.height == 0) return E_NO_KEY;
    uint8_t* nb = u.node[1];
    uint8_t* lf = u.node[3];
    uint8_t* target = u.key;            // the key to remove at the current level
    uint8_t* successor = u.key + g.E;
    std::memcpy(target, key, size_t(g.L));

    // Descent: the wanted key's place, and the first key above it in each node;
    // at the leaf that is the in-order successor of a key found higher up.
    // Each node of the path is read once: its buffer follows every change made
    // to it on the way back up.
    int found_level = 0, found_pos = 0;
    bool have_successor = false;
    int32_t n = h.root;
    for (int level = 1; level <= h.height; ++level) {
        uint8_t* a = u.lv[level];
        if (int rc = read_node(u, n, a)) return rc;
        u.path[level].node = n;
        int c = node_count(a);
        int next = c;
        have_successor = false;
        for (int k = 1; k <= c; ++k) {
            int cmp = compare(key_at(a, k, g), target, g);
            if (cmp == 0) {
                found_level = level;
                found_pos = k;
            } else if (cmp > 0) {
                std::memcpy(successor, key_at(a, k, g), size_t(g.L));
                have_successor = true;
                next = k - 1;
                break;
            }
        }
        if (level == h.height) break;
        Level& below = u.path[level + 1];
        below.k = next;
        below.left = next > 0 ? child(a, next - 1, g) : 0;
        below.right = next < c ? child(a, next + 1, g) : 0;
        n = child(a, next, g);
    }
    if (found_level == 0) return E_NO_KEY;
    if (found_level < h.height) {
        if (!have_successor) return E_DAMAGED;
        int32_t fn = u.path[found_level].node;
        uint8_t* f = u.lv[found_level];
        if (found_pos > node_count(f)) return E_DAMAGED;
        std::memcpy(key_at(f, found_pos, g), successor, size_t(g.L));
        if (int rc = write_node(u, fn, f)) return rc;
        std::memcpy(target, successor, size_t(g.L));
    }

    const int m = g.M / 2;
    for (int level = h.height; level >= 1; --level) {
        const Level& at = u.path[level];
        uint8_t* a = u.lv[level];
        int c = node_count(a), pos = 0;
        for (int k = 1; k <= c && !pos; ++k)
            if (compare(key_at(a, k, g), target, g) == 0) pos = k;
        if (!pos) return E_DAMAGED;
        remove_entry(a, pos, g);
        int cnt = node_count(a);
        if (cnt >= m || (cnt > 0 && level == 1)) return write_node(u, at.node, a);
        if (level == 1) {
            if (h.height != 1) return E_DAMAGED;
            h.in_use -= 1;
            h.root = 0;
            h.height = 0;
            h.free_hint = 1;
            u.changed = true;
            return write_free(u, at.node, a);
        }

        // Underflow: merge with or borrow from a neighbour under the parent P.
        int32_t pn = u.path[level - 1].node;
        uint8_t* p = u.lv[level - 1];
        int pc = node_count(p), k = at.k;
        int r = 0, l = 0;
        if (at.right) {
            if (int rc = read_node(u, at.right, nb)) return rc;
            r = node_count(nb);
        }
        int merge_at = -1;   // P's child index of the left node of a merge
        if (at.right && r == m) {
            if (k + 1 > pc) return E_DAMAGED;
            if (int rc = merge_nodes(u, at.node, a, at.right, nb, p, k)) return rc;
            merge_at = k;
        } else {
            if (at.left) {
                if (int rc = read_node(u, at.left, lf)) return rc;
                l = node_count(lf);
            }
            if (r == 0 && l > m) {
                // Borrow from the left: P's key k comes down in front, the
                // neighbour's last child becomes child 0, its last key goes up.
                if (k < 1 || k > pc) return E_DAMAGED;
                std::memmove(entry(a, 2, g), entry(a, 1, g), size_t(cnt * g.E));
                std::memcpy(key_at(a, 1, g), key_at(p, k, g), size_t(g.L));
                set_child(a, 1, child(a, 0, g), g);
                set_child(a, 0, child(lf, l, g), g);
                set_count(a, cnt + 1);
                std::memcpy(key_at(p, k, g), key_at(lf, l, g), size_t(g.L));
                std::memset(entry(lf, l, g), 0, size_t(g.E));
                set_count(lf, l - 1);
                return write_three(u, pn, p, at.node, a, at.left, lf);
            }
            if (at.left && l == m) {
                if (k < 1) return E_DAMAGED;
                if (int rc = merge_nodes(u, at.left, lf, at.node, a, p, k - 1)) return rc;
                merge_at = k - 1;
            } else {
                // Borrow from the right: P's key k+1 comes down at the end with
                // the neighbour's child 0; its key 1 goes up, child 1 becomes 0.
                if (!at.right || r < 1 || k + 1 > pc) return E_DAMAGED;
                std::memcpy(key_at(a, cnt + 1, g), key_at(p, k + 1, g), size_t(g.L));
                set_child(a, cnt + 1, child(nb, 0, g), g);
                set_count(a, cnt + 1);
                std::memcpy(key_at(p, k + 1, g), key_at(nb, 1, g), size_t(g.L));
                set_child(nb, 0, child(nb, 1, g), g);
                remove_entry(nb, 1, g);
                return write_three(u, pn, p, at.node, a, at.right, nb);
            }
        }

        // After a merge the separator leaves P; a root left without keys goes.
        int32_t left_node = merge_at == k ? at.node : at.left;
        if (pc == 1) {
            if (level - 1 != 1) return E_DAMAGED;
            if (int rc = write_free(u, pn, p)) return rc;
            h.height -= 1;
            h.root = left_node;
            h.free_hint = pn;
            h.in_use -= 1;
            u.changed = true;
            return 0;
        }
        std::memcpy(target, key_at(p, merge_at + 1, g), size_t(g.L));
    }
    return 0;
}

// ---- search -------------------------------------------------------------

// One descent from the root for key s (L bytes): the result key into out.
// 0, or minus 32 (damage) or a node read failure (1).
int find_descent(int x, const IndexHeader& h, const Geometry& g, uint8_t* node, const uint8_t* s, int how,
                 uint8_t* out) {
    std::memset(out, 0, size_t(g.L));
    int32_t n = h.root;
    for (int level = 1; level <= h.height; ++level) {
        if (n < 1 || n > h.capacity) return -E_DAMAGED;
        if (db_read(node, n, g.node, x) != 0) return 1;
        int c = node_count(node);
        if (c > g.M) return -E_DAMAGED;
        int next = c;
        bool done = false;
        for (int k = 1; k <= c; ++k) {
            int cmp = compare(key_at(node, k, g), s, g);
            if (how < 0) {
                if (cmp < 0) {
                    std::memcpy(out, key_at(node, k, g), size_t(g.L));
                    continue;
                }
                next = k - 1;
                break;
            }
            if (how == 0 && cmp == 0) {
                std::memcpy(out, key_at(node, k, g), size_t(g.L));
                done = true;
                break;
            }
            if (cmp > 0) {
                std::memcpy(out, key_at(node, k, g), size_t(g.L));
                next = k - 1;
                break;
            }
        }
        if (done || level == h.height) break;
        n = child(node, next, g);
        if (n == 0) break;
    }
    return 0;
}

}  // namespace

void key_header_to_file(const IndexHeader* h, uint8_t out[INDEX_HEADER_SIZE]) {
    std::memset(out, 0, INDEX_HEADER_SIZE);
    be_put32(out + 0, uint32_t(h->free_hint));
    be_put32(out + 4, uint32_t(h->in_use));
    be_put32(out + 8, uint32_t(h->capacity));
    be_put32(out + 12, uint32_t(h->unused));
    be_put32(out + 16, uint32_t(h->root));
    be_put16(out + 20, uint16_t(h->height));
    be_put16(out + 22, uint16_t(h->keylen));
    be_put16(out + 24, uint16_t(h->keys));
    be_put16(out + 26, uint16_t(h->max_height));
    out[28] = uint8_t(h->damaged);
}

void key_header_from_file(const uint8_t in[INDEX_HEADER_SIZE], IndexHeader* h) {
    h->free_hint = int32_t(be_get32(in + 0));
    h->in_use = int32_t(be_get32(in + 4));
    h->capacity = int32_t(be_get32(in + 8));
    h->unused = int32_t(be_get32(in + 12));
    h->root = int32_t(be_get32(in + 16));
    h->height = int16_t(be_get16(in + 20));
    h->keylen = int16_t(be_get16(in + 22));
    h->keys = int16_t(be_get16(in + 24));
    h->max_height = int16_t(be_get16(in + 26));
    h->damaged = char(in[28]);
}

int key_read_header(int index_slot, IndexHeader* out) {
    uint8_t image[INDEX_HEADER_SIZE];
    // Another station's search or update holds the header only for a moment.
    int rc = db_read_wait(image, 0, INDEX_HEADER_SIZE, index_slot);
    if (rc) return rc;
    key_header_from_file(image, out);
    return 0;
}

namespace {

// The start of one descent of a search: record 0 of the region locked
// (retried while another station holds it; a lock that cannot be had for
// another reason, a full lock table, is passed over and the search runs
// without it), the header read and checked. 0 with *locked telling whether
// the lock is held; or minus the read error, -32, or -33 for an empty index,
// with the lock released.
int find_begin(int x, IndexHeader* h, bool* locked) {
    *locked = lock_header(x) == 0;
    int rc = key_read_header(x, h);
    if (!rc && !header_sound(*h, x)) {
        msg_show(WHERE_FIND, E_DAMAGED, db_slot_name(x));
        rc = E_DAMAGED;
    }
    if (!rc && h->damaged != 'N') rc = E_DAMAGED;
    if (!rc && h->height == 0) rc = E_NO_KEY;
    if (rc && *locked) {
        unlock_header(x);
        *locked = false;
    }
    return -rc;
}

}  // namespace

int32_t key_find(void* keyp, int len, int how, int x) {
    if (!region_slot(x)) return -E_CLOSED;
    uint8_t* key = static_cast<uint8_t*>(keyp);
    int n = 1;
    bool multi = how > 1 || how < -1;
    if (multi) {
        n = how < 0 ? -how : how;
        how = how < 0 ? -1 : 1;
    }
    IndexHeader h;
    bool locked = false;
    int rc = find_begin(x, &h, &locked);
    if (rc) return rc;
    Geometry g = geometry(h);
    if (len < 0) len = 0;
    if (len > g.L) len = g.L;
    std::memset(key + len, 0, size_t(g.L - len));

    uint8_t* block = work_area(find_memory, size_t(g.node) + 2 * size_t(g.L));
    uint8_t* node = block;
    uint8_t* search = block + g.node;
    uint8_t* result = search + g.L;
    std::memcpy(search, key, size_t(g.L));

    int32_t out = 0;
    int written = 0;
    for (;;) {
        uint8_t* slot = key + size_t(written) * size_t(g.L);
        // Each further descent of a fetch starts like the first, from the
        // header as it is now: another station may have split or merged the
        // root, or freed nodes, since the last one. The geometry is the
        // slot's and cannot change (the header check holds it to the slot).
        int d = written == 0 ? 0 : find_begin(x, &h, &locked);
        if (d < 0 && d != -E_NO_KEY) {
            out = d;
            break;
        }
        const bool emptied = d == -E_NO_KEY;   // meanwhile: nothing follows
        if (!emptied) d = find_descent(x, h, g, node, search, how, result);
        if (locked) {
            unlock_header(x);
            locked = false;
        }
        if (d < 0) {
            msg_show(WHERE_FIND, E_DAMAGED, db_slot_name(x));
            out = d;
            break;
        }
        int32_t recno = 0;
        if (emptied) {
            std::memset(result, 0, size_t(g.L));
            recno = -E_NO_KEY;
        } else if (d == 0) {
            recno = int32_t(be_get32(result + g.L - 4));
            if (recno == 0 || (how == 0 && std::memcmp(result, key, size_t(len)) != 0)) recno = -E_NO_KEY;
        } else {
            std::memset(result, 0, size_t(g.L));
        }
        std::memcpy(search, result, size_t(g.L));
        std::memcpy(slot, result, size_t(g.L));
        if (!multi) {
            out = recno;
            break;
        }
        if (recno < 0) be_put32(slot + g.L - 4, uint32_t(recno));
        ++written;
        if (recno <= 0 || written >= n) {
            out = written;
            break;
        }
    }
    return out;
}

int key_insert(const uint8_t* key, int x) {
    if (!region_slot(x)) return E_CLOSED;
    Update u;
    int rc = begin_update(u, x, WHERE_INSERT);
    if (rc == -E_DAMAGED) return E_DAMAGED;
    if (rc) {
        msg_show(WHERE_INSERT, rc, "");
        return rc;
    }
    if (u.h.damaged != 'N') {
        u.error = 0;
        key_finish(u);
        return E_DAMAGED;
    }
    return fail(u, insert_into(u, key));
}

int key_delete(uint8_t* key, int x) {
    if (!region_slot(x)) return E_CLOSED;
    Update u;
    int rc = begin_update(u, x, WHERE_DELETE);
    if (rc == -E_DAMAGED) return E_DAMAGED;
    if (rc) return rc;
    if (u.h.damaged != 'N') return fail(u, E_DAMAGED);
    rc = delete_from(u, key);
    std::memcpy(key, u.key, size_t(u.g.L));   // the caller's key is working storage
    return fail(u, rc);
}

int key_replace(const uint8_t* old_key, const uint8_t* new_key, int x) {
    if (!region_slot(x)) return E_CLOSED;
    Update u;
    int rc = begin_update(u, x, WHERE_DELETE);
    if (rc == -E_DAMAGED) return E_DAMAGED;
    if (rc) return rc;
    if (u.h.damaged != 'N') return fail(u, E_DAMAGED);
    std::vector<uint8_t>& copy = replace_memory;
    copy.assign(new_key, new_key + u.g.L);
    rc = delete_from(u, old_key);
    int missing = rc == E_NO_KEY ? rc : 0;
    if (missing) rc = 0;
    if (!rc) {
        u.where = WHERE_INSERT;
        rc = insert_into(u, copy.data());
    }
    // The record these keys follow is written already: a failure leaves the
    // index out of step with it, written or not, and so flagged.
    u.strict = true;
    rc = fail(u, rc);
    return rc ? rc : missing;
}

int key_hold(int x) {
    if (!region_slot(x) || hold.x >= 0) return E_CLOSED;
    int rc = lock_header(x);
    if (rc) return rc;
    IndexHeader h;
    rc = key_read_header(x, &h);
    if (!rc && (!header_sound(h, x) || h.damaged != 'N')) rc = E_DAMAGED;
    if (!rc) rc = write_header(x, h, 'Y');
    if (rc) {
        unlock_header(x);
        return rc;
    }
    hold.x = x;
    hold.h = h;
    hold.failed = false;
    return 0;
}

int key_unhold(int x) {
    if (hold.x < 0 || hold.x != x) return E_CLOSED;
    int rc = hold.failed ? E_DAMAGED : write_header(x, hold.h, 'N');
    unlock_header(x);
    hold.x = -1;
    return rc;
}

void key_keep_locks(bool keep) {
    keeping = keep;
    if (!keep) nkept = 0;
}

int key_kept_locks(int* index_slots, int cap) {
    int n = nkept < cap ? nkept : cap;
    for (int i = 0; i < n; ++i) index_slots[i] = kept[i];
    return n;
}

int32_t key_find_free_node() {
    if (!active_update) return -1;
    int32_t n = find_free_node(*active_update);
    return n < 1 ? -1 : n;
}

int key_build(uint8_t* out, int32_t recno, int s, int x, int* length_out) {
    bool old_values = recno < 0;
    int64_t number = recno < 0 ? -int64_t(recno) : int64_t(recno);
    const FieldDescriptor* f = region_slot(x) ? db_slots[x].fields : nullptr;
    int length = 0, fields = 0;
    for (; f && f->rectype != 0xFF; ++f) {
        if (f->rectype != 1) continue;
        const FieldDescriptor* d = fld_find_descriptor(2, f->element, s);
        if (!d || !d->pos || d->length != f->length) {
            msg_show(WHERE_BUILD, E_NO_FIELD, "");
            return E_NO_FIELD;
        }
        const uint8_t* from = d->pos;
        if (old_values && d->flag != 'P' && d->old) from = d->old;
        std::memcpy(out + length, from, d->length);
        length += d->length;
        ++fields;
    }
    if (fields == 0) {
        msg_show(WHERE_BUILD, E_NO_FIELD, "");
        return E_NO_FIELD;
    }
    be_put32(out + length, uint32_t(number));
    length += 4;
    if (length_out) *length_out = length;
    return 0;
}

int key_update(int32_t recno, int s, int index, int mode) {
    if (s < 0 || s >= DB_SLOT_COUNT) return E_CLOSED;
    if (recno < 1) return E_RECNO;
    FileSlot& data = db_slots[s];
    int first = index < 0 ? 0 : index, last = index < 0 ? DB_MAX_INDEXES - 1 : index;
    if (first >= DB_MAX_INDEXES) return E_HANDLE;
    for (int i = first; i <= last; ++i) {
        int fileno = data.index_pairs[i][0];
        char kind = char(data.index_pairs[i][1]);
        if (index < 0) {
            if (fileno == 0 || fileno == 0xFF) break;
            if (kind != 'P' && kind != 'S') continue;
        }
        int x = db_find_slot(data.module, data.company, fileno);
        if (x < 0) return db_report_error(E_HANDLE, s);
        // Key buffer sized by the index's own fields.
        int bytes = descriptor_key_bytes(x);
        if (bytes < 0) {
            msg_show(WHERE_BUILD, E_NO_FIELD, "");
            return E_NO_FIELD;
        }
        uint8_t* key = work_area(key_memory, 2 * (size_t(bytes) + 8));
        int length = 0;
        int rc;
        if (mode == 2) {
            uint8_t* now = key + size_t(bytes) + 8;
            rc = key_build(key, -recno, s, x, &length);
            if (!rc) rc = key_build(now, recno, s, x, &length);
            if (!rc) rc = key_replace(key, now, x);
        } else {
            rc = key_build(key, mode == -1 ? -recno : recno, s, x, &length);
            if (!rc) rc = mode == 1 ? key_insert(key, x) : key_delete(key, x);
        }
        if (rc) return rc;
    }
    return 0;
}
