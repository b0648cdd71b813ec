// Reading spot lists: a 100,000-line own x-y list and a DENZO file of 50,000 reflections, in
// lines per second (items/s).
#include "features/features.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// A file in /tmp written once, removed at exit.
struct scratch {
    std::string path;
    // Copying a scratch would remove the file twice, so the benchmarks build theirs in place as
    // static objects.
    ~scratch() { unlink(path.c_str()); }
};

// Writes a list of the given number of spots and returns its path. The process id in the name
// keeps runs at the same time apart.
std::string scratch_file(const char *name, int lines, bool denzo) {
    const std::string path = "/tmp/ryzo_bench_" + std::to_string(getpid()) + "_" + name;
    FILE *f = fopen(path.c_str(), "w");
    if (!f) return path;
    // Five lines stand ahead of the reflections in the DENZO form.
    if (denzo) fputs("first\n1 2 3 4 5 6\n1 2 3 4 5 6\n1 2 3 4 5 6\nafter\n", f);
    for (int i = 0; i < lines; i++) {
        // Spreads the spots over the image without a random generator: i = 100 gives x = 10 + 700
        // + 0.25 = 710.25 and y = 10 + 100 + 0.75 = 110.75.
        const double x = 10 + (i * 37) % 3000 + 0.25, y = 10 + (i * 91) % 3000 + 0.75;
        // DENZO lines have fixed columns: three 4-character indices, 37 blanks from the empty
        // string, then x and y in 8 characters each.
        if (denzo)
            fprintf(f, "%4d%4d%4d%37s%8.1f%8.1f  1234.5  56.7\n", i % 50, -(i % 30), i % 70, "",
                    x, y);
        else
            fprintf(f, "%.2f %.2f %.2f\n", x, y, (i % 100) * 0.5);
    }
    if (denzo) fputs(" wavelength 1.0\n", f);
    fclose(f);
    return path;
}

void BM_own_list_100k(benchmark::State &state) {
    // Static, because the library may call this function several times while it settles the
    // iteration count; the file is written only once.
    static const scratch file{scratch_file("list.ryz", 100000, false)};
    const std::string &path = file.path;
    // Larger than the highest coordinate written, 3009.75, so every spot lies inside the image.
    image_width = image_height = 4096;
    for (auto _ : state) {
        int n = load_predictions_ryz(path.c_str(), &reflection, 0);
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_own_list_100k)->Unit(benchmark::kMillisecond);

void BM_denzo_50k(benchmark::State &state) {
    static const scratch file{scratch_file("run.x", 50000, true)};
    const std::string &path = file.path;
    image_width = image_height = 4096;
    data_format = FMT_SMV;
    for (auto _ : state) {
        int n = load_prediction_file(path.c_str());
        benchmark::DoNotOptimize(n);
    }
    // Counts the reflections only, not the six lines around them.
    state.SetItemsProcessed(state.iterations() * 50000);
}
BENCHMARK(BM_denzo_50k)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
