#pragma once
#include "tools/defc/reader.h"

// Front end for a module's screen-format file ("%4sSCFM.DAT").
//
// The source is the module's description file (module.scm) in a directory of
// program sources: every "NN.scr" beside it is program NN's screens, and all
// are compiled together into the one file. The source form is described in
// defs/screens/README.
//
// module.scm:
//   module KSIN                          # the module code
//   dictionary ../../dict/KSIN.dict      # element numbers are checked against it
//   dictionary KSAR ../../dict/KSAR.dict # another module's files named by fields
int defc_screens(SrcReader& src, const char* out_path);
