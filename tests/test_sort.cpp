// The sort program: the hand-off, one run, merges of several runs and of
// several passes, equal keys, typed segments, the jobs of one hand-off, the
// chaining to the next program and the failures that end the sort.
#include "runtime/programs/sort.h"

#include "runtime/frame/context.h"
#include "runtime/frame/dispatch.h"
#include "runtime/frame/numtext.h"
#include "runtime/platform/platform.h"
#include "tests/support/child_run.h"
#include "tests/support/datafix.h"
#include "tools/setup/lib/tables.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Records = std::vector<std::string>;

const ProgramTableEntry module_table[] = {{"KSTS01", nullptr, "01"}, {nullptr, nullptr, nullptr}};
std::vector<SortJob> submitted;
int submit_result = -1;

int submitter() {
    std::vector<const SortJob*> list;
    for (const SortJob& j : submitted) list.push_back(&j);
    list.push_back(nullptr);
    submit_result = sort_submit(list.data());
    return 0;
}

const HostedProgram hosted[] = {{"KSTS01", submitter}, {"SORT00", sort00_main}, {nullptr, nullptr}};
ProgramTableEntry table[4];

SortJob job(const std::string& path, const char* next, int32_t first, int32_t end, int reclen, int keylen,
            int keyoff) {
    SortJob j{};
    std::snprintf(j.path, sizeof j.path, "%s", path.c_str());
    std::snprintf(j.next, sizeof j.next, "%s", next);
    j.first = first;
    j.end = end;
    j.reclen = uint16_t(reclen);
    j.keylen = uint16_t(keylen);
    j.keyoff = int16_t(keyoff);
    return j;
}

// A work file: a header record, the records, and a trailer record the sort must not touch.
void write_file(const std::string& path, const Records& recs, int reclen) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << std::string(size_t(reclen), 'H');
    for (const std::string& r : recs) out << r;
    out << std::string(size_t(reclen), 'Z');
}

Records read_file(const std::string& path, int reclen) {
    std::ifstream in(path, std::ios::binary);
    Records recs;
    std::string r(size_t(reclen), '\0');
    while (in.read(r.data(), reclen)) recs.push_back(r);
    return recs;
}

// Records of n random bytes (from a small alphabet, so that keys repeat).
Records random_records(int count, int reclen, unsigned seed, int alphabet = 256) {
    std::mt19937 rng(seed);
    Records recs;
    for (int i = 0; i < count; ++i) {
        std::string r(size_t(reclen), '\0');
        for (char& c : r) c = char(rng() % unsigned(alphabet));
        recs.push_back(r);
    }
    return recs;
}

// The records in key order, equal keys in their original order.
Records by_key(Records recs, int keyoff, int keylen) {
    std::stable_sort(recs.begin(), recs.end(), [&](const std::string& a, const std::string& b) {
        return a.compare(size_t(keyoff), size_t(keylen), b, size_t(keyoff), size_t(keylen)) < 0;
    });
    return recs;
}

Records keys_of(const Records& recs, int keyoff, int keylen) {
    Records keys;
    for (const std::string& r : recs) keys.push_back(r.substr(size_t(keyoff), size_t(keylen)));
    return keys;
}

struct SortTest : ::testing::Test {
    DataFix fix;
    std::string work;

    void SetUp() override {
        std::strcpy(prog_ctx.module, "KSTS");
        std::strcpy(prog_ctx.company, "01");
        prog_ctx.program = 1;
        // The work files' directory is path 1 of the path table.
        DictDefinition def = DataFix::sample();
        def.work_path = 1;
        fix.write_dict(def, "01");
        work = fix.dir + "work/";
        mkdir(work.c_str(), 0755);
        std::string error;
        ASSERT_EQ(tbl_write_pathtb(fix.dir + "UTPATHTB.DAT", {work}, &error), 0) << error;
        ASSERT_EQ(prog_build_table(module_table, "01", hosted, table, 4), 2);
        prog_set_table("KSTS0102.OVR", table);
        submitted.clear();
        submit_result = -1;
    }

    std::string path(const char* name) const { return work + name; }

    // Hands the jobs over and runs the sort in this process; the sort's
    // console output is returned.
    std::string run(const std::vector<SortJob>& jobs) {
        std::string capture = fix.dir + "console.txt";
        std::fflush(stdout);
        int saved = dup(1);
        int fd = open(capture.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        close(fd);
        submit_and_sort(jobs);
        pl_console_flush();
        dup2(saved, 1);
        close(saved);
        std::ifstream in(capture, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static void submit_and_sort(const std::vector<SortJob>& jobs) {
        submitted = jobs;
        std::strcpy(prog_next_text, "KSTS0102.OVR");
        int status = -1;
        prog_run_next(prog_next_text, &status);
        if (std::strcmp(prog_next_text, "SORT0002.OVR") == 0) prog_run_next(prog_next_text, &status);
    }

    // The same in a child process, for the sort's failures, which end it.
    static ChildResult run_ending(const std::vector<SortJob>& jobs) {
        return child_run([jobs] {
            submit_and_sort(jobs);
            return 0;
        }, {});
    }

    bool sort_files_gone() const {
        for (const char* f : {"WORK01.DAT", "SORT001.DAT", "SORT101.DAT", "SORT201.DAT"})
            if (std::filesystem::exists(work + f)) return false;
        return true;
    }
};

void expect_sorted(const std::string& path, const Records& original, int reclen, int keyoff, int keylen,
                   bool stable) {
    Records got = read_file(path, reclen);
    ASSERT_EQ(got.size(), original.size() + 2);
    EXPECT_EQ(got.front(), std::string(size_t(reclen), 'H'));
    EXPECT_EQ(got.back(), std::string(size_t(reclen), 'Z'));
    Records body(got.begin() + 1, got.end() - 1);
    Records want = by_key(original, keyoff, keylen);
    if (stable) {
        EXPECT_TRUE(body == want);
    } else {
        // Equal keys in any order: the keys in order, the same records.
        EXPECT_TRUE(keys_of(body, keyoff, keylen) == keys_of(want, keyoff, keylen));
        std::sort(body.begin(), body.end());
        std::sort(want.begin(), want.end());
        EXPECT_TRUE(body == want);
    }
}

TEST_F(SortTest, WorkFilesLieInTheWorkDirectory) {
    char name[256];
    EXPECT_EQ(sort_file_path(name, sizeof name, -1), 0);
    EXPECT_EQ(std::string(name), work + "WORK01.DAT");
    EXPECT_EQ(sort_file_path(name, sizeof name, 2), 0);
    EXPECT_EQ(std::string(name), work + "SORT201.DAT");
    // Company "00", or a company without a dictionary: no directory.
    for (const char* company : {"00", "07"}) {
        std::strcpy(prog_ctx.company, company);
        EXPECT_EQ(sort_file_path(name, sizeof name, 0), 0);
        EXPECT_STREQ(name, "SORT001.DAT");
    }
}

TEST_F(SortTest, OneRunSortsInMemoryAndChains) {
    // 3,000 records of 20 bytes with a 5-byte key at offset 3 from four letters:
    // one run, many equal keys.
    const Records recs = random_records(3000, 20, 1, 4);
    write_file(path("KSTS01WK.DAT"), recs, 20);
    std::string out = run({job(path("KSTS01WK.DAT"), "P15", 1, 3001, 20, 5, 3)});
    expect_sorted(path("KSTS01WK.DAT"), recs, 20, 3, 5, false);
    EXPECT_STREQ(prog_next_text, "KSTS1502.OVR");
    EXPECT_NE(out.find("SORT Ver. 03.00  Phase   3. Sorting 3000 Records."), std::string::npos) << out;
    EXPECT_TRUE(sort_files_gone());
}

TEST_F(SortTest, SeveralRunsMergeWithEqualKeysInRunOrder) {
    // A 3-byte key at offset 4 of 40-byte records: 5,115 slots a run, so
    // 12,000 records make 3 runs. No run holds a key twice, so records of
    // equal keys must come out in record order.
    Records recs;
    for (int i = 0; i < 12000; ++i) {
        const int k = (i % 5115) * 7 % 5115;
        char r[41];
        std::snprintf(r, sizeof r, "%04d%c%c%c%-33d", i % 10000, char('A' + k / 3600), char('A' + k / 60 % 60),
                      char('A' + k % 60), i);
        recs.push_back(std::string(r, 40));
    }
    write_file(path("KSTS01WK.DAT"), recs, 40);
    std::string out = run({job(path("KSTS01WK.DAT"), "KSTS1902.OVR", 1, 12001, 40, 3, 4)});
    expect_sorted(path("KSTS01WK.DAT"), recs, 40, 4, 3, true);
    EXPECT_STREQ(prog_next_text, "KSTS1902.OVR");  // not a P form: taken as it stands
    EXPECT_NE(out.find("Phase   1. Run 3 of 3."), std::string::npos) << out;
    EXPECT_TRUE(sort_files_gone());
}

TEST_F(SortTest, WholeRecordKeysMergeStraightIntoTheDataFile) {
    // 92-byte whole-record keys: 425 slots a run, 2,000 records make 5 runs.
    const Records recs = random_records(2000, 92, 2, 3);
    write_file(path("KSTS01WK.DAT"), recs, 92);
    run({job(path("KSTS01WK.DAT"), "P15", 1, 2001, 92, 92, 0)});
    expect_sorted(path("KSTS01WK.DAT"), recs, 92, 0, 92, true);
}

TEST_F(SortTest, MergesTakeAsManyPassesAsTheRunsNeed) {
    // Records of 12,000 bytes leave room for runs of 2 slots and merges of 2
    // runs: 20 records make 10 runs, merged in 4 passes (5, 3, 2, 1 groups).
    struct Case {
        int keylen, keyoff;
    } cases[] = {{11990, 10}, {12000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keylen);
        Records recs;
        std::mt19937 rng(3);
        for (int i = 0; i < 20; ++i) {
            std::string r(12000, char('a' + rng() % 26));
            std::snprintf(r.data(), 11, "%010d", i);
            r[10] = char('A' + i % 2);  // each run of 2 holds one A and one B
            recs.push_back(r);
        }
        write_file(path("KSTS01WK.DAT"), recs, 12000);
        std::string out = run({job(path("KSTS01WK.DAT"), "P15", 1, 21, 12000, c.keylen, c.keyoff)});
        expect_sorted(path("KSTS01WK.DAT"), recs, 12000, c.keyoff, c.keylen, c.keyoff != 0);
        EXPECT_NE(out.find("Phase   4. Run 11 of 11."), std::string::npos) << out;
        EXPECT_TRUE(sort_files_gone());
    }
}

TEST_F(SortTest, TypedSegmentsCompareByTypeAndDirection) {
    // Key: a 16-bit big-endian number ascending, 3 bytes of text descending,
    // a 32-bit big-endian number ascending, a double ascending; 2 bytes follow.
    auto rec = [](int16_t a, const char* t, int32_t l, double d) {
        std::string r(19, '.');
        be_put16(reinterpret_cast<uint8_t*>(r.data()), uint16_t(a));
        std::memcpy(r.data() + 2, t, 3);
        be_put32(reinterpret_cast<uint8_t*>(r.data() + 5), uint32_t(l));
        std::memcpy(r.data() + 9, &d, 8);
        return r;
    };
    const Records want = {
        rec(-300, "ZZZ", 5, 0.0), rec(-1, "BBB", 0, 0.0),   rec(-1, "AAA", -70000, 1.5), rec(-1, "AAA", 2, -2.5),
        rec(-1, "AAA", 2, 3.25),  rec(0, "CCC", 0, 0.0),    rec(258, "AAA", 0, -1e9),
    };
    auto less = [](const std::string& a, const std::string& b) {
        auto num16 = [](const std::string& r) { return int16_t(be_get16(reinterpret_cast<const uint8_t*>(r.data()))); };
        auto num32 = [](const std::string& r) { return int32_t(be_get32(reinterpret_cast<const uint8_t*>(r.data() + 5))); };
        auto dbl = [](const std::string& r) {
            double d;
            std::memcpy(&d, r.data() + 9, 8);
            return d;
        };
        if (num16(a) != num16(b)) return num16(a) < num16(b);
        if (int c = a.compare(2, 3, b, 2, 3)) return c > 0;
        if (num32(a) != num32(b)) return num32(a) < num32(b);
        return dbl(a) < dbl(b);
    };
    ASSERT_TRUE(std::is_sorted(want.begin(), want.end(), less));

    // The table's records among 4,000 others with few values a segment:
    // 1,705 slots a run, so the merge compares by type too.
    Records recs = {want[4], want[6], want[1], want[3], want[0], want[5], want[2]};
    std::mt19937 rng(7);
    const char* texts[] = {"AAA", "ABA", "ZZZ"};
    for (int i = 0; i < 4000; ++i)
        recs.push_back(rec(int16_t(int(rng() % 5) - 2), texts[rng() % 3], int32_t(rng() % 5) - 2,
                           double(int(rng() % 9) - 4) / 2));
    write_file(path("KSTS01WK.DAT"), recs, 19);
    SortJob j = job(path("KSTS01WK.DAT"), "P15", 1, 4008, 19, 17, -1);
    const char types[] = "ITLD", dirs[] = "ADAA";
    const uint16_t lens[] = {2, 3, 4, 8};
    for (int s = 0; s < 4; ++s) {
        j.seg_type[s] = types[s];
        j.seg_dir[s] = dirs[s];
        j.seg_len[s] = lens[s];
    }
    run({j});
    Records got = read_file(path("KSTS01WK.DAT"), 19);
    ASSERT_EQ(got.size(), recs.size() + 2);
    Records body(got.begin() + 1, got.end() - 1);
    EXPECT_TRUE(std::is_sorted(body.begin(), body.end(), less));
    std::sort(body.begin(), body.end());
    std::sort(recs.begin(), recs.end());
    EXPECT_TRUE(body == recs);
}

TEST_F(SortTest, JobsOfOneHandOffRunInOrderAndShortOnesAreSkipped) {
    // Job 1 has one record, job 2 none: both are left alone, and the jobs
    // behind them still run. An empty next text keeps the previous job's.
    const Records recs = random_records(300, 10, 4);
    write_file(path("KSTS01WK.DAT"), recs, 10);
    const std::string f = path("KSTS01WK.DAT");
    run({job(f, "P15", 1, 2, 10, 10, 0), job(f, "", 5, 5, 10, 10, 0), job(f, "", 1, 151, 10, 4, 0),
         job(f, "P16", 151, 301, 10, 4, 0), job(f, "", 1, 2, 10, 10, 0)});
    Records got = read_file(f, 10);
    ASSERT_EQ(got.size(), 302u);
    Records first(recs.begin(), recs.begin() + 150), second(recs.begin() + 150, recs.end());
    EXPECT_TRUE(keys_of(Records(got.begin() + 1, got.begin() + 151), 0, 4) == keys_of(by_key(first, 0, 4), 0, 4));
    EXPECT_TRUE(keys_of(Records(got.begin() + 151, got.end() - 1), 0, 4) == keys_of(by_key(second, 0, 4), 0, 4));
    EXPECT_STREQ(prog_next_text, "KSTS1602.OVR");
}

TEST_F(SortTest, SubmitRefusesWhenTheJobFileCannotBeCreated) {
    std::string error;
    ASSERT_EQ(tbl_write_pathtb(fix.dir + "UTPATHTB.DAT", {fix.dir + "missing/"}, &error), 0);
    run({job(path("KSTS01WK.DAT"), "P15", 1, 10, 10, 10, 0)});
    EXPECT_EQ(submit_result, 80);
    EXPECT_STREQ(prog_next_text, "KSTS0102.OVR");
}

TEST_F(SortTest, FailuresEndTheProcessAndDeleteTheJobsFile) {
    // Records too long for a run, or for a merge of two runs; a range beyond
    // the file's records; a file that does not exist. Each ends the sort with
    // its line; the job's file and the sort's files are gone, and the job
    // behind it is not run.
    struct Case {
        int reclen, count;
        int32_t end;
        const char* name;
        const char* line;
    } cases[] = {
        {30000, 3, 4, "KSTS01WK.DAT", "Can't sort '%s': a record of 30000 bytes leaves no room in the sort buffer."},
        {15000, 3, 4, "KSTS01WK.DAT", "Can't sort '%s': a record of 15000 bytes leaves no room in the sort buffer."},
        {10, 8, 20, "KSTS01WK.DAT", "Read fail. record 10. sts=5."},
        {10, 8, 9, "NOFILE.DAT", "Can't open '%s'. sts=1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        write_file(path("KSTS01WK.DAT"), random_records(c.count, c.reclen, 5), c.reclen);
        write_file(path("OTHER.DAT"), random_records(20, 10, 6), 10);
        const Records other = read_file(path("OTHER.DAT"), 10);
        const std::string target = path(c.name);
        ChildResult r = run_ending({job(target, "P15", 1, c.end, c.reclen, c.reclen, 0),
                                    job(path("OTHER.DAT"), "", 1, 21, 10, 10, 0)});
        EXPECT_TRUE(r.left);
        EXPECT_EQ(r.next_text, "SORT0002.OVR");
        char line[256];
        std::snprintf(line, sizeof line, c.line, target.c_str());
        EXPECT_NE(r.output.find(line), std::string::npos) << r.output;
        EXPECT_FALSE(std::filesystem::exists(target));
        EXPECT_TRUE(read_file(path("OTHER.DAT"), 10) == other);
        EXPECT_TRUE(sort_files_gone());
    }
}

}  // namespace
