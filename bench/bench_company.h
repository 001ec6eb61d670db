#pragma once
// The inventory company 01 a benchmark works on: a fresh directory (KUSER and
// KFILES), the system tables, and the company's files made from the compiled
// dictionary with the capacities given; the slots and locks of this process
// start empty. Its directory (ending with '/'), or empty with *error.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "runtime/data/locks.h"
#include "runtime/data/slots.h"
#include "tools/setup/lib/setup.h"
#include "tools/setup/lib/tables.h"

inline std::string bench_company(const char* name, int32_t default_capacity,
                                 const std::map<int, int32_t>& capacities, std::string* error) {
    std::string tmpl = std::string("/tmp/") + name + "XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        *error = "no scratch directory";
        return "";
    }
    const std::string dir = tmpl + "/";
    setenv("KUSER", dir.c_str(), 1);
    setenv("KFILES", dir.c_str(), 1);
    InstallSetup s;
    s.paths = {dir};
    s.companies = {{"KSIN", "01"}};
    FilesSetup fs;
    fs.dir = dir;
    fs.module = "KSIN";
    fs.company = "01";
    fs.dictionary = std::string(KS_BUILD_DIR) + "/files/KSIN00FR.DAT";
    fs.default_capacity = default_capacity;
    fs.capacities = capacities;
    if (tbl_install(dir, s, error) || setup_company_files(fs, error)) return "";
    db_reset_slots();
    lock_reset_table();
    return dir;
}
