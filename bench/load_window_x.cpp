// The Load window's costs: listing and sorting a directory of 20,000 entries with the scan that
// takes types from the directory entries and with the stat scan (both orders), the one-off type
// check, the whole list_files into the list widget; and stepping through the frames of a
// multi-frame file with the forward step (load and picture, synchronised with the server).
// The stepped file is named by RYZO_BENCH_STACK (bench/load_window_steps.py writes a 100-frame
// bitshuffle HDF5 file and runs this beside `ryzo -benchmark`).
#include <benchmark/benchmark.h>

#include "render/render_x.hpp"
#include "shell/shell.hpp"
#include "tests/xvfb_server.hpp"
#include "windows/windows.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int ENTRIES = 20000;

// 19,900 image names, 80 others and 20 directories, made once and removed at exit.
struct big_directory {
    std::string path;
    big_directory() {
        char tmpl[] = "/tmp/ryzo_bench_list_XXXXXX";
        if (!mkdtemp(tmpl)) return;
        path = tmpl;
        char name[64];
        for (int i = 0; i < ENTRIES; i++) {
            if (i % 1000 == 999)
                snprintf(name, sizeof name, "/dir_%d", i);
            else if (i % 250 == 3)
                snprintf(name, sizeof name, "/log_%d.txt", i);
            else
                snprintf(name, sizeof name, "/lyso_%d_%05d.img", i % 7, i);
            const std::string p = path + name;
            if (i % 1000 == 999)
                mkdir(p.c_str(), 0755);
            else
                close(open(p.c_str(), O_CREAT | O_WRONLY, 0644));
        }
    }
    ~big_directory() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
};

const big_directory &directory20k() {
    static big_directory d;
    return d;
}

const std::string widened = zpend("*.img");

// Arguments: scan (0 entry types, 1 stat), order (1 by name, 0 by time).
void BM_ryzols_20000(benchmark::State &state) {
    const big_directory &d = directory20k();
    if (d.path.empty()) return state.SkipWithError("no scratch directory");
    use_scandir = static_cast<int>(state.range(0));
    ls_mode = static_cast<int>(state.range(1));
    size_t items = ryzols(d.path, widened).size(); // warm: the type check runs once per directory
    for (auto _ : state) {
        items = ryzols(d.path, widened).size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["items"] = static_cast<double>(items);
    state.SetLabel(std::string(use_d_type && !use_scandir ? "entry types" : "stat") +
                   (ls_mode ? ", by name" : ", by time"));
    use_scandir = 0;
    ls_mode = 1;
}
BENCHMARK(BM_ryzols_20000)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);

// The lstat of every entry that decides whether the entry types can be trusted (run when the
// listed directory changes).
void BM_check_d_type_20000(benchmark::State &state) {
    const big_directory &d = directory20k();
    if (d.path.empty()) return state.SkipWithError("no scratch directory");
    for (auto _ : state)
        benchmark::DoNotOptimize(check_d_type(d.path.c_str()));
}
BENCHMARK(BM_check_d_type_20000)->Unit(benchmark::kMillisecond);

// ---- the viewer on a private Xvfb ------------------------------------------------------------

std::unique_ptr<xvfb_server> server;

// The start-up of an interactive run, in-process: toolkit, visual, colours, fonts, bitmaps,
// every window, init_ryzo.
bool viewer() {
    if (global_parent) return true;
    server = std::make_unique<xvfb_server>(1280, 1024, 24, std::vector<std::string>{});
    if (!server->ok()) return false;
    std::string name = server->name();
    char arg0[] = "ryzo", arg1[] = "-display";
    char *argv[] = {arg0, arg1, name.data(), nullptr};
    int argc = 3;
    global_parent = XtOpenApplication(&app_context, "Ryzo", nullptr, 0, &argc, argv, nullptr,
                                      applicationShellWidgetClass, nullptr, 0);
    if (!global_parent) return false;
    RegisterBxConverters(app_context);
    XSetErrorHandler(IgnoreError);
    display = XtDisplay(global_parent);
    init_argc_argv(argc, argv);
    install_window_hooks();
    uselabelPixmap = 1;
    choose_visual();
    init_constant_colors();
    initfonts2(display);
    ryzo_screen_width = WidthOfScreen(XtScreen(global_parent));
    ryzo_screen_height = HeightOfScreen(XtScreen(global_parent));
    init_xbm(global_parent);
    build_windows();
    init_ryzo();
    load_image_file_once = 1;
    return true;
}

void settle() {
    XSync(display, False);
    while (XtAppPending(app_context))
        XtAppProcessEvent(app_context, XtIMAll);
    XSync(display, False);
}

// list_files on the 20,000-entry directory: scan, sort and the list widget's items replaced.
void BM_list_files_20000(benchmark::State &state) {
    const big_directory &d = directory20k();
    if (d.path.empty()) return state.SkipWithError("no scratch directory");
    if (!viewer()) return state.SkipWithError("no Xvfb");
    field_set_text(fcdir_textField, d.path.c_str());
    field_set_text(fcpat_textField, "*.img");
    int items = list_files();
    for (auto _ : state) {
        items = list_files();
        XSync(display, False);
    }
    state.counters["items"] = items;
}
BENCHMARK(BM_list_files_20000)->Unit(benchmark::kMillisecond);

// One forward step with +Slabs through the frames of the RYZO_BENCH_STACK file: the frame read,
// the picture composed and put into the Image window's pixmap, the server synchronised. At the
// last frame the slab goes back to the first, untimed.
void BM_step_forward_frames(benchmark::State &state) {
    const char *stack = getenv("RYZO_BENCH_STACK");
    if (!stack || access(stack, R_OK) != 0)
        return state.SkipWithError("RYZO_BENCH_STACK names no readable file");
    if (!viewer()) return state.SkipWithError("no Xvfb");
    const std::string path = stack;
    const std::string dir = path.substr(0, path.rfind('/'));
    field_set_text(fcdir_textField, dir.c_str());
    field_set_text(fcpat_textField, "*.h5");
    list_files();
    field_set_text(fcfile_textField, path.substr(path.rfind('/') + 1).c_str());
    field_set_text(fcslab_textField, "1");
    field_set_text(slabs_textField, "1");
    field_set_text(stride_textField, "1");
    show_all_slabs = 1;
    if (fcapply_action() != 0 || total_slabs < 2) return state.SkipWithError("stack not loaded");
    settle();
    for (auto _ : state) {
        if (current_slab + 1 >= total_slabs) {
            state.PauseTiming();
            current_slab = 0;
            TextFieldSetInt(fcslab_textField, 1);
            state.ResumeTiming();
        }
        if (nextf_action() != 0) return state.SkipWithError("step failed");
        XSync(display, False);
    }
    state.counters["frames"] = total_slabs;
    state.counters["pixels"] = static_cast<double>(image_width) * image_height;
}
BENCHMARK(BM_step_forward_frames)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
