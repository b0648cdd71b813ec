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
    // Kept open for the rest of the run: its code stays in use until exit.
    void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        fprintf(stderr, "ryzo: can not load %s: %s\n", file.c_str(), dlerror());
        fflush(stderr);
        return nullptr;
    }
    void *sym = dlsym(handle, symbol);
    if (!sym) {
        fprintf(stderr, "ryzo: %s has no %s\n", file.c_str(), symbol);
        fflush(stderr);
    }
    return sym;
}
