// Every message number the programs can show has a text in the message file
// the build compiles. The numbers are taken from the sources themselves: every
// library error number (a routine's result is shown as it stands), the number
// each call of the message routines names (a literal or a named constant, in
// either branch of a choice), and the messages of the inventory's feature
// switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "inventory/model/items.h"
#include "runtime/frame/numtext.h"
#include "runtime/screen/msg.h"

namespace {

namespace fs = std::filesystem;

const std::string kSource = KS_SOURCE_DIR;
const std::string kMessages = std::string(KS_BUILD_DIR) + "/files/UTMESSAG.DAT";

// The source with comments, string and character literals blanked, so that
// neither a comment nor a text is taken for code.
std::string code_only(const std::string& s) {
    std::string out(s.size(), ' ');
    for (size_t i = 0; i < s.size();) {
        if (s.compare(i, 2, "//") == 0) {
            while (i < s.size() && s[i] != '\n') ++i;
        } else if (s.compare(i, 2, "/*") == 0) {
            const size_t end = s.find("*/", i + 2);
            i = end == std::string::npos ? s.size() : end + 2;
        } else if (s[i] == '"' || s[i] == '\'') {
            const char q = s[i++];
            while (i < s.size() && s[i] != q) i += s[i] == '\\' ? 2 : 1;
            ++i;
        } else {
            out[i] = s[i];
            ++i;
        }
    }
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\n') out[i] = '\n';
    return out;
}

struct Source {
    std::string path, code;
    std::map<std::string, long> constants;   // NAME = number, defined in this file
};

std::vector<Source> read_sources() {
    std::vector<Source> out;
    const std::regex constant(R"(\b([A-Z][A-Z0-9_]*)\s*=\s*(\d+)\s*[,;}])");
    for (const char* dir : {"runtime", "inventory", "payables", "tools"}) {
        if (!fs::exists(kSource + "/" + dir)) continue;
        for (const auto& e : fs::recursive_directory_iterator(kSource + "/" + dir)) {
            const std::string ext = e.path().extension().string();
            if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            std::ifstream in(e.path());
            std::stringstream ss;
            ss << in.rdbuf();
            Source src{e.path().string().substr(kSource.size() + 1), code_only(ss.str()), {}};
            for (std::sregex_iterator m(src.code.begin(), src.code.end(), constant), end; m != end; ++m)
                src.constants[(*m)[1]] = std::stol((*m)[2]);
            out.push_back(std::move(src));
        }
    }
    return out;
}

// The arguments of the call whose '(' is at open: split at the commas
// outside brackets, trimmed.
std::vector<std::string> call_arguments(const std::string& code, size_t open) {
    std::vector<std::string> args(1);
    int depth = 0;
    for (size_t i = open + 1; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') {
            if (depth-- == 0) break;
        }
        if (c == ',' && depth == 0) args.emplace_back();
        else args.back() += c;
    }
    for (std::string& a : args) {
        const size_t b = a.find_first_not_of(" \t\n"), e = a.find_last_not_of(" \t\n");
        a = b == std::string::npos ? "" : a.substr(b, e - b + 1);
    }
    return args;
}

struct Use {
    long number;
    std::string where;
};

// The message numbers the calls of one source name.
void called_numbers(const Source& src, const std::map<std::string, std::set<long>>& global, std::vector<Use>* out) {
    // The message routines and the position of their message number.
    const std::pair<const char*, size_t> routines[] = {{"msg_show", 1}, {"msg_display", 1}, {"db_report_error", 0}};
    for (const auto& [name, position] : routines) {
        const std::regex call(std::string(R"(\b)") + name + R"(\s*\()");
        for (std::sregex_iterator m(src.code.begin(), src.code.end(), call), end; m != end; ++m) {
            const size_t open = size_t(m->position(0) + m->length(0) - 1);
            const std::vector<std::string> args = call_arguments(src.code, open);
            if (args.size() <= position) continue;
            // A declaration names a type before its parameter.
            if (args[position].find(' ') != std::string::npos && args[position].find('?') == std::string::npos)
                continue;
            // The branches of a choice, or the expression itself.
            std::vector<std::string> parts;
            const std::string& a = args[position];
            const size_t q = a.find('?'), c = a.find(':', q == std::string::npos ? 0 : q);
            if (q != std::string::npos && c != std::string::npos) {
                parts = {a.substr(q + 1, c - q - 1), a.substr(c + 1)};
            } else {
                parts = {a};
            }
            const int line = 1 + int(std::count(src.code.begin(), src.code.begin() + long(open), '\n'));
            for (std::string p : parts) {
                p.erase(0, p.find_first_not_of(' '));
                p.erase(p.find_last_not_of(' ') + 1);
                long n = -1;
                if (!p.empty() && std::all_of(p.begin(), p.end(), ::isdigit)) {
                    n = std::stol(p);
                } else if (auto k = src.constants.find(p); k != src.constants.end()) {
                    n = k->second;
                } else if (auto g = global.find(p); g != global.end() && g->second.size() == 1) {
                    n = *g->second.begin();
                }
                // Anything else is a routine's result, an error number.
                if (n > 0) out->push_back({n, src.path + ":" + std::to_string(line) + " " + p});
            }
        }
    }
}

TEST(MessageNumbers, EveryNumberTheProgramsShowHasAText) {
    std::ifstream in(kMessages, std::ios::binary);
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(d.size(), size_t(MSG_RECORD_SIZE));
    const long highest = long(be_get32(d.data() + 12));
    auto has_text = [&](long n) {
        if (n < 1 || n > highest) return false;
        const uint8_t* r = d.data() + n * MSG_RECORD_SIZE;
        const std::string text(reinterpret_cast<const char*>(r + MSG_TEXT));
        // The compiler fills the numbers without a message with a stand-in.
        return r[MSG_SEVERITY] != 0 && !text.empty() && text.find("No description") == std::string::npos;
    };

    const std::vector<Source> sources = read_sources();
    ASSERT_FALSE(sources.empty());
    std::map<std::string, std::set<long>> global;
    for (const Source& s : sources)
        for (const auto& [name, value] : s.constants) global[name].insert(value);

    std::vector<Use> uses;
    // Library error numbers: every E_ constant (E_OK aside).
    for (const auto& [name, values] : global)
        if (name.rfind("E_", 0) == 0 && name != "E_OK")
            for (long v : values) uses.push_back({v, name});
    for (const Source& s : sources) called_numbers(s, global, &uses);
    for (int element : {IE_EXPLOSION_ON, IE_SERIALS_ON, IE_ALLOCATIONS_ON, IE_HISTORY_ON, IE_DETAIL_ON,
                        IE_VENDOR_COSTS_ON, IE_WAREHOUSES_ON, IE_AUDIT_ON})
        if (int m = inv_feature_message(element)) uses.push_back({m, "switch " + std::to_string(element)});

    // The scan finds what it must: the calls of the item master and a library routine.
    auto found = [&](long n, const std::string& in) {
        for (const Use& u : uses)
            if (u.number == n && u.where.find(in) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(found(81, "ksin01.cpp"));
    EXPECT_TRUE(found(413, "menu.cpp"));
    EXPECT_TRUE(found(146, "switch"));

    for (const Use& u : uses) EXPECT_TRUE(has_text(u.number)) << "message " << u.number << " (" << u.where << ")";
}

}  // namespace
