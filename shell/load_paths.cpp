// Path work of the Load window and the socket's cd: trailing blanks cut from typed paths,
// directory normalising, the parent of a listed directory, and the Save name's extension. No X
// here.
#include "shell/shell.hpp"

#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

std::string trim_right(std::string s) {
    while (!s.empty() && isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    return s;
}

std::string fixdotdot(const std::string &path) {
    size_t start = path.find_first_not_of(' ');
    if (start == std::string::npos) return "";
    std::string p = path.substr(start);
    int absolute = p[0] == '/';
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string part = p.substr(i, j - i);
        i = j + 1;
        if (part.empty()) continue; // repeated '/'
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
                continue;
            }
            if (absolute) continue; // ".." right under the root stays at the root
        }
        parts.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (const std::string &part : parts) out += part + "/";
    return out;
}

std::string dotdot(const std::string &path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p == ".") {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd)) p = cwd;
    }
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return "./";
    return p.substr(0, slash + 1);
}

int save_name_extension(std::string &name, int format) {
    static const char *const extensions[] = {".asc", ".img", ".ps", ".tif", ".jpg"};
    if (format < 0 || format > 4) return -1;
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name = name.substr(0, dot) + extensions[format];
    return 1;
}
