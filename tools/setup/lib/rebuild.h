#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Rebuilding the indexes of a data file from its data records. The file is
// opened exclusively (no station may have it open) and read whole; the new
// index regions are built in memory from the keys of every record in use and
// the data file's counters are recounted from its records (which also clears
// the mark an interrupted add or delete leaves); only when everything has
// been built and fits is it written over the old regions and header. Another
// index flagged damaged is no hindrance: it stays as it is, to be rebuilt in
// its turn.

struct RebuildResult {
    int records = 0;                // records in use
    int keys = 0;                   // keys in each index rebuilt
    std::vector<int> rebuilt;       // the indexes rebuilt
    std::vector<int> still_damaged; // other indexes of the file still flagged damaged
};

// fileno names an index (that index is rebuilt) or a data file (all its
// indexes are). dir is the installation's KUSER directory. 0, or a library
// error number with *error: 7 the file is open elsewhere or the file system
// is read-only, 31 an index region too small for the keys, 32 the file cannot
// be taken apart into its regions, 37 no such file in the dictionary.
int setup_rebuild_index(const std::string& dir, const std::string& module, const std::string& company,
                        int fileno, RebuildResult* result, std::string* error);

// The index region of keys laid out as a B-tree with M keys per node, in
// memory: builds region (header record and capacity + 2 nodes, all free but
// those used; (capacity + 3) x reclen bytes) from keys of keylen bytes sorted
// in byte order. 0, or 31 when the nodes do not fit the capacity, 32 when the
// height passes max_height.
int rebuild_region(const std::vector<const uint8_t*>& keys, int keylen, int keys_per_node, int reclen,
                   int32_t capacity, int max_height, uint8_t* region);
