// ksdefc: compiles the readable definition sources under defs/ into the
// binary files the system reads at run time.
//
//   ksdefc <kind> <source> -o <output>
//
// Errors are reported as "source:line: message"; the exit status is then 1
// and no output is written.
#include <cstdio>
#include <cstring>

#include "tools/defc/dictfront.h"
#include "tools/defc/fe_help.h"
#include "tools/defc/fe_layouts.h"
#include "tools/defc/fe_messages.h"
#include "tools/defc/fe_screens.h"
#include "tools/defc/reader.h"

namespace {

struct FrontEnd {
    const char* kind;
    const char* what;
    int (*compile)(SrcReader& src, const char* out_path);
};

// One front end per kind of definition file.
const FrontEnd front_ends[] = {
    {"dict", "data dictionary (%s%s%sFR.DAT)", defc_dictionary},
    {"msg", "message file (UTMESSAG.DAT)", defc_messages},
    {"help", "help file (UTILHELP.DAT, %sHELP.DAT)", defc_help},
    {"layouts", "print layouts (%s%4s00PL.DAT, %s%s%sPL.DAT)", defc_layouts},
    {"screens", "screen formats of a module (%s%4sSCFM.DAT) from its module.scm", defc_screens},
};

int usage() {
    std::fprintf(stderr, "usage: ksdefc <kind> <source> -o <output>\nkinds:\n");
    for (const FrontEnd& f : front_ends) {
        std::fprintf(stderr, "  %-8s ", f.kind);
        std::fputs(f.what, stderr);
        std::fputc('\n', stderr);
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* kind = nullptr;
    const char* source = nullptr;
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) output = argv[++i];
        else if (!kind) kind = argv[i];
        else if (!source) source = argv[i];
        else return usage();
    }
    if (!kind || !source || !output) return usage();
    for (const FrontEnd& f : front_ends) {
        if (std::strcmp(f.kind, kind) != 0) continue;
        SrcReader src;
        if (src.open(source)) return 1;
        if (f.compile(src, output)) {
            std::remove(output);   // a failed build leaves no stale output behind
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "ksdefc: unknown kind \"%s\"\n", kind);
    return usage();
}
