// Inventory programs on a terminal, for the tests of the inventory programs.
#include "tests/support/invterm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "inventory/model/items.h"
#include "runtime/data/btree.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"

std::string inv_files_dir() { return std::string(KS_BUILD_DIR) + "/files"; }

int inv_setup(const std::string& args) {
    const std::string cmd = std::string(KS_BIN_DIR) + "/ks-setup " + args + " > /dev/null";
    const int rc = std::system(cmd.c_str());
    // On POSIX the status from system has the exit code in its second byte: an exit with 3 arrives
    // as 768 and 768 >> 8 is 3. If that byte is 0 the command was ended by a signal, and the raw
    // status is returned so that the result is still not 0.
    return rc == 0 ? 0 : (rc >> 8 ? rc >> 8 : rc);
}

// Runs the install, the company and the files steps in that order, and the first that fails ends
// the run with its status. An empty dictionary means the one in the build's files directory.
int inv_install(const DataFix& fix, const std::string& capacities, const std::string& dictionary) {
    const std::string bin = KS_BIN_DIR;
    if (int rc = inv_setup("install " + fix.dir + " --stations 32 --path " + fix.dir + " --path " + bin +
                           "/ --company KSIN=01"))
        return rc;
    if (int rc = inv_setup("company " + fix.dir + " KSIN 01 --name 'Northwind Supply' --title 'Kestrom Vardo' --programs 2"))
        return rc;
    const std::string dict = dictionary.empty() ? inv_files_dir() + "/KSIN00FR.DAT" : dictionary;
    return inv_setup("files " + fix.dir + " KSIN 01 " + dict + " " + capacities);
}

bool inv_start(PtyTerm& t, const DataFix& fix, int station, int program, const std::string& prompt,
               const std::map<std::string, std::string>& extra) {
    const std::string bin = KS_BIN_DIR;
    std::map<std::string, std::string> env = {{"KUSER", fix.dir},
                                              {"KFILES", inv_files_dir() + "/"},
                                              {"KPROGS", bin + "/"},
                                              {"TERMNO", std::to_string(station)},
                                              {"TERM", "xterm"}};
    // Applied after the defaults, so a test can replace one of them as well as add its own.
    for (const auto& [k, v] : extra) env[k] = v;
    if (!t.start(bin + "/KSTRM.EXE", {}, env, fix.dir)) return false;
    // Keys are sent only once the screen that takes them is up; a screen that does not come ends
    // the start with false.
    if (!t.wait_text("Choose a module")) return false;
    t.send("1\r");
    if (!t.wait_text("01 Inventory Items")) return false;
    t.send(std::to_string(program) + "\r");
    return t.wait_row(22, prompt);
}

bool inv_wait_gone(PtyTerm& t, int r, const std::string& text) {
    // 500 looks 10 ms apart, about five seconds in all, before the screen is printed and the wait
    // fails.
    for (int i = 0; i < 500; ++i) {
        if (t.row(r).find(text) == std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "\"%s\" stayed on row %d:\n%s", text.c_str(), r, t.screen().c_str());
    return false;
}

// Changes one field of the control record and leaves the other options as they were. The files are
// closed at the end for the stations.
void inv_put_option(DataFix& fix, int element, uint8_t v) {
    int s = -1;
    ASSERT_EQ(fix.open(1, &s), 0);
    int32_t zero = 0;
    ASSERT_EQ(db_access_record(1, &zero, s, 'G'), 0);
    ASSERT_EQ(fld_put(1, element, &v, s), 0);
    ASSERT_EQ(db_access_record(1, &zero, s, 'P'), 0);
    DataFix::close_all();
}

int32_t inv_item_recno(int by_number_slot, const std::string& number) {
    uint8_t key[INV_KEY_BY_NUMBER] = {};
    // The number is padded with blanks to its full width, as it is in the index, and a longer one
    // is cut. The rest of the key stays zero and is not compared, as the length passed is that of
    // the number alone.
    std::memset(key, ' ', IW_ITEM_NUMBER);
    std::memcpy(key, number.data(), std::min<size_t>(number.size(), IW_ITEM_NUMBER));
    const int32_t r = key_find(key, IW_ITEM_NUMBER, 0, by_number_slot);
    // Negative results are turned into 0, so callers test for one value only.
    return r > 0 ? r : 0;
}

void inv_step(PtyTerm& t, int r, const std::string& text, const std::string& keys) {
    EXPECT_TRUE(t.wait_row(r, text)) << text;
    // The text can appear before the program has finished drawing, so the screen is left to settle
    // before the keys go. They are sent even when the text did not come, as EXPECT does not stop
    // the step.
    t.settle(80);
    t.send(keys);
}
