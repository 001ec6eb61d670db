#pragma once
// Program start-up, the company file and user rights.
int prog_startup();
int acc_check(const char* module, const char* company, int code);
int co_load_record(const char* module, const char* company);
// Name of the company file "%s%4s%2sDS.DAT" under KUSER.
void co_file_name(const char* module, const char* company, char* out, int cap);
