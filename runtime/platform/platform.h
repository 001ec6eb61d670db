#pragma once
#include <cstddef>
#include <cstdint>

// The layer below the library: what the DOS, BIOS and multi-user services gave
// the original system, built on Linux. Every routine that returns an error
// returns the run time's system error number (2 no such file, 9 bad handle,
// 11 try again, 12 no memory, 13 access, 17 exists, 24 too many open files,
// 28 no space, ...), which the file layer maps to library error numbers.

extern int pl_errno;      // system error number of the last failing call
extern int pl_doserror;   // saved extended (DOS) error value of the last open or lock

// ---- files -------------------------------------------------------------
// Maps a DOS name to a Linux path: '\' becomes '/'.
void pl_map_path(const char* dos, char* out, size_t cap);
// Opens read/write with a DOS sharing mode: exclusive = deny-all, else deny-none.
// A sharing conflict with another open description gives 13.
int pl_open(const char* path, int exclusive, int* fd_out);
// Creates (or truncates, once the exclusive open is granted) and opens exclusively.
int pl_create(const char* path, int* fd_out);
int pl_close(int fd);
int pl_unlink(const char* path);
int pl_exists(const char* path);                  // 1 when the file can be opened for reading
int pl_seek(int fd, int64_t offset);              // absolute
int pl_seek_end(int fd);
int pl_read(int fd, void* buf, size_t n, size_t* got);
int pl_write(int fd, const void* buf, size_t n, size_t* put);
// Record locks: byte ranges on the open file description, never blocking.
// 0, or 13 when another open description holds an overlapping lock.
int pl_lock(int fd, int64_t offset, int64_t length);
int pl_unlock(int fd, int64_t offset, int64_t length);
// 1 when another open description holds a lock overlapping the range.
int pl_locked_by_other(int fd, int64_t offset, int64_t length);

// ---- console -----------------------------------------------------------
// The controlling terminal in raw mode (no echo, no signals from keys),
// restored on every way out. End of input or hang-up ends the process.
void pl_console_init();
void pl_console_restore();
void pl_console_put(int ch);
void pl_console_write(const char* s, size_t n);
void pl_console_flush();
int pl_console_get();                     // waits for a byte, no echo
int pl_console_get_timeout(int ms);       // a byte, or -1 when none came in time
int pl_console_status();                  // 1 when a byte is waiting

// ---- process -----------------------------------------------------------
const char* pl_getenv(const char* name);  // null when not set
// Replaces the process; returns only on failure (with pl_errno set).
int pl_exec(const char* path, const char* const argv[]);
void pl_dos_version(int* major, int* minor);  // 3.30 unless KSDOSVER says otherwise
int pl_machine_name_first();                  // first byte of the machine name, as a signed byte
void pl_today(int* year, int* month, int* day, int* hour, int* minute);
void pl_sleep_ms(int ms);
// Signals that end a process reach handler(signal number); interrupt, terminal
// stop and broken pipe are ignored.
void pl_install_signals(void (*handler)(int));
void pl_restore_signals();
[[noreturn]] void pl_exit(int status);
