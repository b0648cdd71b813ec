// The Line window's costliest plots on a private Xvfb: a radial profile of the Pilatus 6M frame
// with the spline interpolator, the 65537-bin histogram redrawn in full, and a new line profile
// across a 4096 x 4096 image with a band 5 pixels wide (what each pointer motion of a dragged
// line from the Magnify window costs: sampling, plot, lattice estimate).
#include "shell/shell.hpp"
#include "tests/xvfb_server.hpp"

#include "bench/bench_inputs.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

namespace {

// A 400 x 160 Line window on its own server, once per run; false without one.
bool line_window() {
    static xvfb_server *server = nullptr;
    static bool ready = [] {
        server = new xvfb_server(1024, 768, 24);
        if (!server->ok()) return false;
        display = XOpenDisplay(server->name().c_str());
        if (!display) return false;
        const int s = DefaultScreen(display);
        blackpixel = BlackPixel(display, s);
        whitepixel = WhitePixel(display, s);
        redpixel = blackpixel;
        lineWindow_width = 400;
        lineWindow_height = 160;
        line_dA_drawable = XCreateSimpleWindow(display, RootWindow(display, s), 0, 0, 400, 160, 0,
                                               blackpixel, whitepixel);
        XMapWindow(display, line_dA_drawable);
        line_dA_gc = XCreateGC(display, line_dA_drawable, 0, nullptr);
        line_xfs = XLoadQueryFont(display, "fixed");
        XSync(display, False);
        return line_xfs != nullptr;
    }(); // made once
    return ready;
}


void BM_radial_profile_pilatus6m_spline(benchmark::State &state) {
    if (!line_window()) return state.SkipWithError("no Xvfb");
    const std::string &path = pilatus_frame();
    if (path.empty()) return state.SkipWithError("shared data absent");
    standalone = 1;
    static int loaded = load_data(path.c_str(), mar); // once per run
    if (loaded != 1) return state.SkipWithError("load failed");
    image_width = mar.total_pixels_x;
    image_height = mar.total_pixels_y;
    pixelsize = 0.172;
    distance = 250;
    wavelength = 1;
    lineinterp = 2;
    linewidth = 1;
    const double rmax = state.range(0);
    for (auto _ : state) {
        draw_radius(1, 2, beam_x_pixels + 0.3, beam_y_pixels + 0.3, rmax);
        XSync(display, False);
    }
    state.counters["samples"] = line_struct.n;
}
BENCHMARK(BM_radial_profile_pilatus6m_spline)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond);

void BM_histogram_redraw_65537_bins(benchmark::State &state) {
    if (!line_window()) return state.SkipWithError("no Xvfb");
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> d(0, 5000);
    for (int i = 0; i < HIST_BINS; i++)
        ihist_data[i] = d(rng);
    hist_data = ihist_data;
    hist_offset = 0;
    hist_factor = 1;
    image_imin = -10; // the bins run from the window's start to beyond the table
    image_imax = 70000;
    hist_begin = 0;
    hist_end = 20000;
    plotmode[0] = (int)state.range(0);
    draw_histogram(ihist_data, 65536, HIST_NO_LIMIT, HIST_NO_LIMIT, HIST_REDRAW);
    for (auto _ : state) {
        draw_histogram(ihist_data, HIST_STORED_BINS, HIST_NO_LIMIT, HIST_NO_LIMIT, HIST_REDRAW);
        XSync(display, False);
    }
}
BENCHMARK(BM_histogram_redraw_65537_bins)->Arg(0)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_line_profile_4096_width5(benchmark::State &state) {
    if (!line_window()) return state.SkipWithError("no Xvfb");
    constexpr int SIDE = 4096;
    mar.idata.resize((size_t)SIDE * SIDE);
    std::mt19937 rng(11);
    std::poisson_distribution<int> bg(100);
    for (auto &v : mar.idata)
        v = bg(rng);
    image_width = image_height = SIDE;
    pixelsize = 0.075;
    distance = 200;
    wavelength = 1;
    beam_x_pixels = beam_y_pixels = SIDE / 2;
    lineinterp = (int)state.range(0);
    plotmode[0] = 2;
    int k = 0;
    for (auto _ : state) {
        // Pointer motion: the far end moves a pixel at a time.
        draw_line(5, 1, 2, 0, 100, SIDE - 1, 3900 + (k++ % 100));
        XSync(display, False);
    }
    state.counters["samples"] = line_struct.n;
}
BENCHMARK(BM_line_profile_4096_width5)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
