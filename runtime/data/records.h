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

// Reading a data file's records 1 to last in blocks, one transfer each (a
// shared file's block under a shared lock, so that no record is met half
// written): a whole-file scan in record order, or records taken in any order
// from the block that holds them (read again when another block is needed).
// Each record is handed out into the slot's record buffer as a get ('G')
// leaves it. A block in which another station holds a record is read record
// by record instead, waiting for that record. What is handed out is as it
// was when its block was read: a program that writes records reads them
// with 'G' before it changes them.
struct DbScan {
    int slot;
    int32_t next, last;       // the next record to hand out, the last one
    int32_t block_first;      // the first record of the block held, 0 none
    int32_t block_count;
    uint8_t* block;           // mem_alloc'ed, released by db_scan_end
    int32_t block_records;    // records the block can hold
};
// last: the highest record to scan (the header's highest in use, or the
// capacity). 0, or 26 when no block could be allocated.
int db_scan_begin(DbScan* scan, int slot, int32_t last);
// The next record in use, read into the buffer: its number; 0 after the
// last; minus the error of a read (shown).
int32_t db_scan_next(DbScan* scan);
// Record n (1 to last) read into the buffer: 0, 1 when it is free, or the
// error of a read (shown).
int db_scan_get(DbScan* scan, int32_t n);
void db_scan_end(DbScan* scan);
