// Creating empty data files with their index regions.
#include "tools/setup/lib/create.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"

namespace {

// Writes an empty data file in one pass: a header and free records for the data, then a header and
// free nodes for each index. crt_data_file tests every size before it touches the disk, sends the
// image through Writer into a temporary file beside the target, and renames that file only after
// it was written and closed without error. A failure thus leaves an existing file at the target
// path as it was. crt_region_bases places regions by the capacity + 3 rule, and the amount written
// for each region must follow the same rule.
int fail(std::string* error, int code, const std::string& text) {
    if (error) *error = text;
    return code;
}

constexpr size_t CHUNK = size_t(1) << 20;   // bytes gathered before each write

// Gathers the image in a large buffer and writes it in big pieces.
struct Writer {
    // The stream belongs to the caller, who must call flush before closing it, since there is no
    // destructor to write the rest.
    std::FILE* fp;
    std::vector<uint8_t> buf;
    bool ok = true;
    explicit Writer(std::FILE* f) : fp(f) { buf.reserve(CHUNK); }
    void flush() {
        // After one failed write later data is dropped and ok stays false, so the caller needs to
        // look just once, at the end.
        if (ok && !buf.empty() && std::fwrite(buf.data(), 1, buf.size(), fp) != buf.size()) ok = false;
        buf.clear();
    }
    void put(const uint8_t* p, size_t n) {
        buf.insert(buf.end(), p, p + n);
        if (buf.size() >= CHUNK) flush();
    }
    void fill(uint8_t byte, size_t n) {
        while (n > 0) {
            // There is room for at least one byte here, because put and fill both empty the buffer
            // once it reaches CHUNK. Each round therefore makes progress.
            size_t room = CHUNK - buf.size();
            size_t k = n < room ? n : room;
            buf.insert(buf.end(), k, byte);
            n -= k;
            if (buf.size() >= CHUNK) flush();
        }
    }
};

}  // namespace

std::vector<int64_t> crt_region_bases(int data_reclen, int32_t data_capacity,
                                      const std::vector<CrtIndexSpec>& indexes) {
    std::vector<int64_t> bases;
    int64_t base = 0, reclen = data_reclen, cap = data_capacity;
    bases.push_back(0);
    for (const CrtIndexSpec& ix : indexes) {
        // Records of 100 bytes with capacity 10 put the first index at 13 x 100 = 1300. The last
        // base returned is that of the last region, not the end of the file.
        base += (cap + 3) * reclen;
        bases.push_back(base);
        reclen = ix.node_reclen;
        cap = ix.capacity;
    }
    return bases;
}

int crt_data_file(const std::string& path, int data_reclen, int32_t data_capacity,
                  const std::vector<CrtIndexSpec>& indexes, bool replace, std::string* error) {
    if (data_reclen < 16 || data_reclen > 65535)
        return fail(error, E_INVALID, "data record length must be 16 to 65535 bytes");
    if (data_capacity < 1) return fail(error, E_INVALID, "data capacity must be at least 1");
    if (indexes.size() > 7) return fail(error, E_INVALID, "a data file has at most 7 indexes");
    for (size_t i = 0; i < indexes.size(); ++i) {
        const CrtIndexSpec& ix = indexes[i];
        std::string which = "index " + std::to_string(i + 1) + ": ";
        if (ix.keys < 4 || ix.keys % 2 != 0)
            return fail(error, E_INVALID, which + "keys per node must be even and at least 4");
        if (ix.keylen < 5) return fail(error, E_INVALID, which + "key length must be at least 5");
        if (ix.max_height < 1 || ix.max_height > 9)
            return fail(error, E_INVALID, which + "maximum height must be 1 to 9");
        if (ix.capacity < 1) return fail(error, E_INVALID, which + "node capacity must be at least 1");
        // With 10 keys of 24 bytes a node needs 6 + 10 x 28 = 286 bytes; any other node_reclen is
        // refused.
        long need = 6L + long(ix.keys) * (ix.keylen + 4);
        if (ix.node_reclen != need || need > 65535)
            return fail(error, E_INVALID, which + "node size must be 6 + keys x (key length + 4) = " +
                                              std::to_string(need) + " bytes");
    }
    std::vector<int64_t> bases = crt_region_bases(data_reclen, data_capacity, indexes);
    int64_t total = bases.back() + (indexes.empty() ? (int64_t(data_capacity) + 3) * data_reclen
                                                    : (int64_t(indexes.back().capacity) + 3) *
                                                          indexes.back().node_reclen);
    if (total > INT32_MAX) return fail(error, E_INVALID, "file would exceed 2 GB: " + path);

    struct stat st;
    if (!replace && ::stat(path.c_str(), &st) == 0) return fail(error, E_EXISTS, path + " already exists");

    // The same directory keeps the rename within one file system, and the process number keeps two
    // processes from sharing a temporary file.
    std::string tmp = path + ".tmp" + std::to_string(getpid());
    std::FILE* fp = std::fopen(tmp.c_str(), "wb");
    if (!fp) return fail(error, E_PATH, "cannot create " + path + ": " + std::strerror(errno));
    Writer w(fp);

    // Data region.
    std::vector<uint8_t> rec(size_t(data_reclen), 0);
    // Record 1 is the lowest that may be free. The counts of records in use and the highest record
    // stay 0.
    be_put32(&rec[0], 1);
    be_put32(&rec[8], uint32_t(data_capacity));
    w.put(rec.data(), rec.size());
    std::memset(rec.data(), 0, rec.size());
    // A free data record has only its first six bytes set to 0xFF, with zeros behind them, whereas
    // index nodes are filled completely.
    std::memset(rec.data(), 0xFF, 6);
    for (int32_t r = 1; r <= data_capacity + 2; ++r) w.put(rec.data(), rec.size());

    // Index regions.
    for (const CrtIndexSpec& ix : indexes) {
        std::vector<uint8_t> head(size_t(ix.node_reclen), 0);
        be_put32(&head[0], 1);
        // Nodes in use, root and height are all 0, which is how an empty tree is stored.
        be_put32(&head[4], 0);
        be_put32(&head[8], uint32_t(ix.capacity));
        be_put32(&head[16], 0);
        be_put16(&head[20], 0);
        be_put16(&head[22], uint16_t(ix.keylen));
        be_put16(&head[24], uint16_t(ix.keys));
        be_put16(&head[26], uint16_t(ix.max_height));
        head[28] = 'N';
        w.put(head.data(), head.size());
        w.fill(0xFF, size_t(ix.capacity + 2) * size_t(ix.node_reclen));
    }
    w.flush();
    // Bytes still buffered by the stream are written at this close, so its result counts as much
    // as that of the writes.
    int closed = std::fclose(fp);
    if (!w.ok || closed != 0) {
        std::remove(tmp.c_str());
        return fail(error, E_DISK_FULL, "cannot write " + path);
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        // Saved first, because remove may change errno before the message is made.
        int e = errno;
        std::remove(tmp.c_str());
        return fail(error, E_PATH, "cannot create " + path + ": " + std::strerror(e));
    }
    return 0;
}
