// Loading the demonstration items of the inventory module.
#include "tools/setup/lib/demo_items.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "inventory/model/chains.h"
#include "inventory/model/discounts.h"
#include "inventory/model/standins.h"
#include "inventory/model/items.h"
#include "runtime/data/btree.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "tools/setup/lib/listfile.h"

namespace {

// Reads a list of items, adds those whose number is not yet indexed, and then surrounds them with
// fixed records that refer to them by item number. The whole list is parsed before a file is
// opened; the items go in next, because the later steps find them through the number index. Fields
// are set in one buffer per open file, so a record must be read or the buffer cleared before
// fields are put and the record written. The additions to an item's chains are made only while the
// chain is empty, so a second load does not double them.
struct DemoItem {
    std::string number, group, description;
    double cost = 0, price = 0, minimum = 0, reorder = 0;
    double period_sold = 0, year_sold = 0;   // quantities sold this period and this year
};

// The items of the list; 0, or 1 with *error naming the line.
int read_list(const std::string& path, std::vector<DemoItem>* out, std::string* error) {
    std::vector<ListLine> lines;
    if (setup_read_list(path, 9, &lines, error)) return 1;
    for (const ListLine& l : lines) {
        const std::vector<std::string>& col = l.columns;
        DemoItem it;
        const std::string where = path + ":" + std::to_string(l.number) + ": ";
        it.number = col[0];
        it.group = col[1];
        it.description = col[2];
        // The item number is required, while group and description may be empty. The loader cuts
        // the key to 21 characters, so a longer number let through here could be taken for another
        // item.
        if (it.number.empty() || it.number.size() > IW_ITEM_NUMBER || it.group.size() > IW_GROUP ||
            it.description.size() > IW_DESCRIPTION) {
            *error = where + "item number (1 to 21), group (15) or description (21) of the wrong length";
            return 1;
        }
        if (!setup_list_number(col[3], &it.cost) || !setup_list_number(col[4], &it.price) ||
            !setup_list_number(col[5], &it.minimum) || !setup_list_number(col[6], &it.reorder)) {
            *error = where + "cost, price, minimum and reorder quantity are numbers";
            return 1;
        }
        if (!setup_list_number(col[7], &it.period_sold) || !setup_list_number(col[8], &it.year_sold)) {
            *error = where + "the quantities sold in the period and the year are numbers";
            return 1;
        }
        // An item is appended only after its nine columns have passed. On a bad line the earlier
        // items stay in *out, but the caller gives up before it opens a file.
        out->push_back(it);
    }
    return 0;
}

int fail(std::string* error, int code, const std::string& text) {
    *error = text;
    return code;
}


// The records around the items that let a new user produce, receive in a
// purchase unit and sell at a discount level: categories, unit conversions,
// a parent with two components, a vendor line with a purchase conversion, two
// discount levels and a selling unit.
struct DemoCategory {
    // The code is also the record number in the category file, and it is stored in one byte of the
    // item, where 0 means no category; a new code must therefore lie in 1 to 255.
    int code;
    const char* description;
    const char* group;   // the items of this group get the category
};
const DemoCategory demo_categories[] = {
    {1, "Fasteners", "FASTENERS"}, {2, "Plumbing", "PLUMBING"}, {3, "Electrical", "ELECTRICAL"},
    {4, "Paint and decorating", "PAINT"}, {5, "Kits", "KITS"},
};
struct DemoConversion {
    // The code is the record number in the conversion file. The brushes refer to code 2 by number
    // in load_extras, so renumbering here means changing it there.
    int code;
    const char* unit;
    const char* second_unit;
    double factor;
};
// 1: a box of 12 bought singly; 2: a pack of 3 sold singly.
const DemoConversion demo_conversions[] = {{1, "BOX", "EA", 12}, {2, "PK3", "EA", 3}};

// Looks the number up as the index holds it, padded with blanks to the full width: NUT-M8 is
// searched as six characters and 15 blanks. Gives the record number, or 0 both for a missing item
// and for an error, so callers can test it as a condition.
int32_t find_item(int by_number, const char* number) {
    uint8_t key[INV_KEY_BY_NUMBER] = {};
    char padded[IW_ITEM_NUMBER + 1];
    text_sprintf(padded, "%-21.21s", number);
    std::memcpy(key, padded, IW_ITEM_NUMBER);
    const int32_t r = key_find(key, IW_ITEM_NUMBER, 0, by_number);
    return r > 0 ? r : 0;
}

// Brings the record into the item file's buffer, where the fld_ calls work on it. The copy n is
// passed because the operation takes the record number by address.
int read_item(int items, int32_t rec) {
    int32_t n = rec;
    return db_data_op(&n, items, 'G');
}
// Writes the whole buffer to rec, so the buffer must hold that same record, read by read_item
// beforehand; otherwise another item's fields would replace this one's.
int write_item(int items, int32_t rec) {
    int32_t n = rec;
    return db_data_op(&n, items, 'P');
}

// Locations (element 10, kept right-aligned as the item master keeps them)
// in an order of their own, so that the process sequence (by location)
// lists the items unlike the other two orders.
struct DemoLocation {
    const char* item;
    const char* location;
};
const DemoLocation demo_locations[] = {
    {"BOLT-M8X40", "C-03"},    {"NUT-M8", "A-01"},    {"WASHER-M8", "C-01"},  {"PIPE-CU-15", "B-02"},
    {"VALVE-BALL-15", "A-02"}, {"CABLE-2.5-100", "B-01"}, {"SWITCH-1G", "D-01"}, {"PAINT-WHITE-5L", "A-03"},
    {"BRUSH-50", "D-02"},
};

// Quantities sold in months 1 to 12 (the item history) of three items.
struct DemoHistory {
    const char* item;
    double months[12];
};
const DemoHistory demo_history[] = {
    {"NUT-M8", {220, 180, 260, 240, 300, 310, 280, 250, 270, 330, 290, 650}},
    {"PIPE-CU-15", {6, 8, 5, 9, 11, 10, 7, 6, 8, 9, 12, 12}},
    {"PAINT-WHITE-5L", {10, 12, 14, 18, 25, 30, 28, 22, 15, 12, 9, 30}},
};

// Day numbers (1 = 01/01/1900, 1900 counted a leap year; 2000 a common year).
constexpr int32_t DAY_1999_12_15 = 36509, DAY_2001_03_15 = 36964, DAY_2024_05_02 = 45413, DAY_2024_01_10 = 45300,
                  DAY_2024_03_20 = 45370, DAY_2024_06_14 = 45456;

// The demonstration records that show in the lists: locations, history
// months, allocations on the kit (one dated 1999, one 2001) with the
// component line its explosion made on the bolts, references of every type
// and serial drums of cable with their warehouse lines.
int load_list_records(int it, int by_number, int history, int references, int serials, int allocations,
                      int details) {
    // The blocks below run in turn and the first error ends the work. An item missing from the
    // file makes its block pass over without an error, so a shorter item list still loads.
    int e = 0;
    for (const DemoLocation& l : demo_locations) {
        const int32_t rec = find_item(by_number, l.item);
        if (!rec || read_item(it, rec) != 0) continue;
        char location[IW_LOCATION + 1] = {};
        fld_get_data(IE_LOCATION, location, it);
        // Only a location that is blank over its full width is filled in, so one entered by a user
        // survives another load. The new one is right-aligned in six places: C-03 becomes two
        // blanks and C-03.
        if (std::strspn(location, " ") != IW_LOCATION) continue;
        text_sprintf(location, "%6s", l.location);
        e = fld_put_data(IE_LOCATION, location, it);
        if (!e) e = write_item(it, rec);
        if (e) return e;
    }
    for (const DemoHistory& h : demo_history) {
        const int32_t rec = find_item(by_number, h.item);
        // The history record has the same number as its item. With the history switch off at the
        // time of the load there is none, and the item is passed over.
        if (!rec || db_is_free(rec, history) != E_IN_USE) continue;
        int32_t n = rec;
        if ((e = db_data_op(&n, history, 'G')) != 0) return e;
        // Element numbers of the months are consecutive, so index 0 goes to month 1 and index 11
        // to month 12. There is no test for earlier contents: each load puts these twelve figures
        // back.
        for (int m = 0; m < 12 && !e; ++m) e = fld_put_data(IE_MONTH_1 + m, &h.months[m], history);
        // Set again so that the put names this record whatever the get left in n.
        n = rec;
        if (!e) e = db_data_op(&n, history, 'P');
        if (e) return e;
    }
    const int32_t kit = find_item(by_number, "SHELF-KIT"), bolt = find_item(by_number, "BOLT-M8X40"),
                  light = find_item(by_number, "SWITCH-1G"), cable = find_item(by_number, "CABLE-2.5-100");
    // Receives the head of one chain after another in the blocks below; 0 means that the item has
    // no entry of that sort yet and the demonstration entries may be added.
    int32_t first = 0;
    if (kit && bolt && read_item(it, kit) == 0 && fld_get_data(IE_FIRST_ALLOCATION, &first, it) == 0 && first == 0) {
        // Both lines are on the kit itself and name no parent, hence the 0; the component line
        // further down carries the kit's record number in that place.
        const AllocationFields lines[] = {
            {'O', 0, "SO1001", "CUST0042", DAY_1999_12_15, 1, 2},
            {'O', 0, "SO2107", "CUST0077", DAY_2001_03_15, 1, 3},
        };
        for (const AllocationFields& a : lines)
            if (!e) e = inv_add_allocation(it, allocations, kit, a);
        // The explosion of the first order allocates 4 bolts a kit.
        const AllocationFields component{'o', kit, "SO1001", "CUST0042", DAY_1999_12_15, 1, 8};
        // The 8 is the first order's 2 kits at 4 bolts each. It goes to the bolts' chain, and must
        // change with the order's quantity or the kit's relation in load_extras.
        if (!e) e = inv_add_allocation(it, allocations, bolt, component);
        if (e) return e;
    }
    if (light && read_item(it, light) == 0 && fld_get_data(IE_FIRST_REFERENCE, &first, it) == 0 && first == 0) {
        const struct {
            uint8_t type;
            const char* text;
        } refs[] = {
            {INV_REF_SUPERSEDED, "SWITCH-1G-OLD"}, {INV_REF_SUBSTITUTE, "SWITCH-1G-IP44"},
            {INV_REF_PRECEDED, "SWITCH-1G-V1"},    {INV_REF_DESCRIPTION, "White, 10 A, 250 V"},
        };
        for (const auto& r : refs)
            if (!e) e = inv_add_reference(it, references, light, r.type, r.text, "");
        if (e) return e;
    }
    // The vendor's own number of the bolts' vendor line.
    if (bolt && read_item(it, bolt) == 0 && fld_get_data(IE_FIRST_REFERENCE, &first, it) == 0 && first == 0)
        if ((e = inv_add_reference(it, references, bolt, INV_REF_VENDOR_ITEM, "FA-M8-40-ZP", "FAST01")) != 0)
            return e;
    if (cable && read_item(it, cable) == 0 && fld_get_data(IE_FIRST_SERIAL, &first, it) == 0 && first == 0) {
        const SerialFields drums[] = {
            {"DRUM-0417", "CU-PVC-GREY", DAY_2024_05_02, 38.00, 59.00, 1},
            {"DRUM-0418", "CU-PVC-GREY", DAY_2024_05_02, 0, 59.00, 1},
            {"DRUM-0502", "CU-LSZH-WHITE", DAY_2024_05_02, 41.50, 62.00, 1},
        };
        // Each addition hands back the record number of the new serial, which its warehouse line
        // then needs. The expression 1 + i % 2 spreads the three drums over warehouses 1, 2 and 1.
        for (size_t i = 0; i < sizeof drums / sizeof drums[0] && !e; ++i) {
            int32_t serial = 0;
            e = inv_add_serial(it, serials, cable, drums[i], &serial);
            if (!e) e = inv_add_serial_line(serials, details, serial, static_cast<int16_t>(1 + i % 2), 1);
        }
        // Two drums were sold and are used up: what Purge Sold Serial Items
        // removes (the first with its empty warehouse line).
        const struct {
            SerialFields fields;
            int32_t sold;
        } sold[] = {
            {{"DRUM-0301", "CU-PVC-GREY", DAY_2024_01_10, 36.00, 58.00, 0}, DAY_2024_03_20},
            {{"DRUM-0305", "CU-LSZH-WHITE", DAY_2024_01_10, 40.00, 61.50, 0}, DAY_2024_06_14},
        };
        // These two have quantity 0. Only the first gets a warehouse line, also with quantity 0,
        // so that serials with and without a line are both there.
        for (size_t i = 0; i < sizeof sold / sizeof sold[0] && !e; ++i) {
            int32_t serial = 0;
            e = inv_add_serial(it, serials, cable, sold[i].fields, &serial);
            if (!e && i == 0) e = inv_add_serial_line(serials, details, serial, 1, 0);
            // The serial is read back by its number before the sold date is set, so that the put
            // writes the stored record with one field changed and not a stale buffer.
            if (!e) e = db_get_data(serials, serial);
            if (!e) e = fld_put_data(IE_SOLD, &sold[i].sold, serials);
            if (!e) e = db_put_data(serials, serial);
        }
        // The drums are the cable on hand.
        const double on_hand = 3;
        if (!e) e = read_item(it, cable);
        if (!e) e = fld_put_data(IE_ON_HAND, &on_hand, it);
        if (!e) e = write_item(it, cable);
    }
    // The aging limits of the serial age analysis, 30, 60, 90 and 120 days.
    int32_t zero = 0;
    int16_t limit = 0;
    // The limits are in record 0, the header, which has its own field group. It is read whole
    // before the fields are put so that the rest of the header is kept.
    if (!e) e = db_access_record(INV_HEADER, &zero, serials, 'G');
    // A first limit of 0 is taken as never set; limits already chosen stay as they are.
    if (!e && fld_get(INV_HEADER, IE_AGING_LIMIT_1, &limit, serials) == 0 && limit == 0) {
        for (int k = 0; k < 4 && !e; ++k) {
            // k runs from 0, so the four values are 30 x 1 to 30 x 4, in ascending order.
            const int16_t days = int16_t(30 * (k + 1));
            e = fld_put(INV_HEADER, IE_AGING_LIMIT_1 + k, &days, serials);
        }
        zero = 0;
        if (!e) e = db_access_record(INV_HEADER, &zero, serials, 'P');
    }
    return e;
}

// Opens seven more files beside the caller's three, adds the fixed records and links them to the
// items. The variable e stops later steps after a failure, and the files are closed before it is
// reported.
int load_extras(int it, int by_number, int history, std::string* error) {
    int details = -1, relations = -1, categories = -1, conversions = -1, references = -1, serials = -1,
        allocations = -1;
    // Each entry names a file and the variable that receives its slot; the zero entry ends the
    // list. The slots start at -1, so one still negative after the call shows a file that did not
    // open.
    FileRequest req[] = {
        {-INV_FILE_DETAILS, 0, 0, &details},
        {-INV_FILE_RELATIONS, 0, 0, &relations},
        {-INV_FILE_CATEGORIES, 0, 0, &categories},
        {-INV_FILE_CONVERSIONS, 0, 0, &conversions},
        {-INV_FILE_REFERENCES, 0, 0, &references},
        {-INV_FILE_SERIALS, 0, 0, &serials},
        {-INV_FILE_ALLOCATIONS, 0, 0, &allocations},
        {0, 0, 0, nullptr},
    };
    if (db_open_files(prog_ctx.module, prog_ctx.company, req) != 0 || details < 0 || relations < 0 ||
        categories < 0 || conversions < 0 || references < 0 || serials < 0 || allocations < 0)
        return fail(error, E_NOT_FOUND,
                    "cannot open the detail, relation, category, conversion, reference, serial or allocation file");
    int e = 0;
    for (const DemoCategory& c : demo_categories) {
        // A record already at this number is kept, even if its text differs from the table.
        if (db_is_free(c.code, categories) == E_IN_USE) continue;
        // Clears what an earlier record left in the buffer, since the fields not put below would
        // otherwise be written with it.
        fld_clear_group(INV_DATA, categories);
        const uint8_t other = 0;
        const int32_t none = 0;
        e = fld_put_data(IE_CATEGORY_DESCRIPTION, c.description, categories);
        if (!e) e = fld_put_data(IE_OTHER_CATEGORY, &other, categories);
        if (!e) e = fld_put_data(IE_RECEIVABLE_RECORD, &none, categories);
        if (!e) e = inv_put_numbered(categories, c.code);
        if (e) break;
    }
    for (const DemoConversion& c : demo_conversions) {
        if (e || db_is_free(c.code, conversions) == E_IN_USE) continue;
        fld_clear_group(INV_DATA, conversions);
        const uint8_t direction = 0;
        e = fld_put_data(IE_UNIT, c.unit, conversions);
        if (!e) e = fld_put_data(IE_SECOND_UNIT, c.second_unit, conversions);
        if (!e) e = fld_put_data(IE_FACTOR, &c.factor, conversions);
        if (!e) e = fld_put_data(IE_DIRECTION, &direction, conversions);
        if (!e) e = inv_put_numbered(conversions, c.code);
    }
    // Categories by group.
    DataFileHeader h{};
    if (!e) e = db_read_header(&h, it);
    // Runs over the record numbers up to the highest one in the header. Free records lie among
    // them and are passed over.
    for (int32_t r = 1; !e && r <= h.highest; ++r) {
        if (db_is_free(r, it) != E_IN_USE || read_item(it, r) != 0) continue;
        char group[IW_GROUP + 1] = {};
        uint8_t category = 0;
        fld_get_data(IE_GROUP, group, it);
        fld_get_data(IE_CATEGORY, &category, it);
        // An item that has a category keeps it; only 0 is filled in from the group.
        if (category != 0) continue;
        for (const DemoCategory& c : demo_categories) {
            char want[IW_GROUP + 1];
            // The field comes back padded, so the table's group is padded to 15 as well before the
            // bytes are compared: PAINT needs ten blanks to match.
            text_sprintf(want, "%-15.15s", c.group);
            if (std::memcmp(want, group, IW_GROUP) != 0) continue;
            category = static_cast<uint8_t>(c.code);
            e = fld_put_data(IE_CATEGORY, &category, it);
            if (!e) e = write_item(it, r);
        }
    }
    // Looked up once for the blocks below. Each of them tests its own numbers for 0, as the list
    // need not contain these items.
    const int32_t kit = find_item(by_number, "SHELF-KIT"), bolt = find_item(by_number, "BOLT-M8X40"),
                  nut = find_item(by_number, "NUT-M8"), paint = find_item(by_number, "PAINT-WHITE-5L"),
                  brush = find_item(by_number, "BRUSH-50");
    // The kit: a parent of 4 bolts and 4 nuts.
    if (!e && kit && bolt && nut && read_item(it, kit) == 0) {
        int32_t first = 0;
        fld_get_data(IE_FIRST_RELATION, &first, it);
        if (first == 0) {
            const uint8_t level = 1, no = 'N';
            // The kit's own fields are written before the relations are added, so that this put
            // cannot lay an older copy over changes the additions make to the kit.
            e = fld_put_data(IE_EXPLOSION_LEVEL, &level, it);
            if (!e) e = fld_put_data(IE_AFFECT_CHILDREN, &no, it);
            if (!e) e = write_item(it, kit);
            if (!e) e = inv_add_relation(it, relations, kit, bolt, 4);
            if (!e) e = inv_add_relation(it, relations, kit, nut, 4);
        }
    }
    // Bolts are stocked by the box and bought singly from vendor FAST01.
    if (!e && bolt && read_item(it, bolt) == 0) {
        int32_t first = 0;
        fld_get_data(IE_FIRST_VENDOR_LINE, &first, it);
        if (first == 0) e = inv_add_vendor_line(it, details, bolt, "FAST01", 2.16, 1, 1);
    }
    // Paint: level 1 from 5 tins, level 2 from 10.
    if (!e && paint && read_item(it, paint) == 0) {
        int32_t first = 0;
        fld_get_data(IE_FIRST_DISCOUNT, &first, it);
        if (first == 0) e = inv_add_discount_line(it, details, paint, 1, 5, 17.50);
        // Uses the value of first read before the previous line was added. Reading it again here
        // would find the chain filled and leave out level 2.
        if (!e && first == 0) e = inv_add_discount_line(it, details, paint, 2, 10, 16.00);
    }
    // Brushes are stocked by the pack of 3 and sold singly.
    if (!e && brush && read_item(it, brush) == 0) {
        // Code 2 is the pack of 3 in demo_conversions. The field is put on each load, whatever was
        // there.
        const uint8_t code = 2;
        e = fld_put_data(IE_SALES_CONVERSION, &code, it);
        if (!e) e = write_item(it, brush);
    }
    if (!e) e = load_list_records(it, by_number, history, references, serials, allocations, details);
    db_close_files(req);
    if (e) return fail(error, e, "the demonstration records could not be written (error " + std::to_string(e) + ")");
    return 0;
}

}  // namespace

std::string setup_demo_items_list() {
#ifdef KS_DEMO_ITEMS
    return KS_DEMO_ITEMS;
#else
    return "tools/setup/demo/ksin_items.txt";
#endif
}

// Reads the list, sets up the options, adds the new items and finishes with load_extras. The list
// comes first so that a faulty line ends the load before the environment or a file is touched.
int setup_load_demo_items(const std::string& dir, const std::string& company, const std::string& list,
                          DemoItemsResult* result, std::string* error) {
    *result = DemoItemsResult{};
    std::vector<DemoItem> items;
    if (read_list(list, &items, error)) return E_INVALID;

    setenv("KUSER", dir.c_str(), 1);
    text_sprintf(prog_ctx.module, "KSIN");
    text_sprintf(prog_ctx.company, "%.2s", company.c_str());
    int it = -1, history = -1, by_number = -1;
    FileRequest req[] = {
        {-INV_FILE_ITEMS, 0, 0, &it},
        {-INV_FILE_HISTORY, 0, 0, &history},
        {-INV_FILE_BY_NUMBER, 0, 0, &by_number},
        {0, 0, 0, nullptr},
    };
    if (db_open_files(prog_ctx.module, prog_ctx.company, req) != 0 || it < 0 || history < 0 || by_number < 0)
        return fail(error, E_NOT_FOUND, "cannot open the item files of company " + company + " under " + dir);
    // The setup must come before the read: ctl supplies the rounding, the price basis and the
    // history switch used for each item below.
    int rc = inv_item_setup();
    ItemControlRecord ctl;
    if (!rc) rc = inv_control_read(it, &ctl);
    if (rc) {
        db_close_files(req);
        return fail(error, rc, "the module's options could not be set up (error " + std::to_string(rc) + ")");
    }

    for (const DemoItem& d : items) {
        uint8_t key[INV_KEY_BY_NUMBER] = {};
        char number[IW_ITEM_NUMBER + 1];
        text_sprintf(number, "%-21.21s", d.number.c_str());
        std::memcpy(key, number, IW_ITEM_NUMBER);
        // An item on file is counted and left unchanged, not updated from the list. A number
        // repeated in the list is found here too, because its first line has been added by then.
        if (key_find(key, IW_ITEM_NUMBER, 0, by_number) > 0) {
            ++result->present;
            continue;
        }
        // The percent as the item master's rule gives it from cost and price.
        double percent = 0;
        // With cost 2 and price 5, a set price_basis gives 100 x (1 - 0.4) = 60 percent of the
        // price; otherwise 100 x 5 / 2 - 100 = 150 percent on the cost. If either is 0 the percent
        // stays 0, which also avoids a division by zero.
        if (d.cost != 0 && d.price != 0)
            percent = ctl.price_basis ? 100 * (1 - d.cost / d.price) : 100 * d.price / d.cost - 100;
        const double cost = inv_round_cost(ctl, d.cost), price = inv_round_price(ctl, d.price);
        const double minimum = inv_round_quantity(ctl, d.minimum), reorder = inv_round_quantity(ctl, d.reorder);
        percent = inv_round_percent(percent);
        const uint8_t yes = 'Y', no = 'N';
        fld_clear_group(INV_DATA, it);
        int e = fld_put_data(IE_ITEM_NUMBER, d.number.c_str(), it);
        if (!e) e = fld_put_data(IE_GROUP, d.group.c_str(), it);
        if (!e) e = fld_put_data(IE_DESCRIPTION, d.description.c_str(), it);
        if (!e) e = fld_put_data(IE_TAXABLE, &yes, it);
        if (!e) e = fld_put_data(IE_AFFECT_CHILDREN, &no, it);
        if (!e) e = fld_put_data(IE_LAST_COST, &cost, it);
        if (!e) e = fld_put_data(IE_AVERAGE_COST, &cost, it);
        if (!e) e = fld_put_data(IE_PERCENT, &percent, it);
        if (!e) e = fld_put_data(IE_PRICE, &price, it);
        if (!e) e = fld_put_data(IE_MINIMUM, &minimum, it);
        if (!e) e = fld_put_data(IE_REORDER_QUANTITY, &reorder, it);
        // Sales totals of the quantities sold at the item's cost and price.
        const double sold[2][3] = {
            {inv_round_quantity(ctl, d.period_sold), inv_round_sales(d.period_sold * price),
             inv_round_cost(ctl, d.period_sold * cost)},
            {inv_round_quantity(ctl, d.year_sold), inv_round_sales(d.year_sold * price),
             inv_round_cost(ctl, d.year_sold * cost)},
        };
        if (!e) e = fld_put_data(IE_PERIOD_QUANTITY, &sold[0][0], it);
        if (!e) e = fld_put_data(IE_PERIOD_SALES, &sold[0][1], it);
        if (!e) e = fld_put_data(IE_PERIOD_COST_OF_SALES, &sold[0][2], it);
        if (!e) e = fld_put_data(IE_YEAR_QUANTITY, &sold[1][0], it);
        if (!e) e = fld_put_data(IE_YEAR_SALES, &sold[1][1], it);
        if (!e) e = fld_put_data(IE_YEAR_COST_OF_SALES, &sold[1][2], it);
        int32_t recno = 0;
        // The add gives the new record number back in recno, which the history record below takes
        // over.
        if (!e) e = db_data_op(&recno, it, 'A');
        if (!e && ctl.history) {
            fld_clear_group(INV_DATA, history);
            e = inv_put_numbered(history, recno);
        }
        if (e) {
            db_close_files(req);
            return fail(error, e, "item " + d.number + " could not be added (error " + std::to_string(e) + ")");
        }
        ++result->added;
    }
    // Runs even when no item was added, so records missing from an earlier load are filled in.
    rc = load_extras(it, by_number, history, error);
    db_close_files(req);
    return rc;
}
