// The installation's printer map, written by the set-up utility.
#include "tools/setup/lib/printers.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "runtime/frame/errors.h"
#include "runtime/report/printer.h"
#include "tools/setup/lib/tables.h"

namespace {

// Sets, replaces or removes one printer's line in the installation's printer map.
// prn_setup_command takes the arguments apart and calls prn_setup_printer, which checks the
// setting, builds its line, has the run time's parser read it back and only then rewrites the map.
// Other printers' lines and comments are carried over as they stand.
int fail(std::string* error, int code, const std::string& text) {
    if (error) *error = text;
    return code;
}

// The number a map line begins with, or -1.
int line_number(const std::string& line) {
    size_t i = 0;
    int n = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i < 3) n = n * 10 + (line[i++] - '0');
    // The tab must follow at most three digits directly: "12", tab, "queue" gives 12, while a
    // comment or a four-digit number gives -1 and so never matches a printer being set.
    return i > 0 && i < line.size() && line[i] == '\t' ? n : -1;
}

}  // namespace

std::string prn_setup_map_name(const std::string& dir) { return dir + PRN_MAP_FILE; }

int prn_setup_printer(const std::string& dir, int n, const std::string& kind, const std::vector<std::string>& words,
                      std::string* error) {
    if (n < 0 || n >= PRN_MAP_MAX)
        return fail(error, E_INVALID, "printers are 0 to " + std::to_string(PRN_MAP_MAX - 1));
    std::string entry;
    if (kind != "none") {
        if (kind != "device" && kind != "queue" && kind != "file")
            return fail(error, E_INVALID, "a printer is a device, a queue or a file (or none)");
        if (kind != "queue" && (words.size() != 1 || words[0].empty() || words[0][0] != '/'))
            return fail(error, E_INVALID, "a " + kind + " printer is one absolute path");
        // The words include the command itself, so the limit on them is one above the number of
        // arguments named in the message.
        if (kind == "queue" && (words.empty() || words.size() > PRN_MAP_ARGS - 1))
            return fail(error, E_INVALID, "a queue is its command and at most " + std::to_string(PRN_MAP_ARGS - 2) +
                                              " arguments");
        entry = std::to_string(n) + "\t" + kind;
        for (const std::string& w : words) {
            // Tabs separate the fields of a map line and a newline ends it, so either one inside a
            // word would change how the line is read.
            for (unsigned char c : w)
                if (c < 0x20 || c == 0x7F)
                    return fail(error, E_INVALID, "\"" + w + "\" holds a tab or another control character");
            entry += "\t" + w;
        }
        // The run time's own reading is the test of the line.
        int number = -1;
        PrinterMapEntry parsed{};
        if (prn_map_parse_line(entry.c_str(), &number, &parsed) != 1 || number != n)
            return fail(error, E_INVALID, "printer " + std::to_string(n) + ": the setting cannot be used");
    }

    const std::string path = prn_setup_map_name(dir);
    std::vector<std::string> lines;
    {
        std::ifstream in(path);
        std::string line;
        // Drops all earlier lines of this printer. A map that cannot be opened simply yields no
        // lines, and the heading is then put in.
        while (std::getline(in, line))
            if (line_number(line) != n) lines.push_back(line);
    }
    if (lines.empty()) lines.push_back("# Printer map: <number> TAB device|queue|file TAB <path or command>...");
    // For "none" the entry is still empty, so the printer's old line goes and no new one comes.
    if (!entry.empty()) lines.push_back(entry);
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return tbl_write_file(path, std::vector<uint8_t>(text.begin(), text.end()), error);
}

int prn_setup_command(int argc, char** argv) {
    if (argc < 5) {
        std::fputs("usage: ks-setup printer <dir> <printer> device <path> | queue <command> [argument]... |\n"
                   "                        file <path> | none\n",
                   stderr);
        return 2;
    }
    std::string dir = argv[2];
    // The map's name is joined straight onto the directory, which therefore has to end in a slash.
    if (!dir.empty() && dir.back() != '/') dir += '/';
    char* end = nullptr;
    long n = std::strtol(argv[3], &end, 10);
    // Text that is not wholly a number becomes -1, which prn_setup_printer refuses as out of
    // range.
    if (*argv[3] == 0 || *end) n = -1;
    std::vector<std::string> words(argv + 5, argv + argc);
    std::string error;
    if (prn_setup_printer(dir, int(n), argv[4], words, &error)) {
        std::fprintf(stderr, "ks-setup: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
