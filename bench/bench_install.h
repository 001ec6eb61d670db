#pragma once
// Our side of the benchmarks: a scratch installation in a new directory under
// /tmp (KUSER and KFILES), company 01 of one module with its files made from a
// compiled dictionary, and this process a station working in that company.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "runtime/data/locks.h"
#include "runtime/data/slots.h"
#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "tools/setup/lib/setup.h"
#include "tools/setup/lib/tables.h"

// The installation's directory (ends with '/'); a failure ends the run.
inline std::string bench_install(const char* module, const std::string& dictionary, int32_t default_capacity,
                                 const std::map<int, int32_t>& capacities = {}) {
    char tmpl[] = "/tmp/ksbenchXXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) std::abort();
    const std::string dir = std::string(made) + "/";
    setenv("KUSER", dir.c_str(), 1);
    setenv("KFILES", dir.c_str(), 1);
    InstallSetup s;
    s.paths = {dir};
    s.companies = {{module, "01"}};
    FilesSetup fs;
    fs.dir = dir;
    fs.module = module;
    fs.company = "01";
    fs.dictionary = dictionary;
    fs.default_capacity = default_capacity;
    fs.capacities = capacities;
    std::string error;
    if (tbl_install(dir, s, &error) || setup_company_files(fs, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    db_reset_slots();
    lock_reset_table();
    cfg_station_set_up = 1;
    std::snprintf(prog_ctx.module, sizeof prog_ctx.module, "%s", module);
    std::snprintf(prog_ctx.company, sizeof prog_ctx.company, "01");
    return dir;
}
