// Program start-up: access codes (typed unseen, refused unless exactly right),
// the company look-up and company record, the working date.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/progstart.h"
#include "runtime/screen/msg.h"
#include "tests/support/child_run.h"
#include "tests/support/datafix.h"
#include "tools/setup/lib/tables.h"

namespace {

class StartTest : public ::testing::Test {
protected:
    // The company record is written for KSIN 01 whatever companies are listed. A test that lists
    // KSIN 02 therefore finds no company file, and one that lists only KSAP leaves KSIN without a
    // company.
    void install(std::vector<std::pair<std::string, std::string>> companies = {{"KSIN", "01"}}) {
        child_install(fix.dir, companies, std::string(KS_BUILD_DIR) + "/files");
        CompanySetup co;
        co.module = "KSIN";
        co.company = "01";
        co.name = "Test Company";
        co.title = "Test Edition";
        std::memset(co.program_paths, 1, sizeof co.program_paths);
        co.access_codes[0] = 555;       // the module menu never asks
        // The index is a program number or an action such as ACC_ADD. Entry 5 is not set, and the
        // check with code 5 expects no prompt.
        co.access_codes[7] = 4321;
        co.access_codes[8] = 12345;
        // 1234 is the beginning of 12345, so a comparison that stopped at the shorter code would
        // wrongly accept 12345 for program 9.
        co.access_codes[9] = 1234;
        co.access_codes[ACC_ADD] = 31337;
        std::string error;
        ASSERT_EQ(tbl_write_company(tbl_company_name(fix.dir, "KSIN", "01"), co, &error), 0) << error;
    }
    void SetUp() override { install(); }

    // The lengths include the terminating zero: "KSIN" is 4 + 1 bytes, "03.00" 5 + 1, "Test
    // Program" 12 + 1. The function is static so that the capture-less lambdas run in the child
    // can call it.
    static void context(int program) {
        std::memcpy(prog_ctx.module, "KSIN", 5);
        std::memcpy(prog_ctx.version, "03.00", 6);
        std::memcpy(prog_ctx.title, "Test Program", 13);
        prog_ctx.program = static_cast<uint8_t>(program);
    }
    static bool ends_with(const std::string& s, const std::string& tail) {
        // The length is tested first because the unsigned subtraction would wrap for a string
        // shorter than the tail.
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    }
    DataFix fix;
};

TEST_F(StartTest, AccessCodesAreTypedUnseenAndMustMatchExactly) {
    // Each step pairs a text to wait for with the keys to send then. expected is what acc_check
    // returns, and a null shown skips the search of the output.
    struct Case {
        const char* what;
        const char* module;
        const char* company;
        int code;
        std::vector<ChildStep> steps;
        int expected;
        const char* shown;
    };
    // Code 8 is 12345: of the typed 123456 the sixth digit is not taken, so the answer still
    // matches. Code 9 is 1234, and there 12345 fits the entry but is refused with 22. Code numbers
    // out of range give 22 without a prompt. A missing company file gives 66, yet KSIM passes with
    // 0 for a company that was never set up.
    const Case cases[] = {
        {"no code required", "KSIN", "01", 5, {}, 0, nullptr},
        {"wrong code", "KSIN", "01", 7, {{"Authorization For Program KSIN07:", "1234\r"}}, 22, nullptr},
        {"right code for Add", "KSIN", "01", ACC_ADD, {{"Authorization For Add:", "31337\r"}}, 0,
         "Enter KSIN Company 01's Authorization For Add:"},
        {"sixth digit only rings", "KSIN", "01", 8, {{"Authorization", "123456\r"}}, 0, nullptr},
        {"five digits for a four-digit code", "KSIN", "01", 9, {{"Authorization", "12345\r"}}, 22, nullptr},
        {"empty answer", "KSIN", "01", 9, {{"Authorization", "\r"}}, 22, nullptr},
        {"not digits", "KSIN", "01", 9, {{"Authorization", "12a4\r"}}, 22, nullptr},
        {"help first", "KSIN", "01", ACC_ADD,
         {{"Authorization", keys::F1}, {"Touch any key to continue:", "x"}, {"", "31337\r"}}, 0,
         "AUTHORIZATION CODE"},
        {"code number above 107", "KSIN", "01", 108, {}, 22, nullptr},
        {"negative code number", "KSIN", "01", -1, {}, 22, nullptr},
        {"company file missing", "KSIN", "02", 5, {}, 66, nullptr},
        {"module without rights", "KSIM", "02", 5, {}, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChildResult r = child_run(
            [&] {
                child_station_up();
                // The program stays 5 in every case, while the prompt for code 7 names KSIN07: the
                // number shown comes from the code being checked.
                context(5);
                return acc_check(c.module, c.company, c.code);
            },
            c.steps);
        ASSERT_TRUE(r.returned) << r.output;
        EXPECT_EQ(r.value, c.expected);
        // Catches a case that returns the right value although one of its prompts never appeared.
        EXPECT_EQ(r.steps_done, static_cast<int>(c.steps.size()));
        if (c.shown) EXPECT_NE(r.output.find(c.shown), std::string::npos) << r.output;
        if (c.steps.empty()) EXPECT_EQ(r.output.find("Authorization"), std::string::npos);
        // The typed code is never shown.
        for (const char* secret : {"31337", "12345", "1234"})
            EXPECT_EQ(r.output.find(secret), std::string::npos) << secret;
        // "Add Selected." is 13 characters long; whatever follows it on the row is not compared.
        if (c.expected == 0 && c.code == ACC_ADD) EXPECT_EQ(r.row(22).substr(0, 13), "Add Selected.");
        // A refusal after a prompt must leave the prompt row blank across all 80 columns.
        if (c.expected == 22 && !c.steps.empty()) EXPECT_EQ(r.row(22), std::string(80, ' '));
    }
}

TEST_F(StartTest, StartUpChecksTheCodeAndLoadsTheCompany) {
    ChildResult r = child_run(
        [] {
            // The child begins with the parent's globals, so the flags are cleared here instead of
            // being left as an earlier test set them.
            cfg_station_set_up = 0;
            msg_up = 0;
            context(7);
            int rc = prog_startup();
            const bool named = std::strcmp(reinterpret_cast<const char*>(prog_ctx.company_rec + CO_NAME),
                                           "Test Company") == 0;
            // Packs three checks into the one integer a child can return: 0 * 100 + 10 + 1 = 11
            // only when start-up succeeded, company 01 was chosen and its name was loaded. A
            // result of 22 with neither would give 2200.
            return rc * 100 + (std::strcmp(prog_ctx.company, "01") == 0) * 10 + named;
        },
        {{"Authorization For Program KSIN07:", "4321\r"}});
    ASSERT_TRUE(r.returned) << r.output;
    EXPECT_EQ(r.value, 11);
}

TEST_F(StartTest, RefusalsShowTheirMessageAndGoToTheModuleMenu) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> companies;
        std::vector<ChildStep> steps;
        const char* message;
    };
    // Program 7's code is 4321, so "9" is refused. The other two cases fail before any code is
    // asked for, so their only step answers the message.
    const Case cases[] = {
        {"wrong code", {{"KSIN", "01"}},
         {{"Authorization For Program KSIN07:", "9\r"}, {"Touch any key to continue:", "x"}},
         "Access refused"},
        {"company file missing", {{"KSIN", "02"}}, {{"Touch any key to continue:", "x"}},
         "The company file KSIN02DS.DAT does not exist."},
        {"no company for the module", {{"KSAP", "01"}}, {{"Touch any key to continue:", "x"}},
         "No company has been chosen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Installs again over what SetUp made, this time with the companies of the case.
        install(c.companies);
        ChildResult r = child_run(
            [] {
                cfg_station_set_up = 0;
                msg_up = 0;
            msg_up = 0;
                context(7);
                prog_startup();
                return -1;   // not reached: the program must not run
            },
            c.steps);
        // A refused start-up does not return to its caller. left tells that the child went on to
        // another program, and next_text names it.
        ASSERT_TRUE(r.left) << r.output;
        EXPECT_TRUE(ends_with(r.next_text, "KSIN0002.OVR")) << r.next_text;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

TEST_F(StartTest, ModuleMenuNeverAsksAndGetsNoCompanyAs25) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> companies;
        int expected;
    };
    // With KSIN 01 installed the menu starts with 0; with only KSAP listed, KSIN has no company
    // and the caller gets 25 to deal with.
    const Case cases[] = {{{{"KSIN", "01"}}, 0}, {{{"KSAP", "01"}}, 25}};
    for (const Case& c : cases) {
        install(c.companies);
        ChildResult r = child_run(
            [] {
                cfg_station_set_up = 0;
                msg_up = 0;
            msg_up = 0;
                // Program 0 is the module menu. Its entry in the company record holds 555, so a
                // start-up that did ask would show the prompt searched for below.
                context(0);
                return prog_startup();
            },
            {});
        ASSERT_TRUE(r.returned) << r.output;
        EXPECT_EQ(r.value, c.expected);
        EXPECT_EQ(r.output.find("Authorization"), std::string::npos);
        EXPECT_EQ(r.output.find("Touch any key"), std::string::npos);   // the menu asks itself
    }
}

TEST_F(StartTest, InvalidWorkingDateBecomesToday) {
    {
        // Station 1 (TERMNO of the fixture) is record 2.
        std::fstream f(fix.dir + "UTCONFIG.DAT", std::ios::in | std::ios::out | std::ios::binary);
        // Records count from zero, so record 2 begins two record sizes into the file. Opening for
        // both reading and writing keeps the rest of the contents.
        f.seekp(2 * CFG_RECORD_SIZE + ST_WORK_DATE);
        // Eight characters and the terminating zero, well formed but not a date, as February has
        // no 30th. The enclosing block closes the file, and so flushes it, before the child reads
        // it.
        f.write("02/30/91", 9);
    }
    ChildResult r = child_run(
        [] {
            cfg_station_set_up = 0;
            msg_up = 0;
            // As program 0 the start-up asks for no access code, so the child needs no steps.
            context(0);
            prog_startup();
            char today[9];
            dt_now_text(today, nullptr);
            // Nine bytes take in the terminating zero, so the stored date must end where today's
            // does.
            return std::memcmp(cfg_station + ST_WORK_DATE, today, 9) == 0 ? 1 : 0;
        },
        {});
    ASSERT_TRUE(r.returned) << r.output;
    EXPECT_EQ(r.value, 1);
}

}  // namespace
