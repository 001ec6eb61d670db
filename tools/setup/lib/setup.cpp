// Setting up a company's data files from a compiled dictionary.
#include "tools/setup/lib/setup.h"

#include <cstdio>
#include <unistd.h>

#include "runtime/frame/errors.h"
#include "tools/setup/lib/check.h"
#include "tools/setup/lib/create.h"
#include "tools/setup/lib/tables.h"

namespace {
int fail(std::string* error, int code, const std::string& text) {
    if (error) *error = text;
    return code;
}

// The codes go into file names without separators, so a code of another length would give a name
// that cannot be told apart into its parts. Only the length is tested, not the characters.
int code_ok(const std::string& module, const std::string& company, std::string* error) {
    if (module.size() != 4) return fail(error, E_INVALID, "module code \"" + module + "\" is not 4 characters");
    if (company.size() != 2) return fail(error, E_INVALID, "company code \"" + company + "\" is not 2 characters");
    return 0;
}

// The directory of a path number; path 0 is no directory.
int directory_of(const std::string& dir, int path, std::string* out, std::string* error) {
    out->clear();
    // Leaves *out empty and reports success, so the file name built from it has no directory in
    // front.
    if (path == 0) return 0;
    int rc = tbl_path_get(dir, path, out, error);
    // tbl_path_get returns -1 without setting a text when the number has no record, so the message
    // is made here. Its other errors bring their own text and pass through.
    if (rc == -1) return fail(error, E_BAD_DEFINITION, "path number " + std::to_string(path) + " is not in " + dir + "UTPATHTB.DAT");
    return rc;
}
}  // namespace

std::string setup_dict_name(const std::string& dir, const std::string& module, const std::string& company) {
    return dir + module + company + "FR.DAT";
}

// The directory must end with '/', since nothing is put between it and the module code. Module
// KSAR, company 01 and file 7 give "KSAR0107.DAT" behind it.
std::string setup_data_name(const std::string& directory, const std::string& module, const std::string& company,
                            int fileno) {
    char nn[8];
    std::snprintf(nn, sizeof nn, "%02d", fileno % 100);
    return directory + module + company + nn + ".DAT";
}

// With 10 keys per node, every node but the root holds at least 5, so a fifth of the record count
// covers the nodes, and 10 more are spare. 1000 records give 1000 / 5 + 10 = 210 nodes.
// rebuild.cpp sizes a region by the same formula.
int32_t setup_index_capacity(int32_t data_capacity) {
    return data_capacity / (DICT_KEYS_PER_NODE / 2) + 10;
}

// Runs in two passes: the first checks each data file of the dictionary and plans the missing
// ones, the second writes the dictionary and creates what was planned. A failure in the second
// pass leaves the files made so far, which the next run finds and keeps.
int setup_company_files(const FilesSetup& fs, std::string* error, FilesResult* result) {
    FilesResult local;
    FilesResult& res = result ? *result : local;
    res = FilesResult{};
    int rc = code_ok(fs.module, fs.company, error);
    if (rc) return rc;
    if (fs.company == "00") return fail(error, E_INVALID, "company 00 keeps no data files");
    std::vector<uint8_t> image;
    rc = chk_read_file(fs.dictionary, &image, error);
    if (rc) return rc;
    DictDefinition def;
    if (dict_read_image(image, &def, error)) return E_BAD_DEFINITION;

    // Everything is worked out before anything is written. A data file that
    // exists is kept (a run after a failure makes only what is missing), when
    // it was made from this dictionary: its regions must fit its definition.
    struct Plan {
        std::string path;
        int reclen;
        int32_t capacity;
        std::vector<CrtIndexSpec> indexes;
    };
    std::vector<Plan> plans;
    const std::string dict_path = setup_dict_name(fs.dir, fs.module, fs.company);
    std::vector<uint8_t> installed;
    bool have_dict = access(dict_path.c_str(), F_OK) == 0;
    // The old dictionary is read before it is replaced, because the test of existing data files
    // below compares it byte for byte with the new one.
    if (have_dict && chk_read_file(dict_path, &installed, error)) return E_PATH;
    for (const DictFile& f : def.files) {
        if (f.kind != 'M') continue;
        Plan p;
        std::string directory;
        rc = directory_of(fs.dir, f.path, &directory, error);
        if (rc) return rc;
        p.path = setup_data_name(directory, fs.module, fs.company, f.fileno);
        p.reclen = f.reclen;
        auto it = fs.capacities.find(f.fileno);
        // The capacity matters only for a file still to be created. One that exists keeps its own,
        // and the two are not compared.
        p.capacity = it != fs.capacities.end() ? it->second : fs.default_capacity;
        std::vector<IndexLayout> idx;
        if (dict_index_layouts(def, f, &idx, error)) return E_BAD_DEFINITION;
        for (const IndexLayout& x : idx) {
            CrtIndexSpec s;
            // An index key is followed by the 4-byte number of its data record: 6 key bytes make a
            // keylen of 10.
            s.keylen = x.key_bytes + 4;
            s.node_reclen = x.reclen;
            s.capacity = setup_index_capacity(p.capacity);
            p.indexes.push_back(s);
        }
        if (access(p.path.c_str(), F_OK) == 0) {
            // A different dictionary is refused only when a data file exists already. Without data
            // files it simply replaces the installed one. When no dictionary is installed, the
            // test of the regions below decides alone.
            if (have_dict && installed != image)
                return fail(error, E_EXISTS, p.path + " exists, made from another dictionary than " + fs.dictionary +
                                                 "; nothing was written");
            std::vector<uint8_t> data;
            std::vector<FileRegion> regs;
            std::string why;
            if (chk_read_file(p.path, &data, error)) return E_PATH;
            if (chk_regions(data, f, idx, &regs, &why))
                return fail(error, E_EXISTS, p.path + " exists but does not fit its definition (" + why +
                                                 "); nothing was written");
            res.kept.push_back(p.path);
            continue;
        }
        plans.push_back(std::move(p));
    }
    // The dictionary goes first: if creating a data file then fails, the next run finds the same
    // dictionary installed and accepts the files already made.
    rc = tbl_write_file(dict_path, image, error);
    if (rc) return rc;
    for (const Plan& p : plans) {
        rc = crt_data_file(p.path, p.reclen, p.capacity, p.indexes, false, error);
        if (rc) return rc;
        res.created.push_back(p.path);
    }
    return 0;
}

// *def is filled as soon as the dictionary has been read, but *data_path only on success.
int setup_locate(const std::string& dir, const std::string& module, const std::string& company, int fileno,
                 DictDefinition* def, std::string* data_path, std::string* error) {
    int rc = code_ok(module, company, error);
    if (rc) return rc;
    if (dict_read(setup_dict_name(dir, module, company), def, error)) return E_BAD_DEFINITION;
    const DictFile* f = dict_find(*def, fileno);
    char nn[8];
    std::snprintf(nn, sizeof nn, "%02d", fileno % 100);
    if (!f) return fail(error, E_NO_DEFINITION, "file " + std::string(nn) + " is not in the dictionary");
    // An index has no file of its own; its regions lie in the data file that its entry names. From
    // here on f is that data file, or null when the dictionary does not hold it.
    if (f->kind == 'K') f = dict_find(*def, f->data_file);
    if (!f || f->kind != 'M')
        return fail(error, E_BAD_DEFINITION,
                    "the dictionary's entry of file " + std::string(nn) + " is not valid: it names no data file");
    std::string directory;
    rc = directory_of(dir, f->path, &directory, error);
    if (rc) return rc;
    *data_path = setup_data_name(directory, module, company, f->fileno);
    return 0;
}
