#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Creating an empty data file with its index regions, laid out the way the
// run-time library opens it:
//   data region: record 0 = DataFileHeader {1, 0, capacity, 0} (rest zero),
//                records 1..capacity+2 free (first 6 bytes 0xFF);
//   each index region, at its base: record 0 = the 32-byte IndexHeader
//                {free hint 1, in use 0, capacity, 0, root 0, height 0, L, M,
//                maximum height, 'N'} padded to the node size, nodes
//                1..capacity+2 free (0xFF throughout).
// A region holds capacity + 3 records; the base of an index region is
// (capacity + 3) x record length + base of the region before it (the data
// region for the first index).
//
// Routines return 0 or a library error number (errors.h) with a text in *error.

struct CrtIndexSpec {
    int node_reclen = 0;     // node size: 6 + keys x (keylen + 4)
    int keylen = 0;          // L: key field bytes + 4
    int32_t capacity = 0;    // highest usable node number
    int keys = 10;           // M: keys per node, even, >= 4
    int max_height = 9;      // 1..9
};

// Node size of an index with key length L and M keys per node.
inline int crt_node_size(int keylen, int keys = 10) { return 6 + keys * (keylen + 4); }

// Byte offset of every region (data region first, then each index) in file order.
std::vector<int64_t> crt_region_bases(int data_reclen, int32_t data_capacity,
                                      const std::vector<CrtIndexSpec>& indexes);

// Writes the file at path. An existing file is replaced only when replace is
// true (else 2, exists). On failure no partial file is left behind.
int crt_data_file(const std::string& path, int data_reclen, int32_t data_capacity,
                  const std::vector<CrtIndexSpec>& indexes, bool replace, std::string* error);
