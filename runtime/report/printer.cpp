// Printers: the installation's printer map, attaching and releasing a
// printer, its mode strings and writing to it.
#include "runtime/report/printer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/data/slots.h"
#include "runtime/frame/config.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/startup.h"
#include "runtime/platform/platform.h"
#include "runtime/screen/msg.h"
#include "runtime/screen/screen_hooks.h"

PrinterStrings prn_strings;
int prn_attached = -1;
char prn_kept_file[PRN_MAP_TEXT];

namespace {

enum : int { W_MODE = 78 };
constexpr int LINE_CAP = PRN_MAP_ARGS * PRN_MAP_TEXT + 64;

// The job of the attached printer.
struct PrinterJob {
    PrnKind kind = PrnKind::None;
    int fd = -1;
    bool written = false;              // any byte sent since the attach
    PrinterMapEntry entry{};
};
PrinterJob job;

bool is_text_char(unsigned char c) { return c >= 0x20 && c != 0x7F; }

// Splits a line at tabs into at most cap fields (the line is changed).
int split_tabs(char* line, char** fields, int cap) {
    int n = 0;
    char* p = line;
    for (;;) {
        if (n == cap) return cap + 1;
        fields[n++] = p;
        char* tab = std::strchr(p, '\t');
        if (!tab) return n;
        *tab = 0;
        p = tab + 1;
    }
}

bool copy_word(char* out, const char* in) {
    size_t n = std::strlen(in);
    if (n == 0 || n >= PRN_MAP_TEXT) return false;
    for (size_t i = 0; i < n; ++i)
        if (!is_text_char(static_cast<unsigned char>(in[i]))) return false;
    std::memcpy(out, in, n + 1);
    return true;
}

int write_all(int fd, const void* bytes, size_t count) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        ssize_t n = ::write(fd, p, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return (n < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) ? E_DISK_FULL : E_PATH;
        p += n;
        count -= static_cast<size_t>(n);
    }
    return 0;
}

// Opens a device or an output file and holds it exclusively: 0, 9 or 10.
int open_exclusive(const char* path, bool append) {
    int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (append ? O_APPEND | O_CREAT : 0);
    int fd;
    do fd = ::open(path, flags, 0660);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == EBUSY ? E_BUSY : E_PATH;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        ::close(fd);
        return e == EWOULDBLOCK ? E_BUSY : E_PATH;
    }
    job.fd = fd;
    return 0;
}

// The directory of the queue's collecting and kept files.
const char* spool_dir() {
    const char* dir = std::getenv("TMPDIR");
    return dir && dir[0] == '/' ? dir : "/tmp";
}

// A private file collecting a queue's output. It has no name from the start
// (or loses it at once), so that nothing is left behind however the process
// ends; the open file is what the queue's command is given.
int open_collecting() {
    const char* dir = spool_dir();
    int fd;
    do fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A file system without unnamed files: a new name, removed at once.
        char name[PRN_MAP_TEXT];
        int n = std::snprintf(name, sizeof name, "%s/ksprintXXXXXX", dir);
        if (n <= 0 || n >= static_cast<int>(sizeof name)) return E_PATH;
        fd = ::mkostemp(name, O_CLOEXEC);
        if (fd < 0) return E_PATH;
        ::unlink(name);
    }
    ::fchmod(fd, 0600);
    job.fd = fd;
    return 0;
}

// Output the queue did not take is kept for the operator in a new file (made
// with an exclusive create, so it never writes through a planted link).
void keep_output() {
    prn_kept_file[0] = 0;
    char name[PRN_MAP_TEXT];
    int n = std::snprintf(name, sizeof name, "%s/ksprintXXXXXX", spool_dir());
    if (n <= 0 || n >= static_cast<int>(sizeof name)) return;
    int out = ::mkostemp(name, O_CLOEXEC);
    if (out < 0) return;
    ::fchmod(out, 0600);
    char block[8192];
    int64_t at = 0;
    for (;;) {
        ssize_t got = ::pread(job.fd, block, sizeof block, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || write_all(out, block, static_cast<size_t>(got)) != 0) break;
        at += got;
    }
    ::close(out);
    std::memcpy(prn_kept_file, name, sizeof name);
}

// Starts the queue's command without a shell, the collected output as its
// standard input and, for commands that take a file, "/dev/stdin" as its last
// argument; waits for it: 0 when it ended with status 0.
int run_spooler() {
    char stdin_name[] = "/dev/stdin";
    char* argv[PRN_MAP_ARGS + 1];
    int n = 0;
    for (int i = 0; i < job.entry.argc && n < PRN_MAP_ARGS - 1; ++i) argv[n++] = job.entry.argv[i];
    argv[n++] = stdin_name;
    argv[n] = nullptr;
    if (::lseek(job.fd, 0, SEEK_SET) != 0) return E_PATH;
    pl_console_flush();
    pid_t pid = ::fork();
    if (pid < 0) return E_PATH;
    if (pid == 0) {
        // The spooler talks neither to the operator's terminal nor to its signals.
        for (int s : {SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGHUP, SIGTERM, SIGCHLD})
            std::signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(job.fd, 0);
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
            if (null > 2) ::close(null);
        }
        for (int fd = 3; fd < 1024; ++fd) ::close(fd);
        ::execvp(argv[0], argv);
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return E_PATH;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : E_BUSY;
}

void forget_job() {
    job.kind = PrnKind::None;
    job.fd = -1;
    job.written = false;
    prn_attached = -1;
}

}  // namespace

int prn_map_parse_line(const char* text, int* number, PrinterMapEntry* out) {
    char line[LINE_CAP];
    size_t len = strnlen(text, sizeof line);
    if (len == sizeof line) return -1;
    std::memcpy(line, text, len + 1);
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = 0;
    size_t lead = std::strspn(line, " ");
    if (line[lead] == 0 || line[lead] == '#') return 0;

    char* f[PRN_MAP_ARGS + 2];
    int n = split_tabs(line, f, PRN_MAP_ARGS + 2);
    if (n < 3 || n > PRN_MAP_ARGS + 1) return -1;
    char* end = nullptr;
    long num = std::strtol(f[0], &end, 10);
    if (end == f[0] || *end || num < 0 || num >= PRN_MAP_MAX) return -1;

    PrinterMapEntry e{};
    if (std::strcmp(f[1], "device") == 0) e.kind = PrnKind::Device;
    else if (std::strcmp(f[1], "queue") == 0) e.kind = PrnKind::Queue;
    else if (std::strcmp(f[1], "file") == 0) e.kind = PrnKind::File;
    else return -1;
    e.argc = n - 2;
    // A device or file is one absolute path; a queue's command leaves room
    // for the collected file behind its arguments.
    if (e.kind != PrnKind::Queue && (e.argc != 1 || f[2][0] != '/')) return -1;
    if (e.kind == PrnKind::Queue && e.argc > PRN_MAP_ARGS - 1) return -1;
    for (int i = 0; i < e.argc; ++i)
        if (!copy_word(e.argv[i], f[i + 2])) return -1;
    *number = static_cast<int>(num);
    *out = e;
    return 1;
}

int prn_map_lookup(const char* path, int n, PrinterMapEntry* out) {
    std::FILE* fp = std::fopen(path, "r");
    if (!fp) return 1;
    static char line[LINE_CAP];
    int result = 1;
    while (std::fgets(line, sizeof line, fp)) {
        size_t len = std::strlen(line);
        bool cut = len == sizeof line - 1 && line[len - 1] != '\n';
        if (cut) {
            int c;
            while ((c = std::fgetc(fp)) != EOF && c != '\n') {}
        }
        int number = -1;
        int r = cut ? -1 : prn_map_parse_line(line, &number, out);
        if (r < 0) {
            // A malformed line counts against the printer it names.
            char* end = nullptr;
            long num = std::strtol(line, &end, 10);
            if (end != line && num == n) {
                result = -1;
                break;
            }
            continue;
        }
        if (r == 1 && number == n) {
            result = 0;
            break;
        }
    }
    std::fclose(fp);
    return result;
}

int prn_attach(int n) {
    if (n < 0 || n > sys_highest_printer) {
        prn_attached = -1;
        return E_PATH;
    }
    if (job.kind != PrnKind::None) prn_release_checked();
    prn_attached = -1;

    char map[256];
    cfg_table_name(PRN_MAP_FILE, map, sizeof map);
    PrinterMapEntry e{};
    if (prn_map_lookup(map, n, &e) != 0) return E_PATH;
    job.entry = e;
    int rc = 0;
    switch (e.kind) {
    case PrnKind::Device: rc = open_exclusive(e.argv[0], false); break;
    case PrnKind::File: rc = open_exclusive(e.argv[0], true); break;
    case PrnKind::Queue: rc = open_collecting(); break;
    default: rc = E_PATH; break;
    }
    if (rc) {
        forget_job();
        return rc;
    }
    job.kind = e.kind;
    prn_attached = n;
    return 0;
}

int prn_write(const void* bytes, size_t count) {
    if (job.kind == PrnKind::None || job.fd < 0) return -10;
    if (count > 0) job.written = true;
    return write_all(job.fd, bytes, count);
}

int prn_release_checked() {
    if (job.kind == PrnKind::None) {
        prn_attached = -1;
        return 0;
    }
    int rc = 0;
    if (job.kind == PrnKind::Queue && job.fd >= 0) {
        // A queue is handed only what was printed: an empty job is dropped.
        if (job.written) rc = run_spooler();
        if (rc != 0) keep_output();
    }
    if (job.fd >= 0 && ::close(job.fd) != 0 && errno != EINTR && rc == 0) rc = E_PATH;
    job.fd = -1;
    forget_job();
    return rc;
}

void prn_cancel() {
    if (job.fd >= 0) ::close(job.fd);
    job.fd = -1;
    forget_job();
}

void prn_release() { prn_release_checked(); }

int prn_send_mode(int printer, int mode) {
    if (mode < 0 || mode >= PRN_MODES) mode = 0;
    if (printer >= 0) {
        if (printer == 99) printer = 0;
        char path[256];
        cfg_table_name("UTCONFIG.DAT", path, sizeof path);
        int slot = -1;
        int rc = db_open(path, 0, &slot);
        if (rc) return msg_show(W_MODE, rc, "UTCONFIG.DAT");
        uint8_t rec[CFG_RECORD_SIZE];
        rc = db_read(rec, printer + 33, CFG_RECORD_SIZE, slot);
        db_close(slot);
        if (rc) return msg_show(W_MODE, rc, "UTCONFIG.DAT");
        for (int m = 0; m < PRN_MODES; ++m) {
            std::memcpy(prn_strings.setup[m], rec + 25 + PRN_STRING_SIZE * m, PRN_STRING_SIZE);
            std::memcpy(prn_strings.reset[m], rec + 175 + PRN_STRING_SIZE * m, PRN_STRING_SIZE);
        }
        prn_strings.loaded = 1;
        return 0;
    }
    if (!prn_strings.loaded) return 0;
    const uint8_t* s = printer == -1 ? prn_strings.setup[mode] : prn_strings.reset[mode];
    size_t n = strnlen(reinterpret_cast<const char*>(s), PRN_STRING_SIZE);
    if (n == 0) return 0;
    int rc = prn_write(s, n);
    return rc ? msg_show(W_MODE, rc < 0 ? 10 : rc, "") : 0;
}
