// Checking a data file and its B-tree index regions.
#include "tools/setup/lib/check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "runtime/data/dict.h"
#include "runtime/frame/errors.h"

namespace {

// Reads a data file image as a row of regions, the data records first and then one per index, and
// gathers whatever contradicts the dictionary or the records themselves. chk_image drives the
// work: chk_regions places the regions from the capacities in their headers, the data counters are
// compared with a count of the records, and then each index of kind P or S is walked by check_tree
// and its keys are matched against keys built from the used records. Numbers in the file are
// stored high byte first, so comparing stored keys with memcmp gives their order. A region that
// cannot be placed ends the check early, since everything behind it would be read at wrong
// offsets. The flags left in the report decide what chk_repairs answers.
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
int32_t gets32(const uint8_t* p) { return int32_t(get32(p)); }
int gets16(const uint8_t* p) { return int16_t(uint16_t(p[0] << 8 | p[1])); }

// Six bytes of 0xFF mark a free slot, and data records and index nodes share the mark. The caller
// must know that at least six bytes lie behind the pointer.
bool is_free(const uint8_t* rec) {
    for (int i = 0; i < 6; ++i)
        if (rec[i] != 0xFF) return false;
    return true;
}

// The four values go in as long, so a format must use %ld or %lx style conversions, and values
// without a conversion are ignored. Text is cut at 199 characters, which is why strings of unknown
// length are appended by the callers instead of being formatted here.
std::string fmt(const char* format, long a = 0, long b = 0, long c = 0, long d = 0) {
    char buf[200];
    std::snprintf(buf, sizeof buf, format, a, b, c, d);
    return buf;
}

// Faults of one index; past a limit only counted, so a ruined region does not
// flood the report.
struct Faults {
    CheckReport* report;
    int fileno;
    int shown = 0;
    int hidden = 0;
    bool any = false;
    // With 25 faults the report gets 20 lines here, and finish adds one more that counts the other
    // 5.
    void add(const std::string& text) {
        any = true;
        if (shown < 20) {
            report->lines.push_back(fmt("index %02ld: ", fileno) + text);
            ++shown;
        } else {
            ++hidden;
        }
    }
    // To be called once, after the last add: only here does the index get into bad_indexes, from
    // which chk_repairs takes its answer.
    void finish() {
        if (hidden) report->lines.push_back(fmt("index %02ld: ... and %ld more faults", fileno, hidden));
        if (any) report->bad_indexes.push_back(fileno);
    }
};

// Walks one index region; fills keys with the keys met in an in-order walk,
// L bytes each, one behind the other.
void check_tree(const std::vector<uint8_t>& img, const FileRegion& reg, const IndexLayout& lay, Faults& f,
                std::vector<uint8_t>* keys) {
    // Record 0 of the region is its header; nodes are numbered from 1, so node n lies n node sizes
    // behind the base. A root or child number of 0 means that there is none.
    const uint8_t* h = &img[size_t(reg.base)];
    int32_t in_use = gets32(h + 4), cap = gets32(h + 8), root = gets32(h + 16);
    int height = gets16(h + 20), L = gets16(h + 22), M = gets16(h + 24), max_height = gets16(h + 26);
    char damaged = char(h[28]);
    // A wrong flag is only noted and the walk goes on. The key length and node size tests below
    // return instead, because every offset inside a node depends on them.
    if (damaged != 'N') f.add(damaged == 'Y' ? "flagged damaged" : fmt("damaged flag is 0x%02lx, not 'N'", h[28]));
    // A stored key is the key fields followed by the four-byte record number, hence the 4 added to
    // the dictionary's length.
    if (L != lay.key_bytes + 4) {
        f.add(fmt("key length %ld, its key fields need %ld", L, lay.key_bytes + 4));
        return;
    }
    // A node is a two-byte key count, a four-byte first child, and M entries of key plus four-byte
    // child. With L = 24 and M = 10 that makes 6 + 10 x 28 = 286 bytes.
    if (M < 4 || M % 2 || 6 + M * (L + 4) != reg.reclen) {
        f.add(fmt("%ld keys per node do not fit its node size %ld", M, reg.reclen));
        return;
    }
    if (max_height < 1 || max_height > 9 || height < 0 || height > max_height) {
        f.add(fmt("height %ld with maximum height %ld", height, max_height));
        return;
    }
    // An empty tree has both height 0 and root 0; one without the other is a fault. The upper
    // bound keeps node_at inside the region for the first node visited.
    if ((height == 0) != (root == 0) || root < 0 || root > cap) {
        f.add(fmt("root %ld with height %ld", root, height));
        return;
    }
    std::vector<char> seen(size_t(cap) + 1, 0);
    int32_t reachable = 0;
    const int entry = L + 4;
    auto node_at = [&](int32_t n) { return &img[size_t(reg.base + int64_t(n) * reg.reclen)]; };
    // Depth-first, in order: (node, depth, next key position).
    struct Frame { int32_t node; int depth; int pos; };
    // An explicit stack replaces recursion. A position of -1 marks a node whose contents have not
    // been tested yet; from 0 on it says which child comes next.
    std::vector<Frame> stack;
    if (root) stack.push_back({root, 1, -1});
    while (!stack.empty()) {
        Frame& fr = stack.back();
        const uint8_t* node = node_at(fr.node);
        int count = gets16(node);
        if (fr.pos < 0) {
            // First visit of the node.
            if (seen[size_t(fr.node)]) {
                // Stopping here keeps a shared subtree or a loop of child numbers from being
                // walked again and from putting its keys into the list twice.
                f.add(fmt("node %ld is reached twice", fr.node));
                stack.pop_back();
                continue;
            }
            seen[size_t(fr.node)] = 1;
            ++reachable;
            if (is_free(node)) {
                f.add(fmt("node %ld is in the tree but marked free", fr.node));
                stack.pop_back();
                continue;
            }
            bool is_root = fr.node == root;
            // The root may hold a single key, other nodes must be at least half full. With M = 10
            // the allowed range is 5 to 10.
            if (count < (is_root ? 1 : M / 2) || count > M) {
                f.add(fmt("node %ld holds %ld keys (%ld to %ld allowed)", fr.node, count, is_root ? 1 : M / 2, M));
                // Too few keys is reported but the node is still walked. A count below 0 or above
                // M would lead reads out of the node, so that node is dropped.
                if (count < 0 || count > M) { stack.pop_back(); continue; }
            }
            bool leaf = fr.depth == height;
            for (int k = 0; k <= count; ++k) {
                // Child 0 sits at byte 2, and child k follows key k at the end of its entry. With
                // L = 24 an entry has 28 bytes, so child 2 is at 6 + 28 + 24 = 58.
                int32_t child = gets32(node + (k == 0 ? 2 : 6 + (k - 1) * entry + L));
                if (leaf && child != 0) {
                    f.add(fmt("leaf %ld at the height has child %ld", fr.node, child));
                    break;
                }
                // One bad child is enough for the report. The node stays on the stack all the
                // same, and the range test before the push skips just the bad children, so the
                // keys of the others still reach the list.
                if (!leaf && (child < 1 || child > cap)) {
                    f.add(fmt("node %ld at depth %ld above the leaves has child %ld", fr.node, fr.depth, child));
                    break;
                }
            }
            fr.pos = 0;
        }
        bool leaf = fr.depth == height;
        // For a node with two keys, position 0 goes to child 0, position 1 takes key 1 and goes to
        // child 1, position 2 takes key 2 and goes to child 2, and position 3 removes the node.
        int k = fr.pos;   // next: child k, then key k+1
        if (k > count) { stack.pop_back(); continue; }
        if (k > 0) {
            const uint8_t* kp = node + 6 + (k - 1) * entry;
            keys->insert(keys->end(), kp, kp + L);
        }
        // The position must be advanced before the child is pushed: push_back may move the stack's
        // storage, after which fr no longer refers to this frame.
        fr.pos = k + 1;
        if (!leaf) {
            int32_t child = gets32(node + (k == 0 ? 2 : 6 + (k - 1) * entry + L));
            if (child >= 1 && child <= cap && fr.depth < height) stack.push_back({child, fr.depth + 1, -1});
        }
    }
    // Key order over the whole in-order walk.
    for (size_t i = size_t(L); i < keys->size(); i += size_t(L))
        if (std::memcmp(&(*keys)[i - size_t(L)], &(*keys)[i], size_t(L)) >= 0) {
            // Equal neighbours count as out of order too, since the record number at the end makes
            // each sound key unique. Just the first break is reported. With L = 12, a break at
            // byte 36 is key 4.
            f.add(fmt("keys out of order at key %ld of the walk", long(i / size_t(L)) + 1));
            break;
        }
    // Nodes reported as marked free were counted as reachable before that test, so they are part
    // of this comparison.
    if (reachable != in_use) f.add(fmt("header says %ld nodes in use, %ld reachable", in_use, reachable));
    // Slots the walk did not reach must carry the free mark. They are summed up in one line with
    // the first number, however many there are.
    int32_t stray = 0, first_stray = 0;
    for (int32_t n = 1; n <= cap; ++n)
        if (!seen[size_t(n)] && !is_free(node_at(n))) {
            if (!stray) first_stray = n;
            ++stray;
        }
    if (stray) f.add(fmt("%ld nodes not in the tree are not free (first: node %ld)", stray, first_stray));
}

// The L-byte keys of a list, sorted (a sound index's walk is in order already).
std::vector<const uint8_t*> sorted_keys(const std::vector<uint8_t>& list, size_t L) {
    // The result points into the list, which must stay alive and unchanged while the pointers are
    // in use.
    std::vector<const uint8_t*> keys;
    keys.reserve(list.size() / L);
    for (size_t at = 0; at + L <= list.size(); at += L) keys.push_back(&list[at]);
    auto below = [L](const uint8_t* x, const uint8_t* y) { return std::memcmp(x, y, L) < 0; };
    // The test for order costs one pass and spares the sort for a list that is already sorted.
    if (!std::is_sorted(keys.begin(), keys.end(), below)) std::sort(keys.begin(), keys.end(), below);
    return keys;
}

}  // namespace

bool chk_index_plausible(const std::vector<uint8_t>& img, int64_t base, const IndexLayout& lay) {
    // The fields read below end at byte 28 of the header, so 32 bytes must be present before any
    // of them is touched.
    if (base < 0 || base + 32 > int64_t(img.size())) return false;
    const uint8_t* h = &img[size_t(base)];
    int L = gets16(h + 22), M = gets16(h + 24), max_height = gets16(h + 26);
    int32_t cap = gets32(h + 8);
    if (L != lay.key_bytes + 4 || M < 4 || M % 2 || 6 + M * (L + 4) != lay.reclen) return false;
    if (h[28] != 'N' && h[28] != 'Y') return false;
    if (max_height < 1 || max_height > 9 || cap < 1) return false;
    // A region takes capacity + 3 records: the header, the numbered nodes and two more. The sum is
    // formed in 64 bits so that a wild capacity cannot wrap around and seem to fit.
    return base + (int64_t(cap) + 3) * lay.reclen <= int64_t(img.size());
}

namespace {

// Whether index regions i and on, the first at base, fit their layouts and
// end where the file ends.
bool regions_tile(const std::vector<uint8_t>& img, int64_t base, const std::vector<IndexLayout>& idx, size_t i) {
    for (; i < idx.size(); ++i) {
        // This test comes before the capacity is used for the next base, so the header read in the
        // next line lies within the image.
        if (!chk_index_plausible(img, base, idx[i])) return false;
        base += (int64_t(gets32(&img[size_t(base) + 8])) + 3) * idx[i].reclen;
    }
    // An exact end is demanded, because a header that only looks right by chance rarely lets all
    // later regions end at the last byte.
    return base == int64_t(img.size());
}

// When the header of index region i does not lie where the capacity of the
// region before it puts it, but the regions from there on fit the file when
// it lies behind another capacity, that region's capacity is what is wrong:
// the line naming it, else empty.
std::string misplaced_region(const std::vector<uint8_t>& img, const std::vector<FileRegion>& regs,
                             const std::vector<IndexLayout>& idx, size_t i) {
    // regs starts with the data region and idx does not, so regs[i] is the region just before
    // index i.
    const FileRegion& prev = regs[i];
    if (chk_index_plausible(img, prev.base + (int64_t(prev.capacity) + 3) * prev.reclen, idx[i])) return "";
    // Tries each capacity that leaves room for a header. If records of 100 bytes and capacity 50
    // put the header at 5300 but the regions fit from 4300 on, the loop stops at 40, since (40 +
    // 3) x 100 = 4300.
    for (int64_t c = 0; prev.base + (c + 3) * prev.reclen + 32 <= int64_t(img.size()); ++c) {
        if (!regions_tile(img, prev.base + (c + 3) * prev.reclen, idx, i)) continue;
        std::string who = i == 0 ? fmt("file %02ld: ", prev.fileno) : fmt("index %02ld: ", prev.fileno);
        return who + fmt("the header's capacity is %ld, but the region behind it begins after %ld records",
                         prev.capacity, long(c));
    }
    return "";
}

// When the header of the last index region lies where the regions before it
// put it but was made for keys of another length, the dictionary has given
// the index another key (and node size) since: the line naming it, else empty.
std::string changed_key(const std::vector<uint8_t>& img, const std::vector<FileRegion>& regs,
                        const std::vector<IndexLayout>& idx) {
    // chk_regions stores regions until one fails. Having as many as there are indexes means that
    // every region before the last index was placed, which is what this test needs.
    if (idx.empty() || regs.size() < idx.size()) return "";
    const FileRegion& prev = regs[idx.size() - 1];
    const int64_t base = prev.base + (int64_t(prev.capacity) + 3) * prev.reclen;
    if (base < 0 || base + 32 > int64_t(img.size())) return "";
    const uint8_t* h = &img[size_t(base)];
    const int L = gets16(h + 22), M = gets16(h + 24);
    const IndexLayout& lay = idx.back();
    // The header must look like an index header in itself, yet with a key length other than the
    // dictionary's. With key fields of 20 bytes, L = 24 is the expected length and gives an empty
    // answer; L = 28 goes on to the message.
    if (L < 5 || M < 4 || M % 2 || L == lay.key_bytes + 4 || (h[28] != 'N' && h[28] != 'Y')) return "";
    return fmt("index %02ld: its region was made for keys of %ld bytes, its key is now %ld bytes long "
               "(nodes of %ld bytes): the rebuild gives it a region of the new size",
               lay.fileno, L, lay.key_bytes + 4, lay.reclen);
}

}  // namespace

int chk_programs_open(const std::string& dir, const std::string& module, const std::string& company, int fileno,
                      CheckReport* report) {
    // The setting holds for the whole process and is not put back afterwards.
    setenv("KUSER", dir.c_str(), 1);
    // Starting with the data file's own number lets the message below name that file if the probe
    // does not set another.
    int failed = fileno, in_dictionary = 0;
    int rc = db_open_probe(module.c_str(), company.c_str(), fileno, &failed, &in_dictionary);
    if (rc == 0) return 0;
    // Only what is wrong with the file or its entries is a fault; a file held
    // open exclusively by a station, say, is not.
    if (rc != E_DAMAGED && rc != E_NO_DEFINITION && rc != E_BAD_DEFINITION) {
        // This goes to notes, which sound() does not look at, so a file in use elsewhere is not
        // counted as faulty.
        report->notes.push_back(fmt("file %02ld: the programs' own open could not be tried (error %ld: ", fileno, rc) +
                                (rc == E_FILE_LOCKED ? std::string("the file is in use by another station)")
                                                     : std::string("the file cannot be opened)")));
        return rc;
    }
    report->refused = true;
    std::string where;
    if (in_dictionary) {
        report->dictionary_wrong = true;
        where = rc == E_NO_DEFINITION ? fmt("file %02ld is not defined in ", failed)
                                      : fmt("the entry of file %02ld is not valid in ", failed);
        where += module + company + "FR.DAT";
    } else if (rc == E_DAMAGED) {
        where = failed == fileno ? "at its own header" : fmt("at the header of index %02ld", failed);
    } else {
        where = "the file cannot be opened";
    }
    // Put in front of faults already gathered, so that the refusal is read first. Call this after
    // chk_image, which empties the report at its start.
    report->lines.insert(report->lines.begin(),
                         fmt("file %02ld: the programs refuse to open it with error %ld (", fileno, rc) + where + ")");
    return rc;
}

// The order of the tests decides. A wrong layout can come with an entry in bad_indexes and must
// still give an empty answer, and bad indexes are returned alone even when the header is wrong as
// well.
std::vector<int> chk_repairs(const CheckReport& report, int data_fileno) {
    if (report.dictionary_wrong || report.layout_wrong) return {};
    if (!report.bad_indexes.empty()) return report.bad_indexes;
    if (report.header_wrong || report.refused) return {data_fileno};
    return {};
}

int chk_read_file(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        return errno == ENOENT ? E_NOT_FOUND : E_PATH;
    }
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return 0;
}

int chk_regions(const std::vector<uint8_t>& img, const DictFile& data, const std::vector<IndexLayout>& idx,
                std::vector<FileRegion>* out, std::string* error) {
    out->clear();
    int64_t base = 0;
    int reclen = data.reclen;
    int fileno = data.fileno;
    for (size_t i = 0; i <= idx.size(); ++i) {
        // The capacity is at bytes 8 to 11 of the region's first record, so 16 bytes must be there
        // before it is read. On failure out keeps the regions placed so far, which changed_key and
        // misplaced_region use.
        if (reclen < 16 || base + 16 > int64_t(img.size())) {
            if (error) *error = fmt("region of file %02ld lies beyond the end of the file", fileno);
            return 1;
        }
        FileRegion r;
        r.fileno = fileno;
        r.base = base;
        r.reclen = reclen;
        r.capacity = gets32(&img[size_t(base) + 8]);
        // With records of 64 bytes and capacity 10 the region needs 13 x 64 = 832 bytes, and the
        // next one begins right behind them.
        if (r.capacity < 0 || base + (int64_t(r.capacity) + 3) * reclen > int64_t(img.size())) {
            if (error) *error = fmt("file %02ld: capacity %ld does not fit the file", fileno, r.capacity);
            return 1;
        }
        out->push_back(r);
        base += (int64_t(r.capacity) + 3) * reclen;
        if (i < idx.size()) {
            reclen = idx[i].reclen;
            fileno = idx[i].fileno;
        }
    }
    return 0;
}

int chk_data_file(const std::string& path, const DictDefinition& def, int fileno, CheckReport* report,
                  std::string* error) {
    std::vector<uint8_t> img;
    int rc = chk_read_file(path, &img, error);
    if (rc) return rc;
    return chk_image(img, def, fileno, report, error);
}

int chk_image(const std::vector<uint8_t>& img, const DictDefinition& def, int fileno, CheckReport* report,
              std::string* error) {
    *report = CheckReport{};
    const DictFile* data = dict_find(def, fileno);
    if (!data || data->kind != 'M') {
        if (error) *error = fmt("file %02ld is not a data file of the dictionary", fileno);
        return E_NO_DEFINITION;
    }
    std::vector<IndexLayout> idx;
    std::vector<FileRegion> regs;
    if (dict_index_layouts(def, *data, &idx, error)) return E_BAD_DEFINITION;
    if (chk_regions(img, *data, idx, &regs, error)) {
        // Asked first, because an index made for another key length often shows up as a capacity
        // that does not fit the file. layout_wrong stays false here, so chk_repairs returns this
        // index for a rebuild.
        std::string why = changed_key(img, regs, idx);
        if (!why.empty()) {
            report->lines.push_back(why);
            report->bad_indexes.push_back(idx.back().fileno);
            return E_DAMAGED;
        }
        for (size_t i = 0; i < idx.size() && i < regs.size(); ++i) {
            std::string why = misplaced_region(img, regs, idx, i);
            if (why.empty()) continue;
            *error = why;
            report->layout_wrong = true;
        }
        // The line is either the misplaced region found above or, when the search found none, the
        // text from chk_regions.
        report->lines.push_back(*error);
        report->header_wrong = true;
        return E_DAMAGED;
    }
    // Each capacity may fit the file and still be wrong, so every index header is also looked for
    // where it should begin. The first misplaced one ends the check.
    for (size_t i = 0; i < idx.size(); ++i) {
        std::string why = misplaced_region(img, regs, idx, i);
        if (why.empty()) continue;
        report->lines.push_back(why);
        report->layout_wrong = true;
        // The wrong capacity belongs to the region before index i, which for i = 0 is the data
        // file itself.
        if (i == 0) report->header_wrong = true;
        else report->bad_indexes.push_back(regs[i].fileno);
        return E_DAMAGED;
    }

    // Data records and counters.
    const int R = data->reclen;
    const uint8_t* h = &img[0];
    int32_t lowest = gets32(h), in_use = gets32(h + 4), cap = gets32(h + 8), highest = gets32(h + 12);
    int32_t count = 0, top = 0, first_free = 0;
    std::vector<char> used(size_t(cap) + 1, 0);
    for (int32_t n = 1; n <= cap; ++n) {
        // Record n starts at n times the record length, with record 0 being the header. The counts
        // and the used table come from the free marks alone, so they can be held against the
        // header's numbers.
        if (is_free(&img[size_t(n) * R])) {
            if (!first_free) first_free = n;
        } else {
            used[size_t(n)] = 1;
            ++count;
            top = n;
        }
    }
    report->records_in_use = count;
    auto header_fault = [&](const std::string& t) {
        report->lines.push_back(fmt("file %02ld: ", fileno) + t);
        report->header_wrong = true;
    };
    // A negative number is the mark of an unfinished change: -7 stands for record 7. The
    // comparison with the highest used record is left out then.
    if (highest < 0) {
        header_fault(fmt("an add or delete of record %ld was cut off before its end (the header is marked)",
                         -long(highest)));
    } else if (highest != top) {
        header_fault(fmt("header says the highest record in use is %ld, it is %ld", highest, top));
    }
    if (in_use != count) header_fault(fmt("header says %ld records in use, %ld found", in_use, count));
    // This number is only a lower bound for the search for a free record. With record 5 the first
    // free one, 3 is accepted and 6 is a fault; with no free record any number from 0 up passes.
    if (lowest < 0) header_fault(fmt("lowest possibly free record is %ld, below 0", lowest));
    else if (first_free && lowest > first_free)
        header_fault(fmt("lowest possibly free record is %ld, but record %ld is free", lowest, first_free));

    // Every index of kind P or S against the records.
    for (size_t i = 0; i < idx.size(); ++i) {
        const IndexLayout& lay = idx[i];
        if (lay.kind != 'P' && lay.kind != 'S') continue;
        // The same Faults object serves the tree walk and the key comparison, so the limit of 20
        // lines covers both together.
        Faults f{report, lay.fileno};
        std::vector<uint8_t> walk;
        // If check_tree returns before walking, the list stays empty and each used record is then
        // counted as having no key.
        check_tree(img, regs[i + 1], lay, f, &walk);
        const size_t L = size_t(lay.key_bytes) + 4;
        report->keys[i] = int32_t(walk.size() / L);
        // Each record's key, to find in the index exactly once: both lists
        // sorted, then side by side.
        std::vector<uint8_t> want;
        want.reserve(size_t(count) * L);
        for (int32_t n = 1; n <= cap; ++n) {
            if (!used[size_t(n)]) continue;
            const uint8_t* rec = &img[size_t(n) * R];
            // Builds the key as the index stores it: the parts in layout order, then the record
            // number high byte first. Records with equal key fields thus still have different
            // keys, ordered by record number.
            for (const KeyPart& p : lay.parts) want.insert(want.end(), rec + p.offset, rec + p.offset + p.length);
            const uint8_t no[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
            want.insert(want.end(), no, no + 4);
        }
        const std::vector<const uint8_t*> found = sorted_keys(walk, L), records = sorted_keys(want, L);
        size_t a = 0, b = 0;
        while (a < found.size() || b < records.size()) {
            // A list that has run out counts as the larger side, so the rest of the other is still
            // reported. If the index holds keys for records 3 and 5 and the records want 3, 4 and
            // 5 in key order, the second step finds the wanted key smaller and reports record 4.
            const int c = a == found.size() ? 1 : b == records.size() ? -1 : std::memcmp(found[a], records[b], L);
            if (c > 0) {
                f.add(fmt("record %ld has no key", gets32(records[b++] + L - 4)));
                continue;
            }
            const uint8_t* k = found[a++];
            const int32_t n = gets32(k + L - 4);
            if (c == 0) {
                ++b;
                // Further copies are skipped after one line, so a key present three times gives a
                // single fault and is not taken for a foreign key.
                if (a < found.size() && std::memcmp(found[a], k, L) == 0)
                    f.add(fmt("the key of record %ld is there twice", n));
                while (a < found.size() && std::memcmp(found[a], k, L) == 0) ++a;
            } else if (n < 1 || n > cap) {
                f.add(fmt("a key names record %ld, outside 1 to %ld", n, cap));
            } else if (!used[size_t(n)]) {
                f.add(fmt("a key points at free record %ld", n));
            } else {
                // A changed record with its old key left in the index gives two faults: this one
                // for the old key, and one for the missing new key.
                f.add(fmt("a key of record %ld does not match the record's fields", n));
            }
        }
        f.finish();
    }
    return report->sound() ? 0 : E_DAMAGED;
}
