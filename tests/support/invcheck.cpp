// The checks of an inventory company's files after a program or a posting.
#include "tests/support/invcheck.h"

#include <gtest/gtest.h>

#include <string>

#include "inventory/model/items.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/errors.h"
#include "tools/setup/lib/check.h"
#include "tools/setup/lib/dictread.h"

namespace {

double sum_of(int members, const std::vector<int32_t>& recs, int element) {
    double s = 0;
    for (int32_t r : recs) {
        int32_t n = r;
        db_data_op(&n, members, 'G');
        double v = 0;
        fld_get_data(element, &v, members);
        s += v;
    }
    return s;
}

int32_t link_of(int slot, int element) {
    int32_t v = 0;
    fld_get_data(element, &v, slot);
    return v;
}

bool read_item(int items, int32_t rec) {
    int32_t n = rec;
    return db_data_op(&n, items, 'G') == 0;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const InvLayer& l) { return os << l.quantity << "@" << l.cost; }

std::vector<InvLayer> inv_layers_of(const InvCheckSlots& s, int32_t item) {
    std::vector<InvLayer> out;
    if (!read_item(s.items, item)) return out;
    for (int32_t r = link_of(s.items, IE_FIRST_LAYER); r != 0 && out.size() < 100;) {
        int32_t n = r;
        EXPECT_EQ(db_data_op(&n, s.details, 'G'), 0);
        InvLayer x{};
        fld_get_data(IE_LINE_QUANTITY, &x.quantity, s.details);
        fld_get_data(IE_LINE_COST, &x.cost, s.details);
        out.push_back(x);
        r = link_of(s.details, IE_NEXT);
    }
    return out;
}

void inv_expect_chain(int members, int32_t first, int32_t last, int32_t owner, std::vector<int32_t>* out) {
    int32_t prev = 0;
    for (int32_t r = first; r != 0;) {
        ASSERT_LT(out->size(), 2000u) << "the chain loops";
        int32_t n = r;
        ASSERT_EQ(db_data_op(&n, members, 'G'), 0) << "member " << r;
        EXPECT_EQ(link_of(members, IE_OWNER), owner) << "member " << r;
        EXPECT_EQ(link_of(members, IE_PREVIOUS), prev) << "member " << r;
        out->push_back(r);
        prev = r;
        r = link_of(members, IE_NEXT);
    }
    EXPECT_EQ(prev, last);
}

void inv_expect_item_whole(const InvCheckSlots& s, int32_t rec, int cost_method, bool layers_hold) {
    SCOPED_TRACE("item " + std::to_string(rec));
    ASSERT_TRUE(read_item(s.items, rec));
    double on_hand = 0, allocated = 0;
    fld_get_data(IE_ON_HAND, &on_hand, s.items);
    fld_get_data(IE_ALLOCATED, &allocated, s.items);
    struct Chain {
        int first, last, members;
    };
    const Chain chains[] = {{IE_FIRST_LAYER, IE_LAST_LAYER, s.details},
                            {IE_FIRST_WAREHOUSE, IE_LAST_WAREHOUSE, s.details},
                            {IE_FIRST_SERIAL, IE_LAST_SERIAL, s.serials},
                            {IE_FIRST_ALLOCATION, IE_LAST_ALLOCATION, s.allocations},
                            {IE_FIRST_RELATION, IE_LAST_RELATION, s.relations},
                            {IE_FIRST_DISCOUNT, IE_LAST_DISCOUNT, s.details},
                            {IE_FIRST_VENDOR_LINE, IE_LAST_VENDOR_LINE, s.details}};
    std::vector<int32_t> got[7];
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(read_item(s.items, rec));
        const int32_t first = link_of(s.items, chains[i].first), last = link_of(s.items, chains[i].last);
        inv_expect_chain(chains[i].members, first, last, rec, &got[i]);
    }
    if (!got[1].empty()) {
        EXPECT_NEAR(sum_of(s.details, got[1], IE_LINE_QUANTITY), on_hand, 1e-9);
    } else if (!got[2].empty()) {
        EXPECT_NEAR(sum_of(s.serials, got[2], IE_ON_HAND), on_hand, 1e-9);
    }
    if (layers_hold && cost_method != INV_COST_AVERAGE && on_hand > 0) {
        EXPECT_NEAR(sum_of(s.details, got[0], IE_LINE_QUANTITY), on_hand, 1e-9);
    }
    EXPECT_NEAR(sum_of(s.allocations, got[3], IE_ALLOCATED), allocated, 1e-9);
    for (int32_t serial : got[2]) {
        int32_t n = serial;
        ASSERT_EQ(db_data_op(&n, s.serials, 'G'), 0);
        double quantity = 0;
        fld_get_data(IE_ON_HAND, &quantity, s.serials);
        std::vector<int32_t> lines;
        inv_expect_chain(s.details, link_of(s.serials, IE_FIRST_WAREHOUSE), link_of(s.serials, IE_LAST_WAREHOUSE),
                         serial, &lines);
        if (!lines.empty()) {
            EXPECT_NEAR(sum_of(s.details, lines, IE_LINE_QUANTITY), quantity, 1e-9) << "serial " << serial;
        }
    }
}

void inv_expect_files_whole(const DataFix& fix, std::initializer_list<int> files) {
    const std::string dictionary = std::string(KS_BUILD_DIR) + "/files/KSIN00FR.DAT";
    DictDefinition def;
    std::string error;
    ASSERT_EQ(dict_read(dictionary, &def, &error), 0) << error;
    for (int n : files) {
        CheckReport rep;
        EXPECT_EQ(chk_data_file(fix.data_path(n), def, n, &rep, &error), 0) << n << ": " << rep.text() << error;
    }
}

void inv_expect_company_whole(const DataFix& fix) {
    InvCheckSlots s{-1, -1, -1, -1, -1};
    FileRequest req[] = {{-INV_FILE_ITEMS, 0, 0, &s.items},
                         {-INV_FILE_DETAILS, 0, 0, &s.details},
                         {-INV_FILE_SERIALS, 0, 0, &s.serials},
                         {-INV_FILE_ALLOCATIONS, 0, 0, &s.allocations},
                         {-INV_FILE_RELATIONS, 0, 0, &s.relations},
                         {0, 0, 0, nullptr}};
    ASSERT_EQ(db_open_files("KSIN", "01", req), 0);
    ItemControlRecord ctl{};
    ASSERT_EQ(inv_control_read(s.items, &ctl), 0);
    DataFileHeader h{};
    ASSERT_EQ(db_read_header(&h, s.items), 0);
    for (int32_t r = 1; r <= h.highest; ++r)
        if (db_is_free(r, s.items) == E_IN_USE) inv_expect_item_whole(s, r, ctl.cost_method);
    db_close_files(req);
    inv_expect_files_whole(fix);
}
