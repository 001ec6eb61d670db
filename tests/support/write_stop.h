#pragma once
// Ends a running process right after one of its writes, as a crash or a cut
// of the power would: from the call on, the process is traced (ptrace), every
// completed write to a file whose name ends with one of the suffixes is
// counted, and at the Nth the process is killed before it runs on.
#include <functional>
#include <string>
#include <vector>

struct WriteStop {
    int writes = 0;        // writes to those files seen
    bool killed = false;   // the Nth came and the process was killed
    bool traced = false;   // the process could be traced at all
};

// go() runs once tracing has begun (it sends the keys that start the work).
// Without the Nth write, tracing ends when the process has made no system call
// for idle_ms (it waits for a key again) or has ended; the process then goes
// on untraced.
WriteStop stop_after_writes(int pid, const std::vector<std::string>& suffixes, int n,
                            const std::function<void()>& go, int idle_ms = 1000);
