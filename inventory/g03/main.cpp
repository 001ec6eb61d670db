// KSIN0302: inventory group 03.
#include "inventory/model/programs.h"

// The programs this executable hosts: one line each, as its code is built.
static const HostedProgram hosted[] = {
    {"KSIN17", ksin17_main},
    {"KSIN18", ksin18_main},
    {"KSIN19", ksin19_main},
    {"KSIN20", ksin20_main},
    {"KSIN21", ksin21_main},
    {"KSIN22", ksin22_main},
    {"KSIN23", ksin23_main},
    {"KSIN24", ksin24_main},
    {nullptr, nullptr},
};

int main(int argc, char** argv) { ksin_run(argc, argv, "KSIN0302.OVR", hosted); }
