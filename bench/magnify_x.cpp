// The Magnify window on a private Xvfb (24-bit TrueColor), a 2048 x 2048 frame shown at full
// size: one draw_magnify per pointer motion in the Pixels mode at magnification 8, in the Pixels
// mode at 64 with the numbers written at once, and in the Values mode; one redraw of the X11
// mesh of a 41 x 41 region while turning; with -gl (when the server offers GLX) one frame of the
// OpenGL surface of a 64 x 64 region while turning.
#include "shell/shell.hpp"
#include "tests/xvfb_server.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

namespace {

constexpr int SIDE = 2048;

xvfb_server &server() {
    static xvfb_server s(1280, 1024, 24, {"+extension", "GLX"}); // stopped at exit
    return s;
}

XtAppContext app = nullptr;

void settle() {
    XSync(display, False);
    while (XtAppPending(app))
        XtAppProcessEvent(app, XtIMAll);
}

// The viewer brought up in-process as an interactive start does, with a frame shown.
bool start_viewer(bool gl) {
    static int started = -1;
    if (started >= 0) return started == 1;
    started = 0;
    if (!server().ok()) return false;
    std::vector<std::string> words = {"ryzo", "-display", server().name()};
    if (gl) words.push_back("-gl");
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    global_parent = XtOpenApplication(&app, "Ryzo", nullptr, 0, &argc, argv.data(), nullptr,
                                      applicationShellWidgetClass, nullptr, 0);
    if (!global_parent) return false;
    RegisterBxConverters(app);
    XSetErrorHandler(IgnoreError);
    display = XtDisplay(global_parent);
    init_argc_argv(argc, argv.data());
    install_window_hooks();
    choose_visual();
    init_constant_colors();
    initfonts2(display);
    ryzo_screen_width = WidthOfScreen(XtScreen(global_parent));
    ryzo_screen_height = HeightOfScreen(XtScreen(global_parent));
    build_windows();
    init_ryzo();
    settle();
    // A detector-like frame: background near 100, sparse strong pixels.
    char dir[] = "/tmp/ryzo_bench_magnifyXXXXXX";
    if (!mkdtemp(dir)) return false;
    const std::string path = std::string(dir) + "/b_0001.img";
    std::string head = "{\nHEADER_BYTES=  512;\nDIM=2;\nBYTE_ORDER=little_endian;\n"
                       "TYPE=unsigned_short;\nSIZE1=" +
                       std::to_string(SIDE) + ";\nSIZE2=" + std::to_string(SIDE) +
                       ";\nPIXEL_SIZE=0.1;\n}\f\n";
    head.resize(512, ' ');
    std::vector<uint16_t> px((size_t)SIDE * SIDE);
    std::mt19937 rng(5);
    std::poisson_distribution<int> bg(100);
    for (auto &v : px)
        v = static_cast<uint16_t>(bg(rng));
    for (size_t i = 0; i < px.size(); i += 9973)
        px[i] = 60000;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    fwrite(head.data(), 1, head.size(), f);
    fwrite(px.data(), 2, px.size(), f);
    fclose(f);
    load_image_file_once = 1;
    if (load_image_file(path.c_str(), &mar) != 1) return false;
    unlink(path.c_str());
    rmdir(dir);
    raise_window(magnifyWindow);
    settle();
    magnifyWindow_resizeCallback(nullptr, nullptr, nullptr, nullptr);
    settle();
    started = 1;
    return true;
}

// Pointer positions over the Image window's picture.
std::vector<std::pair<int, int>> path() {
    std::vector<std::pair<int, int>> p;
    std::mt19937 rng(3);
    const int w = static_cast<int>(SIDE * scale_factor), h = static_cast<int>(SIDE * scale_factor);
    std::uniform_int_distribution<int> dx(0, std::max(w - 1, 0)), dy(0, std::max(h - 1, 0));
    for (int i = 0; i < 1024; i++)
        p.emplace_back(image_xpos + dx(rng), image_ypos + dy(rng));
    return p;
}

void motion(benchmark::State &state, int mode, int m, int flag) {
    if (!start_viewer(false)) {
        state.SkipWithError("no viewer");
        return;
    }
    magnify_display = mode;
    magnification = m;
    const auto p = path();
    size_t k = 0;
    for (auto _ : state) {
        draw_magnify(p[k].first, p[k].second, 0, 0, flag);
        k = (k + 1) % p.size();
        XSync(display, False); // the server's work counts too
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_pixels_m8(benchmark::State &state) { motion(state, MAGNIFY_PIXELS, 8, 0); }
BENCHMARK(BM_pixels_m8)->Unit(benchmark::kMicrosecond);
void BM_pixels_m64_numbers(benchmark::State &state) { motion(state, MAGNIFY_PIXELS, 64, 1); }
BENCHMARK(BM_pixels_m64_numbers)->Unit(benchmark::kMicrosecond);
void BM_values(benchmark::State &state) { motion(state, MAGNIFY_VALUES, 64, 0); }
BENCHMARK(BM_values)->Unit(benchmark::kMicrosecond);

// Turning the 3-D view: an arcball drag step, then the redraw of the region.
void turning(benchmark::State &state, bool gl, int window) {
    if (!start_viewer(gl)) {
        state.SkipWithError("no viewer");
        return;
    }
    if (gl && !use_gl) {
        state.SkipWithError("no GLX");
        return;
    }
    magnify_display = MAGNIFY_SURFACE;
    magnification = 8;
    magnifyWindow_width = magnifyWindow_height = window; // region of window / 8 cells, odd
    (void)grow_mag_cdata(window, window);
    draw_magnify(image_xpos + 300, image_ypos + 300, 0, 0, 1);
    init_arcball();
    ball.mouse_now[0] = ball.mouse_now[1] = 0;
    Ball_BeginDrag(&ball);
    int k = 0;
    for (auto _ : state) {
        ball.mouse_now[0] = 0.3 * std::sin(k * 0.05);
        ball.mouse_now[1] = 0.2 * std::cos(k * 0.05);
        k++;
        Ball_Update(&ball);
        double m[16];
        Ball_Value(&ball, m);
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                viewmat[3 * r + c] = m[4 * r + c];
        rotate_mesh();
        XSync(display, False);
    }
    Ball_EndDrag(&ball);
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// 320-pixel window: a 41 x 41 region.
void BM_x11_mesh_41(benchmark::State &state) { turning(state, false, 320); }
BENCHMARK(BM_x11_mesh_41)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// The GL run is a process of its own (the visual is chosen once): bench_magnify_x --gl.
int main(int argc, char **argv) {
    bool gl = false;
    for (int i = 1; i < argc; i++)
        if (std::strcmp(argv[i], "--gl") == 0) {
            gl = true;
            for (int j = i; j < argc - 1; j++)
                argv[j] = argv[j + 1];
            argc--;
            break;
        }
    if (gl) {
        // 512-pixel window: a 64 x 64 region (65 x 65, made odd) of the surface.
        benchmark::RegisterBenchmark("BM_gl_surface_64",
                                     [](benchmark::State &s) { turning(s, true, 512); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    if (gl) {
        if (!start_viewer(true)) return 1;
        benchmark::RunSpecifiedBenchmarks(new benchmark::ConsoleReporter, "BM_gl.*");
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
