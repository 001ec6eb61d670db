// Linked into every test executable: a process that ends through exit() while
// a test is running (a key wait meeting the end of input, a fatal message, a
// leave with no dispatcher) would otherwise report success to the test runner.
// Such an exit in the test process itself is turned into a failure status;
// forked children keep their own exit statuses.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

pid_t test_pid = 0;
const char* running_test = nullptr;

void guard_at_exit() {
    if (running_test != nullptr && getpid() == test_pid) {
        std::fprintf(stderr, "\nprocess ended inside test %s\n", running_test);
        std::fflush(stderr);
        _exit(98);
    }
}

class ExitGuard : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& info) override {
        test_pid = getpid();
        running_test = info.name();
    }
    void OnTestEnd(const testing::TestInfo&) override { running_test = nullptr; }
};

const bool installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new ExitGuard);
    // Feeding keys to a child that has already ended must fail the write, not
    // end the test runner.
    std::signal(SIGPIPE, SIG_IGN);
    std::atexit(guard_at_exit);
    return true;
}();

}  // namespace
