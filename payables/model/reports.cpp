// Vendor ranges and page headings of the payables lists.
#include "payables/model/reports.h"

#include <cstring>

#include "runtime/data/btree.h"
#include "runtime/data/fields.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dates.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/report/report.h"
#include "runtime/screen/form.h"
#include "runtime/screen/msg.h"

namespace {

enum : int { WHERE_RANGE = 30 };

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
    const int e = build(vendors, r->index_slot, to_number, to_name, 2147483647, r->end);
    return e ? e : build(vendors, r->index_slot, from_number, from_name, 0, r->key);
}

int32_t ap_vendor_range_next(VendorRange* r) {
    const int32_t found = key_find(r->key, r->keylen, 1, r->index_slot);
    if (found == -E_NO_KEY || found == -E_SHORT) return 0;
    if (found <= 0) {
        const int e = found == 0 ? E_DAMAGED : -found;
        msg_show(WHERE_RANGE, e, r->file_text);
        return -e;
    }
    if (std::memcmp(r->key, r->end, static_cast<size_t>(r->keylen)) > 0) return 0;
    return found;
}

void ap_report_heading_values() {
    static char today[9], company[3], company_name[31];
    std::memcpy(today, dt_today_text, sizeof today);
    text_sprintf(company, "%s", prog_ctx.company);
    text_sprintf(company_name, "%.30s", reinterpret_cast<const char*>(prog_ctx.company_rec + CO_NAME));
    form_bind('R', 1, 1, today);
    form_bind('R', 1, 3, company);
    form_bind('R', 1, 4, company_name);
}

int ap_report_page_heading(int16_t* page) {
    ++*page;
    form_bind('R', 1, 2, page);
    return rpt_print_section(1, 0, 'N');
}

void ap_report_page_check(int section, int16_t* page) {
    int usable = 0, printed = 0, lines = 0, repeats = 0;
    rpt_page_status(section, &usable, &printed, &lines, &repeats);
    if (*page != 0 && printed + lines <= usable) return;
    if (*page != 0) rpt_new_page();
    ap_report_page_heading(page);
}
