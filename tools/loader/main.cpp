// KSTRMC.EXE, the product loader: started with an executable's name and the
// next-program text, it starts that executable with the text as its first
// argument. A name with a directory is used as given; a bare name is looked up
// in the KPROGS directory, then in the loader's own directory. Only names of
// the system's executables are started (four letters, four digits and ".EXE",
// or the product menu's "KSTRM.EXE", case ignored); the file name is taken in
// upper case, as the executables are stored.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper_text(const std::string& s) {
    std::string u = s;
    for (char& c : u) c = upper(c);
    return u;
}

bool executable_name(const std::string& file) {
    std::string u = upper_text(file);
    if (u == "KSTRM.EXE") return true;
    if (u.size() != 12 || u.compare(8, 4, ".EXE") != 0) return false;
    for (int i = 0; i < 4; ++i)
        if (!is_letter(u[i])) return false;
    for (int i = 4; i < 8; ++i)
        if (!is_digit(u[i])) return false;
    return true;
}

std::string own_directory() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string path(buf, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string joined(const std::string& dir, const std::string& file) {
    if (dir.empty() || dir.back() == '/') return dir + file;
    return dir + "/" + file;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !argv[1][0]) {
        std::fprintf(stderr, "KSTRMC: usage: KSTRMC.EXE executable [next-program text]\n");
        return 2;
    }
    std::string name = argv[1];
    for (char& c : name)
        if (c == '\\') c = '/';
    size_t slash = name.rfind('/');
    std::string dir = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    if (!executable_name(file)) {
        std::fprintf(stderr, "KSTRMC: \"%s\" is not the name of an executable of the system; not started.\n",
                     argv[1]);
        return 2;
    }
    file = upper_text(file);

    std::string candidates[2];
    int count = 0;
    if (!dir.empty()) {
        candidates[count++] = dir + file;
    } else {
        if (const char* progs = std::getenv("KPROGS"); progs && progs[0])
            candidates[count++] = joined(progs, file);
        if (std::string own = own_directory(); !own.empty()) candidates[count++] = own + file;
    }

    int err = ENOENT;
    for (int i = 0; i < count; ++i) {
        const std::string& path = candidates[i];
        char* args[] = {const_cast<char*>(path.c_str()), argc > 2 ? argv[2] : nullptr, nullptr};
        execv(path.c_str(), args);
        err = errno;
        if (err != ENOENT && err != ENOTDIR) break;  // found but not startable: say so
    }
    std::fprintf(stderr, "KSTRMC: cannot start %s: %s\n", file.c_str(), std::strerror(err));
    return 1;
}
