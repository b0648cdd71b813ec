// Parts of the program that only some runs need (the X viewer) are shared objects beside the
// executable, opened on first use, so batch runs never load or relocate their libraries.
#include "core/core.hpp"

#include <dlfcn.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <string>

// Directory of the running executable, with a trailing slash; "" when it cannot be read.
static std::string executable_dir() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    path[n] = '\0';
    char *slash = strrchr(path, '/');
    if (!slash) return "";
    slash[1] = '\0';
    return path;
}

void *ryzo_module_symbol(const char *module, const char *symbol) {
    std::string file = executable_dir() + "lib" + module + ".so";
    // Kept open for the rest of the run: its code stays in use until exit. The viewer binds its
    // functions on first call: resolving all of them (and the toolkit's own) at once added about
    // 1.5 ms to the time before its first window shows. Its data references, and every symbol
    // of the format modules, are still resolved here, so a broken install fails at once.
    const int binding = strcmp(module, "ryzo_viewer") == 0 ? RTLD_LAZY : RTLD_NOW;
    void *handle = dlopen(file.c_str(), binding | RTLD_LOCAL);
    if (!handle) {
        say("ryzo: can not load %s: %s\n", file.c_str(), dlerror());
        return nullptr;
    }
    void *sym = dlsym(handle, symbol);
    if (!sym) {
        say("ryzo: %s has no %s\n", file.c_str(), symbol);
    }
    return sym;
}
