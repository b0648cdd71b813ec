// Colours of the viewer on private X servers: the ramp at 1024 colours composed for a 24-bit
// TrueColor visual, the colour cells taken and filled on an 8-bit PseudoColor one, and the
// colour bar drawn (each against the 16 ms of one frame).
#include <benchmark/benchmark.h>

#include "shell/shell.hpp"
#include "tests/xvfb_server.hpp"

#include <memory>

namespace {

// One server at a time, with the start-up's visual and fixed colours on it.
struct x_setup {
    std::unique_ptr<xvfb_server> server;
    int depth = 0;
};
x_setup current;

bool use_server(int depth) {
    if (current.depth == depth && display) return true;
    if (display) XCloseDisplay(display);
    display = nullptr;
    current.server = std::make_unique<xvfb_server>(1280, 1024, depth,
                                                   depth == 8 ? std::vector<std::string>{"-cc", "3"}
                                                              : std::vector<std::string>{});
    if (!current.server->ok()) return false;
    display = XOpenDisplay(current.server->name().c_str());
    if (!display) return false;
    current.depth = depth;
    myclass = -1;
    myvisualid = 0;
    use_colormap = 0;
    ncolors = 64;
    choose_visual();
    init_constant_colors();
    install_pixel_composer();
    return true;
}

void BM_init_colors_truecolor_1024(benchmark::State &state) {
    if (!use_server(24)) return state.SkipWithError("no Xvfb");
    for (auto _ : state) {
        init_colors(colors, 1024, pixels, static_cast<int>(state.range(0)), 1.3, 1.0);
        benchmark::DoNotOptimize(colors[1023].pixel);
    }
}
BENCHMARK(BM_init_colors_truecolor_1024)->Arg(1)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_init_colormap_truecolor_1024(benchmark::State &state) {
    if (!use_server(24)) return state.SkipWithError("no Xvfb");
    for (auto _ : state)
        benchmark::DoNotOptimize(init_colormap(mycolormap, 1024, pixels));
}
BENCHMARK(BM_init_colormap_truecolor_1024)->Unit(benchmark::kMicrosecond);

// The Number of Colors road on a writable visual: free the cells, take as many as there are
// (asking for 1024), fill the ramp and store it; synchronised so the server's work counts.
void BM_init_colormap_pseudocolor(benchmark::State &state) {
    if (!use_server(8)) return state.SkipWithError("no Xvfb");
    int n = 0;
    for (auto _ : state) {
        fflush(stderr);
        n = init_colormap(mycolormap, 1024, pixels);
        init_colors(colors, n, pixels, 1, 1.3, 1.0);
        store_colors(mycolormap, colors, n);
        XSync(display, False);
        state.PauseTiming();
        XFreeColors(display, mycolormap, pixels, n, 0);
        XSync(display, False);
        state.ResumeTiming();
    }
    state.counters["cells"] = n;
}
BENCHMARK(BM_init_colormap_pseudocolor)->Unit(benchmark::kMillisecond);

void BM_draw_colorscale(benchmark::State &state) {
    if (!use_server(24)) return state.SkipWithError("no Xvfb");
    ncolors = 1024;
    init_colors(colors, ncolors, pixels, 1, 1.3, 1.0);
    const Pixmap bar =
        XCreatePixmap(display, DefaultRootWindow(display), 80, 187, static_cast<unsigned>(mydepth));
    color_dA_drawable = bar;
    image_dA_gc = init_gc_image(display, bar);
    hist_begin = 0;
    hist_end = static_cast<int>(state.range(0));
    for (auto _ : state) {
        draw_colorscale();
        XSync(display, False);
    }
}
BENCHMARK(BM_draw_colorscale)->Arg(1000)->Arg(200000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
