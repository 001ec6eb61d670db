// The bottom-line menu: word choices, Quit by menu type, program jumps,
// numbered choices and help.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/frame/context.h"
#include "runtime/screen/menu.h"
#include "tests/support/child_run.h"
#include "tests/support/datafix.h"
#include "tools/setup/lib/tables.h"

namespace {

// Slot 0 is a blank that no answer selects, so a result is the index of the chosen word: "ch"
// gives 2 for Change. The count passed with a menu leaves the blank out, which makes it 3 for
// these four entries.
const char* const plain_menu[] = {"", "Add", "Change", "Delete"};
// An entry "#" lets the menu take numbers. A typed 7 is expected back as 10, the count 3 plus 7,
// which keeps numbers apart from the word results 1 to 3.
const char* const print_menu[] = {"", "Add", "Print", "#"};     // a 'P' word and numbers
// Query shares its first letter with Quit, so "QU" shows which of the two wins: the expected
// result is 0, not 1.
const char* const query_menu[] = {"", "Query", "Add"};

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        child_install(fix.dir, {{"KSIN", "01"}, {"KSAP", "01"}}, std::string(KS_BUILD_DIR) + "/files");
        for (const char* module : {"KSIN", "KSAP"}) {
            CompanySetup co;
            co.module = module;
            co.company = "01";
            co.name = "Test Company";
            // Sets every byte of the path table to 1, so that no program number the cases jump to
            // has a zero entry.
            std::memset(co.program_paths, 1, sizeof co.program_paths);
            std::string error;
            ASSERT_EQ(tbl_write_company(tbl_company_name(fix.dir, module, "01"), co, &error), 0) << error;
        }
    }
    DataFix fix;
};

// Each answer is typed once the menu's prompt is shown.
std::vector<ChildStep> answers(std::initializer_list<std::string> list) {
    std::vector<ChildStep> steps;
    // Each answer ends with a carriage return, so the empty string stands for pressing Enter
    // alone.
    for (const std::string& a : list) steps.push_back({"Select- Quit,", a + "\r"});
    return steps;
}

TEST_F(MenuTest, AnswersChooseWordsNumbersQuitOrAnotherProgram) {
    struct Case {
        const char* what;
        const char* const* entries;
        int count;
        int type;
        std::vector<ChildStep> steps;
        int result;             // when the menu returns
        const char* next;       // when it leaves: the end of the next-program text
        const char* shown;      // a text the screen must have shown, or null
    };
    // Where a case has two answers, the first must leave the menu waiting and the second ends it.
    // "P100" is passed over, for example, and the "Q" after it gives the 0.
    const Case cases[] = {
        {"first letter", plain_menu, 3, 1, answers({"A"}), 1, nullptr, "Select- Quit,Add,Change,Delete:"},
        {"two letters, lower case", plain_menu, 3, 1, answers({"ch"}), 2, nullptr, "Change Selected."},
        {"Q quits before any word", query_menu, 2, 1, answers({"QU"}), 0, nullptr, "Quit Selected."},
        {"Quit to the module menu", plain_menu, 3, 0, answers({"Q"}), 0, "KSIN0002.OVR", nullptr},
        {"Quit to the product menu", plain_menu, 3, 2, answers({"Q"}), 0, "KSTRM.OVR", nullptr},
        {"P25", plain_menu, 3, 1, answers({"P25"}), 0, "KSIN2502.OVR", nullptr},
        {"P and another module", plain_menu, 3, 1, answers({"PKSAP05"}), 0, "KSAP0502.OVR", nullptr},
        {"P4", plain_menu, 3, 1, answers({"P4"}), 0, "KSIN0402.OVR", nullptr},
        {"P100 ignored", plain_menu, 3, 1, answers({"P100", "Q"}), 0, nullptr, nullptr},
        {"P12A ignored", plain_menu, 3, 1, answers({"P12A", "Q"}), 0, nullptr, nullptr},
        {"PR is the P word", print_menu, 3, 1, answers({"PR"}), 2, nullptr, "Print Selected."},
        {"P12 still jumps", print_menu, 3, 1, answers({"P12"}), 0, "KSIN1202.OVR", nullptr},
        {"number with #", print_menu, 3, 1, answers({"7"}), 10, nullptr, nullptr},
        {"number without #", plain_menu, 3, 1, answers({"7", "Q"}), 0, nullptr, nullptr},
        {"# asks for a number", print_menu, 3, 1, answers({"#", "Q"}), 0, nullptr,
         "Please Enter A Number From The Above Menu"},
        {"empty answer", plain_menu, 3, 1, answers({"", "D"}), 3, nullptr, nullptr},
        {"no jumps in type 3", plain_menu, 3, 3, answers({"P25", "Q"}), 0, nullptr, "KSIN05:03.00:21/413R-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChildResult r = child_run(
            [&] {
                child_station_up();
                // The lengths 5 and 6 count the terminating zero, so both fields end up as
                // complete strings.
                std::memcpy(prog_ctx.module, "KSIN", 5);
                std::memcpy(prog_ctx.version, "03.00", 6);
                // Module, program and version come back in the text the type 3 case looks for,
                // "KSIN05:03.00:", and KSIN is also the module that a plain "P25" jumps within.
                prog_ctx.program = 5;
                return menu_select(c.entries, c.count, c.type);
            },
            c.steps);
        ASSERT_FALSE(r.timed_out) << r.output;
        if (c.next) {
            ASSERT_TRUE(r.left) << r.output;
            const std::string suffix = c.next;
            // Without this check a shorter text would make the subtraction below wrap round, and
            // substr would throw instead of reporting a failure.
            ASSERT_GE(r.next_text.size(), suffix.size()) << r.next_text;
            EXPECT_EQ(r.next_text.substr(r.next_text.size() - suffix.size()), suffix);
        } else {
            ASSERT_TRUE(r.returned) << r.output;
            EXPECT_EQ(r.value, c.result);
            // The result alone can't show that an ignored answer was really typed; the step count
            // does, as both "P100" and "Q" must have been used.
            EXPECT_EQ(r.steps_done, static_cast<int>(c.steps.size()));
        }
        if (c.shown) EXPECT_NE(r.output.find(c.shown), std::string::npos) << r.output;
    }
}

TEST_F(MenuTest, F1InTheModuleMenuShowsItsHelpAndAsksAgain) {
    ChildResult r = child_run(
        [] {
            child_station_up();
            std::memcpy(prog_ctx.module, "KSIN", 5);
            prog_ctx.program = 0;
            return menu_select(plain_menu, 3, 2);
        },
        {{"Select- Quit,", keys::F1}, {"Touch any key to continue:", "x"}, {"Select- Quit,", "A\r"}});
    ASSERT_TRUE(r.returned) << r.output;
    EXPECT_EQ(r.value, 1);
    EXPECT_NE(r.output.find("INVENTORY CONTROL - MODULE MENU"), std::string::npos);
}

TEST(MenuSure, ToggleSwapsFlagAndWord) {
    char flag = 'Y';
    const char* entries[] = {"", "Add", "Turn Sure Off"};
    // The switch holds the addresses of the flag and of the menu slot, so a toggle changes the
    // caller's own array. That is why the entries here are not a constant table.
    SureSwitch sw{&flag, &entries[2]};
    menu_toggle_sure(&sw);
    EXPECT_EQ(flag, 'N');
    EXPECT_STREQ(entries[2], "Turn Sure On");
    menu_toggle_sure(&sw);
    EXPECT_EQ(flag, 'Y');
    EXPECT_STREQ(entries[2], "Turn Sure Off");
}

}  // namespace
