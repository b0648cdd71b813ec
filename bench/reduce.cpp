// Zoom-out reduction of a 4096 x 4096 frame at scale 0.25 (box width 5): the box filter and
// the weak-data filter, in input pixels per second.
#include "reduce/reduce.hpp"
#include "render/render.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

namespace {

constexpr int SIZE = 4096;

const std::vector<int32_t> &frame() {
    static std::vector<int32_t> img = [] { // built once for all benchmarks
        std::vector<int32_t> v((size_t)SIZE * SIZE);
        std::mt19937 rng(3);
        std::poisson_distribution<int> bg(20);
        for (auto &x : v)
            x = bg(rng);
        // A row of zeros, as a dead detector line would give; it brings the minimum to 0.
        for (int x = 0; x < SIZE; x++)
            v[(size_t)1500 * SIZE + x] = 0;
        // A 4 x 4 block of hot pixels, which sets the maximum to 65535.
        for (int y = 2000; y < 2004; y++)
            for (int x = 3000; x < 3004; x++)
                v[(size_t)y * SIZE + x] = 65535;
        return v;
    }();
    return img;
}

// Fills the global image statistics by hand. The average is the Poisson mean, not a computed one:
// the 16 hot pixels raise the true mean by only about 16 x 65535 / 4096² = 0.06.
void set_stats(const std::vector<int32_t> &v) {
    image_imin = *std::min_element(v.begin(), v.end());
    image_imax = *std::max_element(v.begin(), v.end());
    image_iavg = 20;
}

void BM_z_filter3_box(benchmark::State &state) {
    const auto &img = frame();
    set_stats(img);
    padsmooth = 0;
    // Scale 0.25 on both axes leaves 1/16 of the pixels, 1024 x 1024.
    std::vector<int32_t> out((size_t)SIZE * SIZE / 16);
    for (auto _ : state) {
        z_filter3(img.data(), SIZE, SIZE, out.data(), 0.25);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts input pixels, 16,777,216 per iteration, not the smaller output.
    state.SetItemsProcessed(state.iterations() * (int64_t)SIZE * SIZE);
}
BENCHMARK(BM_z_filter3_box)->Unit(benchmark::kMillisecond);

void BM_z_filter3_weak_data(benchmark::State &state) {
    const auto &img = frame();
    set_stats(img);
    padsmooth = 1;
    std::vector<int32_t> out((size_t)SIZE * SIZE / 16);
    z_filter3(img.data(), SIZE, SIZE, out.data(), 0.25); // the grid is computed once per image
    for (auto _ : state) {
        z_filter3(img.data(), SIZE, SIZE, out.data(), 0.25);
        benchmark::DoNotOptimize(out.data());
    }
    // The switch is global, so it is put back for whatever runs next.
    padsmooth = 0;
    state.SetItemsProcessed(state.iterations() * (int64_t)SIZE * SIZE);
}
BENCHMARK(BM_z_filter3_weak_data)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
