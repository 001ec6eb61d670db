// KSIN55 "Import Data": brings physical counts and receipts from text files
// into the inventory files. An import template (name.tpl in the template
// directory of the control record) describes how a file is read: fixed
// columns or delimited fields. Template adds, changes and deletes templates;
// Print lists a template (Template Info) or tests a data file record by record
// (Data Test); Import reads a data file of the data directory and posts it
// with the import's files held alone.
#include <cstring>
#include <initializer_list>

#include "inventory/model/import_format.h"
#include "inventory/model/import_post.h"
#include "inventory/model/items.h"
#include "inventory/model/lists.h"
#include "inventory/model/program.h"
#include "inventory/model/programs.h"
#include "runtime/data/dict.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/platform/platform.h"
#include "runtime/report/report.h"
#include "runtime/screen/entry.h"
#include "runtime/screen/form.h"
#include "runtime/screen/menu.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen.h"

namespace {

// Screens 7 to 27 belong to the fixed layout and 28 to 42 to the delimited one, which also uses 49
// (mode) and 50 (quote). The step tables fixed_screen and delimited_screen set the order in which
// they are asked, not these numbers.
enum : int {
    S_FRAME = 1, S_AFTER_PRINT = 4, S_NAME = 5, S_TYPE = 6,
    S_FIXED_LABELS = 7, S_FIXED_WAREHOUSE = 8, S_FIXED_SERIAL = 9, S_FIXED_RECEIPTS = 21,
    S_LENGTH = 10, S_IF = 11, S_IL = 12, S_QF = 13, S_QL = 14, S_WYN = 15, S_WF = 16, S_WL = 17,
    S_SYN = 18, S_SF = 19, S_SL = 20, S_BASIS = 22, S_CF = 23, S_CL = 24, S_VF = 25, S_VL = 26, S_CONV = 27,
    S_DELIM_LABELS = 28, S_DELIM_RECEIPTS = 29, S_FIELD_DELIM = 31, S_RECORD_DELIM = 32, S_ITEM_FIELD = 33,
    S_QTY_FIELD = 34, S_D_WYN = 35, S_WH_FIELD = 36, S_D_SYN = 37, S_SERIAL_FIELD = 38, S_D_BASIS = 39,
    S_COST_FIELD = 40, S_VENDOR_FIELD = 41, S_D_CONV = 42, S_TEST_FRAME = 43, S_INFO_NAME = 44,
    S_TEST_TEMPLATE = 46, S_TEST_DATA = 47, S_TEST_RANGE = 48, S_MODE = 49, S_QUOTE = 50,
    S_IMPORT_TEMPLATE = 52, S_IMPORT_DATA = 53, S_IMPORT_WAREHOUSE = 54, S_IMPORT_RANGE = 55, S_PROGRESS = 56,
};

// Call sites shown with the messages.
enum : int { W_NAME = 1, W_FILE = 2, W_STEP = 3, W_RUN = 4 };
// All but the last are shown through refuse() when a template step is turned down; M_BAD_TEMPLATE
// comes from read_template when a stored template cannot be decoded.
enum : int { M_OVERLAP = 453, M_OUTSIDE = 454, M_BAD_DELIMITER = 455, M_SAME_DELIMITERS = 456, M_BAD_QUOTE = 457,
             M_BAD_TEMPLATE = 469 };

// File slots shared by the two request lists below. Both lists write into the same variables, so
// ksin55_main closes one list before it opens the other; with both open, the slots of the first
// would be lost.
struct Files {
    int items, by_number, details, serials, audit, conversions;
};
Files f;
FileRequest general[] = {
    {INV_FILE_ITEMS, 0, 0, &f.items},     {INV_FILE_BY_NUMBER, 0, 0, &f.by_number},
    {INV_FILE_DETAILS, 0, 0, &f.details}, {INV_FILE_SERIALS, 0, 0, &f.serials},
    {INV_FILE_AUDIT, 0, 0, &f.audit},     {INV_FILE_CONVERSIONS, 0, 0, &f.conversions},
    {0, 0, 0, nullptr},
};
// Opened quietly: a file another station holds is told with message 7.
FileRequest import_list[] = {
    {-INV_FILE_ITEMS, 0, 1, &f.items},     {-INV_FILE_BY_NUMBER, 0, 1, &f.by_number},
    {-INV_FILE_DETAILS, 0, 1, &f.details}, {-INV_FILE_SERIALS, 0, 1, &f.serials},
    {-INV_FILE_AUDIT, 0, 1, &f.audit},     {-INV_FILE_CONVERSIONS, 0, 0, &f.conversions},
    {0, 0, 0, nullptr},
};

// Read once at program start. Its switches warehouses, serials and vendor_costs decide which
// template steps are asked and which cost bases are accepted.
ItemControlRecord ctl;
// One context serves both Data Test and Import; each sets it up again with inv_import_init before
// it reads records.
ImportContext context;
// Two characters above the stored width: directory() may add a '/' after a text of full width, and
// then the ending zero.
char template_dir[IW_DIRECTORY + 2], data_dir[IW_DIRECTORY + 2];

// ---- values bound to the screens
char name_text[TPL_NAME_MAX + 1];
// One-letter answers held as texts for the form. template_maintain copies the first character into
// tpl.type and tpl.format, and back again when a stored template is shown.
char type_text[2], format_text[2];
// The single working template. The maintenance screens are bound straight to its members, so an
// entry changes it at once, while the file changes only in write_template. Printing and Import
// read their template into the same variable.
ImportTemplate tpl;
// The serial field is entered as text because "L" is allowed beside a number; step 10 of
// edit_delimited turns it into dl.serial_field.
char serial_text[6];
char import_template[TPL_NAME_MAX + 1], import_data[TPL_DATA_NAME_MAX + 1];
int16_t import_warehouse;
// Shared by the range screens of Data Test and Import. Both functions set it back to 1 to 32767
// when they start, so a range entered in one does not carry over into the other.
int32_t range_first = 1, range_last = 32767;
char errors_only[2] = "N";
int32_t progress_record;
double progress_count;
char progress_status[16];

// Aliases into tpl. They and the form bindings keep pointing at the right place when tpl is
// cleared or read again, because its storage never moves.
FixedImportLayout& fx = tpl.fixed;
DelimitedImportLayout& dl = tpl.delimited;

const char* const main_menu[] = {"", "Template", "Print", "Import"};
const char* const template_menu[] = {"", "Add", "Change", "Delete"};
const char* const print_menu[] = {"", "Template Info", "Data Test"};

// A directory text of the control record, cut at its first blank and ended
// with a '/'.
void directory(const char* stored, char* out) {
    // Copies up to the first blank, tab or the full width: "/data/in  " becomes "/data/in/". A
    // text that already ends in '/' is kept as it is.
    size_t n = 0;
    while (stored[n] && stored[n] != ' ' && stored[n] != '\t' && n < IW_DIRECTORY) ++n;
    std::memcpy(out, stored, n);
    // An empty text gets no '/', since that would turn "no directory" into the root directory;
    // names are then used without a prefix.
    if (n > 0 && out[n - 1] != '/') out[n++] = '/';
    out[n] = 0;
}

// Expects a name that check_name has already cut and accepted; "COUNTS" gives the template
// directory followed by "COUNTS.tpl".
void template_path(const char* name, char* path, size_t cap, const char* suffix = ".tpl") {
    text_sprintf(path, cap, "%s%s%s", template_dir, name, suffix);
}

// The name without its directory, as shown in messages and printed on the reports.
void file_name(const char* name, char* out, size_t cap) { text_sprintf(out, cap, "%s.tpl", name); }

// The library number of a system error of the file layer.
int file_error(int op) { return db_map_error(op, pl_errno); }

// A name as typed: blank, too long or not a plain name gives 62. A template
// name is cut at its first '.' (COUNTS.TPL is the template COUNTS).
int check_name(const char* typed, int max, char* out) {
    // Holds one character more than the longest data file name, so a name that is too long still
    // looks too long to the check below instead of being cut to a valid one.
    char cut[TPL_DATA_NAME_MAX + 2];
    text_sprintf(cut, sizeof cut, "%s", typed);
    // The limit passed in tells a template name from a data file name, so the two limits must stay
    // different. A leading '.' does not count as the start of a suffix: ".A.TPL" is cut to ".A",
    // not to an empty name.
    if (max == TPL_NAME_MAX)
        if (char* dot = std::strchr(cut + (cut[0] == '.' ? 1 : 0), '.')) *dot = 0;
    if (inv_import_plain_name(cut, max, out) != 0) {
        msg_show(W_NAME, E_INVALID, "");
        return 1;
    }
    return 0;
}

// ---- the template file

// Reads and validates the template of name: 0, or the error shown.
int read_template(const char* name, ImportTemplate* t, int exclusive, int* fd_out) {
    // Change and Delete pass fd_out and ask for the file alone: on 0 the open file then belongs to
    // the caller, who must close it. With a null fd_out it is closed here, and on an error it is
    // closed in either case and fd_out is left untouched.
    char path[200], shown[16];
    template_path(name, path, sizeof path);
    file_name(name, shown, sizeof shown);
    int fd = -1;
    if (pl_open(path, exclusive, &fd) != 0) {
        const int e = file_error(OP_OPEN);
        msg_show(W_FILE, e, shown);
        return e;
    }
    // One byte larger than the longest template, so that a longer file gives a count above that
    // size and the decoder can tell it from a complete one.
    uint8_t image[TPL_DELIMITED_OFFSET + TPL_DELIMITED_SIZE + 1];
    size_t got = 0;
    int e = pl_pread(fd, image, sizeof image, 0, &got) != 0 ? file_error(OP_RW) : 0;
    const char* what = nullptr;
    // The decoder's detail in what is not shown; any failure to decode is reported as
    // M_BAD_TEMPLATE with the file's name.
    if (!e && inv_template_decode(image, got, t, &what) != 0) e = M_BAD_TEMPLATE;
    if (e) {
        msg_show(W_FILE, e, shown);
        pl_close(fd);
        return e;
    }
    if (fd_out) *fd_out = fd;
    else pl_close(fd);
    return 0;
}

// Writes the template: into a file of its own first, which then takes the
// template's name, so that a failed write leaves the old template (Change)
// or none (Add), and an Add never replaces a template another station has
// just added (2). 0 or -1 (shown).
int write_template(char op, const char* name) {
    char path[200], temp[200], shown[16];
    template_path(name, path, sizeof path);
    const char* station = pl_getenv("TERMNO");
    // The station number keeps the working files of two stations apart: template COUNTS at station
    // 12 is written as "COUNTS.12$", and "0" stands in when TERMNO is not set.
    text_sprintf(temp, sizeof temp, "%s%s.%s$", template_dir, name, station ? station : "0");
    file_name(name, shown, sizeof shown);
    uint8_t image[296];
    const int n = inv_template_encode(tpl, image);
    int fd = -1;
    int e = 0;
    if (pl_create(temp, &fd) != 0) {
        msg_show(W_FILE, file_error(OP_CREATE), shown);
        return -1;
    }
    size_t put = 0;
    // A write that ends short without an error is also a failure; otherwise a cut template could
    // take the place of a good one.
    if (pl_pwrite(fd, image, size_t(n), 0, &put) != 0 || put != size_t(n)) e = file_error(OP_RW);
    pl_close(fd);
    // The last argument allows replacing an existing file, for Change only. An Add that meets a
    // template of that name fails here with 17, which is told as E_EXISTS.
    if (!e && pl_rename(temp, path, op == 'C') != 0) e = pl_errno == 17 ? E_EXISTS : file_error(OP_CREATE);
    if (e) {
        // Whether the write or the rename failed, the working file is still there under its own
        // name and has to go.
        pl_unlink(temp);
        msg_show(W_FILE, e, shown);
        return -1;
    }
    return 0;
}

// ---- template maintenance

bool inside(int x, int first, int last) { return first <= x && x <= last; }
// Both ranges include their ends: 1-10 and 10-15 overlap, 1-10 and 11-15 do not. A second range
// that starts at 0 is an unused field and never overlaps.
bool overlaps(int f1, int l1, int f2, int l2) { return f2 > 0 && f1 <= l2 && f2 <= l1; }
bool warehouse_yes() { return fx.warehouse_answer[0] == 'Y'; }
bool serial_yes() { return fx.serial_answer[0] == 'Y'; }

void blank_name_screens() {
    form_blank_fields(S_NAME, 0);
    form_blank_fields(S_TYPE, 0);
}

// One field screen: 0 taken, 45 Esc.
int ask(int screen) {
    // Other results of the entry put the same screen up again. E_NOT_LOADED is passed on as Esc,
    // because asking again for a screen that is not loaded would never end.
    for (;;) {
        int16_t state = 0;
        const int rc = entry_run(screen, 0, &state);
        if (rc == 0 || rc == E_BACK) return rc;
        if (rc == E_NOT_LOADED) return E_BACK;
    }
}

// The fixed 1 lets callers write "return refuse(...)" for a refused step and "next = refuse(...)
// == 0" to stay on the present step.
int refuse(int code) {
    msg_show(W_STEP, code, "");
    return 1;
}

// The column checks of fixed step s: 0 accepted, else refused (shown).
int fixed_check(int s) {
    // The cases are the step numbers of fixed_screen; columns count from 1 and may not pass the
    // record length. A step is compared only with fields asked before it. That is enough because
    // after going back the operator passes the later steps again, where an early change is checked
    // against the later columns.
    const int L = fx.record_length;
    switch (s) {
    case 1: return fx.record_length < 1 ? refuse(E_INVALID) : fx.record_length > IMPORT_RECORD_MAX ? refuse(M_OUTSIDE) : 0;
    case 2: return fx.item_first < 1 || fx.item_first > L ? refuse(M_OUTSIDE) : 0;
    case 3: return fx.item_last < fx.item_first || fx.item_last > L ? refuse(M_OUTSIDE) : 0;
    case 4:
        if (fx.quantity_first < 1 || fx.quantity_first > L) return refuse(M_OUTSIDE);
        // Only the first column is known yet. With the item in 11-20, a quantity starting at 15 is
        // refused here, while one starting at 5 passes and is refused at step 5 if it ends at 12.
        return inside(fx.quantity_first, fx.item_first, fx.item_last) ? refuse(M_OVERLAP) : 0;
    case 5:
        if (fx.quantity_last < fx.quantity_first || fx.quantity_last > L) return refuse(M_OUTSIDE);
        return overlaps(fx.item_first, fx.item_last, fx.quantity_first, fx.quantity_last) ? refuse(M_OVERLAP) : 0;
    case 7:
        if (fx.warehouse_first < 1 || fx.warehouse_first > L) return refuse(M_OUTSIDE);
        return inside(fx.warehouse_first, fx.item_first, fx.item_last) ||
                       inside(fx.warehouse_first, fx.quantity_first, fx.quantity_last)
                   ? refuse(M_OVERLAP) : 0;
    case 8: {
        if (fx.warehouse_last < fx.warehouse_first || fx.warehouse_last > L) return refuse(M_OUTSIDE);
        const int a = fx.warehouse_first, b = fx.warehouse_last;
        return overlaps(a, b, fx.item_first, fx.item_last) || overlaps(a, b, fx.quantity_first, fx.quantity_last)
                   ? refuse(M_OVERLAP) : 0;
    }
    case 10:
    case 11: {
        // Step 10 knows only the first serial column and checks it as a range of one; step 11
        // repeats the check with the real last column.
        const int a = fx.serial_first, b = s == 10 ? fx.serial_first : fx.serial_last;
        if (a < 1 || a > L || b < a || b > L) return refuse(M_OUTSIDE);
        bool o = overlaps(a, b, fx.item_first, fx.item_last) || overlaps(a, b, fx.quantity_first, fx.quantity_last);
        if (warehouse_yes()) o = o || overlaps(a, b, fx.warehouse_first, fx.warehouse_last);
        return o ? refuse(M_OVERLAP) : 0;
    }
    case 14:
    case 15:
    case 16:
    case 17: {
        // Steps 14 and 15 are the cost columns, 16 and 17 the vendor columns. The first step of
        // each pair checks a range of one column, the second the whole range.
        const bool cost = s <= 15;
        const int a = cost ? fx.cost_first : fx.vendor_first;
        const int b = s == 14 || s == 16 ? a : cost ? fx.cost_last : fx.vendor_last;
        if (a < 1 || a > L || b < a || b > L) return refuse(M_OUTSIDE);
        bool o = overlaps(a, b, fx.item_first, fx.item_last) || overlaps(a, b, fx.quantity_first, fx.quantity_last);
        if (warehouse_yes()) o = o || overlaps(a, b, fx.warehouse_first, fx.warehouse_last);
        if (serial_yes()) o = o || overlaps(a, b, fx.serial_first, fx.serial_last);
        // The cost columns were asked before the vendor's, so only the vendor check looks at them,
        // and only for a basis that reads a cost; otherwise they are not in use.
        if (!cost && inv_basis_reads_cost(fx.basis)) o = o || overlaps(a, b, fx.cost_first, fx.cost_last);
        return o ? refuse(M_OVERLAP) : 0;
    }
    default: return 0;
    }
}

// Indexed by the step of edit_fixed. The zeros at 12 and 19 are the two possible ends, which
// edit_fixed handles before it asks for a screen; a step added here also moves the numbers in
// fixed_check and fixed_back.
const int fixed_screen[] = {0, S_LENGTH, S_IF, S_IL, S_QF, S_QL, S_WYN, S_WF, S_WL, S_SYN, S_SF, S_SL, 0,
                            S_BASIS, S_CF, S_CL, S_VF, S_VL, S_CONV, 0};

void set_answer(char* a, bool yes) {
    a[0] = yes ? 'Y' : 'N';
    a[1] = 0;
}

// The step before `step` of the fixed layout, by the answers given.
int fixed_back(int step) {
    // Must undo the jumps that edit_fixed makes, so that Esc lands on the last step really asked.
    // From step 9 that is 8 with a warehouse column, 6 when the answer was N, and 5 when the
    // control record has no warehouses.
    switch (step) {
    case 9: return warehouse_yes() && ctl.warehouses ? 8 : ctl.warehouses ? 6 : 5;
    case 12:
    // Without serials the step before is whatever came before step 9, so the warehouse rule is
    // applied again through the same function.
    case 13: return serial_yes() && ctl.serials ? 11 : ctl.serials ? 9 : fixed_back(9);
    case 16: return fx.basis == BASIS_VENDOR ? 13 : 15;
    // From the final question: the basis itself when no columns follow it, the last cost column
    // for the other bases up to 3, and the conversion answer for the vendor bases.
    case 19: return fx.basis == BASIS_CURRENT ? 13 : fx.basis <= 3 ? 15 : 18;
    default: return step - 1;
    }
}

void show_fixed_receipts() {
    form_draw(S_FIXED_RECEIPTS);
    form_show_fields(S_BASIS, 0);
    // Shows just the columns the basis uses, so that zeros of unused fields do not appear as
    // entries: no cost columns for BASIS_CURRENT and BASIS_VENDOR, and vendor columns and
    // conversion only above 3.
    if (fx.basis != BASIS_CURRENT && fx.basis != BASIS_VENDOR) {
        form_show_fields(S_CF, 0);
        form_show_fields(S_CL, 0);
    }
    if (fx.basis > 3) {
        form_show_fields(S_VF, 0);
        form_show_fields(S_VL, 0);
        form_show_fields(S_CONV, 0);
    }
}

// The end of a layout's steps: writes the template, clears the layout's
// screens and the name's. 0 written, -1 not (shown).
int finish(char op, void (*clear)()) {
    // The screens are cleared even when the write failed, and the entries are not offered again.
    // The -1 makes template_maintain return to the main menu.
    const int r = write_template(op, name_text);
    clear();
    blank_name_screens();
    return r == 0 ? 0 : -1;
}

void clear_fixed() {
    for (int s : {S_FIXED_LABELS, S_FIXED_WAREHOUSE, S_FIXED_SERIAL, S_FIXED_RECEIPTS}) scr_reset(s);
}

// 0 written, 45 left by Esc, other: an error already shown.
int edit_fixed(char op) {
    // Runs the numbered steps of the layout: skip what the control record does not have, ask,
    // check, then move on. A refused step is asked again, Esc goes through fixed_back, and No at
    // the final question returns to the last step asked. Nothing reaches the disk before finish().
    for (int s : {S_FIXED_LABELS, S_FIXED_WAREHOUSE, S_FIXED_SERIAL}) form_draw(s);
    if (op == 'A') {
        std::memset(&fx, 0, sizeof fx);
        set_answer(fx.warehouse_answer, false);
        set_answer(fx.serial_answer, false);
        set_answer(fx.conversion_answer, false);
    }
    for (int s : {S_LENGTH, S_IF, S_IL, S_QF, S_QL}) form_show_fields(s, 0);
    if (ctl.warehouses)
        for (int s : {S_WYN, S_WF, S_WL}) form_show_fields(s, 0);
    if (ctl.serials)
        for (int s : {S_SYN, S_SF, S_SL}) form_show_fields(s, 0);
    const bool receipts = tpl.type == TPL_RECEIPTS;
    if (receipts && op == 'C') show_fixed_receipts();
    int step = 1;
    for (;;) {
        // Forced to N with zero columns, also in Change: a template made while warehouses were in
        // use loses its warehouse columns when it is saved after the switch has been turned off.
        if (step == 6 && !ctl.warehouses) {
            set_answer(fx.warehouse_answer, false);
            fx.warehouse_first = fx.warehouse_last = 0;
            step = 9;
        }
        if (step == 9 && !ctl.serials) {
            set_answer(fx.serial_answer, false);
            fx.serial_first = fx.serial_last = 0;
            step = 12;
        }
        // Counts and receipts part here: a count template ends with the question, a receipt
        // template goes on to the cost basis. Steps 6 and 9 jump forward in order, so with both
        // switches off step 6 arrives here in the same pass.
        if (step == 12) {
            if (!receipts) {
                if (!msg_ask_sure()) {
                    step = fixed_back(12);
                    continue;
                }
                return finish(op, clear_fixed);
            }
            show_fixed_receipts();
            step = 13;
        }
        if (step == 19) {
            if (!msg_ask_sure()) {
                step = fixed_back(19);
                continue;
            }
            return finish(op, clear_fixed);
        }
        if (ask(fixed_screen[step]) == E_BACK) {
            if (step == 1) {
                clear_fixed();
                return E_BACK;
            }
            // The receipts part is taken off the screen when the operator backs out of its first
            // step; step 12 draws it again on the way forward.
            if (step == 13) {
                scr_reset(S_FIXED_RECEIPTS);
                step = fixed_back(13);
            } else {
                step = fixed_back(step);
            }
            continue;
        }
        if (fixed_check(step) != 0) continue;
        switch (step) {
        case 6:
            // Columns left from an earlier Y are set to zero, since later code takes a first
            // column above 0 as a field in use.
            if (!warehouse_yes()) {
                fx.warehouse_first = fx.warehouse_last = 0;
                form_blank_fields(S_WF, 0);
                form_blank_fields(S_WL, 0);
                step = 9;
                continue;
            }
            break;
        case 9:
            if (!serial_yes()) {
                fx.serial_first = fx.serial_last = 0;
                form_blank_fields(S_SF, 0);
                form_blank_fields(S_SL, 0);
                step = 12;
                continue;
            }
            break;
        case 13:
            if (fx.basis < 1 || fx.basis > 6) {
                refuse(E_INVALID);
                continue;
            }
            // Bases 4 to 6 need vendor costs, so they are refused while the control record has
            // them switched off.
            if (fx.basis > 3 && !ctl.vendor_costs) {
                refuse(147);
                continue;
            }
            // Clears what an earlier choice of basis may have left, so the saved template has no
            // vendor columns that its basis does not use.
            if (fx.basis < 4) {
                fx.vendor_first = fx.vendor_last = 0;
                fx.conversion_answer[0] = ' ';
                for (int s : {S_VF, S_VL, S_CONV}) form_blank_fields(s, 0);
            }
            // Neither of these reads a cost column. BASIS_CURRENT goes straight to the final
            // question at 19, BASIS_VENDOR to the vendor columns at 16; other bases continue with
            // the cost at 14.
            if (fx.basis == BASIS_CURRENT || fx.basis == BASIS_VENDOR) {
                fx.cost_first = fx.cost_last = 0;
                form_blank_fields(S_CF, 0);
                form_blank_fields(S_CL, 0);
                step = fx.basis == BASIS_CURRENT ? 19 : 16;
                continue;
            }
            break;
        case 15:
            if (fx.basis <= 3) {
                step = 19;
                continue;
            }
            break;
        default: break;
        }
        ++step;
    }
}

// The delimiter steps: 0 accepted, else refused (shown).
int delimiter_check(const char* typed) {
    // Works on a copy, so the typed text is not changed here. The code returned by the template
    // check is itself the message shown.
    char t[TPL_DELIMITER_SIZE];
    text_sprintf(t, sizeof t, "%s", typed);
    size_t n = std::strlen(t);
    while (n > 0 && t[n - 1] == ' ') t[--n] = 0;
    const int r = inv_template_check_delimiter(t);
    return r ? refuse(r) : 0;
}

void trim(char* t) {
    size_t n = std::strlen(t);
    while (n > 0 && t[n - 1] == ' ') t[--n] = 0;
}

void clear_delimited() {
    scr_reset(S_DELIM_LABELS);
    scr_reset(S_DELIM_RECEIPTS);
}

bool d_warehouse() { return dl.warehouse_field > 0; }
// Tested against zero rather than for a positive number, because TPL_LAST_FIELD also stands for a
// serial field in use.
bool d_serial() { return dl.serial_field != 0; }
// The delimited layout stores only field numbers, not the Y/N answers. edit_delimited derives
// these two texts from the numbers when it starts, and the steps keep both in agreement.
char d_warehouse_yn[2], d_serial_yn[2];

int delimited_back(int step) {
    switch (step) {
    // In matched pair mode the quote step 4 is skipped, so Esc from the item field goes back to
    // the mode.
    case 5: return dl.mode[0] == TPL_MODE_PAIR ? 3 : 4;
    case 9: return d_warehouse_yn[0] == 'Y' && ctl.warehouses ? 8 : ctl.warehouses ? 7 : 6;
    case 11:
    case 12: return d_serial_yn[0] == 'Y' && ctl.serials ? 10 : ctl.serials ? 9 : delimited_back(9);
    case 14: return dl.basis == BASIS_VENDOR ? 12 : 13;
    case 16: return dl.basis == BASIS_CURRENT ? 12 : dl.basis <= 3 ? 13 : 15;
    default: return step - 1;
    }
}

// Indexed by the step of edit_delimited; the zeros at 11 and 16 are the ends for counts and for
// receipts, handled before a screen is asked.
const int delimited_screen[] = {0, S_FIELD_DELIM, S_RECORD_DELIM, S_MODE, S_QUOTE, S_ITEM_FIELD, S_QTY_FIELD,
                                S_D_WYN, S_WH_FIELD, S_D_SYN, S_SERIAL_FIELD, 0, S_D_BASIS, S_COST_FIELD,
                                S_VENDOR_FIELD, S_D_CONV, 0};

void show_delimited_receipts() {
    // Unlike the fixed layout, where the receipts part is added below the steps already shown,
    // this one replaces the field screen. Esc from step 12 therefore has to draw the fields again.
    scr_reset(S_DELIM_LABELS);
    form_draw(S_DELIM_RECEIPTS);
    form_show_fields(S_D_BASIS, 0);
    if (dl.basis > 1 && dl.basis != BASIS_VENDOR) form_show_fields(S_COST_FIELD, 0);
    if (dl.basis > 3) {
        form_show_fields(S_VENDOR_FIELD, 0);
        form_show_fields(S_D_CONV, 0);
    }
}

void show_delimited_fields() {
    form_draw(S_DELIM_LABELS);
    for (int s : {S_FIELD_DELIM, S_RECORD_DELIM, S_ITEM_FIELD, S_QTY_FIELD, S_MODE}) form_show_fields(s, 0);
    if (dl.mode[0] != TPL_MODE_PAIR) form_show_fields(S_QUOTE, 0);
    if (ctl.warehouses) {
        form_show_fields(S_D_WYN, 0);
        form_show_fields(S_WH_FIELD, 0);
    }
    if (ctl.serials) {
        form_show_fields(S_D_SYN, 0);
        form_show_fields(S_SERIAL_FIELD, 0);
    }
}

int edit_delimited(char op) {
    if (op == 'A') {
        std::memset(&dl, 0, sizeof dl);
        dl.mode[0] = TPL_MODE_SINGLE;
        set_answer(dl.conversion_answer, false);
    }
    // A field whose switch is off in the control record is dropped from the working template, so
    // saving a Change removes it from the file; leaving by Esc keeps the stored template as it
    // was.
    const bool wh = ctl.warehouses && dl.warehouse_field > 0;
    set_answer(d_warehouse_yn, wh);
    if (!wh) dl.warehouse_field = 0;
    const bool se = ctl.serials && (dl.serial_field > 0 || dl.serial_field == TPL_LAST_FIELD);
    set_answer(d_serial_yn, se);
    if (!se) dl.serial_field = 0;
    // A number is set right-aligned in five characters, 7 as "    7", which is why step 10 skips
    // leading blanks before it reads the text.
    if (dl.serial_field == TPL_LAST_FIELD) text_sprintf(serial_text, "L");
    else if (dl.serial_field > 0) text_sprintf(serial_text, "%5d", dl.serial_field);
    else serial_text[0] = 0;
    show_delimited_fields();
    const bool receipts = tpl.type == TPL_RECEIPTS;
    int step = 1;
    for (;;) {
        // The order of these tests matters: with neither warehouses nor serials, step 7 becomes 9
        // and then 11 in a single pass, and no screen of a switched-off field is asked.
        if (step == 7 && !ctl.warehouses) step = 9;
        if (step == 9 && !ctl.serials) step = 11;
        if (step == 11) {
            if (!receipts) {
                if (!msg_ask_sure()) {
                    step = delimited_back(11);
                    continue;
                }
                return finish(op, clear_delimited);
            }
            show_delimited_receipts();
            step = 12;
        }
        if (step == 16) {
            if (!msg_ask_sure()) {
                step = delimited_back(16);
                continue;
            }
            return finish(op, clear_delimited);
        }
        if (ask(delimited_screen[step]) == E_BACK) {
            if (step == 1) {
                scr_reset(S_DELIM_LABELS);
                return E_BACK;
            }
            if (step == 12) {
                scr_reset(S_DELIM_RECEIPTS);
                show_delimited_fields();
            }
            step = delimited_back(step);
            continue;
        }
        // Cases that end with break leave the move to this flag: false asks the same step again.
        // Cases that jump set step themselves and use continue, so the increment at the end does
        // not add to it.
        bool next = true;
        switch (step) {
        case 1:
        case 2: {
            char* typed = step == 1 ? dl.field_typed : dl.record_typed;
            trim(typed);
            if (delimiter_check(typed) != 0) {
                next = false;
                break;
            }
            uint8_t* out = step == 1 ? dl.field_delimiter : dl.record_delimiter;
            inv_template_convert_delimiter(typed, out);
            // Compared after conversion, so two different ways of typing the same bytes count as
            // equal. A later change of the field delimiter is caught too, as step 2 is passed
            // again on the way forward.
            if (step == 2 && std::strcmp(reinterpret_cast<char*>(dl.field_delimiter),
                                         reinterpret_cast<char*>(dl.record_delimiter)) == 0)
                next = refuse(M_SAME_DELIMITERS) == 0;
            break;
        }
        case 3:
            // Matched pair mode has no separate quote, so one entered earlier is cleared and the
            // quote step left out.
            if (dl.mode[0] == TPL_MODE_PAIR) {
                dl.quote = 0;
                dl.quote_typed[0] = 0;
                form_blank_fields(S_QUOTE, 0);
                step = 5;
                continue;
            }
            break;
        case 4:
            trim(dl.quote_typed);
            // A quote of 0 means none. It clashes with a delimiter only when that delimiter is
            // exactly this one character; a longer delimiter that merely begins with it is
            // accepted.
            if (inv_template_convert_quote(dl.quote_typed, &dl.quote) != 0) {
                next = refuse(M_BAD_QUOTE) == 0;
            } else if (dl.quote && ((dl.field_delimiter[0] == dl.quote && !dl.field_delimiter[1]) ||
                                    (dl.record_delimiter[0] == dl.quote && !dl.record_delimiter[1]))) {
                next = refuse(M_SAME_DELIMITERS) == 0;
            }
            break;
        case 5: next = dl.item_field >= 1 || refuse(E_INVALID) == 0; break;
        case 6:
            if (dl.quantity_field < 1) next = refuse(E_INVALID) == 0;
            else if (dl.quantity_field == dl.item_field) next = refuse(M_OVERLAP) == 0;
            break;
        case 7:
            if (d_warehouse_yn[0] != 'Y') {
                dl.warehouse_field = 0;
                form_blank_fields(S_WH_FIELD, 0);
                step = 9;
                continue;
            }
            break;
        case 8:
            if (dl.warehouse_field < 1) next = refuse(E_INVALID) == 0;
            else if (dl.warehouse_field == dl.item_field || dl.warehouse_field == dl.quantity_field)
                next = refuse(M_OVERLAP) == 0;
            break;
        case 9:
            if (d_serial_yn[0] != 'Y') {
                dl.serial_field = 0;
                serial_text[0] = 0;
                form_blank_fields(S_SERIAL_FIELD, 0);
                step = 11;
                continue;
            }
            break;
        case 10: {
            trim(serial_text);
            const char* t = serial_text;
            while (*t == ' ') ++t;
            double v = 0;
            // "L" selects the last field of the record; otherwise a whole number from 1 to 999 is
            // needed. " 12" gives 12, while "2.5" is refused because it differs from its whole
            // part 2. The range is tested before the conversion to int, which a huge value would
            // overflow.
            if (std::strcmp(t, "L") == 0) {
                dl.serial_field = TPL_LAST_FIELD;
            } else if (!inv_import_parse_number(t, &v) || v < 1 || v > 999 || v != double(int(v))) {
                next = refuse(E_INVALID) == 0;
                break;
            } else {
                dl.serial_field = int16_t(v);
            }
            if (dl.serial_field == dl.item_field || dl.serial_field == dl.quantity_field ||
                (d_warehouse() && dl.serial_field == dl.warehouse_field))
                next = refuse(M_OVERLAP) == 0;
            break;
        }
        case 12:
            if (dl.basis < 1 || dl.basis > 6) {
                next = refuse(E_INVALID) == 0;
                break;
            }
            if (dl.basis > 3 && !ctl.vendor_costs) {
                next = refuse(147) == 0;
                break;
            }
            // As in the fixed layout, entries of an earlier vendor basis are cleared so that they
            // are not saved with a basis that ignores them.
            if (dl.basis < 4) {
                dl.vendor_field = 0;
                dl.conversion_answer[0] = 0;
                form_blank_fields(S_VENDOR_FIELD, 0);
                form_blank_fields(S_D_CONV, 0);
            }
            // BASIS_CURRENT has no more fields and goes to the final question at 16; BASIS_VENDOR
            // skips the cost field and continues with the vendor at 14.
            if (dl.basis == BASIS_CURRENT || dl.basis == BASIS_VENDOR) {
                dl.cost_field = 0;
                form_blank_fields(S_COST_FIELD, 0);
                step = dl.basis == BASIS_CURRENT ? 16 : 14;
                continue;
            }
            break;
        case 13: {
            const int16_t c = dl.cost_field;
            if (c < 1) next = refuse(E_INVALID) == 0;
            else if (c == dl.item_field || c == dl.quantity_field || (d_warehouse() && c == dl.warehouse_field) ||
                     (d_serial() && c == dl.serial_field))
                next = refuse(M_OVERLAP) == 0;
            else if (dl.basis <= 3) {
                step = 16;
                continue;
            }
            break;
        }
        case 14: {
            // The cost field is compared only when the basis has one; for BASIS_VENDOR it was set
            // to 0 at step 12.
            const int16_t v = dl.vendor_field;
            if (v < 1) next = refuse(E_INVALID) == 0;
            else if (v == dl.item_field || v == dl.quantity_field || (d_warehouse() && v == dl.warehouse_field) ||
                     (d_serial() && v == dl.serial_field) || (dl.basis != BASIS_VENDOR && v == dl.cost_field))
                next = refuse(M_OVERLAP) == 0;
            break;
        }
        default: break;
        }
        if (next) ++step;
    }
}

// "Template": Add, Change, Delete.
void template_maintain() {
    // The outer loop is the menu, the inner one asks for names. A finished Add or Change returns
    // to the menu, Esc goes back to the name, a Delete asks for the next name, and a failed write
    // leaves the function.
    form_draw(S_NAME);
    form_draw(S_TYPE);
    for (;;) {
        const int choice = menu_select(template_menu, 3, MENU_QUIT_RETURNS);
        if (choice < 1) {
            scr_reset(0);
            form_draw(S_FRAME);
            return;
        }
        const char op = choice == 1 ? 'A' : choice == 2 ? 'C' : 'D';
        for (;;) {
            // Cleared before each name, so nothing of the template handled before can get into the
            // next one.
            name_text[0] = 0;
            std::memset(&tpl, 0, sizeof tpl);
            type_text[0] = format_text[0] = 0;
            if (ask(S_NAME) == E_BACK) {
                blank_name_screens();
                break;
            }
            char name[TPL_NAME_MAX + 1];
            if (check_name(name_text, TPL_NAME_MAX, name) != 0) continue;
            // The name goes back to the screen as it will be used: "COUNTS.TPL" is shown as
            // "COUNTS".
            text_sprintf(name_text, "%s", name);
            form_show_fields(S_NAME, 0);
            char path[200], shown[16];
            template_path(name_text, path, sizeof path);
            file_name(name_text, shown, sizeof shown);
            if (op == 'A') {
                // Tells the operator before the whole layout has been entered. The rename in
                // write_template still decides, as another station may add the same name
                // meanwhile.
                if (pl_exists(path)) {
                    msg_show(W_FILE, E_EXISTS, shown);
                    continue;
                }
                int r = E_BACK;
                // Esc at a layout's first step returns to the type and format question; Esc at
                // that question ends the loop with r still E_BACK, which leads back to the name.
                while (r == E_BACK) {
                    if (ask(S_TYPE) == E_BACK) break;
                    tpl.type = type_text[0];
                    tpl.format = format_text[0];
                    r = tpl.format == TPL_FORMAT_DELIMITED ? edit_delimited('A') : edit_fixed('A');
                }
                if (r == 0) break;
                if (r == E_BACK) continue;
                return;
            }
            int fd = -1;
            if (read_template(name_text, &tpl, 1, &fd) != 0) continue;
            // Used here for the ending zero; the letter it sets is replaced by the template's own
            // on the next line.
            set_answer(type_text, false);
            type_text[0] = tpl.type;
            set_answer(format_text, false);
            format_text[0] = tpl.format;
            form_show_fields(S_TYPE, 0);
            if (op == 'D') {
                const bool yes = msg_ask_sure();
                pl_close(fd);
                if (yes && pl_unlink(path) != 0) msg_show(W_FILE, file_error(OP_DELETE), shown);
                blank_name_screens();
                continue;
            }
            // The template stays held alone while it is changed.
            const int r = tpl.format == TPL_FORMAT_DELIMITED ? edit_delimited('C') : edit_fixed('C');
            pl_close(fd);
            blank_name_screens();
            if (r == 0) break;
            if (r == E_BACK) continue;
            return;
        }
    }
}

// ---- printing

void bind_text(int section, int field, char* text, size_t cap) { inv_report_bind(section, field, text, cap); }

// Template Info: 45 when the operator leaves it.
int template_info() {
    // The form keeps the address of this local text, so the binding is good only while the
    // function runs and is made anew on each call.
    char info_name[TPL_NAME_MAX + 1] = {};
    form_bind('S', S_INFO_NAME, 1, info_name);
    form_draw(S_INFO_NAME);
    for (;;) {
        info_name[0] = 0;
        if (ask(S_INFO_NAME) == E_BACK) {
            scr_reset(S_INFO_NAME);
            return E_BACK;
        }
        char name[TPL_NAME_MAX + 1];
        if (check_name(info_name, TPL_NAME_MAX, name) != 0) continue;
        if (read_template(name, &tpl, 0, nullptr) != 0) continue;
        if (rpt_open() != 0) return E_BACK;
        // A layout was already chosen in print_menu_run and opened by rpt_open, so backing out of
        // the destination must close it before the name is asked again.
        if (rpt_choose_destination() == E_BACK) {
            rpt_close_layout();
            continue;
        }
        ReportHeading h;
        ReportPage page{0, 1, 0};
        inv_bind_heading(&h, &page, 3, 4, 1, 2);
        // The report fields are bound to these variables by address and read when a line is
        // printed, so they must hold their values until the report is finished.
        char file[16], type[24], yes1[4], yes2[4], yes3[4], serial[8], mode[16], ftyped[32], rtyped[32], quote[8],
            basis_text[40];
        // The index is the field number in the print section, which leaves gaps where a field is
        // text: 10 and 14 are the Yes/No fields of the fixed layout.
        double v[18] = {};
        file_name(name, file, sizeof file);
        text_sprintf(type, "%s", tpl.type == TPL_COUNTS ? "Physical Inventory" : "Inventory Receipts");
        const bool fixed = tpl.format == TPL_FORMAT_FIXED;
        const int basis = fixed ? fx.basis : dl.basis;
        text_sprintf(basis_text, "%s", inv_basis_text(basis));
        // Each format has a section of its own for the fields and for the receipts part: 2 and 3
        // for fixed, 4 and 5 for delimited.
        const int detail = fixed ? 2 : 4, receipts = fixed ? 3 : 5;
        bind_text(detail, 1, file, sizeof file);
        bind_text(detail, 2, type, sizeof type);
        if (fixed) {
            const int16_t cols[] = {fx.record_length, fx.item_first, fx.item_last, fx.quantity_first,
                                    fx.quantity_last, fx.warehouse_first, fx.warehouse_last, fx.serial_first,
                                    fx.serial_last};
            // Both columns count: 5 to 14 gives a width of 10. An unused field has first column 0
            // and prints a width of 0 instead of 1.
            auto width = [](int a, int b) { return a > 0 ? double(b - a + 1) : 0.0; };
            v[3] = cols[0];
            v[4] = cols[1], v[5] = cols[2], v[6] = width(cols[1], cols[2]);
            v[7] = cols[3], v[8] = cols[4], v[9] = width(cols[3], cols[4]);
            v[11] = cols[5], v[12] = cols[6], v[13] = width(cols[5], cols[6]);
            v[15] = cols[7], v[16] = cols[8], v[17] = width(cols[7], cols[8]);
            for (int k : {3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 15, 16, 17}) inv_report_bind(2, k, &v[k]);
            text_sprintf(yes1, "%s", fx.warehouse_first > 0 ? "Yes" : "No");
            text_sprintf(yes2, "%s", fx.serial_first > 0 ? "Yes" : "No");
            bind_text(2, 10, yes1, sizeof yes1);
            bind_text(2, 14, yes2, sizeof yes2);
        } else {
            text_sprintf(ftyped, "%s", dl.field_typed);
            text_sprintf(rtyped, "%s", dl.record_typed);
            text_sprintf(quote, "%s", dl.quote_typed);
            bind_text(4, 3, ftyped, sizeof ftyped);
            bind_text(4, 4, rtyped, sizeof rtyped);
            v[5] = dl.item_field, v[6] = dl.quantity_field, v[8] = dl.warehouse_field;
            for (int k : {5, 6, 8}) inv_report_bind(4, k, &v[k]);
            text_sprintf(yes1, "%s", dl.warehouse_field > 0 ? "Yes" : "No");
            text_sprintf(yes2, "%s", dl.serial_field != 0 ? "Yes" : "No");
            if (dl.serial_field == TPL_LAST_FIELD) text_sprintf(serial, "Last");
            else if (dl.serial_field > 0) text_sprintf(serial, "%5d", dl.serial_field);
            else serial[0] = 0;
            text_sprintf(mode, "%s", dl.mode[0] == TPL_MODE_PAIR ? "Matched Pair" : "Single");
            bind_text(4, 7, yes1, sizeof yes1);
            bind_text(4, 9, yes2, sizeof yes2);
            bind_text(4, 10, serial, sizeof serial);
            bind_text(4, 11, mode, sizeof mode);
            bind_text(4, 12, quote, sizeof quote);
        }
        double r[10] = {};
        r[1] = basis;
        inv_report_bind(receipts, 1, &r[1]);
        bind_text(receipts, 2, basis_text, sizeof basis_text);
        text_sprintf(yes3, "%s", (fixed ? fx.conversion_answer[0] : dl.conversion_answer[0]) == 'Y' ? "Yes" : "No");
        if (fixed) {
            auto width = [](int a, int b) { return a > 0 ? double(b - a + 1) : 0.0; };
            // The widths depend on the basis and not just on the columns, so a field that the
            // basis does not read prints as 0.
            r[3] = fx.cost_first, r[4] = fx.cost_last, r[5] = inv_basis_reads_cost(basis) ? width(r[3], r[4]) : 0;
            r[6] = fx.vendor_first, r[7] = fx.vendor_last, r[8] = basis > 3 ? width(r[6], r[7]) : 0;
            for (int k = 3; k <= 8; ++k) inv_report_bind(3, k, &r[k]);
            bind_text(3, 9, yes3, sizeof yes3);
        } else {
            r[3] = dl.cost_field, r[4] = dl.vendor_field;
            inv_report_bind(5, 3, &r[3]);
            inv_report_bind(5, 4, &r[4]);
            bind_text(5, 5, yes3, sizeof yes3);
        }
        rpt_begin();
        inv_report_line(&page, detail);
        // The receipts fields are bound for both types, but printed only for a receipt template; a
        // count template has no basis to show.
        if (tpl.type == TPL_RECEIPTS) inv_report_line(&page, receipts);
        rpt_finish();
        rpt_close();
        rpt_close_layout();
        scr_reset(0);
        form_draw(S_AFTER_PRINT);
        return 0;
    }
}

// ---- the data file

struct DataFile {
    // The source keeps a pointer back to its DataFile, from which data_read takes the descriptor.
    // The structure must therefore stay where it is, uncopied, while records are read.
    int fd;
    ImportSource src;
};

int data_read(void* ctx, int64_t offset, uint8_t* buf, int32_t n, int32_t* got) {
    const DataFile* d = static_cast<const DataFile*>(ctx);
    // Near the end of the file fewer bytes than asked may come back, and got tells how many. On an
    // error it is left unset and the library's number is returned.
    size_t g = 0;
    if (pl_pread(d->fd, buf, size_t(n), offset, &g) != 0) return file_error(OP_RW);
    *got = int32_t(g);
    return 0;
}

// Opens the data file of name in the data directory (shared): 0, or the
// error shown.
int open_data(const char* typed, DataFile* d) {
    char name[TPL_DATA_NAME_MAX + 1];
    if (check_name(typed, TPL_DATA_NAME_MAX, name) != 0) return E_INVALID;
    char path[200];
    text_sprintf(path, sizeof path, "%s%s", data_dir, name);
    if (pl_open(path, 0, &d->fd) != 0) {
        const int e = file_error(OP_OPEN);
        msg_show(W_FILE, e, name);
        return e;
    }
    // The size is measured once, at opening, and given to the source; a failure of either the seek
    // or the tell ends up as -1 and is reported as a seek error.
    const int64_t size = pl_seek_end(d->fd) == 0 ? pl_tell(d->fd) : -1;
    if (size < 0) {
        const int e = file_error(OP_SEEK);
        msg_show(W_FILE, e, name);
        pl_close(d->fd);
        return e;
    }
    d->src = ImportSource{nullptr, size, d, data_read};
    return 0;
}

bool template_has_warehouse() {
    // Decides two things: whether Import has to ask for a warehouse, and whether Data Test prints
    // one.
    return tpl.format == TPL_FORMAT_FIXED ? fx.warehouse_answer[0] == 'Y' && fx.warehouse_first > 0
                                          : dl.warehouse_field > 0;
}

// Records from first to last: 62 when first is above last or not above 0.
bool range_ok() {
    if (range_first < 1 || range_last < range_first) {
        msg_show(W_STEP, E_INVALID, "");
        return false;
    }
    return true;
}

// ---- Data Test

struct TestPrint {
    // Kept outside data_test because test_record fills these members for each record, while the
    // print fields stay bound to their addresses for the whole report.
    ReportPage page;
    int detail;
    bool errors_only;
    double record;
    char item[IW_IMPORT_ITEM + 1], quantity[16], warehouse[8], serial[IW_IMPORT_SERIAL + 1],
        vendor[IW_IMPORT_VENDOR + 1], cost[16], message[64];
};
TestPrint tp;

void amount_text(char* out, size_t cap, double v, bool bad, int decimals) {
    if (bad) {
        text_sprintf(out, cap, "       -??" "?- ");
        return;
    }
    num_format_double(v, out, 13, decimals, 'N');
}

void test_record(void*, const ImportContext* c, int32_t record, int32_t) {
    // With errors only, a record without a code is left out altogether; the outcome's count of
    // records read is kept by the import, not here.
    if (c->ncodes == 0 && tp.errors_only) return;
    tp.record = record;
    text_sprintf(tp.item, "%s", c->v.item);
    text_sprintf(tp.serial, "%s", c->v.serial);
    text_sprintf(tp.vendor, "%s", c->v.vendor);
    amount_text(tp.quantity, sizeof tp.quantity, c->v.quantity, c->v.quantity_bad, c->ctl.quantity_decimals);
    // Blank means the template has no warehouse, question marks mean that the record's warehouse
    // could not be read.
    if (!template_has_warehouse()) tp.warehouse[0] = 0;
    else if (c->v.warehouse_bad) text_sprintf(tp.warehouse, "-??" "?-");
    else text_sprintf(tp.warehouse, "%5d", c->v.warehouse);
    const int basis = tpl.format == TPL_FORMAT_FIXED ? fx.basis : dl.basis;
    if (!inv_basis_reads_cost(basis)) tp.cost[0] = 0;
    else amount_text(tp.cost, sizeof tp.cost, c->v.cost, c->v.cost_bad, c->ctl.cost_decimals);
    inv_report_line(&tp.page, tp.detail);
    // Each code found gets a line of its own under the record, so a record with two codes takes
    // three lines.
    for (int i = 0; i < c->ncodes; ++i) {
        text_sprintf(tp.message, "%s", inv_import_code_text(c->codes[i]));
        inv_report_line(&tp.page, 10);
    }
}

void data_test() {
    // Steps 1 to 3 ask for the template, the data file and the range; the report then runs once
    // and the function ends. These local texts are bound by address and so must be bound again on
    // each call.
    char test_template[TPL_NAME_MAX + 1] = {}, test_data[TPL_DATA_NAME_MAX + 1] = {};
    form_bind('S', S_TEST_TEMPLATE, 1, test_template);
    form_bind('S', S_TEST_DATA, 1, test_data);
    form_bind('S', S_TEST_RANGE, 1, &range_first);
    form_bind('S', S_TEST_RANGE, 2, &range_last);
    form_bind('S', S_TEST_RANGE, 3, errors_only);
    range_first = 1, range_last = 32767;
    set_answer(errors_only, false);
    for (int s : {S_TEST_FRAME, S_TEST_TEMPLATE, S_TEST_DATA, S_TEST_RANGE}) form_draw(s);
    form_show_fields(S_TEST_RANGE, 0);
    int step = 1;
    char name[TPL_NAME_MAX + 1] = {};
    DataFile d{-1, {}};
    while (step != 0) {
        if (step == 1) {
            if (ask(S_TEST_TEMPLATE) == E_BACK) break;
            if (check_name(test_template, TPL_NAME_MAX, name) != 0) continue;
            if (read_template(name, &tpl, 0, nullptr) == 0) step = 2;
        } else if (step == 2) {
            if (ask(S_TEST_DATA) == E_BACK) {
                step = 1;
                continue;
            }
            if (open_data(test_data, &d) == 0) step = 3;
        } else if (step == 3) {
            if (ask(S_TEST_RANGE) == E_BACK) {
                // Step 2 opens a data file again, so the present one is closed first. The -1 keeps
                // the close at the end of the function from closing it twice.
                pl_close(d.fd);
                d.fd = -1;
                step = 2;
                continue;
            }
            if (!range_ok()) continue;
            if (rpt_open() != 0) break;
            if (rpt_choose_destination() == E_BACK) {
                rpt_close_layout();
                continue;
            }
            std::memset(&tp, 0, sizeof tp);
            const bool receipts = tpl.type == TPL_RECEIPTS;
            // Counts use heading 6 and detail 8, receipts 7 and 9; section 10, the line for a
            // code, is common to both.
            tp.page = ReportPage{0, receipts ? 7 : 6, 0};
            tp.detail = receipts ? 9 : 8;
            tp.errors_only = errors_only[0] == 'Y';
            ReportHeading h;
            inv_bind_heading(&h, &tp.page, 3, 4, 1, 2);
            char data_name[TPL_DATA_NAME_MAX + 1], tpl_file[16];
            inv_import_plain_name(test_data, TPL_DATA_NAME_MAX, data_name);
            file_name(name, tpl_file, sizeof tpl_file);
            inv_report_bind(tp.page.heading, 5, data_name);
            inv_report_bind(tp.page.heading, 6, tpl_file);
            inv_report_bind(tp.detail, 1, &tp.record);
            inv_report_bind(tp.detail, 2, tp.item);
            inv_report_bind(tp.detail, 3, tp.quantity);
            inv_report_bind(tp.detail, 4, tp.warehouse);
            inv_report_bind(tp.detail, 5, tp.serial);
            inv_report_bind(tp.detail, 6, tp.vendor);
            inv_report_bind(tp.detail, 7, tp.cost);
            inv_report_bind(10, 1, tp.message);
            rpt_begin();
            ImportOutcome out{};
            inv_import_init(&context, ImportFiles{f.items, f.by_number, f.details, f.serials, f.audit, f.conversions},
                            tpl);
            // Takes the same route through inv_import_records as Import, but with the flag false
            // where import_run passes true, no warehouse from the operator, and test_record called
            // to print.
            ImportRange range{range_first, range_last, 0, false, test_record, nullptr};
            inv_import_records(&context, d.src, range, &out);
            rpt_finish();
            rpt_close();
            rpt_close_layout();
            // Told after the report is closed, so that the message does not come up while the
            // report is still running.
            if (out.read == 0) msg_show(W_RUN, M_IMPORT_NO_RECORD, "");
            break;
        }
    }
    if (d.fd >= 0) pl_close(d.fd);
    scr_reset(0);
    form_draw(S_AFTER_PRINT);
}

void print_menu_run() {
    for (;;) {
        const int choice = menu_select(print_menu, 2, MENU_QUIT_RETURNS);
        if (choice < 1) return;
        scr_reset(0);
        // The layout has to be chosen before either function calls rpt_open; Esc here returns to
        // the print menu.
        if (rpt_choose_layout(-1) == E_BACK) continue;
        if (choice == 1) template_info();
        else data_test();
    }
}

// ---- Import

void progress(void*, const ImportContext*, int32_t record, int32_t imported) {
    // Called back by the import with the record reached and the number imported so far. The values
    // are copied into the bound variables because the form shows those, not the arguments.
    progress_record = record;
    progress_count = imported;
    form_show_fields(S_PROGRESS, 0);
}

void set_status(const char* s) {
    text_sprintf(progress_status, "%s", s);
    form_show_fields(S_PROGRESS, 0);
}

// The dialogue: 0 to import (the data file open in d), 45 to end.
int import_dialogue(DataFile* d, char* name, bool* ask_warehouse) {
    // Returns E_BACK only from step 1, where no data file is open. On 0 the file in d is open and
    // the caller has to close it.
    int step = 1;
    for (;;) {
        switch (step) {
        case 1:
            if (ask(S_IMPORT_TEMPLATE) == E_BACK) return E_BACK;
            if (check_name(import_template, TPL_NAME_MAX, name) != 0) break;
            if (read_template(name, &tpl, 0, nullptr) != 0) break;
            *ask_warehouse = ctl.warehouses && !template_has_warehouse();
            // From here ask_warehouse tells whether step 3 exists: only when the control record
            // uses warehouses and the template does not read one from the data.
            step = 2;
            break;
        case 2:
            if (ask(S_IMPORT_DATA) == E_BACK) {
                step = 1;
                break;
            }
            if (open_data(import_data, d) == 0) step = *ask_warehouse ? 3 : 4;
            break;
        case 3:
            if (ask(S_IMPORT_WAREHOUSE) == E_BACK) {
                // Going back to the data file name means another one will be opened, so this one
                // is closed first; step 4 does the same when step 3 was skipped.
                pl_close(d->fd);
                d->fd = -1;
                step = 2;
                break;
            }
            if (import_warehouse < 1) {
                msg_show(W_STEP, E_INVALID, "");
                break;
            }
            step = 4;
            break;
        case 4:
            if (ask(S_IMPORT_RANGE) == E_BACK) {
                if (*ask_warehouse) {
                    step = 3;
                } else {
                    pl_close(d->fd);
                    d->fd = -1;
                    step = 2;
                }
                break;
            }
            if (!range_ok()) break;
            // No leads back to the range, with the data file still open.
            if (msg_ask_sure()) return 0;
            break;
        default: return E_BACK;
        }
    }
}

void import_run() {
    for (int s : {S_IMPORT_TEMPLATE, S_IMPORT_DATA, S_IMPORT_RANGE}) form_draw(s);
    range_first = 1, range_last = 32767;
    import_warehouse = 0;
    import_template[0] = import_data[0] = 0;
    form_show_fields(S_IMPORT_RANGE, 0);
    DataFile d{-1, {}};
    char name[TPL_NAME_MAX + 1] = {};
    bool ask_warehouse = false;
    // Drawn before the template is known, so it may be on the screen without being asked; the
    // dialogue decides that once it has read the template.
    if (ctl.warehouses) form_draw(S_IMPORT_WAREHOUSE);
    if (import_dialogue(&d, name, &ask_warehouse) == 0) {
        form_draw(S_PROGRESS);
        progress_record = 0;
        progress_count = 0;
        set_status("**  Reading  **");
        if (inv_import_init(&context, ImportFiles{f.items, f.by_number, f.details, f.serials, f.audit, f.conversions},
                            tpl) == 0) {
            // A warehouse of 0 says the operator gave none, either because the template reads it
            // or because warehouses are off. The last-called function here is progress, which only
            // updates the screen.
            ImportRange range{range_first, range_last, ask_warehouse ? import_warehouse : int16_t(0), true, progress,
                              nullptr};
            ImportOutcome out{};
            inv_import_records(&context, d.src, range, &out);
            // The outcome's total replaces the last value shown by progress, so the final screen
            // agrees with the result.
            progress_count = out.imported;
            set_status(out.end == IMPORT_ENDED_COMPLETE ? "** Completed **" : "**   ERROR   **");
        }
    }
    if (d.fd >= 0) pl_close(d.fd);
    for (int s : {S_IMPORT_TEMPLATE, S_IMPORT_DATA, S_IMPORT_WAREHOUSE, S_IMPORT_RANGE}) form_blank_fields(s, 0);
}

void bind_all() {
    // Binds addresses of variables that last as long as the program, so once is enough. Template
    // Info and Data Test bind their own screens, as their texts are local to those functions.
    form_bind('S', S_NAME, 1, name_text);
    form_bind('S', S_TYPE, 1, type_text);
    form_bind('S', S_TYPE, 2, format_text);
    form_bind('S', S_LENGTH, 1, &fx.record_length);
    form_bind('S', S_IF, 1, &fx.item_first);
    form_bind('S', S_IL, 1, &fx.item_last);
    form_bind('S', S_QF, 1, &fx.quantity_first);
    form_bind('S', S_QL, 1, &fx.quantity_last);
    form_bind('S', S_WYN, 1, fx.warehouse_answer, 2);
    form_bind('S', S_WF, 1, &fx.warehouse_first);
    form_bind('S', S_WL, 1, &fx.warehouse_last);
    form_bind('S', S_SYN, 1, fx.serial_answer, 2);
    form_bind('S', S_SF, 1, &fx.serial_first);
    form_bind('S', S_SL, 1, &fx.serial_last);
    form_bind('S', S_BASIS, 1, &fx.basis);
    form_bind('S', S_CF, 1, &fx.cost_first);
    form_bind('S', S_CL, 1, &fx.cost_last);
    form_bind('S', S_VF, 1, &fx.vendor_first);
    form_bind('S', S_VL, 1, &fx.vendor_last);
    form_bind('S', S_CONV, 1, fx.conversion_answer, 2);
    form_bind('S', S_FIELD_DELIM, 1, dl.field_typed, TPL_DELIMITER_SIZE);
    form_bind('S', S_RECORD_DELIM, 1, dl.record_typed, TPL_DELIMITER_SIZE);
    form_bind('S', S_MODE, 1, dl.mode, 2);
    form_bind('S', S_QUOTE, 1, dl.quote_typed, TPL_QUOTE_TYPED_SIZE);
    form_bind('S', S_ITEM_FIELD, 1, &dl.item_field);
    form_bind('S', S_QTY_FIELD, 1, &dl.quantity_field);
    form_bind('S', S_D_WYN, 1, d_warehouse_yn);
    form_bind('S', S_WH_FIELD, 1, &dl.warehouse_field);
    form_bind('S', S_D_SYN, 1, d_serial_yn);
    form_bind('S', S_SERIAL_FIELD, 1, serial_text);
    form_bind('S', S_D_BASIS, 1, &dl.basis);
    form_bind('S', S_COST_FIELD, 1, &dl.cost_field);
    form_bind('S', S_VENDOR_FIELD, 1, &dl.vendor_field);
    form_bind('S', S_D_CONV, 1, dl.conversion_answer, 2);
    form_bind('S', S_IMPORT_TEMPLATE, 1, import_template);
    form_bind('S', S_IMPORT_DATA, 1, import_data);
    form_bind('S', S_IMPORT_WAREHOUSE, 1, &import_warehouse);
    form_bind('S', S_IMPORT_RANGE, 1, &range_first);
    form_bind('S', S_IMPORT_RANGE, 2, &range_last);
    form_bind('S', S_PROGRESS, 1, &progress_record);
    form_bind('S', S_PROGRESS, 2, &progress_count);
    form_bind('S', S_PROGRESS, 3, progress_status);
}

}  // namespace

int ksin55_main() {
    // The order matters: the form is loaded before anything is bound to it, the files are open
    // before the control record is read, and the directories and decimals are taken from that
    // record. It is not read again, so options changed later take effect here at the next start.
    inv_program_start("03.01", "Import Data", 55);
    form_load();
    f = Files{-1, -1, -1, -1, -1, -1};
    db_open_files(prog_ctx.module, prog_ctx.company, general);
    inv_control_read(f.items, &ctl);
    directory(ctl.template_directory, template_dir);
    directory(ctl.import_directory, data_dir);
    inv_form_decimals(ctl);
    bind_all();
    scr_reset(0);
    form_draw(S_FRAME);
    // The loop has no exit of its own; leaving the program is left to the menu, which is called
    // with MENU_QUIT_TO_MODULE.
    for (;;) {
        const int choice = menu_select(main_menu, 3, MENU_QUIT_TO_MODULE);
        // Each function starts on a clear screen (what the last one showed stays until then).
        if (choice >= 1 && choice <= 3) scr_reset(0);
        switch (choice) {
        case 1: template_maintain(); break;
        case 2:
            print_menu_run();
            scr_reset(0);
            form_draw(S_FRAME);
            break;
        case 3:
            // The general list must be closed first, because import_list puts its slots into the
            // same variables.
            db_close_files(general);
            if (db_open_files(prog_ctx.module, prog_ctx.company, import_list) != 0) {
                // Some files of the list may have been opened before one failed; they are given
                // back before the message waits for the operator.
                db_close_files(import_list);
                msg_show(W_RUN, E_FILE_LOCKED, "");
            } else {
                import_run();
                db_close_files(import_list);
            }
            // Opened again whether or not the import ran, since Data Test depends on these slots.
            db_open_files(prog_ctx.module, prog_ctx.company, general);
            break;
        default: break;
        }
    }
}
