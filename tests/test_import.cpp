// The import of counts and receipts on the files of a company: each record's
// tests and posting, checked in the records (items, lines, layers, serials,
// audit), and tables of hostile data files in every reading mode, each ending
// with its message naming the record, the records before it posted whole and
// the files whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "inventory/model/import_post.h"
#include "inventory/model/items.h"
#include "inventory/model/standins.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "tests/support/datafix.h"
#include "tests/support/invcheck.h"
#include "tests/support/invstock.h"
#include "tests/support/ksin_company.h"

namespace {

using Layers = std::vector<LayerFigure>;

// Builds a valid template, which a test may then adjust. The field numbers do not move with the
// basis: a cost is field 3 and a vendor field 4, even when the basis reads no cost, so a
// vendor-only record keeps an empty third field, as in "A1,1,,V9". For a basis that reads neither,
// fields 3 and 4 stay free for a test to assign.
ImportTemplate delimited(char type, int16_t basis = 0) {
    ImportTemplate t{};
    t.type = type;
    t.format = TPL_FORMAT_DELIMITED;
    DelimitedImportLayout& d = t.delimited;
    d.item_field = 1, d.quantity_field = 2;
    std::strcpy(d.field_typed, "\\W,\\W");
    std::strcpy(d.record_typed, "\\010");
    // The template holds each delimiter twice, as typed and as converted. A test that changes one
    // has to set both, as the pair mode below does.
    inv_template_convert_delimiter(d.field_typed, d.field_delimiter);
    inv_template_convert_delimiter(d.record_typed, d.record_delimiter);
    d.mode[0] = TPL_MODE_SINGLE;
    d.basis = basis;
    if (inv_basis_reads_cost(basis)) d.cost_field = 3;
    if (inv_basis_reads_vendor(basis)) d.vendor_field = 4;
    return t;
}

// Gives each test its own company with the files open. A test sets the options, makes its items,
// calls run() once or more, then reads the records back. State carries over between runs in one
// test, so later expectations build on earlier imports.
class Import : public ::testing::Test {
protected:
    KsinCompany co;
    // Another name for the company's own DataFix, not a second one. It is declared after co
    // because it binds to a member of it.
    DataFix& fix = co.fix;
    InvFiles f{};
    // Kept in the fixture, not in run(), so that a test can look at the codes an import left after
    // run() has returned.
    ImportContext c{};

    void SetUp() override {
        ASSERT_TRUE(co.install("--capacity 60 --capacity 12=400"));
        ASSERT_TRUE(inv_open(&f));
    }
    // Also closes the files that whole() opened again.
    void TearDown() override { DataFix::close_all(); }

    void options(int method, bool warehouses = false, bool serials = true) {
        InvOptions o{method, warehouses};
        o.serials = serials;
        inv_set_options(f, o);
    }
    // Returns the item's record number, which field(), inv_layers() and the line helpers take. One
    // cost serves as both cost and average, so a later receipt at the average matches the opening
    // layer's cost. Serialized items are made with layer false.
    int32_t item(const std::string& number, double cost, double on_hand = 0, bool layer = true) {
        ItemStart s;
        s.number = number, s.cost = cost, s.average = cost, s.on_hand = on_hand, s.layer = layer, s.price = 9;
        return inv_make_item(f, s);
    }
    // Validates the template, initialises the context and imports the text. Each call initialises
    // the context anew, so record numbers start at 1 again. The checks are EXPECT because gtest's
    // ASSERT macros need a function returning void. With post false the records are only tested.
    ImportOutcome run(const ImportTemplate& t, const std::string& data, int32_t first = 1, int32_t last = 32767,
                      bool post = true) {
        const char* what = nullptr;
        EXPECT_EQ(inv_template_validate(t, &what), 0) << what;
        ImportFiles files{f.items, f.by_number, f.details, f.serials, f.audit, -1};
        EXPECT_EQ(inv_import_init(&c, files, t), 0);
        const ImportSource src =
            inv_import_buffer_source(reinterpret_cast<const uint8_t*>(data.data()), int64_t(data.size()));
        ImportRange range{first, last, 0, post, nullptr, nullptr};
        ImportOutcome out{};
        inv_import_records(&c, src, range, &out);
        return out;
    }
    // Reads the record into the slot's buffer, then takes one element from it. The record number
    // is copied because db_data_op takes a pointer to it. The element must be one delivered as a
    // double.
    double field(int slot, int32_t rec, int element) {
        int32_t n = rec;
        EXPECT_EQ(db_data_op(&n, slot, 'g'), 0);
        double v = 0;
        fld_get_data(element, &v, slot);
        return v;
    }
    // What every import leaves: the chains, lines and layers of every item
    // agree, and the files are whole.
    void whole() {
        inv_check_items(f);
        // The item check needs the files open and the file check needs them closed, hence this
        // order. They are opened again so that f stays usable.
        DataFix::close_all();
        inv_check_files_whole(fix, {1, 6, 8, 12});
        ASSERT_TRUE(inv_open(&f));
    }
};

TEST_F(Import, CountsPostTheDifferenceAndTakeItFromTheFirstLayers) {
    options(INV_COST_FIFO);
    const int32_t a = item("A1", 2.0, 10);
    // The blank after the comma belongs to the test: the quantity must still read as 7. On hand 10
    // counted as 7 posts -3, at the layer's 2.00 a value of -6.
    const ImportOutcome out = run(delimited(TPL_COUNTS), "A1, 7\n");
    EXPECT_EQ(out.end, IMPORT_ENDED_COMPLETE);
    EXPECT_EQ(out.imported, 1);
    EXPECT_EQ(field(f.items, a, IE_ON_HAND), 7);
    EXPECT_EQ(inv_layers(f, a), (Layers{{7, 2.0}}));
    const auto audit = inv_audit(f);
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0].type, INV_AUDIT_ADJUSTMENT);
    EXPECT_EQ(audit[0].quantity, -3);
    EXPECT_EQ(audit[0].value, -6);
    // A count of what is there posts nothing.
    run(delimited(TPL_COUNTS), "A1,7\n");
    // On hand is already 7, so the difference is 0 and the audit keeps its single record.
    EXPECT_EQ(inv_audit(f).size(), 1u);
    // A count above is received at the average.
    run(delimited(TPL_COUNTS), "A1,12\n");
    EXPECT_EQ(inv_layers(f, a), (Layers{{12, 2.0}}));   // at the cost of the last layer: it grows
    whole();
}

// The room check counts what the posting adds: a count below the on hand
// adds no layer, so it posts into a full detail file; one above is refused
// before anything is written.
TEST(ImportRoom, CountedFromThePostedDifference) {
    // Has its own company instead of the fixture's, since it needs a detail file with almost no
    // room.
    KsinCompany co;
    ASSERT_TRUE(co.install("--capacity 20 --capacity 6=1"));
    InvFiles f{};
    ASSERT_TRUE(inv_open(&f));
    inv_set_options(f, InvOptions{INV_COST_FIFO, false});
    ItemStart s;
    s.number = "A1", s.cost = 2, s.average = 2, s.on_hand = 10, s.layer = true;
    const int32_t a = inv_make_item(f, s);   // its layer fills the detail file
    ImportContext c{};
    ASSERT_EQ(inv_import_init(&c, ImportFiles{f.items, f.by_number, f.details, f.serials, f.audit, -1},
                              delimited(TPL_COUNTS)),
              0);
    // The cases run in order on the same item. 7 against 10 takes 3 from the existing layer; 12
    // against 7 would add 5 and is refused, so on hand stays at the 7 the first case left.
    for (const auto& [text, end, on_hand] : std::vector<std::tuple<std::string, ImportEnd, double>>{
             {"A1,7\n", IMPORT_ENDED_COMPLETE, 7}, {"A1,12\n", IMPORT_ENDED_ROOM, 7}}) {
        const ImportSource src =
            inv_import_buffer_source(reinterpret_cast<const uint8_t*>(text.data()), int64_t(text.size()));
        ImportOutcome out{};
        inv_import_records(&c, src, ImportRange{1, 32767, 0, true, nullptr, nullptr}, &out);
        EXPECT_EQ(out.end, end) << text;
        int32_t n = a;
        ASSERT_EQ(db_data_op(&n, f.items, 'g'), 0);
        double v = 0;
        fld_get_data(IE_ON_HAND, &v, f.items);
        EXPECT_EQ(v, on_hand) << text;
    }
    // The refused count left the layer as the first import made it.
    EXPECT_EQ(inv_layers(f, a), (Layers{{7, 2.0}}));
    DataFix::close_all();
}

TEST_F(Import, ReceiptsTakeTheCostOfTheirBasis) {
    options(INV_COST_FIFO);
    const int32_t a = item("A1", 4.0);
    // The third field is the cost of the whole quantity: 25.00 / 10 gives a unit cost of 2.50. The
    // item starts at 4.00, so 2.5 can only come from the receipt.
    run(delimited(TPL_RECEIPTS, BASIS_EXTENDED), "A1,10,25.00\n");
    EXPECT_EQ(field(f.items, a, IE_LAST_COST), 2.5);
    EXPECT_EQ(field(f.items, a, IE_ON_HAND), 10);
    run(delimited(TPL_RECEIPTS, BASIS_CURRENT), "A1,2\n");
    EXPECT_EQ(inv_layers(f, a), (Layers{{12, 2.5}}));   // at the last cost, the same layer
    run(delimited(TPL_RECEIPTS, BASIS_UNIT), "A1,1, 3.456\n");   // rounded to the cost decimals
    EXPECT_EQ(field(f.items, a, IE_LAST_COST), 3.46);
    const auto audit = inv_audit(f);
    ASSERT_EQ(audit.size(), 3u);
    EXPECT_EQ(audit[0].type, INV_AUDIT_RECEIVED);
    EXPECT_EQ(audit[0].value, 25);
    whole();
}

TEST_F(Import, NegativeReceiptUnderLifoCostsTheNewestLayers) {
    options(INV_COST_LIFO);
    const int32_t a = item("A1", 1.0, 0);
    run(delimited(TPL_RECEIPTS, BASIS_UNIT), "A1,5,1.00\nA1,5,3.00\n");
    // Layers are listed in the order they will be used, so under LIFO the later receipt at 3.00
    // comes first.
    EXPECT_EQ(inv_layers(f, a), (Layers{{5, 3.0}, {5, 1.0}}));
    // The 9.99 on the record plays no part in the value: the 4 units leave at the cost of the
    // layer they come from.
    run(delimited(TPL_RECEIPTS, BASIS_UNIT), "A1,-4,9.99\n");
    EXPECT_EQ(inv_layers(f, a), (Layers{{1, 3.0}, {5, 1.0}}));
    const auto audit = inv_audit(f);
    ASSERT_EQ(audit.size(), 3u);
    EXPECT_EQ(audit[2].quantity, -4);
    EXPECT_EQ(audit[2].value, -12);   // 4 at 3.00, the cost positive
    whole();
}

TEST_F(Import, VendorBasisAddsTheLineOnceAndWarnsInTheTest) {
    options(INV_COST_AVERAGE);
    const int32_t a = item("A1", 4.0);
    // Vendor numbers are stored right-justified in six characters, so V1 in the data is compared
    // as four blanks and V1 further down.
    ASSERT_EQ(inv_add_vendor_line(f.items, f.details, a, "    V2", 5.0, 0, 1), 0);
    ImportOutcome out = run(delimited(TPL_RECEIPTS, BASIS_VENDOR_UNIT), "A1,2,3.00,V1\n", 1, 32767, false);
    EXPECT_EQ(out.read, 1);
    ASSERT_GE(c.ncodes, 1);
    EXPECT_EQ(c.codes[0], IMPORT_NO_VENDOR_LINE);
    EXPECT_EQ(field(f.items, a, IE_ON_HAND), 0);   // the test posts nothing
    // The first record adds the line for V1 and the second must find it and bring its cost to
    // 3.50. With V2's line that makes two; a third would mean V1 was added twice.
    run(delimited(TPL_RECEIPTS, BASIS_VENDOR_UNIT), "A1,2,3.00,V1\nA1,1,3.50,V1\n");
    // One line of V1, found again although the lines are in class order.
    int32_t rec = 0, lines = 0;
    int32_t n = a;
    ASSERT_EQ(db_data_op(&n, f.items, 'g'), 0);
    fld_get_data(IE_FIRST_VENDOR_LINE, &rec, f.items);
    double v1_cost = 0;
    // Follows the chain of lines from the item until a link of 0. The link is read last because it
    // replaces rec, which the loop tests.
    while (rec) {
        int32_t r = rec;
        ASSERT_EQ(db_data_op(&r, f.details, 'g'), 0);
        // Six characters and a terminating zero.
        char vendor[7] = {};
        fld_get_data(IE_LINE_VENDOR, vendor, f.details);
        if (std::string(vendor) == "    V1") fld_get_data(IE_LINE_COST, &v1_cost, f.details);
        ++lines;
        fld_get_data(IE_NEXT, &rec, f.details);
    }
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(v1_cost, 3.5);
    EXPECT_EQ(field(f.items, a, IE_ON_HAND), 3);
    // Basis 4 with a vendor without a line is an error.
    out = run(delimited(TPL_RECEIPTS, BASIS_VENDOR), "A1,1,,V9\n");
    EXPECT_EQ(out.end, IMPORT_ENDED_ERROR);
    whole();
}

TEST_F(Import, RangeAndAnErrorAfterGoodRecords) {
    options(INV_COST_FIFO);
    const int32_t a = item("A1", 1.0);
    const int32_t s = item("S1", 1.0, 0, false);
    ASSERT_EQ(inv_add_serial(f.items, f.serials, s, SerialFields{"X1", "", 0, 1, 1, 0}), 0);
    std::string data;
    // Each record's quantity is its own record number, so the sum tells which records were posted:
    // 5 + 6 + 7 = 18.
    for (int i = 1; i <= 9; ++i) data += "A1," + std::to_string(i) + "\n";
    ImportOutcome out = run(delimited(TPL_RECEIPTS, BASIS_CURRENT), data, 5, 7);
    EXPECT_EQ(out.imported, 3);
    EXPECT_EQ(field(f.items, a, IE_ON_HAND), 5 + 6 + 7);
    // The serialized item without its serial stops the import there.
    out = run(delimited(TPL_RECEIPTS, BASIS_CURRENT), "A1,1\nA1,1\nS1,1\nA1,1\n");
    EXPECT_EQ(out.end, IMPORT_ENDED_ERROR);
    EXPECT_EQ(out.record, 3);
    EXPECT_EQ(out.imported, 2);
    // 18 from the first import and 1 from each of the two good records; the A1 record after the
    // failing one is not posted.
    EXPECT_EQ(field(f.items, a, IE_ON_HAND), 20);
    whole();
}

TEST_F(Import, SerialsAndWarehouseLinesAreMadeAndCounted) {
    options(INV_COST_FIFO, true);
    const int32_t s = item("S1", 1.0, 0, false);
    ImportTemplate t = delimited(TPL_COUNTS);
    // Counts are built here without a cost or vendor, so fields 3 and 4 can hold the warehouse and
    // the serial.
    t.delimited.warehouse_field = 3;
    t.delimited.serial_field = 4;
    // X1 is counted in warehouses 2 and 5, X2 in warehouse 2: 3 + 4 + 1 = 8. X1 appears on two
    // records but must become one serial.
    ImportOutcome out = run(t, "S1,3,2,X1\nS1,4,5,X1\nS1,1,2,X2\n");
    EXPECT_EQ(out.imported, 3);
    EXPECT_EQ(field(f.items, s, IE_ON_HAND), 8);
    EXPECT_EQ(inv_serial_numbers(f, s), (std::vector<std::string>{"X1", "X2"}));
    // A count of the serial in a warehouse replaces that line's quantity.
    out = run(t, "S1,1,5,X1\n");
    // Only warehouse 5's line of X1 changes, from 4 to 1, so the item goes from 8 to 5.
    EXPECT_EQ(field(f.items, s, IE_ON_HAND), 5);
    whole();
}

// Hostile data files in each reading mode: each ends with its outcome at the
// record named, what came before it posted.
TEST_F(Import, HostileDataFilesEndAtTheirRecordWithTheRestPosted) {
    options(INV_COST_FIFO, true);
    const int32_t a = item("A1", 1.0);
    struct Mode {
        const char* name;
        ImportTemplate t;
        // Writes one record in the mode's own form. It is a plain function pointer, so the lambdas
        // given for it cannot capture anything.
        std::string (*rec)(const std::string& item, const std::string& q);
    };
    ImportTemplate fixed{};
    fixed.type = TPL_RECEIPTS, fixed.format = TPL_FORMAT_FIXED;
    // Records are 31 bytes: item in 1 to 21, quantity in 22 to 30, then the newline. The builder
    // below pads to the same widths, so the two must change together.
    fixed.fixed = FixedImportLayout{31, 1, 21, 22, 30, 0, 0, 0, 0, 0, 0, 0, 0, "N", "N", "N", BASIS_CURRENT};
    ImportTemplate quoted = delimited(TPL_RECEIPTS, BASIS_CURRENT);
    std::strcpy(quoted.delimited.quote_typed, "\"");
    quoted.delimited.quote = '"';
    ImportTemplate pair = delimited(TPL_RECEIPTS, BASIS_CURRENT);
    std::strcpy(pair.delimited.field_typed, "'");
    inv_template_convert_delimiter("'", pair.delimited.field_delimiter);
    // In this mode the delimiter stands on both sides of each field, so a record reads 'A1''1'.
    pair.delimited.mode[0] = TPL_MODE_PAIR;
    const Mode modes[] = {
        {"fixed", fixed,
         [](const std::string& i, const std::string& q) {
             // The min keeps the unsigned subtraction from wrapping when the text is wider than
             // its column, as with the 22-character item.
             return i + std::string(21 - std::min<size_t>(21, i.size()), ' ') + std::string(9 - std::min<size_t>(9, q.size()), ' ') + q + "\n";
         }},
        {"plain", delimited(TPL_RECEIPTS, BASIS_CURRENT),
         [](const std::string& i, const std::string& q) { return i + "," + q + "\n"; }},
        {"quoted", quoted, [](const std::string& i, const std::string& q) { return "\"" + i + "\"," + q + "\n"; }},
        {"pair", pair, [](const std::string& i, const std::string& q) { return "'" + i + "''" + q + "'\n"; }},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        const std::string good = m.rec("A1", "1") + m.rec("A1", "2");
        struct Case {
            const char* name;
            std::string data;
            ImportEnd end;
            // The record number is 0 when the import completes, otherwise the record that stopped
            // it, counted from 1.
            int32_t record, imported;
        };
        const bool fx = std::string(m.name) == "fixed";
        // The literal "1\x01" "2" is split because a hex escape would otherwise take the 2 as
        // another digit. For the missing quantity, the first four characters are "A1" in quotes or
        // between delimiters with nothing after, or, in plain mode, the item, the comma and the
        // newline.
        const Case cases[] = {
            {"good", good, IMPORT_ENDED_COMPLETE, 0, 2},
            {"no final newline", good.substr(0, good.size() - 1), IMPORT_ENDED_COMPLETE, 0, 2},
            {"blank line in the middle", m.rec("A1", "1") + (fx ? std::string(30, ' ') + "\n" : "\n") + m.rec("A1", "2"),
             IMPORT_ENDED_UNREADABLE, 2, 1},
            {"ctrl-z", good + "\x1A" + m.rec("A1", "1"), IMPORT_ENDED_UNREADABLE, 3, 2},
            {"unknown item", good + m.rec("ZZ", "1"), IMPORT_ENDED_ERROR, 3, 2},
            {"over-long item", good + m.rec(std::string(22, 'A'), "1"), IMPORT_ENDED_ERROR, 3, 2},
            {"1e15", good + m.rec("A1", "1e15"), IMPORT_ENDED_ERROR, 3, 2},
            {"control byte", good + m.rec("A1", std::string("1\x01" "2")), IMPORT_ENDED_ERROR, 3, 2},
            {"missing quantity", good + (fx ? std::string("A1\n") : m.rec("A1", "").substr(0, 4) + "\n"),
             IMPORT_ENDED_ERROR, 3, 2},
        };
        for (const Case& k : cases) {
            // The item is shared by all cases and modes and its stock keeps growing, so each case
            // is judged by the change since this point.
            const double before = field(f.items, a, IE_ON_HAND);
            const size_t audits = inv_audit(f).size();
            const ImportOutcome out = run(m.t, k.data);
            EXPECT_EQ(out.end, k.end) << k.name;
            EXPECT_EQ(out.record, k.record) << k.name;
            EXPECT_EQ(out.imported, k.imported) << k.name;
            // The records before it posted whole: on hand and audit agree.
            const double posted = field(f.items, a, IE_ON_HAND) - before;
            EXPECT_EQ(inv_audit(f).size() - audits, size_t(k.imported)) << k.name;
            // Quantities are 1 and then 2, so two records posted make 3 and one makes 1.
            EXPECT_EQ(posted, k.imported == 2 ? 3 : k.imported == 1 ? 1 : 0) << k.name;
        }
    }
    // Delimited only: a 1024-byte record, an unclosed quote.
    const std::string long_record = "A1,1\n" + std::string(1030, 'x') + "\n";
    EXPECT_EQ(run(delimited(TPL_RECEIPTS, BASIS_CURRENT), long_record).end, IMPORT_ENDED_UNREADABLE);
    // The second record opens a quote before A1 and never closes it; the good record ahead of it
    // puts the failure at 2.
    EXPECT_EQ(run(quoted, "\"A1\",1\n\"A1,1\n").record, 2);
    whole();
}

}  // namespace
