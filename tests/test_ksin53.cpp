// Change Process Sequence KSIN53 and the rebuild of index 05 it asks for: the
// program's cases on a pseudo-terminal from the product menu, the dictionary
// it writes, a stored sequence that cannot be a key, the item file held alone;
// the rewrite stopped or failing at each of its writes; the set-up utility's
// rebuild of a region whose node size changed, and failing part-way.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "inventory/model/items.h"
#include "inventory/model/lists.h"
#include "inventory/model/sequence.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/platform/platform.h"
#include "tests/support/ksin_company.h"
#include "tools/setup/lib/dictread.h"
#include "tools/setup/lib/rebuild.h"
#include "tools/setup/lib/setup.h"

namespace {

const std::string MENU = "Select- Quit,Change:";
const std::string SURE = "ARE YOU SURE";
const std::string UP = "\x1b[A";
constexpr int REC = DICT_RECORD_SIZE;

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void write_all(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}
// Two files' bytes alike; else where they first differ (the bytes are not printed).
::testing::AssertionResult same_bytes(const std::string& a, const std::string& b) {
    if (a == b) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size() << ", first difference at "
                                         << at;
}
unsigned be16(const std::string& b, size_t at) { return uint8_t(b[at]) << 8 | uint8_t(b[at + 1]); }
unsigned be32(const std::string& b, size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }

// Offset of the nth dictionary record with the key (file, record type).
size_t record_at(const std::string& dict, int fileno, int rectype, int nth = 0) {
    for (size_t at = REC; at + REC <= dict.size(); at += REC)
        if (uint8_t(dict[at]) == fileno && uint8_t(dict[at + 1]) == rectype && nth-- == 0) return at;
    ADD_FAILURE() << "no dictionary record " << fileno << "/" << rectype;
    return 0;
}
// Entry k of a field block: field number, key use, type, length.
struct Entry {
    unsigned field;
    char use, type;
    unsigned length;
    bool operator==(const Entry&) const = default;
};
Entry entry(const std::string& dict, size_t block, int k) {
    const size_t e = block + 4 + 6 * size_t(k);
    return {be16(dict, e), dict[e + 2], dict[e + 3], uint8_t(dict[e + 4])};
}

ProcessSequence sequence(std::initializer_list<int> segments) {
    ProcessSequence s{};
    for (int g : segments) s.segment[s.count++] = uint8_t(g);
    s.total = inv_sequence_total(s);
    return s;
}

// The writes a piece of work makes (counted by the write hook, none failing).
long writes_of(const std::function<int()>& work) {
    pl_fault_set(PL_FAULT_NO_SPACE, 1L << 30);
    const int rc = work();
    const long n = pl_fault_writes();
    pl_fault_set(PL_FAULT_OFF, 0);
    EXPECT_EQ(rc, 0);
    return n;
}

// The work with the fault at write n: a failing write in this process (its
// result returned), a stop in a child process (killed: 0 returned).
const PlFault FAULTS[] = {PL_FAULT_NO_SPACE, PL_FAULT_IO_FROM, PL_FAULT_KILL_AFTER, PL_FAULT_TORN};
bool fails(PlFault kind) { return kind == PL_FAULT_NO_SPACE || kind == PL_FAULT_IO_FROM; }
int with_fault(PlFault kind, long n, const std::function<int()>& work) {
    if (fails(kind)) {
        pl_fault_set(kind, n);
        const int rc = work();
        pl_fault_set(PL_FAULT_OFF, 0);
        EXPECT_NE(rc, 0);
        return rc;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        DataFix::forget_inherited();
        pl_fault_set(kind, n);
        work();
        _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    return 0;
}

// The fields of item i of n: numbers in a shuffled order, groups, descriptions
// and locations that repeat, so that every field of the sequence decides.
struct ItemText {
    char number[22], group[16], description[22], location[7];
};
ItemText item_text(int i, int n) {
    static const char* const words[] = {"BOLT", "NUT", "WASHER", "SCREW", "HINGE"};
    const long k = long(i) * 7919 % 10007;
    ItemText t{};
    text_sprintf(t.number, "N%05ld", (k * 31) % 10007);
    text_sprintf(t.group, "G%ld", k % 3);
    text_sprintf(t.description, "%s", words[k % 5]);
    text_sprintf(t.location, "L%ld", (k + n) % 4);
    return t;
}

class Sequence : public ::testing::Test {
protected:
    std::unique_ptr<KsinCompany> c = std::make_unique<KsinCompany>();
    std::string dict_path() const { return c->fix.dir + "KSIN01FR.DAT"; }
    std::string data_path() const { return c->fix.dir + "KSIN0101.DAT"; }

    // A company of that item capacity with n items.
    void make(int capacity, int n) {
        ASSERT_TRUE(c->install("--capacity 50 --capacity 1=" + std::to_string(capacity) + " --capacity 2=" +
                               std::to_string(capacity)));
        const int s = c->open(INV_FILE_ITEMS);
        for (int i = 1; i <= n; ++i) {
            const ItemText t = item_text(i, n);
            fld_clear_group(INV_DATA, s);
            fld_put_data(IE_ITEM_NUMBER, t.number, s);
            fld_put_data(IE_GROUP, t.group, s);
            fld_put_data(IE_DESCRIPTION, t.description, s);
            fld_put_data(IE_LOCATION, t.location, s);
            int32_t r = 0;
            ASSERT_EQ(db_data_op(&r, s, 'A'), 0) << i;
        }
        DataFix::close_all();
    }

    // Where index 05's header lies: behind the data records and indexes 03
    // and 04, whose node sizes never change.
    size_t index05_base() {
        const std::string dict = read_all(dict_path()), img = read_all(data_path());
        size_t base = (be32(img, 8) + 3) * be16(dict, record_at(dict, 1, 0) + 2);
        for (int x : {3, 4}) base += (be32(img, base + 8) + 3) * be16(dict, record_at(dict, x, 0) + 2);
        return base;
    }
    char index05_flag() { return read_all(data_path())[index05_base() + 28]; }

    // The rewrite in this process, the item file held alone as the program
    // holds it: 0 or its error.
    int rewrite(const ProcessSequence& s, bool* written) {
        int items = -1;
        FileRequest req[] = {{-INV_FILE_ITEMS, 1, 1, &items}, {0, 0, 0, nullptr}};
        EXPECT_EQ(db_open_files("KSIN", "01", req), 0);
        const SequenceTarget t{db_find_slot("KSIN", "01", INV_FILE_BY_SEQUENCE), 0};
        const int rc = inv_write_process_sequence(s, t, written);
        DataFix::close_all();
        return rc;
    }
    int rebuild(std::string* error, int fileno = INV_FILE_BY_SEQUENCE) {
        RebuildResult res;
        return setup_rebuild_index(c->fix.dir, "KSIN", "01", fileno, &res, error);
    }

    // The record numbers as a list sorted by process sequence walks the items
    // (the lists' own walk of index 05, every item in range), and in the
    // order of the sequence's fields (then the record number) read from the
    // records.
    std::vector<int32_t> listed_by_sequence() {
        int items = -1, by_number = -1, by_group = -1, by_sequence = -1;
        FileRequest req[] = {{-INV_FILE_ITEMS, 1, 0, &items},
                             {-INV_FILE_BY_NUMBER, 1, 0, &by_number},
                             {-INV_FILE_BY_GROUP, 1, 0, &by_group},
                             {-INV_FILE_BY_SEQUENCE, 1, 0, &by_sequence},
                             {0, 0, 0, nullptr}};
        EXPECT_EQ(db_open_files("KSIN", "01", req), 0);
        ItemRange r;
        inv_range_defaults(&r, items, by_number);
        EXPECT_EQ(inv_select_index_keys(&r, 3, by_number, by_group, by_sequence), 0);
        std::vector<int32_t> order;
        for (int32_t rec; (rec = inv_walk_item(&r)) > 0;) order.push_back(rec);
        DataFix::close_all();
        return order;
    }
    std::vector<int32_t> ordered_by(const ProcessSequence& seq, int n) {
        std::vector<std::pair<std::string, int32_t>> keys;
        std::vector<int> at;
        for (int k = 0; k < seq.count; ++k)
            at.push_back(c->offset_of(INV_FILE_ITEMS, INV_DATA, inv_sequence_segments[seq.segment[k] - 1].element));
        for (int32_t r = 1; r <= n; ++r) {
            const std::string rec = c->record_bytes(INV_FILE_ITEMS, r);
            std::string key;
            for (int k = 0; k < seq.count; ++k) key += rec.substr(size_t(at[size_t(k)]), inv_sequence_segments[seq.segment[k] - 1].length);
            keys.push_back({key, r});
        }
        std::sort(keys.begin(), keys.end());
        std::vector<int32_t> order;
        for (const auto& k : keys) order.push_back(k.second);
        return order;
    }

    // The sequence rows as the screen shows them: each row's segment number
    // (0 blank), and the total.
    static std::vector<int> shown(PtyTerm& t) {
        std::vector<int> rows;
        for (int r = 1; r <= INV_SEQUENCE_POSITIONS; ++r) {
            const std::string row = t.row(3 + r);
            const std::string number = row.size() > 46 ? row.substr(45, 2) : "";
            rows.push_back(std::atoi(number.c_str()));
            const int s = rows.back();
            if (s > 0) {
                EXPECT_EQ(row.substr(50, std::strlen(inv_sequence_segments[s - 1].caption)),
                                 inv_sequence_segments[s - 1].caption) << row;
            }
        }
        while (!rows.empty() && rows.back() == 0) rows.pop_back();
        return rows;
    }
    static int total(PtyTerm& t) { return std::atoi(t.row(16).substr(53, 2).c_str()); }

    // Change begun on a stored Location/Alt. No.; then the rows typed and
    // confirmed, message 32 read.
    static bool begin_change(PtyTerm& t) {
        t.send("C\r");
        return t.wait_row(4, "Location/Alt. No.");
    }
    static bool confirm(PtyTerm& t, const std::string& keys) {
        if (!begin_change(t)) return false;
        t.send(keys);
        if (!t.wait_row(22, SURE)) return false;
        t.send("Y\r");
        if (!t.wait_text("KSIN0105.DAT is damaged or marked for a rebuild")) return false;
        t.send("\r");
        return true;
    }
};

// The program's cases in one session, each ended without writing: Group and
// Item Number give 36, Description, Group, Item Number and Location 63, with
// Mark-Up 67; a segment twice is refused (306); a new second position clears
// the positions after it; Q at the first position (296), a number outside 1
// to 11 (62), Explosion Level and Affect Children with the switch off (136)
// are refused; with the switch on Explosion Level is taken. Confirmed, an
// unchanged sequence writes nothing and says so beside message 32.
TEST_F(Sequence, TheProgramsCasesWriteNothingUnlessConfirmed) {
    make(50, 3);
    PtyTerm t;
    ASSERT_TRUE(c->start(t, 1, 53, MENU));
    EXPECT_NE(t.row(14).find("Taxable"), std::string::npos) << t.screen();

    struct Case {
        const char* keys;
        std::vector<int> rows;
        int total;
    };
    const Case cases[] = {
        {"2\r1\rQ\r", {2, 1}, 36},
        {"3\r2\r1\r6\rQ\r", {3, 2, 1, 6}, 63},
        {"3\r2\r1\r6\r9\rQ\r", {3, 2, 1, 6, 9}, 67},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.keys);
        ASSERT_TRUE(begin_change(t));
        t.send(k.keys);
        ASSERT_TRUE(t.wait_row(22, SURE));
        EXPECT_EQ(shown(t), k.rows);
        EXPECT_EQ(total(t), k.total);
        t.send("N\r");
        ASSERT_TRUE(t.wait_row(22, MENU));
        EXPECT_EQ(shown(t), std::vector<int>{INV_SEGMENT_LOCATION});
    }

    // A segment twice; a new second position; then Q ends the sequence.
    ASSERT_TRUE(begin_change(t));
    t.send("1\r3\r3\r");
    ASSERT_TRUE(t.wait_row(23, "That segment is in the sequence already"));
    t.send("6\r" + UP + UP + "9\r");
    ASSERT_TRUE(t.wait_row(5, "Mark-Up/Gross Profit"));
    EXPECT_EQ(shown(t), (std::vector<int>{1, 9}));
    EXPECT_EQ(total(t), 25);
    t.send("Q\r");
    ASSERT_TRUE(t.wait_row(22, SURE));
    t.send("N\r");
    ASSERT_TRUE(t.wait_row(22, MENU));

    // Refusals at the first position, then Up leaves.
    struct Refusal {
        const char* keys;
        const char* message;
    };
    // (each message differs from the one before it, which stays on row 23).
    const Refusal refused[] = {
        {"Q\r", "The sequence needs a first segment"},
        {"12\r", "Invalid answer"},
        {"7\r", "Explosion is switched off"},
        {"0\r", "Invalid answer"},
        {"8\r", "Explosion is switched off"},
    };
    ASSERT_TRUE(begin_change(t));
    for (const Refusal& r : refused) {
        SCOPED_TRACE(r.keys);
        t.send(r.keys);
        ASSERT_TRUE(t.wait_row(23, r.message));
    }
    t.send(UP);
    ASSERT_TRUE(t.wait_row(22, MENU));
    EXPECT_EQ(shown(t), std::vector<int>{INV_SEGMENT_LOCATION});

    // Explosion on: Explosion Level is a segment like the others.
    t.send("Q\r");
    ASSERT_TRUE(t.wait_text("01 Inventory Items"));
    inv_put_option(c->fix, IE_EXPLOSION_ON, 1);
    t.send("53\r");
    ASSERT_TRUE(t.wait_row(22, MENU));
    ASSERT_TRUE(begin_change(t));
    t.send("7\r");
    ASSERT_TRUE(t.wait_row(4, "Explosion Level"));
    t.send(UP + UP);
    ASSERT_TRUE(t.wait_row(22, MENU));
    EXPECT_EQ(shown(t), std::vector<int>{INV_SEGMENT_LOCATION});

    // Unchanged and confirmed: message 32 as after every confirmed change,
    // and nothing written.
    const std::string dict = read_all(dict_path()), data = read_all(data_path());
    ASSERT_TRUE(confirm(t, "\rQ\r"));
    ASSERT_TRUE(t.wait_row(18, "The sequence is unchanged: nothing was written"));
    EXPECT_TRUE(same_bytes(read_all(dict_path()), dict));
    EXPECT_TRUE(same_bytes(read_all(data_path()), data));
    EXPECT_TRUE(c->check(INV_FILE_ITEMS));
}

// A confirmed change writes the dictionary records as the sequence needs
// them and marks index 05: the item master is refused with 32 until the
// rebuild the screen names has run; then the file is whole and a list by
// process sequence takes the items in the new order.
TEST_F(Sequence, AChangeMarksIndex05UntilItsRebuildOrdersTheItemsAnew) {
    constexpr int N = 40;
    make(50, N);
    const std::string before = read_all(dict_path());
    PtyTerm t;
    ASSERT_TRUE(c->start(t, 1, 53, MENU));
    ASSERT_TRUE(confirm(t, "3\r2\r1\r6\rQ\r"));
    ASSERT_TRUE(t.wait_row(20, "ks-setup rebuild " + c->fix.dir + " KSIN 01 5"));
    EXPECT_NE(t.row(18).find("Index 05 is marked damaged"), std::string::npos) << t.screen();
    EXPECT_EQ(shown(t), (std::vector<int>{3, 2, 1, 6}));

    // The five records: the item file's definition and its data blocks, index
    // 05's definition and its key block; every other record as it was.
    const std::string dict = read_all(dict_path());
    ASSERT_EQ(dict.size(), before.size());
    const size_t h = record_at(dict, 1, 0), first = record_at(dict, 1, 2), second = record_at(dict, 1, 2, 1);
    const size_t o = record_at(dict, 5, 0), keys = record_at(dict, 5, 1);
    for (size_t at = 0; at < dict.size(); at += REC)
        if (at != h && at != first && at != second && at != o && at != keys) {
            EXPECT_TRUE(same_bytes(dict.substr(at, REC), before.substr(at, REC))) << "record " << at / REC;
        }
    EXPECT_EQ(be16(dict, h + 24), 117u - 6 + 63);   // old-value area: old - old key + new key
    EXPECT_EQ(be16(dict, o + 2), 10u * 63 + 86);     // node size
    EXPECT_EQ(be16(dict, keys + 142), 10u * 63 + 86);
    EXPECT_EQ(be16(dict, o + 20), 4u);
    EXPECT_EQ(be16(dict, keys + 146), 4u);
    const Entry expect_keys[] = {{7, 'N', 'T', 21}, {6, 'N', 'T', 15}, {5, 0, 'T', 21}, {10, 'N', 'T', 6}};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(entry(dict, keys, k), expect_keys[k]) << k;
    for (int k = 4; k < 23; ++k) EXPECT_EQ(entry(dict, keys, k), (Entry{0, 0, 0, 0})) << k;
    // Key use in the item file: the item number kept, the group (index 04)
    // and the sequence's fields 'S', every other from entry 3 on 'N'; the
    // second block's first two entries kept.
    for (int k = 0; k < 23; ++k) {
        const Entry e = entry(dict, first, k);
        const char want = e.field == 5 ? 'P' : (e.field == 6 || e.field == 7 || e.field == 10) ? 'S' : 'N';
        EXPECT_EQ(e.use, want) << "field " << e.field;
        EXPECT_EQ(entry(dict, second, k).use, k < 2 ? entry(before, second, k).use : 'N') << k;
    }
    EXPECT_EQ(index05_flag(), 'Y');

    // Every program that opens the item file is refused until the rebuild.
    PtyTerm other;
    ASSERT_TRUE(c->start(other, 2, 1, ""));
    ASSERT_TRUE(other.wait_text("KSIN0105.DAT is damaged or marked for a rebuild"));
    other.send("\r");
    ASSERT_TRUE(other.wait_row(22, "Select- Quit,Help,Date,New,#:"));
    ASSERT_TRUE(c->setup("check " + c->fix.dir + " KSIN 01 1", 1));

    ASSERT_TRUE(c->setup("rebuild " + c->fix.dir + " KSIN 01 5"));
    EXPECT_TRUE(c->check(INV_FILE_ITEMS));
    EXPECT_EQ(listed_by_sequence(), ordered_by(sequence({3, 2, 1, 6}), N));
    other.send("1\r");
    ASSERT_TRUE(other.wait_row(22, "Select- Quit,Add,Change,View"));
}

// A stored sequence that cannot be a key (12 fields, a field that is no
// segment, longer than 75 bytes) is replaced by Location alone and written at
// once, though the programs refuse the item file as the dictionary stands.
TEST_F(Sequence, AStoredSequenceThatCannotBeAKeyIsResetToLocation) {
    make(50, 5);
    const std::string fresh = read_all(dict_path());
    const size_t keys = record_at(fresh, 5, 1);
    struct Stored {
        const char* what;
        std::vector<unsigned> fields;
    };
    const Stored stored[] = {
        {"twelve fields", {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 32, 8}},
        {"a field that is no segment", {10, 99}},
        {"84 bytes", {5, 7, 7, 5}},
    };
    PtyTerm t;
    ASSERT_TRUE(c->start(t, 1, 53, MENU));
    for (const Stored& s : stored) {
        SCOPED_TRACE(s.what);
        std::string dict = fresh;
        for (size_t k = 0; k < s.fields.size(); ++k) {
            dict[keys + 4 + 6 * k] = char(s.fields[k] >> 8);
            dict[keys + 5 + 6 * k] = char(s.fields[k]);
            dict[keys + 7 + 6 * k] = 'T';
            dict[keys + 8 + 6 * k] = 1;
        }
        dict[keys + 146] = 0;
        dict[keys + 147] = char(s.fields.size());
        write_all(dict_path(), dict);
        t.send("C\r");
        ASSERT_TRUE(t.wait_text("KSIN0105.DAT is damaged or marked for a rebuild"));
        t.send("\r");
        ASSERT_TRUE(t.wait_row(20, "ks-setup rebuild"));
        EXPECT_EQ(shown(t), std::vector<int>{INV_SEGMENT_LOCATION});
        const std::string now = read_all(dict_path());
        EXPECT_EQ(be16(now, keys + 146), 1u);
        EXPECT_EQ(entry(now, keys, 0), (Entry{10, 'N', 'T', 6}));
        EXPECT_EQ(entry(now, keys, 1), (Entry{0, 0, 0, 0}));
        EXPECT_EQ(be16(now, record_at(now, 5, 0) + 2), 146u);
        EXPECT_EQ(index05_flag(), 'Y');
        ASSERT_TRUE(c->setup("rebuild " + c->fix.dir + " KSIN 01 5"));
        EXPECT_TRUE(c->check(INV_FILE_ITEMS));
    }
}

// While another station has the item file open, Change is refused with 7,
// on a sound sequence and on one to be reset alike, and nothing changes.
TEST_F(Sequence, RefusedWhileAnotherStationHasTheItemFile) {
    make(50, 3);
    const std::string dict = read_all(dict_path());
    PtyTerm other, t;
    ASSERT_TRUE(c->start(other, 2, 1, "Select- Quit,Add,Change,View"));
    ASSERT_TRUE(c->start(t, 1, 53, MENU));
    t.send("C\r");
    ASSERT_TRUE(t.wait_row(23, "in use by another station"));
    ASSERT_TRUE(t.wait_row(22, MENU));
    EXPECT_TRUE(same_bytes(read_all(dict_path()), dict));

    std::string broken = dict;
    broken[record_at(dict, 5, 1) + 5] = 99;   // field 99: no segment
    write_all(dict_path(), broken);
    t.send("C\r");
    ASSERT_TRUE(t.wait_row(23, "in use by another station"));
    ASSERT_TRUE(t.wait_row(22, MENU));
    EXPECT_TRUE(same_bytes(read_all(dict_path()), broken));
    EXPECT_EQ(index05_flag(), 'N');
}

// The rewrite failing at each of its writes (no room, an I/O error from it
// on) or stopped right after it or in the middle of it: the dictionary is the
// old one or the new one, whole, and opens; the new one only with index 05
// marked; a failure reported leaves the old one.
TEST_F(Sequence, ARewriteStoppedOrFailingAtEachWriteLeavesADictionaryThatOpens) {
    make(50, 10);
    const std::string old_dict = read_all(dict_path()), old_data = read_all(data_path());
    const ProcessSequence to = sequence({3, 2, 1, 6});
    bool written = false;
    const auto work = [&] { return rewrite(to, &written); };
    const long writes = writes_of(work);
    ASSERT_TRUE(written);
    ASSERT_GE(writes, 3);
    const std::string new_dict = read_all(dict_path());

    for (PlFault kind : FAULTS)
        for (long n = 1; n <= writes; ++n) {
            SCOPED_TRACE("fault " + std::to_string(int(kind)) + " at write " + std::to_string(n));
            write_all(dict_path(), old_dict);
            write_all(data_path(), old_data);
            const int rc = with_fault(kind, n, work);
            const std::string dict = read_all(dict_path());
            ASSERT_TRUE(dict == old_dict || dict == new_dict);
            if (rc != 0) { EXPECT_TRUE(same_bytes(dict, old_dict)); }
            if (dict == new_dict) { EXPECT_EQ(index05_flag(), 'Y'); }
            // The programs' open reads the dictionary whole: it refuses the
            // item file only for index 05's mark.
            int failed = 0, in_dictionary = 0;
            const int open = db_open_probe("KSIN", "01", INV_FILE_ITEMS, &failed, &in_dictionary);
            EXPECT_TRUE(open == 0 || (open == E_DAMAGED && failed == INV_FILE_BY_SEQUENCE)) << open;
            EXPECT_EQ(in_dictionary, 0);
            if (kind == PL_FAULT_NO_SPACE) {
                EXPECT_EQ(open, 0);   // the mark taken back
            // Whatever was left, the rebuild makes the file whole.
            }
            std::string error;
            ASSERT_EQ(rebuild(&error), 0) << error;
            EXPECT_TRUE(c->check(INV_FILE_ITEMS));
        }
}

// The rebuild of a region whose node size the dictionary changed: its nodes
// follow from the data capacity (400 items of a 500-item file under a 72-byte
// key did not fit what the old region held), the file grows and shrinks
// again to its set-up size; a 75-byte key over 2,000 items.
TEST_F(Sequence, TheRebuildGivesANewNodeSizeTheNodesTheDataCapacityNeeds) {
    struct Size {
        int capacity, items;
        ProcessSequence seq;
    };
    const Size sizes[] = {
        {500, 400, sequence({3, 2, 1, 6, 9, 4, 5, 7, 10, 11})},   // 72 bytes
        {2000, 2000, sequence({1, 3, 2, 6, 9, 4, 5, 10, 11, 9})},   // 75 bytes
    };
    for (const Size& z : sizes) {
        SCOPED_TRACE(z.items);
        c.reset();   // the directory of the one before goes first
        c = std::make_unique<KsinCompany>();
        make(z.capacity, z.items);
        const size_t set_up = read_all(data_path()).size();
        bool written = false;
        ASSERT_EQ(rewrite(z.seq, &written), 0);
        ASSERT_TRUE(written);
        std::string error;
        ASSERT_EQ(rebuild(&error), 0) << error;
        EXPECT_TRUE(c->check(INV_FILE_ITEMS));
        const std::string img = read_all(data_path());
        const size_t base = index05_base(), node = size_t(10 * z.seq.total + 86);
        EXPECT_EQ(be32(img, base + 8), unsigned(setup_index_capacity(z.capacity)));
        EXPECT_EQ(img.size(), base + (setup_index_capacity(z.capacity) + 3) * node);
        EXPECT_EQ(listed_by_sequence(), ordered_by(z.seq, z.items));

        ASSERT_EQ(rewrite(sequence({INV_SEGMENT_LOCATION}), &written), 0);
        ASSERT_EQ(rebuild(&error), 0) << error;
        EXPECT_TRUE(c->check(INV_FILE_ITEMS));
        EXPECT_EQ(read_all(data_path()).size(), set_up);
    }
}

// A rebuild failing at any of its writes says so and leaves index 05 marked;
// stopped after any of them, the index is marked or whole; run again, the
// file is whole.
TEST_F(Sequence, ARebuildFailingOrStoppedPartWayLeavesTheIndexMarked) {
    make(50, 30);
    bool written = false;
    ASSERT_EQ(rewrite(sequence({3, 2, 1, 6}), &written), 0);
    const std::string marked = read_all(data_path());
    std::string error;
    const auto work = [&] { return rebuild(&error); };
    const long writes = writes_of(work);
    ASSERT_GE(writes, 5);
    const std::string whole = read_all(data_path());

    for (PlFault kind : FAULTS)
        for (long n = 1; n <= writes; ++n) {
            SCOPED_TRACE("fault " + std::to_string(int(kind)) + " at write " + std::to_string(n));
            write_all(data_path(), marked);
            with_fault(kind, n, work);
            if (fails(kind)) {
                EXPECT_TRUE(error.find("stays flagged damaged") != std::string::npos ||
                            error.find("nothing was written") != std::string::npos) << error;
                EXPECT_EQ(index05_flag(), 'Y');
            } else if (!same_bytes(read_all(data_path()), whole)) {
                EXPECT_EQ(index05_flag(), 'Y');
            }
            ASSERT_EQ(rebuild(&error), 0) << error;
            EXPECT_TRUE(same_bytes(read_all(data_path()), whole));
        }
}

}  // namespace
