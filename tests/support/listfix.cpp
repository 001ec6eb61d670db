// The company of the tests of the inventory lists and the items report.
#include "tests/support/listfix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <tuple>
#include <vector>

#include "inventory/model/chains.h"
#include "inventory/model/items.h"
#include "inventory/model/layers.h"
#include "inventory/model/discounts.h"
#include "inventory/model/standins.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/numtext.h"
#include "tests/support/invterm.h"

namespace {

// Builds a small inventory company whose contents are fixed, prints its lists through a terminal
// station and compares the printed text with stored files. Installation comes first: it sets the
// program context, runs the set-up command, dates two stations and then writes the records below
// through the model's routines. After that a station is started at its menu, and a print run
// drives it key by key until the menu is back, then hands over the text of the file it wrote. The
// printed pages depend on the items, quantities and dates written here, so a change to one of them
// also changes the stored texts. Page sizes are read from the standard layout file of the build.
struct FixItem {
    const char* number;
    const char* group;
    const char* description;
    const char* location;
    uint8_t category, conversion, level;
    double last_cost, average, price, weight, on_hand;
};

// Item order AX BR CL DR KIT SUB; by group BR DR CL SUB AX KIT; by location
// (right-aligned, blank first) CL SUB AX KIT DR BR. CL's category lies
// beyond the category file; CL has -5 on hand.
const FixItem fix_items[] = {
    {"AX-100", "GRP-C", "Axle", "L1", 1, 1, 0, 1.00, 1.10, 2.00, 0.5, 0},
    {"BR-200", "GRP-A", "Bracket", "L5", 1, 0, 0, 2.00, 2.00, 3.00, 0.25, 0},
    {"CL-300", "GRP-B", "Clamp", "", 9, 2, 0, 0.50, 0.40, 1.20, 0, -5},
    {"DR-400", "GRP-A", "Drill", "L3", 2, 0, 1, 100.00, 100.00, 150.00, 2, 2},
    {"KIT-500", "GRP-C", "Kit", "L2", 0, 0, 2, 0, 0, 25.00, 0, 1},
    {"SUB-600", "GRP-B", "Sub-assembly", "L0", 0, 0, 1, 5.00, 5.00, 9.00, 1, 2.6},
};

// Slot numbers of the open files, -1 until open_all has filled them in. They hold only until the
// files are closed at the end of build.
struct Files {
    int items = -1, history = -1, by_number = -1, details = -1, references = -1, serials = -1, relations = -1,
        allocations = -1, categories = -1, audit = -1, conversions = -1;
};

// Each request carries the address of the member that receives its slot; the entry of zeros with a
// null pointer ends the list.
bool open_all(Files* f) {
    FileRequest req[] = {
        {-INV_FILE_ITEMS, 0, 0, &f->items},          {-INV_FILE_HISTORY, 0, 0, &f->history},
        {-INV_FILE_BY_NUMBER, 0, 0, &f->by_number},  {-INV_FILE_DETAILS, 0, 0, &f->details},
        {-INV_FILE_REFERENCES, 0, 0, &f->references}, {-INV_FILE_SERIALS, 0, 0, &f->serials},
        {-INV_FILE_RELATIONS, 0, 0, &f->relations},  {-INV_FILE_ALLOCATIONS, 0, 0, &f->allocations},
        {-INV_FILE_CATEGORIES, 0, 0, &f->categories}, {-INV_FILE_AUDIT, 0, 0, &f->audit},
        {-INV_FILE_CONVERSIONS, 0, 0, &f->conversions}, {0, 0, 0, nullptr},
    };
    return db_open_files("KSIN", "01", req) == 0;
}

// Evaluates the expression once and leaves the enclosing function with false when the status is
// not 0, so it fits only functions that return bool. The do/while makes it a single statement,
// which keeps it usable as the body of an unbraced for.
#define FIX_OK(expr)                                      \
    do {                                                  \
        const int rc_ = (expr);                           \
        if (rc_ != 0) {                                   \
            ADD_FAILURE() << #expr << " gave " << rc_;    \
            return false;                                 \
        }                                                 \
    } while (0)

// Fills the item buffer, appends the record with 'A' and takes the record number from rec. A
// cleared history record is then stored under the same number, which is how build finds an item's
// history later. 0 means that one of the two writes failed.
int32_t add_item(const Files& f, const FixItem& d) {
    fld_clear_group(INV_DATA, f.items);
    char location[IW_LOCATION + 1];
    // Right-aligns the location in six places: "L1" becomes four blanks and L1, and an empty
    // location becomes six blanks. The order by location given above rests on this.
    text_sprintf(location, "%6s", d.location);
    const uint8_t yes = 'Y', no = 'N';
    fld_put_data(IE_ITEM_NUMBER, d.number, f.items);
    fld_put_data(IE_GROUP, d.group, f.items);
    fld_put_data(IE_DESCRIPTION, d.description, f.items);
    fld_put_data(IE_LOCATION, location, f.items);
    fld_put_data(IE_CATEGORY, &d.category, f.items);
    fld_put_data(IE_SALES_CONVERSION, &d.conversion, f.items);
    fld_put_data(IE_EXPLOSION_LEVEL, &d.level, f.items);
    fld_put_data(IE_AFFECT_CHILDREN, &no, f.items);
    fld_put_data(IE_TAXABLE, &yes, f.items);
    fld_put_data(IE_LAST_COST, &d.last_cost, f.items);
    fld_put_data(IE_AVERAGE_COST, &d.average, f.items);
    fld_put_data(IE_PRICE, &d.price, f.items);
    fld_put_data(IE_WEIGHT, &d.weight, f.items);
    fld_put_data(IE_ON_HAND, &d.on_hand, f.items);
    // These figures are the same for all six items; only the values in the table tell the items
    // apart.
    const double on_order = 3, per_qty = 7, year_qty = 40, per_sales = 21.5, year_sales = 120;
    fld_put_data(IE_ON_ORDER, &on_order, f.items);
    fld_put_data(IE_PERIOD_QUANTITY, &per_qty, f.items);
    fld_put_data(IE_YEAR_QUANTITY, &year_qty, f.items);
    fld_put_data(IE_PERIOD_SALES, &per_sales, f.items);
    fld_put_data(IE_YEAR_SALES, &year_sales, f.items);
    int32_t rec = 0;
    if (db_data_op(&rec, f.items, 'A') != 0) return 0;
    fld_clear_group(INV_DATA, f.history);
    if (inv_put_numbered(f.history, rec) != 0) return 0;
    return rec;
}

// Writes one record whose number is the code itself. The values come as untyped pointers, so each
// must point to data of its element's own type; text is passed as a plain character pointer. The
// first status other than 0 ends the work before the record is stored.
int put_code(int slot, int32_t code, const std::vector<std::pair<int, const void*>>& fields) {
    fld_clear_group(INV_DATA, slot);
    for (const auto& [element, v] : fields)
        if (int e = fld_put_data(element, v, slot)) return e;
    return inv_put_numbered(slot, code);
}

// Appends one audit record. The cost field is derived from the quantity, twice its value: a
// receipt of 5 stores 10 and a sale of -1 stores -2. The item's number and its record number are
// separate arguments, so that the two can be made to disagree.
int add_audit(const Files& f, uint8_t type, int32_t day, const char* number, int32_t item, const char* serial,
              double quantity) {
    fld_clear_group(INV_DATA, f.audit);
    const uint8_t source = 'P';
    const double value = quantity * 2, price = 0;
    fld_put_data(IE_AUDIT_TYPE, &type, f.audit);
    fld_put_data(IE_AUDIT_DATE, &day, f.audit);
    fld_put_data(IE_ITEM_NUMBER, number, f.audit);
    fld_put_data(IE_AUDIT_ITEM, &item, f.audit);
    fld_put_data(IE_SERIAL_NUMBER, serial, f.audit);
    fld_put_data(IE_AUDIT_SOURCE, &source, f.audit);
    fld_put_data(IE_AUDIT_QUANTITY, &quantity, f.audit);
    fld_put_data(IE_LAST_COST, &value, f.audit);
    fld_put_data(IE_PRICE, &price, f.audit);
    int32_t rec = 0;
    return db_data_op(&rec, f.audit, 'A');
}

// Writes the records in order of dependence: codes, then items, then the lines that hang on an
// item's record number. The first failure is reported and ends the work, so a company is either
// complete or refused.
bool build(DataFix& fix) {
    (void)fix;
    Files f;
    if (!open_all(&f)) {
        ADD_FAILURE() << "the files of the list company cannot be opened";
        return false;
    }
    ItemControlRecord ctl;
    FIX_OK(inv_item_setup());
    FIX_OK(inv_control_read(f.items, &ctl));

    // Categories 1 and 2 (capacity 5); conversions 1 (BOX of 12, entered
    // from the first unit) and 2 (PK of 4, entered from the second).
    const uint8_t none = 0, forward = 0, backward = 1;
    const int32_t no_record = 0;
    const double twelve = 12, four = 4;
    FIX_OK(put_code(f.categories, 1,
                    {{IE_CATEGORY_DESCRIPTION, "Hardware"}, {IE_OTHER_CATEGORY, &none}, {IE_RECEIVABLE_RECORD, &no_record}}));
    FIX_OK(put_code(f.categories, 2,
                    {{IE_CATEGORY_DESCRIPTION, "Tools"}, {IE_OTHER_CATEGORY, &none}, {IE_RECEIVABLE_RECORD, &no_record}}));
    FIX_OK(put_code(f.conversions, 1,
                    {{IE_UNIT, "BOX"}, {IE_SECOND_UNIT, "EA"}, {IE_FACTOR, &twelve}, {IE_DIRECTION, &forward}}));
    FIX_OK(put_code(f.conversions, 2,
                    {{IE_UNIT, "PK"}, {IE_SECOND_UNIT, "EA"}, {IE_FACTOR, &four}, {IE_DIRECTION, &backward}}));

    // Filled in the order of fix_items, and the names below are taken from it by position. Whoever
    // reorders the table must reorder those names too.
    int32_t rec[6] = {};
    for (int i = 0; i < 6; ++i) {
        rec[i] = add_item(f, fix_items[i]);
        if (!rec[i]) {
            ADD_FAILURE() << "item " << fix_items[i].number << " not added";
            return false;
        }
    }
    const int32_t ax = rec[0], br = rec[1], cl = rec[2], dr = rec[3], kit = rec[4], sub = rec[5];

    // History months of AX and BR.
    for (int32_t r : {ax, br}) {
        // The record number goes in by pointer, so each call gets a copy, set again before the
        // write.
        int32_t n = r;
        FIX_OK(db_data_op(&n, f.history, 'G'));
        for (int m = 0; m < 12; ++m) {
            // AX gets 10, 11 and so on up to 21 over the twelve months, BR 3 up to 14. The months'
            // element numbers follow one another from IE_MONTH_1.
            const double sold = (r == ax ? 10 : 3) + m;
            fld_put_data(IE_MONTH_1 + m, &sold, f.history);
        }
        n = r;
        FIX_OK(db_data_op(&n, f.history, 'P'));
    }
    // Warehouse lines (the on hand follows them) and cost layers.
    FIX_OK(inv_add_warehouse_line(f.items, f.details, ax, 1, 6));
    FIX_OK(inv_add_warehouse_line(f.items, f.details, ax, 3, 4));
    FIX_OK(inv_add_warehouse_line(f.items, f.details, br, 2, 5));
    const LayerReceipt fifo = inv_layer_receipt_rule(INV_COST_FIFO, LAYER_NEVER_MERGE);
    for (const auto& [item, q, cost] : std::vector<std::tuple<int32_t, double, double>>{
             {ax, 3, 1.333}, {ax, 2, 2.50}, {dr, 2, 5}, {dr, 6, 9}}) {
        // The loop moves from AX to DR, so the item's own record is read into the buffer before
        // each receipt. AX receives 3 at 1.333 and then 2 at 2.50, DR 2 at 5 and then 6 at 9.
        int32_t n = item;
        FIX_OK(db_data_op(&n, f.items, 'G'));
        FIX_OK(inv_layer_receive(LayerChain{f.details, f.items, item, true}, q, cost, fifo));
    }
    // Serials of the drill: S-001 without a cost of its own, with warehouse
    // lines; S-003 later in the chain than S-002.
    const SerialFields drill[] = {
        {"S-001", "ABC-1", LISTFIX_1999, 0, 150, 1},
        {"S-002", "XYZ-9", LISTFIX_1999, 120, 150, 1},
        {"S-003", "ABD-2", LISTFIX_2001, 110, 150, 0},
    };
    // Receives the record numbers of the three serials. The first two are needed for the warehouse
    // lines below; S-003 gets no line.
    int32_t serial[3] = {};
    for (int i = 0; i < 3; ++i) FIX_OK(inv_add_serial(f.items, f.serials, dr, drill[i], &serial[i]));
    FIX_OK(inv_add_serial_line(f.serials, f.details, serial[0], 1, 1));
    FIX_OK(inv_add_serial_line(f.serials, f.details, serial[1], 2, 1));
    FIX_OK(inv_add_serial(f.items, f.serials, ax, {"AX-S1", "ABC-7", LISTFIX_TODAY, 1, 2, 1}));
    FIX_OK(inv_add_serial(f.items, f.serials, sub, {"SB-S1", "QRS-1", LISTFIX_TODAY, 5, 9, 1}));
    // References of every type on AX, the vendor's item number of VEND01.
    FIX_OK(inv_add_reference(f.items, f.references, ax, INV_REF_SUPERSEDED, "AX-099", ""));
    FIX_OK(inv_add_reference(f.items, f.references, ax, INV_REF_SUBSTITUTE, "AX-101", ""));
    FIX_OK(inv_add_reference(f.items, f.references, ax, INV_REF_PRECEDED, "AX-098", ""));
    FIX_OK(inv_add_reference(f.items, f.references, ax, INV_REF_DESCRIPTION, "Zinc plated", ""));
    FIX_OK(inv_add_reference(f.items, f.references, ax, INV_REF_VENDOR_ITEM, "V-AX-1", "VEND01"));
    FIX_OK(inv_add_reference(f.items, f.references, br, INV_REF_SUBSTITUTE, "BR-201", ""));
    FIX_OK(inv_add_reference(f.items, f.references, cl, INV_REF_DESCRIPTION, "Spring steel", ""));
    // A bill of three levels: KIT of SUB and BR, SUB of AX; DR of CL.
    FIX_OK(inv_add_relation(f.items, f.relations, kit, sub, 2));
    FIX_OK(inv_add_relation(f.items, f.relations, kit, br, 4));
    FIX_OK(inv_add_relation(f.items, f.relations, sub, ax, 3));
    FIX_OK(inv_add_relation(f.items, f.relations, dr, cl, 1));
    // Allocations: BR's own lines dated 1999 and 2001, CL's component line of
    // the kit, a P line of 2026, AX's B line.
    FIX_OK(inv_add_allocation(f.items, f.allocations, br, {'O', 0, "SO0001", "CUST0001", LISTFIX_1999, 1, 2}));
    FIX_OK(inv_add_allocation(f.items, f.allocations, br, {'I', 0, "SO0002", "CUST0002", LISTFIX_2001, 2, 1}));
    // The second value ties this line to the record of KIT; the other allocations have 0 there.
    FIX_OK(inv_add_allocation(f.items, f.allocations, cl, {'b', kit, "SO0003", "CUST0001", LISTFIX_1999, 1, 4}));
    FIX_OK(inv_add_allocation(f.items, f.allocations, cl, {'P', 0, "WO0004", "", LISTFIX_TODAY, 1, 1}));
    FIX_OK(inv_add_allocation(f.items, f.allocations, ax, {'B', 0, "SO0005", "CUST0003", LISTFIX_TODAY, 3, 2}));
    // Discount levels of BR (255 keeps its price unconverted) and AX.
    FIX_OK(inv_add_discount_line(f.items, f.details, br, 1, 10, 2.80));
    FIX_OK(inv_add_discount_line(f.items, f.details, br, 2, 50, 2.60));
    FIX_OK(inv_add_discount_line(f.items, f.details, br, 255, 100, 2.00));
    FIX_OK(inv_add_discount_line(f.items, f.details, ax, 3, 24, 1.75));
    // Vendor lines of AX: VEND01 by the box (conversion 1), VEND02 singly.
    FIX_OK(inv_add_vendor_line(f.items, f.details, ax, "VEND01", 11.40, 1, 1));
    FIX_OK(inv_add_vendor_line(f.items, f.details, ax, "VEND02", 0.98, 0, 2));
    FIX_OK(inv_add_vendor_line(f.items, f.details, br, "VEND02", 1.90, 0, 1));
    FIX_OK(inv_add_vendor_line(f.items, f.details, cl, "VEND03", 1.60, 2, 1));
    // Audit records: receipts of AX and of the drill's two serials today, a
    // receipt of BR before the range, a sale, a receipt whose item record
    // holds another item number, and a record cleared in the middle.
    FIX_OK(add_audit(f, INV_AUDIT_RECEIVED, LISTFIX_TODAY, "AX-100", ax, "", 5));
    FIX_OK(add_audit(f, INV_AUDIT_RECEIVED, LISTFIX_2001, "BR-200", br, "", 7));
    FIX_OK(add_audit(f, INV_AUDIT_SOLD, LISTFIX_TODAY, "AX-100", ax, "", -1));
    // The number GONE-1 belongs to no item, while the record number leads to BR: the mismatch is
    // intended.
    FIX_OK(add_audit(f, INV_AUDIT_RECEIVED, LISTFIX_TODAY, "GONE-1", br, "", 9));
    FIX_OK(add_audit(f, INV_AUDIT_RECEIVED, LISTFIX_TODAY, "DR-400", dr, "S-003", 1));
    FIX_OK(add_audit(f, INV_AUDIT_RECEIVED, LISTFIX_TODAY, "DR-400", dr, "S-001", 1));
    // The record is named by its number, so adding or moving audit records above can change which
    // one is cleared.
    int32_t cleared = 3;
    FIX_OK(db_data_op(&cleared, f.audit, 'D'));
    // Stations open the same files, so this process lets go of them before any program starts.
    DataFix::close_all();
    return true;
}

// A file that cannot be opened gives an empty text and no error; the comparison with a stored file
// relies on this to notice a missing one.
std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Without the blank lines that end the last page.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out = listfix_lines(text);
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

// The header item of (program, layout, section), read from the standard layouts.
std::string layout_header(int program, int layout, int section) {
    const std::string path = inv_files_dir() + "/KSIN00PL.DAT";
    const std::string all = file_text(path);
    // The file is walked in items of 36 bytes, starting with the second. Bytes 0 to 2 must match
    // program, layout and section, and zeros in bytes 3 and 4 pick the section's header. An
    // incomplete item at the end is not looked at.
    for (size_t at = 36; at + 36 <= all.size(); at += 36) {
        const auto* b = reinterpret_cast<const uint8_t*>(all.data() + at);
        if (b[0] == program && b[1] == layout && b[2] == section && b[3] == 0 && b[4] == 0)
            return all.substr(at, 36);
    }
    // The callers test for a length of 36, so a section that is not found counts as 0 lines.
    return "";
}

}  // namespace

// The context must name module and company before build opens the files in this process. The
// stations get their date before the records are written, and build comes last because it needs
// the installed files.
bool listfix_install(DataFix& fix, const std::string& capacities, const std::string& dictionary) {
    fix.module = "KSIN";
    std::snprintf(prog_ctx.module, sizeof prog_ctx.module, "KSIN");
    std::snprintf(prog_ctx.company, sizeof prog_ctx.company, "01");
    // Capacity 5 for file 11 is what puts CL's category 9 beyond the category file. A test that
    // passes its own capacities has to keep room for the records build writes.
    const std::string caps = capacities.empty() ? "--capacity 100 --capacity 6=400 --capacity 11=5 --capacity 12=40 "
                                                  "--capacity 13=10"
                                                : capacities;
    if (inv_install(fix, caps, dictionary) != 0) {
        ADD_FAILURE() << "installation";
        return false;
    }
    for (int station : {1, 2})
        if (inv_setup("station " + fix.dir + " " + std::to_string(station) + " --date 2026-06-15") != 0) {
            ADD_FAILURE() << "station " << station;
            return false;
        }
    return build(fix);
}

// 0 also comes back when the index cannot be opened, so the caller cannot tell that from an
// unknown number.
int32_t listfix_item(DataFix& fix, const std::string& number) {
    int x = -1;
    if (fix.open(INV_FILE_BY_NUMBER, &x) != 0) return 0;
    const int32_t r = inv_item_recno(x, number);
    DataFix::close_all();
    return r;
}

// The prompt is the same text that listfix_print takes as the sign that a run has ended.
bool listfix_start(PtyTerm& t, const DataFix& fix, int station, int program) {
    return inv_start(t, fix, station, program, "Select- Quit,Print");
}

// Leaves the text empty unless the run gets back to the menu. Each step waits for its own screen
// before typing, so that keys do not run ahead of the program.
bool listfix_print(PtyTerm& t, const DataFix& fix, int layout, const std::string& keys, const std::string& name,
                   std::string* text, const std::string& word) {
    text->clear();
    t.send(word + "\r");
    if (!t.wait_text("(R: more layouts)")) return false;
    t.settle(100);
    t.send(std::to_string(layout) + "\r");
    // Keys go out one at a time, with a pause after each Enter until the screen has been quiet for
    // 30 ms, at most 2 seconds. With "\r5\r" the first field is taken as it stands, and the 5 is
    // typed only once the next field has had time to appear.
    for (char c : keys) {
        t.send(std::string(1, c));
        if (c == '\r') t.settle(30, 2000);
    }
    if (!t.wait_text("Select- Screen,Printer")) return false;
    t.send("F\r");
    if (!t.wait_text("File Name")) return false;
    // Nothing is put between the directory and the name, so the two must form a path as they
    // stand.
    const std::string path = fix.dir + name;
    t.send(path + "\r");
    // Lists that wait for Enter once they are printed.
    for (int i = 0; i < 1500; ++i) {
        // Row 22 decides each turn: the menu ends the run, a question about an existing file is
        // answered with Y, and a request for RTN gets Enter. A turn takes between 10 and 100 ms
        // besides the answers, so the 1500 turns allow at least 15 seconds.
        if (t.row(22).find("Select- Quit,Print") != std::string::npos) {
            *text = file_text(path);
            return true;
        }
        if (t.row(22).find("File already exists") != std::string::npos) {
            t.send("Y\r");
            t.settle(50);
        }
        if (t.row(22).find("Please Enter RTN") != std::string::npos) {
            t.send("\r");
            t.settle(50);
        }
        t.settle(10, 100);
    }
    std::fprintf(stderr, "%s", t.screen().c_str());
    return false;
}

// In update mode the file is written and nothing is compared, so such a run proves nothing about
// the output.
void listfix_expect_golden_file(const std::string& text, const std::string& path) {
    // Without a slash rfind gives npos, and adding 1 wraps it to 0, which keeps the whole path as
    // the name.
    const std::string name = path.substr(path.rfind('/') + 1);
    if (std::getenv("KS_GOLDEN_UPDATE")) {
        std::ofstream out(path);
        for (const std::string& l : lines_of(text)) out << l << "\n";
        return;
    }
    const std::vector<std::string> got = lines_of(text), want = lines_of(file_text(path));
    // An empty expectation is a failure in itself; otherwise a missing file and an empty print
    // would agree.
    EXPECT_FALSE(want.empty()) << "no golden file " << path;
    for (size_t i = 0; i < got.size() || i < want.size(); ++i) {
        const std::string g = i < got.size() ? got[i] : "<none>", w = i < want.size() ? want[i] : "<none>";
        if (g != w) {
            ADD_FAILURE() << name << " line " << i + 1 << ":\n  printed  \"" << g << "\"\n  expected \"" << w << "\"";
            return;
        }
    }
}

int listfix_section_lines(int program, int layout, int section) {
    const std::string h = layout_header(program, layout, section);
    return h.size() == 36 ? static_cast<uint8_t>(h[13]) : 0;
}

// Takes byte 31 of the page header away from byte 13: with 66 and 6 there, 60 lines are usable.
// The bytes are read unsigned, so values above 127 stay positive.
int listfix_usable_lines(int program, int layout) {
    const std::string h = layout_header(program, layout, 0);
    return h.size() == 36 ? static_cast<uint8_t>(h[13]) - static_cast<uint8_t>(h[31]) : 0;
}

// Blank lines inside the text are kept, as they count towards the page. Carriage returns and
// blanks are cut in whatever order they end a line, and a final newline adds no empty line.
std::vector<std::string> listfix_lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        out.push_back(line);
    }
    return out;
}

// The search goes on one character after each hit, so overlapping hits count: "aa" stands twice in
// "aaa".
size_t listfix_count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

void listfix_option(DataFix& fix, int element, uint8_t value) { inv_put_option(fix, element, value); }
