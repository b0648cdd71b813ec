// The option parser fed random argument vectors: the input is split at zero bytes into
// arguments. Ends of the run come back through exit_hook; none may crash or overflow.
#include "core/core.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {
struct run_ended {
    int status;
};
[[noreturn]] void throw_status(int status) { throw run_ended{status}; }
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The help texts would flood the output; messages on standard error stay, with the
    // fuzzer's own reports.
    if (!freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> args{"ryzo"};
    std::string cur;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0) {
            args.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(static_cast<char>(data[i]));
        }
    }
    args.push_back(cur);
    // File options read files: keep them to names without a directory part, and never
    // let one name a device or another program's file.
    for (const std::string &a : args)
        if (a.find('/') != std::string::npos) return 0;
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pred_filename[0] = 0;
    standalone = 0;
    exit_hook = throw_status;
    try {
        init_argc_argv(static_cast<int>(args.size()), argv.data());
    } catch (const run_ended &) {
    }
    exit_hook = nullptr;
    return 0;
}
