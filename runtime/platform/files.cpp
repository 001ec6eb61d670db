// Files with DOS sharing modes and record locks on Linux.
//
// A sharing mode is an open-file-description lock on one byte at SHARE_OFFSET,
// far beyond any data: a read lock for a shared (deny-none) open, a write lock
// for an exclusive (deny-all) open. Such locks conflict between open
// descriptions whether they belong to this process or another, which is what
// DOS sharing modes did. Record locks are write locks on the data bytes.
#include "runtime/platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int pl_errno = 0;
int pl_doserror = 0;
PlCallCounts pl_calls = {0, 0, 0, 0};

namespace {

constexpr int64_t SHARE_OFFSET = int64_t{1} << 62;
constexpr size_t PATH_CAP = 4096;

// Linux errno -> the system error numbers the file layer's tables expect.
int sys_error(int e) {
    switch (e) {
    case EPERM: case EROFS: case EISDIR: case ETXTBSY: return 13;
    case ENFILE: return 24;
    case EDQUOT: case EFBIG: return 28;
    case ENAMETOOLONG: case ELOOP: return 2;
    case EDEADLK: case ENOLCK: return 36;
    default: return e;
    }
}

// The extended error value DOS would have saved for a failing open.
int dos_error(int e) {
    switch (e) {
    case 2: return 2;
    case 20: return 3;
    case 24: return 4;
    case 13: return 5;
    case 17: return 80;
    default: return 0;
    }
}

int fail(int e) {
    pl_errno = sys_error(e);
    return pl_errno;
}

int open_fail(int e) {
    fail(e);
    pl_doserror = dos_error(pl_errno);
    return pl_errno;
}

// Maps the name; false when it does not fit.
bool map_name(const char* dos, char* out) {
    if (!dos || std::strlen(dos) >= PATH_CAP) return false;
    pl_map_path(dos, out, PATH_CAP);
    return true;
}

struct flock lock_range(short type, int64_t offset, int64_t length) {
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;
    return fl;
}

int ofd_lock(int fd, short type, int64_t offset, int64_t length) {
    struct flock fl = lock_range(type, offset, length);
    for (;;) {
        ++pl_calls.locks;
        if (fcntl(fd, F_OFD_SETLK, &fl) != -1) return 0;
        if (errno != EINTR) return errno;
    }
}

// The type of a lock another open description holds over the range, or
// F_UNLCK.
short held_by_other(int fd, int64_t offset, int64_t length) {
    struct flock fl = lock_range(F_WRLCK, offset, length);
    ++pl_calls.locks;
    if (fcntl(fd, F_OFD_GETLK, &fl) == -1) return F_UNLCK;
    return fl.l_type;
}

// The fault-injection hook: kind and the write it applies to, and the writes
// counted since it was set.
PlFault fault_kind = PL_FAULT_OFF;
long fault_at = 0;
long fault_count = 0;

[[noreturn]] void killed() {
    kill(getpid(), SIGKILL);
    _exit(137);
}

// The hook's verdict on the next write of n bytes: 0 go on (with *n perhaps
// halved, then *end_after set), or the errno the write fails with.
int fault_check(size_t* n, bool* end_after) {
    long k = ++fault_count;
    switch (fault_kind) {
    case PL_FAULT_KILL_AFTER: *end_after = k == fault_at; return 0;
    case PL_FAULT_TORN:
        if (k == fault_at) {
            *n /= 2;
            *end_after = true;
        }
        return 0;
    case PL_FAULT_NO_SPACE: return k == fault_at ? ENOSPC : 0;
    case PL_FAULT_IO_FROM: return k >= fault_at ? EIO : 0;
    default: return 0;
    }
}

// The hook's verdict on a change of a file's size or name, done whole or not
// at all: 0 go on (then *end_after), or the errno it fails with. A torn change
// is one that never happened.
int fault_change(bool* end_after) {
    if (fault_kind == PL_FAULT_OFF) [[likely]] return 0;
    size_t n = 2;
    int e = fault_check(&n, end_after);
    if (e == 0 && n < 2) killed();
    return e;
}

bool is_conflict(int e) { return e == EAGAIN || e == EACCES; }

// Opens without access-time updates where the system allows it (the file's
// owner): every record read would otherwise make the kernel weigh, and often
// write, a time stamp the files never use. Others open it plainly.
int open_file(const char* name, int flags, mode_t mode) {
    int fd;
    do fd = (++pl_calls.other, open(name, flags | O_NOATIME, mode));
    while (fd == -1 && errno == EINTR);
    if (fd != -1 || errno != EPERM) return fd;
    do fd = (++pl_calls.other, open(name, flags, mode));
    while (fd == -1 && errno == EINTR);
    return fd;
}

// Takes the sharing lock; on a conflict the descriptor is closed.
int take_share_lock(int fd, int exclusive) {
    int e = ofd_lock(fd, exclusive ? F_WRLCK : F_RDLCK, SHARE_OFFSET, 1);
    if (e == 0) return 0;
    close(fd);
    if (is_conflict(e)) {
        pl_errno = 13;
        pl_doserror = 5;
        return 13;
    }
    return open_fail(e);
}

}  // namespace

void pl_map_path(const char* dos, char* out, size_t cap) {
    if (cap == 0) return;
    size_t i = 0;
    if (dos) {
        for (; dos[i] && i + 1 < cap; ++i) out[i] = dos[i] == '\\' ? '/' : dos[i];
    }
    out[i] = '\0';
}

int pl_open(const char* path, int exclusive, int* fd_out) {
    *fd_out = -1;
    char name[PATH_CAP];
    if (!map_name(path, name)) return open_fail(ENAMETOOLONG);
    int fd = open_file(name, O_RDWR | O_CLOEXEC, 0);
    if (fd == -1) return open_fail(errno);
    if (int e = take_share_lock(fd, exclusive)) return e;
    pl_doserror = 0;
    *fd_out = fd;
    return 0;
}

int pl_create(const char* path, int* fd_out, int how) {
    *fd_out = -1;
    char name[PATH_CAP];
    if (!map_name(path, name)) return open_fail(ENAMETOOLONG);
    constexpr int flags = O_RDWR | O_CREAT | O_CLOEXEC;
    int fd;
    if (how == PL_CREATE_NEW) {
        // One call decides: a name another station has just made, or a link
        // planted there, is "exists" and is left alone.
        fd = open_file(name, flags | O_EXCL, 0666);
    } else if (how == PL_CREATE_REPLACE) {
        fd = open_file(name, flags | O_NOFOLLOW, 0666);
        if (fd == -1 && errno == ELOOP) {
            // A link in the place of the file: the link goes, what it points
            // to stays as it is, and the name becomes a file of its own.
            if (unlink(name) == -1 && errno != ENOENT) return open_fail(errno);
            fd = open_file(name, flags | O_EXCL, 0666);
        }
    } else {
        fd = open_file(name, flags, 0666);
    }
    if (fd == -1) return open_fail(errno);
    if (int e = take_share_lock(fd, 1)) return e;
    ++pl_calls.other;
    if (ftruncate(fd, 0) == -1) {
        int e = errno;
        close(fd);
        return open_fail(e);
    }
    pl_doserror = 0;
    *fd_out = fd;
    return 0;
}

int pl_close(int fd) {
    // Closing drops this description's sharing and record locks with it.
    ++pl_calls.other;
    if (close(fd) == -1 && errno != EINTR) return fail(errno);
    return 0;
}

int pl_unlink(const char* path) {
    char name[PATH_CAP];
    if (!map_name(path, name)) return fail(ENAMETOOLONG);
    if (unlink(name) == -1) return fail(errno);
    return 0;
}

int pl_rename(const char* from, const char* to, int replace) {
    char a[PATH_CAP], b[PATH_CAP];
    if (!map_name(from, a) || !map_name(to, b)) return fail(ENAMETOOLONG);
    ++pl_calls.other;
    if (replace) {
        if (rename(a, b) == -1) return fail(errno);
        return 0;
    }
    // A new link fails when the name exists: no file of another station is
    // replaced, even one made a moment ago.
    if (link(a, b) == -1) return fail(errno);
    unlink(a);
    return 0;
}

int pl_exists(const char* path) {
    char name[PATH_CAP];
    if (!map_name(path, name)) return 0;
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd == -1) return 0;
    close(fd);
    return 1;
}

int pl_rename(const char* from, const char* to) {
    char a[PATH_CAP], b[PATH_CAP];
    if (!map_name(from, a) || !map_name(to, b)) return fail(ENAMETOOLONG);
    bool end_after = false;
    if (int e = fault_change(&end_after)) return fail(e);
    ++pl_calls.other;
    int rc = rename(a, b) == -1 ? fail(errno) : 0;
    if (end_after) [[unlikely]] killed();
    return rc;
}

int pl_truncate(int fd, int64_t size) {
    bool end_after = false;
    if (int e = fault_change(&end_after)) return fail(e);
    int rc = 0;
    for (;;) {
        ++pl_calls.other;
        if (ftruncate(fd, static_cast<off_t>(size)) == 0) break;
        if (errno != EINTR) {
            rc = fail(errno);
            break;
        }
    }
    if (end_after) [[unlikely]] killed();
    return rc;
}

int pl_sync(int fd) {
    ++pl_calls.other;
    if (fsync(fd) == -1) return fail(errno);
    return 0;
}

int pl_seek(int fd, int64_t offset) {
    ++pl_calls.other;
    if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) == -1) return fail(errno);
    return 0;
}

int pl_seek_end(int fd) {
    ++pl_calls.other;
    if (lseek(fd, 0, SEEK_END) == -1) return fail(errno);
    return 0;
}

int64_t pl_tell(int fd) {
    ++pl_calls.other;
    off_t at = lseek(fd, 0, SEEK_CUR);
    if (at == -1) {
        fail(errno);
        return -1;
    }
    return at;
}

// Repeats a transfer call until n bytes have moved, the call reports the end
// of the file, or it fails; moved receives what was transferred.
template <class Call>
int transfer_all(size_t n, size_t* moved, long* calls, Call call) {
    size_t done = 0;
    while (done < n) {
        ++*calls;
        ssize_t r = call(done);
        if (r == -1) {
            if (errno == EINTR) continue;
            *moved = done;
            return fail(errno);
        }
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    *moved = done;
    return 0;
}

int pl_pread(int fd, void* buf, size_t n, int64_t offset, size_t* got) {
    auto* p = static_cast<char*>(buf);
    return transfer_all(n, got, &pl_calls.reads, [&](size_t done) {
        return pread(fd, p + done, n - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    });
}

int pl_pwrite(int fd, const void* buf, size_t n, int64_t offset, size_t* put) {
    bool end_after = false;
    if (fault_kind != PL_FAULT_OFF) [[unlikely]] {
        if (int e = fault_check(&n, &end_after)) {
            *put = 0;
            return fail(e);
        }
    }
    auto* p = static_cast<const char*>(buf);
    int rc = transfer_all(n, put, &pl_calls.writes, [&](size_t done) {
        return pwrite(fd, p + done, n - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    });
    if (end_after) [[unlikely]] killed();
    return rc;
}

int pl_write(int fd, const void* buf, size_t n, size_t* put) {
    bool end_after = false;
    if (fault_kind != PL_FAULT_OFF) [[unlikely]] {
        if (int e = fault_check(&n, &end_after)) {
            *put = 0;
            return fail(e);
        }
    }
    auto* p = static_cast<const char*>(buf);
    int rc = transfer_all(n, put, &pl_calls.writes, [&](size_t done) { return write(fd, p + done, n - done); });
    if (end_after) [[unlikely]] killed();
    return rc;
}

void pl_fault_set(PlFault kind, long n) {
    fault_kind = kind;
    fault_at = n;
    fault_count = 0;
}

long pl_fault_writes() { return fault_count; }

int pl_lock(int fd, int64_t offset, int64_t length) {
    if (offset < 0 || length <= 0 || offset + length > SHARE_OFFSET) {
        pl_doserror = 0;
        return fail(EINVAL);
    }
    int e = ofd_lock(fd, F_WRLCK, offset, length);
    // Another station reading these bytes holds them for one transfer only:
    // wait for it (a stopped reader at most 200 ms) rather than report the
    // record as in use.
    for (int tries = 0; is_conflict(e) && tries < 2000 && held_by_other(fd, offset, length) == F_RDLCK; ++tries) {
        if (tries >= 100) usleep(100);
        e = ofd_lock(fd, F_WRLCK, offset, length);
    }
    if (e == 0) {
        pl_errno = 0;
        pl_doserror = 0;
        return 0;
    }
    if (is_conflict(e)) {
        pl_errno = 13;
        pl_doserror = 33;
        return 13;
    }
    pl_doserror = 0;
    return fail(e);
}

int pl_lock_shared(int fd, int64_t offset, int64_t length) {
    if (offset < 0 || length <= 0 || offset + length > SHARE_OFFSET) return fail(EINVAL);
    int e = ofd_lock(fd, F_RDLCK, offset, length);
    if (e == 0) return 0;
    if (is_conflict(e)) {
        pl_errno = 13;
        return 13;
    }
    return fail(e);
}

int pl_unlock(int fd, int64_t offset, int64_t length) {
    if (offset < 0 || length <= 0 || offset + length > SHARE_OFFSET) return fail(EINVAL);
    int e = ofd_lock(fd, F_UNLCK, offset, length);
    if (e) return fail(e);
    return 0;
}

int pl_locked_by_other(int fd, int64_t offset, int64_t length) {
    if (offset < 0 || length <= 0) return 0;
    return held_by_other(fd, offset, length) != F_UNLCK ? 1 : 0;
}
