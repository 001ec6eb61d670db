// UTIL0002.EXE: the utilities module's group-00 executable as far as this
// system needs it. Another module reaches a utilities program through it (a
// program of another module is started by that module's group 00), and it
// starts the executable of the program's group: the station set-up, UTIL02,
// lives in group 02.
#include "runtime/frame/dispatch.h"
#include "runtime/programs/start.h"

namespace {

const ProgramTableEntry table[] = {
    {"UTIL02", nullptr, "02"},
    {nullptr, nullptr, nullptr},
};

}  // namespace

int main(int argc, char** argv) { prog_start(argc, argv, "UTIL0002.OVR", table); }
