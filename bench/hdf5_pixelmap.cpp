// Pixel map for a 1480 x 1552 multi-panel detector (8 x 8 panels of 185 x 194 raw pixels,
// 0.11 mm pixels, gaps between panels): building the map with the pixel size found from the
// positions, applying it to one frame, and one conversion pass of the raw frame for scale.
#include "formats/hdf5/hdf5.hpp"
#include "frames/frames.hpp"

#include <benchmark/benchmark.h>

namespace {

constexpr int rows = 1480, cols = 1552, prow = 185, pcol = 194;
constexpr double pix = 0.11e-3; // metres

void geometry(std::vector<float> &x, std::vector<float> &y) {
    x.resize(size_t(rows) * cols);
    y.resize(x.size());
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < cols; c++) {
            int pr = r / prow, pc = c / pcol; // panel; 3 pixels of gap between panels
            x[size_t(r) * cols + c] = float((c + pc * 3) * pix);
            y[size_t(r) * cols + c] = float((r + pr * 3) * pix);
        }
    }
}

void BM_build_map_and_pixel_size(benchmark::State &state) {
    std::vector<float> x, y;
    geometry(x, y);
    std::vector<int32_t> table;
    int w = 0, h = 0;
    FILE *keep = stderr;
    for (auto _ : state) {
        stderr = fopen("/dev/null", "w"); // "Setting pixelsize" once per build
        geom_to_pixelmap(x.data(), y.data(), rows, cols, &w, &h, 0, table);
        fclose(stderr);
        stderr = keep;
    }
    state.counters["cells"] = double(w) * h;
}

void BM_apply_map(benchmark::State &state) {
    std::vector<float> x, y;
    geometry(x, y);
    std::vector<int32_t> table, raw(x.size(), 5), out;
    int w = 0, h = 0;
    geom_to_pixelmap(x.data(), y.data(), rows, cols, &w, &h, pix, table);
    out.resize(table.size());
    for (auto _ : state) {
        for (size_t i = 0; i < table.size(); i++) {
            int32_t j = table[i];
            out[i] = j < 0 || size_t(j) >= raw.size() ? -1 : raw[size_t(j)];
        }
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_read_pass_of_the_frame(benchmark::State &state) {
    std::vector<uint16_t> raw(size_t(rows) * cols, 7);
    std::vector<int32_t> out(raw.size());
    for (auto _ : state) {
        sumslab_ushort(out.data(), raw.data(), int(raw.size()), 1, 0, 1.0);
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BM_build_map_and_pixel_size)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_apply_map)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_pass_of_the_frame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
