// The frame and the data layer on their own: reads the header of the file
// named by the argument as file 12 of KSIN company 01. Its message (a file
// too short: 5) has no screen to go to, so it goes to standard error as a
// plain line. Exit status: the code.
#include <cstring>

#include "runtime/data/records.h"
#include "runtime/data/slots.h"
#include "runtime/frame/startup.h"

int main(int argc, char** argv) {
    if (argc != 2) return 100;
    sys_ensure_started();
    int slot = -1;
    if (db_open(argv[1], 0, &slot) != 0) return 101;
    std::memcpy(db_slots[slot].module, "KSIN", 5);
    std::memcpy(db_slots[slot].company, "01", 3);
    db_slots[slot].fileno = 12;
    DataFileHeader h;
    return db_read_header(&h, slot);
}
