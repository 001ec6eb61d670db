// KSIN0102: inventory group 01.
#include "inventory/model/programs.h"

// The programs this executable hosts: one line each, as its code is built.
static const HostedProgram hosted[] = {
    {"KSIN04", ksin04_main},
    {"KSIN07", ksin07_main},
    {"KSIN08", ksin08_main},
    {"KSIN09", ksin09_main},
    {nullptr, nullptr},
};

int main(int argc, char** argv) { ksin_run(argc, argv, "KSIN0102.OVR", hosted); }
