// Rebuilding index regions from the data records, in memory, then writing
// them over the old ones.
#include "tools/setup/lib/rebuild.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/platform/platform.h"
#include "tools/setup/lib/check.h"
#include "tools/setup/lib/setup.h"

namespace {

// The index header's size and its damaged flag.
constexpr int IH_SIZE = 32, IH_FLAG = 28;

int fail(std::string* error, int code, const std::string& text) {
    if (error) *error = text;
    return code;
}

std::string two(int n) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", n % 100);
    return b;
}

bool is_free(const uint8_t* rec) {
    for (int i = 0; i < 6; ++i)
        if (rec[i] != 0xFF) return false;
    return true;
}

// The file held exclusively, read whole.
struct HeldFile {
    int fd = -1;
    std::vector<uint8_t> image;
    ~HeldFile() {
        if (fd >= 0) pl_close(fd);
    }
};

bool read_only_fs(const std::string& path) {
    struct statvfs v;
    return statvfs(path.c_str(), &v) == 0 && (v.f_flag & ST_RDONLY);
}

int hold_file(const std::string& path, HeldFile* f, std::string* error) {
    if (int e = pl_open(path.c_str(), 1, &f->fd)) {
        if (e == 13 && read_only_fs(path))
            return fail(error, E_FILE_LOCKED, path + " lies on a read-only file system: it cannot be rebuilt there");
        if (e == 13) return fail(error, E_FILE_LOCKED, path + " is in use by another station: it cannot be rebuilt now");
        return fail(error, e == 2 ? E_NOT_FOUND : E_PATH, "cannot open " + path);
    }
    struct stat st;
    if (fstat(f->fd, &st) != 0) return fail(error, E_PATH, "cannot read " + path);
    f->image.resize(size_t(st.st_size));
    size_t got = 0;
    if (pl_pread(f->fd, f->image.data(), f->image.size(), 0, &got) != 0 || got != f->image.size())
        return fail(error, E_SHORT, "cannot read " + path);
    return 0;
}

int put_bytes(int fd, int64_t offset, const uint8_t* p, size_t n, const std::string& path, std::string* error) {
    size_t put = 0;
    if (pl_pwrite(fd, p, n, offset, &put) != 0 || put != n)
        return fail(error, pl_errno == 28 ? E_DISK_FULL : E_PATH, "cannot write " + path);
    return 0;
}

// The regions of the file. When the header of the last index region does not
// fit its layout (the dictionary has given the index another key, and so
// another node size, or the header is ruined), that region is given the nodes
// the data capacity needs, behind the regions before it: *sized then.
int locate_regions(const std::vector<uint8_t>& img, const DictFile& data, const std::vector<IndexLayout>& idx,
                   std::vector<FileRegion>* regs, bool* sized, const std::string& path, std::string* error) {
    *sized = false;
    std::string why;
    const bool whole = chk_regions(img, data, idx, regs, &why) == 0;
    if (whole && (idx.empty() || chk_index_plausible(img, regs->back().base, idx.back()))) return 0;
    if (!whole && (idx.empty() || regs->size() != idx.size()))
        return fail(error, E_DAMAGED, path + ": " + why + "; its regions cannot be located");
    if (whole) regs->pop_back();
    const FileRegion& prev = regs->back();
    FileRegion r;
    r.fileno = idx.back().fileno;
    r.base = prev.base + (int64_t(prev.capacity) + 3) * prev.reclen;
    r.reclen = idx.back().reclen;
    r.capacity = setup_index_capacity(regs->front().capacity);
    regs->push_back(r);
    *sized = true;
    return 0;
}

// Keys per node of each level: t nodes for n items, every node but the root
// holding m to M keys, aiming at three quarters full so that the next inserts
// find room.
int nodes_for(int n, int M) {
    const int m = M / 2, target = M - M / 4;
    int lo = (n + 1 + M) / (M + 1);          // ceil((n + 1) / (M + 1))
    int hi = (n + 1) / (m + 1);
    int t = (n + 1 + target) / (target + 1);  // ceil((n + 1) / (target + 1))
    return std::max(lo, std::min(t, hi));
}

}  // namespace

int rebuild_region(const std::vector<const uint8_t*>& keys, int L, int M, int reclen, int32_t capacity,
                   int max_height, uint8_t* region) {
    const int E = L + 4;
    std::memset(region, 0xFF, size_t(capacity + 3) * size_t(reclen));
    auto node_at = [&](int32_t n) { return region + size_t(n) * size_t(reclen); };
    int32_t used = 0, root = 0;
    int height = 0;
    // Bottom-up: each level's nodes take consecutive items; the item between
    // two nodes goes up to the level above, whose nodes take the nodes below
    // as their children in order.
    std::vector<const uint8_t*> items = keys;
    std::vector<int32_t> below;   // nodes of the level below, in order
    while (!items.empty() || !below.empty()) {
        int n = int(items.size());
        int t = n <= M ? 1 : nodes_for(n, M);
        int k = n - (t - 1), base = k / t, extra = k % t;
        std::vector<const uint8_t*> up;
        std::vector<int32_t> level;
        size_t at = 0, child = 0;
        for (int i = 0; i < t; ++i) {
            if (used >= capacity) return E_FULL;
            int32_t no = ++used;
            uint8_t* nd = node_at(no);
            std::memset(nd, 0, size_t(reclen));
            int c = base + (i < extra ? 1 : 0);
            be_put16(nd, uint16_t(c));
            if (!below.empty()) be_put32(nd + 2, uint32_t(below[child++]));
            for (int j = 1; j <= c; ++j) {
                uint8_t* e = nd + 6 + (j - 1) * E;
                std::memcpy(e, items[at++], size_t(L));
                if (!below.empty()) be_put32(e + L, uint32_t(below[child++]));
            }
            if (i + 1 < t) up.push_back(items[at++]);
            level.push_back(no);
        }
        ++height;
        if (height > max_height) return E_DAMAGED;
        if (t == 1) {
            root = level[0];
            break;
        }
        items = std::move(up);
        below = std::move(level);
    }
    uint8_t* h = region;
    std::memset(h, 0, size_t(reclen));
    be_put32(h, uint32_t(used + 1));
    be_put32(h + 4, uint32_t(used));
    be_put32(h + 8, uint32_t(capacity));
    be_put32(h + 16, uint32_t(root));
    be_put16(h + 20, uint16_t(height));
    be_put16(h + 22, uint16_t(L));
    be_put16(h + 24, uint16_t(M));
    be_put16(h + 26, uint16_t(max_height));
    h[28] = 'N';
    return 0;
}

int setup_rebuild_index(const std::string& dir, const std::string& module, const std::string& company,
                        int fileno, RebuildResult* result, std::string* error) {
    *result = RebuildResult{};
    DictDefinition def;
    std::string path;
    int rc = setup_locate(dir, module, company, fileno, &def, &path, error);
    if (rc) return rc;
    const DictFile* asked = dict_find(def, fileno);
    const DictFile* data = asked->kind == 'K' ? dict_find(def, asked->data_file) : asked;
    std::vector<IndexLayout> idx;
    if (dict_index_layouts(def, *data, &idx, error)) return E_BAD_DEFINITION;
    std::vector<size_t> which;   // pair positions to rebuild
    for (size_t i = 0; i < idx.size(); ++i)
        if (asked->kind != 'K' || idx[i].fileno == fileno) which.push_back(i);
    if (asked->kind == 'K' && which.empty())
        return fail(error, E_NO_DEFINITION, "file " + two(fileno) + " is not an index of " + path);

    HeldFile f;
    if ((rc = hold_file(path, &f, error))) return rc;
    std::vector<uint8_t>& img = f.image;
    const int64_t old_size = int64_t(img.size());
    std::vector<FileRegion> regs;
    bool sized = false;
    if ((rc = locate_regions(img, *data, idx, &regs, &sized, path, error))) return rc;
    // A region given a new size is built only when it is asked for; the file
    // then ends where it ends.
    sized = sized && !which.empty() && which.back() == idx.size() - 1;
    if (sized) img.resize(size_t(regs.back().base + (int64_t(regs.back().capacity) + 3) * regs.back().reclen), 0xFF);

    // The data file's counters from its records.
    const FileRegion& d = regs[0];
    const size_t R = size_t(d.reclen);
    std::vector<int32_t> in_use;
    int32_t first_free = 0;
    for (int32_t n = 1; n <= d.capacity; ++n) {
        if (!is_free(&img[size_t(n) * R])) in_use.push_back(n);
        else if (!first_free) first_free = n;
    }
    int32_t count = int32_t(in_use.size()), top = in_use.empty() ? 0 : in_use.back();
    int32_t lowest = int32_t(be_get32(&img[0]));
    if (first_free && (lowest < 1 || lowest > first_free)) lowest = first_free;
    if (!first_free && (lowest < 1 || lowest <= top)) lowest = d.capacity + 1;
    be_put32(&img[0], uint32_t(lowest));
    be_put32(&img[4], uint32_t(count));
    be_put32(&img[12], uint32_t(top));
    result->records = count;

    // Each index asked for, built whole before anything is written.
    for (size_t i : which) {
        const IndexLayout& lay = idx[i];
        const FileRegion& reg = regs[i + 1];
        const int L = lay.key_bytes + 4;
        const uint8_t* old = &img[size_t(reg.base)];
        int max_height = int16_t(uint16_t(old[26] << 8 | old[27]));
        if (max_height < 1 || max_height > 9) max_height = 9;
        // The keys one behind the other, then sorted through pointers.
        std::vector<uint8_t> table(in_use.size() * size_t(L));
        std::vector<const uint8_t*> keys;
        keys.reserve(in_use.size());
        uint8_t* k = table.data();
        for (int32_t n : in_use) {
            const uint8_t* rec = &img[size_t(n) * R];
            keys.push_back(k);
            for (const KeyPart& p : lay.parts) {
                std::memcpy(k, rec + p.offset, size_t(p.length));
                k += p.length;
            }
            be_put32(k, uint32_t(n));
            k += 4;
        }
        std::sort(keys.begin(), keys.end(),
                  [L](const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, size_t(L)) < 0; });
        // Built in the image itself: nothing reaches the file before all of it is built.
        rc = rebuild_region(keys, L, DICT_KEYS_PER_NODE, lay.reclen, reg.capacity, max_height, &img[size_t(reg.base)]);
        if (rc == E_FULL)
            return fail(error, rc, "index " + two(lay.fileno) + " of " + path + " has room for " +
                                       std::to_string(reg.capacity) + " nodes, too few for " +
                                       std::to_string(keys.size()) + " keys; nothing was written");
        if (rc)
            return fail(error, rc, "index " + two(lay.fileno) + " of " + path + " would pass its height of " +
                                       std::to_string(max_height) + "; nothing was written");
        result->keys = int(keys.size());
        result->rebuilt.push_back(lay.fileno);
    }

    // The new image, checked before it is written: nothing rebuilt may be at fault.
    CheckReport rep;
    std::string why;
    chk_image(img, def, data->fileno, &rep, &why);
    for (size_t i : which)
        if (std::find(rep.bad_indexes.begin(), rep.bad_indexes.end(), idx[i].fileno) != rep.bad_indexes.end())
            return fail(error, E_DAMAGED, "index " + two(idx[i].fileno) + " of " + path +
                                              " did not come out sound; nothing was written:\n" + rep.text());
    for (const IndexLayout& lay : idx)
        if (std::find(rep.bad_indexes.begin(), rep.bad_indexes.end(), lay.fileno) != rep.bad_indexes.end())
            result->still_damaged.push_back(lay.fileno);

    // Written so that every index rebuilt stays flagged damaged until its own
    // last write: the flags, the file's new size, the nodes, the data header,
    // then the index headers. A failure on the way says so and leaves them
    // flagged.
    const std::string flagged = "; the index stays flagged damaged: run the rebuild again once the cause is mended";
    const uint8_t damaged = 'Y';
    for (size_t i : which) {
        const FileRegion& reg = regs[i + 1];
        if (reg.base + IH_SIZE <= old_size && (rc = put_bytes(f.fd, reg.base + IH_FLAG, &damaged, 1, path, error)))
            return fail(error, rc, *error + (i == which.front() ? "; nothing was written" : flagged));
    }
    if (sized && pl_truncate(f.fd, int64_t(img.size())) != 0)
        return fail(error, pl_errno == 28 ? E_DISK_FULL : E_PATH, "cannot extend " + path + flagged);
    for (size_t i : which) {
        const FileRegion& reg = regs[i + 1];
        size_t size = size_t(reg.capacity + 3) * size_t(reg.reclen);
        if ((rc = put_bytes(f.fd, reg.base + IH_SIZE, &img[size_t(reg.base) + IH_SIZE], size - IH_SIZE, path, error)))
            return fail(error, rc, *error + flagged);
    }
    if ((rc = put_bytes(f.fd, 0, img.data(), 16, path, error))) return fail(error, rc, *error + flagged);
    for (size_t i : which) {
        const FileRegion& reg = regs[i + 1];
        if ((rc = put_bytes(f.fd, reg.base, &img[size_t(reg.base)], IH_SIZE, path, error)))
            return fail(error, rc, *error + flagged);
    }
    return 0;
}
