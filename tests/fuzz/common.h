// Shared by the fuzz targets of the import readers: a failed invariant ends
// the run at once, under the fuzzer as under the sanitizers.
#pragma once
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                      \
    do {                                                                      \
        if (!(cond)) {                                                        \
            std::fprintf(stderr, "%s:%d: %s does not hold\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                     \
        }                                                                     \
    } while (0)
