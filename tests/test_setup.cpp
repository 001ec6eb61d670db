// The file set-up utility: the system tables and company files have their
// layouts; data files are created from the compiled dictionary; the check
// finds planted faults and the rebuild repairs them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

#include "runtime/data/btree.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/platform/platform.h"
#include "tests/progs/run_child.h"
#include "tests/support/datafix.h"
#include "tools/setup/lib/check.h"
#include "tools/setup/lib/rebuild.h"
#include "tools/setup/lib/setup.h"
#include "tools/setup/lib/tables.h"

namespace {

// Reads the raw bytes with no text conversion. A file that cannot be opened gives an empty vector,
// not an error, so the tests assert the size, or compare whole images, to notice a missing file.
std::vector<uint8_t> bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
// Replaces the whole file with the given image. The stream is a temporary, so it is flushed and
// closed at the end of the statement, and a check or command started on the next line already sees
// the new bytes.
void write_bytes(const std::string& path, const std::vector<uint8_t>& b) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()),
                                                                   std::streamsize(b.size()));
}
// The files keep their numbers with the high byte first, whatever the host's byte order: the bytes
// 00 00 00 3C read as 60. The result is unsigned, so a stored -1 comes back as 4294967295.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void put_be32(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v); }
// Reads up to the first zero byte, so the field at this offset must end inside the buffer. A
// comparison with the result therefore also fails when the stored text runs on past the expected
// one.
std::string text_at(const std::vector<uint8_t>& b, size_t at) { return reinterpret_cast<const char*>(&b[at]); }

const std::string sample_dict = std::string(KS_BUILD_DIR) + "/defs/test/KSTS00FR.DAT";

// Checks absolute byte offsets, not values read back through the library, so a layout changed in
// both the writer and the reader would still be caught here.
TEST(SetupTables, InstallWritesTheThreeTablesInTheirLayouts) {
    DataFix fix;
    InstallSetup s;
    s.date_order = 2;
    s.stations = 3;
    s.station.work_date = "2026-02-28";
    // The first path is given without its closing slash, to show further down that the install
    // adds one.
    s.paths = {fix.dir + "data", "/opt/ks/progs/"};
    s.companies = {{"KSIN", "01"}, {"KSAP", "02"}};
    std::string error;
    ASSERT_EQ(tbl_install(fix.dir, s, &error), 0) << error;

    std::vector<uint8_t> cfg = bytes_of(fix.dir + "UTCONFIG.DAT");
    // One general record, then stations in records 1 to 32 and printers from record 33 to 64, each
    // 810 bytes long. Station n starts at 810 * (n + 1).
    ASSERT_EQ(cfg.size(), 810u * 65);
    EXPECT_EQ(cfg[50], 2);
    const size_t st0 = 810;   // station 0 is record 1
    EXPECT_EQ(text_at(cfg, st0), "STATION 00");
    // The three pieces lie 25 bytes apart and together frame the ANSI cursor position sequence:
    // ESC [ row ; column H.
    EXPECT_EQ(text_at(cfg, st0 + 707), "\x1b[");
    EXPECT_EQ(text_at(cfg, st0 + 732), ";");
    EXPECT_EQ(text_at(cfg, st0 + 757), "H");
    EXPECT_EQ(cfg[st0 + 782], 1);
    EXPECT_EQ(cfg[st0 + 783], 1);
    EXPECT_EQ(cfg[st0 + 784], 'Y');
    EXPECT_NE(cfg[st0 + 785], 1);           // decimal digits, not a raw byte
    // The key sequences are also in cells of 25 bytes: Up at 300, Right three cells later at 375
    // and F1 at 400.
    EXPECT_EQ(text_at(cfg, st0 + 300), "\x1b[A");   // Up
    EXPECT_EQ(text_at(cfg, st0 + 375), "\x1b[C");   // Right
    EXPECT_EQ(text_at(cfg, st0 + 400), "\x1bOP");   // F1
    EXPECT_EQ(text_at(cfg, st0 + 675), "\x1b");     // Esc
    EXPECT_EQ(text_at(cfg, st0 + 75), "\x1b[0;7m"); // reverse
    // The ISO date given above is stored as month, day and two-digit year in eight characters.
    // Station 5 below shows that a date already given as 12/31/99 keeps its slashes.
    EXPECT_EQ(text_at(cfg, st0 + 786), "02.28.26");
    EXPECT_EQ(cfg[st0 + 807], 0);
    EXPECT_EQ(text_at(cfg, 810 * 3), "STATION 02");
    EXPECT_EQ(text_at(cfg, 810 * 4), "UNDEFINED");  // station 3, not set up
    EXPECT_EQ(text_at(cfg, 810 * 33), "PRINTER 00");

    std::vector<uint8_t> app = bytes_of(fix.dir + "UTAPPLTB.DAT");
    ASSERT_EQ(app.size(), 128u * 3);
    EXPECT_EQ(be32(&app[0]), 3u);
    EXPECT_EQ(be32(&app[4]), 2u);
    EXPECT_EQ(be32(&app[12]), 2u);
    EXPECT_EQ(text_at(app, 128), "KSIN");
    // The company ids start at byte 5, after the four letters of the module and their closing
    // zero, in cells of three bytes: two digits and a zero. This looks at cell 31 of KSIN, byte 98
    // of its record; the next line looks at cell 0 of KSAP.
    EXPECT_EQ(text_at(app, 128 + 5 + 3 * 31), "01");
    EXPECT_EQ(text_at(app, 256 + 5), "02");

    std::vector<uint8_t> path = bytes_of(fix.dir + "UTPATHTB.DAT");
    ASSERT_EQ(path.size(), 52u * 3);
    EXPECT_EQ(be32(&path[12]), 2u);
    EXPECT_EQ(text_at(path, 52), fix.dir + "data/");
    std::string dir;
    // Path numbers count from 1, in step with the records, since record 0 is the header. With two
    // paths stored, 2 is the last that can be read, and both 3 and 0 must be refused.
    EXPECT_EQ(tbl_path_get(fix.dir, 2, &dir, &error), 0);
    EXPECT_EQ(dir, "/opt/ks/progs/");
    EXPECT_EQ(tbl_path_get(fix.dir, 3, &dir, &error), -1);
    EXPECT_EQ(tbl_path_get(fix.dir, 0, &dir, &error), -1);

    // One station rewritten in place; the others stay as they were.
    StationSetup linux_st;
    linux_st.name = "FRONT DESK";
    linux_st.terminal = "linux";
    linux_st.work_date = "12/31/99";
    linux_st.video_mode = 2;
    ASSERT_EQ(tbl_set_station(fix.dir + "UTCONFIG.DAT", 5, linux_st, &error), 0) << error;
    std::vector<uint8_t> after = bytes_of(fix.dir + "UTCONFIG.DAT");
    // Station 5 is record 6, because the general record comes first.
    const size_t st5 = 810 * 6;
    EXPECT_EQ(text_at(after, st5), "FRONT DESK");
    EXPECT_EQ(text_at(after, st5 + 400), "\x1b[[A");
    EXPECT_EQ(text_at(after, st5 + 786), "12/31/99");
    EXPECT_EQ(after[st5 + 807], 2);
    // With video mode 2 this field holds a raw attribute byte, where station 0 above has an escape
    // sequence at the same offset.
    EXPECT_EQ(after[st5 + 75], 0x70);   // video: the attribute byte
    // Puts the old station 5 back into the new image. If the two files are then equal, the rewrite
    // touched no byte outside that one record.
    std::memcpy(&after[st5], &cfg[st5], 810);
    EXPECT_EQ(after, cfg);
}

// ks-setup install and station write the configuration file under its
// exclusive sharing mode, as the station set-up does: while another station
// holds the file (the set-up, or a program stamping its working date) they
// wait and write nothing, and once it is free they write.
TEST(SetupTables, TheConfigurationIsWrittenOnlyWhileHeldExclusively) {
    // The test process plays the other station: it holds the file, starts the real command as a
    // child, and looks at the file before and after letting go.
    DataFix fix;
    InstallSetup s;
    s.paths = {fix.dir};
    std::string error;
    ASSERT_EQ(tbl_install(fix.dir, s, &error), 0) << error;
    const std::string config = fix.dir + "UTCONFIG.DAT";
    const std::vector<std::vector<std::string>> commands = {
        {"install", fix.dir, "--stations", "4"},
        {"station", fix.dir, "3", "--name", "BACK OFFICE"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        int held = -1;
        // Opened with mode 1, the exclusive one. The handle must stay open until the child has
        // been seen waiting.
        ASSERT_EQ(pl_open(config.c_str(), 1, &held), 0);
        // Read again for each command, because the first command has changed the file by the time
        // the second one starts.
        const std::vector<uint8_t> before = bytes_of(config);
        int out = -1, in = -1;
        pid_t pid = child::start({std::string(KS_BIN_DIR) + "/ks-setup", args, {}, fix.dir, ""}, &out, &in);
        ASSERT_GT(pid, 0);
        close(in);
        // Gives the child time to start and reach the held file. With too short a pause the next
        // two checks would pass even for a command that does not wait.
        usleep(300 * 1000);
        // With WNOHANG a result of 0 means the child is still running. Had it finished, waitpid
        // would return its pid and the test would fail here.
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0);   // still waiting
        EXPECT_EQ(bytes_of(config), before);
        pl_close(held);
        std::string said;
        // Only now can the child go on. Its output is read before its exit status is taken, so
        // that the text is there to show if it failed.
        child::drain(out, pid, &said, 10);
        close(out);
        EXPECT_EQ(child::wait_status(pid), 0) << said;
        EXPECT_NE(bytes_of(config), before);
    }
    // Station 3 is record 4. The station command runs last in the list, so its name is the one to
    // be found at the end.
    EXPECT_EQ(text_at(bytes_of(config), 810 * 4), "BACK OFFICE");
}

// First the library calls are tried one setting at a time, then the command line, where a refusal
// must also leave the directory without tables.
TEST(SetupTables, BadSettingsAreRefused) {
    DataFix fix;
    // Each entry gives name, terminal, working date and video mode, with one bad value among them.
    // 02/29/99 is wrong whether the year is read as 1999 or 2099, as neither is a leap year.
    struct Case { const char* what; StationSetup st; } cases[] = {
        {"no such day", {"", "xterm", "02/29/99", 0}},
        {"not a date", {"", "xterm", "tomorrow", 0}},
        {"unknown terminal", {"", "vt52", "", 0}},
        {"name too long", {"A STATION NAME OF 25 CHARS", "xterm", "", 0}},
        {"reserved name", {"UNDEFINED", "xterm", "", 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t rec[810];
        std::string error;
        EXPECT_NE(tbl_station_record(c.st, 0, rec, &error), 0);
        EXPECT_FALSE(error.empty());
    }
    // Eight characters and the closing zero. 02/29/96 is the counterpart of the refused date
    // above: 1996 and 2096 are both leap years.
    char date[9];
    std::string error;
    ASSERT_EQ(tbl_date_text("02/29/96", date, &error), 0);
    EXPECT_STREQ(date, "02/29/96");

    // The install checks every setting before it writes any table.
    const std::string setup = std::string(KS_BIN_DIR) + "/ks-setup install " + fix.dir;
    const std::string quiet = " >/dev/null 2>&1 </dev/null";
    // The first path has 52 characters and cannot fit a 52-byte record together with its closing
    // zero. The company case has a good path, so only the three-character company is at fault. 33
    // stations are one more than the 32 records between the general record and the first printer.
    for (const std::string& args : std::vector<std::string>{" --path /" + std::string(51, 'p'),
                                                            " --path /data/ --company KSIN=001", " --terminal vt52",
                                                            " --stations 33"}) {
        SCOPED_TRACE(args);
        EXPECT_NE(std::system((setup + args + quiet).c_str()), 0);
        // The refused runs share one directory, so a table written by any of them would still be
        // found here.
        for (const char* table : {"UTCONFIG.DAT", "UTAPPLTB.DAT", "UTPATHTB.DAT"})
            EXPECT_NE(access((fix.dir + table).c_str(), F_OK), 0) << table;
    }
    // The longest path that fits: 50 characters, the slash added at the end and the closing zero
    // make exactly 52. This run has to come last, since it creates the tables that the loop above
    // expects to be absent.
    EXPECT_EQ(std::system((setup + " --path /" + std::string(49, 'p') + quiet).c_str()), 0);
}

// The file has three records of 216 bytes: the texts, one path number per byte from 216, and the
// access codes from 432 as two-byte numbers.
TEST(SetupTables, CompanyFileHoldsNameTitlePathsAndCodes) {
    DataFix fix;
    CompanySetup co;
    co.module = "KSIN";
    co.company = "07";
    co.name = "Harbour Supplies";
    co.title = "Inventory Control";
    co.program_paths[25] = 3;
    co.access_codes[104] = 4711;
    std::string error;
    std::string path = tbl_company_name(fix.dir, "KSIN", "07");
    EXPECT_EQ(path, fix.dir + "KSIN07DS.DAT");
    ASSERT_EQ(tbl_write_company(path, co, &error), 0) << error;
    std::vector<uint8_t> b = bytes_of(path);
    ASSERT_EQ(b.size(), 216u * 3);
    EXPECT_EQ(text_at(b, 0), "07");
    EXPECT_EQ(text_at(b, 3), "Harbour Supplies");
    EXPECT_EQ(text_at(b, 189), "Inventory Control");
    EXPECT_EQ(b[216 + 25], 3);
    // Code 104 is at 432 + 208 = 640, high byte first: 4711 is 18 * 256 + 103, so the bytes are 18
    // and 103.
    EXPECT_EQ(b[432 + 2 * 104], 4711 >> 8);
    EXPECT_EQ(b[432 + 2 * 104 + 1], 4711 & 0xFF);
}

// An installation of the sample module with company 01 and its data file.
class SetupFiles : public ::testing::Test {
protected:
    // The order matters: the install writes the path and company tables, which then lead the
    // company's data file into this directory. A failed ASSERT here makes gtest skip the test
    // body, so the tests can rely on the files being there.
    void SetUp() override {
        InstallSetup s;
        s.stations = 8;
        s.paths = {fix.dir};
        s.companies = {{"KSTS", "01"}};
        std::string error;
        ASSERT_EQ(tbl_install(fix.dir, s, &error), 0) << error;
        FilesSetup fs;
        fs.dir = fix.dir;
        fs.module = "KSTS";
        fs.company = "01";
        fs.dictionary = sample_dict;
        fs.default_capacity = 60;
        ASSERT_EQ(setup_company_files(fs, &error), 0) << error;
        data = fix.dir + "KSTS0101.DAT";
        // Reads the company's own copy of the dictionary, not the compiled original, so check()
        // works from what the installation holds.
        ASSERT_EQ(dict_read(fix.dir + "KSTS01FR.DAT", &def, &error), 0) << error;
    }
    // Runs the library check on data file 01 as it is on disk now. Return codes 0 and 32 both come
    // with a report to be judged by the caller; any other code fails the test with its error text.
    // EXPECT is used because ASSERT cannot stand in a function that returns a value.
    CheckReport check() {
        CheckReport rep;
        std::string error;
        int rc = chk_data_file(data, def, 1, &rep, &error);
        EXPECT_TRUE(rc == 0 || rc == 32) << error;
        return rep;
    }
    DataFix fix;
    DictDefinition def;
    std::string data;
};

TEST_F(SetupFiles, DataFilesAreCreatedFromTheDictionaryAndNeverReplaced) {
    EXPECT_EQ(bytes_of(fix.dir + "KSTS01FR.DAT"), bytes_of(sample_dict));
    std::vector<uint8_t> img = bytes_of(data);
    EXPECT_EQ(be32(&img[8]), 60u);                  // capacity
    // Record 0 is the header, so record 1 starts at byte 64. A first byte of 0xFF marks a record
    // as free.
    EXPECT_EQ(img[64 * 1], 0xFF);                   // record 1 free
    CheckReport rep = check();
    EXPECT_TRUE(rep.sound()) << rep.text();

    // The same set-up once more, but with no capacity given. The file must be listed as kept and
    // stay byte for byte the same.
    FilesSetup again;
    again.dir = fix.dir;
    again.module = "KSTS";
    again.company = "01";
    again.dictionary = sample_dict;
    std::string error;
    FilesResult res;
    EXPECT_EQ(setup_company_files(again, &error, &res), 0) << error;
    EXPECT_EQ(res.kept, std::vector<std::string>{data});
    EXPECT_TRUE(res.created.empty());
    EXPECT_EQ(bytes_of(data), img);

    // A run after a failure makes the files that are missing and keeps the
    // others; over files made from another dictionary it writes nothing.
    std::vector<uint8_t> dict_image;
    ASSERT_EQ(dict_build_image(DataFix::sample(), &dict_image, &error), 0) << error;   // files 01 and 05
    write_bytes(fix.dir + "two.DAT", dict_image);
    FilesSetup co2 = again;
    co2.company = "02";
    co2.dictionary = fix.dir + "two.DAT";
    ASSERT_EQ(setup_company_files(co2, &error, &res), 0) << error;
    // Company 02 is not in the company table that SetUp installed, so its files get bare names
    // with no directory in front.
    const std::string first = "KSTS0201.DAT", second = "KSTS0205.DAT";   // path 0: the current directory
    EXPECT_EQ(res.created, (std::vector<std::string>{first, second}));
    std::vector<uint8_t> used = bytes_of(first);
    // Overwrites the 0xFF at the start of record 1. The changed byte serves as a marker: if the
    // next run made the file anew, the comparison below would find 0xFF there again.
    used[size_t(DataFix::ITEM_RECLEN)] = 'X';   // record 1 in use
    write_bytes(first, used);
    // Leaves the state of a run that stopped after its first file.
    ASSERT_EQ(unlink(second.c_str()), 0);
    ASSERT_EQ(setup_company_files(co2, &error, &res), 0) << error;
    EXPECT_EQ(res.created, std::vector<std::string>{second});
    EXPECT_EQ(res.kept, std::vector<std::string>{first});
    EXPECT_EQ(bytes_of(first), used);
    co2.dictionary = sample_dict;
    // The stored copy for company 02 was made from the other dictionary. The call must return 2,
    // and the copy must still be the old image afterwards.
    EXPECT_EQ(setup_company_files(co2, &error, &res), 2);
    EXPECT_NE(error.find("another dictionary"), std::string::npos) << error;
    EXPECT_EQ(bytes_of(fix.dir + "KSTS02FR.DAT"), dict_image);
}

// A planted fault: what the check must report, and the indexes to rebuild.
struct Plant {
    const char* what;
    // Changes img, which the test then writes to disk, or works on the open file through slot. The
    // slot is -1 when no file is open.
    void (*plant)(std::vector<uint8_t>& img, int slot);
    // Pieces of text that must each occur somewhere in the report; other lines may be there too.
    std::vector<const char*> expect;
    // File numbers of the indexes, rebuilt in this order. After the last one the whole file must
    // be sound.
    std::vector<int> rebuild;
};

// Base of index region k (0-based) in the sample file of capacity 60.
size_t region_base(const std::vector<uint8_t>& img, int k) {
    int64_t base = 0, reclen = 64, cap = be32(&img[8]);
    // Node sizes of indexes 02, 03 and 04: 206, 286 and 146 bytes. Each node has 6 bytes in front
    // and room for ten entries, each a key and 8 bytes more.
    const int node[3] = {6 + 10 * (12 + 8), 6 + 10 * (20 + 8), 6 + 10 * (6 + 8)};
    for (int i = 0; i <= k; ++i) {
        base += (cap + 3) * reclen;
        reclen = node[i];
        cap = be32(&img[size_t(base) + 8]);
    }
    return size_t(base);
}

// Every plant starts from the same good image, so the faults do not build on one another. The
// check must name the fault, and after the listed rebuilds it must find nothing.
TEST_F(SetupFiles, CheckFindsPlantedFaultsAndRebuildRepairsThem) {
    int slot = -1;
    FileRequest req[2] = {{-1, 0, 0, &slot}, {0, 0, 0, nullptr}};
    ASSERT_EQ(db_open_files("KSTS", "01", req), 0);
    for (int i = 1; i <= 40; ++i) {
        char number[16], name[24];
        std::snprintf(number, sizeof number, "N%04d", i);
        // Seven names and three groups for 40 records, so many records share the same values in
        // these fields.
        std::snprintf(name, sizeof name, "NAME %02d", i % 7);
        int16_t group = int16_t(i % 3);
        int32_t amount = i * 10, n = 0;
        fld_put(2, 10, number, slot);
        fld_put(2, 11, name, slot);
        fld_put(2, 12, &group, slot);
        fld_put(2, 13, &amount, slot);
        ASSERT_EQ(db_access_record(2, &n, slot, 'A'), 0);
    }
    // Leaves 38 of the 40 records in use and makes record 6 the lowest free one. The plants below
    // count on both numbers.
    for (int32_t n : {6, 7}) ASSERT_EQ(db_access_record(2, &n, slot, 'D'), 0);
    // The files are closed before the test reads and replaces their bytes directly.
    db_close_files(req);
    DataFix::close_all();
    {
        CheckReport rep = check();
        ASSERT_TRUE(rep.sound()) << rep.text();
        EXPECT_EQ(rep.records_in_use, 38);
        EXPECT_EQ(rep.keys[0], 38);
    }
    const std::vector<uint8_t> good = bytes_of(data);

    // Some expected texts follow from the numbers above. Freeing record 9, at byte 576, leaves 37
    // records in use under a header that says 38, with three indexes still pointing at it. The
    // counter and lowest-free faults are in the data header, yet rebuilding one index, 02 or 04,
    // must put them right as well.
    const Plant plants[] = {
        {"a missing key",
         [](std::vector<uint8_t>&, int s) {
             int32_t n = 5;
             ASSERT_EQ(db_access_record(2, &n, s, 'G'), 0);
             // Indexes are counted from 0 here: 0 is index 02, 1 is index 03. The record itself
             // stays in use, so only its key is missing.
             ASSERT_EQ(key_update(5, s, 1, 0), 0);   // index 03 only
         },
         {"index 03: record 5 has no key"}, {3}},
        {"a key pointing at a free record",
         [](std::vector<uint8_t>& img, int) { std::memset(&img[64 * 9], 0xFF, 6); },
         {"index 02: a key points at free record 9", "index 04: a key points at free record 9",
          "file 01: header says 38 records in use, 37 found"},
         {2, 3, 4}},
        {"a wrong counter",
         [](std::vector<uint8_t>& img, int) { put_be32(&img[4], 39); },
         {"file 01: header says 39 records in use, 38 found"}, {2}},
        {"a lowest free record above a free one",
         [](std::vector<uint8_t>& img, int) { put_be32(&img[0], 20); },
         {"lowest possibly free record is 20, but record 6 is free"}, {4}},
        {"an index flagged damaged",
         [](std::vector<uint8_t>& img, int) { img[region_base(img, 2) + 28] = 'Y'; },
         {"index 04: flagged damaged"}, {4}},
        {"nodes in use miscounted",
         [](std::vector<uint8_t>& img, int) { size_t b = region_base(img, 0); put_be32(&img[b + 4], be32(&img[b + 4]) + 1); },
         {"index 02: header says"}, {2}},
        {"a node under its minimum",
         [](std::vector<uint8_t>& img, int) {
             // The root's first child loses all but one key.
             size_t b = region_base(img, 1);
             int reclen = 6 + 10 * (20 + 8);
             // The root's node number is at byte 16 of the region header. The 38 keys cannot fit
             // in one node of ten, so the root must have children.
             int32_t root = int32_t(be32(&img[b + 16]));
             // The first child's number is at byte 2 of the node, and the count of keys is at byte
             // 1. Setting that count to 1 goes below the minimum of five and also hides the other
             // keys, so records without a key are reported too.
             int32_t child = int32_t(be32(&img[b + size_t(root) * reclen + 2]));
             img[b + size_t(child) * reclen + 1] = 1;
         },
         {"index 03: node", "holds 1 keys (5 to 10 allowed)", "index 03: record"}, {3}},
    };
    for (const Plant& p : plants) {
        SCOPED_TRACE(p.what);
        std::vector<uint8_t> img = good;
        // This fault is made through the library's own calls, so the good image has to be on disk
        // before the file is opened. The other plants edit the image in memory first and write it
        // afterwards.
        if (std::string(p.what) == "a missing key") {
            write_bytes(data, img);
            int s = -1;
            FileRequest r[2] = {{-1, 0, 0, &s}, {0, 0, 0, nullptr}};
            ASSERT_EQ(db_open_files("KSTS", "01", r), 0);
            p.plant(img, s);
            db_close_files(r);
            DataFix::close_all();
        } else {
            p.plant(img, -1);
            write_bytes(data, img);
        }
        CheckReport rep = check();
        std::string all = rep.text();
        EXPECT_FALSE(rep.sound());
        for (const char* e : p.expect) EXPECT_NE(all.find(e), std::string::npos) << "want: " << e << "\n" << all;
        for (int x : p.rebuild) {
            RebuildResult res;
            std::string error;
            ASSERT_EQ(setup_rebuild_index(fix.dir, "KSTS", "01", x, &res, &error), 0) << error;
            // Each record in use must have given exactly one key.
            EXPECT_EQ(res.keys, res.records);
            DataFix::close_all();
        }
        rep = check();
        EXPECT_TRUE(rep.sound()) << rep.text();
        EXPECT_EQ(rep.keys[0], rep.records_in_use);
    }

    // The command reports damage with a non-zero exit, soundness with 0.
    write_bytes(data, good);
    std::string cmd = std::string(KS_BIN_DIR) + "/ks-setup check " + fix.dir + " KSTS 01 1 >" + fix.dir + "out.txt";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::vector<uint8_t> bad = good;
    // The header now claims 3 records in use where there are 38. The shell empties out.txt at each
    // run, so the text read below comes from the second check.
    put_be32(&bad[4], 3);
    write_bytes(data, bad);
    EXPECT_NE(std::system(cmd.c_str()), 0);
    std::vector<uint8_t> out = bytes_of(fix.dir + "out.txt");
    EXPECT_NE(std::string(out.begin(), out.end()).find("DAMAGED"), std::string::npos);
}

// Run from a script (no terminal), a rebuild that cannot fit the index never
// reports success: the message is a plain line on standard error, the
// command exits non-zero, and the index stays flagged damaged, as the check
// then says.
TEST_F(SetupFiles, ARebuildThatCannotFitTheIndexWritesNothingAndFails) {
    int slot = -1;
    FileRequest req[2] = {{-1, 0, 0, &slot}, {0, 0, 0, nullptr}};
    ASSERT_EQ(db_open_files("KSTS", "01", req), 0);
    for (int i = 1; i <= 40; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "N%04d", i);
        int16_t group = int16_t(i % 3);
        int32_t amount = i, n = 0;
        fld_put(2, 10, number, slot);
        fld_put(2, 11, number, slot);
        fld_put(2, 12, &group, slot);
        fld_put(2, 13, &amount, slot);
        ASSERT_EQ(db_access_record(2, &n, slot, 'A'), 0);
    }
    db_close_files(req);
    DataFix::close_all();
    // Index 04, the last region, cut down to two nodes: 40 keys do not fit.
    std::vector<uint8_t> img = bytes_of(data);
    const size_t base = region_base(img, 2);
    // Two nodes of ten keys hold 20 at most, and there are 40. Only the header's number changes:
    // the file keeps its length, and no other region moves, since this one is the last.
    put_be32(&img[base + 8], 2);
    write_bytes(data, img);

    const std::string run = std::string(KS_BIN_DIR) + "/ks-setup ";
    const std::string quiet = " </dev/null >" + fix.dir + "out.txt 2>" + fix.dir + "err.txt";
    int status = std::system((run + "rebuild " + fix.dir + " KSTS 01 4" + quiet).c_str());
    // The exit status has a meaning only if the command ended by itself, so this comes before
    // WEXITSTATUS.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    // Both files are read now because the next command writes over them.
    const std::vector<uint8_t> err = bytes_of(fix.dir + "err.txt"), out = bytes_of(fix.dir + "out.txt");
    const std::string errors(err.begin(), err.end());
    EXPECT_NE(errors.find("index 04 of " + data + " has room for 2 nodes"), std::string::npos) << errors;
    EXPECT_EQ(errors.find('\x1b'), std::string::npos) << errors;   // plain lines, no cursor addressing
    EXPECT_TRUE(out.empty()) << std::string(out.begin(), out.end());
    EXPECT_EQ(bytes_of(data), img);   // nothing written: the old index and its keys are all there
    status = std::system((run + "check " + fix.dir + " KSTS 01 1" + quiet).c_str());
    EXPECT_NE(WEXITSTATUS(status), 0);
    const std::vector<uint8_t> report = bytes_of(fix.dir + "out.txt");
    EXPECT_NE(std::string(report.begin(), report.end()).find("index 04:"), std::string::npos);

    // The run-time library ending the process itself (here its start-up
    // refusing a directory, met by the check's open) is a failure of the
    // command too.
    status = std::system(("KFILES=" + fix.dir + "none/ " + run + "check " + fix.dir + " KSTS 01 1" + quiet).c_str());
    EXPECT_NE(WEXITSTATUS(status), 0);
    const std::vector<uint8_t> ended = bytes_of(fix.dir + "err.txt");
    EXPECT_NE(std::string(ended.begin(), ended.end()).find("ks-setup: check ended before it was done"),
              std::string::npos);
}

}  // namespace

namespace {

// Record of a dictionary image with key (file number, record type).
size_t dict_record_at(const std::vector<uint8_t>& dict, int fileno, int rectype) {
    for (size_t at = 148; at + 148 <= dict.size(); at += 148)
        if (dict[at] == fileno && dict[at + 1] == rectype) return at;
    ADD_FAILURE() << "no dictionary record " << fileno << "/" << rectype;
    return 0;
}

void put_be16(uint8_t* p, unsigned v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }

// A mutation of the dictionary (dict) or of the data file, and a text the
// check's report must hold.
struct Mutation {
    const char* what;
    // True if the change is for the dictionary copy, false if it is for the data file.
    bool dict;
    void (*change)(std::vector<uint8_t>& img);
    // Text the report must contain. An empty one says that the change does no harm, so both the
    // open and the check must succeed.
    const char* names;
};

}  // namespace

// For each change two judgements are compared: whether the library opens the file as a program
// would, and whether the check command exits with 0. They must agree, so that a file passed as
// sound can also be opened.
TEST_F(SetupFiles, CheckAndTheProgramsAgreeOnMutatedDictionariesAndHeaders) {
    int slot = -1;
    for (int i = 1; i <= 20; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "M%04d", i);
        ASSERT_EQ(fix.open(DataFix::ITEMS, &slot), 0);
        ASSERT_EQ(datafix_add_item(slot, number, number, int16_t(i % 3), i, nullptr), 0);
        DataFix::close_all();
    }
    const std::string dict_path = fix.dir + "KSTS01FR.DAT";
    const std::vector<uint8_t> good_dict = bytes_of(dict_path), good_data = bytes_of(data);
    // Each change gets a fresh copy of a good image, so the offsets from region_base and
    // dict_record_at are worked out from intact headers. In the data header, -7 at byte 12 stands
    // for an unfinished add or delete of record 7, and 61 in use is one above the capacity of 60.
    // The note is at byte 3 * 64 + 55 = 247, outside what the indexes and the header depend on.
    static const Mutation cases[] = {
        {"field count 0", true, [](std::vector<uint8_t>& d) { put_be16(&d[dict_record_at(d, 1, 0) + 20], 0); }, "entry of file 01 is not valid"},
        {"field count 1", true, [](std::vector<uint8_t>& d) { put_be16(&d[dict_record_at(d, 1, 0) + 20], 1); }, "entry of file 01 is not valid"},
        {"field count 0xFFFF", true, [](std::vector<uint8_t>& d) { put_be16(&d[dict_record_at(d, 1, 0) + 20], 0xFFFF); }, "entry of file 01 is not valid"},
        {"old-value size 0", true, [](std::vector<uint8_t>& d) { put_be16(&d[dict_record_at(d, 1, 0) + 24], 0); }, "entry of file 01 is not valid"},
        {"old-value size 1", true, [](std::vector<uint8_t>& d) { put_be16(&d[dict_record_at(d, 1, 0) + 24], 1); }, "entry of file 01 is not valid"},
        {"old-value size 0xFFFF", true, [](std::vector<uint8_t>& d) { put_be16(&d[dict_record_at(d, 1, 0) + 24], 0xFFFF); }, "entry of file 01 is not valid"},
        {"field block count 24", true, [](std::vector<uint8_t>& d) { put_be16(&d[dict_record_at(d, 1, 2) + 146], 24); }, "entry of file 01 is not valid"},
        {"field block count 0xFFFF", true, [](std::vector<uint8_t>& d) { put_be16(&d[dict_record_at(d, 1, 2) + 146], 0xFFFF); }, "entry of file 01 is not valid"},
        {"an index's data-file byte", true, [](std::vector<uint8_t>& d) { d[dict_record_at(d, 3, 0) + 32] = 5; }, "entry of file 03 is not valid"},
        {"an index's kind", true, [](std::vector<uint8_t>& d) { d[dict_record_at(d, 3, 0) + 31] = 'M'; }, "entry of file 03 is not valid"},
        {"a data file's kind", true, [](std::vector<uint8_t>& d) { d[dict_record_at(d, 1, 0) + 31] = 'X'; }, "entry of file 01 is not valid"},
        {"lowest free record negative", false, [](std::vector<uint8_t>& f) { put_be32(&f[0], uint32_t(-1)); }, "file 01: lowest possibly free record is -1"},
        {"header marked by an add cut off", false, [](std::vector<uint8_t>& f) { put_be32(&f[12], uint32_t(-7)); }, "file 01: an add or delete of record 7"},
        {"records in use above the capacity", false, [](std::vector<uint8_t>& f) { put_be32(&f[4], 61); }, "file 01: header says 61"},
        {"data capacity one short", false, [](std::vector<uint8_t>& f) { put_be32(&f[8], 59); }, "file 01: the header's capacity is 59"},
        {"data capacity far too large", false, [](std::vector<uint8_t>& f) { put_be32(&f[8], 0x7FFFFFFF); }, "file 01: capacity 2147483647 does not fit"},
        {"index flagged damaged", false, [](std::vector<uint8_t>& f) { f[region_base(f, 1) + 28] = 'Y'; }, "index 03: flagged damaged"},
        {"index damaged flag neither", false, [](std::vector<uint8_t>& f) { f[region_base(f, 1) + 28] = 0; }, "index 03"},
        {"index key length", false, [](std::vector<uint8_t>& f) { put_be16(&f[region_base(f, 1) + 22], 30); }, "index 03"},
        {"index capacity one short", false, [](std::vector<uint8_t>& f) { put_be32(&f[region_base(f, 0) + 8], be32(&f[region_base(f, 0) + 8]) - 1); }, "index 02: the header's capacity"},
        {"a record's note (sound)", false, [](std::vector<uint8_t>& f) { f[64 * 3 + 55] = 'X'; }, ""},
    };
    // Both streams go into one file, so the expected text is found whichever of them it was
    // written to.
    const std::string cmd = std::string(KS_BIN_DIR) + "/ks-setup check " + fix.dir + " KSTS 01 1 >" + fix.dir + "out.txt 2>&1";
    for (const Mutation& m : cases) {
        SCOPED_TRACE(m.what);
        std::vector<uint8_t> img = m.dict ? good_dict : good_data;
        m.change(img);
        write_bytes(m.dict ? dict_path : data, img);
        // The files are closed again before the command opens them in its own process.
        bool opens = fix.open(DataFix::ITEMS, &slot) == 0;
        DataFix::close_all();
        int status = std::system(cmd.c_str());
        std::vector<uint8_t> out = bytes_of(fix.dir + "out.txt");
        std::string report(out.begin(), out.end());
        // The first line compares the two judgements with each other, the second compares the open
        // with the expected result. Without the second, a change wrongly accepted by both would go
        // unseen.
        EXPECT_EQ(opens, status == 0) << report;
        EXPECT_EQ(opens, *m.names == 0) << report;
        EXPECT_NE(report.find(m.names), std::string::npos) << report;
        // Only the file that was changed is put back. The next case may change the other one and
        // needs both good.
        write_bytes(m.dict ? dict_path : data, m.dict ? good_dict : good_data);
    }
}

namespace {

// The programs' own reading of an index: every key by key_find, in order,
// each naming a record in use whose fields make that key. The count.
int keys_read_by_the_programs(int data_slot, int index_slot, int key_bytes) {
    std::vector<uint8_t> key(size_t(key_bytes) + 4, 0), built(size_t(key_bytes) + 8);
    int count = 0;
    // A length of 0 starts at the beginning of the index. After that the whole last key is passed
    // back to get the one after it, until no record number above 0 is returned.
    for (int32_t n = key_find(key.data(), 0, 1, index_slot); n > 0; n = key_find(key.data(), int(key.size()), 1, index_slot)) {
        // A copy, because the call takes the number by address, while n is still needed for the
        // calls after it.
        int32_t r = n;
        // A result of 0 from db_is_free means that the record is free, and a key must not point at
        // one.
        if (db_access_record(2, &r, data_slot, 'G') != 0 || db_is_free(n, data_slot) == 0) return -1;
        int len = 0;
        // The length is compared before the bytes, so memcmp runs only over a key that was built
        // in full.
        if (key_build(built.data(), n, data_slot, index_slot, &len) != 0 || len != int(key.size()) ||
            std::memcmp(built.data(), key.data(), key.size()) != 0)
            return -1;
        ++count;
    }
    return count;
}

}  // namespace

// Rebuilding one index must work while the other is still flagged, and must not make the file
// count as sound too early.
TEST_F(SetupFiles, TwoIndexesFlaggedAreRebuiltInEitherOrder) {
    int slot = -1;
    ASSERT_EQ(fix.open(DataFix::ITEMS, &slot), 0);
    for (int i = 1; i <= 45; ++i) {
        char number[16], name[24];
        // 101 is prime, so the 45 numbers are all different but come out of order: T0037, T0074,
        // T0010 and so on. The names repeat after nine records, so each is used five times.
        std::snprintf(number, sizeof number, "T%04d", i * 37 % 101);
        std::snprintf(name, sizeof name, "PART %02d", i % 9);
        ASSERT_EQ(datafix_add_item(slot, number, name, int16_t(i % 4), i, nullptr), 0);
    }
    DataFix::close_all();
    const std::vector<uint8_t> good = bytes_of(data);
    const std::string setup = std::string(KS_BIN_DIR) + "/ks-setup ";
    const std::string quiet = " >" + fix.dir + "out.txt 2>&1 </dev/null";
    for (const auto& order : {std::vector<int>{2, 3}, std::vector<int>{3, 2}}) {
        SCOPED_TRACE("rebuilt in the order " + std::to_string(order[0]) + ", " + std::to_string(order[1]));
        std::vector<uint8_t> img = good;
        // Byte 28 of the region header is the damaged flag. Regions 0 and 1 are indexes 02 and 03;
        // index 04 stays good.
        img[region_base(img, 0) + 28] = 'Y';
        img[region_base(img, 1) + 28] = 'Y';
        write_bytes(data, img);
        std::string check = setup + "check " + fix.dir + " KSTS 01 1" + quiet;
        EXPECT_NE(std::system(check.c_str()), 0);
        EXPECT_NE(fix.open(DataFix::ITEMS, &slot), 0);
        DataFix::close_all();
        for (size_t i = 0; i < order.size(); ++i) {
            std::string rebuild = setup + "rebuild " + fix.dir + " KSTS 01 0" + std::to_string(order[i]) + quiet;
            ASSERT_EQ(std::system(rebuild.c_str()), 0);
            // The output has to be read before the check below runs, as that writes to the same
            // file.
            std::vector<uint8_t> out = bytes_of(fix.dir + "out.txt");
            std::string said(out.begin(), out.end());
            if (i == 0) {
                EXPECT_NE(said.find("index 0" + std::to_string(order[1]) + " is still damaged"), std::string::npos)
                    << said;
            }
            // After the first rebuild both the check and the open must still fail; after the
            // second both must succeed.
            bool last = i + 1 == order.size();
            EXPECT_EQ(std::system(check.c_str()) == 0, last);
            bool opens = fix.open(DataFix::ITEMS, &slot) == 0;
            EXPECT_EQ(opens, last);
            if (opens) {
                // Key lengths of indexes 02, 03 and 04, the same as in the node sizes of
                // region_base. Index 04 is read as well, to show that the rebuilds of the other
                // two left its 45 keys whole.
                const int key_bytes[3] = {12, 20, 6};
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(keys_read_by_the_programs(slot, db_slots[slot].index_slots[k], key_bytes[k]), 45) << "index " << k + 2;
            }
            DataFix::close_all();
        }
    }
}
