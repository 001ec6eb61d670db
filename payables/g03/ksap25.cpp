// KSAP25 "Clear Vendor Totals": Month Clear sets every vendor's purchases of
// the month (18) to 0; Year Clear moves the year's purchases (17) into last
// year's (16) and sets the year's and the month's to 0. The vendor file is
// held exclusively.
//
// A Year Clear must never clear a vendor twice (the second would move the 0
// of the first into last year's purchases). Before it writes a vendor it
// notes in the vendor file's header that vendor's record and the year
// purchases it moves; a Year Clear stopped part-way (a read error, a kill) is
// taken up by the next one from the vendor noted: that vendor is passed over
// when it shows its clear written (last year's = the noted amount, the year
// and the month 0), the vendors after it are cleared.
#include <cstring>

#include "payables/model/payables.h"
#include "payables/model/programs.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/records.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"

namespace {

enum : int { S_COUNT = 2 };
enum : int { W_READ = 1, W_WRITE = 2, W_STOPPED = 3 };
enum : int { M_STOPPED = 132 };
enum : int { MONTH = 1, YEAR = 2 };

int vendors = -1;
char vendor_file[16];
const char* entries[] = {"", "Month Clear", "Year Clear"};
int32_t cleared;

// Where a stopped Year Clear goes on.
struct Note {
    int32_t reached;   // the vendor record, 0 none
    double moved;      // its year purchases when its clear began
    bool begun;        // its clear may have been written
};

int header(char op) {
    int32_t zero = 0;
    return db_access_record(AP_HEADER, &zero, vendors, op);
}

int read_note(Note* n) {
    *n = Note{};
    char begun[AW_FLAG + 1] = {};
    int e = header('G');
    if (!e) e = fld_get(AP_HEADER, AE_CLEAR_REACHED, &n->reached, vendors);
    if (!e) e = fld_get(AP_HEADER, AE_CLEAR_MOVED, &n->moved, vendors);
    if (!e) e = fld_get(AP_HEADER, AE_CLEAR_BEGUN, begun, vendors);
    n->begun = begun[0] == 'Y';
    return e;
}

int write_note(const Note& n) {
    int e = header('G');
    if (!e) e = fld_put(AP_HEADER, AE_CLEAR_REACHED, &n.reached, vendors);
    if (!e) e = fld_put(AP_HEADER, AE_CLEAR_MOVED, &n.moved, vendors);
    if (!e) e = fld_put(AP_HEADER, AE_CLEAR_BEGUN, n.begun ? "Y" : "N", vendors);
    if (!e) e = header('P');
    return e;
}

int read_vendor(int32_t rec) {
    int32_t n = rec;
    return db_data_op(&n, vendors, 'G');
}

// Tells the operator where the stopped Year Clear goes on.
void show_stopped(const Note& n) {
    char where[64];
    char number[AW_VENDOR + 1] = {};
    if (read_vendor(n.reached) == 0) fld_get_data(AE_VENDOR, number, vendors);
    for (int i = AW_VENDOR - 1; i >= 0 && (number[i] == ' ' || number[i] == '\0'); --i) number[i] = '\0';
    if (number[0]) text_sprintf(where, "at vendor %s", number);
    else text_sprintf(where, "at vendor record %ld", static_cast<long>(n.reached));
    msg_show(W_STOPPED, M_STOPPED, where);
}

// The vendor in the buffer shows the Year Clear of the note written.
bool clear_written(const Note& n) {
    return ap_round(ap_get_amount(vendors, AE_PURCHASES_LAST_YEAR)) == ap_round(n.moved) &&
           ap_round(ap_get_amount(vendors, AE_PURCHASES_YEAR)) == 0 &&
           ap_round(ap_get_amount(vendors, AE_PURCHASES_MONTH)) == 0;
}

// Clears vendor rec (read into the buffer): 0 or the error of a write.
int clear_vendor(int32_t rec, int choice) {
    const double zero = 0;
    int e = 0;
    if (choice == YEAR) {
        const double year = ap_get_amount(vendors, AE_PURCHASES_YEAR);
        e = write_note(Note{rec, year, true});
        if (!e) e = read_vendor(rec);
        if (!e) e = fld_put_data(AE_PURCHASES_LAST_YEAR, &year, vendors);
        if (!e) e = fld_put_data(AE_PURCHASES_YEAR, &zero, vendors);
    }
    if (!e) e = fld_put_data(AE_PURCHASES_MONTH, &zero, vendors);
    int32_t n = rec;
    return e ? e : db_data_op(&n, vendors, 'P');
}

void clear(int choice) {
    if (!msg_ask_sure()) return;
    DataFileHeader h{};
    Note note{};
    if (db_read_header_wait(&h, vendors) != 0 || read_note(&note) != 0) {
        msg_show(W_READ, E_SHORT, vendor_file);
        return;
    }
    int32_t from = 1;
    bool resumed = false;
    if (choice == YEAR && note.reached > 0) {
        show_stopped(note);
        from = note.reached;
        resumed = note.begun;
    }
    cleared = 0;
    form_show_fields(S_COUNT, 0);
    for (int32_t rec = from; rec <= h.highest; ++rec) {
        if (db_is_free(rec, vendors) != E_IN_USE) continue;
        int e = read_vendor(rec);
        if (e) {
            // Stopped here: the next Year Clear goes on at this vendor.
            msg_show(W_READ, e, vendor_file);
            if (choice == YEAR) write_note(Note{rec, 0, false});
            return;
        }
        if (resumed && rec == from && clear_written(note)) continue;
        if ((e = clear_vendor(rec, choice)) != 0) {
            msg_show(W_WRITE, e, vendor_file);
            return;
        }
        ++cleared;
        form_show_fields(S_COUNT, 0);
    }
    if (choice == YEAR && write_note(Note{}) != 0) msg_show(W_WRITE, E_SHORT, vendor_file);
}

}  // namespace

int ksap25_main() {
    ap_program_start(25, "03.00", "Clear Vendor Totals");
    FileRequest files[] = {
        {AP_FILE_VENDORS, 0, 1, &vendors},
        {0, 0, 0, nullptr},
    };
    db_open_files(prog_ctx.module, prog_ctx.company, files);
    ap_file_text(vendor_file, sizeof vendor_file, AP_FILE_VENDORS);
    form_bind('S', S_COUNT, 1, &cleared);

    for (;;) {
        const int choice = menu_select(entries, 2, MENU_QUIT_TO_MODULE);
        if (choice == MONTH || choice == YEAR) clear(choice);
    }
}
