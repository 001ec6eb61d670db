#pragma once
#include <cstddef>
#include <cstdint>

// The layer below the library: what the DOS, BIOS and multi-user services gave
// the original system, built on Linux. Every routine that returns an error
// returns the run time's system error number (2 no such file, 9 bad handle,
// 11 try again, 12 no memory, 13 access, 17 exists, 18 other device, 20 not a
// directory, 24 too many open files, 28 no space, 36 no lock available, ...),
// which the file layer maps to library error numbers. Linux errno values that
// have no counterpart there are translated (EPERM, EROFS, EISDIR -> 13;
// ENFILE -> 24; EDQUOT, EFBIG -> 28; ENAMETOOLONG, ELOOP -> 2; EDEADLK,
// ENOLCK -> 36).

extern int pl_errno;      // system error number of the last failing call
extern int pl_doserror;   // saved extended (DOS) error value of the last open or lock:
                          // 2 not found, 3 path not found, 4 too many open files,
                          // 5 access denied (also a sharing conflict), 33 lock
                          // violation, 80 exists; 0 when none applies or on success

// ---- files -------------------------------------------------------------
// Maps a DOS name to a Linux path: '\' becomes '/'. Always NUL-terminated.
void pl_map_path(const char* dos, char* out, size_t cap);
// Opens read/write with a DOS sharing mode: exclusive = deny-all, else deny-none.
// A sharing conflict with another open description (this process's or another
// station's) gives 13. The sharing mode is an open-file-description lock on a
// byte far beyond any data (read lock shared, write lock exclusive).
int pl_open(const char* path, int exclusive, int* fd_out);
// Creates the file when missing and opens it exclusively; an existing file is
// truncated only once the exclusive open is granted, so a file another open
// description holds is never cut short (13 instead). How:
enum : int {
    PL_CREATE_TRUNCATE = 0,   // the file the name leads to (a link is followed)
    PL_CREATE_REPLACE = 1,    // the name itself: a link there is removed, never followed
    PL_CREATE_NEW = 2,        // only a name that does not exist yet, else 17; never a link
};
int pl_create(const char* path, int* fd_out, int how = PL_CREATE_TRUNCATE);
int pl_close(int fd);
int pl_unlink(const char* path);
// Gives the file from the name to: replace 1 takes the place of a file of
// that name at once (readers see the old file or the new one), replace 0
// fails with 17 when the name exists.
int pl_rename(const char* from, const char* to, int replace);
int pl_exists(const char* path);                  // 1 when the file can be opened for reading
// Gives the file `from` the name `to` in one step, replacing a file of that
// name: whoever opens `to` finds the old file or the new one, never a part.
int pl_rename(const char* from, const char* to);
// Makes the file exactly size bytes long (cut short, or extended with zeros).
int pl_truncate(int fd, int64_t size);
// Waits until what was written to the file is on the disk.
int pl_sync(int fd);
int pl_seek(int fd, int64_t offset);              // absolute
int pl_seek_end(int fd);
int64_t pl_tell(int fd);                          // current position, -1 on failure
int pl_write(int fd, const void* buf, size_t n, size_t* put);
// Transfers at an offset, in one call, leaving the descriptor's position alone.
int pl_pread(int fd, void* buf, size_t n, int64_t offset, size_t* got);
int pl_pwrite(int fd, const void* buf, size_t n, int64_t offset, size_t* put);
// Record locks: byte ranges on the open file description, never blocking.
// 0, or 13 when another open description holds an overlapping lock. The
// shared locks of reads in progress (pl_lock_shared) last one transfer: they
// are waited out, up to a bound.
int pl_lock(int fd, int64_t offset, int64_t length);
int pl_unlock(int fd, int64_t offset, int64_t length);
// A shared lock for the time of one read: 0, or 13 when another open
// description holds a record lock overlapping the range.
int pl_lock_shared(int fd, int64_t offset, int64_t length);
// 1 when another open description holds a lock overlapping the range.
int pl_locked_by_other(int fd, int64_t offset, int64_t length);

// System calls made by the file layer since the process started, by kind
// (read by the benchmarks).
struct PlCallCounts {
    long reads, writes, locks, other;
};
extern PlCallCounts pl_calls;

// ---- fault injection (tests only) --------------------------------------
// Every write of the file layer (pl_write, pl_pwrite), and every change of a
// file's size or name (pl_truncate, pl_rename), passes this hook. A test
// sets it; no setting, variable or argument of the programs reaches it, and
// while it is off a write pays one test of a flag. Writes are counted from the
// call that sets it, the first being 1:
//   PL_FAULT_KILL_AFTER  write n is done, then the process is killed (SIGKILL);
//   PL_FAULT_TORN        only the first half of write n is done, then killed
//                        (a change of size or name is not done at all);
//   PL_FAULT_NO_SPACE    write n fails with no space (28), nothing written;
//   PL_FAULT_IO_FROM     write n and every later one fail with an I/O error (5).
enum PlFault : int { PL_FAULT_OFF, PL_FAULT_KILL_AFTER, PL_FAULT_TORN, PL_FAULT_NO_SPACE, PL_FAULT_IO_FROM };
void pl_fault_set(PlFault kind, long n);
long pl_fault_writes();   // writes counted since the hook was last set

// ---- console -----------------------------------------------------------
// The controlling terminal in raw mode (no echo, no signals from keys),
// restored on every way out. End of input or hang-up ends the process.
void pl_console_init();
// Puts the terminal back as it was; async-signal-safe (tcsetattr only).
void pl_console_restore();
void pl_console_put(int ch);
void pl_console_write(const char* s, size_t n);
void pl_console_flush();
int pl_console_get();                     // waits for a byte, no echo
int pl_console_get_timeout(int ms);       // a byte, or -1 when none came in time
int pl_console_status();                  // 1 when a byte (or the end of input) is waiting
// The terminal's size: 0, or -1 when the output is not a terminal of known size.
int pl_console_size(int* rows, int* cols);
// fn runs when the terminal has changed its size (SIGWINCH), on the next wait
// for a key, outside the signal handler; null stops it.
void pl_console_on_resize(void (*fn)());
// Called when the input ends (end of file or hang-up); null restores the
// default: flush, restore the terminal and _exit(0). The handler should not return.
void pl_set_input_end_handler(void (*handler)());

// ---- process -----------------------------------------------------------
const char* pl_getenv(const char* name);  // null when not set
// Replaces the process (no shell); the terminal is put back first and raw
// mode taken again when the start fails. Returns only on failure (pl_errno set).
int pl_exec(const char* path, const char* const argv[]);
// The directory of the running executable, with its trailing '/': 0, or -1
// when it cannot be found or does not fit cap bytes.
int pl_own_directory(char* out, size_t cap);
void pl_dos_version(int* major, int* minor);  // 3.30 unless KSDOSVER says otherwise ("3.05")
int pl_machine_name_first();                  // first byte of the machine name, as a signed byte
void pl_today(int* year, int* month, int* day, int* hour, int* minute);
void pl_sleep_ms(int ms);
// Every signal whose default action ends the process (hang-up, terminate,
// quit, broken pipe, the user, timer and limit signals, the real-time signals
// and the faults) reaches handler(signal number); interrupt and terminal stop
// (TSTP, TTIN, TTOU) are ignored; the others are left alone.
void pl_install_signals(void (*handler)(int));
void pl_restore_signals();
// While held (the calls nest), an ending signal that can wait -- every one but
// a fault raised by this process's own instructions -- is kept and handled at
// the last release, so that the few writes of one data-file update are never
// cut apart. Costs no system call.
void pl_signals_hold();
void pl_signals_release();
// Flushes the console, restores the terminal and ends the process.
[[noreturn]] void pl_exit(int status);
