// Vendor ranges and page headings of the payables lists.
#include "payables/model/reports.h"

#include <cstring>

#include "runtime/data/btree.h"
#include "runtime/data/fields.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/progstart.h"
#include "runtime/frame/numtext.h"
#include "runtime/report/report.h"
#include "runtime/screen/form.h"
#include "runtime/screen/msg.h"

namespace {

// Supplies the vendor walk, the selection tests and the page breaks of the payables lists. A
// selection is turned into a start and an end key, and the walk then steps through one index until
// it returns 0 or an error, the key in the range carrying the position between calls. Those keys
// bound one order at a time, so a vendor's code and its other text need the separate test on the
// record buffer. Page breaks hang on the caller's page counter, where 0 means no page has begun.
enum : int { WHERE_RANGE = 30 };

// Goes through the record buffer because key_build takes its texts from there; the first error
// stops the later steps and is returned.
int build(int vendors, int index, const char* number, const char* name, int32_t recno, uint8_t* out) {
    int len = 0;
    int e = fld_put_data(AE_VENDOR, number, vendors);
    if (!e) e = fld_put_data(AE_NAME, name, vendors);
    if (!e) e = key_build(out, recno, vendors, index, &len);
    return e;
}

}  // namespace

int ap_vendor_range_keys(int vendors, int number_slot, int name_slot, int order, const char* from_number,
                         const char* to_number, const char* from_name, const char* to_name, VendorRange* r) {
    std::memset(r, 0, sizeof *r);
    const bool alphabetic = order == AP_ORDER_ALPHABETIC;
    r->index_slot = alphabetic ? name_slot : number_slot;
    r->keylen = alphabetic ? AP_KEY_BY_NAME : AP_KEY_BY_NUMBER;
    ap_file_text(r->file_text, sizeof r->file_text, AP_FILE_VENDORS);
    // The extreme record numbers make both bounds inclusive: a vendor equal to the to-text with
    // record 7 sorts below 2147483647, and one equal to the from-text sorts above record 0, where
    // the search for the next higher key finds it.
    const int e = build(vendors, r->index_slot, to_number, to_name, 2147483647, r->end);
    return e ? e : build(vendors, r->index_slot, from_number, from_name, 0, r->key);
}

int32_t ap_vendor_range_next(VendorRange* r) {
    // The search moves r->key on to the key it found, which is both the start of the next call and
    // the value tested against the end key.
    const int32_t found = key_find(r->key, r->keylen, 1, r->index_slot);
    if (found == -E_NO_KEY || found == -E_SHORT) return 0;
    if (found <= 0) {
        // Record number 0 is no valid find, so it is reported as a damaged index and not taken for
        // the end of the range.
        const int e = found == 0 ? E_DAMAGED : -found;
        msg_show(WHERE_RANGE, e, r->file_text);
        return -e;
    }
    if (std::memcmp(r->key, r->end, static_cast<size_t>(r->keylen)) > 0) return 0;
    return found;
}

void ap_report_bind_heading() {
    // Static, because the heading prints long after this call has returned and the bound fields
    // must still exist then.
    static char today[9], company[3], company_name[31];
    std::memcpy(today, dt_today_text, sizeof today);
    text_sprintf(company, "%s", prog_ctx.company);
    text_sprintf(company_name, "%.30s", reinterpret_cast<const char*>(prog_ctx.company_rec + CO_NAME));
    form_bind('R', 1, 1, today);
    form_bind('R', 1, 3, company);
    form_bind('R', 1, 4, company_name);
}

int ap_report_page_heading(int16_t* page) {
    // Counted up before printing, so a counter of 0 gives page 1.
    ++*page;
    form_bind('R', 1, 2, page);
    return rpt_print_section(1, 0, 'N');
}

void ap_report_page_check(int section, int16_t* page) { ap_report_page_room(ap_report_section_lines(section), page); }

void ap_report_page_room(int lines, int16_t* page) {
    int usable = 0, printed = 0, section_lines = 0, repeats = 0;
    rpt_page_status(1, &usable, &printed, &section_lines, &repeats);
    // An exact fit stays on the page: with 60 usable lines and 57 printed, 3 more lines fit and 4
    // start a new page.
    if (*page != 0 && printed + lines <= usable) return;
    // Skipped for the first heading, which would otherwise follow an empty page.
    if (*page != 0) rpt_new_page();
    ap_report_page_heading(page);
}

int ap_report_section_lines(int section) {
    int usable = 0, printed = 0, lines = 0, repeats = 0;
    rpt_page_status(section, &usable, &printed, &lines, &repeats);
    return lines;
}

namespace {

// The stored text of a field and a bound taken to the field's width: the
// bound padded with blanks; n its length without trailing blanks.
void field_and_bound(int slot, int element, int width, const char* bound, char* value, char* padded, size_t* n) {
    fld_get_data(element, value, slot);
    // Pads a short bound and cuts a long one to the field's width, which must not exceed AW_NAME,
    // the size of the caller's buffers.
    text_sprintf(padded, AW_NAME + 1, "%-*.*s", width, width, bound);
    *n = static_cast<size_t>(width);
    while (*n > 0 && padded[*n - 1] == ' ') --*n;
}

bool within(int slot, int element, int width, const char* from, const char* to, bool prefix) {
    char value[AW_NAME + 1] = {}, low[AW_NAME + 1], high[AW_NAME + 1];
    size_t nlow = 0, nhigh = 0;
    field_and_bound(slot, element, width, from, value, low, &nlow);
    field_and_bound(slot, element, width, to, value, high, &nhigh);
    const size_t whole = static_cast<size_t>(width);
    // With "12" as the upper bound, "129999" passes as a prefix (two bytes compared) but fails as
    // a whole text, since '9' is above the padding blank. A blank prefix bound has length 0 and
    // excludes nothing.
    return std::memcmp(value, low, prefix ? nlow : whole) >= 0 && std::memcmp(value, high, prefix ? nhigh : whole) <= 0;
}

}  // namespace

bool ap_text_within(int slot, int element, int width, const char* from, const char* to) {
    return within(slot, element, width, from, to, false);
}

bool ap_text_within_prefix(int slot, int element, int width, const char* from, const char* to) {
    return within(slot, element, width, from, to, true);
}

void ap_selection_defaults(ApVendorSelection* sel) {
    text_sprintf(sel->from_number, "%6s", "");
    // In byte order 'z' lies above the digits and both cases of letters, as the blank lies below
    // them.
    text_sprintf(sel->to_number, "%s", text_repeat('z', AW_VENDOR));
    text_sprintf(sel->from_name, "%30s", "");
    text_sprintf(sel->to_name, "%s", text_repeat('z', AW_NAME));
    text_sprintf(sel->from_code, "%6s", "");
    text_sprintf(sel->to_code, "%s", text_repeat('z', AW_VENDOR_CODE));
}

void ap_selection_bind(ApVendorSelection* sel, int screen) {
    // The operator's entries land in the selection itself, so it must outlive the use of the
    // screen.
    form_bind('S', screen, 1, sel->from_number);
    form_bind('S', screen, 2, sel->to_number);
    form_bind('S', screen, 3, sel->from_name);
    form_bind('S', screen, 4, sel->to_name);
    form_bind('S', screen, 5, sel->from_code);
    form_bind('S', screen, 6, sel->to_code);
}

// Tests the vendor in the buffer of slot v, so that record must have been read before the call.
bool ap_selection_holds(const ApVendorSelection* sel, int v, bool prefix) {
    auto within = prefix ? ap_text_within_prefix : ap_text_within;
    return within(v, AE_VENDOR_CODE, AW_VENDOR_CODE, sel->from_code, sel->to_code) &&
           within(v, AE_VENDOR, AW_VENDOR, sel->from_number, sel->to_number) &&
           within(v, AE_NAME, AW_NAME, sel->from_name, sel->to_name);
}

// The code bounds are not part of either key; ap_selection_holds has to apply them to the vendors
// the walk returns.
int ap_selection_range(const ApVendorSelection* sel, int vendors, int number_slot, int name_slot, int order,
                       VendorRange* out) {
    return ap_vendor_range_keys(vendors, number_slot, name_slot, order, sel->from_number, sel->to_number,
                                sel->from_name, sel->to_name, out);
}
