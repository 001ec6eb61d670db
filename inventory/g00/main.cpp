// KSIN0002: inventory group 00.
#include "inventory/model/programs.h"

// The programs this executable hosts: one line each, as its code is built.
static const HostedProgram hosted[] = {
    {"KSIN00", ksin00_main},
    {"KSIN01", ksin01_main},
    {"KSIN02", ksin02_main},
    {"KSIN03", ksin03_main},
    {"KSIN05", ksin05_main},
    {"KSIN06", ksin06_main},
    {nullptr, nullptr},
};

int main(int argc, char** argv) { ksin_run(argc, argv, "KSIN0002.OVR", hosted); }
