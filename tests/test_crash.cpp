// The crash sweep. One station works through a fixed workload (adds, re-keyed
// puts and deletes that split, rotate, borrow and merge the nodes of three
// indexes) while the write hook of the platform layer ends it after its Nth
// write, cuts its Nth write in half and ends it, fails its Nth write for want
// of space, or fails every write from the Nth on with an I/O error. After each
// run the station starts again. The file then either opens and the check
// finds it sound, or it is refused as damaged, and rebuilding the indexes the
// check names makes it sound. Either way its records are those of the
// operations the station saw succeed; only the one operation cut short (or,
// on a refused file, one that failed) may or may not have happened.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <random>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/dispatch.h"
#include "runtime/platform/platform.h"
#include "tests/support/datafix.h"
#include "tools/setup/lib/check.h"
#include "tools/setup/lib/rebuild.h"

namespace {

constexpr int32_t CAPACITY = 90;
constexpr int BASE_RECORDS = 40;
constexpr int OPS = 120;

struct Item {
    std::string number, name;   // blank-padded as stored
    int16_t group = 0;
    int32_t amount = 0;
    bool operator==(const Item&) const = default;
};

std::string padded(const std::string& s, size_t n) { return (s + std::string(n, ' ')).substr(0, n); }

// What operation i does, the same in every run.
struct Plan {
    char kind;        // 'A' add, 'P' re-keyed put, 'D' delete
    uint32_t pick;    // which record in use (puts and deletes)
    Item item;        // the new values (the number only for adds)
    bool regroup;     // a put also changes group and amount (the third index)
};

Plan plan(int i) {
    std::mt19937 r(uint32_t(7001 + i));
    static const char* const words[] = {"ANCHOR", "BOLT", "CABLE", "DRILL", "EPOXY", "FLANGE", "GASKET", "HINGE"};
    Plan p;
    int w = int(r() % 10);
    p.kind = i < 12 ? 'A' : w < 4 ? 'A' : w < 7 ? 'P' : 'D';
    p.pick = r();
    char number[16], name[24];
    std::snprintf(number, sizeof number, "W%05d", i);
    std::snprintf(name, sizeof name, "%s %03u", words[r() % 8], unsigned(r() % 1000));
    p.item = {padded(number, 12), padded(name, 20), int16_t(r() % 7), int32_t(r() % 5000)};
    p.regroup = r() % 3 == 0;
    return p;
}

// What the station saw of operation i.
struct Step {
    int op;
    int rc;
    int32_t recno;
};

// The records in use by record number, as the operations that succeeded left them.
struct Model {
    std::map<int32_t, Item> live;

    int32_t target(uint32_t pick) const {
        if (live.empty()) return 0;
        auto it = live.begin();
        std::advance(it, long(pick % live.size()));
        return it->first;
    }
    // Operation p as it succeeded, on the record its step names.
    void apply(const Plan& p, const Step& s) {
        if (s.rc != 0) return;
        if (p.kind == 'A') {
            live[s.recno] = p.item;
        } else if (p.kind == 'D') {
            live.erase(s.recno);
        } else {
            Item& it = live[s.recno];
            it.name = p.item.name;
            if (p.regroup) {
                it.group = p.item.group;
                it.amount = p.item.amount;
            }
        }
    }
};

void put_item(int s, const Item& it) {
    fld_put_data(DataFix::NUMBER, it.number.c_str(), s);
    fld_put_data(DataFix::NAME, it.name.c_str(), s);
    fld_put_data(DataFix::GROUP, &it.group, s);
    fld_put_data(DataFix::AMOUNT, &it.amount, s);
}

// Runs operation p on the station's file; the record it worked on into *recno.
int run_op(int s, const Plan& p, const Model& m, int32_t* recno) {
    if (p.kind == 'A') {
        fld_clear_group(2, s);
        put_item(s, p.item);
        *recno = 0;
        return db_data_op(recno, s, 'A');
    }
    int32_t n = m.target(p.pick);
    *recno = n;
    if (n == 0) return -1;
    if (int rc = lock_acquire(n, s)) return rc;
    int rc = db_data_op(&n, s, 'G');
    if (!rc && p.kind == 'D') {
        rc = db_data_op(&n, s, 'D');
    } else if (!rc) {
        fld_put_data(DataFix::NAME, p.item.name.c_str(), s);
        if (p.regroup) {
            fld_put_data(DataFix::GROUP, &p.item.group, s);
            fld_put_data(DataFix::AMOUNT, &p.item.amount, s);
        }
        rc = db_data_op(&n, s, 'P');
    }
    lock_release(n, s);
    return rc;
}

int32_t be32(const uint8_t* p) { return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]); }

// The records in use of a data file image.
std::map<int32_t, Item> records_of(const std::vector<uint8_t>& img) {
    std::map<int32_t, Item> out;
    const size_t R = DataFix::ITEM_RECLEN;
    for (int32_t n = 1; n <= CAPACITY && (size_t(n) + 1) * R <= img.size(); ++n) {
        const uint8_t* r = &img[size_t(n) * R];
        if (std::memcmp(r, "\xff\xff\xff\xff\xff\xff", 6) == 0) continue;
        Item it;
        it.number.assign(reinterpret_cast<const char*>(r), 12);
        it.name.assign(reinterpret_cast<const char*>(r + 12), 20);
        it.group = int16_t(uint16_t(r[32] << 8 | r[33]));
        it.amount = be32(r + 34);
        out[n] = it;
    }
    return out;
}

struct Figures {
    int points = 0, sound = 0, flagged = 0, unflagged = 0, repaired = 0, lost = 0;
};

class CrashSweep : public ::testing::Test {
protected:
    void SetUp() override {
        fix.install("01", CAPACITY, 30);
        int s = -1;
        ASSERT_EQ(fix.open(DataFix::ITEMS, &s), 0);
        for (int i = 0; i < BASE_RECORDS; ++i) {
            Plan p = plan(1000 + i);
            char number[16];
            std::snprintf(number, sizeof number, "B%05d", i);
            p.item.number = padded(number, 12);
            int32_t n = 0;
            fld_clear_group(2, s);
            put_item(s, p.item);
            ASSERT_EQ(db_data_op(&n, s, 'A'), 0);
            base.live[n] = p.item;
        }
        DataFix::close_all();
        path = fix.data_path(DataFix::ITEMS);
        std::string error;
        ASSERT_EQ(chk_read_file(path, &image, &error), 0) << error;
        def = DataFix::sample();
        // The workload's writes, counted without a fault.
        std::vector<Step> steps;
        writes = run(PL_FAULT_KILL_AFTER, LONG_MAX, &steps);
        ASSERT_EQ(int(steps.size()), OPS);
        Model m = base;
        int adds = 0, puts = 0, deletes = 0;
        for (const Step& st : steps) {
            ASSERT_EQ(st.rc, 0) << "operation " << st.op;
            Plan p = plan(st.op);
            (p.kind == 'A' ? adds : p.kind == 'P' ? puts : deletes)++;
            m.apply(p, st);
        }
        ASSERT_GT(adds, 20);
        ASSERT_GT(puts, 20);
        ASSERT_GT(deletes, 20);
        CheckReport rep;
        ASSERT_EQ(chk_data_file(path, def, DataFix::ITEMS, &rep, &error), 0) << rep.text() << error;
        std::vector<uint8_t> img;
        ASSERT_EQ(chk_read_file(path, &img, &error), 0);
        ASSERT_EQ(records_of(img), m.live);
    }

    void restore() {
        int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, image.data(), image.size()), ssize_t(image.size()));
        ::close(fd);
    }

    // One run of the workload from the saved file with the fault set; the
    // steps the station reported. Returns the writes it made (-1 when it did
    // not report them: it was ended).
    long run(PlFault kind, long n, std::vector<Step>* steps, int signal_after_us = -1) {
        restore();
        int p[2];
        if (pipe(p) != 0) return -2;
        pid_t pid = fork();
        if (pid == 0) {
            close(p[0]);
            DataFix::forget_inherited();
            int s = -1;
            if (fix.open(DataFix::ITEMS, &s)) _exit(3);
            if (signal_after_us >= 0) {
                // Ended as a station is: through the program frame's end.
                int null = ::open("/dev/null", O_WRONLY);
                dup2(null, 1);
                pl_install_signals(prog_exit);
            }
            Model m = base;
            pl_fault_set(kind, n);
            for (int i = 0; i < OPS; ++i) {
                Plan pl = plan(i);
                Step st{i, 0, 0};
                st.rc = run_op(s, pl, m, &st.recno);
                m.apply(pl, st);
                if (::write(p[1], &st, sizeof st) != ssize_t(sizeof st)) _exit(4);
            }
            long w = pl_fault_writes();
            pl_fault_set(PL_FAULT_OFF, 0);
            Step end{-1, 0, int32_t(w)};
            if (::write(p[1], &end, sizeof end) != ssize_t(sizeof end)) _exit(4);
            _exit(0);
        }
        close(p[1]);
        if (signal_after_us >= 0) {
            usleep(useconds_t(signal_after_us));
            kill(pid, SIGTERM);
        }
        long w = -1;
        Step st;
        while (::read(p[0], &st, sizeof st) == ssize_t(sizeof st)) {
            if (st.op < 0) w = st.recno;
            else steps->push_back(st);
        }
        close(p[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        return w;
    }

    // The station started again: 0 the file opens, 1 it is refused.
    int restart() {
        int s = -1;
        int rc = fix.open(DataFix::ITEMS, &s);
        DataFix::close_all();
        return rc == 0 ? 0 : 1;
    }

    // One fault point: run, start again, check, rebuild when refused, compare.
    void point(PlFault kind, long n, Figures* f) {
        SCOPED_TRACE("fault " + std::to_string(int(kind)) + " at write " + std::to_string(n));
        std::vector<Step> steps;
        long w = run(kind, n, &steps);
        verify(steps, w < 0, f);
    }

    // The station started again after a run that reported steps (ended: it
    // was cut off before the end).
    void verify(const std::vector<Step>& steps, bool ended, Figures* f) {
        ++f->points;
        int refused = restart();
        std::string error;
        CheckReport rep;
        int rc = chk_data_file(path, def, DataFix::ITEMS, &rep, &error);
        ASSERT_TRUE(rc == 0 || rc == 32) << error;
        if (!refused) {
            if (rep.sound()) {
                ++f->sound;
            } else {
                ++f->unflagged;
                ADD_FAILURE() << "damage the programs do not see:\n" << rep.text();
                return;
            }
        } else {
            ++f->flagged;
            std::vector<int> named = rep.bad_indexes;
            if (named.empty()) named.push_back(DataFix::BY_NUMBER);   // a rebuild also recounts the header
            for (int x : named) {
                RebuildResult res;
                ASSERT_EQ(setup_rebuild_index(fix.dir, "KSTS", "01", x, &res, &error), 0) << error;
                DataFix::close_all();
            }
            CheckReport after;
            rc = chk_data_file(path, def, DataFix::ITEMS, &after, &error);
            if (rc != 0 || restart() != 0) {
                ADD_FAILURE() << "not repaired by the rebuild:\nbefore\n" << rep.text() << "after\n" << after.text();
                return;
            }
            ++f->repaired;
        }

        // The records: the model of what succeeded. The operation cut short
        // may or may not have happened; on a refused file so may each one
        // that failed.
        Model m = base;
        std::set<int32_t> loose;            // records of such operations: any state
        std::set<std::string> loose_adds;   // numbers of such adds
        auto open_op = [&](int op, int32_t recno) {
            if (plan(op).kind == 'A') loose_adds.insert(plan(op).item.number);
            else loose.insert(recno);
        };
        for (const Step& st : steps) {
            if (st.rc != 0 && refused) open_op(st.op, st.recno);
            m.apply(plan(st.op), st);
        }
        if (ended && int(steps.size()) < OPS) {
            int cut = int(steps.size());
            open_op(cut, m.target(plan(cut).pick));
        }
        std::vector<uint8_t> img;
        ASSERT_EQ(chk_read_file(path, &img, &error), 0);
        std::map<int32_t, Item> got = records_of(img);
        std::string diff;
        for (const auto& [recno, it] : m.live) {
            if (loose.count(recno)) continue;
            auto g = got.find(recno);
            if (g == got.end()) diff += "record " + std::to_string(recno) + " lost\n";
            else if (!(g->second == it)) diff += "record " + std::to_string(recno) + " changed: " + g->second.name + "\n";
        }
        for (const auto& [recno, it] : got)
            if (!m.live.count(recno) && !loose.count(recno) && !loose_adds.count(it.number))
                diff += "record " + std::to_string(recno) + " appeared: " + it.number + "\n";
        if (!diff.empty()) {
            ++f->lost;
            ADD_FAILURE() << "records differ from what succeeded:\n" << diff;
        }
    }

    // A dense range from the first write and random points over the rest.
    void sweep(PlFault kind, const char* what, long dense, int random_points) {
        Figures f;
        std::vector<long> points;
        for (long n = 1; n <= std::min(dense, writes); ++n) points.push_back(n);
        std::mt19937 r(uint32_t(kind) * 977u);
        for (int i = 0; i < random_points && writes > dense; ++i)
            points.push_back(dense + 1 + long(r() % uint32_t(writes - dense)));
        for (long n : points) {
            point(kind, n, &f);
            if (HasFatalFailure()) return;
        }
        std::printf("%s: %d points of %ld writes; %d sound, %d flagged, %d repaired by rebuild, %d unflagged, "
                    "%d with records wrong\n",
                    what, f.points, writes, f.sound, f.flagged, f.repaired, f.unflagged, f.lost);
        EXPECT_EQ(f.unflagged, 0);
        EXPECT_EQ(f.repaired, f.flagged);
        EXPECT_EQ(f.lost, 0);
    }

    DataFix fix;
    DictDefinition def;
    std::string path;
    std::vector<uint8_t> image;
    Model base;
    long writes = 0;
};

// A signal that ends the station (here SIGTERM, at random moments) waits for
// the update in progress: the file is never left flagged.
TEST_F(CrashSweep, ASignalWaitsForTheUpdateInProgress) {
    Figures f;
    std::mt19937 r(4242);
    for (int i = 0; i < 120; ++i) {
        SCOPED_TRACE("signal after " + std::to_string(i));
        std::vector<Step> steps;
        long w = run(PL_FAULT_OFF, 0, &steps, 2000 + int(r() % 20000));
        verify(steps, w < 0, &f);
        if (HasFatalFailure()) return;
    }
    std::printf("SIGTERM: %d points; %d sound, %d flagged\n", f.points, f.sound, f.flagged);
    EXPECT_EQ(f.flagged, 0);
    EXPECT_EQ(f.unflagged, 0);
    EXPECT_EQ(f.lost, 0);
}

// Under the sanitizers every process costs far more: fewer points there.
#if defined(__SANITIZE_ADDRESS__)
constexpr long DENSE = 120;
constexpr int RANDOM = 60;
#else
constexpr long DENSE = 400;
constexpr int RANDOM = 150;
#endif

TEST_F(CrashSweep, KilledAfterAWrite) { sweep(PL_FAULT_KILL_AFTER, "killed after write N", DENSE, RANDOM); }
TEST_F(CrashSweep, KilledInTheMiddleOfAWrite) { sweep(PL_FAULT_TORN, "write N cut in half", DENSE, RANDOM); }
TEST_F(CrashSweep, AWriteFindsNoSpace) { sweep(PL_FAULT_NO_SPACE, "write N without space", DENSE, RANDOM); }
TEST_F(CrashSweep, WritesFailFromOneOn) { sweep(PL_FAULT_IO_FROM, "I/O errors from write N", DENSE, RANDOM); }

}  // namespace
