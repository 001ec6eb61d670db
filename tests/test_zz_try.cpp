/*
 * Sets up an installation in which three vendors each have two invoices paid by two checks, then
 * holds it in place while a file in /tmp exists, so that another process can work on the data.
 */
#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <unistd.h>
#include "runtime/frame/dates.h"
#include "tests/support/ap_install.h"
#include "tests/support/ap_paid.h"
class Try : public ApInstall {};
TEST_F(Try, Hold) {
    install("--capacity 50 --capacity 3=150 --capacity 5=150 --capacity 6=400");
    setup("printer " + fix.dir + " 0 file " + fix.dir + "checks.txt");
    const int32_t today = dt_parse("03/10/98");
    setup("station " + fix.dir + " 1 --date 03/10/98");
    for (const char* v : {"100", "200", "300"}) {
        ap_paid::Invoice in;
        in.vendor = v;
        in.date = dt_parse("03/01/98");
        in.amount = 100;
        in.number = "A100";
        const int32_t p = ap_paid::invoice(in);
        const int32_t c = ap_paid::check(v, "1001");
        ap_paid::pay(c, {p}, 98, 2, today);
        in.number = "A200";
        in.amount = 60;
        const int32_t p2 = ap_paid::invoice(in);
        const int32_t c2 = ap_paid::check(v, "1002", true, today);
        ap_paid::pay(c2, {p2}, 60, 0, today);
    }
    // The directory is written first. Each temporary stream closes at the end of its statement, so
    // the path is complete before the second file appears.
    std::ofstream("/tmp/ap-checks-dir") << fix.dir;
    std::ofstream("/tmp/ap-checks-go") << "x";
    // Waits until the file is removed, at most 1200 times 500 ms, which is ten minutes.
    for (int i = 0; i < 1200 && access("/tmp/ap-checks-go", F_OK) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
}
