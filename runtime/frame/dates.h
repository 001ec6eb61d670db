#pragma once
#include <cstdint>

// Day numbers: 1 = 01/01/1900 (1900 counted as a leap year), 36526 = 01/01/2000
// (2000 a common year), 73049 = 12/31/2099. Date texts are 8 characters with a
// two-digit year; the separator carries the century ('/' 19xx, '.' 20xx).

extern uint8_t dt_order;         // date order in use: 0 month first, 2 day first
extern uint8_t dt_system_order;  // the system's date order (configuration record)
extern char dt_today_text[9];    // the station's working date in the system's order

int32_t dt_parse(const char* text);
const char* dt_format(int32_t day);          // static buffer
int dt_complete();                           // completes prog_line_buffer in place
int dt_now_text(char* date_out /*9*/, char* time_out /*6*/);
void dt_station_date_text();
// The station's working date is the text at offset 786 of cfg_station (config.h).
