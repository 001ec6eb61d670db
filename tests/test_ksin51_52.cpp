// Auto adjust minimum KSIN51 and clear sales totals KSIN52 on a
// pseudo-terminal, from the product menu as an operator meets them: the cases
// of both programs as tables, KSIN51 waiting for an item another station
// holds, KSIN52 refused while the item file is open elsewhere, and KSIN52
// killed part-way and run again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "inventory/model/items.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "tests/support/ksin_company.h"
#include "tests/support/write_stop.h"

namespace {

const std::string UP = "\x1b[A";
const std::string MENU_51 = "Select- Quit,Adjust,Set:";
const std::string MENU_52 = "Select- Quit,Clear:";
const std::string MODULE_MENU = "Select- Quit,Help,Date,New,#:";

// An item of a fixture: what the demo loader takes, and what the tests put.
struct Item {
    const char* number;
    const char* group;
    double minimum, period, year, absolute;
    // Months of its history record (1 to 12), -1 for no record at all.
    std::vector<std::pair<int, double>> months;
};

class Totals : public ::testing::Test {
protected:
    std::unique_ptr<KsinCompany> c = std::make_unique<KsinCompany>();

    // A company holding the items, in this order as records 1, 2, ...
    void make(const std::vector<Item>& items) {
        ASSERT_TRUE(c->install("--capacity 20"));
        const std::string list = c->fix.dir + "items.txt";
        std::ofstream out(list);
        for (const Item& it : items)
            out << it.number << " | " << it.group << " | Item " << it.number << " | 2 | 3 | " << it.minimum
                << " | 0 | " << it.period << " | " << it.year << "\n";
        out.close();
        ASSERT_TRUE(c->setup("demo-items " + c->fix.dir + " KSIN 01 " + list));
        for (const Item& it : items) {
            const int32_t r = c->item(it.number);
            ASSERT_GT(r, 0) << it.number;
            if (it.absolute != 0) c->put_double(INV_FILE_ITEMS, r, IE_ABSOLUTE_MINIMUM, it.absolute);
            c->put_double(INV_FILE_ITEMS, r, IE_PERIOD_FOURTH_TOTAL, 4);
            c->put_double(INV_FILE_ITEMS, r, IE_YEAR_FOURTH_TOTAL, 40);
            if (!it.months.empty() && it.months[0].first < 0) {
                const int h = c->open(INV_FILE_HISTORY);
                int32_t n = r;
                EXPECT_EQ(db_data_op(&n, h, 'D'), 0);
                DataFix::close_all();
                continue;
            }
            for (auto [month, q] : it.months) c->put_double(INV_FILE_HISTORY, r, IE_MONTH_1 + month - 1, q);
        }
    }
    double get(const char* number, int element, int fileno = INV_FILE_ITEMS) {
        return c->get_double(fileno, c->item(number), element);
    }
    // The keys of one run, then the menu again.
    void run(PtyTerm& t, const std::string& keys, const std::string& menu) {
        t.send(keys);
        ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE")) << keys;
        t.send("Y\r");
        ASSERT_TRUE(inv_wait_gone(t, 22, "ARE YOU SURE"));
        ASSERT_TRUE(t.wait_row(22, menu));
    }
};

// The minimum's cases: Adjust with no limit applies the whole deviation; with
// 25 % a period twice the average raises it by 25 %, one of 0 lowers it by
// 25 %; an average of 0 keeps it under Adjust and gives 0 under Set, both
// raised to the absolute minimum; the history months 11 to 2 are four months;
// a free history record reads as zeros; the group range leaves an item alone,
// and so does the item range: both byte for byte. Months 0 are refused.
TEST_F(Totals, AdjustAndSetTheMinimum) {
    make({
        {"A1", "G", 10, 20, 60, 0, {}},
        {"A2", "G", 10, 5, 60, 0, {}},
        {"A3", "G", 10, 7, 0, 12, {}},
        {"B1", "G", 10, 20, 60, 0, {}},
        {"B2", "G", 10, 0, 60, 0, {}},
        {"B3", "G", 8, 11, 60, 0, {}},
        {"C1", "G", 10, 0, 10, 0, {}},
        {"C2", "G", 10, 0, 0, 3, {}},
        {"C3", "OTHER", 10, 0, 40, 0, {}},
        {"D1", "G", 10, 0, 0, 0, {{11, 4}, {12, 8}, {1, 2}, {2, 6}, {3, 100}, {10, 100}}},
        {"D2", "G", 10, 0, 0, 1, {{-1, 0}}},
        {"E1", "G", 4, 15, 0, 0, {{3, 10}, {4, 100}}},
        {"Z1", "G", 10, 20, 60, 0, {}},
    });
    const std::string c3 = c->record_bytes(INV_FILE_ITEMS, c->item("C3"));
    const std::string z1 = c->record_bytes(INV_FILE_ITEMS, c->item("Z1"));

    struct Run {
        const char* keys;   // from the menu to ARE YOU SURE
        std::vector<std::pair<const char*, double>> minimums;
    };
    const Run runs[] = {
        {"6\r0\r", {{"A1", 20}, {"A2", 5}, {"A3", 12}}},   // after months 0 were refused
        {"A\rB1\rB3\r;\rY\r6\r25\r", {{"B1", 12.5}, {"B2", 7.5}, {"B3", 8.8}}},
        {"S\rC1\rC3\rG\rG\rY\r4\r", {{"C1", 2.5}, {"C2", 3}, {"C3", 10}}},
        {"S\rD1\rD2\r;\rN\r11\r2\r", {{"D1", 5}, {"D2", 1}}},
        {"A\rE1\rE1\r;\rN\r3\r3\r0\r", {{"E1", 6}}},
    };
    PtyTerm t;
    ASSERT_TRUE(c->start(t, 1, 51, MENU_51));
    // Months elapsed 0 would divide by 0: refused, asked again.
    t.send("A\rA1\rA3\r;\rY\r0\r");
    ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
    for (const Run& r : runs) {
        SCOPED_TRACE(r.keys);
        run(t, r.keys, MENU_51);
        for (auto [number, minimum] : r.minimums) EXPECT_NEAR(get(number, IE_MINIMUM), minimum, 1e-9) << number;
    }
    EXPECT_EQ(c->record_bytes(INV_FILE_ITEMS, c->item("C3")), c3);
    EXPECT_EQ(c->record_bytes(INV_FILE_ITEMS, c->item("Z1")), z1);

    // Without history the method is not asked: the year to date always.
    inv_put_option(c->fix, IE_HISTORY_ON, 0);
    t.send("Q\r");
    ASSERT_TRUE(t.wait_text("01 Inventory Items"));
    t.send("51\r");
    ASSERT_TRUE(t.wait_row(22, MENU_51));
    run(t, "S\rD1\rD1\r;\r6\r", MENU_51);
    EXPECT_EQ(get("D1", IE_MINIMUM), 0);
    EXPECT_TRUE(c->check(INV_FILE_ITEMS));
    EXPECT_TRUE(c->check(INV_FILE_HISTORY));
}

// Holds the lock of a record from another process until released.
class HeldRecord {
public:
    HeldRecord(KsinCompany& c, int fileno, int32_t recno) {
        int ready[2], go[2];
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(go[1]);
            close(ready[0]);
            DataFix::forget_inherited();
            int slot = -1;
            const bool held = c.fix.open(fileno, &slot) == 0 && lock_acquire(recno, slot) == 0;
            char b = held ? 'y' : 'n';
            (void)!write(ready[1], &b, 1);
            (void)!read(go[0], &b, 1);
            _exit(0);
        }
        close(ready[1]);
        close(go[0]);
        go_ = go[1];
        char b = 0;
        held_ = read(ready[0], &b, 1) == 1 && b == 'y';
        close(ready[0]);
    }
    ~HeldRecord() { release(); }
    bool held() const { return held_; }
    void release() {
        if (pid_ <= 0) return;
        close(go_);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int go_ = -1;
    bool held_ = false;
};

// Another station holds an item: the run waits for it, then goes on.
TEST_F(Totals, AdjustWaitsForAnItemHeldElsewhere) {
    make({{"W1", "G", 1, 0, 60, 0, {}}, {"W2", "G", 1, 0, 60, 0, {}}, {"W3", "G", 1, 0, 60, 0, {}}});
    HeldRecord hold(*c, INV_FILE_ITEMS, c->item("W2"));
    ASSERT_TRUE(hold.held());
    PtyTerm t;
    ASSERT_TRUE(c->start(t, 1, 51, MENU_51));
    t.send("S\r;\rY\r6\r");
    ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
    // Read from the file itself: the program locks each item while it works.
    const int at = c->offset_of(INV_FILE_ITEMS, INV_DATA, IE_MINIMUM), length = c->record_length(INV_FILE_ITEMS);
    auto minimum = [&](const char* number) {
        double v = -1;
        const std::string b = datafix_file_bytes(c->fix.data_path(INV_FILE_ITEMS),
                                                 int64_t(c->item(number)) * length + at, 8);
        if (b.size() == 8) std::memcpy(&v, b.data(), 8);
        return v;
    };
    t.send("Y\r");
    for (int i = 0; i < 500 && minimum("W1") != 10; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(minimum("W1"), 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(minimum("W3"), 1);   // still waiting at W2
    EXPECT_EQ(t.row(22).find("Select-"), std::string::npos) << t.screen();
    hold.release();
    ASSERT_TRUE(t.wait_row(22, MENU_51));
    EXPECT_EQ(get("W2", IE_MINIMUM), 10);
    EXPECT_EQ(get("W3", IE_MINIMUM), 10);
}

// The Clear's cases: the period totals cleared and the period quantity copied
// into the month (a free history record is written and counted), the year
// totals only at year end; without history file 02 is not touched at all.
// Month 0 is refused.
TEST_F(Totals, ClearSalesTotals) {
    make({{"K1", "G", 0, 5, 50, 0, {{3, 99}, {4, 7}}}, {"K2", "G", 0, 6, 60, 0, {{-1, 0}}}});
    const int32_t history_before = c->in_use(INV_FILE_HISTORY);
    PtyTerm t;
    ASSERT_TRUE(c->start(t, 1, 52, MENU_52));
    // The Clear holds the files while it runs: each case leaves it again.
    bool first = true;
    auto clear = [&](const std::string& keys, const std::string& refused = "") {
        if (!first) t.send("52\r");
        first = false;
        ASSERT_TRUE(t.wait_row(22, MENU_52));
        if (!refused.empty()) {
            t.send(refused);
            ASSERT_TRUE(t.wait_row(23, "Invalid answer"));
        }
        run(t, keys, MENU_52);
        t.send("Q\r");
        ASSERT_TRUE(t.wait_row(22, MODULE_MENU));
    };
    clear("3\r1\r", "C\rY\r0\r");   // month 0 refused
    for (auto [number, q, year] : {std::tuple{"K1", 5.0, 50.0}, std::tuple{"K2", 6.0, 60.0}}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(get(number, IE_MONTH_1 + 2, INV_FILE_HISTORY), q);
        for (int e : {IE_PERIOD_QUANTITY, IE_PERIOD_SALES, IE_PERIOD_COST_OF_SALES, IE_PERIOD_FOURTH_TOTAL})
            EXPECT_EQ(get(number, e), 0) << e;
        EXPECT_EQ(get(number, IE_YEAR_QUANTITY), year);
        EXPECT_EQ(get(number, IE_YEAR_SALES), year * 3);
        EXPECT_EQ(get(number, IE_YEAR_COST_OF_SALES), year * 2);
        EXPECT_EQ(get(number, IE_YEAR_FOURTH_TOTAL), 40);
    }
    EXPECT_EQ(get("K1", IE_MONTH_1 + 3, INV_FILE_HISTORY), 7);
    EXPECT_EQ(c->in_use(INV_FILE_HISTORY), history_before + 1);

    // Year end, nothing copied: the year totals too, the history unchanged.
    const std::string history = datafix_file_bytes(c->fix.data_path(INV_FILE_HISTORY), 0, 1 << 20);
    clear("C\rN\r2\r");
    for (const char* number : {"K1", "K2"})
        for (int e : {IE_YEAR_QUANTITY, IE_YEAR_SALES, IE_YEAR_COST_OF_SALES, IE_YEAR_FOURTH_TOTAL})
            EXPECT_EQ(get(number, e), 0) << number << " " << e;
    EXPECT_EQ(datafix_file_bytes(c->fix.data_path(INV_FILE_HISTORY), 0, 1 << 20), history);

    // Without history only the totals are asked for; file 02 stays as it is.
    c->put_double(INV_FILE_ITEMS, c->item("K1"), IE_PERIOD_QUANTITY, 8);
    inv_put_option(c->fix, IE_HISTORY_ON, 0);
    clear("C\r1\r");
    EXPECT_EQ(get("K1", IE_PERIOD_QUANTITY), 0);
    EXPECT_EQ(datafix_file_bytes(c->fix.data_path(INV_FILE_HISTORY), 0, 1 << 20), history);
    EXPECT_TRUE(c->check(INV_FILE_ITEMS));
    EXPECT_TRUE(c->check(INV_FILE_HISTORY));
}

// The Clear holds the item file alone: while another station has it open the
// Clear is refused and goes back to the module menu.
TEST_F(Totals, ClearRefusedWhileTheItemFileIsOpenElsewhere) {
    make({{"K1", "G", 0, 5, 50, 0, {}}});
    int slot = -1;
    ASSERT_EQ(c->fix.open(INV_FILE_ITEMS, &slot), 0);
    PtyTerm t;
    ASSERT_TRUE(c->start(t, 1, 52, "Please Enter RTN To Continue"));
    EXPECT_NE(t.row(23).find("in use by another station"), std::string::npos) << t.screen();
    t.send("\r");
    ASSERT_TRUE(t.wait_row(22, MODULE_MENU));
    DataFix::close_all();
    EXPECT_EQ(get("K1", IE_PERIOD_QUANTITY), 5);
}

// Killed right after each of its writes to files 01 and 02 in turn and run
// again, the Clear says where it stopped (when it had begun copying), goes on
// from there, and every item's month holds its period quantity once: never the
// 0 its cleared total would give.
TEST_F(Totals, ClearKilledAfterEachWriteAndRunAgain) {
    const std::vector<Item> items = {
        {"K1", "G", 0, 1, 10, 0, {{5, 99}, {4, 7}}},
        {"K2", "G", 0, 2, 20, 0, {{-1, 0}}},
        {"K3", "G", 0, 3, 30, 0, {{5, 99}, {4, 7}}},
    };
    int kills = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("killed after write " + std::to_string(n));
        c.reset();
        c = std::make_unique<KsinCompany>();
        make(items);
        const int reached_at = c->offset_of(INV_FILE_HISTORY, INV_HEADER, IE_CLEAR_REACHED);
        const int month_at = c->offset_of(INV_FILE_HISTORY, INV_HEADER, IE_CLEAR_MONTH);
        const std::string history_path = c->fix.data_path(INV_FILE_HISTORY);
        WriteStop stop;
        {
            PtyTerm t;
            ASSERT_TRUE(c->start(t, 1, 52, MENU_52));
            t.send("C\rY\r5\r1\r");
            ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
            stop = stop_after_writes(t.pid(), {"KSIN0101.DAT", "KSIN0102.DAT"}, n, [&] { t.send("Y\r"); });
            ASSERT_TRUE(stop.traced);
            if (!stop.killed) {
                // Past the last write: the Clear ran whole.
                ASSERT_TRUE(t.wait_row(22, MENU_52));
                EXPECT_GT(kills, 10);
                break;
            }
        }
        ++kills;
        const std::string head = datafix_file_bytes(history_path, 0, 24);
        ASSERT_EQ(head.size(), 24u);
        const int32_t reached = static_cast<int32_t>(be_get32(reinterpret_cast<const uint8_t*>(head.data()) + reached_at));
        const bool noted = head[size_t(month_at)] != 0;

        // Killed after its last write the Clear had ended: there is nothing
        // to take up. Otherwise it noted where it was and goes on from there.
        if (noted) {
            PtyTerm t;
            ASSERT_TRUE(c->start(t, 1, 52, MENU_52));
            t.send("C\r");
            ASSERT_TRUE(t.wait_text("stopped before its end"));
            EXPECT_TRUE(t.wait_text(reached ? "month 5, after item K" + std::to_string(reached)
                                            : "month 5, before the first item"));
            t.send("\r");
            run(t, "\r\r1\r", MENU_52);   // the copy into month 5 is offered again
            t.send("Q\r");
            ASSERT_TRUE(t.wait_row(22, MODULE_MENU));
        }
        for (const Item& it : items) {
            SCOPED_TRACE(it.number);
            EXPECT_EQ(get(it.number, IE_MONTH_1 + 4, INV_FILE_HISTORY), it.period);
            EXPECT_EQ(get(it.number, IE_MONTH_1 + 3, INV_FILE_HISTORY), it.months[0].first < 0 ? 0 : 7);
            EXPECT_EQ(get(it.number, IE_PERIOD_QUANTITY), 0);
            EXPECT_EQ(get(it.number, IE_YEAR_QUANTITY), it.year);
        }
        EXPECT_EQ(c->in_use(INV_FILE_HISTORY), 3);
        EXPECT_EQ(datafix_file_bytes(history_path, 0, 24).substr(size_t(reached_at), 5), std::string(5, '\0'));
        EXPECT_TRUE(c->check(INV_FILE_ITEMS));
        EXPECT_TRUE(c->check(INV_FILE_HISTORY));
    }
}

}  // namespace
