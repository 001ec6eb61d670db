// Eight stations (processes) add, delete and re-key records of one file with
// three indexes at the same time; afterwards the file is whole. A station
// killed in the middle leaves the others running, its locks freed; when it
// was cut off inside an update, the file is flagged damaged, the others' adds
// and deletes are refused from then on instead of working on it, and the
// rebuild of what the check names mends it.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "tests/support/datafix.h"
#include "tools/setup/lib/check.h"
#include "tools/setup/lib/rebuild.h"
#include "tools/setup/lib/setup.h"
#include "tools/setup/lib/tables.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int STATIONS = 8;
constexpr int32_t CAPACITY = 600;
enum { NUMBER = 10, NAME = 11, GROUP = 12, AMOUNT = 13, STATION = 17 };

struct Counts {
    long adds = 0, deletes = 0, rekeys = 0, errors = 0;
    long late = 0;   // adds and deletes done in the last part of the run
    long refused = 0;   // refused as damaged (32)
};

void put_keys(int slot, unsigned* seed) {
    static const char* names[] = {"ANCHOR", "BOLT", "CABLE", "DRILL", "EPOXY", "FLANGE"};
    char name[24];
    std::snprintf(name, sizeof name, "%s %d", names[rand_r(seed) % 6], rand_r(seed) % 4);
    int16_t group = int16_t(rand_r(seed) % 5);
    int32_t amount = rand_r(seed) % 1000;
    fld_put(2, NAME, name, slot);
    fld_put(2, GROUP, &group, slot);
    fld_put(2, AMOUNT, &amount, slot);
}

// One station's work until the deadline; the counts go to a file.
// The stations sign on (open their files) first and start working together
// when the parent closes the go pipe.
[[noreturn]] void station(int s, const std::string& dir, int ms, int ready_fd, int go_fd) {
    setenv("TERMNO", std::to_string(s).c_str(), 1);
    DataFix::forget_inherited();   // the files are opened here, after the fork
    Counts c;
    int slot = -1;
    FileRequest req[2] = {{-1, 0, 0, &slot}, {0, 0, 0, nullptr}};
    if (int rc = db_open_files("KSTS", "01", req)) {
        std::fprintf(stderr, "station %d: the file does not open (%d)\n", s, rc);
        _exit(3);
    }
    char b = 1;
    if (write(ready_fd, &b, 1) != 1 || read(go_fd, &b, 1) != 0) _exit(4);
    auto start = Clock::now();
    auto end = start + std::chrono::milliseconds(ms);
    auto late = start + std::chrono::milliseconds(ms * 2 / 3);
    unsigned seed = 7919u * unsigned(s + 1);
    long serial = 0;
    while (Clock::now() < end) {
        int what = rand_r(&seed) % 10;
        if (what < 3) {
            char number[32];
            std::snprintf(number, sizeof number, "S%d-%06ld", s, ++serial);
            fld_put(2, NUMBER, number, slot);
            int16_t st = int16_t(s);
            fld_put(2, STATION, &st, slot);
            put_keys(slot, &seed);
            int32_t n = 0;
            int rc = db_access_record(2, &n, slot, 'A');
            if (rc == 0) {
                ++c.adds;
                if (Clock::now() > late) ++c.late;
            } else if (rc == 32) {
                ++c.refused;
            } else if (rc != 31) {
                ++c.errors;
            }
            continue;
        }
        int32_t n = 1 + rand_r(&seed) % CAPACITY;
        if (lock_acquire(n, slot) != 0) continue;   // another station works on it
        int rc = db_access_record(2, &n, slot, 'g');
        if (rc != 0 || db_is_free(n, slot) == 0) {
            if (rc) ++c.errors;
            lock_release(n, slot);
            continue;
        }
        if (what < 6) {
            rc = db_access_record(2, &n, slot, 'D');
            if (rc == 0) {
                ++c.deletes;
                if (Clock::now() > late) ++c.late;
            } else if (rc == 32) {
                ++c.refused;
            } else {
                ++c.errors;
            }
        } else {
            put_keys(slot, &seed);
            rc = db_access_record(2, &n, slot, 'P');
            if (rc == 0) ++c.rekeys; else ++c.errors;   // index faults do not fail a put
        }
        lock_release(n, slot);
    }
    db_close_files(req);
    std::ofstream(dir + "counts" + std::to_string(s)) << c.adds << ' ' << c.deletes << ' ' << c.rekeys << ' '
                                                      << c.errors << ' ' << c.late << ' ' << c.refused << '\n';
    _exit(0);
}

std::string describe(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

Counts counts_of(const std::string& dir, int s) {
    Counts c;
    std::ifstream in(dir + "counts" + std::to_string(s));
    in >> c.adds >> c.deletes >> c.rekeys >> c.errors >> c.late >> c.refused;
    return c;
}

class Stress : public ::testing::Test {
protected:
    void SetUp() override {
        InstallSetup s;
        s.paths = {fix.dir};
        s.companies = {{"KSTS", "01"}};
        std::string error;
        ASSERT_EQ(tbl_install(fix.dir, s, &error), 0) << error;
        FilesSetup fs;
        fs.dir = fix.dir;
        fs.module = "KSTS";
        fs.company = "01";
        fs.dictionary = std::string(KS_BUILD_DIR) + "/defs/test/KSTS00FR.DAT";
        fs.default_capacity = CAPACITY;
        ASSERT_EQ(setup_company_files(fs, &error), 0) << error;
        ASSERT_EQ(dict_read(fix.dir + "KSTS01FR.DAT", &def, &error), 0) << error;
        DataFix::close_all();
    }

    // Runs the stations for `seconds`; kills station `victim` (unless -1)
    // after a second. Returns the pids' exit statuses.
    void run(double seconds, int victim, int status[STATIONS]) {
        int ms = int(seconds * 1000);
        int ready[2], go[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(go), 0);
        pid_t pids[STATIONS];
        for (int s = 0; s < STATIONS; ++s) {
            pids[s] = fork();
            ASSERT_GE(pids[s], 0);
            if (pids[s] == 0) {
                close(ready[0]);
                close(go[1]);
                station(s, fix.dir, ms, ready[1], go[0]);
            }
        }
        close(ready[1]);
        close(go[0]);
        int signed_on = 0;
        char b;
        while (signed_on < STATIONS && read(ready[0], &b, 1) == 1) ++signed_on;
        close(ready[0]);
        close(go[1]);   // go
        EXPECT_EQ(signed_on, STATIONS);
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        if (victim >= 0) {
            usleep(1000 * 1000);
            kill(pids[victim], SIGKILL);
        }
        // No station may hang on a lock: all are done soon after the deadline.
        auto limit = end + std::chrono::seconds(30);
        for (int s = 0; s < STATIONS; ++s) {
            status[s] = -1;
            while (true) {
                int st = 0;
                pid_t r = waitpid(pids[s], &st, WNOHANG);
                if (r == pids[s]) { status[s] = st; break; }
                if (Clock::now() > limit) {
                    kill(pids[s], SIGKILL);
                    waitpid(pids[s], &st, 0);
                    ADD_FAILURE() << "station " << s << " did not finish";
                    break;
                }
                usleep(10 * 1000);
            }
        }
    }

    CheckReport check() {
        CheckReport rep;
        std::string error;
        int rc = chk_data_file(fix.dir + "KSTS0101.DAT", def, 1, &rep, &error);
        EXPECT_TRUE(rc == 0 || rc == 32) << error;
        return rep;
    }

    DataFix fix;
    DictDefinition def;
};

TEST_F(Stress, EightStationsLeaveTheFileWhole) {
    int status[STATIONS];
    run(3.0, -1, status);
    Counts total;
    for (int s = 0; s < STATIONS; ++s) {
        ASSERT_TRUE(WIFEXITED(status[s]) && WEXITSTATUS(status[s]) == 0) << "station " << s << ": " << describe(status[s]);
        Counts c = counts_of(fix.dir, s);
        EXPECT_EQ(c.errors, 0) << "station " << s;
        total.adds += c.adds;
        total.deletes += c.deletes;
        total.rekeys += c.rekeys;
    }
    EXPECT_GT(total.adds, 100);
    EXPECT_GT(total.deletes, 50);
    EXPECT_GT(total.rekeys, 50);
    std::printf("%ld adds, %ld deletes, %ld re-keys\n", total.adds, total.deletes, total.rekeys);
    CheckReport rep = check();
    EXPECT_TRUE(rep.sound()) << rep.text();
    EXPECT_EQ(rep.records_in_use, total.adds - total.deletes);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(rep.keys[k], rep.records_in_use);
}

TEST_F(Stress, AStationKilledInTheMiddleIsFoundAndMended) {
    const int victim = 3;
    int status[STATIONS];
    run(3.0, victim, status);
    ASSERT_TRUE(WIFSIGNALED(status[victim]));
    CheckReport rep = check();
    std::printf("after the kill: %zu faults%s\n", rep.lines.size(), rep.lines.empty() ? "" : ", first:");
    if (!rep.lines.empty()) std::printf("  %s\n", rep.lines[0].c_str());
    // Damage left by the kill is flagged: the file no longer opens.
    int slot = -1;
    FileRequest req[2] = {{-1, 0, 0, &slot}, {0, 0, 0, nullptr}};
    bool opens = db_open_files("KSTS", "01", req) == 0;
    DataFix::close_all();
    EXPECT_EQ(opens, rep.sound()) << rep.text();
    for (int s = 0; s < STATIONS; ++s) {
        if (s == victim) continue;
        ASSERT_TRUE(WIFEXITED(status[s]) && WEXITSTATUS(status[s]) == 0) << "station " << s << ": " << describe(status[s]);
        // Adds and deletes went on after the kill (the header lock it may have
        // held was freed with it), or were refused as damaged: none waited.
        Counts c = counts_of(fix.dir, s);
        if (rep.sound()) EXPECT_GT(c.late, 0) << "station " << s;
        else EXPECT_GT(c.late + c.refused, 0) << "station " << s;
    }
    // Whatever is wrong is named: each line concerns the file's counters or an
    // index listed as faulty.
    for (const std::string& l : rep.lines) {
        bool named = l.rfind("file 01:", 0) == 0;
        for (int x : rep.bad_indexes) named = named || l.rfind("index 0" + std::to_string(x), 0) == 0;
        EXPECT_TRUE(named) << l;
    }
    EXPECT_EQ(rep.header_wrong || !rep.bad_indexes.empty(), !rep.sound());
    std::vector<int> rebuild = rep.bad_indexes;
    if (rep.header_wrong && rebuild.empty()) rebuild.push_back(2);   // the rebuild recounts the header too
    for (int x : rebuild) {
        RebuildResult res;
        std::string error;
        ASSERT_EQ(setup_rebuild_index(fix.dir, "KSTS", "01", x, &res, &error), 0) << error;
        DataFix::close_all();
    }
    CheckReport after = check();
    EXPECT_TRUE(after.sound()) << "before:\n" << rep.text() << "after:\n" << after.text();
    for (int k = 0; k < 3; ++k) EXPECT_EQ(after.keys[k], after.records_in_use);
}

}  // namespace
