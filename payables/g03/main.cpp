// KSAP0302: payables group 03.
#include "payables/model/programs.h"

// The programs this executable hosts: one line each, as its code is built.
static const HostedProgram hosted[] = {
    {"KSAP06", ksap06_main},
    {"KSAP15", ksap15_main},
    {"KSAP21", ksap21_main},
    {"KSAP22", ksap22_main},
    {"KSAP23", ksap23_main},
    {"KSAP24", ksap24_main},
    {"KSAP25", ksap25_main},
    {"KSAP50", ksap50_main},
    {"KSAP51", ksap51_main},
    {"KSAP53", ksap53_main},
    {nullptr, nullptr},
};

int main(int argc, char** argv) { ksap_run(argc, argv, "KSAP0302.OVR", hosted); }
