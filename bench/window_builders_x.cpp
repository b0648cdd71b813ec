// Building the windows on a private 24-bit Xvfb, in caption mode 0 (fonts) and 1 (caption
// bitmaps): each builder's tree, synchronised with the server so that its requests count, and
// all thirteen in start-up order. The built windows are destroyed between iterations, untimed.
#include <benchmark/benchmark.h>

#include "shell/shell.hpp"
#include "tests/xvfb_server.hpp"

#include <memory>
#include <vector>

namespace {

std::unique_ptr<xvfb_server> server;

// The start-up up to the builders: toolkit, visual, colours, fonts, screen width, bitmaps.
bool session(int caption_mode) {
    if (!global_parent) {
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
        display = XtDisplay(global_parent);
        init_argc_argv(argc, argv);
        choose_visual();
        init_constant_colors();
        initfonts2(display);
        ryzo_screen_width = WidthOfScreen(XtScreen(global_parent));
        uselabelPixmap = 1;
        init_xbm(global_parent);
    }
    uselabelPixmap = caption_mode;
    return true;
}

void build(benchmark::State &state, Widget (*builder)(Widget)) {
    if (!session(static_cast<int>(state.range(0)))) return state.SkipWithError("no Xvfb");
    for (auto _ : state) {
        Widget top = builder(global_parent);
        XSync(display, False);
        state.PauseTiming();
        XtDestroyWidget(XtParent(top));
        while (XtAppPending(app_context))
            XtAppProcessEvent(app_context, XtIMAll);
        XSync(display, False);
        state.ResumeTiming();
    }
}

// The Image window is built inside a pop-up shell of its own, as start-up does.
Widget build_image_window(Widget parent) {
    Widget shell = XtCreatePopupShell("Ryzo", topLevelShellWidgetClass, parent, nullptr, 0);
    Widget top = CreateimageWindow(shell);
    return top ? top : shell;
}

Widget (*const all_builders[])(Widget) = {
    Createryzo_helpDialog, CreatesettingWindow, CreatepropertyWindow, CreatelineWindow,
    CreatecontrolWindow,   CreatemagnifyWindow, Createfc_dialog,      CreatebackgroundWindow,
    CreatesaveWindow,      CreateinfoWindow,    CreatepredWindow,     CreatestatWindow,
    build_image_window};

void BM_AllThirteenWindows(benchmark::State &state) {
    if (!session(static_cast<int>(state.range(0)))) return state.SkipWithError("no Xvfb");
    for (auto _ : state) {
        std::vector<Widget> tops;
        for (auto builder : all_builders) tops.push_back(builder(global_parent));
        XSync(display, False);
        state.PauseTiming();
        for (Widget top : tops)
            if (top) XtDestroyWidget(XtParent(top));
        while (XtAppPending(app_context))
            XtAppProcessEvent(app_context, XtIMAll);
        XSync(display, False);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AllThirteenWindows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CreatecontrolWindow(benchmark::State &state) { build(state, CreatecontrolWindow); }
void BM_CreatemagnifyWindow(benchmark::State &state) { build(state, CreatemagnifyWindow); }
void BM_Createfc_dialog(benchmark::State &state) { build(state, Createfc_dialog); }
BENCHMARK(BM_CreatecontrolWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreatemagnifyWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Createfc_dialog)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
