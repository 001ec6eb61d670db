// The definition compiler: a good dictionary source compiles to the expected
// records; each check fails the build with "source:line: message".
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "tools/setup/lib/dictread.h"
#include "tools/setup/lib/dictwrite.h"

namespace {

// The exit code of the compiler, or -1 when it did not exit normally, and all it wrote to standard
// error.
struct CompileRun {
    int status;
    std::string err;
};

class DefcTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/ksdefcXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

    CompileRun compile(const std::string& source, const std::string& out) {
        // The unnamed stream is closed at the end of this statement, so the source is completely
        // on disk before the compiler starts.
        std::ofstream(dir_ + "/src.dict") << source;
        std::string cmd = std::string(KS_BIN_DIR) + "/ksdefc dict " + dir_ + "/src.dict -o " + out + " 2>" +
                          dir_ + "/err.txt";
        int rc = std::system(cmd.c_str());
        std::ifstream e(dir_ + "/err.txt");
        std::stringstream ss;
        ss << e.rdbuf();
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ss.str()};
    }
    std::string dir_;
};

// A data file with a header record, seven data fields and two indexes.
const char* good_source =
    "# comment line\n"
    "workpath 3\n"
    "file 05 \"Parts\" reclen 32 path 2\n"       // line 3
    "  record 1\n"
    "    1 in-use L\n"
    "  record 2\n"
    "    20 part-no T 10 P   # trailing comment\n"   // line 7
    "    21 name    T 8  S\n"
    "    22 group   I    S\n"
    "    23 price   F\n"
    "    24 cost    D\n"
    "  index 06 P \"by part\" keys part-no\n"      // line 12
    "  index 07 S keys 22 name\n";

TEST_F(DefcTest, GoodSourceCompilesToTheExpectedRecords) {
    std::string out = dir_ + "/KSTS00FR.DAT";
    CompileRun r = compile(good_source, out);
    ASSERT_EQ(r.status, 0) << r.err;

    // The same definition built by hand through the writer.
    DictDefinition def;
    def.work_path = 3;
    DictFile data;
    // The source states no old-value area. The expected 20 bytes are the lengths of the fields
    // with key use: part-no 10, name 8 and group 2.
    data.fileno = 5; data.kind = 'M'; data.reclen = 32; data.path = 2; data.old_area = 20;
    data.indexes[0] = {6, 'P'};
    data.indexes[1] = {7, 'S'};
    data.records = {{1, {{1, ' ', 'L', 4}}},
                    {2, {{20, 'P', 'T', 10}, {21, 'S', 'T', 8}, {22, 'S', 'I', 2}, {23, ' ', 'F', 4},
                         {24, ' ', 'D', 8}}}};
    DictFile i6;
    // Ten entries of key length plus 8 bytes, after 6 bytes: 6 + 10 x 18 = 186. Index 07 comes to
    // the same length, as its key is 2 + 8 = 10 bytes. Neither index line names a path, so both
    // are expected on path 2 of their data file.
    i6.fileno = 6; i6.kind = 'K'; i6.reclen = 6 + 10 * (10 + 8); i6.path = 2; i6.data_file = 5;
    i6.records = {{1, {{20, 'P', 'T', 10}}}};
    DictFile i7;
    i7.fileno = 7; i7.kind = 'K'; i7.reclen = 6 + 10 * (10 + 8); i7.path = 2; i7.data_file = 5;
    // The key parts stand in the order of the keys line, 22 before 21, not in the order of the
    // fields in the record. The source gives the second part by name, which has to resolve to
    // element 21.
    i7.records = {{1, {{22, 'S', 'I', 2}, {21, 'S', 'T', 8}}}};
    def.files = {data, i6, i7};
    std::vector<uint8_t> want;
    std::string error;
    ASSERT_EQ(dict_build_image(def, &want, &error), 0) << error;

    std::ifstream in(out, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(got, want);
    // A few bytes spelled out: file 05's record (1), its data block (3), the
    // second index's key block (7) and the closing record (8).
    ASSERT_EQ(got.size(), 9u * 148);
    const uint8_t* f = &got[148];
    EXPECT_EQ(f[0], 5); EXPECT_EQ(f[3], 32); EXPECT_EQ(f[21], 6); EXPECT_EQ(f[25], 20);
    EXPECT_EQ(f[28], 2); EXPECT_EQ(f[31], 'M'); EXPECT_EQ(f[34], 6); EXPECT_EQ(f[35], 'P');
    const uint8_t* b = &got[3 * 148];
    EXPECT_EQ(b[1], 2); EXPECT_EQ(b[5], 20); EXPECT_EQ(b[6], 'P'); EXPECT_EQ(b[7], 'T'); EXPECT_EQ(b[8], 10);
    EXPECT_EQ(b[147], 5);
    const uint8_t* k = &got[7 * 148];
    EXPECT_EQ(k[0], 7); EXPECT_EQ(k[5], 22); EXPECT_EQ(k[11], 21);
    // The work path 3 is expected in the closing record at offset 28, where file 05's record has
    // its path 2.
    EXPECT_EQ(got[8 * 148 + 28], 3);
}

// Reads the dictionary the build itself made, so that has to exist before this test runs. File 1
// must yield layouts for three indexes, and the check must find nothing wrong in the whole
// definition.
TEST_F(DefcTest, TheSampleDictionaryOfTheBuildReadsBack) {
    DictDefinition def;
    std::string error;
    ASSERT_EQ(dict_read(std::string(KS_BUILD_DIR) + "/defs/test/KSTS00FR.DAT", &def, &error), 0) << error;
    const DictFile* items = dict_find(def, 1);
    ASSERT_NE(items, nullptr);
    std::vector<IndexLayout> idx;
    ASSERT_EQ(dict_index_layouts(def, *items, &idx, &error), 0) << error;
    EXPECT_EQ(idx.size(), 3u);
    EXPECT_EQ(dict_check(def, nullptr), 0);
}

struct BadCase {
    const char* what;
    std::string source;
    // Counted from 1 in the source as written to src.dict, and it must be the line the compiler
    // blames. That is not always the line changed: a header field that is too long is reported at
    // its record line.
    int line;
    const char* message;
};

// Changes the first occurrence only. If the text is not found, the result is no valid source and
// brings none of the expected messages, so a case that no longer matches good_source fails instead
// of compiling it unchanged. Replacements must not add or remove lines, or the expected line
// numbers shift.
std::string with(const std::string& from, const std::string& to) {
    std::string s = good_source;
    size_t at = s.find(from);
    if (at == std::string::npos) return "missing: " + from;
    return s.replace(at, from.size(), to);
}

std::string many_fields_in_a_block() {
    std::string s = "file 01 reclen 48 path 1\n  record 2\n  block\n";   // the block line is line 3
    for (int i = 1; i <= 24; ++i) s += "    " + std::to_string(100 + i) + " f" + std::to_string(i) + " L\n";
    return s;   // the 24th field is line 27
}

TEST_F(DefcTest, EachCheckFailsWithItsSourceLine) {
    const BadCase cases[] = {
        {"unknown type", with("23 price   F", "23 price   Q 4"), 10, "unknown type \"Q\""},
        {"length against the type", with("22 group   I", "22 group   I 4"), 9, "type I is 2 bytes long, not 4"},
        {"text without a length", with("T 8  S", "T S"), 8, "type T needs a length"},
        {"record length", with("reclen 32", "reclen 30"), 3, "record length 30 does not match its fields (32 bytes)"},
        {"header longer than the record", with("1 in-use L", "1 in-use T 40"), 4, "header fields take 40 bytes"},
        {"key field not in the file", with("keys 22 name", "keys 22 99"), 13, "key field 99 is not a field of data file 05"},
        {"key field without key use", with("keys 22 name", "keys price"), 13, "has no key use P or S"},
        {"old-value area too small", with("path 2", "path 2 oldvalues 12"), 3, "old-value area of 12 bytes is too small"},
        {"unknown index kind", with("index 07 S", "index 07 X"), 13, "kind is P (primary) or S (secondary)"},
        {"file number used twice", with("index 07", "index 05"), 13, "file number 05 already defined at line 3"},
        {"element twice", with("23 price", "21 price"), 10, "element 21 already in record type 2 at line 8"},
        {"unknown statement", with("  record 1", "  recrod 1"), 4, "unknown statement \"recrod\""},
        {"more than 23 fields in a stated block", many_fields_in_a_block(), 27, "more than 23 fields in the block stated at line 3"},
        {"a stated block short of 23", "file 01 reclen 8 path 1\n record 2\n 1 a L\n block\n 2 b L\n", 4,
         "the block before this one holds 1 fields"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out = dir_ + "/bad.dat";
        // An output file is put there first, so its absence afterwards shows that the failed
        // compile removed it, not merely that it wrote none.
        std::ofstream(out) << "stale";
        CompileRun r = compile(c.source, out);
        EXPECT_EQ(r.status, 1);
        // The place and the message are looked for separately, so other text may stand between
        // them or around them.
        std::string where = dir_ + "/src.dict:" + std::to_string(c.line) + ": ";
        EXPECT_NE(r.err.find(where), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(access(out.c_str(), F_OK), 0) << "a failed compile leaves no output";
    }
}

}  // namespace
