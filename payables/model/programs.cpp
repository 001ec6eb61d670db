// The payables module's program table.
#include "payables/model/programs.h"

#include "runtime/data/dict.h"
#include "runtime/frame/context.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/progstart.h"
#include "runtime/screen/form.h"
#include "runtime/screen/screen.h"

#include "runtime/programs/start.h"

// Ties the payables programs to the shared runtime: start-up, screen opening and quiet access to
// another module's files. The table carries no entry routines; ksap_run combines it with the
// programs the executable hosts and hands the result to the dispatcher. A row of nulls ends it,
// and a program added here also needs a larger table in ksap_run.
const ProgramTableEntry ksap_module_table[] = {
    {"KSAP00", nullptr, "00"},
    {"KSAP01", nullptr, "00"},
    {"KSAP02", nullptr, "00"},
    {"KSAP03", nullptr, "00"},
    {"KSAP04", nullptr, "00"},
    {"KSAP05", nullptr, "01"},
    {"KSAP06", nullptr, "03"},
    {"KSAP07", nullptr, "00"},
    {"KSAP08", nullptr, "02"},
    {"KSAP09", nullptr, "02"},
    {"KSAP10", nullptr, "02"},
    {"KSAP11", nullptr, "01"},
    {"KSAP12", nullptr, "01"},
    {"KSAP13", nullptr, "01"},
    {"KSAP14", nullptr, "01"},
    {"KSAP15", nullptr, "03"},
    {"KSAP16", nullptr, "01"},
    {"KSAP17", nullptr, "01"},
    {"KSAP18", nullptr, "02"},
    {"KSAP19", nullptr, "01"},
    {"KSAP20", nullptr, "02"},
    {"KSAP21", nullptr, "03"},
    {"KSAP22", nullptr, "03"},
    {"KSAP23", nullptr, "03"},
    {"KSAP24", nullptr, "03"},
    {"KSAP25", nullptr, "03"},
    {"KSAP50", nullptr, "03"},
    {"KSAP51", nullptr, "03"},
    {"KSAP53", nullptr, "03"},
    {"KSAP97", nullptr, "01"},
    {"KSAP99", nullptr, "01"},
    {nullptr, nullptr, nullptr},
};

[[noreturn]] void ksap_run(int argc, char** argv, const char* own_name, const HostedProgram* hosted) {
    // The module's programs and the sort program.
    static ProgramTableEntry table[31 + 2];
    // The size is 31 programs, one sort program and the closing null row. Skipping four characters
    // drops the module prefix, so "KSAP0002.OVR" is passed as "0002.OVR"; own_name must therefore
    // have at least that prefix.
    prog_build_table(ksap_module_table, own_name + 4, hosted, table, static_cast<int>(sizeof table / sizeof table[0]));
    prog_start(argc, argv, own_name, table);
}

void ap_program_start(int program, const char* version, const char* title) {
    prog_begin_screen("KSAP", program, version, title);
}

void ap_open_linked(const char* module, const char* company, int first, int* first_slot, int second,
                    int* second_slot) {
    // File numbers go in negated and narrowed to 16 bits, so they must fit that range; the zero
    // row closes the list.
    FileRequest list[] = {
        {int16_t(-first), 0, 0, first_slot},
        {int16_t(-second), 0, 0, second_slot},
        {0, 0, 0, nullptr},
    };
    // One failure sets both slots to -1, so a caller never works with just one of the pair.
    if (db_open_files(module, company, list) != 0) *first_slot = *second_slot = -1;
}
