// The picture road of one 4096 x 4096 frame: statistics, histogram and automatic contrast,
// value-to-pixel mapping; beside one memcpy of the image for scale.
#include "render/render.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

namespace {

constexpr int SIZE = 4096;

// Poisson noise around 80 counts with a fixed seed, handed out by reference so that both
// benchmarks share one 64 MiB image instead of copying it.
image_record &frame() {
    static image_record rec = [] { // built once for all benchmarks
        image_record r;
        r.total_pixels_x = r.total_pixels_y = SIZE;
        r.idata.resize((size_t)SIZE * SIZE);
        std::mt19937 rng(3);
        std::poisson_distribution<int> bg(80);
        for (auto &x : r.idata)
            x = bg(rng);
        // 100 pixels at 65535 put the maximum far above the background, while raising the mean by
        // only about 0.4.
        for (int y = 2000; y < 2010; y++)
            for (int x = 3000; x < 3010; x++)
                r.idata[(size_t)y * SIZE + x] = 65535;
        return r;
    }();
    return rec;
}

void BM_memcpy_image(benchmark::State &state) {
    auto &rec = frame();
    std::vector<int32_t> copy(rec.idata.size());
    for (auto _ : state) {
        memcpy(copy.data(), rec.idata.data(), rec.idata.size() * sizeof(int32_t));
        benchmark::DoNotOptimize(copy.data());
    }
    // 4 is the size of one int32_t, which makes 67,108,864 bytes per iteration.
    state.SetBytesProcessed(state.iterations() * (int64_t)rec.idata.size() * 4);
}
BENCHMARK(BM_memcpy_image)->Unit(benchmark::kMillisecond);

void BM_stats_contrast_mapping(benchmark::State &state) {
    auto &rec = frame();
    standalone = 1;
    bytes_per_pixel = 1;
    for (int i = 0; i < 64; i++)
        colors[i].pixel = (unsigned long)i;
    // One byte per output pixel, in step with bytes_per_pixel = 1 above.
    std::vector<unsigned char> cdata(rec.idata.size());
    for (auto _ : state) {
        float sigma = 0;
        // Runs first because the maximum and average it stores in the globals are arguments of
        // calculate_hist below.
        istats(rec.idata.data(), (int64_t)rec.idata.size(), &image_imin, &image_imax, &image_iavg,
               &sigma);
        // The contrast limits are global and would carry over from the previous iteration;
        // clearing them gives each pass the same starting point. The mapping below then uses the
        // limits as they stand after calculate_hist.
        hist_begin = hist_end = NOT_SET;
        calculate_hist(rec, image_imax, 0, image_iavg);
        data_to_pixel_magnify(rec.idata.data(), cdata.data(), SIZE, SIZE, hist_begin, hist_end,
                              pixels, 64);
        benchmark::DoNotOptimize(cdata.data());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)rec.idata.size());
}
BENCHMARK(BM_stats_contrast_mapping)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
