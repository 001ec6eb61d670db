#pragma once
// Runs a helper or deliverable as a child process for the process tests:
// a clean environment, a working directory, keys on its input, and its
// output (stdout and stderr together) and exit status collected.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace child {

struct Result {
    int status = -1;   // exit status, or 128 + signal
    std::string out;
};

struct ChildSpec {
    std::string exe;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string cwd;
    std::string input;        // written to the child's input, which then ends
    int timeout_s = 30;
};

inline pid_t start(const ChildSpec& s, int* out_fd, int* in_fd) {
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(in[0]); close(in[1]); close(out[0]); close(out[1]);
        if (!s.cwd.empty() && chdir(s.cwd.c_str()) != 0) _exit(126);
        std::vector<std::string> envs;
        for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* v = std::getenv(keep)) envs.push_back(std::string(keep) + "=" + v);
        for (auto& [k, v] : s.env) envs.push_back(k + "=" + v);
        std::vector<char*> argv{const_cast<char*>(s.exe.c_str())};
        for (auto& a : s.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        execve(s.exe.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    *out_fd = out[0];
    *in_fd = in[1];
    return pid;
}

inline int wait_status(pid_t pid) {
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Reads what the child writes until it closes its output or the time is up
// (then the child is killed).
inline void drain(int fd, pid_t pid, std::string* out, int timeout_s) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    fcntl(fd, F_SETFL, O_NONBLOCK);
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) { out->append(buf, static_cast<size_t>(n)); continue; }
        if (n == 0) break;
        if (std::chrono::steady_clock::now() > end) { kill(pid, SIGKILL); break; }
        usleep(10000);
    }
}

inline Result run(const ChildSpec& s) {
    int out_fd, in_fd;
    Result r;
    pid_t pid = start(s, &out_fd, &in_fd);
    if (pid < 0) return r;
    if (!s.input.empty()) {
        ssize_t w = write(in_fd, s.input.data(), s.input.size());
        (void)w;
    }
    close(in_fd);
    drain(out_fd, pid, &r.out, s.timeout_s);
    close(out_fd);
    r.status = wait_status(pid);
    return r;
}

// A fresh directory under the build tree.
inline std::string temp_dir(const std::string& build_dir, const std::string& tag) {
    std::string base = build_dir + "/tests/tmp";
    mkdir(base.c_str(), 0755);
    std::string t = base + "/" + tag + "XXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back(0);
    char* d = mkdtemp(buf.data());
    return d ? std::string(d) + "/" : std::string();
}

inline void write_file(const std::string& path, const std::string& text, bool executable = false) {
    std::ofstream(path) << text;
    if (executable) chmod(path.c_str(), 0755);
}

inline std::string read_file(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A loader stand-in that records its arguments, one a line, in args.txt of
// its working directory.
inline void fake_loader(const std::string& dir) {
    write_file(dir + "KSTRMC.EXE", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > args.txt\n", true);
}

}  // namespace child
