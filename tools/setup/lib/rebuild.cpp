// Rebuilding an index region from the data records.
#include "tools/setup/lib/rebuild.h"

#include <cstdlib>
#include <cstring>

#include "runtime/data/btree.h"
#include "runtime/data/dict.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/errors.h"
#include "runtime/platform/platform.h"
#include "tools/setup/lib/check.h"
#include "tools/setup/lib/setup.h"

namespace {

int fail(std::string* error, int code, const std::string& text) {
    if (error) *error = text;
    return code;
}

void put16(uint8_t* p, unsigned v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}
int32_t gets32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
}

bool is_free(const uint8_t* rec) {
    for (int i = 0; i < 6; ++i)
        if (rec[i] != 0xFF) return false;
    return true;
}

// Writes bytes at an offset of a file held exclusively.
int put_bytes(int fd, int64_t offset, const uint8_t* p, size_t n, const std::string& path, std::string* error) {
    size_t put = 0;
    if (pl_pwrite(fd, p, n, offset, &put) != 0 || put != n)
        return fail(error, E_DISK_FULL, "cannot write " + path);
    return 0;
}

// Empties the index region and recounts the data file's header, on the raw
// file held exclusively (a damaged index keeps the run-time library from
// opening the file, so this part cannot go through it).
int reset_region(const std::string& path, const DictDefinition& def, const DictFile& data, int index_fileno,
                 int* pair_out, std::string* error) {
    std::vector<IndexLayout> idx;
    if (dict_index_layouts(def, data, &idx, error)) return E_BAD_DEFINITION;
    int pair = -1;
    for (size_t i = 0; i < idx.size(); ++i)
        if (idx[i].fileno == index_fileno) pair = int(i);
    if (pair < 0) return fail(error, E_NO_DEFINITION, "file " + std::to_string(index_fileno) + " is not an index");
    *pair_out = pair;

    int fd = -1;
    if (int e = pl_open(path.c_str(), 1, &fd))
        return fail(error, e == 13 ? E_IN_USE : E_NOT_FOUND,
                    "cannot open " + path + " exclusively" + (e == 13 ? " (in use by another station)" : ""));
    std::vector<uint8_t> img;
    int rc = chk_read_file(path, &img, error);
    std::vector<FileRegion> regs;
    std::string why;
    if (!rc && chk_regions(img, data, idx, &regs, &why)) {
        // A ruined header of the last region: its capacity follows from the file size.
        rc = E_DAMAGED;
        if (size_t(pair) + 1 == idx.size() && regs.size() == idx.size()) {
            FileRegion r;
            r.fileno = index_fileno;
            r.base = regs.back().base + (int64_t(regs.back().capacity) + 3) * regs.back().reclen;
            r.reclen = idx[size_t(pair)].reclen;
            r.capacity = int32_t((int64_t(img.size()) - r.base) / r.reclen - 3);
            if (r.capacity >= 1) {
                regs.push_back(r);
                rc = 0;
            }
        }
        if (rc) fail(error, rc, path + ": " + why + "; the region cannot be located");
    }
    if (rc) {
        pl_close(fd);
        return rc;
    }
    const FileRegion& reg = regs[size_t(pair) + 1];
    const IndexLayout& lay = idx[size_t(pair)];

    // The region: header, then every node free.
    std::vector<uint8_t> region(size_t(reg.capacity + 3) * size_t(reg.reclen), 0xFF);
    const uint8_t* old = &img[size_t(reg.base)];
    int max_height = int16_t(uint16_t(old[26] << 8 | old[27]));
    if (max_height < 1 || max_height > 9) max_height = 9;
    std::memset(region.data(), 0, size_t(reg.reclen));
    put32(&region[0], 1);
    put32(&region[8], uint32_t(reg.capacity));
    put16(&region[22], unsigned(lay.key_bytes + 4));
    put16(&region[24], DICT_KEYS_PER_NODE);
    put16(&region[26], unsigned(max_height));
    region[28] = 'N';

    // The data header's counters from the records.
    const FileRegion& d = regs[0];
    int32_t count = 0, top = 0, first_free = 0;
    for (int32_t n = 1; n <= d.capacity; ++n) {
        if (is_free(&img[size_t(n) * size_t(d.reclen)])) {
            if (!first_free) first_free = n;
        } else {
            ++count;
            top = n;
        }
    }
    uint8_t head[16];
    std::memcpy(head, &img[0], 16);
    int32_t lowest = gets32(head);
    if (first_free && (lowest < 1 || lowest > first_free)) lowest = first_free;
    if (!first_free && (lowest < 1 || lowest <= top)) lowest = d.capacity + 1;
    put32(head, uint32_t(lowest));
    put32(head + 4, uint32_t(count));
    put32(head + 12, uint32_t(top));

    rc = put_bytes(fd, reg.base, region.data(), region.size(), path, error);
    if (!rc) rc = put_bytes(fd, 0, head, sizeof head, path, error);
    pl_close(fd);
    return rc;
}

}  // namespace

int setup_rebuild_index(const std::string& dir, const std::string& module, const std::string& company,
                        int index_fileno, RebuildResult* result, std::string* error) {
    *result = RebuildResult{};
    DictDefinition def;
    std::string path;
    int rc = setup_locate(dir, module, company, index_fileno, &def, &path, error);
    if (rc) return rc;
    const DictFile* x = dict_find(def, index_fileno);
    if (!x || x->kind != 'K') return fail(error, E_NO_DEFINITION, "file " + std::to_string(index_fileno) + " is not an index");
    const DictFile* data = dict_find(def, x->data_file);
    int pair = -1;
    rc = reset_region(path, def, *data, index_fileno, &pair, error);
    if (rc) return rc;

    // The keys, through the run-time library.
    setenv("KUSER", dir.c_str(), 1);
    int slot = -1;
    FileRequest req[2] = {{int16_t(-data->fileno), 0, 1, &slot}, {0, 0, 0, nullptr}};
    if (db_open_files(module.c_str(), company.c_str(), req) != 0 || slot < 0)
        return fail(error, E_DAMAGED, "cannot open " + path + " through its dictionary after emptying index " +
                                          std::to_string(index_fileno));
    DataFileHeader h{};
    rc = db_read_header(&h, slot);
    for (int32_t n = 1; !rc && n <= h.highest; ++n) {
        int32_t recno = n;
        if (db_is_free(n, slot) == 0) continue;   // 0: free
        rc = db_access_record(2, &recno, slot, 'g');
        if (rc) break;
        if (is_free(db_slots[slot].buffer)) continue;
        ++result->records;
        rc = key_update(n, slot, pair, 1);
        if (!rc) ++result->keys;
    }
    db_close_files(req);
    if (rc) return fail(error, rc, "rebuilding index " + std::to_string(index_fileno) + " of " + path +
                                       " failed with error " + std::to_string(rc));
    return 0;
}
