// One step of a colour-bar drag on a 24-bit TrueColor display with 1024 colours: the ramp is
// stretched, the image's values are mapped to pixels again and the picture is put into the
// 600 x 600 Image window's pixmap, with the colour bar redrawn (on a private Xvfb). Images of
// 512, 2500 and 4096 pixels a side; beside it one memcpy of the image's values.
#include "render/render_x.hpp"
#include "tests/xvfb_server.hpp"
#include "shell/shell.hpp"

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

// A detector-like frame: background around 100, a few strong pixels.
std::vector<int32_t> frame(int side) {
    std::vector<int32_t> f((size_t)side * side);
    std::mt19937 rng(5);
    std::poisson_distribution<int> bg(100);
    for (auto &x : f)
        x = bg(rng);
    for (size_t i = 0; i < f.size(); i += 9973)
        f[i] = 60000;
    return f;
}

xvfb_server &server() {
    static xvfb_server s; // stopped at exit
    return s;
}

// The display, visual and 1024-colour Gray ramp, once for the run.
bool open_display() {
    if (display) return true;
    if (!server().ok() || !(display = XOpenDisplay(server().name().c_str()))) return false;
    if (getvisual(display) != 0) return false;
    readonly_visual = 1;
    bytes_per_pixel = 4;
    mycolormap = DefaultColormap(display, DefaultScreen(display));
    install_pixel_composer();
    ncolors = 1024;
    init_colors(colors, ncolors, pixels, 1, 1.3, 1.0);
    for (int i = 0; i < ncolors; i++)
        color_indices[i] = i;
    colorWindow_height = 187;
    return true;
}

void BM_memcpy_image(benchmark::State &state) {
    const auto src = frame((int)state.range(0));
    std::vector<int32_t> dst(src.size());
    for (auto _ : state) {
        memcpy(dst.data(), src.data(), src.size() * 4);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_memcpy_image)->Arg(512)->Arg(2500)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_colorbar_drag_step(benchmark::State &state) {
    if (!open_display()) {
        state.SkipWithError("no X server");
        return;
    }
    const int side = (int)state.range(0);
    const int scr = DefaultScreen(display);
    image_width = image_height = side;
    mar.total_pixels_x = mar.total_pixels_y = side;
    const auto values = frame(side);
    mar.idata.assign(values.begin(), values.end());
    image_imin = 0;
    image_imax = 60000;
    hist_begin = 50;
    hist_end = 200;
    imageWindow_width = imageWindow_height = 600;
    autoscale = 1;
    smooth_image = 50;
    pixmap_width = pixmap_height = std::max(side + 2, 600);
    const Window win =
        XCreateSimpleWindow(display, RootWindow(display, scr), 0, 0, 600, 600, 0, 0, 0);
    XMapWindow(display, win);
    const Pixmap pix = XCreatePixmap(display, win, (unsigned)pixmap_width, (unsigned)pixmap_height,
                                     (unsigned)mydepth);
    const Pixmap bar = XCreatePixmap(display, win, 80, 187, (unsigned)mydepth);
    GC gc = XCreateGC(display, pix, 0, nullptr);
    image_dA_gc = gc;
    image_dA_window = win;
    image_dA_drawable = pix;
    use_i_pixmap = 1;
    color_dA_drawable = bar;
    // As after a load: buffers sized, reduced values ready, the picture up once.
    (void)alloc_cdata(side, side, 1);
    scale_image_truecolor();
    display_image(mar.cdata.data(), win, pix, gc, side, side, mydepth, pixmap_width, pixmap_height);
    XSync(display, False);
    color_move_y = 100;
    int step = 0;
    for (auto _ : state) {
        // The pointer swings between rows 40 and 160 as a drag does.
        stretch_colorbar(40 + (step++ % 13) * 10);
        XSync(display, False);
    }
    image_up = 0;
    XFreeGC(display, gc);
    XFreePixmap(display, pix);
    XFreePixmap(display, bar);
    XDestroyWindow(display, win);
    XSync(display, False);
}
BENCHMARK(BM_colorbar_drag_step)->Arg(512)->Arg(2500)->Arg(4096)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
