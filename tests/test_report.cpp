// Print layouts and report destinations: loading a layout (in memory and
// read from the file), printing sections and labels, the layout list, the
// compiler's checks, the destination dialog, screen output with its pause and
// interruption, output that cannot be written, and the test report program
// on a pseudo-terminal (work file, sort, restart, screen, file and print queue).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/startup.h"
#include "runtime/report/printer.h"
#include "runtime/report/report.h"
#include "runtime/report/report_int.h"
#include "runtime/screen/form.h"
#include "tests/support/child_run.h"
#include "tests/support/datafix.h"
#include "tests/support/pty_term.h"
#include "tools/setup/lib/printers.h"
#include "tools/setup/lib/tables.h"

namespace {

// The fixtures work on a copy of this compiled layout file in their own directory, so a test can
// rename or alter the copy while the build's file stays as it is.
const std::string compiled = std::string(KS_BUILD_DIR) + "/defs/test/KSTS00PL.DAT";

// Binary mode keeps the CR LF pairs that lines_of splits on. A file that cannot be opened gives an
// empty string, the same as an empty file.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Splits at CR LF only; a lone LF stays inside its line. Empty lines are kept, and a last line
// without an ending counts too, but a final CR LF adds nothing: "A\r\n\r\nB\r\n" gives "A", "" and
// "B". The line counts the tests expect rest on this.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

// The width must be at least the length of s: the subtraction is unsigned and would wrap to a huge
// count for a longer text.
std::string pad(const std::string& s, size_t width) { return s + std::string(width - s.size(), ' '); }

// Sets the identity under which layouts are looked up: rpt_open is given no module, company or
// program of its own. The copy lengths include the terminating zero, as in 5 for "KSTS".
void set_program(int program) {
    std::memcpy(prog_ctx.module, "KSTS", 5);
    std::memcpy(prog_ctx.company, "01", 3);
    std::memcpy(prog_ctx.version, "03.00", 6);
    prog_ctx.program = static_cast<uint8_t>(program);
}

// Runs the report runtime inside the test process. Its state (rpt_state, prog_ctx,
// form_report_ctx) is global and outlives a test, so SetUp and TearDown bring it back to nothing
// open and no destination. File names are appended straight to fix.dir, which therefore has to end
// in a slash.
class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy_file(compiled, fix.dir + "KSTS00PL.DAT");
        set_program(1);
        rpt_close_layout();
        rpt_state.dest = 0;
    }
    // Runs as well when a failed ASSERT left the test early with output still open. After a test
    // that closed everything itself, both calls come a second time and must accept that nothing is
    // open.
    void TearDown() override {
        rpt_close();
        rpt_close_layout();
    }
    // Output into a file, as the destination dialog leaves it.
    void to_file() {
        out = fix.dir + "Report.out";
        // Leaves an empty file behind, so the output file is already there when rpt_begin starts.
        std::ofstream(out).close();
        rpt_state.dest = 'F';
        std::snprintf(rpt_state.file_name, sizeof rpt_state.file_name, "%s", out.c_str());
        rpt_state.lines = 0;
        // A failing ASSERT in a helper returns from the helper only; the calling test goes on,
        // with the failure recorded.
        ASSERT_EQ(rpt_begin(), 0);
        rpt_state.polling = 0;   // the keys fed to the test are not the operator's
    }
    // The layout read from the file item by item, as when its table does not fit.
    int open_on_disk(int layout) {
        // Does by hand what leads up to reading from the file: open it, take the highest record
        // from its header, search for the layout's first record, and hand that record number to
        // rpt_open_on_disk. This forces the on-disk way even for a layout small enough for memory.
        int slot = -1;
        char name[32];
        if (int rc = rpt_open_layout_file("KSTS", "01", &slot, name, sizeof name)) return rc;
        DataFileHeader h{};
        db_read_header(&h, slot);
        // The key is the program, the layout and three zero bytes, which leads to the layout's
        // header record. A search result of 0 or less counts as not found; a positive one is the
        // record number.
        const uint8_t key[5] = {prog_ctx.program, static_cast<uint8_t>(layout), 0, 0, 0};
        uint8_t rec[FORM_ITEM_SIZE];
        int32_t r = db_search(1, h.highest, key, 5, rec, FORM_ITEM_SIZE, 0, slot, 0, 0);
        if (r <= 0) return E_NO_LAYOUT;
        // The report's form context has to know the file's slot and highest record before
        // rpt_open_on_disk, which is passed only the record number.
        form_report_ctx.slot = slot;
        form_report_ctx.highest = h.highest;
        rpt_state.layout = static_cast<int16_t>(layout);
        return rpt_open_on_disk(r);
    }
    DataFix fix;
    std::string out;
};

// ---- layouts and sections ----------------------------------------------------

TEST_F(ReportTest, SectionsPrintTheSameFromMemoryAndFromTheFile) {
    // One pass for each way of loading. Both print the same sections from the same values, so the
    // two files must agree line for line; the exact text is checked on the first only.
    std::vector<std::string> printed[2];
    for (int disk = 0; disk < 2; ++disk) {
        SCOPED_TRACE(disk ? "on disk" : "in memory");
        rpt_state.layout = 1;
        ASSERT_EQ(disk ? open_on_disk(1) : rpt_open(), 0);
        EXPECT_EQ(rpt_state.on_disk, disk);
        char today[9] = "12/21/25", name[21] = "";
        int16_t page = 1;
        int32_t number = 0;
        double amount = 0, total = 10.25;
        // The results are joined with | and not ||, so that every binding is made; the sum is 0
        // only if each of them returned 0. The addresses are bound once, and the sections later
        // print what the variables hold at that moment.
        ASSERT_EQ(form_bind('R', 1, 1, today) | form_bind('R', 1, 2, &page) | form_bind('R', 2, 1, name) |
                      form_bind('R', 2, 2, &number) | form_bind('R', 2, 3, &amount) | form_bind('R', 3, 1, &total),
                  0);
        to_file();
        ASSERT_EQ(rpt_print_section(1, 0, 'N'), 0);
        const struct { const char* name; int32_t number; double amount; } rows[] = {
            {"Widget", 7, 12.5}, {"Gadget", 42, 0}, {"Refund", 3, -2.25}};
        for (const auto& r : rows) {
            // The name is written into the bound buffer itself; another buffer would not be seen
            // by the section.
            std::snprintf(name, sizeof name, "%s", r.name);
            number = r.number;
            amount = r.amount;
            ASSERT_EQ(rpt_print_section(2, 0, 'N'), 0);
        }
        ASSERT_EQ(rpt_print_section(3, 0, 'N'), 0);
        // The layout has no section 9, which is answered with an error and adds no line to the
        // page counted below.
        EXPECT_EQ(rpt_print_section(9, 0, 'N'), E_NO_SECTION);
        // The page is filled up here: 2 heading lines, 3 items and 2 total lines make 7, and 23
        // blank ones follow to reach 30. It has to come before the file is read.
        rpt_finish();
        rpt_close();
        rpt_close_layout();
        printed[disk] = lines_of(read_file(out));
    }
    const std::vector<std::string>& l = printed[0];
    ASSERT_EQ(l.size(), 30u);   // the page is filled to its length
    // Numbers keep a sign column behind them.
    EXPECT_EQ(l[0], pad("TEST ITEM LIST    12/21/25                Page   1", 60));
    EXPECT_EQ(l[1], std::string(60, '-'));
    // The number field covers columns 23 to 28 and the amount 31 to 42. The last column of each is
    // for the sign, so the 7 stands in column 27 and 12.50 ends in column 41; the minus of -2.25
    // fills column 42.
    EXPECT_EQ(l[2], pad("Widget                    7         12.50", 60));
    EXPECT_EQ(l[3], pad("Gadget                   42", 60));            // 0 blank
    EXPECT_EQ(l[4], pad("Refund                    3          2.25-", 60));
    EXPECT_EQ(l[5], pad("                              ==============", 60));
    EXPECT_EQ(l[6], pad("Total                                 10.25", 60));
    EXPECT_EQ(l[29], std::string(60, ' '));
    EXPECT_EQ(printed[1], printed[0]);
}

TEST_F(ReportTest, ValuesAreSharedWithinASectionOnly) {
    set_program(2);
    rpt_state.layout = 1;
    ASSERT_EQ(rpt_open(), 0);
    int16_t count = 12;
    char name[11] = "Acme";
    // One binding serves both places of section 1 that show value 1, so 12 appears twice in the
    // printed line.
    ASSERT_EQ(form_bind('R', 1, 1, &count), 0);
    ASSERT_EQ(form_bind('R', 2, 1, name), 0);
    // Section 2's field 1 is a value of its own: binding it a number is refused.
    int16_t wrong = 0;
    // The refused call must leave the earlier binding alone: "Acme" is still printed below.
    EXPECT_EQ(form_bind('R', 2, 1, &wrong), E_NOT_BOUND);
    to_file();
    rpt_print_section(1, 0, 'N');
    rpt_print_section(2, 0, 'N');
    int usable, printed, lines, reps;
    // The section's own figures (lines, labels across) come back together with those of the page
    // (usable lines, lines printed so far). Two sections of one line each give the 2 printed
    // lines.
    ASSERT_EQ(rpt_page_status(1, &usable, &printed, &lines, &reps), 0);
    EXPECT_EQ(usable, 60);   // page 66, 6 kept free
    EXPECT_EQ(printed, 2);
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(reps, 0);
    rpt_finish();
    const std::vector<std::string> l = lines_of(read_file(out));
    // A finished page has its full length of 66 lines, including the 6 kept free at its foot.
    ASSERT_EQ(l.size(), 66u);
    EXPECT_EQ(l[0], pad("Count  12    again  12", 40));
    EXPECT_EQ(l[1], pad("Name Acme", 40));
}

// A label is 3 lines high and 3 stand side by side, but output goes line by line. So each call
// prints one row of one label, and the caller goes through all labels for row 1, then for row 2,
// then for row 3.
TEST_F(ReportTest, LabelsGoAcrossTheLineOneCallAtATime) {
    rpt_state.layout = 2;
    ASSERT_EQ(rpt_open(), 0);
    int usable, printed, lines, reps;
    ASSERT_EQ(rpt_page_status(1, &usable, &printed, &lines, &reps), 0);
    EXPECT_EQ(reps, 3);
    EXPECT_EQ(lines, 3);
    EXPECT_EQ(rpt_page_status(2, &usable, &printed, &lines, &reps), E_NO_SECTION);
    char name[26] = "";
    int32_t number = 0;
    ASSERT_EQ(form_bind('R', 1, 1, name) | form_bind('R', 1, 2, &number), 0);
    to_file();
    const char* names[] = {"Anna", "Bert", "Cleo", "Dora"};
    for (int row = 1; row <= 3; ++row) {
        for (int i = 0; i < 4; ++i) {
            std::snprintf(name, sizeof name, "%s", names[i]);
            number = 100 + i;
            rpt_print_section(1, row, 'N');
            // The line goes out with the third label of it.
            EXPECT_EQ(rpt_state.lines, (row - 1) * 2 + (i >= 2 ? 1 : 0)) << row << i;
            if (i == 3) {
                rpt_print_section(1, row, 'Y');
                rpt_print_section(1, row, 'Y');   // the rest of the line: empty labels
            }
        }
    }
    rpt_finish();
    const std::vector<std::string> l = lines_of(read_file(out));
    ASSERT_GE(l.size(), 6u);
    // Labels start 27 columns apart, at columns 1, 28 and 55, in a line of 80.
    EXPECT_EQ(l[0], pad(pad(pad("Anna", 27) + "Bert", 54) + "Cleo", 80));
    EXPECT_EQ(l[1], pad("Dora", 80));
    EXPECT_EQ(l[2], pad(pad(pad("Item   100", 27) + "Item   101", 54) + "Item   102", 80));
    EXPECT_EQ(l[3], pad("Item   103", 80));
    EXPECT_EQ(l[4], std::string(80, ' '));
}

TEST_F(ReportTest, ItemsStopAtTheLineWidth) {
    rpt_state.line_width = 10;
    // Has to follow the new width: the clear leaves a blank line of that many columns.
    rpt_line_clear();
    auto item = [](int kind, int col) {
        // The item starts as all zeros, so the texts copied in below without their terminator
        // still end where they should.
        FormItem it{};
        it.b[FI_KIND] = static_cast<uint8_t>(kind);
        it.b[FI_ROW] = 1;
        it.b[FI_COL] = static_cast<uint8_t>(col);
        return it;
    };
    FormItem beyond = item(FK_LABEL, 11);
    std::memcpy(beyond.b + RT_TEXT, "LOST", 4);
    FormItem cut = item(FK_LABEL, 8);
    std::memcpy(cut.b + RT_TEXT, "ABCDEF", 6);
    FormItem fill = item(FK_LINE, 1);
    fill.b[RF_LAST] = 30;
    fill.b[RF_CHAR] = '*';
    FormItem text = item(FK_LABEL, 2);
    std::memcpy(text.b + RT_TEXT, "hi", 2);
    rpt_place_item(&fill, 0, 'N');
    rpt_place_item(&text, 0, 'N');     // the character behind it stays
    rpt_place_item(&beyond, 0, 'N');
    rpt_place_item(&cut, 0, 'N');
    rpt_place_item(&text, 0, 'Y');     // 'Y' places nothing
    // Traced: the fill to column 30 stops at 10, "hi" replaces columns 2 and 3, the item at column
    // 11 is left out whole, and "ABCDEF" from column 8 keeps only "ABC".
    EXPECT_STREQ(rpt_state.line, "*hi****ABC");
    rpt_line_clear();
    rpt_place_item(&text, 8, 'N');     // offset 8 + column 2: the last column
    EXPECT_STREQ(rpt_state.line, "         h");
}

// With 0 as the last argument the call fills the description and returns 0 or an error. With 1 it
// takes no buffer and answers 1 for a layout that is there and 0 for one that is not, so the
// meaning of 0 is turned round.
TEST_F(ReportTest, FindingLayoutsAndTheCompanysOwnFile) {
    char description[RPT_DESC_SIZE];
    EXPECT_EQ(rpt_find_layout("KSTS", "01", 4, description, 0), 0);
    EXPECT_STREQ(description, "Not listed");
    EXPECT_EQ(rpt_find_layout("KSTS", "01", 3, description, 0), E_NO_LAYOUT);
    EXPECT_EQ(rpt_find_layout("KSTS", "01", 2, nullptr, 1), 1);
    EXPECT_EQ(rpt_find_layout("KSTS", "01", 3, nullptr, 1), 0);

    // A company's own layouts come first; the standard ones lie under KFILES.
    const std::string files = fix.dir + "files/";
    std::filesystem::create_directory(files);
    // Moved, not copied: the test's own directory must hold no standard file, so that the standard
    // layouts can come only from the directory KFILES names.
    std::filesystem::rename(fix.dir + "KSTS00PL.DAT", files + "KSTS00PL.DAT");
    setenv("KFILES", files.c_str(), 1);
    std::string own = read_file(files + "KSTS00PL.DAT");
    // Records are 36 bytes and record 0 is the file header, so record 1 starts at byte 36. The 14
    // bytes are the 13 characters and their terminator, which hides the rest of the old
    // description.
    std::memcpy(&own[36 + RL_DESC], "Company's own", 14);   // layout 1's header is record 1
    std::ofstream(fix.dir + "KSTS01PL.DAT", std::ios::binary) << own;
    EXPECT_EQ(rpt_find_layout("KSTS", "01", 1, description, 0), 0);
    EXPECT_STREQ(description, "Company's own");
    // Company 02 has no file of its own and gets the standard description, which shows that
    // company 01's file serves that company alone.
    EXPECT_EQ(rpt_find_layout("KSTS", "02", 1, description, 0), 0);
    EXPECT_STREQ(description, "Items by name");
    rpt_state.layout = 0;
    EXPECT_EQ(rpt_open(), E_NO_LAYOUT);
    rpt_state.layout = 3;
    EXPECT_EQ(rpt_open(), E_NO_LAYOUT);
    // The environment belongs to the whole process and would otherwise keep pointing at the
    // subdirectory.
    setenv("KFILES", fix.dir.c_str(), 1);
}

// ---- the compiler's checks ----------------------------------------------------

struct Compiled {
    // The status is what std::system returns, so only 0 or not 0 is looked at. The errors are all
    // the compiler wrote to its standard error.
    int status;
    std::string errors;
};

// Each call needs a directory of its own, since an OUT.DAT from an earlier run would spoil the
// check that a refused layout leaves none. The streams are temporaries, closed at the end of their
// statements, so both sources are complete on disk when the compiler starts.
Compiled compile(const std::string& dir, const std::string& program) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "module.lay") << "module KSTS\ndictionary " << KS_SOURCE_DIR << "/defs/test/KSTS.dict\n";
    std::ofstream(dir + "01.lay") << program;
    const std::string log = dir + "errors.txt";
    const std::string cmd = std::string(KS_BIN_DIR) + "/ksdefc layouts " + dir + "module.lay -o " + dir + "OUT.DAT 2>" + log;
    int status = std::system(cmd.c_str());
    return {status, read_file(log)};
}

TEST_F(ReportTest, CompilerRefusesWhatCannotPrint) {
    const std::string head = "layout 1 \"Test\" page 20 width 30 reserve 2\nsection 1\npicture\n";
    struct Case {
        const char* what;
        std::string source;
        const char* error;   // a part of the message; null: compiles
    };
    // The column and line numbers expected follow from the sources. 13 characters from column 25
    // reach column 37, past width 30. A second label at offset 20 with a field of 12 reaches
    // column 32. Page 5 with 2 lines reserved leaves 3 usable ones, too few for a section of 4. In
    // the overlap case the picture field covers columns 1 to 12 and the placed one columns 5 to 7.
    const Case cases[] = {
        {"sound", head + "Name ____________\nend\nfield n value 1 T\nfield x data 01 14 at 1 20 10 dec 2\n", nullptr},
        {"beyond the width", head + "end\ntext 1 25 \"TOO LONG HERE\"\n", ":5: the text reaches column 37"},
        {"overlap", head + "____________\nend\nfield a value 1 T\nfield b value 2 T at 1 5 3\n", "overlaps"},
        {"picture field without a line", head + "____ ____\nend\nfield a value 1 T\n", "has no line in the field table"},
        {"one value, two types", head + "____ ____\nend\nfield a value 1 T\nfield b value 1 I\n", "one value, one type"},
        {"amount too narrow", head + "___\nend\nfield a value 1 F dec 2\n", "needs a width of at least 5"},
        {"no such element", head + "__________\nend\nfield a data 01 99\n", "no element 99"},
        {"value above 255", head + "____\nend\nfield a value 256 I\n", "value number 256 out of range"},
        {"section too long", "layout 1 \"T\" page 5 width 30 reserve 2\nsection 1 lines 4\n", "3 usable lines"},
        {"no section 1", "layout 1 \"T\"\nsection 2\npicture\nX\nend\n", "has no section 1"},
        {"labels past the width", "layout 1 \"T\" width 30\nsection 1 labels 0 20\npicture\n____________\nend\nfield a value 1 T\n",
         "reaches column 32"},
        {"row beyond the section", head + "X\nend\ntext 2 1 \"Y\"\n", "row 2 of a section of 1 lines"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        Compiled r = compile(fix.dir + "src" + std::to_string(i) + "/", c.source);
        if (!c.error) {
            EXPECT_EQ(r.status, 0) << r.errors;
            continue;
        }
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.errors.find(c.error), std::string::npos) << r.errors;
        // A refused source must leave no output file, not even a partial one.
        EXPECT_FALSE(std::filesystem::exists(fix.dir + "src" + std::to_string(i) + "/OUT.DAT"));
    }
}

// ---- the operator's side: destination dialog, screen output, failures ---------

// In the child: this station's screen, the test program, no layout.
void program_up() {
    child_station_up();
    set_program(1);
    // Puts printers 0 to 5 in range: 7 is refused for its number, while 1 gets as far as the check
    // of its mapping.
    sys_highest_printer = 5;
    // No layout is opened here, so nothing else gives the line its width.
    rpt_state.line_width = 20;
    rpt_line_clear();
}

// Each test runs the operator's side in a child process with scripted keys, because the code under
// test may leave the program instead of returning. The child reports which of the two happened,
// the value returned and all its output.
class ReportDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        child_install(fix.dir, {{"KSTS", "01"}}, std::string(KS_BUILD_DIR) + "/files");
        CompanySetup co;
        co.module = "KSTS";
        co.company = "01";
        co.name = "Test Company";
        std::memset(co.program_paths, 1, sizeof co.program_paths);
        std::string error;
        ASSERT_EQ(tbl_write_company(tbl_company_name(fix.dir, "KSTS", "01"), co, &error), 0) << error;
        // Printer 0 writes to a file. Printer 2 goes to /dev/full, where every write fails for
        // lack of space. Printer 1 is left without a mapping, which one of the dialog cases relies
        // on.
        ASSERT_EQ(prn_setup_printer(fix.dir, 0, "file", {fix.dir + "printer0.txt"}, &error), 0) << error;
        ASSERT_EQ(prn_setup_printer(fix.dir, 2, "device", {"/dev/full"}, &error), 0) << error;
        std::ofstream(fix.dir + "Exists.txt") << "old report\n";
    }
    // Packs destination, printer and mode into the one number a child can return; an error code
    // goes through unchanged. Destination C (67) on printer 0 with mode 3 gives 670003. The
    // printer counts only for P and C and is 0 otherwise. dest_value must use the same formula.
    static int destination_result(int rc) {
        const int printer = rpt_state.dest == 'P' || rpt_state.dest == 'C' ? rpt_state.printer : 0;
        return rc ? rc : rpt_state.dest * 10000 + printer * 10 + prog_ctx.printer_mode;
    }
    DataFix fix;
};

constexpr char ASK[] = "Select- Screen,Printer,Compressed,Aux Port,File,Mode";

int dest_value(char dest, int printer, int mode) { return dest * 10000 + printer * 10 + mode; }

TEST_F(ReportDialogTest, DestinationAnswers) {
    struct Case {
        const char* what;
        // Each step is a text to wait for and the keys sent once it shows, taken in order.
        std::vector<ChildStep> steps;
        int result;
        const char* shown;
    };
    const std::string UP = keys::UP;
    // Enter alone takes the default: Printer at the first question, printer 0 at the second. The
    // Up key leaves the dialog with E_BACK.
    const Case cases[] = {
        {"a digit is a print mode", {{ASK, "3\r"}, {"Printer No.", "\r"}}, dest_value('C', 0, 3), "Printer 0 Selected Mode 3."},
        {"compressed", {{ASK, "c\r"}, {"Printer No.", "0\r"}}, dest_value('C', 0, 0), "Printer 0 Selected Compressed."},
        {"screen", {{ASK, "S\r"}}, dest_value('S', 0, 0), "Screen Selected."},
        {"aux port after a wrong letter", {{ASK, "X\r"}, {"69/62R-", "A\r"}}, dest_value('A', 0, 0), "Aux Port Selected."},
        {"printer out of range, then the default", {{ASK, "\r"}, {"Printer No.", "7\r"}, {"69/62R-", "\r"}},
         dest_value('P', 0, 0), "Printer 0 Selected."},
        // A printer without a mapping cannot become usable by waiting: said at once.
        {"unmapped printer, back at once", {{ASK, "P\r"}, {"Printer No.", "1\r"}, {"69/9R-", UP}}, E_BACK, "69/9R-"},
        // A busy one: the wait, ended by a key, then the question again.
        {"busy printer, the wait stopped by a key",
         {{ASK, "P\r"}, {"Printer No.", "3\r"}, {"Do You Want To Wait", "Y\r"}, {"Touch Any Key To Stop", "x"},
          {"Do You Want To Wait", "N\r"}, {ASK, UP}},
         E_BACK, "69/10R-"},
    };
    // Printer 3 is printing for another station.
    std::string error;
    ASSERT_EQ(prn_setup_printer(fix.dir, 3, "file", {fix.dir + "printer3.txt"}, &error), 0) << error;
    // The lock belongs to this opening of the file, so the child, which opens the file itself,
    // finds it taken. It must stay open until all cases have run.
    const int other = open((fix.dir + "printer3.txt").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChildResult r = child_run([] { program_up(); return destination_result(rpt_choose_destination()); }, c.steps);
        ASSERT_TRUE(r.returned) << r.output;
        EXPECT_EQ(r.value, c.result);
        // A full count shows that each prompt came up in its turn, which the result alone would
        // not.
        EXPECT_EQ(r.steps_done, static_cast<int>(c.steps.size()));
        EXPECT_NE(r.output.find(c.shown), std::string::npos) << r.output;
        // True for the case whose description starts with "unmapped"; rewording that description
        // would drop the check without a failure.
        if (std::string(c.what).rfind("unmapped", 0) == 0) {
            EXPECT_EQ(r.output.find("Do You Want To Wait"), std::string::npos);
        }
    }
    close(other);
}

TEST_F(ReportDialogTest, FileIsNamedAsTypedAndAnExistingOneKeptOnNo) {
    // N leads back to the question for the name, not out of the dialog, so a second name can
    // follow within the same run.
    ChildResult r = child_run(
        [] {
            program_up();
            int rc = rpt_choose_destination();
            return rc ? rc : rpt_state.dest;
        },
        {{ASK, "F\r"}, {"File Name", "Exists.txt\r"}, {"File already exists - Delete", "N\r"},
         {"File Name", "New Report.Txt\r"}});
    ASSERT_TRUE(r.returned) << r.output;
    EXPECT_EQ(r.value, 'F');
    EXPECT_NE(r.output.find("File New Report.Txt Selected."), std::string::npos) << r.output;
    EXPECT_TRUE(std::filesystem::exists(fix.dir + "New Report.Txt"));
    EXPECT_EQ(read_file(fix.dir + "Exists.txt"), "old report\n");

    r = child_run([] { program_up(); return rpt_choose_destination(); },
                  {{ASK, "F\r"}, {"File Name", "Exists.txt\r"}, {"File already exists - Delete", "Y\r"}});
    ASSERT_TRUE(r.returned) << r.output;
    EXPECT_EQ(read_file(fix.dir + "Exists.txt"), "");
}

// 45 lines on the screen: a pause after every 20, the operator's keys between.
int screen_report() {
    program_up();
    rpt_state.dest = 'S';
    rpt_state.lines = 0;
    rpt_begin();
    for (int i = 1; i <= 45; ++i) {
        // 20 characters and the terminator, to match the line width set in program_up.
        char line[21];
        std::snprintf(line, sizeof line, "LINE %02d", i);
        rpt_emit_line(line);
    }
    rpt_finish();
    rpt_close();
    // Any fixed value would do: it shows that the report ran to its end, in contrast to a child
    // that left the program.
    return 7;
}

TEST_F(ReportDialogTest, ScreenOutputPausesAndTheOperatorCanInterrupt) {
    constexpr char PAUSE[] = "Please Enter RTN To Continue:";
    constexpr char MENU[] = "Select- Continue,Abort Print,Module Menu:";
    // Twenty lines, then the pause; Enter goes on.
    ChildResult r = child_run(screen_report, {{PAUSE, "\r"}, {PAUSE, "\r"}, {PAUSE, "\r"}});
    ASSERT_TRUE(r.returned) << r.output;
    EXPECT_EQ(r.value, 7);
    const size_t first = r.output.find(PAUSE);
    EXPECT_LT(r.output.find("LINE 20"), first);
    EXPECT_GT(r.output.find("LINE 21"), first);
    EXPECT_GT(r.output.find("LINE 41"), r.output.find(PAUSE, first + 1));

    // Two '!' stop the keyboard checks: the S behind them is not seen.
    r = child_run(screen_report, {{PAUSE, "\r!!S"}, {PAUSE, "\r"}, {PAUSE, "\r"}});
    ASSERT_TRUE(r.returned) << r.output;
    EXPECT_EQ(r.output.find(MENU), std::string::npos);

    // S interrupts; a wrong answer is asked again; C continues.
    r = child_run(screen_report, {{PAUSE, "\rS"}, {MENU, "x"}, {"Invalid Entry - Try Again.", "C"}, {PAUSE, "\r"},
                                  {PAUSE, "\r"}});
    ASSERT_TRUE(r.returned) << r.output;
    EXPECT_EQ(r.steps_done, 5);
    EXPECT_NE(r.output.find("LINE 45"), std::string::npos);

    // Abort Print starts the program again; Module Menu goes to the menu.
    for (const auto& [key, next] : {std::pair{"A", "KSTS0102.OVR"}, std::pair{"M", "KSTS0002.OVR"}}) {
        r = child_run(screen_report, {{PAUSE, std::string("\rS")}, {MENU, key}, {PAUSE, "\r"}});
        ASSERT_TRUE(r.left) << r.output;
        // The last 12 characters are the name of the program to run next. They differ in the
        // program number: 01 is the report's own program, 00 the menu.
        EXPECT_EQ(r.next_text.substr(r.next_text.size() - 12), next);
        EXPECT_EQ(r.output.find("LINE 22"), std::string::npos);
    }
}

TEST_F(ReportDialogTest, OutputThatCannotBeWrittenEndsTheReport) {
    // A file's lines are written many at a time: the failure comes with the
    // write of many lines, or with the end of a short report.
    const struct { char dest; int lines; bool finish; } cases[] = {{'F', 2000, false}, {'F', 1, true}, {'P', 1, false}};
    for (const auto& c : cases) {
        const char dest = c.dest;
        SCOPED_TRACE(std::string(1, dest) + " " + std::to_string(c.lines));
        ChildResult r = child_run(
            [&c, dest] {
                program_up();
                rpt_state.dest = dest;
                if (dest == 'F') std::snprintf(rpt_state.file_name, sizeof rpt_state.file_name, "/dev/full");
                else if (prn_attach(2) != 0) return 1;
                rpt_begin();
                for (int i = 0; i < c.lines; ++i) rpt_emit_line("NEVER WRITTEN");
                if (c.finish) rpt_finish();
                return 2;
            },
            {{"Please Enter RTN To Continue:", "\r"}});
        ASSERT_TRUE(r.left) << r.output;   // the program starts again
        EXPECT_EQ(r.next_text.substr(r.next_text.size() - 12), "KSTS0102.OVR");
        EXPECT_NE(r.output.find(dest == 'F' ? "66/4R-" : "78/4R-"), std::string::npos) << r.output;
    }
    EXPECT_EQ(read_file(fix.dir + "printer0.txt"), "");   // nothing went to another printer
}

TEST_F(ReportDialogTest, AlignmentPatternsGoToThePrinterAsJobsOfTheirOwn) {
    std::filesystem::copy_file(compiled, fix.dir + "KSTS00PL.DAT");
    const std::string spooler = fix.dir + "spool.sh";
    // The loop leaves the last argument in f, which is the file to print. The "<end>" line behind
    // each job shows where one stops and the next begins.
    std::ofstream(spooler) << "#!/bin/sh\nfor a in \"$@\"; do f=\"$a\"; done\ncat \"$f\" >> " << fix.dir
                           << "jobs.txt\necho '<end>' >> " << fix.dir << "jobs.txt\n";
    chmod(spooler.c_str(), 0755);
    std::string error;
    ASSERT_EQ(prn_setup_printer(fix.dir, 3, "queue", {spooler}, &error), 0) << error;
    ChildResult r = child_run(
        [] {
            program_up();
            rpt_state.layout = 1;
            if (rpt_open() != 0 || prn_attach(3) != 0) return -1;
            char name[21] = "Widget";
            int32_t number = 7;
            double amount = 1.5;
            form_bind('R', 2, 1, name);
            form_bind('R', 2, 2, &number);
            form_bind('R', 2, 3, &amount);
            rpt_state.dest = 'P';
            rpt_state.printer = 3;
            rpt_begin();
            // Each N prints a pattern and asks again, and Y ends the test. The keys below answer N
            // once, so the count returned is 1.
            int patterns = rpt_alignment_test(2, 1, 1);
            rpt_print_section(-2, 0, 'N');
            rpt_finish();
            rpt_close();
            return patterns;
        },
        {{"Alignment Correct", "N\r"}, {"Alignment Correct", "Y\r"}});
    ASSERT_TRUE(r.returned) << r.output;
    EXPECT_EQ(r.value, 1);
    const std::string jobs = read_file(fix.dir + "jobs.txt");
    // Every position of a field is an X, the sign columns included: 20, 6 and 12 with two blanks
    // between make 42 columns, and 18 more fill the line of 60.
    const std::string pattern = "XXXXXXXXXXXXXXXXXXXX  XXXXXX  XXXXXXXXXXXX" + std::string(18, ' ') + "\r\n<end>\n";
    // The text has to start with the pattern; the substr below depends on that too.
    ASSERT_EQ(jobs.rfind(pattern, 0), 0u) << jobs;
    const std::vector<std::string> page = lines_of(jobs.substr(pattern.size()));
    ASSERT_GE(page.size(), 2u);
    EXPECT_EQ(page[0], pad("Widget                    7          1.50", 60));
    EXPECT_EQ(page[1], "");   // the rest of the page: blank lines are just their line ends
}

// ---- the test report program on a terminal ------------------------------------

#ifdef KS_REPORT_PROG

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Runs the real report program on a pseudo-terminal. SetUp builds a complete installation in the
// test's directory: tables, company, dictionary, message and help files, layouts, the program's
// form and a print queue.
class ReportProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallSetup setup;
        setup.paths = {fix.dir};
        setup.companies = {{"KSTS", "01"}};
        std::string error;
        ASSERT_EQ(tbl_install(fix.dir, setup, &error), 0) << error;
        CompanySetup co;
        co.module = "KSTS";
        co.company = "01";
        co.name = "Test Company";
        std::memset(co.program_paths, 1, sizeof co.program_paths);
        ASSERT_EQ(tbl_write_company(tbl_company_name(fix.dir, "KSTS", "01"), co, &error), 0) << error;
        DictDefinition def = DataFix::sample();
        def.work_path = 1;   // the work and sort files lie in path 1's directory
        fix.write_dict(def, "01");
        const std::string files = std::string(KS_BUILD_DIR) + "/files/";
        for (const char* f : {"UTMESSAG.DAT", "UTILHELP.DAT"}) std::filesystem::copy_file(files + f, fix.dir + f);
        std::filesystem::copy_file(compiled, fix.dir + "KSTS00PL.DAT");
        std::filesystem::copy_file(std::string(KS_BUILD_DIR) + "/tests/progs/report/KSTSSCFM.DAT", fix.dir + "KSTSSCFM.DAT");
        // Printer 1 is a print queue; its stand-in spooler keeps each job.
        const std::string spooler = fix.dir + "spool.sh";
        std::ofstream(spooler) << "#!/bin/sh\nfor a in \"$@\"; do f=\"$a\"; done\ncat \"$f\" >> " << fix.dir
                               << "queue.txt\n";
        chmod(spooler.c_str(), 0755);
        ASSERT_EQ(prn_setup_printer(fix.dir, 1, "queue", {spooler}, &error), 0) << error;
    }
    bool start(PtyTerm& t) {
        return t.start(KS_REPORT_PROG, {}, {{"KUSER", fix.dir}, {"KFILES", fix.dir}, {"TERMNO", "1"}, {"TERM", "xterm"}},
                       fix.dir);
    }
    // Options: the number of items and the layout (the list offers 1 and 2).
    void options(PtyTerm& t, const std::string& count, const std::string& layout) {
        // Waits for each question before typing, so the keys cannot reach an earlier one. As the
        // ASSERTs sit in a void helper, a failure ends only the helper and not the test.
        ASSERT_TRUE(t.wait_text("Items to list"));
        t.send(count + "\r");
        ASSERT_TRUE(t.wait_text("(R = more)"));
        ASSERT_TRUE(t.wait_text("Labels"));
        EXPECT_NE(t.screen().find("Items by name"), std::string::npos) << t.screen();
        // Layout 4 can be found by its number but must not be offered in the list.
        EXPECT_EQ(t.screen().find("Not listed"), std::string::npos) << t.screen();
        t.send(layout + "\r");
    }
    // Answers every pause of the screen until the text shows (at most 10 s).
    bool pauses_until(PtyTerm& t, const std::string& text, const std::string& first_answer = "\r") {
        const std::string pause = "Please Enter RTN To Continue:";
        std::string answer = first_answer;
        for (int i = 0; i < 1000; ++i) {
            usleep(10000);
            const std::string shown = t.screen();
            // The text is looked for before the pause, so no further Enter is sent once the goal
            // is on the screen.
            if (shown.find(text) != std::string::npos) return true;
            if (shown.find(pause) == std::string::npos) continue;
            t.send(answer);
            answer = "\r";
            // The answer is taken once the prompt goes.
            for (int w = 0; w < 300 && t.screen().find(pause) != std::string::npos; ++w) usleep(10000);
        }
        return t.wait_text(text, 100);
    }
    // The report has ended and the program asks its first question again.
    bool back_to_options(PtyTerm& t) {
        for (int i = 0; i < 300; ++i) {
            usleep(10000);
            const std::string shown = t.screen();
            // The question alone is not enough: while "Selected." still shows, the screen belongs
            // to the report just started. The wait is at most 300 times 10 ms, about 3 seconds.
            if (shown.find("Items to list") != std::string::npos && shown.find("Selected.") == std::string::npos)
                return true;
        }
        ADD_FAILURE() << t.screen();
        return false;
    }
    DataFix fix;
};

// All four reports run in one session of the program, so each also shows that the one before left
// it ready for new options.
TEST_F(ReportProgramTest, SortedReportToTheScreenAFileAndAPrintQueue) {
    PtyTerm t;
    ASSERT_TRUE(start(t));
    const std::string work = fix.dir + "KSTS01WK.DAT";

    // 1. A layout that is not in the list is refused; the sort orders the
    // items; the restarted report asks only for the destination. On the
    // screen it pauses every 20 lines; "!!" stops the keyboard checks, so the
    // S typed behind them does not interrupt.
    options(t, "45", "3");
    ASSERT_TRUE(t.wait_row(23, "82/62R-"));
    t.send("1\r");
    ASSERT_TRUE(t.wait_text("Select- Screen,Printer,Compressed,Aux Port,File,Mode"));
    // Looked for in all that was sent to the terminal, since the sort's banner may already be gone
    // from the screen.
    EXPECT_NE(t.raw().find("SORT Ver. 03.00"), std::string::npos);
    t.send("S\r");
    ASSERT_TRUE(pauses_until(t, "Items to list", "\r!!S"));
    std::string raw = t.raw();
    // The list came up once in spite of the refused answer and the restart after the sort: neither
    // asks for the options from the beginning.
    EXPECT_EQ(count_of(raw, "(R = more)"), 1u) << raw;
    EXPECT_EQ(raw.find("Select- Continue,Abort Print,Module Menu:"), std::string::npos);
    size_t at = 0;
    for (int i = 1; i <= 45; ++i) {
        char item[16];
        std::snprintf(item, sizeof item, "Item %03d", i);
        // Each search starts at the item found before, so the loop proves the order of the items
        // as well as their presence.
        size_t next = raw.find(item, at);
        ASSERT_NE(next, std::string::npos) << item;
        at = next;
    }
    EXPECT_NE(raw.find("56.25", at), std::string::npos);   // the last amount: 45 x 1.25
    // The amounts are 1.25 times the item number, and the numbers 1 to 45 add up to 1035: 1035 x
    // 1.25 = 1293.75.
    EXPECT_NE(raw.find("1293.75", at), std::string::npos); // and the total
    EXPECT_FALSE(std::filesystem::exists(work));

    // 2. S interrupts the report; Abort Print starts the program afresh and
    // the work file is gone.
    t.clear_raw();
    options(t, "5", "1");
    ASSERT_TRUE(t.wait_text("Select- Screen,Printer"));
    // The first S with Enter chooses the screen. The second is typed ahead and interrupts the
    // report at a keyboard check.
    t.send("S\rS");
    ASSERT_TRUE(t.wait_text("Select- Continue,Abort Print,Module Menu:"));
    t.send("A");
    ASSERT_TRUE(pauses_until(t, "Items to list"));
    EXPECT_FALSE(std::filesystem::exists(work));

    // 3. To a file, named as typed.
    options(t, "7", "1");
    ASSERT_TRUE(t.wait_text("Select- Screen,Printer"));
    t.send("F\r");
    ASSERT_TRUE(t.wait_text("File Name"));
    t.send("Items.txt\r");
    ASSERT_TRUE(back_to_options(t));
    const std::vector<std::string> file = lines_of(read_file(fix.dir + "Items.txt"));
    ASSERT_EQ(file.size(), 30u);
    EXPECT_EQ(file[2].substr(0, 8), "Item 001");
    EXPECT_EQ(file[8].substr(0, 8), "Item 007");
    EXPECT_NE(file[10].find("35.00"), std::string::npos) << file[10];

    // 4. Labels to printer 1, a print queue: the job reaches the spooler.
    options(t, "4", "2");
    ASSERT_TRUE(t.wait_text("Select- Screen,Printer"));
    t.send("P\r");
    ASSERT_TRUE(t.wait_text("Printer No."));
    t.send("1\r");
    ASSERT_TRUE(back_to_options(t));
    const std::vector<std::string> job = lines_of(read_file(fix.dir + "queue.txt"));
    ASSERT_EQ(job.size(), 12u);   // one page of labels
    EXPECT_EQ(job[0], pad(pad(pad("Item 001", 27) + "Item 002", 54) + "Item 003", 80));
    EXPECT_EQ(job[3].substr(0, 8), "Item 004");

    // Up at the first question ends the program, with exit status 0.
    t.key(TermKey::Up);
    EXPECT_EQ(t.wait_exit(), 0);
}

#endif

}  // namespace
