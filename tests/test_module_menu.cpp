// The module menus KSIN00 and KSAP00: numbered choices, New, Date, Help and
// the payables path correction; and, on a pseudo-terminal, the product menu
// and station set-up stand-ins with the module menus as an operator meets them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/progstart.h"
#include "runtime/programs/module_menu.h"
#include "runtime/screen/msg.h"
#include "tests/support/child_run.h"
#include "tests/support/datafix.h"
#include "tests/support/pty_term.h"
#include "tools/setup/lib/tables.h"

namespace {

const std::string files_dir = std::string(KS_BUILD_DIR) + "/files";
const std::string bin_dir = KS_BIN_DIR;

bool ends_with(const std::string& s, const std::string& tail) {
    // The size is compared first because the subtraction would wrap round for a text shorter than
    // the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string file_bytes(const std::string& path) {
    // A file that can't be opened gives an empty string, not an error, so callers notice it only
    // through their own checks.
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void put_bytes(const std::string& path, long offset, const std::string& bytes) {
    // Opening for both reading and writing keeps the existing contents, so only the given bytes
    // change. It does not create a missing file.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string text_at(const std::string& bytes, size_t offset, size_t cap) {
    std::string s = bytes.substr(offset, cap);
    // Stops at the first zero byte. A field filled to its full width has none, and find then
    // returns npos, which keeps all cap characters.
    return s.substr(0, s.find('\0'));
}

// Station 1 (TERMNO of the fixtures) is record 2 of the configuration file.
constexpr long STATION_RECORD = 2L * CFG_RECORD_SIZE;

// Gives the inventory module companies 01 and 02 and the payables module only 01. The tests count
// on the gaps: 07 and 09 must have no company file.
class ModuleMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        child_install(fix.dir, {{"KSIN", "01"}, {"KSAP", "01"}}, files_dir);
        for (const char* f : {"KSINSCFM.DAT", "KSAPSCFM.DAT"})
            std::filesystem::copy_file(files_dir + "/" + f, fix.dir + f,
                                       std::filesystem::copy_options::overwrite_existing);
        company("KSIN", "01", "First Company");
        company("KSIN", "02", "Second Company");
        company("KSAP", "01", "First Company");
    }
    // Writes the company file with a path for its programs, except for unused_program, whose entry
    // becomes 0 and so marks it as not installed. The default -1 leaves none out. A test may call
    // this again to replace a company made in SetUp.
    void company(const char* module, const char* code, const char* name, int unused_program = -1) {
        CompanySetup co;
        co.module = module;
        co.company = code;
        co.name = name;
        co.title = "Test Edition";
        std::memset(co.program_paths, 1, 100);
        if (unused_program >= 0) co.program_paths[unused_program] = 0;
        std::string error;
        ASSERT_EQ(tbl_write_company(tbl_company_name(fix.dir, module, code), co, &error), 0) << error;
    }
    std::string config() const { return fix.dir + "UTCONFIG.DAT"; }
    // Sets what a menu routine expects to find when a test calls it directly, without going
    // through ksin00_main or ksap00_main.
    static void context(const char* module, const char* company) {
        std::strcpy(prog_ctx.module, module);
        std::strcpy(prog_ctx.company, company);
        std::strcpy(prog_ctx.version, "03.00");
        prog_ctx.program = 0;
    }
    DataFix fix;
};

TEST_F(ModuleMenuTest, NumberedChoicesStartTheModulesProgramsOrTheProductMenu) {
    struct Case {
        int (*menu)();
        std::vector<std::string> answers;
        const char* next;      // end of the next-program text
        bool refused;          // message 62 was shown first
    };
    // A refused number must leave the menu open, so those cases add a second answer that leads
    // out. The limits differ by module: 52 starts an inventory program but is refused in payables,
    // where 53 is taken.
    const Case cases[] = {
        {ksin00_main, {"0"}, "KSTRM.OVR", false},
        {ksin00_main, {"12"}, "KSIN1202.OVR", false},
        {ksin00_main, {"35", "52"}, "KSIN5202.OVR", true},
        {ksin00_main, {"Q"}, "KSTRM.OVR", false},
        {ksap00_main, {"52", "53"}, "KSAP5302.OVR", true},
        {ksap00_main, {"26", "25"}, "KSAP2502.OVR", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers.front());
        std::vector<ChildStep> steps;
        for (const std::string& a : c.answers) steps.push_back({"Select- Quit,Help,Date,New,#:", a + "\r"});
        // A choice that starts another program ends the child without a return from the menu, so
        // the test looks at r.left and the next-program text, not at a value.
        ChildResult r = child_run(
            [&] {
                child_station_up();
                return c.menu();
            },
            steps);
        ASSERT_TRUE(r.left) << r.output;
        EXPECT_TRUE(ends_with(r.next_text, c.next)) << r.next_text;
        // For the product menu only the end of the name is checked; a module's program must also
        // carry exactly the fixture's directory in front.
        if (std::string(c.next) != "KSTRM.OVR") {
            EXPECT_EQ(r.next_text, fix.dir + c.next);   // the program's directory from the path table
        }
        // Works in both directions: the message must appear when a number is refused and must be
        // absent when the first answer is accepted.
        EXPECT_EQ(r.output.find("Invalid answer") != std::string::npos, c.refused) << r.output;
    }
}

TEST_F(ModuleMenuTest, MenuScreenNamesTheProgramsUnderTheTitleLines) {
    ChildResult r = child_run(
        [] {
            child_station_up();
            return ksin00_main();
        },
        {{"Select- Quit,", "0\r"}});
    // Choice 0 is there only to end the menu; the rows checked below, counted from 0, are what the
    // screen held when the child left.
    ASSERT_TRUE(r.left) << r.output;
    EXPECT_NE(r.row(0).find("Inventory Control"), std::string::npos) << r.row(0);
    EXPECT_NE(r.row(1).find(" 01-First Company "), std::string::npos) << r.row(1);
    EXPECT_NE(r.row(4).find("01 Inventory Items"), std::string::npos) << r.row(4);
    EXPECT_NE(r.row(19).find("55 Import Data"), std::string::npos) << r.row(19);
    EXPECT_NE(r.row(20).find("0 returns to the product menu."), std::string::npos) << r.row(20);
}

TEST_F(ModuleMenuTest, NewRefusesInvalidCodesAndMissingCompaniesAndRecordsTheChoice) {
    ChildResult r = child_run(
        [this] {
            child_station_up();
            context("KSIN", "01");
            int rc = menu_enter_company();
            // Room for a two-character company code and its zero, cleared beforehand so that an
            // unfilled buffer compares as different.
            char stored[3] = {};
            cfg_station_company("KSIN", stored);
            const bool named = std::strcmp(reinterpret_cast<const char*>(prog_ctx.company_rec + CO_NAME),
                                           "Second Company") == 0;
            // The child hands back a single int, so each check gets its own decimal digit. Result
            // 0, code stored for the station, code in the context and name loaded give 0 + 100 +
            // 10 + 1 = 111, and a 0 digit tells which of the last three failed.
            return rc * 1000 + (std::strcmp(stored, "02") == 0) * 100 +
                   (std::strcmp(prog_ctx.company, "02") == 0) * 10 + named;
        },
        {{"Enter New Company Number", "00\r"},
         {"Invalid answer", "0\r"},              // one character only
         {"Invalid answer", "07\r"},
         {"KSIN07DS.DAT does not exist", "x"},    // the window waits for a key
         {"Enter New Company Number", "02\r"}});
    ASSERT_TRUE(r.returned) << r.output;
    EXPECT_EQ(r.value, 111);
    // All five steps must be used up: three refused codes, the key that closes the window, and the
    // accepted 02.
    EXPECT_EQ(r.steps_done, 5);

    ChildResult back = child_run(
        [] {
            child_station_up();
            context("KSIN", "01");
            return menu_enter_company();
        },
        {{"Enter New Company Number", keys::UP}});
    ASSERT_TRUE(back.returned) << back.output;
    // 45 is the result for backing out with the Up key, here and in the date entry alike.
    EXPECT_EQ(back.value, 45);
}

TEST_F(ModuleMenuTest, DateAsksTheOrderTheFirstTimeAndStoresTheDateMonthFirst) {
    put_bytes(config(), 50, std::string(1, '\0'));                  // no date order chosen yet
    // The length 9 takes in the terminating zero, so the field holds a complete string whatever
    // was there before.
    put_bytes(config(), STATION_RECORD + ST_WORK_DATE, std::string("06/15/91", 9));
    put_bytes(config(), STATION_RECORD + ST_VIDEO_MODE, "\x09");      // a video mode the load rewrites
    // Read after the preparations and before the child starts, so any difference found later was
    // made by the child.
    const std::string before = file_bytes(config());
    ChildResult r = child_run(
        [] {
            child_station_up();
            context("KSIN", "01");
            // Must be read before the date entry, which replaces the order with the one the
            // operator chooses.
            const int order_before = dt_system_order;
            int rc = menu_enter_date();
            return rc * 1000 + order_before * 100 + dt_system_order * 10 +
                   (std::strcmp(dt_today_text, "25/12/90") == 0);
        },
        {{"(1=MM/DD/YY,2=DD/MM/YY)", "2\r"}, {"", "25/12/90\r"}});
    // The second step waits for no particular text, since the date question follows as soon as the
    // order is answered.
    ASSERT_TRUE(r.returned) << r.output;
    EXPECT_EQ(r.value, 21);   // result 0, order 0 then 2, the today text day first
    EXPECT_EQ(r.steps_done, 2);
    const std::string after = file_bytes(config());
    // Ends the test if the file has changed length, before single bytes are read at fixed offsets.
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[50], 2);
    // The order governs only typing and display: 25/12/90 typed day first is kept in the file as
    // 12/25/90.
    EXPECT_EQ(text_at(after, STATION_RECORD + ST_WORK_DATE, 9), "12/25/90");
    // The station's record is the one in the file with only its working date
    // changed: the video mode the load rewrote in memory stays as stored.
    std::string expected = before;
    expected[50] = 2;
    // Replaces the eight date characters only and leaves the zero after them in place.
    expected.replace(STATION_RECORD + ST_WORK_DATE, 8, "12/25/90");
    // Comparing the whole file also catches a write to another station's record or to another
    // field of this one.
    EXPECT_TRUE(after == expected);
    EXPECT_EQ(after[STATION_RECORD + ST_VIDEO_MODE], 9);
}

TEST_F(ModuleMenuTest, DateEntryRefusalsAndBackingOut) {
    struct Case {
        const char* what;
        int order;                      // byte 50 of the system record
        std::vector<ChildStep> steps;
        int result;
        const char* stored;             // working date in the file afterwards
        int stored_order;
    };
    // Two cases need a closer look. "0704" shows that the separators and the year may be left out;
    // the date becomes 07/04/91. In the last case, going back to the order question keeps the
    // typed 01/02/91, so Enter alone accepts it, and read day first it is stored as 02/01/91.
    const Case cases[] = {
        {"back out of the order question", 0, {{"New Date", keys::UP}}, 45, "06/15/91", 0},
        {"order other than 1 or 2", 0,
         {{"New Date", "3\r"}, {"Invalid answer", "1\r"}, {"", "07/04/91\r"}}, 0, "07/04/91", 1},
        {"invalid date asked again", 1,
         {{"Enter New Date", "13/45/90\r"}, {"Invalid answer", "0704\r"}}, 0, "07/04/91", 1},
        {"back on an invalid date keeps the date", 1,
         {{"Enter New Date", "99"}, {"", keys::UP}}, 0, "06/15/91", 1},
        {"back from the date to the order question", 0,
         {{"New Date", "2\r"}, {"", "01/02/91" + keys::UP}, {"", "2\r"}, {"", "\r"}}, 0, "02/01/91", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_bytes(config(), 50, std::string(1, static_cast<char>(c.order)));
        // The cases share one configuration file, so the order and the date are put back before
        // each of them.
        put_bytes(config(), STATION_RECORD + ST_WORK_DATE, std::string("06/15/91", 9));
        const std::string before = file_bytes(config());
        ChildResult r = child_run(
            [] {
                child_station_up();
                context("KSIN", "01");
                // Remembered so that a back-out that still changed the order returns -1, a value
                // no case expects, instead of 45.
                const int order_before = dt_system_order;
                const int rc = menu_enter_date();
                // Backing out leaves the date order as it was.
                return rc == 45 && dt_system_order != order_before ? -1 : rc;
            },
            c.steps);
        ASSERT_TRUE(r.returned) << r.output;
        EXPECT_EQ(r.value, c.result);
        EXPECT_EQ(r.steps_done, static_cast<int>(c.steps.size()));
        const std::string after = file_bytes(config());
        // After a back-out the whole file must be as before, including the order byte, even if an
        // order had already been typed.
        if (c.result == 45) {
            EXPECT_TRUE(after == before);   // nothing written
        }
        EXPECT_EQ(text_at(after, STATION_RECORD + ST_WORK_DATE, 9), c.stored);
        EXPECT_EQ(after[50], c.stored_order);
    }

    ChildResult unset = child_run(
        [] {
            child_station_up();
            // Cleared after the start-up, which would otherwise have to work with a station that
            // isn't set up. With no steps given, the result 62 must come before any question is
            // asked.
            cfg_station_set_up = 0;
            return menu_enter_date();
        },
        {});
    ASSERT_TRUE(unset.returned);
    EXPECT_EQ(unset.value, 62);

    // A station record that cannot be written back is reported and returned,
    // and the working date in memory stays the one in the file.
    put_bytes(config(), 50, "\x01");
    put_bytes(config(), STATION_RECORD + ST_WORK_DATE, std::string("06/15/91", 9));
    ChildResult lost = child_run(
        [this] {
            child_station_up();
            context("KSIN", "01");
            // The station has been loaded by now, so the date entry itself still works. Its record
            // starts at twice the record size, beyond the shortened file, so writing it back has
            // to fail.
            std::filesystem::resize_file(config(), CFG_RECORD_SIZE);   // record 0 only
            const int rc = menu_enter_date();
            // Result and check are packed as tens and units: error 5 with the old date still in
            // memory gives 5 * 10 + 1 = 51. Comparing 9 characters includes the terminating zero.
            return rc * 10 + (std::strncmp(reinterpret_cast<const char*>(cfg_station + ST_WORK_DATE),
                                           "06/15/91", 9) == 0);
        },
        {{"Enter New Date", "07/04/91\r"}});
    ASSERT_TRUE(lost.returned) << lost.output;
    EXPECT_EQ(lost.value, 51);   // 5: short read
    EXPECT_NE(lost.output.find("not read or written in full"), std::string::npos);
}

TEST_F(ModuleMenuTest, TitleLineShowsTheWorkingDateStampedAtStartUp) {
    // February 30 is no real date, so if the title line showed the stored text unchanged it could
    // not match today's date.
    put_bytes(config(), STATION_RECORD + ST_WORK_DATE, std::string("02/30/91", 9));
    ChildResult r = child_run(
        [] {
            child_station_up();
            return ksin00_main();
        },
        {{"Select- Quit,", "0\r"}});
    ASSERT_TRUE(r.left) << r.output;
    char today[9], clock[6];
    // The expected text is made in the test's own process, so the order is set here too, not taken
    // over from the child.
    dt_order = 0;
    dt_now_text(today, clock);
    // The date takes the last eight columns, 72 to 79, of an 80-column line.
    EXPECT_EQ(r.row(0).substr(72, 8), today) << r.row(0);
}

TEST_F(ModuleMenuTest, HelpShowsTheOverviewOfAnInstalledProgram) {
    // Writes company 01 again with entry 40 set to 0, so that 40 is a well-formed number that
    // still has to be refused.
    company("KSIN", "01", "First Company", 40);
    ChildResult r = child_run(
        [] {
            child_station_up();
            context("KSIN", "01");
            return menu_select_program_help();
        },
        {{"Select Program Number", "40\r"},             // not installed
         {"Invalid answer", "A\r"},                    // not a number
         {"Invalid answer", "5\r"},
         {"Touch any key to continue:", "x"}});
    ASSERT_TRUE(r.returned) << r.output;
    EXPECT_EQ(r.value, 0);
    EXPECT_NE(r.output.find("REFERENCE MASTER"), std::string::npos) << r.output;

    // Company 09 has no file, so there is no path table to choose from. The routine must return 1
    // without asking anything, hence the empty list of steps.
    ChildResult missing = child_run(
        [] {
            child_station_up();
            context("KSIN", "09");
            return menu_select_program_help();
        },
        {});
    ASSERT_TRUE(missing.returned) << missing.output;
    EXPECT_EQ(missing.value, 1);
}

TEST_F(ModuleMenuTest, PayablesMenuCorrectsTheProgramPathTable) {
    const std::string path = tbl_company_name(fix.dir, "KSAP", "01");
    // Where the path table starts in the company file, one byte for each program: the entry for
    // program 50 is at 216 + 50 = 266.
    const long table = 216;
    // The starting state is 50 = 2, 52 = 1, 53 = 0 and 98 = 3. The correction must give 53 the
    // path of 50 and clear 52 and 98, so the table then reads 53 = 2, 52 = 0, 98 = 0.
    put_bytes(path, table + 50, "\x02");
    put_bytes(path, table + 52, "\x01");
    put_bytes(path, table + 53, std::string(1, '\0'));
    put_bytes(path, table + 98, "\x03");
    context("KSAP", "01");
    menu_fix_program_paths();
    std::string rec = file_bytes(path).substr(table, 216);
    EXPECT_EQ(rec[53], 2);
    EXPECT_EQ(rec[52], 0);
    EXPECT_EQ(rec[98], 0);
    // Running it again must do no harm: with 50 now at 4, program 53 keeps its 2 because only an
    // empty entry is filled.
    put_bytes(path, table + 50, "\x04");   // 53 has a path now: it stays
    menu_fix_program_paths();
    EXPECT_EQ(file_bytes(path)[table + 53], 2);
    // The correction ran in this process and not in a child, so the data files have to be closed
    // here before the fixture goes away.
    DataFix::close_all();
}

// ---- on a pseudo-terminal, as an operator meets it ----

class OperatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the finished name into this buffer, so it has to be an array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/ks_menu_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // File names are appended directly to dir throughout, so it must end in a slash.
        dir = std::string(tmpl) + "/";
    }
    // Runs even when a failed ASSERT has cut the test short, so no installation stays behind in
    // /tmp.
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The installation, made with the set-up command.
    void install(int stations) {
        setup("install " + dir + " --stations " + std::to_string(stations) + " --path " + bin_dir +
              "/ --company KSIN=01 --company KSAP=01");
        setup("company " + dir + " KSIN 01 --name 'Northwind Supply' --title 'Kestrom Vardo'");
        setup("company " + dir + " KSIN 02 --name 'Harbour Parts' --title 'Kestrom Vardo'");
        // Payables gets one company only, which is why the test below backs out of New there
        // instead of changing over to 02.
        setup("company " + dir + " KSAP 01 --name 'Northwind Supply' --title 'Kestrom Vardo'");
    }
    void setup(const std::string& args) {
        // The command goes through the shell, so a name with a space needs the single quotes its
        // caller puts round it.
        const std::string cmd = bin_dir + "/ks-setup " + args;
        // A failed ASSERT leaves only this helper; install still goes on to its next command,
        // though the test is marked as failed.
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    bool start(PtyTerm& t) {
        // TERMNO 1 makes this station 1, whose record is the one at STATION_RECORD. The
        // directories are passed with their closing slash.
        return t.start(bin_dir + "/KSTRM.EXE", {},
                       {{"KUSER", dir}, {"KFILES", files_dir + "/"}, {"KPROGS", bin_dir + "/"},
                        {"TERMNO", "1"}, {"TERM", "xterm"}},
                       dir);
    }
    std::string dir;
};

TEST_F(OperatorTest, ProductMenuToEachModuleMenuAndBack) {
    install(32);
    put_bytes(dir + "UTCONFIG.DAT", 50, std::string(1, '\0'));   // no date order chosen yet
    PtyTerm t;
    ASSERT_TRUE(start(t));
    struct Module {
        const char* choice;
        const char* title;
        const char* first_program;
        const char* refused;        // a number outside the module's programs
        std::vector<std::pair<std::string, std::string>> date;   // (awaited text, keys)
        const char* typed_date;     // as shown in the title line afterwards
        const char* stored_date;    // as the file keeps it, month first
    };
    // The order of the two rows matters. The first module finds no date order and asks for it; the
    // second finds the 2 left in the file and goes straight to the date, where 01/04/91 means 1
    // April and is stored as 04/01/91.
    const Module modules[] = {
        {"1", "Inventory Control", "01 Inventory Items", "35",
         {{"(1=MM/DD/YY,2=DD/MM/YY)", "2\r"}, {"", "25/03/91\r"}}, "25/03/91", "03/25/91"},
        {"2", "Accounts Payable", "01 Vendors", "52", {{"Enter New Date", "01/04/91\r"}}, "01/04/91", "04/01/91"},
    };
    for (const Module& m : modules) {
        SCOPED_TRACE(m.title);
        // Each pass starts from the product menu, and the 0 sent at the end of the pass before is
        // what brings it back.
        ASSERT_TRUE(t.wait_text("Choose a module"));
        t.send(std::string(m.choice) + "\r");
        ASSERT_TRUE(t.wait_text(m.first_program));
        ASSERT_TRUE(t.wait_row(0, m.title));
        EXPECT_NE(t.row(1).find(" 01-Northwind Supply "), std::string::npos) << t.screen();

        t.send("N\r");
        ASSERT_TRUE(t.wait_row(22, "Enter New Company Number"));
        t.send("00\r");
        ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
        t.send("07\r");
        ASSERT_TRUE(t.wait_text("07DS.DAT does not exist."));
        // The window about the missing file waits for a key, and the company question comes back
        // only after it.
        t.send("x");
        ASSERT_TRUE(t.wait_row(22, "Enter New Company Number"));
        if (std::string(m.choice) == "1") {
            t.send("02\r");
            ASSERT_TRUE(t.wait_row(1, " 02-Harbour Parts "));
        } else {
            t.key(TermKey::Up);   // back: the company stays
        }
        // The menu line must be back before D is sent, or the key could still go to the company
        // question.
        ASSERT_TRUE(t.wait_row(22, "Select- Quit,Help,Date,New,#:"));

        t.send("D\r");
        for (const auto& [awaited, keys] : m.date) {
            // An empty text means there is no fixed wording to wait for, so the test waits for the
            // screen to come to rest before it types.
            if (!awaited.empty()) ASSERT_TRUE(t.wait_row(22, awaited));
            else t.settle();
            t.send(keys);
        }
        // The file is read only once the new date stands in the title line, since the program runs
        // alongside the test and may not have stored it earlier.
        ASSERT_TRUE(t.wait_row(0, m.typed_date));
        const std::string cfg = file_bytes(dir + "UTCONFIG.DAT");
        EXPECT_EQ(text_at(cfg, STATION_RECORD + ST_WORK_DATE, 9), m.stored_date);
        // Holds in both passes: the first stores the order and the second must leave it alone.
        EXPECT_EQ(cfg[50], 2);

        ASSERT_TRUE(t.wait_row(22, "Select- Quit,Help,Date,New,#:"));
        t.send(std::string(m.refused) + "\r");
        ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
        t.send("0\r");
    }
    ASSERT_TRUE(t.wait_text("Choose a module"));
    t.send("Q\r");
    EXPECT_EQ(t.wait_exit(), 0);
}

TEST_F(OperatorTest, StationNotSetUpIsSetUpAndReturnsToTheProductMenu) {
    install(1);   // station 0 only: station 1 is UNDEFINED
    PtyTerm t;
    ASSERT_TRUE(start(t));
    ASSERT_TRUE(t.wait_text("station 01 is not set up"));
    ASSERT_TRUE(t.wait_text("Terminal type (1-"));
    t.send("9\r");
    // 9 is outside the range offered, so the question has to stay open with a hint.
    ASSERT_TRUE(t.wait_text("Please type one of the numbers shown."));
    // The Up key reaches the program as several characters. Were they taken as typed text, the 1
    // sent next would no longer be a valid answer.
    t.key(TermKey::Up);   // not typed text
    t.send("1\r");
    ASSERT_TRUE(t.wait_text("Station name"));
    t.send("FRONT DESK\r");
    ASSERT_TRUE(t.wait_text("Choose a module"));
    const std::string cfg = file_bytes(dir + "UTCONFIG.DAT");
    // The name must be in the file while the program is still running, and in the record of
    // station 1, not in that of station 0, which was already set up.
    EXPECT_EQ(text_at(cfg, STATION_RECORD + ST_NAME, 25), "FRONT DESK");
    // 0 leaves the product menu just as Q does in the test above, with exit status 0.
    t.send("0\r");
    EXPECT_EQ(t.wait_exit(), 0);
}

}  // namespace
