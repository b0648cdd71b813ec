// Pointer motion over a 4096 x 4096 image in the 600 x 600 Image window: the time of one
// motion event with the read-out (value, I/sigma, resolution), and with Control held (the
// Magnify window following), beside one I/sigma of the same pixels. No server is needed: the
// handler's drawing goes through the read-out and Magnify entry points.
#include "shell/shell.hpp"

#include "bench/bench_inputs.hpp"

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr int SIDE = 4096;

void setup_image() {
    static bool done = false;
    if (done) return;
    done = true;
    mar.idata.resize((size_t)SIDE * SIDE);
    std::mt19937 rng(11);
    std::poisson_distribution<int> bg(100);
    for (auto &v : mar.idata)
        v = bg(rng);
    for (size_t i = 0; i < mar.idata.size(); i += 7919)
        mar.idata[i] = 60000;
    image_width = image_height = SIDE;
    image_up = 1;
    scale_factor = 600.0 / SIDE;
    image_xpos = image_ypos = 0;
    distance = 200;
    pixelsize = 0.075;
    wavelength = 1.0;
    beam_x_pixels = beam_y_pixels = SIDE / 2;
    linewindowstatus = 2;
}


void motion_events(benchmark::State &state, unsigned modifiers) {
    setup_image();
    const auto p = window_path();
    XEvent e{};
    e.type = MotionNotify;
    e.xmotion.state = modifiers;
    size_t k = 0;
    for (auto _ : state) {
        e.xmotion.x = p[k].first;
        e.xmotion.y = p[k].second;
        k = (k + 1) % p.size();
        i_motion_func(nullptr, nullptr, &e, nullptr);
    }
    state.SetItemsProcessed(state.iterations());
}

// The first event after the image is made (its pages never touched by a read-out yet): run
// first, once.
void BM_first_motion_cold(benchmark::State &state) { motion_events(state, 0); }
BENCHMARK(BM_first_motion_cold)->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_motion_read_out(benchmark::State &state) { motion_events(state, 0); }
BENCHMARK(BM_motion_read_out)->Unit(benchmark::kMicrosecond);

void BM_motion_control_magnify(benchmark::State &state) { motion_events(state, ControlMask); }
BENCHMARK(BM_motion_control_magnify)->Unit(benchmark::kMicrosecond);

// The read-out's main cost alone, at the same pixels.
void BM_isigma2_alone(benchmark::State &state) {
    setup_image();
    const auto p = window_path();
    size_t k = 0;
    double sum = 0;
    for (auto _ : state) {
        int ix = 0, iy = 0;
        xy_to_xy(p[k].first, p[k].second, &ix, &iy);
        k = (k + 1) % p.size();
        sum += isigma2(mar.idata.data(), SIDE, SIDE, ix, iy);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_isigma2_alone)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
