// UTIL0202.EXE: a stand-in for the station set-up program of the utilities
// module, which lies outside the system. A station that is not set up is sent
// here; the operator chooses one of the terminal types the set-up utility
// knows, this station's record of "UTCONFIG.DAT" is written from it, and the
// product menu follows.
//
// The station is not set up, so nothing is known of its screen: the dialogue
// is plain console lines.
#include <cstring>
#include <string>

#include "runtime/data/slots.h"
#include "runtime/frame/config.h"
#include "runtime/frame/context.h"
#include "runtime/frame/dispatch.h"
#include "runtime/frame/errors.h"
#include "runtime/frame/numtext.h"
#include "runtime/frame/startup.h"
#include "runtime/platform/platform.h"
#include "runtime/programs/start.h"
#include "runtime/screen/screen.h"
#include "tools/setup/lib/tables.h"
#include "tools/setup/lib/terminals.h"

namespace {

const char CONFIG_FILE[] = "UTCONFIG.DAT";
constexpr int LINE_MAX = 24;   // a station name's length
constexpr int POLL_MS = 100;
constexpr int ESC_WAIT_MS = 50;  // the bytes of one key sequence come within this time

void copy_text(char* out, size_t cap, const char* s) {
    size_t n = strnlen(s, cap - 1);
    std::memcpy(out, s, n);
    out[n] = 0;
}

void say(const std::string& s) {
    scr_printf("%s", s.c_str());
    scr_flush();
}

// Drops the rest of an escape sequence: ESC [ parameters final, or ESC O
// letter, or ESC and one character.
void skip_sequence() {
    const int b = pl_console_get_timeout(ESC_WAIT_MS);
    if (b == 'O') {
        pl_console_get_timeout(ESC_WAIT_MS);
    } else if (b == '[') {
        int f;
        do f = pl_console_get_timeout(ESC_WAIT_MS);
        while (f >= 0x20 && f <= 0x3F);
    }
}

// Reads a line of printable characters, echoed; Backspace erases.
std::string read_line(int max) {
    std::string s;
    for (;;) {
        const int c = pl_console_get();
        if (c == '\r' || c == '\n') break;
        if (c == 27) {   // a function or arrow key's sequence: none of it is typed text
            skip_sequence();
            continue;
        }
        if ((c == 8 || c == 127) && !s.empty()) {
            s.pop_back();
            say("\b \b");
        } else if (c >= 32 && c < 127 && static_cast<int>(s.size()) < max) {
            s += static_cast<char>(c);
            say(std::string(1, static_cast<char>(c)));
        }
    }
    say("\n");
    return s;
}

[[noreturn]] void give_up(const std::string& why) {
    say("\n" + why + "\nPress Enter to leave.");
    read_line(0);
    prog_exit(0);
}

// Writes the record as record station + 1 of the configuration file, held
// exclusively meanwhile (other stations wait for it at their start).
int write_record(const uint8_t* rec, int station, std::string* why) {
    char name[256];
    cfg_table_name(CONFIG_FILE, name, sizeof name);
    int slot = -1;
    int rc;
    bool told = false;
    while ((rc = db_open(name, 1, &slot)) == E_FILE_LOCKED) {
        if (!told) say("\nThe configuration file is in use by another station; waiting for it.\n");
        told = true;
        pl_sleep_ms(POLL_MS);
    }
    if (rc == E_NOT_FOUND) {
        *why = std::string("The configuration file ") + name +
               " does not exist.\nSet the installation up first (ks-setup install).";
        return rc;
    }
    if (rc != 0) {
        *why = std::string("The configuration file ") + name + " cannot be opened (error " + std::to_string(rc) + ").";
        return rc;
    }
    uint8_t old[CFG_RECORD_SIZE];
    rc = db_read(old, station + 1, CFG_RECORD_SIZE, slot);
    if (rc == 0) rc = db_write(rec, station + 1, CFG_RECORD_SIZE, slot);
    db_close(slot);
    if (rc != 0)
        *why = std::string("The record of station ") + std::to_string(station) + " in " + name +
               " cannot be written (error " + std::to_string(rc) + ").";
    return rc;
}

int station_setup() {
    copy_text(prog_ctx.module, sizeof prog_ctx.module, "UTIL");
    copy_text(prog_ctx.company, sizeof prog_ctx.company, "00");
    copy_text(prog_ctx.version, sizeof prog_ctx.version, "03.00");
    copy_text(prog_ctx.title, sizeof prog_ctx.title, "Specify Station");
    prog_ctx.program = 2;

    const int station = sys_get_station();
    char head[80];
    text_sprintf(head, "\nSpecify Station: station %02d is not set up.\n\nTerminal types:\n", station);
    say(head);
    int count = 0;
    const TerminalType* types = term_table(&count);
    for (int i = 0; i < count; ++i) {
        char line[80];
        text_sprintf(line, "  %d  %s\n", i + 1, types[i].name);
        say(line);
    }

    const TerminalType* chosen = nullptr;
    while (!chosen) {
        char prompt[80];
        text_sprintf(prompt, "\nTerminal type (1-%d, Q to leave): ", count);
        say(prompt);
        std::string a = read_line(LINE_MAX);
        if (a == "q" || a == "Q") {
            say("\n");
            prog_exit(0);
        }
        int n = a.empty() || a.size() > 3 ? -1 : 0;
        for (char c : a) {
            if (c < '0' || c > '9') n = -1;
            if (n >= 0) n = n * 10 + (c - '0');
        }
        if (n >= 1 && n <= count) chosen = &types[n - 1];
        else if (const TerminalType* t = term_find(a.c_str())) chosen = t;
        else say("Please type one of the numbers shown.");
    }

    char dflt[16];
    text_sprintf(dflt, "STATION %02d", station);
    say(std::string("Station name (Enter: ") + dflt + "): ");
    StationSetup st;
    st.name = read_line(LINE_MAX);
    st.terminal = chosen->name;

    uint8_t rec[CFG_RECORD_SIZE];
    std::string why;
    if (tbl_station_record(st, station, rec, &why) != 0) give_up(why);
    if (write_record(rec, station, &why) != 0) give_up(why);
    char done[80];
    text_sprintf(done, "\nStation %02d is set up as a %s terminal.\n", station, chosen->name);
    say(done);
    prog_set_next("MAINMENU");
}

const ProgramTableEntry table[] = {
    {"UTIL02", station_setup, "02"},
    {nullptr, nullptr, nullptr},
};

}  // namespace

int main(int argc, char** argv) { prog_start(argc, argv, "UTIL0202.OVR", table); }
