// KSAP0002: payables group 00.
#include "payables/model/programs.h"

// The programs this executable hosts: one line each, as its code is built.
static const HostedProgram hosted[] = {
    {"KSAP00", ksap00_main},
    {"KSAP01", ksap01_main},
    {"KSAP02", ksap02_main},
    {"KSAP03", ksap03_main},
    {"KSAP04", ksap04_main},
    {"KSAP07", ksap07_main},
    {nullptr, nullptr},
};

int main(int argc, char** argv) { ksap_run(argc, argv, "KSAP0002.OVR", hosted); }
