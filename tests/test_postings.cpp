// The quantity postings without screens: receipts, issues and returns under
// the three cost methods, discount prices, productions through a bill, the
// sale of a parent through its components, allocation relief, the checks
// before anything is posted, the undo of a sale's pass, and two stations
// producing at once. After every posting the files are checked whole and
// each item against its lines, serials, layers and allocations.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "inventory/model/chains.h"
#include "inventory/model/convert.h"
#include "inventory/model/items.h"
#include "inventory/model/layers.h"
#include "inventory/model/posting.h"
#include "inventory/model/discounts.h"
#include "inventory/model/standins.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/heap.h"
#include "tests/support/datafix.h"
#include "tests/support/invcheck.h"
#include "tools/setup/lib/check.h"
#include "tools/setup/lib/dictread.h"
#include "tools/setup/lib/setup.h"
#include "tools/setup/lib/tables.h"

namespace {

// The dictionary setup_company_files builds the test company's files from, taken from the build
// tree, so the build must have made it before the tests run.
const std::string kDictionary = std::string(KS_BUILD_DIR) + "/files/KSIN00FR.DAT";

// A layer as a test expects it. Equality is exact on doubles, which holds as long as the expected
// quantities and costs are numbers a double stores exactly, as the small whole numbers used here
// are.
struct Layer {
    double quantity, cost;
    bool operator==(const Layer& o) const { return quantity == o.quantity && cost == o.cost; }
};
std::ostream& operator<<(std::ostream& os, const Layer& l) { return os << l.quantity << "@" << l.cost; }

// One audit record reduced to the fields the tests compare. The value is a whole posting's cost,
// not a unit cost: 6 units at 3.00 show as 18. The comparison is exact, as for layers.
struct Audit {
    int type;
    char source;
    double quantity, value;
    int32_t item;
    bool operator==(const Audit& o) const {
        return type == o.type && source == o.source && quantity == o.quantity && value == o.value && item == o.item;
    }
};
// A source of zero is printed as a dash, so a failure message never carries a NUL character.
std::ostream& operator<<(std::ostream& os, const Audit& a) {
    return os << "{" << a.type << " " << (a.source ? a.source : '-') << " " << a.quantity << " " << a.value << " #"
              << a.item << "}";
}

// The switches options() writes into the header record. It is an aggregate with the method first,
// so Options{INV_COST_AVERAGE} changes the method and keeps the other defaults.
struct Options {
    int method = INV_COST_FIFO;
    bool warehouses = false, serials = false, audit = true, allocations = true, explosion = true;
};

// Fixture with fresh company files for each test. The helpers share one posting context and the
// record buffers behind the slots in f, and nearly every call moves the item buffer. A test that
// wants to put a field or call the posting code must therefore read the item first. A fatal
// assertion inside a helper ends that helper, not the test that called it.
class Postings : public ::testing::Test {
protected:
    DataFix fix;
    PostingFiles f{};
    PostingContext p{};
    // Nine files and a closing entry whose slot pointer is null.
    FileRequest req[10];

    void SetUp() override { install({}); }

    // Builds the company again from nothing. SetUp runs it with no exceptions; a test that needs a
    // small or a large file calls it once more with that file's capacity, and the others get 60
    // records. Items and options made before the second call are gone, so options() has to follow
    // it.
    void install(std::vector<std::pair<int, int32_t>> capacities) {
        // Closed before the removal, so no slot still points at a file that is about to be deleted
        // and made again.
        DataFix::close_all();
        for (int n = 1; n <= 14; ++n) std::remove(fix.data_path(n).c_str());
        fix.module = "KSIN";
        std::snprintf(prog_ctx.module, sizeof prog_ctx.module, "KSIN");
        std::snprintf(prog_ctx.company, sizeof prog_ctx.company, "01");
        // Nine bytes: the eight characters of the date and its terminating NUL.
        std::memcpy(cfg_station + ST_WORK_DATE, "03/15/91", 9);
        datafix_feed_keys();
        std::string error;
        ASSERT_EQ(tbl_write_pathtb(fix.dir + "UTPATHTB.DAT", {fix.dir}, &error), 0) << error;
        FilesSetup fs;
        fs.dir = fix.dir;
        fs.module = "KSIN";
        fs.company = "01";
        fs.dictionary = kDictionary;
        fs.default_capacity = 60;
        for (auto& c : capacities) fs.capacities[c.first] = c.second;
        ASSERT_EQ(setup_company_files(fs, &error), 0) << error;
        open_files();
        ASSERT_EQ(inv_item_setup(), 0);
    }
    // Also called by the child processes after a fork, which need slots of their own. The two
    // arrays run in parallel: a file added to one must be added at the same place in the other,
    // and the 9 in the loop, the closing entry and the size of req must follow.
    void open_files() {
        const int numbers[] = {INV_FILE_ITEMS,     INV_FILE_BY_NUMBER,  INV_FILE_BY_GROUP, INV_FILE_DETAILS,
                               INV_FILE_SERIALS,   INV_FILE_RELATIONS,  INV_FILE_ALLOCATIONS, INV_FILE_AUDIT,
                               INV_FILE_CONVERSIONS};
        int* slots[] = {&f.items,  &f.by_number, &f.by_group, &f.details,    &f.serials,
                        &f.relations, &f.allocations, &f.audit, &f.conversions};
        for (int i = 0; i < 9; ++i) req[i] = FileRequest{int16_t(-numbers[i]), 0, 0, slots[i]};
        req[9] = FileRequest{0, 0, 0, nullptr};
        ASSERT_EQ(db_open_files("KSIN", "01", req), 0);
    }

    // Record 0 of the item file is the header. It is read, changed in six fields and put back, so
    // its other fields stay as setup left them. The context is started again afterwards because it
    // has to be built from the new switches.
    void options(const Options& o) {
        int32_t zero = 0;
        ASSERT_EQ(db_access_record(INV_HEADER, &zero, f.items, 'G'), 0);
        // Values and elements are matched by position, so both lists must keep the same order.
        const uint8_t v[] = {uint8_t(o.method), o.warehouses, o.serials, o.audit, o.allocations, o.explosion};
        const int el[] = {IE_COST_METHOD, IE_WAREHOUSES_ON, IE_SERIALS_ON, IE_AUDIT_ON, IE_ALLOCATIONS_ON,
                          IE_EXPLOSION_ON};
        for (int i = 0; i < 6; ++i) ASSERT_EQ(fld_put(INV_HEADER, el[i], &v[i], f.items), 0);
        ASSERT_EQ(db_access_record(INV_HEADER, &zero, f.items, 'P'), 0);
        init(POSTING_RECEIVED);
    }
    // Each posting helper starts the context afresh, so the stack of the posting before is freed
    // here first. A forked child must set p.stack to null before it gets here.
    void init(PostingProgram program) {
        if (p.stack) mem_free(p.stack);
        ASSERT_EQ(inv_posting_init(&p, program, f), 0);
        p.sure = 'N';
    }

    // ---- records

    int32_t item(const char* number, double cost, double price = 0, uint8_t level = 0, char affect = 'N') {
        // The buffer still holds whatever item was read last; without the clear its on hand,
        // figures and chain links would go into the new record.
        fld_clear_group(INV_DATA, f.items);
        fld_put_data(IE_ITEM_NUMBER, number, f.items);
        fld_put_data(IE_LAST_COST, &cost, f.items);
        // Last and average cost start out equal. A test that must tell which of the two was used
        // has to change one of them in the record.
        fld_put_data(IE_AVERAGE_COST, &cost, f.items);
        fld_put_data(IE_PRICE, &price, f.items);
        fld_put_data(IE_EXPLOSION_LEVEL, &level, f.items);
        const uint8_t a = uint8_t(affect);
        fld_put_data(IE_AFFECT_CHILDREN, &a, f.items);
        int32_t n = 0;
        // The add hands back the new record's number through n. EXPECT is used since a fatal
        // assertion cannot return from a function that has a value.
        EXPECT_EQ(db_data_op(&n, f.items, 'A'), 0);
        return n;
    }
    // Loads the item into the buffer of f.items, where the field calls and the posting code then
    // look. The number goes in through a copy because db_data_op takes a pointer.
    void read(int32_t rec) {
        int32_t n = rec;
        ASSERT_EQ(db_data_op(&n, f.items, 'G'), 0);
    }
    // Reads the item from the file again, so the value is what was stored and not what a posting
    // left in the buffer. As a side effect the buffer then holds rec, with unsaved puts lost.
    double d(int32_t rec, int element) {
        read(rec);
        double v = 0;
        fld_get_data(element, &v, f.items);
        return v;
    }
    int32_t l(int32_t rec, int element) {
        read(rec);
        int32_t v = 0;
        fld_get_data(element, &v, f.items);
        return v;
    }
    // Layers from the head.
    std::vector<Layer> layers(int32_t rec) {
        std::vector<Layer> out;
        // The limit of 100 ends the walk if a damaged chain runs in a circle, so the test fails on
        // the comparison instead of hanging. The loop has no step of its own: r moves on when the
        // next link is read at the end of the body.
        for (int32_t r = l(rec, IE_FIRST_LAYER); r != 0 && out.size() < 100;) {
            int32_t n = r;
            EXPECT_EQ(db_data_op(&n, f.details, 'G'), 0);
            Layer x{};
            fld_get_data(IE_LINE_QUANTITY, &x.quantity, f.details);
            fld_get_data(IE_LINE_COST, &x.cost, f.details);
            out.push_back(x);
            fld_get_data(IE_NEXT, &r, f.details);
        }
        return out;
    }
    // Appends each layer at the tail without merging, so the list given is the chain from the
    // head. The on hand is set to the sum of the list, not increased by it, so the item should
    // have no layers on entry: {3, 2} and {5, 3} give 8, an empty list gives 0.
    void set_layers(int32_t rec, std::vector<Layer> ls) {
        for (const Layer& x : ls) {
            read(rec);
            ASSERT_EQ(inv_layer_receive(LayerChain{f.details, f.items, rec, true}, x.quantity, x.cost,
                                        LayerReceipt{LAYER_LAST, LAYER_LAST, LAYER_NEVER_MERGE}),
                      0);
        }
        // The layers are stock: the on hand holds them.
        double sum = 0;
        for (const Layer& x : ls) sum += x.quantity;
        // The item record holds the head of the chain the loop has just changed. It is read again
        // so that the put below does not write older links back.
        read(rec);
        fld_put_data(IE_ON_HAND, &sum, f.items);
        int32_t n = rec;
        ASSERT_EQ(db_data_op(&n, f.items, 'P'), 0);
    }
    // Lists the audit records in use by rising record number. Tests that expect postings in
    // sequence rely on new records being placed after the earlier ones, and skip what was there
    // before by its count.
    std::vector<Audit> audit() {
        std::vector<Audit> out;
        DataFileHeader h{};
        db_read_header(&h, f.audit);
        for (int32_t r = 1; r <= h.highest; ++r) {
            // db_is_free answers E_IN_USE for a record that holds data; any other answer is passed
            // over.
            if (db_is_free(r, f.audit) != E_IN_USE) continue;
            int32_t n = r;
            db_data_op(&n, f.audit, 'G');
            uint8_t type = 0, source = 0;
            Audit a{};
            fld_get_data(IE_AUDIT_TYPE, &type, f.audit);
            fld_get_data(IE_AUDIT_SOURCE, &source, f.audit);
            fld_get_data(IE_AUDIT_QUANTITY, &a.quantity, f.audit);
            fld_get_data(IE_LAST_COST, &a.value, f.audit);
            fld_get_data(IE_AUDIT_ITEM, &a.item, f.audit);
            a.type = type;
            a.source = char(source);
            out.push_back(a);
        }
        return out;
    }
    // Takes the count from the file's header rather than from a scan. Equal counts before and
    // after a refused posting show that no record was added.
    int32_t in_use(int slot) {
        DataFileHeader h{};
        db_read_header(&h, slot);
        return h.in_use;
    }

    // ---- postings as the programs run them, without asking

    PassTarget warehouse_target(int32_t rec, int16_t warehouse) {
        PassTarget t{};
        // With warehouses off the target stays empty, and the pass touches no warehouse line.
        if (!p.ctl.warehouses) return t;
        read(rec);
        inv_find_warehouse_line(&p, f.items, warehouse, &t);
        return t;
    }
    // The order is that of a posting: start the context, begin with the full quantity, check the
    // room, then post. A refusal by the check comes back before anything is written. The whole
    // quantity goes in a single pass, so the portion equals it.
    int receive(int32_t rec, double q, double cost, int16_t warehouse = 1) {
        init(POSTING_RECEIVED);
        read(rec);
        inv_posting_begin(&p, rec, q);
        if (int r = inv_check_free_records(&p, q)) return r;
        p.unit_cost = cost;
        p.portion = q;
        const PassTarget t = warehouse_target(rec, warehouse);
        // The search for the warehouse line has used the item's buffer; the pass gets the item
        // freshly read.
        read(rec);
        return inv_post_pass(&p, t);
    }
    // As receive(), but the components follow: the parent's pass first, then the explosion that
    // consumes the bill for the same quantity. If the pass is refused, no component is touched.
    int produce(int32_t rec, double q, double cost, int16_t warehouse = 1) {
        init(POSTING_PRODUCED);
        read(rec);
        inv_posting_begin(&p, rec, q);
        if (int r = inv_check_free_records(&p, q)) return r;
        p.unit_cost = cost;
        // A cost of 0 under FIFO or LIFO means the parent is priced from its components. The
        // average method takes the cost as given, even when it is 0.
        if (p.ctl.cost_method != INV_COST_AVERAGE && cost == 0) inv_component_cost(&p);
        p.portion = q;
        const PassTarget t = warehouse_target(rec, warehouse);
        read(rec);
        if (int r = inv_post_pass(&p, t)) return r;
        return inv_explode(&p, q, false);
    }
    // A sale, or a return when q is negative. A parent with Affect=Y walks its bill twice: before
    // the pass just to add up the cost, and after it to take the components. Other items are
    // posted by the pass alone.
    int sell(int32_t rec, double q, double price, int16_t warehouse = 1) {
        init(POSTING_SOLD);
        read(rec);
        inv_posting_begin(&p, rec, q);
        if (int r = inv_check_free_records(&p, q)) return r;
        const bool affect = inv_affect_children(&p);
        // Under FIFO and LIFO the cost starts at 0, as the layers decide it during the pass.
        p.unit_cost = p.ctl.cost_method == INV_COST_AVERAGE ? d(rec, IE_AVERAGE_COST) : 0;
        if (affect) {
            inv_explode(&p, q, true);
            // The priced walk leaves its total in cost_only_sum; it becomes the parent's cost of
            // sales. One C1 at 4 and two C2 at 5 make 14.
            p.extended = p.cost_only_sum;
        }
        p.sale_price = price;
        p.portion = q;
        const PassTarget t = warehouse_target(rec, warehouse);
        read(rec);
        if (int r = inv_post_pass(&p, t)) return r;
        return affect ? inv_explode(&p, q, false) : 0;
    }

    // ---- what must hold after every posting

    void invariants(int32_t rec, bool layers_hold = true) {
        inv_check_item(InvCheckFiles{f.items, f.details, f.serials, f.relations, f.allocations}, rec, layers_hold);
    }
    void files_whole() { inv_check_files_whole(fix, {1, 6, 8, 9, 10, 11, 12, 13}); }
};

TEST_F(Postings, ReceiptsUnderTheThreeCostMethods) {
    struct Case {
        int method;
        double on_hand_before;
        std::vector<Layer> before;
        double q, cost;
        std::vector<Layer> after;
        double average;
    };
    // The item starts with an average of 1 whatever its layers cost, as set_layers leaves the
    // average alone. So 3 on hand and 2 received at 2 give (3 x 1 + 2 x 2) / 5 = 1.40, and 5
    // received at 3 give (3 x 1 + 5 x 3) / 8 = 2.25.
    const Case cases[] = {
        {INV_COST_AVERAGE, 0, {}, 5, 10, {}, 10},
        {INV_COST_AVERAGE, 5, {}, -5, 7, {}, 7},   // on hand back to 0: the average is the receipt's cost
        {INV_COST_FIFO, 0, {{3, 2}}, 2, 2, {{5, 2}}, 1.40},
        {INV_COST_FIFO, 0, {{3, 2}}, 5, 3, {{3, 2}, {5, 3}}, 2.25},
        {INV_COST_LIFO, 0, {{3, 2}}, 2, 2, {{5, 2}}, 1.40},
        {INV_COST_LIFO, 0, {{3, 2}}, 5, 3, {{5, 3}, {3, 2}}, 2.25},
        {INV_COST_FIFO, -3, {}, 5, 4, {{2, 4}}, 4},   // only what lifts the on hand above zero
        {INV_COST_FIFO, -3, {}, 2, 4, {}, 4},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        Options o;
        o.method = c.method;
        options(o);
        // Every case gets an item of its own, R0, R1 and so on, since the files are not rebuilt
        // between cases.
        const int32_t it = item(("R" + std::to_string(n++)).c_str(), 1);
        set_layers(it, c.before);
        // These cases need an on hand that no layer backs, such as -3, which set_layers cannot
        // make. It is put straight into the record, with the average already at the receipt's
        // cost.
        if (c.on_hand_before != 0) {
            read(it);
            fld_put_data(IE_ON_HAND, &c.on_hand_before, f.items);
            fld_put_data(IE_AVERAGE_COST, &c.cost, f.items);
            int32_t r = it;
            db_data_op(&r, f.items, 'P');
        }
        const double start = d(it, IE_ON_HAND);
        ASSERT_EQ(receive(it, c.q, c.cost), 0);
        EXPECT_EQ(layers(it), c.after);
        EXPECT_DOUBLE_EQ(d(it, IE_ON_HAND), start + c.q);
        // The average comes out of a division and 1.40 has no exact binary form, so it is compared
        // within a tolerance.
        EXPECT_NEAR(d(it, IE_AVERAGE_COST), c.average, 1e-9);
        EXPECT_DOUBLE_EQ(d(it, IE_LAST_COST), c.cost);
        invariants(it);
    }
    files_whole();
}

TEST_F(Postings, IssuesTakeTheLayersFromTheHead) {
    options({});
    // Layers 3 at 2.00 and 5 at 3.00: an issue of 4 costs 9.00, 2.25 a unit.
    const int32_t it = item("ISSUE", 4);
    set_layers(it, {{3, 2}, {5, 3}});
    init(POSTING_PRODUCED);
    read(it);
    // No explosion runs here to name the component, so the test does it.
    p.component_record = it;
    ASSERT_EQ(inv_layer_issue_cost(&p, POST_COMPONENT, 4), 0);
    EXPECT_DOUBLE_EQ(p.extended, 9.00);
    EXPECT_DOUBLE_EQ(p.unit_cost, 2.25);
    // The first layer is used up and gone from the chain; the second gave 1 of its 5. The cost was
    // 3 x 2 + 1 x 3 = 9.
    EXPECT_EQ(layers(it), (std::vector<Layer>{{4, 3}}));
    // Beyond the layers the rest is priced at the last cost.
    read(it);
    // 6 are asked for and the layers hold 4 at 3.00, which gives 12; the other 2 are priced at
    // 4.00.
    ASSERT_EQ(inv_layer_issue_cost(&p, POST_COMPONENT, 6), 0);
    EXPECT_DOUBLE_EQ(p.extended, 12 + 2 * 4);
    EXPECT_TRUE(layers(it).empty());
    // The sale's cost-only form prices without changing anything.
    set_layers(it, {{3, 2}, {5, 3}});
    init(POSTING_SOLD);
    read(it);
    p.item_record = it;
    ASSERT_EQ(inv_issue_sale_cost(&p, POST_ITEM, 4, true), 0);
    EXPECT_DOUBLE_EQ(p.extended, 9.00);
    EXPECT_EQ(layers(it), (std::vector<Layer>{{3, 2}, {5, 3}}));
    // Average method: a production's components at their last cost, a sale at the average.
    options(Options{INV_COST_AVERAGE});
    const int32_t avg = item("AVERAGE", 4);
    read(avg);
    // The last cost is 4 and the average is made 5, so the result shows which was used: 2 x 5 = 10
    // for the sale, 2 x 4 = 8 for the component.
    double average = 5;
    fld_put_data(IE_AVERAGE_COST, &average, f.items);
    int32_t r = avg;
    ASSERT_EQ(db_data_op(&r, f.items, 'P'), 0);
    init(POSTING_SOLD);
    read(avg);
    ASSERT_EQ(inv_issue_sale_cost(&p, POST_ITEM, 2, false), 0);
    EXPECT_DOUBLE_EQ(p.extended, 10);
    init(POSTING_PRODUCED);
    read(avg);
    ASSERT_EQ(inv_layer_issue_cost(&p, POST_COMPONENT, 2), 0);
    EXPECT_DOUBLE_EQ(p.extended, 8);
}

TEST_F(Postings, SalesReturnsAndTheirFigures) {
    Options o;
    o.warehouses = true;
    options(o);
    const int32_t it = item("SOLD", 2, 2.50);
    ASSERT_EQ(receive(it, 10, 2), 0);
    // Selling 3 at 2.50: sales 7.50, quantity 3, cost of sales 6.00.
    ASSERT_EQ(sell(it, 3, 2.50), 0);
    EXPECT_DOUBLE_EQ(d(it, IE_PERIOD_SALES), 7.50);
    EXPECT_DOUBLE_EQ(d(it, IE_YEAR_SALES), 7.50);
    EXPECT_DOUBLE_EQ(d(it, IE_PERIOD_QUANTITY), 3);
    EXPECT_DOUBLE_EQ(d(it, IE_YEAR_QUANTITY), 3);
    EXPECT_DOUBLE_EQ(d(it, IE_PERIOD_COST_OF_SALES), 6);
    EXPECT_EQ(layers(it), (std::vector<Layer>{{7, 2}}));
    invariants(it);
    // A FIFO return at the first layer's cost grows it; at another cost it
    // puts a layer in front.
    ASSERT_EQ(sell(it, -2, 2.50), 0);
    // The last cost is still 2, the same as the first layer's, so the 2 returned join its 7.
    EXPECT_EQ(layers(it), (std::vector<Layer>{{9, 2}}));
    read(it);
    double last = 3;
    // Changing the last cost in the record alone makes the next return come back at 3, which no
    // longer matches the first layer at 2.
    fld_put_data(IE_LAST_COST, &last, f.items);
    int32_t r = it;
    db_data_op(&r, f.items, 'P');
    ASSERT_EQ(sell(it, -2, 2.50), 0);
    EXPECT_EQ(layers(it), (std::vector<Layer>{{2, 3}, {9, 2}}));
    EXPECT_DOUBLE_EQ(d(it, IE_ON_HAND), 11);
    // Returns count against the period's sales: two returns of 2 at 2.50 take off 10, and the
    // figure goes below zero to -2.50.
    EXPECT_DOUBLE_EQ(d(it, IE_PERIOD_SALES), 7.50 - 10);
    invariants(it);
    files_whole();
}

TEST_F(Postings, DiscountLevelPrices) {
    options({});
    const int32_t it = item("PAINT", 5, 10);
    // Level 2, from 10 units at 8, is added before level 1, from 5 units at 9, so the lookup
    // cannot lean on the lines having been entered in order.
    ASSERT_EQ(inv_add_discount_line(f.items, f.details, it, 2, 10, 8), 0);
    ASSERT_EQ(inv_add_discount_line(f.items, f.details, it, 1, 5, 9), 0);
    // A second line for a level is refused. Had it been taken, the case of 7 units below could
    // find the price 7 instead of 9.
    EXPECT_EQ(inv_add_discount_line(f.items, f.details, it, 1, 6, 7), E_EXISTS);
    struct Case {
        int level;
        double quantity, price;
    };
    // A named level gives its price whatever the quantity: level 2 with 1 unit costs 8. With 255
    // the quantity picks the level: 3 units stay at the item's 10, 7 reach level 1, 12 reach level
    // 2. Level 7 has no line and falls back to 10.
    const Case cases[] = {{2, 1, 8}, {255, 7, 9}, {255, 12, 8}, {255, 3, 10}, {7, 1, 10}, {1, 1, 9}};
    init(POSTING_SOLD);
    for (const Case& c : cases) {
        read(it);
        EXPECT_DOUBLE_EQ(inv_discount_level_price(&p, c.level, c.quantity), c.price) << "D" << c.level;
    }
    invariants(it);
}

TEST_F(Postings, UnitConversionBothWays) {
    options({});
    fld_clear_group(INV_DATA, f.conversions);
    const double factor = 12;
    const uint8_t direction = 0;
    fld_put_data(IE_FACTOR, &factor, f.conversions);
    fld_put_data(IE_DIRECTION, &direction, f.conversions);
    ASSERT_EQ(inv_put_numbered(f.conversions, 1), 0);
    ASSERT_EQ(inv_conversion_load(f.conversions, 1), 1);
    double q = 2, price = 24;
    // Quantity and price move in opposite directions, so the amount stays the same: 2 at 24 and 24
    // at 2 are both 48. The last argument of 1 turns the conversion round.
    inv_convert_units(&q, INV_CONVERT_QUANTITY, 0);
    inv_convert_units(&price, INV_CONVERT_PRICE, 0);
    EXPECT_DOUBLE_EQ(q, 24);
    EXPECT_DOUBLE_EQ(price, 2);
    inv_convert_units(&q, INV_CONVERT_QUANTITY, 1);
    inv_convert_units(&price, INV_CONVERT_PRICE, 1);
    EXPECT_DOUBLE_EQ(q, 2);
    EXPECT_DOUBLE_EQ(price, 24);
    // Nothing rounded inside: a third stays a third.
    const double three = 3;
    // Put in the buffer and not written to the file: the conversion works from the loaded buffer.
    fld_put_data(IE_FACTOR, &three, f.conversions);
    double one = 1;
    inv_convert_units(&one, INV_CONVERT_QUANTITY, 1);
    EXPECT_DOUBLE_EQ(one, 1.0 / 3);
    // A cleared buffer converts nothing.
    EXPECT_EQ(inv_conversion_load(f.conversions, 0), 0);
    double v = 5;
    inv_convert_units(&v, INV_CONVERT_COST, 0);
    EXPECT_DOUBLE_EQ(v, 5);
}

// Parent P of X (Affect=Y, 2 per P) and Z (1 per P); X of W (3 per X).
struct Bill {
    int32_t p, x, z, w;
};

class Explosions : public Postings {
protected:
    // One P comes down to 2 x 3 = 6 W and 1 Z. X has Affect=Y, so the explosion goes through it to
    // W and leaves X's own on hand alone.
    Bill bill() {
        Bill b;
        b.p = item("P", 0, 20, 1, 'N');
        b.x = item("X", 1, 0, 1, 'Y');
        b.z = item("Z", 2);
        b.w = item("W", 3);
        EXPECT_EQ(inv_add_relation(f.items, f.relations, b.p, b.x, 2), 0);
        EXPECT_EQ(inv_add_relation(f.items, f.relations, b.p, b.z, 1), 0);
        EXPECT_EQ(inv_add_relation(f.items, f.relations, b.x, b.w, 3), 0);
        return b;
    }
};

TEST_F(Explosions, ProductionConsumesTheLeavesAndRelievesAllocations) {
    Options o;
    o.warehouses = true;
    options(o);
    const Bill b = bill();
    ASSERT_EQ(receive(b.w, 20, 3), 0);
    ASSERT_EQ(receive(b.z, 20, 2), 0);
    const AllocationFields a{'w', b.p, "", "", p.today, 1, 10};
    ASSERT_EQ(inv_add_allocation(f.items, f.allocations, b.z, a), 0);
    // Receipts write audit records too; the count taken here lets the test look just at what the
    // production added.
    const size_t before = audit().size();

    // Producing 1 takes 6 W and 1 Z and nothing of X; FIFO without a cost
    // costs the parent from its first level: 2 X at X's last cost 1, and Z's
    // layer at 2.
    ASSERT_EQ(produce(b.p, 1, 0), 0);
    invariants(b.p);
    EXPECT_DOUBLE_EQ(d(b.w, IE_ON_HAND), 14);
    EXPECT_DOUBLE_EQ(d(b.z, IE_ON_HAND), 19);
    EXPECT_DOUBLE_EQ(d(b.x, IE_ON_HAND), 0);
    EXPECT_DOUBLE_EQ(d(b.p, IE_ON_HAND), 1);
    EXPECT_DOUBLE_EQ(d(b.w, IE_PERIOD_QUANTITY), 6);
    // One layer of 1 at 4: 2 X at 1 and 1 Z at 2.
    EXPECT_EQ(layers(b.p), (std::vector<Layer>{{1, 4}}));
    const std::vector<Audit> all = audit();
    const std::vector<Audit> made(all.begin() + long(before), all.end());
    // The parent's record comes before its components', and the values are extended: 6 W at 3 are
    // 18. X, passed through, has no record.
    EXPECT_EQ(made, (std::vector<Audit>{{1, 'P', 1, 4, b.p}, {1, 'C', -6, 18, b.w}, {1, 'C', -1, 2, b.z}}));
    // The allocation of 10 falls to 9 by the 1 Z consumed, to 6 by 3 more, then goes.
    EXPECT_DOUBLE_EQ(d(b.z, IE_ALLOCATED), 9);
    ASSERT_EQ(produce(b.p, 3, 0), 0);
    EXPECT_DOUBLE_EQ(d(b.z, IE_ALLOCATED), 6);
    // 7 Z are consumed with 6 still allocated. The allocated figure stops at 0 instead of going to
    // -1, and the used-up allocation leaves the chain.
    ASSERT_EQ(produce(b.p, 7, 0), 0);
    EXPECT_DOUBLE_EQ(d(b.z, IE_ALLOCATED), 0);
    EXPECT_EQ(l(b.z, IE_FIRST_ALLOCATION), 0);
    // Eleven P have been made by now, which took 66 W out of the 20 received, so W stands at -46.
    for (int32_t it : {b.p, b.x, b.z, b.w}) invariants(it, false);
    files_whole();
}

TEST_F(Explosions, AffectParentSoldThroughItsComponents) {
    Options o;
    o.warehouses = true;
    options(o);
    const int32_t parent = item("SET", 0, 50, 1, 'Y');
    const int32_t c1 = item("C1", 4), c2 = item("C2", 5);
    ASSERT_EQ(inv_add_relation(f.items, f.relations, parent, c1, 1), 0);
    ASSERT_EQ(inv_add_relation(f.items, f.relations, parent, c2, 2), 0);
    ASSERT_EQ(receive(c1, 10, 4), 0);
    ASSERT_EQ(receive(c2, 10, 5), 0);
    const size_t before = audit().size();
    ASSERT_EQ(sell(parent, 1, 50), 0);
    // The parent's on hand stays; its sales figures grow; cost 4 + 2 x 5.
    EXPECT_DOUBLE_EQ(d(parent, IE_ON_HAND), 0);
    EXPECT_DOUBLE_EQ(d(parent, IE_PERIOD_SALES), 50);
    EXPECT_DOUBLE_EQ(d(parent, IE_PERIOD_COST_OF_SALES), 14);
    EXPECT_DOUBLE_EQ(d(c1, IE_ON_HAND), 9);
    EXPECT_DOUBLE_EQ(d(c2, IE_ON_HAND), 8);
    const std::vector<Audit> all = audit();
    const std::vector<Audit> made(all.begin() + long(before), all.end());
    // The parent is brought in and sold again at 14, which is why its on hand does not move; then
    // come the components with their extended costs, 1 x 4 and 2 x 5.
    EXPECT_EQ(made, (std::vector<Audit>{{1, 'P', 1, 14, parent},
                                        {2, 'P', -1, 14, parent},
                                        {1, 'C', -1, 4, c1},
                                        {1, 'C', -2, 10, c2}}));
    for (int32_t it : {parent, c1, c2}) invariants(it);
    files_whole();
}

TEST_F(Explosions, BillsThatCannotBeWalkedAreRefusedBeforeAnythingIsPosted) {
    // The bill's 4 items and the chain's 257 make 261 items, with 260 relations between them; the
    // usual 60 records would run out first.
    install({{INV_FILE_ITEMS, 300}, {INV_FILE_RELATIONS, 300}});
    options({});
    const Bill b = bill();
    // X names P again below it: a loop.
    ASSERT_EQ(inv_add_relation(f.items, f.relations, b.x, b.p, 1), 0);
    const int32_t audit_before = in_use(f.audit), details_before = in_use(f.details);
    EXPECT_EQ(produce(b.p, 1, 5), M_BAD_BILL);
    EXPECT_EQ(in_use(f.audit), audit_before);
    EXPECT_EQ(in_use(f.details), details_before);
    EXPECT_DOUBLE_EQ(d(b.p, IE_ON_HAND), 0);

    // 256 levels of Affect=Y parents.
    int32_t top = item("DEEP0", 1, 0, 1, 'N'), above = top;
    for (int i = 1; i <= 256; ++i) {
        // Each link has Affect=Y, so the walk has to go down through it instead of stopping there.
        const int32_t next = item(("DEEP" + std::to_string(i)).c_str(), 1, 0, 1, 'Y');
        ASSERT_EQ(inv_add_relation(f.items, f.relations, above, next, 1), 0);
        above = next;
    }
    EXPECT_EQ(produce(top, 1, 5), M_BAD_BILL);
    EXPECT_EQ(in_use(f.audit), audit_before);
}

TEST_F(Explosions, RelationsToNoItemArePassedOverAndAPartUsedTwiceIsFine) {
    options({});
    const int32_t parent = item("PAR", 0, 0, 1, 'N'), leaf = item("LEAF", 1);
    ASSERT_EQ(inv_add_relation(f.items, f.relations, parent, leaf, 1), 0);
    ASSERT_EQ(inv_add_relation(f.items, f.relations, parent, 0, 5), 0);       // no child
    ASSERT_EQ(inv_add_relation(f.items, f.relations, parent, 100000, 5), 0);  // beyond the item file
    ASSERT_EQ(inv_add_relation(f.items, f.relations, parent, 40, 5), 0);      // a free record
    ASSERT_EQ(inv_add_relation(f.items, f.relations, parent, leaf, 2), 0);
    ASSERT_EQ(produce(parent, 1, 5), 0);
    // The leaf is named twice, for 1 and for 2, and both are consumed. With nothing received it
    // ends at -3.
    EXPECT_DOUBLE_EQ(d(leaf, IE_ON_HAND), -3);
    // The relation to record 40 must not have written anything into that free record.
    EXPECT_TRUE(db_is_free(40, f.items) != E_IN_USE);
    // One record for the parent and one for each of the two relations to the leaf; the three
    // relations to no item leave none.
    EXPECT_EQ(audit().size(), 3u);
    files_whole();
}

TEST_F(Explosions, TooFewFreeAuditRecordsRefuseTheProduction) {
    // The three would be one for P and one each for the leaves W and Z.
    install({{INV_FILE_AUDIT, 1}});
    options({});
    const Bill b = bill();
    EXPECT_EQ(produce(b.p, 1, 5), E_FULL);   // 106 shown: it needs 3
    EXPECT_EQ(in_use(f.audit), 0);
    EXPECT_DOUBLE_EQ(d(b.p, IE_ON_HAND), 0);
}

// The passes keep back the audit records the components will need: a pass
// that would use them is refused, and what was posted can still be consumed.
TEST_F(Explosions, PassesKeepBackTheComponentsAuditRecords) {
    // Exactly enough for two passes of the parent and one record each for A and B.
    install({{INV_FILE_AUDIT, 4}});
    options({});
    const int32_t parent = item("KIT", 0, 0, 1, 'N'), a = item("A", 1), b = item("B", 1);
    ASSERT_EQ(inv_add_relation(f.items, f.relations, parent, a, 1), 0);
    ASSERT_EQ(inv_add_relation(f.items, f.relations, parent, b, 1), 0);
    init(POSTING_PRODUCED);
    read(parent);
    inv_posting_begin(&p, parent, 2);
    ASSERT_EQ(inv_check_free_records(&p, 2), 0);
    // One record for A and one for B, however many passes the parent is split into.
    EXPECT_EQ(p.audit_kept_back, 2);
    p.unit_cost = 3;
    p.portion = 1;
    ASSERT_EQ(inv_post_pass(&p, PassTarget{}), 0);
    // Of 4 records one is used and two are kept back, which leaves 1 for another pass.
    EXPECT_EQ(inv_audit_free(&p), 1);
    ASSERT_EQ(inv_post_pass(&p, PassTarget{}), 0);
    EXPECT_EQ(inv_audit_free(&p), 0);
    // Two records are in fact still free in the file, but they belong to the components, so a
    // third pass finds no room.
    EXPECT_EQ(inv_check_pass_room(&p, POST_ITEM, PassTarget{}), E_FULL);
    // The explosion uses the two records kept back, for the full quantity of both passes, and the
    // file is then full.
    ASSERT_EQ(inv_explode(&p, 2, false), 0);
    EXPECT_DOUBLE_EQ(d(a, IE_ON_HAND), -2);
    EXPECT_DOUBLE_EQ(d(b, IE_ON_HAND), -2);
    EXPECT_EQ(audit().size(), 4u);
}

TEST_F(Postings, UndoOfASalePassRestoresLineAndSerial) {
    Options o;
    o.warehouses = true;
    o.serials = true;
    options(o);
    const int32_t it = item("SER", 2, 9);
    // A serial with a warehouse line, received through the posting.
    init(POSTING_RECEIVED);
    read(it);
    inv_posting_begin(&p, it, 5);
    p.unit_cost = 2;
    p.portion = 5;
    PassTarget t{};
    std::snprintf(p.serial_text, sizeof p.serial_text, "%-21s", "S-1");
    inv_find_serial(&p, "S-1", &t);
    // The serial is not on file yet; the buffer is cleared so the new record starts without fields
    // of another one.
    fld_clear_group(INV_DATA, f.serials);
    inv_take_new_serial(&p);
    t.use_warehouse = true;
    t.warehouse = 3;
    ASSERT_EQ(inv_post_pass(&p, t), 0);
    invariants(it);

    // Raw bytes are compared rather than chosen fields, so a field the undo forgot would show up
    // as well.
    const std::string serial_before = datafix_file_bytes(fix.data_path(INV_FILE_SERIALS), 150, 150);
    const std::string line_before = datafix_file_bytes(fix.data_path(INV_FILE_DETAILS), 46, 46 * 3);
    init(POSTING_SOLD);
    read(it);
    inv_posting_begin(&p, it, 2);
    p.portion = 2;
    p.sale_price = 9;
    std::snprintf(p.serial_text_3, sizeof p.serial_text_3, "a customer");
    PassTarget s{};
    ASSERT_EQ(inv_find_serial(&p, "S-1", &s), 1);
    int32_t n = s.serial;
    // The warehouse line now hangs on the serial, not on the item, so the serial's record must be
    // in its buffer before the search.
    db_data_op(&n, f.serials, 'G');
    inv_find_warehouse_line(&p, f.serials, 3, &s);
    ASSERT_NE(s.line, 0);
    read(it);
    // Posts the target's part, without the rest of a pass, so the undo is tried on the serial and
    // its line.
    ASSERT_EQ(inv_post_pass_target(&p, POST_ITEM, s), 0);
    // Proves that the posting changed the serial; otherwise the comparison after the undo would
    // pass for an undo that did nothing.
    EXPECT_NE(datafix_file_bytes(fix.data_path(INV_FILE_SERIALS), 150, 150), serial_before);
    ASSERT_EQ(inv_undo_pass(&p), 0);
    EXPECT_EQ(datafix_file_bytes(fix.data_path(INV_FILE_SERIALS), 150, 150), serial_before);
    EXPECT_EQ(datafix_file_bytes(fix.data_path(INV_FILE_DETAILS), 46, 46 * 3), line_before);
    invariants(it);
    files_whole();
}

TEST_F(Postings, APassThatCannotBeWrittenWholeIsRefusedWithNothingWritten) {
    install({{INV_FILE_DETAILS, 1}});
    Options o;
    o.warehouses = true;
    options(o);
    const int32_t it = item("FULL", 2);
    // The receipt needs a warehouse line and a layer: the detail file has room for one.
    const int32_t audit_before = in_use(f.audit);
    EXPECT_EQ(receive(it, 5, 2), E_FULL);
    // Not even the one record that would have fitted is taken: room for both is a condition for
    // writing either.
    EXPECT_EQ(in_use(f.details), 0);
    EXPECT_EQ(in_use(f.audit), audit_before);
    EXPECT_DOUBLE_EQ(d(it, IE_ON_HAND), 0);
    files_whole();
}

// Two stations produce parents that share a component, again and again: the
// component falls by exactly their sum and every audit record is there once.
TEST_F(Explosions, TwoStationsProducingAtOnce) {
    Options o;
    o.method = INV_COST_AVERAGE;
    options(o);
    const int32_t shared = item("SHARED", 1), p1 = item("P1", 0, 0, 1, 'N'), p2 = item("P2", 0, 0, 1, 'N');
    ASSERT_EQ(inv_add_relation(f.items, f.relations, p1, shared, 2), 0);
    ASSERT_EQ(inv_add_relation(f.items, f.relations, p2, shared, 3), 0);
    // A round adds four audit records over both stations, so 12 rounds need 48 of the file's 60.
    // More than 15 rounds would need a larger audit file.
    constexpr int ROUNDS = 12;
    pid_t kids[2];
    for (int k = 0; k < 2; ++k) {
        kids[k] = fork();
        if (kids[k] == 0) {
            // The slots copied by the fork belong to the parent process; the child drops them and
            // opens the files for itself.
            DataFix::forget_inherited();
            p.stack = nullptr;   // the parent's heap is gone
            open_files();
            // Each station locks its own parent, never SHARED. Keeping the two stations apart on
            // the shared component is left to the posting code, which is the point of the test.
            const int32_t mine = k == 0 ? p1 : p2;
            int bad = 0;
            for (int i = 0; i < ROUNDS; ++i) {
                while (lock_acquire(mine, f.items) == E_LOCKED) db_wait();
                bad += produce(mine, 1, 1) != 0;
                lock_release(mine, f.items);
            }
            // Leaves without running the test framework's or the fixture's cleanup in the child.
            // The number of failed rounds, at most 12, is the exit status, so 0 means every one
            // was posted.
            _exit(bad);
        }
    }
    for (pid_t k : kids) {
        int st = 0;
        waitpid(k, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    // 12 rounds of 2 and 3 units make 60. An update lost between the stations would leave a
    // smaller figure.
    EXPECT_DOUBLE_EQ(d(shared, IE_ON_HAND), -ROUNDS * 5.0);
    EXPECT_DOUBLE_EQ(d(p1, IE_ON_HAND), ROUNDS);
    EXPECT_DOUBLE_EQ(d(p2, IE_ON_HAND), ROUNDS);
    int consumed = 0, made = 0;
    for (const Audit& a : audit()) (a.source == 'C' ? consumed : made) += 1;
    EXPECT_EQ(consumed, 2 * ROUNDS);
    EXPECT_EQ(made, 2 * ROUNDS);
    files_whole();
}

// A record another station holds for a moment is waited for, not taken for a
// free one: the production still consumes its component, and the posting
// still finds its unit conversion.
TEST_F(Explosions, RecordsHeldByAnotherStationAreWaitedFor) {
    options({});
    const int32_t part = item("PART", 1), kit = item("KIT", 0, 0, 1, 'N');
    ASSERT_EQ(inv_add_relation(f.items, f.relations, kit, part, 2), 0);
    fld_clear_group(INV_DATA, f.conversions);
    const double factor = 12;
    fld_put_data(IE_FACTOR, &factor, f.conversions);
    ASSERT_EQ(inv_put_numbered(f.conversions, 1), 0);
    // Another station holds the record for 200 ms from the moment this returns.
    auto held_elsewhere = [this](int PostingFiles::*file, int32_t rec) {
        // The pipe tells the parent when the lock is really held. Without it the posting could run
        // before the child has locked the record, and the test would pass without any waiting.
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            DataFix::forget_inherited();
            p.stack = nullptr;
            open_files();
            // The slot is looked up through the member pointer after open_files(), so it is the
            // child's own. A dash reports a lock that was not obtained.
            const char ok = lock_acquire(rec, f.*file) == 0 ? 'L' : '-';
            if (::write(ready[1], &ok, 1) != 1) _exit(2);
            usleep(200 * 1000);
            lock_release(rec, f.*file);
            _exit(0);
        }
        char got = 0;
        EXPECT_EQ(::read(ready[0], &got, 1), 1);
        EXPECT_EQ(got, 'L');
        close(ready[0]);
        close(ready[1]);
        return pid;
    };
    auto done = [](pid_t pid) {
        int st = 0;
        waitpid(pid, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    };

    pid_t other = held_elsewhere(&PostingFiles::items, part);
    ASSERT_EQ(produce(kit, 1, 1), 0);
    done(other);
    // One kit takes 2 parts. Had the held record been passed over as free, the part would still be
    // at 0 and just one audit record would exist.
    EXPECT_DOUBLE_EQ(d(part, IE_ON_HAND), -2);
    EXPECT_EQ(audit().size(), 2u);

    other = held_elsewhere(&PostingFiles::conversions, 1);
    EXPECT_EQ(inv_conversion_load(f.conversions, 1), 1);
    done(other);
    // Starts at a value other than the factor, so 12 can come only from the loaded record.
    double v = 1;
    fld_get_data(IE_FACTOR, &v, f.conversions);
    EXPECT_DOUBLE_EQ(v, 12);
    files_whole();
}

}  // namespace
