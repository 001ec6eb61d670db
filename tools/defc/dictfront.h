#pragma once
#include "tools/defc/reader.h"
#include "tools/setup/lib/dictwrite.h"

// Front end for data dictionaries ("%s%s%sFR.DAT").
//
// Source form (one block per data file; names are for readers only, the
// dictionary holds element numbers):
//
//   workpath 0                       # path number of the work files' directory
//   file 01 "Items" reclen 64 path 1 [oldvalues 40] [kind M]
//     record 1                       # header record (record 0 of the file)
//       1  lowest-free  L 4
//     record 2                       # data records
//       10 item-no      T 12 P       # element name type [length] [key use P|S]
//       block                        # optional: states that a block starts here
//                                    # (blocks hold 23 fields; the last one fewer)
//     index 02 P "by item" keys item-no      # keys by name or element number
//
// Lengths of D F I J L may be left out. The old-value area, when not given, is
// the bytes the key fields need. An index's node size follows from its keys.

// Parses the source into a definition; 0, or the number of errors reported.
int defc_parse_dictionary(SrcReader& src, DictDefinition* out);
// Front end entry: parses, checks and writes the dictionary at out_path.
int defc_dictionary(SrcReader& src, const char* out_path);
