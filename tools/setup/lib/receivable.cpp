// The receivable module's file 12: its demonstration records, and the link of
// an inventory company to a receivable company.
#include "tools/setup/lib/receivable.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "inventory/model/items.h"
#include "runtime/data/dict.h"
#include "runtime/data/fields.h"
#include "runtime/data/locks.h"
#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/context.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "tools/setup/lib/listfile.h"

namespace {

constexpr int16_t AR_CATEGORIES = 12;                 // the file
constexpr int AR_CODE = 5, AR_NAME = 6;              // its elements
// Both widths leave out the closing NUL, so a buffer for a code needs AR_CODE_WIDTH + 1 bytes.
constexpr size_t AR_CODE_WIDTH = 6, AR_NAME_WIDTH = 30;

// Writes through error without testing it, so callers in this file must pass a string, not null.
int fail(std::string* error, int code, const std::string& text) {
    *error = text;
    return code;
}

// Opens file 12 of the receivable company quietly: its slot, or -1.
int open_categories(const std::string& dir, const std::string& company, FileRequest* req, int* slot) {
    // Replaces KUSER for the whole process, and the new value stays in force after the return.
    setenv("KUSER", dir.c_str(), 1);
    // The request keeps the address of the caller's slot, so that variable must live until
    // db_close_files has been given the same req.
    req[0] = {int16_t(-AR_CATEGORIES), 1, 0, slot};
    req[1] = {0, 0, 0, nullptr};
    if (db_open_files("KSAR", company.c_str(), req) != 0) *slot = -1;
    return *slot;
}

}  // namespace

// The path can be fixed at build time through the macro. The fallback is relative and is found
// only when the working directory is the root of the source tree.
std::string setup_demo_receivable_list() {
#ifdef KS_DEMO_RECEIVABLE
    return KS_DEMO_RECEIVABLE;
#else
    return "tools/setup/demo/ksar_categories.txt";
#endif
}

// Works in three steps: check the whole list, collect the codes already in the file, then add the
// lines whose code is not among them. After a failure *added still counts the records added before
// it. They stay in the file, and a second run passes over them.
int setup_load_demo_receivable(const std::string& dir, const std::string& company, const std::string& list,
                               int* added, std::string* error) {
    *added = 0;
    std::vector<ListLine> lines;
    if (setup_read_list(list, 2, &lines, error)) return E_INVALID;
    // Checked before the file is opened, so one bad line stops the run with no record added.
    for (const ListLine& l : lines)
        if (l.columns[0].empty() || l.columns[0].size() > AR_CODE_WIDTH || l.columns[1].size() > AR_NAME_WIDTH)
            return fail(error, E_INVALID, list + ":" + std::to_string(l.number) +
                                              ": code (1 to 6) or name (30) of the wrong length");
    FileRequest req[2];
    int slot = -1;
    if (open_categories(dir, company, req, &slot) < 0)
        return fail(error, E_NOT_FOUND, "cannot open file 12 of receivable company " + company + " under " + dir);
    DataFileHeader h;
    int rc = db_read_header(&h, slot);
    // The codes in the file already.
    std::vector<std::string> present;
    // Testing rc first keeps h.highest from being read when the header could not be.
    for (int32_t r = 1; !rc && r <= h.highest; ++r) {
        if (db_is_free(r, slot) != E_IN_USE) continue;
        // The call takes an address, so it gets a copy and the loop's own counter cannot be
        // changed by it.
        int32_t n = r;
        char code[AR_CODE_WIDTH + 1] = {};
        rc = db_data_op(&n, slot, 'G');
        if (!rc) rc = fld_get_data(AR_CODE, code, slot);
        present.push_back(code);
    }
    for (const ListLine& l : lines) {
        if (rc) break;
        char code[AR_CODE_WIDTH + 1];
        // Codes are compared and stored padded with blanks to six characters: "AB" becomes "AB"
        // and four blanks.
        text_sprintf(code, "%-6.6s", l.columns[0].c_str());
        bool there = false;
        for (const std::string& p : present) there = there || p == code;
        if (there) continue;
        // Only code and name are set below, so the fields are cleared first to keep values of the
        // record handled before out of the new one.
        fld_clear_group(2, slot);
        rc = fld_put_data(AR_CODE, code, slot);
        if (!rc) rc = fld_put_data(AR_NAME, l.columns[1].c_str(), slot);
        int32_t n = 0;
        if (!rc) rc = db_data_op(&n, slot, 'A');
        if (!rc) ++*added;
    }
    db_close_files(req);
    return rc ? fail(error, rc, "the receivable records could not be added (error " + std::to_string(rc) + ")") : 0;
}

int setup_receivable_link(const std::string& dir, const std::string& inventory_company,
                          const std::string& receivable_company, std::string* error) {
    if (receivable_company.size() != 2)
        return fail(error, E_INVALID, "company code \"" + receivable_company + "\" is not 2 characters");
    // Opening file 12 and closing it at once proves that the company is set up before the link is
    // written. "00" unlinks and so needs no file.
    if (receivable_company != "00") {
        FileRequest req[2];
        int slot = -1;
        if (open_categories(dir, receivable_company, req, &slot) < 0)
            return fail(error, E_NOT_FOUND,
                        "receivable company " + receivable_company + " has no file 12 under " + dir);
        db_close_files(req);
    }
    return setup_put_control_texts(dir, inventory_company, {{IE_RECEIVABLE_COMPANY, receivable_company}}, error);
}

int setup_put_control_texts(const std::string& dir, const std::string& company,
                            const std::vector<std::pair<int, std::string>>& fields, std::string* error) {
    setenv("KUSER", dir.c_str(), 1);
    // prog_ctx is global: module and company stay set to these values after the return.
    text_sprintf(prog_ctx.module, "KSIN");
    text_sprintf(prog_ctx.company, "%.2s", company.c_str());
    int items = -1;
    FileRequest req[] = {{-INV_FILE_ITEMS, 1, 0, &items}, {0, 0, 0, nullptr}};
    if (db_open_files("KSIN", prog_ctx.company, req) != 0 || items < 0)
        return fail(error, E_NOT_FOUND, "cannot open the item file of company " + company + " under " + dir);
    // Record 0 also holds the file's counters: it is held against the adds
    // and deletes of running stations while it is rewritten.
    int rc;
    while ((rc = lock_acquire(0, items)) == E_LOCKED) db_wait();
    // Kept apart from rc, which the steps below overwrite: the lock must be released after a later
    // failure, but not when it was never obtained.
    const bool locked = rc == 0;
    int32_t zero = 0;
    // The record is read under the lock, so the counters and the fields not named in the call go
    // back with their current values.
    if (!rc) rc = db_access_record(INV_HEADER, &zero, items, 'G');
    // The first field that fails stops the others and also the write below, so a half-changed
    // record does not reach the file.
    for (const auto& [element, text] : fields)
        if (!rc) rc = fld_put(INV_HEADER, element, text.c_str(), items);
    if (!rc) rc = db_access_record(INV_HEADER, &zero, items, 'P');
    if (locked) lock_release(0, items);
    db_close_files(req);
    return rc ? fail(error, rc, "the item file's options could not be written (error " + std::to_string(rc) + ")") : 0;
}
