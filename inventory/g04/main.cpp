// KSIN0402: inventory group 04.
#include "inventory/model/programs.h"

// The programs this executable hosts: one line each, as its code is built.
static const HostedProgram hosted[] = {
    {"KSIN25", ksin25_main},
    {"KSIN26", ksin26_main},
    {"KSIN27", ksin27_main},
    {nullptr, nullptr},
};

int main(int argc, char** argv) { ksin_run(argc, argv, "KSIN0402.OVR", hosted); }
