// Overlays on a private Xvfb: redrawing the resolution rings of a 4096 x 4096 image into the
// Image window's pixmap at the fitted scale and at zoom 8 (flat circles, and ellipses of a
// detector at two-theta 20 that leave the picture), beside one picture put of the same window;
// and the pixel read-out per pointer motion (only the changed characters erased and drawn),
// alone and as part of the motion handler.
#include "features/features_x.hpp"
#include "shell/shell.hpp"
#include "tests/xvfb_server.hpp"

#include "bench/bench_inputs.hpp"

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr int SIDE = 4096;

struct x_setup {
    xvfb_server server;
    Window win = 0;
    Pixmap pix = 0;
    bool ok = false;
    x_setup() {
        if (!server.ok() || !(display = XOpenDisplay(server.name().c_str()))) return;
        const int scr = DefaultScreen(display);
        myvisual = DefaultVisual(display, scr);
        mydepth = DefaultDepth(display, scr);
        bytes_per_pixel = 4;
        readonly_visual = 1;
        ncolors = 1024;
        for (int i = 0; i < ncolors; i++) {
            const unsigned g = static_cast<unsigned>(i * 255 / (ncolors - 1));
            colors[i].pixel = g << 16 | g << 8 | g;
        }
        blackpixel = 0;
        whitepixel = 0xffffff;
        redpixel = 0xff0000;
        win = XCreateSimpleWindow(display, RootWindow(display, scr), 0, 0, 600, 600, 0, 0, 0);
        pix = XCreatePixmap(display, win, 600, 600, static_cast<unsigned>(mydepth));
        XSetWindowBackgroundPixmap(display, win, pix);
        XMapWindow(display, win);
        image_dA_window = win;
        image_dA_pixmap = pix;
        image_dA_drawable = pix;
        use_i_pixmap = 1;
        image_dA_gc = init_gc_image(display, pix);
        XSetTile(display, image_dA_gc, pix);
        pixmap_width = pixmap_height = imageWindow_width = imageWindow_height = 600;
        mag_text_xfs = mag_xfs = XLoadQueryFont(display, "fixed");
        if (!mag_text_xfs) return;
        Init_OutLinePixmap(display, win, "A0123456789-:MmPixelsI.,[]", olpixmap, mag_text_xfs);
        mar.idata.resize(static_cast<size_t>(SIDE) * SIDE);
        std::mt19937 rng(11);
        std::poisson_distribution<int> bg(100);
        for (auto &v : mar.idata)
            v = bg(rng);
        data_ptr = mar.idata.data();
        image_width = image_height = SIDE;
        image_up = 1;
        distance = 200;
        pixelsize = 0.075;
        wavelength = 1.0;
        beam_x_pixels = beam_y_pixels = SIDE / 2;
        ok = true;
    }
};

x_setup &setup() {
    static x_setup s; // the server lives until exit
    return s;
}

void rings(benchmark::State &state, double scale, double two_theta) {
    if (!setup().ok) {
        state.SkipWithError("no X server");
        return;
    }
    scale_factor = scale;
    // At zoom the picture is panned so that the window shows its middle.
    image_xpos = image_ypos = scale < 1 ? 0 : static_cast<int>(300 - SIDE / 2 * scale);
    twotheta = two_theta;
    twotheta_vertical = 1;
    show_rings = 1;
    rings_set = 0;
    for (auto _ : state) {
        draw_rings();
        XSync(display, False);
    }
}

void BM_put_window_picture(benchmark::State &state) {
    if (!setup().ok) {
        state.SkipWithError("no X server");
        return;
    }
    XImage *im = XGetImage(display, setup().pix, 0, 0, 600, 600, AllPlanes, ZPixmap);
    for (auto _ : state) {
        XPutImage(display, setup().pix, image_dA_gc, im, 0, 0, 0, 0, 600, 600);
        XSync(display, False);
    }
    XDestroyImage(im);
}
BENCHMARK(BM_put_window_picture)->Unit(benchmark::kMillisecond);

void BM_rings_flat_fit(benchmark::State &s) { rings(s, 600.0 / SIDE, 0); }
void BM_rings_flat_zoom8(benchmark::State &s) { rings(s, 8, 0); }
void BM_rings_tilted_fit(benchmark::State &s) { rings(s, 600.0 / SIDE, 20); }
void BM_rings_tilted_zoom8(benchmark::State &s) { rings(s, 8, 20); }
BENCHMARK(BM_rings_flat_fit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rings_flat_zoom8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rings_tilted_fit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rings_tilted_zoom8)->Unit(benchmark::kMillisecond);


// One read-out update (erase the changed characters, draw the new), the server's work
// included (XSync after each).
void BM_readout_update(benchmark::State &state) {
    if (!setup().ok) {
        state.SkipWithError("no X server");
        return;
    }
    scale_factor = 600.0 / SIDE;
    image_xpos = image_ypos = 0;
    twotheta = 0;
    const auto p = window_path();
    size_t k = 0;
    for (auto _ : state) {
        int ix = 0, iy = 0;
        xy_to_xy(p[k].first, p[k].second, &ix, &iy);
        k = (k + 1) % p.size();
        const int value = mar.idata[static_cast<size_t>(iy) * SIDE + ix];
        img_value(ix, iy, value, 3.5, xy_to_resolution(ix - beam_x_pixels, iy - beam_y_pixels));
        XSync(display, False);
    }
    img_value(0, 0, 0, 0, -1);
}
BENCHMARK(BM_readout_update)->Unit(benchmark::kMicrosecond);

// A whole pointer motion event with the read-out on.
void BM_motion_with_readout(benchmark::State &state) {
    if (!setup().ok) {
        state.SkipWithError("no X server");
        return;
    }
    scale_factor = 600.0 / SIDE;
    image_xpos = image_ypos = 0;
    const auto p = window_path();
    XEvent e{};
    e.type = MotionNotify;
    size_t k = 0;
    for (auto _ : state) {
        e.xmotion.x = p[k].first;
        e.xmotion.y = p[k].second;
        k = (k + 1) % p.size();
        i_motion_func(nullptr, nullptr, &e, nullptr);
        XSync(display, False);
    }
    img_value(0, 0, 0, 0, -1);
}
BENCHMARK(BM_motion_with_readout)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
