// The job-cost update, driven in this process over small job-cost fixtures:
// the refusals, new functions and their lists, cost types and amounts, room
// checked before any write, a rerun, and an update killed after each of its
// writes and finished by the next one; and the program on a terminal.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "payables/model/jobcost.h"
#include "payables/model/payables.h"
#include "runtime/data/btree.h"
#include "runtime/data/chains.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/platform/platform.h"
#include "tests/support/ap_install.h"
#include "tests/support/datafix.h"
#include "tests/support/pty_term.h"
#include "tests/support/write_stop.h"
#include "tools/setup/lib/check.h"
#include "tools/setup/lib/dictread.h"
#include "tools/setup/lib/rebuild.h"
#include "tools/setup/lib/setup.h"
#include "tools/setup/lib/tables.h"

namespace {

std::string dictionary_path(const std::string& module) {
    return std::string(KS_BUILD_DIR) + "/files/" + module + "00FR.DAT";
}

constexpr int32_t DAY = 45000;
const int JC_DATA_FILES[] = {JC_FILE_WORK_ORDERS, JC_FILE_FUNCTIONS, JC_FILE_STANDARD, JC_FILE_COST_TYPES,
                             JC_FILE_CODES,       JC_FILE_TRANSACTIONS, JC_FILE_LISTS};

struct Refusal {
    int reason;
    std::string function, work_order, vendor;
    bool operator==(const Refusal&) const = default;
};

// A work order of the fixture.
struct Order {
    const char* number;
    uint8_t status = 3;
    char keep = 'Y';          // 88: 'N' appends new functions
    char printed = 'N';       // 232
    char reinstated = 'Y';    // 310
    char flag = 'N';          // 371
    uint8_t method = 0;       // 93
    double percent = 0;       // 224
    uint8_t basis = 0;        // 90
    const char* group = "";   // 55
};

class JobCost : public ::testing::Test {
protected:
    DataFix fix;
    JobCostFiles f{};
    std::map<int, int32_t> capacities;   // job-cost files by number (default 30)

    void SetUp() override {
        fix.module = "KSAP";
        std::snprintf(prog_ctx.module, sizeof prog_ctx.module, "KSAP");
        std::snprintf(prog_ctx.company, sizeof prog_ctx.company, "01");
        datafix_feed_keys();
    }

    // The files created, opened and the control record set.
    void install(uint8_t quantity_decimals = 2, uint8_t hours_switch = 1) {
        std::string error;
        ASSERT_EQ(tbl_write_pathtb(fix.dir + "UTPATHTB.DAT", {fix.dir}, &error), 0) << error;
        for (const char* m : {"KSAP", "KSJC"}) {
            FilesSetup fs;
            fs.dir = fix.dir;
            fs.module = m;
            fs.company = "01";
            fs.dictionary = dictionary_path(m);
            fs.default_capacity = 30;
            if (std::string(m) == "KSJC") fs.capacities = capacities;
            ASSERT_EQ(setup_company_files(fs, &error), 0) << error;
        }
        open();
        int32_t zero = 0;
        ASSERT_EQ(db_access_record(AP_HEADER, &zero, f.orders, 'G'), 0);
        const uint8_t two = 2;
        fld_put(AP_HEADER, JE_COST_DECIMALS, &two, f.orders);
        fld_put(AP_HEADER, JE_RATE_DECIMALS, &two, f.orders);
        fld_put(AP_HEADER, JE_QUANTITY_DECIMALS, &quantity_decimals, f.orders);
        fld_put(AP_HEADER, JE_HOURS_SWITCH, &hours_switch, f.orders);
        ASSERT_EQ(db_access_record(AP_HEADER, &zero, f.orders, 'P'), 0);
    }

    void open() {
        FileRequest list[] = {{AP_FILE_JOURNAL, 0, 1, &f.journal}, {0, 0, 0, nullptr}};
        ASSERT_EQ(db_open_files("KSAP", "01", list), 0);
        ASSERT_EQ(ap_jobcost_open("01", &f), 0);
    }

    static int32_t add(int slot) {
        int32_t rec = 0;
        EXPECT_EQ(db_data_op(&rec, slot, 'A'), 0);
        return rec;
    }
    static void put(int slot, int32_t rec) {
        int32_t n = rec;
        ASSERT_EQ(db_data_op(&n, slot, 'P'), 0);
    }
    static void get(int slot, int32_t rec) {
        int32_t n = rec;
        ASSERT_EQ(db_data_op(&n, slot, 'G'), 0);
    }
    static void text(int slot, int element, const std::string& v) { fld_put_data(element, v.c_str(), slot); }
    static void byte(int slot, int element, uint8_t v) { fld_put_data(element, &v, slot); }
    static void number(int slot, int element, double v) { fld_put_data(element, &v, slot); }
    static void link(int slot, int element, int32_t v) { fld_put_data(element, &v, slot); }
    static double d(int slot, int32_t rec, int element) {
        get(slot, rec);
        double v = 0;
        fld_get_data(element, &v, slot);
        return v;
    }
    static int32_t l(int slot, int32_t rec, int element) {
        get(slot, rec);
        int32_t v = 0;
        fld_get_data(element, &v, slot);
        return v;
    }
    static std::string t(int slot, int32_t rec, int element) {
        get(slot, rec);
        char v[64] = {};
        fld_get_data(element, v, slot);
        std::string s = v;
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    static uint8_t y(int slot, int32_t rec, int element) {
        get(slot, rec);
        uint8_t v = 0;
        fld_get_data(element, &v, slot);
        return v;
    }
    static int16_t sequence(int slot, int32_t rec) {
        get(slot, rec);
        int16_t v = 0;
        fld_get_data(JE_SEQUENCE, &v, slot);
        return v;
    }

    int32_t order(const Order& o) {
        const int s = f.orders;
        fld_clear_group(AP_DATA, s);
        text(s, JE_WORK_ORDER, o.number);
        text(s, JE_CUSTOMER, "CUST-1");
        byte(s, JE_WORK_ORDER_STATUS, o.status);
        text(s, JE_KEEP_ORDER, std::string(1, o.keep));
        text(s, JE_INVOICE_PRINTED, std::string(1, o.printed));
        text(s, JE_REINSTATED, std::string(1, o.reinstated));
        text(s, JE_ORDER_FLAG, std::string(1, o.flag));
        byte(s, JE_BILLING_METHOD, o.method);
        number(s, JE_BILLING_PERCENT, o.percent);
        byte(s, JE_PERCENT_BASIS, o.basis);
        text(s, JE_BILLING_GROUP, o.group);
        return add(s);
    }

    // A standard function with its list; locked: its 12 (non-zero refuses
    // new functions).
    int32_t standard(const char* code, char category, const std::vector<std::string>& list = {}, int32_t locked = 0,
                     char non_billable = 'N') {
        const int s = f.standard;
        fld_clear_group(AP_DATA, s);
        text(s, JE_FUNCTION, code);
        text(s, JE_FUNCTION_DESCRIPTION, std::string("Standard ") + code);
        text(s, JE_UNIT, "HR");
        text(s, JE_NON_BILLABLE, std::string(1, non_billable));
        text(s, JE_CATEGORY, std::string(1, category));
        link(s, JE_FIRST_COST_TYPE, locked);
        const int32_t rec = add(s);
        // Its list, chained from 10 (a standard's lines name file 8 as owner's).
        int32_t first = 0, last = 0;
        int16_t n = 0;
        for (const std::string& line : list) {
            fld_clear_group(AP_DATA, f.lists);
            text(f.lists, JE_FUNCTION_DESCRIPTION, line);
            link(f.lists, JE_OWNER, rec);
            link(f.lists, JE_OWNER_FILE, JC_FILE_STANDARD);
            ++n;
            fld_put_data(JE_SEQUENCE, &n, f.lists);
            ChainLink cl{last, first, last, 0, int16_t(f.lists), JE_NEXT, JE_PREVIOUS};
            EXPECT_EQ(chain_insert(&cl, 1), 0);
            first = cl.first;
            last = cl.last;
        }
        if (first) {
            get(s, rec);
            link(s, JE_FIRST_LIST, first);
            put(s, rec);
        }
        return rec;
    }

    // A function of an order, appended to its chain.
    int32_t function(int32_t order_rec, const char* code, char category) {
        get(f.orders, order_rec);
        char number[AW_WORK_ORDER + 1] = {};
        fld_get_data(JE_WORK_ORDER, number, f.orders);
        int32_t first = 0, last = 0;
        fld_get_data(JE_FIRST_FUNCTION, &first, f.orders);
        fld_get_data(JE_LAST_FUNCTION, &last, f.orders);
        const int s = f.functions;
        fld_clear_group(AP_DATA, s);
        text(s, JE_FUNCTION, code);
        text(s, JE_WORK_ORDER, number);
        text(s, JE_CATEGORY, std::string(1, category));
        link(s, JE_OWNER, order_rec);
        ChainLink cl{last, first, last, 0, int16_t(s), JE_NEXT, JE_PREVIOUS};
        EXPECT_EQ(chain_insert(&cl, 1), 0);
        get(f.orders, order_rec);
        link(f.orders, JE_FIRST_FUNCTION, cl.first);
        link(f.orders, JE_LAST_FUNCTION, cl.last);
        put(f.orders, order_rec);
        return cl.rec;
    }

    // A cost type of a function, linked at the end of its chain (the tests
    // add them in the order of their keys).
    int32_t cost_type(int32_t function_rec, uint8_t type, const char* code, double unit_cost = 0, double rate = 0) {
        int32_t first = l(f.functions, function_rec, JE_FIRST_COST_TYPE);
        int32_t last = l(f.functions, function_rec, JE_LAST_COST_TYPE);
        const int s = f.cost_types;
        fld_clear_group(AP_DATA, s);
        link(s, JE_OWNER, function_rec);
        byte(s, JE_TYPE, type);
        text(s, type == 1 ? JE_LABOUR_CODE : type == 5 ? JE_OTHER_CODE : JE_CODE, code);
        number(s, JE_STANDARD_UNIT_COST, unit_cost);
        number(s, JE_STANDARD_RATE, rate);
        ChainLink cl{last, first, last, 0, int16_t(s), JE_NEXT, JE_PREVIOUS};
        EXPECT_EQ(chain_insert(&cl, 1), 0);
        get(f.functions, function_rec);
        link(f.functions, JE_FIRST_COST_TYPE, cl.first);
        link(f.functions, JE_LAST_COST_TYPE, cl.last);
        put(f.functions, function_rec);
        return cl.rec;
    }

    int32_t code_totals(const char* code) {
        fld_clear_group(AP_DATA, f.codes);
        text(f.codes, JE_LABOUR_CODE, code);
        return add(f.codes);
    }

    int32_t entry(const char* vendor, const char* work_order, const char* function, const char* description,
                  double amount, int32_t date = DAY) {
        const int j = f.journal;
        fld_clear_group(AP_DATA, j);
        text(j, AE_KIND, "P");
        text(j, AE_VENDOR, vendor);
        text(j, AE_INVOICE, "INV-1");
        fld_put_data(AE_INVOICE_DATE, &date, j);
        text(j, AE_DESCRIPTION, description);
        number(j, AE_AMOUNT, amount);
        text(j, AE_WORK_ORDER, work_order);
        text(j, AE_FUNCTION, function);
        text(j, AE_IN_JOB_COST, "N");
        return add(j);
    }

    // The records of a function's chain of cost types, in order.
    std::vector<int32_t> cost_types_of(int32_t function_rec) {
        std::vector<int32_t> out;
        for (int32_t m = l(f.functions, function_rec, JE_FIRST_COST_TYPE); m > 0 && out.size() < 50;
             m = l(f.cost_types, m, JE_NEXT))
            out.push_back(m);
        return out;
    }
    std::vector<int32_t> functions_of(int32_t order_rec) {
        std::vector<int32_t> out;
        for (int32_t m = l(f.orders, order_rec, JE_FIRST_FUNCTION); m > 0 && out.size() < 50;
             m = l(f.functions, m, JE_NEXT))
            out.push_back(m);
        return out;
    }
    // The function of a code and work order (0 none).
    int32_t function_of(const char* code, const char* work_order) {
        char key[AW_FUNCTION + AW_WORK_ORDER + 1];
        std::snprintf(key, sizeof key, "%-6.6s%-8.8s", code, work_order);
        uint8_t k[32] = {};
        std::memcpy(k, key, 14);
        const int32_t r = key_find(k, 14, 0, f.by_function);
        return r > 0 ? r : 0;
    }
    // The transactions in record order.
    std::vector<int32_t> transactions() {
        std::vector<int32_t> out;
        DataFileHeader h{};
        db_read_header(&h, f.transactions);
        for (int32_t r = 1; r <= h.highest; ++r)
            if (db_is_free(r, f.transactions) == E_IN_USE) out.push_back(r);
        return out;
    }

    std::vector<Refusal> refusals;
    JobCostRun run(int32_t from = 0, int32_t to = 73049) {
        JobCostRun r{};
        r.f = f;
        EXPECT_EQ(ap_jobcost_control_read(f.orders, &r.ctl), 0);
        r.from = from;
        r.to = to;
        r.ctx = this;
        r.refused = [](void* ctx, int reason, const JobCostEntry& e) {
            auto* self = static_cast<JobCost*>(ctx);
            self->refusals.push_back({reason, e.function, e.work_order, e.vendor});
        };
        ap_jobcost_run(&r);
        return r;
    }

    // Every job-cost data file and the journal, byte for byte.
    std::string files() {
        std::string all, error;
        std::vector<uint8_t> bytes;
        for (int n : JC_DATA_FILES) {
            EXPECT_EQ(chk_read_file(fix.dir + "KSJC01" + two(n) + ".DAT", &bytes, &error), 0) << error;
            all.append(bytes.begin(), bytes.end());
        }
        EXPECT_EQ(chk_read_file(fix.dir + "KSAP0106.DAT", &bytes, &error), 0) << error;
        return all.append(bytes.begin(), bytes.end());
    }
    static std::string two(int n) {
        char b[3];
        std::snprintf(b, sizeof b, "%02d", n);
        return b;
    }
};

}  // namespace

TEST(JobCostHours, HoursAndMinutesAddAsTime) {
    struct Case {
        double a, b;
        int hours_switch;
        double sum;
    } cases[] = {
        {7.30, 1.45, 1, 9.15}, {0.45, 0.45, 1, 1.30}, {7.30, 1.0, 1, 8.30}, {0.15, 0.45, 1, 1.00},
        {0.45, 0.45, 0, 0.90}, {2.5, 0.25, 0, 2.75},  {-1.30, 0.30, 1, -1.00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " + " + std::to_string(c.b));
        EXPECT_NEAR(ap_hours_add(c.a, c.b, c.hours_switch), c.sum, 1e-9);
    }
    EXPECT_NEAR(ap_hours_to_decimal(7.30), 7.5, 1e-9);
    EXPECT_NEAR(ap_hours_from_decimal(9.25), 9.15, 1e-9);
}

TEST(JobCostRefusals, ListedOncePerFunctionWorkOrderAndVendorAndStartedAgainWhenFull) {
    JobCostRefusalList list{};
    list.rows = 3;
    auto entry = [](const char* f, const char* w, const char* v) {
        JobCostEntry e{};
        std::snprintf(e.function, sizeof e.function, "%-6s", f);
        std::snprintf(e.work_order, sizeof e.work_order, "%-8s", w);
        std::snprintf(e.vendor, sizeof e.vendor, "%-6s", v);
        return e;
    };
    bool restart = false;
    EXPECT_EQ(ap_jobcost_list_refusal(&list, 1, entry("F1", "W1", "100"), &restart), 1);
    EXPECT_EQ(ap_jobcost_list_refusal(&list, 1, entry("F1", "W1", "100"), &restart), 0);
    EXPECT_EQ(ap_jobcost_list_refusal(&list, 6, entry("F1", "W1", "200"), &restart), 2);
    EXPECT_EQ(ap_jobcost_list_refusal(&list, 2, entry("F2", "W1", "100"), &restart), 3);
    EXPECT_FALSE(restart);
    EXPECT_EQ(ap_jobcost_list_refusal(&list, 5, entry("F3", "W1", "100"), &restart), 1);
    EXPECT_TRUE(restart);
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(list.row[0].reason, 5);
    EXPECT_STREQ(ap_jobcost_reason_text(JC_REFUSED_STANDARD), "Stnd. Func. ");
}

// Each refusal of the update, and an entry whose function exists for its
// order posted although its standard function has gone.
TEST_F(JobCost, EntriesAreRefusedForTheirReasonsAndWriteNothing) {
    install();
    const int32_t open = order({"W1"});
    order({"W2", 5});
    order({"W3", 3, 'Y', 'Y'});
    order({"W4", 3, 'Y', 'N', 'N'});
    standard("F1", 'D');
    standard("FL", 'D', {}, 7);
    // FX exists for W1 only as the order's own function.
    function(open, "FX", 'D');
    struct Case {
        const char *vendor, *work_order, *function;
        int reason;
    } cases[] = {
        {"100", "W9", "F1", JC_REFUSED_WORK_ORDER}, {"100", "W2", "F1", JC_REFUSED_WORK_ORDER},
        {"100", "W1", "F9", JC_REFUSED_FUNCTION},   {"100", "W1", "FL", JC_REFUSED_STANDARD},
        {"100", "W4", "F1", JC_REFUSED_REINSTATE},  {"100", "W3", "F1", JC_REFUSED_PRINTED},
        {"200", "W3", "F1", JC_REFUSED_PRINTED},    {"100", "W3", "F1", JC_REFUSED_PRINTED},
    };
    for (const Case& c : cases) entry(c.vendor, c.work_order, c.function, "PIPE", 10);
    // The entries are in the journal; nothing else may change.
    const std::string journal_written = files();
    JobCostRun r = run();
    EXPECT_EQ(r.stop, 0);
    EXPECT_EQ(r.posted, 0);
    ASSERT_EQ(refusals.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(refusals[i].reason, cases[i].reason) << i;
    EXPECT_EQ(files(), journal_written);

    // The order's own function is posted although no standard function of
    // that code exists; a second run posts nothing more.
    const int32_t posted = entry("100", "W1", "FX", "PIPE", 10);
    refusals.clear();
    r = run();
    EXPECT_EQ(r.posted, 1);
    EXPECT_EQ(t(f.journal, posted, AE_IN_JOB_COST), "Y");
    const std::string after = files();
    refusals.clear();
    r = run();
    EXPECT_EQ(r.posted, 0);
    EXPECT_EQ(refusals.size(), std::size(cases));
    EXPECT_EQ(files(), after);
}

// New functions: in code order on an ordered work order (one below all
// others numbered 1, the rest from 2), appended on one that keeps no order,
// each with a copy of its standard function's list.
TEST_F(JobCost, NewFunctionsTakeTheirPlaceAndACopyOfTheList) {
    install();
    const int32_t ordered = order({"W1"});
    const int32_t appended = order({"W2", 3, 'N', 'N', 'Y', 'N', 0, 0, 0, "GROUP"});
    standard("C1", 'D', {"Cut", "Weld"});
    standard("B1", 'D', {"Bend"});
    const int32_t a1 = standard("A1", 'D', {"Assemble", "Test", "Pack"}, 0, 'Y');
    for (const char* fn : {"C1", "B1", "A1"}) entry("100", "W1", fn, "PIPE", 10);
    for (const char* fn : {"C1", "A1"}) entry("100", "W2", fn, "PIPE", 10);
    JobCostRun r = run();
    ASSERT_EQ(r.stop, 0);
    EXPECT_EQ(r.posted, 5);

    const int32_t a = function_of("A1", "W1"), b = function_of("B1", "W1"), c = function_of("C1", "W1");
    EXPECT_EQ(functions_of(ordered), (std::vector<int32_t>{a, b, c}));
    EXPECT_EQ(sequence(f.functions, a), 1);
    EXPECT_EQ(sequence(f.functions, b), 2);
    EXPECT_EQ(sequence(f.functions, c), 3);
    EXPECT_EQ(l(f.orders, ordered, JE_FIRST_FUNCTION), a);
    EXPECT_EQ(l(f.orders, ordered, JE_LAST_FUNCTION), c);
    EXPECT_EQ(l(f.functions, a, JE_PREVIOUS), 0);
    EXPECT_EQ(l(f.functions, b, JE_PREVIOUS), a);
    EXPECT_EQ(l(f.functions, c, JE_NEXT), 0);
    EXPECT_EQ(t(f.functions, a, JE_FUNCTION_DESCRIPTION), "Standard A1");
    EXPECT_EQ(t(f.functions, a, JE_NON_BILLABLE), "Y");
    EXPECT_EQ(l(f.functions, a, JE_OWNER), ordered);

    // A1's list: three copies owned by the function, numbered and chained.
    std::vector<std::string> lines;
    int32_t prev = 0;
    int16_t n = 0;
    for (int32_t m = l(f.functions, a, JE_FIRST_LIST); m > 0 && n < 9; m = l(f.lists, m, JE_NEXT)) {
        EXPECT_EQ(l(f.lists, m, JE_OWNER), a);
        EXPECT_EQ(l(f.lists, m, JE_OWNER_FILE), JC_FILE_FUNCTIONS);
        EXPECT_EQ(l(f.lists, m, JE_PREVIOUS), prev);
        EXPECT_EQ(sequence(f.lists, m), ++n);
        lines.push_back(t(f.lists, m, JE_FUNCTION_DESCRIPTION));
        prev = m;
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"Assemble", "Test", "Pack"}));
    EXPECT_EQ(l(f.functions, a, JE_LAST_LIST), prev);
    // The standard's own list is untouched.
    EXPECT_EQ(l(f.lists, l(f.standard, a1, JE_FIRST_LIST), JE_OWNER), a1);

    const int32_t c2 = function_of("C1", "W2"), a2 = function_of("A1", "W2");
    EXPECT_EQ(functions_of(appended), (std::vector<int32_t>{c2, a2}));
    EXPECT_EQ(sequence(f.functions, c2), 1);
    EXPECT_EQ(sequence(f.functions, a2), 2);
    EXPECT_EQ(t(f.functions, a2, JE_NON_BILLABLE), "N");   // the order has a billing group
}

// Cost types found by category and code, or added: a type-2 quantity at a
// standard unit cost, a unit cost that changes splits the cost type (and a
// later one at the first cost finds it again), category N's type-4 record.
TEST_F(JobCost, CostTypesAndQuantities) {
    install();
    const int32_t w = order({"W1"});
    standard("MATL", 'D');
    standard("FRGHT", 'N');
    const int32_t fn = function(w, "MATL", 'D');
    const int32_t pipe = cost_type(fn, 2, "PIPE", 10);
    entry("100", "W1", "MATL", "PIPE", 25);
    JobCostRun r = run();
    ASSERT_EQ(r.posted, 1);
    EXPECT_NEAR(d(f.cost_types, pipe, JE_OTHER_QUANTITY), 2.50, 1e-9);
    EXPECT_NEAR(d(f.cost_types, pipe, JE_UNIT_COST), 10, 1e-9);
    std::vector<int32_t> tr = transactions();
    ASSERT_EQ(tr.size(), 1u);
    EXPECT_NEAR(d(f.transactions, tr[0], JE_TRANSACTION_QUANTITY), 2.5, 1e-9);
    EXPECT_NEAR(d(f.transactions, tr[0], JE_TRANSACTION_UNIT_COST), 10, 1e-9);
    EXPECT_EQ(t(f.transactions, tr[0], JE_STATUS), "R");
    EXPECT_EQ(t(f.transactions, tr[0], JE_CUSTOMER), "CUST-1");
    EXPECT_EQ(t(f.transactions, tr[0], JE_SOURCE), "AP");

    // The standard unit cost becomes 12: a second PIPE record after the first.
    get(f.cost_types, pipe);
    number(f.cost_types, JE_STANDARD_UNIT_COST, 12);
    put(f.cost_types, pipe);
    entry("100", "W1", "MATL", "PIPE", 24);
    run();
    std::vector<int32_t> types = cost_types_of(fn);
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[0], pipe);
    EXPECT_EQ(t(f.cost_types, types[1], JE_CODE), "PIPE");
    EXPECT_NEAR(d(f.cost_types, types[1], JE_UNIT_COST), 12, 1e-9);
    EXPECT_NEAR(d(f.cost_types, types[1], JE_OTHER_QUANTITY), 2, 1e-9);
    EXPECT_NEAR(d(f.cost_types, pipe, JE_OTHER_QUANTITY), 2.5, 1e-9);
    // Back at 10: the first one again.
    get(f.cost_types, pipe);
    number(f.cost_types, JE_STANDARD_UNIT_COST, 10);
    put(f.cost_types, pipe);
    entry("100", "W1", "MATL", "PIPE", 10);
    run();
    EXPECT_EQ(cost_types_of(fn).size(), 2u);
    EXPECT_NEAR(d(f.cost_types, pipe, JE_OTHER_QUANTITY), 3.5, 1e-9);
    EXPECT_NEAR(d(f.cost_types, types[1], JE_OTHER_QUANTITY), 2, 1e-9);

    // Category N without a cost type of its code: a type-4 record.
    entry("100", "W1", "FRGHT", "TRUCKING", 40);
    run();
    const int32_t freight = function_of("FRGHT", "W1");
    ASSERT_NE(freight, 0);
    types = cost_types_of(freight);
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(y(f.cost_types, types[0], JE_TYPE), 4);
    EXPECT_EQ(t(f.cost_types, types[0], JE_CODE), "TRUCKING");
    get(f.cost_types, types[0]);
    char text214[32] = {};
    fld_get_data(JE_OTHER_CODE, text214, f.cost_types);
    EXPECT_STREQ(text214, "Updated From A.P.    ");
    EXPECT_NEAR(d(f.cost_types, types[0], JE_UNIT_COST), 40, 1e-9);
    EXPECT_NEAR(d(f.functions, freight, 141), 40, 1e-9);
    EXPECT_NEAR(d(f.orders, w, JE_ACTUAL_COST), 40, 1e-9);   // type 2 without the order flag posts no further
}

// Billing: method 2 adds the order's percent to cost and rate; a type-1
// posting bills its rate once (its billing total ends as old plus this
// billing) and adds into the code totals; its transaction carries no
// quantity of an earlier posting.
TEST_F(JobCost, BillingAndTheTotalsItReaches) {
    install();
    const int32_t w = order({"W1", 3, 'Y', 'N', 'Y', 'N', 2, 10});
    const int32_t w2 = order({"W2"});
    const int32_t matl = standard("MATL", 'D');
    standard("LABOR", 'S');
    const int32_t labour = function(w2, "LABOR", 'S');
    const int32_t pipe = function(w2, "MATL", 'D');
    cost_type(pipe, 2, "PIPE", 10);
    const int32_t lt = cost_type(labour, 1, "LABOUR", 0, 45);
    const int32_t codes = code_totals("LABOUR");
    entry("100", "W1", "MATL", "ANCHORS", 100);
    entry("100", "W2", "MATL", "PIPE", 25);
    entry("100", "W2", "LABOR", "LABOUR", 40);
    entry("100", "W2", "LABOR", "LABOUR", 40);
    JobCostRun r = run();
    ASSERT_EQ(r.posted, 4);

    const int32_t mf = function_of("MATL", "W1");
    const int32_t anchors = cost_types_of(mf).at(0);
    EXPECT_NEAR(d(f.cost_types, anchors, JE_RATE), 110, 1e-9);   // type 4: 201 += billing
    EXPECT_NEAR(d(f.functions, mf, 123), 110, 1e-9);
    EXPECT_NEAR(d(f.orders, w, JE_BILLED), 110, 1e-9);
    EXPECT_NEAR(d(f.orders, w, JE_ACTUAL_COST), 100, 1e-9);
    EXPECT_NEAR(d(f.standard, matl, 152), 100, 1e-9);
    EXPECT_NEAR(d(f.standard, matl, 182), 100, 1e-9);
    EXPECT_NEAR(d(f.standard, matl, 151), 110, 1e-9);

    // LABOUR at 45 an hour: the first posting bills 45, the second nothing
    // more (the rate less what is billed); 201 holds 45.
    EXPECT_NEAR(d(f.cost_types, lt, JE_RATE), 45, 1e-9);
    EXPECT_NEAR(d(f.cost_types, lt, JE_UNIT_COST), 80, 1e-9);
    EXPECT_NEAR(d(f.cost_types, lt, JE_HOURS), 1, 1e-9);
    EXPECT_NEAR(d(f.functions, labour, 117), 80, 1e-9);
    EXPECT_NEAR(d(f.functions, labour, 118), 45, 1e-9);
    EXPECT_NEAR(d(f.functions, labour, 116), 0, 1e-9);   // no hours for category S
    for (int o : {0, 15, 30}) {
        EXPECT_NEAR(d(f.codes, codes, 145 + o), 80, 1e-9);
        EXPECT_NEAR(d(f.codes, codes, 146 + o), 45, 1e-9);
    }
    const std::vector<int32_t> tr = transactions();
    ASSERT_EQ(tr.size(), 4u);
    EXPECT_NEAR(d(f.transactions, tr[1], JE_TRANSACTION_QUANTITY), 2.5, 1e-9);
    EXPECT_NEAR(d(f.transactions, tr[2], JE_TRANSACTION_QUANTITY), 0, 1e-9);
    EXPECT_NEAR(d(f.transactions, tr[2], JE_TRANSACTION_HOURS), 1, 1e-9);
    EXPECT_NEAR(d(f.transactions, tr[2], JE_TRANSACTION_RATE), 45, 1e-9);
    EXPECT_EQ(t(f.transactions, tr[2], JE_LABOUR_CODE), "LABOUR");
    EXPECT_EQ(t(f.transactions, tr[2], JE_STATUS), "");
}

// The order flag: a type-2 posting writes the "R" transaction and the one
// with the rate, and reaches the function and the order. With one free
// record left in the transactions it is refused before any write and named.
TEST_F(JobCost, AnOrderFlagPostingNeedsTwoTransactionsOrWritesNothing) {
    capacities[JC_FILE_TRANSACTIONS] = 3;
    install();
    const int32_t w = order({"W1", 3, 'Y', 'N', 'Y', 'Y'});
    standard("MATL", 'D');
    const int32_t fn = function(w, "MATL", 'D');
    const int32_t pipe = cost_type(fn, 2, "PIPE", 10, 12);
    entry("100", "W1", "MATL", "PIPE", 50);
    JobCostRun r = run();
    ASSERT_EQ(r.posted, 1);
    std::vector<int32_t> tr = transactions();
    ASSERT_EQ(tr.size(), 2u);
    EXPECT_EQ(t(f.transactions, tr[0], JE_STATUS), "R");
    EXPECT_NEAR(d(f.transactions, tr[0], JE_TRANSACTION_RATE), 0, 1e-9);
    EXPECT_EQ(t(f.transactions, tr[1], JE_STATUS), "");
    EXPECT_NEAR(d(f.transactions, tr[1], JE_TRANSACTION_RATE), 12, 1e-9);
    EXPECT_NEAR(d(f.cost_types, pipe, JE_ORDERED_QUANTITY), 5, 1e-9);
    EXPECT_NEAR(d(f.cost_types, pipe, JE_QUANTITY), 5, 1e-9);
    EXPECT_NEAR(d(f.functions, fn, 119), 5, 1e-9);
    EXPECT_NEAR(d(f.functions, fn, 121), 60, 1e-9);
    EXPECT_NEAR(d(f.orders, w, JE_ORDERED_COST), 50, 1e-9);
    EXPECT_NEAR(d(f.orders, w, JE_ORDERED_BILLING), 60, 1e-9);

    const int32_t refused = entry("200", "W1", "MATL", "PIPE", 30);
    const std::string before = files();
    r = run();
    EXPECT_EQ(r.stop, M_JC_NO_ROOM);
    EXPECT_STREQ(r.stop_text, "KSJC0113.DAT");
    EXPECT_EQ(r.stop_entry, refused);
    EXPECT_EQ(files(), before);
    EXPECT_EQ(t(f.journal, refused, AE_IN_JOB_COST), "N");
}

// Each file an entry adds to is checked for room before its first write: a
// new function (06), the copy of its list (15), a new cost type (10). The
// entry is named, nothing is written, the run stops.
TEST_F(JobCost, EveryFileAnEntryAddsToIsCheckedBeforeItsFirstWrite) {
    capacities = {{JC_FILE_FUNCTIONS, 2}, {JC_FILE_LISTS, 4}, {JC_FILE_COST_TYPES, 2}};
    install();
    const int32_t w = order({"W1"});
    standard("LONG", 'D', {"One", "Two", "Three"});   // 3 of the 4 list records
    standard("MATL", 'D');
    standard("AREA", 'D');
    cost_type(function(w, "MATL", 'D'), 2, "PIPE", 10);
    // The refused entry leaves the journal again, so that the next run
    // begins with the next case.
    auto refused_for = [&](const char* function, const char* description, const char* file) {
        SCOPED_TRACE(std::string(function) + " " + description);
        const int32_t refused = entry("100", "W1", function, description, 10);
        const std::string before = files();
        const JobCostRun r = run();
        EXPECT_EQ(r.stop, M_JC_NO_ROOM);
        EXPECT_STREQ(r.stop_text, file);
        EXPECT_EQ(r.stop_entry, refused);
        EXPECT_EQ(files(), before);
        get(f.journal, refused);
        int32_t n = refused;
        ASSERT_EQ(db_data_op(&n, f.journal, 'D'), 0);
    };
    refused_for("LONG", "PIPE", "KSJC0115.DAT");   // its list does not fit
    entry("100", "W1", "AREA", "PIPE", 10);        // the last function and cost-type records
    const JobCostRun r = run();
    EXPECT_EQ(r.stop, 0);
    EXPECT_EQ(r.posted, 1);
    refused_for("MATL", "VALVE", "KSJC0110.DAT");  // a new cost type
    refused_for("LONG", "PIPE", "KSJC0106.DAT");   // a new function
}

namespace {

// The fixture of the kill sweep: new functions with lists (one in front of
// the order's others, which are numbered again), new cost types, a type-1
// posting with code totals, an order-flag posting with its two transactions,
// a refusal.
class JobCostStops : public JobCost {
protected:
    void build() {
        install();
        const int32_t w1 = order({"W1"});
        const int32_t w2 = order({"W2", 3, 'Y', 'N', 'Y', 'Y'});
        order({"W3", 5});
        standard("MATL", 'D', {"Order", "Check"});
        standard("LABOR", 'S');
        standard("AREA", 'D', {"Measure"});
        const int32_t labour = function(w1, "LABOR", 'S');
        cost_type(labour, 1, "LABOUR", 0, 45);
        code_totals("LABOUR");
        cost_type(function(w2, "MATL", 'D'), 2, "PIPE", 10, 12);
        entry("100", "W1", "MATL", "PIPE", 25);
        entry("100", "W1", "LABOR", "LABOUR", 40);
        entry("200", "W2", "MATL", "PIPE", 30);
        entry("200", "W3", "MATL", "PIPE", 30);
        entry("300", "W1", "AREA", "FLOOR", 12);
        DataFix::close_all();
    }

    struct Image {
        std::map<std::string, std::vector<uint8_t>> files;
    };
    Image image() {
        Image im;
        std::string error;
        for (int n : JC_DATA_FILES) chk_read_file(path("KSJC", n), &im.files["KSJC" + two(n)], &error);
        chk_read_file(path("KSAP", AP_FILE_JOURNAL), &im.files["KSAP06"], &error);
        return im;
    }
    std::string path(const char* module, int n) { return fix.dir + module + "01" + two(n) + ".DAT"; }
    void restore(const Image& im) {
        for (const auto& [name, bytes] : im.files) {
            FILE* out = std::fopen((fix.dir + name.substr(0, 4) + "01" + name.substr(4) + ".DAT").c_str(), "wb");
            ASSERT_NE(out, nullptr);
            ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
            std::fclose(out);
        }
    }

    // What a run in a child process reports.
    struct Report {
        int rc = -1;           // -1: killed
        int posted = 0;
        int32_t finished = 0;
        long writes = 0;
    };
    Report child_run(long kill_after) {
        int p[2];
        EXPECT_EQ(pipe(p), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(p[0]);
            DataFix::forget_inherited();
            FileRequest list[] = {{AP_FILE_JOURNAL, 0, 1, &f.journal}, {0, 0, 0, nullptr}};
            if (db_open_files("KSAP", "01", list) != 0 || ap_jobcost_open("01", &f) != 0) _exit(3);
            JobCostRun r{};
            r.f = f;
            ap_jobcost_control_read(f.orders, &r.ctl);
            r.from = 0;
            r.to = 73049;
            pl_fault_set(PL_FAULT_KILL_AFTER, kill_after);
            Report rep;
            rep.rc = ap_jobcost_run(&r);
            rep.writes = pl_fault_writes();
            pl_fault_set(PL_FAULT_OFF, 0);
            rep.posted = r.posted;
            rep.finished = r.finished;
            if (::write(p[1], &rep, sizeof rep) != ssize_t(sizeof rep)) _exit(4);
            _exit(0);
        }
        close(p[1]);
        Report rep;
        if (::read(p[0], &rep, sizeof rep) != ssize_t(sizeof rep)) rep = Report{};
        close(p[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        return rep;
    }

    // The entry the control record notes as being posted (0 none).
    int32_t noted_entry() {
        int slot = -1;
        FileRequest list[] = {{-JC_FILE_WORK_ORDERS, 0, 0, &slot}, {0, 0, 0, nullptr}};
        if (db_open_files("KSJC", "01", list) != 0) return -1;
        int32_t zero = 0, entry = 0;
        char company[3] = {};
        db_access_record(AP_HEADER, &zero, slot, 'G');
        fld_get(AP_HEADER, JE_POSTING_COMPANY, company, slot);
        fld_get(AP_HEADER, JE_POSTING_ENTRY, &entry, slot);
        DataFix::close_all();
        return company[0] > ' ' ? entry : 0;
    }

    // Files a stop left refused are rebuilt, as the set-up utility does it.
    void mend(const DictDefinition& jc, const DictDefinition& ap) {
        for (int n : JC_DATA_FILES) mend_one(jc, "KSJC", n);
        mend_one(ap, "KSAP", AP_FILE_JOURNAL);
    }
    void mend_one(const DictDefinition& def, const char* module, int n) {
        CheckReport rep;
        std::string error;
        const int rc = chk_data_file(path(module, n), def, n, &rep, &error);
        if (rc == 0 && rep.sound()) return;
        RebuildResult res;
        ASSERT_EQ(setup_rebuild_index(fix.dir, module, "01", n, &res, &error), 0) << error;
        CheckReport again;
        ASSERT_EQ(chk_data_file(path(module, n), def, n, &again, &error), 0) << again.text();
    }

    // The records of every file in use by number, the counters in use and
    // highest, and record 0 beyond its counters.
    static std::string records(const std::vector<uint8_t>& img, int reclen, int32_t capacity) {
        std::string out(img.begin() + 4, img.begin() + 8);
        out.append(img.begin() + 12, img.begin() + reclen);
        for (int32_t r = 1; r <= capacity; ++r) {
            const auto* p = img.data() + size_t(r) * size_t(reclen);
            bool free = true;
            for (int i = 0; i < 6; ++i) free = free && p[i] == 0xFF;
            out += std::to_string(r) + (free ? "-" : std::string(p, p + reclen));
        }
        return out;
    }
    std::map<std::string, std::string> contents(const DictDefinition& jc, const DictDefinition& ap) {
        std::map<std::string, std::string> out;
        Image im = image();
        for (const auto& [name, bytes] : im.files) {
            const DictDefinition& def = name[3] == 'C' ? jc : ap;
            const DictFile* df = dict_find(def, std::stoi(name.substr(4)));
            out[name] = records(bytes, df->reclen, 30);
        }
        return out;
    }
};

}  // namespace

// An update killed after its Nth write, for every N: the next run names the
// entry in flight and finishes it, and the job-cost files and the journal
// then hold what an update that was never stopped leaves.
TEST_F(JobCostStops, AnUpdateKilledAfterAnyWriteIsFinishedOnceByTheNext) {
    build();
    DictDefinition jc, ap;
    std::string error;
    ASSERT_EQ(dict_read(dictionary_path("KSJC"), &jc, &error), 0) << error;
    ASSERT_EQ(dict_read(dictionary_path("KSAP"), &ap, &error), 0) << error;
    const Image start = image();

    const Report whole = child_run(LONG_MAX);
    ASSERT_EQ(whole.rc, 0);
    ASSERT_EQ(whole.posted, 4);
    const std::map<std::string, std::string> expected = contents(jc, ap);
    ASSERT_GT(whole.writes, 40);

    int in_flight = 0;
    for (long n = 1; n <= whole.writes; ++n) {
        SCOPED_TRACE("killed after write " + std::to_string(n) + " of " + std::to_string(whole.writes));
        restore(start);
        const Report killed = child_run(n);
        ASSERT_EQ(killed.rc, -1);
        mend(jc, ap);
        if (HasFatalFailure()) return;
        const int32_t noted = noted_entry();
        const Report next = child_run(LONG_MAX);
        ASSERT_EQ(next.rc, 0);
        EXPECT_EQ(next.finished, noted);
        if (noted) ++in_flight;
        const std::map<std::string, std::string> got = contents(jc, ap);
        for (const auto& [name, bytes] : expected) EXPECT_EQ(got.at(name), bytes) << name;
        if (HasFailure()) return;
    }
    std::printf("%ld writes, each followed by a kill; %d of them inside an entry\n", whole.writes, in_flight);
    EXPECT_GT(in_flight, int(whole.writes / 2));
}

namespace {

const char* const MENU_15 = "Select- Quit,Update";
const char* const MODULE_MENU = "Select- Quit,Help,Date,New";

// The demonstration records of the terminal test: invoices posted with work
// orders and functions, one of them for an order whose invoice is printed.
std::string terminal_list() {
    return "control | 01 | 01 | 4900000 | 2000000 | 1000000\n"
           "aging   | 30 | 60 | 90 | 120\n"
           "vendor | 300 | Carver Tool Supply | 77 Forge Lane | Eastfield | | | TOOLS | 15 | N | 1.5 | 45 | N "
           "| 5000000\n"
           "vendor | 500 | Elm Street Builders | 9 Elm Street | Riverton | | | SUBCON | 10 | N | 2 | 30 | N | 5020000\n"
           "jc-control | 2 | 2 | 2 | 1\n"
           "work-order | WO-1001 | Warehouse extension | 3 | Y | N | N\n"
           "work-order | WO-0950 | Showroom | 3 | Y | Y | N\n"
           "function | MATL   | Materials   | D\n"
           "function | SUBCON | Subcontract | D\n"
           "list | MATL | Order and receive materials\n"
           "list | MATL | Check deliveries\n"
           "code | LABOR | Labour\n"
           "entry | 300 | T-4410  | 11.02.26 | Shelving  | 1240.00 | WO-1001 | MATL\n"
           "entry | 500 | EB-2031 | 11.05.26 | Carpentry | 3200.00 | WO-1001 | SUBCON\n"
           "entry | 300 | T-4431  | 11.12.26 | Fittings  |   96.20 | WO-0950 | MATL\n";
}

class UpdateToJobCost : public ApInstall {
protected:
    // Update chosen with the default dates, up to the question.
    static bool ask(PtyTerm& t) {
        t.send("U\r\r\r");
        return t.wait_row(22, "ARE YOU SURE");
    }
};

}  // namespace

// A new user's update from the product menu: the first is killed right after
// it noted its first entry; the next names that entry, finishes it and posts
// the rest, lists the refused one, and a third posts nothing. The books and
// the job-cost files stay whole.
TEST_F(UpdateToJobCost, KilledThenFinishedFromTheMenu) {
    install("--capacity 50", terminal_list());
    {
        PtyTerm t;
        ASSERT_TRUE(start(t, 1, 15, MENU_15));
        ASSERT_TRUE(ask(t));
        const WriteStop stop = stop_after_writes(t.pid(), {"KSJC0101.DAT"}, 1, [&] { t.send("Y\r"); });
        ASSERT_TRUE(stop.traced);
        ASSERT_TRUE(stop.killed);
    }
    PtyTerm t;
    ASSERT_TRUE(start(t, 1, 15, MENU_15));
    ASSERT_TRUE(ask(t));
    t.send("Y\r");
    ASSERT_TRUE(t.wait_text("stopped in the middle of an entry"));
    EXPECT_TRUE(t.wait_text("vendor 300 invoice T-4410 W.O. WO-1001 function MATL"));
    t.send("\r");
    ASSERT_TRUE(t.wait_row(22, MENU_15));
    EXPECT_NE(t.row(6).find("Entries Posted     2"), std::string::npos) << t.screen();
    EXPECT_NE(t.row(6).find("Entries Refused    1"), std::string::npos) << t.screen();
    EXPECT_NE(t.row(9).find("Inv. Printed  MATL      WO-0950     300"), std::string::npos) << t.screen();

    ASSERT_TRUE(ask(t));
    t.send("Y\r");
    ASSERT_TRUE(t.wait_row(6, "Entries Posted     0"));
    // Up at the first date goes back to the menu; Quit to the module menu.
    t.send("U\r");
    ASSERT_TRUE(t.wait_row(22, ""));
    t.send("\x1b[A");
    ASSERT_TRUE(t.wait_row(22, MENU_15));
    t.send("Q\r");
    ASSERT_TRUE(t.wait_row(22, MODULE_MENU));

    EXPECT_EQ(datafix_counters(fix.dir + "KSJC0113.DAT").in_use, 2);   // a transaction for each posted entry
    expect_books_whole();
    for (int n : {1, 6, 8, 10, 11, 13, 15}) setup("check " + fix.dir + " KSJC 01 " + std::to_string(n));
}
