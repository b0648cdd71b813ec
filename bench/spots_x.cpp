// Drawing 10,000 spot boxes over a 4096 x 4096 image at the scale that fits it into a
// 1000 x 1000 window, on a private Xvfb, the server's work included (XSync).
#include "shell/shell.hpp"
#include "tests/xvfb_server.hpp"

#include <benchmark/benchmark.h>

#include <random>

namespace {

void BM_draw_10000_boxes_fit_scale(benchmark::State &state) {
    static xvfb_server server; // stopped at exit
    // Opens the global display that the drawing code uses. The order matters: the server's name is
    // asked for only once the server is known to run.
    if (!server.ok() || !(display = XOpenDisplay(server.name().c_str()))) {
        state.SkipWithError("no X server");
        return;
    }
    const int scr = DefaultScreen(display);
    const Window win =
        XCreateSimpleWindow(display, RootWindow(display, scr), 0, 0, 1000, 1000, 0, 0, 0);
    // Drawing goes to this pixmap, made with the screen's default depth; the window is never
    // mapped.
    const Pixmap pix = XCreatePixmap(display, win, 1000, 1000, DefaultDepth(display, scr));
    image_dA_gc = XCreateGC(display, pix, 0, nullptr);
    image_dA_drawable = pix;
    image_dA_window = win;
    use_i_pixmap = 0;
    image_width = image_height = 4096;
    // About 0.244, so a spot at x = 2048 falls at 500 in the window.
    scale_factor = 1000.0 / 4096;
    pixelsize = 0.1;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> pos(0, 4096);
    reflection = spot_list{};
    reflection.raster_width = reflection.raster_height = 7;
    reflection.entries.resize(10000);
    for (auto &e : reflection.entries) {
        e.x = pos(rng);
        e.y = pos(rng);
    }
    // Kept equal to the number of entries filled above.
    reflection.count = 10000;
    prediction_format = 1;
    for (auto _ : state) {
        display_predictions_image(-1);
        // Waits until the server has handled every request; without it the loop would time little
        // more than queueing them.
        XSync(display, False);
    }
    XFreeGC(display, image_dA_gc);
    XFreePixmap(display, pix);
    XDestroyWindow(display, win);
    XCloseDisplay(display);
    // The function may be called again, and then opens a new connection to the same static server.
    display = nullptr;
}
BENCHMARK(BM_draw_10000_boxes_fit_scale)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
