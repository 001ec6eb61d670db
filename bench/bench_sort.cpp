// The sort program on work files of 100,000 and 1,000,000 records, of 92 bytes
// with the whole record as key and of 44 bytes with a 7-byte key, against GNU
// sort (LC_ALL=C, --parallel=1) ordering the same records in the same run.
// Each record ends with a line feed and holds printable characters otherwise,
// so the work file is also a file of fixed-width lines: GNU sort orders it by
// whole lines, or by the first 7 characters (-s, -t with a separator that no
// record holds, -k1.1,1.7). The outputs are compared after timing. Built with
// -DKS_BENCH=ON, run by hand from a scratch directory (the files go there):
//   build/bin/bench_sort
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "runtime/frame/context.h"
#include "runtime/frame/dispatch.h"
#include "runtime/platform/platform.h"
#include "runtime/programs/sort.h"

extern char** environ;

namespace {

const ProgramTableEntry module_table[] = {{"KSTS01", nullptr, "01"}, {nullptr, nullptr, nullptr}};
SortJob the_job{};
int submitter() {
    const SortJob* list[] = {&the_job, nullptr};
    return sort_submit(list);
}
const HostedProgram hosted[] = {{"KSTS01", submitter}, {"SORT00", sort00_main}, {nullptr, nullptr}};
ProgramTableEntry table[4];

std::string dir;

std::string master_name(int64_t n, int reclen) {
    return dir + "MASTER" + std::to_string(n) + "_" + std::to_string(reclen) + ".DAT";
}

// Records of printable characters other than '|', each ending with a line feed.
void make_master(int64_t n, int reclen) {
    const std::string name = master_name(n, reclen);
    if (std::filesystem::exists(name)) return;
    std::mt19937_64 rng(uint64_t(n) * 131 + uint64_t(reclen));
    std::vector<char> buf(size_t(n) * size_t(reclen));
    for (int64_t i = 0; i < n; ++i) {
        char* r = buf.data() + i * reclen;
        for (int b = 0; b < reclen - 1; ++b) {
            char c = char(32 + rng() % 95);
            r[b] = c == '|' ? '!' : c;
        }
        r[reclen - 1] = '\n';
    }
    std::ofstream(name, std::ios::binary).write(buf.data(), std::streamsize(buf.size()));
}

std::string read_all(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Mean seconds per iteration of the last run of each benchmark.
std::map<std::string, double> mean_seconds;

std::string case_name(int64_t n, int reclen) {
    return std::to_string(n) + " records of " + std::to_string(reclen) + " bytes";
}

void BM_Sort00(benchmark::State& state) {
    const int64_t n = state.range(0);
    const int reclen = int(state.range(1));
    const int keylen = reclen == 92 ? 92 : 7;
    make_master(n, reclen);
    const std::string work = dir + "KSTS00WK.DAT";
    std::snprintf(the_job.path, sizeof the_job.path, "%s", work.c_str());
    std::snprintf(the_job.next, sizeof the_job.next, "KSTS0102.OVR");
    the_job.first = 0;
    the_job.end = int32_t(n);
    the_job.reclen = uint16_t(reclen);
    the_job.keylen = uint16_t(keylen);
    the_job.keyoff = 0;

    double total = 0;
    int64_t count = 0;
    for (auto _ : state) {
        std::filesystem::copy_file(master_name(n, reclen), work, std::filesystem::copy_options::overwrite_existing);
        std::fflush(stdout);
        const int saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);  // the sort's progress lines
        close(null);
        const auto t0 = std::chrono::steady_clock::now();
        std::strcpy(prog_next_text, "KSTS0102.OVR");
        int status = -1;
        prog_run_next(prog_next_text, &status);
        prog_run_next(prog_next_text, &status);
        const double s = seconds_since(t0);
        pl_console_flush();
        dup2(saved, 1);
        close(saved);
        if (std::strcmp(prog_next_text, "KSTS0102.OVR") != 0) {
            state.SkipWithError("the sort did not chain back");
            break;
        }
        state.SetIterationTime(s);
        total += s;
        ++count;
    }
    if (count) mean_seconds["ours " + case_name(n, reclen)] = total / double(count);
    state.SetItemsProcessed(state.iterations() * n);
}

int run_gnu_sort(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "sort", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

void BM_GnuSort(benchmark::State& state) {
    const int64_t n = state.range(0);
    const int reclen = int(state.range(1));
    make_master(n, reclen);
    const std::string out = dir + "GNUSORT.OUT";
    std::vector<std::string> args = {"sort", "--parallel=1"};
    if (reclen != 92) args.insert(args.end(), {"-s", "-t", "|", "-k1.1,1.7"});
    args.insert(args.end(), {"-o", out, master_name(n, reclen)});

    double total = 0;
    int64_t count = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = run_gnu_sort(args);
        const double s = seconds_since(t0);
        if (rc != 0) {
            state.SkipWithError("sort failed");
            break;
        }
        state.SetIterationTime(s);
        total += s;
        ++count;
    }
    if (count) mean_seconds["gnu " + case_name(n, reclen)] = total / double(count);
    state.SetItemsProcessed(state.iterations() * n);

    // The same ordering: the same records for whole-record keys, the same
    // keys in the same order for the 7-byte key (equal keys may differ).
    const std::string ours = read_all(dir + "KSTS00WK.DAT"), theirs = read_all(out);
    bool same = ours.size() == theirs.size();
    for (size_t i = 0; same && i < ours.size(); i += size_t(reclen)) {
        const size_t cmp = reclen == 92 ? size_t(reclen) : 7;
        same = ours.compare(i, cmp, theirs, i, cmp) == 0;
    }
    if (!same) state.SkipWithError("the two sorts ordered the records differently");
}

// Ours first, GNU sort right after on the same records (it also checks the result).
void cases(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Sort00)->Apply(cases)->Args({100000, 92})->Iterations(10);
BENCHMARK(BM_GnuSort)->Apply(cases)->Args({100000, 92})->Iterations(10);
BENCHMARK(BM_Sort00)->Apply(cases)->Args({100000, 44})->Iterations(10);
BENCHMARK(BM_GnuSort)->Apply(cases)->Args({100000, 44})->Iterations(10);
BENCHMARK(BM_Sort00)->Apply(cases)->Args({1000000, 92})->Iterations(3);
BENCHMARK(BM_GnuSort)->Apply(cases)->Args({1000000, 92})->Iterations(3);
BENCHMARK(BM_Sort00)->Apply(cases)->Args({1000000, 44})->Iterations(3);
BENCHMARK(BM_GnuSort)->Apply(cases)->Args({1000000, 44})->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return 1;
    dir = std::string(cwd) + "/";
    setenv("LC_ALL", "C", 1);
    unsetenv("KUSER");
    std::strcpy(prog_ctx.module, "KSTS");
    std::strcpy(prog_ctx.company, "00");  // the sort's files without a directory: here
    prog_build_table(module_table, "01", hosted, table, 4);
    prog_set_table("KSTS0102.OVR", table);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nGNU sort time / SORT00 time (above 1: SORT00 is faster)\n");
    for (int64_t n : {100000, 1000000})
        for (int reclen : {92, 44}) {
            const std::string c = case_name(n, reclen);
            if (mean_seconds.count("ours " + c) && mean_seconds.count("gnu " + c))
                std::printf("  %-28s %6.2f\n", c.c_str(), mean_seconds["gnu " + c] / mean_seconds["ours " + c]);
        }
    for (int64_t n : {100000, 1000000})
        for (int reclen : {92, 44}) std::filesystem::remove(master_name(n, reclen));
    std::filesystem::remove(dir + "KSTS00WK.DAT");
    std::filesystem::remove(dir + "GNUSORT.OUT");
    return 0;
}
