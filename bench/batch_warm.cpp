// One batch run repeated inside one process: the same work as `ryzo ARGS...` without the
// process start, the library loading and the fresh memory of a first run (buffers are kept).
// Prints the median and best wall-clock time of a run in milliseconds.
// Usage: bench_batch_warm LOOPS ryzo-arguments...   (e.g. 20 -sa frame.cbf out.jpg)
#include "core/core.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

struct run_ended {
    int status;
};

[[noreturn]] void throw_status(int status) { throw run_ended{status}; }

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: bench_batch_warm LOOPS ryzo-arguments...\n");
        return 2;
    }
    const int loops = std::max(1, atoi(argv[1]));
    // The run sees argv[0] as the program name, as ryzo does.
    std::vector<char *> args(argv + 1, argv + argc);
    args[0] = const_cast<char *>("ryzo");
    exit_hook = throw_status;
    std::vector<double> ms;
    for (int i = 0; i <= loops; i++) { // the first run warms up and is not counted
        auto t0 = std::chrono::steady_clock::now();
        int status = -1;
        try {
            ryzo_main(int(args.size()), args.data());
        } catch (const run_ended &e) {
            status = e.status;
        }
        auto t1 = std::chrono::steady_clock::now();
        if (status != 0) {
            fprintf(stderr, "bench_batch_warm: run ended with status %d\n", status);
            return 1;
        }
        if (i > 0) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    printf("median %.3f best %.3f\n", ms[ms.size() / 2], ms[0]);
    return 0;
}
