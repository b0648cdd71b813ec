// The Control window's callbacks on a private Xvfb with the real windows: called by their
// widgets and with null arguments as the socket and the keys call them; the picture read back
// from the server or saved through the Save window's Apply and read by tifffile.
#include "tests/shell/smv_image.hpp"
#include "tests/x_display.hpp"

#include <Xm/Scale.h>
#include <Xm/Text.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>

namespace {

std::string scratch_dir() { return test_scratch_dir("ryzo_control_"); }

// An unsigned 16-bit SMV image w x h of value 100 + (x + y) % 50 with a block of 65535 at
// columns and rows 40..59.
std::string write_smv(const std::string &dir, const char *name, int w, int h) {
    return write_smv_image(dir + "/" + name, w, h, [](int x, int y) {
        const bool block = x >= 40 && x < 60 && y >= 40 && y < 60;
        return block ? 65535 : 100 + (x + y) % 50;
    });
}

Widget child(Widget root, const char *name) { return XtNameToWidget(root, name); }

// The 16-bit channels of a cell of the colour map.
XColor cell_colour(unsigned long pixel) {
    XColor c = {};
    c.pixel = pixel;
    XQueryColor(display, mycolormap, &c);
    return c;
}

struct ControlCallbacks : testing::Test {
    viewer_session session;
    std::string dir = scratch_dir();
    explicit ControlCallbacks(const viewer_session_options &o = {}) : session(o) {}
    void start() {
        build_windows();
        init_ryzo();
        session.settle();
    }
    void load(int w = 100, int h = 100) {
        const std::string path = write_smv(dir, "pic.img", w, h);
        ASSERT_EQ(load_image_file(path.c_str(), &mar), 1);
        session.settle();
    }
    // The socket's colour command: the map number on the Control window, a null-argument call.
    void socket_colors(int map) {
        XtVaSetValues(controlWindow, XmNuserData, (XtPointer)(intptr_t)map, nullptr);
        ColorCallback(nullptr, nullptr, nullptr);
        session.settle();
    }
};

struct ControlCallbacks8 : ControlCallbacks {
    ControlCallbacks8() : ControlCallbacks(pseudocolor_8()) {}
};

TEST(ContrastCurve, SliderPositions) {
    // 1.3 e^(0.033670917 (50 - v)) below the middle, 0.5 e^(0.019110229 (100 - v)) from it on.
    const struct {
        int v;
        double alpha;
    } cases[] = {{0, 7.0}, {25, 3.0165}, {49, 1.3445}, {50, 1.3}, {75, 0.8062}, {100, 0.5}};
    for (const auto &c : cases)
        EXPECT_NEAR(contrast_alpha(c.v), c.alpha, 2e-3) << c.v;
}

TEST_F(ControlCallbacks, SliderRecolours) {
    ASSERT_SESSION(session);
    start();
    load();
    EXPECT_NEAR(alpha, 1.3, 1e-4); // start-up: the slider at 50
    const unsigned long mid = colors[20].pixel;
    XmScaleSetValue(contrast_slider, 0);
    contrast_dragCallback(nullptr, nullptr, nullptr);
    EXPECT_NEAR(alpha, 7.0, 2e-3);
    EXPECT_NE(colors[20].pixel, mid); // the ramp follows the curve
    // Dragging by the widget redraws the picture (read-only visual).
    XmScaleCallbackStruct cbs = {};
    cbs.reason = XmCR_DRAG;
    cbs.value = 100;
    testing::internal::CaptureStderr();
    debug = 1;
    contrast_dragCallback(contrast_slider, nullptr, &cbs);
    contrast_dragCallback(contrast_slider, nullptr, &cbs);
    debug = 0;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NEAR(alpha, 0.5, 1e-4);
    EXPECT_NE(err.find("RD1 Calling redraw_image\n"), std::string::npos) << err;
    EXPECT_NE(err.find("alpha == prev_alpha, return\n"), std::string::npos) << err;
}

TEST_F(ControlCallbacks, ContrastFieldsFormat) {
    ASSERT_SESSION(session);
    start();
    const struct {
        int begin, end;
        const char *min, *max;
    } cases[] = {{10, 123456, "1.0e+01", "1.2e+05"},
                 {5, 100000, "5", "100000"},
                 {-3, 100001, "-3.0e+00", "1.0e+05"},
                 {-200000, -100001, "-2.0e+05", "-1.0e+05"},
                 {-20, -100000, "-20", "-100000"}};
    for (const auto &c : cases) {
        hist_begin = c.begin;
        hist_end = c.end;
        show_contrast_fields();
        EXPECT_EQ(field(cmin_textField), c.min) << c.end;
        EXPECT_EQ(field(cmax_textField), c.max) << c.end;
    }
    // Each image's automatic contrast goes into the fields.
    load();
    EXPECT_GT(hist_end, hist_begin);
    EXPECT_EQ(field(cmax_textField), std::to_string(hist_end));
    EXPECT_EQ(field(cmin_textField), std::to_string(hist_begin));
}

TEST_F(ControlCallbacks, ContrastFieldsTakeEffectAsTyped) {
    ASSERT_SESSION(session);
    start();
    load();
    contrast_min_set = 1;
    // Exponent form as the fields show it, truncated; no swap of an inverted window.
    field_set_text(cmax_textField, "1.2e+05");
    field_set_text(cmin_textField, "10.9");
    cmax_activateCallback(cmax_textField, nullptr, nullptr);
    EXPECT_EQ(hist_end, 120000);
    EXPECT_EQ(hist_begin, 10);
    EXPECT_EQ(contrast_min_set, 1);
    field_set_text(cmax_textField, "100");
    field_set_text(cmin_textField, "900");
    cmin_activateCallback(cmin_textField, nullptr, nullptr);
    EXPECT_EQ(hist_end, 100);
    EXPECT_EQ(hist_begin, 900);
    EXPECT_EQ(contrast_min_set, 0);
    EXPECT_EQ(contrast_set, 0); // typing does not fix the contrast
    // Far beyond 32 bits, or no number at all: no undefined conversion.
    field_set_text(cmax_textField, "1e30");
    field_set_text(cmin_textField, "x");
    cmax_activateCallback(cmax_textField, nullptr, nullptr);
    EXPECT_EQ(hist_end, INT32_MAX);
    EXPECT_EQ(hist_begin, 0);
}

TEST_F(ControlCallbacks, ColourMapsSetOverloadAndUnderloadColours) {
    ASSERT_SESSION(session);
    start();
    // Heat: overloads blue, underloads green; Rainbow green and yellow; Gray yellow and red.
    const struct {
        int map;
        unsigned long ovf, unf;
    } cases[] = {{0, 0x0000ff, 0x00ff00}, {2, 0x00ff00, 0xffff00}, {1, 0xffff00, 0xff0000}};
    for (const auto &c : cases) {
        socket_colors(c.map);
        EXPECT_EQ(colorflag, c.map);
        EXPECT_EQ(ovf_pixel & 0xffffff, c.ovf) << c.map;
        EXPECT_EQ(unf_pixel & 0xffffff, c.unf) << c.map;
    }
    // A map number that is none: reported, the map stays.
    testing::internal::CaptureStderr();
    socket_colors(7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Got Bad user data.\n");
    EXPECT_EQ(colorflag, 1);
    // The Heat toggle itself carries its map.
    Widget heat = toggleButton_Color_Heat;
    ColorCallback(heat, nullptr, nullptr);
    EXPECT_EQ(colorflag, 0);
}

TEST_F(ControlCallbacks, HeatShowsOverloadsBlueInTheSavedPicture) {
    ASSERT_SESSION(session);
    start();
    load();
    ASSERT_GE(65535, ovf_value);
    socket_colors(0);
    save_window = 0;
    save_format = 3;
    field_set_text(savedir_textField, dir.c_str());
    field_set_text(savefile_textField, "heat.tif");
    savefile_Callback(nullptr, nullptr, nullptr);
    // Scale 6: the block of image pixels 40..59 covers 240..359 of the picture.
    const std::string out = command_output(
        "/usr/bin/python3 -c \"import tifffile; a = tifffile.imread('" + dir +
        "/heat.tif'); print(a.shape[:2], a[300, 300][:3].tolist(), a[100, 100][:3].tolist() != "
        "[0, 0, 255])\"");
    EXPECT_EQ(out, "(600, 600) [0, 0, 255] True\n");
}

TEST_F(ControlCallbacks, InvertFollowsTheToggle) {
    ASSERT_SESSION(session);
    start();
    ASSERT_EQ(colorflag, 1);
    const unsigned long white = colors[0].pixel; // Gray: white background, black peaks
    EXPECT_EQ(white & 0xffffff, 0xffffffu);
    InvertCallback(nullptr, nullptr, nullptr); // toggle off: inversion goes on
    EXPECT_EQ(invert_colors, 1);
    EXPECT_EQ(colors[0].pixel & 0xffffff, 0u);
    EXPECT_EQ(colors[ncolors - 1].pixel, white);
    InvertCallback(nullptr, nullptr, nullptr); // the toggle is still off
    EXPECT_EQ(invert_colors, 1);
    XmToggleButtonSetState(toggle_invert, True, False);
    InvertCallback(toggle_invert, nullptr, nullptr);
    EXPECT_EQ(invert_colors, 0);
    EXPECT_EQ(colors[0].pixel, white);
}

TEST_F(ControlCallbacks, ScaleChoices) {
    ASSERT_SESSION(session);
    start();
    Widget quarter = child(controlWindow, "*pushButton0");
    ASSERT_NE(quarter, nullptr);
    Widget box = XtParent(quarter);
    Widget half = child(box, "pushButton1"), full = child(box, "pushButton"),
           fit = child(box, "pushButton3");
    ASSERT_TRUE(half && full && fit);
    // Auto before any image: nothing to fit and nothing drawn.
    const double before = scale_factor;
    ScaleCallback(fit, nullptr, nullptr);
    EXPECT_EQ(autoscale, 1);
    EXPECT_EQ(scale_factor, before);
    EXPECT_EQ(image_up, 0);
    load(300, 200);
    EXPECT_FLOAT_EQ((float)scale_factor, 2.0f); // fitted: 600 / 300
    ScaleCallback(quarter, nullptr, nullptr);
    EXPECT_EQ(autoscale, 0);
    EXPECT_EQ(new_width, 75);
    EXPECT_EQ(new_height, 50);
    ScaleCallback(half, nullptr, nullptr);
    EXPECT_EQ(new_width, 150);
    ScaleCallback(full, nullptr, nullptr);
    EXPECT_EQ(new_width, 300);
    ScaleCallback(fit, nullptr, nullptr);
    EXPECT_EQ(new_width, 600);
    EXPECT_EQ(new_height, 400);
    // Another userData: reported, full size.
    ScaleCallback(quarter, nullptr, nullptr);
    XtVaSetValues(half, XmNuserData, (XtPointer)9, nullptr);
    testing::internal::CaptureStderr();
    ScaleCallback(half, nullptr, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Bad user data...\n");
    EXPECT_EQ(scale_factor, 1.0);
    EXPECT_EQ(new_width, 300);
}

TEST_F(ControlCallbacks, MagnifyModeAndMagnification) {
    ASSERT_SESSION(session);
    start();
    Widget values = toggle_values, pixels_mode = toggle_pixels;
    Widget surface = child(XtParent(values), "toggle_pixels1");
    ASSERT_TRUE(values && pixels_mode && surface);
    MagnifyCallback(values, nullptr, nullptr);
    EXPECT_EQ(magnify_display, 2);
    EXPECT_FALSE(XtIsSensitive(magnification_radioBox));
    MagnifyCallback(surface, nullptr, nullptr);
    EXPECT_EQ(magnify_display, 4);
    EXPECT_TRUE(XtIsSensitive(magnification_radioBox));
    XGCValues gcv;
    XGetGCValues(display, magnify_dA_gc, GCLineStyle, &gcv);
    EXPECT_EQ(gcv.line_style, LineSolid);
    MagnifyCallback(pixels_mode, nullptr, nullptr);
    EXPECT_EQ(magnify_display, 3);
    XGetGCValues(display, magnify_dA_gc, GCLineStyle, &gcv);
    EXPECT_EQ(gcv.line_style, LineDoubleDash);

    const struct {
        Widget w;
        int factor;
    } cases[] = {{toggleButton_Magnification_1, 1},     {toggleButton_Magnification_2, 2},
                 {toggleButton_Magnification_4, 4},     {toggleButton_Magnification_16, 16},
                 {toggleButton_Magnification_32, 32},   {toggleButton_Magnification_64, 64},
                 {toggleButton_Magnification_128, 128}, {toggleButton_Magnification_8, 8}};
    for (const auto &c : cases) {
        MagnificationCallback(c.w, nullptr, nullptr);
        EXPECT_EQ(magnification, c.factor);
    }
    XtVaSetValues(toggleButton_Magnification_2, XmNuserData, (XtPointer)8, nullptr);
    testing::internal::CaptureStderr();
    MagnificationCallback(toggleButton_Magnification_2, nullptr, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Got Bad user data...\n");
    EXPECT_EQ(magnification, 8);
}

TEST_F(ControlCallbacks, MenusRaiseTheirWindows) {
    ASSERT_SESSION(session);
    start();
    const struct {
        XtCallbackProc cb;
        Widget *window;
    } cases[] = {{file_save_activateCallback, &saveWindow}, {show_settings_cb, &settingWindow},
                 {show_properties_cb, &propertyWindow},     {show_predictions_cb, &predWindow},
                 {show_statistics_cb, &statWindow},         {show_header_cb, &infoWindow}};
    for (const auto &c : cases) {
        ASSERT_NE(*c.window, nullptr);
        EXPECT_FALSE(XtIsManaged(*c.window)) << XtName(*c.window);
        c.cb(nullptr, nullptr, nullptr);
        EXPECT_TRUE(XtIsManaged(*c.window)) << XtName(*c.window);
    }
    // The header text of the image shown goes into the Info window.
    load();
    show_header_cb(nullptr, nullptr, nullptr);
    char *t = XmTextGetString(infotext);
    EXPECT_NE(std::string(t).find("SIZE1=100;"), std::string::npos) << t;
    XtFree(t);

    // Background...: the Load window's directory and the image's file name.
    field_set_text(fcdir_textField, "/data/set1/");
    snprintf(image_filename, sizeof image_filename, "/data/set1/lys_0001.img.gz");
    edit_background_cb(nullptr, nullptr, nullptr);
    EXPECT_EQ(field(bgdir_textField), "/data/set1/");
    EXPECT_EQ(field(bgfile_textField), "lys_0001.img.gz");
    EXPECT_TRUE(XtIsManaged(backgroundWindow));
}

TEST_F(ControlCallbacks, HelpShowsOnePage) {
    ASSERT_SESSION(session);
    start();
    Widget item = child(controlWindow, "*pulldownMenu.pushButton24"); // "  Line", page 3
    ASSERT_NE(item, nullptr);
    openhelpCB(item, nullptr, nullptr);
    EXPECT_TRUE(XtIsManaged(ryzo_helpDialog));
    Widget pages[] = {ryzo_Help_Window, control_Help_Window, line_Help_Window,
                      background_Help_Window};
    EXPECT_FALSE(XtIsManaged(pages[0]));
    EXPECT_FALSE(XtIsManaged(pages[1]));
    EXPECT_TRUE(XtIsManaged(pages[2]));
    XtVaSetValues(item, XmNuserData, (XtPointer)13, nullptr);
    testing::internal::CaptureStderr();
    openhelpCB(item, nullptr, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Bad user data.\n");
    for (Widget p : pages)
        EXPECT_FALSE(XtIsManaged(p));
    EXPECT_TRUE(XtIsManaged(ryzo_helpDialog));
}

TEST_F(ControlCallbacks, DestroyingTheDrawingAreaEndsTheRun) {
    ASSERT_SESSION(session);
    start();
    EXPECT_EXIT(
        {
            XtDestroyWidget(image_drawingArea);
            session.settle();
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(ControlCallbacks8, ColourCellsOnAWritableVisual) {
    ASSERT_SESSION(session);
    ASSERT_EQ(readonly_visual, 0);
    start();
    socket_colors(0); // Heat: the overload cell turns blue, underloads take the green cell
    XColor c = cell_colour(ovf_pixel);
    EXPECT_EQ(ovf_pixel, const_pixels[4]);
    EXPECT_EQ(c.red, 0);
    EXPECT_EQ(c.blue, 65535);
    EXPECT_EQ(unf_pixel, greenpixel);
    socket_colors(2); // Rainbow: the overload cell green, underloads still yellow
    c = cell_colour(ovf_pixel);
    EXPECT_EQ(c.green, 65535);
    EXPECT_EQ(c.red, 0);
    c = cell_colour(unf_pixel);
    EXPECT_EQ(c.red, 65535);
    EXPECT_EQ(c.green, 65535);
    EXPECT_EQ(c.blue, 0);
    // The slider stores the new ramp into the cells at once.
    const XColor before = cell_colour(pixels[20]);
    XmScaleSetValue(contrast_slider, 10);
    contrast_dragCallback(nullptr, nullptr, nullptr);
    EXPECT_NE(cell_colour(pixels[20]).red, before.red);
}

// The socket's colors word picks its map's row: colorflag, the one Colormap toggle set, and
// with -debug the line of the overload cell's store. A word of no map changes nothing.
TEST_F(ControlCallbacks8, SocketColorsWordsPickTheirMaps) {
    ASSERT_SESSION(session);
    start();
    const char *store_lines[] = {"XStoreColors2\n", "XStoreColors3\n", "XStoreColors4\n"};
    const struct {
        const char *command;
        int map;
        bool gray, heat, rainbow;
        const char *store_line; // null: none of them
    } cases[] = {{"colors heat\n", 0, false, true, false, "XStoreColors2\n"},
                 {"colors RAINBOWS\n", 2, false, false, true, "XStoreColors3\n"},
                 {"colors Grayish\n", 1, true, false, false, "XStoreColors4\n"},
                 {"colors Rainbo\n", 1, true, false, false, nullptr},
                 {"colors Hea\n", 1, true, false, false, nullptr}};
    debug = 1;
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        parse_input(c.command);
        session.settle();
        const std::string err = testing::internal::GetCapturedStderr();
        SCOPED_TRACE(c.command);
        EXPECT_EQ(colorflag, c.map);
        EXPECT_EQ(XmToggleButtonGetState(toggleButton_Color_Gray), c.gray);
        EXPECT_EQ(XmToggleButtonGetState(toggleButton_Color_Heat), c.heat);
        EXPECT_EQ(XmToggleButtonGetState(toggleButton_Color_Rainbow), c.rainbow);
        for (const char *line : store_lines) {
            const bool expected = c.store_line && strcmp(line, c.store_line) == 0;
            EXPECT_EQ(err.find(line) != std::string::npos, expected) << line << err;
        }
    }
    debug = 0;
}

TEST_F(ControlCallbacks8, NumberOfColours) {
    ASSERT_SESSION(session);
    start();
    ASSERT_EQ(ncolors, 64);
    Widget sixteen = child(propertyWindow, "*toggleButton8"),
           max = child(propertyWindow, "*toggleButton12");
    Widget sixtyfour = child(propertyWindow, "*toggleButton10");
    ASSERT_TRUE(sixteen && max && sixtyfour);
    const unsigned long first = pixels[0];
    NcolorsCallback(sixtyfour, nullptr, nullptr); // the count in use: nothing happens
    EXPECT_EQ(pixels[0], first);
    NcolorsCallback(sixteen, nullptr, nullptr);
    EXPECT_EQ(ncolors, 16);
    EXPECT_EQ(colors[15].pixel, pixels[15]);
    EXPECT_EQ(cell_colour(pixels[0]).red, 65535); // Gray: white to black
    EXPECT_EQ(cell_colour(pixels[15]).red, 0);
    // Max: every cell the colour map has left, more than were in use before.
    testing::internal::CaptureStderr();
    NcolorsCallback(max, nullptr, nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_GT(ncolors, 64);
    EXPECT_EQ(err, std::to_string(ncolors) + " Colors.\n");
    EXPECT_EQ(cell_colour(pixels[0]).green, 65535);
    EXPECT_EQ(cell_colour(pixels[ncolors - 1]).green, 0);
    for (int i = 0; i < ncolors; i++)
        ASSERT_EQ(color_indices[i], i);
}

} // namespace

// The message log keeps only its most recent text: past its cap the oldest whole lines go.
TEST_F(ControlCallbacks, MessageLogKeepsItsMostRecentLines) {
    start();
    const std::string body(90, 'm');
    testing::internal::CaptureStderr();
    for (int i = 0; i < 15000; i++)
        text((body + std::to_string(i)).c_str()); // about 1.4 MB
    testing::internal::GetCapturedStderr();
    const XmTextPosition last = XmTextGetLastPosition(textwindow);
    EXPECT_LE(last, LOG_MOST);
    EXPECT_GE(last, LOG_KEPT - 1024);
    char *all = XmTextGetString(textwindow);
    const std::string log = all;
    XtFree(all);
    EXPECT_EQ(log.substr(log.size() - 6), "14999\n"); // the newest line is there
    EXPECT_EQ(log.substr(0, body.size()), body);      // the oldest kept is a whole line
}
