#pragma once
#include <cstdint>

// Station and system configuration ("UTCONFIG.DAT", "UTAPPLTB.DAT", "UTPATHTB.DAT").
constexpr int CFG_RECORD_SIZE = 810;
constexpr int CFG_APPL_RECORD = 128;
constexpr int CFG_PATH_RECORD = 52;

enum : int {  // offsets in a StationRecord
    ST_NAME = 0, ST_CLEAR = 25, ST_NORMAL = 50, ST_REVERSE = 75, ST_ATTR1 = 100,
    ST_AUX_ON = 225, ST_AUX_OFF = 250, ST_REPORT_INIT = 275, ST_KEYS = 300,
    ST_FILL = 700, ST_LINES = 701, ST_CUR_PREFIX = 707, ST_CUR_MIDDLE = 732,
    ST_CUR_SUFFIX = 757, ST_ROW_OFFSET = 782, ST_COL_OFFSET = 783, ST_ROW_FIRST = 784,
    ST_ENCODING = 785, ST_WORK_DATE = 786, ST_DATE_STAMP = 795, ST_VIDEO_MODE = 807,
};

extern uint8_t cfg_station[CFG_RECORD_SIZE];  // this station's record
extern int cfg_station_set_up;                 // 1 once cfg_load_station succeeded

int cfg_load_station();
[[noreturn]] void cfg_goto_station_setup(int code);
int cfg_stamp_station_date(int force);
int cfg_station_company(const char* module, char* company_out /*3*/);
int cfg_appltb_error(int code, int slot, int where);
int cfg_set_station_company(const char* module, const char* company);
int cfg_create_appltb(int* slot_out);
int cfg_path_get(int number, char* dir_out /*52*/);
int cfg_path_error(int code, int slot);
int cfg_path_create(int* slot_out);
// Name of a system table: the KUSER value followed by the file name.
void cfg_table_name(const char* file, char* out, int cap);
