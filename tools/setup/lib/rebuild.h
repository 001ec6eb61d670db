#pragma once
#include <string>

// Rebuilding one index of a data file from its data records: the region is
// emptied (every node free, header reset, damaged 'N'), the data file's
// counters are recounted from its records, and the keys of every record in
// use are inserted into that index only, through the run-time library (the
// file opened exclusively with db_open_files, then key_update per record).

struct RebuildResult {
    int records = 0;   // records in use
    int keys = 0;      // keys inserted
};

// dir is the installation's KUSER directory; KUSER is set to it for the
// run-time library, whose slots must have been reset (db_reset_slots) once.
// 0, or a library error number with *error.
int setup_rebuild_index(const std::string& dir, const std::string& module, const std::string& company,
                        int index_fileno, RebuildResult* result, std::string* error);
