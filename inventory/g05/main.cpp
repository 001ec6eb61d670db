// KSIN0502: inventory group 05.
#include "inventory/model/programs.h"
#include "runtime/programs/sort.h"

// The programs this executable hosts: one line each, as its code is built.
static const HostedProgram hosted[] = {
    {"KSIN14", ksin14_main},
    {"KSIN31", ksin31_main},
    {"KSIN34", ksin34_main},
    {"SORT00", sort00_main},
    {nullptr, nullptr},
};

int main(int argc, char** argv) { ksin_run(argc, argv, "KSIN0502.OVR", hosted); }
