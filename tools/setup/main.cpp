// ks-setup: sets up an installation's files. The work is done by the kssetup
// library; this file only reads the command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/data/locks.h"
#include "runtime/data/slots.h"
#include "runtime/frame/config.h"
#include "runtime/platform/platform.h"
#include "tools/setup/lib/check.h"
#include "tools/setup/lib/demo_items.h"
#include "tools/setup/lib/demo_payables.h"
#include "tools/setup/lib/printers.h"
#include "tools/setup/lib/rebuild.h"
#include "tools/setup/lib/demo_import.h"
#include "tools/setup/lib/receivable.h"
#include "tools/setup/lib/setup.h"
#include "tools/setup/lib/tables.h"
#include "tools/setup/lib/terminals.h"

namespace {

// Returns 2 so that a caller can write "return usage()": status 2 means the command line was
// refused, 1 that the work failed or a check found damage, 0 that it was done.
int usage() {
    std::fputs(
        "usage:\n"
        "  ks-setup install <dir> [--stations N] [--terminal T] [--date D] [--video V] [--order 1|2]\n"
        "                         [--path DIR]... [--company MODULE=CO]...\n"
        "  ks-setup station <dir> <station> [--name NAME] [--terminal T] [--date D] [--video V]\n"
        "  ks-setup company <dir> <module> <company> [--name N] [--title T] [--programs PATH]\n"
        "                         [--code NUMBER=CODE]...\n"
        "  ks-setup files <dir> <module> <company> <dictionary> [--capacity N] [--capacity FILE=N]...\n"
        "  ks-setup check <dir> <module> <company> <file>\n"
        "  ks-setup rebuild <dir> <module> <company> <index>|<data file>\n"
        "  ks-setup printer <dir> <n> device <path> | queue <command> [args...] | file <path> | none\n"
        "  ks-setup demo-items <dir> KSIN|KSAP <company> [<list>]   (the demonstration records; the files\n"
        "                         must exist: for KSAP those of the ledger and job-cost companies too)\n"
        "  ks-setup demo-receivable <dir> KSAR <company> [<list>]   (records of the receivable file 12)\n"
        "  ks-setup receivable-link <dir> <company> <receivable company>   (00: no link)\n"
        "  ks-setup demo-import <dir> <company> <import dir>   (the demonstration templates and data files)\n"
        "<dir> is the installation's KUSER directory; dates are MM/DD/YY, MM.DD.YY or YYYY-MM-DD.\n",
        stderr);
    return 2;
}

// Options after the positional words: --key value pairs.
struct Options {
    // Words that are not options, in the order given. The command word is not among them, so
    // pos[0] is the installation directory.
    std::vector<std::string> pos;
    // Kept as a list and not a map, because --path, --company, --code and --capacity may be
    // repeated and the order of the paths matters.
    std::vector<std::pair<std::string, std::string>> opt;
    bool ok = true;
    // The last occurrence wins, since the loop runs on after a match: "--terminal xterm --terminal
    // linux" gives "linux". Repeatable options are read by walking opt instead.
    std::string get(const char* key, const std::string& dflt = "") const {
        std::string v = dflt;
        for (const auto& [k, val] : opt)
            if (k == key) v = val;
        return v;
    }
};

// Starts at argv[from]. A word beginning with "--" always takes the next word as its value,
// whatever that looks like, so options and positional words may be mixed freely.
Options parse(int argc, char** argv, int from) {
    Options o;
    for (int i = from; i < argc; ++i) {
        if (std::strncmp(argv[i], "--", 2) == 0) {
            // An option as the last word has no value to take; run() then answers with the usage
            // text before any command starts.
            if (i + 1 >= argc) { o.ok = false; break; }
            o.opt.emplace_back(argv[i] + 2, argv[i + 1]);
            ++i;
        } else {
            o.pos.emplace_back(argv[i]);
        }
    }
    return o;
}

// Reads a whole decimal number within lo..hi and leaves *out alone when it refuses. Base 10 is
// fixed, so "08" is 8 and not a bad octal number.
bool to_int(const std::string& s, long lo, long hi, long* out) {
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    // *end catches trailing characters, as in "12x". The empty string needs its own test, because
    // strtol stops at once with *end already zero. A number too large for long comes back as the
    // nearest limit of long, which the range test refuses for the bounds used here.
    if (s.empty() || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// The table routines join directory and file name directly, so the separator must be there. An
// empty name stays empty, meaning the current directory; adding "/" would turn it into the root.
std::string dir_of(const std::string& d) { return d.empty() || d.back() == '/' ? d : d + "/"; }

// Turns a library error number into exit status 1 with its text on standard error. The text is
// taken by reference, so a caller may pass the library call and the string it fills as arguments
// of the same call.
int done(int rc, const std::string& error) {
    if (rc) std::fprintf(stderr, "ks-setup: %s\n", error.c_str());
    return rc ? 1 : 0;
}

// Shared by install, where the result describes every station set up, and by station. It fills the
// whole structure, with defaults for options left out. Callers end with status 2 when it returns
// false.
bool station_options(const Options& o, StationSetup* st) {
    st->name = o.get("name");
    st->terminal = o.get("terminal", "xterm");
    st->work_date = o.get("date");
    long v = 0;
    if (!to_int(o.get("video", "0"), 0, 255, &v)) return false;
    st->video_mode = int(v);
    // Refused here, before any table is written, and the known names are listed so that the user
    // can choose one.
    if (!term_find(st->terminal.c_str())) {
        int n = 0;
        const TerminalType* t = term_table(&n);
        std::fprintf(stderr, "ks-setup: unknown terminal type \"%s\"; known:", st->terminal.c_str());
        for (int i = 0; i < n; ++i) std::fprintf(stderr, " %s", t[i].name);
        std::fputc('\n', stderr);
        return false;
    }
    return true;
}

int cmd_install(const Options& o) {
    if (o.pos.size() != 1) return usage();
    InstallSetup s;
    long v = 0;
    if (!to_int(o.get("stations", "32"), 0, 32, &v)) return usage();
    s.stations = int(v);
    if (!to_int(o.get("order", "1"), 1, 2, &v)) return usage();
    s.date_order = int(v);
    if (!station_options(o, &s.station)) return 2;
    // One StationSetup serves all the stations of an install, so a name given here would be
    // repeated on each of them.
    if (!s.station.name.empty()) return usage();   // names are given per station
    // Walks every option because get() would return only the last one. The order of the --path
    // options gives the path numbers: the first becomes number 1, the second number 2.
    for (const auto& [k, val] : o.opt) {
        if (k == "path") s.paths.push_back(val);
        if (k == "company") {
            size_t eq = val.find('=');
            if (eq == std::string::npos) return usage();
            // Split at the first "=": "KSIN=01" has it at position 4, giving module "KSIN" and
            // company "01".
            s.companies.push_back({val.substr(0, eq), val.substr(eq + 1)});
        }
    }
    std::string error;
    return done(tbl_install(dir_of(o.pos[0]), s, &error), error);
}

int cmd_station(const Options& o) {
    long n = 0;
    if (o.pos.size() != 2 || !to_int(o.pos[1], 0, 31, &n)) return usage();
    // Built from the options alone. Nothing is read from the station's present record here, so an
    // option left out means its default and not the value set earlier.
    StationSetup st;
    if (!station_options(o, &st)) return 2;
    std::string error;
    return done(tbl_set_station(dir_of(o.pos[0]) + "UTCONFIG.DAT", int(n), st, &error), error);
}

int cmd_company(const Options& o) {
    if (o.pos.size() != 3) return usage();
    CompanySetup co;
    co.module = o.pos[1];
    co.company = o.pos[2];
    co.name = o.get("name");
    co.title = o.get("title");
    long path = 0;
    // A path number is stored in one byte, hence the limit of 255. The default 1 is the first
    // --path directory of the install command.
    if (!to_int(o.get("programs", "1"), 0, 255, &path)) return usage();
    std::memset(co.program_paths, 0, sizeof co.program_paths);
    // Only the first 100 of the 216 bytes get the path number; entries 100 to 215 stay 0.
    std::memset(co.program_paths, int(path), 100);   // programs 00 to 99
    for (const auto& [k, val] : o.opt) {
        if (k != "code") continue;
        size_t eq = val.find('=');
        long num = 0, code = 0;
        // The test for a missing "=" comes first, so the two halves are cut only when there is
        // one. "5=1234" sets access code number 5 to 1234; numbers run from 0 to 107 and the code
        // must fit 16 bits.
        if (eq == std::string::npos || !to_int(val.substr(0, eq), 0, TBL_ACCESS_CODES - 1, &num) ||
            !to_int(val.substr(eq + 1), 0, 65535, &code))
            return usage();
        // A later --code for the same number replaces the earlier one, and numbers not mentioned
        // keep 0, no code required.
        co.access_codes[num] = uint16_t(code);
    }
    std::string error;
    return done(tbl_write_company(tbl_company_name(dir_of(o.pos[0]), co.module, co.company), co, &error), error);
}

int cmd_files(const Options& o) {
    if (o.pos.size() != 4) return usage();
    FilesSetup fs;
    fs.dir = dir_of(o.pos[0]);
    fs.module = o.pos[1];
    fs.company = o.pos[2];
    fs.dictionary = o.pos[3];
    for (const auto& [k, val] : o.opt) {
        if (k != "capacity") continue;
        long f = 0, c = 0;
        size_t eq = val.find('=');
        // Two forms: "--capacity 500" sets the default for the files, "--capacity 12=2000" sets
        // file 12 alone. They may be given together in any order, as they are stored apart.
        if (eq == std::string::npos) {
            if (!to_int(val, 1, 10000000, &c)) return usage();
            fs.default_capacity = int32_t(c);
        } else if (to_int(val.substr(0, eq), 1, 99, &f) && to_int(val.substr(eq + 1), 1, 10000000, &c)) {
            fs.capacities[f] = int32_t(c);
        } else {
            return usage();
        }
    }
    std::string error;
    FilesResult res;
    int rc = setup_company_files(fs, &error, &res);
    if (rc) return done(rc, error);
    for (const std::string& f : res.created) std::printf("created %s\n", f.c_str());
    // A file that was already there is reported as kept and does not count as a failure, so the
    // command still ends with 0.
    for (const std::string& f : res.kept) std::printf("kept %s (it exists)\n", f.c_str());
    return 0;
}

int cmd_check(const Options& o) {
    long f = 0;
    if (o.pos.size() != 4 || !to_int(o.pos[3], 1, 99, &f)) return usage();
    std::string dict, data, error;
    DictDefinition def;
    const std::string dir = dir_of(o.pos[0]);
    // Supplies both the dictionary definition and the path of the data file, which the steps below
    // depend on.
    int rc = setup_locate(dir, o.pos[1], o.pos[2], int(f), &def, &data, &error);
    if (rc) return done(rc, error);
    CheckReport rep;
    rc = chk_data_file(data, def, int(f), &rep, &error);
    // Result 32 does not end the command: the report is still completed and printed, and its own
    // verdict decides the exit status.
    if (rc && rc != 32) return done(rc, error);
    // The same file as the programs open it, with the library's own checks.
    db_reset_slots();
    lock_reset_table();
    // Works on the same report as chk_data_file, so it has to run before the text is printed and
    // sound() is asked.
    chk_programs_open(dir, o.pos[1], o.pos[2], int(f), &rep);
    std::fputs(rep.text().c_str(), stdout);
    for (const std::string& n : rep.notes) std::printf("%s\n", n.c_str());
    if (rep.sound()) {
        std::printf("%s: sound, %d records in use\n", data.c_str(), rep.records_in_use);
        return 0;
    }
    std::printf("%s: DAMAGED, %zu faults\n", data.c_str(), rep.lines.size());
    const DictFile* file = dict_find(def, int(f));
    // Repairs are worked out from the data file. When the checked file is of kind 'K', that is the
    // file named in its dictionary entry; otherwise, or with no entry, it is the checked number
    // itself.
    int data_no = file && file->kind == 'K' ? file->data_file : int(f);
    std::vector<int> repairs = chk_repairs(rep, data_no);
    if (repairs.empty())
        std::printf("the rebuild cannot mend this: the dictionary or the file's layout is wrong\n");
    // Prints commands ready to be run, with the directory as the user typed it. File 5 appears as
    // "05", which to_int reads back as 5.
    for (int x : repairs)
        std::printf("repair: ks-setup rebuild %s %s %s %02d\n", o.pos[0].c_str(), o.pos[1].c_str(),
                    o.pos[2].c_str(), x);
    // Damage gives status 1 even though the check itself ran to its end, so a script can tell it
    // from a sound file.
    return 1;
}

int cmd_rebuild(const Options& o) {
    long x = 0;
    if (o.pos.size() != 4 || !to_int(o.pos[3], 1, 99, &x)) return usage();
    std::string error;
    RebuildResult res;
    int rc = setup_rebuild_index(dir_of(o.pos[0]), o.pos[1], o.pos[2], int(x), &res, &error);
    if (rc) return done(rc, error);
    for (int i : res.rebuilt) std::printf("index %02d rebuilt: %d keys from %d records\n", i, res.keys, res.records);
    // An empty list of rebuilt indexes is no error: the result then describes a data file whose
    // header was counted again.
    if (res.rebuilt.empty()) std::printf("file %02ld: its header counted again, %d records\n", x, res.records);
    for (int d : res.still_damaged)
        std::printf("index %02d is still damaged: rebuild it too (ks-setup rebuild %s %s %s %02d)\n", d,
                    o.pos[0].c_str(), o.pos[1].c_str(), o.pos[2].c_str(), d);
    return 0;
}

int cmd_demo_items(const Options& o) {
    // The count is tested first, so pos[1] exists when it is compared. The optional fourth word
    // replaces the built-in list.
    if (o.pos.size() < 3 || o.pos.size() > 4 || (o.pos[1] != "KSIN" && o.pos[1] != "KSAP")) return usage();
    // These three steps come before the library call here and in demo-receivable, receivable-link
    // and demo-import. The check command resets the two tables but does not set
    // cfg_station_set_up.
    db_reset_slots();
    lock_reset_table();
    cfg_station_set_up = 1;
    std::string error;
    if (o.pos[1] == "KSAP") {
        DemoPayablesResult res;
        const std::string list = o.pos.size() == 4 ? o.pos[3] : setup_demo_payables_list();
        int rc = setup_load_demo_payables(dir_of(o.pos[0]), o.pos[2], list, &res, &error);
        if (rc) return done(rc, error);
        std::printf("control record %s, %d records added, %d already there\n", res.control_set ? "set" : "kept",
                    res.added, res.present);
        return 0;
    }
    // Reached only for KSIN: the test at the top lets two modules in and KSAP has returned by now.
    DemoItemsResult res;
    const std::string list = o.pos.size() == 4 ? o.pos[3] : setup_demo_items_list();
    int rc = setup_load_demo_items(dir_of(o.pos[0]), o.pos[2], list, &res, &error);
    if (rc) return done(rc, error);
    std::printf("%d items added, %d already there\n", res.added, res.present);
    return 0;
}

int cmd_demo_receivable(const Options& o) {
    if (o.pos.size() < 3 || o.pos.size() > 4 || o.pos[1] != "KSAR") return usage();
    db_reset_slots();
    lock_reset_table();
    cfg_station_set_up = 1;
    std::string error;
    int added = 0;
    const std::string list = o.pos.size() == 4 ? o.pos[3] : setup_demo_receivable_list();
    int rc = setup_load_demo_receivable(dir_of(o.pos[0]), o.pos[2], list, &added, &error);
    if (rc) return done(rc, error);
    std::printf("%d receivable records added\n", added);
    return 0;
}

int cmd_receivable_link(const Options& o) {
    if (o.pos.size() != 3) return usage();
    db_reset_slots();
    lock_reset_table();
    cfg_station_set_up = 1;
    std::string error;
    return done(setup_receivable_link(dir_of(o.pos[0]), o.pos[1], o.pos[2], &error), error);
}

int cmd_demo_import(const Options& o) {
    if (o.pos.size() != 3) return usage();
    db_reset_slots();
    lock_reset_table();
    cfg_station_set_up = 1;
    std::string error;
    return done(setup_demo_import(dir_of(o.pos[0]), o.pos[1], o.pos[2], &error), error);
}

// Needs argv[1], which main has made sure of. Parsing starts at index 2, after the program name
// and the command.
int run(int argc, char** argv) {
    Options o = parse(argc, argv, 2);
    if (!o.ok) return usage();
    std::string c = argv[1];
    if (c == "install") return cmd_install(o);
    if (c == "station") return cmd_station(o);
    if (c == "company") return cmd_company(o);
    if (c == "files") return cmd_files(o);
    if (c == "check") return cmd_check(o);
    if (c == "rebuild") return cmd_rebuild(o);
    if (c == "demo-items") return cmd_demo_items(o);
    if (c == "demo-receivable") return cmd_demo_receivable(o);
    if (c == "receivable-link") return cmd_receivable_link(o);
    if (c == "demo-import") return cmd_demo_import(o);
    // Gets the original words, since parse takes those beginning with "--" out of their place and
    // a queue command's arguments depend on their order.
    if (c == "printer") return prn_setup_command(argc, argv);
    return usage();
}

// The command being run. The run-time library may end the process itself
// (a refusal at its start-up, the end of input met by a key wait): before the
// command is done that is a failure, never a success.
const char* running = nullptr;

// Called both at process exit and when input ends. With running null it does nothing, leaving the
// exit status as it was.
void ended_inside() {
    if (!running) return;
    std::fprintf(stderr, "ks-setup: %s ended before it was done\n", running);
    std::fflush(stderr);
    // _exit and not exit, because this may already be running inside exit processing, where
    // calling exit again is undefined. It also fixes the status at 1, whatever status the library
    // was ending with.
    _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    // The library's messages have no screen here: they go to standard error
    // as plain lines (no hooks are installed).
    running = argv[1];
    // Catches the library calling exit() in the middle of a command; the line below does the same
    // for input running out. Both must be in place before run() starts.
    std::atexit(ended_inside);
    pl_set_input_end_handler(ended_inside);
    const int rc = run(argc, argv);
    // Must come before the return: leaving main runs the atexit handler, which would otherwise
    // report even a finished command as ended early and turn its status into 1.
    running = nullptr;
    return rc;
}
