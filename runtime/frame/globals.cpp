// Process-wide state shared by every area of the library.
#include "runtime/frame/config.h"
#include "runtime/frame/context.h"

ProgramContext prog_ctx{};
char prog_line_buffer[LINE_BUFFER_SIZE]{};
uint8_t cfg_station[CFG_RECORD_SIZE]{};
int cfg_station_set_up = 0;
