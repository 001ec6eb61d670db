#pragma once
// A terminal for tests: a pseudo-terminal whose output is interpreted by a
// terminal emulator library, so that a test sends keys and reads the screen's
// characters, attributes and cursor as a person at that terminal sees them.
//
// Two ways to use it:
// - start(): runs an executable as a child process on the terminal;
// - attach(): makes the terminal this process's console (fd 0 reads its keys;
//   while a Capture lives, fd 1 writes to it), for in-process tests.
#include <map>
#include <memory>
#include <string>
#include <vector>

enum class TermKey {
    F1, F2, F3, F4, F5, F6, F7, F8, F9,
    Up, Down, Left, Right, Esc, Enter, Tab, Backspace, Delete, CtrlC, CtrlZ,
};

struct TermCell {
    std::string ch;       // UTF-8; " " for an empty cell
    bool bold = false, underline = false, reverse = false, blink = false;
    int fg = -1, bg = -1; // colour index 0 to 255, -1 the terminal's default
};

class PtyTerm {
public:
    explicit PtyTerm(int rows = 24, int cols = 80);
    ~PtyTerm();
    PtyTerm(const PtyTerm&) = delete;
    PtyTerm& operator=(const PtyTerm&) = delete;

    // Starts exe with args. The child's environment is this process's without
    // the system's variables (KUSER, KFILES, KPROGS, TERMNO, OSTYPE, KHELP,
    // TERM), then env. TERM in env (default "xterm") also chooses the key
    // sequences of key(): "linux" the Linux console's, else the xterm family's.
    bool start(const std::string& exe, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::string& cwd = "");
    // In-process: fd 0 becomes the terminal (raw mode) until the PtyTerm ends.
    bool attach(const std::string& term = "xterm");

    // Output of this process goes to the terminal while a Capture lives (attach mode).
    class Capture {
    public:
        explicit Capture(PtyTerm& t);
        ~Capture();
        Capture(const Capture&) = delete;
        Capture& operator=(const Capture&) = delete;
    private:
        int saved_ = -1;
        PtyTerm* term_ = nullptr;
    };

    // Changes the terminal's size as a window that is resized does: the screen
    // keeps what fits, the program is told.
    void resize(int rows, int cols);
    void send(const std::string& bytes);
    void key(TermKey k, int times = 1);
    static std::string key_bytes(TermKey k, const std::string& term);

    // Wait until the text shows anywhere on the screen, or on one row; false
    // (and the whole screen printed on stderr) when the timeout passes first.
    bool wait_text(const std::string& text, int timeout_ms = 5000);
    bool wait_row(int row, const std::string& text, int timeout_ms = 5000);
    // Waits until no output came for quiet_ms (at most timeout_ms in all).
    void settle(int quiet_ms = 250, int timeout_ms = 5000);

    std::string row(int r);           // the row's text, trailing blanks removed
    std::string screen();             // every row, numbered, for failure messages
    TermCell cell(int r, int c);
    void cursor(int* r, int* c);
    std::string raw();                // every byte the terminal received so far
    void clear_raw();

    // Waits for the child to end: its exit status, 128 + the signal number when
    // a signal ended it, -1 when the timeout passed (the child is then killed).
    int wait_exit(int timeout_ms = 10000);
    bool running();
    // The process on the terminal (it keeps its number through the loader's execs), -1 none.
    int pid() const;

    struct Impl;
private:
    std::unique_ptr<Impl> d_;
};

// In-process screen tests: makes the station record of a terminal type
// (video mode 0: a terminal station; 1 to 3: a video station) this process's
// station, set up, with the screen, window, keyboard and heap state cleared.
bool pty_install_station(const std::string& terminal, int video_mode);
