// KSAP24 "Vendor History": pages through a vendor's history lines in date
// order, 13 to a page.
#include <cstring>

#include "payables/model/payables.h"
#include "payables/model/programs.h"
#include "payables/model/vendors.h"
#include "runtime/data/btree.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/progstart.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"

namespace {

enum : int { S_VENDOR = 2, S_KEY_NUMBER = 3, S_KEY_NAME = 4, S_MORE = 5, S_LINES = 6 };
enum : int { W_HISTORY = 1 };
constexpr int ROWS = 13;

struct Files {
    int vendors, by_number, history, by_date, by_name;
};

Files f;
VendorFind vf;
const char* entries[] = {"", "View"};
char history_file[16];

// Bound to the screens.
char kind[2];
char more[2];

// The history key reached and the vendor's number (its first 6 bytes).
uint8_t key[AP_KEY_HISTORY];
uint8_t vendor_key[AP_KEY_HISTORY];

// The next history line of the vendor, read into the buffer: its record, or
// 0 after the last (a search failure shown).
int32_t next_line(uint8_t* at) {
    const int32_t r = key_find(at, AP_KEY_HISTORY, 1, f.by_date);
    if (r == -E_NO_KEY || r == -E_SHORT) return 0;
    if (r <= 0) {
        msg_show(W_HISTORY, r == 0 ? E_DAMAGED : -r, history_file);
        return 0;
    }
    if (std::memcmp(at, vendor_key, AW_VENDOR) != 0) return 0;
    int32_t n = r;
    return db_data_op(&n, f.history, 'G') == 0 ? r : 0;
}

// One page from the key reached; after the vendor's last line the next page
// begins at its first again.
void page() {
    int r = 0;
    for (; r < ROWS && next_line(key) > 0; ++r) {
        char k[AW_FLAG + 1] = {};
        fld_get_data(AE_KIND, k, f.history);
        kind[0] = k[0] == 'D' ? 'P' : 'I';
        kind[1] = '\0';
        form_show_fields(S_LINES, r + 1);
    }
    for (int k = r; k < ROWS; ++k) form_blank_fields(S_LINES, k + 1);
    uint8_t ahead[AP_KEY_HISTORY];
    std::memcpy(ahead, key, sizeof ahead);
    if (r < ROWS || next_line(ahead) == 0) std::memcpy(key, vendor_key, sizeof key);
}

void view() {
    while (ap_vendor_find(&vf, 0) == 0) {
        std::memset(vendor_key, 0, sizeof vendor_key);
        std::memcpy(vendor_key, vf.number_text, AW_VENDOR);
        std::memcpy(key, vendor_key, sizeof key);
        for (;;) {
            page();
            more[0] = 'Y';
            more[1] = '\0';
            int16_t state = 0;
            if (entry_run(S_MORE, 0, &state) != 0 || more[0] != 'Y') break;
        }
        for (int r = 0; r < ROWS; ++r) form_blank_fields(S_LINES, r + 1);
        form_blank_fields(S_MORE, 0);
        ap_vendor_blank(&vf);
    }
}

}  // namespace

int ksap24_main() {
    ap_program_start(24, "03.00", "Vendor History");

    f = Files{-1, -1, -1, -1, -1};
    FileRequest files[] = {
        {AP_FILE_VENDORS, 1, 0, &f.vendors},
        {AP_FILE_BY_NUMBER, 1, 0, &f.by_number},
        {AP_FILE_HISTORY, 1, 0, &f.history},
        {AP_FILE_HISTORY_BY_DATE, 1, 0, &f.by_date},
        {AP_FILE_BY_NAME, 1, 0, &f.by_name},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    ap_file_text(history_file, sizeof history_file, AP_FILE_HISTORY);

    ap_vendor_find_init(&vf, f.vendors, f.by_number, f.by_name);
    vf.show_screens[0] = S_VENDOR;
    form_bind('S', S_LINES, 1, kind);
    form_bind('S', S_MORE, 1, more);

    for (;;)
        if (menu_select(entries, 1, MENU_QUIT_TO_MODULE) == 1) view();
}
