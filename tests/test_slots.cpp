// Open-file slots: create/open/close with sharing, transfers, error mapping,
// the halving search, closing data files with their index regions.
#include "runtime/data/locks.h"
#include "runtime/data/slots.h"

#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/heap.h"
#include "runtime/frame/startup.h"
#include "runtime/platform/platform.h"
#include "runtime/screen/msg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

template <class F>
int in_child(F fn) {
    pid_t pid = fork();
    if (pid == 0) _exit(fn());
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

int open_fds() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

struct Slots : ::testing::Test {
    std::string dir;
    void SetUp() override {
        char t[] = "/tmp/ksslotsXXXXXX";
        dir = std::string(mkdtemp(t)) + "/";
        db_reset_slots();
        sys_started = 1;
        sys_init_station();
        msg_up = 1;  // messages stay quiet: none waits for a key
        // Waiting for a key here would be a fault: fail loudly.
        pl_set_input_end_handler([] { _exit(97); });
        mem_reset();
    }
    void TearDown() override {
        db_close_all();
        mem_reset();
        std::string cmd = "rm -rf " + dir;
        if (system(cmd.c_str()) != 0) ADD_FAILURE();
    }
    std::string path(const char* name) const { return dir + name; }
    // A file of n records of `len` bytes: record r filled with the byte 'a' + r.
    void make_file(const char* name, int n, int len) {
        int fd = open(path(name).c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0666);
        for (int r = 0; r < n; ++r) {
            std::string rec(static_cast<size_t>(len), static_cast<char>('a' + r));
            ASSERT_EQ(write(fd, rec.data(), rec.size()), len);
        }
        close(fd);
    }
    off_t size_of(const char* name) const {
        struct stat st{};
        return stat(path(name).c_str(), &st) == 0 ? st.st_size : -1;
    }
};

}  // namespace

TEST_F(Slots, CreateUpperCasesTheNameOnlyAndRefusesExisting) {
    std::string p = path("new.dat");
    std::vector<char> buf(p.begin(), p.end());
    buf.push_back('\0');
    int s;
    ASSERT_EQ(db_create_file(buf.data(), 0, &s), 0);
    EXPECT_EQ(std::string(buf.data()), dir + "NEW.DAT");   // in place, directory unchanged
    EXPECT_EQ(db_write("xyz", 0, 3, s), 0);
    EXPECT_NE(db_slots[s].mode, 0);
    EXPECT_EQ(db_close(s), 0);
    EXPECT_EQ(db_slots[s].handle, SLOT_FREE);

    std::string q = path("new.dat");
    std::vector<char> again(q.begin(), q.end());
    again.push_back('\0');
    EXPECT_EQ(db_create_file(again.data(), 0, &s), E_EXISTS);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(size_of("NEW.DAT"), 3);
    ASSERT_EQ(db_create_file(again.data(), 1, &s), 0);
    EXPECT_EQ(size_of("NEW.DAT"), 0);
    db_close(s);
    EXPECT_EQ(db_delete_file(again.data()), 0);
    EXPECT_EQ(db_delete_file(again.data()), E_NOT_FOUND);
}

// Creating never follows a symbolic link and never cuts short a file that is
// there: mode 0 refuses any name that exists (a link too), mode 1 replaces
// the file of that name and, where a link stands, the link itself. The file
// it points to keeps its bytes either way. The start-up's directory test
// file is made the same way.
TEST_F(Slots, CreatingNeverFollowsALinkNorCutsAFileThatIsThere) {
    auto text = [&](const std::string& p) {
        std::string t(100, '\0');
        int fd = open(p.c_str(), O_RDONLY);
        ssize_t n = fd < 0 ? -1 : read(fd, t.data(), t.size());
        if (fd >= 0) close(fd);
        return n < 0 ? std::string("(none)") : t.substr(0, size_t(n));
    };
    auto plant = [&](const char* name) {
        const std::string target = dir + "target";
        std::string p = dir + "target";
        int fd = open(p.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0666);
        ASSERT_EQ(write(fd, "precious", 8), 8);
        close(fd);
        unlink(path(name).c_str());
        ASSERT_EQ(symlink(target.c_str(), path(name).c_str()), 0);
    };
    struct Case {
        int mode;
        int want;
        bool link_stays;   // the name is still the link afterwards
    } cases[] = {{0, E_EXISTS, true}, {1, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        plant("LINK.DAT");
        std::string p = path("LINK.DAT");
        int sl = -1;
        EXPECT_EQ(db_create_file(p.data(), c.mode, &sl), c.want);
        if (sl >= 0) db_close(sl);
        EXPECT_EQ(text(dir + "target"), "precious");
        struct stat st{};
        ASSERT_EQ(lstat(path("LINK.DAT").c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), c.link_stays);
        if (!c.link_stays) {
            EXPECT_EQ(st.st_size, 0);
        }
    }

    // A new file starts at position 0, whatever the slot's last file left.
    make_file("OLD.DAT", 4, 10);
    int s = -1;
    ASSERT_EQ(db_open(path("OLD.DAT").c_str(), 0, &s), 0);
    char rec[10];
    ASSERT_EQ(db_read(rec, 3, 10, s), 0);   // position 40
    db_close(s);
    std::string n = path("NEW.DAT");
    int t = -1;
    ASSERT_EQ(db_create_file(n.data(), 0, &t), 0);
    EXPECT_EQ(t, s);
    EXPECT_EQ(db_write("abc", -1, 3, t), 0);
    db_close(t);
    EXPECT_EQ(text(path("NEW.DAT")), "abc");

    // The directory test of the start-up, with a link planted as this
    // station's test file.
    char test_name[32];
    snprintf(test_name, sizeof test_name, "Q2YXTF%02d.TMP", static_cast<int>(sys_get_station()));
    plant(test_name);
    EXPECT_EQ(sys_test_dir_writable(dir.c_str()), 0);
    EXPECT_EQ(text(dir + "target"), "precious");
}

TEST_F(Slots, SharedAndExclusiveAcrossProcesses) {
    make_file("DATA.DAT", 3, 10);
    std::string p = path("DATA.DAT");
    int s;
    ASSERT_EQ(db_open(p.c_str(), 0, &s), 0);
    // Another station: a second shared open works, exclusive and create are refused.
    int r = in_child([&] {
        int a, b;
        std::vector<char> name(p.begin(), p.end());
        name.push_back('\0');
        return (db_open(p.c_str(), 0, &a) == 0) * 100 + db_open(p.c_str(), 1, &b) * 10 +
               (db_create_file(name.data(), 1, &b) == E_FILE_LOCKED);
    });
    EXPECT_EQ(r, 100 + 70 + 1);
    EXPECT_EQ(size_of("DATA.DAT"), 30);  // not truncated
    db_close(s);
    ASSERT_EQ(db_open(p.c_str(), 1, &s), 0);
    EXPECT_EQ(in_child([&] { int a; return db_open(p.c_str(), 0, &a); }), E_FILE_LOCKED);
    db_close(s);
    // Position at the end on open.
    ASSERT_EQ(db_open(p.c_str(), 2, &s), 0);
    EXPECT_EQ(db_write("zz", -1, 2, s), 0);
    EXPECT_EQ(size_of("DATA.DAT"), 32);
    EXPECT_EQ(db_open(path("MISSING.DAT").c_str(), 0, &s), E_NOT_FOUND);
    EXPECT_EQ(s, -1);
}

TEST_F(Slots, FiftyFirstOpenLeavesNothingOpen) {
    make_file("F.DAT", 1, 4);
    make_file("KEEP.DAT", 1, 4);
    std::string p = path("F.DAT");
    int before = open_fds();
    int s;
    for (int i = 0; i < DB_SLOT_COUNT; ++i) ASSERT_EQ(db_open(p.c_str(), 0, &s), 0) << i;
    EXPECT_EQ(open_fds(), before + DB_SLOT_COUNT);
    EXPECT_EQ(db_alloc_slot(), -1);
    EXPECT_EQ(db_open(p.c_str(), 0, &s), E_NO_SLOT);
    EXPECT_EQ(s, -1);
    std::string k = path("KEEP.DAT");
    std::vector<char> name(k.begin(), k.end());
    name.push_back('\0');
    EXPECT_EQ(db_create_file(name.data(), 1, &s), E_NO_SLOT);
    EXPECT_EQ(size_of("KEEP.DAT"), 4);  // no slot, so nothing was cut short
    EXPECT_EQ(open_fds(), before + DB_SLOT_COUNT);
    db_close_all();
    EXPECT_EQ(open_fds(), before);
}

TEST_F(Slots, ReadsAndWrites) {
    make_file("R.DAT", 5, 10);
    int s;
    ASSERT_EQ(db_open(path("R.DAT").c_str(), 0, &s), 0);
    char rec[11] = {};
    EXPECT_EQ(db_read(rec, 10, 10, s), E_SHORT);
    EXPECT_EQ(db_read(rec, 5, 10, s), E_SHORT);   // nothing at the end
    ASSERT_EQ(db_read(rec, 1, 10, s), 0);
    EXPECT_EQ(rec[0], 'b');
    ASSERT_EQ(db_read(rec, -1, 10, s), 0);        // continues at the current position
    EXPECT_EQ(rec[0], 'c');
    ASSERT_EQ(db_write("XXXXXXXXXX", -5, 10, s), 0);
    ASSERT_EQ(db_read(rec, 3, 10, s), 0);
    EXPECT_EQ(rec[0], 'X');
    EXPECT_EQ(db_seek(s, 41), 0);
    ASSERT_EQ(db_read(rec, -1, 2, s), 0);
    EXPECT_EQ(rec[0], 'e');

    // A region: records of its own size behind a base in the host's file.
    int r = db_alloc_slot();
    db_slots[r].handle = SLOT_REGION;
    db_slots[r].kind = 'K';
    db_slots[r].use = static_cast<int16_t>(s);
    db_slots[r].base = 20;
    ASSERT_EQ(db_read(rec, 1, 5, r), 0);          // byte 25
    EXPECT_EQ(std::string(rec, 5), "ccccc");
    ASSERT_EQ(db_seek(r, 10), 0);                  // byte 30
    ASSERT_EQ(db_read(rec, -1, 1, r), 0);
    EXPECT_EQ(rec[0], 'X');

    // Free records: the first 6 bytes 0xFF.
    uint8_t ff[10];
    std::memset(ff, 0xFF, sizeof ff);
    ASSERT_EQ(db_write(ff, 4, 10, s), 0);
    db_slots[s].reclen = 10;
    EXPECT_EQ(db_is_free(4, s), 0);
    EXPECT_EQ(db_is_free(2, s), E_IN_USE);
    EXPECT_EQ(db_test_free(9, 10, s), E_SHORT);

    int m = db_alloc_slot();
    db_slots[m].handle = SLOT_MEMORY;
    EXPECT_EQ(db_read(rec, 0, 1, m), E_HANDLE);
    EXPECT_EQ(db_write(rec, 0, 1, m), E_HANDLE);
    EXPECT_EQ(db_read(rec, 0, 1, 49), E_CLOSED);
    EXPECT_EQ(db_seek(49, 0), E_CLOSED);
    EXPECT_EQ(db_close(-1), 0);
    EXPECT_EQ(db_close(DB_SLOT_COUNT), 0);
}

TEST_F(Slots, HeaderAndName) {
    int fd = open(path("H.DAT").c_str(), O_CREAT | O_WRONLY, 0666);
    const uint8_t raw[16] = {0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0x7F, 0, 0, 2};
    ASSERT_EQ(write(fd, raw, 16), 16);
    close(fd);
    int s;
    ASSERT_EQ(db_open(path("H.DAT").c_str(), 0, &s), 0);
    DataFileHeader h{};
    ASSERT_EQ(db_read_header(&h, s), 0);
    EXPECT_EQ(h.lowest_free, 1);
    EXPECT_EQ(h.in_use, 256);
    EXPECT_EQ(h.capacity, 65536);
    EXPECT_EQ(h.highest, 0x7F000002);
    std::memcpy(db_slots[s].module, "KSIN", 5);
    std::memcpy(db_slots[s].company, "01", 3);
    db_slots[s].fileno = 5;
    EXPECT_STREQ(db_slot_name(s), "KSIN0105.DAT");
    EXPECT_EQ(db_find_slot("KSIN", "01", 5), s);
    EXPECT_EQ(db_find_slot("KSIN", "00", 5), s);
    EXPECT_EQ(db_find_slot("KSIN", "02", 5), -1);
    EXPECT_EQ(db_find_slot("KSAP", "01", 5), -1);
}

TEST_F(Slots, ErrorMapping) {
    struct Case { int op, e, dos, expect; } cases[] = {
        {OP_OPEN, 2, 0, E_NOT_FOUND},  {OP_OPEN, 13, 0, E_FILE_LOCKED}, {OP_OPEN, 24, 0, E_NO_SLOT},
        {OP_CREATE, 17, 0, E_EXISTS},  {OP_CREATE, 28, 0, E_DISK_FULL}, {OP_DELETE, 13, 0, E_NOT_FOUND},
        {OP_CLOSE, 9, 0, E_HANDLE},    {OP_RW, 13, 0, E_LOCKED},        {OP_RW, 11, 0, E_LOCKED},
        {OP_LOCK, 36, 0, E_LOCKED},    {OP_UNLOCK, 9, 0, E_HANDLE},     {OP_SEEK, 9, 0, E_CLOSED},
        {OP_SEEK, -1, 5, E_CLOSED},    {5, 2, 0, E_CLOSED},
        // An I/O error of the disk is a read or write fault, never the unknown error.
        {OP_RW, 5, 0, E_IO_FAULT},     {OP_OPEN, 5, 0, E_IO_FAULT},     {OP_CREATE, 5, 0, E_IO_FAULT},
        {OP_CLOSE, 5, 0, E_IO_FAULT},
        // Not in the first table: the saved extended error decides.
        {OP_OPEN, 99, 5, E_FILE_LOCKED}, {OP_OPEN, -1, 129, E_NO_SLOT}, {OP_DELETE, 99, 255, E_NOT_FOUND},
        {OP_LOCK, 99, 1, 0},             {OP_RW, 99, 162, E_LOCKED},
    };
    for (const Case& c : cases) {
        pl_doserror = c.dos;
        EXPECT_EQ(db_map_error(c.op, c.e), c.expect) << c.op << "/" << c.e << "/" << c.dos;
    }
}

TEST_F(Slots, UnknownErrorPrintsAndWaitsForAKey) {
    for (int op : {OP_OPEN, OP_CLOSE}) {
        int in[2], out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            pl_set_input_end_handler([] { _exit(98); });  // no key: the wait would end here
            pl_doserror = 77;
            _exit(db_map_error(op, 99));
        }
        close(in[0]);
        close(out[1]);
        ASSERT_EQ(write(in[1], "\r", 1), 1);
        std::string text;
        char b[256];
        ssize_t n;
        while ((n = read(out[0], b, sizeof b)) > 0) text.append(b, static_cast<size_t>(n));
        int st = 0;
        waitpid(pid, &st, 0);
        close(in[1]);
        close(out[0]);
        EXPECT_EQ(WEXITSTATUS(st), E_CLOSED);
        EXPECT_EQ(text, "\nUnknown Error:Function Code:" + std::to_string(op) +
                            ": errno:99: doserrno:77:\nTouch RTN:");
    }
}

TEST_F(Slots, LockedRangeReadFromAnotherStation) {
    make_file("L.DAT", 4, 8);
    std::string p = path("L.DAT");
    int s;
    ASSERT_EQ(db_open(p.c_str(), 0, &s), 0);
    ASSERT_EQ(lock_acquire_sized(2, 8, s), 0);
    char rec[8];
    EXPECT_EQ(db_read(rec, 2, 8, s), 0);                // own lock
    int r = in_child([&] {
        db_reset_slots();
        int c;
        char buf[8] = {};
        if (db_open(p.c_str(), 0, &c)) return 99;
        int a = db_read(buf, 2, 8, c);
        int b = db_write(buf, 2, 8, c);
        int d = db_read(buf, 1, 8, c);
        int e = db_read(buf, 1, 12, c);                 // runs into record 2
        return (a == E_LOCKED) + (b == E_LOCKED) * 2 + (d == 0) * 4 + (e == E_LOCKED) * 8;
    });
    EXPECT_EQ(r, 15);
    lock_release_sized(2, 8, s);
    EXPECT_EQ(in_child([&] {
                  db_reset_slots();
                  int c;
                  char buf[8];
                  if (db_open(p.c_str(), 0, &c)) return 99;
                  return db_read(buf, 2, 8, c);
              }),
              0);
}

TEST_F(Slots, ClosingDataFileWithIndexRegions) {
    make_file("D.DAT", 2, 10);
    int d;
    ASSERT_EQ(db_open(path("D.DAT").c_str(), 0, &d), 0);
    FileSlot& data = db_slots[d];
    data.kind = 'M';
    data.use = 2;
    data.buffer = static_cast<uint8_t*>(mem_alloc(30));
    data.fields = static_cast<FieldDescriptor*>(mem_alloc(2 * sizeof(FieldDescriptor)));
    std::memcpy(data.module, "KSIN", 5);
    data.fileno = 1;
    int x = db_alloc_slot();
    FileSlot& idx = db_slots[x];
    idx.handle = SLOT_REGION;
    idx.kind = 'K';
    idx.use = static_cast<int16_t>(d);
    idx.fields = static_cast<FieldDescriptor*>(mem_alloc(sizeof(FieldDescriptor)));
    data.index_slots[0] = static_cast<int16_t>(x);
    data.index_pairs[0][0] = 2;
    void* fields = data.fields;

    EXPECT_EQ(db_close(d), 0);                      // still requested once more
    EXPECT_GE(data.handle, 0);
    EXPECT_EQ(mem_block_size(fields), (2 * sizeof(FieldDescriptor) + 5) / 6 * 6);
    EXPECT_EQ(db_close(x), 0);                      // an index region closes its host
    EXPECT_EQ(data.handle, SLOT_FREE);
    EXPECT_EQ(idx.handle, SLOT_FREE);
    EXPECT_EQ(data.buffer, nullptr);
    EXPECT_EQ(data.index_slots[0], -1);
    EXPECT_EQ(data.index_pairs[0][0], 0xFF);
    EXPECT_EQ(data.fileno, 0xFF);
    EXPECT_EQ(mem_block_size(fields), 0);           // freed back to the heap

    // At the end of a program every slot goes, however often it was requested.
    ASSERT_EQ(db_open(path("D.DAT").c_str(), 0, &d), 0);
    db_slots[d].kind = 'M';
    db_slots[d].use = 5;
    db_slots[d].buffer = static_cast<uint8_t*>(mem_alloc(10));
    void* buffer = db_slots[d].buffer;
    int plain;
    ASSERT_EQ(db_open(path("D.DAT").c_str(), 0, &plain), 0);
    db_close_all();
    EXPECT_EQ(db_slots[d].handle, SLOT_FREE);
    EXPECT_EQ(db_slots[plain].handle, SLOT_FREE);
    EXPECT_EQ(mem_block_size(buffer), 0);
}

TEST_F(Slots, HalvingSearch) {
    // Records of 8 bytes, key in bytes 2..4; record 0 is the header.
    auto build = [&](const std::vector<const char*>& keys) {
        int fd = open(path("S.DAT").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0666);
        uint8_t rec[8];
        std::memset(rec, 0, 8);
        ASSERT_EQ(write(fd, rec, 8), 8);
        for (const char* k : keys) {
            if (k) {
                std::memset(rec, '.', 8);
                std::memcpy(rec + 2, k, 3);
            } else {
                std::memset(rec, 0xFF, 8);
            }
            ASSERT_EQ(write(fd, rec, 8), 8);
        }
        close(fd);
    };
    int s;
    uint8_t buf[8];
    struct Case { const char* key; int32_t expect; };

    build({"AAA", "BBB", "BBB", "BBB", "DDD", nullptr, nullptr, "GGG", "HHH"});
    ASSERT_EQ(db_open(path("S.DAT").c_str(), 0, &s), 0);
    for (Case c : {Case{"AAA", 1}, Case{"DDD", 5}, Case{"GGG", 8}, Case{"HHH", 9}, Case{"CCC", 0},
                   Case{"ZZZ", 0}, Case{"000", 0}}) {
        EXPECT_EQ(db_search(1, 9, c.key, 3, buf, 8, 2, s, 1, 0), c.expect) << c.key;
        if (c.expect) {
            EXPECT_EQ(std::memcmp(buf + 2, c.key, 3), 0);
        }
    }
    int32_t any = db_search(1, 9, "BBB", 3, buf, 8, 2, s, 1, 0);
    EXPECT_TRUE(any >= 2 && any <= 4);
    EXPECT_EQ(db_search_first(1, 9, "BBB", 3, buf, 8, 2, s, 1, 0), 2);
    EXPECT_EQ(db_search_first(1, 9, "AAA", 3, buf, 8, 2, s, 1, 0), 1);
    EXPECT_EQ(db_search(1, 12, "ZZZ", 3, buf, 8, 2, s, 1, 0), -E_SHORT);  // beyond the file
    db_close(s);

    // Every record from the midpoint to the high end is free: the key below
    // the midpoint is still found.
    build({"AAA", "BBB", "CCC", nullptr, nullptr, nullptr, nullptr});
    ASSERT_EQ(db_open(path("S.DAT").c_str(), 0, &s), 0);
    for (Case c : {Case{"AAA", 1}, Case{"BBB", 2}, Case{"CCC", 3}, Case{"DDD", 0}}) {
        EXPECT_EQ(db_search(1, 7, c.key, 3, buf, 8, 2, s, 1, 0), c.expect) << c.key;
    }
    db_close(s);
}

TEST_F(Slots, StationWorkFile) {
    std::memcpy(prog_ctx.module, "KSTS", 5);
    std::memcpy(prog_ctx.company, "01", 3);
    setenv("KUSER", dir.c_str(), 1);
    char expect[32];
    snprintf(expect, sizeof expect, "KSTS%02dWK.DAT", static_cast<int>(sys_get_station()));
    char name[200];
    // No dictionary: the name without a directory, and the failure.
    EXPECT_EQ(db_work_name(name, sizeof name), E_NOT_FOUND);
    EXPECT_STREQ(name, expect);
    int s;
    EXPECT_EQ(db_work_create("hdr", 3, &s), E_NOT_FOUND);
    EXPECT_EQ(s, -1);

    // The dictionary's last record names path 1; the path table gives its directory.
    auto write_file = [&](const char* file, int reclen, int highest, int recno, const std::string& rec) {
        std::string img(static_cast<size_t>(reclen * (recno + 1)), '\0');
        img[15] = static_cast<char>(highest);
        img.replace(static_cast<size_t>(reclen * recno), rec.size(), rec);
        int fd = open(path(file).c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0666);
        ASSERT_EQ(write(fd, img.data(), img.size()), static_cast<ssize_t>(img.size()));
        close(fd);
    };
    std::string dict_rec(148, ' ');
    dict_rec[28] = 1;
    write_file("KSTS01FR.DAT", 148, 2, 2, dict_rec);
    std::string work_dir = dir + "work/";
    mkdir(work_dir.c_str(), 0777);
    write_file("UTPATHTB.DAT", 52, 1, 1, work_dir);
    ASSERT_EQ(db_work_name(name, sizeof name), 0);
    EXPECT_EQ(std::string(name), work_dir + expect);

    ASSERT_EQ(db_work_create("HEADER", 6, &s), 0);
    EXPECT_NE(db_slots[s].mode, 0);
    db_close(s);
    ASSERT_EQ(db_work_create("NEW", 3, &s), 0);   // replaces the old one
    db_close(s);
    struct stat st{};
    ASSERT_EQ(stat((work_dir + expect).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 3);
    EXPECT_EQ(db_work_delete(), 0);
    EXPECT_NE(stat((work_dir + expect).c_str(), &st), 0);

    dict_rec[28] = 7;   // a path number the table does not know
    write_file("KSTS01FR.DAT", 148, 2, 2, dict_rec);
    EXPECT_EQ(db_work_name(name, sizeof name), -1);
    dict_rec[28] = 0;   // no directory, as for the data files
    write_file("KSTS01FR.DAT", 148, 2, 2, dict_rec);
    EXPECT_EQ(db_work_name(name, sizeof name), 0);
    EXPECT_STREQ(name, expect);
}
