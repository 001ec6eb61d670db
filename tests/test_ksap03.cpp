// The vendor list and labels KSAP03 printed to files from a terminal, against
// golden files line by line: the list of four vendors, and labels three
// across whose last row is only partly filled.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ap_install.h"

namespace {

const std::string MENU = "Select- Quit,Alphabetic,Numeric:";
const std::string DEST = "Select- Screen,Printer,Compressed,Aux Port,File,Mode";

// The lines of a file, without their line ends.
std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        out.push_back(l);
    }
    return out;
}

void expect_golden(const std::string& printed, const std::string& golden) {
    const std::vector<std::string> got = lines_of(printed), want = lines_of(golden);
    ASSERT_FALSE(want.empty()) << golden;
    ASSERT_EQ(got.size(), want.size()) << printed;
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << printed << " line " << i + 1;
}

class VendorList : public ApInstall {
protected:
    // One report to a file: the order, the layout, the keys of the range
    // screen (and for labels of their questions).
    void print(PtyTerm& t, const std::string& order, const std::string& layout, const std::string& answers,
               const std::string& file) {
        t.send(order + "\r");
        ASSERT_TRUE(t.wait_text("Print layout"));
        t.send(layout + "\r" + answers);
        ASSERT_TRUE(t.wait_row(22, DEST));
        t.send("F\r");
        ASSERT_TRUE(t.wait_row(22, "File Name"));
        t.send(file + "\r");
        ASSERT_TRUE(t.wait_row(22, MENU));
    }
};

}  // namespace

TEST_F(VendorList, ListAndThreeAcrossLabelsMatchTheirGoldenFiles) {
    install();
    setup("station " + fix.dir + " 1 --date 03/10/98");
    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 3, MENU));
    // The list in number order, labels by name, each over every vendor; the
    // labels have a text on each, and the second row holds one vendor.
    print(t, "N", "1", ";\r", "list.txt");
    print(t, "A", "2", ";\r0\rAccounts Payable\r", "labels.txt");
    const std::string golden = std::string(KS_SOURCE_DIR) + "/tests/golden/";
    expect_golden(fix.dir + "list.txt", golden + "ksap03_list.txt");
    expect_golden(fix.dir + "labels.txt", golden + "ksap03_labels.txt");
}
