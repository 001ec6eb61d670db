// KSAP0102: payables group 01.
#include "payables/model/programs.h"
#include "runtime/programs/sort.h"

// The programs this executable hosts: one line each, as its code is built.
static const HostedProgram hosted[] = {
    {"KSAP05", ksap05_main},
    {"KSAP11", ksap11_main},
    {"KSAP12", ksap12_main},
    {"KSAP13", ksap13_main},
    {"KSAP14", ksap14_main},
    {"KSAP16", ksap16_main},
    {"KSAP17", ksap17_main},
    {"KSAP19", ksap19_main},
    {"KSAP97", ksap97_main},
    {"KSAP99", ksap99_main},
    {"SORT00", sort00_main},
    {nullptr, nullptr},
};

int main(int argc, char** argv) { ksap_run(argc, argv, "KSAP0102.OVR", hosted); }
