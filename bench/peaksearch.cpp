// Peak search on a 4096 x 4096 frame with about 1000 spots on a noisy falling background,
// against one read pass over the same image (the unit the search's cost is judged in).
#include "features/features.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr int SIZE = 4096;

const std::vector<int32_t> &frame() {
    static std::vector<int32_t> img; // built once for all benchmarks
    if (!img.empty()) return img;
    img.resize(size_t(SIZE) * SIZE);
    uint32_t seed = 1;
    auto rnd = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / double(1u << 24);
    };
    for (int y = 0; y < SIZE; y++)
        for (int x = 0; x < SIZE; x++) {
            double bg = 40 + 60 * std::exp(-std::hypot(x - SIZE / 2.0, y - SIZE / 2.0) / 900);
            // roughly Poisson: the sum of four uniforms, scaled to sqrt(bg)
            double g = (rnd() + rnd() + rnd() + rnd() - 2) * std::sqrt(3.0);
            img[size_t(y) * SIZE + x] = int32_t(std::lround(bg + g * std::sqrt(bg)));
        }
    for (int i = 0; i < 1000; i++) {
        int cx = 8 + int(rnd() * (SIZE - 16)), cy = 8 + int(rnd() * (SIZE - 16));
        double amp = 200 + rnd() * 4800;
        for (int dy = -3; dy <= 3; dy++)
            for (int dx = -3; dx <= 3; dx++)
                img[size_t(cy + dy) * SIZE + cx + dx] +=
                    int32_t(std::lround(amp * std::exp(-(dx * dx + dy * dy) / 2.0)));
    }
    return img;
}

void BM_one_read_pass(benchmark::State &state) {
    const auto &img = frame();
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t v : img)
            sum += v;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(img.size()) * 4);
}
BENCHMARK(BM_one_read_pass)->Unit(benchmark::kMillisecond);

// As -find_peaks runs it: at most 300 spots, spacing 6, I/sigma 5; peaks.file goes to /tmp.
void BM_find_peaks(benchmark::State &state) {
    const auto &img = frame();
    if (chdir("/tmp") != 0) state.SkipWithError("cannot enter /tmp");
    find_peaks = 1;
    int n = 0;
    for (auto _ : state) {
        n = dps_peaksearch(img.data(), SIZE, SIZE, 300, 6, 5.0);
        benchmark::DoNotOptimize(n);
    }
    state.counters["records"] = double(dps_peaks.size());
    state.counters["written"] = n;
}
BENCHMARK(BM_find_peaks)->Unit(benchmark::kMillisecond);

// The slow path of the interactive search and the background estimate.
void BM_slow_search(benchmark::State &state) {
    const auto &img = frame();
    find_peaks = 0;
    for (auto _ : state) {
        int n = dps_peaksearch_slow(img.data(), SIZE, SIZE, 0, 5, 0, 5.0f, nullptr);
        benchmark::DoNotOptimize(n);
    }
    state.counters["records"] = double(dps_peaks.size());
}
BENCHMARK(BM_slow_search)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
