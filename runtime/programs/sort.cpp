// The sort program SORT00 and its hand-off sort_submit.
//
// Each job's range of records is sorted in place with an external merge sort:
// runs of key slots (the key bytes and the record number) are sorted in the
// sort buffer and written to temporary file 0; groups of runs are merged into
// temporary file 1 at the same positions, the files swapping roles until one
// run is left; the records are then put in that run's order, through
// temporary file 2, or straight from the slots when the key is the whole
// record. The run sizes and the merge order follow from the sort buffer alone.
// Records and slots move between the files in large blocks held outside the
// sort buffer, so that no record costs a system call of its own.
#include "runtime/programs/sort.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dispatch.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/heap.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/startup.h"
#include "runtime/platform/platform.h"
#include "runtime/screen/msg.h"

namespace {

constexpr char SORT_VERSION[] = "03.00";
constexpr int BUFFER_SIZE = 40960;
constexpr int BUFFER_SIZE_SMALL = 12288;   // operating-system type 7
constexpr int OS_SMALL_BUFFER = 7;
constexpr int RUN_DESCRIPTOR = 16;
constexpr int COMPARED_SEGMENTS = 10;
constexpr int DICT_RECORD = 148;
constexpr int DICT_PATH_BYTE = 28;
constexpr int PATH_RECORD = 52;
constexpr int NAME_CAP = 256;
constexpr int RETRY_MS = 100;
constexpr int MSG_SORT_FILE = 80;
enum { WHERE_SUBMIT = 1, WHERE_DICT = 2, WHERE_PATHS = 3, WHERE_BUFFER = 80 };

// Transfers outside the sort buffer.
constexpr size_t CHUNK = size_t(1) << 20;         // a sequential reader's or writer's block
constexpr size_t AHEAD_TOTAL = size_t(16) << 20;  // read-ahead of all runs of one merge
constexpr size_t AHEAD_RUN_MAX = size_t(1) << 20;
constexpr size_t CACHE_BLOCK = size_t(64) << 10;  // block of the record cache of the write-back
constexpr size_t CACHE_TOTAL = size_t(64) << 20;
constexpr int64_t OFFSET_MAX = 0x7FFFFFFF;        // file positions are 32-bit

// ---- console ----

void console_text(const char* s) {
    pl_console_write(s, std::strlen(s));
    pl_console_flush();
}

template <class... A>
void console_printf(const char* format, const A&... a) {
    char line[NAME_CAP + 96];
    text_sprintf(line, format, a...);
    console_text(line);
}

void copy_bounded(char* out, size_t cap, const char* in, size_t in_cap) {
    size_t n = strnlen(in, in_cap);
    if (n >= cap) n = cap - 1;
    std::memcpy(out, in, n);
    out[n] = 0;
}

// ---- the running sort ----

// A run being merged; the descriptors of a group lie at the start of the slot
// area. Offsets count from the start of the sort buffer.
struct SortRun {
    int32_t next;     // next slot of the run in the run file not yet in the buffer
    int32_t left;     // slots of the run not yet in the buffer
    uint16_t filled;  // slots in the buffer
    uint16_t cap;     // slots the buffer holds
    uint16_t buf;     // offset of the run's buffer
    uint16_t cur;     // current slot in the buffer; NO_SLOT = the run is exhausted
};
static_assert(sizeof(SortRun) == RUN_DESCRIPTOR);
constexpr uint16_t NO_SLOT = 0xFFFF;

// What a run's read-ahead holds: slots [first, first + count) of the run file.
struct Ahead {
    int64_t first, count, end;
};

struct Sort {
    // the job
    char path[SORT_TEXT_SIZE] = "";
    int data = -1;
    int32_t first = 0, end = 0;
    int64_t n = 0;
    int reclen = 0, keylen = 0, keyoff = 0;
    bool typed = false, whole = false;
    char seg_type[COMPARED_SEGMENTS] = {};
    char seg_dir[COMPARED_SEGMENTS] = {};
    int seg_len[COMPARED_SEGMENTS] = {};
    // the sort buffer: the record being read, then the slot area
    uint8_t* buffer = nullptr;
    int size = 0;
    uint8_t* area = nullptr;
    int area_size = 0;
    int slot = 0;
    int64_t per_run = 0, runs = 0, merge_order = 0;
    // progress
    int64_t run_no = 0, merge_no = 0, merges = 0;
    // files
    int jobs = -1;
    int tmp[3] = {-1, -1, -1};
    char job_name[NAME_CAP] = "";
    char tmp_name[3][NAME_CAP] = {};
};
Sort g;

// Blocks outside the sort buffer: a sequential reader's, a sequential
// writer's, the runs' read-ahead and the write-back's record cache.
std::vector<uint8_t> in_block, out_block, ahead_mem, cache_mem;
std::vector<Ahead> aheads;
std::vector<int64_t> cache_tags;
// Heads of the runs of a merge: the current slot (null = exhausted) and, for
// byte keys, its prefix (the highest number once exhausted).
std::vector<const uint8_t*> heads;
std::vector<uint64_t> prefixes;

void release_blocks() {
    for (auto* v : {&in_block, &out_block, &ahead_mem, &cache_mem}) std::vector<uint8_t>().swap(*v);
    std::vector<Ahead>().swap(aheads);
    std::vector<const uint8_t*>().swap(heads);
    std::vector<uint64_t>().swap(prefixes);
    std::vector<int64_t>().swap(cache_tags);
}

void take_block(std::vector<uint8_t>& v, size_t bytes) {
    if (v.size() < bytes) v.resize(bytes);
}

// ---- positioned block transfers ----

int read_at(int slot, int64_t offset, void* buf, int64_t bytes) {
    if (int rc = db_seek(slot, static_cast<int32_t>(offset))) return rc;
    return db_read(buf, -1, static_cast<int>(bytes), slot);
}

int write_at(int slot, int64_t offset, const void* buf, int64_t bytes) {
    if (int rc = db_seek(slot, static_cast<int32_t>(offset))) return rc;
    return db_write(buf, -1, static_cast<int>(bytes), slot);
}

// Reads items [next, end) of `size` bytes each (item i at byte i * size) in
// blocks of in_block.
struct Reader {
    int slot;
    int size;
    int64_t next, end;
    size_t at = 0, len = 0;
    int64_t failed = -1;  // the item that could not be read
    int status = 0;

    Reader(int s, int item, int64_t from, int64_t to) : slot(s), size(item), next(from), end(to) {
        take_block(in_block, std::max<size_t>(CHUNK / size_t(item), 1) * size_t(item));
    }

    // The next item, or null at the end or on a read failure (failed >= 0).
    const uint8_t* get() {
        if (at == len && !fill()) return nullptr;
        const uint8_t* p = in_block.data() + at;
        at += size_t(size);
        return p;
    }

    bool fill() {
        if (next >= end) return false;
        const int64_t items = std::min<int64_t>(int64_t(in_block.size()) / size, end - next);
        if (int rc = read_at(slot, next * size, in_block.data(), items * size)) {
            // The record that fails, read on its own, is the one to name.
            failed = next;
            status = rc;
            for (int64_t i = next; i < next + items; ++i) {
                if (int e = read_at(slot, i * size, in_block.data(), size)) {
                    failed = i;
                    status = e;
                    break;
                }
            }
            return false;
        }
        at = 0;
        len = size_t(items * size);
        next += items;
        return true;
    }
};

// Writes items of `size` bytes as items at, at + 1, ... in blocks of out_block.
struct Writer {
    int slot;
    int size;
    int64_t at;
    size_t len = 0;

    Writer(int s, int item, int64_t from) : slot(s), size(item), at(from) {
        take_block(out_block, std::max<size_t>(CHUNK / size_t(item), 1) * size_t(item));
    }

    int put(const void* item) {
        if (len + size_t(size) > out_block.size())
            if (int rc = flush()) return rc;
        std::memcpy(out_block.data() + len, item, size_t(size));
        len += size_t(size);
        return 0;
    }

    int flush() {
        if (len == 0) return 0;
        int rc = write_at(slot, at * size, out_block.data(), int64_t(len));
        at += int64_t(len) / size;
        len = 0;
        return rc;
    }
};

void read_fail(int64_t record, int status) {
    console_printf("\nRead fail. record %ld. sts=%d.\n", record, status);
}

void write_error(int status) { console_printf("Write error (%d).\n", status); }

// ---- comparison ----

int32_t be_signed32(const uint8_t* p) { return static_cast<int32_t>(be_get32(p)); }
int16_t be_signed16(const uint8_t* p) { return static_cast<int16_t>(be_get16(p)); }

template <class T>
int order(T x, T y) {
    return x < y ? -1 : (y < x ? 1 : 0);
}

int typed_compare(const uint8_t* a, const uint8_t* b) {
    int off = 0;
    for (int s = 0; s < COMPARED_SEGMENTS; ++s) {
        const int len = g.seg_len[s];
        int width;
        switch (g.seg_type[s]) {
        case 'D': case 'H': width = 8; break;
        case 'F': case 'J': case 'L': width = 4; break;
        case 'I': width = 2; break;
        case 'T': case 'Y': width = len; break;
        default: return 0;
        }
        // A segment beyond the key would read past the slot: it ends the comparison.
        if (off + std::max(width, len) > g.keylen) return 0;
        const uint8_t* x = a + off;
        const uint8_t* y = b + off;
        if (g.seg_dir[s] == 'D') std::swap(x, y);
        int c = 0;
        switch (g.seg_type[s]) {
        case 'D': case 'H': {
            double dx, dy;
            std::memcpy(&dx, x, 8);
            std::memcpy(&dy, y, 8);
            c = order(dx, dy);
            break;
        }
        case 'F': case 'J': case 'L': c = order(be_signed32(x), be_signed32(y)); break;
        case 'I': c = order(be_signed16(x), be_signed16(y)); break;
        default: c = len > 0 ? std::memcmp(x, y, size_t(len)) : 0; break;
        }
        if (c) return c;
        off += len;
    }
    return 0;
}

// 8 bytes as a big-endian number: comparing two such numbers orders them as
// comparing their bytes does.
inline uint64_t load_be64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

inline int compare_slots(const uint8_t* a, const uint8_t* b) {
    if (g.typed) return typed_compare(a, b);
    if (g.keylen < 8) return g.keylen > 0 ? std::memcmp(a, b, size_t(g.keylen)) : 0;
    const uint64_t x = load_be64(a), y = load_be64(b);
    if (x != y) return x < y ? -1 : 1;
    return g.keylen > 8 ? std::memcmp(a + 8, b + 8, size_t(g.keylen - 8)) : 0;
}

// ---- progress ----

void sort_progress(int phase) {
    char line[128];
    int n = text_sprintf(line, "\rSORT Ver. %s  Phase %3d.", SORT_VERSION, phase);
    char* rest = line + n;
    const size_t cap = sizeof line - size_t(n);
    if (phase >= 1 && phase <= 3 && g.runs >= 2)
        text_sprintf(rest, cap, " Run %ld of %ld.      ", g.run_no, g.runs);
    else if (phase == 4 && g.merges >= 2)
        text_sprintf(rest, cap, " Run %ld of %ld.          ", g.merge_no, g.merges);
    else
        text_sprintf(rest, cap, " Sorting %ld Records.     ", g.n);
    console_text(line);
}

// ---- merging ----

SortRun* run_at(int j) {
    return std::launder(reinterpret_cast<SortRun*>(g.area + j * RUN_DESCRIPTOR));
}

const uint8_t* head(const SortRun* r) { return g.buffer + r->buf + size_t(r->cur) * size_t(g.slot); }

int64_t ahead_slots = 0;  // slots of each run's read-ahead
int merge_in = 0;         // temporary file the runs are read from

// Gives runs [first_run, first_run + count) of length run_len their
// descriptors at the start of the slot area and equal shares of the rest as
// buffers; their read-ahead blocks are shared out the same way.
void sort_init_runs(int64_t first_run, int count, int64_t run_len) {
    const int share = (g.area_size - count * RUN_DESCRIPTOR) / count;
    const int cap = share / g.slot;
    const int base = int(g.area - g.buffer) + count * RUN_DESCRIPTOR;
    ahead_slots = std::max<int64_t>(
        cap, int64_t(std::min(AHEAD_TOTAL / size_t(count), AHEAD_RUN_MAX) / size_t(g.slot)));
    take_block(ahead_mem, size_t(count) * size_t(ahead_slots) * size_t(g.slot));
    aheads.assign(size_t(count), Ahead{0, 0, 0});
    for (int j = 0; j < count; ++j) {
        const int64_t start = (first_run + j) * run_len;
        const int64_t len = std::min(run_len, g.n - start);
        new (g.area + j * RUN_DESCRIPTOR) SortRun{int32_t(start), int32_t(len), 0, uint16_t(cap),
                                                  uint16_t(base + j * share), NO_SLOT};
        aheads[size_t(j)] = Ahead{start, 0, start + len};
    }
}

// Copies k slots of run j from slot `from` of the run file into dst, through
// the run's read-ahead.
int take_slots(int j, uint8_t* dst, int64_t from, int64_t k) {
    Ahead& a = aheads[size_t(j)];
    uint8_t* mem = ahead_mem.data() + size_t(j) * size_t(ahead_slots) * size_t(g.slot);
    while (k > 0) {
        if (from < a.first || from >= a.first + a.count) {
            const int64_t count = std::min(ahead_slots, a.end - from);
            if (int rc = read_at(g.tmp[merge_in], from * g.slot, mem, count * g.slot)) {
                read_fail(from, rc);
                return -1;
            }
            a.first = from;
            a.count = count;
        }
        const int64_t t = std::min(a.first + a.count - from, k);
        std::memcpy(dst, mem + size_t(from - a.first) * size_t(g.slot), size_t(t) * size_t(g.slot));
        dst += size_t(t) * size_t(g.slot);
        from += t;
        k -= t;
    }
    return 0;
}

// Fills run j's buffer from its next slot; an empty fill marks it exhausted.
int sort_refill_run(int j) {
    SortRun* r = run_at(j);
    const int32_t k = std::min<int32_t>(r->cap, r->left);
    if (k <= 0) {
        r->cur = NO_SLOT;
        return 0;
    }
    if (take_slots(j, g.buffer + r->buf, r->next, k)) return -1;
    r->next += k;
    r->left -= k;
    r->filled = uint16_t(k);
    r->cur = 0;
    return 0;
}

// The first 8 key bytes of a slot as a number, so that comparing numbers
// orders slots as their first 8 bytes do; shorter keys are padded with 0.
uint64_t key_prefix(const uint8_t* slot) {
    if (g.keylen >= 8) return load_be64(slot);
    uint8_t b[8] = {};
    std::memcpy(b, slot, size_t(std::max(g.keylen, 0)));
    return load_be64(b);
}

void take_head(int j) {
    const SortRun* r = run_at(j);
    heads[size_t(j)] = r->cur == NO_SLOT ? nullptr : head(r);
    prefixes[size_t(j)] = heads[size_t(j)] && !g.typed ? key_prefix(heads[size_t(j)]) : UINT64_MAX;
}

// The run whose head is lowest, or -1 when all are exhausted. The heads are
// compared in run order and a later one wins only when strictly lower, so
// equal keys keep the order of their runs. Byte keys compare their prefixes
// first and the rest of the key only when the prefixes are equal.
int lowest_head(int count) {
    int best = -1;
    if (g.typed) {
        for (int j = 0; j < count; ++j)
            if (heads[size_t(j)] && (best < 0 || typed_compare(heads[size_t(j)], heads[size_t(best)]) < 0)) best = j;
        return best;
    }
    const size_t rest = g.keylen > 8 ? size_t(g.keylen - 8) : 0;
    const uint64_t* pre = prefixes.data();
    uint64_t low = UINT64_MAX;
    auto consider = [&](int j) {
        const uint64_t p = pre[j];
        if (p < low) {
            low = p;
            best = j;
        } else if (p == low && heads[size_t(j)]) {
            if (best < 0 || (rest && std::memcmp(heads[size_t(j)] + 8, heads[size_t(best)] + 8, rest) < 0)) best = j;
        }
    };
    // Four heads at a time: when all four prefixes are above the lowest so
    // far, none of them can win or tie.
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        const uint64_t m = std::min(std::min(pre[j], pre[j + 1]), std::min(pre[j + 2], pre[j + 3]));
        if (m > low) continue;
        for (int t = j; t < j + 4; ++t) consider(t);
    }
    for (; j < count; ++j) consider(j);
    return best;
}

// Merges the count runs set up by sort_init_runs into out.
int sort_merge_pass(int count, Writer& out) {
    heads.assign(size_t(count), nullptr);
    prefixes.assign(size_t(count), UINT64_MAX);
    for (int j = 0; j < count; ++j) {
        if (sort_refill_run(j)) return -1;
        take_head(j);
    }
    for (int best; (best = lowest_head(count)) >= 0;) {
        if (int rc = out.put(heads[size_t(best)])) {
            write_error(rc);
            return -1;
        }
        SortRun* r = run_at(best);
        if (++r->cur == r->filled && sort_refill_run(best)) return -1;
        take_head(best);
    }
    if (int rc = out.flush()) {
        write_error(rc);
        return -1;
    }
    return 0;
}

int64_t groups_of(int64_t runs, int64_t* per_group) {
    int64_t groups = std::max<int64_t>((runs + g.merge_order - 1) / g.merge_order, 1);
    *per_group = (runs + groups - 1) / groups;
    return (runs + *per_group - 1) / *per_group;  // no group is left empty
}

// Copies the job's records from `in` to `out` (a record is the first record
// length bytes of each entry): 0, or -1 after the failure's line.
int copy_records(Reader& in, Writer& out) {
    for (int64_t i = 0; i < g.n; ++i) {
        const uint8_t* rec = in.get();
        if (!rec) {
            read_fail(in.failed, in.status);
            return -1;
        }
        if (int rc = out.put(rec)) {
            write_error(rc);
            return -1;
        }
    }
    if (int rc = out.flush()) {
        write_error(rc);
        return -1;
    }
    return 0;
}

// Puts the records in the order of the sorted run file `sorted`: whole
// records straight from the slots, else through temporary file 2.
int sort_write_back(int sorted) {
    if (g.whole) {
        Reader in(g.tmp[sorted], g.slot, 0, g.n);
        Writer out(g.data, g.reclen, g.first);
        return copy_records(in, out);
    }

    // Phase 5: each slot's record, read through a cache of the range's
    // blocks, becomes the next record of temporary file 2.
    sort_progress(5);
    const int64_t per_block = std::max<int64_t>(int64_t(CACHE_BLOCK) / g.reclen, 1);
    const int64_t blocks = (g.n + per_block - 1) / per_block;
    const int64_t held = std::min(blocks, std::max<int64_t>(int64_t(CACHE_TOTAL) / (per_block * g.reclen), 1));
    take_block(cache_mem, size_t(held * per_block * g.reclen));
    cache_tags.assign(size_t(held), -1);
    {
        Reader in(g.tmp[sorted], g.slot, 0, g.n);
        Writer out(g.tmp[2], g.reclen, 0);
        for (int64_t i = 0; i < g.n; ++i) {
            const uint8_t* s = in.get();
            if (!s) {
                read_fail(in.failed, in.status);
                return -1;
            }
            int32_t recno;
            std::memcpy(&recno, s + g.slot - 4, 4);
            const int64_t at = int64_t(recno) - g.first;
            if (at < 0 || at >= g.n) {
                read_fail(recno, E_RECNO);
                return -1;
            }
            const int64_t b = at / per_block;
            uint8_t* block = cache_mem.data() + size_t(b % held) * size_t(per_block * g.reclen);
            if (cache_tags[size_t(b % held)] != b) {
                const int64_t from = b * per_block;
                const int64_t count = std::min(per_block, g.n - from);
                if (int rc = read_at(g.data, (g.first + from) * g.reclen, block, count * g.reclen)) {
                    read_fail(g.first + from, rc);
                    return -1;
                }
                cache_tags[size_t(b % held)] = b;
            }
            if (int rc = out.put(block + size_t(at - b * per_block) * size_t(g.reclen))) {
                write_error(rc);
                return -1;
            }
        }
        if (int rc = out.flush()) {
            write_error(rc);
            return -1;
        }
    }
    std::vector<uint8_t>().swap(cache_mem);

    // Phase 6: temporary file 2 back over the data records.
    sort_progress(6);
    Reader in(g.tmp[2], g.reclen, 0, g.n);
    Writer out(g.data, g.reclen, g.first);
    return copy_records(in, out);
}

// Merges the runs of temporary file 0 until one is left, as many passes as
// their number needs; the last merge of whole records writes the data file.
int sort_merge_runs() {
    if (g.runs == 1) return sort_write_back(0);
    int64_t runs = g.runs, run_len = g.per_run;
    merge_in = 0;
    for (;;) {
        int64_t per_group;
        const int64_t groups = groups_of(runs, &per_group);
        const bool direct = groups == 1 && g.whole;
        for (int64_t k = 0; k < groups; ++k) {
            ++g.merge_no;
            sort_progress(4);
            const int64_t first_run = k * per_group;
            const int count = int(std::min(per_group, runs - first_run));
            sort_init_runs(first_run, count, run_len);
            Writer out = direct ? Writer(g.data, g.reclen, g.first)
                                : Writer(g.tmp[1 - merge_in], g.slot, first_run * run_len);
            if (sort_merge_pass(count, out)) return -1;
        }
        merge_in = 1 - merge_in;  // the output holds the runs of the next pass
        if (direct) return 0;
        if (groups == 1) return sort_write_back(merge_in);
        runs = groups;
        run_len *= per_group;
    }
}

// ---- one job ----

// Why a job is refused before anything is written; null when it can be sorted.
const char* refusal() {
    if (g.first < 0 || int64_t(g.end) * g.reclen > OFFSET_MAX) return "the record range is invalid";
    if (g.keyoff + g.keylen > g.reclen) return "the key lies outside the record";
    const int64_t widest = std::max(g.slot, g.reclen);
    if (g.n * widest > OFFSET_MAX) return "the record range is invalid";
    return nullptr;
}

// Runs: key slots of per_run records each, sorted, as the next records of
// temporary file 0.
int make_runs() {
    Reader in(g.data, g.reclen, g.first, g.end);
    Writer out(g.tmp[0], g.slot, 0);
    for (int64_t r = 0; r < g.runs; ++r) {
        g.run_no = r + 1;
        sort_progress(1);
        const int64_t start = r * g.per_run;
        const int count = int(std::min(g.per_run, g.n - start));
        for (int i = 0; i < count; ++i) {
            const uint8_t* rec = in.get();
            if (!rec) {
                read_fail(in.failed, in.status);
                return -1;
            }
            uint8_t* s = g.area + size_t(i) * size_t(g.slot);
            std::memcpy(s, rec + g.keyoff, size_t(g.keylen));
            std::memset(s + g.keylen, 0, size_t(g.slot - 4 - g.keylen));
            const int32_t recno = int32_t(g.first + start + i);
            std::memcpy(s + g.slot - 4, &recno, 4);
        }
        sort_progress(2);
        sort_quicksort(g.area, count, g.slot, sort_compare);
        sort_progress(3);
        for (int i = 0; i < count; ++i) {
            if (int rc = out.put(g.area + size_t(i) * size_t(g.slot))) {
                console_printf("\nWrite fail %d.\n", rc);
                return -1;
            }
        }
    }
    if (int rc = out.flush()) {
        console_printf("\nWrite fail %d.\n", rc);
        return -1;
    }
    return 0;
}

// Sorts the job's range; 0, or -1 after its failure line.
int sort_job(const SortJob& job) {
    copy_bounded(g.path, sizeof g.path, job.path, sizeof job.path);
    g.typed = job.keyoff < 0;
    g.keyoff = g.typed ? 0 : job.keyoff;
    g.keylen = job.keylen;
    g.reclen = job.reclen;
    g.whole = g.keylen == g.reclen && g.keyoff == 0;
    for (int s = 0; s < COMPARED_SEGMENTS; ++s) {
        g.seg_type[s] = job.seg_type[s];
        g.seg_dir[s] = job.seg_dir[s];
        g.seg_len[s] = job.seg_len[s];
    }
    g.first = job.first;
    g.end = job.end;

    if (int rc = db_open(g.path, 1, &g.data)) {
        console_printf("Can't open '%s'. sts=%d.\n", g.path, rc);
        return -1;
    }
    g.n = int64_t(g.end) - g.first;
    if (g.n < 2) return 0;  // nothing to order; the next job still runs

    g.slot = (g.keylen + 7) & ~3;
    const int rec_area = (g.reclen + 3) & ~3;
    g.area_size = g.size - rec_area;
    g.area = g.area_size >= 0 ? g.buffer + rec_area : nullptr;
    g.per_run = g.area_size >= g.slot ? g.area_size / g.slot : 0;
    g.merge_order = g.area_size > 0 ? g.area_size / (g.slot + RUN_DESCRIPTOR) : 0;
    if (const char* why = refusal()) {
        console_printf("\nCan't sort '%s': %s.\n", g.path, why);
        return -1;
    }
    g.runs = g.per_run > 0 ? (g.n + g.per_run - 1) / g.per_run : 0;
    if (g.per_run < 1 || (g.runs > 1 && g.merge_order < 2)) {
        console_printf("\nCan't sort '%s': a record of %u bytes leaves no room in the sort buffer.\n", g.path,
                       unsigned(g.reclen));
        return -1;
    }
    g.merges = 0;
    g.merge_no = 0;
    for (int64_t r = g.runs, per_group; r > 1; r = groups_of(r, &per_group)) g.merges += groups_of(r, &per_group);

    if (make_runs()) return -1;
    return sort_merge_runs();
}

// ---- the end of SORT00 ----

void drop_file(int* slot, char* name) {
    if (*slot >= 0) db_close(*slot);
    if (*slot >= 0 && name[0]) db_delete_file(name);
    *slot = -1;
}

void close_sort_files() {
    for (int k = 0; k < 3; ++k) drop_file(&g.tmp[k], g.tmp_name[k]);
    drop_file(&g.jobs, g.job_name);
    release_blocks();
}

// A failed sort: the job's data file is deleted, so that no report prints
// it half sorted; the files of the sort go, and the process ends.
[[noreturn]] void fail_job() {
    if (g.data >= 0) db_close(g.data);
    g.data = -1;
    char name[SORT_TEXT_SIZE];
    copy_bounded(name, sizeof name, g.path, sizeof g.path);
    if (name[0]) db_delete_file(name);
    close_sort_files();
    prog_exit(0);
}

[[noreturn]] void end_failed() {
    close_sort_files();
    prog_exit(0);
}

void build_name(char* out, int cap, const char* dir, int k) {
    char file[16];
    const int station = sys_get_station();
    if (k < 0)
        text_sprintf(file, "WORK%02d.DAT", station);
    else
        text_sprintf(file, "SORT%1d%02d.DAT", k, station);
    text_sprintf(out, size_t(cap), "%s%s", dir, file);
}

int open_retrying(const char* name, int* slot) {
    int rc;
    while ((rc = db_open(name, 0, slot)) == E_FILE_LOCKED) pl_sleep_ms(RETRY_MS);
    return rc;
}

int path_error(int where, int rc, const char* what) {
    if (!msg_up) msg_show(where, MSG_SORT_FILE, what);
    return rc;
}

}  // namespace

// ---- interfaces ----

int sort_compare(const void* a, const void* b) {
    return compare_slots(static_cast<const uint8_t*>(a), static_cast<const uint8_t*>(b));
}

void sort_quicksort(void* base, int32_t count, int size, int (*compare)(const void*, const void*)) {
    auto* v = static_cast<uint8_t*>(base);
    // Slots are a multiple of 4 bytes: swapped 8 bytes at a time.
    auto swap_slots = [size](uint8_t* a, uint8_t* b) {
        size_t k = 0;
        for (; k + 8 <= size_t(size); k += 8) {
            uint64_t x, y;
            std::memcpy(&x, a + k, 8);
            std::memcpy(&y, b + k, 8);
            std::memcpy(a + k, &y, 8);
            std::memcpy(b + k, &x, 8);
        }
        for (; k < size_t(size); ++k) std::swap(a[k], b[k]);
    };
    auto at = [&](int32_t i) { return v + size_t(i) * size_t(size); };
    struct Range {
        int32_t lo, hi;
    } stack[16];
    int depth = 0;
    int32_t lo = 0, hi = count - 1;
    for (;;) {
        while (lo < hi) {
            int32_t p = lo + (hi - lo) / 2;
            int32_t i = lo, j = hi;
            while (i <= j) {
                while (compare(at(i), at(p)) < 0) ++i;
                while (compare(at(j), at(p)) > 0) --j;
                if (i <= j) {
                    if (i != j) {
                        swap_slots(at(i), at(j));
                        if (p == i)
                            p = j;
                        else if (p == j)
                            p = i;
                    }
                    ++i;
                    --j;
                }
            }
            // [lo, j] and [i, hi] are left; the larger waits, the smaller goes on.
            int32_t big_lo = i, big_hi = hi, small_lo = lo, small_hi = j;
            if (j - lo > hi - i) {
                big_lo = lo;
                big_hi = j;
                small_lo = i;
                small_hi = hi;
            }
            if (depth < 16) {
                stack[depth++] = {big_lo, big_hi};
            } else {
                // Only more than 65,535 slots can get here: the larger part on its own.
                sort_quicksort(at(big_lo), big_hi - big_lo + 1, size, compare);
            }
            lo = small_lo;
            hi = small_hi;
        }
        if (depth == 0) return;
        --depth;
        lo = stack[depth].lo;
        hi = stack[depth].hi;
    }
}

int sort_work_path(char* dir_out, int cap) {
    if (cap <= 0) return E_PATH;
    dir_out[0] = 0;
    if (std::strcmp(prog_ctx.company, "00") == 0) return 0;
    const char* user = pl_getenv("KUSER");
    char dict[NAME_CAP];
    text_sprintf(dict, "%s%4s%2sFR.DAT", user ? user : "", prog_ctx.module, prog_ctx.company);
    char what[32];
    text_sprintf(what, " - %s%sFR.DAT", prog_ctx.module, prog_ctx.company);
    int s;
    if (open_retrying(dict, &s) != 0) return 0;  // no dictionary: no directory
    uint8_t rec[DICT_RECORD];
    int rc = db_read(rec, 0, 16, s);
    if (rc == 0) rc = db_read(rec, static_cast<int32_t>(be_get32(rec + 12)), DICT_RECORD, s);
    db_close(s);
    if (rc) return path_error(WHERE_DICT, rc, what);
    const int path = rec[DICT_PATH_BYTE];
    if (path == 0) return 0;

    char table[NAME_CAP];
    text_sprintf(table, "%sUTPATHTB.DAT", user ? user : "");
    uint8_t dir[PATH_RECORD];
    rc = open_retrying(table, &s);
    if (rc == 0) {
        rc = db_read(dir, path, PATH_RECORD, s);
        db_close(s);
    }
    if (rc) return path_error(WHERE_PATHS, rc, " - UTPATHTB.DAT");
    copy_bounded(dir_out, size_t(cap), reinterpret_cast<const char*>(dir), PATH_RECORD - 1);
    return 0;
}

int sort_file_path(char* name_out, int cap, int k) {
    char dir[PATH_RECORD];
    int rc = sort_work_path(dir, sizeof dir);
    build_name(name_out, cap, dir, k);
    return rc;
}

int sort_submit(const SortJob* const* jobs) {
    char name[NAME_CAP];
    if (int rc = sort_file_path(name, sizeof name, -1)) return rc;
    int slot;
    if (db_create_file(name, 1, &slot) != 0) {
        char file[16];
        build_name(file, sizeof file, "", -1);
        return msg_show(WHERE_SUBMIT, MSG_SORT_FILE, file);
    }
    for (int32_t i = 0; jobs && jobs[i]; ++i) {
        if (int rc = db_write(jobs[i], i, SORT_JOB_SIZE, slot)) {
            db_close(slot);
            db_delete_file(name);
            return rc;
        }
    }
    db_close(slot);
    text_sprintf(prog_next_text, "SORT00%02d.OVR", BUILD_CODE);
    prog_leave();
}

int sort00_main() {
    g = Sort{};
    const bool small = sys_os_type == OS_SMALL_BUFFER;
    console_printf("\rSORT Ver. %s%s", SORT_VERSION, small ? " (Alloy)" : "");
    g.size = small ? BUFFER_SIZE_SMALL : BUFFER_SIZE;
    g.buffer = static_cast<uint8_t*>(mem_alloc_or_die(uint16_t(g.size), WHERE_BUFFER));

    char dir[PATH_RECORD];
    int rc = sort_work_path(dir, sizeof dir);
    build_name(g.job_name, sizeof g.job_name, dir, -1);
    if (rc == 0) rc = db_open(g.job_name, 1, &g.jobs);
    if (rc) {
        console_printf("Can't open work file (%s). sts=%d.\n", g.job_name, rc);
        end_failed();
    }
    for (int k = 0; k < 3; ++k) {
        build_name(g.tmp_name[k], NAME_CAP, dir, k);
        if ((rc = db_create_file(g.tmp_name[k], 1, &g.tmp[k])) != 0) {
            console_printf("Can't create temp file (%s).  status = %d.", g.tmp_name[k], rc);
            end_failed();
        }
    }

    char next[SORT_TEXT_SIZE] = "";
    for (int32_t i = 0;; ++i) {
        uint8_t rec[SORT_JOB_SIZE];
        rc = db_read(rec, i, SORT_JOB_SIZE, g.jobs);
        if (rc == E_SHORT) break;  // the end of the jobs
        if (rc) {
            console_printf("Work file read error. sts=%d.\n", rc);
            end_failed();
        }
        SortJob job{};
        std::memcpy(&job, rec, SORT_JOB_SIZE);
        if (job.next[0]) copy_bounded(next, sizeof next, job.next, sizeof job.next);
        if (sort_job(job)) fail_job();
        if (g.data >= 0) db_close(g.data);
        g.data = -1;
    }

    close_sort_files();
    if (!next[0]) prog_exit(0);
    console_printf("\r%52r\r", ' ');
    if (next[0] == 'P') prog_set_next(next);
    copy_bounded(prog_next_text, NEXT_TEXT_SIZE, next, sizeof next);
    prog_leave();
}
