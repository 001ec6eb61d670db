// The audit trail (program 31) and child item usage (program 34) as
// operators run them from the product menu: options, the sort, the print at
// the restart to a file compared with a golden file; Clear refused, declined,
// done and refused while another station has the audit file; work files of
// other programs and work records naming records that changed; two stations.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "inventory/model/audit.h"
#include "inventory/model/items.h"
#include "inventory/model/standins.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/numtext.h"
#include "tests/support/datafix.h"
#include "tests/support/invterm.h"
#include "tests/support/ksin_company.h"
#include "tests/support/listfix.h"
#include "tests/support/pty_term.h"

namespace {

const std::string MENU31 = "Select- Quit,Print,Clear:";
const std::string MENU34 = "Select- Quit,Print:";

std::string enters(int n) { return std::string(static_cast<size_t>(n), '\r'); }

// Sends keys a field at a time.
void type(PtyTerm& t, const std::string& keys) {
    for (char c : keys) {
        t.send(std::string(1, c));
        if (c == '\r') t.settle(30, 2000);
    }
}

std::string work_name() {
    char name[300];
    std::snprintf(prog_ctx.module, sizeof prog_ctx.module, "KSIN");
    if (db_work_name(name, sizeof name) != 0) return "";
    return name;
}

bool exists(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

void write_file(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Print: layout 1, the option keys (every field of screens 4 and 5), the
// sort, then at the restart destination F to `name`: the printed text, or
// "<none>" when the program came back to its menu without asking for a
// destination.
std::string print_run(PtyTerm& t, KsinCompany& c, const std::string& menu, const std::string& keys,
                      const std::string& name) {
    t.send("P\r");
    if (!t.wait_text("(R: more layouts)")) return "<no layouts>";
    t.settle(100);
    type(t, "1\r" + keys);
    for (int i = 0; i < 1500; ++i) {
        if (t.screen().find("Select- Screen,Printer") != std::string::npos) break;
        if (i > 50 && t.row(22).find(menu) != std::string::npos) return "<none>";
        t.settle(10, 100);
    }
    t.send("F\r");
    if (!t.wait_text("File Name")) return "<no file name>";
    const std::string path = c.fix.dir + name;
    t.send(path + "\r");
    if (!t.wait_row(22, menu, 15000)) return "<no menu>";
    return datafix_file_bytes(path, 0, 1 << 20);
}

// ---- the audit trail

AuditFields audit(uint8_t type, int32_t day, const char* number, int32_t item, uint8_t source, int16_t warehouse,
                  double quantity, double value, double price) {
    return AuditFields{type, day, number, item, "", source, warehouse, quantity, value, price};
}

// The list company's audit records and, besides them: CL's posted sale of
// -3 at 30 and 5, KIT's change from Change, an item gone since, a type no
// text names, and SUB's adjustments of one day as records 255, 256 and 257
// (the records between them and the fixture's added and deleted again).
class AuditTrail : public ::testing::Test {
protected:
    KsinCompany c;
    void SetUp() override {
        ASSERT_TRUE(listfix_install(c.fix, "--capacity 100 --capacity 6=400 --capacity 11=5 --capacity 12=300 "
                                           "--capacity 13=10"));
        const int32_t cl = c.item("CL-300"), kit = c.item("KIT-500"), sub = c.item("SUB-600"),
                      br = c.item("BR-200");
        const int slot = c.open(INV_FILE_AUDIT);
        ASSERT_EQ(inv_audit_write(slot, audit(INV_AUDIT_SOLD, LISTFIX_TODAY, "CL-300", cl, 'P', 1, -3, 30, 5)), 0);
        ASSERT_EQ(inv_audit_write(slot, audit(INV_AUDIT_CHANGED, LISTFIX_TODAY, "KIT-500", kit, 'C', 0, 2, 10, 25)), 0);
        ASSERT_EQ(inv_audit_write(slot, audit(INV_AUDIT_DELETED, LISTFIX_1999, "OLD-900", 99, 0, 0, -4, 8, 3)), 0);
        ASSERT_EQ(inv_audit_write(slot, audit(7, LISTFIX_2001, "BR-200", br, 'C', 2, 1, 2, 3)), 0);
        DataFileHeader h{};
        std::vector<int32_t> fillers;
        for (;;) {
            ASSERT_EQ(db_read_header(&h, slot), 0);
            if (h.highest >= 254) break;
            ASSERT_EQ(inv_audit_write(slot, audit(INV_AUDIT_SOLD, LISTFIX_TODAY, "FILL", 0, 'P', 1, 1, 1, 1)), 0);
            ASSERT_EQ(db_read_header(&h, slot), 0);
            fillers.push_back(h.highest);
        }
        for (double q : {1.0, 2.0, 3.0})
            ASSERT_EQ(inv_audit_write(slot, audit(INV_AUDIT_ADJUSTMENT, LISTFIX_TODAY, "SUB-600", sub, 'C', 2, q, q, 9)),
                      0);
        ASSERT_EQ(db_read_header(&h, slot), 0);
        ASSERT_EQ(h.highest, 257);
        for (int32_t r : fillers) {
            int32_t n = r;
            ASSERT_EQ(db_data_op(&n, slot, 'D'), 0);
        }
        DataFix::close_all();
    }
};

// Every record of every type, date, item and warehouse: item, date and entry
// order (SUB's 255, 256, 257 in that order), values signed as their
// quantities, the posted sale in both total sets and the change only in all
// lines, the gone items "*** DELETED ***", type 7 "N/A". The work file is
// deleted once printed.
TEST_F(AuditTrail, PrintListsEveryRecordInItemDateAndEntryOrder) {
    PtyTerm t;
    ASSERT_TRUE(c.start(t, 1, 31, MENU31));
    const std::string text = print_run(t, c, MENU31, enters(11), "audit.out");
    listfix_expect_golden(text, "ksin31_audit");
    EXPECT_FALSE(exists(work_name()));
}

// No record matches (no item number in the range): the sort runs, nothing is
// printed and no work file is left. The dates of Print end at 12.31.99
// (2099), so today's records are in.
TEST_F(AuditTrail, NoMatchPrintsNothing) {
    PtyTerm t;
    ASSERT_TRUE(c.start(t, 1, 31, MENU31));
    EXPECT_EQ(print_run(t, c, MENU31, enters(2) + "ZZ\rZZ\r" + enters(7), "none.out"), "<none>");
    EXPECT_FALSE(exists(work_name()));
    EXPECT_FALSE(exists(c.fix.dir + "none.out"));
    // Received only, from today on: AX, the drill's two serials and GONE-1.
    const std::string text = print_run(t, c, MENU31, "06.15.26\r\r" + enters(2) + "N\rN\rN\rY\rN\r" + enters(2),
                                       "received.out");
    EXPECT_EQ(listfix_count(text, "Received"), 4u) << text;
    EXPECT_EQ(text.find("BR-200"), std::string::npos) << text;
}

// Clear: a wrong code returns to the menu without a word; No at the
// confirmation deletes nothing; Yes deletes the selected records (Sold of
// any date up to 12/31/99, here none, then Sold and Adjustment up to 2099)
// and leaves every other record as it was, the file whole.
TEST_F(AuditTrail, ClearRefusedDeclinedAndDone) {
    ASSERT_TRUE(c.setup("company " + c.fix.dir +
                        " KSIN 01 --name 'Northwind Supply' --title 'Kestrom Vardo' --programs 2 --code 100=4711"));
    const int32_t before = c.in_use(INV_FILE_AUDIT);
    std::vector<std::string> bytes;
    for (int32_t r = 1; r <= 257; ++r) bytes.push_back(c.record_bytes(INV_FILE_AUDIT, r));
    PtyTerm t;
    ASSERT_TRUE(c.start(t, 1, 31, MENU31));
    t.send("C\r");
    ASSERT_TRUE(t.wait_text("Authorization For Clear"));
    t.send("1234\r");
    ASSERT_TRUE(t.wait_row(22, MENU31));
    t.settle(200);
    EXPECT_EQ(t.row(23).find("Access refused"), std::string::npos) << t.screen();

    auto clear = [&](const std::string& keys, const std::string& answer) {
        t.send("C\r");
        ASSERT_TRUE(t.wait_text("Authorization For Clear"));
        t.send("4711\r");
        ASSERT_TRUE(t.wait_text("Types listed"));
        t.settle(100);
        type(t, keys);
        ASSERT_TRUE(t.wait_row(22, "ARE YOU SURE"));
        t.send(answer);
        t.settle(200);
    };
    // No: back in the options; Up from field to field and screen to screen
    // leaves them without a change.
    clear(enters(4) + "N\rY\rN\rN\rN\r" + enters(2), "N\r");
    for (int i = 0; i < 14 && t.row(22).find(MENU31) == std::string::npos; ++i) {
        t.send("\x1b[A");
        t.settle(60);
    }
    ASSERT_TRUE(t.wait_row(22, MENU31));
    EXPECT_EQ(c.in_use(INV_FILE_AUDIT), before);
    // Sold up to 12/31/99: the fixture's sales are of 2026.
    clear(enters(4) + "N\rY\rN\rN\rN\r" + enters(2), "Y\r");
    ASSERT_TRUE(t.wait_row(22, MENU31));
    EXPECT_EQ(c.in_use(INV_FILE_AUDIT), before);
    // Sold and Adjustment up to 2099, warehouses 1 to 2: CL's sale, SUB's
    // three and the record of type 7, which no answer leaves out.
    clear("\r12.31.99\r" + enters(2) + "N\rY\rN\rN\rY\r1\r2\r", "Y\r");
    ASSERT_TRUE(t.wait_row(22, MENU31));
    EXPECT_EQ(c.in_use(INV_FILE_AUDIT), before - 5);
    for (int32_t r = 1; r <= 257; ++r) {
        const std::string now = c.record_bytes(INV_FILE_AUDIT, r);
        if (now != bytes[static_cast<size_t>(r - 1)]) {
            EXPECT_TRUE(r == 3 || r == 9 || r >= 255) << "record " << r << " changed";
        }
    }
    EXPECT_TRUE(c.check(INV_FILE_AUDIT));
    EXPECT_TRUE(c.check(INV_FILE_ITEMS));
}

// Clear while another station has the audit file open: the open failure is
// shown, the program goes back to the module menu, nothing is deleted.
TEST_F(AuditTrail, ClearRefusedWhileAnotherStationHasTheAuditFile) {
    const int32_t before = c.in_use(INV_FILE_AUDIT);
    PtyTerm a, b;
    ASSERT_TRUE(c.start(a, 1, 31, MENU31));
    ASSERT_TRUE(c.start(b, 2, 31, MENU31));
    b.send("C\r");
    ASSERT_TRUE(b.wait_text("Types listed"));
    b.settle(100);
    type(b, enters(11));
    ASSERT_TRUE(b.wait_row(22, "ARE YOU SURE"));
    b.send("Y\r");
    ASSERT_TRUE(b.wait_text("in use by another station", 10000));
    b.send("\r");
    ASSERT_TRUE(b.wait_text("01 Inventory Items", 10000)) << b.screen();
    EXPECT_EQ(c.in_use(INV_FILE_AUDIT), before);
    // The first station still lists.
    const std::string text = print_run(a, c, MENU31, enters(11), "a.out");
    EXPECT_NE(text.find("CL-300"), std::string::npos) << text;
}

// Both stations print at once: each its own work file and report.
TEST_F(AuditTrail, TwoStationsAtOnce) {
    PtyTerm a, b;
    ASSERT_TRUE(c.start(a, 1, 31, MENU31));
    ASSERT_TRUE(c.start(b, 2, 31, MENU31));
    a.send("P\r");
    b.send("P\r");
    ASSERT_TRUE(a.wait_text("(R: more layouts)"));
    ASSERT_TRUE(b.wait_text("(R: more layouts)"));
    a.settle(100);
    b.settle(100);
    type(a, "1\r" + enters(4) + "Y\rN\rN\rN\rN\r" + enters(2));
    type(b, "1\r" + enters(4) + "N\rN\rN\rN\rY\r" + enters(2));
    for (PtyTerm* t : {&a, &b}) {
        ASSERT_TRUE(t->wait_text("Select- Screen,Printer", 15000));
        t->send("F\r");
        ASSERT_TRUE(t->wait_text("File Name"));
    }
    a.send(c.fix.dir + "a.out\r");
    b.send(c.fix.dir + "b.out\r");
    ASSERT_TRUE(a.wait_row(22, MENU31, 15000));
    ASSERT_TRUE(b.wait_row(22, MENU31, 15000));
    const std::string ta = datafix_file_bytes(c.fix.dir + "a.out", 0, 1 << 20),
                      tb = datafix_file_bytes(c.fix.dir + "b.out", 0, 1 << 20);
    EXPECT_NE(ta.find("KIT-500"), std::string::npos) << ta;
    EXPECT_EQ(ta.find("SUB-600"), std::string::npos) << ta;
    EXPECT_EQ(listfix_count(tb, "SUB-600"), 3u) << tb;
    EXPECT_EQ(tb.find("KIT-500"), std::string::npos) << tb;
}

// A work file of this program names records by number: a number of 0,
// one beyond the capacity, a free record and one that holds another item
// or date now are passed over; the others print.
TEST_F(AuditTrail, WorkRecordsNamingChangedRecordsArePassedOver) {
    auto record = [](const char* number, int32_t day, int32_t rec) {
        std::string r(32, '\0');
        char text[22];
        std::snprintf(text, sizeof text, "%-21s", number);
        r.replace(0, 21, text, 21);
        be_put32(reinterpret_cast<uint8_t*>(&r[24]), static_cast<uint32_t>(day));
        be_put32(reinterpret_cast<uint8_t*>(&r[28]), static_cast<uint32_t>(rec));
        return r;
    };
    const std::vector<std::string> records = {
        record("AX-100", LISTFIX_TODAY, 1),   record("AX-100", LISTFIX_TODAY, 0),
        record("AX-100", LISTFIX_TODAY, 999), record("AX-100", LISTFIX_TODAY, 100),   // free
        record("BR-200", LISTFIX_TODAY, 2),   // BR's receipt is of 2001
        record("CL-300", LISTFIX_TODAY, 1),   // record 1 is AX's
        record("CL-300", LISTFIX_TODAY, 3),
    };
    std::string file(16, '\0');
    const int32_t count = static_cast<int32_t>(records.size());
    std::memcpy(&file[0], &count, 4);
    file[4] = 1;
    file[15] = 31;
    file.replace(5, 10, std::string("Y\0Y\0Y\0Y\0Y\0", 10));
    file += std::string(16, '\0');
    for (const std::string& r : records) file += r;
    write_file(work_name(), file);
    PtyTerm t;
    ASSERT_TRUE(inv_start(t, c.fix, 1, 31, "Select- Screen,Printer"));
    t.send("F\r");
    ASSERT_TRUE(t.wait_text("File Name"));
    t.send(c.fix.dir + "named.out\r");
    ASSERT_TRUE(t.wait_row(22, MENU31, 15000));
    const std::string text = datafix_file_bytes(c.fix.dir + "named.out", 0, 1 << 20);
    EXPECT_EQ(listfix_count(text, "AX-100"), 1u) << text;
    EXPECT_EQ(listfix_count(text, "CL-300"), 1u) << text;
    EXPECT_EQ(text.find("BR-200"), std::string::npos) << text;
    EXPECT_FALSE(exists(work_name()));
}

// At their start both programs delete a station work file that is not
// theirs without printing it: the other program's, one whose size is not
// that of the records it counts, one with a record length outside 6 to 79.
TEST_F(AuditTrail, WorkFilesOfOtherProgramsAreDeletedUnprinted) {
    struct Case {
        const char* what;
        int program;
        std::string bytes;
    };
    auto header31 = [](int32_t count, uint8_t mark) {
        std::string h(16, '\0');
        std::memcpy(&h[0], &count, 4);
        h[4] = 1;
        h[15] = static_cast<char>(mark);
        return h;
    };
    auto header34 = [](int32_t count, uint8_t length) {
        std::string h(6, '\0');
        std::memcpy(&h[0], &count, 4);
        h[4] = static_cast<char>(length);
        h[5] = 1;
        return h;
    };
    const std::string record31 = std::string("AX-100") + std::string(26, '\0');
    const std::vector<Case> cases = {
        {"another program's file", 31, header31(1, 0) + std::string(16, '\0') + record31},
        {"a count beyond the records", 31, header31(2, 31) + std::string(16, '\0') + record31},
        {"the items report's file", 34, std::string(64, '\0') + std::string(92, 'A')},
        {"record length 17, size not its count", 34, header34(3, 17) + std::string(11 + 17, 'A')},
        {"record length 5", 34, header34(1, 5) + std::string(4, 'A')},
        {"the audit trail's file", 34, header31(1, 31) + std::string(16, '\0') + record31},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        write_file(work_name(), k.bytes);
        PtyTerm t;
        ASSERT_TRUE(c.start(t, 1, k.program, k.program == 31 ? MENU31 : MENU34));
        EXPECT_FALSE(exists(work_name()));
    }
}

// With its switch off a program shows its message and Print does nothing:
// the audit trail's at the start, child item usage's before every menu.
TEST(SwitchedOff, PrintDoesNothing) {
    struct Case {
        int program, element;
        const char* message;
        const char* menu;
    };
    for (const Case& k : {Case{31, IE_AUDIT_ON, "audit trail is switched off", "Select- Quit,Print,Clear:"},
                          Case{34, IE_EXPLOSION_ON, "Explosion is switched off", "Select- Quit,Print:"}}) {
        SCOPED_TRACE(k.program);
        KsinCompany c;
        ASSERT_TRUE(listfix_install(c.fix));
        listfix_option(c.fix, k.element, 0);
        PtyTerm t;
        ASSERT_TRUE(c.start(t, 1, k.program, k.menu));
        EXPECT_TRUE(t.wait_text(k.message)) << t.screen();
        t.send("P\r");
        t.settle(300);
        EXPECT_EQ(t.screen().find("(R: more layouts)"), std::string::npos) << t.screen();
        EXPECT_NE(t.row(22).find(k.menu), std::string::npos) << t.screen();
    }
}

// ---- child item usage

// The child items of a printed list in their order: the lines that begin
// with an item number (parents are indented).
std::vector<std::string> children_of(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& line : listfix_lines(text)) {
        const std::string word = line.substr(0, line.find(' '));
        for (const char* n : {"AX-100", "BR-200", "CL-300", "DR-400", "KIT-500", "SUB-600"})
            if (word == n) out.push_back(word);
    }
    return out;
}

// The list company's bills (KIT of SUB and BR, SUB of AX, DR of CL) and AX
// also under KIT and DR: AX is a child of three parents, BR of one.
class ChildUsage : public ::testing::Test {
protected:
    KsinCompany c;
    void add_relations() {
        const int32_t ax = c.item("AX-100"), kit = c.item("KIT-500"), dr = c.item("DR-400");
        const int items = c.open(INV_FILE_ITEMS);
        int relations = -1;
        ASSERT_EQ(c.fix.open(INV_FILE_RELATIONS, &relations), 0);
        for (int32_t parent : {kit, dr}) ASSERT_EQ(inv_add_relation(items, relations, parent, ax, 5), 0);
        // Relations of KIT (a child of none) whose parent is free or beyond
        // the item file, and one without a child: passed over.
        for (const auto& [parent, child] : std::vector<std::pair<int32_t, int32_t>>{{99, kit}, {5000, kit}, {kit, 0}}) {
            fld_clear_group(INV_DATA, relations);
            const double per = 1;
            fld_put_data(IE_OWNER, &parent, relations);
            fld_put_data(IE_CHILD, &child, relations);
            fld_put_data(IE_QUANTITY_PER_PARENT, &per, relations);
            int32_t rec = 0;
            ASSERT_EQ(db_data_op(&rec, relations, 'A'), 0);
        }
        DataFix::close_all();
    }
};

// Sorts 1 to 3 over every child, and a range of children: BR to CL lists BR
// and CL with their parents, KIT and DR, which lie outside it.
TEST_F(ChildUsage, EverySortAndARangeOfChildren) {
    ASSERT_TRUE(listfix_install(c.fix));
    add_relations();
    PtyTerm t;
    ASSERT_TRUE(c.start(t, 1, 34, MENU34));
    for (const char* sort : {"1", "2", "3"}) {
        SCOPED_TRACE(sort);
        const std::string text = print_run(t, c, MENU34, std::string(sort) + "\r" + enters(4),
                                           std::string("usage") + sort + ".out");
        listfix_expect_golden(text, std::string("ksin34_sort") + sort);
    }
    const std::string text = print_run(t, c, MENU34, "1\rBR-200\rCL-300\r" + enters(2), "range.out");
    EXPECT_EQ(children_of(text), (std::vector<std::string>{"BR-200", "CL-300"})) << text;
    EXPECT_NE(text.find("   KIT-500"), std::string::npos) << text;
    EXPECT_NE(text.find("   DR-400"), std::string::npos) << text;
    // A sort outside 1 to 3 is refused and asked again.
    t.send("P\r");
    ASSERT_TRUE(t.wait_text("(R: more layouts)"));
    t.settle(100);
    type(t, "1\r4\r");
    EXPECT_TRUE(t.wait_text("Invalid answer")) << t.screen();
}

// A process sequence of the movement code alone: keys of one byte and the
// relation's number, padded to the header's six bytes; sort 3 lists every
// child in movement-code order.
TEST(ChildUsageSequence, AOneByteSequenceIsPadded) {
    KsinCompany c;
    const std::string source = datafix_file_bytes(std::string(KS_SOURCE_DIR) + "/defs/dict/KSIN.dict", 0, 1 << 20);
    const std::string shipped = "keys location";
    const size_t at = source.find(shipped);
    ASSERT_NE(at, std::string::npos);
    std::string dict = source;
    dict.replace(at, shipped.size(), "keys movement-code");
    const std::string field = "movement-code        T 1";
    const size_t f = dict.find(field);
    ASSERT_NE(f, std::string::npos);
    dict.insert(f + field.size(), " S");
    write_file(c.fix.dir + "seq.dict", dict);
    const std::string compiled = c.fix.dir + "SEQ00FR.DAT";
    ASSERT_EQ(std::system((std::string(KS_BIN_DIR) + "/ksdefc dict " + c.fix.dir + "seq.dict -o " + compiled).c_str()),
              0);
    ASSERT_TRUE(listfix_install(c.fix, "", compiled));
    // Movement codes: CL "A", AX "B", SUB "C", BR "D".
    for (const auto& [number, code] : std::vector<std::pair<std::string, std::string>>{
             {"CL-300", "A"}, {"AX-100", "B"}, {"SUB-600", "C"}, {"BR-200", "D"}}) {
        const int items = c.open(INV_FILE_ITEMS);
        const int32_t rec = inv_item_recno(c.open(INV_FILE_BY_NUMBER), number);
        int32_t n = rec;
        ASSERT_EQ(db_data_op(&n, items, 'G'), 0);
        ASSERT_EQ(fld_put_data(IE_MOVEMENT_CODE, code.c_str(), items), 0);
        n = rec;
        ASSERT_EQ(db_data_op(&n, items, 'P'), 0);
        DataFix::close_all();
    }
    PtyTerm t;
    ASSERT_TRUE(c.start(t, 1, 34, MENU34));
    const std::string text = print_run(t, c, MENU34, "3\r" + enters(4), "seq.out");
    EXPECT_EQ(children_of(text), (std::vector<std::string>{"CL-300", "AX-100", "SUB-600", "BR-200"})) << text;
}

}  // namespace
