#pragma once
#include <cstdint>
#include "runtime/data/slots.h"

// Record access: add, delete, get and put of data records with their indexes.
// op: 'A' add, 'D' delete, 'G' get waiting while locked, 'g' get without
// waiting, 'P' put re-indexing changed keys, 'p' put inserting every key.
int db_access_record(int rectype, int32_t* recno, int slot, char op);
int32_t db_find_free_record(DataFileHeader* header, int slot);
int db_write_header(DataFileHeader* header, int slot);
void db_swap_header(DataFileHeader* header);
int db_report_error(int code, int slot);
void db_wait();
int db_free_count(int32_t* count, int slot);
// 0 when the header's numbers add up (in use and highest within the capacity,
// the capacity matching where the first index region starts); else 32 after
// its message.
int db_header_check(const DataFileHeader* header, int slot);
// Reads record 0's counters like db_read_header, waiting while another
// station's lock covers them (an add or delete in progress there).
int db_read_header_wait(DataFileHeader* header, int slot);
// db_read that waits while the range is locked by another station.
int db_read_wait(void* buffer, int32_t recno, int size, int slot);
// db_is_free that waits while another station holds the record: such a record
// reads as locked (6), which is neither free nor in use. Not for a caller
// that holds record 0 while it waits (the holder may be waiting for it).
int db_is_free_wait(int32_t recno, int slot);
// Reads record recno of a data file ('G', waiting while another station
// holds it) when it is in use, with one transfer: 0 with the record in the
// buffer; 1 when it is free (the buffer then holds the free record); or the
// error of the read (shown, as 'G' shows it).
int db_get_in_use(int32_t recno, int slot);

inline int db_data_op(int32_t* recno, int slot, char op) { return db_access_record(2, recno, slot, op); }
// A get ('G') and a put ('P') of data record rec, its number taken by value.
inline int db_get_data(int slot, int32_t rec) { return db_data_op(&rec, slot, 'G'); }
inline int db_put_data(int slot, int32_t rec) { return db_data_op(&rec, slot, 'P'); }
