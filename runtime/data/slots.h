#pragma once
#include <cstdint>

// Open-file slots: every file the library touches is held in one of 50 slots.
// A slot is a file of its own (handle >= 0), a region inside another slot's
// file (an index, handle -2) or memory only (handle -3).

constexpr int DB_SLOT_COUNT = 50;
constexpr int DB_MAX_INDEXES = 7;

enum : int { SLOT_FREE = -1, SLOT_REGION = -2, SLOT_MEMORY = -3 };

// One field of an open file (built from the data dictionary).
struct FieldDescriptor {
    int16_t element;   // module-wide element number; -1 in the end marker
    uint8_t rectype;   // 1 header record, 2 data record; 0xFF end marker
    char type;         // D F I J L T Y ...
    uint8_t* pos;      // position in the record buffer (null for index descriptors)
    uint8_t* old;      // old-value copy, null when the field has none
    uint8_t length;    // stored length in bytes
    char flag;         // 'P' primary key, 'N' key unchanged, 'Y' key changed, 'X' no old value
};

struct FileSlot {
    FieldDescriptor* fields;   // descriptor table, null for plain files
    int handle;                // OS descriptor, or SLOT_FREE / SLOT_REGION / SLOT_MEMORY
    uint16_t reclen;
    uint8_t fileno;            // 0xFF none
    uint8_t tracking;          // 1 = keeps no old values of key fields
    char module[5];
    char company[3];
    char kind;                 // 'M' data file, 'K' index region, 0 plain file
    int16_t mode;              // 0 shared, else exclusive
    uint8_t index_pairs[DB_MAX_INDEXES][2];  // (index file number, index kind), 0xFF/0 none
    int16_t index_slots[DB_MAX_INDEXES];     // slots of the open index regions, -1 none
    int32_t base;              // byte offset of a region inside its host's file
    int16_t use;               // use count ('M') or host slot ('K')
    int32_t capacity;          // data file: the header's capacity as read at open; -1 unknown
    uint8_t* buffer;           // record buffer (data files), record length + old-value area
};

extern FileSlot db_slots[DB_SLOT_COUNT];

// The four counters of record 0 of every data file, in processor order here.
struct DataFileHeader {
    int32_t lowest_free;
    int32_t in_use;
    int32_t capacity;
    int32_t highest;
};

void db_reset_slots();           // every slot free (system start-up)
void db_reset_slot(int slot);    // one slot's identity fields reset, handle left alone

int db_create_file(char* path, int mode, int* slot_out);
int db_delete_file(char* path);
// Gives the file `from` the name `to`, replacing a file of that name in one
// step (names upper-cased as db_create_file does).
int db_rename_file(char* from, char* to);
// Waits until what was written to the slot's file is on the disk.
int db_flush(int slot);
int db_open(const char* path, int mode, int* slot_out);
int db_close(int slot);
// Frees every slot, its buffers and index regions, whatever the use counts
// (the end of a program).
void db_close_all();
int db_alloc_slot();
int db_find_slot(const char* module, const char* company, int fileno);

int db_read(void* buffer, int32_t recno, int size, int slot);
int db_write(const void* buffer, int32_t recno, int size, int slot);
int db_seek(int slot, int32_t offset);
// db_read without taking or testing locks on the range: for bytes whose
// content does not matter to the caller (whether the file reaches them) or
// cannot change meanwhile.
int db_read_unchecked(void* buffer, int32_t recno, int size, int slot);
// db_is_free without the test of other stations' locks on the record: for a
// free mark that cannot change meanwhile (while this station holds the file's
// header, which every add and delete takes).
int db_is_free_unchecked(int32_t recno, int slot);
// Bytes the last db_read or db_write moved (also when it failed).
int64_t db_last_moved();
int db_test_free(int32_t recno, int size, int slot);
int db_is_free(int32_t recno, int slot);
void db_clear_buffer(int slot);
int db_read_header(DataFileHeader* out, int slot);
// A data file's capacity, without waiting for record 0 (which adds, deletes
// and a program adding one record at a time hold): the one read at open, or
// read from the header's bytes. 0 or an error.
int db_capacity(int slot, int32_t* capacity);
const char* db_slot_name(int slot);
int db_map_error(int op, int syserr);

// Error-mapping operations.
enum : int { OP_CREATE = 0, OP_DELETE = 1, OP_OPEN = 2, OP_CLOSE = 3, OP_RW = 4,
             OP_LOCK = 6, OP_UNLOCK = 7, OP_SEEK = 13 };

// The station's report work file.
int db_work_name(char* name_out, int cap);
// The station's temporary file of a report ("%s%02dWK.TMP"), beside its work
// file: 0, or the error of the look-up (the name is then without directory).
int db_work_temp_name(char* name_out, int cap);
int db_work_create(const void* record0, int length, int* slot_out);
int db_work_delete();
int db_work_error(int which, int code);

int32_t db_search(int32_t low, int32_t high, const void* key, int keylen, void* buffer,
                  int reclen, int keyoff, int slot, int where, int msg);
int32_t db_search_first(int32_t low, int32_t high, const void* key, int keylen, void* buffer,
                        int reclen, int keyoff, int slot, int where, int msg);

// Upper-cases the file-name part of a path in place; directories stay as they stand.
char* db_upper_name(char* path);
