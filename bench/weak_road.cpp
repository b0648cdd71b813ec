// The weak-data display road over the Pilatus 6M frame (a faint image: 83 % zeros), pass by
// pass, as the viewer runs it for a 600 x 600 window (scale 0.237, box width 5): statistics
// (minimum, maximum and sum: one plain pass over the image, the unit the others are read
// against), the histogram, the local statistics grid, the weak box reduction and the mapping of
// the reduced picture to 24-bit pixels. Compare the times of one run with each other.
#include "reduce/reduce.hpp"
#include "render/render.hpp"

#include "bench/bench_inputs.hpp"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr double SCALE = 0.237; // the 6M frame in a 600 x 600 Image window

// The frame read once, with the statistics and gap level the display road works out first.
bool frame_ready() {
    static const bool ready = [] { // read once
        const std::string &path = pilatus_frame();
        standalone = 1;
        if (path.empty() || load_data(path.c_str(), mar) != 1) return false;
        float sigma = 0;
        istats(mar.idata.data(), (int64_t)mar.total_pixels_x * mar.total_pixels_y, &image_imin,
               &image_imax, &image_iavg, &sigma);
        ryzo_zero = gap_level();
        return true;
    }();
    return ready;
}

int64_t image_pixels() { return (int64_t)mar.total_pixels_x * mar.total_pixels_y; }

void BM_weak_road_statistics(benchmark::State &state) {
    if (!frame_ready()) return state.SkipWithError("shared data absent");
    int lo = 0, hi = 0;
    double mean = 0;
    for (auto _ : state) {
        float sigma = 0;
        istats(mar.idata.data(), image_pixels(), &lo, &hi, &mean, &sigma);
        benchmark::DoNotOptimize(mean);
    }
    state.SetItemsProcessed(state.iterations() * image_pixels());
}
BENCHMARK(BM_weak_road_statistics)->Unit(benchmark::kMillisecond);

void BM_weak_road_histogram(benchmark::State &state) {
    if (!frame_ready()) return state.SkipWithError("shared data absent");
    for (auto _ : state) {
        if (ihist(mar.idata.data(), (int)image_pixels(), ihist_data) != 0)
            return state.SkipWithError("histogram failed");
        benchmark::DoNotOptimize(ihist_data);
    }
    state.SetItemsProcessed(state.iterations() * image_pixels());
}
BENCHMARK(BM_weak_road_histogram)->Unit(benchmark::kMillisecond);

void BM_weak_road_grid(benchmark::State &state) {
    if (!frame_ready()) return state.SkipWithError("shared data absent");
    weak_data_fast = 1;
    for (auto _ : state) {
        find_std_dev2_local(mar.idata.data(), mar.total_pixels_x, mar.total_pixels_y, sigma2d,
                            avg2d);
        benchmark::DoNotOptimize(sigma2d);
    }
    state.SetItemsProcessed(state.iterations() * image_pixels());
}
BENCHMARK(BM_weak_road_grid)->Unit(benchmark::kMillisecond);

// The reduced picture's size, as the zoom-out entry points work it out.
int reduced(int n) { return (int)std::rint((float)n * (float)SCALE); }

void BM_weak_road_box_reduction(benchmark::State &state) {
    if (!frame_ready()) return state.SkipWithError("shared data absent");
    const int w = mar.total_pixels_x, h = mar.total_pixels_y;
    std::vector<int32_t> out((size_t)reduced(w) * reduced(h));
    padsmooth = 1;
    sigma2d[LOCAL_STATS_STALE_TILE] = 0;
    z_filter3(mar.idata.data(), w, h, out.data(), SCALE); // the grid, once per image
    for (auto _ : state) {
        z_filter3(mar.idata.data(), w, h, out.data(), SCALE);
        benchmark::DoNotOptimize(out.data());
    }
    padsmooth = 0;
    state.SetItemsProcessed(state.iterations() * image_pixels());
}
BENCHMARK(BM_weak_road_box_reduction)->Unit(benchmark::kMillisecond);

void BM_weak_road_mapping(benchmark::State &state) {
    if (!frame_ready()) return state.SkipWithError("shared data absent");
    const int w = mar.total_pixels_x, h = mar.total_pixels_y, ow = reduced(w), oh = reduced(h);
    std::vector<int32_t> values((size_t)ow * oh);
    padsmooth = 1;
    sigma2d[LOCAL_STATS_STALE_TILE] = 0;
    z_filter3(mar.idata.data(), w, h, values.data(), SCALE);
    scale_factor = (float)SCALE;
    bytes_per_pixel = 4;
    ncolors = 1024;
    std::vector<unsigned char> out(values.size() * 4);
    for (auto _ : state) {
        data_to_pixel(values.data(), out.data(), ow, oh, 0, 3, pixels, ncolors);
        benchmark::DoNotOptimize(out.data());
    }
    padsmooth = 0;
    scale_factor = 1;
    state.SetItemsProcessed(state.iterations() * (int64_t)values.size());
}
BENCHMARK(BM_weak_road_mapping)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
