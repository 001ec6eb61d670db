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

// The station's working date as a day number (0 when it is no date).
int32_t dt_working_day();
// Year (1900 to 2099), month and day of a day number; a day outside 1 to
// 73049 is taken as the nearest of the two.
void dt_split(int32_t day, int* year, int* month, int* day_of_month);
// Day number of the first day of a month of 1900 to 2099 (a year outside
// gives the nearest of 01/01/1900 and 12/01/2099).
int32_t dt_first_of_month(int year, int month);
