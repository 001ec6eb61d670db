// The demonstration templates and data files of Import Data.
#include "tools/setup/lib/demo_import.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "inventory/model/import_format.h"
#include "inventory/model/items.h"
#include "runtime/frame/errors.h"
#include "tools/setup/lib/receivable.h"

namespace {

// Writes two import templates and two text files that match them, then names their directories in
// the company's control record. Each template is filled as a struct, encoded into a byte image and
// written whole; the data lines are built as strings whose layout must follow the templates. One
// flag carries the result through the four writes, so the first failure skips the rest. The
// control record is changed last, and so points at the directories only once the four files are
// written.
int fail(std::string* error, int code, const std::string& text) {
    *error = text;
    return code;
}

// The close comes first in the result so that the file is closed even after a short write, and a
// failed close counts as a failure, since buffered bytes may reach the disk only then.
bool write_file(const std::string& path, const void* data, size_t n) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, n, f) == n;
    return std::fclose(f) == 0 && ok;
}

// Counts of four items, in columns: item 1-21, quantity 22-30, a line end.
ImportTemplate counts_template() {
    ImportTemplate t{};
    t.type = TPL_COUNTS;
    t.format = TPL_FORMAT_FIXED;
    // 31 is 21 item columns, 9 quantity columns and the line end, which is what counts_line
    // produces; change one and the other must follow.
    t.fixed.record_length = 31;
    t.fixed.item_first = 1, t.fixed.item_last = 21;
    t.fixed.quantity_first = 22, t.fixed.quantity_last = 30;
    std::memcpy(t.fixed.warehouse_answer, "N", 2);
    std::memcpy(t.fixed.serial_answer, "N", 2);
    std::memcpy(t.fixed.conversion_answer, "N", 2);
    return t;
}

// Receipts at a unit cost: item, quantity, cost, commas between them (with
// any blanks around), one a line, the item quoted when it holds a comma.
ImportTemplate receipts_template() {
    ImportTemplate t{};
    t.type = TPL_RECEIPTS;
    t.format = TPL_FORMAT_DELIMITED;
    DelimitedImportLayout& d = t.delimited;
    d.item_field = 1, d.quantity_field = 2, d.cost_field = 3;
    d.basis = BASIS_UNIT;
    std::memcpy(d.conversion_answer, "N", 2);
    std::strcpy(d.field_typed, "\\W,\\W");
    std::strcpy(d.record_typed, "\\010");
    std::strcpy(d.quote_typed, "\"");
    inv_template_convert_delimiter(d.field_typed, d.field_delimiter);
    inv_template_convert_delimiter(d.record_typed, d.record_delimiter);
    d.quote = '"';
    std::memcpy(d.mode, "S", 2);
    return t;
}

std::string counts_line(const char* item, const char* quantity) {
    char line[40];
    std::snprintf(line, sizeof line, "%-21s%9s\n", item, quantity);
    return line;
}

}  // namespace

int setup_demo_import(const std::string& dir, const std::string& company, const std::string& import_dir,
                      std::string* error) {
    std::string base = import_dir;
    if (base.empty() || base.back() != '/') base += '/';
    const std::string templates = base + "templates/", data = base + "data/";
    // Checked before any directory is made, so a path that is too long leaves nothing behind.
    if (templates.size() > IW_DIRECTORY || data.size() > IW_DIRECTORY)
        return fail(error, E_INVALID, "the directory " + base + " is too long for the control record");
    // mkdir makes one level, so base comes before its two subdirectories, and the parent of base
    // must exist already. A directory that is there already is accepted, which lets the setup run
    // again.
    for (const std::string& d : {base, templates, data})
        if (mkdir(d.c_str(), 0777) != 0 && errno != EEXIST)
            return fail(error, E_NOT_FOUND, "cannot make the directory " + d);

    uint8_t image[296];
    ImportTemplate t = counts_template();
    int n = inv_template_encode(t, image);
    bool ok = write_file(templates + "COUNTS.tpl", image, size_t(n));
    t = receipts_template();
    n = inv_template_encode(t, image);
    ok = ok && write_file(templates + "RECEIPTS.tpl", image, size_t(n));
    const std::string counts = counts_line("BOLT-M8X40", "150") + counts_line("NUT-M8", "380") +
                               counts_line("WASHER-M8", "420") + counts_line("PIPE-CU-15", "18");
    const std::string receipts = "BOLT-M8X40, 500, 0.17\n\"NUT-M8\", 1000, 0.04\nPIPE-CU-15, 12, 9.25\n";
    ok = ok && write_file(data + "COUNTS.TXT", counts.data(), counts.size());
    ok = ok && write_file(data + "RECEIPTS.TXT", receipts.data(), receipts.size());
    if (!ok) return fail(error, E_DISK_FULL, "the demonstration templates and data files could not be written");

    return setup_put_control_texts(dir, company, {{IE_TEMPLATE_DIRECTORY, templates}, {IE_IMPORT_DIRECTORY, data}},
                                   error);
}
