// KSIN0702: inventory group 07.
#include "inventory/model/programs.h"

// The programs this executable hosts: one line each, as its code is built.
static const HostedProgram hosted[] = {
    {"KSIN50", ksin50_main},
    {"KSIN51", ksin51_main},
    {"KSIN52", ksin52_main},
    {"KSIN54", ksin54_main},
    {"KSIN55", ksin55_main},
    {nullptr, nullptr},
};

int main(int argc, char** argv) { ksin_run(argc, argv, "KSIN0702.OVR", hosted); }
