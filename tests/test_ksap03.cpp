// The vendor list and labels KSAP03 printed to files from a terminal, against
// golden files line by line: the list of four vendors, and labels three
// across whose last row is only partly filled.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/ap_install.h"
#include "tests/support/golden.h"

namespace {

const std::string MENU = "Select- Quit,Alphabetic,Numeric:";
const std::string DEST = "Select- Screen,Printer,Compressed,Aux Port,File,Mode";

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
