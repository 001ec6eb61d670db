#pragma once
#include "tools/defc/reader.h"

// Front end for a module's print layouts ("%4s00PL.DAT", and a company's own
// "%4s%2sPL.DAT", which has the same form).
//
// The source is the module's description file (module.lay) in a directory of
// program sources: every "NN.lay" beside it is program NN's layouts, and all
// are compiled together into the one file. The source form is described in
// defs/layouts/README.
int defc_layouts(SrcReader& src, const char* out_path);
