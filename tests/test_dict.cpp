// Opening a program's files through the data dictionary.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "runtime/data/btree.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/errors.h"
#include "runtime/screen/msg.h"
#include "tests/support/datafix.h"
#include "tools/setup/lib/create.h"

namespace {

// Counts each slot that is not SLOT_FREE, so region and memory slots count like real handles; the
// sample data file with its three indexes gives 4.
int open_slots() {
    int n = 0;
    for (int s = 0; s < DB_SLOT_COUNT; ++s) n += db_slots[s].handle != SLOT_FREE;
    return n;
}

// Overwrites bytes in place. Opening with both in and out keeps the existing content and creates
// no missing file, so a patch inside the file leaves its length and all other bytes unchanged.
void patch(const std::string& path, int64_t offset, const std::string& bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

// Most significant byte first: 100000 becomes 00 01 86 A0.
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string be16(uint16_t v) { return {char(v >> 8), char(v)}; }

// Recomputes where the regions of the sample item file start: element k + 1 is the base of index
// k, in the order number, name, group. The capacity must be the one the file was installed with,
// or the offsets point into the wrong place.
std::vector<int64_t> item_bases(int32_t capacity) {
    DictDefinition def = DataFix::sample();
    std::vector<CrtIndexSpec> specs;
    int keys[] = {12, 20, 6};
    for (int i = 0; i < 3; ++i) {
        CrtIndexSpec s;
        // Gives key lengths 16, 24 and 10; the damaged-header test writes 17 over the first of
        // them.
        s.keylen = keys[i] + 4;
        s.node_reclen = crt_node_size(s.keylen);
        // Integer division: a capacity of 40 gives 18 nodes, a capacity of 10 gives 10. The
        // installed file has to be sized by the same rule for the bases to agree.
        s.capacity = capacity / 4 + 8;
        specs.push_back(s);
    }
    return crt_region_bases(DataFix::ITEM_RECLEN, capacity, specs);
}

TEST(Dict, DataFileWithThreeIndexesIsOneFileInFourSlots) {
    DataFix fx;
    fx.install("01", 40);
    int slot = -1;
    ASSERT_EQ(fx.open(DataFix::ITEMS, &slot), 0);
    ASSERT_GE(slot, 0);
    const FileSlot& d = db_slots[slot];
    EXPECT_GE(d.handle, 0);
    EXPECT_EQ(d.kind, 'M');
    EXPECT_EQ(d.reclen, DataFix::ITEM_RECLEN);
    EXPECT_EQ(d.use, 1);
    EXPECT_EQ(open_slots(), 4);
    std::vector<int64_t> bases = item_bases(40);
    int expect_fileno[] = {DataFix::BY_NUMBER, DataFix::BY_NAME, DataFix::BY_GROUP};
    for (int k = 0; k < 3; ++k) {
        int x = d.index_slots[k];
        ASSERT_GE(x, 0);
        EXPECT_EQ(db_slots[x].handle, SLOT_REGION);
        EXPECT_EQ(db_slots[x].kind, 'K');
        // For an index slot, use holds the slot number of its data file; for the data file's own
        // slot it is a count of opens.
        EXPECT_EQ(db_slots[x].use, slot);
        EXPECT_EQ(db_slots[x].fileno, expect_fileno[k]);
        EXPECT_EQ(db_slots[x].base, bases[k + 1]);
        IndexHeader h;
        ASSERT_EQ(key_read_header(x, &h), 0);
        EXPECT_EQ(h.damaged, 'N');
    }
    // The place after the last index holds -1.
    EXPECT_EQ(d.index_slots[3], -1);

    // Descriptors: positions in one buffer, old copies for key fields only.
    FieldDescriptor* number = fld_find_descriptor(2, DataFix::NUMBER, slot);
    FieldDescriptor* name = fld_find_descriptor(2, DataFix::NAME, slot);
    FieldDescriptor* price = fld_find_descriptor(2, DataFix::PRICE, slot);
    FieldDescriptor* counter = fld_find_descriptor(1, 1, slot);
    ASSERT_TRUE(number && name && price && counter);
    EXPECT_EQ(number->pos, d.buffer);
    EXPECT_EQ(counter->pos, d.buffer);   // header and data records overlay one buffer
    EXPECT_EQ(name->pos, d.buffer + 12);
    EXPECT_EQ(number->flag, 'P');
    EXPECT_EQ(name->flag, 'N');
    // The old copy sits one record length further on in the same buffer, at the field's own offset
    // of 12.
    EXPECT_EQ(name->old, d.buffer + DataFix::ITEM_RECLEN + 12);
    EXPECT_EQ(price->flag, 'X');
    EXPECT_EQ(price->old, nullptr);
}

TEST(Dict, UseCountsAndAnIndexRequestOpensItsDataFile) {
    DataFix fx;
    fx.install();
    int by_name = -1, again = -1, items = -1;
    ASSERT_EQ(fx.open(DataFix::BY_NAME, &by_name), 0);
    ASSERT_GE(by_name, 0);
    EXPECT_EQ(db_slots[by_name].kind, 'K');
    // The index slot leads back to the data file that was opened along with it.
    int host = db_slots[by_name].use;
    EXPECT_EQ(db_slots[host].fileno, DataFix::ITEMS);
    EXPECT_EQ(open_slots(), 4);   // the data file with all its indexes

    ASSERT_EQ(fx.open(DataFix::ITEMS, &items), 0);
    ASSERT_EQ(fx.open(DataFix::ITEMS, &again), 0);
    EXPECT_EQ(items, host);
    EXPECT_EQ(again, host);
    // One open through the index and two direct ones add up to 3, without taking further slots.
    EXPECT_EQ(db_slots[host].use, 3);
    EXPECT_EQ(open_slots(), 4);

    db_close(again);
    db_close(by_name);   // an index's close counts against its data file
    EXPECT_EQ(db_slots[host].use, 1);
    EXPECT_GE(db_slots[host].handle, 0);
    // The last close takes the count from 1 to 0 and frees the index slots together with the data
    // file's.
    db_close(items);
    EXPECT_EQ(open_slots(), 0);

    // Two requests in one list and a tracking-only open.
    int a = -1, b = -1;
    // An entry with file number 0 ends the list. Each opened slot number is stored through the
    // entry's pointer, and db_close_files later takes the same list.
    FileRequest list[] = {{DataFix::PLAIN, 0, 0, &a}, {DataFix::ITEMS, 1, 0, &b}, {0, 0, 0, nullptr}};
    ASSERT_EQ(db_open_files("KSTS", "01", list), 0);
    EXPECT_EQ(db_slots[a].fileno, DataFix::PLAIN);
    EXPECT_EQ(db_slots[a].index_slots[0], -1);
    EXPECT_EQ(fld_find_descriptor(2, DataFix::NAME, b)->flag, 'X');   // tracking 1: no old values
    db_close_files(list);
    EXPECT_EQ(open_slots(), 0);
}

TEST(Dict, CompanyZeroGetsMemorySlots) {
    DataFix fx;
    fx.write_dict(DataFix::sample(), "00");   // under KFILES, no data files at all
    int slot = -1;
    ASSERT_EQ(fx.open(DataFix::ITEMS, &slot, "00"), 0);
    EXPECT_EQ(db_slots[slot].handle, SLOT_MEMORY);
    // The indexes get region slots here too, although their data file has no file behind it.
    EXPECT_EQ(db_slots[db_slots[slot].index_slots[0]].handle, SLOT_REGION);
    int32_t amount = 1234, back = 0;
    EXPECT_EQ(fld_put_data(DataFix::AMOUNT, &amount, slot), 0);
    // The value goes through the slot's record buffer, so field access works even though the
    // record operations below fail.
    EXPECT_EQ(fld_get_data(DataFix::AMOUNT, &back, slot), 0);
    EXPECT_EQ(back, 1234);
    int32_t n = 1;
    EXPECT_NE(db_data_op(&n, slot, 'G'), 0);   // no records behind a memory slot
    EXPECT_NE(db_data_op(&n, slot, 'A'), 0);
}

TEST(Dict, RefusalsLeaveNothingOpen) {
    DataFix fx;
    fx.install();
    // Starts at a value other than -1, so the checks prove that a refused open resets it.
    int slot = 7;

    // No dictionary for the company: its open error, silently.
    EXPECT_EQ(fx.open(DataFix::ITEMS, &slot, "02"), E_NOT_FOUND);
    EXPECT_EQ(slot, -1);
    // A file the dictionary does not define.
    msg_up = 0;
    EXPECT_EQ(fx.open(9, &slot), -1);
    EXPECT_TRUE(msg_up);
    EXPECT_EQ(slot, -1);
    // A damaged index refuses its data file.
    std::vector<int64_t> bases = item_bases(10);
    // Sets the damaged mark in the header of the second index, the one that reads 'N' in a sound
    // file. The data file's own header stays intact, so the refusal must come from checking the
    // index.
    patch(fx.data_path(DataFix::ITEMS), bases[2] + 28, "Y");
    EXPECT_EQ(fx.open(DataFix::ITEMS, &slot), -1);
    EXPECT_EQ(slot, -1);
    EXPECT_EQ(open_slots(), 0);
    // The data file itself missing.
    std::remove(fx.data_path(DataFix::PLAIN).c_str());
    EXPECT_EQ(fx.open(DataFix::PLAIN, &slot), -1);
    EXPECT_EQ(open_slots(), 0);
}

// Headers that do not add up are refused, never followed.
TEST(Dict, DamagedHeadersAreRefused) {
    // The offsets and the limits below assume a capacity of 10: 11 is the first value above it,
    // and 9 still fits the file but disagrees with where the first index starts.
    std::vector<int64_t> bases = item_bases(10);
    struct Case {
        const char* what;
        // Plain offsets fall into the data file's own header; those built on bases[k + 1] fall
        // into the header of index k.
        int64_t offset;
        std::string bytes;
    } cases[] = {
        {"capacity beyond the file", 8, be32(100000)},
        {"highest above capacity", 12, be32(11)},
        {"in use above capacity", 4, be32(11)},
        {"capacity not where the first index starts", 8, be32(9)},
        {"index key length", bases[1] + 22, be16(17)},
        {"index keys per node odd", bases[1] + 24, be16(9)},
        {"index height above its maximum", bases[2] + 20, be16(10)},
        {"index root beyond its capacity", bases[3] + 16, be32(1000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh fixture for each case keeps one patch from hiding the effect of the next.
        DataFix fx;
        fx.install();
        patch(fx.data_path(DataFix::ITEMS), c.offset, c.bytes);
        int slot = 5;
        // Cleared first, so that a message seen afterwards comes from this open.
        msg_up = 0;
        EXPECT_EQ(fx.open(DataFix::ITEMS, &slot), -1);
        EXPECT_EQ(slot, -1);
        EXPECT_TRUE(msg_up);
        EXPECT_EQ(open_slots(), 0);
    }
}

// One station may hold record 0 of a file for as long as its operator adds;
// meanwhile another station opens the file and reads its records at once.
TEST(Dict, AHeldHeaderDelaysNoOpenAndNoRead) {
    DataFix fx;
    fx.install("01", 10);
    int s = -1;
    ASSERT_EQ(fx.open(DataFix::ITEMS, &s), 0);
    ASSERT_EQ(datafix_add_item(s, "H1", "HELD", 1, 1, nullptr), 0);
    // Everything is closed before the fork, so that parent and child each open the file for
    // themselves.
    DataFix::close_all();
    // The child reports on ready that it holds the lock; the parent tells it on go to let the lock
    // go.
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // Holds record 0 until told, for 3 s at most.
        DataFix::forget_inherited();
        int c = -1;
        // _exit ends the child without running the exit handlers and stream flushes inherited from
        // the test process. The distinct codes tell a failed open or lock from a failed write.
        if (fx.open(DataFix::ITEMS, &c) || lock_acquire(0, c)) _exit(1);
        if (write(ready[1], "L", 1) != 1) _exit(2);
        pollfd p{go[0], POLLIN, 0};
        poll(&p, 1, 3000);
        lock_release(0, c);
        _exit(0);
    }
    char got = 0;
    // Waits for the child's byte, so the timing below starts only once record 0 is really locked.
    ASSERT_EQ(read(ready[0], &got, 1), 1);
    const auto t0 = std::chrono::steady_clock::now();
    s = -1;
    EXPECT_EQ(fx.open(DataFix::ITEMS, &s), 0);
    int32_t n = 1, capacity = 0;
    EXPECT_EQ(db_data_op(&n, s, 'G'), 0);
    EXPECT_EQ(db_capacity(s, &capacity), 0);
    const auto took = std::chrono::steady_clock::now() - t0;
    // The child holds the lock for up to 3 s, so an open or read that waited for it would exceed
    // this limit.
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    EXPECT_EQ(capacity, 10);
    char name[21] = {};
    fld_get_data(DataFix::NAME, name, s);
    EXPECT_EQ(std::string(name, 4), "HELD");
    EXPECT_EQ(write(go[1], "G", 1), 1);
    int status = 0;
    waitpid(pid, &status, 0);
    // Status 0 means that the child did get the lock, without which the timing would prove
    // nothing.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

// A dictionary whose records do not add up is refused, never followed.
TEST(Dict, InconsistentDefinitionsAreRefused) {
    // Record 1 is file 01's definition, record 2 its header fields, record 3
    // the first block of its data fields.
    const int64_t def = 148, hdr = 2 * 148, data = 3 * 148;
    struct Case {
        const char* what;
        // Field entries of a block start at byte 4 and take 6 bytes each, with the length at byte
        // 4 of the entry. The length of entry 5 is therefore at 444 + 4 + 30 + 4 = 482.
        int64_t offset;
        std::string bytes;
    } cases[] = {
        {"record length 0", def + 2, be16(0)},
        {"fields past the record length", data + 4 + 6 * 7 + 4, std::string(1, 20)},
        {"old values past the old-value area", def + 24, be16(10)},
        {"more descriptors than the count", def + 20, be16(5)},
        {"field count 0", def + 20, be16(0)},
        {"block count above 23", data + 146, be16(24)},
        {"double of 4 bytes", data + 4 + 6 * 5 + 4, std::string(1, 4)},
        {"kind neither M nor K", def + 31, "Q"},
        {"index pair after an empty place", def + 34, std::string(2, '\0')},
        {"header block with record type 0", hdr + 1, std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DataFix fx;
        fx.install();
        // Only the dictionary is altered; the data files stay as installed, so the refusal comes
        // from the definition alone.
        patch(fx.dir + "KSTS01FR.DAT", c.offset, c.bytes);
        int slot = 5;
        EXPECT_EQ(fx.open(DataFix::ITEMS, &slot), -1);
        EXPECT_EQ(slot, -1);
        EXPECT_EQ(open_slots(), 0);
    }
}

// The writer refuses a definition that does not add up and says where.
TEST(Dict, WriterChecksNameTheFileAndField) {
    struct Case {
        const char* what;
        // Spoils one thing in a good definition. The expected file, record and field are positions
        // in the definition's lists, not file or element numbers, and -1 means that the problem
        // belongs to no single record or field.
        void (*spoil)(DictDefinition&);
        int file, record, field;
    } cases[] = {
        {"unknown type", [](DictDefinition& d) { d.files[0].records[1].fields[6].type = 'Q'; }, 0, 1, 6},
        {"double of 4 bytes", [](DictDefinition& d) { d.files[0].records[1].fields[5].length = 4; }, 0, 1, 5},
        {"data fields short of the record", [](DictDefinition& d) { d.files[0].reclen = 70; }, 0, 1, -1},
        {"old-value area too small", [](DictDefinition& d) { d.files[0].old_area = 37; }, 0, -1, -1},
        {"key field not in the data file",
         [](DictDefinition& d) { d.files[3].records[0].fields[1].element = 99; }, 3, 0, 1},
        {"key field without key use",
         [](DictDefinition& d) {
             // The field loses its key use and is then copied into the index, so both sides
             // describe it alike. The node length is recomputed for the 6-byte key, which leaves
             // the missing key use as the error to report.
             d.files[0].records[1].fields[4].key_use = ' ';
             d.files[3].records[0].fields[1] = d.files[0].records[1].fields[4];
             d.files[3].reclen = uint16_t(dict_index_reclen(6));
         },
         3, 0, 1},
        {"index node size", [](DictDefinition& d) { d.files[1].reclen += 10; }, 1, -1, -1},
        {"index not listed by its data file", [](DictDefinition& d) { d.files[0].indexes[2] = {}; }, 3, -1, -1},
        {"more than 7 indexes",
         [](DictDefinition& d) {
             // Five copies on top of the three existing indexes make 8, one over the limit. They
             // get their own file numbers, 40 to 44, and the problem is reported at the data file.
             for (int i = 0; i < 5; ++i) {
                 DictFile x = d.files[1];
                 x.fileno = uint8_t(40 + i);
                 d.files.push_back(x);
             }
         },
         0, -1, -1},
    };
    DictProblem p;
    // The untouched sample has to pass first, or a refusal below could have another cause than the
    // spoiled value.
    ASSERT_EQ(dict_check(DataFix::sample(), &p), 0) << p.text;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DictDefinition d = DataFix::sample();
        c.spoil(d);
        // Clears the previous case's result, so that old positions or text cannot satisfy the
        // checks.
        p = DictProblem{};
        EXPECT_EQ(dict_check(d, &p), 1);
        EXPECT_EQ(p.file, c.file) << p.text;
        EXPECT_EQ(p.record, c.record) << p.text;
        EXPECT_EQ(p.field, c.field) << p.text;
        EXPECT_FALSE(p.text.empty());
        std::string error;
        // The directory does not exist, yet the error must equal the check's text: the definition
        // is checked before a failure to create the file can be reported.
        EXPECT_EQ(dict_write("/nonexistent-dir/X.DAT", d, &error), 1);
        EXPECT_EQ(error, p.text);
    }
}

}  // namespace
