// KSIN0802: inventory group 08.
#include "inventory/model/programs.h"

// The programs this executable hosts: one line each, as its code is built.
static const HostedProgram hosted[] = {
    {"KSIN13", ksin13_main},
    {"KSIN28", ksin28_main},
    {"KSIN30", ksin30_main},
    {"KSIN53", ksin53_main},
    {nullptr, nullptr},
};

int main(int argc, char** argv) { ksin_run(argc, argv, "KSIN0802.OVR", hosted); }
