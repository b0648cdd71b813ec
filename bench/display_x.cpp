// The picture road's costs beside one plain pass over the same image: the log transform of a
// 16 M pixel image against one copy of it, and display_image of a 4096 x 4096 image into the
// 600 x 600 Image window (reduction, mapping, put into the pixmap on a private Xvfb) against
// one memcpy of the image.
#include "render/render_x.hpp"
#include "tests/xvfb_server.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>

namespace {

constexpr int SIDE = 4096;

// A detector-like frame: background around 100, a few strong pixels.
const std::vector<int32_t> &frame() {
    static std::vector<int32_t> v = [] {
        std::vector<int32_t> f((size_t)SIDE * SIDE);
        std::mt19937 rng(5);
        std::poisson_distribution<int> bg(100);
        for (auto &x : f)
            x = bg(rng);
        for (size_t i = 0; i < f.size(); i += 9973)
            f[i] = 60000;
        return f;
    }();
    return v;
}

void BM_memcpy_image(benchmark::State &state) {
    const auto &src = frame();
    std::vector<int32_t> dst(src.size());
    for (auto _ : state) {
        memcpy(dst.data(), src.data(), src.size() * 4);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)src.size() * 4);
}
BENCHMARK(BM_memcpy_image)->Unit(benchmark::kMillisecond);

void BM_log_transform(benchmark::State &state) {
    const auto &src = frame();
    std::vector<int32_t> work(src.size());
    for (auto _ : state) {
        state.PauseTiming();
        memcpy(work.data(), src.data(), src.size() * 4);
        state.ResumeTiming();
        lin_to_log(work.data(), (int64_t)work.size());
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_log_transform)->Unit(benchmark::kMillisecond);

void BM_display_image_4096_into_600(benchmark::State &state) {
    static xvfb_server server; // stopped at exit
    if (!server.ok() || !(display = XOpenDisplay(server.name().c_str()))) {
        state.SkipWithError("no X server");
        return;
    }
    const int scr = DefaultScreen(display);
    myvisual = DefaultVisual(display, scr);
    mydepth = DefaultDepth(display, scr);
    bytes_per_pixel = 4;
    readonly_visual = 1;
    ncolors = 1024;
    for (int i = 0; i < ncolors; i++) {
        const unsigned g = 255 - i * 255 / (ncolors - 1);
        colors[i].pixel = g << 16 | g << 8 | g;
    }
    image_width = image_height = SIDE;
    mar.total_pixels_x = mar.total_pixels_y = SIDE;
    mar.idata.assign(frame().begin(), frame().end());
    image_imin = 0;
    image_imax = 60000;
    hist_begin = 50;
    hist_end = 200;
    imageWindow_width = imageWindow_height = 600;
    autoscale = 1;
    smooth_image = 50;
    pixmap_width = pixmap_height = SIDE + 2;
    const Window win =
        XCreateSimpleWindow(display, RootWindow(display, scr), 0, 0, 600, 600, 0, 0, 0);
    const Pixmap pix = XCreatePixmap(display, win, (unsigned)pixmap_width, (unsigned)pixmap_height,
                                     (unsigned)mydepth);
    GC gc = XCreateGC(display, pix, 0, nullptr);
    image_dA_gc = gc;
    // A read-only visual reduces the values before mapping (scale_image_truecolor), as
    // show_image does for every new image.
    (void)alloc_cdata(SIDE, SIDE, 1);
    for (auto _ : state) {
        scale_image_truecolor();
        display_image(mar.cdata.data(), win, pix, gc, SIDE, SIDE, mydepth, pixmap_width,
                      pixmap_height);
        XSync(display, False);
    }
    XFreeGC(display, gc);
    XFreePixmap(display, pix);
    XDestroyWindow(display, win);
    XCloseDisplay(display);
    display = nullptr;
}
BENCHMARK(BM_display_image_4096_into_600)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

// The overlays and the views are not part of this measurement.
void draw_rings() {}
void draw_beam_center(int) {}
void display_predictions_image(int) {}
void draw_magnify(int, int, int, int, int) {}
void draw_colorscale() {}

BENCHMARK_MAIN();
