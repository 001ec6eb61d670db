// The journal summaries' work file and range tests.
#include "payables/model/summary.h"

#include <cstring>

#include "payables/model/payables.h"
#include "payables/model/reports.h"
#include "payables/model/workfile.h"
#include "runtime/data/btree.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/report/report.h"
#include "runtime/screen/form.h"

namespace {

// Builds and prints the journal summaries in two stages joined by a work file of fixed-length
// records. Selection scans the journal, turns entries in range into records whose leading bytes
// are the sort key, and rewrites the header once the count is known. Printing expects those
// records sorted: it follows each record's entry number back to the journal, and a change of group
// key triggers the total of the group before. The report fields are bound once to one static
// state, so values must be set there before a section prints.
void text_of(int slot, int element, char* out, int width) {
    fld_get_data(element, out, slot);
    out[width] = '\0';
}

// The journal entry in the buffer, as the selection tests it.
struct Entry {
    // One byte more than the stored width in each text, for the terminator that text_of writes.
    char kind[AW_FLAG + 1], vendor[AW_VENDOR + 1], order[AW_WORK_ORDER + 1], function[AW_FUNCTION + 1];
    char debit[AW_ACCOUNT + 1], credit[AW_ACCOUNT + 1], job_cost[AW_FLAG + 1];
    int32_t date;
};

Entry entry_of(int journal) {
    Entry e{};
    text_of(journal, AE_KIND, e.kind, AW_FLAG);
    text_of(journal, AE_VENDOR, e.vendor, AW_VENDOR);
    text_of(journal, AE_WORK_ORDER, e.order, AW_WORK_ORDER);
    text_of(journal, AE_FUNCTION, e.function, AW_FUNCTION);
    text_of(journal, AE_DEBIT_ACCOUNT, e.debit, AW_ACCOUNT);
    text_of(journal, AE_CREDIT_ACCOUNT, e.credit, AW_ACCOUNT);
    text_of(journal, AE_IN_JOB_COST, e.job_cost, AW_FLAG);
    fld_get_data(AE_INVOICE_DATE, &e.date, journal);
    return e;
}

// ---- the print stage

struct Print {
    SummaryFiles f;
    DbScan journal;   // the entries, read a block at a time
    int work;
    int program;
    bool by_function;
    int16_t page;
    // Bound to the total line as well as compared, so it must keep the old group's key until that
    // total has printed.
    char group_key[AW_WORK_ORDER + 1];
    char group_word[9];
    char vendor_key[AW_VENDOR + 1];
    char account[AW_ACCOUNT + 1];
    double amount, group_total, grand_total;
};

// The vendor of the group into the vendor buffer (index 02 by its number),
// or the buffer cleared with the number and "Vendor Not Found".
void find_vendor(const SummaryFiles& f, const char* number) {
    uint8_t key[AP_KEY_BY_NUMBER] = {};
    char padded[AW_VENDOR + 1];
    text_sprintf(padded, "%-6.6s", number);
    std::memcpy(key, padded, AW_VENDOR);
    // Searches by the number alone, without the record number that ends a full index key, because
    // the work record does not carry the vendor's record number.
    const int32_t n = key_find(key, AW_VENDOR, 0, f.by_number);
    // A failed search or read falls through to the placeholder, so a missing vendor does not stop
    // the report.
    if (n > 0 && db_get_data(f.vendors, n) == 0) return;
    fld_clear_group(AP_DATA, f.vendors);
    fld_put_data(AE_VENDOR, padded, f.vendors);
    fld_put_data(AE_NAME, "****** Vendor Not Found ******", f.vendors);
}

void section(Print& p, int s) {
    // The check must come first: it starts the page and prints the heading when the section would
    // not fit.
    ap_report_page_check(s, &p.page);
    rpt_print_section(s, 0, 'N');
}

enum : int { R_VENDOR = 2, R_DETAIL = 3, R_GROUP = 4, R_GRAND = 5 };

void group_total(Print& p) {
    section(p, R_GROUP);
    // The grand total grows from group totals, not from entries, so a group counts towards it only
    // once its total has been printed here.
    p.grand_total = ap_round(p.grand_total + p.group_total);
    p.group_total = 0;
}

// One work record: its journal entry read, the group total of the group
// before when the group changes, the detail. 0, PASSED_OVER, or the error.
constexpr int PASSED_OVER = -1;

int print_record(Print& p, const uint8_t rec[SUMMARY_RECLEN], bool first) {
    // The entry number sits where ap_summary_pick put it: at byte 16 for program 14, whose
    // function text occupies the bytes from 8 on, and at byte 12 for the others.
    const int32_t entry = static_cast<int32_t>(be_get32(rec + (p.program == 14 ? 16 : 12)));
    // The journal is shared while the sort runs: an entry cleared since is
    // passed over. Entries of a group mostly follow each other in the file:
    // they are read a block at a time.
    const int e = db_scan_get(&p.journal, entry);
    if (e == 1) return PASSED_OVER;
    if (e) return e;
    fld_get_data(AE_AMOUNT, &p.amount, p.f.journal);
    p.amount = ap_round(p.amount);

    char key[AW_WORK_ORDER + 1];
    if (p.program == 13) {
        // Records of the credit account count negative: 100.00 debited and 30.00 credited to one
        // account give a group total of 70.00.
        if (rec[16] == 'D') p.amount = ap_round(-p.amount);
        // Taken from the work record, since one entry can have a record for each of its two
        // accounts and the journal buffer does not tell which is meant.
        std::memcpy(key, rec, AW_ACCOUNT);
        key[AW_ACCOUNT] = '\0';
    } else if (p.program == 14) {
        if (p.by_function) text_of(p.f.journal, AE_FUNCTION, key, AW_FUNCTION);
        else text_of(p.f.journal, AE_WORK_ORDER, key, AW_WORK_ORDER);
    } else {
        text_of(p.f.journal, AE_VENDOR, key, AW_VENDOR);
    }
    const bool change = first || std::strcmp(key, p.group_key) != 0;
    // Must run before the new key is stored and the new amount added, or the total line would show
    // the next group's values.
    if (change && !first) group_total(p);
    if (change) text_sprintf(p.group_key, "%s", key);

    if ((p.program == 11 || p.program == 12) && change) {
        text_sprintf(p.vendor_key, "%s", key);
        find_vendor(p.f, key);
        section(p, R_VENDOR);
    }
    if (p.program == 13) text_sprintf(p.account, "%s", key);
    p.group_total = ap_round(p.group_total + p.amount);
    section(p, R_DETAIL);
    return 0;
}

}  // namespace

void ap_summary_header_pack(const SummaryHeader& h, uint8_t out[SUMMARY_RECLEN]) {
    std::memset(out, 0, SUMMARY_RECLEN);
    // A count of 5 is stored as 6, 5, 5, 5 in the first sixteen bytes.
    be_put32(out, static_cast<uint32_t>(h.count + 1));
    for (int i = 1; i <= 3; ++i) be_put32(out + 4 * i, static_cast<uint32_t>(h.count));
    out[16] = h.program;
    out[17] = h.layout;
    out[18] = h.by_function ? 1 : 0;
}

void ap_summary_header_unpack(const uint8_t in[SUMMARY_RECLEN], SummaryHeader* h) {
    // Reads the last of the three copies of the count.
    h->count = static_cast<int32_t>(be_get32(in + 12));
    h->program = in[16];
    h->layout = in[17];
    h->by_function = in[18] == 1;
}

void ap_account_bound(char* out, const char* typed) {
    if (text_is_blank(typed)) {
        // Blanks are kept because a blank prefix bound leaves that side open; zeros would turn it
        // into a real account number.
        text_sprintf(out, AW_ACCOUNT + 1, "%-7.7s", typed);
        return;
    }
    size_t n = std::strlen(typed);
    while (n > 0 && typed[n - 1] == ' ') --n;
    text_sprintf(out, AW_ACCOUNT + 1, "%.*s", static_cast<int>(n), typed);
    // "12" becomes "1200000". The padded bound has no trailing blanks, so the prefix test compares
    // its full width. The caller's buffer must hold AW_ACCOUNT + 1 bytes.
    for (size_t i = n; i < AW_ACCOUNT; ++i) out[i] = '0';
    out[AW_ACCOUNT] = '\0';
}

int ap_summary_pick(int program, const SummaryRanges& r, int journal, int32_t entry,
                    uint8_t out[2][SUMMARY_RECLEN]) {
    const Entry e = entry_of(journal);
    // Unused bytes take part in the sort, so they must be zero and not left from the entry before.
    std::memset(out, 0, 2 * SUMMARY_RECLEN);
    const bool dated = e.date >= r.from_date && e.date <= r.to_date;
    const bool vendor = ap_text_within_prefix(journal, AE_VENDOR, AW_VENDOR, r.from_vendor, r.to_vendor);
    switch (program) {
    case 11:
    case 12:
        if (e.kind[0] != (program == 11 ? 'P' : 'D') || !dated || !vendor) return 0;
        std::memcpy(out[0], e.vendor, AW_VENDOR);
        // Big-endian, so that comparing bytes puts the day numbers in date order.
        be_put32(out[0] + 8, static_cast<uint32_t>(e.date));
        be_put32(out[0] + 12, static_cast<uint32_t>(entry));
        return 1;
    case 13: {
        if (!dated) return 0;
        int n = 0;
        // Both sides are tested independently, so an entry whose two accounts are in range gives
        // two records, told apart by the side letter.
        const struct { const char* account; int element; char side; } sides[] = {
            {e.debit, AE_DEBIT_ACCOUNT, 'C'}, {e.credit, AE_CREDIT_ACCOUNT, 'D'}};
        for (const auto& x : sides) {
            if (!ap_text_within_prefix(journal, x.element, AW_ACCOUNT, r.from_account, r.to_account)) continue;
            std::memcpy(out[n], x.account, AW_ACCOUNT);
            be_put32(out[n] + 8, static_cast<uint32_t>(e.date));
            be_put32(out[n] + 12, static_cast<uint32_t>(entry));
            out[n][16] = static_cast<uint8_t>(x.side);
            ++n;
        }
        return n;
    }
    case 14:
        if (e.kind[0] != 'P' || text_is_blank(e.order) || text_is_blank(e.function) || !vendor || !dated ||
            !ap_text_within_prefix(journal, AE_WORK_ORDER, AW_WORK_ORDER, r.from_order, r.to_order) ||
            !ap_text_within_prefix(journal, AE_FUNCTION, AW_FUNCTION, r.from_function, r.to_function) ||
            (!r.include_posted && e.job_cost[0] == 'Y'))
            return 0;
        // With the order left zero, the records sort by function first, which is the grouping the
        // print stage then expects.
        if (!r.by_function) std::memcpy(out[0], e.order, AW_WORK_ORDER);
        std::memcpy(out[0] + 8, e.function, AW_FUNCTION);
        be_put32(out[0] + 16, static_cast<uint32_t>(entry));
        return 1;
    default: return 0;
    }
}

int ap_summary_select(const SummaryRanges& r, int journal, SummaryHeader* head) {
    head->count = 0;
    uint8_t rec[2][SUMMARY_RECLEN];
    // A provisional header with count 0 fills record 0 until the real count is known.
    ap_summary_header_pack(*head, rec[0]);
    int work = -1;
    if (int e = db_work_create(rec[0], SUMMARY_RECLEN, &work)) {
        db_work_delete();
        return e;
    }
    DataFileHeader h{};
    DbScan scan{};
    static WorkStream out;
    ap_work_begin(&out, work, SUMMARY_RECLEN);
    int e = db_read_header(&h, journal);
    if (!e) e = db_scan_begin(&scan, journal, h.capacity);
    for (int32_t n; !e && (n = db_scan_next(&scan)) != 0;) {
        // The scan returns a negative error through the same value as a record number; 0 ends it.
        if (n < 0) {
            e = -n;
            break;
        }
        const int picked = ap_summary_pick(head->program, r, journal, n, rec);
        for (int i = 0; i < picked && !e; ++i) e = ap_work_put(&out, rec[i]);
    }
    db_scan_end(&scan);
    // Records still held in the stream must reach the file before the header that counts them is
    // written.
    if (!e) e = ap_work_flush(&out);
    head->count = out.records;
    if (!e) {
        ap_summary_header_pack(*head, rec[0]);
        e = db_write(rec[0], 0, SUMMARY_RECLEN, work);
    }
    db_close(work);
    // The file is closed before it is deleted, and the first error is the one returned.
    if (e) {
        db_work_error(3, e);
        db_work_delete();
    }
    return e;
}

int ap_summary_print(const SummaryFiles& f, int work, const SummaryHeader& head) {
    // Static, because the form fields are bound to its members by address and read at each print.
    static Print p;
    // Resets the page counter and the totals, so a second report in the same run starts from page
    // 1.
    p = Print{};
    p.f = f;
    p.work = work;
    p.program = head.program;
    p.by_function = head.program == 14 && head.by_function;
    text_sprintf(p.group_word, "%s", p.by_function ? "Function" : " W.O. ");
    // The report's values, as each program's layout has them.
    if (p.program == 11 || p.program == 12) form_bind('R', R_VENDOR, 1, p.vendor_key);
    if (p.program == 13) {
        form_bind('R', R_DETAIL, 1, p.account);
        form_bind('R', R_DETAIL, 2, &p.amount);
    }
    if (p.program == 14) {
        form_bind('R', R_DETAIL, 1, &p.amount);
        form_bind('R', R_GROUP, 3, p.group_word);
    }
    form_bind('R', R_GROUP, 1, &p.group_total);
    form_bind('R', R_GROUP, 2, p.group_key);
    form_bind('R', R_GRAND, p.program == 14 ? 3 : 1, &p.grand_total);
    bool first = true;
    static WorkStream in;
    ap_work_rewind(&in, work, SUMMARY_RECLEN);
    DataFileHeader h{};
    int e = db_read_header(&h, f.journal);
    if (!e) e = db_scan_begin(&p.journal, f.journal, h.capacity);
    // Starts at 1 because record 0 is the header.
    for (int32_t i = 1; !e && i <= head.count; ++i) {
        uint8_t rec[SUMMARY_RECLEN];
        if ((e = ap_work_get(&in, rec)) != 0) {
            db_work_error(3, e);
            break;
        }
        e = print_record(p, rec, first);
        // Stays true while leading entries are passed over, so no total prints for a group that
        // never began.
        if (e == 0) first = false;
        if (e == PASSED_OVER) e = 0;
    }
    db_scan_end(&p.journal);
    if (e) return e;
    // The last group has no following change to trigger its total. With nothing printed it is left
    // out, while the grand total still appears under a first heading.
    if (!first) group_total(p);
    section(p, R_GRAND);
    return 0;
}
