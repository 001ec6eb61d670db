// The inventory dictionary, the files it describes and the model routines:
// layout of the item file's records, module-wide element numbers, every
// element read back as written, and the first-run set-up of the options.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "inventory/model/items.h"
#include "runtime/data/btree.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/startup.h"
#include "tests/support/datafix.h"
#include "tools/setup/lib/dictread.h"
#include "tools/setup/lib/setup.h"
#include "tools/setup/lib/tables.h"

namespace {

// Checks the compiled dictionary in two ways: as raw records, where code depends on their exact
// order and offsets, and through the dictionary reader, where the fields matter. The fixture then
// has the set-up library create a company's files from the same dictionary in a temporary
// directory, and its tests write and read them through the field, record and key routines. Options
// live in record 0 of the item file, so the set-up tests change that record, run the set-up and
// read it again. The last tests need no files and call the model's rounding and numbering
// directly.
const std::string kDictionary = std::string(KS_BUILD_DIR) + "/files/KSIN00FR.DAT";
// Record n of the image starts at byte n * REC.
constexpr int REC = DICT_RECORD_SIZE;

// A file that cannot be opened gives an empty vector and no error, so a caller must check the size
// before indexing.
std::vector<uint8_t> dictionary_image() {
    std::ifstream in(kDictionary, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A failed read is reported with its reason, but the definition is still returned, because the
// fatal checks cannot be used in a function with a result.
DictDefinition dictionary() {
    DictDefinition def;
    std::string error;
    EXPECT_EQ(dict_read(kDictionary, &def, &error), 0) << error;
    return def;
}

// Record number of the first dictionary record with this key, or -1.
int find_record(const std::vector<uint8_t>& img, int fileno, int rectype) {
    // Record 0 is passed over, and the bound takes in whole records only. The first byte of a
    // record is its file number, the second its type, with 0 for a file's definition.
    for (size_t n = 1; (n + 1) * REC <= img.size(); ++n)
        if (img[n * REC] == fileno && img[n * REC + 1] == rectype) return int(n);
    return -1;
}

// Element numbers of a field block, in order.
std::vector<int> block_elements(const std::vector<uint8_t>& img, int n) {
    // A field block holds its entries from byte 4 on, 6 bytes each with the element number in the
    // first two, and their count at byte 146. Entry 2 thus starts at 4 + 6 * 2 = 16.
    const uint8_t* b = &img[size_t(n) * REC];
    std::vector<int> out;
    for (int k = 0; k < be_get16(b + 146); ++k) out.push_back(be_get16(b + 4 + 6 * k));
    return out;
}

int position_of(const std::vector<int>& v, int element) {
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] == element) return int(i);
    return -1;
}

TEST(InventoryDictionary, ItemFileRecordsLieWhereTheSequenceRewriteExpectsThem) {
    std::vector<uint8_t> img = dictionary_image();
    ASSERT_GT(img.size(), size_t(REC));

    // The item file's definition, one header block, exactly two data blocks.
    int h = find_record(img, INV_FILE_ITEMS, 0);
    // The offsets below are all counted from h, so a missing definition must stop the test here.
    ASSERT_GT(h, 0);
    const uint8_t* def = &img[size_t(h) * REC];
    // The records of a file follow one another: definition, header block, then data blocks
    // numbered from 0 in their third byte.
    EXPECT_EQ(img[(h + 1) * REC + 1], INV_HEADER);
    EXPECT_EQ(img[(h + 2) * REC + 1], INV_DATA);
    EXPECT_EQ(img[(h + 2) * REC + 2], 0);
    EXPECT_EQ(img[(h + 3) * REC + 1], INV_DATA);
    EXPECT_EQ(img[(h + 3) * REC + 2], 1);
    // The next file starting at h + 4 proves that there is no third data block.
    EXPECT_EQ(img[(h + 4) * REC], INV_FILE_HISTORY);

    std::vector<int> first = block_elements(img, h + 2), second = block_elements(img, h + 3);
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[0], IE_ITEM_NUMBER);
    EXPECT_EQ(first[1], IE_GROUP);
    // Every segment's field lies in the block the rewrite looks in, with the
    // segment's length; Taxable at an entry whose key use the rewrite resets.
    for (int s = 0; s < INV_SEGMENT_COUNT; ++s) {
        const SequenceSegment& g = inv_sequence_segments[s];
        // Taxable is the one segment looked for in the second data block; all others must be in
        // the first.
        bool taxable = g.element == IE_TAXABLE;
        int block = taxable ? h + 3 : h + 2;
        int at = position_of(taxable ? second : first, g.element);
        ASSERT_GE(at, 0) << g.caption;
        // An entry's fifth byte is its length: for entry 2 that is byte 4 + 12 + 4 = 20 of the
        // block.
        EXPECT_EQ(img[size_t(block) * REC + 4 + 6 * at + 4], g.length) << g.caption;
        if (taxable) {
            EXPECT_GE(at, 2);
        }
    }

    // Indexes 03, 04, 05 in this order, 05 the last; 05's key block follows
    // its definition, and its node size is 10 x key bytes + 86.
    EXPECT_EQ(def[34], INV_FILE_BY_NUMBER);
    // The index numbers stand two bytes apart from byte 34 on, and the 0 at byte 40 ends the list.
    EXPECT_EQ(def[36], INV_FILE_BY_GROUP);
    EXPECT_EQ(def[38], INV_FILE_BY_SEQUENCE);
    EXPECT_EQ(def[40], 0);
    int o = find_record(img, INV_FILE_BY_SEQUENCE, 0);
    ASSERT_GT(o, 0);
    // The key block must be the very next record, as it is reached by adding one to the
    // definition's number.
    EXPECT_EQ(img[(o + 1) * REC], INV_FILE_BY_SEQUENCE);
    EXPECT_EQ(img[(o + 1) * REC + 1], 1);
    const uint8_t* keys = &img[size_t(o + 1) * REC];
    int key_bytes = 0;
    // Key entries have the same 6-byte shape as field entries, so their lengths are added up from
    // the same offset.
    for (int k = 0; k < be_get16(keys + 146); ++k) key_bytes += keys[4 + 6 * k + 4];
    int node = be_get16(&img[size_t(o) * REC + 2]);
    // A key of 20 bytes, for example, needs a node of 286.
    EXPECT_EQ(node, 10 * key_bytes + 86);
    EXPECT_EQ(be_get16(keys + 142), node);   // the key block's copy of the node size

    // The rewrite sets the old-value area to old - old key + new key bytes, so
    // what stays beside the sequence must hold the keys of 03 and 04 and any
    // sequence of up to 75 bytes.
    int area = be_get16(def + 24);
    // Taking off the present sequence key leaves the part of the area that does not change. With
    // an area of 200 and a key of 50, for example, 150 bytes would have to hold both fixed keys
    // and the longest sequence.
    EXPECT_GE(area - key_bytes, IW_ITEM_NUMBER + IW_GROUP + INV_SEQUENCE_MAX_BYTES);
}

TEST(InventoryDictionary, ElementsAreModuleWideAndMatchTheModel) {
    DictDefinition def = dictionary();
    // Holds each element as first met, with the file it came from in the map below; later files
    // are compared with that.
    std::map<int, DictField> seen;
    std::map<int, int> where;
    for (int n = 1; n <= 14; ++n) {
        const DictFile* f = dict_find(def, n);
        ASSERT_NE(f, nullptr) << "file " << n;
        // The index files lie together in the numbering, so a range tells them from the files with
        // records.
        bool index = n >= INV_FILE_BY_NUMBER && n <= INV_FILE_BY_SEQUENCE;
        EXPECT_EQ(f->kind, index ? 'K' : 'M') << "file " << n;
        if (index) {
            EXPECT_EQ(f->data_file, INV_FILE_ITEMS);
            // An index has no header of its own to check, only the file it points into.
            continue;
        }
        const DictRecordType* head = dict_record(*f, INV_HEADER);
        ASSERT_NE(head, nullptr) << "file " << n;
        ASSERT_GE(head->fields.size(), 4u);
        // Elements 1 to 4 open the header of each data file in this order, all of type L.
        for (int e = 1; e <= 4; ++e) {
            EXPECT_EQ(head->fields[e - 1].element, e) << "file " << n;
            EXPECT_EQ(head->fields[e - 1].type, 'L') << "file " << n;
        }
        for (const DictRecordType& r : f->records)
            for (const DictField& x : r.fields) {
                // A number met again must have the same type and length, or a buffer sized for one
                // file would not fit the other.
                auto it = seen.find(x.element);
                if (it == seen.end()) {
                    seen[x.element] = x;
                    where[x.element] = n;
                    continue;
                }
                EXPECT_TRUE(it->second.type == x.type && it->second.length == x.length)
                    << "element " << x.element << " differs between files " << where[x.element] << " and " << n;
            }
    }
    // Amounts and quantities are doubles; the percent 13 alone keeps 4 bytes.
    for (const auto& [e, x] : seen) {
        if (x.type == 'F') {
            EXPECT_EQ(e, IE_PERCENT);
        }
    }
    for (int e : {IE_LAST_COST, IE_AVERAGE_COST, IE_PRICE, IE_ON_HAND, IE_WEIGHT, IE_LINE_QUANTITY,
                  IE_QUANTITY_PER_PARENT, IE_AUDIT_QUANTITY, IE_FACTOR, IE_MONTH_1})
        EXPECT_EQ(seen[e].type, 'D') << "element " << e;

    // The widths the programs size their buffers by.
    const std::pair<int, int> widths[] = {
        {IE_ITEM_NUMBER, IW_ITEM_NUMBER}, {IE_GROUP, IW_GROUP}, {IE_DESCRIPTION, IW_DESCRIPTION},
        {IE_MOVEMENT_CODE, IW_MOVEMENT_CODE}, {IE_LOCATION, IW_LOCATION},
        {IE_REFERENCE_TEXT, IW_REFERENCE_TEXT}, {IE_REFERENCE_VENDOR, IW_VENDOR}, {IE_LINE_VENDOR, IW_VENDOR},
        {IE_SERIAL_NUMBER, IW_SERIAL_NUMBER}, {IE_SERIAL_TEXT_1, IW_SERIAL_TEXT_1},
        {IE_SERIAL_TEXT_2, IW_SERIAL_TEXT_2}, {IE_SERIAL_TEXT_3, IW_SERIAL_TEXT_3},
        {IE_SERIAL_CODE, IW_SERIAL_CODE}, {IE_REFERENCE_6, IW_REFERENCE_6}, {IE_REFERENCE_8, IW_REFERENCE_8},
        {IE_CATEGORY_DESCRIPTION, IW_CATEGORY_DESCRIPTION}, {IE_UNIT, IW_UNIT}, {IE_SECOND_UNIT, IW_UNIT},
        {IE_TEMPLATE_DIRECTORY, IW_DIRECTORY}, {IE_IMPORT_DIRECTORY, IW_DIRECTORY},
        {IE_RECEIVABLE_COMPANY, IW_COMPANY},
    };
    for (const auto& [e, w] : widths) {
        // Stops before seen[e], which would add an empty field for an element that no file has.
        ASSERT_TRUE(seen.count(e)) << "element " << e;
        EXPECT_EQ(seen[e].type, 'T') << "element " << e;
        EXPECT_EQ(seen[e].length, w) << "element " << e;
    }

    std::vector<IndexLayout> layouts;
    std::string error;
    ASSERT_EQ(dict_index_layouts(def, *dict_find(def, INV_FILE_ITEMS), &layouts, &error), 0) << error;
    ASSERT_EQ(layouts.size(), 3u);
    // The model's key lengths are four more than the key bytes of the index layout, so the two are
    // compared with that difference.
    EXPECT_EQ(layouts[0].key_bytes + 4, INV_KEY_BY_NUMBER);
    EXPECT_EQ(layouts[1].key_bytes + 4, INV_KEY_BY_GROUP);
}

// A company "01" of the inventory module in a temporary installation, its
// files created by the set-up library from the compiled dictionary.
class InventoryFiles : public ::testing::Test {
protected:
    DataFix fix;

    // Runs before each test. prog_ctx is shared by the whole program, and routines such as
    // inv_item_setup are given neither module nor company as an argument, so both must be named
    // before they are called.
    void SetUp() override {
        fix.module = "KSIN";
        std::snprintf(prog_ctx.module, sizeof prog_ctx.module, "KSIN");
        std::snprintf(prog_ctx.company, sizeof prog_ctx.company, "01");
    }

    // Writes the path table first and creates the files second, both in the temporary directory. A
    // fatal check in here ends only this helper and not the test that called it.
    void install(const std::map<int, int32_t>& capacities = {}) {
        std::string error;
        ASSERT_EQ(tbl_write_pathtb(fix.dir + "UTPATHTB.DAT", {fix.dir}, &error), 0) << error;
        FilesSetup fs;
        fs.dir = fix.dir;
        fs.module = "KSIN";
        fs.company = "01";
        fs.dictionary = kDictionary;
        // Room for ten records in each file, which the read-back test later finds in the headers.
        fs.default_capacity = 10;
        fs.capacities = capacities;
        ASSERT_EQ(setup_company_files(fs, &error), 0) << error;
    }

    // Sets a file's capacity to 0, as if it had been created without room.
    void remove_room(int fileno) {
        // Opening for both reading and writing keeps the contents; for writing alone the file
        // would be emptied.
        std::fstream f(fix.data_path(fileno), std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(f.good());
        // The capacity is the four bytes at offset 8, and zero is the same in either byte order.
        // The tests do this before the file is opened.
        f.seekp(8);
        const char zero[4] = {};
        f.write(zero, 4);
    }

    // Gives -1 if the open fails without setting the slot, so callers check for a slot of at least
    // 0.
    int open_items() {
        int slot = -1;
        EXPECT_EQ(fix.open(INV_FILE_ITEMS, &slot), 0);
        return slot;
    }

    // One option of the control record rewritten in place.
    void put_option(int slot, int element, const void* v) {
        int32_t zero = 0;
        // The whole record is read before one field is changed, so that writing it back keeps the
        // counters and the other options.
        ASSERT_EQ(db_access_record(INV_HEADER, &zero, slot, 'G'), 0);
        ASSERT_EQ(fld_put(INV_HEADER, element, v, slot), 0);
        ASSERT_EQ(db_access_record(INV_HEADER, &zero, slot, 'P'), 0);
    }
    // Lets a number be passed directly. A literal 0 would match both overloads equally and not
    // compile, so it needs a cast.
    void put_option(int slot, int element, uint8_t v) { put_option(slot, element, static_cast<const void*>(&v)); }
};

// The dictionary the system ships names a work path the installation knows:
// the station's work file is made in the data directory.
TEST_F(InventoryFiles, TheWorkFileIsMadeThroughTheShippedDictionary) {
    install();
    char name[256];
    ASSERT_EQ(db_work_name(name, sizeof name), 0);
    char want[32];
    // The station fills two digits: station 7 gives KSIN07WK.DAT.
    std::snprintf(want, sizeof want, "KSIN%02dWK.DAT", static_cast<int>(sys_get_station()));
    EXPECT_EQ(std::string(name), fix.dir + want);
    int slot = -1;
    ASSERT_EQ(db_work_create("HEADER", 6, &slot), 0);
    db_close(slot);
    // Up to 100 bytes are asked for and only the six written come back, so the new file holds
    // nothing else.
    EXPECT_EQ(datafix_file_bytes(fix.dir + want, 0, 100), "HEADER");
    EXPECT_EQ(db_work_delete(), 0);
}

TEST_F(InventoryFiles, EveryElementOfEveryFileReadsBackAsWritten) {
    install();
    // Indexed by file number, so entry 0 stays unused.
    int slots[15];
    std::vector<FileRequest> list;
    for (int n = 1; n <= 14; ++n) list.push_back({int16_t(-n), 0, 0, &slots[n]});
    // The list needs this entry with file number 0 to mark its end.
    list.push_back({0, 0, 0, nullptr});
    ASSERT_EQ(db_open_files("KSIN", "01", list.data()), 0);

    for (int n = 1; n <= 14; ++n) {
        // Index files have no records of their own; they are tested through the item at the end.
        if (n >= INV_FILE_BY_NUMBER && n <= INV_FILE_BY_SEQUENCE) continue;
        // Adds the file number to the message of each failure in this round.
        SCOPED_TRACE("file " + std::to_string(n));
        int s = slots[n];
        ASSERT_GE(s, 0);
        // Data record: every field put, the record added, cleared, read back.
        ASSERT_EQ(fld_clear_group(INV_DATA, s), 0);
        // Must hold the longest field value of any file.
        uint8_t v[300];
        // Descriptors of one record type lie next to each other, so the walk ends where the type
        // changes.
        for (FieldDescriptor* d = fld_find_descriptor(INV_DATA, 0, s); d && d->rectype == INV_DATA; ++d) {
            datafix_field_value(*d, v);
            ASSERT_EQ(fld_put(INV_DATA, d->element, v, s), 0) << "element " << d->element;
        }
        int32_t rec = 0;
        ASSERT_EQ(db_access_record(INV_DATA, &rec, s, 'A'), 0);
        // Without this the values just put would still be in the buffer, and the comparison would
        // pass even if nothing had been read.
        ASSERT_EQ(fld_clear_group(INV_DATA, s), 0);
        ASSERT_EQ(db_access_record(INV_DATA, &rec, s, 'G'), 0);
        uint8_t got[300];
        for (FieldDescriptor* d = fld_find_descriptor(INV_DATA, 0, s); d && d->rectype == INV_DATA; ++d) {
            // The value is made anew from the descriptor, so the comparison relies on the same
            // descriptor giving the same value each time.
            datafix_field_value(*d, v);
            ASSERT_EQ(fld_get(INV_DATA, d->element, got, s), 0);
            EXPECT_EQ(std::memcmp(got, v, datafix_value_size(*d)), 0) << "element " << d->element;
        }

        // Header record: the fields behind the counters, written in place.
        int32_t zero = 0;
        ASSERT_EQ(db_access_record(INV_HEADER, &zero, s, 'G'), 0);
        // Elements up to IE_HIGHEST are counters that the record routines depend on, so only those
        // above are overwritten.
        for (FieldDescriptor* d = fld_find_descriptor(INV_HEADER, 0, s); d && d->rectype == INV_HEADER; ++d)
            if (d->element > IE_HIGHEST) {
                datafix_field_value(*d, v);
                ASSERT_EQ(fld_put(INV_HEADER, d->element, v, s), 0);
            }
        ASSERT_EQ(db_access_record(INV_HEADER, &zero, s, 'P'), 0);
        ASSERT_EQ(fld_clear_group(INV_HEADER, s), 0);
        ASSERT_EQ(db_access_record(INV_HEADER, &zero, s, 'G'), 0);
        for (FieldDescriptor* d = fld_find_descriptor(INV_HEADER, 0, s); d && d->rectype == INV_HEADER; ++d)
            if (d->element > IE_HIGHEST) {
                datafix_field_value(*d, v);
                ASSERT_EQ(fld_get(INV_HEADER, d->element, got, s), 0);
                EXPECT_EQ(std::memcmp(got, v, datafix_value_size(*d)), 0) << "header element " << d->element;
            }
        int32_t in_use = 0, capacity = 0;
        ASSERT_EQ(fld_get(INV_HEADER, IE_IN_USE, &in_use, s), 0);
        ASSERT_EQ(fld_get(INV_HEADER, IE_CAPACITY, &capacity, s), 0);
        // One record was added to each file, and the count must have survived the rewriting of the
        // header.
        EXPECT_EQ(in_use, 1);
        EXPECT_EQ(capacity, 10);
    }

    // The item is found through each of its three indexes.
    int32_t item = 1;
    // The loop went on to other files and ended each with its header, so the item it added as
    // record 1 is read again before its keys are built.
    ASSERT_EQ(db_access_record(INV_DATA, &item, slots[INV_FILE_ITEMS], 'G'), 0);
    for (int x : {INV_FILE_BY_NUMBER, INV_FILE_BY_GROUP, INV_FILE_BY_SEQUENCE}) {
        uint8_t key[128];
        int len = 0;
        ASSERT_EQ(key_build(key, item, slots[INV_FILE_ITEMS], slots[x], &len), 0);
        // The search returns the record number, which must be that of the item whose key was
        // built.
        EXPECT_EQ(key_find(key, len, 0, slots[x]), item) << "index " << x;
    }
}

TEST_F(InventoryFiles, SetUpRunsOnceAndSetsEachSwitchByItsFilesRoom) {
    install();
    int items = open_items();
    ASSERT_GE(items, 0);
    // Stored before the set-up runs, to show below that the item master's set-up keeps it.
    put_option(items, IE_RECEIVABLE_COMPANY, static_cast<const void*>("AB"));
    int32_t rec = 0;
    fld_clear_group(INV_DATA, items);
    fld_put(INV_DATA, IE_ITEM_NUMBER, "A1", items);
    // Gives the file a count of 1, so that a set-up which wrote a fresh header would be noticed.
    ASSERT_EQ(db_access_record(INV_DATA, &rec, items, 'A'), 0);

    ASSERT_EQ(inv_item_setup(), 0);
    ItemControlRecord c;
    ASSERT_EQ(inv_control_read(items, &c), 0);
    EXPECT_EQ(c.cost_decimals, 2);
    EXPECT_EQ(c.price_decimals, 2);
    EXPECT_EQ(c.quantity_decimals, 2);
    EXPECT_EQ(c.weight_decimals, 2);
    EXPECT_EQ(c.cost_method, 0);
    EXPECT_EQ(c.price_basis, 0);
    EXPECT_EQ(c.subtotal_key_length, 0);
    EXPECT_EQ(c.set_up, 1);
    // The files were created with room for ten records, so all of these switches must come on.
    for (int e : {IE_EXPLOSION_ON, IE_SERIALS_ON, IE_ALLOCATIONS_ON, IE_HISTORY_ON, IE_DETAIL_ON,
                  IE_VENDOR_COSTS_ON, IE_WAREHOUSES_ON, IE_AUDIT_ON})
        EXPECT_TRUE(inv_feature_on(c, e)) << "switch " << e;
    EXPECT_STREQ(c.receivable_company, "AB");
    // The header counters survived the rewrite of record 0; the files the
    // set-up opened are closed again, the program's own stays open.
    EXPECT_EQ(datafix_counters(fix.data_path(INV_FILE_ITEMS)).in_use, 1);
    // -1 means that no slot holds the file.
    for (int n : {INV_FILE_HISTORY, INV_FILE_DETAILS, INV_FILE_SERIALS, INV_FILE_RELATIONS, INV_FILE_ALLOCATIONS})
        EXPECT_EQ(db_find_slot("KSIN", "01", n), -1) << "file " << n;
    EXPECT_EQ(db_find_slot("KSIN", "01", INV_FILE_ITEMS), items);

    // Once set up, the item master's run changes nothing.
    put_option(items, IE_COST_DECIMALS, 4);
    // The 4 differs from the default of 2, so a second run of the set-up would show.
    ASSERT_EQ(inv_item_setup(), 0);
    ASSERT_EQ(inv_control_read(items, &c), 0);
    EXPECT_EQ(c.cost_decimals, 4);

    // System Defaults runs unless 206 is exactly 1, and clears the company.
    put_option(items, IE_SET_UP_DONE, 2);
    ASSERT_EQ(inv_item_setup(), 0);
    ASSERT_EQ(inv_control_read(items, &c), 0);
    EXPECT_EQ(c.cost_decimals, 4);
    // With the flag at 2 the two routines part: inv_item_setup has just left the decimals at 4,
    // while this one puts them back to 2, sets the flag to 1 and the company to 00.
    ASSERT_EQ(inv_item_setup_defaults(), 0);
    ASSERT_EQ(inv_control_read(items, &c), 0);
    EXPECT_EQ(c.cost_decimals, 2);
    EXPECT_EQ(c.set_up, 1);
    EXPECT_STREQ(c.receivable_company, "00");
}

TEST_F(InventoryFiles, SwitchesOfFilesWithoutRoomKeepTheirStoredValues) {
    install();
    // The room is taken away before the set-up looks at the files, since that is what decides the
    // switches.
    for (int n : {INV_FILE_SERIALS, INV_FILE_RELATIONS, INV_FILE_ALLOCATIONS}) remove_room(n);
    int items = open_items();
    ASSERT_GE(items, 0);
    put_option(items, IE_EXPLOSION_ON, 1);   // stored on, stays on

    ASSERT_EQ(inv_item_setup(), 0);
    ItemControlRecord c;
    ASSERT_EQ(inv_control_read(items, &c), 0);
    EXPECT_EQ(c.explosion, 1);
    // These two were never stored on, so keeping the stored value leaves them off.
    EXPECT_EQ(c.serials, 0);
    EXPECT_EQ(c.allocations, 0);
    EXPECT_EQ(c.history, 1);
    EXPECT_EQ(c.vendor_costs, 1);
    EXPECT_EQ(c.warehouses, 1);
    // Asking for a switch that is off gives that switch's own number, 145 or 146; one that is on
    // gives 0.
    EXPECT_EQ(inv_feature_check(c, IE_SERIALS_ON, 1), 145);
    EXPECT_EQ(inv_feature_check(c, IE_ALLOCATIONS_ON, 1), 146);
    EXPECT_EQ(inv_feature_check(c, IE_WAREHOUSES_ON, 1), 0);
}

// The four settings differ, so a routine that used another kind's decimals would give a wrong
// result: 2.34567 is 2.346 as a cost but 2.3 as a price. Percentages and sales take no control
// record and always round to four and two places.
TEST(InventoryModel, EachKindRoundsToItsOwnDecimals) {
    ItemControlRecord c{};
    c.cost_decimals = 3;
    c.price_decimals = 1;
    c.quantity_decimals = 0;
    c.weight_decimals = 2;
    EXPECT_DOUBLE_EQ(inv_round_cost(c, 2.34567), 2.346);
    EXPECT_DOUBLE_EQ(inv_round_price(c, 2.34567), 2.3);
    EXPECT_DOUBLE_EQ(inv_round_quantity(c, 2.6), 3.0);
    EXPECT_DOUBLE_EQ(inv_round_weight(c, 2.3456), 2.35);
    EXPECT_DOUBLE_EQ(inv_round_percent(33.333333), 33.3333);
    EXPECT_DOUBLE_EQ(inv_round_sales(8.456), 8.46);
}

TEST(InventoryModel, StationRecordsAndReceivableLink) {
    // A station's record is its number plus one, so station 31 has record 32. A number out of
    // range such as 99 falls back to record 1.
    EXPECT_EQ(inv_quick_edit_record(0), 1);
    EXPECT_EQ(inv_quick_edit_record(31), 32);
    EXPECT_EQ(inv_quick_edit_record(99), 1);
    EXPECT_TRUE(inv_receivable_linked("1A"));
    // 00 is what System Defaults stores and means no link. A blank or a sign in either place also
    // makes the number unusable, so both characters are checked.
    for (const char* no : {"00", "  ", "A-", "0 "}) EXPECT_FALSE(inv_receivable_linked(no)) << no;
}

}  // namespace
