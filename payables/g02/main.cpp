// KSAP0202: payables group 02.
#include "payables/model/programs.h"

// The programs this executable hosts: one line each, as its code is built.
static const HostedProgram hosted[] = {
    {"KSAP08", ksap08_main},
    {"KSAP09", ksap09_main},
    {"KSAP10", ksap10_main},
    {"KSAP18", ksap18_main},
    {"KSAP20", ksap20_main},
    {nullptr, nullptr},
};

int main(int argc, char** argv) { ksap_run(argc, argv, "KSAP0202.OVR", hosted); }
