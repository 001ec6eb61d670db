// KSIN0602: inventory group 06.
#include "inventory/model/programs.h"
#include "runtime/programs/sort.h"

// The programs this executable hosts: one line each, as its code is built.
static const HostedProgram hosted[] = {
    {"KSIN29", ksin29_main},
    {"KSIN32", ksin32_main},
    {"KSIN33", ksin33_main},
    {"SORT00", sort00_main},
    {nullptr, nullptr},
};

int main(int argc, char** argv) { ksin_run(argc, argv, "KSIN0602.OVR", hosted); }
