// KSIN0202: inventory group 02.
#include "inventory/model/programs.h"

// The programs this executable hosts: one line each, as its code is built.
static const HostedProgram hosted[] = {
    {"KSIN10", ksin10_main},
    {"KSIN11", ksin11_main},
    {"KSIN12", ksin12_main},
    {"KSIN15", ksin15_main},
    {"KSIN16", ksin16_main},
    {nullptr, nullptr},
};

int main(int argc, char** argv) { ksin_run(argc, argv, "KSIN0202.OVR", hosted); }
