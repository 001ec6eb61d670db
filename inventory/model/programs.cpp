// The inventory module's program table.
#include "inventory/model/programs.h"

#include "runtime/frame/context.h"
#include "runtime/frame/progstart.h"
#include "runtime/programs/start.h"
#include "runtime/screen/msg.h"

// Lists the module's programs with their groups and starts an executable that hosts some of them.
// ksin_run passes this constant list and the hosted programs to prog_build_table along with a
// writable table, and prog_start then runs from that table. inv_allowed stands apart and checks
// one access code against the program context. The all-null row ends the list, so new rows go
// above it.
const ProgramTableEntry ksin_module_table[] = {
    {"KSIN00", nullptr, "00"},
    {"KSIN01", nullptr, "00"},
    {"KSIN02", nullptr, "00"},
    {"KSIN03", nullptr, "00"},
    {"KSIN04", nullptr, "01"},
    {"KSIN05", nullptr, "00"},
    {"KSIN06", nullptr, "00"},
    {"KSIN07", nullptr, "01"},
    {"KSIN08", nullptr, "01"},
    {"KSIN09", nullptr, "01"},
    {"KSIN10", nullptr, "02"},
    {"KSIN11", nullptr, "02"},
    {"KSIN12", nullptr, "02"},
    {"KSIN13", nullptr, "08"},
    {"KSIN14", nullptr, "05"},
    {"KSIN15", nullptr, "02"},
    {"KSIN16", nullptr, "02"},
    {"KSIN17", nullptr, "03"},
    {"KSIN18", nullptr, "03"},
    {"KSIN19", nullptr, "03"},
    {"KSIN20", nullptr, "03"},
    {"KSIN21", nullptr, "03"},
    {"KSIN22", nullptr, "03"},
    {"KSIN23", nullptr, "03"},
    {"KSIN24", nullptr, "03"},
    {"KSIN25", nullptr, "04"},
    {"KSIN26", nullptr, "04"},
    {"KSIN27", nullptr, "04"},
    {"KSIN28", nullptr, "08"},
    {"KSIN29", nullptr, "06"},
    {"KSIN30", nullptr, "08"},
    {"KSIN31", nullptr, "05"},
    {"KSIN32", nullptr, "06"},
    {"KSIN33", nullptr, "06"},
    {"KSIN34", nullptr, "05"},
    {"KSIN50", nullptr, "07"},
    {"KSIN51", nullptr, "07"},
    {"KSIN52", nullptr, "07"},
    {"KSIN53", nullptr, "08"},
    {"KSIN54", nullptr, "07"},
    {"KSIN55", nullptr, "07"},
    {nullptr, nullptr, nullptr},
};

[[noreturn]] void ksin_run(int argc, char** argv, const char* own_name, const HostedProgram* hosted) {
    // The module's programs and the sort program.
    static ProgramTableEntry table[41 + 2];
    // own_name + 4 skips the KSIN prefix: KSIN0002.OVR is passed as 0002.OVR. The table has room
    // for the 41 programs, the sort program and the closing null row, so it must grow with the
    // list.
    prog_build_table(ksin_module_table, own_name + 4, hosted, table, static_cast<int>(sizeof table / sizeof table[0]));
    prog_start(argc, argv, own_name, table);
}

bool inv_allowed(int access_code) {
    constexpr int WHERE = 1;
    const int r = acc_check(prog_ctx.module, prog_ctx.company, access_code);
    if (r == 0) return true;
    // The non-zero result of the check is itself the number of the message.
    msg_show(WHERE, r, "");
    return false;
}
