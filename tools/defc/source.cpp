/*
 * Carries out the steps shared by front ends that build one file from a module's description and
 * its numbered program sources. defc_read_module comes first: it reads the statements, then parses
 * the dictionaries they name, then lists the programs in number order. defc_load_program relies on
 * that order to catch two sources of one number. Dictionary lookups return pointers into the
 * loaded definitions, which must outlive them. The finished table is built as a byte image in
 * memory and written in one go.
 */
#include "tools/defc/source.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>

#include "runtime/frame/numtext.h"
#include "tools/defc/dictfront.h"
#include "tools/setup/lib/tables.h"

bool defc_is_module_code(const std::string& t) {
    if (t.size() != 4) return false;
    for (char c : t)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return !src_is_number(t);
}

const DictFile* DefcDicts::file(const std::string& module, int fileno) const {
    auto m = by_module.find(module);
    if (m == by_module.end()) return nullptr;
    for (const DictFile& f : m->second.files)
        if (f.fileno == fileno) return &f;
    return nullptr;
}

// The search goes on past a matching record type that lacks the element, so a later record with
// the same rectype can still supply it.
const DictField* DefcDicts::field(const DictFile& f, int rectype, int element) {
    for (const DictRecordType& r : f.records)
        if (r.rectype == rectype)
            for (const DictField& x : r.fields)
                if (x.element == element) return &x;
    return nullptr;
}

namespace {

// The slash is kept so that a file name can be appended directly: defs/a/module.scm gives defs/a/,
// a bare module.scm gives an empty text.
std::string dir_of(const std::string& path) {
    size_t p = path.rfind('/');
    return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

// Program sources of the directory: "NN<ext>", NN the program number.
bool program_files(const std::string& dir, const std::string& ext, const char* skip,
                   std::vector<std::pair<int, std::string>>* out, std::string* bad) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    const size_t n_ext = ext.size();
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if ((skip && name == skip) || name.size() <= n_ext || name.compare(name.size() - n_ext, n_ext, ext) != 0)
            continue;
        std::string stem = name.substr(0, name.size() - n_ext);
        // Three digits at most, so atoi cannot overflow. 7 and 007 both become program 7 and are
        // later reported as two sources of one number.
        bool digits = !stem.empty() && stem.size() <= 3;
        for (char c : stem) digits = digits && c >= '0' && c <= '9';
        int n = digits ? std::atoi(stem.c_str()) : -1;
        if (n < 0 || n > 254) {
            *bad = name;
            continue;
        }
        out->push_back({n, dir + name});
    }
    closedir(d);
    // readdir promises no order; sorting by number, then path, puts equal numbers side by side.
    std::sort(out->begin(), out->end());
    return true;
}

}  // namespace

int defc_read_module(SrcReader& src, const char* ext, const char* skip, DefcModule* out) {
    std::string& module = out->code;
    int module_line = 0;
    out->base = dir_of(src.path());
    const std::string& base = out->base;
    // Dictionaries are only noted while reading and loaded after the last statement.
    std::vector<std::pair<std::string, std::pair<std::string, int>>> wanted;   // module, path, line
    SrcLine l;
    while (src.next(&l)) {
        const std::string& k = l.words[0].text;
        if (k == "module") {
            std::string m;
            if (!src.word(l, 1, &m, "module code")) continue;
            if (!defc_is_module_code(m))
                src.error(l.number, "a module code is four capital letters or digits, not \"%s\"", m.c_str());
            if (module_line) src.error(l.number, "module given twice (first at line %d)", module_line);
            module = m;
            module_line = l.number;
        } else if (k == "dictionary") {
            std::string m = module, p;
            size_t i = 1;
            // With three words the second is a module code and the path follows it; with two, the
            // code comes from the module statement, which must stand above.
            if (l.words.size() > 2) {
                m = l.words[1].text;
                i = 2;
                if (!defc_is_module_code(m)) src.error(l.number, "\"%s\" is not a module code", m.c_str());
            } else if (!module_line) {
                src.error(l.number, "name the module before its dictionary");
            }
            if (!src.word(l, i, &p, "dictionary source")) continue;
            // A relative path counts from the description's directory, not the current one.
            wanted.push_back({m, {p[0] == '/' ? p : base + p, l.number}});
        } else {
            src.error(l.number, "unknown statement \"%s\"", k.c_str());
        }
    }
    if (!module_line) src.error(1, "the module code is missing (module XXXX)");
    DefcDicts& dicts = out->dicts;
    for (auto& [m, pl] : wanted) {
        if (dicts.by_module.count(m)) {
            src.error(pl.second, "a second dictionary for module %s", m.c_str());
            continue;
        }
        SrcReader d;
        // open runs first, so an unreadable file adds no entry. A failed parse has already created
        // one, and the erase below keeps lookups from finding it.
        if (d.open(pl.first.c_str()) || defc_parse_dictionary(d, &dicts.by_module[m])) {
            src.error(pl.second, "dictionary of module %s cannot be used", m.c_str());
            dicts.by_module.erase(m);
        }
    }
    if (src.errors()) return 1;

    std::string bad;
    if (!program_files(base, ext, skip, &out->programs, &bad)) {
        src.error(1, "cannot list the directory of %s", src.path().c_str());
        return 1;
    }
    if (!bad.empty())
        src.error(1, "\"%s\": a program source is named NN%s, NN the program number 0 to 254", bad.c_str(), ext);
    // A misnamed source also ends here with 0, so the caller has to look at the error count as
    // well.
    return 0;
}

bool defc_load_program(const DefcModule& m, size_t i, SrcReader* s, int* errors) {
    const auto& files = m.programs;
    // The list is sorted, so comparing with the entry before is enough; of three equal numbers,
    // the second and the third are each refused.
    if (i > 0 && files[i].first == files[i - 1].first) {
        std::fprintf(stderr, "%s: program %d has a second source %s\n", files[i].second.c_str(), files[i].first,
                     files[i - 1].second.c_str());
        ++*errors;
        return false;
    }
    if (!s->load(files[i].second)) {
        std::fprintf(stderr, "%s: cannot read\n", files[i].second.c_str());
        ++*errors;
        return false;
    }
    s->count_into(errors);
    return true;
}

void defc_put_text(uint8_t* b, int offset, int cap, const std::string& t) {
    // No terminator or padding is written: the rest of the field keeps what the image held. The
    // caller sees to it that the field lies inside the image.
    std::memcpy(b + offset, t.data(), std::min(t.size(), static_cast<size_t>(cap)));
}

void defc_put_record0(uint8_t* image, uint32_t highest) {
    // With highest = 5 the four values are 6, 5, 5 and 5; the image needs at least 16 bytes.
    be_put32(image + 0, highest + 1);   // lowest possibly free
    be_put32(image + 4, highest);       // in use
    be_put32(image + 8, highest);       // capacity
    be_put32(image + 12, highest);      // highest in use
}

int defc_write_image(const char* out_path, const std::vector<uint8_t>& image) {
    std::string error;
    if (tbl_write_file(out_path, image, &error)) {
        std::fprintf(stderr, "%s: %s\n", out_path, error.c_str());
        return 1;
    }
    return 0;
}
