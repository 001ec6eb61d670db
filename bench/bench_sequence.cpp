// Change Process Sequence and the rebuild of index 05 over 100,000 items: the
// dictionary rewrite for a 63-byte sequence (description, group, item number,
// location) and the set-up utility's rebuild of the index, against SQLite's
// CREATE INDEX on the same columns of the same rows (synchronous=OFF), in the
// same run. Built with -DKS_BENCH=ON, run by hand:
//   build-bench/bin/bench_sequence
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/bench_install.h"
#include "bench/sqlite_peer.h"
#include "inventory/model/items.h"
#include "inventory/model/sequence.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/slots.h"
#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/numtext.h"
#include "tools/setup/lib/rebuild.h"

namespace {

constexpr int ITEMS = 100000;

std::string dir;
sqlite3* db = nullptr;

void fail(const char* what) {
    std::fprintf(stderr, "bench_sequence: %s\n", what);
    std::abort();
}

// The fields of item i, alike in both stores: numbers in a shuffled order,
// a few hundred groups, descriptions and locations that repeat.
struct ItemText {
    char number[22], group[16], description[22], location[7];
};
ItemText item_text(int i) {
    static const char* const words[] = {"BOLT", "NUT", "WASHER", "SCREW", "HINGE", "BRACKET", "RIVET", "CLAMP"};
    const unsigned k = unsigned(uint64_t(i) * 7919u % 100003u);   // distinct for i below 100003
    ItemText t{};
    text_sprintf(t.number, "ITEM-%07lu", k);
    text_sprintf(t.group, "GROUP-%03lu", k % 397u);
    text_sprintf(t.description, "%s %lu MM", words[k % 8u], k % 211u);
    text_sprintf(t.location, "L%04lu", k % 1999u);
    return t;
}

// The sequence the benchmark changes to, and back.
ProcessSequence sequence_of(std::initializer_list<int> segments) {
    ProcessSequence s{};
    for (int g : segments) s.segment[s.count++] = uint8_t(g);
    s.total = inv_sequence_total(s);
    return s;
}
const ProcessSequence LONG = sequence_of({3, 2, 1, 6});
const ProcessSequence SHORT = sequence_of({6});

// The dictionary rewrite as Change Process Sequence makes it: the item file
// held alone, index 05 marked, the dictionary replaced.
void rewrite(const ProcessSequence& s) {
    int items = -1;
    FileRequest req[] = {{-INV_FILE_ITEMS, 1, 1, &items}, {0, 0, 0, nullptr}};
    if (db_open_files("KSIN", "01", req) != 0) fail("open for the rewrite");
    const SequenceTarget t{db_find_slot("KSIN", "01", INV_FILE_BY_SEQUENCE), 0};
    bool written = false;
    if (inv_write_process_sequence(s, t, &written) != 0 || !written) fail("rewrite");
    db_close_files(req);
}

void rebuild(int fileno) {
    RebuildResult res;
    std::string error;
    if (setup_rebuild_index(dir, "KSIN", "01", fileno, &res, &error) != 0) fail(error.c_str());
    if (res.keys != ITEMS) fail("rebuild: keys missing");
}

void set_up_ours() {
    dir = bench_install("KSIN", std::string(KS_BUILD_DIR) + "/files/KSIN00FR.DAT", 10, {{INV_FILE_ITEMS, ITEMS}});

    // The records written straight into the file, their indexes then built
    // by the rebuild (the set-up of the benchmark, not measured).
    int items = -1;
    FileRequest req[] = {{-INV_FILE_ITEMS, 1, 1, &items}, {0, 0, 0, nullptr}};
    if (db_open_files("KSIN", "01", req) != 0) fail("open");
    const int reclen = db_slots[items].reclen;
    for (int i = 1; i <= ITEMS; ++i) {
        const ItemText t = item_text(i);
        fld_clear_group(INV_DATA, items);
        fld_put_data(IE_ITEM_NUMBER, t.number, items);
        fld_put_data(IE_GROUP, t.group, items);
        fld_put_data(IE_DESCRIPTION, t.description, items);
        fld_put_data(IE_LOCATION, t.location, items);
        if (db_write(db_slots[items].buffer, i, reclen, items) != 0) fail("record write");
    }
    uint8_t head[16];
    be_put32(head, uint32_t(ITEMS + 1));
    be_put32(head + 4, uint32_t(ITEMS));
    be_put32(head + 8, uint32_t(ITEMS));
    be_put32(head + 12, uint32_t(ITEMS));
    if (db_write(head, 0, 16, items) != 0) fail("header write");
    db_close_files(req);
    rebuild(INV_FILE_ITEMS);
}

void set_up_sqlite() {
    if (sqlite3_open((dir + "items.db").c_str(), &db) != SQLITE_OK) fail("sqlite open");
    peer_exec(db, "PRAGMA synchronous=OFF");
    peer_exec(db, "CREATE TABLE items(id INTEGER PRIMARY KEY, number TEXT, grp TEXT, description TEXT, location TEXT)");
    peer_exec(db, "CREATE UNIQUE INDEX items_number ON items(number)");
    peer_exec(db, "CREATE INDEX items_group ON items(grp, number)");
    PeerStmt ins(db, "INSERT INTO items VALUES(?1, ?2, ?3, ?4, ?5)");
    peer_exec(db, "BEGIN");
    for (int i = 1; i <= ITEMS; ++i) {
        const ItemText t = item_text(i);
        ins.bind(1, i).bind(2, t.number).bind(3, t.group).bind(4, t.description).bind(5, t.location).run();
    }
    peer_exec(db, "COMMIT");
}

// ---- the benchmarks ----------------------------------------------------------

// The rewrite of the dictionary, and the rebuild that must follow it; the
// change back, and its rebuild, are not measured.
void change_back() {
    rewrite(SHORT);
    rebuild(INV_FILE_BY_SEQUENCE);
}
void KS_Rewrite(benchmark::State& st) {
    for (auto _ : st) {
        rewrite(LONG);
        st.PauseTiming();
        rebuild(INV_FILE_BY_SEQUENCE);
        change_back();
        st.ResumeTiming();
    }
}
void KS_Rebuild(benchmark::State& st) {
    for (auto _ : st) {
        st.PauseTiming();
        rewrite(LONG);
        st.ResumeTiming();
        rebuild(INV_FILE_BY_SEQUENCE);
        st.PauseTiming();
        change_back();
        st.ResumeTiming();
    }
}
void SQL_CreateIndex(benchmark::State& st) {
    for (auto _ : st) {
        peer_exec(db, "CREATE INDEX items_sequence ON items(description, grp, number, location)");
        st.PauseTiming();
        peer_exec(db, "DROP INDEX items_sequence");
        st.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(KS_Rewrite)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(KS_Rebuild)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(SQL_CreateIndex)->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    set_up_ours();
    set_up_sqlite();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sqlite3_close(db);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
