// The station and system configuration tables.
#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/dispatch.h"
#include "runtime/platform/platform.h"
#include "runtime/frame/numtext.h"
#include "tests/progs/run_child.h"
#include "tools/setup/lib/tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the company, path and station tables by calling the configuration functions, then reading
// the files they leave byte by byte. Three of the tests run in this process on one temporary
// directory, named in KUSER by the first call of kuser(), so that call has to come before any
// configuration function. The locked-file test instead starts PROG as a child with its own
// directory and judges it by its exit status and output.
const std::string PROG = KS_BUILD_DIR "/tests/progs/frame_prog";

// Makes the directory once and hands the same one to later callers. The other variables are unset
// so that values inherited from the shell cannot affect the lookups. Callers append a file name
// directly, so the path has to end in a separator.
std::string kuser() {
    static std::string dir;
    if (dir.empty()) {
        dir = child::temp_dir(KS_BUILD_DIR, "config");
        setenv("KUSER", dir.c_str(), 1);
        for (const char* v : {"KPROGS", "KFILES", "OSTYPE", "TERMNO"}) unsetenv(v);
    }
    return dir;
}

std::vector<uint8_t> file_bytes(const std::string& path) {
    std::string s = child::read_file(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Reads the first four big-endian words. A file shorter than 16 bytes, or a missing one, gives a
// short vector, so the comparison fails instead of reading past the end.
std::vector<uint32_t> header(const std::string& path) {
    std::vector<uint8_t> b = file_bytes(path);
    std::vector<uint32_t> h;
    for (int i = 0; i < 4 && b.size() >= 16; ++i) h.push_back(be_get32(&b[4 * i]));
    return h;
}

TEST(CompanyTable, CreatedByTheFirstEntryAndKeptPerStation) {
    const std::string path = kuser() + "UTAPPLTB.DAT";
    unlink(path.c_str());
    ASSERT_EQ(cfg_set_station_company("KSIN", "01"), 0);
    EXPECT_EQ(header(path), (std::vector<uint32_t>{2, 1, 1, 1}));
    std::vector<uint8_t> b = file_bytes(path);
    ASSERT_EQ(b.size(), 2u * CFG_APPL_RECORD);
    EXPECT_STREQ(reinterpret_cast<const char*>(&b[128]), "KSIN");
    // The module's record starts at byte 128: five bytes of name with its terminator, then three
    // per station (two digits and a terminator). Station 2, for example, is at 128 + 5 + 6 = 139.
    // The first entry gives its company to all 32 stations.
    for (int s = 0; s < 32; ++s) EXPECT_STREQ(reinterpret_cast<const char*>(&b[128 + 5 + 3 * s]), "01") << s;

    ASSERT_EQ(cfg_set_station_company("KSAP", "02"), 0);
    EXPECT_EQ(header(path), (std::vector<uint32_t>{3, 2, 2, 2}));
    ASSERT_EQ(cfg_set_station_company("KSIN", "07"), 0);  // this station (0) only
    ASSERT_EQ(cfg_set_station_company("   ", "09"), 0);   // blank: every module
    ASSERT_EQ(cfg_set_station_company("KSAP", "03"), 0);
    // Updating modules already in the table adds no record, so the header keeps its counts.
    EXPECT_EQ(header(path), (std::vector<uint32_t>{3, 2, 2, 2}));

    char company[3];
    EXPECT_EQ(cfg_station_company("KSIN", company), 0);
    // The blank entry replaced 07 with 09 in KSIN too; KSAP was set to 03 after it and keeps that.
    EXPECT_STREQ(company, "09");
    EXPECT_EQ(cfg_station_company("KSAP", company), 0);
    EXPECT_STREQ(company, "03");
    b = file_bytes(path);
    EXPECT_STREQ(reinterpret_cast<const char*>(&b[128 + 5 + 3]), "01");  // station 1 untouched

    // A module menu asks for the company itself: 25 without a message.
    std::strcpy(prog_ctx.module, "KSIN");
    prog_ctx.program = 0;
    EXPECT_EQ(cfg_station_company("KSGL", company), 25);
    // A missing table gives the same 25 as a module that is not in it.
    unlink(path.c_str());
    EXPECT_EQ(cfg_station_company("KSIN", company), 25);
}

TEST(PathTable, NumbersOutsideTheTableAndTheLowEightBits) {
    const std::string path = kuser() + "UTPATHTB.DAT";
    unlink(path.c_str());
    char dir[CFG_PATH_RECORD];
    EXPECT_EQ(cfg_path_get(3, dir), -1);  // a missing table is created empty
    EXPECT_EQ(header(path), (std::vector<uint32_t>{1, 0, 0, 0}));

    std::vector<std::string> dirs;
    for (int n = 1; n <= 44; ++n) dirs.push_back("/opt/ks/p" + std::to_string(n) + "/");
    std::string err;
    ASSERT_EQ(tbl_write_pathtb(path, dirs, &err), 0) << err;
    EXPECT_EQ(cfg_path_get(0, dir), -1);
    EXPECT_EQ(cfg_path_get(45, dir), -1);
    // Only the low eight bits count: 256 becomes 0, which is refused, and 300 becomes 44, the last
    // entry.
    EXPECT_EQ(cfg_path_get(256, dir), -1);
    ASSERT_EQ(cfg_path_get(300, dir), 0);
    EXPECT_STREQ(dir, "/opt/ks/p44/");
    ASSERT_EQ(cfg_path_get(1, dir), 0);
    EXPECT_STREQ(dir, "/opt/ks/p1/");
}

// Stays at -99 unless cfg_load_station returns, which tells a load that came back from one that
// left for another program.
int load_result = -99;
int loading_program() {
    load_result = cfg_load_station();
    return 0;
}

TEST(StationConfig, UndefinedStationGoesToSetUpThenLoadsAndStampsTheDate) {
    std::string err;
    InstallSetup setup;
    setup.stations = 0;  // every station UNDEFINED
    setup.date_order = 2;
    ASSERT_EQ(tbl_write_config(kuser() + "UTCONFIG.DAT", setup, &err), 0) << err;

    static const ProgramTableEntry table[] = {{"KSTS01", loading_program, "01"}, {nullptr, nullptr, nullptr}};
    prog_set_table("KSTS0102.OVR", table);
    int status = -1;
    prog_run_next("KSTS0102.OVR", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(load_result, -99);  // it left for the set-up program
    EXPECT_STREQ(prog_next_text, "UTIL0202.OVR");
    EXPECT_EQ(cfg_station_set_up, 0);

    setup.stations = 32;
    setup.station.name = "FRONT DESK";
    ASSERT_EQ(tbl_write_config(kuser() + "UTCONFIG.DAT", setup, &err), 0) << err;
    prog_run_next("KSTS0102.OVR", &status);
    EXPECT_EQ(load_result, 0);
    EXPECT_EQ(cfg_station_set_up, 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(cfg_station), "FRONT DESK");
    EXPECT_EQ(dt_system_order, 2);

    ASSERT_EQ(cfg_stamp_station_date(1), 0);
    char today[9], now[6];
    dt_now_text(today, now);
    std::vector<uint8_t> b = file_bytes(kuser() + "UTCONFIG.DAT");
    ASSERT_GE(b.size(), 2u * CFG_RECORD_SIZE);
    // Station 0's record is the second in the file, after a leading record of the same size.
    const char* rec = reinterpret_cast<const char*>(&b[CFG_RECORD_SIZE]);
    EXPECT_STREQ(rec + ST_WORK_DATE, today);
    EXPECT_STREQ(rec + ST_DATE_STAMP, today);
    EXPECT_STREQ(rec, "FRONT DESK");
    EXPECT_STREQ(reinterpret_cast<const char*>(cfg_station) + ST_WORK_DATE, today);
    EXPECT_EQ(cfg_stamp_station_date(0), 0);  // same stamp: nothing to do
}

TEST(StationConfig, LockedFileIsWaitedForUntilQ) {
    std::string dir = child::temp_dir(KS_BUILD_DIR, "locked");
    std::string err;
    InstallSetup setup;
    ASSERT_EQ(tbl_write_config(dir + "UTCONFIG.DAT", setup, &err), 0) << err;
    std::map<std::string, std::string> env{{"KUSER", dir}, {"KSTEST_ACTION", "load"}};

    int fd = -1;
    // The descriptor stays open while the child runs, so the child finds the file locked and ends
    // on the Q it is given.
    ASSERT_EQ(pl_open((dir + "UTCONFIG.DAT").c_str(), 1, &fd), 0);  // held as by a station's set-up
    child::Result r = child::run({PROG, {"KSIN1702.OVR"}, env, dir, "Q"});
    pl_close(fd);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\n\aThe " + dir + "UTCONFIG.DAT file is locked. Another station may be"
                         "\nusing Utility Program 2, Specify Station. Processing"
                         "\nwill continue as soon as the file is unlocked."
                         "\n         Press 'Q' to Quit\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("LOADED"), std::string::npos) << r.out;

    // With the descriptor closed, the same program loads without any key being sent.
    r = child::run({PROG, {"KSIN1702.OVR"}, env, dir, ""});
    EXPECT_NE(r.out.find("LOADED 0 STATION 00"), std::string::npos) << r.out;
}

}  // namespace
