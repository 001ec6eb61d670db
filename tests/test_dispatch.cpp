// The dispatcher: program tables, running hosted programs, chaining by name,
// leaving, load errors and the loader.
#include "runtime/data/locks.h"
#include "runtime/data/slots.h"
#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dispatch.h"
#include "runtime/frame/heap.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/window.h"
#include "tests/progs/run_child.h"
#include "tests/support/child_run.h"
#include "tools/setup/lib/tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const std::string BIN = KS_BIN_DIR "/";
const std::string PROG = KS_BUILD_DIR "/tests/progs/frame_prog";

// ---- in-process: a small module of four programs in two groups ----

int entered = 0;
std::string next_name;  // what the program names as its successor; empty = it returns
std::string module = "KSTS";

int counting_program() {
    ++entered;
    std::strcpy(prog_ctx.module, module.c_str());
    prog_ctx.program = 1;
    if (!next_name.empty()) prog_set_next(next_name.c_str());
    return 0;
}

// Opens files (one of them as a data file requested twice), locks a record and
// takes heap memory, then leaves without giving anything back.
void* first_block = nullptr;
std::string lock_file;
int greedy_program() {
    int slot = -1;
    for (int i = 0; i < 3; ++i) db_open(lock_file.c_str(), 0, &slot);
    db_slots[slot].kind = 'M';
    db_slots[slot].use = 2;
    db_slots[slot].reclen = 10;
    lock_acquire(1, slot);
    first_block = mem_alloc(100);
    prog_leave();
}

const ProgramTableEntry module_table[] = {
    {"KSTS00", nullptr, "00"},
    {"KSTS01", nullptr, "01"},
    {"KSTS02", nullptr, "01"},
    {"KSTS03", nullptr, "00"},
    {nullptr, nullptr, nullptr},
};
const HostedProgram hosted[] = {{"KSTS01", counting_program}, {"KSTS09", greedy_program}, {nullptr, nullptr}};
ProgramTableEntry table[8];

std::string kuser;

void use_test_table() {
    if (kuser.empty()) {
        kuser = child::temp_dir(KS_BUILD_DIR, "dispatch");
        setenv("KUSER", kuser.c_str(), 1);
        for (const char* v : {"KPROGS", "KFILES", "OSTYPE", "TERMNO"}) unsetenv(v);
    }
    ASSERT_EQ(prog_build_table(module_table, "01", hosted, table, 8), 4);
    prog_set_table("KSTS0102.OVR", table);
    entered = 0;
    next_name.clear();
    module = "KSTS";
}

TEST(ProgramTable, OwnGroupKeepsOnlyBuiltProgramsAndAppendsExtraOnes) {
    use_test_table();
    // KSTS02 (own group, no code) is left out; KSTS09 is appended under group 01.
    const char* names[] = {"KSTS00", "KSTS01", "KSTS03", "KSTS09"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(table[i].name, names[i]);
    EXPECT_EQ(table[1].entry, counting_program);
    EXPECT_EQ(table[0].entry, nullptr);
    EXPECT_STREQ(table[3].group, "01");
    EXPECT_EQ(table[4].name, nullptr);
    EXPECT_EQ(prog_build_table(module_table, "01", hosted, table, 4), -1);
}

TEST(ProgramTable, FindEntryIgnoresCase) {
    use_test_table();
    EXPECT_EQ(prog_find_entry("KSTS01"), 2);
    EXPECT_EQ(prog_find_entry("ksts01"), 2);
    EXPECT_EQ(prog_find_entry("ksts00"), -1);
    EXPECT_EQ(prog_find_entry("KSTS02"), 0);
    EXPECT_EQ(prog_find_entry("KSTS0"), 0);
}

TEST(RunNext, HostedProgramRunsAndBadTextsAreLoadErrors) {
    use_test_table();
    int status = -1;
    EXPECT_EQ(prog_run_next("KSTS0102.OVR", &status), 0);
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(prog_run_next("/some/dir/ksts0102.ovr", &status), 0);
    EXPECT_EQ(entered, 2);

    // Not runnable: same module but not here (also in lower case, which
    // compared exactly would start group 00 again and again), too short for a
    // program name, longer than 69 characters.
    std::string too_long = std::string(70, 'D') + "KSTS0102.OVR";
    for (const char* text : {"KSTS0202.OVR", "ksts0202.ovr", "02.OVR", "", too_long.c_str()}) {
        status = -1;
        EXPECT_EQ(prog_run_next(text, &status), 1) << text;
        EXPECT_EQ(status, 1);
    }
    EXPECT_EQ(entered, 2);
}

TEST(SetNext, FormsOfTheSuccessorName) {
    use_test_table();
    module = "KSIM";  // a module whose programs have no directory of their own
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {
        {"p03", "KSIM0302.OVR"},   {"PXXAP07", "XXAP0702.OVR"}, {"MAINMENU", "KSTRM.OVR"},
        {"mainmenu", "KSTRM.OVR"}, {"P-1", "KSIM0002.OVR"},     {"PKSFXXY", "KSFX0002.OVR"},
        {"P5", "KSIM0002.OVR"},
    };
    for (const Case& c : cases) {
        next_name = c.name;
        int status = -1;
        prog_run_next("KSTS0102.OVR", &status);
        EXPECT_EQ(status, 0);
        EXPECT_STREQ(prog_next_text, c.text) << c.name;
    }
}

TEST(SetNext, DirectoryFromCompanyFileAndPathTableAndFallbackToMenu) {
    use_test_table();
    std::string err;
    CompanySetup co;
    co.module = "KSTS";
    co.company = "01";
    co.name = "Test company";
    co.program_paths[0] = 1;
    co.program_paths[3] = 2;
    co.program_paths[5] = 7;  // beyond the path table: KPROGS
    ASSERT_EQ(tbl_write_company(tbl_company_name(kuser, "KSTS", "01"), co, &err), 0) << err;
    ASSERT_EQ(tbl_write_pathtb(kuser + "UTPATHTB.DAT", {"/opt/menu/", "/opt/progs/"}, &err), 0) << err;
    ASSERT_EQ(cfg_set_station_company("KSTS", "01"), 0);
    setenv("KPROGS", kuser.c_str(), 1);

    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"P03", "/opt/progs/KSTS0302.OVR"},
        {"P05", kuser + "KSTS0502.OVR"},
        {"P04", "/opt/menu/KSTS0002.OVR"},  // not installed: the module menu
    };
    for (const Case& c : cases) {
        next_name = c.name;
        int status = -1;
        prog_run_next("KSTS0102.OVR", &status);
        EXPECT_EQ(prog_next_text, c.text) << c.name;
    }
    co.program_paths[0] = 0;  // the module menu itself not installed: the product menu
    ASSERT_EQ(tbl_write_company(tbl_company_name(kuser, "KSTS", "01"), co, &err), 0) << err;
    next_name = "P04";
    int status = -1;
    prog_run_next("KSTS0102.OVR", &status);
    EXPECT_STREQ(prog_next_text, "KSTRM.OVR");
    unsetenv("KPROGS");
    for (const char* f : {"UTAPPLTB.DAT", "UTPATHTB.DAT", "KSTS01DS.DAT"}) unlink((kuser + f).c_str());
}

TEST(Leave, ReleasesEverySlotLockAndHeapBlock) {
    use_test_table();
    lock_file = kuser + "LOCKTEST.DAT";
    child::write_file(lock_file, std::string(100, 'x'));
    int status = -1;
    prog_run_next("KSTS0902.OVR", &status);
    EXPECT_EQ(status, 0);
    for (int s = 0; s < DB_SLOT_COUNT; ++s) EXPECT_EQ(db_slots[s].handle, SLOT_FREE) << s;
    EXPECT_EQ(mem_alloc(100), first_block);  // the heap starts afresh
    mem_reset();

    // The record is free for another open of the file.
    int slot = -1;
    ASSERT_EQ(db_open(lock_file.c_str(), 0, &slot), 0);
    db_slots[slot].reclen = 10;
    EXPECT_EQ(lock_acquire(1, slot), 0);
    db_close(slot);
}

TEST(AbortMenu, ResumesOrLeavesByKey) {
    const std::string prompt = "Abort exit, Quit, Product menu, Module menu:";
    // Another key rings the bell and asks again; A resumes with the window that was current.
    ChildResult r = child_run([] {
        win_current = 3;
        kbd_abort_menu(0);
        return win_current;
    }, {{prompt, "z"}, {prompt, "a"}});
    EXPECT_TRUE(r.returned) << r.output;
    EXPECT_EQ(r.value, 3);
    EXPECT_NE(r.output.find("\a"), std::string::npos);

    struct Case {
        const char* module;
        const char* key;
        const char* next;
    } cases[] = {{"KSIM", "M", "KSIM0002.OVR"}, {"KSTR", "m", "KSTRM.OVR"}, {"KSIM", "p", "KSTRM.OVR"},
                 {"KSIM", "Q", "unchanged"}};
    for (const Case& c : cases) {
        ChildResult x = child_run([&c] {
            std::strcpy(prog_next_text, "unchanged");
            std::strcpy(prog_ctx.module, c.module);
            kbd_abort_menu(0);
            return 0;
        }, {{prompt, c.key}});
        EXPECT_TRUE(x.left) << c.key << x.output;
        EXPECT_EQ(x.next_text, c.next) << c.module << " " << c.key;
    }
}

// ---- processes ----

struct ChainRun {
    std::string dir;
    child::Result r;
    std::string args() const { return child::read_file(dir + "args.txt"); }
    std::string log() const { return child::read_file(dir + "log.txt"); }
};

// Runs exe with an optional next-program text in a fresh directory that holds
// a recording loader stand-in (unless loader is false) and is the program
// directory (KPROGS) then. Keys on its input answer the messages and prompts
// on the way.
ChainRun run(const std::string& exe, const std::string& text, std::map<std::string, std::string> env = {},
        bool loader = true, const std::string& input = "xxxxxxxx") {
    ChainRun x;
    x.dir = child::temp_dir(KS_BUILD_DIR, "chain");
    if (loader) {
        child::fake_loader(x.dir);
        if (!env.count("KPROGS")) env["KPROGS"] = x.dir;
    }
    env["KUSER"] = x.dir;
    env["KSTEST_LOG"] = x.dir + "log.txt";
    std::vector<std::string> args;
    if (!text.empty()) args.push_back(text);
    x.r = child::run({exe, args, env, x.dir, input});
    return x;
}

TEST(Chain, OtherGroupsAndModulesStartThroughTheLoader) {
    struct Case {
        std::string exe, text, action, args;
    } cases[] = {
        {BIN + "KSIN0002.EXE", "KSIN2502.OVR", "", "KSIN0402.EXE\nKSIN2502.OVR\n"},
        {BIN + "KSIN0002.EXE", "/opt/ks/KSIN2502.OVR", "", "/opt/ks/KSIN0402.EXE\n/opt/ks/KSIN2502.OVR\n"},
        {BIN + "KSAP0002.EXE", "KSAP0502.OVR", "", "KSAP0102.EXE\nKSAP0502.OVR\n"},
        {BIN + "KSIN0802.EXE", "KSTRM.OVR", "", "KSTRM.EXE\nKSTRM.OVR\n"},
        {BIN + "KSIN0802.EXE", "UTIL0202.OVR", "", "UTIL0002.EXE\nUTIL0202.OVR\n"},
        // A program's successor: its module menu, another module's program.
        {PROG, "KSIN1702.OVR", "next=P00", "KSIN0002.EXE\nKSIN0002.OVR\n"},
        {PROG, "KSIN1702.OVR", "next=PKSAP05", "KSAP0002.EXE\nKSAP0502.OVR\n"},
        // Lower case reaches the hosting group instead of group 00 over and over.
        {PROG, "ksin2502.ovr", "", "ksin0402.EXE\nksin2502.ovr\n"},
    };
    for (const Case& c : cases) {
        ChainRun x = run(c.exe, c.text, {{"KSTEST_ACTION", c.action}});
        EXPECT_EQ(x.r.status, 0) << c.text << "\n" << x.r.out;
        EXPECT_EQ(x.args(), c.args) << c.exe << " " << c.text << "\n" << x.r.out;
    }
}

// A loader put into the current directory is never started: only the one of
// the program directory.
TEST(Chain, ALoaderInTheCurrentDirectoryIsNotStarted) {
    const std::string progs = child::temp_dir(KS_BUILD_DIR, "progs");
    ChainRun x = run(PROG, "KSIN1702.OVR", {{"KSTEST_ACTION", "next=P18"}, {"KPROGS", progs}});
    EXPECT_EQ(x.args(), "");
    EXPECT_NE(x.r.out.find("Error in loading overlay -KSIN1802.OVR"), std::string::npos) << x.r.out;
}

TEST(Chain, HostedProgramRunsInProcessAndIsEnteredAgainWhenItReturns) {
    ChainRun x = run(PROG, "ksin1702.ovr", {{"KSTEST_ACTION", "return"}});
    EXPECT_EQ(x.r.status, 0) << x.r.out;
    EXPECT_EQ(x.log(), "ENTER ksin1702.ovr\nENTER ksin1702.ovr\nENTER ksin1702.ovr\n");
    EXPECT_EQ(x.args(), "");
}

TEST(Chain, LoadErrorFallsBackToModuleMenuThenProductMenu) {
    // No loader anywhere: every start fails.
    ChainRun x = run(PROG, "KSIN1702.OVR", {{"KSTEST_ACTION", "next=P18"}}, false);
    EXPECT_EQ(x.r.status, 0);
    const char* lines[] = {
        "Error in loading overlay -KSIN1802.OVR, code: x'0001' errno:",
        "Touch any key to continue:",
        "Error in loading overlay -KSIN0002.OVR, code: x'0001' errno:2:",
        "Error in loading overlay -KSTRM.OVR, code: x'0001' errno:2: status -1.",
    };
    size_t at = 0;
    for (const char* l : lines) {
        size_t p = x.r.out.find(l, at);
        ASSERT_NE(p, std::string::npos) << l << "\n" << x.r.out;
        at = p;
    }
}

TEST(Chain, TextsOfWrongLengthAreLoadErrors) {
    std::string dir57 = "/" + std::string(55, 'd') + "/";
    struct Case {
        std::string text;
        bool runs;
    } cases[] = {
        {dir57 + "KSIN1702.OVR", true},         // 69 characters
        {dir57 + "KSIN1702.OVR" + "X", false},  // 70: cut to 69 it would name KSIN17
        {dir57 + "KSIN1702.OVRKSIN1702.OVR", false},
        {"17.OVR", false},
        {"KSTRM.OV", false},
    };
    for (const Case& c : cases) {
        ChainRun x = run(PROG, c.text, {{"KSTEST_ACTION", "next=MAINMENU"}}, false);
        EXPECT_EQ(x.log().empty(), !c.runs) << c.text << "\n" << x.r.out;
        bool load_error = x.r.out.find("Error in loading overlay -" + c.text.substr(0, 69) + ",") != std::string::npos;
        EXPECT_EQ(load_error, !c.runs) << c.text << "\n" << x.r.out;
        EXPECT_EQ(x.r.status, 0);
    }
}

TEST(Loader, StartsTheNamedExecutableWithTheText) {
    std::string progs = child::temp_dir(KS_BUILD_DIR, "progs");
    std::string other = child::temp_dir(KS_BUILD_DIR, "other");
    for (const std::string& d : {progs, other})
        child::write_file(d + "KSIN0402.EXE", "#!/bin/sh\necho \"$0|$1|$#\"\n", true);
    struct Case {
        std::string name, expect;
    } cases[] = {
        {"KSIN0402.EXE", progs + "KSIN0402.EXE|KSIN2502.OVR|1"},
        {"ksin0402.exe", progs + "KSIN0402.EXE|KSIN2502.OVR|1"},
        {other + "KSIN0402.EXE", other + "KSIN0402.EXE|KSIN2502.OVR|1"},
    };
    for (const Case& c : cases) {
        auto r = child::run({BIN + "KSTRMC.EXE", {c.name, "KSIN2502.OVR"}, {{"KPROGS", progs}}, progs, ""});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, c.expect + "\n");
    }
    // A bare name not in KPROGS is taken from the loader's own directory: the
    // real inventory group 08, asked for a program no group hosts, reports the
    // load error and goes on to the product menu, which cannot be started.
    std::string empty = child::temp_dir(KS_BUILD_DIR, "empty");
    auto r = child::run({BIN + "KSTRMC.EXE", {"KSIN0802.EXE", "KSIN9902.OVR"}, {{"KPROGS", empty}}, empty, "x"});
    EXPECT_NE(r.out.find("Error in loading overlay -KSIN9902.OVR, code: x'0001'"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("-KSTRM.OVR, code: x'0001' errno:2: status -1."), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0);
}

TEST(Loader, RefusesNamesThatAreNotExecutablesOfTheSystem) {
    for (const char* name : {"BAD.EXE", "KSIN04.EXE", "/bin/sh", "KSIN0402.EXE;sh", "KS1N0402.EXE",
                             "KSIN0402.OVR", "../KSTRMC.EXE", ""}) {
        auto r = child::run({BIN + "KSTRMC.EXE", {name, "KSIN2502.OVR"}, {}, "", ""});
        EXPECT_NE(r.status, 0) << name;
        EXPECT_NE(r.out.find("KSTRMC:"), std::string::npos) << name << ": " << r.out;
    }
}

}  // namespace
